// The notification receiver: service verbs, options, its own directives,
// the agent engine it carries (AgentX subagent, notification log, engine
// and user tables in the context "brisold"), the listening sessions, and
// one select loop until a stop request. A stop only sets a flag and wakes
// the loop through the platform's wake channel; the main thread closes and
// cleans up.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_defs.h>
#include <varlune/agent/mib_modules.h>
#include <varlune/agent/snmp_agent.h>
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
#include <varlune/transport.h>
#include <varlune/usm.h>

#include "brisold_auth.h"
#include "brisold_handlers.h"
#include "crt.h"
#include "daemon_options.h"
#include "daemon_signals.h"
#include "mibgroup/agentx/agentx_roles.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/snmpv3/snmpv3_in_context.h"
#include "winservice.h"

namespace {

constexpr char options[] = "aAc:CdD::efF:g:hHI:L:m:M:no:O:Ptu:vx:X-:p:";
constexpr char service_name[] = "Varlune Trap Handler";
constexpr char default_addresses[] = "udp:162";
constexpr char context_name[] = "brisold";
constexpr int event_log_facility = 24;
constexpr size_t address_word_limit = 512;
// Application booleans and strings the daemon sets.
constexpr int ds_agentx_open_warn_only = 2;
constexpr int ds_numeric_addresses = 16;
constexpr int ds_nlm_context = 6;

volatile sig_atomic_t running = 1;
std::atomic<int> service_running{0};

std::string listening = default_addresses;
std::string command_line_addresses;
std::string extra_format;
std::string pid_file;
bool fork_flag = true;
bool subagent = true;

// Runs on a signal or the service's control thread: nothing but the flag
// and the wake-up, so that no session is touched behind the loop's back.
void brisold_stop() {
    running = 0;
    vl_daemon_wake();
}

void brisold_service_stop() {
    brisold_stop();
    vl_daemon_wait_while(service_running);
}

// The receiver has no reconfigure request: a hang-up keeps its default.
// The platform also ignores SIGPIPE, so that a program that stops reading
// its input cannot end the receiver.
void install_signals() {
    if (!vl_daemon_signals_install(brisold_stop, nullptr))
        snmp_log_perror("pipe");
}

// ---- usage ----

void usage() {
    std::fprintf(stderr,
                 "\nUsage:  brisold [-register] [-quiet] [OPTIONS] [LISTENING ADDRESSES]"
                 "\n        brisold [-unregister] [-quiet]"
                 "\n\tVARLUNE Version:  %s\n",
                 varlune_get_version());
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "  -a\t\t\tignore authentication failure traps\n"
                         "  -A\t\t\tappend to log file rather than truncating it\n"
                         "  -c FILE\t\tread FILE as a configuration file\n"
                         "  -C\t\t\tdo not read the default configuration files\n"
                         "  -d\t\t\tdump sent and received SNMP packets\n"
                         "  -D[TOKEN[,...]]\tturn on debugging output for the specified TOKENs\n"
                         "\t\t\t   (ALL gives extremely verbose debugging output)\n"
                         "  -f\t\t\tdo not fork from the shell\n"
                         "  -F FORMAT\t\tuse specified format for logging to standard error\n"
                         "  -h, --help\t\tdisplay this usage message\n"
                         "  -H\t\t\tdisplay configuration file directives understood\n"
                         "  -m MIBLIST\t\tuse MIBLIST instead of the default MIB list\n"
                         "  -M DIRLIST\t\tuse DIRLIST as the list of locations to look for MIBs\n"
                         "  -n\t\t\tuse numeric addresses instead of attempting\n"
                         "\t\t\t   hostname lookups (no DNS)\n"
                         "  -p FILE\t\tstore process id in FILE\n"
                         "  -register\t\tregister as a Windows service\n"
                         "  \t\t\t  (followed by -quiet to prevent message popups)\n"
                         "  \t\t\t  (followed by the startup parameter list)\n"
                         "  \t\t\t  Note that some parameters are not relevant when running as a "
                         "service\n"
                         "  -t\t\t\tPrevent traps from being logged to syslog\n"
                         "  -unregister\t\tunregister as a Windows service\n"
                         "  \t\t\t  (followed -quiet to prevent message popups)\n"
                         "  -v, --version\t\tdisplay version information\n"
                         "  -x ADDRESS\t\tuse ADDRESS as AgentX address\n"
                         "  -X\t\t\tdon't become a subagent\n");
    std::fprintf(stderr, "  -O <OUTOPTS>\t\ttoggle options controlling output display\n");
    snmp_out_toggle_options_usage("\t\t\t", stderr);
    std::fprintf(stderr, "  -L <LOGOPTS>\t\ttoggle options controlling where to log to\n");
    snmp_log_options_usage("\t\t\t", stderr);
}

