// The version group (1.3.6.1.4.1.2021.100): the agent's version texts and
// the current time, and integers whose SETs clear the exec output cache,
// re-read the configuration, restart the agent, save its persistent data or
// switch its debug output.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/snmp_api.h>
#include <varlune/system.h>

#include "agent_daemon.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

namespace host = varlune::agent::host_checks;

// The enum's numbers are appended to this root, so kTag is answered at 1.3.6.1.4.1.2021.100.2.0.
constexpr oid kVersionOid[] = {1, 3, 6, 1, 4, 1, 2021, 100};
// Texts longer than 299 bytes are cut to leave room for the terminating 0 byte.
constexpr size_t kAnswerSize = 300;
constexpr size_t kExtraSize = 1024;

// Each number serves twice: as the magic that var_extensible_version switches on and as the last
// sub-identifier in the registration. Changing one therefore moves the object in the tree.
enum : u_char {
    kIndex = 1,
    kTag = 2,
    kDate = 3,
    kCurrentTime = 4,
    kIdent = 5,
    kExtraText = 6,
    kClearCache = 10,
    kUpdateConfig = 11,
    kRestartAgent = 12,
    kSavePersistent = 13,
    kDebugging = 20,
};

// The variable method returns an address, so its text has to outlive the call. The next text
// answer overwrites this one.
char answer[kAnswerSize];
// A further version text; nothing fills it.
char extra_text[kExtraSize];
int32_t long_answer;

// The value of an INTEGER write: false (and *error set) for another type.
bool integer_written(const u_char *val, u_char type, size_t len, int32_t *value, int *error) {
    if (type != ASN_INTEGER) {
        *error = SNMP_ERR_WRONGTYPE;
        return false;
    }
    // The length must match exactly, because the copy below always reads four bytes.
    if (!val || len != sizeof(int32_t)) {
        *error = SNMP_ERR_WRONGLENGTH;
        return false;
    }
    // Copied as bytes, since val is a plain byte pointer with no promise of int32_t alignment.
    std::memcpy(value, val, sizeof *value);
    return true;
}

// Runs once per SET phase and checks the value in whichever phase arrives. Only COMMIT with
// exactly 1 has an effect; another integer, such as 0 or 2, is accepted and does nothing.
int update_config_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                        u_char *, oid *, size_t) {
    int32_t value = 0;
    int error = 0;
    if (var_val_type != ASN_INTEGER)
        snmp_log(LOG_ERR, "Wrong type != int\n");
    if (!integer_written(var_val, var_val_type, var_val_len, &value, &error))
        return error;
    // The main loop reads the configuration again once this request is
    // answered: freeing it here would free registrations (pass, proxy,
    // tables of directives) that other varbinds of the same request are
    // still being handled by.
    if (action == MODE_SET_COMMIT && value == 1)
        varlune::agent::request_reconfigure();
    return SNMP_ERR_NOERROR;
}

// Unlike update_config_write, this does not look at the number: an integer of the right length
// triggers the save at COMMIT, 0 included.
int save_persistent_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                          u_char *, oid *, size_t) {
    int32_t value = 0;
    int error = 0;
    if (var_val_type != ASN_INTEGER)
        VARLUNE_DEBUGMSGTL("versioninfo", "Wrong type != int\n");
    if (!integer_written(var_val, var_val_type, var_val_len, &value, &error))
        return error;
    // Waiting for COMMIT means a SET refused in an earlier phase writes nothing.
    if (action == MODE_SET_COMMIT)
        snmp_store(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE));
    return SNMP_ERR_NOERROR;
}

int debugging_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                    oid *, size_t) {
    int32_t value = 0;
    int error = 0;
    if (var_val_type != ASN_INTEGER)
        VARLUNE_DEBUGMSGTL("versioninfo", "Wrong type != int\n");
    if (!integer_written(var_val, var_val_type, var_val_len, &value, &error))
        return error;
    // Any non-zero value switches debugging on, so a written 5 reads back as 1.
    if (action == MODE_SET_COMMIT)
        snmp_set_do_debugging(value != 0 ? 1 : 0);
    return SNMP_ERR_NOERROR;
}

// The length is taken from the copy and not from text, so it stays right after a cut: a 400-byte
// text is answered as 299 bytes.
u_char *text_answer(const char *text, size_t *var_len) {
    varlune_strlcpy(answer, text, sizeof answer);
    *var_len = std::strlen(answer);
    return reinterpret_cast<u_char *>(answer);
}

