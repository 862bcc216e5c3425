// The VACM tables over SNMP: row creation through row status, the checks
// of each column, the spin lock, persistence, and SETs that fail in any
// phase leaving every row and value as they were.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/vacm.h>

#include "../fixture_module.h"
#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using namespace vlagent;

constexpr int kActive = 1, kNotInService = 2, kNotReady = 3, kCreateAndGo = 4, kCreateAndWait = 5,
              kDestroy = 6;

void put_name(Oid &o, const std::string &s) {
    o.push_back(static_cast<oid>(s.size()));
    for (unsigned char c : s)
        o.push_back(c);
}

Oid group_col(oid column, oid model, const std::string &name) {
    Oid o{1, 3, 6, 1, 6, 3, 16, 1, 2, 1, column, model};
    put_name(o, name);
    return o;
}

Oid access_col(oid column, const std::string &group, const std::string &context, oid model,
               oid level) {
    Oid o{1, 3, 6, 1, 6, 3, 16, 1, 4, 1, column};
    put_name(o, group);
    put_name(o, context);
    o.push_back(model);
    o.push_back(level);
    return o;
}

Oid view_col(oid column, const std::string &name, const Oid &subtree) {
    Oid o{1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1, column};
    put_name(o, name);
    o.push_back(static_cast<oid>(subtree.size()));
    o.insert(o.end(), subtree.begin(), subtree.end());
    return o;
}

const Oid kSpinLock = {1, 3, 6, 1, 6, 3, 16, 1, 5, 1, 0};
const Oid kVacmTables = {1, 3, 6, 1, 6, 3, 16, 1};
const Oid kInternet = {1, 3, 6, 1};

class VacmVars : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_vacm_vars();
        // One row of each table, made over SNMP as a manager would.
        ASSERT_EQ(set({{group_col(5, 3, "alice"), integer(kCreateAndWait)},
                       {group_col(3, 3, "alice"), text("g0")}})
                      .errstat,
                  0);
        ASSERT_EQ(set({{group_col(5, 3, "alice"), integer(kActive)}}).errstat, 0);
        ASSERT_EQ(set({{access_col(9, "g0", "", 3, 1), integer(kCreateAndGo)}}).errstat, 0);
        ASSERT_EQ(set({{view_col(6, "v1", kInternet), integer(kCreateAndGo)}}).errstat, 0);
    }
    void TearDown() override {
        vacm_destroyAllGroupEntries();
        vacm_destroyAllAccessEntries();
        vacm_destroyAllViewEntries();
        AgentTest::TearDown();
    }

    // Every instance of the three tables with its value.
    std::vector<std::pair<Oid, std::vector<u_char>>> snapshot() {
        std::vector<std::pair<Oid, std::vector<u_char>>> rows;
        Oid at = kVacmTables;
        for (int guard = 0; guard < 500; ++guard) {
            const Answer a = getnext({at});
            if (a.errstat != 0 || a.vbs.size() != 1 || a.vbs[0].name.size() < kVacmTables.size() ||
                !std::equal(kVacmTables.begin(), kVacmTables.end(), a.vbs[0].name.begin()))
                break;
            at = a.vbs[0].name;
            if (at == kSpinLock)
                continue; // a SET that does not commit leaves it too, but it moves on commit
            rows.emplace_back(at, a.vbs[0].value.bytes);
        }
        return rows;
    }
    int32_t read_int(const Oid &name) {
        const Answer a = get({name});
        return a.vbs.size() == 1 && a.vbs[0].value.type == ASN_INTEGER ? as_int(a.vbs[0].value)
                                                                       : -1;
    }
    u_char type_of(const Oid &name) {
        const Answer a = get({name});
        return a.vbs.size() == 1 ? a.vbs[0].value.type : 0;
    }
};

