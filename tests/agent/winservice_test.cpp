// The service shell under the platform's service manager: which arguments
// the daemon main gets from the start parameters, the status reports the
// manager sees, the controls of the control channel, and the event-log
// text of each failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "registry.h"
#include "service_control.h"
#include "test_support.h"
#include "winservice.h"

namespace {

constexpr const char service[] = "Varlune Agent";
const std::string parameters_key = "SYSTEM\\CurrentControlSet\\Services\\Varlune Agent\\Parameters";

// What the fake daemon main saw and does.
std::vector<std::string> daemon_args;
int daemon_result = 0;
std::atomic<bool> stop_asked{false};
std::atomic<bool> daemon_done{false};
std::atomic<int> stop_calls{0};
// Run by the daemon main on the worker thread before it waits for STOP.
void (*daemon_action)() = nullptr;
bool daemon_waits = false;

int fake_daemon_main(int argc, char **argv) {
    for (int i = 0; i < argc; ++i)
        daemon_args.emplace_back(argv[i]);
    if (daemon_action != nullptr)
        daemon_action();
    if (daemon_waits) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop_asked && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    daemon_done = true;
    return daemon_result;
}

// As the daemon's own: asks the main to end and waits until it has.
void fake_stop_and_wait() {
    ++stop_calls;
    stop_asked = true;
    while (!daemon_done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct ServiceShell : ::testing::Test {
    vltest::TempDir tmp;
    std::string registry = tmp.file("registry");
    std::string events = tmp.file("events");
    std::string status = tmp.file("status");
    vltest::ScopedEnv registry_env{"VARLUNE_REGISTRY_DIR", registry.c_str()};
    vltest::ScopedEnv events_env{"VARLUNE_EVENTLOG_FILE", events.c_str()};
    vltest::ScopedEnv status_env{"VARLUNE_SERVICE_STATUS", status.c_str()};
    varlune::agent::service_system saved = varlune::agent::service_calls;

    ServiceShell() {
        daemon_args.clear();
        daemon_result = 0;
        stop_asked = false;
        daemon_done = false;
        stop_calls = 0;
        daemon_action = nullptr;
        daemon_waits = false;
    }

    ~ServiceShell() override { varlune::agent::service_calls = saved; }

    void register_service(std::vector<const char *> params) {
        std::vector<const char *> words = {"orvand", "-register", "-quiet"};
        words.insert(words.end(), params.begin(), params.end());
        vltest::CaptureFd quiet(2);
        ASSERT_EQ(SERVICE_SHELL_OK,
                  winservice_register(service, service, "the agent", int(words.size()),
                                      const_cast<char **>(words.data()), 1));
    }

    int run(std::vector<const char *> words = {"orvand", "-service", "-own"}) {
        winservice_set_stop_function(fake_stop_and_wait);
        return winservice_run(fake_daemon_main, int(words.size()),
                              const_cast<char **>(words.data()));
    }

    // The states of the status lines, in order.
    std::vector<std::string> states() const { return field(0); }
    std::vector<std::string> lines() const {
        std::vector<std::string> all;
        std::istringstream in(read_text(status));
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }
    std::vector<std::string> field(size_t n) const {
        std::vector<std::string> out;
        for (const std::string &line : lines()) {
            std::istringstream words(line);
            std::string word;
            for (size_t i = 0; i <= n && words >> word; ++i) {
            }
            out.push_back(word);
        }
        return out;
    }
    static std::string read_text(const std::string &path) {
        return access(path.c_str(), F_OK) == 0 ? vltest::read_file(path) : std::string();
    }
    // How often the event log holds an event with exactly this text.
    size_t events_with(const std::string &text) const {
        size_t count = 0;
        std::istringstream in(read_text(events));
        for (std::string line; std::getline(in, line);)
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0 &&
                line.find("|100|" + text) != std::string::npos)
                ++count;
        return count;
    }
};

// Param1 to ParamN become the daemon's arguments; reading stops at the first
// one missing; with none, the service's own arguments are passed on.
TEST_F(ServiceShell, StartParametersBecomeTheDaemonsArguments) {
    struct param_case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> values;
        std::vector<std::string> expected;
    };
    const param_case cases[] = {
        {"two parameters",
         {{"Param1", "-p"}, {"Param2", "C:\\pid.txt"}},
         {"orvand", "-p", "C:\\pid.txt"}},
        {"Param2 missing", {{"Param1", "-a"}, {"Param3", "-c"}}, {"orvand", "-a"}},
        // Three values counted: Param3 would be within reach.
        {"Param2 missing before two more",
         {{"Param1", "-a"}, {"Param3", "-c"}, {"Param4", "-d"}},
         {"orvand", "-a"}},
        {"Param1 missing", {{"Param2", "-b"}}, {"orvand", "-own"}},
        {"none", {}, {"orvand", "-own"}},
    };
    for (const param_case &c : cases) {
        SCOPED_TRACE(c.what);
        register_service({});
        for (const auto &[name, value] : c.values)
            ASSERT_TRUE(
                vl_registry_set(vl_registry_hive::local_machine, parameters_key, name, value));
        daemon_args.clear();
        EXPECT_EQ(1, run());
        EXPECT_EQ(c.expected, daemon_args);
        vltest::CaptureFd quiet(2);
        EXPECT_EQ(SERVICE_SHELL_OK, winservice_unregister(service, 1));
        vl_registry_delete_key(vl_registry_hive::local_machine,
                               "SYSTEM\\CurrentControlSet\\Services\\Varlune Agent");
    }
}

// A daemon runs under the service name its entry gives: a second daemon's
// start parameters come from its own key, not the agent's.
TEST_F(ServiceShell, EachDaemonRunsUnderItsOwnServiceName) {
    const char *receiver = "Varlune Trap Handler";
    std::vector<const char *> words = {"brisold", "-register", "-quiet"};
    {
        vltest::CaptureFd quiet(2);
        ASSERT_EQ(SERVICE_SHELL_OK,
                  winservice_register(receiver, receiver, "the receiver", int(words.size()),
                                      const_cast<char **>(words.data()), 1));
    }
    ASSERT_TRUE(vl_registry_set(
        vl_registry_hive::local_machine,
        "SYSTEM\\CurrentControlSet\\Services\\Varlune Trap Handler\\Parameters", "Param1", "-x"));
    register_service({});
    ASSERT_TRUE(
        vl_registry_set(vl_registry_hive::local_machine, parameters_key, "Param1", "-agent"));
    std::vector<const char *> run_words = {"brisold", "-service", "-own"};
    EXPECT_EQ(1, winservice_daemon_entry(receiver, "the receiver", fake_daemon_main,
                                         fake_stop_and_wait, int(run_words.size()),
                                         const_cast<char **>(run_words.data())));
    EXPECT_EQ((std::vector<std::string>{"brisold", "-x"}), daemon_args);
    // The rest of the process runs as the agent again.
    std::vector<const char *> plain = {"orvand"};
    winservice_daemon_entry(service, "the agent", fake_daemon_main, fake_stop_and_wait, 1,
                            const_cast<char **>(plain.data()));
    vltest::CaptureFd quiet(2);
    winservice_unregister(receiver, 1);
    winservice_unregister(service, 1);
}

// The status the manager sees: START_PENDING accepts no control, the others
// STOP alone; the check point restarts with RUNNING and STOPPED; the wait
// hint is 7 s; a daemon that ended with a failure stops with 1066 and its
// own code.
TEST_F(ServiceShell, StatusReportsFollowTheManagersRules) {
    for (const int result : {0, 3}) {
        SCOPED_TRACE(result);
        register_service({});
        unlink(status.c_str());
        daemon_result = result;
        EXPECT_EQ(1, run());
        const std::string stopped = result == 0 ? "STOPPED exit=0/0" : "STOPPED exit=1066/3";
        EXPECT_EQ((std::vector<std::string>{
                      "START_PENDING exit=0/0 checkpoint=1 waithint=7000 controls=0",
                      "RUNNING exit=0/0 checkpoint=0 waithint=7000 controls=1",
                      stopped + " checkpoint=0 waithint=7000 controls=1",
                  }),
                  lines());
        vltest::CaptureFd quiet(2);
        winservice_unregister(service, 1);
    }
}

std::string control_fifo;
std::string status_file;

// From the worker: once RUNNING is told, the words of the control channel.
void write_controls_when_running() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end &&
           ServiceShell::read_text(status_file).find("RUNNING") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int fd = open(control_fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const char words[] = "pause\ncontinue\ninterrogate\nstop\nstop\n";
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, words, sizeof words - 1);
        close(fd);
    }
}

