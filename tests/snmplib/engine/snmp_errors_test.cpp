// Library error texts with the pending detail, session error reports,
// error-status texts, statistics counters and the identifier generators.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "engine/session_handle.h"
#include "engine/snmp_ids.h"
#include "test_support.h"

namespace {

// Starts every test with no detail pending: code 0 consumes it.
class ErrorTexts : public ::testing::Test {
  protected:
    // The returned text is thrown away; the call is made only for its side effect on the pending
    // detail.
    void SetUp() override { snmp_api_errstring(0); }
    // A detail left pending outlives the test that set it and would be appended to the next text
    // asked for, so it is dropped here too.
    void TearDown() override { snmp_api_errstring(0); }
};

// Indexed by the negated error code, so the order is part of the expectation: entry 13 is the text
// of code -13, "Bad parse of ASN.1 type", and entry 24 that of -24, "Timeout". Entry 0 is the
// empty text of success. A line put in or taken out in the middle shifts every later code.
const char *const library_messages[] = {
    "",
    "Generic error",
    "Invalid local port",
    "Unknown host",
    "Unknown session",
    "Too long",
    "No socket",
    "Cannot send V2 PDU on V1 session",
    "Cannot send V1 PDU on V2 session",
    "Bad value for non-repeaters",
    "Bad value for max-repetitions",
    "Error building ASN.1 representation",
    "Failure in sendto",
    "Bad parse of ASN.1 type",
    "Bad version specified",
    "Bad source party specified",
    "Bad destination party specified",
    "Bad context specified",
    "Bad community specified",
    "Cannot send noAuth/Priv",
    "Bad ACL definition",
    "Bad Party definition",
    "Session abort failure",
    "Unknown PDU type",
    "Timeout",
    "Failure in recvfrom",
    "Unable to determine contextEngineID",
    "No securityName specified",
    "Unable to determine securityLevel",
    "ASN.1 parse error in message",
    "Unknown security model in message",
    "Invalid message (e.g. msgFlags)",
    "Unknown engine ID",
    "Unknown user name",
    "Unsupported security level",
    "Authentication failure (incorrect password, community or key)",
    "Not in time window",
    "Decryption error",
    "SCAPI general failure",
    "SCAPI sub-system not configured",
    "Key tools not available",
    "Unknown Report message",
    "USM generic error",
    "USM unknown security name (no such user exists)",
    ("USM unsupported security level (this user has not been configured for that level of "
     "security)"),
    "USM encryption error",
    "USM authentication failure (incorrect password or key)",
    "USM parse error",
    "USM unknown engineID",
    "USM not in time window",
    "USM decryption error",
    "MIB not initialized",
    "Value out of range",
    "Sub-id out of range",
    "Bad sub-id in object identifier",
    "Object identifier too long",
    "Bad value name",
    "Bad value notation",
    "Unknown Object Identifier",
    "No PDU in snmp_send",
    "Missing variables in PDU",
    "Bad variable type",
    "Out of memory (malloc failure)",
    "Kerberos related error",
    "Protocol error",
    "OID not increasing",
    "Context probe",
    "Configuration data found but the transport can't be configured",
    "Transport configuration failed",
};

// The table above holds the bare texts, so this relies on the fixture having left no detail
// pending; otherwise the first call, with code 0, would return more than the empty string.
TEST_F(ErrorTexts, EveryLibraryCodeHasItsMessage) {
    // Pins the size of the table, since the loop below takes its end from SNMPERR_MAX and not from
    // the array. When a code is added, the header, the table and this number have to change
    // together, or the index runs past the last entry.
    static_assert(sizeof library_messages / sizeof *library_messages == 69);
    // Library codes are zero or negative and SNMPERR_MAX is the lowest one, so the loop counts
    // down and negates the code to get the index.
    for (int code = 0; code >= SNMPERR_MAX; --code)
        EXPECT_STREQ(snmp_api_errstring(code), library_messages[-code]) << "code " << code;
    // A few of the named constants against their texts.
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_TIMEOUT), "Timeout");
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_SC_GENERAL_FAILURE), "SCAPI general failure");
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_MALLOC), "Out of memory (malloc failure)");
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_TRANSPORT_CONFIG_ERROR),
                 "Transport configuration failed");
}

