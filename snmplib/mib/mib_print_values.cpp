// Values printed by their type, with the enumerations, display hint and units
// of the MIB node they belong to, and octet strings read back by a hint.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"

namespace {

bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

bool is_print_or_space(u_char c) {
    return (c >= 0x20 && c < 0x7f) || (c >= 0x09 && c <= 0x0d);
}

// The caller's buffer, its size, the length used and the permission to grow, kept together. It
// owns nothing; the methods are const because they change only what the pointers lead to.
struct Out {
    u_char **buf;
    size_t *buf_len;
    size_t *out_len;
    int allow;
    // Passed on by c_str(), so a text with an embedded NUL ends there. Octets from a value
    // therefore go through the ASCII or hex form first, or are checked as UTF-8.
    bool put(const std::string &s) const {
        return snmp_strcat(buf, buf_len, out_len, allow,
                           reinterpret_cast<const u_char *>(s.c_str())) == 1;
    }
    // Null or empty units count as success and print nothing, so callers can chain this call
    // without a test of their own.
    bool units(const char *u) const { return !u || !*u || put(std::string(" ") + u); }
    // Drops the text from an offset on. The NUL is written only if the buffer exists and is long
    // enough for it; the length is set back in either case.
    void rewind(size_t to) const {
        *out_len = to;
        if (buf && *buf && *buf_len > to)
            (*buf)[to] = '\0';
    }
};

// A missing or short value prints as 0 instead of being read.
int32_t i32_of(const varlune_varbind *var) {
    return var->val.integer && var->val_len >= 4 ? *var->val.integer : 0;
}

uint32_t u32_of(const varlune_varbind *var) {
    return var->val.uinteger && var->val_len >= 4 ? *var->val.uinteger : 0;
}

uint64_t u64_of(const varlune_varbind *var) {
    if (!var->val.counter64 || var->val_len < 8)
        return 0;
    // The two 32-bit halves are joined after widening the high one, since a 32-bit shift by 32 is
    // undefined: high 1 and low 2 give 4294967298.
    return (uint64_t(var->val.counter64->high) << 32) | var->val.counter64->low;
}

// The common start of every typed printer: a value of another type is shown
// with the expected type's name and printed by its own type.
int wrong_type(const Out &o, const varlune_varbind *var, const char *expected) {
    // Enumerations, hint and units belong to the expected type and are dropped. The calls do not
    // go round in circles, because sprint_realloc_by_type() picks a printer that accepts the
    // value's own type, or the bad-type text.
    if (!get_bool(VARLUNE_DS_LIB_QUICKE_PRINT) &&
        !o.put(std::string("Wrong Type (should be ") + expected + "): "))
        return 0;
    return sprint_realloc_by_type(o.buf, o.buf_len, o.out_len, o.allow, var, nullptr, nullptr,
                                  nullptr);
}

// Null means no label, and the caller prints the number. An entry that matches but has no label
// gives an empty text instead, so the caller still treats the value as found. With numeric
// enumerations on, the list is not searched.
const char *enum_label(const mib_enum_list *enums, int32_t v) {
    if (get_bool(VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM))
        return nullptr;
    for (const mib_enum_list *e = enums; e; e = e->next)
        if (e->value == v)
            return e->label ? e->label : "";
    return nullptr;
}

// Nothing to print counts as success.
bool hex_form(const Out &o, const u_char *cp, size_t len) {
    return !cp || len == 0 ||
           sprint_realloc_hexstring(o.buf, o.buf_len, o.out_len, o.allow, cp, len) == 1;
}

// One element of an octet-string display hint.
struct HintElement {
    bool repeat = false;
    size_t width = 1; // octets taken per use; a written 0 takes none
    char letter = '\0';
    // A NUL in sep or term means that the element has none.
    char sep = '\0';
    char term = '\0';
};

// Tells whether a character starts the next element, or ends the hint, instead of being a
// separator. After an element with width 0 or no written width, a letter x, d or o starts the next
// one as well: "dd" is two elements, while in "1dd" the second d is a separator.
bool ends_element(char c, bool zero_width) {
    return c == '\0' || c == '*' || isdigit(static_cast<unsigned char>(c)) ||
           (zero_width && (c == 'x' || c == 'd' || c == 'o'));
}

// Reads one element and returns the position after it, at the NUL when the hint is used up. An
// unknown letter is stored as it is and left for hinted_octets() to reject.
const char *read_element(const char *h, HintElement &e) {
    e = HintElement{};
    if (*h == '*') {
        e.repeat = true;
        ++h;
    }
    bool written = false;
    size_t width = 0;
    while (isdigit(static_cast<unsigned char>(*h))) {
        written = true;
        // Digits past this bound are read but not counted, so a long row of them cannot overflow
        // the width.
        if (width < 65536)
            width = width * 10 + size_t(*h - '0');
        ++h;
    }
    // True for a written 0 and also when no number was written; only the second case takes the
    // default width of 1.
    const bool zero_width = width == 0;
    e.width = written ? width : 1;
    e.letter = *h;
    if (*h)
        ++h;
    if (!ends_element(*h, zero_width)) {
        e.sep = *h++;
        // Only a repeated element ends its repetitions with a terminator.
        if (e.repeat && !ends_element(*h, zero_width))
            e.term = *h++;
    }
    return h;
}

// The length of the well-formed UTF-8 sequence of a printable character
// at cp, or 0.
size_t utf8_char(const u_char *cp, size_t n) {
    const u_char c = cp[0];
    size_t len;
    uint32_t cpt;
    // The lead octet gives the length and the first bits. 0xc0, 0xc1 and those above 0xf4 have no
    // place in valid UTF-8 and fall through to 0.
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
        cpt = c & 0x1fu;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        cpt = c & 0x0fu;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        cpt = c & 0x07u;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    // Each continuation octet must have the form 10xxxxxx and adds six bits: 0xc3 0xa9 gives 3 *
    // 64 + 41 = 0xe9.
    for (size_t i = 1; i < len; ++i) {
        if ((cp[i] & 0xc0) != 0x80)
            return 0;
        cpt = (cpt << 6) | (cp[i] & 0x3fu);
    }
    // The smallest code point for each length, indexed by the length. 0xe0 0x80 0x80 comes to 0,
    // below 0x800, and is refused as overlong.
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cpt < kLeast[len] || cpt > 0x10ffff || (cpt >= 0xd800 && cpt <= 0xdfff))
        return 0; // overlong, beyond Unicode, or a surrogate
    if (cpt < 0xa0)
        return 0; // the C1 controls
    return len;
}

