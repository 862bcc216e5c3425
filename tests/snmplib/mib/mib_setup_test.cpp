// MIB set-up (search path, module list, MIBFILES, PREFIX, the index files
// it reads back) and the translation of names with index values into OIDs
// over a small table module of the test's own.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>

#include "mib/mib_internal.h"
#include "mib/mib_parse_internal.h"
#include "mib_test_support.h"

using namespace mibtest;

namespace {

std::string simple_module(const std::string &name, const std::string &body = "") {
    return name + " DEFINITIONS ::= BEGIN\n" + body + "END\n";
}

std::string dflt() {
    return std::string(VARLUNE_PREFIX_FOR_TESTS) + "/share/snmp/mibs";
}

class MibSetup : public MibTest {
  protected:
    void SetUp() override {
        MibTest::SetUp();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
    }
    void TearDown() override {
        MibTest::TearDown();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
        for (int id : {VARLUNE_DS_LIB_OIDSUFFIX, VARLUNE_DS_LIB_OIDPREFIX})
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, id, nullptr);
        for (int id : {VARLUNE_DS_LIB_RANDOM_ACCESS, VARLUNE_DS_LIB_REGEX_ACCESS,
                       VARLUNE_DS_LIB_DONT_CHECK_RANGE, VARLUNE_DS_LIB_READ_UCD_STYLE_OID})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
    }
};

TEST_F(MibSetup, SearchPathFromEnvironmentAndDefault) {
    struct tcase {
        const char *mibdirs; // null: unset
        std::string expected;
    };
    const tcase cases[] = {
        {nullptr, dflt()},
        {"+/d", dflt() + ";/d"},
        {"-/d", "/d;" + dflt()},
        {"/only", "/only"},
    };
    for (const tcase &c : cases) {
        vltest::ScopedEnv env("MIBDIRS", c.mibdirs);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
        EXPECT_EQ(c.expected, varlune_get_mib_directory()) << (c.mibdirs ? c.mibdirs : "unset");
    }
    varlune_update_mib_directory("+/after");
    varlune_update_mib_directory("-/before");
    EXPECT_STREQ("/before;/only;/after", varlune_get_mib_directory());
}

TEST_F(MibSetup, ModuleListLoadsWhatItNamesAndReportsWhatIsMissing) {
    module_file("a", simple_module("VL-A", "vlA OBJECT IDENTIFIER ::= { iso 71 }\n"));
    module_file("b", simple_module("VL-B", "vlB OBJECT IDENTIFIER ::= { iso 72 }\n"));
    module_file("c", simple_module("VL-C", "vlC OBJECT IDENTIFIER ::= { iso 73 }\n"));
    vltest::TempDir extra;
    const std::string path = extra.write("file-d", simple_module("VL-D", "vlD OBJECT IDENTIFIER "
                                                                         "::= { iso 74 }\n"));
    vltest::ScopedEnv dirs("MIBDIRS", module_dir().c_str());
    vltest::ScopedEnv prefix("PREFIX", ".1.3.6.1.4.");
    // The search path goes with the first missing module of the process
    // only, which an earlier test in this process may have reported.
    const bool first_report = !varlune::mib::search_path_reported();
    {
        vltest::ScopedEnv mibs("MIBS", ("VL-A;VL-NOWHERE;VL-B;" + path).c_str());
        LogCapture log;
        varlune_init_mib();
        ASSERT_NE(nullptr, Mib);
        EXPECT_NE(nullptr, find_tree_node("vlA", -1));
        EXPECT_NE(nullptr, find_tree_node("vlB", -1));
        EXPECT_NE(nullptr, find_tree_node("vlD", -1)); // an entry with "/" is a file
        EXPECT_EQ(nullptr, find_tree_node("vlC", -1));
        EXPECT_EQ(1u, log.count("Cannot find module (VL-NOWHERE)"));
        EXPECT_EQ(first_report ? 1u : 0u, log.count("MIB search path: " + module_dir()));
        EXPECT_TRUE(varlune::mib::search_path_reported());
        EXPECT_EQ(".1.3.6.1.4", varlune::mib::standard_prefix());
        const varlune::mib::prefix_entry *table = varlune::mib::standard_prefix_table();
        ASSERT_NE(nullptr, table);
        EXPECT_STREQ(".1.3.6.1.4", table[0].text);
        EXPECT_EQ(10u, table[0].length);
        EXPECT_STREQ(".iso.org.dod.internet.snmpSecrets", table[5].text);
        EXPECT_EQ(nullptr, table[6].text);
    }
    shutdown_mib();
    EXPECT_EQ(nullptr, Mib);
    EXPECT_EQ(nullptr, tree_head);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR,
                          persist_dir().c_str());
    {
        vltest::ScopedEnv mibs("MIBS", "ALL");
        varlune_init_mib();
        for (const char *l : {"vlA", "vlB", "vlC"})
            EXPECT_NE(nullptr, find_tree_node(l, -1)) << l;
    }
}

