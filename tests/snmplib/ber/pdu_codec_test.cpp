// The PDU codec: both encoders for every PDU type and value type, decoded
// back into the same fields; the exact octets where they matter; the long
// varbind lists of the reverse encoder's window; and the decoder's refusals.
#include <cstdlib>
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

// Nine sub-identifiers that take eight octets on the wire, since the leading 1.3 is packed into
// the single octet 0x2B.
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};

// One varbind of every value type the record holds.
void add_every_value_type(varlune_pdu *pdu) {
    // The last sub-identifier goes up before each varbind is added, so the 22 varbinds are named
    // .1 to .22 and a lost or swapped one shows in the name as well as in the value. The ASSERT
    // inside the lambda leaves only the lambda, so the calls after a failed one still run.
    oid name[] = {1, 3, 6, 1, 4, 1, 9999, 1, 0};
    auto add = [&](u_char type, const void *value, size_t length) {
        ++name[8];
        ASSERT_NE(snmp_pdu_add_variable(pdu, name, 9, type, value, length), nullptr);
    };
    // -129 is the first negative number that does not fit one octet; it is encoded as FF 7F. The
    // unsigned 0xFFFFFFFF has its top bit set and so takes a leading zero octet, five octets of
    // content in all.
    const int32_t negative = -129;
    const uint32_t big = 0xFFFFFFFFu;
    const U64 c64{0x80000000u, 1};
    const U64 small64{0, 0x80};
    const float f = 1.5f;
    const double d = -2.25;
    // 39 octets is the longest string that a decoded varbind holds in its own buffer, and 300 is
    // past the 127 that a one-octet length can state, so these two take different paths in storage
    // and in the length field.
    const std::string text(39, 's');
    const std::string long_text(300, 'L');
    const u_char addr[] = {192, 0, 2, 7};
    const u_char bits[] = {0x00, 0xA5, 0x80};
    // 200000 does not fit one octet of seven bits, nor two: it is encoded as 8C 9A 40.
    const oid objid[] = {1, 3, 6, 1, 6, 3, 10, 3, 1, 1, 200000};
    add(ASN_INTEGER, &negative, 4);
    add(ASN_COUNTER, &big, 4);
    add(ASN_GAUGE, &big, 4);
    add(ASN_TIMETICKS, &big, 4);
    add(ASN_UINTEGER, &big, 4);
    add(ASN_COUNTER64, &c64, 8);
    add(ASN_OPAQUE_U64, &small64, 8);
    add(ASN_OPAQUE_I64, &c64, 8);
    add(ASN_OPAQUE_FLOAT, &f, 4);
    add(ASN_OPAQUE_DOUBLE, &d, 8);
    add(ASN_OCTET_STR, text.data(), text.size());
    add(ASN_OCTET_STR, long_text.data(), long_text.size());
    add(ASN_OCTET_STR, "", 0);
    add(ASN_OPAQUE, "\x01\x02", 2);
    add(ASN_NSAP, "\x47\x00", 2);
    add(ASN_IPADDRESS, addr, 4);
    add(ASN_BIT_STR, bits, sizeof bits);
    // The length of an OID value is given in bytes, not in sub-identifiers, unlike the length of
    // the name passed by add().
    add(ASN_OBJECT_ID, objid, sizeof objid);
    add(ASN_NULL, nullptr, 0);
    add(SNMP_NOSUCHOBJECT, nullptr, 0);
    add(SNMP_NOSUCHINSTANCE, nullptr, 0);
    add(SNMP_ENDOFMIBVIEW, nullptr, 0);
}

// A trap PDU has a header of its own (enterprise, agent address, two trap numbers, time) in place
// of the request id and the two error fields, so only the fields that the chosen command encodes
// are filled. Each gets a distinct value, so that two fields mixed up by a codec would show.
PduPtr make_pdu(int command) {
    PduPtr pdu(snmp_pdu_create(command));
    if (command == SNMP_MSG_TRAP) {
        const oid enterprise[] = {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10};
        // A heap copy, since the local array ends with this function while the PDU lives on.
        // varlune_memdup() takes bytes, but enterprise_length counts sub-identifiers.
        pdu->enterprise = static_cast<oid *>(varlune_memdup(enterprise, sizeof enterprise));
        pdu->enterprise_length = 10;
        const u_char addr[] = {10, 1, 2, 3};
        std::memcpy(pdu->agent_addr, addr, 4);
        pdu->trap_type = 6; // enterpriseSpecific
        pdu->specific_type = 17;
        // The top bit is set, so the time needs a leading zero octet: 43 05 00 89 AB CD EF.
        pdu->time = 0x89ABCDEFu;
    } else {
        pdu->reqid = 0x12345678;
        // A GETBULK request carries its non-repeaters and max-repetitions in the places of the
        // error status and error index, here 2 and 10.
        pdu->errstat = command == SNMP_MSG_GETBULK ? 2 : 5;
        pdu->errindex = command == SNMP_MSG_GETBULK ? 10 : 3;
    }
    return pdu;
}

// The parameter is the PDU command, which is also the tag octet that an encoded PDU starts with.
class EveryPduType : public ::testing::TestWithParam<int> {};

