// mteObjectsTable (1.3.6.1.2.1.88.1.3.1): the payload object sets that
// notifications of triggers and events carry.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteObject;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 3, 1};

// Kept for the life of the agent.
varlune_table_reginfo *table_info;

enum : uint32_t { kEntryStatus = 5 };

constexpr mte::Column<R> kColumns[] = {
    MTE_OID_COLUMN(3, object),
    MTE_FLAG_COLUMN(4, truth, MTE_OBJECT_FLAG_WILD),
    MTE_FLAG_COLUMN(kEntryStatus, status, MTE_OBJECT_FLAG_ACTIVE),
};

struct ObjectsTable {
    using Record = R;
    static constexpr const char *trace = "ObjTable handler (%d)\n";
    static constexpr bool done_trace = false;
    static constexpr bool creates_rows = true;
    static constexpr bool missing_is_nosuch = false;
    static constexpr bool store_after_commit = true;

    static varlune_tdata *table() { return objects_table_data; }
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &) { return true; }
    static bool is_active(const R &o) { return (o.flags & MTE_OBJECT_FLAG_ACTIVE) != 0; }
    static bool is_valid(const R &o) { return (o.flags & MTE_OBJECT_FLAG_VALID) != 0; }
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return column == kEntryStatus && value != SNMP_ROW_NOTINSERVICE;
    }
    static void store(const mte::Column<R> &c, R &o, const varlune_varbind *vb) {
        mte::store_value(c, o, vb);
    }
    static bool index_fits(varlune_table_reqinfo *info) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        return info != nullptr && info->indexes != nullptr && info->indexes->next != nullptr &&
               info->indexes->next->next != nullptr && mte::index_text(info->indexes, owner) &&
               mte::index_text(info->indexes->next, name);
    }
    static varlune_tdata_row *create(varlune_table_reqinfo *info, varlune_pdu *) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        if (!index_fits(info))
            return nullptr;
        (void)mte::index_text(info->indexes, owner);
        (void)mte::index_text(info->indexes->next, name);
        const varlune_varbind *index = info->indexes->next->next;
        uint32_t number = 0;
        if (index->val.integer != nullptr && index->val_len >= sizeof number)
            std::memcpy(&number, index->val.integer, sizeof number);
        return mte_object_new(owner, name, number, 0);
    }
    static void commit_status(varlune_tdata_row *row, int32_t status) {
        auto *o = static_cast<R *>(row->data);
        switch (status) {
        case SNMP_ROW_ACTIVE:
            o->flags |= MTE_OBJECT_FLAG_ACTIVE;
            break;
        case SNMP_ROW_CREATEANDGO:
            o->flags |= MTE_OBJECT_FLAG_ACTIVE | MTE_OBJECT_FLAG_VALID;
            break;
        case SNMP_ROW_CREATEANDWAIT:
            o->flags |= MTE_OBJECT_FLAG_VALID;
            break;
        default:
            break;
        }
    }
    static void remove(varlune_tdata_row *row) { mte_object_delete_row(row); }
};

} // namespace

extern "C" void init_mteObjectsTable(void) noexcept {
    mte_objects_container_init();
    (void)mte::register_table("mteObjectsTable", mte::table_handler<ObjectsTable>, kTableOid,
                              sizeof kTableOid / sizeof kTableOid[0], objects_table_data, true, 3,
                              5, &table_info);
}