// UTF-8 text: valid sequences as they are, every other byte as the ASCII
// form shows it.
bool utf8_form(const Out &o, const u_char *cp, size_t n) {
    // Each round prints a run of ASCII, then one sequence or one stray octet. A stray octet moves
    // i by one only, so a valid sequence right behind it is still found.
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && cp[run] < 0x80)
            ++run;
        if (run > i &&
            !sprint_realloc_asciistring(o.buf, o.buf_len, o.out_len, o.allow, cp + i, run - i))
            return false;
        i = run;
        if (i >= n)
            break;
        if (const size_t len = utf8_char(cp + i, n - i)) {
            if (!o.put(std::string(reinterpret_cast<const char *>(cp + i), len)))
                return false;
            i += len;
        } else {
            if (!sprint_realloc_asciistring(o.buf, o.buf_len, o.out_len, o.allow, cp + i, 1))
                return false;
            ++i;
        }
    }
    return true;
}

// Applies the hint's elements in turn to the octets. When the hint ends before the value, the last
// element stays in e and is used again: "1x:" on 0a 1b 2c prints "a:1b:2c". Text already written
// stays in the buffer when an append fails.
int hinted_octets(const Out &o, const varlune_varbind *var, const char *hint, const char *units) {
    // Remembered so that a bad hint can take back everything this call has written, the type name
    // included.
    const size_t start = *o.out_len;
    const bool quick = get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
    if (!quick && !o.put("STRING: "))
        return 0;
    const u_char *cp = var->val.string;
    const size_t len = cp ? var->val_len : 0;
    const char *h = hint;
    HintElement e;
    bool have = false;
    size_t pos = 0;
    char num[40];
    while (pos < len) {
        if (*h) {
            h = read_element(h, e);
            have = true;
        }
        if (!have)
            break;
        // True from the round that reads the last element onwards; from then on e is no longer
        // replaced.
        const bool used_up = *h == '\0';
        const size_t before = pos;
        size_t count = 1;
        // A repeated element takes its count from the next octet of the value. A count of 0 prints
        // no item but has used that octet. The loop below also stops at the end of the value, so a
        // count that is too large reads no further.
        if (e.repeat)
            count = cp[pos++];
        for (size_t r = 0; r < count && pos < len; ++r) {
            switch (e.letter) {
            case 'd':
            case 'o':
            case 'x': {
                // Network order, unsigned; no wider than 64 bits is kept.
                uint64_t v = 0;
                // Octets are joined highest first: "2d" on 07 e8 gives 7 * 256 + 232 = 2024. With
                // fewer octets left than the width, those present make up the number.
                for (size_t i = 0; i < e.width && pos < len; ++i)
                    v = (v << 8) | cp[pos++];
                // Hex has no leading zeros unless a one-octet item below 16 asks for one, by the
                // two-digit setting or because a last element without separator would run the
                // digits together: "1x" on 01 02 prints "0102", not "12".
                if (e.letter == 'd')
                    snprintf(num, sizeof num, "%" PRIu64, v);
                else if (e.letter == 'o')
                    snprintf(num, sizeof num, "%" PRIo64, v);
                else if (v < 16 && e.width == 1 &&
                         (get_bool(VARLUNE_DS_LIB_2DIGIT_HEX_OUTPUT) || (!e.sep && used_up)))
                    snprintf(num, sizeof num, "0%" PRIx64, v);
                else
                    snprintf(num, sizeof num, "%" PRIx64, v);
                if (!o.put(num))
                    return 0;
                break;
            }
            case 'a':
            case 't': {
                // The width is cut to the octets that remain. Text is not searched for the
                // separator; it is added after the full width.
                size_t n = len - pos < e.width ? len - pos : e.width;
                if (e.letter == 'a' ? !sprint_realloc_asciistring(o.buf, o.buf_len, o.out_len,
                                                                  o.allow, cp + pos, n)
                                    : !utf8_form(o, cp + pos, n))
                    return 0;
                pos += n;
                break;
            }
            default:
                // Found only while printing, so earlier elements may have been written already.
                // They are taken back, and the value is printed from its start without hint and
                // units. The null hint also keeps this from coming back here.
                o.rewind(start);
                if (!o.put(std::string("(Bad hint ignored: ") + hint + ") "))
                    return 0;
                return sprint_realloc_octet_string(o.buf, o.buf_len, o.out_len, o.allow, var,
                                                   nullptr, nullptr, nullptr);
            }
            // The terminator takes the place of the last repetition's
            // separator.
            const bool last = r + 1 >= count || pos >= len;
            // With "*1x:/1x:" the octets 03 0a 0b 0c 0d 0e print "a:b:c/d:e": no ':' after the c,
            // as '/' follows it. Neither character is written once the value is used up, so the
            // text does not end in a dangling separator.
            const char after = e.term && last ? '\0' : e.sep;
            if (after && pos < len && !o.put(std::string(1, after)))
                return 0;
        }
        if (e.term && pos < len && !o.put(std::string(1, e.term)))
            return 0;
        // A last element that takes no octet would be applied forever.
        if (used_up && pos == before)
            break;
    }
    return o.units(units) ? 1 : 0;
}

