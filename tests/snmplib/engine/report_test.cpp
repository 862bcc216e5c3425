// Report PDUs: the REPORT that answers each USM failure, and the library
// error code that a received REPORT stands for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_test_support.h"
#include "test_support.h"
#include "engine/v3_stub_model.h"

namespace {

using namespace pdutest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// SetUp registers the stub model under this number and TearDown removes it. The tests below also
// use 44, for a model without a state free function, and 99, which the fixture never registers.
constexpr int32_t kStub = 43;
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};

// A null pointer yields an empty Bytes, so an engine ID that was cleared shows up as a failed
// comparison and no range is built from null.
Bytes octets(const u_char *p, size_t n) {
    return p == nullptr ? Bytes{} : Bytes(p, p + n);
}

class ReportTest : public ::testing::Test {
  protected:
    // The order matters: the stub's counters are cleared before the model is registered, and the
    // engine ID must be set up before it can be read back into local_.
    void SetUp() override {
        v3stub::reset();
        ASSERT_TRUE(v3stub::install(kStub, "stubreport"));
        ASSERT_GT(setup_engineID(nullptr, "report-test"), 0);
        u_char buf[64];
        const size_t len = snmpv3_get_engineID(buf, sizeof buf);
        local_ = Bytes(buf, buf + len);
    }
    // Only kStub is removed here, so a test that registers a further model has to unregister it
    // itself.
    void TearDown() override { secmod_unregister(kStub); }

    // A failed request as the receiving path leaves it.
    PduPtr request() const {
        // The strings and both engine IDs are heap copies, one for each field, because the PDU
        // owns its fields and the report code replaces some of them.
        PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
        pdu->version = SNMP_VERSION_3;
        pdu->reqid = 4711;
        pdu->msgid = 815;
        pdu->securityModel = kStub;
        pdu->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        pdu->securityName = varlune_strdup("bob");
        pdu->securityNameLen = 3;
        // A made-up remote engine ID. The reports must carry the local one instead, so a field
        // that was not replaced fails the comparison with local_.
        const Bytes other = {1, 2, 3, 4, 5, 6};
        pdu->securityEngineID = static_cast<u_char *>(varlune_memdup(other.data(), other.size()));
        pdu->securityEngineIDLen = other.size();
        pdu->contextEngineID = static_cast<u_char *>(varlune_memdup(other.data(), other.size()));
        pdu->contextEngineIDLen = other.size();
        pdu->contextName = varlune_strdup("ctx");
        pdu->contextNameLen = 3;
        snmp_add_null_var(pdu.get(), kSysName, std::size(kSysName));
        // Two varbinds go in so that a report with exactly one proves the old list was replaced,
        // neither kept nor appended to.
        snmp_add_null_var(pdu.get(), kSysName, std::size(kSysName));
        return pdu;
    }

    // The local engine ID as the library reports it, which is what both engine ID fields of a
    // filled report must equal.
    Bytes local_;
};

