// Texts read as numbers: lists of decimal byte values and time texts with a
// unit suffix.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "foundation/buffer_internal.h"
#include "foundation/text_helpers.h"

extern "C" {

int snmp_decimal_to_binary(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const char *decimal) noexcept {
    if (!buf || !buf_len || !out_len || !decimal)
        return 0;
    const char *p = decimal;
    while (*p) {
        if (vl_ascii_isspace(static_cast<unsigned char>(*p)) || *p == '.') {
            ++p;
            continue;
        }
        if (!vl_ascii_isdigit(*p))
            return 0;
        u_char value = 0;
        if (!vl_read_decimal_byte(p, value) ||
            !vl_buffer_append_byte(buf, buf_len, out_len, allow_realloc, value))
            return 0;
    }
    return 1;
}

int varlune_string_time_to_secs(const char *text) noexcept {
    if (!text || !*text)
        return -1;
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE)
        return -1;
    char unit = text[std::strlen(text) - 1];
    long long factor = 1;
    if (!vl_ascii_isdigit(unit)) {
        switch (vl_ascii_tolower(static_cast<unsigned char>(unit))) {
        case 's':
            factor = 1;
            break;
        case 'm':
            factor = 60;
            break;
        case 'h':
            factor = 3600;
            break;
        case 'd':
            factor = 86400;
            break;
        case 'w':
            factor = 604800;
            break;
        default:
            snmp_log(LOG_ERR, "time string %s contains an invalid suffix letter\n", text);
            return -1;
        }
    }
    long long secs = value * factor;
    // A count of seconds that an int cannot hold is as unusable as a bad unit.
    if (secs > INT_MAX || secs < INT_MIN)
        return -1;
    VARLUNE_DEBUGMSGTL("string_time_to_secs", "Converted time string %s to %d\n", text,
                       static_cast<int>(secs));
    return static_cast<int>(secs);
}

} // extern "C"
