// Definitions, macros and the node tree they build: what the fixture
// modules turn into, the reports of broken ones, and the linking rules
// for names defined twice, stand-in nodes, aliases and orphans.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mib/mib_parse_internal.h"
#include "mib_test_support.h"

using namespace mibtest;

namespace {

std::string labels_of(const mib_enum_list *e) {
    std::string s;
    for (; e; e = e->next)
        s += std::string(s.empty() ? "" : ",") + e->label + "=" + std::to_string(e->value);
    return s;
}

std::string ranges_of(const mib_range_list *r) {
    std::string s;
    for (; r; r = r->next)
        s += std::string(s.empty() ? "" : ",") + std::to_string(r->low) + ".." +
             std::to_string(r->high);
    return s;
}

std::string indexes_of(const mib_index_list *i) {
    std::string s;
    for (; i; i = i->next)
        s += std::string(s.empty() ? "" : ",") + (i->implied ? "*" : "") + i->label;
    return s;
}

std::string varbinds_of(const mib_varbind_list *v) {
    std::string s;
    for (; v; v = v->next)
        s += std::string(s.empty() ? "" : ",") + v->label;
    return s;
}

class MibParse : public MibTest {
  protected:
    void load_base() {
        ASSERT_GE(add_mibdir(fixture_dir("base").c_str()), 2);
        read_module("VL-TEST-OBJECTS");
    }
};

TEST_F(MibParse, FixtureModulesBuildTheirNodes) {
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SAVE_MIB_DESCRS, 1);
    LogCapture log;
    load_base();
    EXPECT_EQ("", log.all());
    ASSERT_NE(nullptr, tree_head);
    EXPECT_STREQ("iso", tree_head->label);

    const std::string objects = "1.3.6.1.4.1.99999.1.1";
    mib_tree_node *name = find_tree_node("vlName", -1);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(objects + ".1", oid_of(name));
    EXPECT_EQ(MIB_TYPE_OCTETSTR, name->type);
    EXPECT_EQ(MIB_ACCESS_READWRITE, name->access);
    EXPECT_EQ(MIB_STATUS_CURRENT, name->status);
    EXPECT_STREQ("255a", name->hint);
    EXPECT_EQ("0..64", ranges_of(name->ranges));
    EXPECT_STREQ("\\\"abc\\\"", name->default_value);
    EXPECT_STREQ("A name.", name->description);
    EXPECT_STREQ("VlLabel", get_tc_descriptor(name->tc_index));
    EXPECT_STREQ("A short text.", get_tc_description(name->tc_index));
    EXPECT_EQ(&sprint_realloc_octet_string, name->print_hook);

    mib_tree_node *power = node_at(objects + ".2");
    ASSERT_NE(nullptr, power);
    EXPECT_STREQ("vlPower", power->label);
    EXPECT_EQ(MIB_TYPE_INTEGER, power->type);
    EXPECT_EQ("on=1,off=2", labels_of(power->enums));
    EXPECT_STREQ("watts", power->units);
    EXPECT_EQ(MIB_STATUS_DEPRECATED, power->status);

    mib_tree_node *level = node_at(objects + ".3");
    ASSERT_NE(nullptr, level);
    EXPECT_EQ(MIB_TYPE_INTEGER32, level->type);
    EXPECT_EQ("-5..10,100..100", ranges_of(level->ranges));
    EXPECT_STREQ("{ 1 2 }", level->default_value);

    mib_tree_node *entry = node_at(objects + ".4.1");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ("vlIndex,*vlKey", indexes_of(entry->indexes));
    EXPECT_EQ(MIB_ACCESS_NOACCESS, entry->access);
    mib_tree_node *index = node_at(objects + ".4.1.1");
    ASSERT_NE(nullptr, index);
    EXPECT_EQ(MIB_TYPE_UNSIGNED32, index->type);
    EXPECT_EQ("1..-1", ranges_of(index->ranges)); // 4294967295 kept in 32 bits
    EXPECT_EQ(MIB_ACCESS_CREATE, node_at(objects + ".4.1.2")->access);
    EXPECT_STREQ("vlEntry", node_at(objects + ".5")->augments);