// The two encoders do not give the same octets, as they write lengths in different forms, so they
// are compared through the decoder: each result must decode to the fields of the original PDU.
TEST_P(EveryPduType, BothEncodingsDecodeToTheSameFields) {
    PduPtr pdu = make_pdu(GetParam());
    add_every_value_type(pdu.get());
    const Bytes forward = encode_forward(pdu.get());
    const Bytes reverse = encode_reverse(pdu.get());
    // An empty result stands for no encoding here and must stop the test before the first octet is
    // read below.
    ASSERT_FALSE(forward.empty());
    ASSERT_FALSE(reverse.empty());
    EXPECT_EQ(forward[0], GetParam());
    EXPECT_EQ(reverse[0], GetParam());
    for (const Bytes *encoding : {&forward, &reverse}) {
        int rc = 0;
        PduPtr decoded = decode(*encoding, &rc);
        ASSERT_EQ(rc, 0);
        expect_same_pdu(pdu.get(), decoded.get());
        // The response flag is not in the encoding; the decoder derives it from the command, and
        // of the nine commands only RESPONSE and REPORT set it.
        const bool reply = GetParam() == SNMP_MSG_RESPONSE || GetParam() == SNMP_MSG_REPORT;
        EXPECT_EQ((decoded->flags & PDU_FLAG_RESPONSE) != 0, reply);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryPduType,
                         ::testing::Values(SNMP_MSG_GET, SNMP_MSG_GETNEXT, SNMP_MSG_RESPONSE,
                                           SNMP_MSG_SET, SNMP_MSG_TRAP, SNMP_MSG_GETBULK,
                                           SNMP_MSG_INFORM, SNMP_MSG_TRAP2, SNMP_MSG_REPORT));

TEST(PduEncoding, GetRequestOctetsInBothForms) {
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
    pdu->reqid = 1;
    pdu->errstat = 0;
    pdu->errindex = 0;
    const uint32_t ticks = 100;
    snmp_pdu_add_variable(pdu.get(), kSysUpTime, 9, ASN_TIMETICKS, &ticks, 4);
    // The varbind's content is 13 octets (0x0D): ten for the name and three for the ticks. The
    // reverse form uses the shortest lengths, so the list holds 2 + 13 = 15 (0x0F) and the PDU 9 +
    // 2 + 15 = 26 (0x1A). The forward form gives each constructed header a fixed four octets, so
    // the list holds 17 (0x11) and the PDU 9 + 4 + 17 = 30 (0x1E).
    const std::string varbind = "06 08 2B 06 01 02 01 01 03 00 43 01 64";
    EXPECT_EQ(hex(encode_reverse(pdu.get())),
              "A0 1A 02 01 01 02 01 00 02 01 00 30 0F 30 0D " + varbind);
    EXPECT_EQ(hex(encode_forward(pdu.get())),
              "A0 82 00 1E 02 01 01 02 01 00 02 01 00 30 82 00 11 30 82 00 0D " + varbind);
}

// A PDU without varbinds still carries an empty list header, 30 00 or 30 82 00 00, and decodes
// with success to a null list pointer. Callers therefore cannot take a null list as a sign of
// failure.
TEST(PduEncoding, EmptyVarbindList) {
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_GETNEXT));
    pdu->reqid = 2;
    pdu->errstat = pdu->errindex = 0;
    EXPECT_EQ(hex(encode_reverse(pdu.get())), "A1 0B 02 01 02 02 01 00 02 01 00 30 00");
    EXPECT_EQ(hex(encode_forward(pdu.get())), "A1 82 00 0D 02 01 02 02 01 00 02 01 00 30 82 00 00");
    // Starting from -1 keeps the check from passing on a value that decode() never wrote.
    int rc = -1;
    PduPtr decoded = decode(encode_reverse(pdu.get()), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(decoded->variables, nullptr);
}

// An all-zero agent address is still written out as four octets, not left out or shortened. The
// octets after it are the trap type 6, the specific type 17 (0x11) and the time.
TEST(PduEncoding, TrapWithZeroAgentAddress) {
    PduPtr pdu = make_pdu(SNMP_MSG_TRAP);
    std::memset(pdu->agent_addr, 0, 4);
    for (const Bytes &b : {encode_reverse(pdu.get()), encode_forward(pdu.get())})
        EXPECT_THAT(hex(b), HasSubstr("40 04 00 00 00 00 02 01 06 02 01 11 43 05 00 89 AB CD EF"));
}

// The reverse encoder walks the list through a window of 50 pointers; lists
// around its multiples must come out in list order.
TEST(PduEncoding, LongListsKeepTheirOrderInBothEncodings) {
    // The counts sit on, just below and just above the window's multiples, with 0 for no window at
    // all and 351 for seven full windows and one varbind left over. The order needs such care
    // because the list is linked forward only, while the reverse encoder has to write its last
    // varbind first.
    for (int count : {0, 1, 49, 50, 51, 99, 100, 101, 150, 351}) {
        SCOPED_TRACE(count);
        PduPtr pdu = make_pdu(SNMP_MSG_RESPONSE);
        for (int i = 0; i < count; ++i) {
            // Both the name's last sub-identifier and the value follow the position in the list,
            // so a varbind out of place differs from the original in both.
            const oid name[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, oid(i + 1)};
            const int32_t value = i;
            snmp_pdu_add_variable(pdu.get(), name, 11, ASN_INTEGER, &value, 4);
        }
        int rc_f = -1, rc_r = -1;
        PduPtr from_forward = decode(encode_forward(pdu.get()), &rc_f);
        PduPtr from_reverse = decode(encode_reverse(pdu.get()), &rc_r);
        ASSERT_EQ(rc_f, 0);
        ASSERT_EQ(rc_r, 0);
        expect_same_pdu(pdu.get(), from_forward.get());
        expect_same_pdu(pdu.get(), from_reverse.get());
    }
}

TEST(PduEncoding, ForwardFailsWhenTheBufferIsTooSmall) {
    PduPtr pdu = make_pdu(SNMP_MSG_GET);
    add_every_value_type(pdu.get());
    const size_t needed = encode_forward(pdu.get()).size();
    // With no room or 3 octets even the four-octet PDU header does not fit. 20 octets hold exactly
    // the header (4), the request id (6), the two error fields (3 each) and the list header (4),
    // so the first varbind is what fails. One octet less than needed fails at the very end.
    for (size_t room : {size_t(0), size_t(3), size_t(20), needed - 1}) {
        SCOPED_TRACE(room);
        // One octet more than the encoder is told of, so that the vector is never empty and data()
        // points at real storage even for a room of 0.
        Bytes buf(room + 1);
        size_t left = room;
        EXPECT_EQ(snmp_pdu_build_forward(pdu.get(), buf.data(), &left), nullptr);
    }
}

