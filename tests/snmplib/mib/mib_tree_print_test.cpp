// The tree written as text (listing, ASN.1 dump, drawn tree, OID report),
// object definitions, the fixed-buffer forms of every printer, uptime texts
// and the tree-type to ASN.1 tag mapping.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/int64.h>
#include <varlune/pdu.h>

#include "mib_test_support.h"

namespace {

using mibtest::fixture_dir;

// Hands the printer a stream and returns what it wrote as a string, so that printers which only
// know FILE can be compared with literal text.
template <typename Print> std::string streamed(Print &&print) {
    return vltest::stream_written([&](FILE *stream) { print(stream); });
}

// Searches from the current tree head at each call, so it has to run after the modules are read;
// the tests call it inside their print lambdas for that reason.
mib_tree_node *node(const std::vector<oid> &name) {
    return get_tree(name.data(), name.size(), get_tree_head());
}

const std::vector<oid> kMib2 = {1, 3, 6, 1, 2, 1};
const std::vector<oid> kIfTable = {1, 3, 6, 1, 2, 1, 2, 2};
// The row entry of a table under vlIdx(99997), chosen for its index of six columns of different
// types, the last of them implied.
const std::vector<oid> kMixEntry = {1, 3, 6, 1, 4, 1, 99997, 3, 1};

// Loads VL-IF-MIB anew for each test. The base SetUp runs first, and saving of descriptions is
// switched on before the module is read, because ObjectDefinitions expects the DESCRIPTION texts
// in its output.
class TreeText : public mibtest::MibTest {
  protected:
    void SetUp() override {
        MibTest::SetUp();
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SAVE_MIB_DESCRS, 1);
        // Both steps are fatal assertions: without the directory or the module, the lookups in the
        // tests would have no nodes to print.
        ASSERT_GE(add_mibdir(fixture_dir("oids").c_str()), 1);
        ASSERT_NE(nullptr, read_module("VL-IF-MIB"));
    }
};

// The last argument of print_subtree is the depth of the heading, two blanks a level, with
// children one level deeper. Depth 0 starts at the margin; depth 1 puts two blanks before
// "Children of" and four before the child.
TEST_F(TreeText, ListingAndAsciiDump) {
    EXPECT_EQ("Children of mib-2(1):\n"
              "  VL-IF-MIB:interfaces(2) type=0\n"
              "  Children of interfaces(2):\n"
              "    VL-IF-MIB:ifTable(2) type=0\n"
              "    Children of ifTable(2):\n"
              "      VL-IF-MIB:ifEntry(1) type=0\n"
              "      Children of ifEntry(1):\n"
              "        VL-IF-MIB:ifIndex(1) type=16\n"
              "        VL-IF-MIB:ifDescr(2) type=2\n",
              streamed([](FILE *f) { print_subtree(f, node(kMib2), 0); }));
    // A node with a textual convention and a hint shows them.
    const std::string mac = streamed([](FILE *f) {
        print_subtree(f, node({1, 3, 6, 1, 4, 1, 99997, 4, 1}), 1);
    });
    // Position 0 anchors the text at the start of the output. It stops after "tc=" so that the
    // number printed there is not fixed by the test.
    EXPECT_EQ(0u, mac.find("  Children of vlMacEntry(1):\n    VL-IF-MIB:vlMac(1) type=2 tc="));
    EXPECT_NE(std::string::npos, mac.find(" hint=1x:\n"));

    const std::string dump = streamed([](FILE *f) { print_ascii_dump(f); });
    // The root iso gets no assignment of its own; the first one is org, which names iso as its
    // parent.
    EXPECT_EQ(0u, dump.find("dump DEFINITIONS ::= BEGIN\norg OBJECT IDENTIFIER ::= { iso 3 }\n"));
    for (const char *line : {"internet OBJECT IDENTIFIER ::= { dod 1 }\n",
                             "interfaces OBJECT IDENTIFIER ::= { mib-2 2 }\n",
                             "vlMixKey OBJECT IDENTIFIER ::= { vlMixEntry 6 }\n"})
        EXPECT_NE(std::string::npos, dump.find(line)) << line;
    // "END\n" is four characters, so its last occurrence at size - 4 means that nothing follows
    // it.
    EXPECT_EQ(dump.size() - 4, dump.rfind("END\n"));
}

