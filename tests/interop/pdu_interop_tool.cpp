// Encodes and decodes community messages with the library, for the scripts
// that hold them against an independent decoder and encoder.
//
//   pdu_interop_tool encode   one JSON object per line for a fixed set of
//                             messages of every PDU type, in both encodings:
//                             {"name": ..., "hex": ..., "pdu": {fields}}
//   pdu_interop_tool decode   reads one hex message per line from standard
//                             input and writes the decoded fields as one JSON
//                             object per line ({"error": code} on failure)
//
// The fields are written in one canonical form that the scripts also derive
// from the peer's own objects: integers in decimal, octets in hexadecimal,
// OIDs dotted, floats with enough digits to round-trip.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "interop_tool_support.h"

namespace {

using interop::dotted;
using interop::from_hex;
using interop::to_hex;
using interop::value_text;

std::string quoted(const std::string &s) {
    return "\"" + s + "\"";
}

std::string describe(const varlune_pdu *pdu) {
    std::string s = "{\"version\": " + std::to_string(pdu->version) +
                    ", \"community\": " + quoted(to_hex(pdu->community, pdu->community_len)) +
                    ", \"command\": " + std::to_string(pdu->command);
    if (pdu->command == SNMP_MSG_TRAP) {
        char addr[32];
        std::snprintf(addr, sizeof addr, "%u.%u.%u.%u", pdu->agent_addr[0], pdu->agent_addr[1],
                      pdu->agent_addr[2], pdu->agent_addr[3]);
        s += ", \"enterprise\": " + quoted(dotted(pdu->enterprise, pdu->enterprise_length)) +
             ", \"agent_addr\": " + quoted(addr) +
             ", \"generic\": " + std::to_string(pdu->trap_type) +
             ", \"specific\": " + std::to_string(pdu->specific_type) +
             ", \"time\": " + std::to_string(pdu->time);
    } else {
        s += ", \"reqid\": " + std::to_string(pdu->reqid) +
             ", \"errstat\": " + std::to_string(pdu->errstat) +
             ", \"errindex\": " + std::to_string(pdu->errindex);
    }
    s += ", \"varbinds\": [";
    for (const varlune_varbind *v = pdu->variables; v != nullptr; v = v->next) {
        if (v != pdu->variables)
            s += ", ";
        s.append("[").append(quoted(dotted(v->name, v->name_length))).append(", ");
        s.append(std::to_string(v->type)).append(", ").append(quoted(value_text(v))).append("]");
    }
    return s + "]}";
}

struct Pdu {
    varlune_pdu *p;
    Pdu(int version, int command) : p(snmp_pdu_create(command)) { p->version = version; }
    ~Pdu() { snmp_free_pdu(p); }
    Pdu(const Pdu &) = delete;
    Pdu &operator=(const Pdu &) = delete;
    void add(std::vector<oid> name, u_char type, const void *value, size_t length) {
        snmp_pdu_add_variable(p, name.data(), name.size(), type, value, length);
    }
};

// Values that both versions' SMI can carry, and those of SNMPv2 only.
void add_values(Pdu &pdu, bool v2) {
    const int32_t neg = -2147483647 - 1;
    const int32_t small = 42;
    const uint32_t top = 0xFFFFFFFFu;
    const uint32_t ticks = 123456;
    const std::string text = "Varlune test agent";
    const std::string long_text(300, 'x');
    const u_char binary[] = {0x00, 0xFF, 0x80, 0x7F};
    const u_char addr[] = {192, 0, 2, 1};
    const oid objid[] = {1, 3, 6, 1, 4, 1, 99999, 4294967295u};
    const u_char opaque[] = {0x01, 0x02, 0x03};
    pdu.add({1, 3, 6, 1, 2, 1, 1, 1, 0}, ASN_OCTET_STR, text.data(), text.size());
    pdu.add({1, 3, 6, 1, 2, 1, 1, 2, 0}, ASN_OBJECT_ID, objid, sizeof objid);
    pdu.add({1, 3, 6, 1, 2, 1, 1, 3, 0}, ASN_TIMETICKS, &ticks, 4);
    pdu.add({1, 3, 6, 1, 2, 1, 1, 7, 0}, ASN_INTEGER, &small, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 1}, ASN_INTEGER, &neg, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 2}, ASN_COUNTER, &top, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 3}, ASN_GAUGE, &top, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 4}, ASN_IPADDRESS, addr, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 5}, ASN_OCTET_STR, binary, sizeof binary);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 6}, ASN_OCTET_STR, long_text.data(), long_text.size());
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 7}, ASN_OPAQUE, opaque, sizeof opaque);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 8}, ASN_NULL, nullptr, 0);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 9}, ASN_OCTET_STR, "", 0);
    if (!v2)
        return;
    const U64 big{0xFFFFFFFFu, 0xFFFFFFFEu};
    const U64 i64{0xFFFFFFFFu, 0xFFFFFF00u};
    const float f = 3.25f;
    const double d = -1.0e-300;
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 10}, ASN_COUNTER64, &big, 8);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 11}, ASN_OPAQUE_FLOAT, &f, 4);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 12}, ASN_OPAQUE_DOUBLE, &d, 8);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 13}, ASN_OPAQUE_I64, &i64, 8);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 14}, ASN_OPAQUE_U64, &big, 8);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 15}, SNMP_NOSUCHOBJECT, nullptr, 0);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 16}, SNMP_NOSUCHINSTANCE, nullptr, 0);
    pdu.add({1, 3, 6, 1, 4, 1, 99999, 17}, SNMP_ENDOFMIBVIEW, nullptr, 0);
}