// The decimal text of a hinted integer with its d-N shift applied.
std::string shifted(const char *digits, bool negative, long places) {
    std::string d = digits;
    std::string out = negative ? "-" : "";
    // A shift outside 1 to 254 leaves the number as it is. This also covers a hint whose places
    // strtol() reads as 0.
    if (places <= 0 || places > 254)
        return out + d;
    // With two places, "1234" becomes "12.34", "12" becomes ".12" and "5" is padded to ".05". No
    // zero is put before the point, and a minus sign goes in front of it.
    const size_t n = size_t(places);
    if (d.size() < n)
        return out + "." + std::string(n - d.size(), '0') + d;
    return out + d.substr(0, d.size() - n) + "." + d.substr(d.size() - n);
}

} // namespace

extern "C" {

// The first character of the hint picks the form: d, x, o or b. Another character falls back to
// plain decimal, signed or unsigned by decimaltype.
int sprint_realloc_hinted_integer(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  int32_t val, char decimaltype, const char *hint,
                                  const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        char text[256];
        const char kind = hint ? hint[0] : 'd';
        if (kind == 'd') {
            long places = 0;
            if (hint[1] == '-')
                places = strtol(hint + 2, nullptr, 10);
            // Unsigned 32-bit values stay unsigned; only INTEGER carries a sign.
            bool negative = decimaltype == 'd' && val < 0;
            // Negated as unsigned, because the most negative value has no positive counterpart in
            // 32 bits: -2147483648 gives 2147483648. The sign is passed on separately, so
            // shifted() works on bare digits.
            uint32_t mag = negative ? uint32_t(0) - uint32_t(val) : uint32_t(val);
            snprintf(text, sizeof text, "%" PRIu32, mag);
            if (!o.put(shifted(text, negative, places)))
                return 0;
        } else if (kind == 'x' || kind == 'o') {
            snprintf(text, sizeof text, kind == 'x' ? "%" PRIx32 : "%" PRIo32, uint32_t(val));
            if (!o.put(text))
                return 0;
        } else if (kind == 'b') {
            // The binary form has 32 digits, highest bit first, leading zeros included.
            std::string bits;
            for (int b = 31; b >= 0; --b)
                bits += (uint32_t(val) >> b) & 1u ? '1' : '0';
            if (!o.put(bits))
                return 0;
        } else {
            if (decimaltype == 'u')
                snprintf(text, sizeof text, "%" PRIu32, uint32_t(val));
            else
                snprintf(text, sizeof text, "%" PRId32, val);
            if (!o.put(text))
                return 0;
        }
        return o.units(units) ? 1 : 0;
    });
}

// The enumeration goes before the display hint, and the hint before the plain number.
int sprint_realloc_integer(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const varlune_varbind *var, const mib_enum_list *enums, const char *hint,
                           const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_INTEGER)
            return wrong_type(o, var, "INTEGER");
        const bool quick = get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
        if (!quick && !o.put("INTEGER: "))
            return 0;
        const int32_t v = i32_of(var);
        char num[32];
        if (const char *label = enum_label(enums, v)) {
            std::string text = label;
            // Quick form prints the label alone; otherwise the number follows in brackets, as in
            // "up(1)".
            if (!quick) {
                snprintf(num, sizeof num, "(%" PRId32 ")", v);
                text += num;
            }
            if (!o.put(text))
                return 0;
        } else if (hint) {
            // The hinted printer adds the units itself, so this path must not go on to the units
            // below.
            return sprint_realloc_hinted_integer(buf, buf_len, out_len, allow_realloc, v, 'd', hint,
                                                 units);
        } else {
            snprintf(num, sizeof num, "%" PRId32, v);
            if (!o.put(num))
                return 0;
        }
        return o.units(units) ? 1 : 0;
    });
}

