// Display hints as RFC 2579 reads them, on the conventions of the fetched
// IETF modules and of a fixture, and the index values of real tables
// printed and read back: quoted strings and addresses named by their type.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/pdu.h>

#include "mib/mib_internal.h"
#include "mib/mib_parse_internal.h"
#include "mib_test_support.h"

namespace {

using mibtest::erlang_modules_dir;
using mibtest::fixture_dir;
using mibtest::have_erlang_modules;
using mibtest::printed;
using mibtest::text_of;

using mibtest::Oid;
using mibtest::operator+;

std::string from_hex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string hinted(const std::string &bytes, const char *hint) {
    std::string copy = bytes;
    varlune_varbind var{};
    var.type = ASN_OCTET_STR;
    var.val.string = reinterpret_cast<u_char *>(copy.data());
    var.val_len = copy.size();
    u_char *buf = nullptr;
    size_t size = 0, len = 0;
    EXPECT_EQ(1, sprint_realloc_octet_string(&buf, &size, &len, 1, &var, nullptr, hint, nullptr));
    return text_of(buf, len);
}

// The bytes a text reads to by a hint, or "<stopped at N>".
std::string read_back(const char *hint, const std::string &text) {
    u_char *val = nullptr;
    int len = 0;
    const char *stop = parse_octet_hint_value(hint, text.c_str(), &val, &len);
    std::string out = stop ? "<stopped at " + std::to_string(stop - text.c_str()) + ">"
                           : std::string(reinterpret_cast<char *>(val), size_t(len));
    std::free(val);
    return out;
}

// The OID a printed name parses to, or an empty one.
Oid parsed(const std::string &text) {
    Oid out(VARLUNE_MAX_OID_LEN);
    size_t len = out.size();
    if (!snmp_parse_oid(text.c_str(), out.data(), &len))
        return {};
    out.resize(len);
    return out;
}

std::string dotted(const Oid &o) {
    std::string s;
    for (oid v : o) {
        s += '.';
        s += std::to_string(v);
    }
    return s;
}

// Where the build keeps the standard modules it generates and the suite's
// own; absent until those are built.
std::string build_mibdir() {
    return std::string(VARLUNE_BINARY_DIR) + "/share/snmp/mibs";
}

bool build_mibdir_has(const std::string &module) {
    return std::ifstream(build_mibdir() + "/" + module).good();
}

class Hints : public mibtest::MibTest {
  protected:
    void SetUp() override {
        MibTest::SetUp();
        if (!have_erlang_modules())
            GTEST_SKIP() << "no fetched modules under " << erlang_modules_dir("");
        ASSERT_GE(add_mibdir(erlang_modules_dir("ietf").c_str()), 1);
        ASSERT_GE(add_mibdir(fixture_dir("hints").c_str()), 1);
        ASSERT_GE(add_mibdir(fixture_dir("inet").c_str()), 1);
        for (const char *m :
             {"TRANSPORT-ADDRESS-MIB", "INET-ADDRESS-MIB", "SNMPv2-TC", "SNMP-VIEW-BASED-ACM-MIB",
              "SNMP-TARGET-MIB", "SNMP-USER-BASED-SM-MIB", "VL-HINT-CONVENTIONS", "VL-INET-TABLES"})
            ASSERT_NE(nullptr, read_module(m)) << m;
    }
    void TearDown() override {
        for (int id : {VARLUNE_DS_LIB_ESCAPE_QUOTES, VARLUNE_DS_LIB_EXTENDED_INDEX})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
        MibTest::TearDown();
    }
    // The display hint of a module's convention as the parser kept it.
    static const char *hint_of(const std::string &module, const std::string &convention) {
        const int index = varlune::mib::get_tc_index(convention.c_str(),
                                                     varlune::mib::which_module(module.c_str()));
        const mib_textual_convention *slot = varlune::mib::tc_slot(index);
        return slot ? slot->hint : nullptr;
    }
};

// The table is shared with the comparison against pysnmp's prettyPrint
// (compare_hints_with_pysnmp.py), which says where pysnmp differs.
TEST_F(Hints, RenderingsOfTheTable) {
    std::ifstream table(fixture_dir("hints") + "/renderings");
    ASSERT_TRUE(table.good());
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');)
            f.push_back(field);
        ASSERT_EQ(6u, f.size()) << line;
        SCOPED_TRACE(f[0] + "::" + f[1] + " " + f[2]);
        const char *hint = hint_of(f[0], f[1]);
        ASSERT_NE(nullptr, hint);
        const std::string bytes = from_hex(f[2]);
        EXPECT_EQ("STRING: " + f[3], hinted(bytes, hint));
        if (f[4] == "yes") {
            EXPECT_EQ(bytes, read_back(hint, f[3]));
        }
        ++rows;
    }
    EXPECT_EQ(14, rows);
}

