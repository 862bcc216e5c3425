// A walk and a GET through the library's public interface, for the script
// that holds them against an independent agent and manager:
//
//   getnext_walk_tool PORT COMMUNITY VERSION walk ROOT
//   getnext_walk_tool PORT COMMUNITY VERSION get OID...
//
// VERSION is 1 or 2c. walk sends synchronous GETNEXT requests from ROOT
// until an answer leaves the subtree; get asks for the OIDs in one GET.
// Writes one JSON array per varbind, [OID, tag, value] with the value in the
// canonical text form, then one object that says how it ended:
// {"end": "done"} (the subtree or the MIB view ended, or noSuchName), or
// "timeout", "error" (with the session's library error code), "errstat"
// (with the error status), "not increasing". Exits 0 once the requests ran,
// 2 on bad arguments or set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "interop_tool_support.h"

namespace {

using interop::dotted;
using interop::parse_oid;
using interop::value_text;

// The error status of an SNMPv1 answer past the last object.
constexpr int32_t kNoSuchName = 2;
// No walk of the test's agent comes near this; it bounds a runaway one.
constexpr int kMaxRequests = 10000;

// Control characters and the two JSON delimiters cannot occur in the
// canonical forms (digits, dots, minus signs, hexadecimal), so no escaping.
void print_varbind(const varlune_varbind *v) {
    std::printf("[\"%s\", %d, \"%s\"]\n", dotted(v->name, v->name_length).c_str(), int(v->type),
                value_text(v).c_str());
}

void print_end(const char *how, const char *key = nullptr, int value = 0) {
    if (key == nullptr)
        std::printf("{\"end\": \"%s\"}\n", how);
    else
        std::printf("{\"end\": \"%s\", \"%s\": %d}\n", how, key, value);
}

bool in_subtree(const varlune_varbind *v, const std::vector<oid> &root) {
    return v->name_length >= root.size() &&
           std::memcmp(v->name, root.data(), root.size() * sizeof(oid)) == 0;
}

// One request and its answer; false (after the end line) when it failed.
bool ask(varlune_session *session, int command, const std::vector<std::vector<oid>> &names,
         varlune_pdu **response) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    for (const auto &name : names)
        snmp_add_null_var(pdu, name.data(), name.size());
    *response = nullptr;
    const int status = snmp_synch_response(session, pdu, response);
    if (status == STAT_TIMEOUT) {
        print_end("timeout");
        return false;
    }
    if (status != STAT_SUCCESS || *response == nullptr) {
        print_end("error", "code", session->s_snmp_errno);
        return false;
    }
    return true;
}

void walk(varlune_session *session, const std::vector<oid> &root) {
    std::vector<oid> name = root;
    for (int i = 0; i < kMaxRequests; ++i) {
        varlune_pdu *response = nullptr;
        if (!ask(session, SNMP_MSG_GETNEXT, {name}, &response))
            return;
        const varlune_varbind *v = response->variables;
        bool go_on = false;
        if (response->errstat == kNoSuchName && response->version == SNMP_VERSION_1) {
            print_end("done");
        } else if (response->errstat != 0) {
            print_end("errstat", "errstat", response->errstat);
        } else if (v == nullptr || v->type == SNMP_ENDOFMIBVIEW || !in_subtree(v, root)) {
            print_end("done");
        } else if (snmp_oid_compare(v->name, v->name_length, name.data(), name.size()) <= 0) {
            print_end("not increasing");
        } else {
            print_varbind(v);
            name.assign(v->name, v->name + v->name_length);
            go_on = true;
        }
        snmp_free_pdu(response);
        if (!go_on)
            return;
    }
    print_end("too many requests");
}

void get(varlune_session *session, const std::vector<std::vector<oid>> &names) {
    varlune_pdu *response = nullptr;
    if (!ask(session, SNMP_MSG_GET, names, &response))
        return;
    for (const varlune_varbind *v = response->variables; v != nullptr; v = v->next)
        print_varbind(v);
    if (response->errstat != 0)
        print_end("errstat", "errstat", response->errstat);
    else
        print_end("done");
    snmp_free_pdu(response);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PORT COMMUNITY 1|2c walk ROOT | get OID...\n", argv[0]);
        return 2;
    }
    const std::string peer = std::string("udp:127.0.0.1:") + argv[1];
    const std::string community = argv[2];
    const std::string version = argv[3];
    const std::string mode = argv[4];
    std::vector<std::vector<oid>> names;
    for (int i = 5; i < argc; ++i) {
        names.emplace_back();
        if (!parse_oid(argv[i], names.back())) {
            std::fprintf(stderr, "bad OID %s\n", argv[i]);
            return 2;
        }
    }
    if ((version != "1" && version != "2c") || (mode != "walk" && mode != "get") ||
        (mode == "walk" && names.size() != 1)) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }

    init_snmp("getnextwalktool");
    varlune_session record;
    snmp_sess_init(&record);
    record.peername = const_cast<char *>(peer.c_str());
    record.version = version == "1" ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    record.community = reinterpret_cast<u_char *>(const_cast<char *>(community.c_str()));
    record.community_len = community.size();
    // A dropped answer must show as a time-out soon, not after a long wait.
    record.retries = 1;
    record.timeout = 1000000;
    varlune_session *session = snmp_open(&record);
    if (session == nullptr) {
        std::fprintf(stderr, "snmp_open: %s\n", snmp_api_errstring(record.s_snmp_errno));
        snmp_shutdown("getnextwalktool");
        return 2;
    }
    if (mode == "walk")
        walk(session, names.front());
    else
        get(session, names);
    std::fflush(stdout);
    snmp_close(session);
    snmp_shutdown("getnextwalktool");
    return 0;
}
