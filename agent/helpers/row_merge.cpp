// The row-merge helper: the requests of one PDU handed on row by row, so a
// table module sees all columns of a row together.
#include <cstdint>
#include <cstdio>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

constexpr const char *token = "helper:row_merge";
constexpr size_t key_size = 64;

void free_arrays(varlune_row_merge_status *s) {
    varlune_free(s->saved_requests);
    varlune_free(s->saved_status);
    s->saved_requests = nullptr;
    s->saved_status = nullptr;
}

// The prefix the handler compares past. The registry's template carries -1
// and a copy made by injectHandler none at all: both join a registration
// they know nothing of, so theirs is its root and one column sub-identifier.
int prefix_of(varlune_mib_handler *handler, varlune_handler_registration *reginfo) {
    const auto own = static_cast<int>(reinterpret_cast<intptr_t>(handler->myvoid));
    if (own > 0)
        return own;
    return static_cast<int>(reginfo->root_oid_len) + 1;
}

// Same row: the OIDs agree from sub-identifier prefix on. An OID no longer
// than the prefix names no row, so it is a row of its own.
bool same_row(const varlune_varbind *a, const varlune_varbind *b, size_t prefix) {
    if (a->name_length <= prefix || b->name_length <= prefix)
        return false;
    return snmp_oid_compare(a->name + prefix, a->name_length - prefix, b->name + prefix,
                            b->name_length - prefix) == 0;
}

void debug_oid(const char *label, const varlune_varbind *vb) {
    VARLUNE_DEBUGMSG(token, "%s", label);
    VARLUNE_DEBUGMSGOID(token, vb->name, vb->name_length);
}

} // namespace