bool build_message(varlune_pdu *pdu, bool reverse, std::string *out) {
    varlune_session session{};
    session.version = pdu->version;
    session.community = reinterpret_cast<u_char *>(const_cast<char *>("interop"));
    session.community_len = 7;
    const std::vector<u_char> message = interop::build(&session, pdu, reverse, 65535);
    if (message.empty())
        return false;
    *out = to_hex(message.data(), message.size());
    return true;
}

// The community framing refuses to send a REPORT; the PDU codec still
// encodes one, so it is framed here as a v2c message to check the PDU.
bool build_report(varlune_pdu *pdu, std::string *out) {
    size_t len = 16, offset = 0;
    auto *pkt = static_cast<u_char *>(varlune_malloc(len));
    pdu->community = static_cast<u_char *>(varlune_memdup("interop", 7));
    pdu->community_len = 7;
    bool ok = snmp_pdu_realloc_rbuild(&pkt, &len, &offset, pdu) == 1 &&
              asn_rbuild_string(&pkt, &len, &offset, 1, ASN_OCTET_STR, pdu->community, 7) == 1 &&
              asn_rbuild_int(&pkt, &len, &offset, 1, ASN_INTEGER, &pdu->version, 4) == 1 &&
              asn_rbuild_sequence(&pkt, &len, &offset, 1, ASN_SEQUENCE, offset) == 1;
    if (ok)
        *out = to_hex(pkt + len - offset, offset);
    varlune_free(pkt);
    return ok;
}

int encode_all() {
    struct Message {
        const char *name;
        int version;
        int command;
        bool values;
    } messages[] = {
        {"v1-get", SNMP_VERSION_1, SNMP_MSG_GET, false},
        {"v1-getnext", SNMP_VERSION_1, SNMP_MSG_GETNEXT, false},
        {"v1-set", SNMP_VERSION_1, SNMP_MSG_SET, true},
        {"v1-response", SNMP_VERSION_1, SNMP_MSG_RESPONSE, true},
        {"v1-trap", SNMP_VERSION_1, SNMP_MSG_TRAP, true},
        {"v2c-get", SNMP_VERSION_2c, SNMP_MSG_GET, false},
        {"v2c-getnext", SNMP_VERSION_2c, SNMP_MSG_GETNEXT, false},
        {"v2c-getbulk", SNMP_VERSION_2c, SNMP_MSG_GETBULK, false},
        {"v2c-set", SNMP_VERSION_2c, SNMP_MSG_SET, true},
        {"v2c-response", SNMP_VERSION_2c, SNMP_MSG_RESPONSE, true},
        {"v2c-inform", SNMP_VERSION_2c, SNMP_MSG_INFORM, true},
        {"v2c-trap2", SNMP_VERSION_2c, SNMP_MSG_TRAP2, true},
        {"v2c-report", SNMP_VERSION_2c, SNMP_MSG_REPORT, true},
    };
    int failures = 0;
    for (const Message &m : messages) {
        for (bool reverse : {false, true}) {
            // The report is framed by hand, in one encoding only.
            if (m.command == SNMP_MSG_REPORT && !reverse)
                continue;
            Pdu pdu(m.version, m.command);
            if (m.values) {
                add_values(pdu, m.version == SNMP_VERSION_2c);
            } else {
                pdu.add({1, 3, 6, 1, 2, 1, 1, 1, 0}, ASN_NULL, nullptr, 0);
                pdu.add({1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 1}, ASN_NULL, nullptr, 0);
            }
            if (m.command == SNMP_MSG_GETBULK) {
                pdu.p->errstat = 1;
                pdu.p->errindex = 25;
            } else if (m.command == SNMP_MSG_RESPONSE) {
                pdu.p->errstat = 2;
                pdu.p->errindex = 3;
            } else if (m.command == SNMP_MSG_TRAP) {
                const oid enterprise[] = {1, 3, 6, 1, 4, 1, 99999, 2};
                pdu.p->enterprise =
                    static_cast<oid *>(varlune_memdup(enterprise, sizeof enterprise));
                pdu.p->enterprise_length = 8;
                const u_char addr[] = {127, 0, 0, 1};
                std::memcpy(pdu.p->agent_addr, addr, 4);
                pdu.p->trap_type = 6;
                pdu.p->specific_type = 3;
                pdu.p->time = 4000000000u;
            } else if (m.command == SNMP_MSG_REPORT) {
                pdu.p->errstat = pdu.p->errindex = 0;
            }
            std::string bytes;
            const bool ok = m.command == SNMP_MSG_REPORT ? build_report(pdu.p, &bytes)
                                                         : build_message(pdu.p, reverse, &bytes);
            if (!ok) {
                std::fprintf(stderr, "%s: encoding failed\n", m.name);
                ++failures;
                continue;
            }
            std::printf("{\"name\": \"%s-%s\", \"hex\": \"%s\", \"pdu\": %s}\n", m.name,
                        reverse ? "reverse" : "forward", bytes.c_str(), describe(pdu.p).c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}

int decode_all() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        std::vector<u_char> bytes = from_hex(line);
        varlune_session session{};
        session.version = SNMP_DEFAULT_VERSION;
        varlune_pdu *pdu = snmp_pdu_create(0);
        const int rc = snmp_parse(nullptr, &session, pdu, bytes.data(), bytes.size());
        if (rc == 0)
            std::printf("%s\n", describe(pdu).c_str());
        else
            std::printf("{\"error\": %d}\n", session.s_snmp_errno);
        snmp_free_pdu(pdu);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "encode")
        return encode_all();
    if (mode == "decode")
        return decode_all();
    std::fprintf(stderr, "usage: %s encode|decode\n", argv[0]);
    return 2;
}
