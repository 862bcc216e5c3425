// The registration the nine event-MIB tables share.
#include "mteTables.h"

#include <varlune/agent/agent_registry.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"

namespace varlune::agent::mte {

// Builds a read-write registration and its table information, then attaches both to a row
// container. The table information sets the index types and the column range, and it must outlive
// the call because the registered handler refers to it. On success the caller gets that handler
// back and, on request, a pointer to the information; register_rows uses one or the other to
// settle who keeps it.
varlune_mib_handler *register_table(const char *name, Varlune_Node_Handler *handler,
                                    const oid *root, size_t root_len, varlune_tdata *table,
                                    bool objects_index, uint32_t low, uint32_t high,
                                    varlune_table_reginfo **kept) {
    // Cleared first so that every failure return leaves the caller with null, not an old pointer.
    if (kept != nullptr)
        *kept = nullptr;
    if (table == nullptr) {
        varlune::agent::registration_not_made(name, root, root_len);
        return nullptr;
    }
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(name, handler, root, root_len, REG_READ_WRITE);
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    // Either allocation may have failed alone, so whichever succeeded is released.
    if (reg == nullptr || info == nullptr) {
        varlune_free(info);
        if (reg != nullptr)
            varlune_registration_free(reg);
        varlune::agent::registration_not_made(name, root, root_len);
        return nullptr;
    }
    // Object rows need a third, numeric index because one owner and name covers a whole set of
    // OIDs.
    if (objects_index)
        varlune_table_add_indexes(info, ASN_OCTET_STR, ASN_OCTET_STR, ASN_UNSIGNED, 0);
    else
        varlune_table_add_indexes(info, ASN_OCTET_STR, ASN_PRIV_IMPLIED_OCTET_STR, 0);
    info->min_column = low;
    info->max_column = high;
    // The registration is freed on failure, and with it the handlers.
    varlune_handler_registration *keep = reg;
    if (varlune_tdata_register(reg, table, info) != MIB_REGISTERED_OK) {
        varlune_table_reginfo_free(info);
        return nullptr;
    }
    if (kept != nullptr)
        *kept = info;
    // The handler is recognised by the pointer it carries, so its position in the chain does not
    // matter.
    for (varlune_mib_handler *h = keep->handler; h != nullptr; h = h->next)
        if (h->myvoid == info)
            return h;
    return nullptr;
}

} // namespace varlune::agent::mte
