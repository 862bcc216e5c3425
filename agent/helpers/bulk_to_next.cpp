// The bulk-to-next helper: a GETBULK reaches a GETNEXT-only chain as one
// GETNEXT pass per repetition.
#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>

extern "C" {

varlune_mib_handler *varlune_get_bulk_to_next_handler(void) noexcept {
    varlune_mib_handler *h = varlune_handler_create("bulk_to_next", varlune_bulk_to_next_helper);
    if (h != nullptr)
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
    return h;
}

void varlune_init_bulk_to_next_helper(void) noexcept {
    varlune_mib_handler *h = varlune_get_bulk_to_next_handler();
    if (h != nullptr)
        varlune_register_handler_by_name("bulk_to_next", h);
}

void varlune_bulk_to_next_advance(varlune_request_info *requests) noexcept {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        if (r->repeat <= 0 || vb == nullptr || vb->type == ASN_NULL || vb->type == ASN_PRIV_RETRY)
            continue;
        if (r->range_end != nullptr &&
            snmp_oid_compare(vb->name, vb->name_length, r->range_end, r->range_end_len) >= 0)
            continue;
        if (vb->next == nullptr)
            continue;
        r->repeat--;
        snmp_set_var_objid(vb->next, vb->name, vb->name_length);
        r->requestvb = vb->next;
        r->requestvb->type = ASN_PRIV_RETRY;
        if (r->inclusive == 2)
            r->inclusive = 0;
    }
}

int varlune_bulk_to_next_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                                varlune_agent_request_info *reqinfo,
                                varlune_request_info *requests) noexcept {
    if ((handler->flags & HANDLER_FLAG_AUTO_NEXT) == 0)
        varlune_assert_failed("handler->flags & 0x00000001", __FILE__, __LINE__);
    if (reqinfo->mode != MODE_GETBULK)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        VARLUNE_DEBUGMSGTL("bulk_to_next", "Got request: ");
        VARLUNE_DEBUGMSGOID("bulk_to_next", r->requestvb->name, r->requestvb->name_length);
        VARLUNE_DEBUGMSG("bulk_to_next", "\n");
    }
    reqinfo->mode = MODE_GETNEXT;
    const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    reqinfo->mode = MODE_GETBULK;
    varlune_bulk_to_next_advance(requests);
    handler->flags |= HANDLER_FLAG_STOP_ONCE;
    return ret;
}

} // extern "C"
