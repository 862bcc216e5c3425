// The agent daemon: options into the default store, the agent, its modules
// and the library started, the listening transports opened, the pid file
// written, and one select loop until a signal, the service's STOP or a byte
// on standard input stops it. Signals only set a flag and wake the loop
// through the platform's wake channel; the main thread does everything else.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/fd_event.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/parse_args.h>
#include <varlune/read_config.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_api.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "agent_daemon.h"
#include "agent_transports_internal.h"
#include "daemon_options.h"
#include "daemon_signals.h"

namespace varlune::agent {
void (*before_main_loop)() = nullptr;
}

namespace {

constexpr const char default_app_name[] = "orvand";
constexpr const char options[] = "aAc:CdD::fhHI:l:L:m:M:n:p:P:qrsS:UvV-:Y:x:X";
constexpr size_t logfile_path_limit = 255;
constexpr const char contact_lines[] = "  Web:      https://varlune.example/\n"
                                       "  Email:    varlune-users@varlune.example\n";

std::string app_name = default_app_name;
std::string pid_file;
std::atomic<int> daemon_main_active{0};

// Set by signal handlers and the service's STOP; the loop acts on them.
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t reconfig_requested = 0;

pthread_t stdin_thread{};
bool stdin_thread_started = false;

void stop_signal() {
    stop_requested = 1;
    vl_daemon_wake();
}

void reconfig_signal() {
    reconfig_requested = 1;
    vl_daemon_wake();
}

} // namespace

namespace varlune::agent {
void request_reconfigure() noexcept {
    reconfig_signal();
}
bool reconfigure_requested() noexcept {
    return reconfig_requested != 0;
}
} // namespace varlune::agent

namespace {

// The stop request's work, on the main thread: the loop ends and the main
// session closes, so a request in progress on it is not answered.
void apply_stop() {
    stop_requested = 0;
    varlune_agent_running = 0;
    // A subagent's main session is its master's: it stays open for the
    // Close that the shut-down sends.
    if (varlune_main_session != nullptr &&
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) != 1) {
        snmp_close(varlune_main_session);
        varlune_main_session = nullptr;
    }
}

void *stdin_watcher(void *) {
    char c;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    // End of file (no console) leaves the daemon running.
    if (n == 1) {
        varlune_agent_running = 0;
        vl_daemon_wake();
    }
    return nullptr;
}

void start_stdin_watcher() {
    if (stdin_thread_started)
        varlune_assert_failed("s_thread_handle == 0", __FILE__, __LINE__);
    if (pthread_create(&stdin_thread, nullptr, stdin_watcher, nullptr) == 0)
        stdin_thread_started = true;
    else
        varlune_assert_failed("s_thread_handle != 0", __FILE__, __LINE__);
}

void stop_stdin_watcher() {
    if (!stdin_thread_started)
        return;
    struct timespec limit {};
    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 1;
    if (pthread_timedjoin_np(stdin_thread, nullptr, &limit) != 0) {
        varlune_assert_failed("result != 258L", __FILE__, __LINE__);
        // Still blocked in its read; the process ends without it.
        pthread_detach(stdin_thread);
    }
    stdin_thread_started = false;
}

void reconfigure() {
    reconfig_requested = 0;
    snmp_log(LOG_INFO, "Reconfiguring daemon\n");
    varlune_logging_restart();
    snmp_log(LOG_INFO, "VARLUNE version %s restarted\n", varlune_get_version());
    agent_update_config();
    send_trap_generic(SNMP_TRAP_ENTERPRISESPECIFIC, VARLUNE_TRAP_RECONFIG);
}

void after_wake() {
    snmp_store_if_needed();
    run_alarms();
    agent_run_delegated_and_queued();
}

