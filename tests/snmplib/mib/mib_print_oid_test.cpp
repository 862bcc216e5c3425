// OIDs printed by name under the fixture module VL-IF-MIB: every output
// format, the index values of every kind decoded after a column, and OIDs
// that run past the known tree or carry a malformed index.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/pdu.h>

#include "mib_test_support.h"

namespace {

using mibtest::fixture_dir;
using mibtest::printed;

using mibtest::Oid;
using mibtest::operator+;

// Turns numeric OIDs into text through the library and compares the result with exact expected
// strings, with VL-IF-MIB loaded afresh for each test. Most tests run a case in two steps:
// options() puts the library's output settings into a known state, then printed() or one of the
// library's own printers produces the text. The settings live in the library, outside the fixture
// object, so the letters must be set before the print they apply to. The later tests pass buffers
// that are too small and index values that do not fit.
const Oid kIfDescr = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
// The constants below add table, entry and column to this base: kIdx + {1, 1, 2} is
// vlNameTable.vlNameEntry.vlNameValue. Whatever a test appends after that is read as the index.
const Oid kIdx = {1, 3, 6, 1, 4, 1, 99997};
const Oid kNameValue = kIdx + Oid{1, 1, 2};
const Oid kNameExtra = kIdx + Oid{2, 1, 1};
const Oid kMixValue = kIdx + Oid{3, 1, 7};
const Oid kMacValue = kIdx + Oid{4, 1, 2};
const Oid kAddrValue = kIdx + Oid{5, 1, 3};
// No root of the loaded tree starts with 5, so this name matches no node and prints as ".5.1".
const Oid kNoNode = {5, 1};
// up, 192.0.2.1, 100 ticks, the OID 1.3, "ab" of fixed size, implied "xy".
const Oid kMixRow = {1, 192, 0, 2, 1, 100, 2, 1, 3, 97, 98, 120, 121};

class PrintOids : public mibtest::MibTest {
  protected:
    // The base set-up has to come first, since the directory and the module are added to the state
    // it prepares. A failed assertion here keeps the test body from running.
    void SetUp() override {
        MibTest::SetUp();
        ASSERT_GE(add_mibdir(fixture_dir("oids").c_str()), 1);
        ASSERT_NE(nullptr, read_module("VL-IF-MIB"));
    }
    // Options outlive the fixture object, so without this reset the last letters of one test would
    // still apply in the next.
    void TearDown() override {
        reset_options();
        MibTest::TearDown();
    }
    // Zero in the format setting selects the default "MODULE::label" form. A case that uses a
    // letter for some further setting needs that setting added to this list, or it carries over
    // into later cases.
    static void reset_options() {
        for (int id : {VARLUNE_DS_LIB_DONT_BREAKDOWN_OIDS, VARLUNE_DS_LIB_ESCAPE_QUOTES,
                       VARLUNE_DS_LIB_EXTENDED_INDEX, VARLUNE_DS_LIB_QUICK_PRINT,
                       VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM, VARLUNE_DS_LIB_NUMERIC_TIMETICKS})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    }
    // Starting from a reset makes the letters mean the same whatever ran before. The parser takes
    // a writable char pointer, hence the copy, and a null return says it accepted the letters. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    static void options(const char *letters) {
        reset_options();
        std::string l = letters;
        ASSERT_EQ(nullptr, snmp_out_toggle_options(l.data()));
    }
};

struct Case {
    const char *options; // -O letters
    Oid name;
    const char *expected;
};

