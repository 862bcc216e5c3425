#include "random.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

int vl_random_octets(void *buffer, size_t size) noexcept {
    auto *out = static_cast<unsigned char *>(buffer);
    size_t got = 0;
    while (got < size) {
        const ssize_t r = getrandom(out + got, size - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::memset(out, 0, size);
            return -1;
        }
        got += static_cast<size_t>(r);
    }
    return 0;
}

void vl_secure_zero(void *buffer, size_t size) noexcept {
    explicit_bzero(buffer, size);
}
