// The load averages (laTable, 1.3.6.1.4.1.2021.10): the host's 1, 5 and 15
// minute loads against limits that come from "load" lines, from a SET of
// laConfig, or from the persistent "pload" line that keeps a SET limit.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

namespace host = varlune::agent::host_checks;

constexpr oid kEntryOid[] = {1, 3, 6, 1, 4, 1, 2021, 10, 1};
constexpr size_t kAnswerSize = 300;
constexpr size_t kConfigMaxLength = 8;
constexpr double kLimitMax = 65536.0;
constexpr int kMinutes[3] = {1, 5, 15};

enum : u_char {
    kIndex = 1,
    kNames = 2,
    kLoad = 3,
    kConfig = 4,
    kLoadInt = 5,
    kLoadFloat = 6,
    kErrorFlag = 100,
    kErrorMessage = 101,
};

// 0 means no limit.
double limits[3] = {0, 0, 0};
// Below 0: the limits came from a "load" line and cannot be written; above
// 0: persistent lines were read or a SET changed a limit, so they are
// stored; 0 otherwise.
int persistence = 0;

char answer[kAnswerSize];
int32_t long_answer;
float float_answer;

// "%.2f" whatever the locale.
std::string two_decimals(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return "0.00";
    return std::string(buf, r.ptr);
}

// A decimal number in the "C" format at the start of text: false when none
// is there or it is not finite. *end is where it stops.
bool read_number(const char *text, const char *last, double *value, const char **end) {
    const char *at = text;
    if (at < last && *at == '+')
        ++at;
    const auto r = std::from_chars(at, last, *value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(*value))
        return false;
    *end = r.ptr;
    return true;
}

void loadave_free_config() {
    // As at start: no limits, and writable again once no "load" line is left.
    limits[0] = limits[1] = limits[2] = 0;
    persistence = 0;
}

void loadave_parse_config(const char *token, char *cptr) {
    const char *at = skip_white_const(cptr);
    // The reader refuses a line with nothing after its token; a line that
    // still has no word has no first limit for the others to repeat.
    if (!at || !*at)
        return;
    if (std::strcmp(token, "pload") == 0) {
        if (persistence < 0) {
            snmp_log(LOG_WARNING, "ignoring attempted override of read-only load\n");
            return;
        }
        ++persistence;
    } else {
        if (persistence > 0)
            snmp_log(LOG_WARNING, "ignoring attempted override of read-only load\n");
        persistence = -1;
    }
    for (int i = 0; i < 3; ++i) {
        if (at && *at) {
            // A word that is not a number is no limit.
            double value = 0;
            const char *end = nullptr;
            const char *word_end = skip_not_white_const(at);
            if (!word_end)
                word_end = at + std::strlen(at);
            if (!read_number(at, word_end, &value, &end) || value < 0)
                value = 0;
            limits[i] = value;
            at = skip_white_const(word_end);
        } else {
            limits[i] = limits[i - 1];
        }
    }
}

int loadave_store(int, int, void *, void *) {
    if (persistence <= 0)
        return SNMPERR_SUCCESS;
    char line[512];
    std::snprintf(line, sizeof line, "pload %s %s %s", two_decimals(limits[0]).c_str(),
                  two_decimals(limits[1]).c_str(), two_decimals(limits[2]).c_str());
    orvand_store_config_line(line);
    return SNMPERR_SUCCESS;
}

// The written text as a limit: false when it is not a number from 0 to
// 65536 with nothing after it.
bool written_limit(const u_char *val, size_t len, double *limit) {
    char text[kConfigMaxLength + 1] = {};
    std::memcpy(text, val, len);
    const char *end = nullptr;
    return read_number(text, text + len, limit, &end) && end == text + len && *limit >= 0 &&
           *limit <= kLimitMax;
}