[[noreturn]] void usage_exit(int status) {
    usage();
    std::exit(status);
}

[[noreturn]] void version() {
    std::printf("\nVARLUNE Version:  %s\n", varlune_get_version());
    std::fflush(stdout);
    std::exit(0);
}

[[noreturn]] void help(const char *) {
    usage_exit(0);
}

// A lone -D is left to the option parser, which gives it the next word.
constexpr varlune::agent::daemon_long_options long_options{"cFgILmMoOpux", help, version, false};

// ---- the daemon's directives ----

void parse_brisold_addr(const char *, char *line) {
    char word[address_word_limit];
    word[0] = '\0';
    copy_nword_const(line, word, sizeof word);
    if (listening == default_addresses)
        listening = word;
    else
        listening = std::string(word) + "," + listening;
}

void free_brisold_addr() {
    listening = default_addresses;
}

void parse_do_not_log(const char *, char *line) {
    if (line != nullptr && std::atoi(line) > 0)
        ++brisold_dont_log;
}

void parse_pid_file(const char *, char *line) {
    pid_file = line != nullptr ? line : "";
}

void parse_do_not_fork(const char *, char *line) {
    if (line != nullptr && varlune_ds_parse_boolean(line) == 1)
        fork_flag = false;
}

void parse_ignore_auth_failure(const char *, char *line) {
    if (line != nullptr && varlune_ds_parse_boolean(line) == 1)
        brisold_ignore_auth_failure = 1;
}

void parse_output_option(const char *, char *line) {
    if (line == nullptr)
        return;
    if (char *bad = snmp_out_toggle_options(line); bad != nullptr)
        std::fprintf(stderr, "Unknown output option passed to -O: %c\n", *bad);
}

void register_daemon_directives() {
    register_config_handler("brisold", "brisoldAddr", parse_brisold_addr, free_brisold_addr,
                            "string");
    register_config_handler("brisold", "doNotLogTraps", parse_do_not_log, nullptr,
                            "(1|yes|true|0|no|false)");
    register_config_handler("brisold", "pidFile", parse_pid_file, nullptr, "string");
    register_config_handler("brisold", "doNotFork", parse_do_not_fork, nullptr,
                            "(1|yes|true|0|no|false)");
    register_config_handler("brisold", "ignoreAuthFailure", parse_ignore_auth_failure, nullptr,
                            "(1|yes|true|0|no|false)");
    register_config_handler("brisold", "outputOption", parse_output_option, nullptr, "string");
}

// -F: a bare format is a print format; "keyword=format" joins the two.
void set_extra_format(const char *arg) {
    const std::string text = arg;
    if (text.rfind("print", 0) != 0 && text.rfind("syslog", 0) != 0 &&
        text.rfind("execute", 0) != 0) {
        extra_format = "print " + text;
        return;
    }
    extra_format = text;
    if (const size_t eq = extra_format.find('='); eq != std::string::npos)
        extra_format[eq] = ' ';
}

// ---- listening ----

int accept_every_message(varlune_session *, varlune_transport *, void *, int32_t) {
    return 1;
}

std::vector<varlune_session *> sessions;

varlune_session *open_listening_session(varlune_transport *transport) {
    varlune_session record;
    snmp_sess_init(&record);
    record.peername = nullptr;
    record.version = SNMP_DEFAULT_VERSION;
    record.retries = SNMP_DEFAULT_RETRIES;
    record.timeout = SNMP_DEFAULT_TIMEOUT;
    record.community = nullptr;
    record.community_len = 0;
    record.callback = receive_notification;
    record.callback_magic = transport;
    record.authenticator = nullptr;
    record.isAuthoritative = 2;
    varlune_session *s = snmp_add(&record, transport, accept_every_message, nullptr);
    if (s == nullptr)
        snmp_sess_perror("brisold", &record);
    return s;
}

void close_sessions() {
    for (varlune_session *s : sessions)
        snmp_close(s);
    sessions.clear();
}

[[noreturn]] void start_up_failed() {
    close_sessions();
    winsock_cleanup();
    std::exit(1);
}

void open_listening(const std::string &list) {
    VARLUNE_DEBUGMSGTL("brisold", "listening on %s\n", list.c_str());
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string address = list.substr(at, comma - at);
        at = comma + 1;
        if (address.empty())
            continue;
        varlune_transport *t = varlune_transport_open_server("galvesh", address.c_str());
        if (t == nullptr) {
            const int err = errno;
            snmp_log(LOG_ERR, "couldn't open %s -- errno %d (\"%s\")\n", address.c_str(), err,
                     std::strerror(err));
            start_up_failed();
        }
        varlune_session *s = open_listening_session(t);
        if (s == nullptr) {
            snmp_log(LOG_ERR, "couldn't open snmp - %s", std::strerror(errno));
            start_up_failed();
        }
        sessions.insert(sessions.begin(), s);
    }
}