// Each row ties a failure code to its statistic, to the last part of the counter's name and to the
// security level of the report. Only the time window failure keeps authentication; the other five
// drop to noAuth.
TEST_F(ReportTest, EachUsmFailureFillsItsReport) {
    struct Case {
        int code;
        int32_t statistic;
        oid counter;
        int32_t level;
    } cases[] = {
        {SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL, STAT_USMSTATSUNSUPPORTEDSECLEVELS, 1,
         SNMP_SEC_LEVEL_NOAUTH},
        {SNMPERR_USM_NOTINTIMEWINDOW, STAT_USMSTATSNOTINTIMEWINDOWS, 2, SNMP_SEC_LEVEL_AUTHNOPRIV},
        {SNMPERR_USM_UNKNOWNSECURITYNAME, STAT_USMSTATSUNKNOWNUSERNAMES, 3, SNMP_SEC_LEVEL_NOAUTH},
        {SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS, 4, SNMP_SEC_LEVEL_NOAUTH},
        {SNMPERR_USM_AUTHENTICATIONFAILURE, STAT_USMSTATSWRONGDIGESTS, 5, SNMP_SEC_LEVEL_NOAUTH},
        {SNMPERR_USM_DECRYPTIONERROR, STAT_USMSTATSDECRYPTIONERRORS, 6, SNMP_SEC_LEVEL_NOAUTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        // The model counts the failure before the report is filled.
        snmp_increment_statistic(c.statistic);
        // Read after the increment, because the varbind must carry the value that already includes
        // this failure. Statistics carry over from one row or test to the next, so the value is
        // compared with this reading and not with a constant.
        const uint32_t count = snmp_get_statistic(c.statistic);
        PduPtr pdu = request();
        pdu->security_state = v3stub::new_state();
        // The baseline for the check further down that filling the report frees the state exactly
        // once.
        const int frees = v3stub::control().state_frees;

        // Standard error is captured to show that filling a report for a model that can free its
        // state logs nothing.
        vltest::CaptureFd err(2);
        ASSERT_EQ(snmpv3_fill_report(pdu.get(), c.code), 0);
        EXPECT_THAT(err.text(), IsEmpty());

        EXPECT_EQ(pdu->command, SNMP_MSG_REPORT);
        EXPECT_EQ(pdu->errstat, 0);
        EXPECT_EQ(pdu->errindex, 0);
        EXPECT_EQ(pdu->securityLevel, c.level);
        ASSERT_EQ(snmp_pdu_varbind_count(pdu.get()), 1);
        const varlune_varbind *var = pdu->variables;
        // For the time window row, with counter 2, this gives 1.3.6.1.6.3.15.1.1.2.0: the USM
        // statistics prefix, the counter, and instance 0.
        const oid expected[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, c.counter, 0};
        EXPECT_EQ(snmp_oid_compare(var->name, var->name_length, expected, std::size(expected)), 0);
        EXPECT_EQ(var->type, ASN_COUNTER);
        // This must hold before the next line reads four bytes through the value pointer, so it is
        // an ASSERT.
        ASSERT_EQ(var->val_len, 4u);
        EXPECT_EQ(*var->val.uinteger, count);

        EXPECT_EQ(octets(pdu->securityEngineID, pdu->securityEngineIDLen), local_);
        EXPECT_EQ(octets(pdu->contextEngineID, pdu->contextEngineIDLen), local_);
        // Equal bytes, but two allocations: each field owns its buffer, and a shared one would be
        // released twice when the PDU is freed.
        EXPECT_NE(pdu->securityEngineID, pdu->contextEngineID);
        ASSERT_NE(pdu->contextName, nullptr);
        EXPECT_STREQ(pdu->contextName, "");
        EXPECT_EQ(pdu->contextNameLen, 0u);
        // The pointer must be cleared along with the free, or the PDU would keep a dangling
        // reference to the state.
        EXPECT_EQ(pdu->security_state, nullptr);
        EXPECT_EQ(v3stub::control().state_frees, frees + 1);

        // What identifies the message stays.
        EXPECT_EQ(pdu->reqid, 4711);
        EXPECT_EQ(pdu->msgid, 815);
        EXPECT_STREQ(pdu->securityName, "bob");
        EXPECT_EQ(pdu->securityModel, kStub);
    }
}

// A code without a counter makes the fill return -1 before it changes anything.
// SNMPERR_UNKNOWN_USER_NAME is such a code although its name resembles a USM one: it is what a
// received report maps to, not what a USM failure returns.
TEST_F(ReportTest, CodesWithoutReportLeaveThePduAlone) {
    for (const int code : {SNMPERR_USM_PARSEERROR, SNMPERR_USM_GENERICERROR,
                           SNMPERR_USM_ENCRYPTIONERROR, SNMPERR_UNKNOWN_USER_NAME, 0}) {
        SCOPED_TRACE(code);
        PduPtr pdu = request();
        pdu->security_state = v3stub::new_state();
        // The list head is remembered so that the check compares the pointer itself; a rebuilt
        // list with equal contents would not pass.
        varlune_varbind *vars = pdu->variables;
        EXPECT_EQ(snmpv3_fill_report(pdu.get(), code), -1);
        EXPECT_EQ(pdu->command, SNMP_MSG_GET);
        EXPECT_EQ(pdu->variables, vars);
        EXPECT_EQ(snmp_pdu_varbind_count(pdu.get()), 2);
        EXPECT_STREQ(pdu->contextName, "ctx");
        EXPECT_NE(pdu->security_state, nullptr);
        // The refused fill left the state with the PDU, so the test frees it and clears the field
        // before the PDU goes out of scope.
        v3stub::free_state(pdu->security_state);
        pdu->security_state = nullptr;
    }
    EXPECT_EQ(snmpv3_fill_report(nullptr, SNMPERR_USM_UNKNOWNSECURITYNAME), -1);
}

TEST_F(ReportTest, StateOfAModelThatCannotFreeItIsDroppedWithALogLine) {
    // Model 44 is registered but has no function to free state, while 99 is not registered at all.
    // The two cases differ only in the line that is logged; the report is filled in both.
    ASSERT_TRUE(v3stub::install(44, "stubnofree", {.state_free = false}));
    struct Case {
        int32_t model;
        const char *line;
    } cases[] = {
        {44, "Security Model 44 can't free state references\n"},
        {99, "Can't find security model to free ptr: 99\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        PduPtr pdu = request();
        pdu->securityModel = c.model;
        // A second pointer is kept because the fill clears the field without freeing the state,
        // and the test has to release it afterwards.
        void *state = v3stub::new_state();
        pdu->security_state = state;
        vltest::CaptureFd err(2);
        ASSERT_EQ(snmpv3_fill_report(pdu.get(), SNMPERR_USM_UNKNOWNENGINEID), 0);
        EXPECT_THAT(err.text(), HasSubstr(c.line));
        EXPECT_EQ(pdu->security_state, nullptr);
        v3stub::free_state(state);
    }
    secmod_unregister(44);
}

// Builds a REPORT with a single counter of value 1 under the given name. The value plays no part
// in the mapping tests, which vary the name alone.
PduPtr report_naming(std::vector<oid> name) {
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_REPORT));
    const uint32_t value = 1;
    snmp_pdu_add_variable(pdu.get(), name.data(), name.size(), ASN_COUNTER, &value, sizeof value);
    return pdu;
}

