// The message engine against an agent nobody here wrote: snmpsimd serves a
// recorded data file on 127.0.0.1, and our sessions ask it over UDP in
// SNMPv1 and SNMPv2c, asynchronously and synchronously. The same exchange
// over TCP runs between a client and a server session of our own, since
// snmpsimd speaks no TCP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/engine_test_support.h"
#include "engine/snmp_engine_internal.h"
#include "test_support.h"
#include "engine/transport_test_support.h"

namespace {

using namespace enginetest::names;
using vltest_transport::free_port;

// What the recorded data file holds, as our side prints it.
struct Recorded {
    Name name;
    u_char type;
    std::string value;
};
// Must stay in ascending OID order, since next_of in table_agent takes the first entry greater
// than a name as its successor. The entries must also agree with public.snmprec, because both
// agents are checked against this table. The last entry lies outside the system group and so ends
// the walk test.
const std::vector<Recorded> kRecorded = {
    {kSysDescr, ASN_OCTET_STR, "Varlune test agent"},
    {kSysObjectID, ASN_OBJECT_ID, "1.3.6.1.4.1.99999.1"},
    {kSysUpTime, ASN_TIMETICKS, "12345"},
    {kSysContact, ASN_OCTET_STR, "admin@example.org"},
    {kSysName, ASN_OCTET_STR, "simhost"},
    {{1, 3, 6, 1, 2, 1, 2, 1, 0}, ASN_INTEGER, "2"},
};

// Strings are taken by val_len, since they need not end in a NUL. A type not handled here, such as
// an exception value, becomes "type N", so it fails a comparison with readable text instead of
// being read through the wrong union member.
std::string value_text(const varlune_varbind *v) {
    switch (v->type) {
    case ASN_OCTET_STR:
        return std::string(reinterpret_cast<const char *>(v->val.string), v->val_len);
    case ASN_INTEGER:
        return std::to_string(*v->val.integer);
    case ASN_TIMETICKS:
    case ASN_GAUGE:
    case ASN_COUNTER:
        return std::to_string(*v->val.uinteger);
    case ASN_OBJECT_ID: {
        std::string text;
        // val_len counts octets, so it is divided to get sub-identifiers. The text has no leading
        // dot, and table_agent adds one when it parses the value back.
        for (size_t i = 0; i < v->val_len / sizeof(oid); ++i)
            text += (i != 0 ? "." : "") + std::to_string(v->val.objid[i]);
        return text;
    }
    default:
        return "type " + std::to_string(v->type);
    }
}

// Returns a pointer into the constant table, valid for the whole run, or null for a name that is
// not recorded.
const Recorded *recorded(const Name &name) {
    for (const Recorded &r : kRecorded)
        if (r.name == name)
            return &r;
    return nullptr;
}

// Looks a program up along PATH as a shell does and returns an empty string when no executable is
// found. The result carries its directory because execve does no search of its own.
std::string find_program(const char *name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the size itself, so an empty entry after a final colon is still tried.
    // For "/bin:" the second round starts at 5, finds an empty name and looks in the current
    // directory.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// One outstanding asynchronous request and what came back for it.
struct Exchange {
    // The address of this object is handed to the library as the callback's magic, so it must stay
    // in place until done is set. An errstat of -1 keeps a request without an answer from looking
    // like a success.
    bool done = false;
    int operation = 0;
    int32_t errstat = -1;
    std::vector<std::pair<Name, std::string>> answers;

    // Runs for a timeout as well as for an answer, and done is set in both cases so that a waiting
    // loop ends. Names and values are copied out, so the checks do not depend on the PDU after the
    // return.
    static int collect(int operation, varlune_session *, int, varlune_pdu *pdu, void *magic) {
        auto *x = static_cast<Exchange *>(magic);
        x->done = true;
        x->operation = operation;
        if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
            x->errstat = pdu->errstat;
            for (varlune_varbind *v = pdu->variables; v != nullptr; v = v->next)
                x->answers.emplace_back(Name(v->name, v->name + v->name_length), value_text(v));
        }
        // Tells the library that the request is dealt with.
        return 1;
    }
};

// The program's select loop: wait for the library's sockets and due times,
// read, time out, until the condition holds or the time is up.
void run_loop(const std::function<bool()> &done, int max_ms = 10000) {
    // The limit is real time, independent of any clock given to the engine. The function does not
    // report which of its two conditions ended it, so callers check done themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        int numfds = 0;
        int block = 0;
        // Waits 100 ms at most, so the condition and the deadline are looked at again even when no
        // socket becomes ready. The library may shorten this to its next due time.
        struct timeval timeout {
            0, 100000
        };
        varlune_large_fd_set set;
        varlune_large_fd_set_init(&set, FD_SETSIZE);
        snmp_select_info2(&numfds, &set, &timeout, &block);
        // A count of zero means nothing was readable, and then due resends and timeouts are
        // handled. A negative count, as from an interrupted select, does neither and the loop
        // tries again.
        const int count = varlune_large_fd_set_select(numfds, &set, nullptr, nullptr, &timeout);
        if (count > 0)
            snmp_read2(&set);
        else if (count == 0)
            snmp_timeout();
        varlune_large_fd_set_cleanup(&set);
    }
}

