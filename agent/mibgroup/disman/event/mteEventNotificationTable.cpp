// mteEventNotificationTable (1.3.6.1.2.1.88.1.4.3): the notification that an
// event with the notification action sends, and its payload objects.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteEvent;

// Shows the notification fields of the events as a table view over the shared event rows, with no
// storage of its own. Each column entry ties a column number to a field of the row, and
// registration hands the view to the shared table code.
constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 4, 3};

constexpr mte::Column<R> kColumns[] = {
    MTE_OID_COLUMN(1, notification),
    MTE_TEXT_COLUMN(2, MTE_STR1_LEN, notify_objects_owner),
    MTE_TEXT_COLUMN(3, MTE_STR1_LEN, notify_objects_name),
};

struct NotificationTable : mte::SubTable<R> {
    static constexpr const char *trace = "Notification Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = false;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    // An event whose actions is 0x40 only sets and has no row here; one with 0xC0 appears here and
    // in the set table.
    static bool shown(const R &e) { return (e.actions & MTE_EVENT_NOTIFICATION) != 0; }
};

} // namespace

extern "C" void init_mteEventNotificationTable(void) noexcept {
    mte::register_rows<NotificationTable>("mteEventNotificationTable", kTableOid,
                                          mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Event Notify Table container (%p)\n",
                       static_cast<void *>(event_table_data));
}
