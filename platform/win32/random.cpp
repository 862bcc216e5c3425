#include "random.h"

#include <windows.h>

#include <bcrypt.h>
#include <cstring>

int vl_random_octets(void *buffer, size_t size) noexcept {
    auto *out = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    while (got < size) {
        const size_t chunk = size - got > 0x40000000u ? 0x40000000u : size - got;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out + got, static_cast<ULONG>(chunk),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            std::memset(out, 0, size);
            return -1;
        }
        got += chunk;
    }
    return 0;
}

void vl_secure_zero(void *buffer, size_t size) noexcept {
    SecureZeroMemory(buffer, size);
}
