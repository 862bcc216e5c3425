// Start-up and shut-down of the agent engine core.
#include <varlune/agent/agent.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>

namespace {
int init_count = 0;
} // namespace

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
    if (app != nullptr)
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, app);
    varlune_init_helpers();
    init_agent_sysORTable();
    return 0;
}

void shutdown_agent_engine(void) noexcept {
    registry_shutdown_tree();
    registry_clear_contexts();
    varlune_clear_handler_list();
    shutdown_sysORTable();
    init_count = 0;
}

} // extern "C"
