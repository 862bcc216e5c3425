// mteTriggerTable (1.3.6.1.2.1.88.1.2.2): the trigger rows themselves. A
// manager creates, starts and destroys triggers here; the four trigger
// sub-tables hold the test settings of the same rows.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 2};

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

struct TriggerTable : mte::RowTable<R> {
    static constexpr const char *trace = "Trigger Table handler (%d)\n";
    static constexpr bool done_trace = false;
    static constexpr bool store_after_commit = true;

    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &) { return true; }
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return column == kEnabled || mte::status_keeps_active(column, kEntryStatus, value);
    }
    static bool index_fits(varlune_table_reqinfo *info) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        return mte::owner_name_index(info, owner, name);
    }
    // Sampling runs with the creator's access.
    static varlune_tdata_row *create(varlune_table_reqinfo *info, varlune_pdu *pdu) {
        return mte::create_with_session<R>(info, pdu);
    }
    // A row made active starts sampling.
    static void commit_status(varlune_tdata_row *row, int32_t status) {
        auto *t = static_cast<R *>(row->data);
        if (mte::commit_flags(*t, status))
            mte_trigger_schedule(t);
    }
};

} // namespace

extern "C" void init_mteTriggerTable(void) noexcept {
    mte::register_rows<TriggerTable>("mteTriggerTable", kTableOid, mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Table\n");
}
