// usmUserTable over SNMP: users cloned, keyed and removed, the checks of
// each column, who may use the Own key-change columns, and SETs that fail
// in any phase leaving every user as it was. Also the engine and
// statistics groups beside it.
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/crypto.h>
#include <varlune/keytools.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "../fixture_module.h"
#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/snmpv3/usmUser_internal.h"

namespace {

using namespace vlagent;

// The RowStatus values of SNMPv2-TC, as column 13 of the user table takes and returns them.
constexpr int kActive = 1, kNotInService = 2, kNotReady = 3, kCreateAndGo = 4, kCreateAndWait = 5,
              kDestroy = 6;

// Taking the array by reference makes the compiler check its length; a pointer would accept an OID
// of any size.
Oid proto(const oid (&p)[VARLUNE_USM_PROTO_OID_LEN]) {
    return Oid(p, p + VARLUNE_USM_PROTO_OID_LEN);
}

// The users live in the USM library's own list, which the tests reach in two ways: through SETs
// and GETs, and directly through user() and users() for what SNMP does not show, such as keys.
class UsmUser : public AgentTest {
  protected:
    std::vector<u_char> engine_;
    const std::vector<u_char> k1_ = std::vector<u_char>(16, 0x11);
    const std::vector<u_char> p1_ = std::vector<u_char>(16, 0x22);

    // The engine ID must be filled in before add_user, which copies it into each user. "u1" has
    // authentication and privacy and serves as the source for clones; "plain" has neither.
    void SetUp() override {
        AgentTest::SetUp();
        engine_ = {0x80, 0x00, 0x1f, 0x88, 0x04, 't', 'e', 's', 't'};
        init_usmUser();
        add_user("u1", true, true);
        add_user("plain", false, false);
    }
    void TearDown() override {
        // The list belongs to the library and not to the fixture, so users left in it would turn
        // up in the next test.
        clear_user_list();
        AgentTest::TearDown();
    }