// GET, GETNEXT and GETBULK all ask with null values, so the names are enough. The PDU is meant to
// be handed straight to a send call.
varlune_pdu *request(int command, const std::vector<Name> &names) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    for (const Name &n : names)
        snmp_add_null_var(pdu, n.data(), n.size());
    return pdu;
}

struct SessionCloser {
    // Not called for a null pointer, so a Session from a failed snmp_open needs no special care.
    void operator()(varlune_session *s) const { snmp_close(s); }
};
using Session = std::unique_ptr<varlune_session, SessionCloser>;

// The timeout is in microseconds, so 1000000 is one second. The result is null when the session
// cannot be opened, and callers test for that.
Session open_session(const std::string &peer, int32_t version, const char *community,
                     int32_t retries, int32_t timeout, uint16_t local_port = 0) {
    varlune_session record;
    enginetest::client_record(&record, peer, version, retries, timeout, community);
    record.local_port = local_port;
    return Session(snmp_open(&record));
}

// The requests each transport must carry, with the answers the data gives.
struct Case {
    const char *what;
    int command;
    std::vector<Name> names;
    int32_t non_repeaters, max_repetitions; // GETBULK only
    // One flat list in the order of the reply. For GETBULK it is longer than names.
    std::vector<Name> answer_names;
};

std::vector<Case> cases_for(int32_t version) {
    // GETNEXT answers with the successor of each name: sysDescr leads to sysObjectID, and
    // sysUpTime to sysContact.
    std::vector<Case> cases = {
        {"GET", SNMP_MSG_GET, {kSysDescr, kSysName}, 0, 0, {kSysDescr, kSysName}},
        {"GETNEXT", SNMP_MSG_GETNEXT, {kSysDescr, kSysUpTime}, 0, 0, {kSysObjectID, kSysContact}},
    };
    // SNMPv1 has no GETBULK. Here kSysDescr is the one non-repeater and yields sysObjectID;
    // kSystem repeats three times and yields sysDescr, sysObjectID and sysUpTime, which makes 1 +
    // 3 = 4 answers.
    if (version != SNMP_VERSION_1)
        cases.push_back({"GETBULK",
                         SNMP_MSG_GETBULK,
                         {kSysDescr, kSystem},
                         1,
                         3,
                         {kSysObjectID, kSysDescr, kSysObjectID, kSysUpTime}});
    return cases;
}

