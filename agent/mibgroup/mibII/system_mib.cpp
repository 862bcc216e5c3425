// The system group (1.3.6.1.2.1.1): description, object identifier, uptime,
// contact, name, location and services, with their directives and the
// persistent lines of values set over SNMP.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "registry.h"
#include "mibgroup/util_funcs/update_handler.h"

namespace {

// Serves the seven scalars of the group, six of them from static variables and the uptime from the
// agent's clock. init_system_mib fills the variables with defaults, registers the objects over
// them, then registers the directive parsers and the callback that saves values. Contact, name and
// location each have a state integer beside the text: parse_text sets it, the update handler is
// given its address, and system_store saves the texts whose state is above 0. Saved lines return
// through the same parsers, under tokens that begin with p.
constexpr size_t kTextSize = 256;
constexpr oid kSystemOid[] = {1, 3, 6, 1, 2, 1, 1};
constexpr size_t kSystemOidLen = sizeof kSystemOid / sizeof kSystemOid[0];
constexpr oid kDefaultObjectId[] = {1, 3, 6, 1, 4, 1, 8072, 3, 2, 13};
constexpr oid kSnmpv2EntityOid[] = {1, 3, 6, 1, 6, 3, 1};

char version_descr[kTextSize] = "unknown";
oid sysObjectID[VARLUNE_MAX_OID_LEN];
// The length in bytes, not in sub-identifiers. The sysObjectID watcher reads it through a pointer,
// so the array and this length must be changed together.
size_t sysObjectIDByteLength = 0;
char sysContact[kTextSize] = "unknown";
char sysName[kTextSize] = "unknown";
char sysLocation[kTextSize] = "unknown";
int32_t sysServices = 72;
// While this is 0, handle_sysServices answers noSuchInstance and the default of 72 is not shown.
int sysServicesConfiged = 0;

// 0 not set, 1 set over SNMP or by a persistent line, -1 set by a
// configuration directive (read-only from then on).
int sysContactSet = 0;
int sysNameSet = 0;
int sysLocationSet = 0;

void default_object_id() {
    std::memcpy(sysObjectID, kDefaultObjectId, sizeof kDefaultObjectId);
    sysObjectIDByteLength = sizeof kDefaultObjectId;
}

void build_defaults() {
    // The fallbacks come first, so that whatever the lookups below cannot supply still has a valid
    // value.
    std::snprintf(version_descr, sizeof version_descr, "%s", "unknown");
    std::snprintf(sysContact, sizeof sysContact, "%s", "unknown");
    std::snprintf(sysName, sizeof sysName, "%s", "unknown");
    std::snprintf(sysLocation, sizeof sysLocation, "%s", "unknown");
    sysServices = 72;
    sysServicesConfiged = 0;
    default_object_id();

    struct utsname uts {};
    if (uname(&uts) == 0) {
        // "Linux %s %s %s %s", cut to the buffer.
        varlune_strlcpy(version_descr, "Linux", sizeof version_descr);
        // Each part is added within the size of the buffer, so a long version string is cut and
        // the text stays terminated. For a node named host with release 6.1.0 the text begins with
        // "Linux host 6.1.0".
        for (const char *part : {uts.nodename, uts.release, uts.version, uts.machine}) {
            varlune_strlcat(version_descr, " ", sizeof version_descr);
            varlune_strlcat(version_descr, part, sizeof version_descr);
        }
    }
    // The buffer starts as zeros and one byte less than its size is offered, so a host name that
    // fills the offered room is still terminated.
    char host[kTextSize] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        std::snprintf(sysName, sizeof sysName, "%s", host);
    // The machine's registered owner, read as 256 bytes.
    if (std::optional<std::string> owner =
            vl_registry_get(vl_registry_hive::local_machine,
                            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner"))
        varlune_strlcpy(sysContact, owner->c_str(), sizeof sysContact);
}

void copy_text(const char *token, const char *value, char *target) {
    // At most 255 characters and the terminator fit. A longer value is reported and the target
    // keeps its old text, rather than a cut one.
    if (std::strlen(value) < kTextSize)
        std::snprintf(target, kTextSize, "%s", value);
    else
        varlune_config_error("%s token too long (must be < %lu):\n\t%s", token,
                             static_cast<unsigned long>(kTextSize), value);
}

// What a persistent line holds after its token: the text itself, or, where
// the line reader would change it (blanks at either end, nothing at all, a
// leading quote, "#" or "0x"), the text as read_config_save_octet_string
// writes it.
bool written_as_octet_string(const char *value) {
    const size_t len = std::strlen(value);
    // The empty text has to be settled first, because value[len - 1] needs at least one character.
    return len == 0 || value[0] == ' ' || value[len - 1] == ' ' || value[0] == '"' ||
           value[0] == '\'' || value[0] == '#' ||
           (value[0] == '0' && (value[1] == 'x' || value[1] == 'X'));
}

// Handles both kinds of line and tells them apart by the first letter of the token: psysname is a
// persistent line, sysname a directive. A persistent line is refused once a directive has set the
// state to -1; otherwise it sets the state to 1, so that system_store writes the value out again.
// A directive leaves the state at -1, and its value goes on to copy_text.
void parse_text(const char *token, const char *value, const char *object, char *target,
                int *isset) {
    if (token[0] == 'p') {
        if (*isset < 0) {
            snmp_log(LOG_WARNING, "ignoring attempted override of read-only %s.0\n", object);
            return;
        }
        *isset = 1;
        // Lines in the saved form are read back octet for octet; lines of
        // older files hold the bare text.
        if (value[0] == '"' || (value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))) {
            char text[kTextSize] = {};
            u_char *into = reinterpret_cast<u_char *>(text);
            size_t room = sizeof text;
            char line[2 * kTextSize + 8];
            varlune_strlcpy(line, value, sizeof line);
            read_config_read_octet_string(line, &into, &room);
            // After the read, room holds the number of bytes decoded. A 0 counts as a result only
            // for the two spellings of an empty text, a pair of double quotes and a bare 0x; in
            // other cases the line is taken as plain text below.
            if (room > 0 || std::strcmp(value, "\"\"") == 0 || std::strcmp(value, "0x") == 0) {
                text[sizeof text - 1] = '\0';
                copy_text(token, text, target);
                return;
            }
        }
    } else {
        if (*isset > 0)
            snmp_log(LOG_WARNING, "ignoring attempted override of read-only %s.0\n", object);
        *isset = -1;
    }
    copy_text(token, value, target);
}

// The description has no state integer: no persistent token leads here, and its object is
// registered read-only.
void parse_sysdescr(const char *token, char *cptr) {
    copy_text(token, cptr != nullptr ? cptr : "", version_descr);
}
void parse_location(const char *token, char *cptr) {
    parse_text(token, cptr != nullptr ? cptr : "", "sysLocation", sysLocation, &sysLocationSet);
}
void parse_contact(const char *token, char *cptr) {
    parse_text(token, cptr != nullptr ? cptr : "", "sysContact", sysContact, &sysContactSet);
}
void parse_name(const char *token, char *cptr) {
    parse_text(token, cptr != nullptr ? cptr : "", "sysName", sysName, &sysNameSet);
}

// Any sysservices line makes the object visible, even one without an argument, which gives the
// value 0.
void parse_sysservices(const char *, char *cptr) {
    sysServices = cptr != nullptr ? static_cast<int32_t>(std::atoi(cptr)) : 0;
    sysServicesConfiged = 1;
}

void parse_sysobjectid(const char *, char *cptr) {
    // Goes in as the room in sub-identifiers and comes back as the number read, which is turned
    // into bytes at the end. read_objid writes straight into the live array, so after a failure
    // the default is put back whole instead of leaving whatever the parse had written.
    size_t len = VARLUNE_MAX_OID_LEN;
    if (cptr == nullptr || read_objid(cptr, sysObjectID, &len) == 0) {
        varlune_config_error("sysobjectid token not a parsable OID:\n\t%s",
                             cptr != nullptr ? cptr : "");
        default_object_id();
        return;
    }
    sysObjectIDByteLength = len * sizeof(oid);
}

int system_store(int, int, void *, void *) {
    struct persistent {
        const char *format;
        const char *value;
        int state;
    };
    const persistent lines[] = {
        {"psyslocation %s", sysLocation, sysLocationSet},
        {"psyscontact %s", sysContact, sysContactSet},
        {"psysname %s", sysName, sysNameSet},
    };
    for (const persistent &p : lines) {
        // State 0 is a built-in default and -1 comes from a directive, which the configuration
        // file supplies again at the next start. Neither belongs in the persistent file.
        if (p.state <= 0)
            continue;
        // A saved text can take two characters per byte. The longest one, 255 bytes in hex with
        // the 0x prefix and the terminator, needs 513 characters of these 520.
        char saved[2 * kTextSize + 8];
        const char *text = p.value;
        if (written_as_octet_string(p.value)) {
            read_config_save_octet_string(saved, reinterpret_cast<const u_char *>(p.value),
                                          std::strlen(p.value));
            text = saved;
        }
        // The longest token with its blank has 13 characters, so together with the saved form it
        // stays well inside 768 and the line is not cut.
        char line[3 * kTextSize];
        std::snprintf(line, sizeof line, p.format, text);
        orvand_store_config_line(line);
    }
    return SNMPERR_SUCCESS;
}

// A value written into a persistent line must not carry a line break or any
// other control character: it would end the line and plant a directive of
// its own in the file.
int check_printable(varlune_mib_handler *handler, varlune_handler_registration *,
                    varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    // The value is judged in the first stage of a SET, before a later stage stores anything. Other
    // modes and later stages pass through unchanged.
    if (reqinfo->mode != MODE_SET_RESERVE1)
        return SNMP_ERR_NOERROR;
    const varlune_varbind *vb = requests->requestvb;
    // A wrong type is not judged here; the request goes on to the handlers further down the chain.
    if (vb->type != ASN_OCTET_STR)
        return SNMP_ERR_NOERROR;
    for (size_t i = 0; i < vb->val_len; ++i) {
        const u_char c = vb->val.string[i];
        // Bytes are compared unsigned, so 0x80 and above pass and UTF-8 text is accepted. Newline
        // (0x0a), tab (0x09) and DEL (0x7f) are refused.
        if (c < 0x20 || c == 0x7f) {
            varlune_request_set_error(requests, SNMP_ERR_WRONGVALUE);
            // The handler is registered with HANDLER_FLAG_AUTO_NEXT, which carries a request on to
            // the next handler. This flag holds back that step for the refused request.
            handler->flags |= HANDLER_FLAG_STOP_ONCE;
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

int handle_sysServices(varlune_mib_handler *, varlune_handler_registration *,
                       varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode == MODE_GET && sysServicesConfiged == 0)
        varlune_request_set_error(requests, SNMP_NOSUCHINSTANCE);
    return SNMP_ERR_NOERROR;
}

int handle_sysUpTime(varlune_mib_handler *, varlune_handler_registration *,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode == MODE_GET) {
        // Read at the moment of the request, so the object needs neither a stored value nor a
        // watcher.
        const uint32_t ticks = agent_uptime_ticks();
        snmp_set_var_typed_value(requests->requestvb, ASN_TIMETICKS, &ticks, sizeof ticks);
    }
    return SNMP_ERR_NOERROR;
}

struct object_oid {
    // One element more than the group's prefix of 7. Column 5 gives 1.3.6.1.2.1.1.5, the object
    // without its instance.
    oid name[kSystemOidLen + 1];
    explicit object_oid(oid column) {
        std::memcpy(name, kSystemOid, sizeof kSystemOid);
        name[kSystemOidLen] = column;
    }
};

// Each registration below answers what the registry answered, or
// MIB_REGISTRATION_FAILED (reported) when its records could not be made.

int register_read_only_watch(const char *label, oid column, varlune_watcher_info *info) {
    // Takes over info, which the caller makes in the argument list and which is null when that
    // failed. On failure both records are released here, so the caller has nothing to clean up.
    const object_oid o(column);
    varlune_handler_registration *reg =
        varlune_registration_create(label, nullptr, o.name, kSystemOidLen + 1, REG_CAN_GET);
    if (reg == nullptr || info == nullptr) {
        varlune_registration_free(reg);
        varlune_free(info);
        return varlune::agent::registration_not_made(label, o.name, kSystemOidLen + 1);
    }
    return varlune_watcher_register_scalar_owned(reg, info);
}

// Puts three things over one text: the update handler, the check for printable characters and the
// watcher that reads and writes the buffer. isset is the same integer that the directive parsers
// set, which is how a configured value becomes read-only over SNMP. The watcher's limit of
// kTextSize - 1, 255 bytes, leaves room for the terminator.
int register_writable_text(const char *label, oid column, char *text, int *isset) {
    const object_oid o(column);
    varlune_handler_registration *reg =
        varlune_update_registration_create(label, o.name, kSystemOidLen + 1, REG_READ_WRITE, isset);
    varlune_mib_handler *check = varlune_handler_create("printable_text", check_printable);
    varlune_watcher_info *info = varlune_watcher_info_create_full(
        text, std::strlen(text), ASN_OCTET_STR, WATCHER_FLAG_MAX | WATCHER_FLAG_STRING,
        kTextSize - 1, nullptr);
    if (reg == nullptr || check == nullptr || info == nullptr) {
        varlune_registration_free(reg);
        varlune_handler_free(check);
        varlune_free(info);
        return varlune::agent::registration_not_made(label, o.name, kSystemOidLen + 1);
    }
    // check_printable returns without calling the next handler itself, so the chain depends on
    // this flag to go on to the watcher.
    check->flags |= HANDLER_FLAG_AUTO_NEXT;
    varlune_inject_handler(reg, check, nullptr);
    return varlune_watcher_register_scalar_owned(reg, info);
}

int register_uptime() {
    const object_oid o(3);
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "mibII/sysUpTime", handle_sysUpTime, o.name, kSystemOidLen + 1, REG_CAN_GET);
    if (reg == nullptr)
        return varlune::agent::registration_not_made("mibII/sysUpTime", o.name, kSystemOidLen + 1);
    return varlune_scalar_register(reg);
}

int register_services() {
    const object_oid o(7);
    return varlune_watch_int_scalar_ro("mibII/sysServices", o.name, kSystemOidLen + 1, &sysServices,
                                       handle_sysServices);
}

// The seven objects; true when every one of them is registered. A failure
// is logged where it happened, and the objects after it are still tried.
bool register_objects() {
    // A braced list runs its initialisers from left to right without stopping. Joining the calls
    // with && would skip the remaining ones after the first failure.
    const int results[] = {
        register_read_only_watch(
            "mibII/sysDescr", 1,
            varlune_watcher_info_create_full(version_descr, std::strlen(version_descr),
                                             ASN_OCTET_STR, WATCHER_FLAG_MAX | WATCHER_FLAG_STRING,
                                             kTextSize - 1, nullptr)),
        register_read_only_watch(
            "mibII/sysObjectID", 2,
            varlune_watcher_info_create_full(sysObjectID, 0, ASN_OBJECT_ID,
                                             WATCHER_FLAG_MAX | WATCHER_FLAG_SIZE_POINTER,
                                             sizeof sysObjectID, &sysObjectIDByteLength)),
        register_uptime(),
        register_writable_text("mibII/sysContact", 4, sysContact, &sysContactSet),
        register_writable_text("mibII/sysName", 5, sysName, &sysNameSet),
        register_writable_text("mibII/sysLocation", 6, sysLocation, &sysLocationSet),
        register_services(),
    };
    bool all = true;
    for (const int r : results)
        all = all && r == MIB_REGISTERED_OK;
    return all;
}

} // namespace

extern "C" {

void init_system_mib(void) noexcept {
    // The defaults must be in place before the objects are registered, because the registration
    // takes the current length of each text with strlen.
    build_defaults();

    // The SNMPv2 entity MIB is served by this group together with the
    // sysORTable and SNMP statistics modules; each asks for its entry, which
    // the registry holds once. A group that could not register all its
    // objects does not claim it.
    if (register_objects())
        agent_sysORTable_register_local(kSnmpv2EntityOid,
                                        sizeof kSnmpv2EntityOid / sizeof kSnmpv2EntityOid[0],
                                        "The MIB module for SNMPv2 entities");

    // Back to 0 before any directive is read, so the texts from build_defaults count as not set
    // and are not saved.
    sysContactSet = sysNameSet = sysLocationSet = 0;

    orvand_register_config_handler("sysdescr", parse_sysdescr, nullptr, "description");
    orvand_register_config_handler("syslocation", parse_location, nullptr, "location");
    orvand_register_config_handler("syscontact", parse_contact, nullptr, "contact-name");
    orvand_register_config_handler("sysname", parse_name, nullptr, "node-name");
    // The three p tokens are those that system_store writes. They share the parsers of the plain
    // tokens and are registered without a help text.
    orvand_register_config_handler("psyslocation", parse_location, nullptr, nullptr);
    orvand_register_config_handler("psyscontact", parse_contact, nullptr, nullptr);
    orvand_register_config_handler("psysname", parse_name, nullptr, nullptr);
    orvand_register_config_handler("sysservices", parse_sysservices, nullptr, "NUMBER");
    orvand_register_config_handler("sysobjectid", parse_sysobjectid, nullptr, "OID");

    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, system_store, nullptr);
}

} // extern "C"
