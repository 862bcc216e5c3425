// rendovar: a subtree walked with GETNEXT requests, one binding at a time,
// and every object found printed.
#include <cstring>
#include <sys/time.h>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

// The last three fields of tool_text keep their defaults, so print_usage writes the common -C
// heading before these lines.
const tool_text tool = {
    "rendovar",
    " [OID]\n\n",
    {"\t\t\t  p:  print the number of variables found\n",
     "\t\t\t  i:  include given OID in the search range\n",
     "\t\t\t  I:  don't include the given OID, even if no results are returned\n",
     "\t\t\t  c:  do not check returned OIDs are increasing\n",
     "\t\t\t  t:  Display wall-clock time to complete the walk\n",
     "\t\t\t  T:  Display wall-clock time to complete each request\n",
     "\t\t\t  E {OID}:  End the walk at the specified OID\n"},
};

// Null when -CE was not given. It points into argv and is parsed only in main, once the library
// has read its MIB modules.
const char *end_text = nullptr;

// varlune_optarg holds the letters joined to -C, so -Cip flips two switches in one call. Switches
// are toggled, not set: the same letter twice, as in -Ctt, brings the switch back to its earlier
// state.
void c_option(int argc, char *const *argv, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        switch (*p) {
        case 'i':
            toggle_app_switch(switch_include_requested);
            break;
        case 'I':
            toggle_app_switch(switch_exclude_requested);
            break;
        case 'p':
            toggle_app_switch(switch_print_statistics);
            break;
        case 'c':
            toggle_app_switch(switch_dont_check_ordering);
            break;
        case 't':
            toggle_app_switch(switch_time_results);
            break;
        case 'T':
            toggle_app_switch(switch_time_results_single);
            break;
        case 'E':
            // The end OID is the next argument, not the rest of this text.
            if (varlune_optind >= argc)
                usage_exit(tool);
            // Advancing varlune_optind takes the word away from the parser, which would otherwise
            // read it as a further argument. The loop then goes on after the E, so -CEp
            // 1.3.6.1.2.1.2 sets the end and also flips the statistics switch.
            end_text = argv[varlune_optind++];
            break;
        default:
            unknown_c_flag(*p);
        }
    }
}

// The microsecond part may be negative and the sum still holds: from 5 s 900000 us to 7 s 100000
// us gives -0.8 + 2 = 1.2.
double seconds_between(const timeval &from, const timeval &to) {
    return static_cast<double>(to.tv_usec - from.tv_usec) / 1000000.0 +
           static_cast<double>(to.tv_sec - from.tv_sec);
}

void walk(varlune_session *ss, const varlune_session &templ, const oid_name &root,
          const oid_name &end, walk_result &result) {
    const bool check = !app_switch_on(switch_dont_check_ordering);
    const bool time_each = app_switch_on(switch_time_results_single);
    oid_name current = root;
    asked_oids asked;
    bool running = true;
    while (running) {
        // Names are remembered only with the ordering check off, since strictly increasing names
        // cannot repeat. The set grows by one name per request.
        if (!check)
            asked.add(current);
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETNEXT));
        snmp_add_null_var(request.get(), current.ids, current.len);
        timeval sent{}, answered{};
        if (time_each)
            varlune_get_monotonic_clock(&sent);
        exchange answer = send_request(ss, std::move(request));
        if (time_each)
            varlune_get_monotonic_clock(&answered);
        // The list belongs to the response held by answer and dies with it at the end of this
        // round, so a name needed later must be copied, as current.assign does.
        const varlune_varbind *bindings = walk_step_bindings(answer, ss, templ, tool.name, result);
        if (!bindings)
            break;
        for (const varlune_varbind *v = bindings; v; v = v->next) {
            // The end is exclusive: with end 1.3.6.1.2.2, a returned 1.3.6.1.2.2 is neither
            // counted nor printed. Clearing running stops further requests, while the loop still
            // goes through the rest of this answer.
            if (snmp_oid_compare(v->name, v->name_length, end.ids, end.len) >= 0) {
                running = false;
                continue;
            }
            ++result.count;
            if (time_each)
                std::printf("%f s: ", seconds_between(sent, answered));
            print_variable(v->name, v->name_length, v);
            // This must come before the ordering check: an endOfMibView binding carries the very
            // name that was asked, which the check would report as not increasing.
            if (is_exception(*v)) {
                running = false;
                continue;
            }
            // Without the ordering check an agent may still not lead the
            // walk back to an OID it was asked for: that would never end.
            if (check ? snmp_oid_compare(current.ids, current.len, v->name, v->name_length) >= 0
                      : asked.seen(v->name, v->name_length)) {
                report_not_increasing(current, *v);
                running = false;
                result.status = exit_failure;
            }
            // The name just returned is what the next GETNEXT asks from.
            current.assign(v->name, v->name_length);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    static const struct {
        const char *directive;
        app_switch which;
    } directives[] = {
        {"includeRequested", switch_include_requested},
        {"excludeRequested", switch_exclude_requested},
        {"printStatistics", switch_print_statistics},
        {"dontCheckOrdering", switch_dont_check_ordering},
        {"timeResults", switch_time_results},
        {"timeResultsSingle", switch_time_results_single},
    };
    // Registration has to precede parse_command_line, which reads the configuration files these
    // directives may stand in.
    for (const auto &d : directives)
        varlune_ds_register_config(ASN_BOOLEAN_DS, "rendovar", d.directive,
                                   VARLUNE_DS_APPLICATION_ID, d.which);

    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);

    oid_name root;
    if (!walk_root(tool, argc, argv, arg, &root))
        return exit_failure;
    oid_name end;
    if (end_text) {
        if (!end.parse(end_text)) {
            snmp_perror(end_text);
            return exit_failure;
        }
    } else {
        // Without -CE the walk ends at the root's next sibling: root 1.3.6.1.2.1 gives end
        // 1.3.6.1.2.2, so every name below the root compares lower than the end.
        end = root;
        if (end.len > 0)
            ++end.ids[end.len - 1];
    }

    const bool time_walk = app_switch_on(switch_time_results);
    // Both lambdas capture these by reference: the first fills them around the walk alone, leaving
    // out the GETs of the root that run_walk may add, and the second prints the difference after
    // the session is closed.
    timeval started{}, finished{};
    return run_walk(
        tool.name, templ, root, !app_switch_on(switch_exclude_requested),
        [&](varlune_session *ss, walk_result &result) {
            if (time_walk)
                varlune_get_monotonic_clock(&started);
            walk(ss, templ, root, end, result);
            if (time_walk)
                varlune_get_monotonic_clock(&finished);
        },
        [&] {
            if (time_walk)
                std::fprintf(stderr, "Total traversal time = %f seconds\n",
                             seconds_between(started, finished));
        });
}