// Sends every case at once and checks the answers against the data file.
void exchange_all(varlune_session *session, int32_t version) {
    const std::vector<Case> cases = cases_for(version);
    // Sized in full before the first send, because the requests keep pointers to the elements and
    // a growing vector would move them.
    std::vector<Exchange> results(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        varlune_pdu *pdu = request(cases[i].command, cases[i].names);
        if (cases[i].command == SNMP_MSG_GETBULK) {
            // GETBULK carries its two counts in the places of error status and error index.
            // table_agent reads them from the same members.
            pdu->errstat = cases[i].non_repeaters;
            pdu->errindex = cases[i].max_repetitions;
        }
        ASSERT_NE(snmp_async_send(session, pdu, &Exchange::collect, &results[i]), 0)
            << cases[i].what << ": " << snmp_api_errstring(session->s_snmp_errno);
    }
    // Requests that time out count as done too, so the wait can end before its limit even without
    // an answer.
    run_loop([&] {
        for (const Exchange &x : results)
            if (!x.done)
                return false;
        return true;
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Exchange &x = results[i];
        ASSERT_TRUE(x.done);
        ASSERT_EQ(x.operation, VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE);
        EXPECT_EQ(x.errstat, 0);
        // Must hold before the loop below, which uses one index for both lists.
        ASSERT_EQ(x.answers.size(), cases[i].answer_names.size());
        for (size_t k = 0; k < x.answers.size(); ++k) {
            EXPECT_EQ(x.answers[k].first, cases[i].answer_names[k]);
            // The value is looked up by the name that was answered, so the cases need to list
            // names but no values.
            const Recorded *r = recorded(x.answers[k].first);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(x.answers[k].second, r->value);
        }
    }
}

// ---- snmpsimd over UDP ----

class Snmpsim : public ::testing::Test {
  protected:
    // One agent serves all tests of the suite, so its state is static. A reason in skip_reason
    // makes SetUp skip the tests; otherwise a positive pid says that a child was started and has
    // not been reaped.
    static inline vltest::TempDir *dir = nullptr;
    static inline pid_t pid = -1;
    static inline uint16_t port = 0;
    static inline std::string skip_reason;

    static void SetUpTestSuite() {
        const std::string program = find_program("snmpsimd");
        // A missing program is no failure. The suite leaves dir null and pid at -1, which
        // TearDownTestSuite copes with.
        if (program.empty()) {
            skip_reason = "snmpsimd is not installed";
            return;
        }
        dir = new vltest::TempDir();
        namespace fs = std::filesystem;
        const fs::path data = fs::path(dir->path()) / "data";
        const fs::path cache = fs::path(dir->path()) / "cache";
        const fs::path state = fs::path(dir->path()) / "state";
        fs::create_directories(data);
        fs::create_directories(cache);
        fs::create_directories(state);
        fs::copy_file(fs::path(VARLUNE_SOURCE_DIR) / "tests/data/snmpsim/public.snmprec",
                      data / "public.snmprec");
        // The agent drops to nobody before it reads the data or the cache.
        chmod(dir->path().c_str(), 0755);
        chmod(data.c_str(), 0755);
        chmod((data / "public.snmprec").c_str(), 0644);
        chmod(cache.c_str(), 0777);
        chmod(state.c_str(), 0777);

        // Chosen before the fork, since the number goes into the agent's arguments and into
        // peer().
        port = free_port(SOCK_DGRAM);
        std::vector<std::string> args = {
            program,
            "--data-dir=" + data.string(),
            "--cache-dir=" + cache.string(),
            "--agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port),
        };
        // Changing user takes root, so an ordinary user's agent keeps the identity of the test.
        if (geteuid() == 0) {
            args.push_back("--process-user=nobody");
            args.push_back("--process-group=nogroup");
        }
        // The agent's own state goes under the temporary folder and HOME:
        // both point into ours, so that nothing outlives the test.
        std::vector<std::string> env = {"TMPDIR=" + state.string(), "HOME=" + state.string()};
        // The caller's own two settings are left out, so ours are the sole definitions. The
        // compared lengths include the equals sign, so a variable such as HOMEPAGE is still passed
        // on.
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "HOME=", 5) != 0)
                env.emplace_back(*e);
        const std::string log = dir->file("snmpsimd.log");
        pid = fork();
        if (pid == 0) {
            // Never outlive the test, whatever becomes of it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Both output streams of the agent go to this log, which the parent quotes if the
            // agent does not answer.
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            // The pointers lead into the strings of args, which must not change before execve. The
            // same holds for envp and env.
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char *> envp;
            for (std::string &e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            // Reached when execve fails. Leaving with _exit keeps the child from running the exit
            // handlers and flushing the buffers it inherited from the test program; the parent
            // sees the exit in wait_until_answering.
            _exit(127);
        }
        // An agent that is installed but gives no answer is a failure, not a reason to skip. A
        // failed fork is tested first, so nothing waits for a child that does not exist.
        if (pid < 0 || !wait_until_answering()) {
            skip_reason.clear();
            ADD_FAILURE() << "snmpsimd did not answer: " << vltest::read_file(log);
        }
    }

    static void TearDownTestSuite() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            // Gives the agent up to 50 waits of 100 ms, about five seconds, to end by itself.
            for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
                usleep(100000);
            // Zero means the child is still running. If the loop has already reaped it, this call
            // returns -1 and no signal goes to a pid that is no longer ours.
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            pid = -1;
        }
        // Comes after the agent has ended, as its data, cache and state lie in this folder.
        // Deleting a null pointer does nothing, so the skipped case passes too.
        delete dir;
        dir = nullptr;
    }

    // Asks for sysDescr until an answer comes. With no retries and half a second for each of 60
    // attempts, the wait is at most about 30 s.
    static bool wait_until_answering() {
        Session s = open_session(peer(), SNMP_VERSION_2c, "public", 0, 500000);
        if (!s)
            return false;
        for (int attempt = 0; attempt < 60; ++attempt) {
            varlune_pdu *response = nullptr;
            const int status =
                snmp_synch_response(s.get(), request(SNMP_MSG_GET, {kSysDescr}), &response);
            // Done before the status is looked at, so a response is released on the successful
            // path as well.
            snmp_free_pdu(response);
            if (status == STAT_SUCCESS)
                return true;
            int child = 0;
            // A child that has already exited ends the wait early. Since waitpid reaps it here,
            // pid goes back to -1, which keeps TearDownTestSuite from signalling it and makes
            // SetUp fail.
            if (waitpid(pid, &child, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
        }
        return false;
    }

    static std::string peer() { return "udp:127.0.0.1:" + std::to_string(port); }

    void SetUp() override {
        if (!skip_reason.empty())
            GTEST_SKIP() << skip_reason;
        // Stops a test at once when the agent could not be started or has exited during the wait.
        ASSERT_GT(pid, 0);
    }
};

TEST_F(Snmpsim, AsynchronousRequestsInV1AndV2c) {
    for (int32_t version : {SNMP_VERSION_1, SNMP_VERSION_2c}) {
        SCOPED_TRACE(version);
        // Three retries of one second give up after about 4 s, well inside the 10 s of run_loop,
        // so a silent agent shows as a timeout and not as an unfinished request.
        Session s = open_session(peer(), version, "public", 3, 1000000);
        ASSERT_NE(s, nullptr);
        exchange_all(s.get(), version);
    }
}

TEST_F(Snmpsim, SynchronousRequests) {
    // The test goes through both interfaces: first a session on the library's own list, then a
    // single session known by its handle alone.
    Session listed = open_session(peer(), SNMP_VERSION_2c, "public", 3, 1000000);
    ASSERT_NE(listed, nullptr);
    varlune_pdu *response = nullptr;
    ASSERT_EQ(snmp_synch_response(listed.get(), request(SNMP_MSG_GET, {kSysName}), &response),
              STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->variables, nullptr);
    EXPECT_EQ(value_text(response->variables), "simhost");
    snmp_free_pdu(response);

    varlune_session record;
    snmp_sess_init(&record);
    // Kept in a variable because peername points into it and must stay valid while the session is
    // opened.
    const std::string address = peer();
    record.peername = const_cast<char *>(address.c_str());
    record.version = SNMP_VERSION_1;
    record.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
    record.community_len = 6;
    snmp_sess_handle *handle = snmp_sess_open(&record);
    ASSERT_NE(handle, nullptr);
    // Still points at the PDU freed above, so it is cleared before the next call.
    response = nullptr;
    EXPECT_EQ(snmp_sess_synch_response(handle, request(SNMP_MSG_GETNEXT, {kSysName}), &response),
              STAT_SUCCESS);
    ASSERT_NE(response, nullptr);
    ASSERT_NE(response->variables, nullptr);
    // The successor of sysName lies outside the system group: the last recorded object, the
    // integer 2.
    EXPECT_EQ(value_text(response->variables), "2");
    snmp_free_pdu(response);
    // The handle is not held by a Session, so nothing else closes it.
    snmp_sess_close(handle);
}

TEST_F(Snmpsim, InternalWalkOfTheSystemGroup) {
    Session s = open_session(peer(), SNMP_VERSION_2c, "public", 3, 1000000);
    ASSERT_NE(s, nullptr);
    varlune_varbind *list = nullptr;
    // The walk starts from one varbind that names the group, and the results are read from this
    // same list afterwards.
    snmp_varlist_add_variable(&list, kSystem.data(), kSystem.size(), ASN_NULL, nullptr, 0);
    EXPECT_EQ(varlune_query_walk(list, s.get()), 0);
    std::vector<std::string> values;
    for (varlune_varbind *v = list; v != nullptr; v = v->next)
        values.push_back(value_text(v));
    // Five values are expected from six records, since the sixth name is not below kSystem and
    // ends the walk.
    EXPECT_EQ(values, (std::vector<std::string>{"Varlune test agent", "1.3.6.1.4.1.99999.1",
                                                "12345", "admin@example.org", "simhost"}));
    snmp_free_varbind(list);
}

// The time the engine reads while the retransmission test runs.
struct StepClock {
    // Static because the engine takes a plain function as its clock, with no room for an object.
    // Time moves when advance is called and at no other point.
    static inline struct timeval now { 2000, 0 };
    static void read(struct timeval *tv) { *tv = now; }
    static int64_t micros() { return int64_t(now.tv_sec) * 1000000 + now.tv_usec; }
    static void advance(int64_t usec) {
        // Adding in whole microseconds carries into the seconds: 2000 s and 980000 us plus 50000
        // us gives 2001 s and 30000 us.
        const int64_t total = micros() + usec;
        now.tv_sec = decltype(now.tv_sec)(total / 1000000);
        now.tv_usec = decltype(now.tv_usec)(total % 1000000);
    }
};

// Every datagram the session sends, with the engine's time of sending.
struct SendLog {
    static inline std::vector<int64_t> times;
    // The transport's own function, which must be stored before send takes its place.
    static inline int (*real_send)(varlune_transport *, const void *, size_t, void **,
                                   int32_t *) = nullptr;
    static int send(varlune_transport *t, const void *buf, size_t size, void **opaque,
                    int32_t *opaque_length) {
        // Noted before the datagram leaves. The real result is passed on, so the session behaves
        // as it would without the log.
        times.push_back(StepClock::micros());
        return real_send(t, buf, size, opaque, opaque_length);
    }
};

// The agent drops requests with an unknown community: the request goes out
// once and then once per retry, a timeout apart, and then times out.
TEST_F(Snmpsim, WrongCommunityTimesOutAfterTheRetries) {
    const int32_t retries = 3;
    const int32_t timeout = 400000;
    Session s = open_session(peer(), SNMP_VERSION_2c, "not-public", retries, timeout);
    ASSERT_NE(s, nullptr);
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(s.get()));
    // The log is static and would otherwise keep the entries of an earlier run in the same
    // process.
    SendLog::times.clear();
    SendLog::real_send = t->f_send;
    t->f_send = &SendLog::send;
    // Set before the request is sent, so the sending time and the due times derived from it are
    // all on the stepped clock.
    varlune_engine_set_clock(&StepClock::read);

    Exchange x;
    ASSERT_NE(snmp_async_send(s.get(), request(SNMP_MSG_GET, {kSysDescr}), &Exchange::collect, &x),
              0);
    // The clock has not moved since the send, so the first logged time must equal this one.
    const int64_t start = StepClock::micros();
    const int64_t step = 50000;
    // Four sends, each given up after 450000 us, take 4 * 9 = 36 steps of 50000 us. The limit of
    // 200 merely stops a run that never finishes.
    for (int i = 0; i < 200 && !x.done; ++i) {
        // Give the agent real time to answer, were it going to.
        int numfds = 0;
        int block = 0;
        struct timeval wait {
            0, 20000
        };
        varlune_large_fd_set set;
        varlune_large_fd_set_init(&set, FD_SETSIZE);
        // Called for the socket set. The wait it works out is in stepped time, so the select below
        // uses a fixed 20 ms of real time instead.
        snmp_sess_select_info2(snmp_sess_pointer(s.get()), &numfds, &set, &wait, &block);
        struct timeval real {
            0, 20000
        };
        // Reading comes before the clock moves, so an answer that has arrived is taken before the
        // request can expire.
        if (varlune_large_fd_set_select(numfds, &set, nullptr, nullptr, &real) > 0)
            snmp_read2(&set);
        varlune_large_fd_set_cleanup(&set);
        StepClock::advance(step);
        snmp_timeout();
    }
    // The clock and the send function are put back before the first ASSERT, which may leave the
    // test. Later tests would otherwise run on a clock that stands still.
    varlune_engine_set_clock(nullptr);
    t->f_send = SendLog::real_send;

    ASSERT_TRUE(x.done);
    EXPECT_EQ(x.operation, VARLUNE_CALLBACK_OP_TIMED_OUT);
    ASSERT_EQ(SendLog::times.size(), size_t(retries + 1));
    EXPECT_EQ(SendLog::times[0], start);
    // An expiry equal to the clock is not yet due: each resend comes on the
    // first step past the timeout.
    for (size_t i = 1; i < SendLog::times.size(); ++i)
        EXPECT_EQ(SendLog::times[i] - SendLog::times[i - 1], timeout + step);
    // After the last resend the request waits as long as before, 400000 + 50000 = 450000 us, and
    // is then reported as timed out.
    EXPECT_EQ(StepClock::micros() - SendLog::times.back(), timeout + step);
}

