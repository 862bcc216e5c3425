// Values printed by type under the nodes of a small fixture module: the
// prefixes, enumeration labels, display hints, units and wrong-type texts,
// and how the output option letters change them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/int64.h>
#include <varlune/pdu.h>

#include "mib_test_support.h"

namespace {

using mibtest::fixture_dir;

// A value of one type, with storage aligned for every view of it.
struct Value {
    u_char type = ASN_NULL;
    // The value as it lies in memory, in host byte order. The size of this vector becomes val_len,
    // so it must match what the printer expects for the type.
    std::vector<u_char> bytes;
};

// Copies the object representation, so T must be trivially copyable, and T alone sets the length:
// 1.5f stores a float, while 2.25 stores a double.
template <typename T> Value raw(u_char type, T v) {
    Value out{type, std::vector<u_char>(sizeof v)};
    std::memcpy(out.bytes.data(), &v, sizeof v);
    return out;
}
Value i32(int32_t v, u_char type = ASN_INTEGER) {
    return raw(type, v);
}
Value u32(u_char type, uint32_t v) {
    return raw(type, v);
}
// Takes a std::string so that zero bytes survive. A bare literal ends at its first zero, which is
// why such values are built with an explicit length.
Value str(const std::string &s, u_char type = ASN_OCTET_STR) {
    return {type, std::vector<u_char>(s.begin(), s.end())};
}
// The halves join as high * 2^32 + low, so (1, 2) is 4294967298. The opaque 64-bit types use the
// same layout, and all ones reads as -1 or 18446744073709551615 depending on the type.
Value u64(u_char type, uint32_t high, uint32_t low) {
    counter64 c{};
    c.high = high;
    c.low = low;
    return raw(type, c);
}

// val_len counts bytes, so the vector holds sizeof(oid) bytes for each sub-identifier.
Value oid_value(std::vector<oid> name) {
    Value out{ASN_OBJECT_ID, std::vector<u_char>(name.size() * sizeof(oid))};
    std::memcpy(out.bytes.data(), name.data(), out.bytes.size());
    return out;
}

// A type the printers do not know, which must give the text "Variable has bad type" and still
// count as success.
constexpr u_char kBadType = 0x99;

// vlPrint of the fixture; each case names the scalar below it (0: none).
const std::vector<oid> kPrint = {1, 3, 6, 1, 4, 1, 99998};

// by_type sees no name and takes its hint from the case; value looks up the node of the name for
// labels, hint and units; variable adds the name in front of that.
enum class Form { by_type, value, variable };

// The strings are literals that the case only points at, while the value is held in the case
// itself. With scalar 0 the name matches no scalar of the fixture, so those cases use by_type.
struct Case {
    const char *what;
    Form form;
    oid scalar; // vlPrint.scalar.0; 0 prints with no node at all
    const char *out_options;
    const char *in_options;
    Value value;
    // Compared in full, including the blank that ends hex and BITS texts, as in "Hex-STRING: 00 41
    // ".
    const char *expected;       // "$OID" stands for the printed name
    // Under "*1x-/1d" the bytes 2, 10, 11, 12 give "a-b/12": the first is a repeat count, two
    // bytes follow in hex with "-" between them, "/" ends the group, and the last prints in
    // decimal. Under "2d" the bytes 1, 2, 3 give 258 and then 3, run together as "2583".
    const char *hint = nullptr; // given to the by-type printer
};

// The length is given because the first byte is zero. This string and the next must stay above
// kCases, which copies from them while the file's globals are built in order of definition.
const std::string s00_41("\x00\x41", 2);
const std::string s00_0a_ff("\x00\x0a\xff", 3);

const std::vector<Case> kCases = {
    // INTEGER with labels, under the options that change labels.
    {"label", Form::value, 1, "", "", i32(1), "INTEGER: up(1)"},
    {"label quick", Form::value, 1, "q", "", i32(1), "up"},
    {"label numeric", Form::value, 1, "e", "", i32(1), "INTEGER: 1"},
    {"no label for 7", Form::value, 1, "", "", i32(7), "INTEGER: 7"},
    {"signed INTEGER", Form::by_type, 0, "", "", i32(INT32_MIN), "INTEGER: -2147483648"},
    // A value of another type than its node's.
    {"wrong type", Form::value, 1, "", "", u32(ASN_GAUGE, 5),
     "Wrong Type (should be INTEGER): Gauge32: 5"},
    {"wrong type -OQ", Form::value, 1, "Q", "", u32(ASN_GAUGE, 5), "5"},
    {"wrong type time ticks", Form::value, 9, "", "", u32(ASN_COUNTER, 7),
     "Wrong Type (should be Timeticks): Counter32: 7"},
    {"wrong type octets", Form::value, 8, "", "", i32(3),
     "Wrong Type (should be OCTET STRING): INTEGER: 3"},
    // Unsigned 32-bit values never turn negative.
    {"gauge units", Form::value, 7, "", "", u32(ASN_GAUGE, 4000000000u),
     "Gauge32: 4000000000 seconds"},
    {"gauge without units", Form::value, 7, "U", "", u32(ASN_GAUGE, 5), "Gauge32: 5"},
    {"counter", Form::by_type, 0, "", "", u32(ASN_COUNTER, 4294967295u), "Counter32: 4294967295"},
    {"counter quick", Form::by_type, 0, "q", "", u32(ASN_COUNTER, 9), "9"},
    {"unsigned", Form::by_type, 0, "", "", u32(ASN_UINTEGER, 3000000000u), "3000000000"},
    {"time ticks", Form::value, 9, "", "", u32(ASN_TIMETICKS, 8640100),
     "Timeticks: (8640100) 1 day, 0:00:01.00"},
    {"time ticks -Ot", Form::value, 9, "t", "", u32(ASN_TIMETICKS, 8640100), "8640100"},
    {"time ticks quick", Form::value, 9, "q", "", u32(ASN_TIMETICKS, 8640100), "1:0:00:01.00"},
    // Octet strings without a hint.
    {"hex guessed", Form::by_type, 0, "", "", str(s00_41), "Hex-STRING: 00 41 "},
    {"hex quick", Form::by_type, 0, "q", "", str(s00_41), "\"00 41 \""},
    {"-Oa", Form::by_type, 0, "a", "", str(s00_41), "STRING: .A"},
    {"-Ox", Form::by_type, 0, "x", "", str("ab"), "Hex-STRING: 61 62 "},
    {"-Ox -OT", Form::by_type, 0, "xT", "", str("ab"), "Hex-STRING: 61 62   [ab]"},
    {"-OT alone", Form::by_type, 0, "T", "", str(s00_41), "Hex-STRING: 00 41   [.A]"},
    {"text with a quote", Form::by_type, 0, "", "", str("a\"b"), "STRING: a\\\"b"},
    {"text quick", Form::by_type, 0, "q", "", str("a\"b"), "\"a\\\"b\""},
    {"empty", Form::value, 8, "", "", str(""), "\"\""},
    // Octet strings by the node's display hint.
    {"hint 1x:", Form::value, 2, "", "", str(s00_0a_ff), "STRING: 0:a:ff"},
    {"hint 1x: -O0", Form::value, 2, "0", "", str(s00_0a_ff), "STRING: 00:0a:ff"},
    {"hint 1x: quick", Form::value, 2, "q", "", str(s00_0a_ff), "0:a:ff"},
    {"hint 255a", Form::value, 10, "", "", str("abc"), "STRING: abc"},
    {"bad hint 2z", Form::value, 3, "", "", str("abc"), "(Bad hint ignored: 2z) STRING: abc"},
    {"hint kept by the value alone", Form::value, 2, "", "h", str(s00_0a_ff), "STRING: 0:a:ff"},
    {"hint 1x", Form::by_type, 0, "", "", str(s00_0a_ff), "STRING: 000aff", "1x"},
    {"hint 1d.", Form::by_type, 0, "", "", str(std::string("\xc0\x00\x02\x01", 4)),
     "STRING: 192.0.2.1", "1d."},
    {"hint 2d repeats its last element", Form::by_type, 0, "", "", str("\x01\x02\x03"),
     "STRING: 2583", "2d"},
    {"hint with repeat count", Form::by_type, 0, "", "", str("\x02\x0a\x0b\x0c"), "STRING: a-b/12",
     "*1x-/1d"},
    // Integers by a hint, with units.
    {"integer hint x", Form::by_type, 0, "", "", i32(255), "INTEGER: ff", "x"},
    {"integer hint o", Form::by_type, 0, "", "", i32(8), "INTEGER: 10", "o"},
    {"integer hint b", Form::by_type, 0, "", "", i32(5),
     "INTEGER: 00000000000000000000000000000101", "b"},
    {"gauge hint stays unsigned", Form::by_type, 0, "", "", u32(ASN_GAUGE, 4000000000u),
     "Gauge32: 400000000.0", "d-1"},
    {"hint d-2", Form::value, 4, "", "", i32(1234), "INTEGER: 12.34 degrees"},
    {"hint d-2 short", Form::value, 4, "", "", i32(5), "INTEGER: .05 degrees"},
    {"hint d-2 negative", Form::value, 4, "", "", i32(-5), "INTEGER: -.05 degrees"},
    {"hint d-2 no units", Form::value, 4, "U", "", i32(1234), "INTEGER: 12.34"},
    // 64-bit and floating values.
    {"Counter64 units", Form::value, 5, "", "", u64(ASN_COUNTER64, 1, 2),
     "Counter64: 4294967298 octets"},
    {"Counter64 quick", Form::value, 5, "q", "", u64(ASN_COUNTER64, 0, 7), "7 octets"},
    {"Opaque Counter64", Form::by_type, 0, "", "", u64(ASN_OPAQUE_COUNTER64, 0, 3),
     "Opaque: Counter64: 3"},
    {"Opaque Int64", Form::by_type, 0, "", "", u64(ASN_OPAQUE_I64, 0xffffffffu, 0xffffffffu),
     "Opaque: Int64: -1"},
    {"Opaque UInt64", Form::by_type, 0, "", "", u64(ASN_OPAQUE_U64, 0xffffffffu, 0xffffffffu),
     "Opaque: UInt64: 18446744073709551615"},
    {"Opaque float", Form::by_type, 0, "", "", raw(ASN_OPAQUE_FLOAT, 1.5f),
     "Opaque: Float: 1.500000"},
    {"Opaque double", Form::by_type, 0, "", "", raw(ASN_OPAQUE_DOUBLE, 2.25),
     "Opaque: Float: 2.250000"},
    {"Opaque bytes", Form::by_type, 0, "", "", str("\x01\x02", ASN_OPAQUE), "OPAQUE: 01 02 "},
    // BITS with labels.
    {"bits", Form::value, 6, "", "", str("\xc0\x40", ASN_BIT_STR),
     "BITS: C0 40 red(0) green(1) blue(9) "},
    {"bits numeric", Form::value, 6, "e", "", str("\xc0\x40", ASN_BIT_STR), "BITS: C0 40 0 1 9 "},
    {"bits quick", Form::value, 6, "q", "", str("\xc0\x40", ASN_BIT_STR), "\"C0 40 \""},
    // The rest of the types.
    {"IpAddress", Form::by_type, 0, "", "", str(std::string("\xc0\x00\x02\x01", 4), ASN_IPADDRESS),
     "IpAddress: 192.0.2.1"},
    {"IpAddress quick", Form::by_type, 0, "q", "",
     str(std::string("\xc0\x00\x02\x01", 4), ASN_IPADDRESS), "192.0.2.1"},
    {"NULL", Form::by_type, 0, "", "", Value{ASN_NULL, {}}, "NULL"},
    {"bad type", Form::by_type, 0, "", "", Value{kBadType, {}}, "Variable has bad type"},
    {"no such object", Form::value, 1, "", "", Value{SNMP_NOSUCHOBJECT, {}},
     "No Such Object available on this agent at this OID"},
    // OID values by name, in the OID output format.
    {"OID value", Form::by_type, 0, "", "", oid_value({1, 3, 6, 1, 4, 1, 99998, 1, 0}),
     "OID: VL-PRINT-VALUES::vpStatus.0"},
    {"OID value -On", Form::by_type, 0, "n", "", oid_value({1, 3, 6, 1, 4, 1, 99998, 1, 0}),
     "OID: .1.3.6.1.4.1.99998.1.0"},
    {"OID value -Oqs", Form::by_type, 0, "qs", "", oid_value({1, 3, 6, 1, 4, 1, 99998, 1, 0}),
     "vpStatus.0"},
    // The whole variable line.
    {"variable", Form::variable, 1, "", "", i32(1), "$OID = INTEGER: up(1)"},
    {"variable -Os", Form::variable, 1, "s", "", i32(1), "vpStatus.0 = INTEGER: up(1)"},
    {"variable -OS", Form::variable, 1, "S", "", i32(1),
     "VL-PRINT-VALUES::vpStatus.0 = INTEGER: up(1)"},
    {"variable -Oq", Form::variable, 1, "q", "", i32(1), "$OID up"},
    {"variable -OQ", Form::variable, 1, "Q", "", i32(1), "$OID = up"},
    {"variable -Ov", Form::variable, 1, "v", "", i32(1), "INTEGER: up(1)"},
    {"variable units", Form::variable, 7, "", "", u32(ASN_GAUGE, 5), "$OID = Gauge32: 5 seconds"},
    {"variable without hint -Ih", Form::variable, 2, "", "h", str(s00_0a_ff),
     "$OID = Hex-STRING: 00 0A FF "},
    {"variable end of view", Form::variable, 1, "", "", Value{SNMP_ENDOFMIBVIEW, {}},
     "$OID = No more variables left in this MIB View (It is past the end of the MIB tree)"},
};

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at every position and
// the loop would not end.
std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class PrintValues : public mibtest::MibTest {
  protected:
    // The fixture directory must be added before the module is read by name. Each test gets its
    // own load, and a failure here skips the test body.
    void SetUp() override {
        MibTest::SetUp();
        ASSERT_GE(add_mibdir(fixture_dir("print").c_str()), 1);
        ASSERT_NE(nullptr, read_module("VL-PRINT-VALUES"));
    }
    void TearDown() override {
        reset_options();
        MibTest::TearDown();
    }
    // Covers the settings behind both option strings of a case, output and input. A new case whose
    // letter changes another setting needs it listed here, or the cases after it inherit the
    // change.
    static void reset_options() {
        for (int id : {VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM, VARLUNE_DS_LIB_QUICK_PRINT,
                       VARLUNE_DS_LIB_NUMERIC_TIMETICKS, VARLUNE_DS_LIB_PRINT_BARE_VALUE,
                       VARLUNE_DS_LIB_PRINT_HEX_TEXT, VARLUNE_DS_LIB_QUICKE_PRINT,
                       VARLUNE_DS_LIB_DONT_PRINT_UNITS, VARLUNE_DS_LIB_NO_DISPLAY_HINT,
                       VARLUNE_DS_LIB_2DIGIT_HEX_OUTPUT})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    }
};

TEST_F(PrintValues, EveryTypeAndOptionPrintsItsText) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share the library's settings, so each one starts from the defaults and its
        // result does not depend on its place in the table.
        reset_options();
        // Both parsers take a writable char pointer, so they get copies and the literals in the
        // table stay untouched.
        std::string out_opts = c.out_options, in_opts = c.in_options;
        if (!out_opts.empty()) {
            ASSERT_EQ(nullptr, snmp_out_toggle_options(out_opts.data()));
        }
        if (!in_opts.empty()) {
            ASSERT_EQ(nullptr, snmp_in_toggle_options(in_opts.data()));
        }

