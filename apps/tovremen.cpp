// tovremen: one GETNEXT request for the OIDs given, and the answers printed.
#include <varlune/varlune.h>

#include "request_tool.h"

int main(int argc, char **argv) {
    using namespace vl_tool;
    static const tool_text tool = {
        "tovremen",
        " OID [OID]...\n\n",
        {"\t\t\t  f:  do not fix errors and retry the request\n"},
    };
    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", fix_c_option);
    // An error response that names no object is reported but is no packet
    // error of this tool.
    return oid_list_tool(
        tool, argc, argv, arg, templ, SNMP_MSG_GETNEXT,
        {tool.name, "Timeout: No Response from %s.\n", "Error in packet.\nReason: %s\n", false});
}
