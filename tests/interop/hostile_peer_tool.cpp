// The library's side of the hostile-peer runs: the scripts under hostile/
// start this tool and attack it from Python. Every mode writes one
// key=value line per event on standard output (line-buffered), so that the
// script can follow it while it runs.
//
//   hostile_peer_tool manager PORT ENGINEID USER PHRASE sync|async COUNT
//       COUNT authNoPriv/HMAC-MD5 GETs of sysDescr.0 to udp:127.0.0.1:PORT,
//       one after the other, synchronously (snmp_synch_response) or with
//       snmp_send and a session callback driven by a select loop. ENGINEID
//       (hex) spares the discovery. Writes "seen" for every varbind a
//       callback was handed and "result" for every GET.
//   hostile_peer_tool agent udp|tcp VALUE_SIZE
//       An authoritative (agent-role) server session on 127.0.0.1 with a
//       port of the system's choice, opened with the library's defaults,
//       whose callback answers GET and GETNEXT with an OCTET STRING (VALUE_SIZE
//       octets of 'x', or "answer" when 0). Users and the engine ID come from
//       the configuration in SNMPCONFPATH.
//   hostile_peer_tool flood PORT PREFIX COUNT
//       A manager (non-authoritative) v3 session that sends one request to
//       udp:127.0.0.1:PORT (so the peer learns where the manager listens)
//       and then only receives, reporting every 500 messages it reads. On
//       "count UPTO" it says how many of the engine IDs PREFIX (hex)
//       followed by a 4-octet big-endian index below UPTO (and COUNT) the
//       engine-time cache holds, estimated from a sample.
//
// The agent and flood modes read commands on standard input: "rss" (VmRSS
// and VmHWM in KiB), "count UPTO" (flood), "quit"; end of input quits too.
#include <sys/select.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "interop_tool_support.h"