int receive() {
    varlune_large_fd_set readfds, writefds, exceptfds;
    varlune_large_fd_set_init(&readfds, 64);
    varlune_large_fd_set_init(&writefds, 64);
    varlune_large_fd_set_init(&exceptfds, 64);
    start_stdin_watcher();
    reconfig_requested = 0;
    int result = 0;
    while (varlune_agent_running) {
        if (stop_requested) {
            apply_stop();
            break;
        }
        if (reconfig_requested)
            reconfigure();
        struct timeval timeout {
            INT_MAX, 0
        };
        int numfds = 0;
        int block = 0;
        FD_ZERO(readfds.set);
        FD_ZERO(writefds.set);
        FD_ZERO(exceptfds.set);
        snmp_select_info2(&numfds, &readfds, &timeout, &block);
        varlune_external_event_info2(&numfds, &readfds, &writefds, &exceptfds);
        vl_daemon_wake_watch(&readfds, &numfds);
        struct timeval *tvp = block == 1 ? nullptr : &timeout;
        int count;
        for (;;) {
            VARLUNE_DEBUGMSGTL("orvand/select", "select( numfds=%d, ..., tvp=%p)\n", numfds,
                               static_cast<void *>(tvp));
            if (tvp != nullptr)
                VARLUNE_DEBUGMSGTL("timer", "tvp %ld.%ld\n", long(tvp->tv_sec), long(tvp->tv_usec));
            count = varlune_large_fd_set_select(numfds, &readfds, &writefds, &exceptfds, tvp);
            VARLUNE_DEBUGMSGTL("orvand/select", "returned, count = %d\n", count);
            if (count == -1 && errno == EINTR && varlune_agent_running && !stop_requested)
                continue;
            break;
        }
        if (count > 0) {
            if (vl_daemon_wake_taken(&readfds))
                --count;
            varlune_dispatch_external_events2(&count, &readfds, &writefds, &exceptfds);
            if (count > 0)
                snmp_read2(&readfds);
            after_wake();
        } else if (count == 0) {
            snmp_timeout();
            after_wake();
        } else if (count == -1) {
            if (errno == EINTR)
                continue;
            VARLUNE_DEBUGMSGTL("orvand/select", "  errno = %d\n", errno);
            snmp_log_perror("select");
            result = -1;
            break;
        } else {
            snmp_log(LOG_ERR, "select returned %d\n", count);
            result = -1;
            break;
        }
    }
    if (stop_requested)
        apply_stop();
    varlune_large_fd_set_cleanup(&readfds);
    varlune_large_fd_set_cleanup(&writefds);
    varlune_large_fd_set_cleanup(&exceptfds);
    stop_stdin_watcher();
    snmp_log(LOG_INFO, "Received TERM or STOP signal...  shutting down...\n");
    return result;
}

[[noreturn]] void usage(const char *prog) {
    std::printf("\nUsage:  %s [-register] [-quiet] [OPTIONS] [LISTENING ADDRESSES]\n"
                "        %s [-unregister] [-quiet]",
                prog, prog);
    std::printf(
        "\n\n\tVersion:  %s\n%s\t\t\t  (config search path: %s)\n%s%s", varlune_get_version(),
        (std::string(contact_lines) + "  -a\t\t\tlog addresses\n"
                                      "  -A\t\t\tappend to the logfile rather than truncating it\n"
                                      "  -c FILE[,...]\t\tread FILE(s) as configuration file(s)\n"
                                      "  -C\t\t\tdo not read the default configuration files\n")
            .c_str(),
        get_configuration_directory(),
        "  -d\t\t\tdump sent and received SNMP packets\n"
        "  -D[TOKEN[,...]]\tturn on debugging output for the given TOKEN(s)\n"
        "\t\t\t  (try ALL for extremely verbose output)\n"
        "\t\t\t  Don't put space(s) between -D and TOKEN(s).\n"
        "  -f\t\t\tdo not fork from the shell\n",
        "  -h, --help\t\tdisplay this usage message\n"
        "  -H\t\t\tdisplay configuration file directives understood\n"
        "  -I [-]INITLIST\tlist of mib modules to initialize (or not)\n"
        "\t\t\t  (run orvand with -Dmib_init for a list)\n"
        "  -L <LOGOPTS>\t\ttoggle options controlling where to log to\n");
    snmp_log_options_usage("\t  ", stdout);
    char *mibdir = varlune_get_mib_directory();
    std::printf("  -m MIBLIST\t\tuse MIBLIST instead of the default MIB list\n"
                "  -M DIRLIST\t\tuse DIRLIST as the list of locations to look for MIBs\n"
                "\t\t\t  (default %s)\n%s%s",
                mibdir != nullptr ? mibdir : "",
                "  -p FILE\t\tstore process id in FILE\n"
                "  -q\t\t\tprint information in a more parsable format\n"
                "  -r\t\t\tdo not exit if files only accessible to root\n"
                "\t\t\t  cannot be opened\n"
                "  -register\t\tregister as a Windows service\n"
                "  \t\t\t  (followed by -quiet to prevent message popups)\n"
                "  \t\t\t  (followed by the startup parameter list)\n"
                "  \t\t\t  Note that some parameters are not relevant when running as a service\n"
                "  -unregister\t\tunregister as a Windows service\n"
                "  \t\t\t  (followed -quiet to prevent message popups)\n"
                "  -v, --version\t\tdisplay version information\n"
                "  -V\t\t\tverbose display\n"
                "  -x ADDRESS\t\tuse ADDRESS as AgentX address\n"
                "  -X\t\t\trun as an AgentX subagent rather than as an\n"
                "\t\t\t  SNMP master agent\n",
                "\nDeprecated options:\n  -l FILE\t\tuse -Lf <FILE> instead\n"
                "  -P\t\t\tuse -p instead\n  -s\t\t\tuse -Lsd instead\n"
                "  -S d|i|0-7\t\tuse -Ls <facility> instead\n\n");
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void version() {
    std::printf("\nVARLUNE version:  %s\n%s", varlune_get_version(), contact_lines);
    std::fflush(stdout);
    std::exit(0);
}

// -D takes only an attached argument; alone it switches every token on,
// and the next word is not its argument.
constexpr varlune::agent::daemon_long_options long_options{"cIlLmMnpPSxY", usage, version, true};

void add_listening_address(const char *address, int index) {
    try {
        const char *had = varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS);
        std::string ports = had != nullptr && *had != '\0' ? std::string(had) + "," + address
                                                           : std::string(address);
        varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS, ports.c_str());
    } catch (...) {
        std::fprintf(stderr, "malloc failure processing argv[%d]\n", index);
        std::exit(1);
    }
}