// ---- TCP between two sessions of our own ----

// Answers GET, GETNEXT and GETBULK from the recorded data.
int table_agent(int operation, varlune_session *session, int, varlune_pdu *pdu, void *) {
    // The callback also hears of events that bring no request, and those need no reply.
    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
        return 1;
    // The clone takes over what ties the reply to its request, such as the request identifier. Its
    // varbinds are replaced, while pdu keeps the original names for use below.
    varlune_pdu *reply = snmp_clone_pdu(pdu);
    snmp_free_varbind(reply->variables);
    reply->variables = nullptr;
    reply->command = SNMP_MSG_RESPONSE;
    // In a GETBULK these members hold the two counts, which the clone has copied. Left in place
    // they would read as an error in the reply.
    reply->errstat = 0;
    reply->errindex = 0;
    // Turns the printed value back into its binary form. Types other than strings and OIDs are
    // sent as 32-bit numbers, which fits the TimeTicks and the INTEGER in the table.
    auto add = [&](const Recorded &r) {
        if (r.type == ASN_OCTET_STR) {
            snmp_pdu_add_variable(reply, r.name.data(), r.name.size(), r.type, r.value.data(),
                                  r.value.size());
        } else if (r.type == ASN_OBJECT_ID) {
            oid value[VARLUNE_MAX_OID_LEN];
            size_t length = VARLUNE_MAX_OID_LEN;
            // The leading dot makes the text an absolute OID. length enters as the capacity of
            // value and leaves as the count of sub-identifiers.
            read_objid(("." + r.value).c_str(), value, &length);
            snmp_pdu_add_variable(reply, r.name.data(), r.name.size(), r.type, value,
                                  length * sizeof(oid));
        } else {
            const uint32_t value = uint32_t(std::stoul(r.value));
            snmp_pdu_add_variable(reply, r.name.data(), r.name.size(), r.type, &value,
                                  sizeof value);
        }
    };
    // The first greater entry is the successor because the table is sorted. A prefix sorts before
    // the names below it, so kSystem leads to sysDescr; past the last entry the result is null.
    auto next_of = [](const Name &name) -> const Recorded * {
        for (const Recorded &r : kRecorded)
            if (snmp_oid_compare(r.name.data(), r.name.size(), name.data(), name.size()) > 0)
                return &r;
        return nullptr;
    };
    std::vector<Name> names;
    for (varlune_varbind *v = pdu->variables; v != nullptr; v = v->next)
        names.emplace_back(v->name, v->name + v->name_length);
    if (pdu->command == SNMP_MSG_GET) {
        // A name without a record adds no varbind. The reply is then shorter, which the size check
        // in exchange_all would show.
        for (const Name &n : names)
            if (const Recorded *r = recorded(n))
                add(*r);
    } else if (pdu->command == SNMP_MSG_GETNEXT) {
        for (const Name &n : names)
            if (const Recorded *r = next_of(n))
                add(*r);
    } else if (pdu->command == SNMP_MSG_GETBULK) {
        const size_t non_repeaters = size_t(pdu->errstat);
        for (size_t i = 0; i < non_repeaters && i < names.size(); ++i)
            if (const Recorded *r = next_of(names[i]))
                add(*r);
        // The smaller of the two numbers keeps the start within the vector when a request has more
        // non-repeaters than names; nothing repeats in that case.
        std::vector<Name> repeating(names.begin() + long(std::min(non_repeaters, names.size())),
                                    names.end());
        for (int32_t round = 0; round < pdu->errindex; ++round)
            for (Name &n : repeating)
                if (const Recorded *r = next_of(n)) {
                    add(*r);
                    // The name is replaced in place, so the next round continues from the object
                    // just sent. From kSystem, three rounds give sysDescr, sysObjectID and
                    // sysUpTime.
                    n = r->name;
                }
    }
    // A successful send takes over the reply. It is still ours when the result is 0, and only then
    // is it freed here.
    if (snmp_send(session, reply) == 0)
        snmp_free_pdu(reply);
    return 1;
}

TEST(OwnTcpPeers, SameExchangeOverTcp) {
    const std::string address = "tcp:127.0.0.1:" + std::to_string(free_port(SOCK_STREAM));
    varlune_session record;
    snmp_sess_init(&record);
    record.peername = const_cast<char *>(address.c_str());
    // Being non-zero, this makes the session listen on peername instead of connecting to it. The
    // port used is the one in the address, not 1.
    record.local_port = 1;
    record.callback = &table_agent;
    // Server and client are both on the library's list, so the one run_loop inside exchange_all
    // reads the requests for table_agent and the replies for collect in a single thread.
    Session server(snmp_open(&record));
    ASSERT_NE(server, nullptr);
    for (int32_t version : {SNMP_VERSION_1, SNMP_VERSION_2c}) {
        SCOPED_TRACE(version);
        // Closed at the end of each round, while the server stays open and takes a new connection
        // for the next version.
        Session client = open_session(address, version, "public", 1, 1000000);
        ASSERT_NE(client, nullptr);
        exchange_all(client.get(), version);
    }
}

} // namespace