// Never through a link an attacker planted in a shared folder.
void write_pid_file() {
    if (pid_file.empty())
        return;
    const int fd =
        open(pid_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        snmp_log_perror("fopen");
        if (fd >= 0)
            close(fd);
        std::exit(1);
    }
    std::fprintf(f, "%d\n", int(getpid()));
    std::fclose(f);
    pid_file.clear();
}

// ---- the loop ----

void main_loop() {
    varlune_large_fd_set readfds, writefds, exceptfds;
    varlune_large_fd_set_init(&readfds, 64);
    varlune_large_fd_set_init(&writefds, 64);
    varlune_large_fd_set_init(&exceptfds, 64);
    while (running) {
        int numfds = 0;
        FD_ZERO(readfds.set);
        FD_ZERO(writefds.set);
        FD_ZERO(exceptfds.set);
        struct timeval timeout {
            5, 0
        };
        int block = 0;
        snmp_select_info2(&numfds, &readfds, &timeout, &block);
        varlune_external_event_info2(&numfds, &readfds, &writefds, &exceptfds);
        vl_daemon_wake_watch(&readfds, &numfds);
        // Programs still taking their input keep a time limit on the wait.
        struct timeval unlimited {
            1 << 30, 0
        };
        struct timeval *tvp = &timeout;
        if (block == 1) {
            timeout = unlimited;
            tvp = nullptr;
        }
        const int before = numfds;
        brisold_program_input_info(&numfds, &writefds, &timeout);
        if (tvp == nullptr && (numfds != before || timeout.tv_sec != unlimited.tv_sec))
            tvp = &timeout;
        if (!running)
            break;
        int count = varlune_large_fd_set_select(numfds, &readfds, &writefds, &exceptfds, tvp);
        if (count > 0) {
            if (vl_daemon_wake_taken(&readfds))
                --count;
            brisold_program_input_write(&writefds);
            varlune_dispatch_external_events2(&count, &readfds, &writefds, &exceptfds);
            if (count > 0)
                snmp_read2(&readfds);
        } else if (count == 0) {
            brisold_program_input_write(nullptr);
            snmp_timeout();
        } else {
            if (errno == EINTR)
                continue;
            snmp_log_perror("select");
            running = 0;
        }
        run_alarms();
    }
    varlune_large_fd_set_cleanup(&readfds);
    varlune_large_fd_set_cleanup(&writefds);
    varlune_large_fd_set_cleanup(&exceptfds);
}

