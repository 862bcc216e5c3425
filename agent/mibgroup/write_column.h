// The phases of a plain column of an old-style row table: the value is
// checked in RESERVE1, the row is looked up and changed in RESERVE2 (with
// the change kept in the module's journal), FREE and UNDO put back what the
// journal holds, and the other phases have nothing left to do. Also the
// decoding of an INTEGER value, which every old-style write method needs.
#pragma once
#include <cstdint>
#include <cstring>

#include <varlune/agent/agent_defs.h>
#include <varlune/snmp_errors.h>

#include "mibgroup/set_journal.h"

namespace varlune::agent {

// The INTEGER a write method was given: 0 for a value that is not four
// octets, which RESERVE1 refuses (or, for a column that takes no
// INTEGER, never reads).
inline int32_t integer_of(const u_char *val, size_t len) {
    int32_t v = 0;
    if (val != nullptr && len == sizeof v)
        std::memcpy(&v, val, sizeof v);
    return v;
}

// `check()` gives RESERVE1's answer; `find()` the row the SET names (null
// when there is none, which is inconsistentName); `apply(row)` makes the
// change and gives RESERVE2's answer.
template <typename Check, typename Find, typename Apply>
int write_column(set_journal &journal, int action, Check check, Find find, Apply apply) {
    if (journal.enter(action))
        return SNMP_ERR_NOERROR;
    if (action == MODE_SET_RESERVE1)
        return check();
    if (action != MODE_SET_RESERVE2)
        return SNMP_ERR_NOERROR;
    auto *row = find();
    if (row == nullptr)
        return SNMP_ERR_INCONSISTENTNAME;
    return apply(*row);
}

} // namespace varlune::agent