    mib_tree_node *event = find_tree_node("vlEvent", -1);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(MIB_TYPE_NOTIFTYPE, event->type);
    EXPECT_EQ("vlName,vlPower", varbinds_of(event->varbinds));
    EXPECT_EQ(MIB_TYPE_MODID, find_tree_node("vlObjectsModule", -1)->type);
    EXPECT_EQ(MIB_TYPE_OBJGROUP, find_tree_node("vlGroup", -1)->type);
    EXPECT_EQ(MIB_TYPE_NOTIFGROUP, find_tree_node("vlEvents", -1)->type);
    EXPECT_EQ(MIB_TYPE_MODCOMP, find_tree_node("vlCompliance", -1)->type);

    // Trap 7 of enterprise vlTest is vlTest.0.7, under a node "vlTest#".
    mib_tree_node *trap = find_tree_node("vlTrap", -1);
    ASSERT_NE(nullptr, trap);
    EXPECT_EQ("1.3.6.1.4.1.99999.0.7", oid_of(trap));
    EXPECT_STREQ("vlTest#", trap->parent->label);
    EXPECT_EQ(MIB_TYPE_TRAPTYPE, trap->parent->type);
    EXPECT_EQ("vlName", varbinds_of(trap->varbinds));

    // Names are found per module: the module list says who defined what.
    const int smi = find_tree_node("vlTest", -1)->module_id;
    EXPECT_NE(nullptr, find_tree_node("vlTest", smi));
    EXPECT_EQ(nullptr, find_tree_node("vlName", smi));
    char buf[MIB_MAX_TOKEN];
    EXPECT_STREQ("VL-TEST-SMI", module_name(smi, buf));
    EXPECT_STREQ("#-1", module_name(-1, buf));
    EXPECT_EQ(nullptr, find_tree_node("", -1));
}

TEST_F(MibParse, DescriptionsAreKeptOnlyWhenAskedFor) {
    load_base();
    mib_tree_node *name = find_tree_node("vlName", -1);
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(nullptr, name->description);
    EXPECT_EQ(nullptr, get_tc_description(name->tc_index));
    EXPECT_EQ(nullptr, get_tc_descriptor(MIB_MAX_TC));
    EXPECT_EQ(nullptr, get_tc_descriptor(-1));
}

