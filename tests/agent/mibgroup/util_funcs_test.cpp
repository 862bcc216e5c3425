// The matchers and text routines of old-style modules, and the version
// group's write methods, alone and through the agent engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/oid.h>

#include "../helpers/agent_harness.h"
#include "agent_daemon.h"
#include "mibgroup/util_funcs/util_funcs_internal.h"

namespace {

using vlagent::Oid;

// Tables of cases call the matchers and text routines directly and compare the return code with
// what they leave in the caller's buffers. The two write methods leave their effect in agent-wide
// state, the exec cache time and the reconfigure flag, which the tests read back. Two fixtures
// then register old-style handlers built on the same matchers, so that a request travels through
// the engine to the handler, the matcher and, for a SET, the write method.
constexpr oid kMax = 4294967295u;

// Zeroes the entry and fills in just its name and length, so type, magic and handler stay empty.
// The caller keeps the name within the entry's array and its length within a u_char.
varlune_old_api_var variable(const Oid &at) {
    varlune_old_api_var v{};
    v.namelen = static_cast<u_char>(at.size());
    std::memcpy(v.name, at.data(), at.size() * sizeof(oid));
    return v;
}

// Serves both matcher tests. A max of -1 means rows without an upper limit, the scalar test does
// not use max, and answer stays empty where a miss is expected.
struct MatchCase {
    const char *what;
    Oid asked;
    int exact;
    int max;
    bool matches;
    Oid answer;
};

// The registered name that the cases extend: {1, 3, 6, 9, 0} is its scalar instance and {1, 3, 6,
// 9, 2} its row 2.
const Oid kBase = {1, 3, 6, 9};

// An exact request has to equal the name with .0 appended, while a next request has to sort before
// it. So {1, 3, 6} finds the instance, but {1, 3, 6, 10} and the instance itself do not.
TEST(HeaderGeneric, MatchesTheScalarInstanceOnlyWhereARequestFindsIt) {
    const std::vector<MatchCase> cases = {
        {"exact instance", {1, 3, 6, 9, 0}, 1, 0, true, {1, 3, 6, 9, 0}},
        {"exact object without .0", {1, 3, 6, 9}, 1, 0, false, {}},
        {"exact below the instance", {1, 3, 6, 9, 0, 1}, 1, 0, false, {}},
        {"next from the object", {1, 3, 6, 9}, 0, 0, true, {1, 3, 6, 9, 0}},
        {"next from before", {1, 3, 6}, 0, 0, true, {1, 3, 6, 9, 0}},
        {"next from the instance", {1, 3, 6, 9, 0}, 0, 0, false, {}},
        {"next from after", {1, 3, 6, 10}, 0, 0, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto v = variable(kBase);
        // The matcher writes its answer over the request, and the answer may be longer: {1, 3, 6}
        // has three sub-identifiers and comes back with five. The buffer therefore has the full
        // OID length.
        oid name[VARLUNE_MAX_OID_LEN] = {};
        std::memcpy(name, c.asked.data(), c.asked.size() * sizeof(oid));
        size_t len = c.asked.size();
        // The 99 and the non-null write method below are marks that a match must overwrite, with 4
        // and nullptr. Starting from those results would hide a matcher that never sets them.
        size_t var_len = 99;
        WriteMethod *wm = reinterpret_cast<WriteMethod *>(&agent_restart_write);
        const int rc = header_generic(&v, name, &len, c.exact, &var_len, &wm);
        EXPECT_EQ(rc, c.matches ? 0 : -1);
        if (c.matches) {
            EXPECT_EQ(Oid(name, name + len), c.answer);
            EXPECT_EQ(var_len, 4u);
            EXPECT_EQ(wm, nullptr);
        } else {
            EXPECT_EQ(Oid(name, name + len), c.asked) << "a miss leaves the name";
        }
    }
}

// A next request gets the lowest row that sorts after it. {1, 3, 6, 9, 1, 5} lies behind row 1 and
// before row 2, so it yields row 2, and a name at or before the column yields row 1. Row 0 is no
// instance, yet a walk may start from it.
TEST(HeaderSingleIndexTable, WalksRowsOneToMaxAndStopsAtTheEnd) {
    const std::vector<MatchCase> cases = {
        {"next from the column", {1, 3, 6, 9}, 0, 3, true, {1, 3, 6, 9, 1}},
        {"next from before", {1, 3, 5, 7, 7}, 0, 3, true, {1, 3, 6, 9, 1}},
        {"next from row 1", {1, 3, 6, 9, 1}, 0, 3, true, {1, 3, 6, 9, 2}},
        {"next from row 2", {1, 3, 6, 9, 2}, 0, 3, true, {1, 3, 6, 9, 3}},
        {"next from the last row", {1, 3, 6, 9, 3}, 0, 3, false, {}},
        {"next from below row 1", {1, 3, 6, 9, 1, 5}, 0, 3, true, {1, 3, 6, 9, 2}},
        {"next from row 0", {1, 3, 6, 9, 0}, 0, 3, true, {1, 3, 6, 9, 1}},
        {"next from past the table", {1, 3, 6, 10}, 0, 3, false, {}},
        {"exact row 2", {1, 3, 6, 9, 2}, 1, 3, true, {1, 3, 6, 9, 2}},
        {"exact row 0", {1, 3, 6, 9, 0}, 1, 3, false, {}},
        {"exact past max", {1, 3, 6, 9, 4}, 1, 3, false, {}},
        {"exact too long", {1, 3, 6, 9, 2, 1}, 1, 3, false, {}},
        {"exact without index", {1, 3, 6, 9}, 1, 3, false, {}},
        {"unbounded exact largest", {1, 3, 6, 9, kMax}, 1, -1, true, {1, 3, 6, 9, kMax}},
        {"unbounded next from one before the largest",
         {1, 3, 6, 9, kMax - 1},
         0,
         -1,
         true,
         {1, 3, 6, 9, kMax}},
        // Answering the asked OID again would keep a walker there for good.
        {"unbounded next from the largest", {1, 3, 6, 9, kMax}, 0, -1, false, {}},
        {"unbounded next from below the largest", {1, 3, 6, 9, kMax, 2}, 0, -1, false, {}},
        {"bounded next from the largest", {1, 3, 6, 9, kMax}, 0, 3, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto v = variable(kBase);
        oid name[VARLUNE_MAX_OID_LEN] = {};
        std::memcpy(name, c.asked.data(), c.asked.size() * sizeof(oid));
        size_t len = c.asked.size();
        size_t var_len = 99;
        WriteMethod *wm = reinterpret_cast<WriteMethod *>(&agent_restart_write);
        const int rc = header_single_index_table(&v, name, &len, c.exact, &var_len, &wm, c.max);
        EXPECT_EQ(rc, c.matches ? 0 : -1);
        if (c.matches) {
            EXPECT_EQ(Oid(name, name + len), c.answer);
            EXPECT_EQ(var_len, 4u);
            EXPECT_EQ(wm, nullptr);
        } else {
            // A miss has to clear the 99 here, whereas the scalar test checks that the name is
            // untouched and says nothing of the length.
            EXPECT_EQ(var_len, 0u);
        }
    }
}

// The result is the number of sub-identifiers stored, or -1 when a number exceeds 32 bits or the
// text has more numbers than slots. Parsing ends quietly at any other character, so "1.3 6" counts
// two.
TEST(ParseDottedOid, StaysWithinItsBuffer) {
    std::string thirty, thirty_one;
    for (int i = 1; i <= 31; ++i) {
        std::string &to = i <= 30 ? thirty : thirty_one;
        to += '.';
        to += std::to_string(i);
    }
    // Until this line the string holds just ".31", because the loop sent 1 to 30 to the other one.
    // Joined, it has one number more than the buffer has slots.
    thirty_one = thirty + thirty_one;
    struct Case {
        const char *what;
        std::string text;
        int count;
        // Left empty where the numbers are not compared. The cases that expect -1 are among them,
        // so their count does not serve as an end offset below.
        Oid parsed;
    };
    const std::vector<Case> cases = {
        {"leading dot", ".1.3.6.1", 4, {1, 3, 6, 1}},
        {"no leading dot", "1.3.6", 3, {1, 3, 6}},
        {"stops at a non-digit", "1.3 6", 2, {1, 3}},
        {"largest sub-identifier", ".4294967295", 1, {kMax}},
        {"sub-identifier past 32 bits", ".4294967296", -1, {}},
        {"empty", "", 0, {}},
        {"thirty into thirty", thirty, 30, {}},
        {"thirty-one into thirty", thirty_one, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A guard word behind the thirty slots shows a write past them.
        struct {
            oid slots[EXTENSIBLE_MIBOID_MAX];
            // It has the slots' own type and so follows them without padding: a thirty-first
            // number would land exactly here.
            oid guard;
        } buf{};
        buf.guard = 0xdeadbeef;
        const int n = parse_dotted_oid(c.text.c_str(), buf.slots, EXTENSIBLE_MIBOID_MAX);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(buf.guard, 0xdeadbeefu);
        if (!c.parsed.empty()) {
            EXPECT_EQ(Oid(buf.slots, buf.slots + n), c.parsed);
        }
        if (c.count == 30) {
            // The count alone would not show that the thirtieth number was really stored in the
            // last slot.
            EXPECT_EQ(buf.slots[29], 30u);
        }
    }
    oid one[1];
    // A null text counts as an empty one and gives 0, not the -1 of refused text.
    EXPECT_EQ(parse_dotted_oid(nullptr, one, 1), 0);
}

TEST(FormatOidDotted, EverySubIdentifierWithItsDot) {
    // The function is given no buffer size, so the caller provides the room. A dot and ten digits
    // make at most 11 characters for a 32-bit number, so four of them and the terminator need 45.
    char text[64];
    const oid name[] = {1, 3, 0, kMax};
    format_oid_dotted(text, name, 4);
    EXPECT_STREQ(text, ".1.3.0.4294967295");
    // The buffer still holds the previous text, so this fails unless an empty name writes a
    // terminator.
    format_oid_dotted(text, name, 0);
    EXPECT_STREQ(text, "");
}

// Fields count from 1, -1 asks for the last one, and 0, other negative numbers and numbers past
// the end give null. Blanks, tabs and the newline separate words, however many stand together.
TEST(LineFieldAt, FindsTheNthAndTheLastWord) {
    const char *line = "  root  123 \t/usr/sbin/cron  -f\n";
    struct Case {
        int n;
        const char *starts; // null: no word
    };
    const std::vector<Case> cases = {
        {1, "root"}, {2, "123"},   {3, "/usr/sbin/cron"}, {4, "-f"},
        {-1, "-f"},  {5, nullptr}, {0, nullptr},          {-2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        const char *got = line_field_at(line, c.n);
        if (!c.starts) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        // The result points into the line and the word is not terminated there, so just the
        // expected length is compared.
        EXPECT_EQ(std::strncmp(got, c.starts, std::strlen(c.starts)), 0) << got;
        EXPECT_TRUE(got >= line && got < line + std::strlen(line));
    }
    EXPECT_EQ(line_field_at("   \n", -1), nullptr);
    EXPECT_EQ(line_field_at(nullptr, 1), nullptr);
}

// Log lines with their priorities.
struct PriorityLog {
    std::vector<std::pair<int, std::string>> lines;
    varlune_log_handler *handler;
    // The log callback keeps a pointer to this object, so the object must stay at its address
    // until the destructor has unregistered it. LOG_DEBUG lets the lowest priority through as
    // well.
    PriorityLog() {
        handler = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~PriorityLog() {
        // Names the same function and client pointer as the registration, so that no later log
        // line reaches an object that is gone.
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler);
    }
    // The library passes the log message as server argument and the registered object as client
    // argument. The text is copied into a string and outlives the call.
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        static_cast<PriorityLog *>(client)->lines.emplace_back(m->priority, m->msg);
        return 0;
    }
};

TEST(VersionWriteMethods, RefuseNonIntegersAndActOnlyOnACommittedOne) {
    struct Case {
        const char *what;
        WriteMethod *method;
    };
    for (const Case c :
         {Case{"exec cache", exec_cache_clear_write}, Case{"restart", agent_restart_write}}) {
        SCOPED_TRACE(c.what);
        // A fresh log for each method lets the size check below count that method's lines alone.
        PriorityLog log;
        u_char text[] = "1";
        EXPECT_EQ(c.method(MODE_SET_COMMIT, text, ASN_OCTET_STR, 1, nullptr, nullptr, 0),
                  SNMP_ERR_WRONGTYPE);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0],
                  std::make_pair(int{LOG_NOTICE}, std::string("Wrong type != int\n")));
    }
    int32_t one = 1, two = 2;
    auto *v1 = reinterpret_cast<u_char *>(&one);
    auto *v2 = reinterpret_cast<u_char *>(&two);

    // 1234 is an arbitrary non-zero start. The action phase with 1 and the commit of 2 must both
    // keep it, and the commit of 1 sets it to 0.
    varlune::agent::exec_cache_time = 1234;
    EXPECT_EQ(exec_cache_clear_write(MODE_SET_ACTION, v1, ASN_INTEGER, 4, nullptr, nullptr, 0), 0);
    EXPECT_EQ(exec_cache_clear_write(MODE_SET_COMMIT, v2, ASN_INTEGER, 4, nullptr, nullptr, 0), 0);
    EXPECT_EQ(varlune::agent::exec_cache_time, 1234);
    EXPECT_EQ(exec_cache_clear_write(MODE_SET_COMMIT, v1, ASN_INTEGER, 4, nullptr, nullptr, 0), 0);
    EXPECT_EQ(varlune::agent::exec_cache_time, 0);

    // Committing 1 is left to the request test further down, because it would raise the flag that
    // has to stay down here.
    EXPECT_FALSE(varlune::agent::reconfigure_requested());
    EXPECT_EQ(agent_restart_write(MODE_SET_ACTION, v1, ASN_INTEGER, 4, nullptr, nullptr, 0), 0);
    EXPECT_EQ(agent_restart_write(MODE_SET_COMMIT, v2, ASN_INTEGER, 4, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(varlune::agent::reconfigure_requested());
}

// The restart variable as the version group registers it: an old-style
// scalar whose write method is agent_restart_write.
u_char *var_restart(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                    WriteMethod **write_method) {
    // Static, because the caller reads the value through the returned pointer after the handler
    // has returned. A read answers 0.
    static int32_t zero = 0;
    // The match resets the write method to null, so the handler may set its own only afterwards.
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    *write_method = agent_restart_write;
    return reinterpret_cast<u_char *>(&zero);
}

const Oid kVersion = {1, 3, 6, 1, 4, 1, 99992, 100};

class RestartVariable : public vlagent::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        // The entries have room for one sub-identifier, so the array is cast to the general type
        // and its real entry size is passed along for stepping through it.
        static VARLUNE_OLD_API_VAR_DECL(1)
            vars[] = {{12, ASN_INTEGER, 0x2 /* read-write */, var_restart, 1, {12}}};
        ASSERT_EQ(register_old_api_variables(
                      "restart_test", reinterpret_cast<varlune_old_api_var *>(vars), sizeof vars[0],
                      1, kVersion.data(), kVersion.size(), 127, 0, 0, nullptr, nullptr, 0),
                  MIB_REGISTERED_OK);
    }
};

TEST_F(RestartVariable, AStringIsWrongTypeAndOneAsksForAReadWithoutASignal) {
    const Oid instance = vlagent::with(kVersion, {12, 0});
    {
        PriorityLog log;
        const auto a = set({{instance, vlagent::text("1")}});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, SNMP_ERR_WRONGTYPE);
        bool logged = false;
        // The engine may log lines of its own during the request, so the line is searched for
        // instead of being expected at a fixed place.
        for (const auto &l : log.lines)
            logged |= l == std::make_pair(int{LOG_NOTICE}, std::string("Wrong type != int\n"));
        EXPECT_TRUE(logged);
        // Has to be checked before the second SET, which raises the flag.
        EXPECT_FALSE(varlune::agent::reconfigure_requested());
    }
    const auto a = set({{instance, vlagent::integer(1)}});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, SNMP_ERR_NOERROR);
    // This process is still here to see the flag that the main loop acts on.
    EXPECT_TRUE(varlune::agent::reconfigure_requested());
}

