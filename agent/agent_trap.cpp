// Notification sending: each notification is built in both its SNMPv1 and
// SNMPv2 forms, the matching form goes to each of the agent's trap sinks,
// and both are offered to the notification modules.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/asn1.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/parse_args.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>
#include <varlune/usm.h>

#include "agent_trap_internal.h"

namespace {

constexpr oid sysuptime_oid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr oid snmptrap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr oid snmptraps_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};
constexpr oid snmptrapenterprise_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};
constexpr oid snmptrapaddress_oid[] = {1, 3, 6, 1, 6, 3, 18, 1, 3, 0};
constexpr oid snmptrapcommunity_oid[] = {1, 3, 6, 1, 6, 3, 18, 1, 4, 0};
// The enterprise of the agent's own enterprise-specific notifications, and
// the system OID that stands as the enterprise of generic ones.
constexpr oid notification_prefix[] = {1, 3, 6, 1, 4, 1, 8072, 4};
constexpr oid system_oid[] = {1, 3, 6, 1, 4, 1, 8072, 3, 2, 13};

constexpr const char default_trap_community[] = "tarnek";
constexpr int trapsess_max_words = 127;

trap_sink *sinks = nullptr;
int authtrap_value = 2;
// Counts "pauthtrapenable" lines; -1 once "authtrapenable" was read, so
// the configured value beats the persistent one.
int pauthtrap_lines = 0;
char *trap_community = nullptr;

