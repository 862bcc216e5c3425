// The IETF modules that Debian's erlang-snmp package ships, as the build
// fetched them (scripts/fetch-mibs): all load, link and unload cleanly,
// and their objects print by name and read back.
// The attribute-by-attribute comparison with libsmi is the script
// compare_with_libsmi.py.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mib_test_support.h"

using namespace mibtest;

namespace {

// Reads the fetched ietf and otp directories into the library's one global tree and checks what
// the lookups and printers make of it. load() registers both directories and reads every module
// found there, and dump() turns the whole tree into text, so that a load after shutdown_mib() can
// be compared with the load before it. The tree, the search path and the output format are
// process-wide state, so a test that changes a setting puts it back at its end. Without the
// fetched modules each test is skipped.
class ErlangSet : public MibTest {
  protected:
    void SetUp() override {
        if (!have_erlang_modules())
            GTEST_SKIP() << "no fetched modules under " << erlang_modules_dir("");
        MibTest::SetUp();
    }
    // add_mibdir returns how many modules it found, so a changed fetch fails here before anything
    // is read; the 20 and 4 are the 24 modules EveryModuleLoads counts. A failed ASSERT leaves
    // only this helper, and the calling test runs on.
    void load() {
        ASSERT_EQ(20, add_mibdir(erlang_modules_dir("ietf").c_str()));
        ASSERT_EQ(4, add_mibdir(erlang_modules_dir("otp").c_str()));
        read_all_mibs();
    }
    // One line of OID, label and type per node, walked depth first with an explicit stack. The
    // order follows the peer links, so two dumps are equal only if siblings were linked in the
    // same order too.
    static std::string dump() {
        std::string out;
        std::vector<mib_tree_node *> stack;
        for (mib_tree_node *n = tree_head; n; n = n->next_peer)
            stack.push_back(n);
        while (!stack.empty()) {
            mib_tree_node *n = stack.back();
            stack.pop_back();
            out += oid_of(n) + " " + n->label + " " + std::to_string(n->type) + "\n";
            // Only children are pushed: the peers of a node went on the stack together with it,
            // and following next_peer here as well would visit them twice.
            for (mib_tree_node *c = n->child_list; c; c = c->next_peer)
                stack.push_back(c);
        }
        return out;
    }
};

TEST_F(ErlangSet, EveryModuleLoads) {
    LogCapture log;
    load();
    ASSERT_NE(nullptr, tree_head);
    EXPECT_EQ(nullptr, tree_head->parse_error_text);
    // The one error is a fault of the file that libsmi reports too.
    const std::string community = erlang_modules_dir("ietf") + "/SNMP-COMMUNITY-MIB";
    EXPECT_EQ((std::vector<std::string>{"Undefined OBJECT-GROUP (snmpCommunitySecurityLevel): At "
                                        "line 331 in " +
                                        community + "\n"}),
              log.texts());
    int modules = 0;
    // Module ids are expected to run from 0 without a gap. The loop ends at the first id that has
    // no module, so a gap would show as a count below 24.
    for (int modid = 0; const mib_module *mp = find_module(modid); ++modid, ++modules)
        EXPECT_NE(-1, mp->import_count) << mp->name;
    EXPECT_EQ(24, modules);

    EXPECT_EQ("1.3.6.1.2.1.1.1", oid_of(find_tree_node("sysDescr", -1)));
    mib_tree_node *entry = find_tree_node("snmpTargetAddrEntry", -1);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, entry->indexes);
    EXPECT_STREQ("snmpTargetAddrName", entry->indexes->label);
    // An IMPLIED string index carries no length sub-identifier, which is why NamesPrintAndReadBack
    // has 'a', 'b', 'c' for this table with no 3 before them.
    EXPECT_EQ(1, entry->indexes->implied);
    mib_tree_node *boots = find_tree_node("snmpEngineBoots", -1);
    ASSERT_NE(nullptr, boots);
    EXPECT_EQ(MIB_TYPE_INTEGER, boots->type);
    ASSERT_NE(nullptr, boots->ranges);
    EXPECT_EQ(2147483647, boots->ranges->high);
    mib_tree_node *status = find_tree_node("usmUserStatus", -1);
    ASSERT_NE(nullptr, status);
    EXPECT_EQ(MIB_ACCESS_CREATE, status->access);
    ASSERT_NE(nullptr, status->enums);
    EXPECT_STREQ("active", status->enums->label);
    EXPECT_STREQ("255a", find_tree_node("snmpTargetAddrParams", -1)->hint);
}

TEST_F(ErlangSet, UnloadingLeavesNothingBehind) {
    LogCapture log;
    load();
    const std::string first = dump();
    // Guards the comparison at the end: two loads that both produced nothing would give equal
    // dumps.
    EXPECT_GT(first.size(), 10000u);
    shutdown_mib();
    EXPECT_EQ(nullptr, tree_head);
    EXPECT_EQ(nullptr, find_tree_node("sysDescr", -1));
    EXPECT_EQ(nullptr, find_module(0));
    load();
    EXPECT_EQ(first, dump());
}

