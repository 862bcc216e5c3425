// Value and OID printing into growable buffers. Without a parsed MIB every
// OID prints as dotted numbers and values print by their type alone.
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

#include "mib/mib_internal.h"

namespace {

bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

bool append(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
            const std::string &text) {
    return snmp_strcat(buf, buf_len, out_len, allow_realloc,
                       reinterpret_cast<const u_char *>(text.c_str())) == 1;
}

bool is_print_or_space(u_char c) {
    return (c >= 0x20 && c < 0x7f) || (c >= 0x09 && c <= 0x0d);
}

std::string units_text(const char *units) {
    return units && *units ? std::string(" ") + units : std::string();
}

uint64_t u64_of(const varlune_varbind *var) {
    if (!var->val.counter64 || var->val_len < 8)
        return 0;
    return (uint64_t(var->val.counter64->high) << 32) | var->val.counter64->low;
}

uint32_t u32_of(const varlune_varbind *var) {
    return var->val.uinteger && var->val_len >= 4 ? *var->val.uinteger : 0;
}

// Library integer 4. Unset (0) means the printer's default, the module form
// for the tree printer and the numeric form for the other: without labels
// both print the whole dotted text.
int oid_output_format() {
    const int format = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT);
    return format == 0 ? VARLUNE_OID_OUTPUT_NUMERIC : format;
}

std::string dotted(const oid *objid, size_t objidlen) {
    std::string text;
    char part[16];
    for (size_t i = 0; objid && i < objidlen; ++i) {
        snprintf(part, sizeof part, ".%" PRIu32, objid[i]);
        text += part;
    }
    return text;
}

struct Out {
    u_char **buf;
    size_t *buf_len;
    size_t *out_len;
    int allow;
    bool put(const std::string &s) const { return append(buf, buf_len, out_len, allow, s); }
};

bool print_octet_string(const Out &o, const varlune_varbind *var, const char *units) {
    bool quick = get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
    const u_char *cp = var->val.string;
    size_t len = cp ? var->val_len : 0;
    if (len == 0)
        return o.put("\"\"");
    int format = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT);
    if (format == 0)
        format = VARLUNE_STRING_OUTPUT_GUESS;
    bool hex = format == VARLUNE_STRING_OUTPUT_HEX;
    if (format == VARLUNE_STRING_OUTPUT_GUESS)
        for (size_t i = 0; i < len && !hex; ++i)
            hex = !is_print_or_space(cp[i]);
    if (hex) {
        if (!o.put(quick ? "\"" : "Hex-STRING: "))
            return false;
        if (!sprint_realloc_hexstring(o.buf, o.buf_len, o.out_len, o.allow, cp, len))
            return false;
        if (quick && !o.put("\""))
            return false;
    } else {
        if (!o.put(quick ? "\"" : "STRING: "))
            return false;
        if (!sprint_realloc_asciistring(o.buf, o.buf_len, o.out_len, o.allow, cp, len))
            return false;
        if (quick && !o.put("\""))
            return false;
    }
    return o.put(units_text(units));
}

bool print_timeticks(const Out &o, const varlune_varbind *var, const char *units) {
    uint32_t ticks = u32_of(var);
    char num[16];
    snprintf(num, sizeof num, "%" PRIu32, ticks);
    if (get_bool(VARLUNE_DS_LIB_NUMERIC_TIMETICKS))
        return o.put(num);
    if (!get_bool(VARLUNE_DS_LIB_QUICK_PRINT) && !o.put(std::string("Timeticks: (") + num + ") "))
        return false;
    char up[VARLUNE_UPTIME_STRING_SIZE];
    return o.put(uptime_string(ticks, up)) && o.put(units_text(units));
}

} // namespace