struct pdu_deleter {
    void operator()(varlune_pdu *pdu) const noexcept { snmp_free_pdu(pdu); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_deleter>;

template <size_t N> bool oid_is(const varlune_varbind *vb, const oid (&name)[N]) {
    return vb != nullptr && snmp_oid_compare(vb->name, vb->name_length, name, N) == 0;
}

template <size_t N> bool under(const oid *name, size_t length, const oid (&prefix)[N]) {
    return length > N && snmp_oid_compare(name, N, prefix, N) == 0;
}

// Puts a new varbind at the head of a PDU's list.
bool prepend(varlune_pdu *pdu, const oid *name, size_t length, u_char type, const void *value,
             size_t value_length) {
    varlune_varbind *head = nullptr;
    if (snmp_varlist_add_variable(&head, name, length, type, value, value_length) == nullptr)
        return false;
    head->next = pdu->variables;
    pdu->variables = head;
    return true;
}

// The SNMPv1 form of an SNMPv2 notification.
pdu_ptr convert_v2_to_v1(varlune_pdu *v2) {
    pdu_ptr v1(snmp_clone_pdu(v2));
    if (!v1)
        return nullptr;
    v1->command = SNMP_MSG_TRAP;
    varlune_varbind *first = v1->variables;
    if (!oid_is(first, sysuptime_oid)) {
        snmp_log(LOG_WARNING, "send_trap: no v2 sysUptime varbind to set from\n");
        return nullptr;
    }
    varlune_varbind *second = first->next;
    if (!oid_is(second, snmptrap_oid)) {
        snmp_log(LOG_WARNING, "send_trap: no v2 trapOID varbind to set from\n");
        return nullptr;
    }
    for (varlune_varbind *vb = v1->variables; vb != nullptr; vb = vb->next)
        if (vb->type == ASN_COUNTER64) {
            snmp_log(LOG_WARNING, "send_trap: v1 traps can't carry Counter64 varbinds\n");
            return nullptr;
        }
    v1->time = first->val.integer != nullptr ? uint32_t(*first->val.integer) : 0;
    const oid *trap = second->val.objid;
    const size_t trap_len = second->val_len / sizeof(oid);
    if (under(trap, trap_len, snmptraps_oid)) {
        v1->trap_type = int32_t(trap[trap_len - 1]) - 1;
        v1->specific_type = 0;
        varlune_varbind *ent = find_varbind_in_list(v1->variables, snmptrapenterprise_oid,
                                                    std::size(snmptrapenterprise_oid));
        if (ent != nullptr) {
            v1->enterprise = snmp_duplicate_objid(ent->val.objid, ent->val_len / sizeof(oid));
            v1->enterprise_length = ent->val_len / sizeof(oid);
        }
    } else {
        if (trap_len < 3) {
            snmp_log(LOG_WARNING, "send_trap: v2 trapOID too short (%d)\n", int(trap_len));
            return nullptr;
        }
        v1->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        v1->specific_type = int32_t(trap[trap_len - 1]);
        size_t len = trap_len - 1;
        if (trap[len - 1] == 0)
            --len;
        v1->enterprise = snmp_duplicate_objid(trap, len);
        v1->enterprise_length = len;
    }
    varlune_varbind *addr =
        find_varbind_in_list(v1->variables, snmptrapaddress_oid, std::size(snmptrapaddress_oid));
    if (addr != nullptr && addr->val_len == 4)
        std::memcpy(v1->agent_addr, addr->val.string, 4);
    // The first two varbinds are the header of the SNMPv2 form.
    v1->variables = second->next;
    second->next = nullptr;
    snmp_free_varbind(first);
    return v1;
}

// The SNMPv2 form of an SNMPv1 notification.
pdu_ptr convert_v1_to_v2(varlune_pdu *v1) {
    pdu_ptr v2(snmp_clone_pdu(v1));
    if (!v2)
        return nullptr;
    v2->command = SNMP_MSG_TRAP2;
    oid trap[VARLUNE_MAX_OID_LEN];
    size_t trap_len = 0;
    if (v1->trap_type == SNMP_TRAP_ENTERPRISESPECIFIC) {
        if (v1->enterprise_length + 2 > VARLUNE_MAX_OID_LEN)
            return nullptr;
        std::memcpy(trap, v1->enterprise, v1->enterprise_length * sizeof(oid));
        trap_len = v1->enterprise_length;
        trap[trap_len++] = 0;
        trap[trap_len++] = oid(v1->specific_type);
    } else {
        std::memcpy(trap, snmptraps_oid, sizeof snmptraps_oid);
        trap_len = std::size(snmptraps_oid);
        trap[trap_len++] = oid(v1->trap_type + 1);
    }
    if (!prepend(v2.get(), snmptrap_oid, std::size(snmptrap_oid), ASN_OBJECT_ID, trap,
                 trap_len * sizeof(oid))) {
        snmp_log(LOG_WARNING, "send_trap: failed to insert copied snmpTrapOID varbind\n");
        return nullptr;
    }
    const uint32_t ticks = v1->time;
    if (!prepend(v2.get(), sysuptime_oid, std::size(sysuptime_oid), ASN_TIMETICKS, &ticks,
                 sizeof ticks)) {
        snmp_log(LOG_WARNING, "send_trap: failed to insert copied sysUptime varbind\n");
        return nullptr;
    }
    static constexpr u_char zero_addr[4] = {0, 0, 0, 0};
    if (std::memcmp(v1->agent_addr, zero_addr, 4) != 0 &&
        find_varbind_in_list(v2->variables, snmptrapaddress_oid, std::size(snmptrapaddress_oid)) ==
            nullptr &&
        snmp_varlist_add_variable(&v2->variables, snmptrapaddress_oid,
                                  std::size(snmptrapaddress_oid), ASN_IPADDRESS, v1->agent_addr,
                                  4) == nullptr)
        snmp_log(LOG_WARNING, "send_trap: failed to append snmpTrapAddr varbind\n");
    if (v1->community != nullptr && v1->community_len > 0 &&
        find_varbind_in_list(v2->variables, snmptrapcommunity_oid,
                             std::size(snmptrapcommunity_oid)) == nullptr &&
        snmp_varlist_add_variable(&v2->variables, snmptrapcommunity_oid,
                                  std::size(snmptrapcommunity_oid), ASN_OCTET_STR, v1->community,
                                  v1->community_len) == nullptr)
        snmp_log(LOG_WARNING, "send_trap: failed to append snmpTrapCommunity varbind\n");
    if (v1->enterprise != nullptr &&
        find_varbind_in_list(v2->variables, snmptrapenterprise_oid,
                             std::size(snmptrapenterprise_oid)) == nullptr &&
        snmp_varlist_add_variable(&v2->variables, snmptrapenterprise_oid,
                                  std::size(snmptrapenterprise_oid), ASN_OBJECT_ID, v1->enterprise,
                                  v1->enterprise_length * sizeof(oid)) == nullptr)
        snmp_log(LOG_WARNING, "send_trap: failed to append snmpEnterprise varbind\n");
    return v2;
}

int inform_response(int operation, varlune_session *, int reqid, varlune_pdu *, void *) noexcept {
    VARLUNE_DEBUGMSGTL("trap", "received the inform response (op=%d, reqid=%d)\n", operation,
                       reqid);
    return 1;
}

void send_to_session(varlune_session *sess, varlune_pdu *template_pdu) {
    varlune::agent::send_notification_to_session(sess, template_pdu, nullptr, nullptr);
}

void free_sink(trap_sink *sink) {
    if (sink->sesp != nullptr)
        snmp_close(sink->sesp);
    varlune_free(sink);
}

varlune_session *open_trap_session(const char *host, const std::string &target,
                                   const char *community, int version, int pdutype) {
    varlune_session params;
    snmp_sess_init(&params);
    params.version = version;
    if (community != nullptr) {
        params.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
        params.community_len = std::strlen(community);
    }
    if (pdutype == SNMP_MSG_INFORM) {
        params.retries = SNMP_DEFAULT_RETRIES;
        params.timeout = SNMP_DEFAULT_TIMEOUT;
    }
    std::string name = host != nullptr ? host : "localhost";
    if ((name == "localhost" || name == "127.0.0.1") &&
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR) == nullptr)
        name = "localhost";
    varlune_transport *t = varlune_tdomain_transport_full(
        "galvesh", name.c_str(), 0, nullptr, target.empty() ? nullptr : target.c_str());
    varlune_session *ss = t != nullptr ? snmp_add(&params, t, nullptr, nullptr) : nullptr;
    if (ss == nullptr)
        snmp_sess_perror("orvand: create_trap_session", &params);
    return ss;
}

void add_sink_from_directive(const char *, char *cptr, int version, int pdutype,
                             const char *deprecated_name) {
    if (trap_community == nullptr)
        trap_community = varlune_strdup(default_trap_community);
    char host[1024] = "";
    char community[1024] = "";
    char port[1024] = "";
    char *rest = copy_nword(cptr, host, sizeof host);
    if (rest != nullptr)
        rest = copy_nword(rest, community, sizeof community);
    if (rest != nullptr)
        copy_nword(rest, port, sizeof port);
    if (port[0] != '\0') {
        std::string text =
            std::string("The separate port argument to ") + deprecated_name + " is deprecated";
        config_pwarn(text.c_str());
    }
    const char *use_community = community[0] != '\0' ? community : trap_community;
    varlune_session *ss = nullptr;
    if (host[0] != '\0') {
        // The third word is the default target: a bare port, mostly.
        std::string target;
        if (port[0] != '\0')
            target = std::strspn(port, "0123456789") == std::strlen(port) ? std::string(":") + port
                                                                          : std::string(port);
        ss = open_trap_session(host, target, use_community, version, pdutype);
    }
    if (ss == nullptr || trap_sink_add(ss, pdutype, pdutype == SNMP_MSG_INFORM, version) == 0) {
        const char *what = pdutype == SNMP_MSG_TRAP    ? "trapsink"
                           : pdutype == SNMP_MSG_TRAP2 ? "trap2sink"
                                                       : "informsink";
        std::string text = std::string("cannot create ") + what + ": " + cptr;
        config_perror(text.c_str());
    }
}

bool trapsess_inform = false;
bool trapsess_bad_letter = false;

void trapsess_option(int, char *const *, int option) {
    if (option != 'C')
        return;
    for (const char *p = varlune_optarg; p != nullptr && *p != '\0'; ++p) {
        if (*p == 'i') {
            trapsess_inform = true;
        } else {
            config_perror("unknown argument passed to -C");
            trapsess_bad_letter = true;
        }
    }
}

} // namespace