// As for INTEGER, but with no type name in front of the value.
int sprint_realloc_uinteger(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                            const varlune_varbind *var, const mib_enum_list *enums,
                            const char *hint, const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_UINTEGER)
            return wrong_type(o, var, "UInteger32");
        const uint32_t v = u32_of(var);
        char num[32];
        // The list holds signed values, so the number is compared by its bit pattern: 4294967295
        // finds an entry of -1.
        if (const char *label = enum_label(enums, int32_t(v))) {
            std::string text = label;
            if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT)) {
                snprintf(num, sizeof num, "(%" PRIu32 ")", v);
                text += num;
            }
            if (!o.put(text))
                return 0;
        } else if (hint) {
            return sprint_realloc_hinted_integer(buf, buf_len, out_len, allow_realloc, int32_t(v),
                                                 'u', hint, units);
        } else {
            snprintf(num, sizeof num, "%" PRIu32, v);
            if (!o.put(num))
                return 0;
        }
        return o.units(units) ? 1 : 0;
    });
}

// Enumerations are not used here; the parameter is there because the typed printers share one
// signature.
int sprint_realloc_gauge(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const varlune_varbind *var, const mib_enum_list *, const char *hint,
                         const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_GAUGE)
            return wrong_type(o, var, "Gauge32 or Unsigned32");
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) && !o.put("Gauge32: "))
            return 0;
        const uint32_t v = u32_of(var);
        // The 'u' keeps a gauge above 2147483647 positive although it travels through a signed
        // parameter.
        if (hint)
            return sprint_realloc_hinted_integer(buf, buf_len, out_len, allow_realloc, int32_t(v),
                                                 'u', hint, units);
        char num[16];
        snprintf(num, sizeof num, "%" PRIu32, v);
        return o.put(num) && o.units(units) ? 1 : 0;
    });
}

// Ignores enumerations and hint; the units still apply.
int sprint_realloc_counter(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const varlune_varbind *var, const mib_enum_list *, const char *,
                           const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_COUNTER)
            return wrong_type(o, var, "Counter32");
        char num[32];
        snprintf(num, sizeof num, "%" PRIu32, u32_of(var));
        std::string text = get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? "" : "Counter32: ";
        return o.put(text + num) && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_timeticks(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const varlune_varbind *var, const mib_enum_list *, const char *,
                             const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_TIMETICKS)
            return wrong_type(o, var, "Timeticks");
        const uint32_t ticks = u32_of(var);
        char num[32];
        snprintf(num, sizeof num, "%" PRIu32, ticks);
        // The numeric form is the bare number, without type name and without units.
        if (get_bool(VARLUNE_DS_LIB_NUMERIC_TIMETICKS))
            return o.put(num) ? 1 : 0;
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) &&
            !o.put(std::string("Timeticks: (") + num + ") "))
            return 0;
        // The array has to have this size, because uptime_string() bounds its writes by the same
        // constant and not by a length passed in.
        char up[VARLUNE_UPTIME_STRING_SIZE];
        const char *text = uptime_string(ticks, up);
        return text && o.put(text) && o.units(units) ? 1 : 0;
    });
}

// An element-wise hint, when there is one, decides the whole form. Otherwise the string format
// setting chooses between text and hex.
int sprint_realloc_octet_string(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                const varlune_varbind *var, const mib_enum_list *, const char *hint,
                                const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_OCTET_STR)
            return wrong_type(o, var, "OCTET STRING");
        if (hint && *hint)
            return hinted_octets(o, var, hint, units);
        const bool quick = get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
        const u_char *cp = var->val.string;
        const size_t len = cp ? var->val_len : 0;
        // An empty value prints as a pair of quotes in quick and full form alike, with no type
        // name and no units.
        if (len == 0)
            return o.put("\"\"") ? 1 : 0;
        int format = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT);
        if (format == 0)
            format = VARLUNE_STRING_OUTPUT_GUESS;
        bool hex = format == VARLUNE_STRING_OUTPUT_HEX;
        // Guessing turns to hex at the first octet that is neither printable nor white space, so
        // one such octet puts the whole value in hex. UTF-8 text beyond ASCII is therefore shown
        // in hex unless a format or hint says otherwise.
        if (format == VARLUNE_STRING_OUTPUT_GUESS)
            for (size_t i = 0; i < len && !hex; ++i)
                hex = !is_print_or_space(cp[i]);
        bool ok;
        if (hex) {
            // Quick form replaces the type name by quotes around the digits. The chain stops at
            // the first append that fails, and the units follow only after full success.
            ok = o.put(quick ? "\"" : "Hex-STRING: ") && hex_form(o, cp, len) &&
                 (!quick || o.put("\""));
        } else {
            ok = o.put(quick ? "\"" : "STRING: ") &&
                 sprint_realloc_asciistring(buf, buf_len, out_len, allow_realloc, cp, len) == 1 &&
                 (!quick || o.put("\""));
        }
        return ok && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_object_identifier(u_char **buf, size_t *buf_len, size_t *out_len,
                                     int allow_realloc, const varlune_varbind *var,
                                     const mib_enum_list *, const char *,
                                     const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_OBJECT_ID)
            return wrong_type(o, var, "OBJECT IDENTIFIER");
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) && !o.put("OID: "))
            return 0;
        // val_len is in octets, while the OID printer wants the number of sub-identifiers. A null
        // pointer gives a count of 0.
        const size_t count = var->val.objid ? var->val_len / sizeof(oid) : 0;
        int overflow = 0;
        // The returned node is of no use here, as it describes the OID that is the value. Only the
        // overflow flag tells whether the text was written.
        varlune_sprint_realloc_objid_tree(buf, buf_len, out_len, allow_realloc, &overflow,
                                          var->val.objid, count);
        return !overflow && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_ipaddress(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const varlune_varbind *var, const mib_enum_list *, const char *,
                             const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_IPADDRESS)
            return wrong_type(o, var, "IpAddress");
        const u_char *ip = var->val.string;
        // Starts empty, so a value shorter than four octets prints the type name with nothing
        // after it.
        char num[32] = "";
        if (ip && var->val_len >= 4)
            snprintf(num, sizeof num, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        std::string text = get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? "" : "IpAddress: ";
        return o.put(text + num) ? 1 : 0;
    });
}

