// The text of an address from the C library.
#include "../names.h"

#include <arpa/inet.h>

bool vl_names_address_text(int family, const unsigned char *address, char *out,
                           size_t size) noexcept {
    return inet_ntop(family, address, out, static_cast<socklen_t>(size)) != nullptr;
}
