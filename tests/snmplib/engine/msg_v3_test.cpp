// SNMPv3 messages: the header and scoped PDU in both encodings around a
// security model, the defaults a PDU takes from its session, the header
// checks of the parser with their codes and counters, what follows a failed
// message, RFC 5343 context probes and the msgMaxSize of a received message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_test_support.h"
#include "engine/session_handle.h"
#include "engine/snmp_msg_v3_internal.h"
#include "test_support.h"
#include "engine/v3_stub_model.h"

namespace {

using namespace pdutest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// SetUp registers the stub model under this number. Session and Fields both carry it by default,
// so built and hand-made messages alike go to the stub unless a test names another model.
constexpr int32_t kStub = 42;
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
// Name the answer to a probe must carry; the probes below spell out the same OID in their
// varbinds.
const oid kEngineID0[] = {1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0};
// Context engine ID that marks a message as a probe. The match is on the whole value: {0x80, 0, 0,
// 0, 7}, which differs in the last octet, is taken as an ordinary request.
const Bytes kProbeContext = {0x80, 0x00, 0x00, 0x00, 0x06};

Bytes text_bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// A session record as the sending and receiving paths hand it over.
struct Session {
    // Starts all zero, so each pointer that set_name, set and the destructor hand to varlune_free
    // is either null or a string this record owns.
    varlune_session s{};
    // Gives a session that can build a message as it stands: a level, a name and a context name
    // that is empty but not null. BuildRefusals shows that the build turns down a null context
    // name, a null security name and level 0.
    Session() {
        s.version = SNMP_VERSION_3;
        s.securityModel = kStub;
        s.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        s.rcvMsgMaxSize = 1472;
        set_name("alice");
        s.contextName = varlune_strdup("");
    }
    // The record owns these four fields. A test that frees one of them itself must set the pointer
    // to null, or the string would be freed again here.
    ~Session() {
        varlune_free(s.securityName);
        varlune_free(s.contextName);
        varlune_free(s.securityEngineID);
        varlune_free(s.contextEngineID);
    }
    // Passing null removes the name and sets its length to 0. The old string is freed first, so
    // the argument must not point into the current name.
    void set_name(const char *name) {
        varlune_free(s.securityName);
        s.securityName = name != nullptr ? varlune_strdup(name) : nullptr;
        s.securityNameLen = name != nullptr ? std::strlen(name) : 0;
    }
    // Takes the field by address and is static, so that set_octets can use it on the fields of a
    // PDU as well. The old value is freed before the new one is copied, and the length is kept in
    // step with the copy.
    static void set(u_char **field, size_t *len, const Bytes &value) {
        varlune_free(*field);
        *field = static_cast<u_char *>(varlune_memdup(value.data(), value.size()));
        *len = value.size();
    }
    // A copy would share the four strings, and both destructors would free them.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

void set_octets(u_char **field, size_t *len, const Bytes &value) {
    Session::set(field, len, value);
}

// A received PDU: its security state goes with it, through its model, as
// the receiving path releases it.
struct ReceivedDeleter {
    // The model is found through the PDU's own securityModel, so the state goes back to the model
    // that made it. That model must still be registered when the PDU goes out of scope. A test
    // that has released the state by hand clears the pointer, and nothing is released here.
    void operator()(varlune_pdu *pdu) const {
        const sec_mod_definition *model = find_sec_mod(pdu->securityModel);
        if (pdu->security_state != nullptr && model != nullptr && model->state_ref_free != nullptr)
            model->state_ref_free(pdu->security_state);
        pdu->security_state = nullptr;
        snmp_free_pdu(pdu);
    }
};
using Received = std::unique_ptr<varlune_pdu, ReceivedDeleter>;

// Takes the message by value, as snmpv3_parse wants a writable buffer and the tests use their
// message again. The PDU is returned on failure too: several tests read its command, identifiers
// and security state after an error code.
Received parse(varlune_session *session, Bytes message, int *rc) {
    // Command 0 stands for "no PDU read yet". SecurityModelFailures relies on it to tell whether
    // the parser got as far as the scoped PDU.
    Received pdu(snmp_pdu_create(0));
    size_t length = message.size();
    *rc = snmpv3_parse(pdu.get(), message.data(), &length, session);
    return pdu;
}

// Sets the version and one null varbind and nothing about security. Model, level, name, context
// and engine IDs are then taken from the session in the build, unless the test fills them in
// first.
PduPtr v3_pdu(int command) {
    PduPtr pdu(snmp_pdu_create(command));
    pdu->version = SNMP_VERSION_3;
    snmp_add_null_var(pdu.get(), kSysName, std::size(kSysName));
    return pdu;
}

// ---- reading what was built ----

struct Element {
    u_char tag = 0;
    size_t header = 0; // octets of tag and length
    size_t len = 0;
    size_t start = 0; // position of the tag
    // For a constructed element, content() is the position of its first child and end() that of
    // its next sibling. read_header walks the message with these two steps.
    size_t content() const { return start + header; }
    size_t end() const { return start + header + len; }
};

// Decodes one tag and length at pos, for tags of a single octet. Reading through at() makes a
// header cut off by the end of the buffer throw; the content itself is not touched here.
Element element_at(const Bytes &b, size_t pos) {
    Element e;
    e.start = pos;
    e.tag = b.at(pos);
    const u_char first = b.at(pos + 1);
    // Short form: the octet is the length itself, so 30 2C is a header of 2 octets with 44 octets
    // of content.
    if (first < 0x80) {
        e.header = 2;
        e.len = first;
    } else {
        // Long form: the low 7 bits count the length octets that follow, most significant first.
        // For 30 82 01 2C, n is 2, the header takes 4 octets and len becomes (0x01 << 8) | 0x2C =
        // 300.
        const size_t n = first & 0x7F;
        e.header = 2 + n;
        for (size_t i = 0; i < n; ++i)
            e.len = (e.len << 8) | b.at(pos + 2 + i);
    }
    return e;
}

// Reads a big-endian two's complement INTEGER. The element must have content, as the sign comes
// from its first octet.
int64_t integer_at(const Bytes &b, const Element &e) {
    // Starting at -1 extends the sign: the single octet FF gives -1 * 256 + 255 = -1. A value with
    // the top bit clear starts at 0: 05 78 gives 5 * 256 + 120 = 1400.
    int64_t v = (b.at(e.content()) & 0x80) != 0 ? -1 : 0;
    for (size_t i = 0; i < e.len; ++i)
        v = v * 256 + b.at(e.content() + i);
    return v;
}

struct Header {
    // The elements keep positions as well as lengths, so that the tests can check the form of the
    // length octets and where each part ends, not only the decoded values below.
    Element message, version, global, msgid, max_size, flags, model, sec_params, scoped;
    int64_t msgid_value = 0, max_size_value = 0, model_value = 0;
    u_char flags_value = 0;
    Bytes sec_params_content;
};

// Walks the message in wire order: a first child starts at its parent's content(), a sibling at
// the end() of the one before. It checks nothing itself; a wrong length inside the message shows
// up as wrong tags, values or ends in the caller's expectations.
Header read_header(const Bytes &b) {
    Header h;
    h.message = element_at(b, 0);
    h.version = element_at(b, h.message.content());
    h.global = element_at(b, h.version.end());
    h.msgid = element_at(b, h.global.content());
    h.max_size = element_at(b, h.msgid.end());
    h.flags = element_at(b, h.max_size.end());
    h.model = element_at(b, h.flags.end());
    // Located from the end of the global header sequence and not from the model element inside it,
    // so a wrong length on that sequence shifts all that follows.
    h.sec_params = element_at(b, h.global.end());
    h.scoped = element_at(b, h.sec_params.end());
    h.msgid_value = integer_at(b, h.msgid);
    h.max_size_value = integer_at(b, h.max_size);
    h.model_value = integer_at(b, h.model);
    h.flags_value = b.at(h.flags.content());
    // The stub model writes the bare security name as its parameters, which is why the tests
    // compare this content with plain text such as "alice".
    h.sec_params_content =
        Bytes(b.begin() + long(h.sec_params.content()), b.begin() + long(h.sec_params.end()));
    return h;
}

// ---- hand-made messages ----

struct Fields {
    // Each field is a finished element, tag and length included, and not a value. A test can
    // therefore put in a wrong type, a wrong length or an integer that is out of range. The msgID
    // of 7 is what later tests look for in PDUs and answers.
    Bytes msgid = int_element(7);
    Bytes max_size = int_element(1400);
    // Bit 0x04 is the reportable flag, 0x01 authentication and 0x02 privacy; the default asks for
    // reports at noAuthNoPriv.
    Bytes flags = tlv(ASN_OCTET_STR, {0x04});
    Bytes model = int_element(kStub);
};

// The PDU element is put in as given, so a malformed one or one of an unknown type can be wrapped
// in an otherwise good scoped PDU.
Bytes scoped_pdu(const Bytes &context_engine, const Bytes &context_name, const Bytes &pdu) {
    return tlv(ASN_SEQUENCE,
               cat({tlv(ASN_OCTET_STR, context_engine), tlv(ASN_OCTET_STR, context_name), pdu}));
}

// One varbind with a NULL value (05 00) under request ID 99. The tag alone changes the command, so
// the same content can serve as a GETNEXT, a SET or a RESPONSE.
Bytes get_pdu(std::initializer_list<oid> name = {1, 3, 6, 1, 2, 1, 1, 5, 0},
              u_char tag = SNMP_MSG_GET) {
    return request_pdu(tag, 99, {varbind(oid_element(name), Bytes{0x05, 0x00})});
}

// sec_name becomes the content of the security parameters unchanged. For the stub that is the name
// itself; the USM test passes a whole encoded parameter sequence instead, and the buffer test
// passes padding.
Bytes v3_message(const Fields &f, const Bytes &scoped, const Bytes &sec_name = text_bytes("bob")) {
    return tlv(ASN_SEQUENCE, cat({int_element(SNMP_VERSION_3),
                                  tlv(ASN_SEQUENCE, cat({f.msgid, f.max_size, f.flags, f.model})),
                                  tlv(ASN_OCTET_STR, sec_name), scoped}));
}

// A well-formed request whose context engine ID differs from kProbeContext, so the steps after the
// parse do not take it for a probe.
Bytes plain_get() {
    return v3_message({}, scoped_pdu(text_bytes("ctx-eng"), {}, get_pdu()));
}

// The model registry and the library settings are shared by the whole process, so the fixture puts
// back what its tests change.
class V3Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears the stub's counters and its forced results. The tests compare absolute counts,
        // such as one out call or three freed states, and need to start from zero.
        v3stub::reset();
        ASSERT_TRUE(v3stub::install(kStub, "stubsm"));
    }
    void TearDown() override {
        secmod_unregister(kStub);
        // ContextProbesAreRecognised switches this setting; left on, it would keep the probes of
        // later tests from being recognised.
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISCOVERY, 0);
    }
};

