// ambrisk: one GETBULK request for the OIDs given, and the answer printed.
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {
    "ambrisk",
    " OID [OID]...\n\n",
    {"\t\t\t  n<NUM>:  set non-repeaters to <NUM>\n",
     "\t\t\t  r<NUM>:  set max-repeaters to <NUM>\n"},
};

int32_t non_repeaters = 0;
int32_t max_repetitions = 10;

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        if (*p != 'n' && *p != 'r')
            unknown_c_flag(*p);
        if (!read_c_count(tool, &p, *p == 'n' ? &non_repeaters : &max_repetitions))
            return;
    }
}

} // namespace

int main(int argc, char **argv) {
    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    const int count = argc - arg;
    if (count < non_repeaters) {
        std::fprintf(stderr, "%s: need more objects than %d\n", tool.name, non_repeaters);
        return exit_failure;
    }
    if (count > max_request_oids) {
        std::fprintf(stderr, "Too many object identifiers specified. ");
        std::fprintf(stderr, "Only %d allowed in one request.\n", max_request_oids);
        usage_exit(tool);
    }
    std::vector<oid_name> names(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!names[static_cast<size_t>(i)].parse(argv[arg + i])) {
            snmp_perror(argv[arg + i]);
            return exit_failure;
        }
    }

    winsock_startup();
    int status = exit_failure;
    if (session_ptr ss = open_session(tool.name, &templ)) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETBULK));
        request->errstat = non_repeaters;
        request->errindex = max_repetitions;
        for (const oid_name &name : names)
            snmp_add_null_var(request.get(), name.ids, name.len);
        exchange answer = send_request(ss.get(), std::move(request));
        if (const varlune_pdu *response =
                bindings_to_read(answer, ss.get(), templ, tool.name, "End of MIB.\n", &status)) {
            for (const varlune_varbind *v = response->variables; v; v = v->next)
                print_variable(v->name, v->name_length, v);
            status = exit_success;
        }
    }
    winsock_cleanup();
    return status;
}