namespace varlune::agent {
int authtrap_setting() {
    return authtrap_value;
}

int *authtrap_switch() {
    return &authtrap_value;
}

int *authtrap_set_state() {
    return &pauthtrap_lines;
}
} // namespace varlune::agent

extern "C" {

int send_trap(int generic, int specific, const oid *enterprise, size_t enterprise_length,
              varlune_varbind *vars, const char *context) noexcept {
    try {
        varlune_varbind *copy = nullptr;
        if (vars != nullptr) {
            copy = snmp_clone_varbind(vars);
            if (copy == nullptr) {
                snmp_log(LOG_WARNING, "send_trap: failed to clone varbind list\n");
                return -1;
            }
        }
        pdu_ptr v1;
        pdu_ptr v2;
        const uint32_t uptime = agent_uptime_ticks();
        if (generic == -1) {
            if (copy == nullptr) {
                snmp_log(LOG_WARNING, "send_trap: called with NULL v2 information\n");
                return -1;
            }
            v2.reset(snmp_pdu_create(SNMP_MSG_TRAP2));
            if (!v2) {
                snmp_free_varbind(copy);
                return -1;
            }
            v2->variables = copy;
            if (!oid_is(v2->variables, sysuptime_oid) &&
                !prepend(v2.get(), sysuptime_oid, std::size(sysuptime_oid), ASN_TIMETICKS, &uptime,
                         sizeof uptime))
                return -1;
            varlune_varbind *trap_vb = v2->variables->next;
            if (!oid_is(trap_vb, snmptrap_oid)) {
                snmp_log(LOG_WARNING, "send_trap: no v2 trapOID varbind provided\n");
                return -1;
            }
            const oid *trap = trap_vb->val.objid;
            const size_t trap_len = trap_vb->val_len / sizeof(oid);
            if (under(trap, trap_len, snmptraps_oid) &&
                find_varbind_in_list(v2->variables, snmptrapenterprise_oid,
                                     std::size(snmptrapenterprise_oid)) == nullptr) {
                const oid *ent = enterprise != nullptr ? enterprise : system_oid;
                const size_t ent_len =
                    enterprise != nullptr ? enterprise_length : std::size(system_oid);
                snmp_varlist_add_variable(&v2->variables, snmptrapenterprise_oid,
                                          std::size(snmptrapenterprise_oid), ASN_OBJECT_ID, ent,
                                          ent_len * sizeof(oid));
            }
            v1 = convert_v2_to_v1(v2.get());
            if (!v1)
                snmp_log(LOG_WARNING, "send_trap: failed to convert v2->v1 template PDU\n");
        } else {
            v1.reset(snmp_pdu_create(SNMP_MSG_TRAP));
            if (!v1) {
                snmp_free_varbind(copy);
                return -1;
            }
            v1->trap_type = generic;
            v1->specific_type = specific;
            v1->time = uptime;
            v1->variables = copy;
            if (enterprise == nullptr) {
                enterprise =
                    generic == SNMP_TRAP_ENTERPRISESPECIFIC ? notification_prefix : system_oid;
                enterprise_length = generic == SNMP_TRAP_ENTERPRISESPECIFIC
                                        ? std::size(notification_prefix)
                                        : std::size(system_oid);
            }
            v1->enterprise = snmp_duplicate_objid(enterprise, enterprise_length);
            v1->enterprise_length = enterprise_length;
            v2 = convert_v1_to_v2(v1.get());
        }
        if (v1 && v1->trap_type == SNMP_TRAP_AUTHFAIL && authtrap_value == 2)
            return 0;
        if (v1) {
            uint32_t address = 0;
            const char *configured =
                varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_TRAP_ADDR);
            if (configured == nullptr || varlune_gethostbyname_v4(configured, &address) != 0)
                address = get_myaddr();
            std::memcpy(v1->agent_addr, &address, 4);
        }
        if (v2 && context != nullptr) {
            varlune_free(v2->contextName);
            v2->contextName = varlune_strdup(context);
            v2->contextNameLen = std::strlen(context);
        }
        for (trap_sink *sink = sinks; sink != nullptr; sink = sink->next) {
            if (sink->version == SNMP_VERSION_1) {
                send_to_session(sink->sesp, v1.get());
            } else if (v2) {
                v2->command = int32_t(sink->pdutype);
                send_to_session(sink->sesp, v2.get());
            }
        }
        if (v2)
            v2->command = SNMP_MSG_TRAP2;
        if (v1)
            snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP1, v1.get());
        if (v2)
            snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP2, v2.get());
        return 0;
    } catch (...) {
        return -1;
    }
}