TEST(ReportErrorCode, ReceivedReportsMapToTheirCodes) {
    struct Case {
        std::vector<oid> name;
        int code;
    } cases[] = {
        {{1, 3, 6, 1, 6, 3, 11, 2, 1, 1, 0}, SNMPERR_UNKNOWN_SEC_MODEL},
        {{1, 3, 6, 1, 6, 3, 11, 2, 1, 2, 0}, SNMPERR_INVALID_MSG},
        {{1, 3, 6, 1, 6, 3, 11, 2, 1, 3, 0}, SNMPERR_BAD_VERSION},
        {{1, 3, 6, 1, 6, 3, 11, 2, 1, 4, 0}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 1, 0}, SNMPERR_UNSUPPORTED_SEC_LEVEL},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0}, SNMPERR_NOT_IN_TIME_WINDOW},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 3, 0}, SNMPERR_UNKNOWN_USER_NAME},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0}, SNMPERR_UNKNOWN_ENG_ID},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0}, SNMPERR_AUTHENTICATION_FAILURE},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 6, 0}, SNMPERR_DECRYPTION_ERR},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 7, 0}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 0, 0}, SNMPERR_UNKNOWN_REPORT},
        // The instance is not looked at.
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 9}, SNMPERR_NOT_IN_TIME_WINDOW},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0, 0}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 6, 3, 15, 1, 1, 2}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 6, 3, 12, 1, 4, 0}, SNMPERR_BAD_CONTEXT},
        {{1, 3, 6, 1, 6, 3, 12, 1, 5, 0}, SNMPERR_BAD_CONTEXT},
        {{1, 3, 6, 1, 6, 3, 12, 1, 3, 0}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 6, 3, 12, 1, 5, 0, 0}, SNMPERR_UNKNOWN_REPORT},
        {{1, 3, 6, 1, 2, 1, 1, 5, 0}, SNMPERR_UNKNOWN_REPORT},
    };
    for (const Case &c : cases) {
        PduPtr pdu = report_naming(c.name);
        EXPECT_EQ(snmpv3_report_error_code(pdu.get()), c.code) << testing::PrintToString(c.name);
    }
    // A REPORT without varbinds has no name to look at, and it maps to the same code as an unknown
    // name or a null PDU.
    PduPtr empty(snmp_pdu_create(SNMP_MSG_REPORT));
    EXPECT_EQ(snmpv3_report_error_code(empty.get()), SNMPERR_UNKNOWN_REPORT);
    EXPECT_EQ(snmpv3_report_error_code(nullptr), SNMPERR_UNKNOWN_REPORT);
}

// Only the first varbind counts.
TEST(ReportErrorCode, FirstVarbindDecides) {
    // The second varbind alone would give SNMPERR_NOT_IN_TIME_WINDOW, so the unknown result shows
    // that the search does not go on past the first.
    PduPtr pdu = report_naming({1, 3, 6, 1, 2, 1, 1, 5, 0});
    const oid window[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0};
    const uint32_t value = 1;
    snmp_pdu_add_variable(pdu.get(), window, std::size(window), ASN_COUNTER, &value, sizeof value);
    EXPECT_EQ(snmpv3_report_error_code(pdu.get()), SNMPERR_UNKNOWN_REPORT);
}

} // namespace
