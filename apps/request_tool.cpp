/*
 * Carries a request tool from its command line to its exit status: the parser fills a session
 * template, a session is opened from it, and PDUs pass through send_request, whose result the
 * callers turn into printed bindings or an error report. Single requests go through
 * send_and_report or request_with_fixes, walks through run_walk with walk_step_bindings judging
 * each answer. Options live as booleans in the library's default store, so they must be read after
 * parsing. Requests and responses are held by owning pointers, and bindings handed out point into
 * a response that its exchange must keep alive. Library shutdown is registered once parsing
 * returns and runs on exit.
 */
#include "request_tool.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace vl_tool {

bool app_switch_on(app_switch which) {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, which) > 0;
}

// Flips the stored value, so the outcome depends on what was there before: an even number of calls
// changes nothing.
void toggle_app_switch(app_switch which) {
    varlune_ds_toggle_boolean(VARLUNE_DS_APPLICATION_ID, which);
}

void print_usage(const tool_text &tool) {
    // A tool with its own usage function gets none of the common text, not even the parser's
    // option descriptions.
    if (tool.own_usage) {
        tool.own_usage();
        return;
    }
    std::fprintf(stderr, "USAGE: %s ", tool.name);
    snmp_parse_args_usage(stderr);
    std::fputs(tool.synopsis, stderr);
    snmp_parse_args_descriptions(stderr);
    if (tool.no_c_option)
        return;
    std::fputs(tool.c_head ? tool.c_head
                           : "  -C APPOPTS\t\tSet various application specific behaviours:\n",
               stderr);
    for (const char *line : tool.c_lines)
        std::fputs(line, stderr);
}

// Leaving through std::exit still runs the shutdown handler that parse_command_line registered,
// but not the destructors of the caller's local objects.
void usage_exit(const tool_text &tool) {
    print_usage(tool);
    std::exit(exit_failure);
}

void unknown_c_flag(char letter) {
    std::fprintf(stderr, "Unknown flag passed to -C: %c\n", letter);
    std::exit(exit_failure);
}

