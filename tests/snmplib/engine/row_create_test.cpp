// The state machine, and row creation driven through its states against a
// scripted agent: a server session on the in-process callback transport
// whose callback answers each SET as its script says (or not at all), so
// that every creation method, every failure and every time-out is met and
// the result the caller gets can be checked against what happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_ptr.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Name = std::vector<oid>;

// SNMP error statuses the script answers with.
constexpr int32_t kNoError = 0;
constexpr int32_t kWrongValue = 10;
constexpr int32_t kInconsistentValue = 12;
constexpr int32_t kNotWritable = 17;
// The script's mark for a SET left unanswered.
constexpr int32_t kNoAnswer = -1;

// Columns of the table row being made, index 7.
constexpr oid kNameColumn = 2;
constexpr oid kSizeColumn = 3;
constexpr oid kStatusColumn = 5;
Name column(oid c) {
    return {1, 3, 6, 1, 4, 1, 99999, 1, 1, c, 7};
}

// A SET as the agent saw it: "c2 rs4 c3" is column 2, the row status with
// value 4, column 3, in that order.
std::string describe(const varlune_pdu *pdu) {
    std::string text;
    for (const varlune_varbind *v = pdu->variables; v != nullptr; v = v->next) {
        if (!text.empty())
            text += ' ';
        const oid c = v->name_length >= 2 ? v->name[v->name_length - 2] : 0;
        if (c == kStatusColumn) {
            text += "rs";
            text += v->type == ASN_INTEGER && v->val_len == sizeof(int32_t)
                        ? std::to_string(*v->val.integer)
                        : "?(type " + std::to_string(v->type) + ", length " +
                              std::to_string(v->val_len) + ")";
        } else {
            text += 'c';
            text += std::to_string(c);
        }
    }
    return text;
}

// The agent: answers the n-th SET with the n-th status of its script
// (noError once the script has run out).
struct ScriptedAgent {
    std::vector<int32_t> script;
    std::vector<std::string> sets;

    static int callback(int operation, varlune_session *session, int, varlune_pdu *pdu,
                        void *magic) {
        auto *agent = static_cast<ScriptedAgent *>(magic);
        if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr ||
            pdu->command != SNMP_MSG_SET)
            return 1;
        const size_t n = agent->sets.size();
        agent->sets.push_back(describe(pdu));
        const int32_t status = n < agent->script.size() ? agent->script[n] : kNoError;
        if (status == kNoAnswer)
            return 1;
        varlune_pdu *reply = snmp_clone_pdu(pdu);
        reply->command = SNMP_MSG_RESPONSE;
        reply->errstat = status;
        reply->errindex = status == kNoError ? 0 : 1;
        EXPECT_NE(snmp_send(session, reply), 0);
        return 1;
    }
};

struct SessionCloser {
    void operator()(varlune_session *s) const { snmp_close(s); }
};
using SessionPtr = std::unique_ptr<varlune_session, SessionCloser>;

class RowCreate : public ::testing::Test {
  protected:
    void SetUp() override {
        agent_session_.reset(varlune_callback_open(0, &ScriptedAgent::callback, nullptr, nullptr));
        ASSERT_NE(agent_session_, nullptr);
        agent_session_->callback_magic = &agent_;
        manager_.reset(
            varlune_callback_open(agent_session_->local_port, nullptr, nullptr, nullptr));
        ASSERT_NE(manager_, nullptr);
        // The queries make their PDUs without a version or community.
        manager_->version = SNMP_VERSION_2c;
        varlune_free(manager_->community);
        manager_->community = static_cast<u_char *>(varlune_memdup("private", 7));
        manager_->community_len = 7;
        manager_->timeout = 300000;
    }
    void TearDown() override {
        manager_.reset();
        agent_session_.reset();
    }

    // The row: name, row status, size; the row status at position 1.
    static varlune_varbind *row(u_char status_type = ASN_INTEGER, bool status_value = true) {
        varlune_varbind *list = nullptr;
        const Name name = column(kNameColumn);
        const Name status = column(kStatusColumn);
        const Name size = column(kSizeColumn);
        snmp_varlist_add_variable(&list, name.data(), name.size(), ASN_OCTET_STR, "disk", 4);
        const int32_t zero = 0;
        snmp_varlist_add_variable(&list, status.data(), status.size(), status_type,
                                  status_value ? &zero : nullptr, status_value ? sizeof zero : 0);
        const int32_t megabytes = 512;
        snmp_varlist_add_variable(&list, size.data(), size.size(), ASN_INTEGER, &megabytes,
                                  sizeof megabytes);
        return list;
    }

