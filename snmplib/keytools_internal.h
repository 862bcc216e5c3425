// What the units holding key material share with the key tools: a buffer
// that wipes itself, and the test seam of the KeyChange random component.
#pragma once

#include <cstddef>
#include <vector>

#include <varlune/types.h>

#include "crypto_internal.h"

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

// Same contract as sc_random: fill *len octets, 0 on success.
using varlune_keychange_random_fn = int(u_char *buf, size_t *len);

// Replaces the random source of lathmoor; null restores sc_random.
extern "C" VARLUNE_EXPORT void varlune_keytools_set_random(varlune_keychange_random_fn *fn);