int sprint_realloc_networkaddress(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  const varlune_varbind *var, const mib_enum_list *, const char *,
                                  const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_IPADDRESS)
            return wrong_type(o, var, "NetworkAddress");
        std::string text = get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? "" : "Network Address: ";
        char hex[4];
        for (size_t i = 0; var->val.string && i < var->val_len; ++i) {
            snprintf(hex, sizeof hex, "%02X", var->val.string[i]);
            if (i)
                text += ':';
            text += hex;
        }
        return o.put(text) ? 1 : 0;
    });
}

int sprint_realloc_null(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const varlune_varbind *var, const mib_enum_list *, const char *,
                        const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_NULL)
            return wrong_type(o, var, "NULL");
        return o.put("NULL") ? 1 : 0;
    });
}

// OCTET STRING is accepted as well, because SNMP carries BITS values in that type.
int sprint_realloc_bitstring(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const varlune_varbind *var, const mib_enum_list *enums, const char *,
                             const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_BIT_STR && var->type != ASN_OCTET_STR)
            return wrong_type(o, var, "BITS");
        const u_char *cp = var->val.bitstring;
        const size_t len = cp ? var->val_len : 0;
        // Quick form stops at the hex digits between quotes; the bits are not listed by name or
        // number.
        if (get_bool(VARLUNE_DS_LIB_QUICK_PRINT))
            return o.put("\"") && hex_form(o, cp, len) && o.put("\"") ? 1 : 0;
        if (!o.put("BITS: ") || !hex_form(o, cp, len))
            return 0;
        std::string bits;
        char num[32];
        for (size_t i = 0; i < len; ++i)
            for (int b = 0; b < 8; ++b) {
                // Bit 0 is the highest bit of the first octet. The octets c0 04 set bits 0, 1 and
                // 13, the last one from 8 * 1 + 5.
                if (!(cp[i] & (0x80 >> b)))
                    continue;
                const int bit = int(i * 8) + b;
                // A bit without a label is listed by its number alone. Each item brings its own
                // trailing space, so the list ends in one.
                if (const char *label = enum_label(enums, bit)) {
                    snprintf(num, sizeof num, "(%d) ", bit);
                    bits += std::string(label) + num;
                } else {
                    snprintf(num, sizeof num, "%d ", bit);
                    bits += num;
                }
            }
        return o.put(bits) ? 1 : 0;
    });
}

int sprint_realloc_nsapaddress(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const varlune_varbind *var, const mib_enum_list *, const char *,
                               const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_NSAP)
            return wrong_type(o, var, "NsapAddress");
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) && !o.put("NsapAddress: "))
            return 0;
        // hex_form() takes a null pointer as nothing to print, so the length needs no check here.
        return hex_form(o, var->val.string, var->val_len) ? 1 : 0;
    });
}

