// What the interop tools share: the text forms they exchange with the
// scripts (lower-case hexadecimal octets, as the security tests write them,
// dotted OIDs and varbind values), the v3 session record they open, and one
// message built with the library in either encoding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Hexadecimal octets from the command line, appended to out; false on an odd
// length or a character that is no hex digit.
inline bool parse_hex(const char *text, std::vector<u_char> &out) {
    const size_t n = std::strlen(text);
    if (n % 2 != 0)
        return false;
    for (size_t i = 0; i < n; i += 2) {
        const char pair[3] = {text[i], text[i + 1], 0};
        char *end = nullptr;
        const unsigned long v = std::strtoul(pair, &end, 16);
        if (*end != 0)
            return false;
        out.push_back(static_cast<u_char>(v));
    }
    return true;
}

// A dotted OID from the command line (a leading dot allowed), appended to
// out; false when it is empty or not numeric.
inline bool parse_oid(const char *text, std::vector<oid> &out) {
    const char *p = text;
    while (*p) {
        if (*p == '.')
            ++p;
        char *end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p)
            return false;
        out.push_back(static_cast<oid>(v));
        p = end;
    }
    return !out.empty();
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

inline uint64_t u64_of(const varlune_varbind *v) {
    U64 c;
    std::memcpy(&c, v->val.ptr, sizeof c);
    return (uint64_t(c.high) << 32) | c.low;
}

// The value of a varbind in the canonical text form: integers in decimal,
// OIDs dotted, floats with enough digits to round-trip, the NULL class
// empty, octets in hexadecimal.
inline std::string value_text(const varlune_varbind *v) {
    if (v->val.ptr == nullptr)
        return "";
    char text[64];
    switch (v->type) {
    case ASN_INTEGER: {
        int32_t x;
        std::memcpy(&x, v->val.ptr, 4);
        return std::to_string(x);
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        uint32_t x;
        std::memcpy(&x, v->val.ptr, 4);
        return std::to_string(x);
    }
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_U64:
        return std::to_string(u64_of(v));
    case ASN_OPAQUE_I64:
        return std::to_string(int64_t(u64_of(v)));
    case ASN_OPAQUE_FLOAT: {
        float f;
        std::memcpy(&f, v->val.ptr, 4);
        std::snprintf(text, sizeof text, "%.9g", double(f));
        return text;
    }
    case ASN_OPAQUE_DOUBLE: {
        double d;
        std::memcpy(&d, v->val.ptr, 8);
        std::snprintf(text, sizeof text, "%.17g", d);
        return text;
    }
    case ASN_OBJECT_ID:
        return dotted(v->val.objid, v->val_len / sizeof(oid));
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return "";
    default:
        return to_hex(v->val.string, v->val_len);
    }
}

// A fresh SNMPv3/USM session record for user at peer. The record points
// into both strings, which must outlive its use.
inline void usm_record(varlune_session &record, const std::string &peer, const std::string &user,
                       int level, int32_t retries, int32_t timeout) {
    snmp_sess_init(&record);
    record.peername = const_cast<char *>(peer.c_str());
    record.version = SNMP_VERSION_3;
    record.retries = retries;
    record.timeout = timeout;
    record.securityModel = SNMP_SEC_MODEL_USM;
    record.securityName = const_cast<char *>(user.c_str());
    record.securityNameLen = user.size();
    record.securityLevel = level;
}

// HMAC-MD5 authentication with the key from phrase; false when no key came.
inline bool md5_auth(varlune_session &record, const std::string &phrase) {
    record.securityAuthProto = const_cast<oid *>(usmHMACMD5AuthProtocol);
    record.securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
    record.securityAuthKeyLen = sizeof record.securityAuthKey;
    return generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                       reinterpret_cast<const u_char *>(phrase.data()), phrase.size(),
                       record.securityAuthKey, &record.securityAuthKeyLen) == 0;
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