int send_trap_generic(int generic, int specific) noexcept {
    return send_trap_with_varbinds(generic, specific, nullptr);
}

varlune_pdu *trap_pdu_v1_to_v2(varlune_pdu *pdu) noexcept {
    if (pdu == nullptr || pdu->command != SNMP_MSG_TRAP)
        return nullptr;
    try {
        return convert_v1_to_v2(pdu).release();
    } catch (...) {
        return nullptr;
    }
}

int send_trap_varbinds(varlune_varbind *vars) noexcept {
    return send_trap_with_varbinds(-1, -1, vars);
}

int send_trap_with_varbinds(int generic, int specific, varlune_varbind *vars) noexcept {
    return send_trap_with_varbinds_in_context(generic, specific, vars, nullptr);
}

int send_trap_with_varbinds_in_context(int generic, int specific, varlune_varbind *vars,
                                       const char *context) noexcept {
    if (generic == SNMP_TRAP_ENTERPRISESPECIFIC)
        return send_trap(generic, specific, notification_prefix, std::size(notification_prefix),
                         vars, context);
    return send_trap(generic, specific, system_oid, std::size(system_oid), vars, context);
}

int trap_sink_add(varlune_session *session, int pdutype, int confirm, int version) noexcept {
    if (snmp_callback_available(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_NOTIFICATIONS) ==
        SNMPERR_SUCCESS) {
        VARLUNE_DEBUGMSGTL("trap", "adding callback trap sink (%p)\n",
                           static_cast<void *>(session));
        agent_add_trap_args args{session, confirm, pdutype, version};
        snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_NOTIFICATIONS,
                            &args);
        return 1;
    }
    VARLUNE_DEBUGMSGTL("trap", "adding internal trap sink\n");
    auto *sink = static_cast<trap_sink *>(varlune_calloc(1, sizeof(trap_sink)));
    if (sink == nullptr)
        return 0;
    sink->sesp = session;
    sink->pdutype = uint32_t(pdutype);
    sink->version = uint32_t(version);
    sink->next = sinks;
    sinks = sink;
    return 1;
}

