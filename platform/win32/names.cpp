// The text of an address from Windows Sockets.
#include "../names.h"

bool vl_names_address_text(int family, const unsigned char *address, char *out,
                           size_t size) noexcept {
    return inet_ntop(family, const_cast<unsigned char *>(address), out, size) != nullptr;
}
