// Helpers of the security units: the wiping memory of foundation/secure_memory.h
// and the guard of their C entries.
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

// Runs body for an entry of the C interface and turns any C++ exception
// (memory running out inside a container, as a rule) into the entry's
// documented failure: none may cross into a C caller.
template <typename Result, typename Body>
Result varlune_c_edge(Result failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The same for an entry without a result (a directive handler): what
// failed is left undone.
template <typename Body> void varlune_c_edge(Body &&body) noexcept {
    try {
        body();
    } catch (...) {
    }
}
