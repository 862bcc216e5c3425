// Typed value input: each type letter with good and bad texts, with and
// without an object in the MIB. A small hand-made tree stands for the MIB
// (the library's own tree is empty until the module parser fills it), so
// that the checks against enumerations, named bits, ranges, the object's
// type and its DISPLAY-HINT are reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_ptr.h"
#include "engine/snmp_typed_input_internal.h"

namespace {

using ::testing::EndsWith;
using Bytes = std::vector<u_char>;
using Name = std::vector<oid>;
using pdutest::PduPtr;

template <typename T> Bytes raw(const T &value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}
Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}
Bytes u64(uint32_t high, uint32_t low) {
    return raw(U64{high, low});
}
Bytes oids(std::initializer_list<oid> sub_ids) {
    Bytes b;
    for (oid o : sub_ids) {
        const Bytes one = raw(o);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}
Bytes ipv4(const char *dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return raw(a.s_addr);
}
Bytes bits_with_last(size_t octets, u_char last) {
    Bytes b(octets, 0);
    b.back() = last;
    return b;
}

// The objects of the stand-in MIB, under .1.N; their instances are .1.N.0.
enum Object : oid {
    kAdminStatus = 1, // INTEGER { up(1), down(2), testing(3) }
    kSmallInt,        // INTEGER (1..255)
    kSparseInt,       // INTEGER (1 | 5..10)
    kFlags,           // BITS { b0(0), b1(1), b2(2), b3(3) }
    kFourOctets,      // OCTET STRING (SIZE(4))
    kUptime,          // TimeTicks
    kOpaqueObject,    // Opaque
    kHinted,          // OCTET STRING (SIZE(0..3)), DISPLAY-HINT "1d."
    kInteger32,       // Integer32
    kBareBits,        // BITS without named bits
    kNoSyntax,        // a node without syntax
    kCounter64,       // Counter64
    kAddress,         // IpAddress
    kGauge,           // Gauge32
    kObjectId,        // OBJECT IDENTIFIER
    kOctets,          // OCTET STRING
};

Name instance(Object object) {
    return {1, oid(object), 0};
}

// A tree of mib_tree_node records that lives as long as the test.
class StandInMib {
  public:
    StandInMib() {
        root_ = &node(1, MIB_TYPE_OTHER);
        add(kAdminStatus, MIB_TYPE_INTEGER).enums = enums({{1, "up"}, {2, "down"}, {3, "testing"}});
        add(kSmallInt, MIB_TYPE_INTEGER).ranges = ranges({{1, 255}});
        add(kSparseInt, MIB_TYPE_INTEGER).ranges = ranges({{1, 1}, {5, 10}});
        add(kFlags, MIB_TYPE_BITSTRING).enums = enums({{0, "b0"}, {1, "b1"}, {2, "b2"}, {3, "b3"}});
        add(kFourOctets, MIB_TYPE_OCTETSTR).ranges = ranges({{4, 4}});
        add(kUptime, MIB_TYPE_TIMETICKS);
        add(kOpaqueObject, MIB_TYPE_OPAQUE);
        mib_tree_node &hinted = add(kHinted, MIB_TYPE_OCTETSTR);
        hinted.ranges = ranges({{0, 3}});
        hinted.hint = const_cast<char *>("1d.");
        add(kInteger32, MIB_TYPE_INTEGER32);
        add(kBareBits, MIB_TYPE_BITSTRING);
        add(kNoSyntax, MIB_TYPE_OTHER);
        add(kCounter64, MIB_TYPE_COUNTER64);
        add(kAddress, MIB_TYPE_IPADDR);
        add(kGauge, MIB_TYPE_GAUGE);
        add(kObjectId, MIB_TYPE_OBJID);
        add(kOctets, MIB_TYPE_OCTETSTR);
    }
    StandInMib(const StandInMib &) = delete;
    StandInMib &operator=(const StandInMib &) = delete;

    mib_tree_node *root() { return root_; }

  private:
    mib_tree_node &node(oid subid, int32_t type) {
        nodes_.emplace_back();
        mib_tree_node &n = nodes_.back();
        n.subid = subid;
        n.type = type;
        return n;
    }
    mib_tree_node &add(Object object, int32_t type) {
        mib_tree_node &n = node(oid(object), type);
        n.parent = root_;
        n.next_peer = root_->child_list;
        root_->child_list = &n;
        return n;
    }
    mib_enum_list *enums(std::initializer_list<std::pair<int32_t, const char *>> list) {
        mib_enum_list *head = nullptr;
        mib_enum_list **tail = &head;
        for (const auto &[value, label] : list) {
            enums_.push_back({nullptr, value, const_cast<char *>(label)});
            *tail = &enums_.back();
            tail = &enums_.back().next;
        }
        return head;
    }
    mib_range_list *ranges(std::initializer_list<std::pair<int32_t, int32_t>> list) {
        mib_range_list *head = nullptr;
        mib_range_list **tail = &head;
        for (const auto &[low, high] : list) {
            ranges_.push_back({nullptr, low, high});
            *tail = &ranges_.back();
            tail = &ranges_.back().next;
        }
        return head;
    }

    std::list<mib_tree_node> nodes_;
    std::list<mib_enum_list> enums_;
    std::list<mib_range_list> ranges_;
    mib_tree_node *root_ = nullptr;
};

// A DISPLAY-HINT converter for "1d." (dotted decimal octets), standing in
// for the MIB layer's; it refuses every other hint and any other text.
char *dotted_octets(const char *hint, const char *value, u_char **octets, int *length) {
    *octets = nullptr;
    *length = 0;
    if (std::strcmp(hint, "1d.") != 0 || *value == '\0')
        return const_cast<char *>(value);
    Bytes out;
    for (const char *p = value; *p != '\0';) {
        if (*p < '0' || *p > '9')
            return const_cast<char *>(p);
        unsigned v = 0;
        while (*p >= '0' && *p <= '9')
            v = v * 10 + unsigned(*p++ - '0');
        if (v > 255)
            return const_cast<char *>(value);
        out.push_back(u_char(v));
        if (*p == '.')
            ++p;
    }
    *octets = static_cast<u_char *>(varlune_malloc(out.size()));
    std::memcpy(*octets, out.data(), out.size());
    *length = int(out.size());
    return nullptr;
}

struct Switches {
    bool no_range_check = false;
    bool no_display_hint = false;
};

struct Case {
    const char *what;
    Name name; // empty: an OID the MIB does not know
    char letter;
    const char *value;
    int rc;
    u_char type = 0; // of the appended varbind
    Bytes bytes{};   // its value
    std::string detail{};
    Switches switches{};
};

const Name kUnknown = {1, 3, 6, 1, 4, 1, 99999, 1, 0};

class TypedInput : public ::testing::Test {
  protected:
    void TearDown() override { apply({}); }

    static void apply(const Switches &s) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_CHECK_RANGE,
                               s.no_range_check ? 1 : 0);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISPLAY_HINT,
                               s.no_display_hint ? 1 : 0);
    }

    // Runs each case through add, checking the result, the detail text and
    // the varbind appended (or that none was).
    template <typename Add> void run(const std::vector<Case> &cases, Add add) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            apply(c.switches);
            snmp_api_errstring(SNMPERR_SUCCESS); // drops a detail left over
            PduPtr pdu(snmp_pdu_create(SNMP_MSG_SET));
            const Name &name = c.name.empty() ? kUnknown : c.name;
            const int rc = add(pdu.get(), name, c.letter, c.value);
            EXPECT_EQ(rc, c.rc);
            if (!c.detail.empty()) {
                EXPECT_THAT(std::string(snmp_api_errstring(rc)), EndsWith("(" + c.detail + ")"));
            }
            if (c.rc != SNMPERR_SUCCESS) {
                EXPECT_EQ(pdu->variables, nullptr) << "nothing is appended after a failure";
                continue;
            }
            const varlune_varbind *var = pdu->variables;
            ASSERT_NE(var, nullptr);
            EXPECT_EQ(var->next, nullptr);
            EXPECT_EQ(Name(var->name, var->name + var->name_length), name);
            EXPECT_EQ(var->type, c.type);
            EXPECT_EQ(Bytes(var->val.string, var->val.string + var->val_len), c.bytes);
        }
    }
};