// Each fixture reports what is wrong where it is, in the parser's own
// words, at the priority of its kind. In the expected texts @FILE@ stands
// for the module's file and @LINE(text)@ for the first line that holds text.
TEST_F(MibParse, FixturesReportTheirFaults) {
    struct tcase {
        const char *what;
        const char *dir;
        std::vector<const char *> reads; // modules read in turn, then all the rest
        bool read_all;
        int warning_level;
        int priority;
        std::vector<std::string> reports;
        std::vector<const char *> defined; // in the tree afterwards
        std::vector<const char *> missing;
    };
    const tcase cases[] = {
        {"bad constant",
         "errors",
         {"VL-BAD-CONSTANT"},
         false,
         0,
         LOG_ERR,
         {"Expected integer ('12'): At line @LINE('12'B)@ in @FILE@",
          "Should be ACCESS ()): At line @LINE('12'B)@ in @FILE@",
          "Bad parse of OBJECT-TYPE: At line @LINE('12'B)@ in @FILE@"},
         {},
         {"vlBadConstant"}},
        {"root OID",
         "errors",
         {"VL-ROOT-OID"},
         false,
         0,
         LOG_ERR,
         {"Attempt to define a root oid (vlNewRoot): At line @LINE({ 1 })@ in @FILE@",
          "Bad parse of OBJECT IDENTIFIER: At line @LINE({ 1 })@ in @FILE@"},
         {},
         {"vlNewRoot"}},
        {"INDEX with AUGMENTS",
         "errors",
         {"VL-INDEX-AUGMENTS"},
         false,
         0,
         LOG_ERR,
         {"Cannot have both INDEX and AUGMENTS (AUGMENTS): At line @LINE(AUGMENTS    {)@ in "
          "@FILE@",
          "Bad parse of OBJECT-TYPE: At line @LINE(AUGMENTS    {)@ in @FILE@"},
         {},
         {"vlBoth", "vlAfterBoth"}},
        {"undefined names at END",
         "errors",
         {"VL-UNDEFINED"},
         false,
         0,
         LOG_ERR,
         {"Undefined OBJECT-GROUP (vlNoGroup): At line @LINE(vlNoGroup)@ in @FILE@",
          "Undefined OBJECT-GROUP (vlNamedModuleGroup): At line @LINE(vlNamedModuleGroup)@ in "
          "@FILE@",
          "Undefined OBJECT (vlGhost): At line @LINE(vlGhost)@ in @FILE@",
          "Undefined NOTIFICATION (vlNoNotification): At line @LINE(vlNoNotification)@ in @FILE@"},
         {"vlKnown", "vlSomeGroup", "vlSomeCompliance"},
         {}},
        {"timestamps",
         "errors",
         {"VL-TIMESTAMPS"},
         false,
         0,
         LOG_ERR,
         {"Bad month in timestamp (199913010000Z): At line @LINE(199913010000Z)@ in @FILE@",
          "Timestamp should end with Z (9901010000): At line @LINE(\"9901010000\")@ in @FILE@",
          "Bad timestamp format (11 or 13 characters) (12345Z): At line @LINE(12345Z)@ in @FILE@",
          "Bad day in timestamp (199901322460Z): At line @LINE(199901322460Z)@ in @FILE@",
          "Bad hour in timestamp (199901322460Z): At line @LINE(199901322460Z)@ in @FILE@",
          "Bad minute in timestamp (199901322460Z): At line @LINE(199901322460Z)@ in @FILE@",
          "Bad timestamp format (1999x1010000Z): At line @LINE(1999x1010000Z)@ in @FILE@"},
         {"vlTimestamps"},
         {}},
        {"unknown module in a compliance",
         "errors",
         {"VL-COMPLIANCE"},
         false,
         0,
         LOG_ERR,
         {"Unknown module (NO-SUCH-MIB): At line @LINE(NO-SUCH-MIB)@ in @FILE@"},
         {"vlForeignCompliance", "vlAfterCompliance"},
         {}},
        {"a label defined twice at one OID",
         "twice",
         {"VL-TWICE-A", "VL-TWICE-B"},
         false,
         1,
         LOG_WARNING,
         {},
         {"vlShared"},
         {}},
        {"another label at that OID",
         "twice",
         {"VL-TWICE-A", "VL-TWICE-C"},
         false,
         1,
         LOG_WARNING,
         {"Warning: vlTest.20 is both vlShared and vlOther (@FILE@)"},
         {"vlShared", "vlOther"},
         {}},
        {"orphans while their module links",
         "orphans",
         {"VL-ORPHAN-CHILD"},
         false,
         1,
         LOG_WARNING,
         {"Unlinked OID in VL-ORPHAN-CHILD: vlAdopted ::= { vlLater 1 }",
          "Undefined identifier: vlLater near line @LINE(vlAdopted OBJECT)@ of @FILE@",
          "Unlinked OID in VL-ORPHAN-CHILD: vlLost ::= { vlNowhere 1 }",
          "Undefined identifier: vlNowhere near line @LINE(vlLost OBJECT)@ of @FILE@"},
         {},
         {"vlAdopted", "vlLost"}},
        {"one orphan adopted, one not",
         "orphans",
         {},
         true,
         1,
         LOG_WARNING,
         {"Cannot adopt OID in VL-ORPHAN-CHILD: vlLost ::= { vlNowhere 1 }"},
         {"vlAdopted", "vlLater"},
         {"vlLost"}},
    };
    for (const tcase &c : cases) {
        SCOPED_TRACE(c.what);
        shutdown_mib();
        warnings(c.warning_level);
        ASSERT_GE(add_mibdir(fixture_dir("base").c_str()), 2);
        ASSERT_GE(add_mibdir(fixture_dir(c.dir).c_str()), 2);
        LogCapture log;
        std::string file;
        if (c.read_all) {
            // The child is read first, so that its parent comes later.
            read_module("VL-ORPHAN-CHILD");
            log.clear();
            read_all_mibs();
            file = fixture_dir(c.dir) + "/VL-ORPHAN-CHILD";
        }
        for (const char *module : c.reads) {
            read_module(module);
            file = fixture_dir(c.dir) + "/" + module;
        }
        std::vector<std::string> want;
        for (std::string text : c.reports) {
            for (size_t at; (at = text.find("@FILE@")) != std::string::npos;)
                text.replace(at, 6, file);
            for (size_t at; (at = text.find("@LINE(")) != std::string::npos;) {
                const size_t close = text.find(")@", at);
                const std::string marker = text.substr(at + 6, close - at - 6);
                text.replace(at, close + 2 - at, std::to_string(line_of(file, marker)));
            }
            want.push_back(text + "\n");
        }
        EXPECT_EQ(want, log.texts());
        for (const std::string &t : log.texts(c.priority == LOG_ERR ? LOG_WARNING : LOG_ERR))
            ADD_FAILURE() << "at another priority: " << t;
        for (const char *label : c.defined)
            EXPECT_NE(nullptr, find_tree_node(label, -1)) << label;
        for (const char *label : c.missing)
            EXPECT_EQ(nullptr, find_tree_node(label, -1)) << label;
    }
}

