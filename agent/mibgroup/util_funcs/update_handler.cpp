// The "update" handler: committed SETs mark the agent's persistent data as
// due for storing.
#include "update_handler.h"

#include <varlune/debug.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>

namespace {

int handle_updates(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                   varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    int *set = static_cast<int *>(handler->myvoid);
    if (reqinfo->mode == MODE_SET_RESERVE1 && *set < 0) {
        varlune_request_set_error_all(requests, SNMP_ERR_NOTWRITABLE);
    } else if (reqinfo->mode == MODE_SET_COMMIT) {
        VARLUNE_DEBUGMSGTL("util_funcs", "updating persistent data of %s\n",
                           reginfo->handler_name != nullptr ? reginfo->handler_name : "(null)");
        *set = 1;
        snmp_store_needed(reginfo->handler_name);
    }
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

varlune_handler_registration *varlune_update_registration_create(const char *name,
                                                                 const oid *reg_oid,
                                                                 size_t reg_oid_len, uint32_t modes,
                                                                 int *set) noexcept {
    varlune_handler_registration *reg =
        varlune_registration_create(name, nullptr, reg_oid, reg_oid_len, modes);
    varlune_mib_handler *h = varlune_handler_create("update", handle_updates);
    if (reg == nullptr || h == nullptr) {
        varlune_registration_free(reg);
        varlune_handler_free(h);
        return nullptr;
    }
    h->myvoid = set;
    h->flags |= HANDLER_FLAG_AUTO_NEXT;
    varlune_inject_handler(reg, h, nullptr);
    return reg;
}

} // extern "C"
