// Bytes to hexadecimal text and back, into growable or new buffers, and the
// debug hex dump.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/tools.h>

#include "foundation/buffer_internal.h"
#include "foundation/text_helpers.h"

extern "C" {

int snmp_hex_to_binary(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                       const char *hex) noexcept {
    if (!buf || !buf_len || !out_len || !hex)
        return 0;
    const char *p = hex;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    while (*p) {
        int hi = vl_ascii_hex_value(static_cast<unsigned char>(p[0]));
        int lo = hi < 0 ? -1 : vl_ascii_hex_value(static_cast<unsigned char>(p[1]));
        if (hi >= 0 && lo >= 0) {
            if (!vl_buffer_append_byte(buf, buf_len, out_len, allow_realloc,
                                       static_cast<u_char>(hi << 4 | lo)))
                return 0;
            p += 2;
        } else if (*p == ' ') {
            ++p;
        } else {
            return 0;
        }
    }
    return 1;
}

uint32_t varlune_binary_to_hex(u_char **buf, size_t *buf_len, int allow_realloc,
                               const u_char *bytes, size_t length) noexcept {
    static constexpr char digits[] = "0123456789abcdef";
    if (!buf || !buf_len || !bytes)
        return 0;
    // The result is a 32-bit count: refuse what it cannot express instead of
    // letting the size wrap and the text overrun the buffer.
    if (length > (UINT32_MAX - 1) / 2)
        return 0;
    uint32_t needed = static_cast<uint32_t>(2 * length + 1);
    if (!*buf) {
        *buf = static_cast<u_char *>(std::calloc(needed, 1));
        if (!*buf)
            return 0;
        *buf_len = needed;
    }
    if (*buf_len < needed) {
        if (!allow_realloc)
            return 0;
        size_t grown = needed;
        if (!snmp_realloc(buf, &grown))
            return 0;
        *buf_len = grown;
    }
    u_char *out = *buf;
    for (size_t i = 0; i < length; ++i) {
        *out++ = static_cast<u_char>(digits[bytes[i] >> 4]);
        *out++ = static_cast<u_char>(digits[bytes[i] & 0x0f]);
    }
    *out = '\0';
    *buf_len = needed;
    return needed;
}

uint32_t binary_to_hex(const u_char *bytes, size_t length, char **out) noexcept {
    if (!out)
        return 0;
    u_char *buf = nullptr;
    size_t size = 0;
    uint32_t n = varlune_binary_to_hex(&buf, &size, 1, bytes, length);
    *out = reinterpret_cast<char *>(buf);
    return n;
}

int hex_to_binary2(const u_char *hex, size_t length, char **out) noexcept {
    if (!out)
        return -1;
    *out = nullptr;
    if ((!hex && length) || length / 2 >= INT_MAX)
        return -1;
    size_t count = (length + 1) / 2;
    u_char *bytes = static_cast<u_char *>(std::calloc(count ? count : 1, 1));
    if (!bytes)
        return -1;
    size_t in = 0, at = 0;
    bool ok = true;
    if (length % 2) {
        int v = vl_ascii_hex_value(hex[in++]);
        ok = v >= 0;
        bytes[at++] = static_cast<u_char>(v);
    }
    while (ok && in < length) {
        int hi = vl_ascii_hex_value(hex[in]);
        int lo = vl_ascii_hex_value(hex[in + 1]);
        ok = hi >= 0 && lo >= 0;
        bytes[at++] = static_cast<u_char>(hi << 4 | lo);
        in += 2;
    }
    if (!ok) {
        std::memset(bytes, 0, count ? count : 1);
        std::free(bytes);
        return -1;
    }
    *out = reinterpret_cast<char *>(bytes);
    return static_cast<int>(count);
}

int dump_chunk(const char *token, const char *title, const u_char *bytes, int length) noexcept {
    static constexpr size_t line_chars = 64;
    if (title && *title)
        VARLUNE_DEBUGMSG(token, "%s\n", title);
    if (!snmp_get_do_debugging() || length < 0)
        return 0;
    char *hex = nullptr;
    if (binary_to_hex(bytes, static_cast<size_t>(length), &hex) == 0)
        return 0;
    size_t total = std::strlen(hex);
    for (size_t at = 0; at < total; at += line_chars) {
        int n = static_cast<int>(total - at < line_chars ? total - at : line_chars);
        VARLUNE_DEBUGMSG(token, "\t%.*s\n", n, hex + at);
    }
    std::free(hex);
    return 0;
}

} // extern "C"