namespace {

// The folder of the tools' persistent file.
std::string persistent_folder() {
    const char *file = varlune_getenv("SNMP_PERSISTENT_FILE");
    // An empty variable counts as unset.
    if (file == nullptr || *file == '\0')
        return get_persistent_dir();
    const std::string path = file;
    const size_t slash = path.find_last_of('/');
    // "state.conf" gives ".", "/state.conf" gives "/" and "/a/b.conf" gives "/a". The root case
    // needs its own branch, as cutting at position 0 would leave an empty path.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A tool run by a user who may not write the persistent folder (another
// user's, or the system's) has nothing there worth an error per line: the
// store is skipped with a trace. The daemon, whose state it is, still
// reports every failure.
void skip_store_without_a_folder() {
    const std::string folder = persistent_folder();
    // A missing folder is created here, open to its owner only. Creating a file in a folder takes
    // both write and search permission, hence the two access bits.
    if (mkdirhier(folder.c_str(), 0700, 0) == 0 && access(folder.c_str(), W_OK | X_OK) == 0)
        return;
    VARLUNE_DEBUGMSGTL("snmpapp",
                       "skipping the persistent store: %s cannot be written by this "
                       "user\n",
                       folder.c_str());
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
}

void shut_library_down() {
    // The order matters: the switch that disables saving has to be set before snmp_shutdown, which
    // is where the store would be written.
    skip_store_without_a_folder();
    snmp_shutdown("snmpapp");
}

} // namespace

session_template::~session_template() {
    // Compared by address, not by content: these three arrays are static data of the library and
    // must not be freed, while another pointer here is a copy the parser allocated.
    auto library_protocol = [](const oid *p) {
        return p == usmHMACMD5AuthProtocol || p == usmHMACSHA1AuthProtocol ||
               p == usmDESPrivProtocol;
    };
    varlune_free(securityEngineID);
    varlune_free(contextEngineID);
    varlune_free(securityAuthLocalKey);
    varlune_free(securityPrivLocalKey);
    if (!library_protocol(securityAuthProto))
        varlune_free(securityAuthProto);
    if (!library_protocol(securityPrivProto))
        varlune_free(securityPrivProto);
    if (transport_configuration) {
        // Clearing frees the key, the value and the record of each pair; the container itself goes
        // last, since it is needed to reach them.
        CONTAINER_CLEAR(
            transport_configuration,
            [](void *item, void *) {
                auto *pair = static_cast<varlune_transport_config *>(item);
                varlune_free(pair->key);
                varlune_free(pair->value);
                varlune_free(pair);
            },
            nullptr);
        CONTAINER_FREE(transport_configuration);
    }
}

int parse_command_line(const tool_text &tool, int argc, char **argv, varlune_session *session,
                       const char *local_opts, varlune_parse_args_proc proc) {
    const int arg = snmp_parse_args(argc, argv, session, local_opts, proc);
    // The parser has started the library (it reads the configuration and
    // the MIB modules before it takes AGENT); every way out from here shuts
    // it down again. Registered only now, the handler runs before the
    // library's own static state goes.
    std::atexit(shut_library_down);
    switch (arg) {
    case VARLUNE_PARSE_ARGS_ERROR:
        std::exit(exit_failure);
    case VARLUNE_PARSE_ARGS_SUCCESS_EXIT:
        std::exit(exit_success);
    case VARLUNE_PARSE_ARGS_ERROR_USAGE:
        usage_exit(tool);
    default:
        // Negative results without a case of their own also end in the usage text, so a caller
        // only ever receives an index of zero or more.
        if (arg < 0)
            usage_exit(tool);
        return arg;
    }
}

bool oid_name::parse(const char *text) {
    // len goes in as the room in ids and comes back as the number of sub-identifiers parsed. A
    // failed parse leaves it at 0, so the object reads as an empty name.
    len = VARLUNE_MAX_OID_LEN;
    if (!snmp_parse_oid(text, ids, &len)) {
        len = 0;
        return false;
    }
    return true;
}

void oid_name::assign(const oid *from, size_t count) {
    // A longer name is cut to the array's size instead of being written past it.
    len = count < VARLUNE_MAX_OID_LEN ? count : VARLUNE_MAX_OID_LEN;
    std::memcpy(ids, from, len * sizeof(oid));
}

session_ptr open_session(const char *tool_name, varlune_session *templ) {
    session_ptr ss(snmp_open(templ));
    // The error is read from the template, as there is no session to ask.
    if (!ss)
        snmp_sess_perror(tool_name, templ);
    return ss;
}

exchange send_request(varlune_session *ss, pdu_ptr request) {
    exchange result;
    varlune_pdu *response = nullptr;
    // The request is the library's from here on, whatever the outcome.
    result.status = snmp_synch_response(ss, request.release(), &response);
    result.response.reset(response);
    // Keeps the rule the callers rely on: STAT_SUCCESS means response is not null. They
    // dereference it after checking the status alone.
    if (result.status == STAT_SUCCESS && !result.response)
        result.status = STAT_ERROR;
    return result;
}

void report_timeout(const char *format, const varlune_session &templ) {
    // The format must hold exactly one %s; a template without a peer name prints an empty one.
    std::fprintf(stderr, format, templ.peername ? templ.peername : "");
}

bool exchange_failed(const exchange &answer, varlune_session *ss, const varlune_session &templ,
                     const char *tool_name, const char *timeout_format) {
    // A time-out is told apart first because it has its own text. After a false result the
    // response may be dereferenced.
    if (answer.status == STAT_TIMEOUT) {
        report_timeout(timeout_format, templ);
        return true;
    }
    if (answer.status != STAT_SUCCESS) {
        snmp_sess_perror(tool_name, ss);
        return true;
    }
    return false;
}

int send_and_report(varlune_session *ss, const varlune_session &templ, const char *tool_name,
                    pdu_ptr request, const std::function<void(const varlune_pdu &)> &answered) {
    exchange answer = send_request(ss, std::move(request));
    if (exchange_failed(answer, ss, templ, tool_name, "Timeout: No Response from %s\n"))
        return exit_failure;
    if (answer.response->errstat != SNMP_ERR_NOERROR) {
        report_packet_error("Error in packet.\nReason: %s\n", *answer.response);
        return exit_packet_error;
    }
    // Reached only with a noError response. The reference is valid during the call alone, as the
    // response is freed when this function returns.
    answered(*answer.response);
    return exit_success;
}

const varlune_pdu *bindings_to_read(const exchange &answer, varlune_session *ss,
                                    const varlune_session &templ, const char *tool_name,
                                    const char *end_of_mib, int *status) {
    if (exchange_failed(answer, ss, templ, tool_name, "Timeout: No Response from %s\n")) {
        *status = exit_failure;
        return nullptr;
    }
    // The returned pointer refers to the response owned by answer, so answer must outlive its use.
    // *status is left as it was when a response is returned.
    const varlune_pdu &response = *answer.response;
    if (response.errstat == SNMP_ERR_NOERROR)
        return &response;
    // SNMPv1 has no endOfMibView value, so an agent reports the end of its MIB with this error;
    // that is why it counts as success.
    if (response.errstat == SNMP_ERR_NOSUCHNAME) {
        std::fputs(end_of_mib, stdout);
        *status = exit_success;
    } else {
        report_packet_error("Error in packet.\nReason: %s\n", response);
        *status = exit_packet_error;
    }
    return nullptr;
}

const varlune_varbind *varbind_at(const varlune_varbind *list, int32_t position) {
    if (position < 1)
        return nullptr;
    // A position past the end runs into null: position 3 in a list of two steps twice and returns
    // null. The index comes from the agent, so it may be out of range.
    for (int32_t i = 1; list && i < position; ++i)
        list = list->next;
    return list;
}

void report_packet_error(const char *format, const varlune_pdu &response) {
    std::fprintf(stderr, format, snmp_errstring(response.errstat));
    if (response.errindex != 0) {
        std::fputs("Failed object: ", stderr);
        // An index that matches no binding leaves the name blank after "Failed object: ".
        if (const varlune_varbind *failed = varbind_at(response.variables, response.errindex))
            fprint_objid(stderr, failed->name, failed->name_length);
        std::fputs("\n", stderr);
    }
}

int request_with_fixes(varlune_session *ss, const varlune_session &templ, pdu_ptr request,
                       int command, const request_texts &texts) {
    int status = exit_success;
    // send_request empties the pointer in each round, and only the reset at the bottom fills it
    // again. The loop therefore ends when no corrected request can be built.
    while (request) {
        exchange answer = send_request(ss, std::move(request));
        if (exchange_failed(answer, ss, templ, texts.tool_name, texts.timeout_format))
            return exit_failure;
        const varlune_pdu &response = *answer.response;
        if (response.errstat == SNMP_ERR_NOERROR) {
            for (const varlune_varbind *v = response.variables; v; v = v->next)
                print_variable(v->name, v->name_length, v);
            break;
        }
        report_packet_error(texts.packet_error_format, response);
        // The status sticks: if the first answer names a bad binding and the corrected request
        // succeeds, the values are printed and the exit status is still the packet error.
        if (response.errindex != 0 || texts.error_status_when_unnamed)
            status = exit_packet_error;
        if (app_switch_on(switch_dont_fix))
            break;
        // Must happen while answer is alive, because the new request is built from the failed
        // response.
        request.reset(snmp_fix_pdu(answer.response.get(), command));
    }
    return status;
}

int oid_list_tool(const tool_text &tool, int argc, char **argv, int arg, varlune_session &templ,
                  int command, const request_texts &texts) {
    // With argc 5 and arg 3 there are two names. 128 names are accepted, 129 end in the usage
    // text.
    const int count = argc - arg;
    if (count <= 0) {
        std::fprintf(stderr, "Missing object name\n");
        usage_exit(tool);
    }
    if (count > max_request_oids) {
        std::fprintf(stderr, "Too many object identifiers specified. ");
        std::fprintf(stderr, "Only %d allowed in one request.\n", max_request_oids);
        usage_exit(tool);
    }

    winsock_startup();
    // Stays a failure when the session cannot be opened or a name does not parse.
    int status = exit_failure;
    if (session_ptr ss = open_session(tool.name, &templ)) {
        pdu_ptr request(snmp_pdu_create(command));
        int failures = 0;
        // Every text is tried, so that each bad one is reported.
        for (int i = arg; i < argc; ++i) {
            oid_name name;
            if (name.parse(argv[i]))
                snmp_add_null_var(request.get(), name.ids, name.len);
            else {
                snmp_perror(argv[i]);
                ++failures;
            }
        }
        // One bad name holds back the whole request, which is then freed unsent at the end of this
        // block. The session closes there too, before winsock_cleanup.
        if (failures == 0)
            status = request_with_fixes(ss.get(), templ, std::move(request), command, texts);
    }
    winsock_cleanup();
    return status;
}

void fix_c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        if (*p == 'f')
            toggle_app_switch(switch_dont_fix);
        else
            unknown_c_flag(*p);
    }
}