int write_laConfig(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                   oid *name, size_t name_len) {
    double limit = 0;
    switch (action) {
    case MODE_SET_RESERVE1:
        if (var_val_type != ASN_OCTET_STR) {
            VARLUNE_DEBUGMSGTL("qel-snmp/loadave", "write to laConfig not ASN_OCTET_STR\n");
            return SNMP_ERR_WRONGTYPE;
        }
        if (var_val_len == 0 || var_val_len > kConfigMaxLength) {
            VARLUNE_DEBUGMSGTL("qel-snmp/loadave", "write to laConfig: bad length\n");
            return SNMP_ERR_WRONGLENGTH;
        }
        if (persistence < 0)
            return SNMP_ERR_NOTWRITABLE;
        break;
    case MODE_SET_RESERVE2:
        if (!written_limit(var_val, var_val_len, &limit)) {
            VARLUNE_DEBUGMSGTL("qel-snmp/loadave", "write to laConfig: invalid value\n");
            return SNMP_ERR_WRONGVALUE;
        }
        break;
    case MODE_SET_COMMIT: {
        // Read again from this varbind's own value: a module-wide slot
        // between the phases would give every row of one SET the value of
        // the last.
        const oid index = name && name_len > 0 ? name[name_len - 1] : 0;
        if (index >= 1 && index <= 3 && written_limit(var_val, var_val_len, &limit)) {
            limits[index - 1] = limit;
            persistence = 1;
        }
        break;
    }
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

u_char *text_answer(const char *text, size_t *var_len) {
    varlune_strlcpy(answer, text, sizeof answer);
    *var_len = std::strlen(answer);
    return reinterpret_cast<u_char *>(answer);
}

u_char *var_extensible_loadave(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                               size_t *var_len, WriteMethod **write_method) {
    if (header_single_index_table(vp, name, length, exact, var_len, write_method, 3) != 0)
        return nullptr;
    const oid index = name[*length - 1];
    if (index < 1 || index > 3)
        return nullptr;
    const size_t row = index - 1;
    switch (vp->magic) {
    case kIndex:
        long_answer = static_cast<int32_t>(index);
        return reinterpret_cast<u_char *>(&long_answer);
    case kNames: {
        char text[16];
        std::snprintf(text, sizeof text, "Load-%d", kMinutes[row]);
        return text_answer(text, var_len);
    }
    default:
        break;
    }
    // The write method is named before the load is asked for, so that a
    // SET reaches it even where the host gives no load.
    if (vp->magic == kConfig)
        *write_method = write_laConfig;
    double loads[3] = {0, 0, 0};
    if (host::load_average_source(loads) != 0)
        return nullptr;
    const double load = std::isfinite(loads[row]) ? loads[row] : 0;
    const bool too_high = limits[row] != 0 && load >= limits[row];
    switch (vp->magic) {
    case kLoad:
        return text_answer(two_decimals(load).c_str(), var_len);
    case kConfig:
        return text_answer(two_decimals(limits[row]).c_str(), var_len);
    case kLoadInt: {
        const double hundredths = load * 100;
        long_answer = hundredths >= static_cast<double>(INT32_MAX) ? INT32_MAX
                      : hundredths <= static_cast<double>(INT32_MIN)
                          ? INT32_MIN
                          : static_cast<int32_t>(hundredths);
        return reinterpret_cast<u_char *>(&long_answer);
    }
    case kLoadFloat:
        float_answer = static_cast<float>(load);
        *var_len = sizeof float_answer;
        return reinterpret_cast<u_char *>(&float_answer);
    case kErrorFlag:
        long_answer = too_high ? 1 : 0;
        return reinterpret_cast<u_char *>(&long_answer);
    case kErrorMessage:
        answer[0] = '\0';
        if (too_high)
            std::snprintf(answer, sizeof answer, "%d min Load Average too high (= %s)",
                          kMinutes[row], two_decimals(load).c_str());
        *var_len = std::strlen(answer);
        return reinterpret_cast<u_char *>(answer);
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

void init_loadave(void) noexcept {
    limits[0] = limits[1] = limits[2] = 0;
    persistence = 0;
    static VARLUNE_OLD_API_VAR_DECL(1) variables[] = {
        {kIndex, ASN_INTEGER, 1, var_extensible_loadave, 1, {kIndex}},
        {kNames, ASN_OCTET_STR, 1, var_extensible_loadave, 1, {kNames}},
        {kLoad, ASN_OCTET_STR, 1, var_extensible_loadave, 1, {kLoad}},
        {kConfig, ASN_OCTET_STR, 2, var_extensible_loadave, 1, {kConfig}},
        {kLoadInt, ASN_INTEGER, 1, var_extensible_loadave, 1, {kLoadInt}},
        {kLoadFloat, ASN_OPAQUE_FLOAT, 1, var_extensible_loadave, 1, {kLoadFloat}},
        {kErrorFlag, ASN_INTEGER, 1, var_extensible_loadave, 1, {kErrorFlag}},
        {kErrorMessage, ASN_OCTET_STR, 1, var_extensible_loadave, 1, {kErrorMessage}},
    };
    if (register_mib_variables(
            "qel-snmp/loadave", reinterpret_cast<varlune_old_api_var *>(variables),
            sizeof variables[0], sizeof variables / sizeof variables[0], kEntryOid,
            sizeof kEntryOid / sizeof kEntryOid[0]) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "qel-snmp/loadave");
    orvand_register_config_handler("load", loadave_parse_config, loadave_free_config,
                                   "max1 [max5] [max15]");
    orvand_register_config_handler("pload", loadave_parse_config, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, loadave_store, nullptr);
}

} // extern "C"
