// vacmContextTable: one row per context in which the registry holds
// subtrees, read from the registry at each request.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr oid kContextTable[] = {1, 3, 6, 1, 6, 3, 16, 1, 1};
constexpr size_t kContextTableLen = sizeof kContextTable / sizeof kContextTable[0];

varlune_varbind *give_row(void **loop_context, void **data_context, varlune_varbind *index) {
    auto *entry = static_cast<subtree_context_cache *>(*loop_context);
    if (entry == nullptr)
        return nullptr;
    *data_context = entry;
    const char *name = entry->context_name != nullptr ? entry->context_name : "";
    snmp_set_var_value(index, name, std::strlen(name));
    return index;
}

varlune_varbind *first_context(void **loop_context, void **data_context, varlune_varbind *index,
                               varlune_iterator_info *) {
    *loop_context = subtree_context_list_head();
    return give_row(loop_context, data_context, index);
}

varlune_varbind *next_context(void **loop_context, void **data_context, varlune_varbind *index,
                              varlune_iterator_info *) {
    auto *entry = static_cast<subtree_context_cache *>(*loop_context);
    *loop_context = entry != nullptr ? entry->next : nullptr;
    return give_row(loop_context, data_context, index);
}

int vacm_context_handler(varlune_mib_handler *, varlune_handler_registration *,
                         varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        auto *entry =
            static_cast<subtree_context_cache *>(varlune_table_iterator_extract_context(r));
        if (entry == nullptr) {
            snmp_log(LOG_ERR, "vacm_context_handler called without data\n");
            continue;
        }
        if (reqinfo->mode != MODE_GET) {
            snmp_log(LOG_ERR,
                     "vacm_context table accessed as mode=%d.  We're improperly registered!",
                     reqinfo->mode);
            continue;
        }
        const char *name = entry->context_name != nullptr ? entry->context_name : "";
        snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, name, std::strlen(name));
    }
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

void init_vacm_context(void) noexcept {
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "vacm_context", vacm_context_handler, kContextTable, kContextTableLen, REG_CAN_GET);
    auto *table =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_iterator_info *iinfo =
        varlune_iterator_create_info(first_context, next_context, nullptr, nullptr);
    if (reg == nullptr || table == nullptr || iinfo == nullptr) {
        varlune_registration_free(reg);
        varlune_free(table);
        varlune_iterator_info_free(iinfo);
        varlune::agent::registration_not_made("vacm_context", kContextTable, kContextTableLen);
        return;
    }
    varlune_table_add_indexes(table, ASN_OCTET_STR, 0);
    table->min_column = 1;
    table->max_column = 1;
    iinfo->table_reginfo = table;
    iinfo->flags |= VARLUNE_HANDLER_OWNS_IINFO;
    (void)varlune_table_iterator_register(reg, iinfo);
}

} // extern "C"
