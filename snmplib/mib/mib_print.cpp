// Raw byte forms, numeric OIDs and uptime texts for the printers. The typed
// value printers live next door in mib_print_values.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <varlune/asn1.h>
#include <varlune/int64.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "mib/mib_internal.h"

namespace {

// Only a stored value of exactly 1 counts as set; another answer reads as off.
bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

// The text is handed over by c_str(), so it would end at an embedded NUL. The callers here build
// texts that hold none.
bool append(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
            const std::string &text) {
    return snmp_strcat(buf, buf_len, out_len, allow_realloc,
                       reinterpret_cast<const u_char *>(text.c_str())) == 1;
}

// Plain ASCII ranges, so the locale plays no part: 0x09 to 0x0d (tab to carriage return) pass,
// 0x7f and above do not.
bool is_print_or_space(u_char c) {
    return (c >= 0x20 && c < 0x7f) || (c >= 0x09 && c <= 0x0d);
}

// Library integer 4; unset (0) means the numeric form for this printer.
int oid_output_format() {
    const int format = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT);
    return format == 0 ? VARLUNE_OID_OUTPUT_NUMERIC : format;
}

// A null objid gives an empty text. The longest part, ".4294967295" with its NUL, takes 12 of the
// 16 characters.
std::string dotted(const oid *objid, size_t objidlen) {
    std::string text;
    char part[16];
    for (size_t i = 0; objid && i < objidlen; ++i) {
        snprintf(part, sizeof part, ".%" PRIu32, objid[i]);
        text += part;
    }
    return text;
}

} // namespace

extern "C" {

// Returns 1 once all lines are written and 0 as soon as an append fails; lines appended before the
// failure stay in the buffer.
int sprint_realloc_hexstring(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const u_char *cp, size_t len) noexcept {
    return vl_guarded(0, [&] {
        int per_line = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH);
        // Without a positive line length the whole value is one line. With 16 per line, 20 octets
        // give octets 0 to 15, a newline, then 16 to 19, and no newline after the last line. A len
        // of 0 can make the step 0, but then the loop does not start.
        size_t line = per_line > 0 ? size_t(per_line) : len;
        bool with_text = get_bool(VARLUNE_DS_LIB_PRINT_HEX_TEXT);
        for (size_t start = 0; start < len; start += line) {
            if (start > 0 && !append(buf, buf_len, out_len, allow_realloc, "\n"))
                return 0;
            size_t end = start + line < len ? start + line : len;
            std::string text;
            char hex[4];
            for (size_t i = start; i < end; ++i) {
                // Two digits, a space and the NUL fill the four characters exactly. The space
                // after the last octet stays in the output.
                snprintf(hex, sizeof hex, "%02X ", cp[i]);
                text += hex;
            }
            if (with_text) {
                text += "  [";
                for (size_t i = start; i < end; ++i)
                    text += is_print_or_space(cp[i]) ? char(cp[i]) : '.';
                text += "]";
            }
            if (!append(buf, buf_len, out_len, allow_realloc, text))
                return 0;
        }
        return 1;
    });
}

int sprint_realloc_asciistring(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const u_char *cp, size_t len) noexcept {
    return vl_guarded(0, [&] {
        std::string text;
        text.reserve(len);
        for (size_t i = 0; i < len; ++i) {
            u_char c = cp[i];
            if (is_print_or_space(c)) {
                // Backslash and double quote get a backslash in front, so a caller can put the
                // text between double quotes. Tabs and line ends pass unchanged; other unprintable
                // octets, NUL included, become dots.
                if (c == '\\' || c == '"')
                    text += '\\';
                text += char(c);
            } else {
                text += '.';
            }
        }
        return append(buf, buf_len, out_len, allow_realloc, text) ? 1 : 0;
    });
}

void varlune_sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  int *buf_overflow, const oid *objid, size_t objidlen) noexcept {
    try {
        // An overflow flagged by an earlier call stops this one, so a chain of prints can share
        // one flag and test it once at the end.
        if (buf_overflow && *buf_overflow)
            return;
        const int format = oid_output_format();
        // The format is checked only for its range. Inside it the text is the dotted numbers,
        // outside it nothing is printed and no overflow is flagged.
        if (format < VARLUNE_OID_OUTPUT_SUFFIX || format > VARLUNE_OID_OUTPUT_NUMERIC)
            return;
        if (!append(buf, buf_len, out_len, allow_realloc, dotted(objid, objidlen)) && buf_overflow)
            *buf_overflow = 1;
    } catch (...) {
        if (buf_overflow)
            *buf_overflow = 1;
    }
}

char *uptime_string(uint32_t timeticks, char *buf) noexcept {
    try {
        if (!buf)
            return nullptr;
        if (get_bool(VARLUNE_DS_LIB_NUMERIC_TIMETICKS)) {
            snprintf(buf, VARLUNE_UPTIME_STRING_SIZE, "%" PRIu32, timeticks);
            return buf;
        }
        // Ticks are hundredths of a second, 8640000 to the day. 9006150 leaves 366150 after 1 day,
        // then 1 hour, 1 minute, 1 second and 50 hundredths: "1 day, 1:01:01.50", or
        // "1:1:01:01.50" in quick form. The quick form shows the days even when they are 0. 32
        // bits reach 497 days at most.
        uint32_t days = timeticks / 8640000u;
        uint32_t rest = timeticks % 8640000u;
        unsigned hours = unsigned(rest / 360000u);
        rest %= 360000u;
        unsigned minutes = unsigned(rest / 6000u);
        rest %= 6000u;
        unsigned seconds = unsigned(rest / 100u);
        unsigned centi = unsigned(rest % 100u);
        if (get_bool(VARLUNE_DS_LIB_QUICK_PRINT))
            snprintf(buf, VARLUNE_UPTIME_STRING_SIZE, "%" PRIu32 ":%u:%02u:%02u.%02u", days, hours,
                     minutes, seconds, centi);
        else if (days == 0)
            snprintf(buf, VARLUNE_UPTIME_STRING_SIZE, "%u:%02u:%02u.%02u", hours, minutes, seconds,
                     centi);
        else
            snprintf(buf, VARLUNE_UPTIME_STRING_SIZE, "%" PRIu32 " %s, %u:%02u:%02u.%02u", days,
                     days == 1 ? "day" : "days", hours, minutes, seconds, centi);
        return buf;
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
