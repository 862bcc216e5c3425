// The scalar helper: a registration at an object's OID answers only for the
// instance object.0.
#include <varlune/agent/scalar.h>

#include <algorithm>
#include <cstring>

#include <varlune/agent/instance.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>

#include "helper_chain.h"

namespace {

using varlune::agent::helpers::drop_registration;

// Builds serialize, [read_only,] scalar, instance in front of the chain.
int register_scalar(varlune_handler_registration *reginfo, bool read_only) {
    if (reginfo == nullptr)
        return MIB_REGISTRATION_FAILED;
    if (reginfo->root_oid_len + 1 > VARLUNE_MAX_OID_LEN) {
        return drop_registration(reginfo);
    }
    varlune_mib_handler *instance = varlune_instance_handler_create();
    varlune_mib_handler *scalar = varlune_scalar_handler_create();
    varlune_mib_handler *ro = read_only ? varlune::agent::helpers::read_only_step() : nullptr;
    if (instance == nullptr || scalar == nullptr || (read_only && ro == nullptr)) {
        varlune_handler_free(instance);
        varlune_handler_free(scalar);
        varlune_handler_free(ro);
        return drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, instance, nullptr);
    varlune_inject_handler(reginfo, scalar, nullptr);
    if (ro != nullptr)
        varlune_inject_handler(reginfo, ro, nullptr);
    return varlune::agent::helpers::register_serialized(reginfo);
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_scalar_handler_create(void) noexcept {
    return varlune_handler_create("scalar", varlune_scalar_helper_handler);
}

int varlune_scalar_register(varlune_handler_registration *reginfo) noexcept {
    return register_scalar(reginfo, false);
}

int varlune_scalar_register_read_only(varlune_handler_registration *reginfo) noexcept {
    return register_scalar(reginfo, true);
}

int varlune_scalar_helper_handler(varlune_mib_handler *handler,
                                  varlune_handler_registration *reginfo,
                                  varlune_agent_request_info *reqinfo,
                                  varlune_request_info *requests) noexcept {
    if (reqinfo->mode < 0)
        return SNMP_ERR_GENERR;
    const varlune_varbind *vb = requests->requestvb;
    const size_t n = reginfo->root_oid_len;
    if (n + 1 > VARLUNE_MAX_OID_LEN)
        return SNMP_ERR_GENERR;
    const size_t common = std::min(vb->name_length, n);
    const bool match =
        snmp_oid_compare(vb->name, common, reginfo->root_oid, common) == 0 && vb->name_length >= n;
    VARLUNE_DEBUGMSGTL("helper:scalar", "Got request:\n");
    switch (reqinfo->mode) {
    case MODE_GET:
        if (!match) {
            varlune_request_set_error(requests, SNMP_NOSUCHOBJECT);
            return SNMP_ERR_NOERROR;
        }
        break;
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        if (!match) {
            varlune_request_set_error(requests, SNMP_ERR_NOCREATION);
            return SNMP_ERR_NOERROR;
        }
        break;
    case MODE_GETNEXT:
        break;
    default:
        return SNMP_ERR_GENERR;
    }
    // The instance helper behind us compares against object.0: hand it a
    // copy of the root with the 0 appended, whatever array the
    // registration (or a clone of it) holds.
    oid instance[VARLUNE_MAX_OID_LEN];
    std::memcpy(instance, reginfo->root_oid, n * sizeof(oid));
    instance[n] = 0;
    oid *saved = reginfo->root_oid;
    reginfo->root_oid = instance;
    reginfo->root_oid_len = n + 1;
    const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    reginfo->root_oid = saved;
    reginfo->root_oid_len = n;
    return ret;
}

} // extern "C"
