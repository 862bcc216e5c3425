// SNMPv1 and SNMPv2c messages: which PDU types each version carries, the
// defaults and community a PDU gets on the way out, both encodings, and the
// version, community and authenticator checks on the way in with their
// error codes and counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_test_support.h"
#include "test_support.h"

namespace {

using namespace pdutest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};

// A session record as the sending and receiving paths hand it over.
struct Session {
    varlune_session s{};
    explicit Session(int32_t version, const char *community = "public") {
        s.version = version;
        s.securityModel = -1;
        if (community != nullptr) {
            s.community = reinterpret_cast<u_char *>(varlune_strdup(community));
            s.community_len = std::strlen(community);
        }
    }
    ~Session() { varlune_free(s.community); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

PduPtr parse(varlune_session *session, Bytes message, int *rc) {
    PduPtr pdu(snmp_pdu_create(0));
    *rc = snmp_parse(nullptr, session, pdu.get(), message.data(), message.size());
    return pdu;
}

PduPtr request(int32_t version, int command) {
    PduPtr pdu(snmp_pdu_create(command));
    pdu->version = version;
    snmp_add_null_var(pdu.get(), kSysName, 9);
    return pdu;
}

Bytes community_message(int32_t version, const Bytes &community, const Bytes &pdu) {
    return tlv(ASN_SEQUENCE, cat({int_element(version), tlv(ASN_OCTET_STR, community), pdu}));
}

Bytes get_pdu() {
    return request_pdu(SNMP_MSG_GET, 42,
                       {varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 5, 0}), Bytes{0x05, 0x00})});
}

class BothEncodings : public ::testing::TestWithParam<bool> {
  protected:
    Encoding encoding_{GetParam()};
};

TEST_P(BothEncodings, AllowedTypesRoundTripPerVersion) {
    struct Case {
        int32_t version;
        int command;
    } cases[] = {
        {SNMP_VERSION_1, SNMP_MSG_GET},       {SNMP_VERSION_1, SNMP_MSG_GETNEXT},
        {SNMP_VERSION_1, SNMP_MSG_SET},       {SNMP_VERSION_1, SNMP_MSG_RESPONSE},
        {SNMP_VERSION_1, SNMP_MSG_TRAP},      {SNMP_VERSION_2c, SNMP_MSG_GET},
        {SNMP_VERSION_2c, SNMP_MSG_GETNEXT},  {SNMP_VERSION_2c, SNMP_MSG_SET},
        {SNMP_VERSION_2c, SNMP_MSG_RESPONSE}, {SNMP_VERSION_2c, SNMP_MSG_GETBULK},
        {SNMP_VERSION_2c, SNMP_MSG_INFORM},   {SNMP_VERSION_2c, SNMP_MSG_TRAP2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "v" << c.version << " " << snmp_pdu_type_name(c.command));
        Session out(c.version);
        PduPtr pdu = request(c.version, c.command);
        if (c.command == SNMP_MSG_GETBULK) {
            pdu->errstat = 1;
            pdu->errindex = 20;
        }
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        ASSERT_EQ(rc, 0) << snmp_api_errstring(out.s.s_snmp_errno);
        EXPECT_EQ(out.s.s_snmp_errno, 0);

        Session in(SNMP_DEFAULT_VERSION, nullptr);
        PduPtr got = parse(&in.s, message, &rc);
        ASSERT_EQ(rc, 0) << snmp_api_errstring(in.s.s_snmp_errno);
        EXPECT_EQ(got->version, c.version);
        EXPECT_EQ(got->securityModel, c.version == SNMP_VERSION_1 ? 1 : 2);
        EXPECT_EQ(got->securityLevel, 1);
        // A reply without a community of its own goes out with an empty one.
        if (c.command == SNMP_MSG_RESPONSE) {
            EXPECT_EQ(got->community_len, 0u);
        } else {
            ASSERT_EQ(got->community_len, 6u);
            EXPECT_EQ(std::memcmp(got->community, "public", 6), 0);
        }
        expect_same_pdu(pdu.get(), got.get());
    }
}