// The value is kept in a static because the caller receives its address; the next integer answer
// replaces it.
u_char *integer_answer(int32_t value) {
    long_answer = value;
    return reinterpret_cast<u_char *>(&long_answer);
}

u_char *var_extensible_version(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                               size_t *var_len, WriteMethod **write_method) {
    VARLUNE_DEBUGMSGTL("qel-snmp/versioninfo", "var_extensible_version: ");
    VARLUNE_DEBUGMSGOID("qel-snmp/versioninfo", name, *length);
    VARLUNE_DEBUGMSG("qel-snmp/versioninfo", " %d\n", exact);
    // This comes before the switch because it is handed write_method too; the writable cases then
    // put their own method there.
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    switch (vp->magic) {
    case kIndex:
        // The name now ends in the object's number and the instance, here .1.0, so the element two
        // from the end is 1, the index itself.
        return integer_answer(static_cast<int32_t>(name[*length - 2]));
    case kTag:
        return text_answer(varlune_get_version(), var_len);
    case kDate:
        return text_answer("$Date$", var_len);
    case kCurrentTime: {
        const time_t now = host::now();
        // ctime returns null for a time it cannot express, which becomes an empty text. Otherwise
        // it ends in a newline, cut off below: "Thu Jan  1 00:00:00 1970\n" is answered as 24
        // characters.
        const char *text = std::ctime(&now);
        varlune_strlcpy(answer, text ? text : "", sizeof answer);
        answer[std::strcspn(answer, "\n")] = '\0';
        *var_len = std::strlen(answer);
        return reinterpret_cast<u_char *>(answer);
    }
    case kIdent:
        return text_answer("$Id$", var_len);
    case kExtraText:
        *var_len = std::strlen(extra_text);
        return reinterpret_cast<u_char *>(extra_text);
    // This object and the next three are triggers with no state to report, so they read as 0
    // whatever was last written.
    case kClearCache:
        *write_method = exec_cache_clear_write;
        return integer_answer(0);
    case kUpdateConfig:
        *write_method = update_config_write;
        return integer_answer(0);
    case kRestartAgent:
        *write_method = agent_restart_write;
        return integer_answer(0);
    case kSavePersistent:
        *write_method = save_persistent_write;
        return integer_answer(0);
    case kDebugging:
        *write_method = debugging_write;
        return integer_answer(snmp_get_do_debugging() ? 1 : 0);
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

void init_versioninfo(void) noexcept {
    // The rows with 2 in the third field are the ones whose case in var_extensible_version sets a
    // write method; keep the two in step when adding an object.
    static VARLUNE_OLD_API_VAR_DECL(1) variables[] = {
        {kIndex, ASN_INTEGER, 1, var_extensible_version, 1, {kIndex}},
        {kTag, ASN_OCTET_STR, 1, var_extensible_version, 1, {kTag}},
        {kDate, ASN_OCTET_STR, 1, var_extensible_version, 1, {kDate}},
        {kCurrentTime, ASN_OCTET_STR, 1, var_extensible_version, 1, {kCurrentTime}},
        {kIdent, ASN_OCTET_STR, 1, var_extensible_version, 1, {kIdent}},
        {kExtraText, ASN_OCTET_STR, 1, var_extensible_version, 1, {kExtraText}},
        {kClearCache, ASN_INTEGER, 2, var_extensible_version, 1, {kClearCache}},
        {kUpdateConfig, ASN_INTEGER, 2, var_extensible_version, 1, {kUpdateConfig}},
        {kRestartAgent, ASN_INTEGER, 2, var_extensible_version, 1, {kRestartAgent}},
        {kSavePersistent, ASN_INTEGER, 2, var_extensible_version, 1, {kSavePersistent}},
        {kDebugging, ASN_INTEGER, 2, var_extensible_version, 1, {kDebugging}},
    };
    // A failed registration leaves only a debug message, as this function has no way to report it
    // to its caller.
    if (register_mib_variables(
            "qel-snmp/versioninfo", reinterpret_cast<varlune_old_api_var *>(variables),
            sizeof variables[0], sizeof variables / sizeof variables[0], kVersionOid,
            sizeof kVersionOid / sizeof kVersionOid[0]) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "qel-snmp/versioninfo");
}

} // extern "C"