TEST_F(MibSetup, DefaultListComesBeforeAPlusList) {
    vltest::ScopedEnv dirs("MIBDIRS", module_dir().c_str());
    vltest::ScopedEnv mibs("MIBS", "+VL-EXTRA");
    LogCapture log;
    varlune_init_mib();
    // Every module of the default list is missing here, and reported first.
    const size_t first = log.all().find("Cannot find module (IP-MIB)");
    const size_t extra = log.all().find("Cannot find module (VL-EXTRA)");
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, extra);
    EXPECT_LT(first, extra);
    EXPECT_EQ(1u, log.count("Cannot find module (SNMPv2-TM)"));
}

TEST_F(MibSetup, ShortOrCorruptIndexFilesNameNoDirectory) {
    const std::string dir = persist_dir() + "/mib_indexes";
    vltest::TempDir scanned;
    scanned.write("m", simple_module("VL-M"));
    // Numbers 0 to 2 hold what no scan wrote: a line without its end, a
    // line that is no "DIR " line, and a bare "DIR".
    persist_.write("mib_indexes/0", "DIR " + scanned.path());
    persist_.write("mib_indexes/1", "XXXX" + scanned.path() + "\n");
    persist_.write("mib_indexes/2", "DIR\n");
    persist_.write("mib_indexes/3", "DIR /kept/dir\n");
    ASSERT_EQ(1, add_mibdir(scanned.path().c_str()));
    // The directory was not taken from a damaged file; it got a new number
    // after the last good one.
    EXPECT_EQ("DIR " + scanned.path() + "\nVL-M m\n", vltest::read_file(dir + "/4"));
    EXPECT_EQ("DIR " + scanned.path(), vltest::read_file(dir + "/0"));
}

// A table of every index kind under a root of the test's own.
const char *kTableModule = R"(VL-IDX DEFINITIONS ::= BEGIN
vlIdx OBJECT IDENTIFIER ::= { iso org(3) dod(6) internet(1) private(4) enterprises(1) 99998 }
vlScalar OBJECT-TYPE
    SYNTAX INTEGER MAX-ACCESS read-only STATUS current DESCRIPTION "s."
    ::= { vlIdx 1 }
vlTable OBJECT-TYPE
    SYNTAX SEQUENCE OF VlEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t."
    ::= { vlIdx 2 }
vlEntry OBJECT-TYPE
    SYNTAX VlEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "e."
    INDEX { vlNum, vlKind, vlName, vlAddr, vlFixed, IMPLIED vlTail }
    ::= { vlTable 1 }
VlEntry ::= SEQUENCE { vlNum INTEGER, vlKind INTEGER, vlName OCTET STRING,
    vlAddr IpAddress, vlFixed OCTET STRING, vlTail OCTET STRING, vlValue INTEGER }
vlNum OBJECT-TYPE
    SYNTAX INTEGER (1..10) MAX-ACCESS not-accessible STATUS current DESCRIPTION "n."
    ::= { vlEntry 1 }
vlKind OBJECT-TYPE
    SYNTAX INTEGER { red(1), blue(2) } MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "k." ::= { vlEntry 2 }
vlName OBJECT-TYPE
    SYNTAX OCTET STRING (SIZE (0..8)) MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "n." ::= { vlEntry 3 }
vlAddr OBJECT-TYPE
    SYNTAX IpAddress MAX-ACCESS not-accessible STATUS current DESCRIPTION "a."
    ::= { vlEntry 4 }
vlFixed OBJECT-TYPE
    SYNTAX OCTET STRING (SIZE (2)) MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "f." ::= { vlEntry 5 }
vlTail OBJECT-TYPE
    SYNTAX OCTET STRING (SIZE (0..16)) MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "t." ::= { vlEntry 6 }
vlValue OBJECT-TYPE
    SYNTAX INTEGER MAX-ACCESS read-only STATUS current DESCRIPTION "v."
    ::= { vlEntry 7 }
vlOidTable OBJECT-TYPE
    SYNTAX SEQUENCE OF VlOidEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t."
    ::= { vlIdx 3 }