        // Builds the instance vlPrint.scalar.0, for example 1.3.6.1.4.1.99998.7.0 for the gauge
        // with units.
        std::vector<oid> name = kPrint;
        name.push_back(c.scalar);
        name.push_back(0);
        // 8-byte aligned storage for every view of the value.
        std::vector<uint64_t> store((c.value.bytes.size() + 7) / 8 + 1);
        // An empty vector may return null from data(), and memcpy must not be given null even for
        // zero bytes.
        if (!c.value.bytes.empty())
            std::memcpy(store.data(), c.value.bytes.data(), c.value.bytes.size());
        varlune_varbind var{};
        var.type = c.value.type;
        // Never null: the extra word in the size formula leaves one element for a value without
        // bytes, and nine bytes get three words.
        var.val.ptr = store.data();
        // The true length, not that of the padded store, which would print stray zero bytes.
        var.val_len = c.value.bytes.size();

        u_char *buf = nullptr;
        size_t size = 0, len = 0;
        int ok = 0;
        switch (c.form) {
        case Form::by_type:
            // No node takes part here, so the case's hint is the only formatting detail passed
            // besides the options.
            ok = sprint_realloc_by_type(&buf, &size, &len, 1, &var, nullptr, c.hint, nullptr);
            break;
        case Form::value:
            ok = sprint_realloc_value(&buf, &size, &len, 1, name.data(), name.size(), &var);
            break;
        case Form::variable:
            ok = sprint_realloc_variable(&buf, &size, &len, 1, name.data(), name.size(), &var);
            break;
        }
        // A wrong type, an unknown type or a bad hint is reported in the text; the call itself
        // still returns 1.
        EXPECT_EQ(1, ok);
        // Takes len bytes instead of stopping at a zero, so a wrong length shows up as a
        // difference. A buffer that was never allocated counts as empty text.
        std::string got = buf ? std::string(reinterpret_cast<char *>(buf), len) : std::string();
        std::free(buf);

