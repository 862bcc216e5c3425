// mteObjectsTable (1.3.6.1.2.1.88.1.3.1): the payload object sets that
// notifications of triggers and events carry.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteObject;

// Registers the payload object table and gives the shared table handler its columns and row rules.
// The handler calls index_fits in RESERVE1 and create in RESERVE2, then stores the column values
// and the row status in COMMIT. Reading, storing and removing come from RowTable, working on the
// same container that the configuration lines fill.
constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 3, 1};

enum : uint32_t { kEntryStatus = 5 };

constexpr mte::Column<R> kColumns[] = {
    MTE_OID_COLUMN(3, object),
    MTE_FLAG_COLUMN(4, truth, MTE_OBJECT_FLAG_WILD),
    MTE_FLAG_COLUMN(kEntryStatus, status, MTE_OBJECT_FLAG_ACTIVE),
};

struct ObjectsTable : mte::RowTable<R> {
    static constexpr const char *trace = "ObjTable handler (%d)\n";
    static constexpr bool done_trace = false;
    static constexpr bool store_after_commit = true;

    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &) { return true; }
    // While a row is active its OID and wildcard flag cannot be changed, and the SET fails with
    // inconsistentValue. Destroy is accepted, but notInService is not.
    static bool accepts_on_active(uint32_t column, int32_t value) {
        return mte::status_keeps_active(column, kEntryStatus, value);
    }
    // All three index parts must be present, and owner and name must fit a record. The two buffers
    // only serve the check.
    static bool index_fits(varlune_table_reqinfo *info) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        return info != nullptr && info->indexes != nullptr && info->indexes->next != nullptr &&
               info->indexes->next->next != nullptr && mte::owner_name_index(info, owner, name);
    }
    static varlune_tdata_row *create(varlune_table_reqinfo *info, varlune_pdu *) {
        char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
        // After this check the two index_text calls cannot fail, so their results are dropped.
        if (!index_fits(info))
            return nullptr;
        (void)mte::index_text(info->indexes, owner);
        (void)mte::index_text(info->indexes->next, name);
        const varlune_varbind *index = info->indexes->next->next;
        uint32_t number = 0;
        if (index->val.integer != nullptr && index->val_len >= sizeof number)
            std::memcpy(&number, index->val.integer, sizeof number);
        // With flags 0 the row stays not valid until its status is committed, which is how
        // drop_uncommitted recognises it after a failed SET.
        return mte_object_new(owner, name, number, 0);
    }
};

} // namespace

extern "C" void init_mteObjectsTable(void) noexcept {
    mte::register_rows<ObjectsTable>("mteObjectsTable", kTableOid, mte::Reginfo::kept);
}