TEST_F(VacmVars, GroupRowGoesNotReadyNotInServiceActive) {
    const Oid status = group_col(5, 3, "bob");
    ASSERT_EQ(set({{status, integer(kCreateAndWait)}}).errstat, 0);
    EXPECT_EQ(read_int(status), kNotReady);
    // Without a group name the row cannot become active.
    EXPECT_EQ(set({{status, integer(kActive)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    ASSERT_EQ(set({{group_col(3, 3, "bob"), text("g1")}}).errstat, 0);
    EXPECT_EQ(read_int(status), kNotInService);
    ASSERT_EQ(set({{status, integer(kActive)}}).errstat, 0);
    EXPECT_EQ(read_int(status), kActive);
    EXPECT_EQ(as_text(get({group_col(3, 3, "bob")}).vbs.at(0).value), "g1");
    // Created over SNMP, so non-volatile; and it can go again.
    EXPECT_EQ(read_int(group_col(4, 3, "bob")), 3);
    ASSERT_EQ(set({{status, integer(kDestroy)}}).errstat, 0);
    EXPECT_EQ(type_of(status), SNMP_NOSUCHINSTANCE);
}

TEST_F(VacmVars, CreateAndGoWithoutGroupNameLeavesNoRow) {
    const Oid status = group_col(5, 3, "carol");
    EXPECT_EQ(set({{status, integer(kCreateAndGo)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(type_of(status), SNMP_NOSUCHINSTANCE);
    // With one in the same request it is active at once; an access row
    // needs nothing more and starts with exact context match.
    ASSERT_EQ(
        set({{status, integer(kCreateAndGo)}, {group_col(3, 3, "carol"), text("g2")}}).errstat, 0);
    EXPECT_EQ(read_int(status), kActive);
    EXPECT_EQ(read_int(access_col(9, "g0", "", 3, 1)), kActive);
    EXPECT_EQ(read_int(access_col(4, "g0", "", 3, 1)), 1);
    EXPECT_EQ(as_text(get({access_col(5, "g0", "", 3, 1)}).vbs.at(0).value), "");
}

// A change to every writable column, and row creation in every table, each
// paired with a varbind of the fixture module that fails in RESERVE1,
// RESERVE2 or ACTION: after the failed SET the tables read as before.
TEST_F(VacmVars, FailedSetLeavesEveryRowAsBefore) {
    const Oid failing = vlfixture::under({2, 2, 0});
    const struct {
        const char *phase;
        int32_t fail_with;
    } phases[] = {{"RESERVE1", 13}, {"RESERVE2", 14}, {"ACTION", 15}};
    const struct {
        const char *what;
        Varbind change;
    } changes[] = {
        {"vacmGroupName", {group_col(3, 3, "alice"), text("other")}},
        {"vacmSecurityToGroupStorageType", {group_col(4, 3, "alice"), integer(2)}},
        {"vacmSecurityToGroupStatus", {group_col(5, 3, "alice"), integer(kNotInService)}},
        {"new group row", {group_col(5, 3, "dave"), integer(kCreateAndWait)}},
        {"vacmAccessContextMatch", {access_col(4, "g0", "", 3, 1), integer(2)}},
        {"vacmAccessReadViewName", {access_col(5, "g0", "", 3, 1), text("v1")}},
        {"vacmAccessWriteViewName", {access_col(6, "g0", "", 3, 1), text("v1")}},
        {"vacmAccessNotifyViewName", {access_col(7, "g0", "", 3, 1), text("v1")}},
        {"vacmAccessStatus", {access_col(9, "g0", "", 3, 1), integer(kNotInService)}},
        {"new access row", {access_col(9, "g9", "ctx", 3, 2), integer(kCreateAndGo)}},
        {"vacmViewTreeFamilyMask", {view_col(3, "v1", kInternet), text("\xf0")}},
        {"vacmViewTreeFamilyType", {view_col(4, "v1", kInternet), integer(2)}},
        {"vacmViewTreeFamilyStorageType", {view_col(5, "v1", kInternet), integer(2)}},
        {"vacmViewTreeFamilyStatus", {view_col(6, "v1", kInternet), integer(kNotInService)}},
        {"new view row", {view_col(6, "v2", {1, 3, 6, 1, 2}), integer(kCreateAndWait)}},
    };
    // Some values set first, so that restoring means more than emptying.
    ASSERT_EQ(set({{access_col(5, "g0", "", 3, 1), text("all")},
                   {view_col(3, "v1", kInternet), text("\xff")}})
                  .errstat,
              0);
    const auto before = snapshot();
    ASSERT_FALSE(before.empty());
    for (const auto &p : phases)
        for (const auto &c : changes) {
            SCOPED_TRACE(std::string(c.what) + " with a failure in " + p.phase);
            // Alone, the change is taken: the failing varbind is what undoes it.
            const Answer a = set({c.change, {failing, integer(p.fail_with)}});
            EXPECT_NE(a.errstat, 0);
            EXPECT_EQ(snapshot(), before);
        }
    // Each change is a real one: alone they all succeed.
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set({c.change}).errstat, 0);
    }
    EXPECT_NE(snapshot(), before);
}

TEST_F(VacmVars, RowStatusChecks) {
    // A row the configuration made is permanent: it cannot be destroyed.
    vacm_group_entry *g = vacm_createGroupEntry(2, "configured");
    ASSERT_NE(g, nullptr);
    g->storageType = 4;
    g->status = kActive;
    std::snprintf(g->groupName, sizeof g->groupName, "%s", "cg");
    vacm_group_entry *ro = vacm_createGroupEntry(2, "fixed");
    ASSERT_NE(ro, nullptr);
    ro->storageType = 5;
    ro->status = kActive;
    const struct {
        const char *what;
        Varbind vb;
        int err;
    } cases[] = {
        {"destroy a permanent row", {group_col(5, 2, "configured"), integer(kDestroy)}, 10},
        {"destroy a readOnly row", {group_col(5, 2, "fixed"), integer(kDestroy)}, 10},
        {"createAndGo of an existing row", {group_col(5, 3, "alice"), integer(kCreateAndGo)}, 12},
        {"active of a missing row", {group_col(5, 3, "nobody"), integer(kActive)}, 12},
        {"notReady is never written", {group_col(5, 3, "alice"), integer(kNotReady)}, 10},
        {"status out of range", {group_col(5, 3, "alice"), integer(7)}, 10},
        {"status of the wrong type", {group_col(5, 3, "alice"), text("x")}, 7},
        {"model 0 names no row", {group_col(5, 0, "erin"), integer(kCreateAndGo)}, 11},
        {"empty security name", {group_col(5, 3, ""), integer(kCreateAndWait)}, 11},
        {"security name of 33 bytes",
         {group_col(5, 3, std::string(33, 'a')), integer(kCreateAndWait)},
         11},
        {"group name of 33 bytes", {group_col(3, 3, "alice"), text(std::string(33, 'a'))}, 8},
        {"group name on a missing row", {group_col(3, 3, "nobody"), text("g")}, 18},
        {"storage type to permanent", {group_col(4, 3, "alice"), integer(4)}, 12},
        {"empty group name in an access index",
         {access_col(9, "", "", 3, 1), integer(kCreateAndGo)},
         11},
        {"context match 3", {access_col(4, "g0", "", 3, 1), integer(3)}, 10},
        {"access storage type cannot change", {access_col(8, "g0", "", 3, 1), integer(2)}, 12},
        {"view name of 33 bytes", {access_col(5, "g0", "", 3, 1), text(std::string(33, 'v'))}, 8},
        {"family type 3", {view_col(4, "v1", kInternet), integer(3)}, 10},
        {"view without a subtree",
         {Oid{1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1, 6, 2, 'v', '9'}, integer(kCreateAndGo)},
         11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set({c.vb}).errstat, c.err);
    }
    EXPECT_EQ(read_int(group_col(5, 2, "configured")), kActive);
    EXPECT_EQ(read_int(group_col(4, 3, "alice")), 3);
}

TEST_F(VacmVars, MaskOfSixteenBytesAtMost) {
    const Oid mask = view_col(3, "v1", kInternet);
    EXPECT_EQ(set({{mask, text(std::string(17, '\xff'))}}).errstat, SNMP_ERR_WRONGLENGTH);
    const std::string sixteen(16, '\xaa');
    ASSERT_EQ(set({{mask, text(sixteen)}}).errstat, 0);
    EXPECT_EQ(as_text(get({mask}).vbs.at(0).value), sixteen);
}

// A view index whose subtree length disagrees with the sub-identifiers
// after it names no row: GET finds none, and a SET may not create one.
TEST_F(VacmVars, ViewIndexWithWrongSubtreeLengthIsRefused) {
    for (const oid count : {oid{2}, oid{5}}) {
        SCOPED_TRACE(count);
        Oid status{1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1, 6, 2, 'v', '3', count, 1, 3, 6};
        EXPECT_EQ(set({{status, integer(kCreateAndGo)}}).errstat, SNMP_ERR_INCONSISTENTNAME);
        EXPECT_EQ(type_of(status), SNMP_NOSUCHINSTANCE);
    }
    Oid good{1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1, 6, 2, 'v', '3', 3, 1, 3, 6};
    ASSERT_EQ(set({{good, integer(kCreateAndGo)}}).errstat, 0);
    EXPECT_EQ(read_int(good), kActive);
}

TEST_F(VacmVars, SpinLockAndWalkOrder) {
    const int32_t lock = read_int(kSpinLock);
    ASSERT_EQ(set({{kSpinLock, integer(lock)}}).errstat, 0);
    EXPECT_EQ(read_int(kSpinLock), lock + 1);
    EXPECT_EQ(set({{kSpinLock, integer(lock)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    // Names order by length first: a four-letter view before "_all_".
    ASSERT_EQ(set({{view_col(6, "_all_", {1}), integer(kCreateAndGo)}}).errstat, 0);
    ASSERT_EQ(set({{view_col(6, "abcd", {1}), integer(kCreateAndGo)}}).errstat, 0);
    const Answer a = getnext({kSpinLock});
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].name, view_col(3, "v1", kInternet));
    std::vector<Oid> statuses;
    for (const Oid &o : walk({1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1, 6}))
        statuses.push_back(o);
    EXPECT_EQ(statuses, (std::vector<Oid>{view_col(6, "v1", kInternet), view_col(6, "abcd", {1}),
                                          view_col(6, "_all_", {1})}));
}

TEST_F(VacmVars, AccessIndexMatchesItsOwnContextOnly) {
    ASSERT_EQ(set({{access_col(4, "g0", "", 3, 1), integer(2)}}).errstat, 0);
    // A prefix row covers the context "abc" for access checks, but it is
    // no instance of it.
    EXPECT_EQ(type_of(access_col(9, "g0", "abc", 3, 1)), SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(read_int(access_col(9, "g0", "", 3, 1)), kActive);
}

TEST_F(VacmVars, NonVolatileRowsAreStored) {
    ASSERT_EQ(set({{access_col(5, "g0", "", 3, 1), text("v1")}}).errstat, 0);
    snmp_store(kApp);
    const std::string stored = vltest::read_file(persist_dir_ + "/" + kApp + ".conf");
    EXPECT_NE(stored.find("vacmView "), std::string::npos) << stored;
    EXPECT_NE(stored.find("vacmGroup "), std::string::npos) << stored;
    EXPECT_NE(stored.find("vacmAccess "), std::string::npos) << stored;
}

} // namespace
