// The serialize helper: for modules that can answer one request at a time.
#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>

#include "helper_chain.h"

extern "C" {

varlune_mib_handler *varlune_get_serialize_handler(void) noexcept {
    return varlune_handler_create("serialize", varlune_serialize_helper);
}

int varlune_register_serialize(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return varlune_register_handler(reginfo);
    varlune_mib_handler *h = varlune_get_serialize_handler();
    if (h == nullptr) {
        // Registered without the helper the module would get requests it
        // cannot take together; the registration is ours to drop.
        return varlune::agent::helpers::drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, h, nullptr);
    return varlune_register_handler(reginfo);
}

void varlune_init_serialize(void) noexcept {
    varlune_mib_handler *h = varlune_get_serialize_handler();
    if (h != nullptr)
        varlune_register_handler_by_name("serialize", h);
}

int varlune_serialize_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept {
    VARLUNE_DEBUGMSGTL("helper:serialize", "Got request\n");
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_request_info *after = r->next;
        r->next = nullptr;
        const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, r);
        r->next = after;
        if (ret != SNMP_ERR_NOERROR)
            return ret;
    }
    return SNMP_ERR_NOERROR;
}

} // extern "C"