        u_char *obuf = nullptr;
        size_t osize = 0, olen = 0;
        // Prints the name under the options still in force, so "$OID" follows whatever name format
        // the case selected.
        ASSERT_EQ(1, sprint_realloc_objid(&obuf, &osize, &olen, 1, name.data(), name.size()));
        std::string oid_text(reinterpret_cast<char *>(obuf), olen);
        std::free(obuf);
        // For "variable -Oq" the expected "$OID up" becomes the printed name followed by " up".
        // Expected texts without the mark pass through unchanged.
        EXPECT_EQ(replace_all(c.expected, "$OID", oid_text), got);
    }
}

// Reading the module must give each node the print function of its declared type; the value
// printer cases only show the resulting text.
TEST_F(PrintValues, NodesGetThePrinterOfTheirType) {
    std::vector<oid> name = kPrint;
    // Without the trailing 0 the name is that of the scalar's own node, not of its instance.
    name.push_back(1);
    mib_tree_node *status = get_tree(name.data(), name.size(), get_tree_head());
    ASSERT_NE(nullptr, status);
    EXPECT_STREQ("vpStatus", status->label);
    EXPECT_EQ(&sprint_realloc_integer, status->print_hook);
    // Moves the same name from vlPrint.1 to vlPrint.9, the Timeticks scalar.
    name.back() = 9;
    EXPECT_EQ(&sprint_realloc_timeticks,
              get_tree(name.data(), name.size(), get_tree_head())->print_hook);
}

