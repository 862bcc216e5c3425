// Helpers that every unit holding key material shares: a zeroing routine the
// optimiser may not drop, and the operating system's random source.
#pragma once

#include <cstddef>

// Overwrites n bytes with zeros; used on keys, pads and hash states before
// their memory is released or goes out of scope.
void varlune_secure_zero(void *p, std::size_t n);

// Fills n bytes from the operating system's generator (getrandom); 0 on
// success, -1 when the generator cannot deliver (nothing usable is left in
// the buffer then: it is zero-filled).
int varlune_os_random(void *buf, std::size_t n);