int trap_sink_remove(varlune_session *session) noexcept {
    for (trap_sink **link = &sinks; *link != nullptr; link = &(*link)->next) {
        if ((*link)->sesp == session) {
            trap_sink *gone = *link;
            *link = gone->next;
            free_sink(gone);
            return 1;
        }
    }
    return 0;
}

varlune_session *create_trap_session(const char *host, uint16_t port, const char *community,
                                     int version, int pdutype) noexcept {
    try {
        std::string suffix;
        if (port != 0) {
            suffix = ':';
            suffix += std::to_string(port);
        }
        return open_trap_session(host, suffix, community, version, pdutype);
    } catch (...) {
        return nullptr;
    }
}

void snmpd_parse_config_authtrap(const char *token, char *cptr) noexcept {
    int value = 0;
    if (cptr != nullptr) {
        if (varlune_strcasecmp(cptr, "enable") == 0)
            value = 1;
        else if (varlune_strcasecmp(cptr, "disable") == 0)
            value = 2;
        else
            value = std::atoi(cptr);
    }
    if (value < 1 || value > 2) {
        config_perror("authtrapenable must be 1 or 2");
        return;
    }
    const bool persistent = token != nullptr && std::strcmp(token, "pauthtrapenable") == 0;
    if (persistent) {
        if (pauthtrap_lines == -1) {
            snmp_log(LOG_WARNING,
                     "ignoring attempted override of read-only snmpEnableAuthenTraps.0\n");
            return;
        }
        ++pauthtrap_lines;
    } else {
        if (pauthtrap_lines > 0)
            snmp_log(LOG_WARNING,
                     "ignoring attempted override of read-only snmpEnableAuthenTraps.0\n");
        pauthtrap_lines = -1;
    }
    authtrap_value = value;
}

void snmpd_parse_config_trapsink(const char *token, char *cptr) noexcept {
    try {
        add_sink_from_directive(token, cptr, SNMP_VERSION_1, SNMP_MSG_TRAP, "trapsink");
    } catch (...) {
    }
}

void snmpd_parse_config_trap2sink(const char *token, char *cptr) noexcept {
    try {
        add_sink_from_directive(token, cptr, SNMP_VERSION_2c, SNMP_MSG_TRAP2, "trapsink2");
    } catch (...) {
    }
}

void snmpd_parse_config_informsink(const char *token, char *cptr) noexcept {
    try {
        add_sink_from_directive(token, cptr, SNMP_VERSION_2c, SNMP_MSG_INFORM, "informsink");
    } catch (...) {
    }
}