vlOidEntry OBJECT-TYPE
    SYNTAX VlOidEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "e."
    INDEX { vlOidKey } ::= { vlOidTable 1 }
VlOidEntry ::= SEQUENCE { vlOidKey OBJECT IDENTIFIER, vlOidValue INTEGER }
vlOidKey OBJECT-TYPE
    SYNTAX OBJECT IDENTIFIER MAX-ACCESS not-accessible STATUS current DESCRIPTION "k."
    ::= { vlOidEntry 1 }
vlOidValue OBJECT-TYPE
    SYNTAX INTEGER MAX-ACCESS read-only STATUS current DESCRIPTION "v."
    ::= { vlOidEntry 2 }
END
)";

class MibNames : public MibSetup {
  protected:
    void SetUp() override {
        MibSetup::SetUp();
        module_file("VL-IDX", kTableModule);
        dirs_ = std::make_unique<vltest::ScopedEnv>("MIBDIRS", module_dir().c_str());
        mibs_ = std::make_unique<vltest::ScopedEnv>("MIBS", "VL-IDX");
        varlune_init_mib();
        ASSERT_NE(nullptr, find_tree_node("vlValue", -1));
    }
    void TearDown() override {
        MibSetup::TearDown();
        mibs_.reset();
        dirs_.reset();
    }
    std::unique_ptr<vltest::ScopedEnv> dirs_, mibs_;
};

const std::string kBase = "1.3.6.1.4.1.99998";

struct name_case {
    const char *text;
    std::string expected; // empty: refused
    const char *detail;   // the detail text of a refusal, null: not checked
};

TEST_F(MibNames, NamesWithIndexValuesBecomeOids) {
    const std::string row = kBase + ".2.1.7.";
    const name_case cases[] = {
        {"vlScalar.0", kBase + ".1.0", nullptr},
        {"VL-IDX::vlScalar.0", kBase + ".1.0", nullptr},
        {"VL-IDX:vlScalar.0", kBase + ".1.0", nullptr},
        {"vlIdx.vlScalar.0", kBase + ".1.0", nullptr},
        {".1.3.6.1.4.1.99998.1.0", kBase + ".1.0", nullptr},
        {".iso.org.dod.internet.private.enterprises.99998.1.0", kBase + ".1.0", nullptr},
        {".1.3.0x6.01.4.1.99998.1.0", kBase + ".1.0", nullptr},
        {"NO-SUCH-MIB::vlScalar.0", "", nullptr},
        {"vlValue.3.blue.\"ab\".10.0.0.1.'xy'.'t'", row + "3.2.2.97.98.10.0.0.1.120.121.116",
         nullptr},
        {"vlValue.3.1.2.97.98.10.0.0.1.120.121.116.117",
         row + "3.1.2.97.98.10.0.0.1.120.121.116.117", nullptr},
        {"vlValue.3.red.\"a.b\".10.0.0.1.'xy'", row + "3.1.3.97.46.98.10.0.0.1.120.121", nullptr},
        {"vlValue.3.red.\"\\\"\".10.0.0.1.'xy'", row + "3.1.1.34.10.0.0.1.120.121", nullptr},
        {"vlValue.11", "", "Index out of range: 11 (vlNum)"},
        {"vlValue.3.green", "", "Index out of range: green (vlKind)"},
        {"vlValue.3.1.'ab'", "", "'-quote is for fixed length strings"},
        {"vlValue.3.1.\"ab\".10.0.0.1.\"xy\"", "", "\"-quote is for variable length strings"},
        {"vlValue.3.1.\"123456789\"", "", "Index out of range: 123456789 (vlName)"},
        {"vlValue.3.1.1.256", "", "Index out of range: 256 (vlName)"},
        {"vlValue.3.1.0.10.0.0.256", "", "Index out of range: 256 (vlAddr)"},
        {"vlValue.3.1.0.1.2.3.4.'xyz'", "", nullptr},
        {"vlOidValue.3.1.3.6", kBase + ".3.1.2.3.1.3.6", nullptr},
        {"vlScalar.zero", "", "Sub-id not found: vlScalar -> zero"},
        {"vlIdx.nothere", "", "Sub-id not found: vlIdx -> nothere"},
        {"vlScalar.0.", "", nullptr},
        {"sysDescr.0", "", "sysDescr"}, // no module loaded names it
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.text);
        snmp_set_detail("");
        snmp_errno = SNMPERR_SUCCESS;
        oid out[VARLUNE_MAX_OID_LEN];
        size_t len = VARLUNE_MAX_OID_LEN;
        const oid *r = snmp_parse_oid(c.text, out, &len);
        if (c.expected.empty()) {
            EXPECT_EQ(nullptr, r);
            // What snmp_perror prints after it: never an empty reason.
            EXPECT_EQ(SNMPERR_UNKNOWN_OBJID, snmp_errno);
            const std::string err = snmp_api_errstring(snmp_errno);
            EXPECT_EQ(0u, err.rfind("Unknown Object Identifier", 0)) << err;
            if (c.detail) {
                EXPECT_NE(std::string::npos, err.find(c.detail)) << err;
            }
        } else {
            ASSERT_EQ(out, r);
            EXPECT_EQ(c.expected, dotted(out, len));
        }
    }
}