// STOP reaches the stop function, which ends the daemon main; PAUSE and
// CONTINUE are refused; INTERROGATE tells the last status again.
TEST_F(ServiceShell, ControlChannelStopsTheDaemon) {
    control_fifo = tmp.file("control");
    status_file = status;
    ASSERT_EQ(0, mkfifo(control_fifo.c_str(), 0600));
    vltest::ScopedEnv channel("VARLUNE_SERVICE_CONTROL", control_fifo.c_str());
    register_service({});
    daemon_waits = true;
    daemon_action = write_controls_when_running;
    EXPECT_EQ(1, run());
    EXPECT_TRUE(stop_asked.load());
    // The second STOP found the service stopping already.
    EXPECT_EQ(1, stop_calls.load());
    EXPECT_EQ((std::vector<std::string>{"START_PENDING", "RUNNING", "RUNNING", "STOP_PENDING",
                                        "STOPPED"}),
              states());
    // The interrogated status is the RUNNING one, check point and all.
    EXPECT_EQ(lines()[1], lines()[2]);
    vltest::CaptureFd quiet(2);
    winservice_unregister(service, 1);
}

void signal_stop() {
    kill(getpid(), SIGTERM);
}

// SIGTERM stands for STOP; sent while the service may still be starting it
// waits until STOP is accepted, so the reports keep their order.
TEST_F(ServiceShell, SigtermIsAStop) {
    register_service({});
    daemon_waits = true;
    daemon_action = signal_stop;
    EXPECT_EQ(1, run());
    EXPECT_EQ(1, stop_calls.load());
    EXPECT_EQ((std::vector<std::string>{"START_PENDING", "RUNNING", "STOP_PENDING", "STOPPED"}),
              states());
    vltest::CaptureFd quiet(2);
    winservice_unregister(service, 1);
}

