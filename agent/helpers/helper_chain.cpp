// The serialize and read_only steps of the instance and scalar
// registrations.
#include "helper_chain.h"

#include <varlune/debug.h>
#include <varlune/snmp_errors.h>

namespace varlune::agent::helpers {
namespace {

int serialize_method(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    VARLUNE_DEBUGMSGTL("helper:serialize", "Got request\n");
    for (varlune_request_info *r = requests; r != nullptr;) {
        varlune_request_info *next = r->next;
        r->next = nullptr;
        const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, r);
        r->next = next;
        if (ret != SNMP_ERR_NOERROR)
            return ret;
        r = next;
    }
    return SNMP_ERR_NOERROR;
}

int read_only_method(varlune_mib_handler *, varlune_handler_registration *,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    VARLUNE_DEBUGMSGTL("helper:read_only", "Got request\n");
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        varlune_request_set_error_all(requests, SNMP_ERR_NOTWRITABLE);
        return SNMP_ERR_NOTWRITABLE;
    case MODE_GET:
    case MODE_GETNEXT:
    case MODE_GETBULK:
        return SNMP_ERR_NOERROR;
    default:
        varlune_request_set_error_all(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_GENERR;
    }
}

} // namespace

varlune_mib_handler *serialize_step() noexcept {
    return varlune_handler_create("serialize", serialize_method);
}

varlune_mib_handler *read_only_step() noexcept {
    varlune_mib_handler *h = varlune_handler_create("read_only", read_only_method);
    if (h != nullptr)
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
    return h;
}

int register_serialized(varlune_handler_registration *reginfo) noexcept {
    varlune_mib_handler *step = serialize_step();
    if (step == nullptr) {
        varlune_registration_free(reginfo);
        return kRegistrationFailed;
    }
    varlune_inject_handler(reginfo, step, nullptr);
    return varlune_register_handler(reginfo);
}

} // namespace varlune::agent::helpers
