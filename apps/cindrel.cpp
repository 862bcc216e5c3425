// cindrel: polls variables of one agent at a fixed period, for ever, and
// prints how much each changed since the poll before.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "delta_monitor.h"
#include "request_tool.h"

namespace {

using namespace vl_tool;

const char *const tool_name = "cindrel";
constexpr int max_variables = 256;
constexpr size_t max_descriptor = 63;
constexpr size_t max_file_name = 127;

const oid sys_uptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr size_t sys_uptime_len = 9;

struct variable {
    std::string text; // empty for the sum slot
    bool sum = false;
    oid_name name;
    std::string descriptor;
    u_char type = 0;
    vl_delta::variable_state state;
    U64 last64 = {0, 0};
};

std::vector<variable> variables;
vl_delta::settings settings;
int vars_per_packet = 60;
bool to_files = false;
bool add_sum = false;
bool stamps = false;
std::string sum_name = "Sum";

void usage() {
    std::fputs("Usage: cindrel [-Cf] [-CF commandFile] [-Cl] [-CL SumFileName]\n\t[-Cs] [-Ck] "
               "[-Ct] [-CS] [-Cv vars/pkt] [-Cp period]\n\t[-CP peaks] ",
               stderr);
    snmp_parse_args_usage(stderr);
    std::fputs(" oid [oid ...]\n", stderr);
    snmp_parse_args_descriptions(stderr);
    std::fputs("cindrel specific options\n", stderr);
    static const char *const lines[] = {
        "  -Cf\t\tDon't fix errors and retry the request.\n",
        "  -Cl\t\twrite configuration to file\n",
        "  -CF config\tload configuration from file\n",
        "  -Cp period\tspecifies the poll period\n",
        "  -CP peaks\treporting period in poll periods\n",
        "  -Cv vars/pkt\tnumber of variables per packet\n",
        "  -Ck\t\tkeep seconds in output time\n",
        "  -Cm\t\tshow max values\n",
        "  -CS\t\tlog to a sum file\n",
        "  -Cs\t\tshow timestamps\n",
        "  -Ct\t\tget timing from agent\n",
        "  -CT\t\tprint output in tabular form\n",
        "  -CL sumfile\tspecifies the sum file name\n",
    };
    for (const char *line : lines)
        std::fputs(line, stderr);
}

[[noreturn]] void bad_c_option(char letter) {
    std::fprintf(stderr, "Bad -C options: %c\n", letter);
    std::exit(exit_failure);
}

// The variables of a file, one OID text a line; '#' lines and blank lines
// are skipped. A file that cannot be opened is passed over.
void read_variable_file(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f)
        return;
    char line[260];
    int number = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++number;
        size_t len = std::strlen(line);
        if (len > 258) {
            std::fprintf(stderr, "Line too long on line %d of %s\n", number, path);
            std::exit(exit_failure);
        }
        if (line[0] == '#')
            continue;
        if (std::strspn(line, " \t\r\n\v\f") == len)
            continue;
        // Only a line end is taken off: the last line may have none.
        if (len > 0 && line[len - 1] == '\n')
            line[--len] = '\0';
        if (variables.size() >= static_cast<size_t>(max_variables)) {
            std::fprintf(stderr, "Too many variables read at line %d of %s (max %d)\n", number,
                         path, max_variables);
            std::exit(exit_failure);
        }
        variable v;
        v.text = line;
        variables.push_back(std::move(v));
    }
    std::fclose(f);
}

void c_option(int argc, char *const *argv, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        const char c = *p;
        const char *word = nullptr;
        if (std::strchr("FLPpv", c)) {
            if (varlune_optind >= argc)
                bad_c_option(c);
            word = argv[varlune_optind++];
        }
        switch (c) {
        case 'f':
            toggle_app_switch(switch_dont_fix);
            break;
        case 'l':
            to_files = true;
            break;
        case 'F':
            read_variable_file(word);
            break;
        case 'p':
            settings.period = std::atoi(word);
            if (settings.period < 1)
                bad_c_option(c);
            break;
        case 'P':
            settings.peaks = std::atoi(word);
            if (settings.peaks < 0)
                bad_c_option(c);
            break;
        case 'v':
            vars_per_packet = std::atoi(word);
            if (vars_per_packet < 1)
                bad_c_option(c);
            break;
        case 'k':
            settings.keep_seconds = true;
            break;
        case 'm':
            settings.show_max = true;
            break;
        case 'S':
            add_sum = true;
            break;
        case 's':
            stamps = true;
            break;
        case 't':
            settings.rates = true;
            break;
        case 'T':
            settings.tabular = true;
            break;
        case 'L':
            sum_name = word;
            break;
        default:
            bad_c_option(c);
        }
    }
}