TEST_F(Hints, HintElementEdges) {
    struct Case {
        const char *hint;
        std::string bytes;
        const char *printed;
        const char *read; // what the printed text reads back to, null: not checked
    };
    const Case cases[] = {
        // A last element that takes no octet ends the value.
        {"0a:", from_hex("41"), "STRING: :", nullptr},
        {"1d.0a", from_hex("0102"), "STRING: 1.", nullptr},
        // Eight octets are read whole, wider ones keep their last eight.
        {"8x", from_hex("0102030405060708"), "STRING: 102030405060708",
         "\x01\x02\x03\x04\x05\x06\x07\x08"},
        {"9d", from_hex("01ffffffffffffffff"), "STRING: 18446744073709551615", nullptr},
        // The terminator stands in for the last separator; without a repeat
        // a second character starts no terminator.
        {"*1d,;1x", from_hex("03010203ff"), "STRING: 1,2,3;ff", "\x03\x01\x02\x03\xff"},
        // Used up, the hint's repeated last element takes a new count.
        {"*1d,;", from_hex("0201020304"), "STRING: 1,2;4", nullptr},
        {"1d.,1d", from_hex("0102"), "(Bad hint ignored: 1d.,1d) Hex-STRING: 01 02 ", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hint);
        EXPECT_EQ(c.printed, hinted(c.bytes, c.hint));
        if (c.read) {
            EXPECT_EQ(std::string(c.read, c.bytes.size()), read_back(c.hint, c.printed + 8));
        }
    }
    // Reading by a last element that takes no text stops instead of
    // running on.
    EXPECT_EQ("<stopped at 0>", read_back("0a", "x"));
    EXPECT_EQ("<stopped at 1>", read_back("1a0a", "xy"));
    // Without a repeat there is no terminator; the hint is malformed.
    EXPECT_EQ("<stopped at 0>", read_back("1d.,1d", "1.2"));
}

