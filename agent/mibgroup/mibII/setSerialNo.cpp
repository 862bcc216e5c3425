// snmpSetSerialNo: the advisory lock of cooperating managers. Its value is
// stored at every store and comes back one higher, so a value read before
// a restart is never accepted after it.
#include <cstdio>
#include <cstdlib>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr oid kSetSerialNo[] = {1, 3, 6, 1, 6, 3, 1, 1, 6, 1};
constexpr size_t kSetSerialNoLen = sizeof kSetSerialNo / sizeof kSetSerialNo[0];

int32_t setserialno = 0;

void parse_setserialno(const char *, char *cptr) {
    // Read as atoi reads, but a number beyond 32 bits is held at its bound.
    long long v = cptr != nullptr ? std::strtoll(cptr, nullptr, 10) : 0;
    v = v > 2147483647LL ? 2147483647LL : (v < -2147483648LL ? -2147483648LL : v);
    // The next value: 2147483647 is followed by 0, as at every SET.
    setserialno = v == 2147483647LL ? 0 : static_cast<int32_t>(v + 1);
    VARLUNE_DEBUGMSGTL("snmpSetSerialNo", "Re-setting SnmpSetSerialNo to %d\n", setserialno);
}

int store_setserialno(int, int, void *, void *) {
    char line[32];
    std::snprintf(line, sizeof line, "setserialno %d", setserialno);
    orvand_store_config_line(line);
    return SNMPERR_SUCCESS;
}

} // namespace

extern "C" {

void init_setSerialNo(void) noexcept {
    setserialno = std::rand();
    VARLUNE_DEBUGMSGTL("snmpSetSerialNo", "Initalizing SnmpSetSerialNo to %d\n", setserialno);
    orvand_register_config_handler("setserialno", parse_setserialno, nullptr, "integer");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_setserialno,
                           nullptr);
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "snmpSetSerialNo", nullptr, kSetSerialNo, kSetSerialNoLen, REG_CAN_GET | REG_CAN_SET);
    if (reg == nullptr) {
        varlune::agent::registration_not_made("snmpSetSerialNo", kSetSerialNo, kSetSerialNoLen);
        return;
    }
    (void)varlune_watcher_register_spinlock(reg, &setserialno);
    VARLUNE_DEBUGMSGTL("scalar_int", "Done initalizing example scalar int\n");
}

} // extern "C"