TEST_F(ErrorTexts, CodesWithoutMessage) {
    // The table ends at entry 68, which makes -69 the first code below the known range.
    EXPECT_STREQ(snmp_api_errstring(-69), "Unknown error: -69");
    EXPECT_STREQ(snmp_api_errstring(5), "Unknown error: 5");
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. It has no
    // positive counterpart either, so a lookup has to check the range before it negates the code.
    EXPECT_STREQ(snmp_api_errstring(-2147483647 - 1), "Unknown error: -2147483648");
}

TEST_F(ErrorTexts, DetailIsConsumedOnce) {
    snmp_set_detail("peer.example");
    // The detail follows the text in parentheses, and this first lookup uses it up: the same code
    // gives the bare text on the next line.
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_TIMEOUT), "Timeout (peer.example)");
    EXPECT_STREQ(snmp_api_errstring(SNMPERR_TIMEOUT), "Timeout");

    snmp_set_detail("lost");
    // Code 0 has an empty text of its own, so only the separating space and the detail in
    // parentheses remain. It still consumes the detail.
    EXPECT_STREQ(snmp_api_errstring(0), " (lost)");
    EXPECT_STREQ(snmp_api_errstring(0), "");

    // Unknown codes leave the detail pending.
    snmp_set_detail("kept");
    EXPECT_STREQ(snmp_api_errstring(-69), "Unknown error: -69");
    EXPECT_STREQ(snmp_api_errstring(5), "Unknown error: 5");
    // The two failed lookups before this one did not use the detail up, so the first code with a
    // text of its own gets it.
    EXPECT_STREQ(snmp_api_errstring(-1), "Generic error (kept)");

    // A newer detail replaces a pending one; null changes nothing.
    snmp_set_detail("old");
    snmp_set_detail("new");
    snmp_set_detail(nullptr);
    // Shows both rules at once: "old" was overwritten rather than joined to "new", and the null
    // call did not clear "new".
    EXPECT_STREQ(snmp_api_errstring(-13), "Bad parse of ASN.1 type (new)");
    snmp_set_detail(nullptr);
    EXPECT_STREQ(snmp_api_errstring(-13), "Bad parse of ASN.1 type");
}

TEST_F(ErrorTexts, DetailIsCutTo191Characters) {
    const std::string long_detail(300, 'x');
    snmp_set_detail(long_detail.c_str());
    // The limit applies to the detail alone: of 300 characters 191 are kept, and the closing
    // parenthesis still follows them.
    EXPECT_EQ(std::string(snmp_api_errstring(-1)), "Generic error (" + std::string(191, 'x') + ")");
}

TEST_F(ErrorTexts, StatusTexts) {
    // Indexed directly by the error-status of a PDU, which counts up from 0, unlike the negative
    // library codes. Pending details play no part in the expected texts.
    const char *const texts[] = {
        "(noError) No Error",
        "(tooBig) Response message would have been too large.",
        "(noSuchName) There is no such variable name in this MIB.",
        "(badValue) The value given has the wrong type or length.",
        "(readOnly) The two parties used do not have access to use the specified SNMP PDU.",
        "(genError) A general failure occured",
        "noAccess",
        "wrongType (The set datatype does not match the data type the agent expects)",
        "wrongLength (The set value has an illegal length from what the agent expects)",
        "wrongEncoding",
        "wrongValue (The set value is illegal or unsupported in some way)",
        ("noCreation (That table does not support row creation or that object can not ever be "
         "created)"),
        "inconsistentValue (The set value is illegal or unsupported in some way)",
        "resourceUnavailable (This is likely a out-of-memory failure within the agent)",
        "commitFailed",
        "undoFailed",
        "authorizationError (access denied to that object)",
        "notWritable (That object does not support modification)",
        "inconsistentName (That object can not currently be created)",
    };
    for (int status = 0; status <= 18; ++status)
        EXPECT_STREQ(snmp_errstring(status), texts[status]) << "status " << status;
    // 18 is the last status with a text; the number is not repeated in the fallback, in contrast
    // to the library texts.
    EXPECT_STREQ(snmp_errstring(19), "Unknown Error");
    EXPECT_STREQ(snmp_errstring(-1), "Unknown Error");
}