TEST_F(Hints, ConventionsRefiningConventionsKeepWhatTheyDoNotRestate) {
    const Oid hints = {1, 3, 6, 1, 4, 1, 99995};
    struct Case {
        oid column;
        const char *hint;
        const char *ranges;
        const char *enums;
    };
    const Case cases[] = {
        {1, "255a", "8..8", ""},
        {2, "1x:", "8..8", ""},
        {3, nullptr, "", "not-implemented(1) mandatory(2) current(3) optional(4)"},
        {4, nullptr, "", "optional(1) current(2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        const Oid name = hints + Oid{c.column};
        const mib_tree_node *n = get_tree(name.data(), name.size(), get_tree_head());
        ASSERT_NE(nullptr, n);
        ASSERT_EQ(dotted(name).substr(1), mibtest::oid_of(n));
        if (c.hint) {
            EXPECT_STREQ(c.hint, n->hint);
        } else {
            EXPECT_EQ(nullptr, n->hint);
        }
        std::string ranges, enums;
        for (const mib_range_list *r = n->ranges; r; r = r->next) {
            if (!ranges.empty())
                ranges += ' ';
            ranges += std::to_string(r->low);
            ranges += "..";
            ranges += std::to_string(r->high);
        }
        for (const mib_enum_list *e = n->enums; e; e = e->next) {
            if (!enums.empty())
                enums += ' ';
            enums += e->label;
            enums += '(';
            enums += std::to_string(e->value);
            enums += ')';
        }
        EXPECT_EQ(c.ranges, ranges);
        EXPECT_EQ(c.enums, enums);
    }
}

// tcpConnectionState's own layout: the address type stands before each
// address in INDEX while the columns are in ascending order.
const Oid kConnState = {1, 3, 6, 1, 4, 1, 99994, 1, 1, 7};
const Oid kSignedValue = {1, 3, 6, 1, 4, 1, 99994, 2, 1, 3};
// vacmGroupName, snmpTargetAddrTDomain, usmUserStatus.
const Oid kVacmGroupName = {1, 3, 6, 1, 6, 3, 16, 1, 2, 1, 3};
const Oid kTargetAddrTDomain = {1, 3, 6, 1, 6, 3, 12, 1, 2, 1, 2};
const Oid kUsmUserStatus = {1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1, 13};

Oid text_index(const std::string &s) {
    Oid o{oid(s.size())};
    for (unsigned char c : s)
        o.push_back(c);
    return o;
}

TEST_F(Hints, IndexValuesPrintAndReadBack) {
    const Oid v6 = {32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        Oid name;
        const char *printed; // under -Os
    };
    const Case cases[] = {
        {kConnState + Oid{1, 4, 127, 0, 0, 1, 80, 1, 4, 10, 0, 0, 2, 1024},
         "vlConnState.ipv4.\"127.0.0.1\".80.ipv4.\"10.0.0.2\".1024"},
        {kConnState + Oid{2, 16} + v6 + Oid{161, 3, 8, 192, 0, 2, 1, 0, 0, 1, 2, 0},
         "vlConnState.ipv6.\"20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01\".161."
         "ipv4z.\"192.0.2.1%258\".0"},
        {kConnState + Oid{4, 20} + v6 + Oid{0, 0, 0, 7, 22, 0, 0, 0},
         "vlConnState.ipv6z.\"20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01%7\".22.unknown.\"\"."
         "0"},
        // An address of a length its type does not allow stays a string.
        {kConnState + Oid{1, 3, 97, 46, 98, 80, 0, 0, 0},
         "vlConnState.ipv4.\"a.b\".80.unknown.\"\".0"},
        // A quote or a backslash in a string is escaped.
        {kVacmGroupName + Oid{3} + text_index("a\"b"), "vacmGroupName.3.\"a\\\"b\""},
        {kVacmGroupName + Oid{3} + text_index("c:\\x"), "vacmGroupName.3.\"c:\\\\x\""},
        {kTargetAddrTDomain + Oid{39, 92, 39}, "snmpTargetAddrTDomain.'\\'\\\\\\''"},
        {kUsmUserStatus + Oid{5, 128, 0, 31, 136, 4} + text_index("op\"s"),
         "usmUserStatus.\".....\".\"op\\\"s\""},
        {kSignedValue + Oid{4294967291u, 4294967196u}, "vlSignedValue.4294967291.4294967196"},
    };
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                       VARLUNE_OID_OUTPUT_SUFFIX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        const std::string text = printed(c.name);
        EXPECT_EQ(c.printed, text);
        // A string index of unprintable bytes does not read back.
        if (text.find("....") == std::string::npos) {
            EXPECT_EQ(dotted(c.name), dotted(parsed(text)));
        }
    }
    // In the module and full forms too.
    for (int format : {VARLUNE_OID_OUTPUT_MODULE, VARLUNE_OID_OUTPUT_FULL}) {
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, format);
        for (const Case &c : cases) {
            const std::string text = printed(c.name);
            if (text.find("....") == std::string::npos) {
                EXPECT_EQ(dotted(c.name), dotted(parsed(text))) << text;
            }
        }
    }
    // Quotes escaped for a shell: the shell's reading is the plain form.
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                       VARLUNE_OID_OUTPUT_SUFFIX);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ESCAPE_QUOTES, 1);
    EXPECT_EQ("vacmGroupName.3.\\\"a\\\\\\\"b\\\"",
              printed(kVacmGroupName + Oid{3} + text_index("a\"b")));
}

