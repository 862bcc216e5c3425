// Sessions: the defaults of a parameter record and of the library's copy,
// opening UDP clients and servers on loopback, adding sessions over a
// transport, transport configuration, the security model's session hooks
// and the engine-ID probe, the session list and closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include "net.h"
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/descriptor_count.h"
#include "engine/snmp_session_internal.h"
#include "test_support.h"
#include "engine/transport_test_support.h"

using vltest_transport::free_port;
using vltest_transport::sockaddr_text;

using vltest_session::open_descriptors;

namespace {

// Asks the system about the number itself, so it works after the transport that held the socket is
// gone. The answer counts only until something new is opened, because a freed number can be handed
// out again; call it straight after the close.
bool descriptor_open(int fd) {
#ifdef _WIN32
    // A closed socket has no options to ask for.
    int type = 0;
    socklen_t length = sizeof type;
    return vl_net_getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
#else
    return fcntl(fd, F_GETFD) != -1;
#endif
}

sockaddr_in local_address(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    vl_net_getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len);
    return a;
}

// These settings belong to the process, not to a session, so a timeout set by one test would reach
// the next. A timeout or security level of 0 counts as not configured. String settings are not
// touched here.
void reset_library_numbers() {
    for (int which : {VARLUNE_DS_LIB_TIMEOUT, VARLUNE_DS_LIB_RETRIES, VARLUNE_DS_LIB_SECLEVEL})
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, which, 0);
}

// Members are built in the order written, and later ones use earlier ones: the environment entries
// need dir_, and peer_ needs port_. Keep that order when adding members.
class Session : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    vltest::ScopedEnv registry_{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    // Points the configuration search at the temporary directory, so a snmp.conf written through
    // dir_ is the one init_snmp reads.
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", dir_.path().c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", dir_.path().c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    uint16_t port_ = free_port(SOCK_DGRAM);
    std::string peer_ = "udp:127.0.0.1:" + std::to_string(port_);
    varlune_session record_{};

    // snmp_sess_init comes first because it resets the whole record, peername included. The cast
    // is needed since the field is a plain char pointer; the record never owns this text, so no
    // test frees it.
    void SetUp() override {
        snmp_sess_init(&record_);
        record_.peername = const_cast<char *>(peer_.c_str());
    }
    void TearDown() override {
        snmp_shutdown(nullptr);
        reset_library_numbers();
    }
};

TEST_F(Session, SessInitFillsTheNotGivenMarkers) {
    varlune_session record;
    // A non-zero fill makes any field that snmp_sess_init leaves alone show up as 0xA5 octets. The
    // fixture's record_ starts zeroed and would hide that for the fields expected to be 0 or null.
    std::memset(&record, 0xA5, sizeof record);
    snmp_sess_init(&record);
    EXPECT_EQ(record.version, SNMP_DEFAULT_VERSION);
    EXPECT_EQ(record.retries, SNMP_DEFAULT_RETRIES);
    EXPECT_EQ(record.timeout, SNMP_DEFAULT_TIMEOUT);
    EXPECT_EQ(record.securityModel, SNMP_DEFAULT_SECMODEL);
    EXPECT_EQ(record.flags, SNMP_FLAGS_DONT_PROBE);
    EXPECT_EQ(record.rcvMsgMaxSize, size_t(VARLUNE_DEFAULT_MAX_MSG_SIZE));
    EXPECT_EQ(record.remote_port, 0);
    EXPECT_EQ(record.peername, nullptr);
    EXPECT_EQ(record.community, nullptr);
    EXPECT_EQ(record.securityLevel, 0);
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES), 5)
        << "snmp_sess_init runs the base set-up";
}

TEST_F(Session, CopyTakesRetriesAndTimeoutFromTheLibrarySettings) {
    // The first pair is what the library is configured with, the second what the record asks for,
    // the third what the opened copy must hold. Timeouts in the record and the copy are
    // microseconds, while the library setting is in seconds.
    struct Case {
        int ds_timeout, ds_retries;
        int32_t timeout, retries;
        int32_t want_timeout, want_retries;
    };
    // A -1 in the record hands the choice to the library settings, but 0 retries in row four is a
    // real value and stays. In the last row 5000 s would be 5,000,000,000 microseconds, above the
    // 32-bit limit of 2,147,483,647, so the result stops at 2147 whole seconds.
    const Case cases[] = {
        {0, 5, -1, -1, 1000000, 5},       // nothing configured: 1 s, 5 retries
        {-3, -1, -1, -1, 1000000, 5},     // nonsense settings fall back
        {3, 2, -1, -1, 3000000, 2},       // "timeout" counts seconds
        {3, 2, 250000, 0, 250000, 0},     // a record's own values stay
        {5000, 1, -1, -1, 2147000000, 1}, // no overflow of the microseconds
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ds_timeout);
        // Both settings are written on every round, before the open, because the copy takes its
        // numbers while it is being opened and no row may inherit from the one before.
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TIMEOUT, c.ds_timeout);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES, c.ds_retries);
        record_.timeout = c.timeout;
        record_.retries = c.retries;
        snmp_sess_handle *h = snmp_sess_open(&record_);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(snmp_sess_session(h)->timeout, c.want_timeout);
        EXPECT_EQ(snmp_sess_session(h)->retries, c.want_retries);
        snmp_sess_close(h);
    }
}

