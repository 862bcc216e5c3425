// Random octets from the operating system, and the wipe of secrets.
#pragma once

#include <cstddef>

// Fills the buffer from the system's random source: 0, or -1 (the buffer
// then holds zeros).
int vl_random_octets(void *buffer, size_t size) noexcept;

// Zeroes memory in a way the compiler may not leave out.
void vl_secure_zero(void *buffer, size_t size) noexcept;
