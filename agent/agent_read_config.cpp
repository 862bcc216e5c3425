// Registration wrappers for the agent's own directives: modules register
// into the file type named by the application, whatever that name is.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>

#include "agent_trap_internal.h"

extern "C" {

config_token_handler *orvand_register_config_handler(const char *token, config_parse_fn *parser,
                                                     config_release_fn *releaser,
                                                     const char *help) noexcept {
    VARLUNE_DEBUGMSGTL("orvand_register_app_config_handler", "registering .conf token for \"%s\"\n",
                       token);
    return register_config_handler(nullptr, token, parser, releaser, help);
}

config_token_handler *
orvand_register_const_config_handler(const char *token, void (*parser)(const char *, const char *),
                                     config_release_fn *releaser, const char *help) noexcept {
    VARLUNE_DEBUGMSGTL("orvand_register_app_config_handler", "registering .conf token for \"%s\"\n",
                       token);
    return register_const_config_handler(nullptr, token, parser, releaser, help);
}

void orvand_unregister_config_handler(const char *token) noexcept {
    unregister_config_handler(nullptr, token);
}

void orvand_store_config_line(const char *line) noexcept {
    read_app_config_store(line);
}

} // extern "C"

namespace {

// The listening addresses keep at most this many characters.
constexpr size_t agent_ports_max = 2559;

void parse_agentaddress(const char *, char *cptr) noexcept {
    if (cptr == nullptr)
        return;
    VARLUNE_DEBUGMSGTL("orvand_ports", "listening addresses: %s\n", cptr);
    try {
        const char *had = varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS);
        std::string ports =
            had != nullptr && *had != '\0' ? std::string(had) + "," + cptr : std::string(cptr);
        if (ports.size() > agent_ports_max)
            ports.resize(agent_ports_max);
        varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS, ports.c_str());
    } catch (...) {
        config_perror("out of memory");
    }
}

// A negative limit is read where it is used as the most responses that fit
// in one message: whoever wrote it gets told, as it is no limit of theirs.
void parse_max_getbulk_responses(const char *, char *line) noexcept {
    char *end = nullptr;
    errno = 0;
    const long value = line != nullptr ? std::strtol(line, &end, 10) : 0;
    if (line == nullptr || end == line || errno != 0 || value < INT32_MIN || value > INT32_MAX ||
        (*end != '\0' && std::isspace(static_cast<unsigned char>(*end)) == 0)) {
        config_perror("Bad integer value");
        return;
    }
    if (value < 0)
        config_pwarn("maxGetbulkResponses below 0 is read as the most that fit in one message");
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES,
                       static_cast<int>(value));
}

} // namespace

extern "C" {

void init_agent_read_config(const char *app) noexcept {
    if (app != nullptr)
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, app);
    else
        app = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);

    register_app_config_handler("authtrapenable", snmpd_parse_config_authtrap, nullptr,
                                "1 | 2\t\t(1 = enable, 2 = disable)");
    register_app_config_handler("pauthtrapenable", snmpd_parse_config_authtrap, nullptr, nullptr);
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) != 1) {
        register_app_config_handler("trapsink", snmpd_parse_config_trapsink, snmpd_free_trapsinks,
                                    "host [community] [port]");
        register_app_config_handler("trap2sink", snmpd_parse_config_trap2sink, nullptr,
                                    "host [community] [port]");
        register_app_config_handler("informsink", snmpd_parse_config_informsink, nullptr,
                                    "host [community] [port]");
        register_app_config_handler("trapsess", snmpd_parse_config_trapsess, nullptr,
                                    "[snmpcmdargs] host");
    }
    register_app_config_handler("trapcommunity", snmpd_parse_config_trapcommunity,
                                snmpd_free_trapcommunity, "community-string");
    varlune_ds_register_config(VARLUNE_DS_STRING, app, "v1trapaddress", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_TRAP_ADDR);
    register_app_config_handler("agentaddress", parse_agentaddress, nullptr, "SNMP bind address");
    varlune_ds_register_config(VARLUNE_DS_BOOLEAN, app, "quit", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_QUIT_IMMEDIATELY);
    varlune_ds_register_config(VARLUNE_DS_BOOLEAN, app, "leave_pidfile", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_LEAVE_PIDFILE);
    varlune_ds_register_config(VARLUNE_DS_BOOLEAN, app, "dontLogTCPWrappersConnects",
                               VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS);
    varlune_ds_register_config(VARLUNE_DS_INTEGER, app, "maxGetbulkRepeats",
                               VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKREPEATS);
    register_app_config_handler("maxGetbulkResponses", parse_max_getbulk_responses, nullptr,
                                "integerValue");
    varlune_handler_init_conf();
}

void agent_update_config(void) noexcept {
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG, nullptr);
    free_config();
    read_configs();
}

} // extern "C"
