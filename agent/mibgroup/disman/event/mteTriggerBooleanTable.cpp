// mteTriggerBooleanTable (1.3.6.1.2.1.88.1.2.5): the boolean test of the
// triggers whose mteTriggerTest has it.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 5};

constexpr mte::Column<R> kColumns[] = {
    MTE_RANGE_COLUMN(1, MTE_BOOL_UNEQUAL, MTE_BOOL_GREATEREQUAL, bool_comparison),
    MTE_INT_COLUMN(2, bool_value),
    MTE_FLAG_COLUMN(3, truth, MTE_TRIGGER_FLAG_BSTART),
    MTE_TEXT_COLUMN(4, MTE_STR1_LEN, bool_objects_owner),
    MTE_TEXT_COLUMN(5, MTE_STR1_LEN, bool_objects_name),
    MTE_TEXT_COLUMN(6, MTE_STR1_LEN, bool_event_owner),
    MTE_TEXT_COLUMN(7, MTE_STR1_LEN, bool_event_name),
};

struct BooleanTable : mte::SubTable<R> {
    static constexpr const char *trace = "Boolean Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = true;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &t) { return (t.test & MTE_TRIGGER_BOOLEAN) != 0; }
};

} // namespace

extern "C" void init_mteTriggerBooleanTable(void) noexcept {
    mte::register_rows<BooleanTable>("mteTriggerBooleanTable", kTableOid, mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Bool Table\n");
}
