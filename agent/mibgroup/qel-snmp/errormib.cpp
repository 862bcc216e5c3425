// The error group (1.3.6.1.4.1.2021.101): the last error a module recorded,
// shown for 600 seconds, a newer error of lower priority not hiding a recent
// one of higher priority.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/system.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

namespace host = varlune::agent::host_checks;

constexpr oid kErrorsOid[] = {1, 3, 6, 1, 4, 1, 2021, 101};
constexpr time_t kRecentSeconds = 600;
constexpr size_t kTextSize = 1024;
constexpr size_t kAnswerSize = 300;

enum : u_char { kIndex = 1, kNames = 2, kErrorFlag = 100, kErrorMessage = 101 };

char error_text[kTextSize];
int32_t error_priority = 0;
int64_t error_time = 0;

char answer[kAnswerSize];
int32_t long_answer;

bool recent() {
    return static_cast<int64_t>(host::now()) - error_time <= kRecentSeconds;
}

u_char *var_extensible_errors(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                              size_t *var_len, WriteMethod **write_method) {
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    switch (vp->magic) {
    case kIndex:
        long_answer = static_cast<int32_t>(name[*length - 1]);
        return reinterpret_cast<u_char *>(&long_answer);
    case kNames:
        varlune_strlcpy(answer, "snmp", sizeof answer);
        break;
    case kErrorFlag:
        long_answer = recent() ? 1 : 0;
        return reinterpret_cast<u_char *>(&long_answer);
    case kErrorMessage:
        if (recent())
            varlune_strlcpy(answer, error_text, sizeof answer);
        else
            answer[0] = '\0';
        break;
    default:
        return nullptr;
    }
    *var_len = std::strlen(answer);
    return reinterpret_cast<u_char *>(answer);
}

} // namespace

extern "C" {

void errormib_set_error(const char *text, int priority) noexcept {
    if (!text)
        return;
    if (error_priority > priority && recent())
        return;
    varlune_strlcpy(error_text, text, sizeof error_text);
    error_priority = priority;
    error_time = static_cast<int64_t>(host::now());
}

void errormib_set_perror(const char *prefix) noexcept {
    const int error = errno;
    snmp_log_perror(prefix);
    char text[kTextSize];
    std::snprintf(text, sizeof text, "%s:  %s", prefix ? prefix : "", std::strerror(error));
    errormib_set_error(text, 5);
}

void init_errormib(void) noexcept {
    error_text[0] = '\0';
    error_priority = 0;
    error_time = 0;
    static VARLUNE_OLD_API_VAR_DECL(1) variables[] = {
        {kIndex, ASN_INTEGER, 1, var_extensible_errors, 1, {kIndex}},
        {kNames, ASN_OCTET_STR, 1, var_extensible_errors, 1, {kNames}},
        {kErrorFlag, ASN_INTEGER, 1, var_extensible_errors, 1, {kErrorFlag}},
        {kErrorMessage, ASN_OCTET_STR, 1, var_extensible_errors, 1, {kErrorMessage}},
    };
    if (register_mib_variables(
            "qel-snmp/errormib", reinterpret_cast<varlune_old_api_var *>(variables),
            sizeof variables[0], sizeof variables / sizeof variables[0], kErrorsOid,
            sizeof kErrorsOid / sizeof kErrorsOid[0]) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "qel-snmp/errormib");
}

} // extern "C"
