// mteEventTable (1.3.6.1.2.1.88.1.4.2): the events that firing triggers run.
// A manager creates, enables and destroys events here; the notification and
// set tables hold what an event does.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteEvent;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 4, 2};

enum : uint32_t { kEnabled = 4, kEntryStatus = 5 };

constexpr mte::Column<R> kColumns[] = {
    // The MIB's SnmpAdminString of 0..32, narrower than the field.
    MTE_TEXT_COLUMN(2, MTE_STR1_LEN, comment),
    MTE_OCTET_COLUMN(3, actions),
    MTE_FLAG_COLUMN(kEnabled, truth, MTE_EVENT_FLAG_ENABLED),
    MTE_FLAG_COLUMN(kEntryStatus, status, MTE_EVENT_FLAG_ACTIVE),
};

struct EventTable : mte::RowTable<R> {
    static constexpr const char *trace = "Event Table handler (%d)\n";
    static constexpr bool done_trace = true;
    static constexpr bool store_after_commit = false;

    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &e) { return is_valid(e); }
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return column == kEnabled || mte::status_keeps_active(column, kEntryStatus, value);
    }
    static bool index_fits(varlune_table_reqinfo *info) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        return mte::owner_name_index(info, owner, name);
    }
    // A set event writes with its creator's access.
    static varlune_tdata_row *create(varlune_table_reqinfo *info, varlune_pdu *pdu) {
        return mte::create_with_session<R>(info, pdu);
    }
};

} // namespace

extern "C" void init_mteEventTable(void) noexcept {
    mte::register_rows<EventTable>("mteEventTable", kTableOid, mte::Reginfo::kept);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Event Table container (%p)\n",
                       static_cast<void *>(event_table_data));
}