// A NULL-class value decoded with a length keeps that length but has no
// bytes; re-encoding and copying go by the pointer, not the length.
TEST(PduDecoding, NullWithLengthIsSkippedAndReencodesEmpty) {
    const Bytes element = request_pdu(
        SNMP_MSG_RESPONSE, 7,
        {varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 5, 0}), Bytes{0x05, 0x03, 0xAA, 0xBB, 0xCC}),
         varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 6, 0}), tlv(ASN_OCTET_STR, {'x'}))});
    int rc = -1;
    PduPtr pdu = decode(element, &rc);
    ASSERT_EQ(rc, 0);
    // The value is 05 03 AA BB CC. Its three octets must be stepped over for the next varbind to
    // be found, which the 'x' (0x78) read back below shows. Code that reads a value has to test
    // the pointer first, as val_len alone would promise three bytes here.
    varlune_varbind *null_var = pdu->variables;
    EXPECT_EQ(null_var->type, ASN_NULL);
    EXPECT_EQ(null_var->val.ptr, nullptr);
    EXPECT_EQ(null_var->val_len, 3u);
    EXPECT_EQ(value_bytes(null_var->next), "78");

    EXPECT_THAT(hex(encode_reverse(pdu.get())), HasSubstr("05 00"));
    EXPECT_THAT(hex(encode_forward(pdu.get())), HasSubstr("05 00"));
    PduPtr copy(snmp_clone_pdu(pdu.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->variables->val.ptr, nullptr);
    // The clone does not take over the odd length: without a value to copy, it ends up with length
    // 0.
    EXPECT_EQ(copy->variables->val_len, 0u);
}

TEST(PduDecoding, WhereEachValueTypeIsHeld) {
    const oid objid[] = {1, 3, 6, 1};
    // 0.1 then 1 repeated: one sub-identifier more than the buffer holds.
    std::vector<oid> long_subids(VARLUNE_VARBIND_BUF_LEN / sizeof(oid) + 1, 1);
    // The first content octet gives two sub-identifiers and each later one gives one, so n octets
    // of 0x01 decode to 0.1 followed by n - 1 ones, n + 1 in all. With n set to the number that
    // fits the buffer, the value is too long by exactly one.
    long_subids[0] = 0;
    // The expected value is the memory of the sub-identifiers in host form, sizeof(oid) bytes
    // each, not their encoding.
    const Bytes long_objid(
        reinterpret_cast<const u_char *>(long_subids.data()),
        reinterpret_cast<const u_char *>(long_subids.data() + long_subids.size()));
    // is_inline says whether the value pointer must lead to the varbind's own buffer. Length is
    // not the only thing that decides: strings go inline up to 39 octets, but a bit string of two
    // octets is held outside, and a marker such as endOfMibView has no value and thus a null
    // pointer, which also counts as not inline.
    struct Case {
        Bytes value;
        u_char type;
        bool is_inline;
        std::string stored;
    } cases[] = {
        {tlv(ASN_INTEGER, {0xFF, 0x7F}), ASN_INTEGER, true, "7F FF FF FF"},
        {tlv(ASN_GAUGE, {0xFF}), ASN_GAUGE, true, "FF FF FF FF"},
        {tlv(ASN_COUNTER64, {0x01, 0, 0, 0, 0}), ASN_COUNTER64, true, "01 00 00 00 00 00 00 00"},
        {tlv(ASN_OPAQUE, {0x9F, 0x7A, 0x01, 0x80}), ASN_OPAQUE_I64, true,
         "FF FF FF FF 80 FF FF FF"},
        {tlv(ASN_OPAQUE, {0x9F, 0x78, 0x04, 0x3F, 0x80, 0, 0}), ASN_OPAQUE_FLOAT, true,
         "00 00 80 3F"},
        {tlv(ASN_OCTET_STR, Bytes(39, 'a')), ASN_OCTET_STR, true, hex(Bytes(39, 'a'))},
        {tlv(ASN_OCTET_STR, Bytes(40, 'b')), ASN_OCTET_STR, false, hex(Bytes(40, 'b'))},
        {tlv(ASN_IPADDRESS, {1, 2, 3, 4}), ASN_IPADDRESS, true, "01 02 03 04"},
        // An OID value inline while it fits the buffer, as the setter keeps it.
        {tlv(ASN_OBJECT_ID, {0x2B, 6, 1}), ASN_OBJECT_ID, true,
         hex(Bytes(reinterpret_cast<const u_char *>(objid),
                   reinterpret_cast<const u_char *>(objid) + sizeof objid))},
        {tlv(ASN_OBJECT_ID, Bytes(VARLUNE_VARBIND_BUF_LEN / sizeof(oid), 0x01)), ASN_OBJECT_ID,
         false, hex(long_objid)},
        {tlv(ASN_BIT_STR, {0x07, 0x80}), ASN_BIT_STR, false, "07 80"},
        {Bytes{0x82, 0x00}, SNMP_ENDOFMIBVIEW, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.value));
        int rc = -1;
        PduPtr pdu = decode(
            request_pdu(SNMP_MSG_RESPONSE, 1, {varbind(oid_element({1, 3, 6, 1, 0}), c.value)}),
            &rc);
        ASSERT_EQ(rc, 0);
        const varlune_varbind *v = pdu->variables;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->val.ptr == v->buf, c.is_inline);
        // On this little-endian machine the inline words read as their octets.
        if (c.type != ASN_INTEGER && c.type != ASN_GAUGE && c.type != ASN_COUNTER64 &&
            c.type != ASN_OPAQUE_I64 && c.type != ASN_OPAQUE_FLOAT) {
            // The number types are left out of this comparison; IntegerValuesReadBack reads
            // integer, gauge and counter64 values through their typed pointers instead.
            EXPECT_EQ(value_bytes(v), c.stored);
        }
    }
}

