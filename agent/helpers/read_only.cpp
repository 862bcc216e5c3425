// The read-only helper: put in front of a chain, no SET gets past it.
#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>

extern "C" {

varlune_mib_handler *varlune_get_read_only_handler(void) noexcept {
    varlune_mib_handler *h = varlune_handler_create("read_only", varlune_read_only_helper);
    if (h != nullptr)
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
    return h;
}

void varlune_init_read_only_helper(void) noexcept {
    varlune_mib_handler *h = varlune_get_read_only_handler();
    if (h != nullptr)
        varlune_register_handler_by_name("read_only", h);
}

int varlune_read_only_helper(varlune_mib_handler *handler, varlune_handler_registration *,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept {
    VARLUNE_DEBUGMSGTL("helper:read_only", "Got request\n");
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        varlune_request_set_error_all(requests, SNMP_ERR_NOTWRITABLE);
        // The walk would go on by itself: the module behind must not see
        // a write it cannot refuse on its own.
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
        return SNMP_ERR_NOTWRITABLE;
    case MODE_GET:
    case MODE_GETNEXT:
    case MODE_GETBULK:
        return SNMP_ERR_NOERROR;
    default:
        // SET_BEGIN and the chain-internal modes have no business here.
        varlune_request_set_error_all(requests, SNMP_ERR_GENERR);
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
        return SNMP_ERR_GENERR;
    }
}

} // extern "C"