// "INTEGER: 123456" has 15 characters and cannot fit in eight bytes, so the printer must stop part
// way.
TEST_F(PrintValues, AFixedBufferFailsAndKeepsWhatFitted) {
    u_char guard[8];
    std::memset(guard, 'g', sizeof guard);
    // The second array lies directly behind the first, so a write past the body changes the
    // pattern kept there.
    struct {
        u_char body[8];
        u_char after[8];
    } area;
    std::memcpy(area.after, guard, sizeof guard);
    u_char *buf = area.body;
    size_t size = sizeof area.body, len = 0;
    int32_t v = 123456;
    varlune_varbind var{};
    var.type = ASN_INTEGER;
    var.val.integer = &v;
    var.val_len = sizeof v;
    // The 0 after &len forbids growing the buffer, which matters here because it is on the stack
    // and must not be reallocated. The return value 0 reports that the text did not fit.
    EXPECT_EQ(0, sprint_realloc_by_type(&buf, &size, &len, 0, &var, nullptr, nullptr, nullptr));
    // Pointer and size unchanged show that the buffer was not replaced, even though both are
    // passed by address.
    EXPECT_EQ(area.body, buf);
    EXPECT_EQ(sizeof area.body, size);
    // Strictly less, so that a byte remains for the terminator after the part that fitted.
    EXPECT_LT(len, size);
    EXPECT_EQ(0, std::memcmp(area.after, guard, sizeof guard));
}