TEST_F(Session, TimeoutAndRetriesDirectivesReachNewSessions) {
    // The file must exist before init_snmp reads it, and init_snmp must run before the open that
    // picks the numbers up. "timeout 4" ends as 4 * 1,000,000 microseconds, and "retries 1"
    // replaces the 5 of the base set-up.
    dir_.write("snmp.conf", "timeout 4\nretries 1\n");
    init_snmp("vlsesstest");
    snmp_sess_handle *h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(snmp_sess_session(h)->timeout, 4000000);
    EXPECT_EQ(snmp_sess_session(h)->retries, 1);
    snmp_sess_close(h);
}

// Three opens of one record: first with only a security level in the library settings, then with
// library strings as well, then with a community in the record itself. Pointers are compared for
// inequality and contents for equality, which together show a deep copy.
TEST_F(Session, CopyOwnsItsTextsAndFillsDefaults) {
    u_char engine[] = {0x80, 0, 0x1f, 0x88, 4, 'a', 'b'};
    record_.securityEngineID = engine;
    record_.securityEngineIDLen = sizeof engine;
    char local[] = "127.0.0.1";
    record_.localname = local;
    // The record's own level is 0, meaning not given, so the copy is expected to take this 2.
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECLEVEL, 2);

    snmp_sess_handle *h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    varlune_session *s = snmp_sess_session(h);
    EXPECT_EQ(s->version, SNMP_DEFAULT_VERSION) << "an unset version stays unset";
    ASSERT_NE(s->peername, nullptr);
    EXPECT_NE(s->peername, record_.peername);
    EXPECT_STREQ(s->peername, peer_.c_str());
    EXPECT_EQ(s->localname, nullptr) << "the local name is not carried into the copy";
    ASSERT_NE(s->community, nullptr);
    EXPECT_EQ(s->community_len, 0u);
    ASSERT_EQ(s->securityEngineIDLen, sizeof engine);
    EXPECT_NE(s->securityEngineID, engine);
    ASSERT_EQ(s->contextEngineIDLen, sizeof engine) << "context engine ID follows the security one";
    EXPECT_EQ(std::memcmp(s->contextEngineID, engine, sizeof engine), 0);
    EXPECT_STREQ(s->contextName, "");
    EXPECT_EQ(s->contextNameLen, 0u);
    EXPECT_EQ(s->securityName, nullptr);
    EXPECT_EQ(s->securityLevel, 2);
    EXPECT_EQ(s->flags & SNMP_FLAGS_DONT_PROBE, 0u);
    // Saved by value because the next line frees the session s points to.
    const int32_t first_id = s->sessid;
    snmp_sess_close(h);

    // The library strings stand in for fields the record leaves null. They remain set for the
    // third open below, so there the record's community has a rival to win against.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_COMMUNITY, "sesame");
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONTEXT, "ctx");
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECNAME, "bob");
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECLEVEL, 0);
    record_.localname = nullptr;
    h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    s = snmp_sess_session(h);
    ASSERT_EQ(s->community_len, 6u);
    EXPECT_EQ(std::memcmp(s->community, "sesame", 6), 0);
    EXPECT_STREQ(s->contextName, "ctx");
    EXPECT_STREQ(s->securityName, "bob");
    EXPECT_EQ(s->securityNameLen, 3u);
    EXPECT_EQ(s->securityLevel, 1) << "no level anywhere gives noAuthNoPriv";
    EXPECT_NE(s->sessid, first_id);
    snmp_sess_close(h);

    // The zero octet in the middle would cut a string copy down to one character. Getting three
    // octets back shows that community_len decides the size, and it is why the check uses memcmp.
    u_char community[] = {'a', 0, 'b'};
    record_.community = community;
    record_.community_len = sizeof community;
    h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    s = snmp_sess_session(h);
    ASSERT_EQ(s->community_len, 3u) << "the record's community wins, octets and all";
    EXPECT_NE(s->community, community);
    EXPECT_EQ(std::memcmp(s->community, community, 3), 0);
    snmp_sess_close(h);
}