// Starts the worker only once the manager has taken a SIGTERM sent while the
// service was still START_PENDING.
bool stop_while_starting(std::thread &worker, std::function<void()> body) {
    kill(getpid(), SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGTERM) == 0 || std::chrono::steady_clock::now() > end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker = std::thread(std::move(body));
    return true;
}

TEST_F(ServiceShell, SigtermWhileStartingWaitsForRunning) {
    register_service({});
    daemon_waits = true;
    varlune::agent::service_calls.start_worker = stop_while_starting;
    EXPECT_EQ(1, run());
    EXPECT_EQ(1, stop_calls.load());
    EXPECT_EQ((std::vector<std::string>{"START_PENDING", "RUNNING", "STOP_PENDING", "STOPPED"}),
              states());
    vltest::CaptureFd quiet(2);
    winservice_unregister(service, 1);
}

// Each failure of the service main is told to the event log once.
uint32_t count_fails(const std::string &, uint32_t &) {
    return 5;
}
uint32_t read_out_of_memory(const std::string &, const std::string &, uint32_t &, std::string &) {
    return VL_REGISTRY_NOT_ENOUGH_MEMORY;
}
uint32_t read_dword(const std::string &, const std::string &, uint32_t &type, std::string &data) {
    type = VL_REGISTRY_DWORD;
    data.assign(1, '7');
    return 0;
}
bool no_room(std::vector<std::string> &, uint32_t) {
    return false;
}
bool no_handler(const std::string &, void (*)(uint32_t)) {
    return false;
}
bool no_worker(std::thread &, std::function<void()>) {
    return false;
}

TEST_F(ServiceShell, EachFailureIsReportedOnce) {
    struct failure_case {
        const char *what;
        void (*arrange)(varlune::agent::service_system &);
        std::string text;
        bool daemon_runs;
    };
    const std::string param1 = parameters_key + "\\Param1";
    const failure_case cases[] = {
        {"counting fails", [](auto &s) { s.count_values = count_fails; },
         "Querying registry key " + parameters_key + " failed: error code 5", true},
        {"reading runs out of memory", [](auto &s) { s.read_value = read_out_of_memory; },
         "Querying registry key " + param1 + " failed: out of memory", true},
        {"a parameter of the wrong type", [](auto &s) { s.read_value = read_dword; },
         "Type 4 of registry key " + param1 + " is incorrect", true},
        {"no room for the parameters", [](auto &s) { s.make_room = no_room; }, "Resource failure",
         true},
        {"no control handler", [](auto &s) { s.register_handler = no_handler; },
         "RegisterServiceCtrlHandler failed", false},
        {"no worker thread", [](auto &s) { s.start_worker = no_worker; },
         "Couldn't start worker thread", false},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        register_service({"-x"});
        unlink(events.c_str());
        unlink(status.c_str());
        c.arrange(varlune::agent::service_calls);
        daemon_args.clear();
        EXPECT_EQ(1, run());
        varlune::agent::service_calls = saved;
        EXPECT_EQ(1u, events_with(c.text)) << read_text(events);
        // The daemon starts with the service's own arguments when none could
        // be read, and not at all without a handler or a worker.
        const std::vector<std::string> expected_args =
            c.daemon_runs ? std::vector<std::string>{"orvand", "-own"} : std::vector<std::string>{};
        EXPECT_EQ(expected_args, daemon_args);
        if (c.text == "Couldn't start worker thread") {
            ASSERT_FALSE(states().empty());
            EXPECT_EQ("STOPPED", states().back());
        }
        vltest::CaptureFd quiet(2);
        winservice_unregister(service, 1);
    }
    // Not registered: the dispatcher cannot start it.
    unlink(events.c_str());
    daemon_args.clear();
    EXPECT_EQ(0, run());
    EXPECT_EQ(1u, events_with("Couldn't start service - Varlune Agent")) << read_text(events);
    EXPECT_TRUE(daemon_args.empty());
}

} // namespace