TEST_F(MibParse, ALabelDefinedTwiceAtOneOidIsOneNode) {
    ASSERT_GE(add_mibdir(fixture_dir("base").c_str()), 2);
    ASSERT_EQ(3, add_mibdir(fixture_dir("twice").c_str()));
    read_module("VL-TWICE-A");
    read_module("VL-TWICE-B");
    mib_tree_node *shared = find_tree_node("vlShared", -1);
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(2, shared->module_count);
    char a[MIB_MAX_TOKEN], b[MIB_MAX_TOKEN];
    EXPECT_STREQ("VL-TWICE-A", module_name(shared->module_list[0], a));
    EXPECT_STREQ("VL-TWICE-B", module_name(shared->module_list[1], b));
    EXPECT_EQ(shared, find_tree_node("vlShared", shared->module_list[1]));

    // Another label at the same OID is a second node, placed before it.
    read_module("VL-TWICE-C");
    mib_tree_node *other = find_tree_node("vlOther", -1);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(oid_of(shared), oid_of(other));
    EXPECT_EQ(shared, other->next_peer);
    EXPECT_EQ(1, other->module_count);
}

TEST_F(MibParse, OrphansWaitForTheirParents) {
    ASSERT_GE(add_mibdir(fixture_dir("base").c_str()), 2);
    ASSERT_EQ(2, add_mibdir(fixture_dir("orphans").c_str()));
    read_module("VL-ORPHAN-CHILD");
    EXPECT_EQ(nullptr, find_tree_node("vlAdopted", -1));
    read_all_mibs();
    mib_tree_node *adopted = find_tree_node("vlAdopted", -1);
    ASSERT_NE(nullptr, adopted);
    EXPECT_EQ("1.3.6.1.4.1.99999.30.1", oid_of(adopted));
    EXPECT_STREQ("vlLater", adopted->parent->label);
    EXPECT_EQ(nullptr, tree_head->parse_error_text);
    // The one left over waits for the next full read.
    module_file("VL-NOWHERE", "VL-NOWHERE DEFINITIONS ::= BEGIN\n"
                              "vlNowhere OBJECT IDENTIFIER ::= { iso 47 }\nEND\n");
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    read_all_mibs();
    EXPECT_EQ("1.47.1", oid_of(find_tree_node("vlLost", -1)));
}

