// Builds SNMPv3 messages with the library and writes each as one JSON line:
// the message in hexadecimal and the fields it was built from, for
// pysnmp_decodes_v3.py to decode and compare. The messages are secured by
// the test security model (its msgSecurityParameters hold the user name)
// and, when the library registers it, by USM at noAuthNoPriv.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "interop_tool_support.h"
#include "engine/v3_stub_model.h"

namespace {

using interop::dotted;
using interop::to_hex;

// Registration, the session and the printed line all use this one number; a message built under a
// number that was never registered would find no model to secure it.
constexpr int32_t kStubModel = 42;

// One message to build. The strings are measured with strlen, so a zero byte inside one would cut
// it short, while an empty string is a valid value of length 0.
struct Case {
    const char *name;
    int command;
    int32_t level;
    size_t rcv_max;
    const char *user;
    const char *context_engine;
    const char *context_name;
};

// Builds one message and prints its line, returning false when the build yields no bytes. Both
// outcomes reach the same releases at the end.
bool emit(const Case &c, int32_t model, bool reverse) {
    const oid sys_descr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    const oid sys_name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    varlune_session session{};
    session.version = SNMP_VERSION_3;
    session.securityModel = model;
    session.securityLevel = c.level;
    session.rcvMsgMaxSize = c.rcv_max;
    // Heap copies, because the releases below hand these fields to varlune_free; a pointer into
    // the Case would be a string literal there.
    session.securityName = varlune_strdup(c.user);
    session.securityNameLen = std::strlen(c.user);
    session.contextName = varlune_strdup(c.context_name);
    session.contextNameLen = std::strlen(c.context_name);
    session.contextEngineID = reinterpret_cast<u_char *>(varlune_strdup(c.context_engine));
    session.contextEngineIDLen = std::strlen(c.context_engine);

    varlune_pdu *pdu = snmp_pdu_create(c.command);
    pdu->version = SNMP_VERSION_3;
    // An empty name is a name too (USM's discovery request has one).
    pdu->securityName = varlune_strdup(c.user);
    pdu->securityNameLen = std::strlen(c.user);
    // A GETBULK carries its two counts in the error fields: errstat is non-repeaters (1) and
    // errindex is max-repetitions (10). The output reads them back from the same fields.
    if (c.command == SNMP_MSG_GETBULK) {
        pdu->errstat = 1;
        pdu->errindex = 10;
    }
    snmp_add_null_var(pdu, sys_descr, std::size(sys_descr));
    const char value[] = "varlune";
    // The length leaves out the terminating zero, so 7 bytes go in.
    snmp_pdu_add_variable(pdu, sys_name, std::size(sys_name), ASN_OCTET_STR, value,
                          sizeof value - 1);
    // Both numbers are noted before the build, so that the line reports what the PDU went in with.
    const int32_t msgid = pdu->msgid;
    const int32_t reqid = pdu->reqid;
    const std::vector<u_char> message = interop::build(&session, pdu, reverse, 2048);

    bool ok = !message.empty();
    if (ok) {
        // User, context engine and context name go out in hexadecimal because their bytes need not
        // be valid JSON text; the case name is printed as it is and must hold no quote or
        // backslash. The expected flags are worked out from the case, not read from the message:
        // level 3 gives 3, level 2 gives 1, and 4 (reportable) is added unless the command is a
        // response or trap. So getbulk at level 3 expects 7, and response at level 2 expects 1.
        std::printf("{\"case\": \"%s %s model %" PRId32 "\", \"message\": \"%s\", "
                    "\"msgID\": %" PRId32 ", \"msgMaxSize\": %zu, \"msgFlags\": %u, "
                    "\"msgSecurityModel\": %" PRId32 ", \"user\": \"%s\", "
                    "\"contextEngineID\": \"%s\", \"contextName\": \"%s\", \"command\": %d, "
                    "\"requestID\": %" PRId32 ", \"nonRepeaters\": %" PRId32
                    ", \"maxRepetitions\": %" PRId32 ", \"names\": [\"%s\", \"%s\"]}\n",
                    c.name, reverse ? "reverse" : "forward", model,
                    to_hex(message.data(), message.size()).c_str(), msgid, c.rcv_max,
                    unsigned(c.level == 3   ? 3
                             : c.level == 2 ? 1
                                            : 0) |
                        (c.command == SNMP_MSG_RESPONSE || c.command == SNMP_MSG_TRAP2 ? 0u : 4u),
                    model, to_hex(c.user).c_str(), to_hex(c.context_engine).c_str(),
                    to_hex(c.context_name).c_str(), c.command, reqid, pdu->errstat, pdu->errindex,
                    dotted(sys_descr, std::size(sys_descr)).c_str(),
                    dotted(sys_name, std::size(sys_name)).c_str());
    } else {
        // Failures go to stderr, so that standard output holds JSON lines alone.
        std::fprintf(stderr, "%s: build failed: %s\n", c.name,
                     snmp_api_errstring(session.s_snmp_errno));
    }
    snmp_free_pdu(pdu);
    varlune_free(session.securityName);
    varlune_free(session.contextName);
    varlune_free(session.contextEngineID);
    // Not set in this function, so a value here can only have come from the build.
    varlune_free(session.securityEngineID);
    return ok;
}

} // namespace

int main() {
    if (!v3stub::install(kStubModel, "interopstub")) {
        std::fprintf(stderr, "cannot register the test security model\n");
        return 1;
    }
    // The sizes include both ends of the range the standard allows for msgMaxSize, 484 and
    // 2147483647. In the response's engine ID the escape \x04 ends at the x, which is no
    // hexadecimal digit.
    const Case stub_cases[] = {
        {"get", SNMP_MSG_GET, 1, 1472, "alice", "ctx-engine", "ctx"},
        {"response", SNMP_MSG_RESPONSE, 2, 1472, "bob", "\x80\x01\x1f\x88\x04xyz", ""},
        {"getbulk", SNMP_MSG_GETBULK, 3, 65507, "carol", "e", "bridge1"},
        {"trap2", SNMP_MSG_TRAP2, 1, 484, "", "engine", "c"},
        {"inform", SNMP_MSG_INFORM, 2, 2147483647, "dave", "engine", ""},
    };
    bool ok = true;
    // emit stands left of &&, so it still runs after an earlier failure and every case is tried.
    for (const bool reverse : {false, true})
        for (const Case &c : stub_cases)
            ok = emit(c, kStubModel, reverse) && ok;

    // USM at noAuthNoPriv needs no user: an engine-ID discovery request.
    init_usm();
    if (find_sec_mod(SNMP_SEC_MODEL_USM) != nullptr) {
        const Case usm = {"usm-get", SNMP_MSG_GET, 1, 1472, "", "", ""};
        for (const bool reverse : {false, true})
            ok = emit(usm, SNMP_SEC_MODEL_USM, reverse) && ok;
    }
    return ok ? 0 : 1;
}