namespace {

using interop::parse_hex;
using interop::to_hex;

constexpr const char *kAppType = "hostiletool";

// Under AddressSanitizer freed memory stays in quarantine and the process's
// resident size says little: the scripts are told.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSanitized = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSanitized = 1;
#else
constexpr int kSanitized = 0;
#endif
#else
constexpr int kSanitized = 0;
#endif
constexpr u_char kAlwaysAuthoritative = 1; // an agent's listening session
const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// ---- shared ----

long status_kib(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

void print_rss() {
    std::printf("rss now=%ld peak=%ld\n", status_kib("VmRSS"), status_kib("VmHWM"));
}

// Printable octets as they are, anything else in hex (marked), so that a
// value always stays one word of the line.
std::string value_text(const varlune_varbind *v) {
    if (v->type != ASN_OCTET_STR)
        return "type:" + std::to_string(v->type);
    bool plain = v->val_len > 0;
    for (size_t i = 0; i < v->val_len; ++i)
        if (v->val.string[i] <= ' ' || v->val.string[i] >= 0x7f)
            plain = false;
    if (!plain)
        return "hex:" + to_hex(v->val.string, v->val_len);
    if (v->val_len > 64)
        return std::string(reinterpret_cast<const char *>(v->val.string), 64) + "...";
    return std::string(reinterpret_cast<const char *>(v->val.string), v->val_len);
}

int local_port(varlune_session *session) {
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(session));
    if (t == nullptr || t->sock < 0)
        return -1;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(t->sock, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

// Whether a datagram waits on the session's socket now.
bool readable_now(varlune_session *session) {
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(session));
    if (t == nullptr || t->sock < 0)
        return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(t->sock, &fds);
    timeval tv{0, 0};
    return select(t->sock + 1, &fds, nullptr, nullptr, &tv) > 0;
}

// One pass of a program's select loop over the library's sessions, with
// standard input beside them when asked. Returns false when stdin ended or
// said "quit"; commands other than "quit" go to on_command.
template <typename OnCommand>
bool select_pass(bool with_stdin, long max_wait_us, OnCommand on_command) {
    int numfds = 0;
    fd_set fds;
    FD_ZERO(&fds);
    timeval tv{max_wait_us / 1000000, max_wait_us % 1000000};
    int block = 0;
    snmp_select_info(&numfds, &fds, &tv, &block);
    if (with_stdin) {
        FD_SET(0, &fds);
        if (numfds < 1)
            numfds = 1;
    }
    const int ready = select(numfds, &fds, nullptr, nullptr, &tv);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0) {
        snmp_timeout();
        return true;
    }
    if (with_stdin && FD_ISSET(0, &fds)) {
        FD_CLR(0, &fds);
        // Read by hand, not through stdio: a buffered line would never show
        // up in select again.
        static std::string pending;
        char chunk[256];
        const ssize_t n = read(0, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        pending.append(chunk, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "quit")
                return false;
            if (line == "rss")
                print_rss();
            else
                on_command(line);
        }
    }
    snmp_read(&fds);
    return true;
}

// ---- manager ----

struct async_state {
    int request_id = 0;
    int number = 0;
    bool done = false;
    bool timed_out = false;
};

void print_seen(int number, int op, int reqid, const varlune_session *session,
                const varlune_pdu *pdu) {
    if (pdu == nullptr) {
        std::printf("seen n=%d op=%d reqid=%d error=%d\n", number, op, reqid,
                    session->s_snmp_errno);
        return;
    }
    for (const varlune_varbind *v = pdu->variables; v != nullptr; v = v->next)
        std::printf("seen n=%d op=%d reqid=%d command=%d error=%d value=%s\n", number, op, reqid,
                    pdu->command, session->s_snmp_errno, value_text(v).c_str());
    if (pdu->variables == nullptr)
        std::printf("seen n=%d op=%d reqid=%d command=%d error=%d\n", number, op, reqid,
                    pdu->command, session->s_snmp_errno);
}

// The application's callback: it trusts what the library hands it, as a
// program would.
int manager_callback(int op, varlune_session *session, int reqid, varlune_pdu *pdu, void *magic) {
    auto *state = static_cast<async_state *>(magic);
    print_seen(state->number, op, reqid, session, pdu);
    if (reqid == state->request_id) {
        state->done = true;
        state->timed_out = op == VARLUNE_CALLBACK_OP_TIMED_OUT;
    }
    return 1;
}

int run_manager(char **argv) {
    const std::string peer = std::string("udp:127.0.0.1:") + argv[0];
    std::vector<u_char> engine;
    const std::string user = argv[2];
    const std::string phrase = argv[3];
    const std::string mode = argv[4];
    const int count = std::atoi(argv[5]);
    if (!parse_hex(argv[1], engine) || engine.empty() || count < 1 ||
        (mode != "sync" && mode != "async")) {
        std::fprintf(stderr, "bad manager arguments\n");
        return 2;
    }

    async_state state;
    varlune_session record;
    // No retries: a resent request would count as the next one at the forging
    // agent. The long wait keeps a loaded machine from timing a case out.
    interop::usm_record(record, peer, user, SNMP_SEC_LEVEL_AUTHNOPRIV, 0, 10000000);
    record.securityEngineID = engine.data();
    record.securityEngineIDLen = engine.size();
    if (!interop::md5_auth(record, phrase)) {
        std::fprintf(stderr, "no key from the pass phrase\n");
        return 2;
    }
    if (mode == "async") {
        record.callback = &manager_callback;
        record.callback_magic = &state;
    }
    varlune_session *session = snmp_open(&record);
    if (session == nullptr) {
        std::printf("open-failed error=%d\n", record.s_snmp_errno);
        return 2;
    }
    for (int n = 1; n <= count; ++n) {
        varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, kSysDescr, sizeof kSysDescr / sizeof kSysDescr[0]);
        if (mode == "sync") {
            varlune_pdu *response = nullptr;
            const int status = snmp_synch_response(session, pdu, &response);
            if (response != nullptr)
                print_seen(n, VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, response->reqid, session,
                           response);
            std::printf("result n=%d status=%d error=%d\n", n, status, session->s_snmp_errno);
            if (response != nullptr)
                snmp_free_pdu(response);
            continue;
        }
        state = async_state{};
        state.number = n;
        state.request_id = snmp_send(session, pdu);
        if (state.request_id == 0) {
            snmp_free_pdu(pdu);
            std::printf("result n=%d status=send-failed error=%d\n", n, session->s_snmp_errno);
            continue;
        }
        while (!state.done)
            select_pass(false, 1000000, [](const std::string &) {});
        // Whatever else already waits for this session is read and written
        // too: a forged answer must not reach the callback at all.
        while (readable_now(session))
            select_pass(false, 0, [](const std::string &) {});
        std::printf("result n=%d status=%s error=%d\n", n,
                    state.timed_out ? "timed-out" : "answered", session->s_snmp_errno);
    }
    snmp_close(session);
    return 0;
}

