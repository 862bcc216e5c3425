// Helpers shared by the BER and varbind codec tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/snmp_errors.h>

namespace bertest {

using Bytes = std::vector<u_char>;

// The pending detail text, consumed: the error-text layer shows it as
// " (detail)" after the empty text of code 0.
inline std::string take_detail() {
    std::string text = snmp_api_errstring(0);
    if (text.size() >= 3 && text.compare(0, 2, " (") == 0 && text.back() == ')')
        return text.substr(2, text.size() - 3);
    return "";
}

// A reverse-build buffer on the heap that starts tiny, so that every test
// also exercises the growth path.
struct RBuf {
    u_char *pkt = static_cast<u_char *>(std::malloc(1));
    size_t len = 1;
    size_t offset = 0;
    RBuf() = default;
    RBuf(size_t size, bool) : pkt(static_cast<u_char *>(std::malloc(size))), len(size) {}
    ~RBuf() { std::free(pkt); }
    RBuf(const RBuf &) = delete;
    RBuf &operator=(const RBuf &) = delete;
    Bytes built() const { return Bytes(pkt + len - offset, pkt + len); }
};

inline std::string hex(const Bytes &b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (u_char c : b) {
        if (!s.empty())
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

} // namespace bertest