// Cases written into the test's own module directory.
TEST_F(MibParse, ValuesAliasesAndStandIns) {
    module_file("VL-VALUES", R"(VL-VALUES DEFINITIONS ::= BEGIN
vlTop OBJECT IDENTIFIER ::= { iso 77 }
vlDeep OBJECT IDENTIFIER ::= { vlTop 1 2 }
vlIsoThree OBJECT IDENTIFIER ::= { 1 3 }
vlTopAlias OBJECT IDENTIFIER ::= { vlTop }
vlMiddle OBJECT-TYPE
    SYNTAX      Integer32
    MAX-ACCESS  read-only
    STATUS      current
    DESCRIPTION "Turns the stand-in at vlTop.1 into a definition."
    ::= { vlTop 1 }
END
)");
    module_file("VL-VALUES2", R"(VL-VALUES2 DEFINITIONS ::= BEGIN
IMPORTS vlTop FROM VL-VALUES;
vlDeep2 OBJECT IDENTIFIER ::= { vlTop 5 6 }
END
)");
    module_file("VL-VALUES3", R"(VL-VALUES3 DEFINITIONS ::= BEGIN
IMPORTS vlTop FROM VL-VALUES;
vlDeep3 OBJECT IDENTIFIER ::= { vlTop 7 8 }
END
)");
    ASSERT_EQ(3, add_mibdir(module_dir().c_str()));
    LogCapture log;
    read_module("VL-VALUES");
    EXPECT_EQ("", log.all());
    mib_tree_node *deep = find_tree_node("vlDeep", -1);
    ASSERT_NE(nullptr, deep);
    EXPECT_EQ("1.77.1.2", oid_of(deep));
    // The named definition took over the stand-in, its children included.
    mib_tree_node *middle = deep->parent;
    EXPECT_STREQ("vlMiddle", middle->label);
    EXPECT_EQ(MIB_ACCESS_READONLY, middle->access);
    EXPECT_EQ(MIB_STATUS_CURRENT, middle->status);
    EXPECT_EQ(MIB_TYPE_INTEGER32, middle->type);
    EXPECT_EQ(middle, find_tree_node("vlMiddle", -1));
    EXPECT_EQ("1.3", oid_of(find_tree_node("vlIsoThree", -1)));
    // An alias names its parent's OID and heads the grandparent's children.
    mib_tree_node *alias = find_tree_node("vlTopAlias", -1);
    ASSERT_NE(nullptr, alias);
    EXPECT_EQ("1.77", oid_of(alias));
    EXPECT_EQ(alias, tree_head->child_list);

    // No stand-in is left at vlTop.1.
    int at_one = 0;
    for (mib_tree_node *n = find_tree_node("vlTop", -1)->child_list; n; n = n->next_peer)
        at_one += n->subid == 1;
    EXPECT_EQ(1, at_one);

    // Stand-in labels count up across files.
    read_module("VL-VALUES2");
    read_module("VL-VALUES3");
    std::vector<int> numbers;
    for (const char *label : {"vlDeep2", "vlDeep3"}) {
        mib_tree_node *n = find_tree_node(label, -1);
        ASSERT_NE(nullptr, n);
        const std::string anon = n->parent->label;
        ASSERT_EQ(0u, anon.rfind("anonymous#", 0)) << anon;
        EXPECT_EQ(n->parent, find_tree_node(anon.c_str(), -1));
        numbers.push_back(std::stoi(anon.substr(10)));
    }
    EXPECT_EQ(numbers[0] + 1, numbers[1]);
    EXPECT_EQ("", log.all());
}

TEST_F(MibParse, ReplaceWithLatestTakesTheNewDefinition) {
    const char *first = R"(VL-OLD DEFINITIONS ::= BEGIN
vlThing OBJECT-TYPE
    SYNTAX      Integer32
    MAX-ACCESS  read-only
    STATUS      current
    DESCRIPTION "Old."
    ::= { iso 90 }
END
)";
    const char *second = R"(VL-NEW DEFINITIONS ::= BEGIN
vlThing OBJECT-TYPE
    SYNTAX      OCTET STRING
    UNITS       "bytes"
    MAX-ACCESS  read-write
    STATUS      deprecated
    DESCRIPTION "New."
    REFERENCE   "Here."
    ::= { iso 90 }
END
)";
    module_file("VL-OLD", first);
    module_file("VL-NEW", second);
    for (int replace : {0, 1}) {
        SCOPED_TRACE(replace);
        shutdown_mib();
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_REPLACE, replace);
        ASSERT_EQ(2, add_mibdir(module_dir().c_str()));
        read_module("VL-OLD");
        read_module("VL-NEW");
        mib_tree_node *n = find_tree_node("vlThing", -1);
        ASSERT_NE(nullptr, n);
        EXPECT_EQ(2, n->module_count);
        EXPECT_EQ(replace ? MIB_TYPE_OCTETSTR : MIB_TYPE_INTEGER32, n->type);
        EXPECT_EQ(replace ? MIB_STATUS_DEPRECATED : MIB_STATUS_CURRENT, n->status);
        EXPECT_EQ(replace ? MIB_ACCESS_READWRITE : MIB_ACCESS_READONLY, n->access);
        EXPECT_STREQ(replace ? "bytes" : nullptr, n->units);
        EXPECT_STREQ(replace ? "Here." : nullptr, n->reference);
    }
}