int brisold_daemon_main(int argc, char **argv) {
    install_signals();
    brisold_register_handler_directives();
    init_usm_conf("brisold");
    register_daemon_directives();
    snmp_log_syslogname(service_name);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, context_name);

    std::vector<char *> args =
        varlune::agent::take_long_options(argc, argv, "brisold", long_options);
    const int nargs = int(args.size());
    args.push_back(nullptr);
    bool print_directives = false;
    int dump = 0;
    varlune_optind = 1;
    varlune_opterr = 0;
    int arg;
    while ((arg = varlune_getopt(nargs, args.data(), options)) != -1) {
        switch (arg) {
        case 'a':
            brisold_ignore_auth_failure = 1;
            break;
        case 'f':
            fork_flag = false;
            break;
        case 'F':
            set_extra_format(varlune_optarg);
            break;
        case 'h':
            usage_exit(0);
        case 'H':
            print_directives = true;
            break;
        case 'L':
            if (snmp_log_options(varlune_optarg, nargs, args.data()) < 0)
                usage_exit(1);
            break;
        case 'n':
            varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, ds_numeric_addresses, 1);
            break;
        case 'o':
            std::fprintf(stderr, "Warning: -o option has been withdrawn; use -Lf <file> instead\n");
            std::exit(1);
        case 'O':
            if (char *bad = snmp_out_toggle_options(varlune_optarg); bad != nullptr) {
                std::fprintf(stderr, "Unknown output option passed to -O: %c\n", *bad);
                usage_exit(1);
            }
            break;
        case 'p':
            pid_file = varlune_optarg;
            break;
        case 'P':
            std::fprintf(stderr, "Warning: -P option has been withdrawn; use -f -Le instead\n");
            std::exit(1);
        case 't':
            ++brisold_dont_log;
            break;
        case 'v':
            version();
        case 'x':
            varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET,
                                  varlune_optarg);
            break;
        case 'X':
            subagent = false;
            break;
        default: {
            if (varlune::agent::daemon_common_option(arg, varlune_optarg, dump))
                break;
            const int letter = arg == '?' ? varlune_optopt : arg;
            if (letter == 'S') {
                std::fprintf(stderr,
                             "Warning: -S option has been withdrawn; use -Ls <facility> instead\n");
                std::exit(1);
            }
            if (letter == 's') {
                std::fprintf(stderr, "Warning: -s option has been withdrawn; use -Lsd instead\n");
                std::exit(1);
            }
            // A letter of the option string that lacked its argument.
            if (arg == '?' && letter != 0 && letter != ':' && std::strchr(options, letter))
                usage_exit(1);
            std::fprintf(stderr, "invalid option: -%c\n", letter);
            usage_exit(1);
        }
        }
    }
    if (varlune_optind < nargs) {
        std::string words;
        for (int i = varlune_optind; i < nargs; ++i) {
            try {
                if (!words.empty())
                    words += ",";
                words += args[size_t(i)];
            } catch (...) {
                std::fprintf(stderr, "malloc failure processing argv[%d]\n", i);
                std::exit(1);
            }
        }
        command_line_addresses = words;
    }

    if (print_directives) {
        init_agent(context_name);
        init_notification_log();
        init_snmp(context_name);
        std::fprintf(stderr, "Configuration directives understood:\n");
        read_config_print_usage("  ");
        std::exit(0);
    }

    winsock_startup();
    if (snmp_get_do_logging() != 0) {
        trap_handler_entry *e = add_global_trap_handler(BRISOLD_PRE_HANDLER, print_handler);
        if (e != nullptr)
            e->authtypes = 1u << VACM_VIEW_LOG;
    } else {
        trap_handler_entry *e = add_global_trap_handler(BRISOLD_PRE_HANDLER, syslog_handler);
        if (e != nullptr)
            e->authtypes = 1u << VACM_VIEW_LOG;
        snmp_enable_syslog();
    }
    if (subagent)
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, 1);
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, ds_agentx_open_warn_only, 1);
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CONNECTION_WARNINGS, 1);
    init_agent(context_name);
    if (subagent) {
        init_subagent();
        if (mib_module_should_init("notificationLogMib")) {
            varlune_ds_set_string(VARLUNE_DS_APPLICATION_ID, ds_nlm_context, context_name);
            trap_handler_entry *e =
                add_global_trap_handler(BRISOLD_POST_HANDLER, notification_handler);
            if (e != nullptr)
                e->authtypes = 1u << VACM_VIEW_LOG;
            init_notification_log();
        }
        register_snmpEngine_in_context(context_name);
    }
    init_brisold_auth();
    if (subagent)
        register_usmUser_in_context(context_name);
    init_snmp(context_name);
    if (!extra_format.empty())
        parse_format("format", extra_format.data());
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_APP_NO_AUTHORIZATION) == 1)
        snmp_log(LOG_WARNING, "Warning: authorization is disabled (disableAuthorization): every "
                              "notification is accepted and handled\n");
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_QUIT_IMMEDIATELY) == 1)
        running = 0;
    if (snmp_get_do_logging() == 0)
        snmp_enable_syslog_ident(service_name, event_log_facility);

    // Listening words on the command line take the place of the configured list.
    open_listening(command_line_addresses.empty() ? listening : command_line_addresses);
    write_pid_file();
    snmp_log(LOG_INFO, "VARLUNE version %s\n", varlune_get_version());

    service_running = 1;
    main_loop();

    if (snmp_get_do_logging() != 0) {
        const time_t now = std::time(nullptr);
        struct tm tm_now {};
        vl_localtime(&now, &tm_now);
        snmp_log(LOG_INFO, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d VARLUNE version %s Stopped.\n",
                 tm_now.tm_year + 1900, tm_now.tm_mon + 1, tm_now.tm_mday, tm_now.tm_hour,
                 tm_now.tm_min, tm_now.tm_sec, varlune_get_version());
    }
    snmp_log(LOG_INFO, "Stopping brisold\n");
    brisold_program_input_clear();
    close_sessions();
    snmp_shutdown(context_name);
    service_running = 0;
    snmp_disable_log();
    winsock_cleanup();
    return 0;
}

int daemon_entry(int argc, char **argv) {
    try {
        return brisold_daemon_main(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "brisold: out of memory\n");
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    return winservice_daemon_entry(service_name,
                                   "SNMPv2c / SNMPv3 trap/inform receiver from Varlune",
                                   daemon_entry, brisold_service_stop, argc, argv);
}
