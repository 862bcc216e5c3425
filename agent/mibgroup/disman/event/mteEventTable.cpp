// mteEventTable (1.3.6.1.2.1.88.1.4.2): the events that firing triggers run.
// A manager creates, enables and destroys events here; the notification and
// set tables hold what an event does.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteEvent;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 4, 2};

// Kept for the life of the agent.
varlune_table_reginfo *table_info;

enum : uint32_t { kEnabled = 4, kEntryStatus = 5 };

constexpr mte::Column<R> kColumns[] = {
    // The MIB's SnmpAdminString of 0..32, narrower than the field.
    MTE_TEXT_COLUMN(2, MTE_STR1_LEN, comment),
    MTE_OCTET_COLUMN(3, actions),
    MTE_FLAG_COLUMN(kEnabled, truth, MTE_EVENT_FLAG_ENABLED),
    MTE_FLAG_COLUMN(kEntryStatus, status, MTE_EVENT_FLAG_ACTIVE),
};

struct EventTable {
    using Record = R;
    static constexpr const char *trace = "Event Table handler (%d)\n";
    static constexpr bool done_trace = true;
    static constexpr bool creates_rows = true;
    static constexpr bool missing_is_nosuch = false;
    static constexpr bool store_after_commit = false;

    static varlune_tdata *table() { return event_table_data; }
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &e) { return is_valid(e); }
    static bool is_active(const R &e) { return (e.flags & MTE_EVENT_FLAG_ACTIVE) != 0; }
    static bool is_valid(const R &e) { return (e.flags & MTE_EVENT_FLAG_VALID) != 0; }
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return column == kEnabled || (column == kEntryStatus && value != SNMP_ROW_NOTINSERVICE);
    }
    static void store(const mte::Column<R> &c, R &e, const varlune_varbind *vb) {
        mte::store_value(c, e, vb);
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
        varlune_tdata_row *row = mte_event_new(owner, name, 0);
        if (row == nullptr)
            return nullptr;
        // A set event writes with its creator's access.
        auto *e = static_cast<R *>(row->data);
        e->session = iquery_open_pdu_session(pdu);
        if (e->session == nullptr) {
            remove(row);
            return nullptr;
        }
        return row;
    }
    static void commit_status(varlune_tdata_row *row, int32_t status) {
        auto *e = static_cast<R *>(row->data);
        switch (status) {
        case SNMP_ROW_ACTIVE:
            e->flags |= MTE_EVENT_FLAG_ACTIVE;
            break;
        case SNMP_ROW_CREATEANDGO:
            e->flags |= MTE_EVENT_FLAG_ACTIVE | MTE_EVENT_FLAG_VALID;
            break;
        case SNMP_ROW_CREATEANDWAIT:
            e->flags |= MTE_EVENT_FLAG_VALID;
            break;
        default:
            break;
        }
    }
    static void remove(varlune_tdata_row *row) { mte_event_delete(row); }
};

} // namespace

extern "C" void init_mteEventTable(void) noexcept {
    mte_event_container_init();
    (void)mte::register_table("mteEventTable", mte::table_handler<EventTable>, kTableOid,
                              sizeof kTableOid / sizeof kTableOid[0], event_table_data, false, 2, 5,
                              &table_info);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Event Table container (%p)\n",
                       static_cast<void *>(event_table_data));
}