TEST_F(MibParse, TooManyTextualConventionsLeaveTheFileGoingOn) {
    std::string text = "VL-MANY-TC DEFINITIONS ::= BEGIN\n";
    for (int i = 0; i <= MIB_MAX_TC; ++i)
        text += "Tc" + std::to_string(i) + " ::= INTEGER (0.." + std::to_string(i) + ")\n";
    text += "vlAfterTc OBJECT IDENTIFIER ::= { iso 91 }\nEND\n";
    module_file("VL-MANY-TC", text);
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    LogCapture log;
    read_module("VL-MANY-TC");
    const std::string file = module_dir() + "/VL-MANY-TC";
    EXPECT_EQ((std::vector<std::string>{"Too many textual conventions (INTEGER): At line " +
                                        std::to_string(MIB_MAX_TC + 2) + " in " + file + "\n"}),
              log.texts(LOG_ERR));
    EXPECT_NE(nullptr, find_tree_node("vlAfterTc", -1));
    EXPECT_STREQ("Tc4095", get_tc_descriptor(MIB_MAX_TC - 1));
}

TEST_F(MibParse, MacroDefinitionsAreSkipped) {
    module_file("VL-MACRO", R"(VL-MACRO DEFINITIONS ::= BEGIN
VL-THING MACRO ::=
BEGIN
    TYPE NOTATION ::= "FOO" value(VALUE INTEGER)
    VALUE NOTATION ::= value(VALUE INTEGER)
END
vlAfterMacro OBJECT IDENTIFIER ::= { iso 92 }
END
)");
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    warnings(1);
    LogCapture log;
    read_module("VL-MACRO");
    EXPECT_EQ(std::vector<std::string>{"VL-THING MACRO (lines 2..6 parsed and ignored).\n"},
              log.texts(LOG_WARNING));
    EXPECT_NE(nullptr, find_tree_node("vlAfterMacro", -1));
}

TEST_F(MibParse, ReportsThatEndTheFileKeepEarlierModules) {
    module_file("VL-TWO-MODULES", R"(VL-FIRST DEFINITIONS ::= BEGIN
vlFirst OBJECT IDENTIFIER ::= { iso 93 }
END
VL-TWO-MODULES DEFINITIONS ::= BEGIN
vlSecond OBJECT IDENTIFIER ::= { iso 94 }
vlBroken OBJECT-TYPE SYNTAX ::= { iso 95 }
END
)");
    module_file("VL-NESTED", "VL-NESTED DEFINITIONS ::= BEGIN\nEND\nEND\n");
    // The scan notes a file by its first module.
    ASSERT_EQ(2, add_mibdir(module_dir().c_str()));
    LogCapture log;
    read_module("VL-FIRST");
    EXPECT_NE(nullptr, find_tree_node("vlFirst", -1));
    EXPECT_EQ(nullptr, find_tree_node("vlSecond", -1));
    const std::string file = module_dir() + "/VL-TWO-MODULES";
    EXPECT_EQ((std::vector<std::string>{"Bad syntax (::=): At line 6 in " + file + "\n",
                                        "Bad parse of OBJECT-TYPE: At line 6 in " + file + "\n"}),
              log.texts());
    read_module("VL-NESTED");
    EXPECT_EQ(1u, log.count("Error, END before start of MIB: At line 3"));
    EXPECT_EQ(nullptr, tree_head->parse_error_text);
    // The file's second module is known now and fails when it is read.
    read_all_mibs();
    ASSERT_NE(nullptr, tree_head->parse_error_text);
    EXPECT_STREQ("Error in parsing MIB module(s):  VL-FIRST VL-NESTED VL-TWO-MODULES ! Unable to "
                 "load corresponding MIB(s)",
                 tree_head->parse_error_text);
    // The text belongs to the read that found the failures.
    read_all_mibs();
    EXPECT_STREQ("Error in parsing MIB module(s):  VL-FIRST VL-NESTED VL-TWO-MODULES ! Unable to "
                 "load corresponding MIB(s)",
                 tree_head->parse_error_text);
}

