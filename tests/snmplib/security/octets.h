// Octet strings for the security tests: written and compared as lower-case
// hex, built from text.
#pragma once

#include <string>
#include <vector>

#include <varlune/types.h>

namespace sectest {

using bytes = std::vector<u_char>;

inline std::string to_hex(const u_char *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

inline bytes from_hex(const std::string &hex) {
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<u_char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline bytes from_text(const std::string &text) {
    return bytes(text.begin(), text.end());
}

} // namespace sectest
