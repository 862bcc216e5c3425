// Text helpers of the system unit that the library keeps to itself: they
// are not part of the exported interface, so they live here, inline.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "net.h"

// varlune_strcasecmp compares at most this many characters.
constexpr size_t vl_strcasecmp_limit = 1000000;

// ASCII only: the library's character classes never follow the locale.
inline int vl_ascii_tolower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}
inline int vl_ascii_toupper(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
inline bool vl_ascii_isdigit(int c) {
    return c >= '0' && c <= '9';
}
inline bool vl_ascii_isspace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The value of a hexadecimal digit of either case, -1 for any other character.
inline int vl_ascii_hex_value(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the run of decimal digits at p (at least one) as a byte value and
// moves p past it; false when the value exceeds 255. Stops reading as soon
// as it does, so that no run of digits can overflow.
inline bool vl_read_decimal_byte(const char *&p, unsigned char &byte) {
    unsigned value = 0;
    for (; vl_ascii_isdigit(*p); ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value > 255)
            return false;
    }
    byte = static_cast<unsigned char>(value);
    return true;
}

// The first place where wanted occurs in text, ignoring ASCII case. An empty
// text finds nothing, an empty wanted text is found at the start.
inline char *varlune_strcasestr(const char *text, const char *wanted) {
    if (!text || !*text || !wanted)
        return nullptr;
    if (!*wanted)
        return const_cast<char *>(text);
    for (const char *start = text; *start; ++start) {
        const unsigned char *t = reinterpret_cast<const unsigned char *>(start);
        const unsigned char *w = reinterpret_cast<const unsigned char *>(wanted);
        while (*w && *t && vl_ascii_toupper(*t) == vl_ascii_toupper(*w)) {
            ++t;
            ++w;
        }
        if (!*w)
            return const_cast<char *>(start);
    }
    return nullptr;
}

// Dotted IPv4 text of four address bytes into buffer; null with errno
// EAFNOSUPPORT for another family, ENOSPC when the text does not fit.
inline const char *varlune_inet_ntop(int family, const void *address, char *buffer, size_t size) {
    if (family != AF_INET) {
        errno = EAFNOSUPPORT;
        return nullptr;
    }
    if (!address || !buffer) {
        errno = EINVAL;
        return nullptr;
    }
    const unsigned char *b = static_cast<const unsigned char *>(address);
    char text[16];
    int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    if (n < 0 || static_cast<size_t>(n) + 1 > size) {
        errno = ENOSPC;
        return nullptr;
    }
    std::memcpy(buffer, text, static_cast<size_t>(n) + 1);
    return buffer;
}

// Four decimal parts of at most 255, separated by "."; parts that look
// hexadecimal ("0x") or octal (a 0 followed by another digit below 9) are
// refused rather than guessed at. White space may follow the last part, and
// whatever comes after it is ignored. 1 with the bytes in network order, 0
// for bad text, -1 with errno EAFNOSUPPORT for another family.
inline int varlune_inet_pton(int family, const char *text, void *address) {
    if (family != AF_INET) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (!text || !address)
        return 0;
    unsigned char bytes[4];
    const char *p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *p++ != '.')
            return 0;
        if (!vl_ascii_isdigit(*p))
            return 0;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X' || (p[1] >= '0' && p[1] <= '8')))
            return 0;
        if (!vl_read_decimal_byte(p, bytes[part]))
            return 0;
    }
    if (*p && !vl_ascii_isspace(static_cast<unsigned char>(*p)))
        return 0;
    std::memcpy(address, bytes, 4);
    return 1;
}