TEST_F(MibParse, TheFailedModulesTextIsBounded) {
    // Forty failing modules of 100-character names: 4040 characters of
    // names, more than the error text holds.
    std::string all;
    for (int i = 0; i < 40; ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "VL-BROKEN-%02d-%s", i, std::string(87, 'X').c_str());
        module_file(name, std::string(name) + " DEFINITIONS ::= BEGIN\nvlBad OBJECT-TYPE SYNTAX "
                                              "::= { iso 95 }\nEND\n");
        all += std::string(" ") + name;
    }
    ASSERT_EQ(40, add_mibdir(module_dir().c_str()));
    LogCapture log;
    read_all_mibs();
    ASSERT_NE(nullptr, tree_head->parse_error_text);
    const std::string text = tree_head->parse_error_text;
    const std::string head = "Error in parsing MIB module(s): ";
    const std::string tail = " ! Unable to load corresponding MIB(s)";
    ASSERT_EQ(head, text.substr(0, head.size()));
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
    // The names the modules were read in, cut at 1023 characters.
    const std::string names = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(1023u, names.size());
    EXPECT_EQ(0u, all.find(names.substr(0, 11)));
}

TEST_F(MibParse, ChainsBeyondTheDepthBoundAreReportedAsSuch) {
    // 126 levels below iso.3: the 129th sub-identifier is one too many.
    std::string text = "VL-DEEP DEFINITIONS ::= BEGIN\nvlD1 OBJECT IDENTIFIER ::= { iso 3 }\n";
    for (int i = 2; i <= 130; ++i)
        text += "vlD" + std::to_string(i) + " OBJECT IDENTIFIER ::= { vlD" + std::to_string(i - 1) +
                " 1 }\n";
    text += "END\n";
    module_file("VL-DEEP", text);
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    warnings(1);
    LogCapture log;
    ASSERT_NE(nullptr, read_module("VL-DEEP"));
    EXPECT_NE(nullptr, find_tree_node("vlD127", -1));
    EXPECT_EQ(nullptr, find_tree_node("vlD128", -1));
    const std::string file = module_dir() + "/VL-DEEP";
    EXPECT_EQ(1u, log.count("Too deep (more than 128 levels): vlD128 near line 129 of " + file));
    EXPECT_EQ(0u, log.count("Undefined identifier"));
    EXPECT_EQ(1u, log.texts().size()) << log.all();
}