// Both modules give vlShared the same place, { vlTop 1 }, so the tree holds one node and not two.
// The listing puts its first module before the label and the other one after "modules:".
TEST_F(TreeText, ANodeOfTwoModulesListsBoth) {
    module_file("one", "VL-ONE DEFINITIONS ::= BEGIN\n"
                       "vlTop OBJECT IDENTIFIER ::= { iso 77 }\n"
                       "vlShared OBJECT IDENTIFIER ::= { vlTop 1 }\nEND\n");
    module_file("two", "VL-TWO DEFINITIONS ::= BEGIN\nIMPORTS vlTop FROM VL-ONE;\n"
                       "vlShared OBJECT IDENTIFIER ::= { vlTop 1 }\nEND\n");
    ASSERT_GE(add_mibdir(module_dir().c_str()), 2);
    // Only VL-TWO is asked for; VL-ONE comes in through the IMPORTS clause, and it is the one
    // listed first.
    ASSERT_NE(nullptr, read_module("VL-TWO"));
    EXPECT_EQ("Children of vlTop(77):\n  VL-ONE:vlShared(1) type=0 modules: VL-TWO\n",
              streamed([](FILE *f) {
                  print_subtree(f, node({1, 77}), 0);
              }));
}

// The third argument is the line width. At 40 the first index line ends after "vlMixIp, " in
// column 34, because "vlMixTicks, " would take it to 46. The bar at the left goes on only while
// siblings follow: the Range line of ifIndex has it, the Size line of ifDescr, the last child, has
// a blank instead.
TEST_F(TreeText, DrawnTree) {
    EXPECT_EQ("+--ifTable(2)\n"
              "   |\n"
              "   +--ifEntry(1)\n"
              "      |  Index: ifIndex\n"
              "      |\n"
              "      +-- -R-- Integer32 ifIndex(1)\n"
              "      |        Range: 1..2147483647\n"
              "      +-- -R-- String    ifDescr(2)\n"
              "               Size: 0..255\n",
              streamed([](FILE *f) { print_mib_tree(f, node(kIfTable), 80); }));
    // Several indexes wrap at the width; enumerations, sizes and types.
    EXPECT_EQ("+--vlMixEntry(1)\n"
              "   |  Index: vlMixState, vlMixIp, \n"
              "   |         vlMixTicks, vlMixOid, \n"
              "   |         vlMixCode, vlMixKey\n"
              "   |\n"
              "   +-- ---- EnumVal   vlMixState(1)\n"
              "   |        Values: up(1), down(2)\n"
              "   +-- ---- IpAddr    vlMixIp(2)\n"
              "   +-- ---- TimeTicks vlMixTicks(3)\n"
              "   +-- ---- ObjID     vlMixOid(4)\n"
              "   +-- ---- String    vlMixCode(5)\n"
              "   |        Size: 2\n"
              "   +-- ---- String    vlMixKey(6)\n"
              "   |        Size: 1..16\n"
              "   +-- -R-- Integer32 vlMixValue(7)\n",
              streamed([](FILE *f) { print_mib_tree(f, node(kMixEntry), 40); }));
    // Children listed out of order are drawn by sub-identifier.
    const std::string addr = streamed([](FILE *f) {
        print_mib_tree(f, node({1, 3, 6, 1, 4, 1, 99997, 5, 1}), 80);
    });
    // Compares positions in the text, so it checks the drawing order without fixing the whole
    // picture.
    EXPECT_LT(addr.find("vlAddrType(1)"), addr.find("vlAddr(2)"));
    EXPECT_NE(std::string::npos, addr.find("        Textual Convention: InetAddressType\n"));
}