bool is_exception(const varlune_varbind &v) {
    // These stand in place of a value in a response whose error status is noError, so checking
    // errstat does not find them.
    return v.type == SNMP_ENDOFMIBVIEW || v.type == SNMP_NOSUCHOBJECT ||
           v.type == SNMP_NOSUCHINSTANCE;
}

void report_not_increasing(const oid_name &asked, const varlune_varbind &returned) {
    std::fputs("Error: OID not increasing: ", stderr);
    fprint_objid(stderr, asked.ids, asked.len);
    std::fputs(" >= ", stderr);
    fprint_objid(stderr, returned.name, returned.name_length);
    std::fputs("\n", stderr);
}

void asked_oids::add(const oid_name &name) {
    seen_.emplace(name.ids, name.ids + name.len);
}

bool asked_oids::seen(const oid *name, size_t len) const {
    return seen_.count(std::vector<oid>(name, name + len)) != 0;
}

const varlune_varbind *walk_step_bindings(const exchange &answer, varlune_session *ss,
                                          const varlune_session &templ, const char *tool_name,
                                          walk_result &result) {
    // Noted before the error status is looked at: a noSuchName response counts as answered, which
    // lets run_walk still ask for the root itself.
    result.last_request_answered = answer.status == STAT_SUCCESS;
    const varlune_pdu *response =
        bindings_to_read(answer, ss, templ, tool_name, "End of MIB\n", &result.status);
    return response ? response->variables : nullptr;
}