class SessionErrors : public ErrorTexts {
  protected:
    // Runs snmp_error on a fresh session holding the two codes and returns the text it makes. On
    // the way it checks that both codes come back unchanged.
    std::string text_of(int library_error, int system_error) {
        varlune_session session{};
        session.s_snmp_errno = library_error;
        session.s_errno = system_error;
        // Start values that no case uses, so an output that was never written shows up as a
        // mismatch.
        int sys = 12345, lib = 12345;
        char *text = nullptr;
        snmp_error(&session, &sys, &lib, &text);
        EXPECT_EQ(sys, system_error);
        EXPECT_EQ(lib, library_error);
        // The text belongs to the caller, so it is copied before it is freed. A null pointer
        // becomes "(null)" to keep it apart from an empty text, which is a valid result.
        std::string out = text ? text : "(null)";
        varlune_free(text);
        return out;
    }
};

TEST_F(SessionErrors, LibraryAndSystemParts) {
    // The library text comes first, and a non-zero system error adds its own text in parentheses.
    // With library error 0 the first part is empty, so ECONNREFUSED gives " (Connection refused)"
    // with its leading space. Codes without a message read "Unknown Error -69" here, not "Unknown
    // error: -69" as from snmp_api_errstring.
    struct {
        int library_error;
        int system_error;
        const char *expected;
    } const cases[] = {
        {SNMPERR_BAD_ADDRESS, 0, "Unknown host"},
        {SNMPERR_BAD_ADDRESS, EACCES, "Unknown host (Permission denied)"},
        {0, ECONNREFUSED, " (Connection refused)"},
        {0, 0, ""},
        {-69, 0, "Unknown Error -69"},
        {7, ENOENT, "Unknown Error 7 (No such file or directory)"},
        {SNMPERR_TIMEOUT, 99999, "Timeout (Unknown Error)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(c.library_error, c.system_error), c.expected)
            << c.library_error << "/" << c.system_error;
}

TEST_F(SessionErrors, DetailRulesMatchTheLibraryText) {
    snmp_set_detail("192.0.2.1");
    // The detail belongs to the library text and therefore stands before the system part. It is
    // gone in the next call.
    EXPECT_EQ(text_of(SNMPERR_BAD_ADDRESS, EACCES), "Unknown host (192.0.2.1) (Permission denied)");
    EXPECT_EQ(text_of(SNMPERR_BAD_ADDRESS, 0), "Unknown host");

    // A library error of 0 or without message does not consume it.
    snmp_set_detail("pending");
    // Differs from snmp_api_errstring(0), which does use the detail up: here it has to survive
    // both calls and appear with the time-out.
    EXPECT_EQ(text_of(0, 0), "");
    EXPECT_EQ(text_of(-69, 0), "Unknown Error -69");
    EXPECT_EQ(text_of(-24, 0), "Timeout (pending)");
}

TEST_F(SessionErrors, OutputsAreOptionalAndTheSessionUnchanged) {
    varlune_session session{};
    session.s_snmp_errno = SNMPERR_TIMEOUT;
    session.s_errno = EINTR;
    // Each output may be null on its own; the second call asks for the library code only.
    snmp_error(&session, nullptr, nullptr, nullptr);
    int lib = 0;
    snmp_error(&session, nullptr, &lib, nullptr);
    EXPECT_EQ(lib, SNMPERR_TIMEOUT);
    // Reporting an error does not reset it, so the same session can be reported again.
    EXPECT_EQ(session.s_snmp_errno, SNMPERR_TIMEOUT);
    EXPECT_EQ(session.s_errno, EINTR);
}

TEST_F(SessionErrors, ThroughTheHandle) {
    varlune_session session{};
    session.s_snmp_errno = SNMPERR_BAD_SESSION;
    snmp_sess_handle_s handle{};
    handle.session = &session;

    // -7 differs from both expected results, so the 0 in sys proves that it was written.
    int sys = -7, lib = -7;
    char *text = nullptr;
    snmp_sess_error(&handle, &sys, &lib, &text);
    EXPECT_EQ(sys, 0);
    EXPECT_EQ(lib, SNMPERR_BAD_SESSION);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Unknown session");
    varlune_free(text);

    // Nothing is stored without a handle or a session.
    sys = lib = -7;
    text = nullptr;
    snmp_sess_error(nullptr, &sys, &lib, &text);
    // The second way to have no session: the handle exists but its pointer is null. The outputs
    // are checked once, after both calls.
    handle.session = nullptr;
    snmp_sess_error(&handle, &sys, &lib, &text);
    EXPECT_EQ(sys, -7);
    EXPECT_EQ(lib, -7);
    EXPECT_EQ(text, nullptr);
}

TEST_F(SessionErrors, LoggedReports) {
    varlune_session session{};
    session.s_snmp_errno = SNMPERR_BAD_ADDRESS;
    session.s_errno = EACCES;
    {
        // Descriptor 2 is standard error. Each report has a capture and a block of its own, and
        // the line is searched for rather than compared, so other output around it does no harm.
        vltest::CaptureFd err(2);
        snmp_sess_perror("wexmor", &session);
        EXPECT_NE(err.text().find("wexmor: Unknown host (Permission denied)\n"), std::string::npos);
    }
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(varlune_sess_log_error(LOG_WARNING, "brisold", &session), 0);
        EXPECT_NE(err.text().find("brisold: Unknown host (Permission denied)\n"),
                  std::string::npos);
    }
    // snmp_perror takes no session and reports the global snmp_errno, so the value is put back
    // afterwards for the tests that follow.
    const int32_t saved = snmp_errno;
    snmp_errno = SNMPERR_BAD_SESSION;
    {
        vltest::CaptureFd err(2);
        snmp_perror("tool");
        EXPECT_NE(err.text().find("tool: Unknown session\n"), std::string::npos);
    }
    snmp_errno = saved;
}

TEST(Statistics, CountAndWrap) {
    // The counters are shared by the whole process; without the reset the absolute values below
    // would depend on earlier tests.
    snmp_clear_statistics();
    EXPECT_EQ(snmp_increment_statistic(STAT_SNMPINPKTS), 1u);
    EXPECT_EQ(snmp_increment_statistic(STAT_SNMPINPKTS), 2u);
    // The increment functions return the new value: 2 + 40 = 42.
    EXPECT_EQ(snmp_increment_statistic_by(STAT_SNMPINPKTS, 40), 42u);
    EXPECT_EQ(snmp_get_statistic(STAT_SNMPINPKTS), 42u);

    // Counters are unsigned 32-bit: adding -1 to 0 gives 4294967295, and one more step wraps back
    // to 0.
    EXPECT_EQ(snmp_increment_statistic_by(STAT_USMSTATSWRONGDIGESTS, -1), 4294967295u);
    EXPECT_EQ(snmp_increment_statistic(STAT_USMSTATSWRONGDIGESTS), 0u);
    // The highest valid id, one below the table size.
    EXPECT_EQ(snmp_increment_statistic(VARLUNE_MAX_STATS - 1), 1u);

    snmp_clear_statistics();
    for (int32_t id = 0; id < VARLUNE_MAX_STATS; ++id)
        EXPECT_EQ(snmp_get_statistic(id), 0u) << id;
}

TEST(Statistics, IdsOutsideTheTableAreIgnored) {
    snmp_clear_statistics();
    EXPECT_EQ(snmp_increment_statistic(VARLUNE_MAX_STATS), 0u);
    EXPECT_EQ(snmp_increment_statistic(-1), 0u);
    EXPECT_EQ(snmp_increment_statistic_by(57, 5), 0u);
    EXPECT_EQ(snmp_get_statistic(-1), 0u);
    EXPECT_EQ(snmp_get_statistic(57), 0u);
    // Return values of 0 alone would not show a stray write, so every counter is read back to see
    // that neither the ones nor the 5 landed in a neighbour.
    for (int32_t id = 0; id < VARLUNE_MAX_STATS; ++id)
        EXPECT_EQ(snmp_get_statistic(id), 0u) << id;
}

class Identifiers : public ::testing::Test {
  protected:
    // The id counters and the 16-bit option are global state that these tests overwrite, so both
    // are saved here and restored in TearDown.
    void SetUp() override {
        for (int which = 0; which < 4; ++which)
            saved[which] = varlune_id_counter_get(which);
        saved_16bit = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_16BIT_IDS);
    }
    void TearDown() override {
        for (int which = 0; which < 4; ++which)
            varlune_id_counter_set(which, saved[which]);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_16BIT_IDS, saved_16bit);
    }
    static void set_16bit(bool on) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_16BIT_IDS, on ? 1 : 0);
    }

    uint32_t saved[4] = {};
    int saved_16bit = 0;
};