extern "C" {

int sprint_realloc_hexstring(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                             const u_char *cp, size_t len) {
    try {
        Out o{buf, buf_len, out_len, allow_realloc};
        int per_line = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH);
        size_t line = per_line > 0 ? size_t(per_line) : len;
        bool with_text = get_bool(VARLUNE_DS_LIB_PRINT_HEX_TEXT);
        for (size_t start = 0; start < len; start += line) {
            if (start > 0 && !o.put("\n"))
                return 0;
            size_t end = start + line < len ? start + line : len;
            std::string text;
            char hex[4];
            for (size_t i = start; i < end; ++i) {
                snprintf(hex, sizeof hex, "%02X ", cp[i]);
                text += hex;
            }
            if (with_text) {
                text += "  [";
                for (size_t i = start; i < end; ++i)
                    text += is_print_or_space(cp[i]) ? char(cp[i]) : '.';
                text += "]";
            }
            if (!o.put(text))
                return 0;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int sprint_realloc_asciistring(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const u_char *cp, size_t len) {
    try {
        std::string text;
        text.reserve(len);
        for (size_t i = 0; i < len; ++i) {
            u_char c = cp[i];
            if (is_print_or_space(c)) {
                if (c == '\\' || c == '"')
                    text += '\\';
                text += char(c);
            } else {
                text += '.';
            }
        }
        return append(buf, buf_len, out_len, allow_realloc, text) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void varlune_sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  int *buf_overflow, const oid *objid, size_t objidlen) {
    try {
        if (buf_overflow && *buf_overflow)
            return;
        const int format = oid_output_format();
        if (format < VARLUNE_OID_OUTPUT_SUFFIX || format > VARLUNE_OID_OUTPUT_NUMERIC)
            return;
        if (!append(buf, buf_len, out_len, allow_realloc, dotted(objid, objidlen)) && buf_overflow)
            *buf_overflow = 1;
    } catch (...) {
        if (buf_overflow)
            *buf_overflow = 1;
    }
}

struct mib_tree_node *varlune_sprint_realloc_objid_tree(u_char **buf, size_t *buf_len,
                                                        size_t *out_len, int allow_realloc,
                                                        int *buf_overflow, const oid *objid,
                                                        size_t objidlen) {
    try {
        if (buf_overflow && *buf_overflow)
            return nullptr;
        // No module is parsed into the tree yet, so no label is known: the walk
        // ends at once and the whole OID is finished numerically. Cutting to
        // the suffix or module form then has no label to cut at.
        std::string text = dotted(objid, objidlen);
        switch (oid_output_format()) {
        case VARLUNE_OID_OUTPUT_SUFFIX:
        case VARLUNE_OID_OUTPUT_MODULE:
        case VARLUNE_OID_OUTPUT_FULL:
        case VARLUNE_OID_OUTPUT_NUMERIC:
            break;
        case VARLUNE_OID_OUTPUT_UCD: {
            // The standard prefix and the dot after it are left out; the
            // symbolic prefixes of the table cannot match a numeric text.
            const std::string prefix = varlune::mib::standard_prefix();
            if (prefix.size() < text.size() && text.compare(0, prefix.size(), prefix) == 0)
                text.erase(0, prefix.size() + 1);
            break;
        }
        default:
            return nullptr;
        }
        if (!append(buf, buf_len, out_len, allow_realloc, text) && buf_overflow)
            *buf_overflow = 1;
        return nullptr;
    } catch (...) {
        if (buf_overflow)
            *buf_overflow = 1;
        return nullptr;
    }
}

int sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const oid *objid, size_t objidlen) {
    int overflow = 0;
    varlune_sprint_realloc_objid_tree(buf, buf_len, out_len, allow_realloc, &overflow, objid,
                                      objidlen);
    return overflow ? 0 : 1;
}

char *uptime_string(uint32_t timeticks, char *buf) {
    try {
        if (!buf)
            return nullptr;
        if (get_bool(VARLUNE_DS_LIB_NUMERIC_TIMETICKS)) {
            snprintf(buf, VARLUNE_UPTIME_STRING_SIZE, "%" PRIu32, timeticks);
            return buf;
        }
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

int sprint_realloc_by_type(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const varlune_varbind *var, const struct mib_enum_list *enums,
                           const char *hint, const char *units) {
    try {
        (void)hint;
        if (!var)
            return 0;
        Out o{buf, buf_len, out_len, allow_realloc};
        bool quick = get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
        char num[64];
        auto prefixed = [&](const char *prefix, const std::string &body, bool with_units) {
            std::string text = quick ? std::string() : std::string(prefix);
            text += body;
            if (with_units)
                text += units_text(units);
            return o.put(text) ? 1 : 0;
        };
        switch (var->type) {
        case ASN_INTEGER: {
            int32_t v = var->val.integer && var->val_len >= 4 ? *var->val.integer : 0;
            for (const mib_enum_list *e = enums; e; e = e->next)
                if (e->value == v && !get_bool(VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM)) {
                    std::string body = e->label ? e->label : "";
                    if (!quick) {
                        snprintf(num, sizeof num, "(%" PRId32 ")", v);
                        body += num;
                    }
                    return prefixed("INTEGER: ", body, true);
                }
            snprintf(num, sizeof num, "%" PRId32, v);
            return prefixed("INTEGER: ", num, true);
        }
        case ASN_UINTEGER:
            snprintf(num, sizeof num, "%" PRIu32, u32_of(var));
            return o.put(std::string(num) + units_text(units)) ? 1 : 0;
        case ASN_GAUGE:
            snprintf(num, sizeof num, "%" PRIu32, u32_of(var));
            return prefixed("Gauge32: ", num, true);
        case ASN_COUNTER:
            snprintf(num, sizeof num, "%" PRIu32, u32_of(var));
            return prefixed("Counter32: ", num, true);
        case ASN_TIMETICKS:
            return print_timeticks(o, var, units) ? 1 : 0;
        case ASN_OCTET_STR:
            return print_octet_string(o, var, units) ? 1 : 0;
        case ASN_BIT_STR: {
            if (quick)
                return o.put("\"") &&
                               (!var->val.bitstring ||
                                sprint_realloc_hexstring(buf, buf_len, out_len, allow_realloc,
                                                         var->val.bitstring, var->val_len)) &&
                               o.put("\"")
                           ? 1
                           : 0;
            if (!o.put("BITS: "))
                return 0;
            if (var->val.bitstring &&
                !sprint_realloc_hexstring(buf, buf_len, out_len, allow_realloc, var->val.bitstring,
                                          var->val_len))
                return 0;
            std::string bits;
            for (size_t i = 0; var->val.bitstring && i < var->val_len; ++i)
                for (int b = 0; b < 8; ++b)
                    if (var->val.bitstring[i] & (0x80 >> b)) {
                        snprintf(num, sizeof num, "%d ", int(i * 8) + b);
                        bits += num;
                    }
            return o.put(bits) ? 1 : 0;
        }
        case ASN_NULL:
            return o.put("NULL") ? 1 : 0;
        case ASN_OBJECT_ID: {
            if (!quick && !o.put("OID: "))
                return 0;
            size_t count = var->val.objid ? var->val_len / sizeof(oid) : 0;
            if (!sprint_realloc_objid(buf, buf_len, out_len, allow_realloc, var->val.objid, count))
                return 0;
            return o.put(units_text(units)) ? 1 : 0;
        }
        case ASN_IPADDRESS: {
            const u_char *ip = var->val.string;
            if (ip && var->val_len >= 4)
                snprintf(num, sizeof num, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
            else
                num[0] = '\0';
            return prefixed("IpAddress: ", num, false);
        }
        case ASN_OPAQUE:
            if (!quick && !o.put("OPAQUE: "))
                return 0;
            if (var->val.string && !sprint_realloc_hexstring(buf, buf_len, out_len, allow_realloc,
                                                             var->val.string, var->val_len))
                return 0;
            return o.put(units_text(units)) ? 1 : 0;
        case ASN_COUNTER64:
        case ASN_OPAQUE_COUNTER64:
        case ASN_OPAQUE_I64:
        case ASN_OPAQUE_U64: {
            std::string text;
            if (!quick) {
                if (var->type != ASN_COUNTER64)
                    text += "Opaque: ";
                text += var->type == ASN_OPAQUE_I64   ? "Int64: "
                        : var->type == ASN_OPAQUE_U64 ? "UInt64: "
                                                      : "Counter64: ";
            }
            uint64_t v = u64_of(var);
            if (var->type == ASN_OPAQUE_I64)
                snprintf(num, sizeof num, "%" PRId64, int64_t(v));
            else
                snprintf(num, sizeof num, "%" PRIu64, v);
            return o.put(text + num + units_text(units)) ? 1 : 0;
        }
        case ASN_OPAQUE_FLOAT:
        case ASN_OPAQUE_DOUBLE: {
            double v = 0;
            if (var->type == ASN_OPAQUE_FLOAT && var->val.floatVal && var->val_len >= sizeof(float))
                v = double(*var->val.floatVal);
            else if (var->type == ASN_OPAQUE_DOUBLE && var->val.doubleVal &&
                     var->val_len >= sizeof(double))
                v = *var->val.doubleVal;
            // "%f" of a double can run to hundreds of characters.
            char text[400]; // the longest "%f" of a double is 317 characters
            snprintf(text, sizeof text, "%f", v);
            std::string body = text;
            return prefixed("Opaque: Float: ", body, true);
        }
        default:
            VARLUNE_DEBUGMSGTL("sprint_by_type", "bad type: %d\n", var->type);
            return o.put("Variable has bad type") ? 1 : 0;
        }
    } catch (...) {
        return 0;
    }
}

int sprint_realloc_value(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const oid *, size_t, const varlune_varbind *variable) {
    try {
        if (!variable)
            return 0;
        Out o{buf, buf_len, out_len, allow_realloc};
        switch (variable->type) {
        case SNMP_NOSUCHOBJECT:
            return o.put("No Such Object available on this agent at this OID") ? 1 : 0;
        case SNMP_NOSUCHINSTANCE:
            return o.put("No Such Instance currently exists at this OID") ? 1 : 0;
        case SNMP_ENDOFMIBVIEW:
            return o.put("No more variables left in this MIB View (It is past the end of the MIB "
                         "tree)")
                       ? 1
                       : 0;
        default:
            return sprint_realloc_by_type(buf, buf_len, out_len, allow_realloc, variable, nullptr,
                                          nullptr, nullptr);
        }
    } catch (...) {
        return 0;
    }
}

int sprint_realloc_variable(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                            const oid *objid, size_t objidlen, const varlune_varbind *variable) {
    try {
        if (!sprint_realloc_objid(buf, buf_len, out_len, allow_realloc, objid, objidlen))
            return 0;
        if (get_bool(VARLUNE_DS_LIB_PRINT_BARE_VALUE)) {
            *out_len = 0;
            if (buf && *buf)
                (*buf)[0] = '\0';
        } else {
            const char *sep = get_bool(VARLUNE_DS_LIB_QUICKE_PRINT)  ? " = "
                              : get_bool(VARLUNE_DS_LIB_QUICK_PRINT) ? " "
                                                                     : " = ";
            if (!append(buf, buf_len, out_len, allow_realloc, sep))
                return 0;
        }
        return sprint_realloc_value(buf, buf_len, out_len, allow_realloc, objid, objidlen,
                                    variable);
    } catch (...) {
        return 0;
    }
}

char *parse_octet_hint_value(const char *, const char *value, u_char **new_val, int *new_val_len) {
    // Display hints come from MIB nodes, and this build has none: the text
    // is refused at its start so that callers fall back to the plain bytes.
    if (new_val)
        *new_val = nullptr;
    if (new_val_len)
        *new_val_len = 0;
    return const_cast<char *>(value ? value : "");
}

} // extern "C"
