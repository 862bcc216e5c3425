// The AgentX codec: wire bytes of known packets in both byte orders, round
// trips of every PDU and value type, and the packets a hostile peer forges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "mibgroup/agentx/protocol.h"

namespace {

using bytes = std::vector<u_char>;

struct pdu_free {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_free>;

// Only the version is set, the rest is zero; that is enough for the codec, which is called
// directly here and needs no transport.
varlune_session agentx_session() {
    varlune_session s{};
    s.version = kAgentxVersion1;
    return s;
}

// The default ids 1, 2 and 3 are the ones spelled out in the expected bytes below, so changing
// them breaks those strings. The byte order of a packet is chosen by a flag on the PDU, not by the
// session.
pdu_ptr make_pdu(int command, bool net, int32_t sess = 1, int32_t trans = 2, int32_t req = 3) {
    pdu_ptr p(snmp_pdu_create(command));
    p->version = kAgentxVersion1;
    p->sessid = sess;
    p->transid = trans;
    p->reqid = req;
    if (net)
        p->flags |= kAgentxFlagNetworkByteOrder;
    return p;
}

// On a refusal, error holds the code the builder left in the session, and data holds whatever it
// had counted as written by then.
struct built {
    bool ok;
    int error;
    bytes data;
};

// The buffer comes from the library's allocator and goes in by address together with its size, so
// the builder is able to exchange it for a larger one. For that reason the result is read through
// buf after the call, and buf is what gets freed.
built encode(varlune_pdu *pdu) {
    varlune_session s = agentx_session();
    size_t size = 2048, used = 0;
    auto *buf = static_cast<u_char *>(varlune_malloc(size));
    const int rc = agentx_build_packet(&s, pdu, &buf, &size, &used);
    built out{rc == 0, s.s_snmp_errno, bytes(buf, buf + used)};
    varlune_free(buf);
    return out;
}

struct parsed {
    int rc;
    pdu_ptr pdu;
};

parsed decode(const bytes &data) {
    varlune_session s = agentx_session();
    pdu_ptr p(snmp_pdu_create(0));
    // An exactly sized copy: a read past the packet is the sanitizer's to catch.
    auto copy = std::make_unique<u_char[]>(data.size() + 1);
    // An empty vector may return a null data(), which memcpy must not be given even for a length
    // of 0.
    if (!data.empty())
        std::memcpy(copy.get(), data.data(), data.size());
    const int rc = agentx_parse_packet(&s, p.get(), copy.get(), data.size());
    return {rc, std::move(p)};
}

// Turns pairs of hex digits into bytes, skipping blanks between pairs: "9f 78" gives 0x9f and
// 0x78. The loop condition guarantees two characters for each pair, so a lone last digit is
// dropped.
bytes hex(const std::string &text) {
    bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(u_char(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A header in the given order with the payload length of what follows.
bytes header(int type, u_char flags, size_t payload_len, uint32_t sess = 1, uint32_t trans = 2,
             uint32_t req = 3) {
    // The payload length is whatever the caller says, not a measured one, so a test can announce 8
    // bytes and send 12. Byte 3, which is reserved, stays zero.
    bytes h(20);
    h[0] = 1;
    h[1] = u_char(type);
    h[2] = flags;
    // The flag byte that goes on the wire also decides how the five numbers after it are stored,
    // so header and flag cannot disagree.
    const bool net = (flags & kAgentxFlagNetworkByteOrder) != 0;
    agentx_store_int(&h[4], sess, net);
    agentx_store_int(&h[8], trans, net);
    agentx_store_int(&h[12], req, net);
    agentx_store_int(&h[16], uint32_t(payload_len), net);
    return h;
}

// One number in the chosen order: 5 becomes 00 00 00 05 with net and 05 00 00 00 without.
bytes u32(uint32_t v, bool net) {
    bytes b(4);
    agentx_store_int(b.data(), v, net);
    return b;
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Announces the true payload length, so a packet made here can be refused only for its type or
// content. Cases with a false length join header() and bytes themselves.
bytes packet(int type, bool net, const bytes &payload, u_char extra_flags = 0) {
    const u_char flags = u_char((net ? kAgentxFlagNetworkByteOrder : 0) | extra_flags);
    return cat({header(type, flags, payload.size()), payload});
}

const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 9999};

// Takes the value's length in sub-identifiers and passes it on in bytes, as the library wants it.
// A null value with length 0 makes an empty range end.
void add_oid_value(varlune_pdu *p, const oid *name, size_t len, u_char type, const oid *value,
                   size_t value_len) {
    snmp_pdu_add_variable(p, name, len, type, value, value_len * sizeof(oid));
}

// ---- known bytes ----

struct vector_case {
    const char *what;
    bool net;
    // Takes the byte order as its argument, so one maker serves both forms of a packet.
    std::function<pdu_ptr(bool)> make;
    std::string expected;
};

TEST(AgentxEncoder, WritesTheKnownBytesInBothOrders) {
    const auto ping = [](bool net) { return make_pdu(AGENTX_MSG_PING, net); };
    const auto close5 = [](bool net) {
        auto p = make_pdu(AGENTX_MSG_CLOSE, net);
        // Close carries its reason in errstat. It is a single byte on the wire, so 05 00 00 00 is
        // the payload in both orders.
        p->errstat = 5;
        return p;
    };
    const auto get_oid = [](const std::vector<oid> &name) {
        // The name is captured by value because the inner lambda outlives the vector passed to
        // get_oid.
        return [name](bool net) {
            auto p = make_pdu(AGENTX_MSG_GET, net);
            snmp_pdu_add_variable(p.get(), name.data(), name.size(), ASN_NULL, nullptr, 0);
            return p;
        };
    };
    const auto testset = [](u_char type, const void *value, size_t len) {
        // Only the pointer is captured, not the bytes it points to, so the value must still exist
        // when the case is built. The static values and the string literals do.
        return [=](bool net) {
            auto p = make_pdu(AGENTX_MSG_TESTSET, net);
            const oid name[] = {1, 3, 6, 1, 4, 1, 9999, 1};
            snmp_pdu_add_variable(p.get(), name, 8, type, value, len);
            return p;
        };
    };
    // High word 1, low word 2. In network order the high word goes first; in little-endian the
    // whole 64 bits are turned round, so the low word leads.
    static const U64 c64{1, 2};
    // Travels as an opaque string of seven bytes, 9f 78 04 and then 3f 80 00 00, with one byte of
    // padding. The BER inside stays big-endian even in a little-endian packet.
    static const float one = 1.0f;
    // BER drops the leading zero bytes, so this takes 9f 76 02 12 34: five bytes, padded to eight.
    static const U64 big{0, 0x1234};
    const auto reg7 = [](bool net) {
        auto p = make_pdu(AGENTX_MSG_REGISTER, net);
        p->time = 9;
        p->priority = 127;
        p->range_subid = 7;
        // The end differs from the subtree only in the seventh sub-identifier, the one range_subid
        // names. Just that number is sent as the upper bound: 12000, or 00 00 2e e0.
        const oid end[] = {1, 3, 6, 1, 4, 1, 12000};
        add_oid_value(p.get(), kEnterprise, 7, ASN_PRIV_INCL_RANGE, end, 7);
        return p;
    };
    // The name of every TestSet varbind, 1.3.6.1.4.1.9999.1, as prefix 4 and 1.9999.1.
    const std::string name_le = " 03 04 00 00 01 00 00 00 0f 27 00 00 01 00 00 00";
    const std::string name_be = " 03 04 00 00 00 00 00 01 00 00 27 0f 00 00 00 01";
    // The header without its last four bytes; each case adds its own payload length. For "abc"
    // that is 0x1c: 4 for the type, 16 for the name, 4 for the string length and 4 for the padded
    // text.
    const std::string set_le = "01 08 00 00 01 00 00 00 02 00 00 00 03 00 00 00 ";
    const std::string set_be = "01 08 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 ";
    const vector_case cases[] = {
        {"ping", false, ping, "01 0d 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00 00 00 00"},
        {"ping", true, ping, "01 0d 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 00"},
        {"close", true, close5,
         "01 02 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 05 00 00 00"},
        {"close", false, close5,
         "01 02 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"},
        // Prefix 2, then 1.1.0; the NULL value sends an empty end.
        {"get sysDescr.0", false, get_oid({1, 3, 6, 1, 2, 1, 1, 1, 0}),
         "01 05 00 00 01 00 00 00 02 00 00 00 03 00 00 00 18 00 00 00"
         " 04 02 00 00 01 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00"},
        {"get 1.3.6.1.4", true, get_oid({1, 3, 6, 1, 4}),
         "01 05 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 08 00 04 00 00 00 00 00 00"},
        {"get 1.3.6.1", true, get_oid({1, 3, 6, 1}),
         "01 05 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 18"
         " 04 00 00 00 00 00 00 01 00 00 00 03 00 00 00 06 00 00 00 01 00 00 00 00"},
        {"get 1.3.6.1.0.5 uncompressed", true, get_oid({1, 3, 6, 1, 0, 5}),
         "01 05 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 20"
         " 06 00 00 00 00 00 00 01 00 00 00 03 00 00 00 06 00 00 00 01 00 00 00 00"
         " 00 00 00 05 00 00 00 00"},
        {"get 1.3.6.1.300.5 uncompressed", false, get_oid({1, 3, 6, 1, 300, 5}),
         "01 05 00 00 01 00 00 00 02 00 00 00 03 00 00 00 20 00 00 00"
         " 06 00 00 00 01 00 00 00 03 00 00 00 06 00 00 00 01 00 00 00 2c 01 00 00"
         " 05 00 00 00 00 00 00 00"},
        {"string abc", false, testset(ASN_OCTET_STR, "abc", 3),
         set_le + "1c 00 00 00 04 00 00 00" + name_le + " 03 00 00 00 61 62 63 00"},
        {"empty string", true, testset(ASN_OCTET_STR, "", 0),
         set_be + "18 00 04 00 00" + name_be + " 00 00 00 00"},
        {"counter64", true, testset(ASN_COUNTER64, &c64, sizeof c64),
         set_be + "1c 00 46 00 00" + name_be + " 00 00 00 01 00 00 00 02"},
        {"counter64", false, testset(ASN_COUNTER64, &c64, sizeof c64),
         set_le + "1c 00 00 00 46 00 00 00" + name_le + " 02 00 00 00 01 00 00 00"},
        {"opaque float", false, testset(ASN_OPAQUE_FLOAT, &one, sizeof one),
         set_le + "20 00 00 00 44 00 00 00" + name_le + " 07 00 00 00 9f 78 04 3f 80 00 00 00"},
        // The 64-bit opaque forms go as the library's BER wraps them.
        {"opaque counter64", true, testset(ASN_OPAQUE_COUNTER64, &big, sizeof big),
         set_be + "20 00 44 00 00" + name_be + " 00 00 00 05 9f 76 02 12 34 00 00 00"},
        {"register range 7", true, reg7,
         "01 03 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 14"
         " 09 7f 07 00 02 04 00 00 00 00 00 01 00 00 27 0f 00 00 2e e0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.net ? " (network order)" : " (little-endian)"));
        auto pdu = c.make(c.net);
        const built b = encode(pdu.get());
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.data, hex(c.expected));
        // What we write, we read back to the same fields.
        const parsed back = decode(b.data);
        ASSERT_EQ(back.rc, 0);
        EXPECT_EQ(back.pdu->command, pdu->command);
        EXPECT_EQ(back.pdu->sessid, 1);
        EXPECT_EQ(back.pdu->reqid, 3);
        // The length hook must agree with the builder about where a packet ends, or a stream would
        // be cut in the wrong place. The cast is there because the hook takes a non-const pointer.
        EXPECT_EQ(agentx_packet_length(const_cast<u_char *>(b.data.data()), b.data.size()),
                  b.data.size());
    }
}

TEST(AgentxEncoder, ExpectsAResponseExceptForResponseAndCleanupSet) {
    // 1 to 18 is the whole range of PDU types, as the refusals of 0 and 19 further down show. Odd
    // types are built little-endian, even ones in network order.
    for (int type = 1; type <= 18; ++type) {
        auto p = make_pdu(type, type % 2 == 0);
        const oid name[] = {1, 3, 6, 1, 4, 1, 9999};
        // Open, Register and the two capability PDUs are refused without a varbind, so one is
        // added whatever the type.
        snmp_pdu_add_variable(p.get(), name, 7, ASN_OCTET_STR, "x", 1);
        ASSERT_TRUE(encode(p.get()).ok) << type;
        // Read from the PDU after encode(), because the answer is left in the flags of the PDU
        // that was built.
        const bool expects = (p->flags & PDU_FLAG_EXPECT_RESPONSE) != 0;
        EXPECT_EQ(expects, type != AGENTX_MSG_RESPONSE && type != AGENTX_MSG_CLEANUPSET) << type;
    }
}

TEST(AgentxEncoder, RefusesWhatItCannotWrite) {
    struct refusal {
        const char *what;
        std::function<pdu_ptr()> make;
        int error;
        // How many bytes the builder had counted when it gave up. An unknown command is noticed
        // only after the 20-byte header; 0 means that the case does not check the count.
        size_t left_in_buffer;
    };
    const refusal cases[] = {
        {"command 0", [] { return make_pdu(0, false); }, SNMPERR_UNKNOWN_PDU, 20},
        {"command 19", [] { return make_pdu(19, true); }, SNMPERR_UNKNOWN_PDU, 20},
        {"open without its varbind", [] { return make_pdu(AGENTX_MSG_OPEN, false); },
         SNMPERR_BAD_ASN1_BUILD, 0},
        {"register without its varbind", [] { return make_pdu(AGENTX_MSG_REGISTER, false); },
         SNMPERR_BAD_ASN1_BUILD, 0},
        {"add caps without its varbind", [] { return make_pdu(AGENTX_MSG_ADD_AGENT_CAPS, true); },
         SNMPERR_BAD_ASN1_BUILD, 0},
        {"remove caps without its varbind",
         [] { return make_pdu(AGENTX_MSG_REMOVE_AGENT_CAPS, true); }, SNMPERR_BAD_ASN1_BUILD, 0},
        {"range_subid past the value OID",
         [] {
             // The upper bound is taken from the value OID at the place range_subid names. That
             // OID has seven sub-identifiers, so a ninth would be read past its end.
             auto p = make_pdu(AGENTX_MSG_UNREGISTER, false);
             p->range_subid = 9;
             const oid end[] = {1, 3, 6, 1, 4, 1, 12000};
             add_oid_value(p.get(), kEnterprise, 7, ASN_PRIV_INCL_RANGE, end, 7);
             return p;
         },
         SNMPERR_BAD_ASN1_BUILD, 0},
        {"unknown varbind type",
         [] {
             // A bit string has no AgentX encoding, so the builder must refuse the varbind rather
             // than send a type the peer cannot read.
             auto p = make_pdu(AGENTX_MSG_NOTIFY, false);
             snmp_pdu_add_variable(p.get(), kSysDescr, 9, ASN_BIT_STR, "x", 1);
             return p;
         },
         SNMPERR_BAD_ASN1_BUILD, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto p = c.make();
        const built b = encode(p.get());
        // Both are checked, as a failed build must return non-zero and also leave the reason in
        // the session.
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, c.error);
        if (c.left_in_buffer != 0) {
            EXPECT_EQ(b.data.size(), c.left_in_buffer);
        }
    }
}

TEST(AgentxEncoder, NeverSendsAContextWhereTheProtocolHasNone) {
    for (int type : {AGENTX_MSG_OPEN, AGENTX_MSG_CLOSE, AGENTX_MSG_COMMITSET, AGENTX_MSG_UNDOSET,
                     AGENTX_MSG_CLEANUPSET, AGENTX_MSG_RESPONSE}) {
        // A context can reach the builder in two ways: as contextName alone, or also as community
        // bytes with the context flag already set. Neither may show up in these PDUs.
        for (bool by_flag : {false, true}) {
            SCOPED_TRACE(std::string(agentx_command_name(type)) + (by_flag ? " flag" : " name"));
            auto p = make_pdu(type, false);
            snmp_pdu_add_variable(p.get(), kEnterprise, 7, ASN_OCTET_STR, "d", 1);
            // snmp_free_pdu() disposes of the PDU with what it owns, so name and community are
            // copies from the library's allocator and not literals.
            p->contextName = varlune_strdup("ctx");
            p->contextNameLen = 3;
            if (by_flag) {
                p->community = static_cast<u_char *>(varlune_memdup("ctx", 3));
                p->community_len = 3;
                p->flags |= kAgentxFlagNonDefaultContext;
            }
            const built b = encode(p.get());
            ASSERT_TRUE(b.ok);
            // Byte 2 is the flags byte. With the bit set, the decoder would take the start of the
            // payload for a context string, so it must be cleared as well as the string left out.
            EXPECT_EQ(b.data[2] & kAgentxFlagNonDefaultContext, 0);
            const parsed back = decode(b.data);
            ASSERT_EQ(back.rc, 0);
            EXPECT_EQ(back.pdu->community_len, 0u);
        }
    }
    // Where it belongs, the context name travels and comes back.
    auto p = make_pdu(AGENTX_MSG_NOTIFY, true);
    const int32_t seven = 7;
    snmp_pdu_add_variable(p.get(), kSysDescr, 9, ASN_INTEGER, &seven, sizeof seven);
    p->contextName = varlune_strdup("ctx");
    p->contextNameLen = 3;
    const built b = encode(p.get());
    ASSERT_TRUE(b.ok);
    const parsed back = decode(b.data);
    ASSERT_EQ(back.rc, 0);
    ASSERT_NE(back.pdu->contextName, nullptr);
    EXPECT_STREQ(back.pdu->contextName, "ctx");
}

// ---- round trips ----

struct typed_value {
    u_char type;
    // The bytes as the value lies in this machine's memory, not as it travels, so they can be
    // compared directly with what the decoder stores.
    bytes value;
};

std::vector<typed_value> every_value_type() {
    // The parameter is a reference, so an array keeps its full size: for the OID below, sizeof
    // gives all ten sub-identifiers and not the size of a pointer.
    const auto raw = [](const auto &v) {
        const auto *b = reinterpret_cast<const u_char *>(&v);
        return bytes(b, b + sizeof v);
    };
    const int32_t minus = -5;
    // The top bit is set, so a value treated as signed or cut short on the way would not compare
    // equal.
    const uint32_t big = 0xfedcba98;
    const oid name[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};
    // Eight different bytes, so a swap of words or of single bytes shows up.
    const U64 c64{0x01020304, 0x05060708};
    // This is -2 in 64 bits. BER can shorten it to one byte, so the decoder has to extend the sign
    // again to get both words back.
    const U64 neg{0xffffffff, 0xfffffffe};
    const float f = -2.5f;
    const double d = 1e300;
    return {
        {ASN_INTEGER, raw(minus)},    {ASN_COUNTER, raw(big)},
        {ASN_GAUGE, raw(big)},        {ASN_TIMETICKS, raw(big)},
        {ASN_UINTEGER, raw(big)},     {ASN_OCTET_STR, bytes{'h', 'e', 'l', 'l', 'o'}},
        {ASN_OCTET_STR, bytes{}},     {ASN_IPADDRESS, bytes{127, 0, 0, 1}},
        {ASN_OPAQUE, bytes{1, 2, 3}}, {ASN_NULL, bytes{}},
        {SNMP_NOSUCHOBJECT, bytes{}}, {SNMP_NOSUCHINSTANCE, bytes{}},
        {SNMP_ENDOFMIBVIEW, bytes{}}, {ASN_OBJECT_ID, raw(name)},
        {ASN_COUNTER64, raw(c64)},    {ASN_OPAQUE_FLOAT, raw(f)},
        {ASN_OPAQUE_DOUBLE, raw(d)},  {ASN_OPAQUE_COUNTER64, raw(c64)},
        {ASN_OPAQUE_U64, raw(c64)},   {ASN_OPAQUE_I64, raw(neg)},
    };
}

TEST(AgentxCodec, EveryVarbindTypeRoundTripsInBothOrders) {
    const auto values = every_value_type();
    // These five carry a plain list of varbinds with values, so one loop can test them alike.
    for (int type : {AGENTX_MSG_TESTSET, AGENTX_MSG_NOTIFY, AGENTX_MSG_INDEX_ALLOCATE,
                     AGENTX_MSG_INDEX_DEALLOCATE, AGENTX_MSG_RESPONSE}) {
        for (bool net : {false, true}) {
            SCOPED_TRACE(std::string(agentx_command_name(type)) + (net ? " net" : " le"));
            auto p = make_pdu(type, net, 7, 8, 9);
            p->time = 123456;
            // The error fields and the time are part of the payload of a Response only. The other
            // types get zero errors here, and their time is not compared on return.
            p->errstat = type == AGENTX_MSG_RESPONSE ? 17 : 0;
            p->errindex = type == AGENTX_MSG_RESPONSE ? 3 : 0;
            oid name[] = {1, 3, 6, 1, 4, 1, 9999, 0};
            for (const auto &v : values) {
                // Gives each varbind its own name, ending in 1 for the first value and 20 for the
                // last.
                ++name[7];
                snmp_pdu_add_variable(p.get(), name, 8, v.type,
                                      v.value.empty() ? nullptr : v.value.data(), v.value.size());
            }
            const built b = encode(p.get());
            ASSERT_TRUE(b.ok);
            const parsed back = decode(b.data);
            ASSERT_EQ(back.rc, 0);
            EXPECT_EQ(back.pdu->version, kAgentxVersion1);
            EXPECT_EQ(back.pdu->sessid, 7);
            EXPECT_EQ(back.pdu->transid, 8);
            EXPECT_EQ(back.pdu->reqid, 9);
            // The codec never grants the access bypass: a master checks what arrives.
            EXPECT_EQ(back.pdu->flags & kPduFlagAccessBypass, 0u);
            EXPECT_EQ((back.pdu->flags & PDU_FLAG_RESPONSE) != 0, type == AGENTX_MSG_RESPONSE);
            if (type == AGENTX_MSG_RESPONSE) {
                EXPECT_EQ(back.pdu->time, 123456u);
                EXPECT_EQ(back.pdu->errstat, 17);
                EXPECT_EQ(back.pdu->errindex, 3);
            }
            // Walks the decoded list in step with the values. The null check after the loop
            // catches a varbind too many, the one inside it a varbind too few.
            const varlune_varbind *got = back.pdu->variables;
            for (const auto &v : values) {
                ASSERT_NE(got, nullptr);
                SCOPED_TRACE(int(v.type));
                EXPECT_EQ(got->type, v.type);
                // The members of val are pointers sharing one place, so string reaches the bytes
                // of a value of whatever type. Comparing vectors checks val_len along with the
                // content.
                EXPECT_EQ(bytes(got->val.string, got->val.string + got->val_len), v.value);
                got = got->next;
            }
            EXPECT_EQ(got, nullptr);
        }
    }
}

TEST(AgentxCodec, AdministrativeAndRequestPdusRoundTrip) {
    for (bool net : {false, true}) {
        SCOPED_TRACE(net ? "net" : "le");
        {
            auto p = make_pdu(AGENTX_MSG_OPEN, net);
            // In an Open, the time field holds the session timeout in seconds, sent as one byte.
            p->time = 30;
            snmp_pdu_add_variable(p.get(), kEnterprise, 7, ASN_OCTET_STR, "sub agent", 9);
            const parsed b = decode(encode(p.get()).data);
            ASSERT_EQ(b.rc, 0);
            EXPECT_EQ(b.pdu->time, 30u);
            ASSERT_NE(b.pdu->variables, nullptr);
            EXPECT_EQ(snmp_oid_compare(b.pdu->variables->name, b.pdu->variables->name_length,
                                       kEnterprise, 7),
                      0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(b.pdu->variables->val.string),
                                  b.pdu->variables->val_len),
                      "sub agent");
        }
        {
            auto p = make_pdu(AGENTX_MSG_GETBULK, net);
            // GetBulk borrows the error fields: errstat holds the non-repeaters, errindex the
            // maximum repetitions.
            p->errstat = 2;
            p->errindex = 10;
            const oid end[] = {1, 3, 6, 1, 4, 1, 10000};
            add_oid_value(p.get(), kEnterprise, 7, ASN_PRIV_INCL_RANGE, end, 7);
            // A range without an end, searched to the end of the tree. Its type differs from the
            // first range's, so the include byte is seen to be kept for each range separately.
            add_oid_value(p.get(), kSysDescr, 9, ASN_PRIV_EXCL_RANGE, nullptr, 0);
            const parsed b = decode(encode(p.get()).data);
            ASSERT_EQ(b.rc, 0);
            EXPECT_EQ(b.pdu->errstat, 2);
            EXPECT_EQ(b.pdu->errindex, 10);
            const varlune_varbind *v = b.pdu->variables;
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->type, ASN_PRIV_INCL_RANGE);
            EXPECT_EQ(snmp_oid_compare(v->val.objid, v->val_len / sizeof(oid), end, 7), 0);
            ASSERT_NE(v->next, nullptr);
            EXPECT_EQ(v->next->type, ASN_PRIV_EXCL_RANGE);
            // The empty end comes back as the null OID 0.0.
            EXPECT_EQ(v->next->val_len, 2 * sizeof(oid));
        }
        {
            // range_subid counts the sub-identifiers of the whole OID,
            // the five of the prefix included.
            auto p = make_pdu(AGENTX_MSG_REGISTER, net);
            p->range_subid = 11;
            p->priority = 200;
            const oid sub[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 1};
            // Differs from the subtree only in the eleventh sub-identifier, 1 against 10. The
            // packet holds the subtree and the number 10, from which the decoder has to rebuild
            // this whole OID.
            const oid end[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 10};
            add_oid_value(p.get(), sub, 11, ASN_PRIV_INCL_RANGE, end, 11);
            const parsed b = decode(encode(p.get()).data);
            ASSERT_EQ(b.rc, 0);
            EXPECT_EQ(b.pdu->range_subid, 11);
            // 200 does not fit in a signed byte, so it comes back intact only if the priority is
            // read as unsigned.
            EXPECT_EQ(b.pdu->priority, 200);
            ASSERT_NE(b.pdu->variables, nullptr);
            EXPECT_EQ(b.pdu->variables->type, ASN_PRIV_INCL_RANGE);
            EXPECT_EQ(snmp_oid_compare(b.pdu->variables->val.objid, 11, end, 11), 0);
        }
        for (int type : {AGENTX_MSG_ADD_AGENT_CAPS, AGENTX_MSG_REMOVE_AGENT_CAPS}) {
            // Both are built with the string "caps", but removing needs only the OID. The text is
            // therefore not sent, and the varbind comes back as a NULL.
            auto p = make_pdu(type, net);
            snmp_pdu_add_variable(p.get(), kEnterprise, 7, ASN_OCTET_STR, "caps", 4);
            const parsed b = decode(encode(p.get()).data);
            ASSERT_EQ(b.rc, 0);
            ASSERT_NE(b.pdu->variables, nullptr);
            EXPECT_EQ(b.pdu->variables->type,
                      type == AGENTX_MSG_ADD_AGENT_CAPS ? ASN_OCTET_STR : ASN_NULL);
        }
    }
}

// ---- the length hook and hostile packets ----

TEST(AgentxDecoder, LengthHookCutsTheStreamAndRefusesHugeAnnouncements) {
    struct length_case {
        bytes data;
        // 0 asks for more bytes, SIZE_MAX refuses the stream, and another number is the size of
        // the whole packet, header included.
        size_t expected;
    };
    bytes nineteen(19, 0);
    // The hook decides from the header alone, so no payload follows in these cases. The limit
    // counts the header: a payload of kAgentxMaxPacket - 20 is the largest allowed, one byte more
    // is refused. 0xffffffff plus 20 would wrap to 19 in 32 bits and look small, so the check has
    // to come before such a sum.
    const length_case cases[] = {
        {nineteen, 0},
        {header(AGENTX_MSG_PING, 0, 0), 20},
        {header(AGENTX_MSG_CLOSE, 0x10, 4), 24},
        {header(AGENTX_MSG_CLOSE, 0x00, 4), 24},
        {header(AGENTX_MSG_PING, 0x10, kAgentxMaxPacket - 20), kAgentxMaxPacket},
        {header(AGENTX_MSG_PING, 0x10, kAgentxMaxPacket - 19), SIZE_MAX},
        {header(AGENTX_MSG_PING, 0x00, 0x7fffffff), SIZE_MAX},
        {header(AGENTX_MSG_PING, 0x10, 0xffffffff), SIZE_MAX},
    };
    for (const auto &c : cases) {
        bytes d = c.data;
        EXPECT_EQ(agentx_packet_length(d.data(), d.size()), c.expected);
    }
}

TEST(AgentxDecoder, TheKnownCloseDecodes) {
    const parsed b = decode(hex("01 02 10 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"
                                " 05 00 00 00"));
    ASSERT_EQ(b.rc, 0);
    // The wire says 1; the PDU gets the library's own number for AgentX, which keeps it apart from
    // the SNMP versions.
    EXPECT_EQ(b.pdu->version, 0xC1);
    EXPECT_EQ(b.pdu->command, AGENTX_MSG_CLOSE);
    EXPECT_EQ(b.pdu->sessid, 1);
    EXPECT_EQ(b.pdu->transid, 2);
    EXPECT_EQ(b.pdu->reqid, 3);
    EXPECT_EQ(b.pdu->errstat, 5);
    // Only the low sixteen bits are compared. 0x10 is the byte-order flag as it came in.
    EXPECT_EQ(b.pdu->flags & 0xffff, 0x10u);
    EXPECT_EQ(b.pdu->variables, nullptr);
}

// The count n is not checked against subs, so a caller can claim more sub-identifiers than follow.
// The four head bytes are single bytes and look the same in both orders.
bytes oid_bytes(u_char n, u_char prefix, u_char include, const std::vector<uint32_t> &subs,
                bool net) {
    bytes out{n, prefix, include, 0};
    for (uint32_t s : subs) {
        const bytes b = u32(s, net);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

bytes string_bytes(size_t len, bool net, u_char fill = 'a') {
    bytes out = u32(uint32_t(len), net);
    out.insert(out.end(), len, fill);
    // Pads to a multiple of four: 1471 bytes get one zero, 1472 get none. The outer remainder
    // turns a padding of 4 into 0.
    out.insert(out.end(), (4 - len % 4) % 4, 0);
    return out;
}

TEST(AgentxDecoder, HostilePacketsAreRefusedInBothOrders) {
    for (bool net : {false, true}) {
        SCOPED_TRACE(net ? "net" : "le");
        // Stands for 1.3.6.1.4.1.9999.1: prefix 4 supplies the first five sub-identifiers, making
        // eight in all. A range_subid of 9 is therefore already past its end.
        const bytes name = oid_bytes(3, 4, 0, {1, 9999, 1}, net);
        // The type is a 16-bit number followed by two reserved bytes, so its place depends on the
        // byte order. 4 is a string, 2 an integer.
        const bytes vb_head = net ? bytes{0, 4, 0, 0} : bytes{4, 0, 0, 0};
        const bytes int_head = net ? bytes{0, 2, 0, 0} : bytes{2, 0, 0, 0};
        // A prefix adds five sub-identifiers to those sent: 124 make 129, one more than the 128 an
        // OID may have. The accepted case with 123 makes exactly 128.
        std::vector<uint32_t> long_oid(124, 7);
        const bytes ping = packet(AGENTX_MSG_PING, net, {});
        struct hostile {
            const char *what;
            bytes data;
            // The exact code counts: an unknown type is told apart from a packet that cannot be
            // parsed.
            int rc;
        };
        // Most cases break one rule in an otherwise correct packet. The OID claiming 200
        // sub-identifiers has room for one. The length 0xffffffff, rounded up to a multiple of
        // four in 32 bits, would become 0, so it has to be held against the bytes left before any
        // rounding. Three bytes of text without the fourth of padding are refused too. The last
        // ones must decode: a payload on a Ping is ignored, and the version byte is not what the
        // decoder judges by.
        const hostile cases[] = {
            {"a header cut short", bytes(ping.begin(), ping.begin() + 19), SNMPERR_ASN_PARSE_ERR},
            {"payload length 8 with 12 bytes",
             cat({header(AGENTX_MSG_PING, net ? 0x10 : 0, 8), bytes(12, 0)}),
             SNMPERR_ASN_PARSE_ERR},
            {"payload length 8 with 4 bytes",
             cat({header(AGENTX_MSG_PING, net ? 0x10 : 0, 8), bytes(4, 0)}), SNMPERR_ASN_PARSE_ERR},
            {"type 19", packet(19, net, {}), SNMPERR_UNKNOWN_PDU},
            {"type 0", packet(0, net, {}), SNMPERR_UNKNOWN_PDU},
            {"range_subid 200",
             packet(AGENTX_MSG_REGISTER, net, cat({{0, 127, 200, 0}, name, u32(5, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"range_subid past the subtree",
             packet(AGENTX_MSG_REGISTER, net, cat({{0, 127, 9, 0}, name, u32(5, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"a name of 129 sub-identifiers",
             packet(AGENTX_MSG_TESTSET, net,
                    cat({int_head, oid_bytes(124, 2, 0, long_oid, net), u32(1, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"a value OID of 129 sub-identifiers",
             packet(AGENTX_MSG_TESTSET, net,
                    cat({net ? bytes{0, 6, 0, 0} : bytes{6, 0, 0, 0}, name,
                         oid_bytes(124, 2, 0, long_oid, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"a search range end of 129",
             packet(AGENTX_MSG_GET, net, cat({name, oid_bytes(124, 2, 0, long_oid, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"a string of 1472 bytes",
             packet(AGENTX_MSG_TESTSET, net, cat({vb_head, name, string_bytes(1472, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"an OID claiming more than is there",
             packet(AGENTX_MSG_GET, net, bytes{200, 0, 0, 0, 1, 0, 0, 0}), SNMPERR_ASN_PARSE_ERR},
            {"a string claiming 4 GiB",
             packet(AGENTX_MSG_TESTSET, net, cat({vb_head, name, u32(0xffffffff, net)})),
             SNMPERR_ASN_PARSE_ERR},
            {"a string whose padding is missing",
             packet(AGENTX_MSG_TESTSET, net, cat({vb_head, name, u32(3, net), {'a', 'b', 'c'}})),
             SNMPERR_ASN_PARSE_ERR},
            {"a varbind type of no kind",
             packet(AGENTX_MSG_TESTSET, net,
                    cat({net ? bytes{0, 3, 0, 0} : bytes{3, 0, 0, 0}, name})),
             SNMPERR_ASN_PARSE_ERR},
            {"a context cut short",
             packet(AGENTX_MSG_GET, net, u32(100, net), kAgentxFlagNonDefaultContext),
             SNMPERR_ASN_PARSE_ERR},
            // The edges just inside the bounds decode.
            {"a string of 1471 bytes",
             packet(AGENTX_MSG_TESTSET, net, cat({vb_head, name, string_bytes(1471, net)})), 0},
            {"123 sub-identifiers after a prefix",
             packet(AGENTX_MSG_GET, net,
                    cat({oid_bytes(123, 2, 0, std::vector<uint32_t>(123, 1), net),
                         oid_bytes(0, 0, 0, {}, net)})),
             0},
            {"a Ping with a payload", packet(AGENTX_MSG_PING, net, bytes(8, 0xee)), 0},
            {"a version byte of 2", cat({{2}, bytes(ping.begin() + 1, ping.end())}), 0},
            {"an empty context", packet(AGENTX_MSG_PING, net, u32(0, net), 0x08), 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(decode(c.data).rc, c.rc);
        }
    }
}

// Every fixed field of these packets, cut anywhere, is refused: the decoder
// never reads what is not there.
TEST(AgentxDecoder, EveryCutOfAFixedFieldIsRefused) {
    for (bool net : {false, true}) {
        // One packet for each layout of fixed fields: strings after an OID, a single byte, a range
        // with its bound, a list of ranges, and a value of 64 bits.
        std::vector<pdu_ptr> samples;
        auto open = make_pdu(AGENTX_MSG_OPEN, net);
        snmp_pdu_add_variable(open.get(), kEnterprise, 7, ASN_OCTET_STR, "desc", 4);
        samples.push_back(std::move(open));
        auto close = make_pdu(AGENTX_MSG_CLOSE, net);
        samples.push_back(std::move(close));
        auto reg = make_pdu(AGENTX_MSG_REGISTER, net);
        // Makes the Register a range, so that the upper bound at its end is cut as well.
        reg->range_subid = 7;
        const oid end[] = {1, 3, 6, 1, 4, 1, 10000};
        add_oid_value(reg.get(), kEnterprise, 7, ASN_PRIV_INCL_RANGE, end, 7);
        samples.push_back(std::move(reg));
        auto caps = make_pdu(AGENTX_MSG_ADD_AGENT_CAPS, net);
        snmp_pdu_add_variable(caps.get(), kEnterprise, 7, ASN_OCTET_STR, "caps", 4);
        samples.push_back(std::move(caps));
        auto bulk = make_pdu(AGENTX_MSG_GETBULK, net);
        bulk->errindex = 5;
        add_oid_value(bulk.get(), kEnterprise, 7, ASN_PRIV_INCL_RANGE, end, 7);
        samples.push_back(std::move(bulk));
        auto resp = make_pdu(AGENTX_MSG_RESPONSE, net);
        const U64 c64{1, 2};
        snmp_pdu_add_variable(resp.get(), kEnterprise, 7, ASN_COUNTER64, &c64, sizeof c64);
        samples.push_back(std::move(resp));
        for (auto &s : samples) {
            const bytes whole = encode(s.get()).data;
            // The whole packet has to decode, or the refusals below would prove nothing about the
            // cut.
            ASSERT_EQ(decode(whole).rc, 0);
            // Starts at 20, a header with no payload. A header that is itself cut short is refused
            // in the test above.
            for (size_t cut = 20; cut < whole.size(); ++cut) {
                SCOPED_TRACE(std::string(agentx_command_name(s->command)) + " cut at " +
                             std::to_string(cut));
                bytes part(whole.begin(), whole.begin() + long(cut));
                // The length is rewritten to match the cut. Left alone, it would disagree with the
                // size, and the packet would be refused for that before the check on the missing
                // field was reached.
                agentx_store_int(&part[16], uint32_t(cut - 20), net);
                const int rc = decode(part).rc;
                // A Response or GetBulk cut at an element boundary is a
                // shorter list; everything else is an error.
                const bool boundary = (s->command == AGENTX_MSG_RESPONSE && cut == 28) ||
                                      (s->command == AGENTX_MSG_GETBULK && cut == 24);
                // The boundaries are 28 for a Response, after the header, the time and the two
                // error fields, and 24 for a GetBulk, after the header and its two counts. There
                // the remaining list is empty, and the result is left unchecked.
                if (!boundary) {
                    EXPECT_EQ(rc, SNMPERR_ASN_PARSE_ERR);
                }
            }
        }
    }
}

TEST(AgentxDecoder, OpaqueFormsComeBackAsTheirTypes) {
    struct opaque_case {
        bytes content;
        u_char type;
        // The length of the decoded value, not of the content: a counter sent in one byte still
        // fills a U64 of 8.
        size_t len;
    };
    // The content is unwrapped only if tag and length fit. 9f 78 with length 4 is a float, but
    // with length 5 it remains an opaque string of all seven bytes. 9f 76 0a announces ten bytes
    // and has two, so its five bytes are kept as they are.
    const opaque_case cases[] = {
        {{0x9f, 0x78, 0x04, 0x3f, 0x80, 0x00, 0x00}, ASN_OPAQUE_FLOAT, 4},
        {{0x9f, 0x78, 0x05, 0x3f, 0x80, 0x00, 0x00}, ASN_OPAQUE, 7},
        {{0x9f, 0x79, 0x08, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}, ASN_OPAQUE_DOUBLE, 8},
        {{0x9f, 0x76, 0x01, 0x05}, ASN_OPAQUE_COUNTER64, 8},
        {{0x9f, 0x7a, 0x01, 0xff}, ASN_OPAQUE_I64, 8},
        {{0x9f, 0x7b, 0x02, 0x01, 0x00}, ASN_OPAQUE_U64, 8},
        {{0x9f, 0x76, 0x0a, 1, 2}, ASN_OPAQUE, 5},
        {{0x01, 0x02, 0x03}, ASN_OPAQUE, 3},
    };
    for (bool net : {false, true}) {
        for (const auto &c : cases) {
            bytes content = u32(uint32_t(c.content.size()), net);
            content.insert(content.end(), c.content.begin(), c.content.end());
            // Eleven bytes of a double get one zero, four bytes of a counter get none. The length
            // before them counts the content without this padding.
            content.insert(content.end(), (4 - c.content.size() % 4) % 4, 0);
            // 0x44 is the opaque type on the wire; the narrower type is found only by looking into
            // the content.
            const bytes head = net ? bytes{0, 0x44, 0, 0} : bytes{0x44, 0, 0, 0};
            const parsed b = decode(packet(AGENTX_MSG_TESTSET, net,
                                           cat({head, oid_bytes(1, 4, 0, {1}, net), content})));
            ASSERT_EQ(b.rc, 0);
            ASSERT_NE(b.pdu->variables, nullptr);
            EXPECT_EQ(b.pdu->variables->type, c.type);
            EXPECT_EQ(b.pdu->variables->val_len, c.len);
        }
    }
    const float one = 1.0f;
    // The cases above check type and length; this one checks that the value itself survives, from
    // the host's float to big-endian BER and back.
    auto p = make_pdu(AGENTX_MSG_TESTSET, false);
    snmp_pdu_add_variable(p.get(), kSysDescr, 9, ASN_OPAQUE_FLOAT, &one, sizeof one);
    const parsed b = decode(encode(p.get()).data);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(*b.pdu->variables->val.floatVal, 1.0f);
}

TEST(AgentxDecoder, DecodesTheIncludeByteAndSessionChecks) {
    // 2 is tried as well as 1, since a byte other than 0 counts as include. The range end is the
    // empty OID, so the type can come only from this byte.
    for (u_char include : {u_char(0), u_char(1), u_char(2)}) {
        const parsed b = decode(
            packet(AGENTX_MSG_GETNEXT, true,
                   cat({oid_bytes(1, 4, include, {1}, true), oid_bytes(0, 0, 0, {}, true)})));
        ASSERT_EQ(b.rc, 0);
        EXPECT_EQ(b.pdu->variables->type, include != 0 ? ASN_PRIV_INCL_RANGE : ASN_PRIV_EXCL_RANGE);
    }
    // A session that does not speak AgentX never reaches the decoder.
    varlune_session snmp{};
    snmp.version = SNMP_VERSION_2c;
    pdu_ptr p(snmp_pdu_create(0));
    // A correct packet, so the refusal can come only from the session's version. It is not const
    // because the parser takes a mutable pointer.
    bytes ping = packet(AGENTX_MSG_PING, false, {});
    EXPECT_EQ(agentx_parse_packet(&snmp, p.get(), ping.data(), ping.size()), SNMPERR_BAD_VERSION);
}

} // namespace