struct HintParse {
    const char *hint;
    const char *text;
    const char *bytes; // null when the text is refused
    // Needed because the expected bytes may contain zeros, as in 00 0a ff.
    size_t bytes_len;
    // An offset into text, checked for refused texts only; the accepted rows leave it 0.
    size_t stop; // where a refused text stopped
};

// The hint is passed in directly, so no module is loaded and the plain TEST form is enough.
TEST(ParseOctetHint, TextsBecomeBytesOrStopWhereTheyFail) {
    // The reverse of printing by hint: "258" under "2d" becomes 1, 2, and "1.2.3" under "*1d."
    // gets its count 3 put in front. The last element repeats, so "xy" fits a single "1a". In
    // "0:zz" the first two characters are good and the stop is 2; in "0;1" the wrong separator
    // stops it at 1; the bad hint "2z" stops at 0.
    const HintParse cases[] = {
        {"1x:", "0:a:ff", "\x00\x0a\xff", 3, 0},
        {"255a", "abc", "abc", 3, 0},
        {"1d.1d.1d.1d", "192.0.2.1", "\xc0\x00\x02\x01", 4, 0},
        {"2d", "258", "\x01\x02", 2, 0},
        {"1d,1a", "7,xy", "\x07xy", 3, 0},
        {"*1d.", "1.2.3", "\x03\x01\x02\x03", 4, 0},
        {"1x:", "0:zz", nullptr, 0, 2},
        {"1x:", "0;1", nullptr, 0, 1},
        {"2z", "abc", nullptr, 0, 0},
    };
    for (const HintParse &c : cases) {
        SCOPED_TRACE(std::string(c.hint) + " " + c.text);
        // Starts as a non-null marker, and the length as -1, so that the checks for null and 0
        // after a refusal prove that the parser set both.
        u_char *bytes = reinterpret_cast<u_char *>(1);
        int len = -1;
        char *stop = parse_octet_hint_value(c.hint, c.text, &bytes, &len);
        if (c.bytes) {
            ASSERT_EQ(nullptr, stop);
            ASSERT_NE(nullptr, bytes);
            EXPECT_EQ(std::string(c.bytes, c.bytes_len),
                      std::string(reinterpret_cast<char *>(bytes), size_t(len)));
        } else {
            ASSERT_NE(nullptr, stop);
            // The stop pointer points into the caller's text, which makes this subtraction valid
            // and gives the offset of the first character not accepted.
            EXPECT_EQ(c.stop, size_t(stop - c.text));
            EXPECT_EQ(nullptr, bytes);
            EXPECT_EQ(0, len);
        }
        // On success the caller owns the bytes; after a refusal this is free(nullptr), which does
        // nothing.
        std::free(bytes);
    }
}

} // namespace
