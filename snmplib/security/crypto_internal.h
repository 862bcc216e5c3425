// Helpers of the security units: the wiping memory of foundation/secure_memory.h
// and the guard of their C entries.
#pragma once

#include <cstddef>
#include <vector>

#include <varlune/types.h>

#include "foundation/secure_memory.h"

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