// In each definition the path names every node but ends in a bare number, the last sub-identifier.
// The path breaks before the name that would pass the width: at 60 the first line stops after
// private(4) in column 49, since enterprises(1) would reach 64, while at 80 it still takes
// enterprises(1) and vlIdx(99997) and ends at 77.
TEST_F(TreeText, ObjectDefinitions) {
    // An instance below a column: the column's clauses, then the OID value
    // with the instance as a number, wrapped at the width.
    EXPECT_EQ("vlMixState OBJECT-TYPE\n"
              "  -- FROM\tVL-IF-MIB\n"
              "  SYNTAX\tINTEGER {up(1), down(2)} \n"
              "  MAX-ACCESS\tnot-accessible\n"
              "  STATUS\tcurrent\n"
              "  DESCRIPTION\t\"A state.\"\n"
              "::= { iso(1) org(3) dod(6) internet(1) private(4)\n"
              "      enterprises(1) vlIdx(99997) vlMixTable(3)\n"
              "      vlMixEntry(1) vlMixState(1) 1 }\n",
              streamed([](FILE *f) {
                  // Ten sub-identifiers lead to the column vlMixState; the eleventh is the
                  // instance, which has no node and shows up as the final 1.
                  const oid name[] = {1, 3, 6, 1, 4, 1, 99997, 3, 1, 1, 1};
                  fprint_description(f, name, 11, 60);
              }));
    // A row entry prints an INDEX clause and no SYNTAX line. IMPLIED stands before the last index
    // alone.
    EXPECT_EQ("vlMixEntry OBJECT-TYPE\n"
              "  -- FROM\tVL-IF-MIB\n"
              "  MAX-ACCESS\tnot-accessible\n"
              "  STATUS\tcurrent\n"
              "  INDEX\t\t{ vlMixState, vlMixIp, vlMixTicks, \n"
              "\t\t  vlMixOid, vlMixCode, IMPLIED vlMixKey }\n"
              "  DESCRIPTION\t\"A row by many values.\"\n"
              "::= { iso(1) org(3) dod(6) internet(1) private(4)\n"
              "      enterprises(1) vlIdx(99997) vlMixTable(3) 1 }\n",
              streamed([](FILE *f) { fprint_description(f, kMixEntry.data(), 9, 60); }));
    // The column itself with no instance, so the closing 1 is the column's own number and the path
    // stops at vlMacEntry(1).
    const oid mac[] = {1, 3, 6, 1, 4, 1, 99997, 4, 1, 1};
    char buf[1024];
    const int n = snprint_description(buf, sizeof buf, mac, 10, 80);
    EXPECT_EQ("vlMac OBJECT-TYPE\n"
              "  -- FROM\tVL-IF-MIB\n"
              "  -- TEXTUAL CONVENTION VlMacAddress\n"
              "  SYNTAX\tOCTET STRING (6) \n"
              "  DISPLAY-HINT\t\"1x:\"\n"
              "  MAX-ACCESS\tnot-accessible\n"
              "  STATUS\tcurrent\n"
              "  DESCRIPTION\t\"The address.\"\n"
              "::= { iso(1) org(3) dod(6) internet(1) private(4) enterprises(1) vlIdx(99997)\n"
              "      vlMacTable(4) vlMacEntry(1) 1 }",
              std::string(buf));
    // The result is the text length without the terminator. The buffer form also leaves out the
    // line feed that the stream form puts after the closing brace.
    EXPECT_EQ(int(std::strlen(buf)), n);
    // Size n is the edge: the characters fit but the terminator does not, so it must fail like the
    // smaller ones. Size 0 goes with a null pointer, and the others are heap blocks of exactly
    // that size, where a write too far can be detected.
    for (size_t size : {size_t(0), size_t(1), size_t(40), size_t(n)}) {
        char *small = size ? static_cast<char *>(std::malloc(size)) : nullptr;
        EXPECT_EQ(-1, snprint_description(small, size, mac, 10, 80)) << size;
        std::free(small);
    }
    // No node at all: nothing but the truncation mark.
    const oid unknown[] = {7};
    EXPECT_EQ(" [TRUNCATED]\n", streamed([&](FILE *f) { fprint_description(f, unknown, 1, 80); }));
}

