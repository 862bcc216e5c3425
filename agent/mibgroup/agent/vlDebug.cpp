// The debugging switches as objects (1.3.6.1.4.1.8072.1.7.1): whether
// debugging is on, the packet dump, and tzDebugTable, a row-status table
// over the library's debug tokens. Nothing is kept here: every value is the
// library's own switch or token entry, changed at COMMIT.
#include <cstdint>
#include <cstring>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/agent/scalar.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/textual_conventions.h>
#include <varlune/tools.h>

#include "handler_requests.h"
#include "iterator_table.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr oid kDebugEnabledOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 1, 1};
constexpr oid kDebugOutputAllOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 1, 2};
constexpr oid kDebugDumpPduOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 1, 3};
constexpr oid kDebugTableOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 1, 4};
constexpr size_t kScalarOidLen = sizeof kDebugEnabledOid / sizeof(oid);
constexpr uint32_t kColumnStatus = 4;

enum { TV_TRUE = 1, TV_FALSE = 2 };

using varlune::agent::each_request;
using varlune::agent::integer_error;
using varlune::agent::unprocessed;
using varlune::agent::until_failed;

bool valid_truth(int32_t v) {
    return v == TV_TRUE || v == TV_FALSE;
}

int read_debugging() {
    return snmp_get_do_debugging();
}
void write_debugging(int v) {
    snmp_set_do_debugging(v);
}
int read_dump() {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET);
}
void write_dump(int v) {
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, v);
}

// The handler of one switch: false(2) clears it, and a cleared switch reads
// false.
template <int (*read)(), void (*write)(int)>
int truth_handler(varlune_mib_handler *, varlune_handler_registration *,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    return varlune::agent::integer_scalar(
        reqinfo, requests, unprocessed | until_failed, valid_truth,
        [](int32_t v) { write(v == TV_FALSE ? 0 : v); },
        []() -> int32_t {
            const int v = read();
            return v == 0 ? TV_FALSE : v;
        });
}

// ---- tzDebugTable ----------------------------------------------------------

bool listed(int32_t i) {
    return dbg_tokens[i].token_name != nullptr &&
           dbg_tokens[i].enabled != VARLUNE_DEBUG_TOKEN_EXCLUDED;
}

varlune_varbind *token_from(int32_t i, void **loop_context, void **data_context,
                            varlune_varbind *index) {
    while (i < debug_num_tokens && i < VARLUNE_DEBUG_MAX_TOKENS && !listed(i))
        ++i;
    if (i >= debug_num_tokens || i >= VARLUNE_DEBUG_MAX_TOKENS)
        return nullptr;
    *loop_context = reinterpret_cast<void *>(static_cast<intptr_t>(i));
    *data_context = &dbg_tokens[i];
    snmp_set_var_value(index, dbg_tokens[i].token_name, std::strlen(dbg_tokens[i].token_name));
    return index;
}

varlune_varbind *tzDebugTable_first(void **loop_context, void **data_context,
                                    varlune_varbind *index, varlune_iterator_info *) {
    return token_from(0, loop_context, data_context, index);
}

varlune_varbind *tzDebugTable_next(void **loop_context, void **data_context, varlune_varbind *index,
                                   varlune_iterator_info *) {
    const auto at = static_cast<int32_t>(reinterpret_cast<intptr_t>(*loop_context));
    return token_from(at + 1, loop_context, data_context, index);
}

// A new row names one token: no list separator, nothing unprintable, and
// within the library's length for a token.
bool one_token_name(const varlune_table_reqinfo *t) {
    if (t == nullptr || t->indexes == nullptr || t->indexes->val.string == nullptr)
        return false;
    const size_t len = t->indexes->val_len;
    if (len == 0 || len > VARLUNE_DEBUG_MAX_TOKEN_LEN)
        return false;
    for (size_t i = 0; i < len; ++i) {
        const u_char c = t->indexes->val.string[i];
        if (c <= ' ' || c >= 0x7f || c == ',')
            return false;
    }
    return true;
}

} // namespace

