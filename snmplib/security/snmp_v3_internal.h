// Test seams of the local engine identity: the clock behind the engine time
// and the look-up of the host's own name.
#pragma once

#include <varlune/platform_types.h>

#include <varlune/types.h>

struct hostent;

using varlune_snmpv3_clock_fn = void(struct timeval *now);
using varlune_snmpv3_host_lookup_fn = struct hostent *(const char *name);

// Null restores the monotonic clock.
extern "C" VARLUNE_EXPORT void
varlune_snmpv3_set_clock(varlune_snmpv3_clock_fn *fn) VARLUNE_NOEXCEPT;
// Null restores varlune_gethostbyname.
extern "C" VARLUNE_EXPORT void
varlune_snmpv3_set_host_lookup(varlune_snmpv3_host_lookup_fn *fn) VARLUNE_NOEXCEPT;