extern "C" {

void varlune_row_merge_status_free(void *data) noexcept {
    auto *s = static_cast<varlune_row_merge_status *>(data);
    if (s == nullptr)
        return;
    free_arrays(s);
    varlune_free(s);
}

varlune_row_merge_status *varlune_row_merge_status_get(varlune_handler_registration *reginfo,
                                                       varlune_agent_request_info *reqinfo,
                                                       int create) noexcept {
    char key[key_size];
    const int n = std::snprintf(key, sizeof key, "row_merge:%p", static_cast<void *>(reginfo));
    if (n < 0 || static_cast<size_t>(n) >= sizeof key) {
        snmp_log(LOG_ERR, "error creating key\n");
        return nullptr;
    }
    auto *s = static_cast<varlune_row_merge_status *>(agent_reqinfo_get_data(reqinfo, key));
    if (s != nullptr || create == 0)
        return s;
    s = static_cast<varlune_row_merge_status *>(
        varlune_calloc(1, sizeof(varlune_row_merge_status)));
    if (s == nullptr) {
        snmp_log(LOG_ERR, "error allocating memory\n");
        return nullptr;
    }
    varlune_data_list *node = varlune_create_data_list(key, s, varlune_row_merge_status_free);
    if (node == nullptr) {
        varlune_free(s);
        return nullptr;
    }
    agent_reqinfo_add_data(reqinfo, node);
    return s;
}

int varlune_row_merge_is_first(varlune_handler_registration *reginfo,
                               varlune_agent_request_info *reqinfo) noexcept {
    const varlune_row_merge_status *s = varlune_row_merge_status_get(reginfo, reqinfo, 0);
    if (s == nullptr)
        return 0;
    return (s->count == 1 || s->current == 1) ? 1 : 0;
}

int varlune_row_merge_is_last(varlune_handler_registration *reginfo,
                              varlune_agent_request_info *reqinfo) noexcept {
    const varlune_row_merge_status *s = varlune_row_merge_status_get(reginfo, reqinfo, 0);
    if (s == nullptr)
        return 0;
    return (s->count == 1 || s->current == s->rows) ? 1 : 0;
}

varlune_mib_handler *varlune_row_merge_handler_create(int prefix_len) noexcept {
    varlune_mib_handler *h = varlune_handler_create("row_merge", varlune_row_merge_helper);
    if (h != nullptr)
        h->myvoid = reinterpret_cast<void *>(static_cast<intptr_t>(prefix_len));
    return h;
}

int varlune_register_row_merge(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return varlune_register_handler(reginfo);
    varlune_mib_handler *h =
        varlune_row_merge_handler_create(static_cast<int>(reginfo->root_oid_len) + 1);
    if (h == nullptr)
        return varlune::agent::helpers::drop_registration(reginfo);
    varlune_inject_handler(reginfo, h, nullptr);
    return varlune_register_handler(reginfo);
}

void varlune_init_row_merge(void) noexcept {
    varlune_mib_handler *h = varlune_row_merge_handler_create(-1);
    if (h != nullptr)
        varlune_register_handler_by_name("row_merge", h);
}

int varlune_row_merge_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept {
    const int prefix = prefix_of(handler, reginfo);
    VARLUNE_DEBUGMSGTL(token, "Got request (%d): ", prefix);
    VARLUNE_DEBUGMSGOID(token, reginfo->root_oid, reginfo->root_oid_len);
    VARLUNE_DEBUGMSG(token, "\n");

    varlune_row_merge_status *rm = varlune_row_merge_status_get(reginfo, reqinfo, 1);
    if (rm == nullptr) {
        // Without the record there is no grouping, and handing the module
        // the whole list would break its one-row promise.
        varlune_request_set_error_all(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_GENERR;
    }

    int count = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        ++count;
        debug_oid("  got varbind: ", r->requestvb);
        VARLUNE_DEBUGMSG(token, "\n");
    }

    if (count == 1) {
        rm->count = 1;
        if (requests->processed != 0)
            return SNMP_ERR_NOERROR;
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    }

    if (rm->count != 0 && rm->count != count) {
        const int mode = reqinfo->mode;
        if (mode != MODE_GET && mode != MODE_GETNEXT && mode != MODE_GETBULK &&
            (rm->saved_requests == nullptr || rm->saved_status == nullptr))
            varlune_assert_failed("(((void *)0) != rm_status->saved_requests) && (((void "
                                  "*)0) != rm_status->saved_status)",
                                  __FILE__, __LINE__);
        VARLUNE_DEBUGMSGTL(token, "count changed! do over...\n");
        free_arrays(rm);
        rm->count = 0;
        rm->rows = 0;
    }

    const bool first_pass = rm->count == 0;
    if (first_pass) {
        free_arrays(rm);
        rm->count = count;
        rm->saved_requests = static_cast<varlune_request_info **>(
            varlune_calloc(static_cast<size_t>(rm->count) + 1, sizeof(varlune_request_info *)));
        rm->saved_status = static_cast<char *>(varlune_calloc(static_cast<size_t>(rm->count), 1));
        if (rm->saved_requests == nullptr || rm->saved_status == nullptr) {
            snmp_log(LOG_ERR, "error allocating memory\n");
            free_arrays(rm);
            rm->count = 0;
            varlune_request_set_error_all(requests, SNMP_ERR_GENERR);
            return SNMP_ERR_GENERR;
        }
    }
    varlune_request_info **saved = rm->saved_requests;
    char *status = rm->saved_status;

    int i = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next, ++i) {
        status[i] = VARLUNE_ROW_MERGE_WAITING;
        if (r->processed != 0) {
            status[i] = VARLUNE_ROW_MERGE_DONE;
            debug_oid("  skipping processed oid: ", r->requestvb);
            VARLUNE_DEBUGMSG(token, "\n");
        }
        if (!first_pass && saved[i] != r)
            varlune_assert_failed("saved_requests[i] == request", __FILE__, __LINE__);
        saved[i] = r;
        r->prev = nullptr;
    }
    saved[count] = nullptr;

    const auto skip = static_cast<size_t>(prefix);
    for (i = 0; i < count; ++i) {
        if (status[i] != VARLUNE_ROW_MERGE_WAITING)
            continue;
        if (first_pass)
            ++rm->rows;
        varlune_request_info *head = saved[i];
        VARLUNE_DEBUGMSGTL(token, " row %d oid[%d]: ", rm->rows, i);
        VARLUNE_DEBUGMSGOID(token, head->requestvb->name, head->requestvb->name_length);
        VARLUNE_DEBUGMSG(token, "\n");
        head->next = nullptr;
        status[i] = VARLUNE_ROW_MERGE_HEAD;
        varlune_request_info *last = head;
        for (int j = i + 1; j < count; ++j) {
            if (status[j] != VARLUNE_ROW_MERGE_WAITING)
                continue;
            varlune_request_info *r = saved[j];
            VARLUNE_DEBUGMSGTL(token, "? oid[%d]: ", j);
            VARLUNE_DEBUGMSGOID(token, r->requestvb->name, r->requestvb->name_length);
            if (same_row(head->requestvb, r->requestvb, skip)) {
                VARLUNE_DEBUGMSG(token, " match\n");
                last->next = r;
                r->next = nullptr;
                r->prev = last;
                last = r;
                status[j] = VARLUNE_ROW_MERGE_ACTIVE;
            } else {
                VARLUNE_DEBUGMSG(token, " no match\n");
            }
        }
    }

    int rc = SNMP_ERR_NOERROR;
    rm->current = 0;
    for (i = 0; i < count; ++i) {
        if (status[i] != VARLUNE_ROW_MERGE_HEAD)
            continue;
        ++rm->current;
        VARLUNE_DEBUGMSGTL(token, "  row %d\n", rm->current);
        const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, saved[i]);
        if (ret != SNMP_ERR_NOERROR) {
            snmp_log(LOG_WARNING, "bad rc (%d) from next handler in row_merge\n", ret);
            if (rc == SNMP_ERR_NOERROR)
                rc = ret;
        }
    }

    for (i = 0; i < count; ++i) {
        saved[i]->next = saved[i + 1];
        if (i > 0)
            saved[i]->prev = saved[i - 1];
    }
    return rc;
}

} // extern "C"