bool walk_root(const tool_text &tool, int argc, char **argv, int arg, oid_name *root) {
    static const oid mib_2[] = {1, 3, 6, 1, 2, 1};
    // A walk has one root: a word after it is a mistake (an option given
    // after the OID, say), never a second subtree.
    if (arg + 1 < argc) {
        std::fprintf(stderr, "%s: extra argument: %s\n", tool.name, argv[arg + 1]);
        usage_exit(tool);
    }
    // The root's default is copied, so the caller owns its name in either case and may change it.
    if (arg >= argc) {
        root->assign(mib_2, sizeof mib_2 / sizeof mib_2[0]);
        return true;
    }
    if (root->parse(argv[arg]))
        return true;
    snmp_perror(argv[arg]);
    return false;
}

int get_and_print(varlune_session *ss, const oid_name &root) {
    pdu_ptr request(snmp_pdu_create(SNMP_MSG_GET));
    if (!request || !snmp_add_null_var(request.get(), root.ids, root.len))
        return 0;
    exchange answer = send_request(ss, std::move(request));
    // The status is tested first, as the response may be null when it is not STAT_SUCCESS.
    if (answer.status != STAT_SUCCESS || answer.response->errstat != SNMP_ERR_NOERROR)
        return 0;
    int printed = 0;
    for (const varlune_varbind *v = answer.response->variables; v; v = v->next) {
        print_variable(v->name, v->name_length, v);
        // Exception bindings count as well: a noSuchInstance answer is printed and returns 1.
        ++printed;
    }
    return printed;
}