// The name printed for a variable: the printed OID from the '.' before its
// last letter on, so that in the module form the whole name stays and in
// the full form the object's name with its index.
std::string descriptor_of(const oid_name &name) {
    char buf[1024];
    const int n = snprint_objid(buf, sizeof buf, name.ids, name.len);
    std::string printed = n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    size_t at = printed.size();
    while (at > 0 && !((printed[at - 1] >= 'a' && printed[at - 1] <= 'z') ||
                       (printed[at - 1] >= 'A' && printed[at - 1] <= 'Z')))
        --at;
    std::string result = printed;
    if (at > 0) {
        const size_t dot = printed.rfind('.', at - 1);
        if (dot != std::string::npos)
            result = printed.substr(dot + 1);
    }
    if (result.size() > max_descriptor)
        result.resize(max_descriptor);
    return result;
}

std::string agent_name;

// A line of a variable: to its own file under -Cl, else standard output.
void emit(const variable &v, const std::string &line) {
    if (!to_files) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    std::string file = agent_name + "-" + v.descriptor;
    if (file.size() > max_file_name)
        file.resize(max_file_name);
    // The descriptor and the agent are no paths: a '/' in them names no
    // folder.
    std::replace(file.begin(), file.end(), '/', '_');
    FILE *f = std::fopen(file.c_str(), "a");
    if (!f) {
        std::fprintf(stderr, "Couldn't open %s\n", file.c_str());
        return;
    }
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

const varlune_varbind *binding_of(const varlune_pdu &response, const oid_name &name) {
    for (const varlune_varbind *v = response.variables; v; v = v->next)
        if (snmp_oid_compare(v->name, v->name_length, name.ids, name.len) == 0)
            return v;
    return nullptr;
}

bool has_value(const varlune_varbind *v) {
    return v && !is_exception(*v) && v->type != ASN_NULL && v->val.integer;
}

struct closer {
    session_ptr &ss;
    [[noreturn]] void exit_with(int status) {
        ss.reset();
        winsock_cleanup();
        std::exit(status);
    }
};

} // namespace