// The switches add up, each giving one line a node in a fixed order. For org these are the
// labelled path, the numbers, the names, the quoted pair and the indented label with its type.
TEST_F(TreeText, OidReportColumns) {
    print_oid_report_enable_labeledoid();
    print_oid_report_enable_oid();
    print_oid_report_enable_symbolic();
    print_oid_report_enable_mibchildoid();
    print_oid_report_enable_suffix();
    const std::string report = streamed([](FILE *f) { print_oid_report(f); });
    EXPECT_EQ(
        0u, report.find(".iso(1).org(3)\n.1.3\n.iso.org\n\"org\"\t\t\t\"1.3\"\n  org(3) type=0\n"));
    // The last line is indented by two blanks for each level below the root: org, at level two,
    // has 2 and ifDescr, at level ten, has 18.
    const std::string descr =
        ".iso(1).org(3).dod(6).internet(1).mgmt(2).mib-2(1).interfaces(2).ifTable(2).ifEntry(1)."
        "ifDescr(2)\n.1.3.6.1.2.1.2.2.1.2\n"
        ".iso.org.dod.internet.mgmt.mib-2.interfaces.ifTable.ifEntry.ifDescr\n"
        "\"ifDescr\"\t\t\t\"1.3.6.1.2.1.2.2.1.2\"\n"
        "                  ifDescr(2) type=2\n";
    EXPECT_NE(std::string::npos, report.find(descr));
    // Lowest sub-identifier first, whatever the order of the children.
    EXPECT_LT(report.find("vlAddrType(1) type=3 tc="), report.find("vlAddr(2) type=2 tc="));
    EXPECT_LT(report.find("mgmt(2) type=0"), report.find("private(4) type=0"));
    // A second report finds every node again.
    EXPECT_EQ(report, streamed([](FILE *f) { print_oid_report(f); }));
}

// The position in the table is the tree type and the value is the tag, 255 where there is none.
// The listing above shows ifDescr with type 2, which maps to 4, the OCTET STRING tag, and ifIndex
// with type 16, which maps to 2, INTEGER. Several types share a tag, so the mapping cannot be
// turned round.
TEST(MibToAsnType, EveryTreeType) {
    const int expected[] = {255, 6, 4, 2, 64, 64, 65, 66, 67, 68, 5, 70, 3, 69, 66, 66, 2, 255};
    for (int type = 0; type < int(std::size(expected)); ++type)
        EXPECT_EQ(expected[type], int(mib_to_asn_type(type))) << type;
    // Values outside the table, above or below it, must give 255 as well.
    EXPECT_EQ(255, int(mib_to_asn_type(MIB_TYPE_NOTIFTYPE)));
    EXPECT_EQ(255, int(mib_to_asn_type(-1)));
}

// Ticks are hundredths of a second, 8640000 a day: 8640100 is one day and one second. The largest
// value is 497 days and 887295 ticks, which is 8872.95 seconds or 2:27:52.95. Quick print replaces
// the word for days with a colon, and the numeric switch prints the bare count.
TEST(UptimeString, DaysHoursAndSwitches) {
    struct {
        uint32_t ticks;
        bool quick, numeric;
        const char *expected;
    } cases[] = {
        {0, false, false, "0:00:00.00"},
        {8640100, false, false, "1 day, 0:00:01.00"},
        {2 * 8640000, false, false, "2 days, 0:00:00.00"},
        {2 * 8640000, true, false, "2:0:00:00.00"},
        {4294967295u, false, false, "497 days, 2:27:52.95"},
        {4294967295u, false, true, "4294967295"},
    };
    for (const auto &c : cases) {
        // Both switches are set for every case, also when false, because the store keeps the
        // values of the case before.
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, c.quick);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NUMERIC_TIMETICKS, c.numeric);
        char buf[VARLUNE_UPTIME_STRING_SIZE];
        EXPECT_STREQ(c.expected, uptime_string(c.ticks, buf));
    }
    // This test has no fixture to restore the store, and the switches would otherwise reach
    // whatever test runs next in the process.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 0);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NUMERIC_TIMETICKS, 0);
}

