// The matchers of old-style value functions (a scalar, a one-index table),
// dotted OIDs and words of a line, and the version group's write methods.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>

#include "agent_daemon.h"
#include "mibgroup/util_funcs/util_funcs_internal.h"

namespace varlune::agent {
time_t exec_cache_time = 0;
}

namespace {

constexpr oid max_subid = 0xffffffffu;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The integer of a write method's value: false when it is not one.
bool integer_value(const u_char *val, u_char type, size_t len, int32_t *out) {
    if (type != ASN_INTEGER) {
        snmp_log(LOG_NOTICE, "Wrong type != int\n");
        return false;
    }
    if (!val || len != sizeof(int32_t))
        return false;
    std::memcpy(out, val, sizeof *out);
    return true;
}

} // namespace

extern "C" {

int header_generic(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                   WriteMethod **write_method) noexcept {
    if (!vp || !name || !length || vp->namelen >= VARLUNE_MAX_OID_LEN)
        return -1;
    oid candidate[VARLUNE_MAX_OID_LEN];
    const size_t candidate_len = size_t{vp->namelen} + 1;
    std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
    candidate[vp->namelen] = 0;

    VARLUNE_DEBUGMSGTL("util_funcs", "header_generic: ");
    VARLUNE_DEBUGMSGOID("util_funcs", name, *length);
    VARLUNE_DEBUGMSG("util_funcs", " exact=%d\n", exact);

    const int result = snmp_oid_compare(name, *length, candidate, candidate_len);
    VARLUNE_DEBUGMSGTL("util_funcs", "  result: %d\n", result);
    if ((exact && result != 0) || (!exact && result >= 0))
        return -1;
    std::memcpy(name, candidate, candidate_len * sizeof(oid));
    *length = candidate_len;
    if (write_method)
        *write_method = nullptr;
    if (var_len)
        *var_len = sizeof(int32_t);
    return 0;
}

int header_single_index_table(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                              size_t *var_len, WriteMethod **write_method, int max) noexcept {
    auto fail = [&] {
        if (var_len)
            *var_len = 0;
        return -1;
    };
    if (!vp || !name || !length || vp->namelen >= VARLUNE_MAX_OID_LEN)
        return fail();
    const size_t base = vp->namelen;
    const size_t common = *length < base ? *length : base;
    int result = 0;
    for (size_t i = 0; i < common && result == 0; ++i)
        if (name[i] != vp->name[i])
            result = name[i] < vp->name[i] ? -1 : 1;

    if (result > 0)
        return fail();
    if (exact && (result != 0 || *length != base + 1))
        return fail();

    oid index;
    if (*length <= base || result < 0) {
        index = 1;
    } else {
        index = name[base];
        if (!exact) {
            // Nothing follows the largest index: answering it again would
            // hand a walker the OID it asked from.
            if (index == max_subid)
                return fail();
            ++index;
        }
    }
    if (index == 0 || (max >= 0 && index > static_cast<oid>(max)))
        return fail();
    std::memcpy(name, vp->name, base * sizeof(oid));
    name[base] = index;
    *length = base + 1;
    if (write_method)
        *write_method = nullptr;
    if (var_len)
        *var_len = sizeof(int32_t);
    return 0;
}

void format_oid_dotted(char *text, const oid *name, size_t length) noexcept {
    if (!text)
        return;
    *text = '\0';
    char *at = text;
    for (size_t i = 0; i < length; ++i)
        at += std::sprintf(at, ".%lu", static_cast<unsigned long>(name[i]));
}

int parse_dotted_oid(const char *text, oid *name, size_t capacity) noexcept {
    if (!text)
        return 0;
    if (*text == '.')
        ++text;
    size_t count = 0;
    while (is_digit(*text)) {
        if (count == capacity)
            return -1;
        uint64_t value = 0;
        while (is_digit(*text)) {
            value = value * 10 + static_cast<uint64_t>(*text - '0');
            if (value > max_subid)
                return -1;
            ++text;
        }
        name[count++] = static_cast<oid>(value);
        if (*text == '.')
            ++text;
    }
    return static_cast<int>(count);
}

const char *line_field_at(const char *line, int n) noexcept {
    if (!line || n == 0 || n < -1)
        return nullptr;
    const char *last = nullptr;
    int seen = 0;
    for (const char *p = line; *p;) {
        while (*p && is_blank(*p))
            ++p;
        if (!*p)
            break;
        last = p;
        if (++seen == n)
            return p;
        while (*p && !is_blank(*p))
            ++p;
    }
    return n == -1 ? last : nullptr;
}

int exec_cache_clear_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                           u_char *, oid *, size_t) noexcept {
    int32_t value = 0;
    if (!integer_value(var_val, var_val_type, var_val_len, &value))
        return var_val_type != ASN_INTEGER ? SNMP_ERR_WRONGTYPE : SNMP_ERR_WRONGLENGTH;
    if (value == 1 && action == MODE_SET_COMMIT)
        varlune::agent::exec_cache_time = 0;
    return SNMP_ERR_NOERROR;
}

int agent_restart_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                        u_char *, oid *, size_t) noexcept {
    int32_t value = 0;
    if (!integer_value(var_val, var_val_type, var_val_len, &value))
        return var_val_type != ASN_INTEGER ? SNMP_ERR_WRONGTYPE : SNMP_ERR_WRONGLENGTH;
    // The main loop reads the configuration again, as for SIGHUP: no signal
    // is raised, since none of the usual numbers would leave the agent alive.
    if (value == 1 && action == MODE_SET_COMMIT)
        varlune::agent::request_reconfigure();
    return SNMP_ERR_NOERROR;
}

} // extern "C"
