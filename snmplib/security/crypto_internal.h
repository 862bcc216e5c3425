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

// Fills n bytes from the operating system's generator (getrandom); 0 on
// success, -1 when the generator cannot deliver (nothing usable is left in
// the buffer then: it is zero-filled).
int varlune_os_random(void *buf, std::size_t n) noexcept;