    // Adds a user straight to the library's list, past the checks of a SET. The list owns the user
    // from then on; the returned pointer lets a test adjust fields, and is good only until the
    // user is removed.
    usm_user *add_user(const char *name, bool auth, bool priv) {
        usm_user *u = usm_create_user();
        u->engineID = static_cast<u_char *>(varlune_memdup(engine_.data(), engine_.size()));
        u->engineIDLen = engine_.size();
        u->name = varlune_strdup(name);
        u->secName = varlune_strdup(name);
        // As the initial users are: cloned from nothing, so keys may change.
        static const oid zero_dot_zero[] = {0, 0};
        u->cloneFrom = static_cast<oid *>(varlune_memdup(zero_dot_zero, sizeof zero_dot_zero));
        u->cloneFromLen = 2;
        if (auth) {
            // The protocol set by usm_create_user is released before it is replaced. Only the
            // pointer changes: the stored length stays, which relies on the protocol OIDs sharing
            // one length.
            varlune_free(u->authProtocol);
            u->authProtocol = static_cast<oid *>(
                varlune_memdup(usmHMACMD5AuthProtocol, sizeof usmHMACMD5AuthProtocol));
            u->authKey = static_cast<u_char *>(varlune_memdup(k1_.data(), k1_.size()));
            u->authKeyLen = k1_.size();
        }
        if (priv) {
            varlune_free(u->privProtocol);
            u->privProtocol =
                static_cast<oid *>(varlune_memdup(usmDESPrivProtocol, sizeof usmDESPrivProtocol));
            u->privKey = static_cast<u_char *>(varlune_memdup(p1_.data(), p1_.size()));
            u->privKeyLen = p1_.size();
        }
        usm_add_user(u);
        return u;
    }
    // The name is compared again after the lookup, so that only a user of exactly this name counts
    // as found; anything else gives nullptr.
    usm_user *user(const std::string &name) {
        return usm_get_user(engine_.data(), engine_.size(), name.c_str()) != nullptr &&
                       name == usm_get_user(engine_.data(), engine_.size(), name.c_str())->name
                   ? usm_get_user(engine_.data(), engine_.size(), name.c_str())
                   : nullptr;
    }
    // Builds the name of one cell. The index is the engine ID and then the user name, each
    // preceded by its length: col(3, "u1") ends in 3, 9, the nine engine octets, 2, 'u', '1'.
    // Another engine ID can be passed to reach a row outside engine_.
    Oid col(oid column, const std::string &name, const std::vector<u_char> *engine = nullptr) {
        const std::vector<u_char> &e = engine != nullptr ? *engine : engine_;
        Oid o{1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1, column, static_cast<oid>(e.size())};
        o.insert(o.end(), e.begin(), e.end());
        o.push_back(static_cast<oid>(name.size()));
        // Unsigned, because a negative char would be sign-extended into a huge arc instead of one
        // from 0 to 255.
        for (unsigned char c : name)
            o.push_back(c);
        return o;
    }
    // A missing instance or a value of another type gives -1, which is no RowStatus value.
    int32_t read_int(const Oid &name) {
        const Answer a = get({name});
        return a.vbs.size() == 1 && a.vbs[0].value.type == ASN_INTEGER ? as_int(a.vbs[0].value)
                                                                       : -1;
    }
    // Every field of every user, as text.
    std::string users() {
        std::string all;
        // A null pointer adds nothing but the separator. The separator is written for empty fields
        // too, so that a missing field still changes the text in its own place.
        const auto bytes = [&](const void *p, size_t n) {
            all.append(static_cast<const char *>(p != nullptr ? p : ""), p != nullptr ? n : 0);
            all += '|';
        };
        for (usm_user *u = usm_get_userList(); u != nullptr; u = u->next) {
            bytes(u->engineID, u->engineIDLen);
            bytes(u->name, u->name != nullptr ? std::strlen(u->name) : 0);
            bytes(u->cloneFrom, u->cloneFromLen * sizeof(oid));
            bytes(u->authProtocol, u->authProtocolLen * sizeof(oid));
            bytes(u->authKey, u->authKeyLen);
            bytes(u->privProtocol, u->privProtocolLen * sizeof(oid));
            bytes(u->privKey, u->privKeyLen);
            bytes(u->userPublicString, u->userPublicStringLen);
            all += std::to_string(u->userStatus) + "/" + std::to_string(u->userStorageType) + "\n";
        }
        return all;
    }
    // Builds the value a manager would write to a key-change column to go from old_key to new_key.
    // The user's MD5 authentication protocol is used for privacy keys as well, since USM derives
    // both kinds of change with it. kc_len goes in as the room in kc and comes out as the length
    // used.
    Value key_change(const std::vector<u_char> &old_key, const std::vector<u_char> &new_key) {
        u_char kc[64];
        size_t kc_len = sizeof kc;
        EXPECT_EQ(lathmoor(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN, old_key.data(),
                           old_key.size(), new_key.data(), new_key.size(), kc, &kc_len),
                  0);
        return Value{ASN_OCTET_STR, std::vector<u_char>(kc, kc + kc_len)};
    }
};

TEST_F(UsmUser, CloneMakesAUserThatCanBeActivated) {
    // The row goes through three states: notReady until it is cloned, notInService after the
    // clone, and active only when a manager asks for it.
    ASSERT_EQ(set({{col(13, "u2"), integer(kCreateAndWait)}}).errstat, 0);
    EXPECT_EQ(read_int(col(13, "u2")), kNotReady);
    // Not cloned yet: no active row, no key change.
    EXPECT_EQ(set({{col(13, "u2"), integer(kActive)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    // The value itself is well formed, so the refusal can only come from the row not having been
    // cloned.
    EXPECT_EQ(set({{col(6, "u2"), key_change(k1_, k1_)}}).errstat, SNMP_ERR_INCONSISTENTNAME);
    // The source user is named by the OID of its column 3 cell, not by its name as text.
    ASSERT_EQ(set({{col(4, "u2"), objid(col(3, "u1"))}}).errstat, 0);
    EXPECT_EQ(read_int(col(13, "u2")), kNotInService);
    ASSERT_EQ(set({{col(13, "u2"), integer(kActive)}}).errstat, 0);
    EXPECT_EQ(read_int(col(13, "u2")), kActive);
    usm_user *u2 = user("u2");
    ASSERT_NE(u2, nullptr);
    EXPECT_EQ(std::vector<u_char>(u2->authKey, u2->authKey + u2->authKeyLen), k1_);
    EXPECT_EQ(std::vector<u_char>(u2->privKey, u2->privKey + u2->privKeyLen), p1_);
    EXPECT_EQ(as_oid(get({col(5, "u2")}).vbs.at(0).value), proto(usmHMACMD5AuthProtocol));
    // A second clone changes nothing; the columns that hold secrets or a
    // one-time reference read as nothing.
    EXPECT_EQ(set({{col(4, "u2"), objid(col(3, "plain"))}}).errstat, 0);
    // "plain" has no keys, so a second clone that took effect would have removed these.
    EXPECT_EQ(std::vector<u_char>(u2->authKey, u2->authKey + u2->authKeyLen), k1_);
    const Answer a = get({col(4, "u2"), col(6, "u2"), col(7, "u2"), col(9, "u2"), col(10, "u2")});
    ASSERT_EQ(a.vbs.size(), 5u);
    EXPECT_EQ(as_oid(a.vbs[0].value), (Oid{0, 0}));
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(a.vbs[i].value.type, ASN_OCTET_STR);
        EXPECT_TRUE(a.vbs[i].value.bytes.empty());
    }
    // And it goes at once when destroyed.
    ASSERT_EQ(set({{col(13, "u2"), integer(kDestroy)}}).errstat, 0);
    // Looked up afresh: the pointer u2 above refers to a user that is gone.
    EXPECT_EQ(user("u2"), nullptr);
}

TEST_F(UsmUser, CreateAndGoNeedsACloneInTheSameRequest) {
    // createAndGo has to end in an active row, and without a clone the row cannot become active;
    // the failed request must not leave it behind as notReady.
    EXPECT_EQ(set({{col(13, "u3"), integer(kCreateAndGo)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(user("u3"), nullptr);
    // The status comes before the clone in the request, so the status cannot be judged by its own
    // varbind alone: the row must be seen with what the whole request gives it.
    ASSERT_EQ(
        set({{col(13, "u3"), integer(kCreateAndGo)}, {col(4, "u3"), objid(col(3, "u1"))}}).errstat,
        0);
    EXPECT_EQ(read_int(col(13, "u3")), kActive);
    // Protocols given while the row is made: only known ones, privacy
    // only with authentication; a refusal takes the new row away again.
    EXPECT_EQ(set({{col(13, "u4"), integer(kCreateAndGo)},
                   {col(4, "u4"), objid(col(3, "u1"))},
                   {col(5, "u4"), objid({1, 3, 6, 1, 9})}})
                  .errstat,
              SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(user("u4"), nullptr);
    // A row just made has no authentication protocol, so privacy is inconsistent with it, although
    // the DES OID itself is known.
    EXPECT_EQ(set({{col(13, "u5"), integer(kCreateAndWait)},
                   {col(8, "u5"), objid(proto(usmDESPrivProtocol))}})
                  .errstat,
              SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(user("u5"), nullptr);
    // A clone and a protocol of its own in one request: the protocol wins.
    ASSERT_EQ(set({{col(13, "u6"), integer(kCreateAndGo)},
                   {col(4, "u6"), objid(col(3, "u1"))},
                   {col(8, "u6"), objid(proto(usmAESPrivProtocol))}})
                  .errstat,
              0);
    // The source u1 uses DES, so reading AES shows that the request's own column was not
    // overwritten by the clone.
    EXPECT_EQ(as_oid(get({col(8, "u6")}).vbs.at(0).value), proto(usmAESPrivProtocol));
}

// Each change paired with a fixture varbind that fails in RESERVE1,
// RESERVE2 or ACTION: afterwards every user reads exactly as before.
TEST_F(UsmUser, FailedSetLeavesEveryUserAsBefore) {
    // Left notReady on purpose: the first change below needs a row that is still waiting for its
    // clone.
    ASSERT_EQ(set({{col(13, "u2"), integer(kCreateAndWait)}}).errstat, 0);
    // The fixture object fails in a phase chosen by the value written to it: 13, 14 and 15 for the
    // three phases below.
    const Oid failing = vlfixture::under({2, 2, 0});
    const std::vector<u_char> k2(16, 0x33);
    const struct {
        const char *phase;
        int32_t fail_with;
    } phases[] = {{"RESERVE1", 13}, {"RESERVE2", 14}, {"ACTION", 15}};
    // Each change is valid by itself, so in the paired requests only the fixture varbind can be
    // the cause of the failure. The order matters for the last loop, where the changes add up:
    // u1's privacy key is changed before its privacy protocol is taken away.
    const struct {
        const char *what;
        Varbind change;
    } changes[] = {
        {"clone of a notReady row", {col(4, "u2"), objid(col(3, "u1"))}},
        {"new row", {col(13, "u9"), integer(kCreateAndWait)}},
        {"status", {col(13, "u1"), integer(kNotInService)}},
        {"auth key change", {col(6, "u1"), key_change(k1_, k2)}},
        {"priv key change", {col(9, "u1"), key_change(p1_, k2)}},
        {"auth protocol", {col(5, "plain"), objid(proto(usmNoAuthProtocol))}},
        {"priv protocol", {col(8, "u1"), objid(proto(usmNoPrivProtocol))}},
        {"public string", {col(11, "u1"), text("pub")}},
        {"storage type", {col(12, "u1"), integer(2)}},
    };
    const std::string before = users();
    for (const auto &p : phases)
        for (const auto &c : changes) {
            SCOPED_TRACE(std::string(c.what) + " with a failure in " + p.phase);
            // The change stands first in the request, so it has been through the phase by the time
            // the fixture varbind fails, and has something to undo.
            EXPECT_NE(set({c.change, {failing, integer(p.fail_with)}}).errstat, 0);
            EXPECT_EQ(users(), before);
        }
    // The counterpart that gives the loops above their meaning: the same changes succeed without
    // the failing varbind, and the snapshot does see them.
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set({c.change}).errstat, 0);
    }
    EXPECT_NE(users(), before);
}

TEST_F(UsmUser, KeyChangeReplacesTheKey) {
    const std::vector<u_char> k2(16, 0x5a);
    // Computed from the current key k1_. The two refused writes come first and must leave that key
    // alone, or v would no longer lead to k2.
    Value v = key_change(k1_, k2);
    Value short_one = v;
    short_one.bytes.pop_back();
    EXPECT_EQ(set({{col(6, "u1"), short_one}}).errstat, SNMP_ERR_WRONGLENGTH);
    EXPECT_EQ(set({{col(6, "u1"), text("")}}).errstat, SNMP_ERR_WRONGLENGTH);
    ASSERT_EQ(set({{col(6, "u1"), v}}).errstat, 0);
    usm_user *u1 = user("u1");
    EXPECT_EQ(std::vector<u_char>(u1->authKey, u1->authKey + u1->authKeyLen), k2);
}

TEST_F(UsmUser, ColumnChecks) {
    const std::vector<u_char> short_engine = {1, 2, 3, 4};
    // Turned by hand into a row that was never cloned, so that clone attempts on it are refused
    // for their source and not because a clone was already made.
    usm_user *fresh = add_user("fresh", false, false);
    varlune_free(fresh->cloneFrom);
    fresh->cloneFrom = nullptr;
    fresh->cloneFromLen = 0;
    fresh->userStatus = kNotReady;
    // Storage type 5 is readOnly, which a manager cannot be expected to set up through a SET; it
    // is written into the user directly.
    add_user("fixed", false, false)->userStorageType = 5;
    // The bare numbers are SNMP error-status values: 8 wrongLength, 10 wrongValue, 11 noCreation,
    // 12 inconsistentValue and 18 inconsistentName. Two cases sit just past a limit: an engine ID
    // has at least 5 octets, and a public string at most 32.
    const struct {
        const char *what;
        Varbind vb;
        int err;
    } cases[] = {
        {"engine ID of 4 bytes", {col(13, "u5", &short_engine), integer(kCreateAndGo)}, 11},
        {"empty user name", {col(13, ""), integer(kCreateAndWait)}, 11},
        {"createAndWait of an existing user", {col(13, "u1"), integer(kCreateAndWait)}, 12},
        {"notReady is never written", {col(13, "u1"), integer(kNotReady)}, 10},
        {"active of a missing user", {col(13, "nobody"), integer(kActive)}, 12},
        {"noAuth on a user with privacy",
         {col(5, "u1"), objid(proto(usmNoAuthProtocol))},
         SNMP_ERR_INCONSISTENTVALUE},
        {"another auth protocol", {col(5, "u1"), objid(proto(usmHMACSHA1AuthProtocol))}, 12},
        {"another priv protocol", {col(8, "u1"), objid(proto(usmAESPrivProtocol))}, 12},
        {"clone from a missing user", {col(4, "fresh"), objid(col(3, "nobody"))}, 18},
        {"clone from a user that is not active", {col(4, "fresh"), objid(col(3, "fresh"))}, 18},
        {"clone from outside the table", {col(4, "fresh"), objid({1, 3, 6, 1, 2, 1, 1, 5, 0})}, 18},
        {"public string of 33 bytes", {col(11, "u1"), text(std::string(33, 'p'))}, 8},
        {"storage type permanent", {col(12, "u1"), integer(4)}, 10},
        {"destroy of a readOnly user", {col(13, "fixed"), integer(kDestroy)}, 10},
        {"storage type 6", {col(12, "u1"), integer(6)}, 10},
        {"spin lock of the wrong value", {{1, 3, 6, 1, 6, 3, 15, 1, 2, 1, 0}, integer(-5)}, 12},
    };
    // Taken after "fresh" and "fixed" are in place. One comparison at the end is enough, since
    // none of the refused SETs may change anything.
    const std::string before = users();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set({c.vb}).errstat, c.err);
    }
    EXPECT_EQ(users(), before);
    // noAuth on a user without privacy is taken.
    EXPECT_EQ(set({{col(5, "plain"), objid(proto(usmNoAuthProtocol))}}).errstat, 0);
}

TEST_F(UsmUser, SpinLockAndWalk) {
    const Oid lock = {1, 3, 6, 1, 6, 3, 15, 1, 2, 1, 0};
    // The lock's start value is not assumed but read first. Writing back the current value is
    // accepted and moves the lock on by one, so a second manager still holding the old value is
    // refused.
    const int32_t v = read_int(lock);
    ASSERT_EQ(set({{lock, integer(v)}}).errstat, 0);
    EXPECT_EQ(read_int(lock), v + 1);
    // Names order by length first: "u1" before "plain".
    const Answer a = getnext({lock});
    ASSERT_EQ(a.vbs.size(), 1u);
    // The first cell after the lock is in column 3, because columns 1 and 2, the index, are not
    // accessible. The name's length is an arc before its characters, so 2 sorts ahead of 5.
    EXPECT_EQ(a.vbs[0].name, col(3, "u1"));
    EXPECT_EQ(as_text(a.vbs[0].value), "u1");
    EXPECT_EQ(walk({1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1, 3}),
              (std::vector<Oid>{col(3, "u1"), col(3, "plain")}));
}

// Only the user itself, authenticated through USM, owns its row: the same
// name reached through a community or without authentication does not.
TEST_F(UsmUser, OwnKeyChangeNeedsTheUserAuthenticatedThroughUsm) {
    usm_user *u2 = add_user("u2", true, false);
    // Model, level and name must all fit. "u" and "u22" catch a comparison that stops at the
    // shorter of the two names, one from each side.
    const struct {
        const char *what;
        int model;
        int level;
        const char *name;
        bool owns;
    } cases[] = {
        {"u2 at authNoPriv", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_AUTHNOPRIV, "u2", true},
        {"u2 at authPriv", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_AUTHPRIV, "u2", true},
        {"u2 without authentication", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_NOAUTH, "u2", false},
        {"a v2c community mapped to u2", SNMP_SEC_MODEL_SNMPv2c, SNMP_SEC_LEVEL_NOAUTH, "u2",
         false},
        {"a v1 community mapped to u2", SNMP_SEC_MODEL_SNMPv1, SNMP_SEC_LEVEL_NOAUTH, "u2", false},
        {"another user", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_AUTHNOPRIV, "u1", false},
        {"a name that starts like it", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_AUTHNOPRIV, "u", false},
        {"a longer name", SNMP_SEC_MODEL_USM, SNMP_SEC_LEVEL_AUTHNOPRIV, "u22", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        varlune_pdu pdu{};
        pdu.securityModel = c.model;
        pdu.securityLevel = c.level;
        // A modifiable copy that lives through the call: the PDU only points at the name, and its
        // length is given separately.
        std::string name = c.name;
        pdu.securityName = name.data();
        pdu.securityNameLen = name.size();
        EXPECT_EQ(varlune::agent::usm_user_table::requester_owns(&pdu, u2), c.owns);
    }
    // Without a PDU there is no requester, and so no owner.
    EXPECT_FALSE(varlune::agent::usm_user_table::requester_owns(nullptr, u2));
    // Through the agent: the harness asks over a community.
    const std::string before = users();
    // Column 7 is an Own key change. The value is built from u2's real key, so the refusal is
    // about who asks and not about the value.
    EXPECT_EQ(set({{col(7, "u2"), key_change(k1_, std::vector<u_char>(16, 7))}}).errstat,
              SNMP_ERR_NOACCESS);
    EXPECT_EQ(users(), before);
}

TEST_F(UsmUser, EngineAndStatisticsGroups) {
    // SetUp starts only the user table; these groups are separate modules and would not answer
    // without their own start.
    init_snmpEngine();
    init_snmpMPDStats();
    init_usmStats();
    const Answer a = get({{1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0},
                          {1, 3, 6, 1, 6, 3, 10, 2, 1, 4, 0},
                          {1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0},
                          {1, 3, 6, 1, 6, 3, 11, 2, 1, 1, 0}});
    ASSERT_EQ(a.vbs.size(), 4u);
    u_char local[64];
    const size_t local_len = snmpv3_get_engineID(local, sizeof local);
    EXPECT_EQ(a.vbs[0].value.type, ASN_OCTET_STR);
    // The expected ID comes from the library and not from engine_, which is merely the engine that
    // the test users belong to.
    EXPECT_EQ(a.vbs[0].value.bytes, std::vector<u_char>(local, local + local_len));
    EXPECT_EQ(as_int(a.vbs[1].value), 1500);
    EXPECT_EQ(a.vbs[2].value.type, ASN_COUNTER);
    EXPECT_EQ(uint32_t(as_int(a.vbs[2].value)), snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES));
    EXPECT_EQ(a.vbs[3].value.type, ASN_COUNTER);
    const Answer n = getnext({{1, 3, 6, 1, 6, 3, 10, 2, 1}});
    ASSERT_EQ(n.vbs.size(), 1u);
    // The group's first object is the engine ID, and GETNEXT from the group's root must return its
    // instance, with the final 0.
    EXPECT_EQ(n.vbs[0].name, (Oid{1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}));
    // Nothing in these groups is writable.
    EXPECT_EQ(set({{{1, 3, 6, 1, 6, 3, 10, 2, 1, 4, 0}, integer(9)}}).errstat,
              SNMP_ERR_NOTWRITABLE);
}

} // namespace