TEST(PduDecoding, IntegerValuesReadBack) {
    const Bytes element =
        request_pdu(SNMP_MSG_RESPONSE, 1,
                    {varbind(oid_element({1, 3, 6, 1}), tlv(ASN_INTEGER, {0xFF, 0x7F})),
                     varbind(oid_element({1, 3, 6, 2}), tlv(ASN_GAUGE, {0xFF})),
                     varbind(oid_element({1, 3, 6, 3}), tlv(ASN_COUNTER64, {0x01, 0, 0, 0, 0})),
                     // -2147483648 with one sign octet too many, as some
                     // agents send it: the varbinds after it still count.
                     varbind(oid_element({1, 3, 6, 4}), tlv(ASN_INTEGER, {0xFF, 0x80, 0, 0, 0})),
                     varbind(oid_element({1, 3, 6, 5}), tlv(ASN_INTEGER, {0x07}))});
    int rc = -1;
    PduPtr pdu = decode(element, &rc);
    ASSERT_EQ(rc, 0);
    // The chains of next pointers below rely on all five varbinds being there.
    ASSERT_EQ(count_varbinds(pdu->variables), 5);
    EXPECT_EQ(*pdu->variables->val.integer, -129);
    // The sign of the first octet is extended for unsigned types too: a lone FF reads as
    // 4294967295, not as 255.
    EXPECT_EQ(*pdu->variables->next->val.uinteger, 0xFFFFFFFFu);
    // 01 00 00 00 00 is 2 to the power of 32, so it lands wholly in the high word and leaves the
    // low word 0.
    EXPECT_EQ(pdu->variables->next->next->val.counter64->high, 1u);
    EXPECT_EQ(pdu->variables->next->next->val.counter64->low, 0u);
    EXPECT_EQ(*pdu->variables->next->next->next->val.integer, INT32_MIN);
    EXPECT_EQ(*pdu->variables->next->next->next->next->val.integer, 7);
}

// An agent address of fewer than four octets is accepted in the trap header and the rest is zero,
// so 9, 8 becomes 9.8.0.0. This differs from an address as a varbind value, where three octets
// make the decoding fail.
TEST(PduDecoding, TrapWithShortAgentAddress) {
    const Bytes element =
        tlv(SNMP_MSG_TRAP,
            cat({oid_element({1, 3, 6, 1, 4, 1, 3}), tlv(ASN_IPADDRESS, {9, 8}), int_element(2),
                 int_element(0), tlv(ASN_TIMETICKS, {0x10}), tlv(ASN_SEQUENCE, {})}));
    int rc = -1;
    PduPtr pdu = decode(element, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(hex(Bytes(pdu->agent_addr, pdu->agent_addr + 4)), "09 08 00 00");
    EXPECT_EQ(pdu->enterprise_length, 7u);
    EXPECT_EQ(pdu->trap_type, 2);
    EXPECT_EQ(pdu->time, 16u);
}

TEST(PduDecoding, PduTagsOutsideTheRangeAreRefusedAndCounted) {
    // 0x9F would be a multi-octet tag, which the header reader itself refuses;
    // 0xA4 has the trap form (decoded in the trap tests).
    for (int tag :
         {0x02, 0x30, 0x9E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xC0}) {
        SCOPED_TRACE(tag);
        // The counter is shared by the whole process and other tests may raise it as well, so only
        // its change over this one decode is checked.
        const uint32_t before = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
        // Set up before the decode, so that the message written to descriptor 2 lands in err and
        // can be compared below.
        vltest::CaptureFd err(2);
        int rc = 0;
        PduPtr pdu = decode(request_pdu(u_char(tag), 1, {}), &rc);
        // The accepted tags form one unbroken range, so 0x9E, 0xA9 and 0xAA test its edges from
        // outside. A refused tag is still stored in the command field, which lets the caller see
        // what came in.
        const bool accepted = tag >= SNMP_MSG_GET && tag <= SNMP_MSG_REPORT;
        EXPECT_EQ(rc, accepted ? 0 : -1);
        EXPECT_EQ(pdu->command, tag);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINASNPARSEERRS) - before, accepted ? 0u : 1u);
        if (!accepted) {
            char line[64];
            std::snprintf(line, sizeof line, "Bad PDU type received: 0x%.2x\n", tag);
            EXPECT_THAT(err.text(), HasSubstr(line));
        }
    }
}

TEST(PduDecoding, ResponseFlagFollowsTheCommandOnly) {
    for (int command : {SNMP_MSG_GET, SNMP_MSG_TRAP2, SNMP_MSG_RESPONSE, SNMP_MSG_REPORT}) {
        PduPtr pdu(snmp_pdu_create(0));
        // Both flags are set beforehand: the decoder must clear a stale response flag for GET and
        // TRAP2, not merely set it for replies, and must leave the other flag as the caller had
        // it. This is why snmp_pdu_decode() is called directly on a prepared PDU here.
        pdu->flags = PDU_FLAG_RESPONSE | PDU_FLAG_EXPECT_RESPONSE;
        Bytes element = request_pdu(u_char(command), 3, {});
        size_t length = element.size();
        ASSERT_EQ(snmp_pdu_decode(pdu.get(), element.data(), &length), 0);
        const bool reply = command == SNMP_MSG_RESPONSE || command == SNMP_MSG_REPORT;
        EXPECT_EQ((pdu->flags & PDU_FLAG_RESPONSE) != 0, reply) << command;
        EXPECT_NE(pdu->flags & PDU_FLAG_EXPECT_RESPONSE, 0u);
    }
}

// An unknown value type makes the result -1 but does not end the decoding. The varbind stays in
// the list with its type and a null value, and the varbinds after it are read as usual, so a
// caller that gets -1 may still hold a usable list.
TEST(PduDecoding, UnknownValueTypeIsKeptEmptyAndDecodingGoesOn) {
    const Bytes element =
        request_pdu(SNMP_MSG_RESPONSE, 1,
                    {varbind(oid_element({1, 3, 6, 1}), tlv(ASN_SEQUENCE, {0x05, 0x00})),
                     varbind(oid_element({1, 3, 6, 2}), tlv(ASN_OCTET_STR, {'o', 'k'}))});
    vltest::CaptureFd err(2);
    int rc = 0;
    PduPtr pdu = decode(element, &rc);
    EXPECT_EQ(rc, -1);
    // The number in the message is hexadecimal: 30 is the tag of ASN_SEQUENCE.
    EXPECT_THAT(err.text(), HasSubstr("bad type returned (30)\n"));
    ASSERT_EQ(snmp_pdu_varbind_count(pdu.get()), 2);
    EXPECT_EQ(pdu->variables->type, ASN_SEQUENCE);
    EXPECT_EQ(pdu->variables->val.ptr, nullptr);
    EXPECT_EQ(value_bytes(pdu->variables->next), "6F 6B");
}

