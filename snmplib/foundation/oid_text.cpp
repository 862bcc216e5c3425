// The numeric forms of the OID text hooks, and the hooks in force.
#include "foundation/oid_text.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include <varlune/tools.h>

#include "foundation/text_helpers.h"

namespace {

bool append(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc, const char *text) {
    return snmp_strcat(buf, buf_len, out_len, allow_realloc,
                       reinterpret_cast<const u_char *>(text)) != 0;
}

// Each sub-identifier is written with its own leading dot, so {1, 3, 6} gives ".1.3.6". A null
// name or zero length writes nothing and succeeds. After a failure the parts appended earlier stay
// in the buffer.
bool append_dotted(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                   const oid *name, size_t name_len) {
    // A dot, the ten digits of the largest 32-bit number and the terminator take 12 bytes, so no
    // part is cut.
    char part[16];
    for (size_t i = 0; name && i < name_len; ++i) {
        std::snprintf(part, sizeof part, ".%" PRIu32, name[i]);
        if (!append(buf, buf_len, out_len, allow_realloc, part))
            return false;
    }
    return true;
}

// Dotted decimal sub-identifiers, the leading dot optional ("1.3.6", ".1.3.6");
// nothing else is read without the MIB layer.
int numeric_read(const char *text, oid *out, size_t *out_len) {
    if (!text || !out || !out_len)
        return 0;
    // *out_len is the capacity of out on entry and the count read on success. A failure leaves it
    // unchanged, although out may already hold some parts.
    const size_t room = *out_len;
    size_t n = 0;
    const char *p = *text == '.' ? text + 1 : text;
    for (;;) {
        // Every part must start with a digit, so "", ".", "1..3" and "1.3." are all refused, as is
        // a part beyond the caller's room.
        if (!vl_ascii_isdigit(static_cast<unsigned char>(*p)) || n == room)
            return 0;
        uint64_t value = 0;
        for (; vl_ascii_isdigit(static_cast<unsigned char>(*p)); ++p) {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            // Testing after each digit refuses a long run of digits as soon as it passes the
            // limit.
            if (value > VARLUNE_MAX_SUBID)
                return 0;
        }
        out[n++] = static_cast<oid>(value);
        if (*p == '\0')
            break;
        if (*p++ != '.')
            return 0;
    }
    *out_len = n;
    return 1;
}

int numeric_objid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                  const oid *name, size_t name_len) {
    return append_dotted(buf, buf_len, out_len, allow_realloc, name, name_len) ? 1 : 0;
}

void numeric_suboid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                    int *overflow, const oid *name, size_t name_len) {
    // Once an earlier piece has overflowed nothing more is added, so the text stops at the gap
    // instead of running on past it.
    if (overflow && *overflow)
        return;
    if (!append_dotted(buf, buf_len, out_len, allow_realloc, name, name_len) && overflow)
        *overflow = 1;
}

// Without the MIB layer a value has no printer: nothing is shown.
int no_variable(u_char **, size_t *, size_t *, int, const varlune_varbind *) {
    return 1;
}

int plain_hex(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
              const u_char *bytes, size_t len) {
    // Two digits, a space and the terminator fill the four bytes exactly; the bytes 0A FF come out
    // as "0A FF " with the last space kept.
    char hex[4];
    for (size_t i = 0; bytes && i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        if (!append(buf, buf_len, out_len, allow_realloc, hex))
            return 0;
    }
    return 1;
}

constexpr vl_oid_text_hooks numeric_forms = {numeric_read, numeric_objid, numeric_suboid,
                                             no_variable, plain_hex};
// Initialised from a constant, so the hooks are usable even by code that runs during static
// initialisation.
vl_oid_text_hooks installed = numeric_forms;

} // namespace

void vl_set_oid_text_hooks(const vl_oid_text_hooks *hooks) noexcept {
    // Starting again from the numeric forms keeps a hook of an earlier installation from surviving
    // in a member that the new set leaves null.
    installed = numeric_forms;
    if (!hooks)
        return;
    // A member left null keeps its numeric form.
    if (hooks->read_objid)
        installed.read_objid = hooks->read_objid;
    if (hooks->print_objid)
        installed.print_objid = hooks->print_objid;
    if (hooks->print_numeric)
        installed.print_numeric = hooks->print_numeric;
    if (hooks->print_variable)
        installed.print_variable = hooks->print_variable;
    if (hooks->print_hex)
        installed.print_hex = hooks->print_hex;
}

const vl_oid_text_hooks &vl_oid_text() noexcept {
    return installed;
}
