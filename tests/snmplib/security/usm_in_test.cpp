// USM's receiving side, fed with messages from our own outgoing path (and,
// for what that path never builds, messages put together by hand here):
// each check in its fixed order with its counter and code, the time window
// on both sides of its edge, replay, the remote engine's cache, the role of
// the receiving session, and what a passing message leaves behind.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/logging.h>

#include "test_support.h"
#include "security/usm_test_support.h"

namespace {

using sectest::bytes;
using namespace usmtest;

class UsmIn : public UsmWorld {
  protected:
    void SetUp() override {
        UsmWorld::SetUp();
        snmp_clear_statistics();
        agent.isAuthoritative = 1;
        manager.isAuthoritative = 0;
    }

    // A valid authNoPriv request from our own generator.
    bytes request(const std::string &name = "md5user", int32_t level = 2) {
        const built b = generate_forward(local, name, level);
        EXPECT_EQ(0, b.rc);
        return b.msg;
    }

    varlune_session agent{};
    varlune_session manager{};
};

struct refusal {
    const char *what;
    int rc;
    int counter; // -1: none
};

void expect_refused(const refusal &r, bytes msg, int32_t level, const varlune_session *session,
                    u_char flags = SNMP_MSG_FLAG_RPRT_BIT) {
    SCOPED_TRACE(r.what);
    std::vector<uint32_t> before;
    for (int id = 0; id < VARLUNE_MAX_STATS; ++id)
        before.push_back(snmp_get_statistic(id));
    EXPECT_EQ(r.rc, process(msg, level, session, flags).rc);
    for (int id = 0; id < VARLUNE_MAX_STATS; ++id)
        EXPECT_EQ(before[id] + (id == r.counter ? 1 : 0), snmp_get_statistic(id))
            << "statistic " << id;
}

TEST_F(UsmIn, ValidRequestPassesAndLeavesWhatTheAnswerNeeds) {
    bytes msg = request();
    const received r = process(msg, 2, &agent, SNMP_MSG_FLAG_RPRT_BIT, true);
    ASSERT_EQ(0, r.rc);
    EXPECT_EQ(local, r.engine_id);
    EXPECT_EQ("md5user", r.name);
    EXPECT_EQ(scoped_pdu(), bytes(msg.begin() + long(r.scoped_offset), msg.end()));
    EXPECT_EQ(msg.size() - r.scoped_offset, r.scoped_len);
    EXPECT_EQ(1472 - r.scoped_offset, r.max_size_response);

    // The message's authentication parameters now read as zeros.
    const security_params params = parse_params(msg);
    ASSERT_EQ(0, params.rc);
    EXPECT_EQ(bytes(12, 0), params.auth);

    // The state reference carries the request's user, key and level.
    auto *ref = static_cast<usm_state_reference *>(r.state_ref);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(2, ref->usr_sec_level);
    EXPECT_EQ(md5_key, bytes(ref->usr_auth_key, ref->usr_auth_key + ref->usr_auth_key_length));
    EXPECT_EQ(local, bytes(ref->usr_engine_id, ref->usr_engine_id + ref->usr_engine_id_length));
    usm_free_state_reference(ref);
}

// The three refusals a manager most needs to tell apart, each from a message
// our own generator built.
TEST_F(UsmIn, UnknownUserReplayAndChangedDigestAreRefused) {
    // A user the agent does not have.
    expect_refused({"unknown user", SNMPERR_USM_UNKNOWNSECURITYNAME, STAT_USMSTATSUNKNOWNUSERNAMES},
                   request("nobody", 1), 1, &agent);

    // A changed octet in the digest.
    bytes tampered = request();
    const bytes pristine = tampered;
    {
        bytes probe = tampered;
        process(probe, 2, &agent); // zeroes the MAC in the copy: find where it was
        auto at = std::mismatch(probe.begin(), probe.end(), pristine.begin()).first;
        ASSERT_NE(probe.end(), at);
        tampered[size_t(at - probe.begin())] ^= 0x01;
    }
    vltest::CaptureFd err(2);
    expect_refused({"changed digest", SNMPERR_USM_AUTHENTICATIONFAILURE, STAT_USMSTATSWRONGDIGESTS},
                   tampered, 2, &agent);
    EXPECT_NE(std::string::npos, err.text().find("Authentication failed for md5user\n"));
    err.stop();

    // A message replayed once the window has passed: 150 s late still
    // counts as timely, 151 s does not.
    const bytes original = request();
    advance(150);
    bytes in_time = original;
    EXPECT_EQ(0, process(in_time, 2, &agent).rc);
    advance(1);
    expect_refused({"replayed", SNMPERR_USM_NOTINTIMEWINDOW, STAT_USMSTATSNOTINTIMEWINDOWS},
                   original, 2, &agent);
}

TEST_F(UsmIn, EachCheckHasItsCodeAndCounter) {
    add_user({"noauth", local, usmNoAuthProtocol, usmNoPrivProtocol, {}, {}});
    add_user({"idle", local, usmHMACMD5AuthProtocol, usmNoPrivProtocol, md5_key, {}, 2});
    const bytes des_key = localised_key("privpassword", local);
    add_user({"desuser", local, usmHMACMD5AuthProtocol, usmDESPrivProtocol, md5_key, des_key});
    const uint32_t boots = snmpv3_local_snmpEngineBoots();
    const uint32_t now = snmpv3_local_snmpEngineTime();

    // An engine-ID discovery request names no engine the agent knows.
    expect_refused({"discovery", SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS},
                   generate_forward({}, "", 1).msg, 1, &agent);

    raw_message m;
    m.engine_id = local;
    m.boots = boots;
    m.time = now;
    m.key = md5_key;
    bytes valid = m.build();
    ASSERT_EQ(0, process(valid, 2, &agent).rc); // the hand-built form itself passes

    raw_message noauth = m;
    noauth.name = "noauth";
    expect_refused({"noauth user at authNoPriv", SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL,
                    STAT_USMSTATSUNSUPPORTEDSECLEVELS},
                   noauth.build(), 2, &agent);

    raw_message idle = m;
    idle.name = "idle";
    expect_refused({"inactive user", SNMPERR_USM_UNKNOWNSECURITYNAME, -1}, idle.build(), 2, &agent);

    raw_message long_name = m;
    long_name.name = std::string(33, 'n');
    expect_refused({"33-octet name", SNMPERR_USM_PARSEERROR, STAT_SNMPINASNPARSEERRS},
                   long_name.build(), 2, &agent);

    // snmpEngineIDs are 5 to 32 octets; the parser refuses any other length
    // but the empty one of a discovery.
    for (const size_t len : {size_t(33), size_t(64), size_t(4)}) {
        raw_message bad_id = m;
        bad_id.engine_id = bytes(len, 0x77);
        expect_refused({"engine ID length", SNMPERR_USM_PARSEERROR, STAT_SNMPINASNPARSEERRS},
                       bad_id.build(), 2, &agent);
    }

    raw_message long_mac = m;
    long_mac.auth_len = 17;
    expect_refused({"17-octet MAC", SNMPERR_USM_PARSEERROR, STAT_SNMPINASNPARSEERRS},
                   long_mac.build(), 2, &agent);

    raw_message long_priv = m;
    long_priv.priv = bytes(17, 1);
    expect_refused(
        {"17-octet privacy parameters", SNMPERR_USM_DECRYPTIONERROR, STAT_USMSTATSDECRYPTIONERRORS},
        long_priv.build(), 2, &agent);

    raw_message authpriv = m;
    authpriv.name = "desuser";
    authpriv.flags |= SNMP_MSG_FLAG_PRIV_BIT;
    authpriv.priv = bytes(7, 1);
    authpriv.data = tlv(ASN_OCTET_STR, bytes(24, 0x42));
    expect_refused({"7-octet salt", SNMPERR_USM_DECRYPTIONERROR, STAT_USMSTATSDECRYPTIONERRORS},
                   authpriv.build(), 3, &agent);

    // A well-signed authPriv message: this build cannot decrypt it.
    authpriv.priv = bytes(8, 1);
    expect_refused({"authPriv", SNMPERR_USM_DECRYPTIONERROR, STAT_USMSTATSDECRYPTIONERRORS},
                   authpriv.build(), 3, &agent);
    authpriv.data = tlv(ASN_OCTET_STR, bytes(23, 0x42));
    expect_refused({"ciphertext not a multiple of 8", SNMPERR_USM_DECRYPTIONERROR,
                    STAT_USMSTATSDECRYPTIONERRORS},
                   authpriv.build(), 3, &agent);
    authpriv.data = tlv(ASN_INTEGER, bytes(8, 0x42));
    expect_refused({"no encryptedPDU", SNMPERR_USM_PARSEERROR, STAT_SNMPINASNPARSEERRS},
                   authpriv.build(), 3, &agent);

    raw_message next_boot = m;
    next_boot.boots = boots + 1;
    expect_refused({"next boot", SNMPERR_USM_NOTINTIMEWINDOW, STAT_USMSTATSNOTINTIMEWINDOWS},
                   next_boot.build(), 2, &agent);
    raw_message early = m;
    early.time = now - 151;
    expect_refused({"151 s early", SNMPERR_USM_NOTINTIMEWINDOW, STAT_USMSTATSNOTINTIMEWINDOWS},
                   early.build(), 2, &agent);
    early.time = now - 150;
    bytes just_in = early.build();
    EXPECT_EQ(0, process(just_in, 2, &agent).rc);
}

// SHA users are accepted by name, but their keys are MD5 digests and no
// message can be verified with them.
TEST_F(UsmIn, ShaUsersFailAuthentication) {
    add_user({"shauser", local, usmHMACSHA1AuthProtocol, usmNoPrivProtocol, md5_key, {}});
    raw_message m;
    m.engine_id = local;
    m.boots = snmpv3_local_snmpEngineBoots();
    m.time = snmpv3_local_snmpEngineTime();
    m.name = "shauser";
    m.key = md5_key;
    vltest::CaptureFd err(2);
    expect_refused({"SHA", SNMPERR_USM_AUTHENTICATIONFAILURE, STAT_USMSTATSWRONGDIGESTS}, m.build(),
                   2, &agent);
}

// A manager is not authoritative: it learns the engine from what arrives,
// and judges authenticated answers against what it learned.
TEST_F(UsmIn, RemoteEngineTimesAreLearnedAndChecked) {
    const bytes remote = engine_id_of("remote-agent");
    const bytes remote_key = localised_key("maplesyrup", remote);
    add_user({"md5user", remote, usmHMACMD5AuthProtocol, usmNoPrivProtocol, remote_key, {}});
    const auto rlen = static_cast<uint32_t>(remote.size());

    // An unauthenticated answer from an engine nothing was learned of
    // enters nothing; about an engine the cache holds, it puts its boots
    // and time in, unauthenticated.
    raw_message plain;
    plain.flags = 0;
    plain.engine_id = remote;
    plain.boots = 5;
    plain.time = 1000;
    plain.auth_len = 0;
    bytes msg = plain.build();
    ASSERT_EQ(0, process(msg, 1, &manager, 0).rc);
    EXPECT_EQ(nullptr, lcd_find_entry(remote.data(), rlen));
    ASSERT_EQ(0, lcd_set_enginetime(remote.data(), rlen, 1, 0, 0));
    msg = plain.build();
    ASSERT_EQ(0, process(msg, 1, &manager, 0).rc);
    uint32_t b = 9, t = 9;
    ASSERT_EQ(0, lcd_get_enginetime(remote.data(), rlen, &b, &t, 1));
    EXPECT_EQ(0u, b);
    ASSERT_EQ(0, lcd_get_enginetime(remote.data(), rlen, &b, &t, 0));
    EXPECT_EQ(5u, b);
    EXPECT_EQ(1000u, t);

    raw_message signed_msg;
    signed_msg.flags = SNMP_MSG_FLAG_AUTH_BIT;
    signed_msg.engine_id = remote;
    signed_msg.key = remote_key;
    signed_msg.boots = 6;
    signed_msg.time = 2000;
    msg = signed_msg.build();
    ASSERT_EQ(0, process(msg, 2, &manager, 0).rc);
    ASSERT_EQ(0, lcd_get_enginetime(remote.data(), rlen, &b, &t, 1));
    EXPECT_EQ(6u, b);
    EXPECT_EQ(2000u, t);

    signed_msg.boots = 5;
    expect_refused({"lower boots", SNMPERR_USM_NOTINTIMEWINDOW, -1}, signed_msg.build(), 2,
                   &manager, 0);
    signed_msg.boots = 6;
    signed_msg.time = 1849;
    expect_refused({"too old", SNMPERR_USM_NOTINTIMEWINDOW, -1}, signed_msg.build(), 2, &manager,
                   0);
    signed_msg.time = 1850;
    msg = signed_msg.build();
    EXPECT_EQ(0, process(msg, 2, &manager, 0).rc);
    ASSERT_EQ(0, lcd_get_enginetime(remote.data(), rlen, &b, &t, 1));
    EXPECT_EQ(2000u, t); // an older but timely message leaves the cache alone
}

// An authoritative receiver answers for its own engine ID and no other,
// however well the message is signed and whatever the engine-time cache
// holds for that engine: here one this agent had before, whose users' keys
// are still localised to it, and which a configuration line once entered
// into the cache. Such a message, captured before the engine ID changed,
// would otherwise be taken once after every restart.
TEST_F(UsmIn, AnAgentRefusesMessagesForAnotherEngine) {
    const bytes old_engine = engine_id_of("old-identity");
    const bytes old_key = localised_key("maplesyrup", old_engine);
    add_user({"olduser", old_engine, usmHMACMD5AuthProtocol, usmNoPrivProtocol, old_key, {}});
    ASSERT_EQ(0, lcd_set_enginetime(old_engine.data(), old_engine.size(), 1, 0, 0));
    raw_message captured;
    captured.engine_id = old_engine;
    captured.name = "olduser";
    captured.key = old_key;
    captured.boots = 1;
    captured.time = 0;

    varlune_session receiver{};
    receiver.isAuthoritative = 2;
    expect_refused({"agent", SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS},
                   captured.build(), 2, &agent);
    expect_refused({"inform receiver", SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS},
                   captured.build(), 2, &receiver);
    expect_refused(
        {"no session, reportable", SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS},
        captured.build(), 2, nullptr);
    // Unauthenticated too, before the user is even looked at.
    raw_message plain = captured;
    plain.flags = SNMP_MSG_FLAG_RPRT_BIT;
    plain.auth_len = 0;
    expect_refused(
        {"agent, noAuthNoPriv", SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS},
        plain.build(), 1, &agent);
    // The cache learned nothing from any of them.
    const enginetime_entry *entry = lcd_find_entry(old_engine.data(), old_engine.size());
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(0u, entry->authenticatedFlag);

    // Where this side is not the authoritative engine (a trap from that
    // engine to a notification receiver), the same engine is the sender's
    // and its message is taken.
    bytes trap = captured.build();
    EXPECT_EQ(0, process(trap, 2, &receiver, 0).rc);
}

// A manager's cache holds only engines it heard from with proof: an
// unauthenticated message naming a new engine ID enters nothing, however
// many of them come, and the first authenticated message from an engine
// enters it with its values.
TEST_F(UsmIn, OnlyAuthenticatedMessagesTeachAManagerNewEngines) {
    // The nameless user answers for the empty name on a manager: these pass
    // every check there is for them.
    usm_post_premib_setup(0, 0, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
        raw_message stranger;
        stranger.flags = 0;
        stranger.auth_len = 0;
        stranger.name = i % 2 ? "" : "md5user";
        stranger.engine_id = engine_id_of("stranger-" + std::to_string(i));
        stranger.boots = 3;
        stranger.time = 33;
        bytes msg = stranger.build();
        const int rc = process(msg, 1, &manager, 0).rc;
        EXPECT_EQ(i % 2 ? 0 : SNMPERR_USM_UNKNOWNSECURITYNAME, rc);
        ASSERT_EQ(nullptr, lcd_find_entry(stranger.engine_id.data(), stranger.engine_id.size()))
            << i;
    }
    deinit_usm_post_config(0, 0, nullptr, nullptr);

    const bytes fresh = engine_id_of("fresh-agent");
    const bytes fresh_key = localised_key("maplesyrup", fresh);
    add_user({"md5user", fresh, usmHMACMD5AuthProtocol, usmNoPrivProtocol, fresh_key, {}});
    raw_message answer;
    answer.flags = SNMP_MSG_FLAG_AUTH_BIT;
    answer.engine_id = fresh;
    answer.boots = 4;
    answer.time = 400;
    // A forged digest teaches nothing either.
    vltest::CaptureFd err(2);
    expect_refused({"zero digest", SNMPERR_USM_AUTHENTICATIONFAILURE, STAT_USMSTATSWRONGDIGESTS},
                   answer.build(), 2, &manager, 0);
    err.stop();
    EXPECT_EQ(nullptr, lcd_find_entry(fresh.data(), fresh.size()));
    answer.key = fresh_key;
    bytes msg = answer.build();
    ASSERT_EQ(0, process(msg, 2, &manager, 0).rc);
    uint32_t b = 0, t = 0;
    ASSERT_EQ(0, lcd_get_enginetime(fresh.data(), fresh.size(), &b, &t, 1));
    EXPECT_EQ(4u, b);
    EXPECT_EQ(400u, t);
}

// The sender's msgMaxSize travels with the state of the one request that
// named it, set only once the request passed, and only for a message that
// expects an answer.
TEST_F(UsmIn, MsgMaxSizeGoesWithTheRequestsState) {
    struct {
        const char *what;
        u_char flags;
        size_t expected;
    } const cases[] = {
        {"reportable request", SNMP_MSG_FLAG_RPRT_BIT, 484},
        {"no answer expected", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes msg = request();
        const received r = process(msg, 2, &agent, c.flags, true, 484);
        ASSERT_EQ(0, r.rc);
        auto *ref = static_cast<usm_state_reference *>(r.state_ref);
        ASSERT_NE(nullptr, ref);
        EXPECT_EQ(c.expected, ref->usr_max_msg_size);
        void *copy = nullptr;
        ASSERT_EQ(0, usm_clone_state_reference(ref, &copy));
        EXPECT_EQ(c.expected, static_cast<usm_state_reference *>(copy)->usr_max_msg_size);
        usm_free_state_reference(copy);
        usm_free_state_reference(ref);
    }
    // A request that fails its checks leaves no bound behind: the state the
    // REPORT path sees is the fresh one of step 1.
    bytes tampered = zero_digest(request());
    vltest::CaptureFd err(2);
    const received failed = process(tampered, 2, &agent, SNMP_MSG_FLAG_RPRT_BIT, true, 484);
    err.stop();
    EXPECT_EQ(SNMPERR_USM_AUTHENTICATIONFAILURE, failed.rc);
    ASSERT_NE(nullptr, failed.state_ref);
    EXPECT_EQ(0u, static_cast<usm_state_reference *>(failed.state_ref)->usr_max_msg_size);
    usm_free_state_reference(failed.state_ref);
}

// The session's role decides whether an unknown engine is refused or
// learned: a notification receiver is authoritative for informs only.
TEST_F(UsmIn, TheRoleDecidesWhoIsAuthoritative) {
    varlune_session receiver{};
    receiver.isAuthoritative = 2;
    const bytes stranger = engine_id_of("stranger");
    const bytes probe = generate_forward(stranger, "nobody", 1).msg;
    struct {
        const varlune_session *session;
        u_char flags;
        int rc;
    } cases[] = {
        {&agent, 0, SNMPERR_USM_UNKNOWNENGINEID},
        {&receiver, SNMP_MSG_FLAG_RPRT_BIT, SNMPERR_USM_UNKNOWNENGINEID},
        {&receiver, 0, SNMPERR_USM_UNKNOWNSECURITYNAME},
        {&manager, SNMP_MSG_FLAG_RPRT_BIT, SNMPERR_USM_UNKNOWNSECURITYNAME},
        {nullptr, SNMP_MSG_FLAG_RPRT_BIT, SNMPERR_USM_UNKNOWNENGINEID},
        {nullptr, 0, SNMPERR_USM_UNKNOWNSECURITYNAME},
    };
    for (const auto &c : cases) {
        lcd_free_bucket(stranger.data(), static_cast<uint32_t>(stranger.size()));
        bytes msg = probe;
        EXPECT_EQ(c.rc, process(msg, 1, c.session, c.flags).rc)
            << "role " << (c.session ? int(c.session->isAuthoritative) : -1) << " flags "
            << int(c.flags);
    }
}

} // namespace
