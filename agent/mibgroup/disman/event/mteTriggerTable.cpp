// mteTriggerTable (1.3.6.1.2.1.88.1.2.2): the trigger rows themselves. A
// manager creates, starts and destroys triggers here; the four trigger
// sub-tables hold the test settings of the same rows.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 2};

// Kept for the life of the agent.
varlune_table_reginfo *table_info;

enum : uint32_t { kEnabled = 14, kEntryStatus = 15 };

constexpr mte::Column<R> kColumns[] = {
    MTE_TEXT_COLUMN(3, MTE_STR2_LEN, comment),
    MTE_OCTET_COLUMN(4, test),
    MTE_FLAG_COLUMN(5, sample_type, MTE_TRIGGER_FLAG_DELTA),
    MTE_OID_COLUMN(6, value_id),
    MTE_FLAG_COLUMN(7, truth, MTE_TRIGGER_FLAG_VWILD),
    MTE_TEXT_COLUMN(8, MTE_STR2_LEN, target_tag),
    MTE_TEXT_COLUMN(9, MTE_STR2_LEN, context_name),
    MTE_FLAG_COLUMN(10, truth, MTE_TRIGGER_FLAG_CWILD),
    {.number = 11, .kind = mte::Kind::gauge, .gauge = &R::frequency},
    MTE_TEXT_COLUMN(12, MTE_STR1_LEN, objects_owner),
    MTE_TEXT_COLUMN(13, MTE_STR1_LEN, objects_name),
    MTE_FLAG_COLUMN(kEnabled, truth, MTE_TRIGGER_FLAG_ENABLED),
    MTE_FLAG_COLUMN(kEntryStatus, status, MTE_TRIGGER_FLAG_ACTIVE),
};

struct TriggerTable {
    using Record = R;
    static constexpr const char *trace = "Trigger Table handler (%d)\n";
    static constexpr bool done_trace = false;
    static constexpr bool creates_rows = true;
    static constexpr bool missing_is_nosuch = false;
    static constexpr bool store_after_commit = true;

    static varlune_tdata *table() { return trigger_table_data; }
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &) { return true; }
    static bool is_active(const R &t) { return (t.flags & MTE_TRIGGER_FLAG_ACTIVE) != 0; }
    static bool is_valid(const R &t) { return (t.flags & MTE_TRIGGER_FLAG_VALID) != 0; }
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return column == kEnabled || (column == kEntryStatus && value != SNMP_ROW_NOTINSERVICE);
    }
    static void store(const mte::Column<R> &c, R &t, const varlune_varbind *vb) {
        mte::store_value(c, t, vb);
    }
    static bool index_fits(varlune_table_reqinfo *info) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        return info != nullptr && info->indexes != nullptr &&
               mte::index_text(info->indexes, owner) && mte::index_text(info->indexes->next, name);
    }
    static varlune_tdata_row *create(varlune_table_reqinfo *info, varlune_pdu *pdu) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        if (info == nullptr || info->indexes == nullptr || !mte::index_text(info->indexes, owner) ||
            !mte::index_text(info->indexes->next, name))
            return nullptr;
        varlune_tdata_row *row = mte_trigger_new(owner, name, 0);
        if (row == nullptr)
            return nullptr;
        // Sampling runs with the creator's access, never the agent's own:
        // a session that cannot be had fails the SET here, in RESERVE2.
        auto *t = static_cast<R *>(row->data);
        t->session = iquery_open_pdu_session(pdu);
        if (t->session == nullptr) {
            remove(row);
            return nullptr;
        }
        return row;
    }
    static void commit_status(varlune_tdata_row *row, int32_t status) {
        auto *t = static_cast<R *>(row->data);
        switch (status) {
        case SNMP_ROW_ACTIVE:
            t->flags |= MTE_TRIGGER_FLAG_ACTIVE;
            mte_trigger_schedule(t);
            break;
        case SNMP_ROW_CREATEANDGO:
            t->flags |= MTE_TRIGGER_FLAG_ACTIVE | MTE_TRIGGER_FLAG_VALID;
            mte_trigger_schedule(t);
            break;
        case SNMP_ROW_CREATEANDWAIT:
            t->flags |= MTE_TRIGGER_FLAG_VALID;
            break;
        default: // notInService changes nothing
            break;
        }
    }
    static void remove(varlune_tdata_row *row) { mte_trigger_delete(row); }
};

} // namespace

extern "C" void init_mteTriggerTable(void) noexcept {
    mte_trigger_container_init();
    (void)mte::register_table("mteTriggerTable", mte::table_handler<TriggerTable>, kTableOid,
                              sizeof kTableOid / sizeof kTableOid[0], trigger_table_data, false, 3,
                              15, &table_info);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Table\n");
}