void syslog_option(const char *prog, const char *arg) {
    std::fprintf(stderr, "Warning: -S option is deprecated, use -Ls <facility> instead\n");
    if (arg == nullptr || *arg == '\0') {
        std::fprintf(stderr, "no syslog facility specified\n");
        usage(prog);
    }
    int facility;
    switch (arg[0]) {
    case 'd':
    case 'D':
        facility = 24;
        break;
    case 'i':
    case 'I':
        facility = 6;
        break;
    default:
        if (arg[0] >= '0' && arg[0] <= '7') {
            facility = 0;
            break;
        }
        std::fprintf(stderr, "invalid syslog facility: -S%c\n", arg[0]);
        usage(prog);
    }
    snmp_enable_syslog_ident(snmp_log_syslogname(nullptr), facility);
}

void write_pid_file() {
    if (pid_file.empty())
        return;
    unlink(pid_file.c_str());
    const int fd = open(pid_file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        snmp_log_perror(pid_file.c_str());
        if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_ROOT_ACCESS) != 1)
            std::exit(1);
        pid_file.clear();
        return;
    }
    FILE *f = fdopen(fd, "w");
    if (f == nullptr) {
        snmp_log(LOG_ERR, "couldn't open %s: %s\n", pid_file.c_str(), std::strerror(errno));
        close(fd);
        std::exit(1);
    }
    std::fprintf(f, "%d\n", int(getpid()));
    std::fclose(f);
}

} // namespace

