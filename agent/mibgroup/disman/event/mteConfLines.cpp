// The persistent lines of the event MIB: field writers and readers shared
// by the trigger, event and object lines, and the principal of a stored row.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/asn1_types.h>
#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteConf_internal.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/utilities/iquery.h"

namespace varlune::mte {

namespace {

// The line buffer of the persistent lines, terminator included.
constexpr size_t kLineSize = 4096;
// Room for one field: an OID of 128 sub-identifiers of up to ten digits,
// or a 255-byte text in hexadecimal.
constexpr size_t kFieldSize = 2048;
// The longest security name or community a stored principal keeps.
constexpr size_t kPrincipalRoom = 256;

bool stored_for_reread = false;
bool reset_registered = false;

int reset_reread(int, int, void *, void *) noexcept {
    stored_for_reread = false;
    return 0;
}

} // namespace

StoreLine &StoreLine::text(const char *value) {
    char field[kFieldSize];
    const char *v = value != nullptr ? value : "";
    size_t len = std::strlen(v);
    if (len > MTE_STR2_LEN)
        len = MTE_STR2_LEN;
    auto *bytes = reinterpret_cast<u_char *>(const_cast<char *>(v));
    if (read_config_store_data(ASN_OCTET_STR, field, &bytes, &len) != nullptr)
        text_ += field;
    return *this;
}

StoreLine &StoreLine::objid(const oid *value, size_t len) {
    char field[kFieldSize];
    if (len > MTE_MAX_OID_LEN)
        len = MTE_MAX_OID_LEN;
    auto *ids = const_cast<oid *>(value);
    if (read_config_store_data(ASN_OBJECT_ID, field, &ids, &len) != nullptr)
        text_ += field;
    return *this;
}

StoreLine &StoreLine::uint(uint32_t value) {
    char field[16];
    std::snprintf(field, sizeof field, " %" PRIu32, value);
    text_ += field;
    return *this;
}

StoreLine &StoreLine::int32(int32_t value) {
    char field[16];
    std::snprintf(field, sizeof field, " %" PRId32, value);
    text_ += field;
    return *this;
}

void StoreLine::emit() const {
    if (text_.size() >= kLineSize) {
        snmp_log(LOG_WARNING, "event MIB line of %zu bytes not stored\n", text_.size());
        return;
    }
    orvand_store_config_line(text_.c_str());
}

char *read_text(char *cp, char *field, size_t room) {
    if (cp == nullptr)
        return nullptr;
    auto *bytes = reinterpret_cast<u_char *>(field);
    size_t len = room;
    char *rest = read_config_read_data(ASN_OCTET_STR, cp, &bytes, &len);
    field[room - 1] = '\0';
    return rest;
}

char *read_objid(char *cp, oid *field, size_t *len) {
    if (cp == nullptr)
        return nullptr;
    oid buf[MTE_MAX_OID_LEN];
    oid *ids = buf;
    size_t n = MTE_MAX_OID_LEN;
    char *rest = read_config_read_data(ASN_OBJECT_ID, cp, &ids, &n);
    if (rest != nullptr || n > 0) {
        std::memcpy(field, buf, n * sizeof(oid));
        *len = n;
    }
    return rest;
}

char *read_uint(char *cp, uint32_t *value) {
    if (cp == nullptr)
        return nullptr;
    return read_config_read_data(ASN_UNSIGNED, cp, value, nullptr);
}

char *read_int(char *cp, int32_t *value) {
    if (cp == nullptr)
        return nullptr;
    return read_config_read_data(ASN_INTEGER, cp, value, nullptr);
}

int32_t config_number(const char *word) {
    errno = 0;
    const long long v = std::strtoll(word, nullptr, 0);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool parse_directive_oid(const char *text, oid *out, size_t *len, const char *what) {
    *len = MTE_MAX_OID_LEN;
    if (snmp_parse_oid(text, out, len) != nullptr)
        return true;
    snmp_log(LOG_ERR, "%s OID: %s\n", what, text);
    return false;
}

bool read_owner_name(char **cp, char *owner, char *name) {
    *cp = read_text(*cp, owner, MTE_STR1_LEN + 1);
    *cp = read_text(*cp, name, MTE_STR1_LEN + 1);
    if (*cp == nullptr) {
        config_perror("syntax error");
        return false;
    }
    return true;
}

void report_awaiting(AwaitingSessions &awaiting, const char *table) {
    for (const auto &[key, active] : awaiting) {
        (void)active;
        snmp_log(LOG_WARNING, "%s row (%s, %s) has no stored session: it stays notInService\n",
                 table, key.first.c_str(), key.second.c_str());
    }
    awaiting.clear();
}

void store_session(const char *keyword, const char *owner, const char *name,
                   const varlune_session *session) {
    if (session == nullptr)
        return;
    std::string principal;
    if (session->version == SNMP_VERSION_3) {
        if (session->securityName != nullptr)
            principal.assign(session->securityName, session->securityNameLen);
    } else if (session->community != nullptr) {
        principal.assign(reinterpret_cast<const char *>(session->community),
                         session->community_len);
    }
    // A name that could not be read back is not written: the row then
    // comes back out of service instead of with a cut name.
    if (principal.size() >= kPrincipalRoom || principal.find('\0') != std::string::npos)
        return;
    StoreLine(keyword)
        .text(owner)
        .text(name)
        .int32(static_cast<int32_t>(session->version))
        .int32(static_cast<int32_t>(session->securityModel))
        .int32(static_cast<int32_t>(session->securityLevel))
        .text(principal.c_str())
        .emit();
}

varlune_session *read_session(char *cp, char *owner, char *name) {
    cp = read_text(cp, owner, MTE_STR1_LEN + 1);
    cp = read_text(cp, name, MTE_STR1_LEN + 1);
    int32_t version = -1;
    int32_t model = -1;
    int32_t level = -1;
    cp = read_int(cp, &version);
    cp = read_int(cp, &model);
    cp = read_int(cp, &level);
    if (cp == nullptr)
        return nullptr;
    char principal[kPrincipalRoom] = "";
    read_text(cp, principal, sizeof principal);
    const bool known = (version == SNMP_VERSION_1 && model == 1) ||
                       (version == SNMP_VERSION_2c && model == 2) ||
                       (version == SNMP_VERSION_3 && model == 3);
    if (!known || level < 1 || level > 3 || principal[0] == '\0')
        return nullptr;
    u_char id[512];
    const size_t id_len = snmpv3_get_engineID(id, sizeof id);
    return iquery_open_session(principal, version, model, level, id, id_len);
}

void fix_session_engine_id(varlune_session *session) {
    if (session == nullptr || session->securityEngineIDLen != 0)
        return;
    u_char id[512];
    const size_t len = snmpv3_get_engineID(id, sizeof id);
    if (len == 0)
        return;
    session->securityEngineID = static_cast<u_char *>(varlune_memdup(id, len));
    session->securityEngineIDLen = session->securityEngineID != nullptr ? len : 0;
}

void store_before_reread() {
    if (!reset_registered) {
        reset_registered = true;
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, reset_reread,
                               nullptr);
    }
    if (stored_for_reread)
        return;
    stored_for_reread = true;
    snmp_store(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE));
}

} // namespace varlune::mte
