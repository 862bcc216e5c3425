// The storage of the library's descriptor sets in the platform's own
// layout, so that select takes a large set's storage as it stands.
//
// BSD select reads bitmaps: a set's capacity is the descriptor numbers its
// bitmap covers, FD_SETSIZE bits inline and more in a heap block. Windows
// Sockets read a count and an array of sockets: there the capacity is the
// array's length, FD_SETSIZE inline, and the count never exceeds it.
#pragma once

#include <cstdint>

#include <varlune/platform_types.h>

// The capacity of the inline set.
extern const uint32_t vl_fdset_inline_capacity;

// Resizes the storage to a capacity of n, keeping the members that still
// fit. On allocation failure the set is left empty with capacity 0.
bool vl_fdset_resize(varlune_large_fd_set *s, uint32_t n) noexcept;
// Adds a descriptor (0 or more), growing the storage when it must.
void vl_fdset_add(varlune_large_fd_set *s, int fd) noexcept;
void vl_fdset_remove(varlune_large_fd_set *s, int fd) noexcept;
bool vl_fdset_has(const varlune_large_fd_set *s, int fd) noexcept;
// Makes the set fit a select over numfds descriptors: false when the
// memory for that is missing.
bool vl_fdset_cover(varlune_large_fd_set *s, uint32_t numfds) noexcept;
