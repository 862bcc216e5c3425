// Start-up and shut-down of the agent engine.
#include <varlune/agent/agent.h>
#include <varlune/agent/mib_modules.h>
#include <varlune/callback.h>
#include <varlune/callback_transport.h>
#include <varlune/community_map.h>
#include <varlune/container.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/secmod.h>
#include <varlune/snmp_enum.h>
#include <varlune/transport.h>

#include "agent_transports_internal.h"
#include "mibgroup/agentx/agentx_roles.h"
#include "mib_modules_internal.h"

namespace {

int init_count = 0;
// The session of internal queries: the agent asks itself through it.
varlune_session *callback_master_session = nullptr;

} // namespace

varlune_session *varlune::agent::callback_master() {
    return callback_master_session;
}

extern "C" {

int init_agent(const char *app) noexcept {
    if (++init_count > 1) {
        snmp_log(LOG_WARNING, "ignoring extra call to init_agent (%d)\n", init_count);
        return 0;
    }
    agent_start_time_set(nullptr);
    // Alarms run from the select loop, never from a signal.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ALARM_DONT_USE_SIG, 1);
    registry_setup_tree();
    init_agent_read_config(app);
    callback_master_session =
        varlune_callback_open(0, handle_snmp_packet, agent_check_packet, agent_check_parse);
    varlune_init_helpers();
    varlune_container_init_list();
    init_agent_sysORTable();
    init_agentx_config();
    const bool subagent =
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) == 1;
    if (subagent && init_subagent() != 0)
        snmp_log(LOG_ERR, "AgentX subagent: no in-process session for the master's requests\n");
    varlune_udp_agent_config_tokens_register();
    if (subagent)
        return 0;
    varlune::agent::init_startup_modules();
    return 0;
}

int agent_callback_master_id(void) noexcept {
    return callback_master_session != nullptr ? int(callback_master_session->local_port) : -1;
}

void shutdown_agent_engine(void) noexcept {
    registry_shutdown_tree();
    registry_clear_contexts();
    varlune_clear_callback_list();
    callback_master_session = nullptr;
    varlune_clear_tdomain_list();
    varlune_clear_handler_list();
    shutdown_sysORTable();
    varlune_container_free_list();
    clear_sec_mod();
    clear_snmp_enum();
    clear_callback();
    shutdown_secmod();
    agent_free_address_cache();
    init_count = 0;
}

} // extern "C"
