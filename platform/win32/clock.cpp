// Clocks on Windows: GetTickCount64, found at run time in kernel32, over
// the 32-bit GetTickCount; the wall clock from the system time.
#include "clock.h"

#include <windows.h>

namespace {

using tick64_entry = ULONGLONG(WINAPI *)();
tick64_entry found_tick64 = nullptr;

uint64_t read_tick64() {
    return static_cast<uint64_t>(found_tick64());
}

} // namespace

vl_tick64_source vl_clock_find_tick64() {
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return nullptr;
    found_tick64 = reinterpret_cast<tick64_entry>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetTickCount64")));
    return found_tick64 ? &read_tick64 : nullptr;
}

uint32_t vl_clock_tick32() {
    return static_cast<uint32_t>(GetTickCount());
}

void vl_clock_wall(struct timeval *tv) {
    // 100-nanosecond intervals since 1601-01-01.
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    const uint64_t intervals =
        (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | static_cast<uint64_t>(ft.dwLowDateTime);
    constexpr uint64_t unix_epoch = 116444736000000000ull;
    const uint64_t ms = (intervals - unix_epoch) / 10000u;
    tv->tv_sec = static_cast<decltype(tv->tv_sec)>(ms / 1000u);
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(ms % 1000u * 1000u);
}

uint64_t vl_clock_uptime_centiseconds() {
    return static_cast<uint64_t>(GetTickCount64()) / 10u;
}
