// The module list: every MIB module the agent knows, in the order they must
// start (the system group first, the event modules after the tables they
// watch), each subject to the include and exclude lists of -I. The tables
// here come from mibgroup/module_list.def.
#include <algorithm>
#include <array>
#include <forward_list>
#include <string>
#include <string_view>

#include <varlune/agent/agent_registry.h>
#include <varlune/agent/mib_modules.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

struct module_entry {
    const char *name;
    void (*run)() noexcept;
};

// Started by init_agent, before the list.
constexpr module_entry startup_table[] = {
#define VL_STARTUP_MODULE(n, state) {#n, init_##n},
#include "mibgroup/module_list.def"
};

constexpr module_entry module_table[] = {
#define VL_MODULE(n, state) {#n, init_##n},
#include "mibgroup/module_list.def"
};

struct shutdown_line {
    module_entry entry;
    int rank;
};
constexpr shutdown_line shutdown_lines[] = {
#define VL_MODULE_WITH_SHUTDOWN(n, state, rank) {{#n, shutdown_##n}, rank},
#include "mibgroup/module_list.def"
};

constexpr bool ranks_are_one_to_n() {
    for (size_t want = 1; want <= std::size(shutdown_lines); ++want) {
        int seen = 0;
        for (const shutdown_line &l : shutdown_lines)
            seen += l.rank == int(want) ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert(ranks_are_one_to_n(), "shut-down ranks must be 1, 2, ... each once");

// Shut down before the library closes their sessions and children, in the
// order of their ranks.
constexpr auto shutdown_table = [] {
    std::array<module_entry, std::size(shutdown_lines)> table{};
    for (const shutdown_line &l : shutdown_lines)
        table[size_t(l.rank) - 1] = l.entry;
    return table;
}();

// The module whose initialiser or shut-down runs now: registrations that
// fail meanwhile are reported under its name.
const char *running_module = nullptr;

void run(const module_entry &m) {
    varlune::agent::run_module(m.name, m.run);
}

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
            run(entry);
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

void run_module(const char *name, void (*fn)() noexcept) {
    const char *outer = running_module;
    running_module = name;
    fn();
    running_module = outer;
}

void init_startup_modules() {
    for (const auto &entry : startup_table)
        if (mib_module_should_init(entry.name))
            run(entry);
}

const char *running_module_name() {
    return running_module;
}

void log_registration_failure(const char *label, const oid *name, size_t name_len, int result) {
    char text[VARLUNE_MAX_OID_LEN * 11 + 1] = "(none)";
    if (name != nullptr && name_len != 0 &&
        snprint_objid(text, sizeof text, name, std::min<size_t>(name_len, VARLUNE_MAX_OID_LEN)) < 0)
        varlune_strlcat(text, " [TRUNCATED]", sizeof text);
    snmp_log(LOG_ERR, "%s: could not register %s at %s (%s)\n",
             running_module != nullptr ? running_module : "agent",
             label != nullptr && *label != '\0' ? label : "(unnamed)", text,
             result == MIB_DUPLICATE_REGISTRATION ? "duplicate registration"
                                                  : "registration failed");
}

int registration_not_made(const char *label, const oid *name, size_t name_len) {
    if (running_module != nullptr)
        log_registration_failure(label, name, name_len, MIB_REGISTRATION_FAILED);
    return MIB_REGISTRATION_FAILED;
}

void shutdown_mib_modules_for_tests() {
    shutdown_mib_modules(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, nullptr, nullptr);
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
            std::string_view name = rest.substr(0, cut);
            if (!name.empty())
                target->emplace_front(name);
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
            run(entry);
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
