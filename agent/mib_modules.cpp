// The module list: every MIB module the agent knows, in the order they must
// start (the system group first, the event modules after the tables they
// watch), each subject to the include and exclude lists of -I.
#include <forward_list>
#include <string>
#include <string_view>

#include <varlune/agent/mib_modules.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

struct module_entry {
    const char *name;
    void (*init)() noexcept;
};

#define VL_MODULE(n)                                                                               \
    { #n, init_##n }
constexpr module_entry module_table[] = {
    VL_MODULE(system_mib),
    VL_MODULE(sysORTable),
    VL_MODULE(at),
    VL_MODULE(interfaces),
    VL_MODULE(tcp),
    VL_MODULE(tcpTable),
    VL_MODULE(icmp),
    VL_MODULE(ip),
    VL_MODULE(udp),
    VL_MODULE(udpTable),
    VL_MODULE(var_route),
    VL_MODULE(snmp_mib),
    VL_MODULE(vacm_vars),
    VL_MODULE(setSerialNo),
    VL_MODULE(proc),
    VL_MODULE(versioninfo),
    VL_MODULE(pass),
    VL_MODULE(pass_persist),
    VL_MODULE(dlmod),
    VL_MODULE(loadave),
    VL_MODULE(extensible),
    VL_MODULE(extend),
    VL_MODULE(errormib),
    VL_MODULE(file),
    VL_MODULE(proxy),
    VL_MODULE(snmpEngine),
    VL_MODULE(snmpMPDStats),
    VL_MODULE(usmStats),
    VL_MODULE(usmUser),
    VL_MODULE(snmpNotifyTable),
    VL_MODULE(snmpNotifyFilterTable),
    VL_MODULE(snmpNotifyFilterProfileTable),
    VL_MODULE(snmpTargetAddrEntry),
    VL_MODULE(snmpTargetParamsEntry),
    VL_MODULE(target_counters),
    VL_MODULE(vlTransactionTable),
    VL_MODULE(vlModuleTable),
    VL_MODULE(vlDebug),
    VL_MODULE(vlCache),
    VL_MODULE(vlLogging),
    VL_MODULE(override),
    VL_MODULE(mteTrigger),
    VL_MODULE(mteTriggerConf),
    VL_MODULE(mteTriggerTable),
    VL_MODULE(mteTriggerDeltaTable),
    VL_MODULE(mteTriggerExistenceTable),
    VL_MODULE(mteTriggerBooleanTable),
    VL_MODULE(mteTriggerThresholdTable),
    VL_MODULE(mteObjects),
    VL_MODULE(mteObjectsConf),
    VL_MODULE(mteObjectsTable),
    VL_MODULE(mteEvent),
    VL_MODULE(mteEventConf),
    VL_MODULE(mteEventTable),
    VL_MODULE(mteEventNotificationTable),
    VL_MODULE(mteEventSetTable),
    VL_MODULE(vacm_context),
    VL_MODULE(example),
    VL_MODULE(qelDemoPublic),
};

// Shut down before the library closes their sessions and children.
constexpr module_entry shutdown_table[] = {
    {"proxy", shutdown_proxy},
    {"snmpNotifyFilterTable", shutdown_snmpNotifyFilterTable},
    {"pass_persist", shutdown_pass_persist},
    {"dlmod", shutdown_dlmod},
};
#undef VL_MODULE

// Newest first, as added.
std::forward_list<std::string> include_list;
std::forward_list<std::string> exclude_list;
bool need_shutdown = false;
bool shutdown_registered = false;

bool listed(const std::forward_list<std::string> &list, std::string_view name) {
    for (const auto &entry : list)
        if (entry == name)
            return true;
    return false;
}

int shutdown_mib_modules(int, int, void *, void *) noexcept {
    if (!need_shutdown) {
        varlune_assert_failed("need_shutdown == 1", __FILE__, __LINE__);
        return 0;
    }
    for (const auto &entry : shutdown_table)
        if (mib_module_should_init(entry.name))
            entry.init();
    need_shutdown = false;
    return 0;
}

} // namespace

namespace varlune::agent {

size_t module_table_size() {
    return std::size(module_table);
}

const char *module_table_name(size_t index) {
    return index < std::size(module_table) ? module_table[index].name : nullptr;
}

void reset_module_lists_for_tests() {
    include_list.clear();
    exclude_list.clear();
    need_shutdown = false;
}

} // namespace varlune::agent

extern "C" {

int mib_module_should_init(const char *module_name) noexcept {
    if (module_name == nullptr)
        return 0;
    if (!include_list.empty()) {
        if (listed(include_list, module_name)) {
            VARLUNE_DEBUGMSGTL("mib_init", "initializing: %s\n", module_name);
            return 1;
        }
        VARLUNE_DEBUGMSGTL("mib_init", "skipping:     %s\n", module_name);
        return 0;
    }
    return listed(exclude_list, module_name) ? 0 : 1;
}

void mib_init_list_add(const char *list) noexcept {
    if (list == nullptr)
        return;
    try {
        std::string_view rest(list);
        auto *target = &include_list;
        if (!rest.empty() && (rest.front() == '-' || rest.front() == '!')) {
            target = &exclude_list;
            rest.remove_prefix(1);
        }
        while (!rest.empty()) {
            const size_t cut = rest.find_first_of(", :");
            std::string_view piece = rest.substr(0, cut);
            if (!piece.empty())
                target->emplace_front(piece);
            if (cut == std::string_view::npos)
                break;
            rest.remove_prefix(cut + 1);
        }
    } catch (...) {
        snmp_log(LOG_ERR, "mib_init_list_add: out of memory\n");
    }
}

void init_mib_modules(void) noexcept {
    for (const auto &entry : module_table)
        if (mib_module_should_init(entry.name))
            entry.init();
    need_shutdown = true;
    if (!shutdown_registered) {
        if (snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN,
                                   shutdown_mib_modules, nullptr) != SNMPERR_SUCCESS)
            snmp_log(LOG_ERR, "error registering for SHUTDOWN callback for mib modules\n");
        else
            shutdown_registered = true;
    }
}

} // extern "C"
