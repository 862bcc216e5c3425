// The clock the caches date their loads by: the monotonic clock, or the
// one a test installs (the same one it gives the alarms).
#pragma once

#include <varlune/platform_types.h>

namespace varlune::agent {

using cache_clock_fn = void (*)(struct timeval *now);

// Null puts the monotonic clock back.
void cache_set_clock(cache_clock_fn clock) noexcept;

} // namespace varlune::agent