using generator = int32_t (*)();
// Pairs each generator with the counter it advances, so that the same cases run against all four.
const struct {
    const char *name;
    int counter;
    generator next;
} generators[] = {
    {"request id", VARLUNE_ID_REQUEST, snmp_next_reqid},
    {"message id", VARLUNE_ID_MESSAGE, snmp_next_msgid},
    {"session id", VARLUNE_ID_SESSION, snmp_get_next_sessid},
    {"transaction id", VARLUNE_ID_TRANSACTION, snmp_get_next_transid},
};

TEST_F(Identifiers, WrapAndMaskRules) {
    // The counter goes up by one modulo 2^32, and the id is its low 31 bits, or low 15 bits with
    // the 16-bit option. If those bits are 0, both the id and the counter become 2. For example
    // 0x12345 steps to 0x12346, which is stored whole, while the 15-bit id is 0x2346; 0x7fff steps
    // to 0x8000, whose low 15 bits are 0, so the result is 2.
    struct {
        bool bits16;
        uint32_t counter;
        int32_t expected;
        uint32_t counter_after;
    } const cases[] = {
        {false, 0, 1, 1},
        {false, 41, 42, 42},
        {false, 0x7ffffffe, 0x7fffffff, 0x7fffffff},
        {false, 0x7fffffff, 2, 2},          // the 31 bits come out 0
        {false, 0x80000000, 1, 0x80000001}, // the counter itself is not masked
        {false, 0xffffffff, 2, 2},          // the 32-bit count wraps
        {true, 0x7ffe, 0x7fff, 0x7fff},
        {true, 0x7fff, 2, 2},
        {true, 0x12345, 0x2346, 0x12346},
        {true, 0xffffffff, 2, 2},
    };
    for (const auto &g : generators) {
        for (const auto &c : cases) {
            set_16bit(c.bits16);
            varlune_id_counter_set(g.counter, c.counter);
            EXPECT_EQ(g.next(), c.expected) << g.name << " from " << c.counter;
            // The id alone cannot show the bits that were masked off, so the stored counter is
            // checked as well.
            EXPECT_EQ(varlune_id_counter_get(g.counter), c.counter_after)
                << g.name << " from " << c.counter;
        }
    }
}