TEST_F(Hints, AddressTextsThatAreNoAddressReadAsCharacters) {
    struct Case {
        const char *text;
        Oid index; // after the state column
    };
    const Case cases[] = {
        {"ipv4.\"1.2.3\".1.ipv4.\"1.2.3.4\".2", {1, 5, 49, 46, 50, 46, 51, 1, 1, 4, 1, 2, 3, 4, 2}},
        {"ipv4.\"1.2.3.256\".1.unknown.\"\".2",
         {1, 9, 49, 46, 50, 46, 51, 46, 50, 53, 54, 1, 0, 0, 2}},
        {"ipv4z.\"1.2.3.4\".1.unknown.\"\".2", {3, 7, 49, 46, 50, 46, 51, 46, 52, 1, 0, 0, 2}},
        {"ipv4z.\"1.2.3.4%4294967295\".1.unknown.\"\".2",
         {3, 8, 1, 2, 3, 4, 255, 255, 255, 255, 1, 0, 0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dotted(kConnState + c.index),
                  dotted(parsed(std::string("vlConnState.") + c.text)));
    }
}

// A range with a negative lower bound holds the negative values, written
// as their 32-bit sub-identifiers, and refuses the others.
TEST_F(Hints, SignedIndexRangesCompareSigned) {
    struct Case {
        const char *text;
        bool ok;
    };
    const Case cases[] = {
        {"vlSignedValue.4294967291.4294967196", true}, // -5, -100
        {"vlSignedValue.5.100", true},
        {"vlSignedValue.4294967290.0", false}, // -6
        {"vlSignedValue.6.0", false},
        {"vlSignedValue.0.4294967195", false}, // -101
        {"vlSignedValue.0.101", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.ok, !parsed(c.text).empty());
    }
}

// The standard tables themselves, once the build has written them.
TEST_F(Hints, StandardAddressTablesPrintAndReadBack) {
    for (const char *m : {"TCP-MIB", "UDP-MIB", "IP-MIB"})
        if (!build_mibdir_has(m))
            GTEST_SKIP() << m << " not in " << build_mibdir();
    ASSERT_GE(add_mibdir(build_mibdir().c_str()), 1);
    for (const char *m : {"TCP-MIB", "UDP-MIB", "IP-MIB"})
        ASSERT_NE(nullptr, read_module(m)) << m;
    const Oid tcp_state = {1, 3, 6, 1, 2, 1, 6, 19, 1, 7};
    const Oid udp_process = {1, 3, 6, 1, 2, 1, 7, 7, 1, 8};
    const Oid ip_address_if = {1, 3, 6, 1, 2, 1, 4, 34, 1, 3};
    struct Case {
        Oid name;
        const char *printed;
    };
    const Case cases[] = {
        {tcp_state + Oid{1, 4, 127, 0, 0, 1, 80, 1, 4, 10, 0, 0, 2, 1024},
         "tcpConnectionState.ipv4.\"127.0.0.1\".80.ipv4.\"10.0.0.2\".1024"},
        {udp_process + Oid{1, 4, 0, 0, 0, 0, 161, 0, 0, 0, 7},
         "udpEndpointProcess.ipv4.\"0.0.0.0\".161.unknown.\"\".0.7"},
        {ip_address_if + Oid{1, 4, 192, 0, 2, 1}, "ipAddressIfIndex.ipv4.\"192.0.2.1\""},
    };
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                       VARLUNE_OID_OUTPUT_SUFFIX);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(c.printed, printed(c.name));
        EXPECT_EQ(dotted(c.name), dotted(parsed(c.printed)));
    }
}

} // namespace

