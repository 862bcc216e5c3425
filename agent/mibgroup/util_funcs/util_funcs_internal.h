// What the command runners and the old-style utilities share with the rest
// of the agent, and what their tests look at.
#pragma once

#include <ctime>

#include "process.h"

namespace varlune::agent {

// When the exec output cache was last filled; 0 makes the next read run the
// commands again.
extern time_t exec_cache_time;

// Children whose wait ran out: looked at again from the main loop (an alarm)
// until they have ended. The count still waiting, and one look at them all.
size_t pending_children() noexcept;
void reap_pending_children() noexcept;

// Waits up to timeout_ms for a child, then releases it: its exit code, or -1
// (a signal, or still running: then it is kept and reaped from the main
// loop). The record is cleared either way.
int finish_or_keep_child(vl_child &child, int timeout_ms) noexcept;

} // namespace varlune::agent