int run_walk(const char *tool_name, varlune_session &templ, const oid_name &root,
             bool ask_root_when_empty,
             const std::function<void(varlune_session *, walk_result &)> &walk,
             const std::function<void()> &after) {
    winsock_startup();
    walk_result result;
    result.status = exit_failure;
    if (session_ptr ss = open_session(tool_name, &templ)) {
        result.status = exit_success;
        // GETNEXT returns only names after the one asked, so a walk never yields the root itself;
        // a GET is needed to show it.
        if (app_switch_on(switch_include_requested))
            result.count += get_and_print(ss.get(), root);
        walk(ss.get(), result);
        // This serves a root that is a single instance, such as sysUpTime.0, with nothing below
        // it. If the GET above already printed a binding, count is not 0 and the root is not asked
        // twice.
        if (result.count == 0 && result.last_request_answered && ask_root_when_empty)
            result.count += get_and_print(ss.get(), root);
        ss.reset();
        if (app_switch_on(switch_print_statistics))
            std::printf("Variables found: %d\n", result.count);
        // The default argument is an empty function, and calling that would throw. A session that
        // failed to open never gets here.
        if (after)
            after();
    }
    winsock_cleanup();
    return result.status;
}

bool read_c_number(const char **text, int32_t *value) {
    const char *start = *text;
    // The number stands right after its letter: strtol would skip blanks.
    if (!*start || std::strchr(" \t\n\v\f\r", *start))
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would be
    // mistaken for this call's.
    errno = 0;
    const long long number = std::strtoll(start, &end, 0);
    // ERANGE catches what exceeds 64 bits, the two comparisons what exceeds 32. On failure neither
    // *text nor *value is changed. "0x10p" gives 16 and leaves *text at the p.
    if (end == start || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(number);
    *text = end;
    return true;
}

bool read_c_count(const tool_text &tool, const char **p, int32_t *target) {
    // For "n10r5", *p stands on the n and rest on the 1; after the read, rest is at the r and *p
    // moves to the 0, so the caller's ++p lands on the r. When a blank follows the number, *target
    // is set but *p stays on its letter.
    const char *rest = *p + 1;
    if (!read_c_number(&rest, target))
        usage_exit(tool);
    // A blank after the number ends this -C text.
    if (*rest && std::strchr(" \t\n\v\f\r", *rest))
        return false;
    *p = rest - 1;
    return true;
}

int64_t leading_number(const char *text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    // One sign at most is taken: "-12" gives -12, while "--5" stops at the second sign and gives
    // 0.
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Up to this bound, value * 10 + 9 still fits in 64 bits; beyond it the remaining digits
        // are ignored. As value is never negative, negating it cannot overflow.
        if (value > (INT64_MAX - 9) / 10)
            break;
        value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

int32_t leading_int32(const char *text) {
    const int64_t v = leading_number(text);
    // Text too long for leading_number still clamps correctly, since a value that stopped its loop
    // is far beyond 32 bits: "-3000000000" and a minus with thirty nines both give INT32_MIN.
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void wipe(void *p, size_t n) {
    auto *v = static_cast<volatile unsigned char *>(p);
    while (n-- > 0)
        *v++ = 0;
}

void wipe(std::string &s) {
    // The bytes are overwritten before clear, which resets the length but need not touch the
    // contents.
    if (!s.empty())
        wipe(&s[0], s.size());
    s.clear();
}

} // namespace vl_tool