// The parameter is true for the reverse encoding. encoding_ is constructed from it together with
// the fixture, before SetUp and the test body, and lasts until the fixture is destroyed.
class V3BothEncodings : public V3Test, public ::testing::WithParamInterface<bool> {
  protected:
    bool reverse() const { return GetParam(); }
    Encoding encoding_{GetParam()};
};

// The generated names put "forward" or "reverse" into the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(V3, V3BothEncodings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) {
                             return p.param ? "reverse" : "forward";
                         });

// ---------------------------------------------------------------------------
// Building and parsing.

TEST_P(V3BothEncodings, BuiltMessageCarriesTheHeaderAndParsesBack) {
    Session out;
    // Differs on purpose from the 1472 of the default session. The 2000 must turn up in the
    // header's msgMaxSize, while the model is still handed 1472 as its limit.
    out.s.rcvMsgMaxSize = 2000;
    PduPtr pdu = v3_pdu(SNMP_MSG_GET);
    // Set on the PDU while the session says noAuthNoPriv. The 0x05 expected below is
    // authentication 0x01 plus reportable 0x04, so it also shows that the PDU's level wins.
    pdu->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
    set_octets(&pdu->contextEngineID, &pdu->contextEngineIDLen, text_bytes("ctx-engine"));
    pdu->contextName = varlune_strdup("ctx");
    pdu->contextNameLen = 3;
    // Taken before the build, so the comparisons are with the identifiers that snmp_pdu_create
    // gave and not with something the build may have put there.
    const int32_t msgid = pdu->msgid;
    const int32_t reqid = pdu->reqid;

    // Starts at a value the test does not accept, so a result that was never written cannot pass
    // for success.
    int rc = -1;
    const Bytes message = build(&out.s, pdu.get(), &rc);
    ASSERT_EQ(rc, 0) << snmp_api_errstring(out.s.s_snmp_errno);
    EXPECT_EQ(out.s.s_snmp_errno, 0);

    const Header h = read_header(message);
    EXPECT_EQ(h.message.tag, ASN_SEQUENCE);
    // The outer length must cover the buffer exactly: no octets left over and none missing. The
    // check on h.scoped.end() below does the same for the last element.
    EXPECT_EQ(h.message.end(), message.size());
    EXPECT_EQ(integer_at(message, h.version), SNMP_VERSION_3);
    EXPECT_EQ(h.msgid_value, msgid);
    EXPECT_EQ(h.max_size_value, 2000);
    EXPECT_EQ(h.flags_value, 0x05);
    EXPECT_EQ(h.flags.len, 1u);
    EXPECT_EQ(h.model_value, kStub);
    EXPECT_EQ(h.sec_params_content, text_bytes("alice"));
    EXPECT_EQ(h.scoped.end(), message.size());
    if (reverse()) {
        // Minimal lengths everywhere.
        EXPECT_EQ(h.global.header, 2u);
        // The scoped PDU here stays well under 128 octets, so one length octet is enough for it.
        EXPECT_EQ(h.scoped.header, 2u);
    } else {
        // The fixed 4-octet headers of the forward encoder.
        EXPECT_EQ(message[0], 0x30);
        EXPECT_EQ(message[1], 0x82);
        EXPECT_EQ(h.global.header, 4u);
        EXPECT_EQ(message[h.global.start + 1], 0x82);
        EXPECT_EQ(h.scoped.header, 4u);
    }

    // What the model was handed.
    const v3stub::Control &c = v3stub::control();
    EXPECT_EQ(c.out_calls, 1);
    EXPECT_EQ(c.last_out.maxMsgSize, 1472);
    EXPECT_EQ(c.last_out.secModel, kStub);
    EXPECT_EQ(c.last_out.secLevel, SNMP_SEC_LEVEL_AUTHNOPRIV);
    EXPECT_EQ(c.last_out.secNameLen, 5u);
    EXPECT_EQ(c.last_out.pdu, pdu.get());
    EXPECT_EQ(c.last_out.session, &out.s);
    // The forward encoding counts from the outer tag, so version and global header come with the 4
    // octets of the outer header. The reverse encoding works from the end of the message and
    // writes the outer header last; its count starts at the version element.
    EXPECT_EQ(c.last_out.globalDataLen, h.global.end() - (reverse() ? h.version.start : 0));
    // The two encodings give the model different places to write: a pointer for the security
    // parameters in the forward case, an offset into the whole message in the reverse case. The
    // other one is null each time.
    if (reverse()) {
        EXPECT_EQ(c.last_out.secParams, nullptr);
        EXPECT_NE(c.last_out.wholeMsgOffset, nullptr);
    } else {
        EXPECT_NE(c.last_out.secParams, nullptr);
        EXPECT_EQ(c.last_out.wholeMsgOffset, nullptr);
    }

    Session in;
    // The session does not ask for version 3, so the version found in the PDU must have come from
    // the message.
    in.s.version = SNMP_DEFAULT_VERSION;
    Received got(snmp_pdu_create(0));
    rc =
        snmp_parse(nullptr, &in.s, got.get(), const_cast<u_char *>(message.data()), message.size());
    ASSERT_EQ(rc, 0) << snmp_api_errstring(in.s.s_snmp_errno);
    EXPECT_EQ(got->version, SNMP_VERSION_3);
    EXPECT_EQ(got->command, SNMP_MSG_GET);
    EXPECT_EQ(got->msgid, msgid);
    EXPECT_EQ(got->reqid, reqid);
    EXPECT_EQ(got->securityModel, kStub);
    EXPECT_EQ(got->securityLevel, SNMP_SEC_LEVEL_AUTHNOPRIV);
    // Follows from bit 0x04 of the msgFlags octet that the sending side set for a GET.
    EXPECT_NE(got->flags & PDU_FLAG_REPORTABLE, 0u);
    EXPECT_EQ(std::string(got->securityName, got->securityNameLen), "alice");
    EXPECT_EQ(Bytes(got->contextEngineID, got->contextEngineID + got->contextEngineIDLen),
              text_bytes("ctx-engine"));
    EXPECT_EQ(std::string(got->contextName, got->contextNameLen), "ctx");
    ASSERT_NE(got->variables, nullptr);
    EXPECT_EQ(snmp_oid_compare(got->variables->name, got->variables->name_length, kSysName,
                               std::size(kSysName)),
              0);

    // The sender's msgMaxSize reaches the model on the receiving side, not the 1472 of the
    // receiving session.
    EXPECT_EQ(c.last_in.maxMsgSize, 2000u);
    EXPECT_EQ(c.last_in.secLevel, SNMP_SEC_LEVEL_AUTHNOPRIV);
    EXPECT_EQ(c.last_in.msgFlags, 0x05);
    EXPECT_EQ(c.last_in.msgProcModel, 0);
    EXPECT_EQ(c.last_in_scoped_capacity, 1472u);
    EXPECT_EQ(c.last_in.session, &in.s);
    EXPECT_EQ(c.last_in.wholeMsgLen, message.size());
}

