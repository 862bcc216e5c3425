// mteTriggerExistenceTable (1.3.6.1.2.1.88.1.2.4): the existence test of the
// triggers whose mteTriggerTest has it.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 4};

constexpr mte::Column<R> kColumns[] = {
    MTE_OCTET_COLUMN(1, exist_test),
    MTE_OCTET_COLUMN(2, exist_startup),
    MTE_TEXT_COLUMN(3, MTE_STR1_LEN, exist_objects_owner),
    MTE_TEXT_COLUMN(4, MTE_STR1_LEN, exist_objects_name),
    MTE_TEXT_COLUMN(5, MTE_STR1_LEN, exist_event_owner),
    MTE_TEXT_COLUMN(6, MTE_STR1_LEN, exist_event_name),
};

struct ExistenceTable : mte::SubTable<R> {
    static constexpr const char *trace = "Exist Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = true;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &t) { return (t.test & MTE_TRIGGER_EXISTENCE) != 0; }
};

} // namespace

extern "C" void init_mteTriggerExistenceTable(void) noexcept {
    mte::register_rows<ExistenceTable>("mteTriggerExistenceTable", kTableOid,
                                       mte::Reginfo::handler_owns);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Exist Table\n");
}
