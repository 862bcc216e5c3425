// The instance helper and the typed single-instance registrations, asked
// through the agent engine.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "agent_harness.h"

namespace {

using namespace vlagent;

const Oid kX = {1, 3, 6, 1, 4, 1, 99990, 1};

// Answers GET with noSuchInstance, as a module whose row has gone does.
int vanished(varlune_mib_handler *, varlune_handler_registration *,
             varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode == MODE_GET)
        varlune_request_set_error(requests, SNMP_NOSUCHINSTANCE);
    return SNMP_ERR_NOERROR;
}

class Instance : public AgentTest {
  protected:
    int32_t value_ = 17;
    int32_t next_ = 5;
    int32_t gone_ = 1;

    void SetUp() override {
        AgentTest::SetUp();
        const Oid x0 = with(kX, {0});
        const Oid gone = with(kX, {1, 0});
        const Oid next = with(kX, {2, 0});
        ASSERT_EQ(varlune_instance_register_int("x", x0.data(), x0.size(), &value_, nullptr), 0);
        ASSERT_EQ(
            varlune_instance_register_int_ro("gone", gone.data(), gone.size(), &gone_, vanished),
            0);
        ASSERT_EQ(
            varlune_instance_register_int_ro("next", next.data(), next.size(), &next_, nullptr), 0);
    }
};

TEST_F(Instance, AnswersOnlyForItsOwnName) {
    struct Case {
        const char *what;
        int command;
        Oid name;
        Value value;
        int errstat;
        Oid answer_name;
        u_char answer_type;
    };
    const Case cases[] = {
        {"GET X.0", SNMP_MSG_GET, with(kX, {0}), {}, 0, with(kX, {0}), ASN_INTEGER},
        {"GET X.0.1", SNMP_MSG_GET, with(kX, {0, 1}), {}, 0, with(kX, {0, 1}), SNMP_NOSUCHINSTANCE},
        {"GETNEXT X", SNMP_MSG_GETNEXT, kX, {}, 0, with(kX, {0}), ASN_INTEGER},
        // X.0 itself is past: the next registration answers, and the one
        // whose module has no value is passed over, not reported.
        {"GETNEXT X.0", SNMP_MSG_GETNEXT, with(kX, {0}), {}, 0, with(kX, {2, 0}), ASN_INTEGER},
        {"SET X.0.1", SNMP_MSG_SET, with(kX, {0, 1}), integer(3), SNMP_ERR_NOCREATION,
         with(kX, {0, 1}), ASN_INTEGER},
        {"SET read-only", SNMP_MSG_SET, with(kX, {2, 0}), integer(3), SNMP_ERR_NOTWRITABLE,
         with(kX, {2, 0}), ASN_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(c.command, {{c.name, c.value}});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, c.errstat);
        EXPECT_EQ(a.errindex, c.errstat != 0 ? 1 : 0);
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].name, c.answer_name);
        EXPECT_EQ(a.vbs[0].value.type, c.answer_type);
    }
    EXPECT_EQ(value_, 17);
    EXPECT_EQ(next_, 5);
}

TEST_F(Instance, SetWritesTheWatchedVariable) {
    const Answer a = set({{with(kX, {0}), integer(-99)}});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, 0);
    EXPECT_EQ(value_, -99);
    const Answer b = get({with(kX, {0})});
    ASSERT_EQ(b.vbs.size(), 1u);
    EXPECT_EQ(as_int(b.vbs[0].value), -99);
}

// Every typed form watches exactly 32 bits with its own type, and only the
// read-write forms take a SET: a guard word behind each variable shows a
// wider write.
TEST_F(Instance, TypedFormsWatchThirtyTwoBits) {
    const std::vector<TypedForm> forms = {
        {"ulong_ro", unsigned_form<varlune_instance_register_ulong_ro>, ASN_UNSIGNED, false},
        {"ulong", unsigned_form<varlune_instance_register_ulong>, ASN_UNSIGNED, true},
        {"uint_ro", unsigned_form<varlune_instance_register_uint_ro>, ASN_UNSIGNED, false},
        {"uint", unsigned_form<varlune_instance_register_uint>, ASN_UNSIGNED, true},
        {"counter_ro", unsigned_form<varlune_instance_register_counter_ro>, ASN_COUNTER, false},
        {"long_ro", signed_form<varlune_instance_register_long_ro>, ASN_INTEGER, false},
        {"long", signed_form<varlune_instance_register_long>, ASN_INTEGER, true},
        {"int_ro", signed_form<varlune_instance_register_int_ro>, ASN_INTEGER, false},
        {"int", signed_form<varlune_instance_register_int>, ASN_INTEGER, true},
        {"read_only_int", signed_form<varlune_register_read_only_int_instance>, ASN_INTEGER, false},
        {"uint_ro_ctx", unsigned_ctx_form<varlune_instance_register_uint_ro_ctx>, ASN_UNSIGNED,
         false},
        {"uint_ctx", unsigned_ctx_form<varlune_instance_register_uint_ctx>, ASN_UNSIGNED, true},
        {"counter_ro_ctx", unsigned_ctx_form<varlune_instance_register_counter_ro_ctx>, ASN_COUNTER,
         false},
        {"long_ro_ctx", signed_ctx_form<varlune_instance_register_long_ro_ctx>, ASN_INTEGER, false},
        {"long_ctx", signed_ctx_form<varlune_instance_register_long_ctx>, ASN_INTEGER, true},
        {"int_ro_ctx", signed_ctx_form<varlune_instance_register_int_ro_ctx>, ASN_INTEGER, false},
        {"int_ctx", signed_ctx_form<varlune_instance_register_int_ctx>, ASN_INTEGER, true},
        {"read_only_int_ctx", signed_ctx_form<varlune_register_read_only_int_instance_context>,
         ASN_INTEGER, false},
    };
    const auto at = [](size_t i) { return with(kX, {10, oid(i), 0}); };
    check_typed_forms(forms, at, at, 100, 0xA5A5A5A5u, -2);
}

} // namespace
