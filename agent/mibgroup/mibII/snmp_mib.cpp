// The snmp group (1.3.6.1.2.1.11): the library's statistics counters, and
// snmpEnableAuthenTraps, writable unless configured and kept across
// restarts by its persistent line.
#include <cstdio>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/varbind_checks.h>

#include "agent_trap_internal.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/util_funcs/update_handler.h"

namespace {

constexpr oid kSnmp[] = {1, 3, 6, 1, 2, 1, 11};
constexpr oid kEnableAuthenTraps[] = {1, 3, 6, 1, 2, 1, 11, 30, 0};
constexpr oid kSnmpv2EntityOid[] = {1, 3, 6, 1, 6, 3, 1};
constexpr size_t kColumnAt = 7; // the sub-identifier after 1.3.6.1.2.1.11

template <size_t N> constexpr size_t length(const oid (&)[N]) {
    return N;
}

int handle_snmp(varlune_mib_handler *, varlune_handler_registration *,
                varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in handle_snmp\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        const varlune_varbind *vb = r->requestvb;
        const oid c = vb->name_length > kColumnAt ? vb->name[kColumnAt] : 0;
        // 7 and 23 are not defined; 30 has a registration of its own.
        if (c == 0 || c > 32 || c == 7 || c == 23 || c == 30) {
            varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
            continue;
        }
        // Counter c is library statistic c + 8, snmpInPkts being 9.
        const uint32_t value = snmp_get_statistic(static_cast<int32_t>(c) + 8);
        snmp_set_var_typed_value(r->requestvb, ASN_COUNTER, &value, sizeof value);
    }
    return SNMP_ERR_NOERROR;
}

// Checks a SET as a TruthValue before the watcher behind it takes it.
int handle_truthvalue(varlune_mib_handler *, varlune_handler_registration *,
                      varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode != MODE_SET_RESERVE1)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (const int err = varlune_check_vb_truthvalue(r->requestvb))
            varlune_request_set_error(r, err);
    return SNMP_ERR_NOERROR;
}

int store_authtrap(int, int, void *, void *) {
    if (*varlune::agent::authtrap_set_state() > 0) {
        char line[32];
        std::snprintf(line, sizeof line, "pauthtrapenable %ld",
                      static_cast<long>(*varlune::agent::authtrap_switch()));
        orvand_store_config_line(line);
    }
    return SNMPERR_SUCCESS;
}

void register_enable_authen_traps() {
    const char *label = "mibII/snmpEnableAuthenTraps";
    varlune_handler_registration *reg =
        varlune_update_registration_create(label, kEnableAuthenTraps, length(kEnableAuthenTraps),
                                           REG_READ_WRITE, varlune::agent::authtrap_set_state());
    varlune_mib_handler *check = varlune_handler_create("truthvalue", handle_truthvalue);
    varlune_watcher_info *info = varlune_watcher_info_create(
        varlune::agent::authtrap_switch(), sizeof(int32_t), ASN_INTEGER, WATCHER_FLAG_FIXED);
    if (reg == nullptr || check == nullptr || info == nullptr) {
        varlune_registration_free(reg);
        varlune_handler_free(check);
        varlune_free(info);
        varlune::agent::registration_not_made(label, kEnableAuthenTraps,
                                              length(kEnableAuthenTraps));
        return;
    }
    check->flags |= HANDLER_FLAG_AUTO_NEXT;
    varlune_inject_handler(reg, check, nullptr);
    (void)varlune_watcher_register_instance_owned(reg, info);
}

} // namespace

extern "C" {

void init_snmp_mib(void) noexcept {
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "mibII/snmp", handle_snmp, kSnmp, length(kSnmp), REG_CAN_GET);
    if (reg == nullptr)
        varlune::agent::registration_not_made("mibII/snmp", kSnmp, length(kSnmp));
    else
        (void)varlune_scalar_group_register(reg, 1, 32);
    register_enable_authen_traps();
    // One of the three modules that serve the SNMPv2 entity MIB.
    agent_sysORTable_register_local(kSnmpv2EntityOid, length(kSnmpv2EntityOid),
                                    "The MIB module for SNMPv2 entities");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_authtrap,
                           nullptr);
}

} // extern "C"
