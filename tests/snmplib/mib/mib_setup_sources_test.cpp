// Where the module list comes from besides MIBS: the MIB directives of
// snmp.conf read through the configuration reader, the MIBFILES list, and
// index values typed by a textual convention's display hint.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>

#include "mib_test_support.h"

using namespace mibtest;

namespace {

std::string module(const std::string &name, const std::string &body) {
    return name + " DEFINITIONS ::= BEGIN\n" + body + "END\n";
}

std::string node(const char *label, int arc) {
    return std::string(label) + " OBJECT IDENTIFIER ::= { iso " + std::to_string(arc) + " }\n";
}

// The OID of a name, or "" when it is refused.
std::string oid_of(const char *name) {
    oid out[VARLUNE_MAX_OID_LEN];
    size_t len = VARLUNE_MAX_OID_LEN;
    return snmp_parse_oid(name, out, &len) ? dotted(out, len) : "";
}

class MibSources : public MibTest {
  protected:
    void SetUp() override {
        MibTest::SetUp();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
        for (const char *v : {"MIBS", "MIBDIRS", "MIBFILES"})
            env_.push_back(std::make_unique<vltest::ScopedEnv>(v, nullptr));
    }
    void TearDown() override {
        MibTest::TearDown();
        free_config();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, nullptr);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISPLAY_HINT, 0);
        env_.clear();
    }
    std::vector<std::unique_ptr<vltest::ScopedEnv>> env_;
};

TEST_F(MibSources, DirectivesOfTheConfigurationFileChooseDirectoriesAndModules) {
    vltest::TempDir first, second, conf;
    first.write("a", module("VL-SRC-A", node("vlSrcA", 81)));
    second.write("b", module("VL-SRC-B", node("vlSrcB", 82)));
    second.write("c", module("VL-SRC-C", node("vlSrcC", 83)));
    const std::string loose = conf.write("loose.mib", module("VL-SRC-LOOSE", node("vlLoose", 84)));
    conf.write("snmp.conf", "mibdirs " + first.path() + "\n" +       //
                                "mibdirs +" + second.path() + "\n" + //
                                "mibs VL-SRC-A\n"                    //
                                "mibs +VL-SRC-C\n"                   //
                                "mibfile " +
                                loose + "\n");
    vltest::ScopedEnv path("SNMPCONFPATH", conf.path().c_str());
    mib_register_config_handlers();
    LogCapture log;
    ASSERT_EQ(0, read_premib_configs());
    EXPECT_EQ(first.path() + ";" + second.path(), varlune_get_mib_directory());
    varlune_init_mib();
    EXPECT_NE(nullptr, find_tree_node("vlSrcA", -1));
    EXPECT_NE(nullptr, find_tree_node("vlSrcC", -1)); // "+" added to the list
    EXPECT_EQ(nullptr, find_tree_node("vlSrcB", -1)); // on the path, not in the list
    // mibfile is a normal-phase directive: the file is read once the
    // tree exists.
    EXPECT_EQ(nullptr, find_tree_node("vlLoose", -1));
    ASSERT_EQ(0, read_configs());
    EXPECT_NE(nullptr, find_tree_node("vlLoose", -1));
    EXPECT_EQ(0u, log.count("Cannot find module (VL-SRC"));
}

TEST_F(MibSources, MibfilesAreReadAfterTheModuleList) {
    vltest::TempDir files;
    const std::string one = files.write("one.txt", module("VL-FILE-ONE", node("vlFileOne", 85)));
    // The second file imports the first by module name, which the list
    // resolves because every MIBFILES entry is noted before any is read.
    const std::string two =
        files.write("two.txt", module("VL-FILE-TWO", "IMPORTS vlFileOne FROM VL-FILE-ONE;\n"
                                                     "vlFileTwo OBJECT IDENTIFIER ::= "
                                                     "{ vlFileOne 1 }\n"));
    vltest::ScopedEnv dirs("MIBDIRS", module_dir().c_str());
    vltest::ScopedEnv mibs("MIBS", "");
    vltest::ScopedEnv list("MIBFILES", ("+" + two + ";" + one).c_str());
    LogCapture log;
    varlune_init_mib();
    EXPECT_EQ("1.85", oid_of("vlFileOne"));
    EXPECT_EQ("1.85.1", oid_of("VL-FILE-TWO::vlFileTwo"));
    EXPECT_EQ(0u, log.count("Cannot find module (VL-FILE-ONE)"));
}

// A table indexed by a fixed-length hinted string and a variable one, and
// an ifTable-shaped table under mib-2, all of the test's own writing.
const char *kHintedModule = R"(VL-HINTED DEFINITIONS ::= BEGIN
vlH OBJECT IDENTIFIER ::= { iso org(3) dod(6) internet(1) private(4) enterprises(1) 99997 }
VlMac ::= TEXTUAL-CONVENTION
    DISPLAY-HINT "1x:" STATUS current DESCRIPTION "m." SYNTAX OCTET STRING (SIZE (6))
VlDotted ::= TEXTUAL-CONVENTION
    DISPLAY-HINT "1d." STATUS current DESCRIPTION "d." SYNTAX OCTET STRING (SIZE (0..8))
vlHTable OBJECT-TYPE
    SYNTAX SEQUENCE OF VlHEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t."
    ::= { vlH 1 }
vlHEntry OBJECT-TYPE
    SYNTAX VlHEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "e."
    INDEX { vlHMac, vlHDotted } ::= { vlHTable 1 }