TEST_P(V3BothEncodings, MsgFlagsFollowLevelAndCommand) {
    // The octet is the level, 0x01 for authentication and 0x02 for privacy, plus 0x04 for a
    // command that expects an answer. A SET at authPriv gives 0x01 + 0x02 + 0x04 = 0x07; a REPORT
    // at the same level, which nobody answers, gives 0x03.
    struct Case {
        int command;
        int32_t level;
        u_char flags;
    } cases[] = {
        {SNMP_MSG_GET, SNMP_SEC_LEVEL_AUTHNOPRIV, 0x05},
        {SNMP_MSG_GETNEXT, SNMP_SEC_LEVEL_NOAUTH, 0x04},
        {SNMP_MSG_SET, SNMP_SEC_LEVEL_AUTHPRIV, 0x07},
        {SNMP_MSG_INFORM, SNMP_SEC_LEVEL_NOAUTH, 0x04},
        {SNMP_MSG_RESPONSE, SNMP_SEC_LEVEL_AUTHNOPRIV, 0x01},
        {SNMP_MSG_TRAP2, SNMP_SEC_LEVEL_NOAUTH, 0x00},
        {SNMP_MSG_REPORT, SNMP_SEC_LEVEL_AUTHPRIV, 0x03},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(snmp_pdu_type_name(c.command));
        Session out;
        PduPtr pdu = v3_pdu(c.command);
        pdu->securityLevel = c.level;
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(read_header(message).flags_value, c.flags);
    }
    // GETBULK keeps its counts as they are.
    Session out;
    // In a GETBULK, errstat holds the non-repeaters and errindex the max-repetitions. Both must be
    // set: BuildRefusals shows that the build turns the PDU down when either is left as created.
    PduPtr bulk = v3_pdu(SNMP_MSG_GETBULK);
    bulk->errstat = 0;
    bulk->errindex = 10;
    int rc = -1;
    const Bytes message = build(&out.s, bulk.get(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(read_header(message).flags_value, 0x04);
}

// The security state travels into the out operation, which uses it up; the
// PDU never points at it afterwards, whatever the outcome.
TEST_P(V3BothEncodings, SecurityStateIsConsumedOnEveryPath) {
    // Refers to the same object that the blocks below change through control(). The counts are
    // running totals, so state_frees is expected to go 1, 2, 3 over the three blocks.
    const v3stub::Control &c = v3stub::control();
    {
        Session out;
        PduPtr pdu = v3_pdu(SNMP_MSG_RESPONSE);
        // Kept in a variable of its own because the PDU's pointer is null after the build, while
        // the test still has to compare the address that the model saw.
        void *state = v3stub::new_state();
        pdu->security_state = state;
        int rc = -1;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(c.last_out_state, state);
        EXPECT_EQ(pdu->security_state, nullptr);
        EXPECT_EQ(c.state_frees, 1);
    }
    {
        // The model's code becomes the result and the session's code.
        v3stub::control().out_result = SNMPERR_USM_AUTHENTICATIONFAILURE;
        Session out;
        PduPtr pdu = v3_pdu(SNMP_MSG_RESPONSE);
        pdu->security_state = v3stub::new_state();
        int rc = 0;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, SNMPERR_USM_AUTHENTICATIONFAILURE);
        EXPECT_EQ(out.s.s_snmp_errno, SNMPERR_USM_AUTHENTICATIONFAILURE);
        EXPECT_EQ(pdu->security_state, nullptr);
        EXPECT_EQ(c.state_frees, 2);
        // Back to success, so that the failure in the next block can come only from the missing
        // security level and not from the model.
        v3stub::control().out_result = 0;
    }
    {
        // Refused before the model is reached: released all the same.
        Session out;
        // The PDU has no level of its own either, so there is none to fall back on.
        out.s.securityLevel = 0;
        PduPtr pdu = v3_pdu(SNMP_MSG_RESPONSE);
        pdu->security_state = v3stub::new_state();
        int rc = 0;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out.s.s_snmp_errno, SNMPERR_BAD_SEC_LEVEL);
        EXPECT_EQ(pdu->security_state, nullptr);
        EXPECT_EQ(c.state_frees, 3);
    }
    // Catches a state lost on one path and freed twice on another only if the totals differ; the
    // checks after each build pin down the single paths.
    EXPECT_EQ(c.states_made, c.state_frees);
}

TEST_P(V3BothEncodings, ScopedPduSizeLimits) {
    Session out;
    PduPtr pdu = v3_pdu(SNMP_MSG_SET);
    // The value alone is longer than 1472 octets, so the outcome does not hang on how many octets
    // the headers take.
    const std::string big(1500, 'x');
    snmp_pdu_add_variable(pdu.get(), kSysName, std::size(kSysName), ASN_OCTET_STR, big.data(),
                          big.size());
    int rc = 0;
    // Must be in place before the build, as the log line is written while it runs.
    vltest::CaptureFd err(2);
    const Bytes message = build(&out.s, pdu.get(), &rc);
    if (reverse()) {
        // The buffer grows instead.
        ASSERT_EQ(rc, 0);
        EXPECT_GT(message.size(), 1500u);
    } else {
        // 1472 octets is all the forward encoding takes.
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out.s.s_snmp_errno, SNMPERR_BAD_ASN1_BUILD);
        EXPECT_THAT(err.text(), HasSubstr("snmp_build: unknown failure\n"));
    }
}

TEST_F(V3Test, ForwardEncodingStaysInsideASmallCallerBuffer) {
    // This fixture is not parameterised, so the test selects the encoding itself for its own
    // scope.
    Encoding forward(false);
    Session out;
    PduPtr pdu = v3_pdu(SNMP_MSG_SET);
    // Chosen to lie between the two buffer sizes: with 300 octets of value the message cannot fit
    // in 200 but does fit in 600 with its headers.
    const std::string value(300, 'y');
    snmp_pdu_add_variable(pdu.get(), kSysName, std::size(kSysName), ASN_OCTET_STR, value.data(),
                          value.size());
    int rc = 0;
    // The model is told the caller's size, not the 1472 of a full buffer:
    // a message longer than the buffer fails instead of writing past it.
    Bytes small = build(&out.s, pdu.get(), &rc, 200);
    EXPECT_NE(rc, 0);
    // Builds the same PDU a second time, so the failed attempt must also have left it usable.
    Bytes enough = build(&out.s, pdu.get(), &rc, 600);
    EXPECT_EQ(rc, 0);
    EXPECT_LE(enough.size(), 600u);
}

