// Helpers that every unit holding key material shares: a zeroing routine the
// optimiser may not drop, a buffer that wipes itself with it, and the
// operating system's random source.
#pragma once

#include <cstddef>
#include <vector>

#include <varlune/types.h>

// Overwrites n bytes with zeros; used on keys, pads and hash states before
// their memory is released or goes out of scope.
void varlune_secure_zero(void *p, std::size_t n) noexcept;

// A byte buffer, zero-filled at the start, that is wiped when it goes out of
// scope, so that an early return cannot leave key material in freed memory.
class varlune_secret_buffer {
  public:
    explicit varlune_secret_buffer(std::size_t n) : bytes_(n, 0) {}
    varlune_secret_buffer(const varlune_secret_buffer &) = delete;
    varlune_secret_buffer &operator=(const varlune_secret_buffer &) = delete;
    ~varlune_secret_buffer() { varlune_secure_zero(bytes_.data(), bytes_.size()); }
    u_char *data() { return bytes_.data(); }
    char *chars() { return reinterpret_cast<char *>(bytes_.data()); }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<u_char> bytes_;
};

struct md5_context_s;

// Feeds one whole 64-octet block to an MD5 computation that has not been
// finished: MDupdate's 512-bit case without its checks, for the key
// derivation's million octets.
void varlune_md5_block(struct md5_context_s *ctx, const u_char *block) noexcept;

// Fills n bytes from the operating system's generator (getrandom); 0 on
// success, -1 when the generator cannot deliver (nothing usable is left in
// the buffer then: it is zero-filled).
int varlune_os_random(void *buf, std::size_t n) noexcept;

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
