// The usmUserTable module's judgement of who may use the Own key-change
// columns, kept apart so that it can be checked on its own.
#pragma once

#include <varlune/pdu.h>
#include <varlune/usm.h>

namespace varlune::agent::usm_user_table {

// True when the request came through the user-based security model, at
// authNoPriv or above, from the user the row names (RFC 3414, section 5):
// a community or another model that maps to the same name does not own
// the row.
bool requester_owns(const varlune_pdu *pdu, const usm_user *row) noexcept;

} // namespace varlune::agent::usm_user_table
