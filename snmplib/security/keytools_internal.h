// The test seam of the KeyChange random component. The self-wiping buffer
// that the key tools use comes with crypto_internal.h.
#pragma once

#include <cstddef>

#include <varlune/types.h>

#include "security/crypto_internal.h"

// Same contract as sc_random: fill *len octets, 0 on success.
using varlune_keychange_random_fn = int(u_char *buf, size_t *len);

// Replaces the random source of lathmoor; null restores sc_random.
extern "C" VARLUNE_EXPORT void
varlune_keytools_set_random(varlune_keychange_random_fn *fn) VARLUNE_NOEXCEPT;
