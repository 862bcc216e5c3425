// Descriptor sets as Windows Sockets read them: a count and an array of
// sockets. The inline fd_set has FD_SETSIZE entries; a larger set is a heap
// block of the same layout with a longer array, so select takes either. The
// count never exceeds the capacity, the array's length.
#include "fdset.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t header_bytes = offsetof(fd_set, fd_array);

size_t bytes_for(uint32_t entries) {
    return header_bytes + static_cast<size_t>(entries) * sizeof(SOCKET);
}

SOCKET as_socket(int fd) {
    return static_cast<SOCKET>(fd);
}

} // namespace

const uint32_t vl_fdset_inline_capacity = FD_SETSIZE;

bool vl_fdset_resize(varlune_large_fd_set *s, uint32_t n) noexcept {
    if (n == s->capacity && (s->set || n == 0))
        return true;
    const bool on_heap = s->set && s->set != &s->inline_set;
    const u_int kept = s->set ? (s->set->fd_count < n ? s->set->fd_count : n) : 0;
    if (n <= FD_SETSIZE) {
        if (on_heap) {
            s->inline_set.fd_count = kept;
            std::memcpy(s->inline_set.fd_array, s->set->fd_array, kept * sizeof(SOCKET));
            std::free(s->set);
        } else if (!s->set) {
            FD_ZERO(&s->inline_set);
        }
        s->set = &s->inline_set;
        s->set->fd_count = kept;
        s->capacity = n;
        return true;
    }
    auto *block = static_cast<fd_set *>(std::malloc(bytes_for(n)));
    if (!block) {
        if (on_heap)
            std::free(s->set);
        FD_ZERO(&s->inline_set);
        s->set = &s->inline_set;
        s->capacity = 0;
        return false;
    }
    block->fd_count = kept;
    if (kept > 0)
        std::memcpy(block->fd_array, s->set->fd_array, kept * sizeof(SOCKET));
    if (on_heap)
        std::free(s->set);
    s->set = block;
    s->capacity = n;
    return true;
}

void vl_fdset_add(varlune_large_fd_set *s, int fd) noexcept {
    if (s->set && vl_fdset_has(s, fd))
        return;
    if (!s->set || s->set->fd_count >= s->capacity) {
        // Doubled beyond the inline array, so that adding stays cheap.
        uint32_t want = s->capacity < FD_SETSIZE ? FD_SETSIZE : s->capacity * 2;
        if (!vl_fdset_resize(s, want))
            return;
    }
    s->set->fd_array[s->set->fd_count++] = as_socket(fd);
}

void vl_fdset_remove(varlune_large_fd_set *s, int fd) noexcept {
    fd_set *set = s->set;
    for (u_int i = 0; i < set->fd_count; ++i) {
        if (set->fd_array[i] != as_socket(fd))
            continue;
        std::memmove(&set->fd_array[i], &set->fd_array[i + 1],
                     (set->fd_count - i - 1) * sizeof(SOCKET));
        --set->fd_count;
        return;
    }
}

bool vl_fdset_has(const varlune_large_fd_set *s, int fd) noexcept {
    const fd_set *set = s->set;
    for (u_int i = 0; i < set->fd_count; ++i)
        if (set->fd_array[i] == as_socket(fd))
            return true;
    return false;
}

bool vl_fdset_cover(varlune_large_fd_set *s, uint32_t) noexcept {
    // Windows Sockets read the count, not a number of descriptors.
    return s->set != nullptr || vl_fdset_resize(s, FD_SETSIZE);
}