TEST(PduDecoding, MalformedElementsFail) {
    const Bytes name = oid_element({1, 3, 6, 1});
    // Each element breaks one rule and must give -1. The integer 1, 2, 3, 4, 5 really needs five
    // octets, unlike FF 80 00 00 00, whose first octet only repeats the sign and which is
    // accepted. In the last case the list claims 5 octets while the varbind inside it claims 9.
    struct Case {
        const char *what;
        Bytes element;
    } cases[] = {
        {"ipaddress of 5 octets",
         request_pdu(SNMP_MSG_RESPONSE, 1, {varbind(name, tlv(ASN_IPADDRESS, {1, 2, 3, 4, 5}))})},
        {"ipaddress of 3 octets",
         request_pdu(SNMP_MSG_RESPONSE, 1, {varbind(name, tlv(ASN_IPADDRESS, {1, 2, 3}))})},
        {"empty bit string",
         request_pdu(SNMP_MSG_RESPONSE, 1, {varbind(name, tlv(ASN_BIT_STR, {}))})},
        {"integer of 5 octets",
         request_pdu(SNMP_MSG_RESPONSE, 1, {varbind(name, tlv(ASN_INTEGER, {1, 2, 3, 4, 5}))})},
        {"varbind list not a sequence",
         tlv(SNMP_MSG_GET,
             cat({int_element(1), int_element(0), int_element(0), tlv(ASN_OCTET_STR, {})}))},
        {"request id missing", tlv(SNMP_MSG_GET, tlv(ASN_SEQUENCE, {}))},
        {"varbind runs past the list",
         cat({Bytes{SNMP_MSG_GET, 0x10}, int_element(1), int_element(0), int_element(0),
              Bytes{0x30, 0x05, 0x30, 0x09, 0x06, 0x03, 0x2B}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vltest::CaptureFd err(2);
        int rc = 0;
        PduPtr pdu = decode(c.element, &rc);
        EXPECT_EQ(rc, -1);
    }
}

// Every truncation of a valid PDU fails cleanly, and so does every single
// flipped octet of it (no crash, no read past the data under ASan).
TEST(PduDecoding, TruncatedAndCorruptedInputNeverReadsPastTheData) {
    // The trap form with one varbind of every type takes the input through the trap header and
    // through each value reader.
    PduPtr pdu = make_pdu(SNMP_MSG_TRAP);
    add_every_value_type(pdu.get());
    const Bytes good = encode_reverse(pdu.get());
    // Keeps the decoder's complaints about bad input out of the test output.
    vltest::CaptureFd err(2);
    for (size_t n = 0; n < good.size(); ++n) {
        // Exactly n octets on the heap, so that ASan sees any read past them.
        auto *heap = static_cast<u_char *>(std::malloc(n ? n : 1));
        // For n = 0 there is nothing to copy; the block still has one octet because malloc(0) may
        // return null.
        if (n > 0)
            std::memcpy(heap, good.data(), n);
        PduPtr decoded(snmp_pdu_create(0));
        size_t length = n;
        // The outer header states the full length, so every shorter input contradicts it and must
        // be refused, even when the cut falls between two varbinds.
        EXPECT_EQ(snmp_pdu_decode(decoded.get(), heap, &length), -1) << n;
        std::free(heap);
    }
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0xFF;
        auto *heap = static_cast<u_char *>(std::malloc(bad.size()));
        std::memcpy(heap, bad.data(), bad.size());
        PduPtr decoded(snmp_pdu_create(0));
        size_t length = bad.size();
        // The result is not checked, because some changes leave a valid PDU: a flipped octet
        // inside a string value is just another string. What counts is that the decoder stays
        // within the block.
        snmp_pdu_decode(decoded.get(), heap, &length);
        std::free(heap);
    }
}

} // namespace

namespace {

// The packet dump switched on for one scope, with a token that matches
// nothing: every varbind then goes through the general parsers, which write
// dump lines, while nothing is printed.
class GeneralParsers {
  public:
    GeneralParsers() {
        snmp_set_do_debugging(1);
        debug_register_tokens("no_such_token_at_all");
    }
    // Has to run before the next comparison starts, or the side meant to take the quick path would
    // go through the general parsers too.
    ~GeneralParsers() { snmp_set_do_debugging(0); }
    GeneralParsers(const GeneralParsers &) = delete;
    GeneralParsers &operator=(const GeneralParsers &) = delete;
};

// The result of one decode as plain values, which stay valid after the PDU is freed and can be
// compared between the two readers.
struct Decoded {
    int rc;
    std::string text;
};

// Everything a decoded list says, where each value is held included.
Decoded decode_to_text(const Bytes &element) {
    int rc = 0;
    PduPtr pdu = decode(element, &rc);
    std::string text;
    for (const varlune_varbind *v = pdu->variables; v != nullptr; v = v->next) {
        text += '[';
        text += std::to_string(v->type);
        text += ' ';
        // The name is tested for null on each round, so a varbind without a name adds no
        // sub-identifiers to the text.
        for (size_t i = 0; v->name != nullptr && i < v->name_length; ++i) {
            text += std::to_string(v->name[i]);
            text += '.';
        }
        text += ' ';
        text += value_bytes(v);
        text += v->val.ptr == v->buf ? " inline]" : "]";
    }
    return {rc, text};
}

} // namespace

// The common varbind shapes are read in one pass; anything unusual goes to
// the general parsers. Both must give the same result, well formed or not.
TEST(PduDecoding, TheOnePassReaderAgreesWithTheGeneralParsers) {
    const Bytes name = oid_element({1, 3, 6, 1, 2, 1, 1, 5, 0});
    // 1.3.6.1.4.1.200000.4294967295, and one past the largest sub-identifier.
    const Bytes big_name =
        tlv(ASN_OBJECT_ID, {0x2B, 6, 1, 4, 1, 0x8C, 0x9A, 0x40, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F});
    // The octet 0x90 carries 16, which the four octets after it shift left by 28 bits: 4294967296,
    // one more than 32 bits hold.
    const Bytes huge_name = tlv(ASN_OBJECT_ID, {0x2B, 0x90, 0x80, 0x80, 0x80, 0x00});
    // No expected results are listed, only inputs: the test asks that both readers agree, so a new
    // case needs just its varbinds. Many cases come in pairs around a limit, such as strings of 39
    // and 40 octets, or names of 127 and 128 content octets, which make 128 and 129
    // sub-identifiers because the first octet gives two.
    const struct {
        const char *what;
        std::vector<Bytes> varbinds;
    } cases[] = {
        {"integers",
         {varbind(name, tlv(ASN_INTEGER, {0x80})), varbind(name, int_element(-129)),
          varbind(name, tlv(ASN_INTEGER, {0x7F, 0xFF, 0xFF, 0xFF}))}},
        {"integer with a redundant sign octet",
         {varbind(name, tlv(ASN_INTEGER, {0xFF, 0x80, 0, 0, 0}))}},
        {"integer of six octets", {varbind(name, tlv(ASN_INTEGER, {1, 2, 3, 4, 5, 6}))}},
        {"empty integer", {varbind(name, tlv(ASN_INTEGER, {}))}},
        {"unsigned values",
         {varbind(name, tlv(ASN_GAUGE, {0xFF})),
          varbind(name, tlv(ASN_COUNTER, {0, 0xFF, 0, 0, 1})),
          varbind(name, tlv(ASN_TIMETICKS, {0x12, 0x34})), varbind(name, tlv(ASN_UINTEGER, {1}))}},
        {"unsigned of five octets led by 1", {varbind(name, tlv(ASN_COUNTER, {1, 0, 0, 0, 0}))}},
        {"strings at the inline limit",
         {varbind(name, tlv(ASN_OCTET_STR, Bytes(39, 'a'))),
          varbind(name, tlv(ASN_OCTET_STR, Bytes(40, 'b'))),
          varbind(name, tlv(ASN_OCTET_STR, Bytes(300, 'c'))), varbind(name, tlv(ASN_OCTET_STR, {})),
          varbind(name, tlv(ASN_NSAP, {0x47, 0}))}},
        {"addresses", {varbind(name, tlv(ASN_IPADDRESS, {192, 0, 2, 1}))}},
        {"address of three octets", {varbind(name, tlv(ASN_IPADDRESS, {192, 0, 2}))}},
        {"OID values",
         {varbind(name, big_name), varbind(name, tlv(ASN_OBJECT_ID, {0x2B})),
          varbind(name, oid_element({1, 3, 6, 1, 4, 1, 9, 9, 9, 9, 9, 9}))}},
        {"empty OID value", {varbind(name, tlv(ASN_OBJECT_ID, {}))}},
        {"OID value cut inside a sub-identifier",
         {varbind(name, tlv(ASN_OBJECT_ID, {0x2B, 0x86}))}},
        {"large names", {varbind(big_name, tlv(ASN_NULL, {}))}},
        {"name past the largest sub-identifier", {varbind(huge_name, tlv(ASN_NULL, {}))}},
        {"name of 129 sub-identifiers",
         {varbind(tlv(ASN_OBJECT_ID, Bytes(128, 0x01)), tlv(ASN_NULL, {}))}},
        {"name of 128 sub-identifiers",
         {varbind(tlv(ASN_OBJECT_ID, Bytes(127, 0x01)), tlv(ASN_NULL, {}))}},
        {"empty name", {varbind(tlv(ASN_OBJECT_ID, {}), tlv(ASN_NULL, {}))}},
        {"markers",
         {varbind(name, tlv(ASN_NULL, {})), varbind(name, Bytes{0x80, 0x00}),
          varbind(name, Bytes{0x81, 0x00}), varbind(name, Bytes{0x82, 0x00}),
          varbind(name, Bytes{0x05, 0x02, 0xAA, 0xBB})}},
        {"other types",
         {varbind(name, tlv(ASN_COUNTER64, {1, 0, 0, 0, 0})),
          varbind(name, tlv(ASN_BIT_STR, {0x07, 0x80})),
          varbind(name, tlv(ASN_OPAQUE, {0x9F, 0x7A, 0x01, 0x80})),
          varbind(name, tlv(ASN_OPAQUE, {1, 2}))}},
        {"unknown value type", {varbind(name, tlv(0x4F, {1})), varbind(name, int_element(1))}},
        {"lengths in long form",
         {Bytes{0x30, 0x81, 0x0E, 0x06, 0x81, 0x08, 0x2B, 6, 1, 2, 1, 1, 5, 0, 0x02, 0x82, 0x00,
                0x01, 0x07}}},
        {"indefinite length", {Bytes{0x30, 0x80, 0x06, 0x01, 0x2B, 0x05, 0x00, 0x00, 0x00}}},
        {"value short of the varbind's end",
         {cat({Bytes{0x30, 0x0F}, name, tlv(ASN_NULL, {}), tlv(ASN_NULL, {})})}},
        {"value past the varbind's end", {cat({Bytes{0x30, 0x0C}, name, int_element(1)})}},
        {"varbind past the list's end", {cat({Bytes{0x30, 0x7F}, name, int_element(1)})}},
        {"not a sequence", {cat({Bytes{0x31, 0x0E}, name, int_element(1)})}},
        {"name not an OID", {varbind(int_element(1), int_element(1))}},
        {"no value", {varbind(name, {})}},
        {"more varbinds than a block holds",
         std::vector<Bytes>(100, varbind(name, tlv(ASN_OCTET_STR, Bytes(45, 'm'))))},
        {"a good varbind then a cut one",
         {varbind(name, int_element(7)), Bytes{0x30, 0x05, 0x06, 0x01}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes element = request_pdu(SNMP_MSG_RESPONSE, 9, c.varbinds);
        // Debugging is off here, which leaves the decoder free to use the one-pass reader. The
        // general result is declared outside the inner scope so that it outlives the switch.
        const Decoded quick = decode_to_text(element);
        Decoded general;
        {
            GeneralParsers on;
            general = decode_to_text(element);
        }
        EXPECT_EQ(quick.rc, general.rc);
        EXPECT_EQ(quick.text, general.text);
    }
}

// A decoded PDU's varbinds share one block, yet each can be freed, cloned
// over, given new values or moved to another list on its own, before or
// after the PDU goes (the sanitizer build sees any misstep).
TEST(PduDecoding, VarbindsOfADecodedPduCanBeHandledOneByOne) {
    // The values are chosen to be stored differently: 50 octets are too long for the varbind's
    // buffer, while the short OID, the ticks and the single 'x' fit into it.
    const Bytes element = request_pdu(
        SNMP_MSG_RESPONSE, 3,
        {varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 1, 0}), tlv(ASN_OCTET_STR, Bytes(50, 'd'))),
         varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 2, 0}), oid_element({1, 3, 6, 1, 4, 1, 9})),
         varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 3, 0}), tlv(ASN_TIMETICKS, {0x01, 0x00})),
         varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 4, 0}), tlv(ASN_OCTET_STR, {'x'}))});
    int rc = -1;
    PduPtr pdu = decode(element, &rc);
    ASSERT_EQ(rc, 0);
    // All four must be there, since the steps below follow the next pointers up to the last one.
    ASSERT_EQ(count_varbinds(pdu->variables), 4);

    // A copy of the PDU and of its list are varbinds of their own.
    PduPtr copy(snmp_clone_pdu(pdu.get()));
    varlune_varbind *list_copy = snmp_clone_varbind(pdu->variables);
    ASSERT_TRUE(copy);
    ASSERT_NE(list_copy, nullptr);

    // The second varbind leaves the list and goes first.
    varlune_varbind *first = pdu->variables;
    varlune_varbind *second = first->next;
    // Unlinked from both sides before it is freed, so that the list no longer leads to it and it
    // no longer leads to the rest of the list.
    first->next = second->next;
    second->next = nullptr;
    snmp_free_var(second);

    // The first is replaced in place: a longer name, a value of the heap.
    std::vector<oid> long_name(200, 7);
    ASSERT_EQ(snmp_set_var_objid(first, long_name.data(), long_name.size()), 0);
    const std::string text(500, 'v');
    ASSERT_EQ(snmp_set_var_typed_value(first, ASN_OCTET_STR, text.data(), text.size()), 0);

    // The last is moved to a list of the caller's and outlives the PDU.
    varlune_varbind *third = first->next;
    varlune_varbind *last = third->next;
    ASSERT_NE(last, nullptr);
    // Ends the PDU's list before the last varbind, so that freeing the PDU leaves that varbind
    // alone.
    third->next = nullptr;
    varlune_varbind *kept = nullptr;
    ASSERT_NE(snmp_varlist_add_variable(&kept, kSysUpTime, 9, ASN_NULL, nullptr, 0), nullptr);
    // The caller's list now mixes a varbind made on its own with one from the decoded block; a
    // single call has to free both further down.
    kept->next = last;

    // The third gets a copy of another varbind over it, and stays a slot.
    ASSERT_EQ(snmp_clone_var(list_copy, third), 0);
    EXPECT_EQ(value_bytes(third), hex(Bytes(50, 'd')));

    // The buffers are reset while the PDU still holds its two varbinds, one with replaced contents
    // and one cloned over.
    snmp_reset_var_buffers(pdu->variables);
    pdu.reset();
    // Read after the PDU is gone: the block must last as long as any varbind from it is still in
    // use, not just as long as the PDU.
    EXPECT_EQ(value_bytes(kept->next), "78");
    snmp_free_varbind(kept);

    // The copies stand alone.
    ASSERT_EQ(count_varbinds(copy->variables), 4);
    // The ticks 01 00 are 256, stored as a little-endian word. The varbind they were cloned from
    // was overwritten above, so finding them unchanged shows that the copy shares no storage with
    // it.
    EXPECT_EQ(value_bytes(copy->variables->next->next), "00 01 00 00");
    snmp_free_varbind(list_copy);
}