// Without an object in the MIB only the reading of each letter applies.
TEST_F(TypedInput, LettersWithoutMibObject) {
    const std::vector<Case> cases = {
        {"i decimal", {}, 'i', "42", 0, ASN_INTEGER, raw(int32_t(42))},
        {"i negative", {}, 'i', "-7", 0, ASN_INTEGER, raw(int32_t(-7))},
        {"i saturates like a 32-bit strtol",
         {},
         'i',
         "2147483648",
         0,
         ASN_INTEGER,
         raw(std::numeric_limits<int32_t>::max())},
        {"i label without enumeration", {}, 'i', "up", SNMPERR_RANGE, 0, {}, "up"},
        {"i trailing junk", {}, 'i', "12a", SNMPERR_RANGE, 0, {}, "12a"},
        {"i empty", {}, 'i', "", SNMPERR_VALUE},
        {"u", {}, 'u', "12", 0, ASN_GAUGE, raw(uint32_t(12))},
        {"u wraps a sign as strtoul does", {}, 'u', "-1", 0, ASN_GAUGE, raw(UINT32_MAX)},
        {"u saturates at 32 bits", {}, 'u', "4294967296", 0, ASN_GAUGE, raw(UINT32_MAX)},
        {"u trailing junk", {}, 'u', "12a", SNMPERR_VALUE, 0, {}, "12a"},
        {"u empty", {}, 'u', "", SNMPERR_VALUE},
        {"c", {}, 'c', "4000000000", 0, ASN_COUNTER, raw(uint32_t(4000000000u))},
        {"t", {}, 't', "360000", 0, ASN_TIMETICKS, raw(uint32_t(360000))},
        {"3", {}, '3', "7", 0, ASN_UINTEGER, raw(uint32_t(7))},
        {"t not decimal", {}, 't', "0x10", SNMPERR_VALUE, 0, {}, "0x10"},
        {"a", {}, 'a', "10.1.2.3", 0, ASN_IPADDRESS, ipv4("10.1.2.3")},
        {"a all ones", {}, 'a', "255.255.255.255", 0, ASN_IPADDRESS, ipv4("255.255.255.255")},
        {"a octet too large", {}, 'a', "300.1.1.1", SNMPERR_VALUE, 0, {}, "300.1.1.1"},
        {"o", {}, 'o', ".1.3.6.1.2.1.1.1.0", 0, ASN_OBJECT_ID, oids({1, 3, 6, 1, 2, 1, 1, 1, 0})},
        {"o refused", {}, 'o', "no::such", SNMPERR_UNKNOWN_OBJID, 0, {}, "no::such"},
        {"s", {}, 's', "hello", 0, ASN_OCTET_STR, text("hello")},
        {"s empty", {}, 's', "", 0, ASN_OCTET_STR, {}},
        {"x", {}, 'x', "0a0B ff", 0, ASN_OCTET_STR, {0x0a, 0x0b, 0xff}},
        {"x odd digit", {}, 'x', "0a0", SNMPERR_VALUE, 0, {}, "0a0"},
        {"d", {}, 'd', "1.2.255", 0, ASN_OCTET_STR, {1, 2, 255}},
        {"d too large", {}, 'd', "256", SNMPERR_VALUE, 0, {}, "256"},
        {"b numbers", {}, 'b', "0 9", 0, ASN_OCTET_STR, {0x80, 0x40}},
        {"b separators and bases", {}, 'b', "0x1,010\t2", 0, ASN_OCTET_STR, {0x60, 0x80}},
        {"b name without named bits", {}, 'b', "b0", SNMPERR_RANGE, 0, {}, "b0"},
        {"n ignores its text", {}, 'n', "anything", 0, ASN_NULL, {}},
        {"C largest",
         {},
         'C',
         "18446744073709551615",
         0,
         ASN_COUNTER64,
         u64(UINT32_MAX, UINT32_MAX)},
        {"C no digit", {}, 'C', "x", SNMPERR_VALUE, 0, {}, "x"},
        {"I two's complement", {}, 'I', "-2", 0, ASN_OPAQUE_I64, u64(UINT32_MAX, UINT32_MAX - 1)},
        {"U", {}, 'U', "4294967296", 0, ASN_OPAQUE_U64, u64(1, 0)},
        {"F", {}, 'F', "2.5", 0, ASN_OPAQUE_FLOAT, raw(2.5f)},
        {"F not a number", {}, 'F', "two", SNMPERR_VALUE, 0, {}, "two"},
        {"D", {}, 'D', "2.5", 0, ASN_OPAQUE_DOUBLE, raw(2.5)},
        {"= without object", {}, '=', "1", SNMPERR_VAR_TYPE, 0, {}, "\"=\""},
        {"unknown letter", {}, 'k', "1", SNMPERR_VAR_TYPE, 0, {}, "\"k\""},
    };
    run(cases, [](varlune_pdu *pdu, const Name &name, char letter, const char *value) {
        return snmp_add_var(pdu, name.data(), name.size(), letter, value);
    });
}