TEST_F(MibParse, SubIdentifiersBeyondThirtyTwoBitsDropTheModule) {
    struct Case {
        const char *value;
        const char *number;
    };
    const Case cases[] = {
        {"{ iso 3 4294967296 }", "4294967296"},
        {"{ iso org(99999999999) 1 }", "99999999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        shutdown_mib();
        module_file("VL-BIG", std::string("VL-BIG DEFINITIONS ::= BEGIN\nvlFine OBJECT IDENTIFIER "
                                          "::= { iso 97 }\nvlBig OBJECT IDENTIFIER ::= ") +
                                  c.value + "\nEND\n");
        ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
        LogCapture log;
        read_module("VL-BIG");
        EXPECT_EQ(1u, log.count(std::string("Sub-identifier ") + c.number +
                                " too large (vlBig): "
                                "At line 3 in " +
                                module_dir() + "/VL-BIG"))
            << log.all();
        EXPECT_EQ(nullptr, find_tree_node("vlBig", -1));
        EXPECT_EQ(nullptr, find_tree_node("vlFine", -1));
    }
    // One below 2^32 - 1 (which stands for "no number") is like any other.
    shutdown_mib();
    module_file("VL-BIG", "VL-BIG DEFINITIONS ::= BEGIN\nvlBig OBJECT IDENTIFIER ::= { iso 3 "
                          "4294967294 }\nEND\n");
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    read_module("VL-BIG");
    const mib_tree_node *big = find_tree_node("vlBig", -1);
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(4294967294u, big->subid);
}

// Two modules naming one OID differently: the name walk takes the last of
// the peers, under which linking hangs the children of both.
TEST_F(MibParse, NamesWalkThroughTheLastOfPeersSharingASubIdentifier) {
    ASSERT_EQ(2, add_mibdir(fixture_dir("runs").c_str()));
    ASSERT_NE(nullptr, read_module("VL-RUN-B"));
    const mib_tree_node *first = find_tree_node("vlRunFirst", -1);
    const mib_tree_node *second = find_tree_node("vlRunSecond", -1);
    const mib_tree_node *child = find_tree_node("vlRunChild", -1);
    ASSERT_TRUE(first && second && child);
    ASSERT_EQ(first->parent, second->parent);
    const std::vector<oid> want = {1, 3, 6, 1, 4, 1, 99993, 1, 2};
    for (const char *text : {".1.3.6.1.4.1.99993.1.vlRunChild", "VL-RUN-A::vlRun.1.vlRunChild",
                             ".iso.org.dod.internet.private.enterprises.99993.1.vlRunChild"}) {
        SCOPED_TRACE(text);
        std::vector<oid> out(VARLUNE_MAX_OID_LEN);
        size_t len = out.size();
        ASSERT_NE(nullptr, snmp_parse_oid(text, out.data(), &len));
        out.resize(len);
        EXPECT_EQ(want, out);
    }
    mib_tree_node *found = get_tree(want.data(), want.size(), tree_head);
    EXPECT_EQ(child, found);
    char buf[256];
    ASSERT_GT(snprint_objid(buf, sizeof buf, want.data(), want.size()), 0);
    EXPECT_STREQ("VL-RUN-B::vlRunChild", buf);
}

// Equal matches go to the first in OID order, also when the module defines
// the later one first.
TEST_F(MibParse, BestMatchTiesGoToTheFirstInOidOrder) {
    ASSERT_EQ(1, add_mibdir(fixture_dir("wild").c_str()));
    ASSERT_NE(nullptr, read_module("VL-IF-OCTETS"));
    unsigned score = 1;
    const mib_tree_node *n = find_best_tree_node("if*Octets", nullptr, &score);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("ifInOctets", n->label);
    EXPECT_EQ(0u, score);
    clear_tree_flags(tree_head);
    // The other one is still found when named.
    n = find_best_tree_node("ifHC*Octets", nullptr, &score);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("ifHCInOctets", n->label);
    clear_tree_flags(tree_head);
    EXPECT_EQ(nullptr, find_best_tree_node("Octets*if", nullptr, &score));
}

TEST_F(MibParse, BestMatchOnTheStandardInterfacesModule) {
    const std::string real = std::string(VARLUNE_BINARY_DIR) + "/share/snmp/mibs";
    if (!have_erlang_modules() || !std::ifstream(real + "/IF-MIB").good())
        GTEST_SKIP() << "IF-MIB not in " << real;
    ASSERT_GE(add_mibdir(erlang_modules_dir("ietf").c_str()), 1);
    ASSERT_GE(add_mibdir(real.c_str()), 1);
    ASSERT_NE(nullptr, read_module("IF-MIB"));
    unsigned score = 1;
    const mib_tree_node *n = find_best_tree_node("if*Octets", nullptr, &score);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("ifInOctets", n->label);
}

TEST_F(MibParse, EnumerationLabelsSpelledLikeKeywords) {
    module_file("VL-KEYWORD-LABELS", R"(VL-KEYWORD-LABELS DEFINITIONS ::= BEGIN
vlKw OBJECT IDENTIFIER ::= { iso 96 }
vlKwState OBJECT-TYPE
    SYNTAX INTEGER { not-implemented(1), mandatory(2), current(3), optional(4), deprecated(5),
                     obsolete(6), other(7) }
    ACCESS read-only
    STATUS mandatory
    ::= { vlKw 1 }
END
)");
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    LogCapture log;
    ASSERT_NE(nullptr, read_module("VL-KEYWORD-LABELS"));
    const mib_tree_node *n = find_tree_node("vlKwState", -1);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ("not-implemented=1,mandatory=2,current=3,optional=4,deprecated=5,obsolete=6,other=7",
              labels_of(n->enums));
    EXPECT_EQ("", log.all());
}

} // namespace