extern "C" {

int handle_tzDebugTable(varlune_mib_handler *, varlune_handler_registration *,
                        varlune_agent_request_info *reqinfo,
                        varlune_request_info *requests) noexcept {
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        return each_request<varlune_debug_token>(
            requests, unprocessed | until_failed,
            [](varlune_request_info *r, varlune_debug_token *entry,
               varlune_table_reqinfo *t) -> int {
                if (const int err = integer_error(r->requestvb); err != SNMP_ERR_NOERROR)
                    return err;
                const int32_t v = *r->requestvb->val.integer;
                if (v <= 0 || v == SNMP_ROW_NOTREADY || v > SNMP_ROW_DESTROY)
                    return SNMP_ERR_WRONGVALUE;
                const bool create = v == SNMP_ROW_CREATEANDGO || v == SNMP_ROW_CREATEANDWAIT;
                if ((v == SNMP_ROW_ACTIVE || v == SNMP_ROW_NOTINSERVICE) && entry == nullptr)
                    return SNMP_ERR_INCONSISTENTVALUE;
                if (create && entry != nullptr)
                    return SNMP_ERR_INCONSISTENTVALUE;
                if (create && !one_token_name(t))
                    return SNMP_ERR_INCONSISTENTNAME;
                return SNMP_ERR_NOERROR;
            });
    case MODE_SET_COMMIT:
        return each_request<varlune_debug_token>(
            requests, unprocessed | until_failed,
            [](varlune_request_info *r, varlune_debug_token *entry,
               varlune_table_reqinfo *t) -> int {
                const int32_t v = *r->requestvb->val.integer;
                switch (v) {
                case SNMP_ROW_ACTIVE:
                case SNMP_ROW_NOTINSERVICE:
                    if (entry != nullptr)
                        entry->enabled = v == SNMP_ROW_ACTIVE ? VARLUNE_DEBUG_TOKEN_ENABLED
                                                              : VARLUNE_DEBUG_TOKEN_INACTIVE;
                    break;
                case SNMP_ROW_CREATEANDGO:
                case SNMP_ROW_CREATEANDWAIT:
                    if (t != nullptr && t->indexes != nullptr &&
                        t->indexes->val.string != nullptr) {
                        const std::string name(
                            reinterpret_cast<const char *>(t->indexes->val.string),
                            t->indexes->val_len);
                        debug_register_tokens(name.c_str());
                    }
                    break;
                case SNMP_ROW_DESTROY:
                    if (entry != nullptr) {
                        entry->enabled = VARLUNE_DEBUG_TOKEN_INACTIVE;
                        varlune_free(entry->token_name);
                        entry->token_name = nullptr;
                    }
                    break;
                default:
                    break;
                }
                return SNMP_ERR_NOERROR;
            });
    case MODE_GET:
        return varlune::agent::answer_gets<varlune_debug_token>(
            requests, [](varlune_request_info *r, varlune_debug_token &entry, uint32_t) {
                snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER,
                                           entry.enabled != 0 ? SNMP_ROW_ACTIVE
                                                              : SNMP_ROW_NOTINSERVICE);
            });
    default:
        return SNMP_ERR_NOERROR;
    }
}

void init_vlDebug(void) noexcept {
    VARLUNE_DEBUGMSGTL("vlDebugScalars", "Initializing\n");
    struct Scalar {
        const char *name;
        Varlune_Node_Handler *handler;
        const oid *at;
    } scalars[] = {
        {"vlDebugEnabled", truth_handler<read_debugging, write_debugging>, kDebugEnabledOid},
        {"vlDebugOutputAll", truth_handler<read_debugging, write_debugging>, kDebugOutputAllOid},
        {"vlDebugDumpPdu", truth_handler<read_dump, write_dump>, kDebugDumpPduOid},
    };
    for (const Scalar &s : scalars)
        varlune_scalar_register(varlune_registration_create_for_method(
            s.name, s.handler, s.at, kScalarOidLen, REG_READ_WRITE));

    varlune::agent::register_iterator_table({"tzDebugTable",
                                             handle_tzDebugTable,
                                             kDebugTableOid,
                                             sizeof kDebugTableOid / sizeof(oid),
                                             REG_READ_WRITE,
                                             tzDebugTable_first,
                                             tzDebugTable_next,
                                             nullptr,
                                             {ASN_PRIV_IMPLIED_OCTET_STR},
                                             kColumnStatus,
                                             kColumnStatus,
                                             nullptr});
}

} // extern "C"
