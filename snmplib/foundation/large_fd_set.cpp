// Descriptor sets of any size. The platform's fd_set is a bitmap of
// FD_SETSIZE descriptors; a larger set keeps the same bit layout in a heap
// block sized by its highest descriptor, so select takes either storage.
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

#include <varlune/fd_event.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "net.h"

namespace {

// fd_set is an array of longs with bit d % bits of word d / bits for
// descriptor d; unsigned long shares that layout and may alias it.
using fd_word = unsigned long;
constexpr uint32_t word_bits = sizeof(fd_word) * CHAR_BIT;
constexpr uint32_t inline_bits = sizeof(fd_set) * CHAR_BIT;
static_assert(sizeof(fd_set) % sizeof(fd_word) == 0);
static_assert(inline_bits >= FD_SETSIZE);

size_t words_for(uint32_t bits) {
    return (static_cast<size_t>(bits) + word_bits - 1) / word_bits;
}

fd_word *words(fd_set *set) {
    return reinterpret_cast<fd_word *>(set);
}

// Clears the bits from..to-1, so that no descriptor beyond the capacity
// survives a shrink and shows up again after a later growth.
void clear_bits(fd_set *set, uint32_t from, uint32_t to) {
    fd_word *w = words(set);
    for (uint32_t bit = from; bit < to;) {
        if (bit % word_bits == 0 && to - bit >= word_bits) {
            w[bit / word_bits] = 0;
            bit += word_bits;
        } else {
            w[bit / word_bits] &= ~(fd_word{1} << (bit % word_bits));
            ++bit;
        }
    }
}

bool invalid(int fd) {
    if (fd >= 0)
        return false;
    // A negative descriptor has no bit; reported like the invalid socket value.
    varlune_assert_failed("fd != (SOCKET)(~0)", __FILE__, __LINE__);
    return true;
}

// Resizes the storage to cover n descriptors, keeping the descriptors below
// n. On allocation failure the set is left empty with capacity 0.
bool grow_to(varlune_large_fd_set *s, uint32_t n) {
    if (n == s->capacity && (s->set || n == 0))
        return true;
    const bool on_heap = s->set && s->set != &s->inline_set;
    if (n <= inline_bits) {
        if (on_heap) {
            memcpy(&s->inline_set, s->set, sizeof(fd_set));
            varlune_free(s->set);
        } else if (!s->set) {
            FD_ZERO(&s->inline_set);
        }
        s->set = &s->inline_set;
        clear_bits(s->set, n, inline_bits);
        s->capacity = n;
        return true;
    }

    const size_t new_words = words_for(n);
    fd_word *block = nullptr;
    if (on_heap) {
        const size_t old_words = words_for(s->capacity);
        block = static_cast<fd_word *>(varlune_realloc(s->set, new_words * sizeof(fd_word)));
        if (block && new_words > old_words)
            memset(block + old_words, 0, (new_words - old_words) * sizeof(fd_word));
    } else {
        block = static_cast<fd_word *>(varlune_malloc(new_words * sizeof(fd_word)));
        if (block) {
            memset(block, 0, new_words * sizeof(fd_word));
            if (s->set)
                memcpy(block, s->set, sizeof(fd_set));
        }
    }
    if (!block) {
        if (on_heap)
            varlune_free(s->set);
        FD_ZERO(&s->inline_set);
        s->set = &s->inline_set;
        s->capacity = 0;
        return false;
    }
    s->set = reinterpret_cast<fd_set *>(block);
    clear_bits(s->set, n, static_cast<uint32_t>(new_words * word_bits));
    s->capacity = n;
    return true;
}

} // namespace

extern "C" {

int varlune_large_fd_set_init(varlune_large_fd_set *fdset, int setsize) noexcept {
    if (!fdset)
        return 0;
    FD_ZERO(&fdset->inline_set);
    fdset->set = &fdset->inline_set;
    fdset->capacity = 0;
    return grow_to(fdset, setsize < 0 ? 0u : static_cast<uint32_t>(setsize)) ? 1 : 0;
}

void varlune_large_fd_setfd(int fd, varlune_large_fd_set *fdset) noexcept {
    if (invalid(fd) || !fdset)
        return;
    const auto d = static_cast<uint32_t>(fd);
    if (d >= fdset->capacity || !fdset->set) {
        // Sized by the highest descriptor, in whole words of the bitmap.
        uint32_t want =
            d < inline_bits ? inline_bits : static_cast<uint32_t>(words_for(d + 1) * word_bits);
        if (!grow_to(fdset, want))
            return;
    }
    words(fdset->set)[d / word_bits] |= fd_word{1} << (d % word_bits);
}

void varlune_large_fd_clr(int fd, varlune_large_fd_set *fdset) {
    if (invalid(fd) || !fdset || !fdset->set)
        return;
    const auto d = static_cast<uint32_t>(fd);
    if (d < fdset->capacity)
        words(fdset->set)[d / word_bits] &= ~(fd_word{1} << (d % word_bits));
}

int varlune_large_fd_is_set(int fd, varlune_large_fd_set *fdset) {
    if (invalid(fd) || !fdset || !fdset->set)
        return 0;
    const auto d = static_cast<uint32_t>(fd);
    if (d >= fdset->capacity)
        return 0;
    return (words(fdset->set)[d / word_bits] >> (d % word_bits)) & 1u ? 1 : 0;
}

int varlune_large_fd_set_select(int numfds, varlune_large_fd_set *readfds,
                                varlune_large_fd_set *writefds, varlune_large_fd_set *exceptfds,
                                struct timeval *timeout) {
    if (numfds < 0) {
        errno = EINVAL;
        return -1;
    }
    // The kernel reads and writes numfds bits of every set it is given: a
    // set that covers fewer is grown first instead of being read past its end.
    const auto n = static_cast<uint32_t>(numfds);
    for (varlune_large_fd_set *s : {readfds, writefds, exceptfds}) {
        if (s && (s->capacity < n || (!s->set && n > 0)) && !grow_to(s, n)) {
            errno = ENOMEM;
            return -1;
        }
    }
    return vl_net_select(numfds, readfds ? readfds->set : nullptr,
                         writefds ? writefds->set : nullptr, exceptfds ? exceptfds->set : nullptr,
                         timeout);
}

void varlune_large_fd_set_cleanup(varlune_large_fd_set *fdset) {
    if (!fdset)
        return;
    grow_to(fdset, 0);
    FD_ZERO(&fdset->inline_set);
    fdset->capacity = 0;
    fdset->set = nullptr;
}

void varlune_large_fd_set_from_fd_set(varlune_large_fd_set *dst, const fd_set *src) noexcept {
    if (!dst)
        return;
    grow_to(dst, inline_bits);
    if (src)
        memcpy(dst->set, src, sizeof(fd_set));
    else
        FD_ZERO(dst->set);
}

int varlune_large_fd_set_to_fd_set(fd_set *dst, const varlune_large_fd_set *src) {
    if (!dst)
        return -1;
    FD_ZERO(dst);
    if (!src || src->capacity > inline_bits)
        return -1;
    if (src->set)
        memcpy(dst, src->set, sizeof(fd_set));
    return 0;
}
}
