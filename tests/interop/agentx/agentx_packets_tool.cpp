// Prints every AgentX packet type our encoder makes, in both byte orders
// and with a context where the protocol allows one, one "NAME HEX" line
// each; with a directory argument it also writes each packet there as a
// file (the fuzz target's seeds). Varbind lists come once with every value
// type and once per value type alone: Wireshark's AgentX dissector (4.0)
// misreads the second varbind of any list, pyagentx's as well as ours.
#include <cstdio>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "mibgroup/agentx/protocol.h"

namespace {

// kEnd is the next sibling of kBase, 10000 after 9999, so the range from one to the other spans
// the whole subtree that also holds kName.
const oid kBase[] = {1, 3, 6, 1, 4, 1, 9999};
const oid kName[] = {1, 3, 6, 1, 4, 1, 9999, 1, 0};
const oid kEnd[] = {1, 3, 6, 1, 4, 1, 10000};

// Must equal the number of add calls in add_values. If it were smaller, the last types would get
// no packet of their own; if larger, the extra passes would make empty lists.
constexpr int kValueTypes = 19;

// All value types, or only the one at position only (0 to 18).
void add_values(varlune_pdu *p, int only) {
    const int32_t i = -7;
    const uint32_t u = 1234;
    // The two halves differ, so an encoder that swaps them shows in the printed octets.
    const U64 c64{1, 2};
    const float f = 1.5f;
    const double d = -2.25;
    const oid value[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};
    oid name[9];
    std::copy(std::begin(kName), std::end(kName), name);
    int at = 0;
    // The name moves on even when the value is left out, so a type has the same name in the full
    // list and alone. Position 0 is named 1.3.6.1.4.1.9999.2.0 and position 18 is
    // 1.3.6.1.4.1.9999.20.0.
    const auto add = [&](u_char type, const void *v, size_t len) {
        ++name[7];
        if (only < 0 || only == at)
            snmp_pdu_add_variable(p, name, 9, type, v, len);
        ++at;
    };
    add(ASN_INTEGER, &i, sizeof i);
    add(ASN_COUNTER, &u, sizeof u);
    add(ASN_GAUGE, &u, sizeof u);
    add(ASN_TIMETICKS, &u, sizeof u);
    add(ASN_UINTEGER, &u, sizeof u);
    add(ASN_OCTET_STR, "hello", 5);
    add(ASN_IPADDRESS, "\x7f\0\0\x01", 4);
    add(ASN_OPAQUE, "\x01\x02\x03", 3);
    add(ASN_NULL, nullptr, 0);
    add(SNMP_NOSUCHOBJECT, nullptr, 0);
    add(SNMP_NOSUCHINSTANCE, nullptr, 0);
    add(SNMP_ENDOFMIBVIEW, nullptr, 0);
    // The length of an OID value is given in octets, not in sub-identifiers, unlike the name
    // length of 9 above.
    add(ASN_OBJECT_ID, value, sizeof value);
    add(ASN_COUNTER64, &c64, sizeof c64);
    add(ASN_OPAQUE_FLOAT, &f, sizeof f);
    add(ASN_OPAQUE_DOUBLE, &d, sizeof d);
    add(ASN_OPAQUE_COUNTER64, &c64, sizeof c64);
    add(ASN_OPAQUE_I64, &c64, sizeof c64);
    add(ASN_OPAQUE_U64, &c64, sizeof c64);
}

// Sets the members common to the packet types, then those that belong to this type. The generic
// members change meaning with it: errstat and errindex are non-repeaters and max-repetitions for
// GETBULK, but error and index for a Response. The caller frees the PDU.
varlune_pdu *make(int type, bool net, bool context, int only) {
    varlune_pdu *p = snmp_pdu_create(type);
    p->version = kAgentxVersion1;
    p->sessid = 11;
    p->transid = 22;
    p->reqid = 33;
    // Without the flag the packet is little-endian, which main marks as "-le" in the name.
    if (net)
        p->flags |= kAgentxFlagNetworkByteOrder;
    if (context) {
        p->contextName = varlune_strdup("ctx");
        p->contextNameLen = 3;
    }
    switch (type) {
    case AGENTX_MSG_OPEN:
        p->time = 5;
        snmp_pdu_add_variable(p, kBase, 7, ASN_OCTET_STR, "our subagent", 12);
        break;
    case AGENTX_MSG_CLOSE:
        p->errstat = 5;
        break;
    case AGENTX_MSG_REGISTER:
    case AGENTX_MSG_UNREGISTER: {
        p->time = 3;
        p->priority = 127;
        // Counted from one, this is the sub-identifier in which kBase and kEnd differ: the
        // seventh, 9999 against 10000.
        p->range_subid = 7;
        snmp_pdu_add_variable(p, kBase, 7, ASN_PRIV_INCL_RANGE, kEnd, sizeof kEnd);
        break;
    }
    case AGENTX_MSG_GETBULK:
        // With one non-repeater, the first of the two ranges added below is asked for once and the
        // second repeats up to ten times.
        p->errstat = 1;
        p->errindex = 10;
        [[fallthrough]];
    case AGENTX_MSG_GET:
    case AGENTX_MSG_GETNEXT:
        snmp_pdu_add_variable(p, kBase, 7, ASN_PRIV_INCL_RANGE, kEnd, sizeof kEnd);
        // This second range has no end, so the list holds one bounded and one unbounded range,
        // with the start included in the first and excluded in the second.
        snmp_pdu_add_variable(p, kName, 9, ASN_PRIV_EXCL_RANGE, nullptr, 0);
        break;
    case AGENTX_MSG_RESPONSE:
        p->time = 100;
        p->errstat = 0;
        p->errindex = 0;
        [[fallthrough]];
    case AGENTX_MSG_TESTSET:
    case AGENTX_MSG_NOTIFY:
    case AGENTX_MSG_INDEX_ALLOCATE:
    case AGENTX_MSG_INDEX_DEALLOCATE:
        add_values(p, only);
        break;
    case AGENTX_MSG_ADD_AGENT_CAPS:
        snmp_pdu_add_variable(p, kBase, 7, ASN_OCTET_STR, "caps", 4);
        break;
    case AGENTX_MSG_REMOVE_AGENT_CAPS:
        snmp_pdu_add_variable(p, kBase, 7, ASN_NULL, nullptr, 0);
        break;
    // The remaining types carry nothing beyond what was set before the switch.
    default:
        break;
    }
    return p;
}

} // namespace