TEST_P(BothEncodings, RefusedTypesAndVersionsSetTheirCodes) {
    struct Case {
        int32_t version;
        int command;
        int32_t errstat, errindex;
        int code;
    } cases[] = {
        {SNMP_VERSION_1, SNMP_MSG_GETBULK, 0, 10, SNMPERR_V2_IN_V1},
        {SNMP_VERSION_1, SNMP_MSG_INFORM, -1, -1, SNMPERR_V2_IN_V1},
        {SNMP_VERSION_1, SNMP_MSG_TRAP2, -1, -1, SNMPERR_V2_IN_V1},
        {SNMP_VERSION_2c, SNMP_MSG_TRAP, -1, -1, SNMPERR_V1_IN_V2},
        {SNMP_VERSION_1, SNMP_MSG_REPORT, -1, -1, SNMPERR_UNKNOWN_PDU},
        {SNMP_VERSION_2c, SNMP_MSG_REPORT, -1, -1, SNMPERR_UNKNOWN_PDU},
        {SNMP_VERSION_2c, 0xA9, -1, -1, SNMPERR_UNKNOWN_PDU},
        // Max-repetitions is checked first.
        {SNMP_VERSION_2c, SNMP_MSG_GETBULK, -1, -1, SNMPERR_BAD_REPETITIONS},
        {SNMP_VERSION_2c, SNMP_MSG_GETBULK, -1, 5, SNMPERR_BAD_REPEATERS},
        {2, SNMP_MSG_GET, -1, -1, SNMPERR_BAD_VERSION},
        {-1, SNMP_MSG_GET, -1, -1, SNMPERR_BAD_VERSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v" << c.version << " " << c.command);
        Session out(c.version);
        PduPtr pdu = request(c.version, c.command);
        pdu->errstat = c.errstat;
        pdu->errindex = c.errindex;
        int rc = 0;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(out.s.s_snmp_errno, c.code);
    }
}

TEST_P(BothEncodings, RequestDefaultsAndTrapPreparation) {
    Session out(SNMP_VERSION_1);
    PduPtr get = request(SNMP_VERSION_1, SNMP_MSG_GET);
    int rc = -1;
    build(&out.s, get.get(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(get->errstat, 0);
    EXPECT_EQ(get->errindex, 0);

    PduPtr trap = request(SNMP_VERSION_1, SNMP_MSG_TRAP);
    trap->flags |= PDU_FLAG_EXPECT_RESPONSE;
    const Bytes message = build(&out.s, trap.get(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(trap->reqid, 1);
    EXPECT_EQ(trap->flags & PDU_FLAG_EXPECT_RESPONSE, 0u);
    const oid expected[] = {1, 3, 6, 1, 4, 1, 3, 1, 1};
    ASSERT_EQ(trap->enterprise_length, 9u);
    EXPECT_EQ(std::memcmp(trap->enterprise, expected, sizeof expected), 0);
    EXPECT_THAT(hex(message), HasSubstr("A4"));
    EXPECT_THAT(hex(message), HasSubstr("06 08 2B 06 01 04 01 03 01 01"));

    // A trap that names its enterprise keeps it.
    PduPtr own = request(SNMP_VERSION_1, SNMP_MSG_TRAP);
    const oid enterprise[] = {1, 3, 6, 1, 4, 1, 99};
    own->enterprise = static_cast<oid *>(varlune_memdup(enterprise, sizeof enterprise));
    own->enterprise_length = 7;
    build(&out.s, own.get(), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(own->enterprise_length, 7u);
}

TEST_P(BothEncodings, CommunityChoice) {
    struct Case {
        const char *what;
        int command;
        const char *pdu_community;
        const char *session_community;
        std::string sent;
    } cases[] = {
        {"get takes the session's", SNMP_MSG_GET, nullptr, "sesame", "04 06 73 65 73 61 6D 65"},
        {"the pdu's wins", SNMP_MSG_GET, "own", "sesame", "04 03 6F 77 6E"},
        {"a reply goes out empty", SNMP_MSG_RESPONSE, nullptr, "sesame", "04 00"},
        {"a reply keeps its own", SNMP_MSG_RESPONSE, "own", "sesame", "04 03 6F 77 6E"},
        {"no community anywhere", SNMP_MSG_GET, nullptr, nullptr, "04 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session out(SNMP_VERSION_2c, c.session_community);
        PduPtr pdu = request(SNMP_VERSION_2c, c.command);
        if (c.pdu_community != nullptr) {
            pdu->community = reinterpret_cast<u_char *>(varlune_strdup(c.pdu_community));
            pdu->community_len = std::strlen(c.pdu_community);
        }
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        ASSERT_EQ(rc, 0);
        // The community follows the version INTEGER 02 01 01.
        EXPECT_THAT(hex(message), HasSubstr("02 01 01 " + c.sent + " A"));
    }
}

TEST_P(BothEncodings, ReplyWaitingForAReplyIsStillSent) {
    Session out(SNMP_VERSION_2c);
    for (int command : {SNMP_MSG_RESPONSE, SNMP_MSG_TRAP2}) {
        PduPtr pdu = request(SNMP_VERSION_2c, command);
        pdu->flags |= PDU_FLAG_EXPECT_RESPONSE;
        vltest::CaptureFd err(2);
        int rc = -1;
        build(&out.s, pdu.get(), &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_THAT(err.text(), HasSubstr("0 == (pdu->flags & 0x200)"));
    }
}

INSTANTIATE_TEST_SUITE_P(ForwardAndReverse, BothEncodings, ::testing::Values(false, true));

TEST(CommunityBuild, ForwardMessageHasFixedConstructedHeaders) {
    Encoding forward(false);
    Session out(SNMP_VERSION_2c);
    PduPtr pdu = request(SNMP_VERSION_2c, SNMP_MSG_GET);
    int rc = -1;
    const Bytes message = build(&out.s, pdu.get(), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GT(message.size(), 4u);
    EXPECT_EQ(size_t(message[2]) << 8 | message[3], message.size() - 4);
    EXPECT_THAT(hex(message), StartsWith("30 82"));
    EXPECT_EQ(hex(Bytes(message.begin() + 4, message.begin() + 15)),
              "02 01 01 04 06 70 75 62 6C 69 63");
    EXPECT_EQ(message[15], SNMP_MSG_GET);
    EXPECT_EQ(message[16], 0x82);
}

TEST(CommunityBuild, ForwardAndReverseDifferOnlyInLengthForms) {
    Session out(SNMP_VERSION_1);
    PduPtr a = request(SNMP_VERSION_1, SNMP_MSG_SET);
    PduPtr b(snmp_clone_pdu(a.get()));
    int rc_f = -1, rc_r = -1;
    Bytes forward, reverse;
    {
        Encoding e(false);
        forward = build(&out.s, a.get(), &rc_f);
    }
    {
        Encoding e(true);
        reverse = build(&out.s, b.get(), &rc_r);
    }
    ASSERT_EQ(rc_f, 0);
    ASSERT_EQ(rc_r, 0);
    // Message, PDU, varbind list and varbind: 4-octet headers against 2-octet ones.
    EXPECT_EQ(forward.size(), reverse.size() + 4 * 2);
    Session in(SNMP_DEFAULT_VERSION, nullptr);
    int rc = -1;
    PduPtr from_forward = parse(&in.s, forward, &rc);
    ASSERT_EQ(rc, 0);
    PduPtr from_reverse = parse(&in.s, reverse, &rc);
    ASSERT_EQ(rc, 0);
    expect_same_pdu(from_forward.get(), from_reverse.get());
}

TEST(CommunityBuild, EncodingFailureWithoutCodeIsAnUnknownFailure) {
    Encoding forward(false);
    Session out(SNMP_VERSION_2c);
    PduPtr pdu = request(SNMP_VERSION_2c, SNMP_MSG_GET);
    vltest::CaptureFd err(2);
    int rc = 0;
    build(&out.s, pdu.get(), &rc, 20);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out.s.s_snmp_errno, SNMPERR_BAD_ASN1_BUILD);
    EXPECT_THAT(err.text(), HasSubstr("snmp_build: unknown failure\n"));
}

TEST(CommunityParse, VersionChecks) {
    const Bytes v1 = community_message(0, {'p'}, get_pdu());
    struct Case {
        const char *what;
        int32_t session_version;
        Bytes message;
        int code;
        uint32_t bad_versions, parse_errors;
        const char *detail;
    } cases[] = {
        {"v1 on a v2c session", SNMP_VERSION_2c, v1, SNMPERR_BAD_VERSION, 0, 0, ""},
        {"v2c on a v1 session", SNMP_VERSION_1, community_message(1, {'p'}, get_pdu()),
         SNMPERR_BAD_VERSION, 0, 0, ""},
        {"not a sequence", SNMP_DEFAULT_VERSION, tlv(ASN_OCTET_STR, {1}), SNMPERR_BAD_VERSION, 0, 1,
         "error parsing snmp message version"},
        {"no version integer", SNMP_DEFAULT_VERSION, tlv(ASN_SEQUENCE, tlv(ASN_OCTET_STR, {1})),
         SNMPERR_BAD_VERSION, 0, 1, "error parsing snmp message version"},
        {"version 2", SNMP_DEFAULT_VERSION, community_message(2, {'p'}, get_pdu()),
         SNMPERR_BAD_VERSION, 1, 0, "unsupported snmp message version"},
        {"negative version", SNMP_DEFAULT_VERSION, community_message(-1, {'p'}, get_pdu()),
         SNMPERR_BAD_VERSION, 1, 1, "unsupported snmp message version"},
        // SNMPv1 has no GetBulkRequest-PDU: malformed, never a request.
        {"GetBulk in SNMPv1", SNMP_VERSION_1,
         community_message(0, {'p'}, request_pdu(SNMP_MSG_GETBULK, 1, {})), SNMPERR_BAD_PARSE, 0, 1,
         "GetBulkRequest-PDU in an SNMPv1 message"},
        // A v3 message read as a community message fails on the community.
        {"v3 on a v1 session", SNMP_VERSION_1,
         tlv(ASN_SEQUENCE,
             cat({int_element(3), tlv(ASN_SEQUENCE, int_element(1)), tlv(ASN_OCTET_STR, {})})),
         SNMPERR_BAD_PARSE, 0, 0, "bad parse of community"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session in(c.session_version, nullptr);
        const uint32_t bad_versions = snmp_get_statistic(STAT_SNMPINBADVERSIONS);
        const uint32_t parse_errors = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
        bertest::take_detail();
        int rc = 0;
        parse(&in.s, c.message, &rc);
        EXPECT_NE(rc, 0);
        EXPECT_EQ(in.s.s_snmp_errno, c.code);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINBADVERSIONS) - bad_versions, c.bad_versions);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINASNPARSEERRS) - parse_errors, c.parse_errors);
        if (*c.detail != '\0') {
            EXPECT_EQ(bertest::take_detail(), c.detail);
        }
    }
    // The same v1 message on a session that takes any version parses.
    Session any(SNMP_DEFAULT_VERSION, nullptr);
    int rc = -1;
    PduPtr pdu = parse(&any.s, v1, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pdu->version, 0);
    EXPECT_EQ(pdu->reqid, 42);
}

TEST(CommunityParse, CommunityLengths) {
    for (size_t n : {size_t(0), size_t(1), size_t(255), size_t(256), size_t(257)}) {
        SCOPED_TRACE(n);
        const Bytes community(n, 'c');
        Session in(SNMP_DEFAULT_VERSION, nullptr);
        bertest::take_detail();
        int rc = 0;
        PduPtr pdu = parse(&in.s, community_message(1, community, get_pdu()), &rc);
        if (n > 256) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(in.s.s_snmp_errno, SNMPERR_BAD_PARSE);
            EXPECT_EQ(bertest::take_detail(), "bad parse of community");
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(pdu->community_len, n);
        if (n == 0) {
            EXPECT_EQ(pdu->community, nullptr);
        } else {
            EXPECT_EQ(Bytes(pdu->community, pdu->community + n), community);
        }
    }
}

TEST(CommunityParse, MalformedHeaderAndPdu) {
    // The community must be an OCTET STRING; the other string-class tags
    // carry the same octets but are not this element.
    auto tagged_community = [](u_char tag) {
        return tlv(ASN_SEQUENCE, cat({int_element(1), tlv(tag, {'p'}), get_pdu()}));
    };
    struct Case {
        const char *what;
        Bytes message;
        uint32_t parse_errors;
        const char *detail; // null: not looked at
    } cases[] = {
        {"version not an integer", tlv(ASN_SEQUENCE, cat({tlv(ASN_OCTET_STR, {0}), get_pdu()})), 0,
         "bad parse of version"},
        {"community as IpAddress", tagged_community(ASN_IPADDRESS), 0, "bad parse of community"},
        {"community as Opaque", tagged_community(ASN_OPAQUE), 0, "bad parse of community"},
        {"community as NsapAddress", tagged_community(ASN_NSAP), 0, "bad parse of community"},
        {"community as INTEGER", tagged_community(ASN_INTEGER), 0, "bad parse of community"},
        {"pdu truncated", community_message(1, {'p'}, Bytes{SNMP_MSG_GET, 0x03, 0x02, 0x01, 0x01}),
         1, nullptr},
        {"pdu of unknown type", community_message(1, {'p'}, request_pdu(0xA9, 1, {})), 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session in(SNMP_VERSION_2c, nullptr);
        const uint32_t before = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
        vltest::CaptureFd err(2);
        bertest::take_detail();
        int rc = 0;
        parse(&in.s, c.message, &rc);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(in.s.s_snmp_errno, SNMPERR_BAD_PARSE);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINASNPARSEERRS) - before, c.parse_errors);
        if (c.detail != nullptr) {
            EXPECT_EQ(bertest::take_detail(), c.detail);
        }
    }
}

std::string seen_community;
u_char *accept_after_check(u_char *data, size_t *length, u_char *community, size_t len) {
    seen_community.assign(reinterpret_cast<char *>(community), len);
    EXPECT_EQ(*length, get_pdu().size());
    return data;
}
u_char *refuse(u_char *, size_t *, u_char *, size_t) {
    return nullptr;
}

TEST(CommunityParse, AuthenticatorHook) {
    const Bytes message = community_message(1, {'s', 'e', 'c'}, get_pdu());
    Session in(SNMP_DEFAULT_VERSION, nullptr);
    in.s.authenticator = accept_after_check;
    int rc = -1;
    PduPtr pdu = parse(&in.s, message, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen_community, "sec");
    EXPECT_EQ(pdu->command, SNMP_MSG_GET);

    in.s.authenticator = refuse;
    pdu = parse(&in.s, message, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(in.s.s_snmp_errno, SNMPERR_AUTHENTICATION_FAILURE);
}

TEST(CommunityParse, EveryMessageGetsAFreshTransactionId) {
    Session in(SNMP_DEFAULT_VERSION, nullptr);
    int rc = -1;
    PduPtr a = parse(&in.s, community_message(0, {'p'}, get_pdu()), &rc);
    PduPtr b = parse(&in.s, tlv(ASN_OCTET_STR, {}), &rc);
    EXPECT_NE(a->transid, 0);
    EXPECT_NE(a->transid, b->transid);
    // A success clears what an earlier failure left in the session.
    EXPECT_EQ(in.s.s_snmp_errno, SNMPERR_BAD_VERSION);
    parse(&in.s, community_message(0, {'p'}, get_pdu()), &rc);
    EXPECT_EQ(in.s.s_snmp_errno, 0);
}

} // namespace

namespace {

// The dump of a message names its elements, but never shows the community.
TEST(CommunityDump, LabelsElementsAndMasksTheCommunity) {
    debug_register_tokens("dumph,dumpx,dumpv");
    snmp_set_do_debugging(1);
    std::string text;
    {
        vltest::CaptureFd err(2);
        Encoding reverse(true);
        Session out(SNMP_VERSION_2c, "sesame");
        PduPtr pdu = request(SNMP_VERSION_2c, SNMP_MSG_GET);
        int rc = -1;
        const Bytes message = build(&out.s, pdu.get(), &rc);
        Session in(SNMP_DEFAULT_VERSION, nullptr);
        parse(&in.s, message, &rc);
        EXPECT_EQ(rc, 0);
        text = err.text();
    }
    snmp_set_do_debugging(0);
    for (const char *label :
         {"SNMPv2c Message", "Community String", "VarBindList", "VarBind", "request_id",
          "SNMPv2c message\n", "community string", "varbinds", "Command GET"})
        EXPECT_THAT(text, HasSubstr(label));
    EXPECT_THAT(text, Not(HasSubstr("sesame")));
    EXPECT_THAT(text, Not(HasSubstr("73 65 73 61 6D 65")));
}

} // namespace