// Against objects of the MIB: types, enumerations, named bits, ranges.
TEST_F(TypedInput, LettersAgainstMibObjects) {
    const Switches no_range{true, false};
    const Switches no_hint{false, true};
    const std::vector<Case> cases = {
        {"i enumeration label", instance(kAdminStatus), 'i', "up", 0, ASN_INTEGER, raw(int32_t(1))},
        {"i label must match exactly",
         instance(kAdminStatus),
         'i',
         "upx",
         SNMPERR_RANGE,
         0,
         {},
         "upx"},
        {"i number besides labels", instance(kAdminStatus), 'i', "9", 0, ASN_INTEGER,
         raw(int32_t(9))},
        {"i in range", instance(kSmallInt), 'i', "255", 0, ASN_INTEGER, raw(int32_t(255))},
        {"i out of range",
         instance(kSmallInt),
         'i',
         "300",
         SNMPERR_RANGE,
         0,
         {},
         "300 :: {(1..255)}"},
        {"i out of two ranges",
         instance(kSparseInt),
         'i',
         "300",
         SNMPERR_RANGE,
         0,
         {},
         "300 :: {(1), (5..10)}"},
        {"i in a gap", instance(kSparseInt), 'i', "3", SNMPERR_RANGE, 0, {}, "3 :: {(1), (5..10)}"},
        {"i out of range unchecked",
         instance(kSmallInt),
         'i',
         "300",
         0,
         ASN_INTEGER,
         raw(int32_t(300)),
         {},
         no_range},
        {"i for Integer32", instance(kInteger32), 'i', "-5", 0, ASN_INTEGER, raw(int32_t(-5))},
        {"b named bits and numbers", instance(kFlags), 'b', "b3 b0", 0, ASN_OCTET_STR, {0x90}},
        {"b spans the highest named bit", instance(kFlags), 'b', "2", 0, ASN_OCTET_STR, {0x20}},
        {"b beyond the named bits", instance(kFlags), 'b', "0 9", 0, ASN_OCTET_STR, {0x80, 0x40}},
        {"b name prefix", instance(kFlags), 'b', "b1xyz", 0, ASN_OCTET_STR, {0x40}},
        {"b unknown name", instance(kFlags), 'b', "b0 nope", SNMPERR_RANGE, 0, {}, "nope"},
        {"b empty gives the named length", instance(kFlags), 'b', "", 0, ASN_OCTET_STR, {0x00}},
        {"b needs named bits",
         instance(kBareBits),
         'b',
         "1",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is BITS, not BITS"},
        {"s of a BITS object", instance(kFlags), 's', "ab", 0, ASN_OCTET_STR, text("ab")},
        {"x size mismatch",
         instance(kFourOctets),
         'x',
         "0a0b",
         SNMPERR_RANGE,
         0,
         {},
         "Bad string length :: {(4)}"},
        {"x size match",
         instance(kFourOctets),
         'x',
         "0a0b0c0d",
         0,
         ASN_OCTET_STR,
         {0x0a, 0x0b, 0x0c, 0x0d}},
        {"s size mismatch",
         instance(kFourOctets),
         's',
         "abc",
         SNMPERR_RANGE,
         0,
         {},
         "Bad string length :: {(4)}"},
        {"d size mismatch",
         instance(kFourOctets),
         'd',
         "1.2",
         SNMPERR_RANGE,
         0,
         {},
         "Bad string length :: {(4)}"},
        {"= TimeTicks", instance(kUptime), '=', "100", 0, ASN_TIMETICKS, raw(uint32_t(100))},
        {"= Opaque", instance(kOpaqueObject), '=', "100", SNMPERR_VAR_TYPE, 0, {}, "\"=\""},
        {"= Counter64", instance(kCounter64), '=', "5", 0, ASN_COUNTER64, u64(0, 5)},
        {"= BITS", instance(kFlags), '=', "b1", 0, ASN_OCTET_STR, {0x40}},
        {"= Integer32", instance(kInteger32), '=', "3", 0, ASN_INTEGER, raw(int32_t(3))},
        {"s for INTEGER",
         instance(kSmallInt),
         's',
         "abc",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is INTEGER, not OCTET STRING"},
        {"s for INTEGER unchecked",
         instance(kSmallInt),
         's',
         "abc",
         0,
         ASN_OCTET_STR,
         text("abc"),
         {},
         no_range},
        {"u for TimeTicks",
         instance(kUptime),
         'u',
         "1",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is Timeticks, not Unsigned32"},
        {"a for Gauge32",
         instance(kGauge),
         'a',
         "1.2.3.4",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is Gauge32, not IpAddress"},
        {"o for IpAddress",
         instance(kAddress),
         'o',
         ".1.3",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is IpAddress, not OBJECT IDENTIFIER"},
        {"i for OBJECT IDENTIFIER",
         instance(kObjectId),
         'i',
         "1",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is OBJECT IDENTIFIER, not INTEGER"},
        {"C for Opaque",
         instance(kOpaqueObject),
         'C',
         "1",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is Opaque, not Counter64"},
        {"b for OCTET STRING",
         instance(kOctets),
         'b',
         "1",
         SNMPERR_VAR_TYPE,
         0,
         {},
         "Type of attribute is OCTET STRING, not BITS"},
        {"a node without syntax is not checked", instance(kNoSyntax), 'a', "1.2.3.4", 0,
         ASN_IPADDRESS, ipv4("1.2.3.4")},
        {"D whatever the type", instance(kSmallInt), 'D', "2.5", 0, ASN_OPAQUE_DOUBLE, raw(2.5)},
        {"I whatever the type", instance(kAddress), 'I', "1", 0, ASN_OPAQUE_I64, u64(0, 1)},
        {"n whatever the type", instance(kSmallInt), 'n', "", 0, ASN_NULL, {}},
        {"the deepest known node serves",
         {1, kSmallInt, 7, 7},
         'i',
         "0",
         SNMPERR_RANGE,
         0,
         {},
         "0 :: {(1..255)}"},
        {"s by DISPLAY-HINT", instance(kHinted), 's', "1.2.3", 0, ASN_OCTET_STR, {1, 2, 3}},
        {"s by DISPLAY-HINT too long",
         instance(kHinted),
         's',
         "1.2.3.4",
         SNMPERR_RANGE,
         0,
         {},
         "Value does not match DISPLAY-HINT :: {(0..3)}"},
        {"s that the hint refuses is the text", instance(kHinted), 's', "abc", 0, ASN_OCTET_STR,
         text("abc")},
        {"s refused by the hint and too long",
         instance(kHinted),
         's',
         "abcd",
         SNMPERR_RANGE,
         0,
         {},
         "Bad string length :: {(0..3)}"},
        {"s without the hint conversion",
         instance(kHinted),
         's',
         "1.2",
         0,
         ASN_OCTET_STR,
         text("1.2"),
         {},
         no_hint},
    };
    StandInMib mib;
    const varlune::typed_input::mib_source source{mib.root(), &dotted_octets};
    run(cases, [&](varlune_pdu *pdu, const Name &name, char letter, const char *value) {
        return varlune::typed_input::add_var(pdu, name.data(), name.size(), letter, value, source);
    });
}

// The MIB layer's own converter: a text the hint reads becomes its bytes, a
// text it refuses is taken as written and checked as a plain string.
TEST_F(TypedInput, LibraryHintConverterBuildsTheBytes) {
    StandInMib mib;
    const varlune::typed_input::mib_source source{mib.root(), &parse_octet_hint_value};
    const std::vector<Case> cases = {
        {"read by the hint", instance(kHinted), 's', "1.2", 0, ASN_OCTET_STR, {1, 2}},
        {"refused and taken as written", instance(kHinted), 's', "ab", 0, ASN_OCTET_STR,
         text("ab")},
        {"refused and too long",
         instance(kHinted),
         's',
         "abcd",
         SNMPERR_RANGE,
         0,
         {},
         "Bad string length :: {(0..3)}"},
    };
    run(cases, [&](varlune_pdu *pdu, const Name &name, char letter, const char *value) {
        return varlune::typed_input::add_var(pdu, name.data(), name.size(), letter, value, source);
    });
}

// A BITS value is an OCTET STRING and cannot outgrow one: bit numbers up to
// the last bit of 65535 octets build, larger ones (and numbers a sign
// wrapped around) are out of range instead of growing the buffer.
TEST_F(TypedInput, BitNumbersAreCappedAtTheLongestString) {
    const std::string last = std::to_string(VARLUNE_ADD_VAR_MAX_BITS - 1);
    const std::string beyond = std::to_string(VARLUNE_ADD_VAR_MAX_BITS);
    const std::vector<Case> cases = {
        {"last bit",
         {},
         'b',
         last.c_str(),
         0,
         ASN_OCTET_STR,
         bits_with_last(VARLUNE_ADD_VAR_MAX_BITS_OCTETS, 0x01)},
        {"one beyond", {}, 'b', beyond.c_str(), SNMPERR_RANGE, 0, {}, beyond},
        {"2^31", {}, 'b', "2147483648", SNMPERR_RANGE, 0, {}, "2147483648"},
        {"wrapped sign", {}, 'b', "-1", SNMPERR_RANGE, 0, {}, "-1"},
        {"beyond after good bits", {}, 'b', "1 4294967295", SNMPERR_RANGE, 0, {}, "4294967295"},
    };
    run(cases, [](varlune_pdu *pdu, const Name &name, char letter, const char *value) {
        return snmp_add_var(pdu, name.data(), name.size(), letter, value);
    });
}

// A value that was read but could not be appended must not read as
// success: the caller would send the PDU without it. A name too long for
// any buffer makes the append fail as a failed allocation would.
TEST_F(TypedInput, FailedAppendIsOutOfMemory) {
    const oid name[] = {1, 3, 6, 1};
    const size_t impossible = std::numeric_limits<size_t>::max() / sizeof(oid) + 1;
    for (char letter : {'i', 's', 'b', 'n'}) {
        SCOPED_TRACE(letter);
        PduPtr pdu(snmp_pdu_create(SNMP_MSG_SET));
        EXPECT_EQ(snmp_add_var(pdu.get(), name, impossible, letter, "1"), SNMPERR_MALLOC);
        EXPECT_EQ(pdu->variables, nullptr);
    }
}

TEST_F(TypedInput, AppendsAfterTheVarbindsAlreadyThere) {
    const oid first[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    const oid second[] = {1, 3, 6, 1, 2, 1, 1, 6, 0};
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_SET));
    ASSERT_EQ(snmp_add_var(pdu.get(), first, 9, 's', "name"), 0);
    ASSERT_EQ(snmp_add_var(pdu.get(), second, 9, 'x', "zz"), SNMPERR_VALUE);
    ASSERT_EQ(snmp_add_var(pdu.get(), second, 9, 'i', "3"), 0);
    ASSERT_EQ(count_varbinds(pdu->variables), 2);
    EXPECT_EQ(pdu->variables->type, ASN_OCTET_STR);
    EXPECT_EQ(pdu->variables->next->type, ASN_INTEGER);
    EXPECT_EQ(*pdu->variables->next->val.integer, 3);
}

TEST(TypedInputNumbers, ThirtyTwoBitConversionsFollowTheCLibrary) {
    using varlune::typed_input::strtol32;
    using varlune::typed_input::strtoul32;
    struct Row {
        const char *text;
        int base;
        uint32_t unsigned_value;
        int32_t signed_value;
        size_t consumed;
    };
    const Row rows[] = {
        {"  17", 10, 17, 17, 4},
        {"+5x", 10, 5, 5, 2},
        {"0x1f", 0, 31, 31, 4},
        {"0x", 0, 0, 0, 1}, // "0" read, the x left over
        {"017", 0, 15, 15, 3},
        {"09", 0, 0, 0, 1}, // octal stops at 9
        {"-1", 10, UINT32_MAX, -1, 2},
        {"4294967295", 10, UINT32_MAX, INT32_MAX, 10},
        {"99999999999", 10, UINT32_MAX, INT32_MAX, 11},
        {"-2147483648", 10, 2147483648u, INT32_MIN, 11},
        {"-99999999999", 10, UINT32_MAX, INT32_MIN, 12},
        {"abc", 10, 0, 0, 0},
        {"", 10, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        const char *end = nullptr;
        EXPECT_EQ(strtoul32(r.text, &end, r.base), r.unsigned_value);
        EXPECT_EQ(size_t(end - r.text), r.consumed);
        EXPECT_EQ(strtol32(r.text, &end, r.base), r.signed_value);
        EXPECT_EQ(size_t(end - r.text), r.consumed);
    }
}

} // namespace