TEST_F(V3Test, BuildRefusals) {
    Encoding reverse(true);
    // prepare spoils one thing in a session and PDU that would otherwise build; null means that
    // the command alone is reason enough. For the two GETBULK rows, the first shows that
    // max-repetitions are checked before non-repeaters: with both unset the code is
    // SNMPERR_BAD_REPETITIONS, and setting errindex brings out the other.
    struct Case {
        const char *what;
        int command;
        void (*prepare)(varlune_session *, varlune_pdu *);
        int code;
    } cases[] = {
        {"unknown command", 0x99, nullptr, SNMPERR_UNKNOWN_PDU},
        {"v1 trap", SNMP_MSG_TRAP, nullptr, SNMPERR_V1_IN_V2},
        {"max-repetitions first", SNMP_MSG_GETBULK, nullptr, SNMPERR_BAD_REPETITIONS},
        {"non-repeaters", SNMP_MSG_GETBULK,
         [](varlune_session *, varlune_pdu *p) { p->errindex = 5; }, SNMPERR_BAD_REPEATERS},
        {"no context name", SNMP_MSG_GET,
         [](varlune_session *s, varlune_pdu *) {
             // Missing means null here. The empty string that Session starts with is a valid
             // context name and builds without complaint.
             varlune_free(s->contextName);
             s->contextName = nullptr;
         },
         SNMPERR_BAD_CONTEXT},
        {"no security name", SNMP_MSG_GET,
         [](varlune_session *s, varlune_pdu *) {
             varlune_free(s->securityName);
             s->securityName = nullptr;
             s->securityNameLen = 0;
         },
         SNMPERR_BAD_SEC_NAME},
        {"no security level", SNMP_MSG_GET,
         [](varlune_session *s, varlune_pdu *) { s->securityLevel = 0; }, SNMPERR_BAD_SEC_LEVEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session out;
        PduPtr pdu = v3_pdu(c.command);
        if (c.prepare != nullptr)
            c.prepare(&out.s, pdu.get());
        // snmpv3_build gets the address of the pointer and of the length, since the reverse
        // encoding may replace the buffer by a larger one. The buffer must therefore come from
        // varlune's allocator, and the test frees whatever pkt points to afterwards.
        u_char *pkt = static_cast<u_char *>(varlune_malloc(64));
        size_t len = 64;
        size_t offset = 0;
        // Called directly and not through snmp_build, which would fill in a code of its own where
        // the v3 layer sets none. The code checked below is thus the v3 layer's.
        EXPECT_EQ(snmpv3_build(&pkt, &len, &offset, &out.s, pdu.get()), -1);
        EXPECT_EQ(out.s.s_snmp_errno, c.code);
        // The stub is not reset between cases, so 0 here means that none of the cases so far got
        // as far as the model.
        EXPECT_EQ(v3stub::control().out_calls, 0);
        varlune_free(pkt);
    }
}

TEST_P(V3BothEncodings, MissingSecurityServiceIsLogged) {
    // Two ways to have no service: 77 is not registered at all, 78 is registered but lacks the out
    // operation for either encoding. The expected line for 78 depends on the encoding under test.
    struct Case {
        int32_t model;
        v3stub::Slots slots;
        const char *line;
    } cases[] = {
        {77, {}, "no such security service available: 77\n"},
        {78,
         {.forward = false, .reverse = false},
         reverse() ? "security service 78 doesn't support reverse encoding.\n"
                   : "security service 78 doesn't support forward out encoding.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        if (c.model == 78) {
            // Installed inside the loop because the row's slots decide which operations the model
            // has.
            ASSERT_TRUE(v3stub::install(78, "stub78", c.slots));
        }
        Session out;
        out.s.securityModel = c.model;
        PduPtr pdu = v3_pdu(SNMP_MSG_GET);
        vltest::CaptureFd err(2);
        int rc = 0;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, -1);
        // snmp_build fills in the code that the v3 layer left open.
        EXPECT_EQ(out.s.s_snmp_errno, SNMPERR_BAD_ASN1_BUILD);
        EXPECT_THAT(err.text(), HasSubstr(c.line));
        // The fixture's TearDown removes only kStub, so the extra model has to go here.
        secmod_unregister(78);
    }
}