// In the extended form kMixRow splits into six indexes: 1 is [up], four numbers form the address,
// 100 hundredths of a second are [0:00:01.00], the length 2 takes 1.3 as [org], then 'ab' has a
// fixed size and 'xy' takes the rest. The plain form leaves the ticks and the OID as numbers.
TEST_F(PrintOids, EveryFormatAndIndexKind) {
    // An unprintable or too large octet becomes a dot, so 97, 1, 300 gives "a..". A length that
    // cannot be met stops the decoding instead: 5, 97, 98 promises five octets, has two, and stays
    // 5.97.98. In the ipv4z row the last four octets 0, 0, 1, 2 are the zone, 1 * 256 + 2 = 258.
    const Case cases[] = {
        // One column instance in every format.
        {"", kIfDescr + Oid{3}, "VL-IF-MIB::ifDescr.3"},
        {"S", kIfDescr + Oid{3}, "VL-IF-MIB::ifDescr.3"},
        {"s", kIfDescr + Oid{3}, "ifDescr.3"},
        {"f", kIfDescr + Oid{3},
         ".iso.org.dod.internet.mgmt.mib-2.interfaces.ifTable.ifEntry.ifDescr.3"},
        {"n", kIfDescr + Oid{3}, ".1.3.6.1.2.1.2.2.1.2.3"},
        {"u", kIfDescr + Oid{3}, "interfaces.ifTable.ifEntry.ifDescr.3"},
        {"X", kIfDescr + Oid{3}, "VL-IF-MIB::ifDescr[3]"},
        {"fX", kIfDescr + Oid{3},
         ".iso.org.dod.internet.mgmt.mib-2.interfaces.ifTable.ifEntry.ifDescr[3]"},
        {"nX", kIfDescr + Oid{3}, ".1.3.6.1.2.1.2.2.1.2.3"},
        // Nodes without an instance, and labels only.
        {"", kIfDescr, "VL-IF-MIB::ifDescr"},
        {"", Oid{1, 3, 6, 1, 2, 1}, "VL-IF-MIB::mib-2"},
        {"u", kIdx, "enterprises.vlIdx"},
        // A length-prefixed string index.
        {"s", kNameValue + Oid{3, 97, 98, 99}, "vlNameValue.\"abc\""},
        {"sE", kNameValue + Oid{3, 97, 98, 99}, "vlNameValue.\\\"abc\\\""},
        {"sX", kNameValue + Oid{3, 97, 98, 99}, "vlNameValue[\"abc\"]"},
        {"sEX", kNameValue + Oid{3, 97, 98, 99}, "vlNameValue[\\\"abc\\\"]"},
        {"sb", kNameValue + Oid{3, 97, 98, 99}, "vlNameValue.3.97.98.99"},
        {"s", kNameValue + Oid{0}, "vlNameValue.\"\""},
        {"sE", kNameValue + Oid{0}, "vlNameValue.\\\"\\\""},
        {"s", kNameValue + Oid{3, 97, 1, 300}, "vlNameValue.\"a..\""},
        {"u", kNameValue + Oid{1, 97},
         "enterprises.vlIdx.vlNameTable.vlNameEntry.vlNameValue.\"a\""},
        // The entry that augments another takes its index.
        {"s", kNameExtra + Oid{2, 104, 105}, "vlNameExtra.\"hi\""},
        // Integers with labels, addresses, ticks, OIDs, fixed-size and implied strings.
        {"s", kMixValue + kMixRow, "vlMixValue.up.192.0.2.1.100.2.1.3.'ab'.'xy'"},
        {"sX", kMixValue + kMixRow, "vlMixValue[up][192.0.2.1][0:00:01.00][org]['ab']['xy']"},
        {"fX", kMixValue + kMixRow,
         ".iso.org.dod.internet.private.enterprises.vlIdx.vlMixTable.vlMixEntry.vlMixValue[up]"
         "[192.0.2.1][0:00:01.00][.iso.org]['ab']['xy']"},
        {"sb", kMixValue + kMixRow, "vlMixValue.1.192.0.2.1.100.2.1.3.97.98.120.121"},
        {"s", kMixValue + Oid{7}, "vlMixValue.7"},
        // A hinted index prints by its hint only in the extended form.
        {"s", kMacValue + Oid{0, 10, 255, 65, 2, 3}, "vlMacValue.'...A..'"},
        {"sX", kMacValue + Oid{0, 10, 255, 65, 2, 3}, "vlMacValue[STRING: 0:a:ff:41:2:3]"},
        {"sqX", kMacValue + Oid{0, 10, 255, 65, 2, 3}, "vlMacValue[0:a:ff:41:2:3]"},
        // An address index after its type.
        {"s", kAddrValue + Oid{1, 4, 192, 0, 2, 1}, "vlAddrValue.ipv4.\"192.0.2.1\""},
        {"s", kAddrValue + Oid{3, 8, 192, 0, 2, 1, 0, 0, 1, 2},
         "vlAddrValue.ipv4z.\"192.0.2.1%258\""},
        {"s", kAddrValue + Oid{2, 16, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         "vlAddrValue.ipv6.\"20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01\""},
        {"s", kAddrValue + Oid{1, 3, 65, 66, 67}, "vlAddrValue.ipv4.\"ABC\""},
        {"s", kAddrValue + Oid{1, 4, 192, 0, 2, 256}, "vlAddrValue.ipv4.\"....\""},
        // Past the known tree: the known labels, then numbers.
        {"", kIfDescr + Oid{3, 7, 8}, "VL-IF-MIB::ifDescr.3.7.8"},
        {"f", Oid{1, 3, 6, 1, 2, 1, 99, 5}, ".iso.org.dod.internet.mgmt.mib-2.99.5"},
        {"s", Oid{1, 3, 6, 1, 2, 1, 99, 5}, "mib-2.99.5"},
        {"", Oid{5, 1}, ".5.1"},
        {"s", Oid{5, 1}, ".5.1"},
        {"u", Oid{5, 1}, ".5.1"},
        {"", Oid{}, ""},
        // A malformed index ends the decoding where it stops fitting.
        {"s", kNameValue + Oid{5, 97, 98}, "vlNameValue.5.97.98"},
        {"s", kMixValue + Oid{1, 192, 0, 2, 1, 100, 4000000000u, 1},
         "vlMixValue.up.192.0.2.1.100.4000000000.1"},
        {"s", kMixValue + Oid{1, 192, 0}, "vlMixValue.up.192.0"},
        {"sX", kMixValue + Oid{1, 192, 0}, "vlMixValue[up].192.0"},
        {"s", kMixValue + Oid{2, 10, 0, 0, 1, 5, 0, 97}, "vlMixValue.down.10.0.0.1.5.0.97"},
        {"sX", kMacValue + Oid{1, 2}, "vlMacValue.1.2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("-O") + c.options + " " + c.expected);
        options(c.options);
        EXPECT_EQ(c.expected, printed(c.name));
    }
}

// Index values are no nodes, so an instance returns its column, and 1.3.6.1.2.1.99.5 returns
// mib-2, the last part that matched.
TEST_F(PrintOids, TheDeepestMatchingNodeIsReturned) {
    struct {
        Oid name;
        const char *label; // null: none
    } cases[] = {
        {kIfDescr + Oid{3}, "ifDescr"},
        {kMixValue + kMixRow, "vlMixValue"},
        {Oid{1, 3, 6, 1, 2, 1, 99, 5}, "mib-2"},
        {Oid{5, 1}, nullptr},
    };
    for (const auto &c : cases) {
        u_char *buf = nullptr;
        size_t size = 0, len = 0;
        int overflow = 0;
        // The buffer starts as null with size 0, and the argument 1 lets the printer allocate and
        // grow it. The caller then owns it.
        mib_tree_node *n = varlune_sprint_realloc_objid_tree(&buf, &size, &len, 1, &overflow,
                                                             c.name.data(), c.name.size());
        // Freed before the checks, as a failing ASSERT_NE would leave the function and leak it.
        // The label is read afterwards, so the node must not depend on this buffer.
        std::free(buf);
        EXPECT_EQ(0, overflow);
        if (c.label) {
            ASSERT_NE(nullptr, n);
            EXPECT_STREQ(c.label, n->label);
        } else {
            EXPECT_EQ(nullptr, n);
        }
    }
}

// Every printer that shows an OID shows it by name.
TEST_F(PrintOids, VariablesAndOidValuesPrintNames) {
    const Oid name = kIfDescr + Oid{3};
    u_char text[] = {'e', 't', 'h', '0'};
    varlune_varbind var{};
    var.type = ASN_OCTET_STR;
    var.val.string = text;
    // The text has no terminating zero, so the printer must stop after these four bytes.
    var.val_len = sizeof text;
    char buf[256];
    ASSERT_LT(0, snprint_variable(buf, sizeof buf, name.data(), name.size(), &var));
    EXPECT_STREQ("VL-IF-MIB::ifDescr.3 = STRING: eth0", buf);
    ASSERT_LT(0, snprint_objid(buf, sizeof buf, name.data(), name.size()));
    EXPECT_STREQ("VL-IF-MIB::ifDescr.3", buf);

    // Not const, because val.objid takes a writable pointer. The varbind only points at these
    // elements, so the vector must stay alive and unresized until the last print.
    Oid value = kNameValue + Oid{2, 104, 105};
    var.type = ASN_OBJECT_ID;
    var.val.objid = value.data();
    // The length counts bytes, not sub-identifiers: here 13 * sizeof(oid).
    var.val_len = value.size() * sizeof(oid);
    // The name has no node, so no declared type can interfere and the value prints by var.type
    // alone.
    ASSERT_LT(0, snprint_variable(buf, sizeof buf, kNoNode.data(), kNoNode.size(), &var));
    EXPECT_STREQ(".5.1 = OID: VL-IF-MIB::vlNameValue.\"hi\"", buf);
    // "s" drops the module name and "q" drops the "OID: " prefix.
    options("sq");
    ASSERT_LT(0, snprint_value(buf, sizeof buf, kNoNode.data(), kNoNode.size(), &var));
    EXPECT_STREQ("vlNameValue.\"hi\"", buf);

    options("f");
    // Unlike snprint_objid, the stream printer ends its output with a newline.
    EXPECT_EQ(".iso.org.dod.internet.mgmt.mib-2.interfaces.ifTable.ifEntry.ifDescr.3\n",
              vltest::stream_written(
                  [&](FILE *stream) { fprint_objid(stream, name.data(), name.size()); }));
}

// Each fixed buffer is a heap block of exactly its size, so that the
// address sanitizer catches a write past it.
TEST_F(PrintOids, FixedBuffersNeverOverrun) {
    const Oid name = kMixValue + kMixRow;
    for (const char *opts : {"", "s", "f", "n", "u", "sX", "fX"}) {
        options(opts);
        // The full text under the same options is the reference for every size below.
        const std::string whole = printed(name);
        for (size_t size = 0; size <= whole.size() + 2; ++size) {
            SCOPED_TRACE(std::string("-O") + opts + " size " + std::to_string(size));
            // Size 0 goes with a null pointer, so the call must fail without writing even a
            // terminator.
            char *buf = size ? static_cast<char *>(std::malloc(size)) : nullptr;
            const int n = snprint_objid(buf, size, name.data(), name.size());
            // For a text of 30 characters, sizes 0 to 30 must return -1 and size 32 must return 30
            // with the whole text. Size 31, text plus terminator, is also run, but its return
            // value is left open.
            if (size > whole.size() + 1) {
                EXPECT_EQ(int(whole.size()), n);
                EXPECT_EQ(whole, buf);
            } else if (size < whole.size() + 1) {
                EXPECT_EQ(-1, n);
            }
            std::free(buf);
        }
    }
    // Still under "fX", the last letters of the loop, whose text is far longer than ten bytes.
    char ten[10];
    EXPECT_EQ(-1, snprint_objid(ten, sizeof ten, name.data(), name.size()));
}

TEST_F(PrintOids, HostileOidsNeverOverrun) {
    // 128 sub-identifiers of the largest value, below a column and below nothing.
    for (const Oid &base : {kIfDescr, kNameValue, kMixValue, kAddrValue, Oid{}}) {
        Oid name = base;
        // Keeps the base and fills the rest up to the length limit. The value prints as
        // 4294967295, which the search below looks for; a signed conversion would show -1.
        name.resize(VARLUNE_MAX_OID_LEN, 0xffffffffu);
        for (const char *opts : {"", "f", "sX", "sEX", "u", "n"}) {
            options(opts);
            const std::string text = printed(name);
            EXPECT_NE(std::string::npos, text.find("4294967295"));
            char small[16];
            EXPECT_EQ(-1, snprint_objid(small, sizeof small, name.data(), name.size()));
        }
    }
    // Length sub-identifiers that claim more than there is, at every depth of
    // a many-valued index.
    for (size_t cut = 0; cut <= kMixRow.size(); ++cut) {
        // The fillers are small lengths that may fit, values on both sides of 128 and of the octet
        // limit 255, and the largest signed and unsigned 32-bit numbers.
        for (oid filler : {0u, 1u, 2u, 127u, 128u, 255u, 256u, 0x7fffffffu, 0xffffffffu}) {
            // With cut 5 the label and the address are whole, and the three fillers land on the
            // ticks, the OID length and what follows it. Each cut moves them to another index.
            Oid name = kMixValue + Oid(kMixRow.begin(), kMixRow.begin() + long(cut));
            name.resize(std::min<size_t>(name.size() + 3, VARLUNE_MAX_OID_LEN), filler);
            for (const char *opts : {"s", "sX"}) {
                options(opts);
                const std::string text = printed(name);
                // rfind with position 0 tests for a prefix: however bad the index is, the column
                // label must still come first.
                EXPECT_EQ(0u, text.rfind("vlMixValue", 0)) << text;
            }
        }
    }
}

} // namespace