// The data and data_free fields stay the caller's on a decoded varbind as on
// any other: what it attaches goes through its own hook, and the varbind and
// its PDU are freed as usual after that (the sanitizer build sees a slot
// freed as a varbind of its own, or the block freed twice).
namespace {
// A global because the hook receives only the data pointer and has no other way to report that it
// ran.
int attached_freed = 0;
void free_attached(void *data) {
    ++attached_freed;
    std::free(data);
}
} // namespace

TEST(PduDecoding, DataTheCallerAttachesToADecodedVarbindGoesThroughItsHook) {
    const Bytes element =
        request_pdu(SNMP_MSG_RESPONSE, 4,
                    {varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 1, 0}), tlv(ASN_OCTET_STR, {'a'})),
                     varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 2, 0}), tlv(ASN_OCTET_STR, {'b'})),
                     varbind(oid_element({1, 3, 6, 1, 2, 1, 1, 3, 0}), tlv(ASN_OCTET_STR, {'c'}))});
    int rc = -1;
    PduPtr pdu = decode(element, &rc);
    ASSERT_EQ(rc, 0);
    // Reset here so that the counts below do not depend on what ran earlier in the process.
    attached_freed = 0;
    varlune_varbind *first = pdu->variables;
    varlune_varbind *second = first->next;
    first->data = std::malloc(16);
    first->data_free = free_attached;
    second->data = std::malloc(16);
    second->data_free = free_attached;
    // One taken out of the list and freed alone, the rest with the PDU.
    first->next = nullptr;
    // The PDU's list must start at the second varbind from now on, or freeing the PDU would reach
    // the first one again.
    pdu->variables = second;
    snmp_free_var(first);
    EXPECT_EQ(attached_freed, 1);
    pdu.reset();
    // Each hook ran once, the first with its lone varbind and the second with the PDU. The third
    // varbind has no hook and adds nothing to the count.
    EXPECT_EQ(attached_freed, 2);
}