namespace {

// Every module the build installs, and nothing else.
class InstalledTables : public mibtest::MibTest {
  protected:
    void SetUp() override {
        MibTest::SetUp();
        if (!build_mibdir_has("IF-MIB") || !build_mibdir_has("VARLUNE-AGENT-MIB"))
            GTEST_SKIP() << "the build has not written its modules into " << build_mibdir();
        ASSERT_GE(add_mibdir(build_mibdir().c_str()), 30);
        read_all_mibs();
    }
};

// Characters a string index may hold, the quote and the backslash among
// them, as printable bytes.
constexpr std::string_view kIndexText = "a\"b\\c.d e";

// Sub-identifiers for one index object, by its syntax: an enumeration's
// first value, a range's lower bound, a string of a length its sizes allow,
// an address of the type the index before it chose. False for a syntax
// that no index of the installed modules has.
bool index_value(const mib_tree_node *tp, bool implied, oid &inet_type, Oid &out) {
    switch (tp->type) {
    case MIB_TYPE_INTEGER:
    case MIB_TYPE_INTEGER32:
    case MIB_TYPE_UNSIGNED32:
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UINTEGER:
    case MIB_TYPE_TIMETICKS: {
        oid v = 7;
        if (tp->enums)
            v = oid(uint32_t(tp->enums->value));
        else if (tp->ranges)
            v = oid(uint32_t(tp->ranges->low));
        if (varlune::mib::has_tc(tp, "InetAddressType")) {
            // The addresses of the row alternate between the two families.
            v = inet_type == varlune::mib::kInetIpv4 ? varlune::mib::kInetIpv6
                                                     : varlune::mib::kInetIpv4;
        }
        inet_type = v;
        out.push_back(v);
        return true;
    }
    case MIB_TYPE_IPADDR:
        out.insert(out.end(), {192, 0, 2, 1});
        return true;
    case MIB_TYPE_NETADDR:
        out.insert(out.end(), {1, 192, 0, 2, 1});
        return true;
    case MIB_TYPE_OBJID:
        if (!implied)
            out.push_back(3);
        out.insert(out.end(), {1, 3, 6});
        return true;
    case MIB_TYPE_OCTETSTR: {
        if (varlune::mib::has_tc(tp, "InetAddress")) {
            const Oid v4 = {10, 0, 0, 2};
            const Oid v6 = {32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            const Oid &a = inet_type == varlune::mib::kInetIpv6 ? v6 : v4;
            out.push_back(oid(a.size()));
            out.insert(out.end(), a.begin(), a.end());
            return true;
        }
        size_t n = 3;
        bool fixed = false;
        if (const mib_range_list *r = tp->ranges) {
            fixed = !r->next && r->low == r->high;
            n = std::clamp(n, size_t(uint32_t(r->low)), size_t(uint32_t(r->high)));
        }
        if (n > 32)
            return false;
        if (!implied && !fixed)
            out.push_back(oid(n));
        for (size_t i = 0; i < n; ++i)
            out.push_back(oid(static_cast<unsigned char>(kIndexText[i % kIndexText.size()])));
        return true;
    }
    default:
        return false;
    }
}

TEST_F(InstalledTables, EveryRowIndexPrintsAndReadsBack) {
    std::vector<std::string> wrong;
    int rows = 0;
    std::vector<mib_tree_node *> stack = {tree_head};
    while (!stack.empty()) {
        mib_tree_node *n = stack.back();
        stack.pop_back();
        for (mib_tree_node *c = n->child_list; c; c = c->next_peer)
            stack.push_back(c);
        for (mib_tree_node *p = n->next_peer; p && n == tree_head; p = p->next_peer)
            stack.push_back(p);
        const mib_tree_node *entry = n;
        if (n->augments)
            entry = find_tree_node(n->augments, -1);
        if (!entry || !entry->indexes || !n->child_list)
            continue;
        const mib_tree_node *column = n->child_list;
        Oid name;
        for (const mib_tree_node *up = column; up; up = up->parent)
            name.insert(name.begin(), up->subid);
        oid inet_type = 0;
        bool chosen = true;
        for (const mib_index_list *ix = entry->indexes; ix && chosen; ix = ix->next) {
            const mib_tree_node *tp = find_tree_node(ix->label, -1);
            chosen = tp && index_value(tp, ix->implied != 0, inet_type, name);
        }
        if (!chosen) {
            wrong.push_back(std::string(n->label) + ": no index value chosen");
            continue;
        }
        ++rows;
        for (int format : {VARLUNE_OID_OUTPUT_MODULE, VARLUNE_OID_OUTPUT_FULL}) {
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, format);
            char buf[2048];
            if (snprint_objid(buf, sizeof buf, name.data(), name.size()) <= 0) {
                wrong.push_back(dotted(name) + ": not printed");
                continue;
            }
            if (dotted(parsed(buf)) != dotted(name))
                wrong.push_back(std::string(buf) + " reads back as " + dotted(parsed(buf)) +
                                ", not " + dotted(name));
        }
    }
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    EXPECT_GT(rows, 70);
    EXPECT_EQ(std::vector<std::string>{}, wrong);
}

} // namespace