// Prints Counter64 and the 64-bit integers wrapped in Opaque, which share the same pair of 32-bit
// halves.
int sprint_realloc_counter64(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const varlune_varbind *var, const mib_enum_list *, const char *,
                             const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_COUNTER64 && var->type != ASN_OPAQUE_COUNTER64 &&
            var->type != ASN_OPAQUE_I64 && var->type != ASN_OPAQUE_U64)
            return wrong_type(o, var, "Counter64");
        std::string text;
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT)) {
            // The wrapped types show the wrapper first, as in "Opaque: UInt64: 5".
            if (var->type != ASN_COUNTER64)
                text += "Opaque: ";
            text += var->type == ASN_OPAQUE_I64   ? "Int64: "
                    : var->type == ASN_OPAQUE_U64 ? "UInt64: "
                                                  : "Counter64: ";
        }
        char num[32];
        const uint64_t v = u64_of(var);
        // The bits are the same for each of the types; only this one reads the highest bit as a
        // sign.
        if (var->type == ASN_OPAQUE_I64)
            snprintf(num, sizeof num, "%" PRId64, int64_t(v));
        else
            snprintf(num, sizeof num, "%" PRIu64, v);
        return o.put(text + num) && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_float(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const varlune_varbind *var, const mib_enum_list *, const char *,
                         const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_OPAQUE_FLOAT)
            return wrong_type(o, var, "Float");
        double v =
            var->val.floatVal && var->val_len >= sizeof(float) ? double(*var->val.floatVal) : 0.0;
        // The largest float has 39 digits before the point; with sign, point, six decimals and NUL
        // that makes 48 characters.
        char text[64];
        snprintf(text, sizeof text, "%f", v);
        std::string out = get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? "" : "Opaque: Float: ";
        return o.put(out + text) && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_double(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                          const varlune_varbind *var, const mib_enum_list *, const char *,
                          const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        if (var->type != ASN_OPAQUE_DOUBLE)
            return wrong_type(o, var, "Double");
        // Copied only when the value is long enough for a double; otherwise 0 is printed.
        double v = var->val.doubleVal && var->val_len >= sizeof(double) ? *var->val.doubleVal : 0.0;
        // The longest "%f" of a double is 317 characters.
        char text[400];
        snprintf(text, sizeof text, "%f", v);
        std::string out = get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? "" : "Opaque: Float: ";
        return o.put(out + text) && o.units(units) ? 1 : 0;
    });
}

int sprint_realloc_opaque(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                          const varlune_varbind *var, const mib_enum_list *enums, const char *hint,
                          const char *units) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        // The wrapped number types have printers of their own and go there with their arguments
        // unchanged. Only a plain Opaque goes on to the hex form below.
        switch (var->type) {
        case ASN_OPAQUE_COUNTER64:
        case ASN_OPAQUE_I64:
        case ASN_OPAQUE_U64:
            return sprint_realloc_counter64(buf, buf_len, out_len, allow_realloc, var, enums, hint,
                                            units);
        case ASN_OPAQUE_FLOAT:
            return sprint_realloc_float(buf, buf_len, out_len, allow_realloc, var, enums, hint,
                                        units);
        case ASN_OPAQUE_DOUBLE:
            return sprint_realloc_double(buf, buf_len, out_len, allow_realloc, var, enums, hint,
                                         units);
        case ASN_OPAQUE:
            break;
        default:
            return wrong_type(o, var, "Opaque");
        }
        if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) && !o.put("OPAQUE: "))
            return 0;
        return hex_form(o, var->val.string, var->val_len) && o.units(units) ? 1 : 0;
    });
}

// Looks at neither value nor node, so it can take a type that nothing else here knows.
int sprint_realloc_badtype(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const varlune_varbind *, const mib_enum_list *, const char *,
                           const char *) noexcept {
    return vl_guarded(0, [&] {
        Out o{buf, buf_len, out_len, allow_realloc};
        return o.put("Variable has bad type") ? 1 : 0;
    });
}

// Chooses by the type in the varbind alone. It serves nodes without a print hook and is where
// wrong_type() sends a value, so a printer named here has to accept the type of its case;
// otherwise the two would call each other without end.
int sprint_realloc_by_type(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const varlune_varbind *var, const mib_enum_list *enums, const char *hint,
                           const char *units) noexcept {
    if (!var)
        return 0;
    // Set in each case, the default included, so the call at the end has a printer to use.
    mib_print_hook printer;
    switch (var->type) {
    case ASN_INTEGER:
        printer = &sprint_realloc_integer;
        break;
    case ASN_BIT_STR:
        printer = &sprint_realloc_bitstring;
        break;
    case ASN_OCTET_STR:
        printer = &sprint_realloc_octet_string;
        break;
    case ASN_NULL:
        printer = &sprint_realloc_null;
        break;
    case ASN_OBJECT_ID:
        printer = &sprint_realloc_object_identifier;
        break;
    case ASN_IPADDRESS:
        printer = &sprint_realloc_ipaddress;
        break;
    case ASN_COUNTER:
        printer = &sprint_realloc_counter;
        break;
    case ASN_GAUGE:
        printer = &sprint_realloc_gauge;
        break;
    case ASN_TIMETICKS:
        printer = &sprint_realloc_timeticks;
        break;
    case ASN_OPAQUE:
        printer = &sprint_realloc_opaque;
        break;
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_I64:
    case ASN_OPAQUE_U64:
        printer = &sprint_realloc_counter64;
        break;
    case ASN_UINTEGER:
        printer = &sprint_realloc_uinteger;
        break;
    case ASN_OPAQUE_FLOAT:
        printer = &sprint_realloc_float;
        break;
    case ASN_OPAQUE_DOUBLE:
        printer = &sprint_realloc_double;
        break;
    default:
        VARLUNE_DEBUGMSGTL("sprint_by_type", "bad type: %d\n", var->type);
        printer = &sprint_realloc_badtype;
        break;
    }
    return printer(buf, buf_len, out_len, allow_realloc, var, enums, hint, units);
}

} // extern "C"