TEST_F(MibNames, ReadObjidWalksFromTheTopOnly) {
    oid out[VARLUNE_MAX_OID_LEN];
    size_t len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(0, read_objid("vlIdx.vlScalar.0", out, &len)); // vlIdx is no root
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(1, get_node("vlIdx.vlScalar.0", out, &len));
    EXPECT_EQ(kBase + ".1.0", dotted(out, len));
    // A node OID that does not fit reports the length it needs.
    len = 3;
    EXPECT_EQ(0, get_module_node("vlScalar", "ANY", out, &len));
    EXPECT_EQ(8u, len);
}

TEST_F(MibNames, InputOptionsChangeHowNamesAreRead) {
    oid out[VARLUNE_MAX_OID_LEN];
    size_t len = VARLUNE_MAX_OID_LEN;
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX, "VL-IDX::");
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX, "0");
    ASSERT_NE(nullptr, snmp_parse_oid("vlScalar", out, &len));
    EXPECT_EQ(kBase + ".1.0", dotted(out, len));
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX, nullptr);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX, nullptr);

    // -Ir: no range checks.
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(nullptr, snmp_parse_oid("vlValue.11", out, &len));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_CHECK_RANGE, 1);
    len = VARLUNE_MAX_OID_LEN;
    ASSERT_NE(nullptr, snmp_parse_oid("vlValue.11", out, &len));
    EXPECT_EQ(kBase + ".2.1.7.11", dotted(out, len));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_CHECK_RANGE, 0);

    // -IR: names only, so a dotted number is refused.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RANDOM_ACCESS, 1);
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(nullptr, snmp_parse_oid(".1.3.6", out, &len));
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_NE(nullptr, snmp_parse_oid("vlScalar.0", out, &len));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RANDOM_ACCESS, 0);

    // -Ib: best match only; a chunk of a label finds the node.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REGEX_ACCESS, 1);
    len = VARLUNE_MAX_OID_LEN;
    ASSERT_NE(nullptr, snmp_parse_oid("oidval", out, &len));
    EXPECT_EQ(kBase + ".3.1.2", dotted(out, len));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REGEX_ACCESS, 0);
    // Without it the best match comes after the exact forms fail.
    len = VARLUNE_MAX_OID_LEN;
    ASSERT_NE(nullptr, snmp_parse_oid("vl*Tail", out, &len));
    EXPECT_EQ(kBase + ".2.1.6", dotted(out, len));
}

TEST_F(MibNames, TreeLookUps) {
    const oid known[] = {1, 3, 6, 1, 4, 1, 99998, 2, 1, 7, 5};
    mib_tree_node *n = get_tree(known, std::size(known), get_tree_head());
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("vlValue", n->label);
    const oid unknown[] = {1, 3, 6, 1, 4, 1, 99998, 99};
    n = get_tree(unknown, std::size(unknown), tree_head);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("vlIdx", n->label);
    EXPECT_EQ(nullptr, get_tree(known, 0, tree_head));

    clear_tree_flags(tree_head);
    unsigned score = 0;
    n = find_best_tree_node("scalar", nullptr, &score);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("vlScalar", n->label);
    EXPECT_EQ(2u, score);
    // The marks stay: a second search skips what the first one scored.
    EXPECT_EQ(nullptr, find_best_tree_node("vlScalar", nullptr, &score));
    clear_tree_flags(tree_head);
    n = find_best_tree_node("vl*Value", nullptr, &score);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("vlValue", n->label);
    EXPECT_EQ(0u, score);
    clear_tree_flags(tree_head);
    EXPECT_EQ(nullptr, find_best_tree_node("Value*vl", nullptr, &score));
    EXPECT_EQ(0xFFFFFFu, score);
    EXPECT_EQ(nullptr, find_best_tree_node("", nullptr, &score));
}

} // namespace
