// Internal query sessions, the library's default query session and the
// directives that choose their security.
#include <cctype>
#include <cstring>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/callback_transport.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"

namespace {

bool same_word(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// After each pass of a synchronous wait: the agent finishes what it can, so
// a request to itself is answered while its caller waits.
void answer_pending() {
    agent_run_delegated_and_queued();
}

void parse_version(const char *, char *line) noexcept {
    if (line == nullptr)
        return;
    int version = -1;
    if (std::strcmp(line, "1") == 0)
        version = SNMP_VERSION_1;
    else if (same_word(line, "2") || same_word(line, "2c"))
        version = SNMP_VERSION_2c;
    else if (std::strcmp(line, "3") == 0)
        version = SNMP_VERSION_3;
    if (version < 0) {
        varlune_config_error("Unknown version: %s", line);
        return;
    }
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_VERSION, version);
}

void parse_level(const char *, char *line) noexcept {
    const int level = line != nullptr ? parse_secLevel_conf("iquerySecLevel", line) : -1;
    if (level < 0) {
        varlune_config_error("Unknown security level: %s", line != nullptr ? line : "");
        return;
    }
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_SECLEVEL, level);
}

int set_default_session(int, int, void *, void *) noexcept {
    const char *name =
        varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_SECNAME);
    if (name != nullptr)
        varlune_query_set_default_session(iquery_open_user_session(name));
    return 0;
}

int fix_default_engine_id(int, int, void *, void *) noexcept {
    varlune_session *s = varlune_query_get_default_session_unchecked();
    if (s == nullptr || s->securityEngineIDLen != 0)
        return 0;
    u_char id[512];
    const size_t len = snmpv3_get_engineID(id, sizeof id);
    if (len > 0) {
        s->securityEngineID = static_cast<u_char *>(varlune_memdup(id, len));
        s->securityEngineIDLen = s->securityEngineID != nullptr ? len : 0;
    }
    return 0;
}

} // namespace

varlune_session *iquery_open_session(const char *sec_name, int version, int sec_model,
                                     int sec_level, const u_char *engine_id, size_t engine_id_len) {
    varlune_session *master = varlune::agent::callback_master();
    if (master == nullptr)
        return nullptr;
    varlune_session *s = varlune_callback_open(master->local_port, nullptr, nullptr, nullptr);
    if (s == nullptr)
        return nullptr;
    s->version = version;
    s->securityModel = sec_model;
    s->securityLevel = sec_level;
    if (engine_id != nullptr && engine_id_len > 0) {
        s->securityEngineID = static_cast<u_char *>(varlune_memdup(engine_id, engine_id_len));
        s->securityEngineIDLen = s->securityEngineID != nullptr ? engine_id_len : 0;
    }
    const size_t name_len = sec_name != nullptr ? std::strlen(sec_name) : 0;
    if (version == SNMP_VERSION_3) {
        varlune_free(s->securityName);
        s->securityName =
            static_cast<char *>(varlune_memdup(sec_name != nullptr ? sec_name : "", name_len + 1));
        s->securityNameLen = s->securityName != nullptr ? name_len : 0;
    } else {
        varlune_free(s->community);
        s->community = static_cast<u_char *>(
            varlune_memdup(sec_name != nullptr ? sec_name : "", name_len + 1));
        s->community_len = s->community != nullptr ? name_len : 0;
    }
    s->myvoid = reinterpret_cast<void *>(answer_pending);
    s->flags |= SNMP_FLAGS_DONT_PROBE | SNMP_FLAGS_RESP_CALLBACK;
    return s;
}

varlune_session *iquery_open_user_session(const char *name) {
    u_char id[512];
    const size_t len = snmpv3_get_engineID(id, sizeof id);
    return iquery_open_session(name, SNMP_VERSION_3, 3, 2, id, len);
}

varlune_session *iquery_open_community_session(const char *community, int version) {
    u_char id[512];
    const size_t len = snmpv3_get_engineID(id, sizeof id);
    return iquery_open_session(community, version, version + 1, 1, id, len);
}

varlune_session *iquery_open_pdu_session(varlune_pdu *pdu) {
    if (pdu == nullptr)
        return nullptr;
    if (pdu->version == SNMP_VERSION_3)
        return iquery_open_session(pdu->securityName, pdu->version, pdu->securityModel,
                                   pdu->securityLevel, pdu->securityEngineID,
                                   pdu->securityEngineIDLen);
    std::string community(reinterpret_cast<const char *>(pdu->community), pdu->community_len);
    return iquery_open_session(community.c_str(), pdu->version, pdu->version + 1, 1,
                               pdu->securityEngineID, pdu->securityEngineIDLen);
}

extern "C" void init_iquery(void) noexcept {
    const char *type = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    varlune_ds_register_premib(ASN_OCTET_STR, type, "agentSecName", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_INTERNAL_SECNAME);
    varlune_ds_register_premib(ASN_OCTET_STR, type, "iquerySecName", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_INTERNAL_SECNAME);
    orvand_register_config_handler("iqueryVersion", parse_version, nullptr, "1 | 2c | 3");
    orvand_register_config_handler("iquerySecLevel", parse_level, nullptr,
                                   "noAuthNoPriv | authNoPriv | authPriv");
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_VERSION,
                       SNMP_VERSION_3);
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_SECLEVEL, 2);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG,
                           set_default_session, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                           fix_default_engine_id, nullptr);
}