VlHEntry ::= SEQUENCE { vlHMac VlMac, vlHDotted VlDotted, vlHValue INTEGER }
vlHMac OBJECT-TYPE
    SYNTAX VlMac MAX-ACCESS not-accessible STATUS current DESCRIPTION "m." ::= { vlHEntry 1 }
vlHDotted OBJECT-TYPE
    SYNTAX VlDotted MAX-ACCESS not-accessible STATUS current DESCRIPTION "d." ::= { vlHEntry 2 }
vlHValue OBJECT-TYPE
    SYNTAX INTEGER MAX-ACCESS read-only STATUS current DESCRIPTION "v." ::= { vlHEntry 3 }
vlIf OBJECT IDENTIFIER ::= { iso org(3) dod(6) internet(1) mgmt(2) mib-2(1) interfaces(2) }
ifTable OBJECT-TYPE
    SYNTAX SEQUENCE OF IfEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t."
    ::= { vlIf 2 }
ifEntry OBJECT-TYPE
    SYNTAX IfEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "e."
    INDEX { ifIndex } ::= { ifTable 1 }
IfEntry ::= SEQUENCE { ifIndex INTEGER, ifDescr OCTET STRING }
ifIndex OBJECT-TYPE
    SYNTAX INTEGER (1..2147483647) MAX-ACCESS read-only STATUS current DESCRIPTION "i."
    ::= { ifEntry 1 }
ifDescr OBJECT-TYPE
    SYNTAX OCTET STRING (SIZE (0..255)) MAX-ACCESS read-only STATUS current DESCRIPTION "d."
    ::= { ifEntry 2 }
END
)";

TEST_F(MibSources, IndexValuesFollowTheirDisplayHints) {
    module_file("VL-HINTED", kHintedModule);
    vltest::ScopedEnv dirs("MIBDIRS", module_dir().c_str());
    vltest::ScopedEnv mibs("MIBS", "VL-HINTED");
    varlune_init_mib();
    ASSERT_NE(nullptr, find_tree_node("vlHValue", -1));
    const std::string row = "1.3.6.1.4.1.99997.1.1.3.";
    const std::string mac = "0.26.43.60.77.255";
    struct tcase {
        const char *name;
        bool hints; // false: -Ih
        std::string expected;
    };
    const tcase cases[] = {
        // Fixed length: no length sub-identifier; the hint turns six
        // hex fields into six bytes.
        {"vlHValue.'0:1a:2b:3c:4d:ff'.\"10.0.0.7\"", true, row + mac + ".4.10.0.0.7"},
        // Variable length: the hint gives four bytes, then their count leads.
        {"vlHValue.'0:1a:2b:3c:4d:ff'.\"1.2\"", true, row + mac + ".2.1.2"},
        // Numbers need no hint.
        {"vlHValue.0.26.43.60.77.255.2.1.2", true, row + mac + ".2.1.2"},
        // Without hints each character is one byte: 17 characters are no MAC.
        {"vlHValue.'0:1a:2b:3c:4d:ff'.\"1.2\"", false, ""},
        {"vlHValue.'abcdef'.\"1.2\"", false, row + "97.98.99.100.101.102.3.49.46.50"},
        // Text that does not fit the hint is taken character by character.
        {"vlHValue.'ghijkl'.\"1\"", true, row + "103.104.105.106.107.108.1.1"},
        // Text the hint reads, but to the wrong length, is refused.
        {"vlHValue.'abcdef'.\"1\"", true, ""},
        {"ifDescr.3", true, "1.3.6.1.2.1.2.2.1.2.3"},
        {"VL-HINTED::ifDescr.3", true, "1.3.6.1.2.1.2.2.1.2.3"},
        {"ifDescr.0", true, ""}, // below ifIndex's range
    };
    for (const tcase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hints ? "" : " -Ih"));
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISPLAY_HINT, !c.hints);
        EXPECT_EQ(c.expected, oid_of(c.name));
    }
}

TEST_F(MibSources, AFoundNameLeavesNoDetailForLaterErrors) {
    module_file("VL-HINTED", kHintedModule);
    vltest::ScopedEnv dirs("MIBDIRS", module_dir().c_str());
    vltest::ScopedEnv mibs("MIBS", "VL-HINTED");
    varlune_init_mib();
    (void)snmp_api_errstring(SNMPERR_SUCCESS); // consumes what an earlier test left
    // Read from the top first, "ifDescr" is not found there; the look-up in
    // any module then finds it. A later error is not about it.
    ASSERT_EQ("1.3.6.1.2.1.2.2.1.2.3", oid_of("ifDescr.3"));
    EXPECT_STREQ("Timeout", snmp_api_errstring(SNMPERR_TIMEOUT));
    // A name that is not found keeps its detail for the error that follows.
    ASSERT_EQ("", oid_of("vlNowhere.3"));
    EXPECT_NE(nullptr, std::strstr(snmp_api_errstring(SNMPERR_UNKNOWN_OBJID), "vlNowhere"));
    // A detail pending from before the look-up stays pending.
    snmp_set_detail("earlier");
    ASSERT_EQ("1.3.6.1.2.1.2.2.1.2.3", oid_of("ifDescr.3"));
    EXPECT_STREQ("Timeout (earlier)", snmp_api_errstring(SNMPERR_TIMEOUT));
}

} // namespace