void snmpd_parse_config_trapsess(const char *, char *cptr) noexcept {
    try {
        std::vector<std::string> words{"orvand-trapsess"};
        char word[1024];
        char *rest = cptr;
        while (rest != nullptr && *rest != '\0' && int(words.size()) <= trapsess_max_words) {
            rest = copy_nword(rest, word, sizeof word);
            words.emplace_back(word);
        }
        std::vector<char *> argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        varlune_session session;
        snmp_sess_init(&session);
        trapsess_inform = false;
        trapsess_bad_letter = false;
        const int saved_optind = varlune_optind;
        const int at = varlune_parse_args(int(words.size()), argv.data(), &session,
                                          "C:", trapsess_option, VARLUNE_PARSE_ARGS_NOZERO);
        varlune_optind = saved_optind;
        if (at < 0 || trapsess_bad_letter || session.peername == nullptr) {
            config_perror("orvand: failed to parse this line.");
            return;
        }
        varlune_transport *t = varlune_transport_open_client("galvesh", session.peername);
        if (t == nullptr) {
            config_perror("orvand: failed to parse this line.");
            return;
        }
        if (session.version == SNMP_VERSION_3 && !trapsess_inform &&
            session.securityEngineIDLen == 0) {
            size_t len = 0;
            session.securityEngineID = snmpv3_generate_engineID(&len);
            session.securityEngineIDLen = len;
        }
        varlune_session *ss = snmp_add(&session, t, nullptr, nullptr);
        if (ss == nullptr) {
            config_perror("orvand: failed to parse this line or the remote trap receiver is "
                          "down.  Possible cause:");
            snmp_sess_perror("orvand: trapsess", &session);
            return;
        }
        const int pdutype = session.version == SNMP_VERSION_1 ? SNMP_MSG_TRAP
                            : trapsess_inform                 ? SNMP_MSG_INFORM
                                                              : SNMP_MSG_TRAP2;
        trap_sink_add(ss, pdutype, trapsess_inform ? 1 : 0, session.version);
    } catch (...) {
        config_perror("orvand: failed to parse this line.");
    }
}

void snmpd_parse_config_trapcommunity(const char *, char *cptr) noexcept {
    varlune_free(trap_community);
    trap_community = nullptr;
    if (cptr == nullptr)
        return;
    char word[1024];
    copy_nword(cptr, word, sizeof word);
    trap_community = varlune_strdup(word);
}

void snmpd_free_trapsinks(void) noexcept {
    while (sinks != nullptr) {
        trap_sink *gone = sinks;
        sinks = gone->next;
        free_sink(gone);
    }
}

void snmpd_free_trapcommunity(void) noexcept {
    varlune_free(trap_community);
    trap_community = nullptr;
}

} // extern "C"

