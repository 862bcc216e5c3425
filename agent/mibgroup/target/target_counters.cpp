// snmpUnavailableContexts and snmpUnknownContexts of SNMP-TARGET-MIB: the
// library's two context counters, read at each request.
#include <iterator>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

const oid unavailable_oid[] = {1, 3, 6, 1, 6, 3, 12, 1, 4};
const oid unknown_oid[] = {1, 3, 6, 1, 6, 3, 12, 1, 5};

int answer(varlune_request_info *requests, int statistic) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        const uint32_t value = snmp_get_statistic(statistic);
        snmp_set_var_typed_value(r->requestvb, ASN_COUNTER,
                                 reinterpret_cast<const u_char *>(&value), sizeof value);
    }
    return SNMP_ERR_NOERROR;
}

int unavailable_handler(varlune_mib_handler *, varlune_handler_registration *,
                        varlune_agent_request_info *, varlune_request_info *requests) noexcept {
    return answer(requests, STAT_SNMPUNAVAILABLECONTEXTS);
}
int unknown_handler(varlune_mib_handler *, varlune_handler_registration *,
                    varlune_agent_request_info *, varlune_request_info *requests) noexcept {
    return answer(requests, STAT_SNMPUNKNOWNCONTEXTS);
}

void register_counter(const char *label, Varlune_Node_Handler *handler, const oid *name,
                      size_t len) {
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(label, handler, name, len, REG_CAN_GET);
    if (reg == nullptr) {
        varlune::agent::registration_not_made(label, name, len);
        return;
    }
    varlune_scalar_register(reg);
}

} // namespace

extern "C" void init_target_counters(void) noexcept {
    VARLUNE_DEBUGMSGTL("target_counters", "initializing\n");
    register_counter("snmpUnavailableContexts", unavailable_handler, unavailable_oid,
                     std::size(unavailable_oid));
    register_counter("snmpUnknownContexts", unknown_handler, unknown_oid, std::size(unknown_oid));
}
