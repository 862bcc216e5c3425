// mteTriggerThresholdTable (1.3.6.1.2.1.88.1.2.6): the threshold tests of the
// triggers whose mteTriggerTest has them.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 6};

constexpr mte::Column<R> kColumns[] = {
    MTE_RANGE_COLUMN(1, MTE_THRESH_START_RISE, MTE_THRESH_START_RISEFALL, thresh_startup),
    MTE_INT_COLUMN(2, thresh_rising),
    MTE_INT_COLUMN(3, thresh_falling),
    MTE_INT_COLUMN(4, thresh_delta_rising),
    MTE_INT_COLUMN(5, thresh_delta_falling),
    MTE_TEXT_COLUMN(6, MTE_STR1_LEN, thresh_objects_owner),
    MTE_TEXT_COLUMN(7, MTE_STR1_LEN, thresh_objects_name),
    MTE_TEXT_COLUMN(8, MTE_STR1_LEN, thresh_rise_event_owner),
    MTE_TEXT_COLUMN(9, MTE_STR1_LEN, thresh_rise_event_name),
    MTE_TEXT_COLUMN(10, MTE_STR1_LEN, thresh_fall_event_owner),
    MTE_TEXT_COLUMN(11, MTE_STR1_LEN, thresh_fall_event_name),
    MTE_TEXT_COLUMN(12, MTE_STR1_LEN, thresh_drise_event_owner),
    MTE_TEXT_COLUMN(13, MTE_STR1_LEN, thresh_drise_event_name),
    MTE_TEXT_COLUMN(14, MTE_STR1_LEN, thresh_dfall_event_owner),
    MTE_TEXT_COLUMN(15, MTE_STR1_LEN, thresh_dfall_event_name),
};

struct ThresholdTable : mte::SubTable<R> {
    static constexpr const char *trace = "Threshold Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = true;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &t) { return (t.test & MTE_TRIGGER_THRESHOLD) != 0; }
};

} // namespace

extern "C" void init_mteTriggerThresholdTable(void) noexcept {
    mte::register_rows<ThresholdTable>("mteTriggerThresholdTable", kTableOid, mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Threshold Table\n");
}