namespace {

// The three exception values of a response, or null for any other type.
const char *exception_text(u_char type) {
    // These arrive in the type field of a varbind and have no value, so callers test for them
    // before they choose a printer.
    switch (type) {
    case SNMP_NOSUCHOBJECT:
        return "No Such Object available on this agent at this OID";
    case SNMP_NOSUCHINSTANCE:
        return "No Such Instance currently exists at this OID";
    case SNMP_ENDOFMIBVIEW:
        return "No more variables left in this MIB View (It is past the end of the MIB tree)";
    default:
        return nullptr;
    }
}

// Prints by the node's own hook if it has one, else by the value's type. A hook sees the value
// whatever its type, which is why the typed printers check it first.
int print_with_node(const Out &o, const varlune_varbind *var, const mib_tree_node *node,
                    bool hint_always) {
    if (!node)
        return sprint_realloc_by_type(o.buf, o.buf_len, o.out_len, o.allow, var, nullptr, nullptr,
                                      nullptr);
    // Null units and hint tell the printers to leave them out, so the two settings need no test
    // further down.
    const char *units = get_bool(VARLUNE_DS_LIB_DONT_PRINT_UNITS) ? nullptr : node->units;
    const char *hint =
        hint_always || !get_bool(VARLUNE_DS_LIB_NO_DISPLAY_HINT) ? node->hint : nullptr;
    mib_print_hook printer = node->print_hook ? node->print_hook : &sprint_realloc_by_type;
    return printer(o.buf, o.buf_len, o.out_len, o.allow, var, node->enums, hint, units);
}

} // namespace

extern "C" {

// Prints the value without its OID. The OID serves only to find the node; without a tree, an OID
// or a match the value is printed by type alone. The display hint applies here even when hints are
// switched off.
int sprint_realloc_value(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const oid *objid, size_t objidlen,
                         const varlune_varbind *variable) noexcept {
    return vl_guarded(0, [&] {
        if (!variable)
            return 0;
        Out o{buf, buf_len, out_len, allow_realloc};
        // Tested before the tree is searched, since no node is needed for these texts.
        if (const char *text = exception_text(variable->type))
            return o.put(text) ? 1 : 0;
        mib_tree_node *head = get_tree_head();
        mib_tree_node *node = head && objid ? get_tree(objid, objidlen, head) : nullptr;
        return print_with_node(o, variable, node, true);
    });
}

// Prints the OID, a separator and the value, and returns 0 when a step fails, with what was
// written so far left in the buffer.
int sprint_realloc_variable(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                            const oid *objid, size_t objidlen,
                            const varlune_varbind *variable) noexcept {
    return vl_guarded(0, [&] {
        if (!variable)
            return 0;
        Out o{buf, buf_len, out_len, allow_realloc};
        int overflow = 0;
        // Runs even when only the bare value is wanted, because it also finds the node for
        // enumerations, hint and units.
        mib_tree_node *node = varlune_sprint_realloc_objid_tree(
            buf, buf_len, out_len, allow_realloc, &overflow, objid, objidlen);
        if (overflow)
            return 0;
        // The OID printer finds the node while it names the OID; while it
        // prints numbers only, the tree is searched here.
        mib_tree_node *head = get_tree_head();
        if (!node && head && objid)
            node = get_tree(objid, objidlen, head);
        if (get_bool(VARLUNE_DS_LIB_PRINT_BARE_VALUE)) {
            // Goes back to the start of the buffer, so the value becomes its first text.
            o.rewind(0);
        } else {
            // The QUICKE setting is tested first and brings back " = " even when quick printing is
            // on as well.
            const char *sep = get_bool(VARLUNE_DS_LIB_QUICKE_PRINT)  ? " = "
                              : get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? " "
                                                                     : " = ";
            if (!o.put(sep))
                return 0;
        }
        if (const char *text = exception_text(variable->type))
            return o.put(text) ? 1 : 0;
        return print_with_node(o, variable, node, false);
    });
}

} // extern "C"

