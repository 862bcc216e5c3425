// What the command runners and the old-style utilities share with the rest
// of the agent, and what their tests look at.
#pragma once

#include <ctime>

namespace varlune::agent {

// When the exec output cache was last filled; 0 makes the next read run the
// commands again.
extern time_t exec_cache_time;

// Children whose wait ran out: looked at again from the main loop (an alarm)
// until they have ended. The count still waiting, and one look at them all.
size_t pending_children() noexcept;
void reap_pending_children() noexcept;

} // namespace varlune::agent