// ---- agent ----

size_t g_value_size = 0;

int agent_callback(int op, varlune_session *session, int reqid, varlune_pdu *pdu, void *) {
    if (op == VARLUNE_CALLBACK_OP_CONNECT || op == VARLUNE_CALLBACK_OP_DISCONNECT) {
        std::printf("event op=%s\n", op == VARLUNE_CALLBACK_OP_CONNECT ? "connect" : "disconnect");
        return 1;
    }
    if (op != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
        return 1;
    // The library tells the application of a message that failed its digest
    // (an agent would send its authenticationFailure notification): that is
    // no request to answer.
    if (session->s_snmp_errno == SNMPERR_USM_AUTHENTICATIONFAILURE) {
        std::printf("event op=auth-failure reqid=%d\n", reqid);
        return 1;
    }
    std::printf("event op=request command=%d reqid=%d version=%d level=%d\n", pdu->command, reqid,
                pdu->version, pdu->securityLevel);
    if (pdu->command != SNMP_MSG_GET && pdu->command != SNMP_MSG_GETNEXT)
        return 1;
    varlune_pdu *reply = snmp_clone_pdu(pdu);
    if (reply == nullptr)
        return 1;
    reply->command = SNMP_MSG_RESPONSE;
    reply->errstat = 0;
    reply->errindex = 0;
    const std::string value =
        g_value_size == 0 ? std::string("answer") : std::string(g_value_size, 'x');
    for (varlune_varbind *v = reply->variables; v != nullptr; v = v->next)
        snmp_set_var_typed_value(v, ASN_OCTET_STR, value.data(), value.size());
    if (snmp_send(session, reply) == 0) {
        std::printf("event op=send-failed reqid=%d error=%d\n", reqid, session->s_snmp_errno);
        snmp_free_pdu(reply);
    }
    return 1;
}

int run_agent(char **argv) {
    const std::string domain = argv[0];
    g_value_size = size_t(std::strtoul(argv[1], nullptr, 10));
    if (domain != "udp" && domain != "tcp") {
        std::fprintf(stderr, "bad agent arguments\n");
        return 2;
    }
    // Port 0: the system picks a free one, which the ready line names.
    const std::string address = domain + ":127.0.0.1:0";
    varlune_session record;
    snmp_sess_init(&record);
    record.peername = const_cast<char *>(address.c_str());
    record.local_port = 1;
    record.isAuthoritative = kAlwaysAuthoritative;
    record.callback = &agent_callback;
    varlune_session *session = snmp_open(&record);
    if (session == nullptr) {
        std::printf("open-failed error=%d\n", record.s_snmp_errno);
        return 2;
    }
    u_char engine[VARLUNE_ENGINEID_MAX_LEN];
    const size_t engine_len = snmpv3_get_engineID(engine, sizeof engine);
    std::printf("ready port=%d engine=%s boots=%" PRIu32 " time=%" PRIu32 " sanitized=%d\n",
                local_port(session), to_hex(engine, engine_len).c_str(),
                snmpv3_local_snmpEngineBoots(), snmpv3_local_snmpEngineTime(), kSanitized);
    while (select_pass(true, 1000000, [](const std::string &) {}))
        ;
    snmp_close(session);
    return 0;
}

// ---- flood ----

uint32_t g_received = 0;
constexpr long kFloodSample = 2000; // engine IDs looked up per count

int count_received(varlune_session *, varlune_transport *, void *, int32_t) {
    if (++g_received % 500 == 0)
        std::printf("received n=%" PRIu32 "\n", g_received);
    return 1;
}

int run_flood(char **argv) {
    std::vector<u_char> prefix;
    const long count = std::atol(argv[2]);
    if (!parse_hex(argv[1], prefix) || prefix.size() + 4 > VARLUNE_ENGINEID_MAX_LEN || count < 1) {
        std::fprintf(stderr, "bad flood arguments\n");
        return 2;
    }
    const std::string peer = std::string("udp:127.0.0.1:") + argv[0];
    std::vector<u_char> engine = prefix;
    engine.insert(engine.end(), {0xff, 0xff, 0xff, 0xff});
    const std::string user = "alice";
    varlune_session record;
    // The request stays outstanding all along.
    interop::usm_record(record, peer, user, SNMP_SEC_LEVEL_NOAUTH, 0, 120000000);
    record.securityEngineID = engine.data();
    record.securityEngineIDLen = engine.size();
    varlune_session *session =
        snmp_open_ex(&record, &count_received, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (session == nullptr) {
        std::printf("open-failed error=%d\n", record.s_snmp_errno);
        return 2;
    }
    varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, kSysDescr, sizeof kSysDescr / sizeof kSysDescr[0]);
    if (snmp_send(session, pdu) == 0) {
        snmp_free_pdu(pdu);
        std::printf("send-failed error=%d\n", session->s_snmp_errno);
        return 2;
    }
    // Room for the bursts of a fast sender on loopback; the test measures
    // the cache, not the socket.
    if (varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(session))) {
        int size = 8 << 20;
        if (setsockopt(t->sock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(t->sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    std::printf("ready port=%d rss=%ld sanitized=%d\n", local_port(session), status_kib("VmRSS"),
                kSanitized);

    // "count UPTO": looks up an evenly spaced sample of the engine IDs
    // below UPTO (every one when there are few) and scales the hits up.
    auto on_command = [&](const std::string &command) {
        if (command.rfind("count ", 0) != 0)
            return;
        const long upto = std::min(count, std::atol(command.c_str() + 6));
        const long step = std::max(1L, upto / kFloodSample);
        long sampled = 0, hits = 0;
        std::vector<u_char> id = prefix;
        id.resize(prefix.size() + 4);
        for (long i = 0; i < upto; i += step) {
            const auto index = uint32_t(i);
            for (int k = 0; k < 4; ++k)
                id[prefix.size() + size_t(k)] = u_char(index >> (24 - 8 * k));
            ++sampled;
            if (lcd_find_entry(id.data(), id.size()) != nullptr)
                ++hits;
        }
        const long held = sampled > 0 ? hits * upto / sampled : 0;
        std::printf("held n=%ld of=%ld sampled=%ld hits=%ld received=%" PRIu32
                    " rss=%ld peak=%ld unknown_users=%" PRIu32 " unknown_engines=%" PRIu32
                    " wrong_digests=%" PRIu32 "\n",
                    held, upto, sampled, hits, g_received, status_kib("VmRSS"), status_kib("VmHWM"),
                    snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES),
                    snmp_get_statistic(STAT_USMSTATSUNKNOWNENGINEIDS),
                    snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS));
    };
    while (select_pass(true, 1000000, on_command))
        ;
    snmp_close(session);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s manager|agent|flood ...\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    int rc = 2;
    // An agent's user directives (createUser, usmUser) are the
    // application's to register.
    init_usm_conf(kAppType);
    init_snmp(kAppType);
    if (mode == "manager" && argc == 8)
        rc = run_manager(argv + 2);
    else if (mode == "agent" && argc == 4)
        rc = run_agent(argv + 2);
    else if (mode == "flood" && argc == 5)
        rc = run_flood(argv + 2);
    else
        std::fprintf(stderr, "bad arguments\n");
    std::fflush(stdout);
    snmp_shutdown(kAppType);
    return rc;
}