TEST_F(V3Test, PduIsCompletedFromTheSession) {
    Encoding reverse(true);
    {
        // Both engine IDs from the session.
        Session out;
        // The two engine IDs differ, so that one taken in place of the other would be noticed.
        Session::set(&out.s.securityEngineID, &out.s.securityEngineIDLen, text_bytes("sec-eng"));
        Session::set(&out.s.contextEngineID, &out.s.contextEngineIDLen, text_bytes("ctx-eng"));
        PduPtr pdu = v3_pdu(SNMP_MSG_GET);
        int rc = -1;
        build(&out.s, pdu.get(), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(Bytes(pdu->securityEngineID, pdu->securityEngineID + pdu->securityEngineIDLen),
                  text_bytes("sec-eng"));
        EXPECT_EQ(Bytes(pdu->contextEngineID, pdu->contextEngineID + pdu->contextEngineIDLen),
                  text_bytes("ctx-eng"));
        EXPECT_EQ(std::string(pdu->securityName, pdu->securityNameLen), "alice");
        EXPECT_EQ(pdu->securityLevel, SNMP_SEC_LEVEL_NOAUTH);
        // An empty context name is still copied from the session: the pointer is set and the
        // length is 0.
        ASSERT_NE(pdu->contextName, nullptr);
        EXPECT_EQ(pdu->contextNameLen, 0u);
        EXPECT_EQ(pdu->errstat, 0);
        EXPECT_EQ(pdu->errindex, 0);
    }
    {
        // No context engine ID anywhere: the security engine ID serves;
        // the PDU's own values win over the session's.
        Session out;
        Session::set(&out.s.securityEngineID, &out.s.securityEngineIDLen, text_bytes("sec-eng"));
        PduPtr pdu = v3_pdu(SNMP_MSG_GET);
        // The session still says "alice" at noAuthNoPriv. Finding "carol" and 0x05 in the message
        // shows that the session's values fill gaps and do not replace what the PDU has.
        pdu->securityName = varlune_strdup("carol");
        pdu->securityNameLen = 5;
        pdu->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(Bytes(pdu->contextEngineID, pdu->contextEngineID + pdu->contextEngineIDLen),
                  text_bytes("sec-eng"));
        EXPECT_EQ(read_header(message).sec_params_content, text_bytes("carol"));
        EXPECT_EQ(read_header(message).flags_value, 0x05);
    }
    {
        // SNMP_DEFAULT_SECMODEL in PDU and session: defSecurityModel names it.
        Session out;
        out.s.securityModel = SNMP_DEFAULT_SECMODEL;
        // The directive gives the model by name, the one under which SetUp registered the stub,
        // and the build has to turn that into the number 42.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL, "stubsm");
        PduPtr pdu = v3_pdu(SNMP_MSG_GET);
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        // Reset before the first ASSERT: a failing one leaves the test at once, and the setting
        // would then stay in force for the tests that follow.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(pdu->securityModel, kStub);
        EXPECT_EQ(read_header(message).model_value, kStub);

        // Without the directive it is USM.
        PduPtr usm = v3_pdu(SNMP_MSG_GET);
        // Only the choice of model counts in this build. Its result is not compared, and the
        // capture keeps anything it logs out of the test output.
        vltest::CaptureFd err(2);
        build(&out.s, usm.get(), &rc);
        EXPECT_EQ(usm->securityModel, SNMP_SEC_MODEL_USM);
    }
    {
        // The transport security model goes without a name: both get an
        // empty one.
        Session out;
        out.s.securityModel = 4;
        // Model 4 is treated apart from the others: with kStub a missing name ends in
        // SNMPERR_BAD_SEC_NAME. The build may still fail for another reason, so the test rules out
        // that one code and does not look at rc.
        out.set_name(nullptr);
        PduPtr pdu = v3_pdu(SNMP_MSG_GET);
        vltest::CaptureFd err(2);
        int rc = 0;
        build(&out.s, pdu.get(), &rc);
        EXPECT_NE(out.s.s_snmp_errno, SNMPERR_BAD_SEC_NAME);
        ASSERT_NE(pdu->securityName, nullptr);
        EXPECT_STREQ(pdu->securityName, "");
        ASSERT_NE(out.s.securityName, nullptr);
        EXPECT_STREQ(out.s.securityName, "");
    }
}

// ---------------------------------------------------------------------------
// The parser's checks.

TEST_F(V3Test, HeaderChecks) {
    struct Case {
        const char *what;
        Bytes message;
        int code;
        int32_t statistic; // -1: none
        const char *text;  // in the log or in the error detail
    };
    // Returns a good message with one header field changed, so a failure can be put down to that
    // field. The change is applied to a fresh copy of the defaults each time.
    auto with = [](auto change) {
        Fields f;
        change(f);
        return v3_message(f, scoped_pdu({}, {}, get_pdu()));
    };
    const Case cases[] = {
        {"not a sequence", tlv(ASN_OCTET_STR, plain_get()), SNMPERR_ASN_PARSE_ERR,
         STAT_SNMPINASNPARSEERRS, "message header type 04: s/b 30"},
        {"msgID -1", with([](Fields &f) { f.msgid = int_element(-1); }), SNMPERR_ASN_PARSE_ERR,
         STAT_SNMPINASNPARSEERRS, "Received bad msgID (-1 < 0).\n"},
        {"msgID 2^31", with([](Fields &f) {
             // Five octets, because the leading 00 keeps the sign bit clear: 00 80 00 00 00 is
             // 2147483648, one above the limit, where 80 00 00 00 would be a negative number.
             f.msgid = tlv(ASN_INTEGER, {0x00, 0x80, 0, 0, 0});
         }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS,
         "Received bad msgID (2147483648 > 2^31 - 1).\n"},
        {"msgID not an INTEGER", with([](Fields &f) { f.msgid = tlv(ASN_OCTET_STR, {1}); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing msgID"},
        {"msgMaxSize 483", with([](Fields &f) { f.max_size = int_element(483); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "Received bad msgMaxSize (483 < 484).\n"},
        {"msgMaxSize 2^31", with([](Fields &f) {
             f.max_size = tlv(ASN_INTEGER, {0x00, 0x80, 0, 0, 0});
         }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS,
         "Received bad msgMaxSize (2147483648 > 2^31 - 1).\n"},
        {"msgMaxSize 2^32 + 1000 does not wrap", with([](Fields &f) {
             // 01 00 00 03 E8 is 2^32 + 1000 = 4294968296. Cut down to 32 bits it would be 1000,
             // which lies in the allowed range, so the range check has to come before any
             // narrowing.
             f.max_size = tlv(ASN_INTEGER, {0x01, 0, 0, 0x03, 0xE8});
         }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS,
         "Received bad msgMaxSize (4294968296 > 2^31 - 1).\n"},
        {"msgMaxSize negative", with([](Fields &f) { f.max_size = int_element(-1500); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "Received bad msgMaxSize"},
        {"msgFlags of two octets", with([](Fields &f) {
             // The first octet is a valid value; the length alone is wrong.
             f.flags = tlv(ASN_OCTET_STR, {0x04, 0x00});
         }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing msgFlags"},
        {"msgFlags empty", with([](Fields &f) { f.flags = tlv(ASN_OCTET_STR, {}); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing msgFlags"},
        {"msgFlags as INTEGER", with([](Fields &f) { f.flags = int_element(4); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing msgFlags"},
        {"msgSecurityModel 0", with([](Fields &f) { f.model = int_element(0); }),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing msgSecurityModel"},
        {"msgSecurityModel unregistered", with([](Fields &f) { f.model = int_element(2); }),
         SNMPERR_UNKNOWN_SEC_MODEL, STAT_SNMPUNKNOWNSECURITYMODELS, "unknown security model: 2\n"},
        {"privacy without authentication",
         with([](Fields &f) { f.flags = tlv(ASN_OCTET_STR, {0x02}); }), SNMPERR_INVALID_MSG,
         STAT_SNMPINVALIDMSGS, "invalid message, illegal msgFlags"},
        {"contextEngineID of 33 octets", v3_message({}, scoped_pdu(Bytes(33, 1), {}, get_pdu())),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS,
         "error parsing contextEngineID from scopedPdu"},
        {"contextName of 257 octets", v3_message({}, scoped_pdu({}, Bytes(257, 'n'), get_pdu())),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS,
         "error parsing contextName from scopedPdu"},
        {"scoped PDU not a sequence", v3_message({}, tlv(ASN_OCTET_STR, get_pdu())),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "plaintext scopedPDU"},
        {"PDU malformed", v3_message({}, scoped_pdu({}, {}, tlv(SNMP_MSG_GET, {0x02, 0x01}))),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "error parsing PDU"},
        {"PDU of unknown type", v3_message({}, scoped_pdu({}, {}, request_pdu(0xA9, 1, {}))),
         SNMPERR_ASN_PARSE_ERR, STAT_SNMPINASNPARSEERRS, "Bad PDU type received: 0xa9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session in;
        // The counters belong to the library and run on from case to case, so the test compares
        // the difference. Exactly one more also excludes a message counted at two levels of the
        // parser.
        const uint32_t before = snmp_get_statistic(c.statistic);
        vltest::CaptureFd err(2);
        int rc = 0;
        Received pdu = parse(&in.s, c.message, &rc);
        // Fetched right after the parse and kept, since it is needed twice: in the search for the
        // expected text and in the output of a failed check.
        const std::string detail = snmp_api_errstring(rc);
        EXPECT_EQ(rc, c.code) << detail;
        EXPECT_EQ(snmp_get_statistic(c.statistic), before + 1) << "counted once";
        const std::string logged = err.text();
        // Some checks write to the log and others leave their text in the error detail, so either
        // place will do.
        EXPECT_TRUE(logged.find(c.text) != std::string::npos ||
                    detail.find(c.text) != std::string::npos)
            << "log: " << logged << "\ndetail: " << detail;
    }
}

TEST_F(V3Test, AcceptedHeaderEdges) {
    struct Case {
        const char *what;
        // The designated initialisers change one field and leave the others at the defaults of
        // Fields.
        Fields fields;
        Bytes context_engine;
        int32_t level;
        bool reportable;
    } cases[] = {
        {"msgMaxSize 484", {.max_size = int_element(484)}, {}, SNMP_SEC_LEVEL_NOAUTH, true},
        {"msgMaxSize 2^31 - 1",
         {.max_size = int_element(2147483647)},
         {},
         SNMP_SEC_LEVEL_NOAUTH,
         true},
        {"msgID 0", {.msgid = int_element(0)}, {}, SNMP_SEC_LEVEL_NOAUTH, true},
        {"msgID 2^31 - 1", {.msgid = int_element(2147483647)}, {}, SNMP_SEC_LEVEL_NOAUTH, true},
        {"msgFlags 0x07", {.flags = tlv(ASN_OCTET_STR, {0x07})}, {}, SNMP_SEC_LEVEL_AUTHPRIV, true},
        {"msgFlags 0x01",
         {.flags = tlv(ASN_OCTET_STR, {0x01})},
         {},
         SNMP_SEC_LEVEL_AUTHNOPRIV,
         false},
        {"msgFlags 0x00", {.flags = tlv(ASN_OCTET_STR, {0x00})}, {}, SNMP_SEC_LEVEL_NOAUTH, false},
        {"contextEngineID of 32 octets", {}, Bytes(32, 7), SNMP_SEC_LEVEL_NOAUTH, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session in;
        const Bytes message = v3_message(c.fields, scoped_pdu(c.context_engine, {}, get_pdu()));
        int rc = -1;
        Received pdu(snmp_pdu_create(0));
        // Set beforehand, so the rows without bit 0x04 show that the parser clears the flag and
        // does not merely leave it unset. This is why the test creates its own PDU and does not
        // call parse().
        pdu->flags = PDU_FLAG_REPORTABLE;
        Bytes copy = message;
        size_t length = copy.size();
        rc = snmpv3_parse(pdu.get(), copy.data(), &length, &in.s);
        ASSERT_EQ(rc, 0) << snmp_api_errstring(rc);
        EXPECT_EQ(pdu->securityLevel, c.level);
        EXPECT_EQ((pdu->flags & PDU_FLAG_REPORTABLE) != 0, c.reportable);
        EXPECT_EQ(pdu->contextEngineIDLen, c.context_engine.size());
        EXPECT_EQ(std::string(pdu->securityName, pdu->securityNameLen), "bob");
        EXPECT_EQ(pdu->reqid, 99);
        // The receiving session keeps its send maximum.
        EXPECT_EQ(in.s.sndMsgMaxSize, 0u);
    }
}

TEST_F(V3Test, SecurityModelFailures) {
    const Bytes message = plain_get();
    {
        // The model reads the scoped PDU before failing: the PDU carries
        // its command and identifiers for the report.
        v3stub::control().in_result = SNMPERR_USM_UNKNOWNSECURITYNAME;
        Session in;
        int rc = 0;
        Received pdu = parse(&in.s, message, &rc);
        EXPECT_EQ(rc, SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(pdu->command, SNMP_MSG_GET);
        EXPECT_EQ(pdu->reqid, 99);
        EXPECT_EQ(pdu->msgid, 7);
        // A failed message can still carry state from the model. Outside this test
        // varlune_snmpv3_after_parse deals with it; here the deleter of Received does.
        EXPECT_NE(pdu->security_state, nullptr);
    }
    {
        // It stops before: command stays 0.
        v3stub::control().in_null_scoped = true;
        Session in;
        int rc = 0;
        Received pdu = parse(&in.s, message, &rc);
        EXPECT_EQ(rc, SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(pdu->command, 0);
    }
    {
        // A model without the in operation. in_result still holds the USM code from above, so
        // getting SNMPERR_GENERR shows that the parser gave up on its own and did not call the
        // stub.
        ASSERT_TRUE(v3stub::install(79, "stub79", {.in = false}));
        Fields f;
        f.model = int_element(79);
        Session in;
        vltest::CaptureFd err(2);
        int rc = 0;
        Received pdu = parse(&in.s, v3_message(f, scoped_pdu({}, {}, get_pdu())), &rc);
        EXPECT_EQ(rc, SNMPERR_GENERR);
        EXPECT_THAT(err.text(), HasSubstr("security service 79 can't decode packets\n"));
        secmod_unregister(79);
    }
}

TEST_F(V3Test, EncryptedMessageGetsAPlaintextBufferAsLongAsItself) {
    Fields f;
    // Includes the privacy bit 0x02, which makes the parser treat the message as encrypted.
    f.flags = tlv(ASN_OCTET_STR, {0x07});
    // Put into the security parameters, this takes the message past 1472 octets while the scoped
    // PDU stays small. A buffer sized by the usual maximum would then be shorter than the message.
    const Bytes padding(1600, 0);
    const Bytes big = v3_message(f, scoped_pdu({}, {}, get_pdu()), padding);
    Session in;
    int rc = -1;
    // The returned PDU is not kept, so its deleter releases it and its state at the end of this
    // statement. The test is interested only in what the stub recorded.
    parse(&in.s, big, &rc);
    EXPECT_EQ(v3stub::control().last_in_scoped_capacity, big.size());
    // The short message without encryption gets the usual 1472, so the size above followed from
    // the message and is not carried over to the next one.
    parse(&in.s, plain_get(), &rc);
    EXPECT_EQ(v3stub::control().last_in_scoped_capacity, 1472u);
}

// ---------------------------------------------------------------------------
// After the parse.

TEST_F(V3Test, FailedMessageGoesToReportErrorThenItsStateIsFreedOnce) {
    v3stub::Control &c = v3stub::control();
    c.in_result = SNMPERR_USM_UNKNOWNSECURITYNAME;
    // Transport and handle are all zero, with no send function set, so this handle suits only
    // paths that send nothing themselves.
    varlune_transport transport{};
    snmp_sess_handle_s handle{};
    handle.transport = &transport;
    // Both owners are tried: when the model's report_error frees the state, the engine must not
    // free it again, and when it does not, the engine must. Either way state_frees rises by one
    // and the PDU's pointer ends up null.
    for (const bool model_frees : {false, true}) {
        SCOPED_TRACE(model_frees ? "report_error frees" : "engine frees");
        c.report_frees_state = model_frees;
        const int frees_before = c.state_frees;
        Session in;
        handle.session = &in.s;
        int rc = 0;
        Received pdu = parse(&in.s, plain_get(), &rc);
        // Without a state on the PDU the count of frees below would prove nothing.
        ASSERT_NE(pdu->security_state, nullptr);
        const int reports_before = c.report_errors;
        EXPECT_EQ(varlune_snmpv3_after_parse(&handle, &in.s, pdu.get(), rc),
                  SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(c.report_errors, reports_before + 1);
        EXPECT_EQ(c.last_report_code, SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(pdu->security_state, nullptr);
        EXPECT_EQ(c.state_frees, frees_before + 1);
        // With a handle the code is not stored here.
        EXPECT_EQ(in.s.s_snmp_errno, 0);
    }
    {
        // Without a handle the code becomes the session's; no report.
        Session in;
        int rc = 0;
        Received pdu = parse(&in.s, plain_get(), &rc);
        const int reports_before = c.report_errors;
        EXPECT_EQ(varlune_snmpv3_after_parse(nullptr, &in.s, pdu.get(), rc),
                  SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(c.report_errors, reports_before);
        EXPECT_EQ(in.s.s_snmp_errno, SNMPERR_USM_UNKNOWNSECURITYNAME);
        EXPECT_EQ(pdu->security_state, nullptr);
    }
    {
        // A good message keeps its state for the answer.
        c.in_result = 0;
        Session in;
        int rc = -1;
        Received pdu = parse(&in.s, plain_get(), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(varlune_snmpv3_after_parse(&handle, &in.s, pdu.get(), rc), 0);
        EXPECT_NE(pdu->security_state, nullptr);
        // Released and cleared by hand, so that the deleter finds nothing left to do and the
        // totals after the block balance.
        v3stub::free_state(pdu->security_state);
        pdu->security_state = nullptr;
    }
    EXPECT_EQ(c.states_made, c.state_frees);
}

// Differs from other hand-made messages only in the context engine ID; that and the PDU decide
// whether the message is a probe.
Bytes probe_message(const Bytes &pdu_element, const Fields &f = {}) {
    return v3_message(f, scoped_pdu(kProbeContext, {}, pdu_element));
}

TEST_F(V3Test, ContextProbesAreRecognised) {
    // result is what the steps after the parse return, and odd says whether a log line goes with
    // it. An odd probe is still a probe: a SET, a second varbind or a GETNEXT that starts at
    // snmpEngineID.0 itself and so would step past it. A GETNEXT from an earlier name is ordinary.
    struct Case {
        const char *what;
        Bytes message;
        bool no_discovery;
        int result;
        bool odd;
    } cases[] = {
        {"GET snmpEngineID.0", probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0})), false,
         SNMPERR_JUST_A_CONTEXT_PROBE, false},
        {"GETNEXT before it", probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10}, SNMP_MSG_GETNEXT)),
         false, SNMPERR_JUST_A_CONTEXT_PROBE, false},
        {"GETNEXT of snmpEngineID.0 itself",
         probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}, SNMP_MSG_GETNEXT)), false,
         SNMPERR_JUST_A_CONTEXT_PROBE, true},
        {"SET", probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}, SNMP_MSG_SET)), false,
         SNMPERR_JUST_A_CONTEXT_PROBE, true},
        {"two varbinds",
         probe_message(request_pdu(
             SNMP_MSG_GET, 5,
             {varbind(oid_element({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}), Bytes{0x05, 0x00}),
              varbind(oid_element({1, 3, 6, 1, 6, 3, 10, 2, 1, 2, 0}), Bytes{0x05, 0x00})})),
         false, SNMPERR_JUST_A_CONTEXT_PROBE, true},
        {"a RESPONSE is no probe",
         probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}, SNMP_MSG_RESPONSE),
                       {.flags = tlv(ASN_OCTET_STR, {0x00})}),
         false, 0, false},
        {"noContextEngineIDDiscovery", probe_message(get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0})),
         true, 0, false},
        {"another context engine ID",
         v3_message(
             {}, scoped_pdu({0x80, 0, 0, 0, 7}, {}, get_pdu({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}))),
         false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written for each case, on or off, because the setting would otherwise carry over from
        // one row to the next.
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISCOVERY, c.no_discovery);
        Session in;
        int rc = -1;
        Received pdu = parse(&in.s, c.message, &rc);
        // The parse itself succeeds for each row. Telling a probe from a request is left to
        // varlune_snmpv3_after_parse.
        ASSERT_EQ(rc, 0);
        vltest::CaptureFd err(2);
        // Without a session handle a probe is recognised but not answered.
        EXPECT_EQ(varlune_snmpv3_after_parse(nullptr, &in.s, pdu.get(), rc), c.result);
        const std::string logged = err.text();
        if (c.odd) {
            EXPECT_THAT(logged, HasSubstr("received an odd context engineID probe\n"));
        } else {
            EXPECT_THAT(logged, IsEmpty());
        }
        // The parse succeeded, so the state is still with the PDU, whether it was a probe or not.
        v3stub::free_state(pdu->security_state);
        pdu->security_state = nullptr;
    }
}

// ---- a listening session whose transport records what it sends ----

struct SentLog {
    std::vector<Bytes> messages;
    bool fail = false;
};
// One log for the whole process, because record_send is a plain function with no pointer to the
// test. Listener empties it on construction, so a test has to set fail after creating its
// Listener.
SentLog &sent_log() {
    static SentLog log;
    return log;
}

// Stands in for the network. The octets are copied, as the buffer belongs to the caller; returning
// the full size reports success. A send that is made to fail returns -1 and leaves no entry in the
// log.
int record_send(varlune_transport *, const void *buf, size_t size, void **, int32_t *) {
    if (sent_log().fail)
        return -1;
    const auto *b = static_cast<const u_char *>(buf);
    sent_log().messages.emplace_back(b, b + size);
    return int(size);
}
// There is no socket behind the transport, so closing has nothing to do but report success.
int keep_open(varlune_transport *) {
    return 0;
}

// Owns a session handle from snmp_sess_add to snmp_sess_close, so the probe tests run against a
// real session while what it sends ends up in sent_log().
class Listener {
  public:
    Listener() {
        sent_log() = SentLog{};
        // Serves only to describe the session to snmp_sess_add and ends with the constructor;
        // session() returns the record that the handle keeps.
        varlune_session s;
        snmp_sess_init(&s);
        s.securityModel = kStub;
        s.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
        // Allocated on the heap with varlune's allocator and not freed in this class, as it is
        // handed over to snmp_sess_add and outlives the constructor.
        auto *t = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
        t->sock = -1;
        t->flags = TRANSPORT_FLAG_OPENED;
        t->msg_max_size = VARLUNE_UDP_MAX_MSG_SIZE;
        t->f_send = record_send;
        t->f_close = keep_open;
        handle_ =
            snmp_sess_add(&s, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~Listener() { snmp_sess_close(handle_); }
    // A copy would close the same handle a second time.
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    snmp_sess_handle *handle() const { return handle_; }
    varlune_session *session() const { return handle_->session; }

    // What the receiving path does with one message: snmp_parse (the v3
    // parse and its after-steps), then, for a result other than 0, the
    // release of the PDU's security state and of the PDU.
    int receive(Bytes message) const {
        varlune_pdu *pdu = snmp_default_create_pdu(handle_->transport, nullptr, 0);
        size_t length = message.size();
        int rc = snmpv3_parse(pdu, message.data(), &length, session());
        // Replaces the parser's result: a good parse of a probe comes back as
        // SNMPERR_JUST_A_CONTEXT_PROBE, a failed one keeps its own code.
        rc = varlune_snmpv3_after_parse(handle_, session(), pdu, rc);
        // Looked up only now because the parse fills in securityModel. If the state went along
        // with a failed message, the pointer is already null and the release below is skipped, so
        // the state is freed once on each path.
        sec_mod_definition *model = find_sec_mod(pdu->securityModel);
        if (pdu->security_state != nullptr && model != nullptr && model->state_ref_free != nullptr)
            model->state_ref_free(pdu->security_state);
        pdu->security_state = nullptr;
        snmp_free_pdu(pdu);
        return rc;
    }

  private:
    snmp_sess_handle *handle_ = nullptr;
};

class ProbeTest : public V3Test {
  protected:
    void SetUp() override {
        // The stub has to be registered before a test creates a Listener that names it.
        V3Test::SetUp();
        ASSERT_GT(setup_engineID(nullptr, "probe-test"), 0);
        u_char buf[64];
        // Reads the engine ID back from the library instead of computing it from the text given
        // above. The call fills buf while the arguments are evaluated, before Bytes copies from
        // it.
        local_ = Bytes(buf, buf + snmpv3_get_engineID(buf, sizeof buf));
    }
    // The one answer sent, decoded.
    Received answer() {
        // ASSERT cannot be used in a function that returns a value. The count is therefore
        // recorded with EXPECT and an empty log leads to a null result, which
        // expect_engine_id_answer reports.
        EXPECT_EQ(sent_log().messages.size(), 1u);
        if (sent_log().messages.empty())
            return nullptr;
        Session reader;
        int rc = -1;
        // The test may have told the stub to fail incoming messages. The reader needs a stub that
        // accepts them, and the test's setting is put back afterwards.
        const int saved = v3stub::control().in_result;
        v3stub::control().in_result = 0;
        Received pdu = parse(&reader.s, sent_log().messages.front(), &rc);
        v3stub::control().in_result = saved;
        EXPECT_EQ(rc, 0);
        // The decoding made a state of its own. It is released here, so the caller can compare
        // states made with states freed right after.
        v3stub::free_state(pdu->security_state);
        pdu->security_state = nullptr;
        return pdu;
    }
    // An ASSERT that fails ends this helper but not the test that called it.
    void expect_engine_id_answer(const varlune_pdu *got, int32_t reqid) const {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->command, SNMP_MSG_RESPONSE);
        EXPECT_EQ(got->reqid, reqid);
        // The msgID of the request, from the defaults of Fields; the answer has to repeat it along
        // with the request ID.
        EXPECT_EQ(got->msgid, 7);
        EXPECT_EQ(got->errstat, 0);
        EXPECT_EQ(got->flags & PDU_FLAG_REPORTABLE, 0u);
        ASSERT_EQ(snmp_pdu_varbind_count(got), 1);
        const varlune_varbind *var = got->variables;
        EXPECT_EQ(snmp_oid_compare(var->name, var->name_length, kEngineID0, std::size(kEngineID0)),
                  0);
        EXPECT_EQ(var->type, ASN_OCTET_STR);
        EXPECT_EQ(Bytes(var->val.string, var->val.string + var->val_len), local_);
    }
    Bytes local_;
};

// The request ID can be chosen because 0 takes a different way through the send engine, as
// SendingTheAnswer shows.
Bytes probe_get(int32_t reqid = 99) {
    return probe_message(
        request_pdu(SNMP_MSG_GET, reqid,
                    {varbind(oid_element({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}), Bytes{0x05, 0x00})}));
}

TEST_F(ProbeTest, ProbeIsAnsweredWithTheLocalEngineID) {
    Listener listener;
    ASSERT_NE(listener.handle(), nullptr);
    EXPECT_EQ(listener.receive(probe_get()), SNMPERR_JUST_A_CONTEXT_PROBE);
    // The temporary returned by answer() lives until the end of this statement, so the raw pointer
    // is valid throughout the call.
    expect_engine_id_answer(answer().get(), 99);
    const v3stub::Control &c = v3stub::control();
    EXPECT_EQ(c.states_made, c.state_frees);
    // The answer was built without the request's state: that one went with
    // the request.
    EXPECT_EQ(c.last_out_state, nullptr);
}

// A probe whose security check fails is no probe: report_error runs (and
// may release the state, as USM does), and nothing answers it, whatever the
// failure. The result stays the failure, and the state goes exactly once.
TEST_F(ProbeTest, ProbeFailingItsSecurityCheckIsNotAnswered) {
    // Three different failures, each with both owners of the state, so the result must not depend
    // on one particular code or on who does the freeing.
    for (const int failure : {SNMPERR_USM_UNKNOWNSECURITYNAME, SNMPERR_USM_AUTHENTICATIONFAILURE,
                              SNMPERR_USM_NOTINTIMEWINDOW}) {
        for (const bool model_frees : {true, false}) {
            SCOPED_TRACE(std::to_string(failure) +
                         (model_frees ? " report_error frees" : " engine frees"));
            v3stub::Control &c = v3stub::control();
            c.in_result = failure;
            c.report_frees_state = model_frees;
            Listener listener;
            const int reports = c.report_errors;
            // The failure has to come through unchanged: SNMPERR_JUST_A_CONTEXT_PROBE here would
            // mean that the message was taken for a probe although its check had failed.
            EXPECT_EQ(listener.receive(probe_get()), failure);
            EXPECT_EQ(c.report_errors, reports + 1);
            EXPECT_EQ(c.last_report_code, failure);
            EXPECT_TRUE(sent_log().messages.empty());
            EXPECT_EQ(c.states_made, c.state_frees);
        }
    }
}

TEST_F(ProbeTest, SendingTheAnswer) {
    {
        // Request id 0: the send engine does not take the PDU over, and
        // returns 0 without a failure; the copy goes here, no log line.
        Listener listener;
        vltest::CaptureFd err(2);
        EXPECT_EQ(listener.receive(probe_get(0)), SNMPERR_JUST_A_CONTEXT_PROBE);
        EXPECT_THAT(err.text(), IsEmpty());
        expect_engine_id_answer(answer().get(), 0);
    }
    {
        Listener listener;
        // Set after the Listener exists, since its constructor resets the log and this flag with
        // it.
        sent_log().fail = true;
        vltest::CaptureFd err(2);
        EXPECT_EQ(listener.receive(probe_get()), SNMPERR_JUST_A_CONTEXT_PROBE);
        EXPECT_THAT(err.text(),
                    HasSubstr("sending a response to the context engineID probe failed\n"));
    }
    {
        Listener listener;
        // Takes away the local engine ID, so there is nothing to answer with. This block stands
        // last because the ones before need the ID; the next test gets it back from SetUp.
        snmpv3_free_engine_ids(0, 0, nullptr, nullptr);
        vltest::CaptureFd err(2);
        EXPECT_EQ(listener.receive(probe_get()), SNMPERR_JUST_A_CONTEXT_PROBE);
        EXPECT_THAT(err.text(), HasSubstr("failed to get our own engineID!\n"));
        EXPECT_TRUE(sent_log().messages.empty());
    }
}

TEST_F(ProbeTest, AnswerToAProbeHonoursItsMsgMaxSize) {
    Listener listener;
    Fields f;
    // The smallest msgMaxSize the parser accepts.
    f.max_size = int_element(484);
    const Bytes message = probe_message(
        request_pdu(SNMP_MSG_GET, 99,
                    {varbind(oid_element({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}), Bytes{0x05, 0x00})}),
        f);
    EXPECT_EQ(listener.receive(message), SNMPERR_JUST_A_CONTEXT_PROBE);
    ASSERT_EQ(sent_log().messages.size(), 1u);
    EXPECT_LE(sent_log().messages.front().size(), 484u);
    // The limit applies to this one answer. Kept in the session, it would cut down later messages
    // to other receivers.
    EXPECT_EQ(listener.session()->sndMsgMaxSize, 0u);
}

// The whole receiving path: snmp_parse hands the v3 result to the steps
// that follow it.
TEST_F(ProbeTest, ReceivingPathAnswersTheProbe) {
    Listener listener;
    Bytes message = probe_get();
    // Goes in by the entry point for received packets, so there is no return value to check; the
    // recorded answer and the balance of states are the evidence.
    snmp_sess_process_packet(listener.handle(), listener.session(), listener.handle()->internals,
                             listener.handle()->transport, nullptr, 0, message.data(),
                             message.size());
    ASSERT_FALSE(sent_log().messages.empty());
    expect_engine_id_answer(answer().get(), 99);
    EXPECT_EQ(v3stub::control().states_made, v3stub::control().state_frees);
}

// The same through USM: a noAuthNoPriv GET probe naming a user. An unknown
// user is refused (SNMPERR_USM_UNKNOWNSECURITYNAME): report_error sends a
// REPORT and frees the state, and that REPORT is all the sender gets. A
// known user passes, the probe is answered, and its state stays with the
// request for the receiving path to release. Under the sanitizer build a
// second release of either state stops the test.
TEST_F(ProbeTest, UsmProbeIsAnsweredOnlyWhenItPassesItsChecks) {
    // The registry outlives a single test, so USM may already be there; it is initialised only
    // when it is not found.
    if (find_sec_mod(SNMP_SEC_MODEL_USM) == nullptr)
        init_usm();
    if (find_sec_mod(SNMP_SEC_MODEL_USM) == nullptr)
        GTEST_SKIP() << "USM is not registered";
    usm_user *known = usm_create_user();
    ASSERT_NE(known, nullptr);
    known->name = varlune_strdup("known");
    known->secName = varlune_strdup("known");
    // The user is entered under the local engine ID, the same one that the message's USM
    // parameters name below. USM looks users up by engine ID and name together.
    known->engineID = static_cast<u_char *>(varlune_memdup(local_.data(), local_.size()));
    known->engineIDLen = local_.size();
    // A new user is active, without authentication and privacy.
    usm_add_user(known);

    // The two rounds send the same message but for the user name, so the different outcome comes
    // from the user lookup.
    for (const char *user : {"nobody", "known"}) {
        SCOPED_TRACE(user);
        const bool refused = std::string(user) == "nobody";
        // A new one for each round, which also empties the log of sent messages. Its session names
        // the stub model, but the message itself says USM, and the message decides.
        Listener listener;
        Fields f;
        f.model = int_element(SNMP_SEC_MODEL_USM);
        // The USM parameters in order: engine ID, boots, time, user name, authentication and
        // privacy parameters. Boots and time of 0 and the empty parameters are accepted for the
        // known user, as the message is noAuthNoPriv.
        const Bytes usm_params =
            tlv(ASN_SEQUENCE, cat({tlv(ASN_OCTET_STR, local_), int_element(0), int_element(0),
                                   tlv(ASN_OCTET_STR, text_bytes(user)), tlv(ASN_OCTET_STR, {}),
                                   tlv(ASN_OCTET_STR, {})}));
        // Read before the probe goes in and compared before the answers are decoded, since the
        // decoding runs through USM as well and may count an unknown user itself.
        const uint32_t unknown_users = snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES);
        const Bytes probe = v3_message(
            f,
            scoped_pdu(kProbeContext, {},
                       request_pdu(SNMP_MSG_GET, 99,
                                   {varbind(oid_element({1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0}),
                                            Bytes{0x05, 0x00})})),
            usm_params);
        EXPECT_EQ(listener.receive(probe),
                  refused ? SNMPERR_USM_UNKNOWNSECURITYNAME : SNMPERR_JUST_A_CONTEXT_PROBE);
        // The stub's in_msg never ran: the reader below is USM too.
        EXPECT_EQ(snmp_get_statistic(STAT_USMSTATSUNKNOWNUSERNAMES),
                  unknown_users + (refused ? 1 : 0));

        const std::vector<Bytes> sent = sent_log().messages;
        ASSERT_EQ(sent.size(), 1u);
        std::vector<Received> decoded;
        for (const Bytes &m : sent) {
            Session reader;
            int rc = 0;
            // A reader that knows no such user still reads the PDU.
            decoded.push_back(parse(&reader.s, m, &rc));
            EXPECT_EQ(decoded.back()->securityModel, SNMP_SEC_MODEL_USM);
            EXPECT_EQ(decoded.back()->securityLevel, SNMP_SEC_LEVEL_NOAUTH);
            EXPECT_EQ(std::string(decoded.back()->securityName, decoded.back()->securityNameLen),
                      user);
            // Without a handle no report goes out. A failed read gives up its state here; after a
            // good one the state stays with the PDU, and the deleter of Received releases it.
            varlune_snmpv3_after_parse(nullptr, &reader.s, decoded.back().get(), rc);
        }
        if (refused) {
            EXPECT_EQ(decoded[0]->command, SNMP_MSG_REPORT);
            // Turns the REPORT's content back into an error code, which tells the reason for the
            // refusal apart from other reports.
            EXPECT_EQ(snmpv3_report_error_code(decoded[0].get()), SNMPERR_UNKNOWN_USER_NAME);
            EXPECT_EQ(decoded[0]->msgid, 7);
            EXPECT_EQ(decoded[0]->reqid, 99);
        } else {
            expect_engine_id_answer(decoded.back().get(), 99);
        }
    }
    // Taken out of the user list before it is freed, so the list does not keep a pointer to a
    // record that is gone.
    usm_remove_user(known);
    usm_free_user(known);
}

} // namespace