namespace {

// Used for reading text back. Unlike the element used for printing, it starts with width 0,
// because the digits are required here and are added up from it.
struct ParseElement {
    bool repeat = false;
    size_t width = 0;
    char letter = '\0';
    char sep = '\0';
    char term = '\0';
};

// The hint's elements, or false when the hint is malformed.
bool parse_hint(const char *h, std::vector<ParseElement> &out) {
    // Stricter than read_element(): a missing width or an unknown letter makes the whole hint
    // malformed. Elements are collected first, so no text is read by a hint that later proves bad.
    while (*h) {
        ParseElement e;
        if (*h == '*') {
            e.repeat = true;
            ++h;
        }
        if (!isdigit(static_cast<unsigned char>(*h)))
            return false;
        // No octet string is longer than 65535 octets.
        while (isdigit(static_cast<unsigned char>(*h))) {
            if (e.width < 65536)
                e.width = e.width * 10 + size_t(*h - '0');
            ++h;
        }
        if (*h != 'x' && *h != 'd' && *h != 'o' && *h != 'a' && *h != 't')
            return false;
        // UTF-8 text is read as it is written.
        e.letter = *h == 't' ? 'a' : *h;
        ++h;
        auto starts_next = [](char c) {
            return c == '*' || isdigit(static_cast<unsigned char>(c));
        };
        // A character that is neither '*' nor a digit right after the letter is the separator, and
        // only a repeated element may have a second one as terminator. "*1x:/1x:" gives a repeated
        // x with ':' and '/', then a plain x with ':'.
        if (*h && !starts_next(*h)) {
            e.sep = *h++;
            if (e.repeat && *h && !starts_next(*h))
                e.term = *h++;
        }
        out.push_back(e);
    }
    return !out.empty();
}

// Reads one element from the text; false (with t at the failure) on error.
bool apply_element(const ParseElement &e, const char *&t, std::vector<u_char> &bytes) {
    size_t count_at = 0;
    if (e.repeat) {
        // The count goes in front of the items but is known only after them, so a place is kept.
        // An index is stored because the vector may move its memory as it grows.
        count_at = bytes.size();
        bytes.push_back(0);
    }
    unsigned items = 0;
    for (;;) {
        if (e.letter == 'a') {
            // Takes up to width characters as they are, separators among them; the separator is
            // looked for only after that.
            for (size_t i = 0; i < e.width && *t; ++i)
                bytes.push_back(static_cast<u_char>(*t++));
        } else {
            const int base = e.letter == 'd' ? 10 : e.letter == 'o' ? 8 : 16;
            char *end = nullptr;
            const unsigned long long v = strtoull(t, &end, base);
            // strtoull() itself skips white space and accepts a sign, so both are refused here. An
            // unchanged end pointer means that there was no digit. t has not moved, so it still
            // shows where reading failed.
            if (end == t || *t == '-' || *t == '+' || isspace(static_cast<unsigned char>(*t)))
                return false;
            t = end;
            // Written highest octet first, as the printer reads it: "2d" on 2024 gives 07 e8.
            // Beyond eight octets the leading ones are 0, which also avoids a shift by 64 bits or
            // more.
            for (size_t i = e.width; i > 0; --i)
                bytes.push_back(i > 8 ? u_char(0) : static_cast<u_char>(v >> (8 * (i - 1))));
        }
        ++items;
        // The terminator is tested before the separator and ends the repetition. With "*1x:/1x:"
        // the text "a:b:c/d:e" gives 03 0a 0b 0c here, and the next element reads the rest as 0d
        // 0e.
        if (e.term && *t == e.term) {
            ++t;
            break;
        }
        // At the end of the text no separator is expected; elsewhere a different character is an
        // error.
        if (e.sep && *t) {
            if (*t != e.sep)
                return false;
            ++t;
        }
        if (!e.repeat || !*t)
            break;
    }
    if (e.repeat)
        bytes[count_at] = static_cast<u_char>(items);
    return true;
}

} // namespace

extern "C" {

// Returns null on success, otherwise a pointer into the caller's text at the place where reading
// stopped. On success new_val receives a malloc() block that the caller must free.
char *parse_octet_hint_value(const char *hint, const char *value, u_char **new_val,
                             int *new_val_len) noexcept {
    // Cleared before anything can fail, so after an error the caller finds a null pointer and a
    // length of 0.
    if (new_val)
        *new_val = nullptr;
    if (new_val_len)
        *new_val_len = 0;
    // A null value is read as empty text. This keeps the error result non-null, so it cannot be
    // taken for success.
    const char *t = value ? value : "";
    return vl_guarded(const_cast<char *>(t), [&]() -> char * {
        std::vector<ParseElement> elements;
        if (!hint || !parse_hint(hint, elements))
            return const_cast<char *>(t);
        std::vector<u_char> bytes;
        bytes.reserve(32);
        // Walks the elements along with the text and stays on the last one while text remains, as
        // the printer does: "1x:" reads "0a:1b:2c" as three octets. Empty text skips the loop and
        // succeeds with no octets.
        for (size_t i = 0; *t;) {
            const char *before = t;
            if (!apply_element(elements[i], t, bytes))
                return const_cast<char *>(t);
            if (i + 1 < elements.size())
                ++i;
            else if (t == before)
                return const_cast<char *>(t); // the last element reads nothing
        }
        // One octet more than the value holds, for a NUL that is not counted in the length. It
        // also keeps the request above 0 for an empty value.
        auto *out = static_cast<u_char *>(malloc(bytes.size() + 1));
        if (!out)
            return const_cast<char *>(value ? value : "");
        if (!bytes.empty())
            memcpy(out, bytes.data(), bytes.size());
        out[bytes.size()] = 0;
        // A caller without new_val only checks the text or wants the length, so the block is
        // released here.
        if (new_val)
            *new_val = out;
        else
            free(out);
        if (new_val_len)
            *new_val_len = int(bytes.size());
        return nullptr;
    });
}

} // extern "C"
