// The baby-steps helper and its multiplexer: which steps each agent mode
// runs, what a failing step ends, and what later phases skip because of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/snmp_errors.h>

namespace {

// The module behind the multiplexer: every step records its name; one step
// may fail, by result or by an error set on the request.
struct Module {
    std::vector<std::string> steps;
    int fail_mode = -1000;
    int fail_result = 0;  // returned by the failing step
    int fail_request = 0; // set on its request
    std::vector<const void *> data_seen;
};

template <const char *Name>
int step(varlune_mib_handler *h, varlune_handler_registration *,
         varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    auto *m = static_cast<Module *>(h->myvoid);
    m->steps.emplace_back(Name);
    m->data_seen.push_back(h->myvoid);
    if (reqinfo->mode != m->fail_mode)
        return SNMP_ERR_NOERROR;
    if (m->fail_request != 0)
        varlune_request_set_error(requests, m->fail_request);
    return m->fail_result;
}

constexpr char pre[] = "pre_request", lookup[] = "object_lookup", get[] = "get_values",
               check[] = "check_value", create[] = "row_create", usetup[] = "undo_setup",
               set[] = "set_value", consist[] = "check_consistency", commit[] = "commit",
               uset[] = "undo_set", ucleanup[] = "undo_cleanup", ucommit[] = "undo_commit",
               irrev[] = "irreversible_commit", post[] = "post_request";

using Steps = std::vector<std::string>;

struct BabySteps : ::testing::Test {
    const oid root[4] = {1, 3, 6, 98};
    Module module;
    varlune_baby_steps_access_methods methods{
        step<pre>,      step<lookup>,  step<get>,     step<check>,  step<create>,
        step<usetup>,   step<set>,     step<consist>, step<commit>, step<uset>,
        step<ucleanup>, step<ucommit>, step<irrev>,   step<post>,   &module};
    varlune_handler_registration *reg = nullptr;
    varlune_agent_request_info reqinfo{};
    varlune_varbind vb{};
    varlune_request_info request{};

    void SetUp() override {
        request.agent_req_info = &reqinfo;
        request.requestvb = &vb;
    }
    void TearDown() override { varlune_registration_free(reg); }

    void build(uint32_t mask, varlune_baby_steps_access_methods *table) {
        reg = varlune_registration_create("babies", nullptr, root, 4,
                                          REG_READ_WRITE | REG_CAN_BABY_STEP);
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(varlune_inject_handler(reg, varlune_baby_steps_mux_handler_get(table), nullptr),
                  0);
        ASSERT_EQ(varlune_inject_handler(reg, varlune_baby_steps_handler_get(mask), nullptr), 0);
    }

