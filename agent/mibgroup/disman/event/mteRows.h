// What the three record modules share: the container of each record kind,
// the index of a row named by owner and name, filing a new record as a row
// and the session a row owns.
#pragma once

#include <cstddef>
#include <cstring>

#include <varlune/agent/table_tdata.h>
#include <varlune/session.h>
#include <varlune/types.h>

namespace varlune::mte {

// Copies a text into a record's fixed field of `room` bytes; a longer
// text is cut so that the field stays terminated.
inline void copy_text(char *to, size_t room, const char *from) {
    const size_t n = from != nullptr ? strnlen(from, room - 1) : 0;
    if (n > 0)
        std::memcpy(to, from, n);
    to[n] = '\0';
}

// Makes a record container; a failure is logged and leaves it null.
// True when the container now exists.
bool make_container(varlune_tdata *&table, const char *name);

// The index of a trigger or event row: the owner with its length, the
// name implied. A null text is the empty one.
varlune_varbind *owner_name_key(const char *owner, const char *name);
// The trigger or event row of that owner and name, or null.
varlune_tdata_row *find_owner_name_row(varlune_tdata *table, const char *owner, const char *name);

// Files a new record under its indexes. On failure the record and the
// indexes are freed and null is returned.
varlune_tdata_row *file_row(varlune_tdata *table, void *record, varlune_varbind *indexes);

// Closes a row's own session; the default query session is shared.
void close_row_session(varlune_session *session);

} // namespace varlune::mte
