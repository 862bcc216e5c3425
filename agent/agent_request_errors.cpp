// The request error setters and the data attached to a whole PDU.
#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

extern "C" {

int varlune_mode_set_request_error(int mode, varlune_request_info *request,
                                   int error_value) noexcept {
    if (request == nullptr)
        return error_value;
    request->processed = 1;
    request->delegated = 0;
    switch (error_value) {
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        switch (mode) {
        case MODE_GET:
        case MODE_GETNEXT:
        case MODE_GETBULK:
            request->requestvb->type = u_char(error_value);
            request->requestvb->val_len = 0;
            break;
        case MODE_SET_RESERVE1:
            request->status = SNMP_ERR_NOCREATION;
            break;
        default:
            request->status = SNMP_ERR_NOSUCHNAME;
            break;
        }
        break;
    default:
        if (error_value < 0) {
            snmp_log(LOG_ERR, "Illegal error_value %d translated to %d\n", error_value,
                     SNMP_ERR_GENERR);
            request->status = SNMP_ERR_GENERR;
        } else {
            request->status = error_value;
        }
        break;
    }
    return error_value;
}

int varlune_reqinfo_set_request_error(varlune_agent_request_info *reqinfo,
                                      varlune_request_info *request, int error_value) noexcept {
    if (reqinfo == nullptr || request == nullptr)
        return error_value;
    return varlune_mode_set_request_error(reqinfo->mode, request, error_value);
}

int varlune_request_set_error(varlune_request_info *request, int error_value) noexcept {
    if (request == nullptr || request->agent_req_info == nullptr)
        return SNMPERR_NO_VARS;
    varlune_mode_set_request_error(request->agent_req_info->mode, request, error_value);
    return 0;
}

int varlune_request_set_error_at(varlune_request_info *requests, int error_value,
                                 int position) noexcept {
    if (requests == nullptr || requests->agent_req_info == nullptr)
        return SNMPERR_NO_VARS;
    const int mode = requests->agent_req_info->mode;
    varlune_request_info *r = requests;
    for (int i = 2; i < position && r != nullptr; ++i)
        r = r->next;
    if (r == nullptr)
        return SNMPERR_NO_VARS;
    varlune_mode_set_request_error(mode, r, error_value);
    return 0;
}

int varlune_request_set_error_all(varlune_request_info *requests, int error_value) noexcept {
    if (requests == nullptr || requests->agent_req_info == nullptr)
        return SNMPERR_NO_VARS;
    const int mode = requests->agent_req_info->mode;
    int result = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_assert(((void *)0) != requests->agent_req_info);
        varlune_assert(mode == requests->agent_req_info->mode);
        const int rc = varlune_request_set_error(r, error_value);
        if (rc != 0) {
            snmp_log(LOG_WARNING, "got %d while setting request error\n", rc);
            result = rc;
        }
    }
    return result;
}

int varlune_request_list_first_error(varlune_request_info *requests) noexcept {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (r->status != 0)
            return r->status;
    return 0;
}

int varlune_agent_session_find_error(varlune_agent_session *asp, int status) noexcept {
    if (asp == nullptr || asp->requests == nullptr)
        return 0;
    for (int i = 0; i < asp->vbcount; ++i) {
        const int s = asp->requests[i].status;
        if (s != 0 && (status == 0 || s == status))
            return s;
    }
    return 0;
}

void agent_reqinfo_add_data(varlune_agent_request_info *reqinfo, varlune_data_list *node) noexcept {
    if (reqinfo == nullptr)
        return;
    if (reqinfo->agent_data == nullptr)
        reqinfo->agent_data = node;
    else
        varlune_add_list_data(&reqinfo->agent_data, node);
}

void *agent_reqinfo_get_data(varlune_agent_request_info *reqinfo, const char *name) noexcept {
    return reqinfo != nullptr ? varlune_get_list_data(reqinfo->agent_data, name) : nullptr;
}

int agent_reqinfo_remove_data(varlune_agent_request_info *reqinfo, const char *name) noexcept {
    if (reqinfo == nullptr || reqinfo->agent_data == nullptr)
        return 1;
    return varlune_remove_list_node(&reqinfo->agent_data, name);
}

void agent_reqinfo_free_data(varlune_agent_request_info *reqinfo) noexcept {
    if (reqinfo != nullptr && reqinfo->agent_data != nullptr)
        varlune_free_list_data(reqinfo->agent_data);
}

void agent_reqinfo_free_all_data(varlune_agent_request_info *reqinfo) noexcept {
    if (reqinfo == nullptr)
        return;
    varlune_data_list *node = reqinfo->agent_data;
    while (node != nullptr) {
        varlune_data_list *next = node->next;
        varlune_free_list_data(node);
        varlune_free(node);
        node = next;
    }
    reqinfo->agent_data = nullptr;
}

void agent_reqinfo_free(varlune_agent_request_info *reqinfo) noexcept {
    agent_reqinfo_free_all_data(reqinfo);
    varlune_free(reqinfo);
}

} // extern "C"
