// Helpers of the security units: the wiping memory of foundation/secure_memory.h
// and the MD5 block step the key derivation feeds directly.
#pragma once

#include <cstddef>
#include <vector>

#include <varlune/types.h>

#include "foundation/secure_memory.h"

struct md5_context_s;

// Feeds one whole 64-octet block to an MD5 computation that has not been
// finished: MDupdate's 512-bit case without its checks, for the key
// derivation's million octets.
void varlune_md5_block(struct md5_context_s *ctx, const u_char *block) noexcept;
