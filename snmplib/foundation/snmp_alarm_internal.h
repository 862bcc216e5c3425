// Test seam of the alarms: the clock they read.
#pragma once

#include <varlune/platform_types.h>

#include <varlune/types.h>

extern "C" {

typedef void(varlune_alarm_clock_fn)(struct timeval *now);

// Replaces the monotonic clock that the alarms read; null puts the real one
// back. Tests drive time with it instead of sleeping.
VARLUNE_EXPORT void varlune_alarm_set_clock(varlune_alarm_clock_fn *clock);
}