// Each fixed-buffer printer: its text in a buffer with room, -1 in every
// buffer one byte or more too small (heap blocks of exactly that size, so
// the address sanitizer sees a write past them).
TEST(FixedBufferPrinters, TextOrMinusOneNeverPastTheBuffer) {
    // Drops a tree left by an earlier test. With labels loaded, the OID below would not print as
    // plain .1.3.6.1.
    shutdown_mib();
    int32_t i = -42;
    uint32_t u = 4000000000u;
    u_char ip[] = {192, 0, 2, 1};
    u_char bytes[] = {0x00, 'A'};
    u_char bits[] = {0x80};
    oid name[] = {1, 3, 6, 1};
    counter64 big{};
    // Only the high word is set, so the value is 2 to the power of 32, 4294967296; a printer that
    // took the low word alone would show 0.
    big.high = 1;
    float fl = 1.5f;
    double db = 2.25;
    // The varbind only points at the caller's variable, so the locals above must live until the
    // last print call. The length is in bytes, also for an OID, hence sizeof name and not its four
    // elements.
    auto var = [](u_char type, void *p, size_t len) {
        varlune_varbind v{};
        v.type = type;
        v.val.ptr = p;
        v.val_len = len;
        return v;
    };
    using Fixed = std::function<int(char *, size_t)>;
    // Brings the printers that take a varbind to the plain form of buffer and size. The closure
    // keeps its own copy of the varbind and passes null for the remaining three arguments, so no
    // enumeration, hint or units alter the text.
    auto typed = [](auto fn, varlune_varbind v) -> Fixed {
        return [fn, v](char *b, size_t n) { return fn(b, n, &v, nullptr, nullptr, nullptr); };
    };
    // The value 4000000000 does not fit a signed 32-bit integer and would show up negative if it
    // were treated as one. The bytes 00 41 print as hex, while the ASCII form gives a dot for the
    // zero byte. The hint "d-2" sets the point two digits from the right, which makes -42 into
    // -.42 before the units.
    const struct {
        const char *expected;
        Fixed print;
    } cases[] = {
        {"INTEGER: -42", typed(snprint_by_type, var(ASN_INTEGER, &i, 4))},
        {"INTEGER: -42", typed(snprint_integer, var(ASN_INTEGER, &i, 4))},
        {"4000000000", typed(snprint_uinteger, var(ASN_UINTEGER, &u, 4))},
        {"Gauge32: 4000000000", typed(snprint_gauge, var(ASN_GAUGE, &u, 4))},
        {"Counter32: 4000000000", typed(snprint_counter, var(ASN_COUNTER, &u, 4))},
        {"Timeticks: (4000000000) 462 days, 23:06:40.00",
         typed(snprint_timeticks, var(ASN_TIMETICKS, &u, 4))},
        {"Hex-STRING: 00 41 ", typed(snprint_octet_string, var(ASN_OCTET_STR, bytes, 2))},
        {"OPAQUE: 00 41 ", typed(snprint_opaque, var(ASN_OPAQUE, bytes, 2))},
        {"OID: .1.3.6.1", typed(snprint_object_identifier, var(ASN_OBJECT_ID, name, sizeof name))},
        {"IpAddress: 192.0.2.1", typed(snprint_ipaddress, var(ASN_IPADDRESS, ip, 4))},
        {"Network Address: C0:00:02:01", typed(snprint_networkaddress, var(ASN_IPADDRESS, ip, 4))},
        {"NULL", typed(snprint_null, var(ASN_NULL, nullptr, 0))},
        {"BITS: 80 0 ", typed(snprint_bitstring, var(ASN_BIT_STR, bits, 1))},
        {"NsapAddress: 00 41 ", typed(snprint_nsapaddress, var(ASN_NSAP, bytes, 2))},
        {"Counter64: 4294967296", typed(snprint_counter64, var(ASN_COUNTER64, &big, sizeof big))},
        {"Variable has bad type", typed(snprint_badtype, var(0x99, nullptr, 0))},
        {"Opaque: Float: 1.500000", typed(snprint_float, var(ASN_OPAQUE_FLOAT, &fl, 4))},
        {"Opaque: Float: 2.250000", typed(snprint_double, var(ASN_OPAQUE_DOUBLE, &db, 8))},
        {"00 41 ", [&](char *b, size_t n) { return snprint_hexstring(b, n, bytes, 2); }},
        {".A", [&](char *b, size_t n) { return snprint_asciistring(b, n, bytes, 2); }},
        {"-.42 C",
         [](char *b, size_t n) { return snprint_hinted_integer(b, n, -42, 'd', "d-2", "C"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        const size_t len = std::strlen(c.expected);
        char roomy[128];
        EXPECT_EQ(int(len), c.print(roomy, sizeof roomy));
        EXPECT_STREQ(c.expected, roomy);
        // Runs up to and including len, where only the terminator lacks room: for "NULL" the sizes
        // 0 to 4 must all fail, and 5 would be the first to fit.
        for (size_t size = 0; size <= len; ++size) {
            char *small = size ? static_cast<char *>(std::malloc(size)) : nullptr;
            EXPECT_EQ(-1, c.print(small, size)) << size;
            std::free(small);
        }
    }
}

} // namespace