// The default module list from the fetched modules and the build's MIB
// folder, loaded, shut down and loaded again: the tree and its conventions
// go whole each time, which the leak checker of the sanitizer build holds
// to.
TEST_F(ErlangSet, TheDefaultListLoadsAndShutsDownWhole) {
    const std::string dirs = erlang_modules_dir("ietf") + ";" + erlang_modules_dir("otp") + ";" +
                             std::string(VARLUNE_BINARY_DIR) + "/share/snmp/mibs";
    vltest::ScopedEnv mibdirs("MIBDIRS", dirs.c_str());
    vltest::ScopedEnv mibs("MIBS", nullptr);
    // A directory list already stored in the library's settings could stand in for the MIBDIRS
    // variable set above. The same reset at the end keeps this test's paths from later tests.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
    LogCapture log;
    std::string first;
    for (int round = 0; round < 2; ++round) {
        varlune_init_mib();
        ASSERT_NE(nullptr, find_tree_node("snmpTargetAddrTDomain", -1));
        // Once the build has written the standard and the suite's modules,
        // the whole list is there.
        const std::string built = std::string(VARLUNE_BINARY_DIR) + "/share/snmp/mibs/";
        if (std::ifstream(built + "IF-MIB").good() &&
            std::ifstream(built + "VARLUNE-AGENT-MIB").good()) {
            // The capture spans both rounds, so in the second round this covers the messages of
            // the first as well.
            EXPECT_EQ(0u, log.count("Cannot find module")) << log.all();
            EXPECT_NE(nullptr, find_tree_node("tcpConnectionState", -1));
        }
        const std::string tree = dump();
        if (round == 0)
            first = tree;
        else
            EXPECT_EQ(first, tree);
        shutdown_mib();
        EXPECT_EQ(nullptr, tree_head);
        EXPECT_EQ(nullptr, get_tc_descriptor(0));
    }
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
}

TEST_F(ErlangSet, NamesPrintAndReadBack) {
    LogCapture log;
    ASSERT_EQ(20, add_mibdir(erlang_modules_dir("ietf").c_str()));
    for (const char *module :
         {"SNMPv2-MIB", "SNMP-TARGET-MIB", "SNMP-VIEW-BASED-ACM-MIB", "SNMP-USER-BASED-SM-MIB"})
        ASSERT_NE(nullptr, read_module(module)) << module;
    // The vacmAccessContextMatch case shows how the index is split: 1, 'g' is a string of length
    // one and prints as "g", 0 is an empty string and prints as "", 3 stays a number, and the
    // final 1 becomes its enumeration label noAuthNoPriv. Strings with a length sub-identifier
    // print in double quotes, the IMPLIED one in single quotes.
    struct {
        std::vector<oid> name;
        int format;
        const char *expected;
    } cases[] = {
        {{1, 3, 6, 1, 2, 1, 1, 1, 0}, 0, "SNMPv2-MIB::sysDescr.0"},
        {{1, 3, 6, 1, 2, 1, 1, 1, 0},
         VARLUNE_OID_OUTPUT_FULL,
         ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0"},
        {{1, 3, 6, 1, 2, 1, 1, 1, 0}, VARLUNE_OID_OUTPUT_UCD, "system.sysDescr.0"},
        {{1, 3, 6, 1, 6, 3, 12, 1, 2, 1, 2, 'a', 'b', 'c'},
         0,
         "SNMP-TARGET-MIB::snmpTargetAddrTDomain.'abc'"},
        {{1, 3, 6, 1, 6, 3, 16, 1, 4, 1, 4, 1, 'g', 0, 3, 1},
         VARLUNE_OID_OUTPUT_SUFFIX,
         "vacmAccessContextMatch.\"g\".\"\".3.noAuthNoPriv"},
        {{1, 3,   6,   1,   6,   3,   15, 1,   2,   2,   1,   13,
          5, 'e', 'n', 'g', 'i', 'd', 5,  'u', 's', 'e', 'r', '1'},
         0,
         "SNMP-USER-BASED-SM-MIB::usmUserStatus.\"engid\".\"user1\""},
        // Bytes that are no characters print as dots.
        {{1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1, 13, 2, 0x80, 0, 5, 'u', 's', 'e', 'r', '1'},
         VARLUNE_OID_OUTPUT_SUFFIX,
         "usmUserStatus.\"..\".\"user1\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, c.format);
        u_char *buf = nullptr;
        size_t size = 0, len = 0;
        // Starting from a null buffer of size 0 with reallocation allowed, the call allocates what
        // it needs and the caller must free it. The text is copied out by len before that.
        ASSERT_EQ(1, sprint_realloc_objid(&buf, &size, &len, 1, c.name.data(), c.name.size()));
        const std::string text(reinterpret_cast<char *>(buf), len);
        std::free(buf);
        EXPECT_EQ(c.expected, text);
        // The default form and the full path name the same OID again.
        if (c.format == 0 || c.format == VARLUNE_OID_OUTPUT_FULL) {
            // back_len goes in as the capacity and comes out as the number of sub-identifiers, so
            // the vector is cut to it before the two names are compared whole. The case with dots
            // could not take part, since the bytes 0x80 and 0 print alike.
            std::vector<oid> back(VARLUNE_MAX_OID_LEN);
            size_t back_len = back.size();
            ASSERT_NE(nullptr, snmp_parse_oid(text.c_str(), back.data(), &back_len));
            back.resize(back_len);
            EXPECT_EQ(c.name, back);
        }
    }
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
}

} // namespace
