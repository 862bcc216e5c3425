// The debug switch as the library itself reads it: a hidden flag tested in
// place, so that with debugging off a debug line or a packet-dump element
// costs one load and one branch, not a call through the exported interface.
#pragma once

#include <cstdint>

#include <varlune/debug.h>

namespace varlune::debug {

// What snmp_set_do_debugging stores and snmp_get_do_debugging returns.
extern int32_t switch_value;

inline bool on() noexcept {
    return switch_value != 0;
}

} // namespace varlune::debug

// The library's own debug lines test the flag directly; callers of the
// documented interface keep the exported function.
#undef VARLUNE_DEBUGMSG
#define VARLUNE_DEBUGMSG(token, ...)                                                               \
    do {                                                                                           \
        if (varlune::debug::on())                                                                  \
            debugmsg(token, __VA_ARGS__);                                                          \
    } while (0)
#undef VARLUNE_DEBUGMSGTL
#define VARLUNE_DEBUGMSGTL(token, ...)                                                             \
    do {                                                                                           \
        if (varlune::debug::on()) {                                                                \
            debugmsgtoken("trace", "%s", "");                                                      \
            debugmsg("trace", " %s, %d:\n", __FILE__, __LINE__);                                   \
            debugmsgtoken(token, __VA_ARGS__);                                                     \
            debugmsg(token, __VA_ARGS__);                                                          \
        }                                                                                          \
    } while (0)