namespace varlune::agent {

varlune_pdu *notification_v2_form(varlune_pdu *v1) {
    return convert_v1_to_v2(v1).release();
}

// The AgentX Notify PDU of a subagent's master session.
constexpr int kAgentxNotify = 12;

namespace {

// An SNMPv3 inform goes under the receiver's engine ID, which the session
// learns from the REPORT that answers an empty probe (RFC 3414 4). The
// probe is sent like any request, so a silent receiver holds up nothing:
// the informs wait here until its answer or its time-out.
struct parked_inform {
    varlune_pdu *pdu;
    snmp_callback on_response;
    void *magic;
};
struct engine_discovery {
    varlune_session *session;
    std::vector<parked_inform> parked;
};
// Informs one discovery holds at most; the send road bounds them further.
constexpr size_t kMaxParkedInforms = 64;

std::map<varlune_session *, engine_discovery *> &discoveries() {
    static auto *running = new std::map<varlune_session *, engine_discovery *>;
    return *running;
}

bool copy_engine_id(u_char **to, size_t *to_len, const u_char *from, size_t from_len) {
    auto *copy = static_cast<u_char *>(varlune_memdup(from, from_len));
    if (copy == nullptr)
        return false;
    varlune_free(*to);
    *to = copy;
    *to_len = from_len;
    return true;
}

void give_up_inform(varlune_session *session, const parked_inform &p) {
    snmp_callback cb = p.on_response != nullptr ? p.on_response : inform_response;
    cb(VARLUNE_CALLBACK_OP_TIMED_OUT, session, p.pdu->reqid, nullptr, p.magic);
    snmp_free_pdu(p.pdu);
}

int engine_discovered(int operation, varlune_session *session, int, varlune_pdu *pdu,
                      void *magic) noexcept {
    std::unique_ptr<engine_discovery> d(static_cast<engine_discovery *>(magic));
    discoveries().erase(d->session);
    bool known = session->securityEngineIDLen != 0;
    if (!known && operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr &&
        pdu->securityEngineIDLen != 0) {
        known = copy_engine_id(&session->securityEngineID, &session->securityEngineIDLen,
                               pdu->securityEngineID, pdu->securityEngineIDLen);
        if (known && session->contextEngineIDLen == 0)
            known = copy_engine_id(&session->contextEngineID, &session->contextEngineIDLen,
                                   pdu->securityEngineID, pdu->securityEngineIDLen);
    }
    if (!known)
        snmp_log(LOG_WARNING,
                 "orvand: send_trap: no engine ID from the inform receiver; "
                 "%zu informs dropped\n",
                 d->parked.size());
    for (const parked_inform &p : d->parked) {
        if (!known) {
            give_up_inform(session, p);
            continue;
        }
        snmp_callback cb = p.on_response != nullptr ? p.on_response : inform_response;
        if (snmp_async_send(session, p.pdu, cb, p.magic) == 0) {
            snmp_sess_perror("orvand: send_trap", session);
            give_up_inform(session, p);
        }
    }
    return 1;
}

// Holds the inform until the receiver's engine is known, starting its
// discovery when none runs. False when it could not be held.
bool park_inform(varlune_session *session, varlune_pdu *pdu, snmp_callback on_response,
                 void *magic) {
    auto it = discoveries().find(session);
    if (it != discoveries().end()) {
        if (it->second->parked.size() >= kMaxParkedInforms)
            return false;
        it->second->parked.push_back({pdu, on_response, magic});
        return true;
    }
    varlune_pdu *probe = nullptr;
    if (usm_build_probe_pdu(&probe) != 0)
        return false;
    auto d = std::make_unique<engine_discovery>();
    d->session = session;
    d->parked.push_back({pdu, on_response, magic});
    if (snmp_async_send(session, probe, engine_discovered, d.get()) == 0) {
        snmp_free_pdu(probe);
        return false;
    }
    discoveries()[session] = d.release();
    return true;
}

} // namespace

bool send_notification_to_session(varlune_session *sess, varlune_pdu *template_pdu,
                                  snmp_callback on_response, void *magic) {
    if (sess == nullptr || template_pdu == nullptr)
        return false;
    const bool v1_session = sess->version == SNMP_VERSION_1;
    if ((template_pdu->command == SNMP_MSG_TRAP) != v1_session)
        return false;
    varlune_pdu *pdu = snmp_clone_pdu(template_pdu);
    if (pdu == nullptr)
        return false;
    pdu->sessid = sess->sessid;
    pdu->version = sess->version;
    if (pdu->version == SNMP_VERSION_3 && pdu->command == SNMP_MSG_TRAP2 &&
        sess->securityEngineIDLen == 0) {
        size_t len = 0;
        u_char *engine = snmpv3_generate_engineID(&len);
        if (engine != nullptr) {
            varlune_free(pdu->securityEngineID);
            pdu->securityEngineID = engine;
            pdu->securityEngineIDLen = len;
        }
    }
    const bool awaits = pdu->command == SNMP_MSG_INFORM || pdu->command == kAgentxNotify;
    // The library would otherwise discover the receiver's engine at the
    // first send and wait for it there, with the whole agent.
    if (pdu->version == SNMP_VERSION_3)
        sess->flags |= SNMP_FLAGS_DONT_PROBE;
    bool sent = false;
    if (pdu->version == SNMP_VERSION_3 && pdu->command == SNMP_MSG_INFORM &&
        sess->securityEngineIDLen == 0 && pdu->securityEngineIDLen == 0)
        sent = park_inform(sess, pdu, on_response, magic);
    else if (awaits)
        sent = snmp_async_send(sess, pdu, on_response != nullptr ? on_response : inform_response,
                               magic) != 0;
    else
        sent = snmp_send(sess, pdu) != 0;
    if (!sent) {
        snmp_sess_perror("orvand: send_trap", sess);
        snmp_free_pdu(pdu);
        return false;
    }
    snmp_increment_statistic(STAT_SNMPOUTTRAPS);
    snmp_increment_statistic(STAT_SNMPOUTPKTS);
    return true;
}

} // namespace varlune::agent

extern "C" void send_trap_pdu_to_session(varlune_session *session, varlune_pdu *pdu) noexcept {
    if (session != nullptr && pdu != nullptr)
        pdu->version = session->version;
    varlune::agent::send_notification_to_session(session, pdu, nullptr, nullptr);
}
