// The edge of the C interface. An entry whose work may throw (an allocation
// failure above all) runs that work through vl_guarded and gives its
// documented failure result instead of letting the exception reach a C
// caller. Such entries are noexcept, so a throw that escapes a guard
// stops the program at once rather than unwinding through C frames.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// The body's result, or the fallback when the body throws.
template <typename Fallback, typename Body>
std::invoke_result_t<Body> vl_guarded(Fallback &&fallback, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception &) {
        return static_cast<std::invoke_result_t<Body>>(std::forward<Fallback>(fallback));
    }
}

// For entries without a result: a body that throws has done what it could.
template <typename Body> void vl_guarded(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception &) {
    }
}
