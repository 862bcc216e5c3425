// vlModuleTable (1.3.6.1.4.1.8072.1.2.1): every registration of the subtree
// registry, context by context, indexed by context name, OID and priority,
// with its handler name, the modes it serves and its timeout. The rows are
// the registry's own subtrees; the table is read-only.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "handler_requests.h"
#include "iterator_table.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr oid kModuleTableOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 2, 1};
constexpr size_t kModuleTableOidLen = sizeof kModuleTableOid / sizeof(oid);
enum : uint32_t { COLUMN_NAME = 4, COLUMN_MODES = 5, COLUMN_TIMEOUT = 6 };

// The modes column is a BITS value of one octet, the first bit the most
// significant.
constexpr u_char kBitGet = 0x80;
constexpr u_char kBitSet = 0x40;
constexpr u_char kBitGetbulk = 0x20;

struct module_loop {
    varlune_subtree *tree;
    subtree_context_cache *context;
};

varlune_varbind *put_index(module_loop *loop, void **data_context, varlune_varbind *index) {
    *data_context = loop->tree;
    const char *name = loop->context->context_name != nullptr ? loop->context->context_name : "";
    snmp_set_var_value(index, name, std::strlen(name));
    varlune_varbind *v = index->next;
    snmp_set_var_value(v, loop->tree->name_oid, loop->tree->name_len * sizeof(oid));
    v = v->next;
    snmp_set_var_typed_integer(v, ASN_INTEGER, loop->tree->priority);
    return index;
}

// The first context from `from` on that holds a subtree.
subtree_context_cache *with_subtree(subtree_context_cache *from) {
    while (from != nullptr && from->first_subtree == nullptr)
        from = from->next;
    return from;
}

varlune_varbind *vlModuleTable_get_first_data_point(void **loop_context, void **data_context,
                                                    varlune_varbind *index,
                                                    varlune_iterator_info *) {
    subtree_context_cache *ctx = with_subtree(subtree_context_list_head());
    if (ctx == nullptr)
        return nullptr;
    auto *loop = static_cast<module_loop *>(varlune_calloc(1, sizeof(module_loop)));
    if (loop == nullptr)
        return nullptr;
    loop->context = ctx;
    loop->tree = ctx->first_subtree;
    *loop_context = loop;
    return put_index(loop, data_context, index);
}

varlune_varbind *vlModuleTable_get_next_data_point(void **loop_context, void **data_context,
                                                   varlune_varbind *index,
                                                   varlune_iterator_info *) {
    auto *loop = static_cast<module_loop *>(*loop_context);
    if (loop == nullptr)
        return nullptr;
    if (loop->tree != nullptr && loop->tree->next != nullptr) {
        loop->tree = loop->tree->next;
        return put_index(loop, data_context, index);
    }
    subtree_context_cache *ctx = with_subtree(loop->context->next);
    if (ctx == nullptr)
        return nullptr;
    loop->context = ctx;
    loop->tree = ctx->first_subtree;
    return put_index(loop, data_context, index);
}

void vlModuleTable_free_loop(void *loop_context, varlune_iterator_info *) {
    varlune_free(loop_context);
}

} // namespace

extern "C" {

int vlModuleTable_handler(varlune_mib_handler *, varlune_handler_registration *,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    return varlune::agent::read_only_table<varlune_subtree>(
        "vlModuleTable_handler", reqinfo, requests,
        [](varlune_request_info *r, varlune_subtree &tree, uint32_t column) {
            varlune_handler_registration *reg = tree.registration;
            switch (column) {
            case COLUMN_NAME: {
                const char *name =
                    reg != nullptr && reg->handler_name != nullptr ? reg->handler_name : "";
                snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, name, std::strlen(name));
                return true;
            }
            case COLUMN_MODES: {
                u_char bits = 0;
                const uint32_t modes = reg != nullptr ? reg->modes : 0;
                if ((modes & REG_CAN_GET) != 0)
                    bits |= kBitGet;
                if ((modes & REG_CAN_SET) != 0)
                    bits |= kBitSet;
                if ((modes & REG_CAN_GETBULK) != 0)
                    bits |= kBitGetbulk;
                snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, &bits, 1);
                return true;
            }
            case COLUMN_TIMEOUT:
                snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, tree.timeout);
                return true;
            default:
                return false;
            }
        });
}

void initialize_table_vlModuleTable(void) noexcept {
    varlune::agent::register_iterator_table({"vlModuleTable",
                                             vlModuleTable_handler,
                                             kModuleTableOid,
                                             kModuleTableOidLen,
                                             REG_CAN_GET,
                                             vlModuleTable_get_first_data_point,
                                             vlModuleTable_get_next_data_point,
                                             vlModuleTable_free_loop,
                                             {ASN_OCTET_STR, ASN_OBJECT_ID, ASN_INTEGER},
                                             COLUMN_NAME,
                                             COLUMN_TIMEOUT,
                                             "initialize_table_vlModuleTable"});
}

void init_vlModuleTable(void) noexcept {
    initialize_table_vlModuleTable();
}

} // extern "C"