// The reverse encoder writes the common varbinds in one pass and hands the
// rest to the element builders; both must put out the same octets, and
// fail alike, whether the buffer grows or has to hold as it is.
TEST(PduEncoding, TheOnePassReverseBuilderAgreesWithTheElementBuilders) {
    const std::vector<oid> sys_descr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    // Sub-identifiers at the points where the encoding grows: 128 is the first to need two octets
    // and 16384 the first to need three, while 4294967295 needs five. Under the first arc 2 the
    // second may exceed 39, so 2.999 is packed as 2 * 40 + 999 = 1079, itself two octets.
    const std::vector<oid> big = {2, 999, 4294967295u, 128, 16384, 0};
    std::vector<oid> long_name(128, 5);
    // The first two arcs are packed into one number, which allows no first arc above 2, so the
    // filler 5 is replaced by 1.3.
    long_name[0] = 1;
    long_name[1] = 3;
    const int32_t negative = -129;
    const int32_t positive = 0x7FFFFFFF;
    const uint32_t top = 0xFFFFFFFFu;
    const uint32_t small = 5;
    const std::string text(39, 't');
    const std::string long_text(300, 'L');
    const oid objid[] = {1, 3, 6, 1, 4, 1, 99999, 1, 1};
    const oid lone_arc[] = {2};
    // 1.40 cannot be encoded: 1 * 40 + 40 = 80 is the number that stands for 2.0.
    const oid bad_second[] = {1, 40};
    const oid bad_first[] = {3, 1};
    const u_char addr[] = {192, 0, 2, 1};
    const U64 c64{1, 2};
    // The table holds plain pointers to the values above, which live until the end of the test.
    // Some lengths do not match their type on purpose: an integer of two bytes, an unsigned value
    // of eight, and a string with length 3 but no pointer.
    const struct {
        const char *what;
        std::vector<oid> name;
        u_char type;
        const void *value;
        size_t length;
    } cases[] = {
        {"integer", sys_descr, ASN_INTEGER, &negative, 4},
        {"largest integer", big, ASN_INTEGER, &positive, 4},
        {"integer of two octets", sys_descr, ASN_INTEGER, &negative, 2},
        {"counter with its top bit set", sys_descr, ASN_COUNTER, &top, 4},
        {"gauge", sys_descr, ASN_GAUGE, &small, 4},
        {"time ticks", long_name, ASN_TIMETICKS, &top, 4},
        {"unsigned of eight octets", sys_descr, ASN_UINTEGER, &c64, 8},
        {"string", sys_descr, ASN_OCTET_STR, text.data(), text.size()},
        {"string with a long-form length", sys_descr, ASN_OCTET_STR, long_text.data(),
         long_text.size()},
        {"empty string", sys_descr, ASN_OCTET_STR, "", 0},
        {"no string at all", sys_descr, ASN_OCTET_STR, nullptr, 3},
        {"address", sys_descr, ASN_IPADDRESS, addr, 4},
        {"opaque", sys_descr, ASN_OPAQUE, "\x01\x02", 2},
        {"null", sys_descr, ASN_NULL, nullptr, 0},
        {"end of the view", big, SNMP_ENDOFMIBVIEW, nullptr, 0},
        {"OID", sys_descr, ASN_OBJECT_ID, objid, sizeof objid},
        {"OID of one arc", sys_descr, ASN_OBJECT_ID, lone_arc, sizeof lone_arc},
        {"OID with a bad second arc", sys_descr, ASN_OBJECT_ID, bad_second, sizeof bad_second},
        {"OID with a bad first arc", sys_descr, ASN_OBJECT_ID, bad_first, sizeof bad_first},
        {"empty OID", sys_descr, ASN_OBJECT_ID, objid, 0},
        {"counter64", sys_descr, ASN_COUNTER64, &c64, 8},
        {"name with a bad first arc", {3, 1}, ASN_NULL, nullptr, 0},
        {"empty name", {}, ASN_NULL, nullptr, 0},
    };
    // The octets stay empty unless rc is 1, so what a failed build left in its buffer is not
    // compared.
    struct Built {
        int rc;
        Bytes octets;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A buffer that grows from one octet, and fixed ones of every size
        // up to the whole varbind.
        auto build = [&](size_t room, bool grow) {
            // The bool only selects the constructor that takes a size. Every build gets a fresh
            // buffer and its own copy of the name length, which is passed by pointer, so no run
            // can affect the next.
            bertest::RBuf buf(room, true);
            size_t name_length = c.name.size();
            const int rc = snmp_realloc_rbuild_var_op(
                &buf.pkt, &buf.len, &buf.offset, grow ? 1 : 0, c.name.data(), &name_length, c.type,
                static_cast<const u_char *>(c.value), c.length);
            // The octets grow from the end of the buffer towards its start, so built() takes the
            // last offset octets.
            return Built{rc, rc == 1 ? buf.built() : Bytes{}};
        };
        const Built quick = build(1, true);
        Built general;
        {
            GeneralParsers on;
            general = build(1, true);
        }
        EXPECT_EQ(quick.rc, general.rc);
        EXPECT_EQ(hex(quick.octets), hex(general.octets));
        // Without growth only a buffer of exactly the full size may succeed, and it must do so
        // with no octet to spare. The case "integer" takes 16 octets: 2 for the header, 10 for the
        // name and 4 for 02 02 FF 7F, so sizes 1 to 15 fail and 16 works. Cases that fail even
        // with growth have no octets and skip this loop.
        for (size_t room = 1; room <= quick.octets.size(); ++room) {
            const Built fixed = build(room, false);
            EXPECT_EQ(fixed.rc, room == quick.octets.size() ? 1 : 0) << room;
        }
    }
}