    // One agent pass; the mode the chain leaves behind must be the pass's.
    int pass(int mode) {
        reqinfo.mode = mode;
        module.steps.clear();
        const int rc = varlune_call_handlers(reg, &reqinfo, &request);
        EXPECT_EQ(reqinfo.mode, mode);
        return rc;
    }
};

TEST_F(BabySteps, ReadsRunTheOriginalModeBetweenTheRequestSteps) {
    build(0, &methods);
    for (int mode : {MODE_GET, MODE_GETNEXT}) {
        EXPECT_EQ(pass(mode), 0);
        EXPECT_EQ(module.steps, (Steps{pre, lookup, get, post})) << mode;
    }
    for (const void *seen : module.data_seen)
        EXPECT_EQ(seen, &module) << "the method sees the module's data as myvoid";
    EXPECT_EQ(varlune_find_handler_by_name(reg, "baby_steps_mux")->myvoid, &methods);
}

// A SET as the dispatcher drives it: the phases in order until one fails,
// then FREE (failure before ACTION) or UNDO (failure in ACTION). Each case
// names the step that fails and how, and the steps each phase ran.
TEST_F(BabySteps, SetPhasesStopAtTheFailingStepAndCleanUpOnlyWhatRan) {
    struct Phase {
        int mode;
        Steps steps;
    };
    struct Case {
        const char *what;
        int fail_mode, fail_result, fail_request;
        std::vector<Phase> phases;
        int failing_rc; // of the phase that fails
    };
    const Case cases[] = {
        {"check_value sets wrongValue: RESERVE1 ends, FREE has no undo to clean",
         MODE_BSTEP_CHECK_VALUE,
         0,
         SNMP_ERR_WRONGVALUE,
         {{MODE_SET_RESERVE1, {pre, lookup, create, check}}, {MODE_SET_FREE, {post}}},
         SNMP_ERR_WRONGVALUE},
        {"object_lookup returns noCreation: row_create and check_value never run",
         MODE_BSTEP_OBJECT_LOOKUP,
         SNMP_ERR_NOCREATION,
         0,
         {{MODE_SET_RESERVE1, {pre, lookup}}, {MODE_SET_FREE, {post}}},
         SNMP_ERR_NOCREATION},
        {"undo_setup fails: FREE cleans up the undo it began",
         MODE_BSTEP_UNDO_SETUP,
         SNMP_ERR_RESOURCEUNAVAILABLE,
         0,
         {{MODE_SET_RESERVE1, {pre, lookup, create, check}},
          {MODE_SET_RESERVE2, {usetup}},
          {MODE_SET_FREE, {ucleanup, post}}},
         SNMP_ERR_RESOURCEUNAVAILABLE},
        {"set_value fails: UNDO has no commit to undo",
         MODE_BSTEP_SET_VALUE,
         SNMP_ERR_COMMITFAILED,
         0,
         {{MODE_SET_RESERVE1, {pre, lookup, create, check}},
          {MODE_SET_RESERVE2, {usetup}},
          {MODE_SET_ACTION, {set}},
          {MODE_SET_UNDO, {uset, ucleanup, post}}},
         SNMP_ERR_COMMITFAILED},
        {"check_consistency fails before commit: UNDO has no commit to undo",
         MODE_BSTEP_CHECK_CONSISTENCY,
         0,
         SNMP_ERR_INCONSISTENTVALUE,
         {{MODE_SET_RESERVE1, {pre, lookup, create, check}},
          {MODE_SET_RESERVE2, {usetup}},
          {MODE_SET_ACTION, {set, consist}},
          {MODE_SET_UNDO, {uset, ucleanup, post}}},
         SNMP_ERR_INCONSISTENTVALUE},
        {"every step succeeds: COMMIT finishes",
         -1000,
         0,
         0,
         {{MODE_SET_RESERVE1, {pre, lookup, create, check}},
          {MODE_SET_RESERVE2, {usetup}},
          {MODE_SET_ACTION, {set, consist, commit}},
          {MODE_SET_COMMIT, {irrev, ucleanup, post}}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(0, &methods);
        module.fail_mode = c.fail_mode;
        module.fail_result = c.fail_result;
        module.fail_request = c.fail_request;
        request.status = 0;
        for (size_t i = 0; i < c.phases.size(); ++i) {
            const Phase &p = c.phases[i];
            const int rc = pass(p.mode);
            const bool failing = i + 2 == c.phases.size() && c.failing_rc != 0;
            EXPECT_EQ(rc, failing ? c.failing_rc : 0) << "mode " << p.mode;
            EXPECT_EQ(module.steps, p.steps) << "mode " << p.mode;
        }
        varlune_registration_free(reg);
        reg = nullptr;
    }
}

TEST_F(BabySteps, UndoAfterACompletedCommitStepUndoesIt) {
    build(0, &methods);
    ASSERT_EQ(pass(MODE_SET_RESERVE1), 0);
    ASSERT_EQ(pass(MODE_SET_RESERVE2), 0);
    ASSERT_EQ(pass(MODE_SET_ACTION), 0);
    // Another module's failure sends this one to UNDO after its commit.
    EXPECT_EQ(pass(MODE_SET_UNDO), 0);
    EXPECT_EQ(module.steps, (Steps{ucommit, uset, ucleanup, post}));
}

TEST_F(BabySteps, FinishingPhasesRunEveryStepDespiteRequestErrors) {
    build(0, &methods);
    ASSERT_EQ(pass(MODE_SET_RESERVE1), 0);
    ASSERT_EQ(pass(MODE_SET_RESERVE2), 0);
    ASSERT_EQ(pass(MODE_SET_ACTION), 0);
    module.fail_mode = MODE_BSTEP_IRREVERSIBLE_COMMIT;
    module.fail_request = SNMP_ERR_COMMITFAILED;
    EXPECT_EQ(pass(MODE_SET_COMMIT), 0);
    EXPECT_EQ(module.steps, (Steps{irrev, ucleanup, post}));
}

TEST_F(BabySteps, AStepOutsideTheMaskIsSkipped) {
    build(BABY_STEP_ALL & ~BABY_STEP_CHECK_VALUE, &methods);
    EXPECT_EQ(pass(MODE_SET_RESERVE1), 0);
    EXPECT_EQ(module.steps, (Steps{pre, lookup, create}));
    auto *modes = static_cast<varlune_baby_steps_modes *>(
        varlune_find_handler_data_by_name(reg, "baby_steps"));
    EXPECT_EQ(modes->completed & BABY_STEP_CHECK_VALUE, 0u);
    EXPECT_NE(modes->completed & BABY_STEP_ROW_CREATE, 0u);
}

TEST_F(BabySteps, ClonedChainsShareTheCompletedSteps) {
    build(0, &methods);
    ASSERT_EQ(pass(MODE_SET_RESERVE1), 0);
    ASSERT_EQ(pass(MODE_SET_RESERVE2), 0);
    varlune_handler_registration *copy = varlune_registration_clone(reg);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(varlune_find_handler_data_by_name(copy, "baby_steps"),
              varlune_find_handler_data_by_name(reg, "baby_steps"));
    varlune_registration_free(reg);
    reg = copy; // the shared record outlives the original chain
    EXPECT_EQ(pass(MODE_SET_FREE), 0);
    EXPECT_EQ(module.steps, (Steps{ucleanup, post}));
}

TEST_F(BabySteps, MultiplexerWithoutMethodsOrMethodAnswersGenErr) {
    build(0, nullptr);
    EXPECT_EQ(pass(MODE_GET), SNMP_ERR_GENERR);
    varlune_registration_free(reg);

    varlune_baby_steps_access_methods partial{};
    partial.pre_request = step<pre>;
    partial.my_access_void = &module;
    build(0, &partial);
    EXPECT_EQ(pass(MODE_GET), SNMP_ERR_GENERR);
    EXPECT_EQ(module.steps, (Steps{pre})) << "object_lookup has no method: the steps end there";
}

} // namespace