TEST_F(Session, OpensAndClosesUdpClientAndServerOnLoopback) {
    // An exact count before and after catches any socket that an open or close leaves behind,
    // whichever session it belonged to.
    const int before = open_descriptors();

    // A struct copy shares the peername pointer, which is fine as the record only borrows it.
    // Setting local_port on the copy makes this one the server and leaves record_ as it was for
    // the client below.
    varlune_session server = record_;
    server.local_port = port_;
    varlune_session *listening = snmp_open(&server);
    ASSERT_NE(listening, nullptr);
    // snmp_open returns the library's session copy; the handle that leads to its transport is
    // looked up from it, which works only while the session is on the list.
    snmp_sess_handle *sh = snmp_sess_pointer(listening);
    ASSERT_NE(sh, nullptr);
    varlune_transport *st = snmp_sess_transport(sh);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(sockaddr_text(local_address(st->sock)), "127.0.0.1:" + std::to_string(port_));
    EXPECT_NE(st->flags & TRANSPORT_FLAG_OPENED, 0u);
    EXPECT_EQ(listening->rcvMsgMaxSize, size_t(VARLUNE_UDP_MAX_MSG_SIZE));

    varlune_session *client = snmp_open(&record_);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(snmp_sess_session_lookup(snmp_sess_pointer(client)), snmp_sess_pointer(client));
    EXPECT_EQ(varlune_session_list_head()->session, client) << "new sessions go to the head";
    EXPECT_EQ(open_descriptors(), before + 2);

    // Closing the head must move the list on to the older session, and closing that one must empty
    // it. The two return values of 1 confirm that each close found its session.
    EXPECT_EQ(snmp_close(client), 1);
    EXPECT_EQ(varlune_session_list_head()->session, listening);
    EXPECT_EQ(snmp_close(listening), 1);
    EXPECT_EQ(varlune_session_list_head(), nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Session, SingleSessionHandlesStayOffTheList) {
    snmp_sess_handle *h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    varlune_session *copy = snmp_sess_session(h);
    EXPECT_EQ(snmp_sess_session_lookup(h), nullptr);

    // Cleared first so that the code checked below can only come from the lookup that follows.
    snmp_errno = 0;
    EXPECT_EQ(snmp_sess_pointer(copy), nullptr);
    EXPECT_EQ(snmp_errno, SNMPERR_BAD_SESSION);
    EXPECT_EQ(snmp_close(copy), 0) << "an unlisted copy is not closed";
    // The refused snmp_close must have had no side effect: the socket is still open and the handle
    // can still be closed properly below.
    EXPECT_TRUE(descriptor_open(snmp_sess_transport(h)->sock));

    EXPECT_EQ(snmp_sess_close(h), 1);
    EXPECT_EQ(snmp_sess_close(nullptr), 0);
    EXPECT_EQ(snmp_sess_session(nullptr), nullptr);
    EXPECT_EQ(snmp_sess_transport(nullptr), nullptr);
}

// A listed session can also be closed through its handle. The close has to unlink it first, since
// the list would otherwise keep an entry for freed memory. After it, copy must not be used again.
TEST_F(Session, ClosingAListedHandleDirectlyTakesItOffTheList) {
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(snmp_sess_close(snmp_sess_pointer(copy)), 1);
    EXPECT_EQ(varlune_session_list_head(), nullptr);
    snmp_timeout(); // would walk a freed handle otherwise
}

// This and the six functions after it exist for their addresses: the test below compares the
// stored hook pointers with them and exchanges no packet, so their return values play no part
// there.
int pre_parse(varlune_session *, varlune_transport *, void *, int32_t) {
    return 1;
}
int post_parse(varlune_session *, varlune_pdu *, int) {
    return 1;
}
int parse(varlune_session *, varlune_pdu *, u_char *, size_t) {
    return 0;
}
int build(varlune_session *, varlune_pdu *, u_char *, size_t *) {
    return 0;
}
int rbuild(varlune_session *, varlune_pdu *, u_char **, size_t *, size_t *) {
    return 0;
}
size_t check(u_char *, size_t) {
    return 0;
}
varlune_pdu *create(varlune_transport *, void *, int32_t) {
    return nullptr;
}

TEST_F(Session, AddUsesTheCallersTransportAndHooks) {
    varlune_transport *t = varlune_tdomain_transport(peer_.c_str(), 1, "udp");
    ASSERT_NE(t, nullptr);
    // With a transport supplied by the caller no address is needed, so adding must work without a
    // peer name.
    record_.peername = nullptr;
    varlune_session *copy = snmp_add(&record_, t, pre_parse, post_parse);
    ASSERT_NE(copy, nullptr);
    snmp_sess_handle *h = snmp_sess_pointer(copy);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(snmp_sess_transport(h), t);
    EXPECT_NE(t->flags & TRANSPORT_FLAG_OPENED, 0u);
    EXPECT_EQ(copy->rcvMsgMaxSize, t->msg_max_size);
    // snmp_add takes only the pre and post hooks; the others must be null rather than left over,
    // as the check on hook_parse shows.
    EXPECT_EQ(h->internals->hook_pre, &pre_parse);
    EXPECT_EQ(h->internals->hook_post, &post_parse);
    EXPECT_EQ(h->internals->hook_parse, nullptr);
    // The number is saved first because t belongs to the session once added and goes away with it.
    const int sock = t->sock;
    EXPECT_EQ(snmp_close(copy), 1);
    EXPECT_FALSE(descriptor_open(sock)) << "the session's close closes the transport";

    t = varlune_tdomain_transport(peer_.c_str(), 1, "udp");
    ASSERT_NE(t, nullptr);
    copy = snmp_add_full(&record_, t, pre_parse, parse, post_parse, build, rbuild, check, create);
    ASSERT_NE(copy, nullptr);
    // Borrowed from the session, so it is valid only up to the snmp_close below.
    const snmp_session_internals *in = snmp_sess_pointer(copy)->internals;
    EXPECT_EQ(in->hook_parse, &parse);
    EXPECT_EQ(in->hook_build, &build);
    EXPECT_EQ(in->hook_realloc_build, &rbuild);
    EXPECT_EQ(in->check_packet, &check);
    EXPECT_EQ(in->hook_create_pdu, &create);
    snmp_close(copy);

    // This call makes its own transport, and record_.peername is still null from above, yet the
    // open is expected to succeed. It has no parameter for a create hook, so that one must be
    // null.
    varlune_session *ex =
        snmp_open_ex(&record_, pre_parse, parse, post_parse, build, rbuild, check);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(snmp_sess_pointer(ex)->internals->check_packet, &check);
    EXPECT_EQ(snmp_sess_pointer(ex)->internals->hook_create_pdu, nullptr);
    snmp_close(ex);

    t = varlune_tdomain_transport(peer_.c_str(), 1, "udp");
    ASSERT_NE(t, nullptr);
    // The add takes over the transport even when it fails, so t must not be used or closed by the
    // caller afterwards; only the saved number is left to check.
    const int orphan = t->sock;
    EXPECT_EQ(
        snmp_sess_add(nullptr, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_FALSE(descriptor_open(orphan)) << "a transport without a record is closed";
    EXPECT_EQ(snmp_add(&record_, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Session, LocalNameDoesNotBecomeTheClientAddressOfLaterSessions) {
    char local[] = "127.0.0.1";
    record_.localname = local;
    snmp_sess_handle *bound = snmp_sess_open(&record_);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(local_address(snmp_sess_transport(bound)->sock).sin_addr.s_addr,
              htonl(INADDR_LOOPBACK));
    // The bound open must leave no trace in the client address setting, or every later session
    // would be bound to the same address.
    EXPECT_EQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR), nullptr);

    // A configured client address is put back after the open.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR, "127.0.0.2");
    snmp_sess_handle *again = snmp_sess_open(&record_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(sockaddr_text(local_address(snmp_sess_transport(again)->sock)).rfind("127.0.0.1:", 0),
              0u);
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR),
                 "127.0.0.2");
    record_.localname = nullptr;
    snmp_sess_handle *plain = snmp_sess_open(&record_);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(sockaddr_text(local_address(snmp_sess_transport(plain)->sock)).rfind("127.0.0.2:", 0),
              0u);
    snmp_sess_close(plain);
    snmp_sess_close(again);
    snmp_sess_close(bound);
}

// Frees one container item. The two texts are separate allocations reached through the pair, so
// the pair goes last.
void free_config_pair(void *item, void *) {
    auto *pair = static_cast<varlune_transport_config *>(item);
    varlune_free(pair->key);
    varlune_free(pair->value);
    varlune_free(pair);
}

// Owns a sorted list of key and value pairs for the length of a test. A record given c only
// borrows it, so the list has to outlive the call that uses the record. Do not copy an object of
// this type, since both would free the same container.
struct ConfigList {
    varlune_container *c = ssll_new();
    explicit ConfigList(std::initializer_list<std::pair<const char *, const char *>> pairs) {
        // Has to be set before the first insert, because each insert uses it to find the item's
        // place.
        c->compare = varlune_transport_config_compare;
        for (const auto &[k, v] : pairs)
            CONTAINER_INSERT(c, varlune_transport_create_config(k, v));
    }
    // Clearing releases the items through free_config_pair; freeing the container comes after,
    // when nothing in it is needed any more.
    ~ConfigList() {
        CONTAINER_CLEAR(c, free_config_pair, nullptr);
        CONTAINER_FREE(c);
    }
};

TEST_F(Session, FailedOpenFreesTheTransportItCreated) {
    const int before = open_descriptors();
    ConfigList config({{"any", "thing"}});
    record_.transport_configuration = config.c; // udp takes no configuration
    EXPECT_EQ(snmp_open(&record_), nullptr);
    // A failed open returns no copy, so the caller's record is where the reason is reported.
    EXPECT_EQ(record_.s_snmp_errno, SNMPERR_TRANSPORT_NO_CONFIG);
    EXPECT_EQ(record_.s_errno, 0);
    EXPECT_EQ(open_descriptors(), before);

    record_.transport_configuration = nullptr;
    // Port 99999 is above the 16-bit limit of 65535, so the address cannot be parsed. The string
    // is a named local because the record keeps a bare pointer into it.
    const std::string bad = "udp:127.0.0.1:99999";
    record_.peername = const_cast<char *>(bad.c_str());
    EXPECT_EQ(snmp_sess_open(&record_), nullptr);
    EXPECT_EQ(record_.s_snmp_errno, SNMPERR_BAD_ADDRESS);
    EXPECT_EQ(open_descriptors(), before);
}

// Log of the pairs passed to configure, in call order. It is shared by the calls, so it is cleared
// before each one that is checked.
std::vector<std::string> configured;
// Logs before deciding, so a refused pair appears too. A non-zero result is a refusal, given here
// only for the key "bad".
int configure(varlune_transport *, const char *key, const char *value) {
    configured.push_back(std::string(key) + "=" + value);
    return std::strcmp(key, "bad") == 0 ? 1 : 0;
}
bool open_fails = false;
// A null result tells the caller that opening failed. The function does not set
// TRANSPORT_FLAG_OPENED itself, so when the flag appears the caller has set it.
varlune_transport *open_transport(varlune_transport *t) {
    return open_fails ? nullptr : t;
}

TEST_F(Session, TransportConfigurationIsAppliedInOrder) {
    varlune_transport t{};
    // A null configuration succeeds even though t has no f_configure yet; a configuration that
    // does exist needs that function, as the next check shows.
    EXPECT_EQ(varlune_sess_config_transport(nullptr, &t), SNMPERR_SUCCESS);
    ConfigList two({{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(varlune_sess_config_transport(two.c, &t), SNMPERR_TRANSPORT_NO_CONFIG);

    t.f_configure = configure;
    configured.clear();
    EXPECT_EQ(varlune_sess_config_transport(two.c, &t), SNMPERR_SUCCESS);
    // The pairs were inserted as b, a and arrive as a, b, so the order is that of the sorted keys,
    // not of insertion.
    EXPECT_THAT(configured, ::testing::ElementsAre("a=1", "b=2"));

    ConfigList refused({{"a", "1"}, {"bad", "x"}, {"c", "3"}});
    configured.clear();
    EXPECT_EQ(varlune_sess_config_transport(refused.c, &t), SNMPERR_TRANSPORT_CONFIG_ERROR);
    // Sorted, the keys are a, bad, c. The refusal of the second ends the walk, so c is never
    // offered.
    EXPECT_THAT(configured, ::testing::ElementsAre("a=1", "bad=x"));

    // A zeroed container cannot be walked, which gives a general error rather than one about the
    // configuration.
    varlune_container no_iterator{};
    EXPECT_EQ(varlune_sess_config_transport(&no_iterator, &t), SNMPERR_GENERR);

    // Configure and open: refusals land in the record, an opened transport
    // is left alone.
    record_.transport_configuration = refused.c;
    EXPECT_EQ(varlune_sess_config_and_open_transport(&record_, &t), SNMPERR_TRANSPORT_CONFIG_ERROR);
    EXPECT_EQ(record_.s_snmp_errno, SNMPERR_TRANSPORT_CONFIG_ERROR);
    EXPECT_EQ(record_.s_errno, 0);

    record_.transport_configuration = two.c;
    t.f_open = open_transport;
    open_fails = true;
    EXPECT_EQ(varlune_sess_config_and_open_transport(&record_, &t), SNMPERR_BAD_ADDRESS);
    // A refused open leaves the flag clear, which is what lets the same transport be tried again
    // two lines below.
    EXPECT_EQ(t.flags & TRANSPORT_FLAG_OPENED, 0u);
    open_fails = false;
    EXPECT_EQ(varlune_sess_config_and_open_transport(&record_, &t), SNMPERR_SUCCESS);
    EXPECT_NE(t.flags & TRANSPORT_FLAG_OPENED, 0u);

    // This list was refused earlier. Success now shows that the opened flag skips the
    // configuration step as well as the open.
    record_.transport_configuration = refused.c;
    EXPECT_EQ(varlune_sess_config_and_open_transport(&record_, &t), SNMPERR_SUCCESS);
}

// A security model that records what the session paths call.
constexpr int32_t fake_model = 77;
// The hooks are plain functions with no argument for test data, so counts, seen pointers and
// scripted results live in one global. A test sets prepare_result or discover_result after SetUp,
// which resets everything; a non-zero value makes that hook refuse.
struct ModelLog {
    int prepared = 0, opened = 0, closing = 0, discovered = 0, after = 0;
    varlune_session *from = nullptr, *to = nullptr, *closed = nullptr;
    int32_t prepare_result = 0, discover_result = 0;
} model_log;

int32_t fake_prepare(varlune_session *from, varlune_session *to) {
    ++model_log.prepared;
    model_log.from = from;
    model_log.to = to;
    return model_log.prepare_result;
}
int32_t fake_opened(varlune_session *) {
    ++model_log.opened;
    return 0;
}
// The pointer is kept only to be compared after the close, when the session itself is gone.
void fake_closing(varlune_session *s) {
    ++model_log.closing;
    model_log.closed = s;
}
int32_t fake_discover(snmp_sess_handle *, varlune_session *) {
    ++model_log.discovered;
    return model_log.discover_result;
}
int32_t fake_after(snmp_sess_handle *, varlune_session *) {
    ++model_log.after;
    return 0;
}

class SessionModel : public Session {
  protected:
    // The base set-up goes first because snmp_sess_init would overwrite the securityModel chosen
    // at the end. The definition is zero-filled, so hooks not named here are null, and it is
    // handed to the library: the tests never free it.
    void SetUp() override {
        Session::SetUp();
        model_log = ModelLog{};
        auto *def =
            static_cast<sec_mod_definition *>(varlune_calloc(1, sizeof(sec_mod_definition)));
        def->session_prepare = fake_prepare;
        def->session_opened = fake_opened;
        def->session_closing = fake_closing;
        def->discover_engine_id = fake_discover;
        def->after_engine_discovery = fake_after;
        ASSERT_EQ(secmod_register(fake_model, "fake", def), 0);
        record_.securityModel = fake_model;
    }
};

TEST_F(SessionModel, SessionHooksRunAtOpenAndClose) {
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(model_log.prepared, 1);
    // The hook must get the program's own record as source and, as target, the very copy that
    // snmp_open returns.
    EXPECT_EQ(model_log.from, &record_);
    EXPECT_EQ(model_log.to, copy);
    EXPECT_EQ(model_log.opened, 1);
    EXPECT_EQ(model_log.discovered, 0) << "only v3 sessions probe";
    snmp_close(copy);
    EXPECT_EQ(model_log.closing, 1);
    EXPECT_EQ(model_log.closed, copy);
}

// The refusal comes when a transport already exists, so the descriptor count shows that it is
// closed again. The parameter name is read and freed at the end, which would touch freed memory if
// the failed open had released the record's text.
TEST_F(SessionModel, RefusedPrepareFailsTheOpenAndLeavesTheRecordItsParameterName) {
    const int before = open_descriptors();
    model_log.prepare_result = 1;
    record_.paramName = varlune_strdup("params");
    EXPECT_EQ(snmp_open(&record_), nullptr);
    EXPECT_EQ(record_.s_snmp_errno, SNMPERR_GENERR);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_STREQ(record_.paramName, "params");
    varlune_free(record_.paramName);
}

varlune_session *session_init_arg = nullptr;
// The session arrives as the server argument. Filling in the model only when it is still the
// default leaves an explicit choice alone.
int choose_model(int, int, void *serverarg, void *) {
    session_init_arg = static_cast<varlune_session *>(serverarg);
    if (session_init_arg->securityModel == SNMP_DEFAULT_SECMODEL)
        session_init_arg->securityModel = fake_model;
    return 0;
}

TEST_F(SessionModel, SessionInitCallbackChoosesTheModelOfTheCopy) {
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, choose_model,
                           nullptr);
    // Undoes the model set by the fixture, so only the callback can bring the fake one in.
    record_.securityModel = SNMP_DEFAULT_SECMODEL;
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(session_init_arg, copy);
    EXPECT_EQ(copy->securityModel, fake_model);
    // The fake model's prepare hook ran, so the callback must come before the library looks up the
    // model.
    EXPECT_EQ(model_log.prepared, 1);
    snmp_close(copy);
}

// First open: the flag set by snmp_sess_init holds back the probe, but the after-discovery hook
// still runs. Second: with the flag cleared the probe runs once. Third: the probe fails, and the
// open fails with it and releases its socket.
TEST_F(SessionModel, V3SessionsProbeUnlessTheRecordSaysNot) {
    record_.version = SNMP_VERSION_3;
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(model_log.discovered, 0);
    EXPECT_EQ(model_log.after, 1);
    EXPECT_EQ(copy->flags & SNMP_FLAGS_DONT_PROBE, 0u) << "the first request probes instead";
    snmp_close(copy);

    record_.flags &= ~SNMP_FLAGS_DONT_PROBE;
    copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(model_log.discovered, 1);
    snmp_close(copy);

    const int before = open_descriptors();
    model_log.discover_result = 1;
    EXPECT_EQ(snmp_open(&record_), nullptr);
    EXPECT_EQ(model_log.discovered, 2);
    EXPECT_EQ(open_descriptors(), before);
}

// One callback as received. The pdu pointer is only good for a null check, since the request it
// came with is released by the close.
struct Heard {
    int op;
    int reqid;
    varlune_pdu *pdu;
    void *magic;
};
std::vector<Heard> heard;
int listen_callback(int op, varlune_session *, int reqid, varlune_pdu *pdu, void *magic) {
    heard.push_back({op, reqid, pdu, magic});
    return 1;
}

// Queues a request as if it had been sent and was waiting for an answer. With an empty list, 41
// becomes both head and tail; 42 is then linked behind it and becomes the tail. The memory comes
// from the library's allocator because closing the session releases it.
void append_request(snmp_sess_handle *h, int32_t reqid, snmp_callback cb, void *magic) {
    auto *r = static_cast<snmp_request_record *>(varlune_calloc(1, sizeof(snmp_request_record)));
    r->pdu = snmp_pdu_create(SNMP_MSG_GET);
    r->pdu->reqid = reqid;
    r->request_id = reqid;
    r->callback = cb;
    r->cb_data = magic;
    snmp_session_internals *in = h->internals;
    if (in->requestsEnd)
        in->requestsEnd->next = r;
    else
        in->requests = r;
    in->requestsEnd = r;
}

TEST_F(Session, CloseTellsOnlyRequestsWithTheirOwnCallback) {
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    // The session has a callback too, so request 41, which has none of its own, shows that close
    // does not fall back to it.
    copy->callback = listen_callback;
    int magic = 0;
    snmp_sess_handle *h = snmp_sess_pointer(copy);
    append_request(h, 41, nullptr, nullptr);
    append_request(h, 42, listen_callback, &magic);
    append_request(h, 43, listen_callback, &magic);
    heard.clear();
    EXPECT_EQ(snmp_close(copy), 1);
    // Requests 42 and 43 are reported as timed out, oldest first, each with its own magic pointer.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].op, VARLUNE_CALLBACK_OP_TIMED_OUT);
    EXPECT_EQ(heard[0].reqid, 42);
    EXPECT_NE(heard[0].pdu, nullptr);
    EXPECT_EQ(heard[0].magic, &magic);
    EXPECT_EQ(heard[1].reqid, 43);
}

TEST_F(Session, CloseSessionsClosesEveryListedSession) {
    const int before = open_descriptors();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(snmp_open(&record_), nullptr);
    // Three listed sessions and this one make four sockets. Closing the listed ones leaves one
    // above the starting count, which has to be closed by hand.
    snmp_sess_handle *alone = snmp_sess_open(&record_);
    EXPECT_EQ(snmp_close_sessions(), 1);
    EXPECT_EQ(varlune_session_list_head(), nullptr);
    EXPECT_EQ(open_descriptors(), before + 1) << "an unlisted handle stays open";
    snmp_sess_close(alone);
}

int seen_client_arg_calls = 0;
void *seen_client_arg = nullptr;
int remember_client_arg(int, int, void *, void *clientarg) {
    ++seen_client_arg_calls;
    seen_client_arg = clientarg;
    return 0;
}

// Closing must clear the session pointer wherever it was registered as a client argument. The
// callback itself stays registered: it is called once, with null instead of a pointer to freed
// memory.
TEST_F(Session, ClosedCopyIsForgottenAsACallbackArgumentAndFreesItsChain) {
    varlune_session *copy = snmp_open(&record_);
    ASSERT_NE(copy, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, 3, remember_client_arg, copy);
    // The subsession and its name come from the library's allocator because closing the parent
    // frees the whole chain; the test must not free them.
    auto *sub = static_cast<varlune_session *>(varlune_calloc(1, sizeof(varlune_session)));
    sub->peername = varlune_strdup("sub");
    copy->subsession = sub;
    snmp_close(copy);
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 3, nullptr);
    EXPECT_EQ(seen_client_arg_calls, 1);
    EXPECT_EQ(seen_client_arg, nullptr);
}

TEST_F(Session, SessionAddedFromAnOpenCopyOwnsItsOwnParts) {
    // As the receive path does for an accepted connection.
    record_.paramName = varlune_strdup("params");
    varlune_session *listening = snmp_open(&record_);
    ASSERT_NE(listening, nullptr);
    varlune_transport *t = varlune_tdomain_transport(peer_.c_str(), 1, "udp");
    ASSERT_NE(t, nullptr);
    // The source here is an open session, not a program's record. If the new one borrowed its
    // paramName, the two closes below would free the same text twice.
    snmp_sess_handle *accepted =
        snmp_sess_add(listening, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(accepted, nullptr);
    varlune_session *copy = snmp_sess_session(accepted);
    EXPECT_NE(copy->paramName, listening->paramName);
    EXPECT_STREQ(copy->paramName, "params");
    snmp_sess_close(accepted);
    EXPECT_EQ(snmp_close(listening), 1);
}

TEST_F(Session, BroadcastFlagEnablesBroadcastOnTheSocket) {
    // Added with |= so the flags from snmp_sess_init stay in place. The result is read back from
    // the socket itself, with on starting at 0 so that only the system can make it 1.
    record_.flags |= SNMP_FLAGS_UDP_BROADCAST;
    snmp_sess_handle *h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(vl_net_getsockopt(snmp_sess_transport(h)->sock, SOL_SOCKET, SO_BROADCAST, &on, &len),
              0);
    EXPECT_EQ(on, 1);
    snmp_sess_close(h);
}

// What a closing session leaves in memory it gives back: its master keys
// and its own copies of the localized keys wiped, the program's record
// untouched.
struct SeenAtFree {
    // Static because the observer is a plain function pointer with no place for test data.
    static inline std::vector<u_char> auth_key, priv_key, auth_local, priv_local;
    static inline size_t auth_len = 0, priv_len = 0;
    static inline const u_char *auth_local_at = nullptr;
    // Copies the octets, as the session's memory is released afterwards. The master key arrays are
    // taken at full size since their lengths are already 0. The localized keys are taken by their
    // lengths, which must still be set: a length of 0 would give an empty vector and fail the
    // comparison.
    static void observe(const varlune_session *s) {
        auth_key.assign(s->securityAuthKey, s->securityAuthKey + USM_AUTH_KU_LEN);
        priv_key.assign(s->securityPrivKey, s->securityPrivKey + USM_PRIV_KU_LEN);
        auth_len = s->securityAuthKeyLen;
        priv_len = s->securityPrivKeyLen;
        auth_local_at = s->securityAuthLocalKey;
        auth_local.assign(s->securityAuthLocalKey,
                          s->securityAuthLocalKey + s->securityAuthLocalKeyLen);
        priv_local.assign(s->securityPrivLocalKey,
                          s->securityPrivLocalKey + s->securityPrivLocalKeyLen);
    }
};

TEST_F(Session, ClosedCopyLeavesNoKeyMaterial) {
    // The destructor removes the observer even when a failed ASSERT leaves the test early, so no
    // later session reports to it.
    struct Observer {
        Observer() { varlune::session::set_free_observer(&SeenAtFree::observe); }
        ~Observer() { varlune::session::set_free_observer(nullptr); }
    } observer;
    u_char auth_local[20];
    u_char priv_local[16];
    std::memset(auth_local, 0xA5, sizeof auth_local);
    std::memset(priv_local, 0x5A, sizeof priv_local);
    // The whole array is filled although the length says 16, and the check after the close covers
    // all USM_AUTH_KU_LEN octets, not just the first 16.
    std::memset(record_.securityAuthKey, 0x11, sizeof record_.securityAuthKey);
    record_.securityAuthKeyLen = 16;
    std::memset(record_.securityPrivKey, 0x22, sizeof record_.securityPrivKey);
    record_.securityPrivKeyLen = 16;
    record_.securityAuthLocalKey = auth_local;
    record_.securityAuthLocalKeyLen = sizeof auth_local;
    record_.securityPrivLocalKey = priv_local;
    record_.securityPrivLocalKeyLen = sizeof priv_local;

    snmp_sess_handle *h = snmp_sess_open(&record_);
    ASSERT_NE(h, nullptr);
    const varlune_session *copy = snmp_sess_session(h);
    ASSERT_EQ(copy->securityAuthLocalKeyLen, sizeof auth_local);
    EXPECT_NE(copy->securityAuthLocalKey, auth_local) << "the copy holds a key of its own";
    EXPECT_EQ(std::memcmp(copy->securityAuthLocalKey, auth_local, sizeof auth_local), 0);
    EXPECT_EQ(copy->securityAuthKeyLen, 16u);
    snmp_sess_close(h);

    // Read only after the close, when observe has run. Each expected vector is all zeros, of the
    // full array size for master keys and of 20 and 16 octets for the localized ones.
    EXPECT_EQ(SeenAtFree::auth_key, std::vector<u_char>(USM_AUTH_KU_LEN, 0));
    EXPECT_EQ(SeenAtFree::priv_key, std::vector<u_char>(USM_PRIV_KU_LEN, 0));
    EXPECT_EQ(SeenAtFree::auth_len, 0u);
    EXPECT_EQ(SeenAtFree::priv_len, 0u);
    ASSERT_NE(SeenAtFree::auth_local_at, nullptr);
    EXPECT_EQ(SeenAtFree::auth_local, std::vector<u_char>(sizeof auth_local, 0));
    EXPECT_EQ(SeenAtFree::priv_local, std::vector<u_char>(sizeof priv_local, 0));
    // The program's own buffers stay as they were.
    EXPECT_EQ(auth_local[0], 0xA5);
    // The fill values are still there, so the wiping went to the copy's keys and not through a
    // pointer into the program's memory.
    EXPECT_EQ(priv_local[0], 0x5A);
    EXPECT_EQ(record_.securityAuthKey[0], 0x11);
}

} // namespace