// An old-style one-index table as extTable answers: rows 1 to 3 of one
// column, and a second table whose rows are unbounded but whose values only
// exist at 4294967294 and 4294967295.
u_char *var_rows(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                 WriteMethod **write_method) {
    static int32_t value;
    const int max = vp->magic == 1 ? 3 : -1;
    // A next request at or before the column would otherwise start at row 1 and walk through some
    // four billion rows.
    if (vp->magic == 2 && !exact && snmp_oid_compare(name, *length, vp->name, vp->namelen) <= 0) {
        // Starts the unbounded table near its end.
        std::memcpy(name, vp->name, vp->namelen * sizeof(oid));
        // One row before the first wanted one: the matcher advances from 4294967293 to 4294967294.
        name[vp->namelen] = kMax - 2;
        *length = vp->namelen + 1u;
    }
    if (header_single_index_table(vp, name, length, exact, var_len, write_method, max) != 0)
        return nullptr;
    // After a match the last sub-identifier is the row. The remainder keeps large rows within an
    // int32_t: 4294967295 gives 295.
    value = static_cast<int32_t>(name[*length - 1] % 1000);
    return reinterpret_cast<u_char *>(&value);
}

const Oid kRows = {1, 3, 6, 1, 4, 1, 99992, 8};

class OneIndexTable : public vlagent::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        // The first number of each entry is the magic that var_rows tests: 1 selects the column
        // limited to three rows, 2 the unbounded one.
        static VARLUNE_OLD_API_VAR_DECL(1) vars[] = {{1, ASN_INTEGER, 0x1, var_rows, 1, {1}},
                                                     {2, ASN_INTEGER, 0x1, var_rows, 1, {2}}};
        ASSERT_EQ(register_old_api_variables(
                      "rows_test", reinterpret_cast<varlune_old_api_var *>(vars), sizeof vars[0], 2,
                      kRows.data(), kRows.size(), 127, 0, 0, nullptr, nullptr, 0),
                  MIB_REGISTERED_OK);
    }
};

TEST_F(OneIndexTable, AWalkVisitsEachRowOnceAndEnds) {
    using vlagent::with;
    // The harness's walk fails the test when an answer does not move on.
    EXPECT_EQ(walk(kRows),
              (std::vector<Oid>{with(kRows, {1, 1}), with(kRows, {1, 2}), with(kRows, {1, 3}),
                                with(kRows, {2, kMax - 1}), with(kRows, {2, kMax})}));
    // Row 4 is past the maximum, so the exact match misses and the variable carries an exception
    // value.
    const auto a = get({with(kRows, {1, 4})});
    ASSERT_TRUE(a.answered);
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
}

} // namespace
