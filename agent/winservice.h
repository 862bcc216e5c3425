// The daemon's service shell: registering, unregistering and running as a
// service of the platform's service control manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace varlune::agent {
// Where the service main meets the system: the start parameters, room for
// them, the control handler and the worker thread. The tests replace some
// to see each failure reported.
struct service_system {
    uint32_t (*count_values)(const std::string &key, uint32_t &count);
    uint32_t (*read_value)(const std::string &key, const std::string &name, uint32_t &type,
                           std::string &data);
    bool (*make_room)(std::vector<std::string> &values, uint32_t count);
    bool (*register_handler)(const std::string &name, void (*handler)(uint32_t control));
    bool (*start_worker)(std::thread &worker, std::function<void()> body);
};
extern service_system service_calls;
} // namespace varlune::agent

extern "C" {

enum {
    RUN_AS_REGISTER = 0,
    RUN_AS_UNREGISTER = 1,
    RUN_AS_SERVICE = 2,
    RUN_AS_CONSOLE = 3,
};

// Results of registering and unregistering: the program's exit status.
enum {
    SERVICE_SHELL_OK = 0,
    SERVICE_SHELL_NO_MANAGER = 1,
    SERVICE_SHELL_NOT_CREATED = 2,
    SERVICE_SHELL_NO_REGISTRY = 3,
    SERVICE_SHELL_NOT_OPENED = 4,
    SERVICE_SHELL_NOT_DELETED = 5,
};

int winservice_parse_command_line(int argc, char **argv, int *quiet) noexcept;
int winservice_register(const char *service_name, const char *display_name, const char *description,
                        int argc, char **argv, int quiet) noexcept;
int winservice_unregister(const char *service_name, int quiet) noexcept;
void winservice_set_stop_function(void (*stop)(void)) noexcept;
// Runs the daemon main under the service dispatcher; 1 when it ran as a
// service, 0 when the dispatcher could not start it.
int winservice_run(int (*daemon_main)(int, char **), int argc, char **argv) noexcept;
// A daemon's entry: the verbs -register (the service's name is also its
// display name) and -unregister, a run under the service dispatcher with
// stop as the STOP control's function, or else daemon_main on the console.
int winservice_daemon_entry(const char *name, const char *description,
                            int (*daemon_main)(int, char **), void (*stop)(void), int argc,
                            char **argv) noexcept;
}