int main(int argc, char **argv) {
    static const tool_text tool = {tool_name, "", {}, nullptr, false, usage};
    varlune_session templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    agent_name = templ.peername ? templ.peername : "";
    for (int i = arg; i < argc; ++i) {
        if (variables.size() >= static_cast<size_t>(max_variables)) {
            std::fprintf(stderr, "%s: Too many variables specified (max %d)\n", argv[i],
                         max_variables);
            return exit_failure;
        }
        variable v;
        v.text = argv[i];
        variables.push_back(std::move(v));
    }
    if (variables.empty())
        usage_exit(tool);
    if (add_sum) {
        if (variables.size() >= static_cast<size_t>(max_variables)) {
            std::fprintf(stderr, "Too many variables specified (max %d)\n", max_variables);
            return exit_failure;
        }
        variable v;
        v.sum = true;
        v.descriptor = sum_name.substr(0, max_descriptor);
        variables.push_back(std::move(v));
    }

    winsock_startup();
    session_ptr ss = open_session(tool_name, &templ);
    if (!ss) {
        winsock_cleanup();
        return exit_failure;
    }
    closer out{ss};
    if (settings.tabular && stamps)
        std::fputs(agent_name.c_str(), stdout);
    for (variable &v : variables) {
        if (v.sum)
            continue;
        if (!v.name.parse(v.text.c_str())) {
            snmp_perror(v.text.c_str());
            out.exit_with(exit_failure);
        }
        v.descriptor = descriptor_of(v.name);
    }
    if (settings.tabular) {
        for (const variable &v : variables)
            if (!v.sum)
                std::printf("\t%s", v.descriptor.c_str());
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }

    vl_delta::clock &clock = vl_delta::system_clock();
    const bool seconds = vl_delta::shows_seconds(settings);
    uint32_t running_sum = 0;
    const size_t count = variables.size();
    size_t start = 0;
    clock.sleep_seconds(settings.period);
    for (;;) {
        // The variables of this packet: [start, end).
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GET));
        if (settings.rates)
            snmp_add_null_var(request.get(), sys_uptime, sys_uptime_len);
        const int places = vars_per_packet - (settings.rates ? 1 : 0);
        size_t end = start;
        for (int used = 0; end < count && used < places; ++end, ++used)
            if (!variables[end].sum)
                snmp_add_null_var(request.get(), variables[end].name.ids, variables[end].name.len);
        if (places <= 0)
            end = start;
        const bool reached_end = end >= count;
        const size_t next_start = reached_end ? 0 : end;

        exchange answer = send_request(ss.get(), std::move(request));
        bool use = true;
        bool pause = reached_end;
        while (use) {
            if (answer.status == STAT_TIMEOUT) {
                std::fprintf(stderr, "Timeout: No Response from %s\n", agent_name.c_str());
                out.exit_with(exit_failure);
            }
            if (answer.status != STAT_SUCCESS) {
                snmp_sess_perror(tool_name, ss.get());
                out.exit_with(exit_failure);
            }
            const varlune_pdu &response = *answer.response;
            if (response.errstat == SNMP_ERR_NOERROR)
                break;
            if (response.errstat == SNMP_ERR_TOOBIG) {
                if (response.errindex >= 1 && response.errindex <= vars_per_packet)
                    vars_per_packet = response.errindex - 1;
                else if (vars_per_packet > 30)
                    vars_per_packet -= 5;
                else
                    vars_per_packet -= 1;
                if (vars_per_packet <= 0)
                    out.exit_with(5);
                use = false;
                pause = false;
                break;
            }
            if (response.errindex == 0) {
                std::fprintf(stderr, "Error in packet: %s\n", snmp_errstring(response.errstat));
                out.exit_with(exit_failure);
            }
            std::fputs("Failed object: ", stderr);
            if (const varlune_varbind *failed = varbind_at(response.variables, response.errindex))
                fprint_objid(stderr, failed->name, failed->name_length);
            std::fputs("\n", stderr);
            pdu_ptr fixed;
            if (!app_switch_on(switch_dont_fix))
                fixed.reset(snmp_fix_pdu(answer.response.get(), SNMP_MSG_GET));
            if (!fixed) {
                use = false;
                break;
            }
            answer = send_request(ss.get(), std::move(fixed));
        }
        if (!use) {
            // tooBig: the same start again with fewer variables; a dropped
            // packet: on to the next.
            if (vars_per_packet > 0 && answer.response &&
                answer.response->errstat == SNMP_ERR_TOOBIG)
                continue;
            start = next_start;
            if (pause)
                clock.sleep_seconds(settings.period);
            continue;
        }

        const varlune_pdu &response = *answer.response;
        const std::time_t now = clock.now();
        const std::tm local = clock.local(now);
        const std::string stamp = stamps ? vl_delta::timestamp(local, seconds) : std::string();
        int64_t sample_time = 1;
        bool processed = true;
        bool printed_any = false;
        if (settings.rates) {
            const varlune_varbind *up = response.variables;
            if (!up || !has_value(up) ||
                snmp_oid_compare(up->name, up->name_length, sys_uptime, sys_uptime_len) != 0) {
                std::fputs("Missing variable in reply\n", stderr);
                processed = false;
            } else {
                sample_time = static_cast<int32_t>(*up->val.integer);
            }
        }
        if (processed && settings.tabular && stamps && start == 0)
            std::fputs(stamp.c_str() + 1, stdout);
        for (size_t i = start; processed && i < end; ++i) {
            variable &v = variables[i];
            std::optional<std::string> text;
            if (v.sum) {
                text = vl_delta::sample_delta(v.state, settings, running_sum, sample_time, local);
                running_sum = 0;
            } else {
                // Each answer is paired with its variable by name: after a
                // resend without a failed variable the others keep their
                // own values.
                const varlune_varbind *b = binding_of(response, v.name);
                if (!has_value(b)) {
                    std::fputs("Missing variable in reply\n", stderr);
                    continue;
                }
                v.type = b->type;
                if (b->type == ASN_COUNTER64) {
                    if (settings.rates || settings.tabular) {
                        std::fputs("time delta and table form not supported for counter64s\n",
                                   stderr);
                        out.exit_with(exit_failure);
                    }
                    const U64 now64 = *b->val.counter64;
                    U64 delta64;
                    u64Subtract(&now64, &v.last64, &delta64);
                    v.last64 = now64;
                    const bool had_base = v.state.last_time != 0;
                    v.state.last_time = sample_time;
                    if (!had_base)
                        continue;
                    char digits[VARLUNE_U64_TEXT_SIZE];
                    printU64(digits, &delta64);
                    char head[64];
                    std::snprintf(head, sizeof head, " /%d sec: ", settings.period);
                    text = std::string(head) + digits;
                } else {
                    uint32_t delta = 0;
                    bool had_base = false;
                    text =
                        vl_delta::sample(v.state, settings, static_cast<uint32_t>(*b->val.integer),
                                         sample_time, local, &delta, &had_base);
                    if (had_base)
                        running_sum += delta;
                }
            }
            if (!text)
                continue;
            printed_any = true;
            if (settings.tabular) {
                if (to_files)
                    emit(v, *text);
                else
                    std::fputs(text->c_str(), stdout);
                continue;
            }
            std::string line = stamps ? stamp.substr(1) + " " : std::string();
            line += v.descriptor + *text;
            emit(v, to_files ? line : line + "\n");
        }
        if (processed && settings.tabular && reached_end && printed_any)
            std::fputs("\n", stdout);
        std::fflush(stdout);
        start = next_start;
        // Without the agent's uptime the packet is not used, and it is not
        // sent again before the period is over: an agent that never
        // answers it cannot make the tool ask without a pause.
        if (reached_end || !processed)
            clock.sleep_seconds(settings.period);
    }
}