    ScriptedAgent agent_;
    SessionPtr agent_session_;
    SessionPtr manager_;
};

struct Case {
    const char *what;
    std::vector<int32_t> script;
    std::vector<std::string> sets;
    int result;
};

// Every path of the machine, and what the caller is told at its end.
TEST_F(RowCreate, TriesTheCreationMethodsInTurnAndReportsTheRealOutcome) {
    const std::string all_go = "c2 rs4 c3";
    const std::string all_wait = "c2 rs5 c3";
    const std::vector<Case> cases = {
        {"createAndGo accepted", {kNoError}, {all_go}, 0},
        {"createAndWait with all values, then active",
         {kWrongValue, kNoError, kNoError},
         {all_go, all_wait, "rs1"},
         0},
        {"row status alone, columns together, active",
         {kWrongValue, kInconsistentValue, kNoError, kNoError, kNoError},
         {all_go, all_wait, "rs5", "c2 c3", "rs1"},
         0},
        {"row status alone, columns one by one, active",
         {kWrongValue, kWrongValue, kNoError, kNotWritable, kNoError, kNoError, kNoError},
         {all_go, all_wait, "rs5", "c2 c3", "c2", "c3", "rs1"},
         0},
        {"every creation method refused",
         {kWrongValue, kWrongValue, kInconsistentValue},
         {all_go, all_wait, "rs5"},
         kInconsistentValue},
        {"activation refused",
         {kWrongValue, kNoError, kInconsistentValue},
         {all_go, all_wait, "rs1"},
         kInconsistentValue},
        {"activation after the columns refused",
         {kWrongValue, kWrongValue, kNoError, kNoError, kWrongValue},
         {all_go, all_wait, "rs5", "c2 c3", "rs1"},
         kWrongValue},
        {"a single column refused",
         {kWrongValue, kWrongValue, kNoError, kNotWritable, kNoError, kNotWritable},
         {all_go, all_wait, "rs5", "c2 c3", "c2", "c3"},
         kNotWritable},
        {"time-out at the first SET", {kNoAnswer}, {all_go}, VARLUNE_SM_ABORT},
        {"time-out after a refusal",
         {kWrongValue, kNoAnswer},
         {all_go, all_wait},
         VARLUNE_SM_ABORT},
        {"time-out at the activation",
         {kWrongValue, kNoError, kNoAnswer},
         {all_go, all_wait, "rs1"},
         VARLUNE_SM_ABORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agent_ = ScriptedAgent{c.script, {}};
        EXPECT_EQ(varlune_row_create(manager_.get(), row(), 1), c.result);
        EXPECT_THAT(agent_.sets, ElementsAreArray(c.sets));
    }
}

// A row-status column listed without a value still goes out as a full
// INTEGER: its value is replaced, never written into the short one.
TEST_F(RowCreate, RowStatusWithoutValueGetsAWholeInteger) {
    agent_.script = {kNoError};
    EXPECT_EQ(varlune_row_create(manager_.get(), row(ASN_INTEGER, false), 1), 0);
    EXPECT_THAT(agent_.sets, ElementsAreArray({"c2 rs4 c3"}));
}

// A row status that is not an INTEGER cannot carry a RowStatus value: no
// step sends it, and the caller hears of the failure.
TEST_F(RowCreate, RowStatusOfAnotherTypeIsRefused) {
    EXPECT_EQ(varlune_row_create(manager_.get(), row(ASN_OCTET_STR), 1), -1);
    EXPECT_TRUE(agent_.sets.empty());
}

TEST_F(RowCreate, RowStatusPositionBeyondTheListFails) {
    vltest::CaptureFd err(2);
    EXPECT_EQ(varlune_row_create(manager_.get(), row(), 3), -1);
    EXPECT_TRUE(agent_.sets.empty());
    EXPECT_THAT(err.text(), HasSubstr("varlune_assert (rs_var) != ((void *)0) failed"));
}

TEST_F(RowCreate, MissingSessionOrListIsRefused) {
    vltest::CaptureFd err(2);
    pdutest::VarbindPtr list(row());
    EXPECT_EQ(varlune_row_create(nullptr, list.get(), 1), -1);
    EXPECT_EQ(varlune_row_create(manager_.get(), nullptr, 1), -1);
    EXPECT_THAT(err.text(), HasSubstr("varlune_assert (session) != ((void *)0) failed"));
    EXPECT_THAT(err.text(), HasSubstr("varlune_assert (vars) != ((void *)0) failed"));
    EXPECT_TRUE(agent_.sets.empty());
}

// A small machine of hand-made steps.
struct Machine {
    std::vector<std::string> ran;
    const varlune_sm_step *cleaned_after = nullptr;
    int cleanups = 0;
    std::vector<int> results; // by step, in the order of the steps array

    static Machine *of(varlune_sm_input *input) { return static_cast<Machine *>(input->context); }
    static int run(varlune_sm_input *input, varlune_sm_step *step) {
        Machine *m = of(input);
        m->ran.emplace_back(step->name);
        return m->results[size_t(step->user_int)];
    }
    static int cleanup(varlune_sm_input *input, varlune_sm_step *last) {
        Machine *m = of(input);
        m->cleaned_after = last;
        ++m->cleanups;
        return 0;
    }
};

TEST(StateMachine, ResultsChooseTheBranchAndAbortEndsTheRun) {
    struct Row {
        const char *what;
        std::vector<int> results; // of steps a, b, c
        std::vector<std::string> ran;
        int result;
    };
    // a: success to b, error to c; b: success ends, error to c; c ends.
    const Row rows[] = {
        {"success path", {0, 0, 9}, {"a", "b"}, 0},
        {"error branches", {3, 9, 0}, {"a", "c"}, 0},
        {"error after success", {0, 5, 7}, {"a", "b", "c"}, 7},
        {"abort at once", {VARLUNE_SM_ABORT, 0, 0}, {"a"}, VARLUNE_SM_ABORT},
        {"abort later", {0, VARLUNE_SM_ABORT, 0}, {"a", "b"}, VARLUNE_SM_ABORT},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Machine m;
        m.results = r.results;
        varlune_sm_step steps[3] = {};
        varlune_sm_step cleanup{"cleanup", 0, &Machine::cleanup, 0, nullptr, nullptr, 0, nullptr};
        steps[0] = {"a", 0, &Machine::run, 0, &steps[1], &steps[2], 0, nullptr};
        steps[1] = {"b", 0, &Machine::run, 0, nullptr, &steps[2], 1, nullptr};
        steps[2] = {"c", 0, &Machine::run, 0, nullptr, nullptr, 2, nullptr};
        varlune_sm_input input{"test", 0, &steps[0], &cleanup, nullptr, &m};
        EXPECT_EQ(varlune_state_machine_run(&input), r.result);
        EXPECT_EQ(m.ran, r.ran);
        EXPECT_EQ(input.steps_run, int32_t(r.ran.size()));
        ASSERT_NE(input.last, nullptr);
        EXPECT_EQ(input.last->name, r.ran.back());
        EXPECT_EQ(input.last->result, r.result);
        EXPECT_EQ(m.cleanups, 1);
        EXPECT_EQ(m.cleaned_after, input.last);
    }
}

TEST(StateMachine, MachinesWithoutWorkRunNoStep) {
    vltest::CaptureFd err(2);
    EXPECT_EQ(varlune_state_machine_run(nullptr), -1);
    Machine m;
    varlune_sm_step cleanup{"cleanup", 0, &Machine::cleanup, 0, nullptr, nullptr, 0, nullptr};
    varlune_sm_input no_first{"empty", 0, nullptr, &cleanup, nullptr, &m};
    EXPECT_EQ(varlune_state_machine_run(&no_first), -1);
    EXPECT_EQ(m.cleanups, 0);
    EXPECT_THAT(err.text(), HasSubstr("varlune_assert"));

    varlune_sm_step idle{"idle", 0, nullptr, 0, nullptr, nullptr, 0, nullptr};
    varlune_sm_input idle_first{"idle", 0, &idle, &cleanup, nullptr, &m};
    EXPECT_EQ(varlune_state_machine_run(&idle_first), -1);
    EXPECT_EQ(idle_first.steps_run, 0);
    EXPECT_EQ(idle_first.last, nullptr);
    EXPECT_EQ(m.cleanups, 1);
    EXPECT_EQ(m.cleaned_after, nullptr);
}

} // namespace
