// The growable buffer's byte step, shared by the converters that append
// bytes one at a time.
#pragma once

#include <cstddef>

#include <varlune/tools.h>

// Stores one byte at the used offset, growing the buffer first when it is full.
inline bool vl_buffer_append_byte(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  u_char byte) {
    if (*out_len >= *buf_len && !(allow_realloc && snmp_realloc(buf, buf_len)))
        return false;
    if (!*buf)
        return false;
    (*buf)[(*out_len)++] = byte;
    return true;
}