TEST_F(Identifiers, EachGeneratorHasItsOwnCounter) {
    set_16bit(false);
    // All counters are set before any generator runs, to 100 times their index plus one. If two
    // generators shared a counter, the later setting or step would show in the other's id.
    for (const auto &g : generators)
        varlune_id_counter_set(g.counter, 100u * static_cast<uint32_t>(g.counter + 1));
    for (const auto &g : generators)
        EXPECT_EQ(g.next(), 100 * (g.counter + 1) + 1) << g.name;
}

TEST_F(Identifiers, SixteenBitIdsStayInFifteenBits) {
    set_16bit(true);
    // Starts 4096 below the 32-bit wrap. Call 4096 brings the counter to 0 and so to 2; from there
    // the ids run up to 0x7fff and restart at 2 twice more within the 70000 calls, so both kinds
    // of wrap are crossed.
    varlune_id_counter_set(VARLUNE_ID_REQUEST, 0xfffff000u);
    for (int i = 0; i < 70000; ++i) {
        int32_t id = snmp_next_reqid();
        // 0 must never be handed out, and the assertions stop at the first bad id instead of
        // reporting thousands.
        ASSERT_GE(id, 1);
        ASSERT_LE(id, 0x7fff);
    }
    // The option is read on every call.
    set_16bit(false);
    varlune_id_counter_set(VARLUNE_ID_REQUEST, 0x12345);
    // With the option still on, this would be 0x2346.
    EXPECT_EQ(snmp_next_reqid(), 0x12346);
}

} // namespace
