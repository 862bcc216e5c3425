// Library-internal look-ups of the access-control tables, for the readers of
// the persistent lines.
#pragma once

#include <varlune/vacm.h>

namespace vl_vacm {

// The access entry with exactly these four keys (no "any" model, no context
// prefix rule), or null; unlike a scan it leaves the scan cursor alone.
vacm_access_entry *find_access_exact(const char *groupName, const char *contextPrefix,
                                     int securityModel, int securityLevel);

} // namespace vl_vacm
