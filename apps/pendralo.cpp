// pendralo: a subtree walked with GETBULK requests, and every object found
// printed.
#include <cstring>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {
    "pendralo",
    " [OID]\n\n",
    {"\t\t\t  c:       do not check returned OIDs are increasing\n",
     "\t\t\t  i:       include given OIDs in the search range\n",
     "\t\t\t  n<NUM>:  set non-repeaters to <NUM>\n",
     "\t\t\t  p:       print the number of variables found\n",
     "\t\t\t  r<NUM>:  set max-repeaters to <NUM>\n"},
};

int32_t non_repeaters = 0;
int32_t max_repetitions = 10;

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        switch (*p) {
        case 'c':
            toggle_app_switch(switch_dont_check_ordering);
            break;
        case 'i':
            toggle_app_switch(switch_include_requested);
            break;
        case 'p':
            toggle_app_switch(switch_print_statistics);
            break;
        case 'n':
        case 'r': {
            if (!read_c_count(tool, &p, *p == 'n' ? &non_repeaters : &max_repetitions))
                return;
            break;
        }
        default:
            unknown_c_flag(*p);
        }
    }
}

bool in_subtree(const varlune_varbind &v, const oid_name &root) {
    return v.name_length >= root.len && std::memcmp(v.name, root.ids, root.len * sizeof(oid)) == 0;
}

void walk(varlune_session *ss, const varlune_session &templ, const oid_name &root,
          walk_result &result) {
    const bool check = !app_switch_on(switch_dont_check_ordering);
    oid_name current = root;
    asked_oids asked;
    bool running = true;
    while (running) {
        if (!check)
            asked.add(current);
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETBULK));
        request->errstat = non_repeaters;
        request->errindex = max_repetitions;
        snmp_add_null_var(request.get(), current.ids, current.len);
        exchange answer = send_request(ss, std::move(request));
        const varlune_varbind *bindings = walk_step_bindings(answer, ss, templ, tool.name, result);
        if (!bindings)
            break;
        const oid_name sent = current;
        for (const varlune_varbind *v = bindings; v; v = v->next) {
            if (!in_subtree(*v, root)) {
                running = false;
                continue;
            }
            ++result.count;
            print_variable(v->name, v->name_length, v);
            if (is_exception(*v)) {
                running = false;
                continue;
            }
            // Without the ordering check an agent may still not lead the
            // walk back to an OID it was asked for: that would never end.
            if (check ? snmp_oid_compare(sent.ids, sent.len, v->name, v->name_length) >= 0
                      : !v->next && asked.seen(v->name, v->name_length)) {
                report_not_increasing(sent, *v);
                running = false;
                result.status = exit_failure;
            }
            if (!v->next)
                current.assign(v->name, v->name_length);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    // The walks share one configuration file type.
    varlune_ds_register_config(ASN_BOOLEAN_DS, "rendovar", "includeRequested",
                               VARLUNE_DS_APPLICATION_ID, switch_include_requested);
    varlune_ds_register_config(ASN_BOOLEAN_DS, "rendovar", "printStatistics",
                               VARLUNE_DS_APPLICATION_ID, switch_print_statistics);
    varlune_ds_register_config(ASN_BOOLEAN_DS, "rendovar", "dontCheckOrdering",
                               VARLUNE_DS_APPLICATION_ID, switch_dont_check_ordering);

    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);

    oid_name root;
    if (!walk_root(tool, argc, argv, arg, &root))
        return exit_failure;

    return run_walk(tool.name, templ, root, true, [&](varlune_session *ss, walk_result &result) {
        walk(ss, templ, root, result);
    });
}