extern "C" {

void orvand_stop_and_wait(void) noexcept {
    stop_signal();
    vl_daemon_wait_while(daemon_main_active);
}

int orvand_daemon_main(int argc, char **argv) noexcept {
    try {
        const char *prog = argc > 0 && argv[0] != nullptr ? argv[0] : default_app_name;
        bool dont_fork = false;
        bool agentx_subagent = false;
        bool print_directives = false;
        int dump_packets = 0;

        if (!vl_daemon_signals_install(stop_signal, reconfig_signal))
            snmp_log_perror("pipe");
        snmp_log_syslogname("Varlune Agent");
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_MASTER, 0);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT, -1);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_RETRIES, -1);
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_CACHE_TIMEOUT, 5);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, app_name.c_str());

        // "-L" alone means logging to standard error.
        std::vector<std::string> storage;
        storage.reserve(size_t(argc));
        for (int i = 0; i < argc; ++i)
            storage.emplace_back(std::strcmp(argv[i], "-L") == 0 ? "-Le" : argv[i]);
        std::vector<char *> raw;
        for (auto &s : storage)
            raw.push_back(s.data());
        std::vector<char *> args =
            varlune::agent::take_long_options(argc, raw.data(), prog, long_options);
        const int nargs = int(args.size());
        args.push_back(nullptr);

        varlune_optind = 1;
        varlune_opterr = 1;
        int arg;
        while ((arg = varlune_getopt(nargs, args.data(), options)) != -1) {
            switch (arg) {
            case 'a':
                ++varlune::agent::log_addresses;
                break;
            case 'f':
                dont_fork = true;
                break;
            case 'H':
                print_directives = true;
                break;
            case 'l':
                std::printf("Warning: -l option is deprecated, use -Lf <file> instead\n");
                if (std::strlen(varlune_optarg) > logfile_path_limit) {
                    std::fprintf(stderr, "%s: logfile path too long (limit %d chars)\n", prog,
                                 int(logfile_path_limit));
                    std::exit(1);
                }
                snmp_enable_filelog(
                    varlune_optarg,
                    varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES));
                break;
            case 'L':
                if (snmp_log_options(varlune_optarg, nargs, args.data()) < 0)
                    usage(prog);
                break;
            case 'n':
                app_name = varlune_optarg;
                varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE,
                                      app_name.c_str());
                break;
            case 'P':
                std::printf("Warning: -P option is deprecated, use -p instead\n");
                [[fallthrough]];
            case 'p':
                pid_file = varlune_optarg;
                break;
            case 'q':
                varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 1);
                break;
            case 'r':
                varlune_ds_toggle_boolean(VARLUNE_DS_APPLICATION_ID,
                                          VARLUNE_DS_AGENT_NO_ROOT_ACCESS);
                break;
            case 's':
                std::printf("Warning: -s option is deprecated, use -Lsd instead\n");
                snmp_enable_syslog();
                break;
            case 'S':
                syslog_option(prog, varlune_optarg);
                break;
            case 'U':
                varlune_ds_toggle_boolean(VARLUNE_DS_APPLICATION_ID,
                                          VARLUNE_DS_AGENT_LEAVE_PIDFILE);
                break;
            case 'v':
                version();
            case 'V':
                varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_VERBOSE, 1);
                break;
            case 'x':
                if (varlune_optarg == nullptr)
                    usage(prog);
                varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET,
                                      varlune_optarg);
                varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_MASTER,
                                       1);
                break;
            case 'X':
                agentx_subagent = true;
                break;
            case 'Y':
                varlune_config_remember(varlune_optarg);
                break;
            default:
                if (!varlune::agent::daemon_common_option(arg, varlune_optarg, dump_packets))
                    usage(prog);
            }
        }
        for (int i = varlune_optind; i < nargs; ++i)
            add_listening_address(args[size_t(i)], i);

        if (agentx_subagent || std::strstr(prog, "agentxd") != nullptr)
            varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, 1);

        if (print_directives) {
            varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_ROOT_ACCESS, 1);
            init_agent(app_name.c_str());
            init_mib_modules();
            init_snmp(app_name.c_str());
            std::fprintf(stderr, "Configuration directives understood:\n");
            read_config_print_usage("  ");
            std::exit(0);
        }

        winsock_startup();
        if (init_agent(app_name.c_str()) != 0) {
            snmp_log(LOG_ERR, "Agent initialization failed\n");
            std::exit(1);
        }
        init_mib_modules();
        init_snmp(app_name.c_str());
        const char *configured =
            varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS);
        // No address given: the protocol's own port.
        if (configured == nullptr || *configured == '\0')
            varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS, "udp:161");
        if (init_master_agent() != 0) {
            snmp_log(LOG_ERR, "Server Exiting with code 1\n");
            std::exit(1);
        }
        if (!dont_fork &&
            varlune_daemonize(varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID,
                                                     VARLUNE_DS_AGENT_QUIT_IMMEDIATELY) != 1,
                              snmp_stderrlog_status()) != 0) {
            snmp_log(LOG_ERR, "Server Exiting with code 1\n");
            std::exit(1);
        }
        write_pid_file();
        snmp_store(app_name.c_str());
        send_trap_generic(SNMP_TRAP_COLDSTART, 0);
        snmp_log(LOG_INFO, "VARLUNE version %s\n", varlune_get_version());

        daemon_main_active = 1;
        agent_free_address_cache();
        VARLUNE_DEBUGMSGTL("orvand/main", "We're up.  Starting to process data.\n");
        if (varlune::agent::before_main_loop != nullptr)
            varlune::agent::before_main_loop();
        int loop_result = 0;
        if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_QUIT_IMMEDIATELY) !=
            1)
            loop_result = receive();

        VARLUNE_DEBUGMSGTL("orvand/main", "sending shutdown trap\n");
        send_trap_generic(SNMP_TRAP_ENTERPRISESPECIFIC, VARLUNE_TRAP_SHUTDOWN);
        VARLUNE_DEBUGMSGTL("orvand/main", "Bye...\n");
        snmp_shutdown(app_name.c_str());
        clear_nsap_list();
        shutdown_agent_engine();
        if (!pid_file.empty() &&
            varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_LEAVE_PIDFILE) != 1)
            unlink(pid_file.c_str());
        daemon_main_active = 0;
        winsock_cleanup();
        // A loop that ended on a failure is not a clean run.
        return loop_result < 0 ? 1 : 0;
    } catch (...) {
        std::fprintf(stderr, "orvand: out of memory\n");
        std::exit(1);
    }
}

} // extern "C"
