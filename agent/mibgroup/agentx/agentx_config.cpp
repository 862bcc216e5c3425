// The AgentX directives of both roles, the default AgentX address, and the
// opening of one master listening socket.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "local_sockets.h"
#include "mibgroup/agentx/agentx_roles.h"
#include "mibgroup/agentx/master_internal.h"
#include "mibgroup/agentx/protocol.h"

namespace {

constexpr char kAgentxApplication[] = "agentx";
constexpr char kAgentxConfigType[] = ":agentx";

bool subagent_role() {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) == 1;
}

void parse_agentx_socket(const char *, char *cptr) {
    varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET, cptr);
}

void parse_master(const char *, char *cptr) {
    if (cptr == nullptr)
        cptr = const_cast<char *>("");
    int on = -1;
    if (std::strcmp(cptr, "agentx") == 0 || std::strcmp(cptr, "all") == 0 ||
        std::strcmp(cptr, "yes") == 0 || std::strcmp(cptr, "on") == 0) {
        on = 1;
        snmp_log(LOG_INFO, "Turning on AgentX master support.\n");
    } else if (std::strcmp(cptr, "no") == 0 || std::strcmp(cptr, "off") == 0) {
        on = 0;
    } else {
        const long value = std::strtol(cptr, nullptr, 10);
        if (value == 0 || value == 1) {
            on = int(value);
        } else {
            char message[256];
            std::snprintf(message, sizeof message, "master '%s' unrecognised", cptr);
            config_perror(message);
            return;
        }
    }
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_MASTER, on);
}

void parse_agentx_perms(const char *, char *cptr) {
    char word[4][128] = {};
    const char *at = cptr;
    for (int i = 0; i < 4 && at != nullptr && *at != '\0'; ++i)
        at = copy_nword_const(at, word[i], sizeof word[i]);
    if (word[0][0] != '\0')
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_PERM,
                           int(std::strtol(word[0], nullptr, 8)));
    if (word[1][0] != '\0')
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_DIR_PERM,
                           int(std::strtol(word[1], nullptr, 8)));
    if (word[2][0] != '\0') {
        const int uid = varlune_str_to_uid(word[2]);
        if (uid != 0)
            varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_USER, uid);
    }
    if (word[3][0] != '\0') {
        const int gid = varlune_str_to_gid(word[3]);
        if (gid != 0)
            varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_GROUP, gid);
    }
}

void parse_agentx_timeout(const char *, char *cptr) {
    const int seconds = varlune_string_time_to_secs(cptr != nullptr ? cptr : "");
    if (seconds == -1) {
        config_perror("Invalid timeout value");
        return;
    }
    VARLUNE_DEBUGMSGTL("agentx/config/timeout", "%s\n", cptr);
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT,
                       seconds * 1000000);
}

void parse_agentx_retries(const char *, char *cptr) {
    VARLUNE_DEBUGMSGTL("agentx/config/retries", "%s\n", cptr != nullptr ? cptr : "");
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_RETRIES,
                       cptr != nullptr ? int(std::strtol(cptr, nullptr, 10)) : 0);
}

// A TCP master listens on the loopback network alone: any other address
// would let every host reach the subagent protocol, which has no access
// control of its own.
bool loopback_only(const varlune_transport *t) {
    if (t->domain == nullptr || t->domain_length != int32_t(VARLUNE_TCP_DOMAIN_LEN) ||
        snmp_oid_compare(t->domain, size_t(t->domain_length), varlune_snmpTCPDomain,
                         VARLUNE_TCP_DOMAIN_LEN) != 0)
        return true;
    return t->local != nullptr && t->local_length >= 4 && t->local[0] == 127;
}

} // namespace

extern "C" {

struct config_token_handler *agentx_register_app_config_handler(const char *token,
                                                                config_parse_fn *parser,
                                                                config_release_fn *releaser,
                                                                const char *help) noexcept {
    VARLUNE_DEBUGMSGTL("agentx_register_app_config_handler", "registering %s\n", token);
    return register_config_handler(kAgentxConfigType, token, parser, releaser, help);
}

void agentx_drop_app_config_handler(const char *token) noexcept {
    unregister_config_handler(kAgentxConfigType, token);
}

void agentx_choose_subagent_role(void) noexcept {
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, 1);
}

void init_agentx_config(void) noexcept {
    varlune_register_default_domain(kAgentxApplication, "unix tcp");
    varlune_register_default_target(kAgentxApplication, "unix", "/var/agentx/master");
    varlune_register_default_target(kAgentxApplication, "tcp", "localhost:705");
    agentx_register_app_config_handler("agentxsocket", parse_agentx_socket, nullptr,
                                       "AgentX bind address");
    if (!subagent_role()) {
        orvand_register_config_handler("master", parse_master, nullptr,
                                       "specify 'agentx' for AgentX support");
        agentx_register_app_config_handler(
            "agentxperms", parse_agentx_perms, nullptr,
            "AgentX socket permissions: socket_perms [directory_perms [username|userid "
            "[groupname|groupid]]]");
        agentx_register_app_config_handler("agentxRetries", parse_agentx_retries, nullptr,
                                           "AgentX Retries");
        agentx_register_app_config_handler("agentxTimeout", parse_agentx_timeout, nullptr,
                                           "AgentX Timeout (seconds)");
    } else {
        varlune_ds_register_config(
            ASN_INTEGER, varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE),
            "agentxPingInterval", VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL, 15);
    }
}

varlune_transport *agentx_open_listener(const char *address) noexcept {
    varlune_transport *t = varlune_transport_open_server(kAgentxApplication, address);
    if (t == nullptr)
        return nullptr;
    if (!loopback_only(t)) {
        snmp_log(LOG_ERR, "AgentX over TCP listens on 127.0.0.0/8 only, not on %s\n", address);
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
        return nullptr;
    }
    // The socket is 0600 in a 0700 directory from its bind on; the
    // administrator's agentxperms may open it to others.
    if (t->domain != nullptr && t->domain_length == int32_t(VARLUNE_UNIX_DOMAIN_LEN) &&
        snmp_oid_compare(t->domain, size_t(t->domain_length), varlune_UnixDomain,
                         VARLUNE_UNIX_DOMAIN_LEN) == 0 &&
        t->local != nullptr) {
        const int sock_mode =
            varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_PERM);
        const int dir_mode =
            varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_DIR_PERM);
        const int uid = varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_USER);
        const int gid =
            varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCK_GROUP);
        if ((sock_mode != 0 || dir_mode != 0 || uid != 0 || gid != 0) &&
            vl_local_set_access(reinterpret_cast<const char *>(t->local), unsigned(sock_mode),
                                unsigned(dir_mode), uid != 0 ? uid : -1, gid != 0 ? gid : -1) != 0)
            snmp_log(LOG_WARNING, "AgentX: cannot apply agentxperms to %s\n",
                     reinterpret_cast<const char *>(t->local));
    }
    return t;
}

} // extern "C"
