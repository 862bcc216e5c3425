// What the interop tools share: the text forms they exchange with the
// scripts (lower-case hexadecimal octets, as the security tests write them,
// and dotted OIDs) and one message built with the library in either
// encoding.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "security/octets.h"

namespace interop {

using sectest::from_hex;
using sectest::to_hex;

inline std::string to_hex(const char *text) {
    return to_hex(reinterpret_cast<const u_char *>(text), std::strlen(text));
}

inline std::string dotted(const oid *name, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += '.';
        s += std::to_string(name[i]);
    }
    return s;
}

// One message through snmp_build, forward into room octets or in reverse
// from a small block that the library grows; empty on failure.
inline std::vector<u_char> build(varlune_session *session, varlune_pdu *pdu, bool reverse,
                                 size_t room) {
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, reverse);
    if (reverse) {
        size_t len = 16;
        size_t offset = 0;
        auto *pkt = static_cast<u_char *>(varlune_malloc(len));
        std::vector<u_char> out;
        if (snmp_build(&pkt, &len, &offset, session, pdu) == 0)
            out.assign(pkt + len - offset, pkt + len);
        varlune_free(pkt);
        return out;
    }
    std::vector<u_char> buf(room);
    u_char *p = buf.data();
    size_t len = buf.size();
    if (snmp_build(&p, &len, nullptr, session, pdu) != 0)
        return {};
    buf.resize(len);
    return buf;
}

} // namespace interop
