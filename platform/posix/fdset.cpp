// Descriptor sets as the bitmaps of BSD select: fd_set is FD_SETSIZE bits;
// a larger set keeps the same bit layout in a heap block sized by its
// highest descriptor, so select takes either storage.
#include "fdset.h"

#include <climits>
#include <cstdlib>
#include <cstring>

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

bool grow_to(varlune_large_fd_set *s, uint32_t n) {
    if (n == s->capacity && (s->set || n == 0))
        return true;
    const bool on_heap = s->set && s->set != &s->inline_set;
    if (n <= inline_bits) {
        if (on_heap) {
            memcpy(&s->inline_set, s->set, sizeof(fd_set));
            std::free(s->set);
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
        block = static_cast<fd_word *>(std::realloc(s->set, new_words * sizeof(fd_word)));
        if (block && new_words > old_words)
            memset(block + old_words, 0, (new_words - old_words) * sizeof(fd_word));
    } else {
        block = static_cast<fd_word *>(std::malloc(new_words * sizeof(fd_word)));
        if (block) {
            memset(block, 0, new_words * sizeof(fd_word));
            if (s->set)
                memcpy(block, s->set, sizeof(fd_set));
        }
    }
    if (!block) {
        if (on_heap)
            std::free(s->set);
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

const uint32_t vl_fdset_inline_capacity = inline_bits;

bool vl_fdset_resize(varlune_large_fd_set *s, uint32_t n) noexcept {
    return grow_to(s, n);
}

void vl_fdset_add(varlune_large_fd_set *s, int fd) noexcept {
    const auto d = static_cast<uint32_t>(fd);
    if (d >= s->capacity || !s->set) {
        // Sized by the highest descriptor, in whole words of the bitmap.
        uint32_t want =
            d < inline_bits ? inline_bits : static_cast<uint32_t>(words_for(d + 1) * word_bits);
        if (!grow_to(s, want))
            return;
    }
    words(s->set)[d / word_bits] |= fd_word{1} << (d % word_bits);
}

void vl_fdset_remove(varlune_large_fd_set *s, int fd) noexcept {
    const auto d = static_cast<uint32_t>(fd);
    if (d < s->capacity)
        words(s->set)[d / word_bits] &= ~(fd_word{1} << (d % word_bits));
}

bool vl_fdset_has(const varlune_large_fd_set *s, int fd) noexcept {
    const auto d = static_cast<uint32_t>(fd);
    if (d >= s->capacity)
        return false;
    return ((words(s->set)[d / word_bits] >> (d % word_bits)) & 1u) != 0;
}

bool vl_fdset_cover(varlune_large_fd_set *s, uint32_t numfds) noexcept {
    // The kernel reads and writes numfds bits of every set it is given: a
    // set that covers fewer is grown first instead of being read past its end.
    return !(s->capacity < numfds || (!s->set && numfds > 0)) || grow_to(s, numfds);
}