int main(int argc, char **argv) {
    const char *dir = argc > 1 ? argv[1] : nullptr;
    varlune_session s{};
    s.version = kAgentxVersion1;
    int failed = 0;
    // AgentX numbers its packet types from 1 to 18 without a gap, so the loop needs no table of
    // them.
    for (int type = 1; type <= 18; ++type) {
        const bool list = type == AGENTX_MSG_TESTSET || type == AGENTX_MSG_NOTIFY ||
                          type == AGENTX_MSG_INDEX_ALLOCATE ||
                          type == AGENTX_MSG_INDEX_DEALLOCATE || type == AGENTX_MSG_RESPONSE;
        // Pass -1 puts all the values in one list. For a list type 19 single-value passes follow,
        // which makes 20 passes of four packets, or 80; the other types stop after pass -1 with
        // four.
        for (int only = -1; only < (list ? kValueTypes : 0); ++only)
            for (bool net : {false, true}) {
                for (bool context : {false, true}) {
                    varlune_pdu *p = make(type, net, context, only);
                    size_t len = 2048, used = 0;
                    auto *buf = static_cast<u_char *>(varlune_malloc(len));
                    if (agentx_build_packet(&s, p, &buf, &len, &used) != 0) {
                        std::fprintf(stderr, "type %d did not build\n", type);
                        // The run goes on after a failure, so the packets that do build are still
                        // printed, and the exit status reports the failure at the end.
                        failed = 1;
                    } else {
                        // Type 18 with only at 3, network order and a context gives
                        // "ours-18-value3-net-context". The full list has no "-value" part, so the
                        // names stay distinct.
                        std::string name = std::string("ours-") + std::to_string(type) +
                                           (only >= 0 ? "-value" + std::to_string(only) : "") +
                                           (net ? "-net" : "-le") + (context ? "-context" : "");
                        std::printf("%s ", name.c_str());
                        for (size_t i = 0; i < used; ++i)
                            std::printf("%02x", buf[i]);
                        std::printf("\n");
                        if (dir != nullptr) {
                            const std::string path = std::string(dir) + "/" + name;
                            if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
                                std::fwrite(buf, 1, used, f);
                                std::fclose(f);
                            }
                        }
                    }
                    varlune_free(buf);
                    snmp_free_pdu(p);
                }
            }
    }
    return failed;
}
