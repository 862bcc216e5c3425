// mteEventSetTable (1.3.6.1.2.1.88.1.4.4): the object and value that an
// event with the set action writes.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteEvent;

// Presents what an event writes, and where, as columns over the same rows that the event table
// holds. The row type, the column list and the row filter are all that is given here; the shared
// table code does the rest.
constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 4, 4};

// Columns 2 and 6 are single bits of the row's flags word, 0x10 and 0x20, not fields of their own.
constexpr mte::Column<R> kColumns[] = {
    MTE_OID_COLUMN(1, set_oid),
    MTE_FLAG_COLUMN(2, truth, MTE_SET_FLAG_OBJWILD),
    MTE_INT_COLUMN(3, set_value),
    MTE_TEXT_COLUMN(4, MTE_STR2_LEN, set_target_tag),
    MTE_TEXT_COLUMN(5, MTE_STR2_LEN, set_context_name),
    MTE_FLAG_COLUMN(6, truth, MTE_SET_FLAG_CTXWILD),
};

struct SetTable : mte::SubTable<R> {
    static constexpr const char *trace = "Set Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = false;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    // Events without the set action are left out, even though their rows have the fields.
    static bool shown(const R &e) { return (e.actions & MTE_EVENT_SET) != 0; }
};

} // namespace

extern "C" void init_mteEventSetTable(void) noexcept {
    mte::register_rows<SetTable>("mteEventSetTable", kTableOid, mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Event Set Table container (%p)\n",
                       static_cast<void *>(event_table_data));
}
