// vlTransactionTable (1.3.6.1.4.1.8072.1.8.1): the agent sessions that wait
// on delegated requests, by the transaction id of their PDU, with the mode
// each is in. The rows are the agent's own delegated list; nothing is kept.
#include <varlune/agent/agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "agent_internal.h"
#include "handler_requests.h"
#include "iterator_table.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr oid kTransactionTableOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 8, 1};
constexpr size_t kTransactionTableOidLen = sizeof kTransactionTableOid / sizeof(oid);
constexpr uint32_t kColumnMode = 2;

varlune_varbind *give_row(void **loop_context, void **data_context, varlune_varbind *index) {
    auto *asp = static_cast<varlune_agent_session *>(*loop_context);
    if (asp == nullptr)
        return nullptr;
    *data_context = asp;
    const int32_t transid = asp->pdu != nullptr ? asp->pdu->transid : 0;
    snmp_set_var_typed_integer(index, ASN_INTEGER, transid);
    return index;
}

varlune_varbind *vlTransactionTable_get_first_data_point(void **loop_context, void **data_context,
                                                         varlune_varbind *index,
                                                         varlune_iterator_info *) {
    *loop_context = varlune::agent::delegated_sessions();
    return give_row(loop_context, data_context, index);
}

varlune_varbind *vlTransactionTable_get_next_data_point(void **loop_context, void **data_context,
                                                        varlune_varbind *index,
                                                        varlune_iterator_info *) {
    auto *asp = static_cast<varlune_agent_session *>(*loop_context);
    *loop_context = asp != nullptr ? asp->next : nullptr;
    return give_row(loop_context, data_context, index);
}

} // namespace

extern "C" {

int vlTransactionTable_handler(varlune_mib_handler *, varlune_handler_registration *,
                               varlune_agent_request_info *reqinfo,
                               varlune_request_info *requests) noexcept {
    return varlune::agent::read_only_table<varlune_agent_session>(
        "vlTransactionTable_handler", reqinfo, requests,
        [](varlune_request_info *r, varlune_agent_session &asp, uint32_t column) {
            if (column != kColumnMode)
                return false;
            snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, asp.mode);
            return true;
        });
}

void initialize_table_vlTransactionTable(void) noexcept {
    varlune::agent::register_iterator_table({"vlTransactionTable",
                                             vlTransactionTable_handler,
                                             kTransactionTableOid,
                                             kTransactionTableOidLen,
                                             REG_CAN_GET,
                                             vlTransactionTable_get_first_data_point,
                                             vlTransactionTable_get_next_data_point,
                                             nullptr,
                                             {ASN_INTEGER},
                                             kColumnMode,
                                             kColumnMode,
                                             "initialize_table_vlTransactionTable"});
}

void init_vlTransactionTable(void) noexcept {
    initialize_table_vlTransactionTable();
}

} // extern "C"
