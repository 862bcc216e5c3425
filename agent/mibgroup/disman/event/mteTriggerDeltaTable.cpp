// mteTriggerDeltaTable (1.3.6.1.2.1.88.1.2.3): the discontinuity marker of
// the triggers that sample deltaValue.
#include <varlune/debug.h>

#include "mibgroup/disman/event/mteTables.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

namespace {

namespace mte = varlune::agent::mte;
using R = mteTrigger;

constexpr oid kTableOid[] = {1, 3, 6, 1, 2, 1, 88, 1, 2, 3};

enum : uint32_t { kDiscontinuityId = 1 };

constexpr mte::Column<R> kColumns[] = {
    MTE_OID_COLUMN(kDiscontinuityId, discontinuity_id),
    MTE_FLAG_COLUMN(2, truth, MTE_TRIGGER_FLAG_DWILD),
    MTE_RANGE_COLUMN(3, MTE_DELTAD_TTICKS, MTE_DELTAD_DATETIME, discontinuity_id_type),
};

struct DeltaTable : mte::SubTable<R> {
    static constexpr const char *trace = "Delta Table handler (%d)\n";
    static constexpr bool missing_is_nosuch = true;
    static std::span<const mte::Column<R>> columns() { return kColumns; }
    static bool shown(const R &t) { return (t.flags & MTE_TRIGGER_FLAG_DELTA) != 0; }
    static void store(const mte::Column<R> &c, R &t, const varlune_varbind *vb) {
        mte::store_value(c, t, vb);
        if (c.number != kDiscontinuityId)
            return;
        // The flag says which marker the sampler reads: sysUpTime.0 itself
        // sets it again, so that a marker once moved elsewhere can come
        // back, and reads back as what was written.
        if (mte_is_sysuptime(t.discontinuity_id, t.discontinuity_id_len))
            t.flags |= MTE_TRIGGER_FLAG_SYSUPT;
        else
            t.flags &= ~MTE_TRIGGER_FLAG_SYSUPT;
    }
};

} // namespace

extern "C" void init_mteTriggerDeltaTable(void) noexcept {
    mte::register_rows<DeltaTable>("mteTriggerDeltaTable", kTableOid, mte::Reginfo::handler_owns);
    VARLUNE_DEBUGMSGTL("disman:event:init", "Trigger Delta Table\n");
}
