// Modules by name: the directory scan and its index files, IMPORTS and the
// replacement of obsolete module names, loading once, the reports of
// missing modules and the load-error text.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mib/mib_parse_internal.h"
#include "mib_test_support.h"

using namespace mibtest;

namespace {

std::string simple_module(const std::string &name, const std::string &body = "") {
    return name + " DEFINITIONS ::= BEGIN\n" + body + "END\n";
}

class MibModules : public MibTest {};

TEST_F(MibModules, ScanNotesModulesByTheirFirstTwoTokens) {
    struct tcase {
        const char *file;
        std::string text;
        const char *noted; // null: not noted
    };
    const tcase cases[] = {
        {"plain", simple_module("VL-PLAIN"), "VL-PLAIN"},
        {"commented", "-- a comment first\n" + simple_module("VL-COMMENTED"), "VL-COMMENTED"},
        {"braced", "VL-BRACED { iso 5 } DEFINITIONS ::= BEGIN END\n", nullptr},
        {"notmib.txt", "just some text\n", nullptr},
        {"number", "42 DEFINITIONS\n", nullptr},
        {".hidden", simple_module("VL-HIDDEN"), nullptr},
        {"#backup", simple_module("VL-HASH-FIRST"), nullptr},
        {"backup~", simple_module("VL-TILDE"), nullptr},
        {"backup#", simple_module("VL-HASH-LAST"), nullptr},
    };
    for (const tcase &c : cases)
        module_file(c.file, c.text);
    module_file("subdir/VL-IN-SUBDIR", simple_module("VL-IN-SUBDIR"));
    EXPECT_EQ(2, add_mibdir(module_dir().c_str()));
    for (const tcase &c : cases) {
        if (!c.noted)
            continue;
        const int modid = varlune::mib::which_module(c.noted);
        ASSERT_NE(-1, modid) << c.noted;
        EXPECT_EQ(module_dir() + "/" + c.file, find_module(modid)->file);
        EXPECT_EQ(-1, find_module(modid)->import_count);
    }
    for (const char *name :
         {"VL-BRACED", "VL-HIDDEN", "VL-HASH-FIRST", "VL-TILDE", "VL-HASH-LAST", "VL-IN-SUBDIR"})
        EXPECT_EQ(-1, varlune::mib::which_module(name)) << name;
    EXPECT_EQ(-1, add_mibdir((module_dir() + "/nowhere").c_str()));
}

TEST_F(MibModules, IndexFilesRecordEachScannedDirectory) {
    vltest::TempDir second;
    second.write("VL-SECOND", simple_module("VL-SECOND"));
    module_file("first-file", simple_module("VL-FIRST"));
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    ASSERT_EQ(1, add_mibdir(second.path().c_str()));
    const std::string dir = persist_dir() + "/mib_indexes";
    EXPECT_EQ("DIR " + module_dir() + "\nVL-FIRST first-file\n", vltest::read_file(dir + "/0"));
    EXPECT_EQ("DIR " + second.path() + "\nVL-SECOND VL-SECOND\n", vltest::read_file(dir + "/1"));
#ifndef _WIN32 // Windows files and folders have no permission bits
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, ::stat((dir + "/0").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
#endif

    // After a restart each directory keeps its number, and a rescan
    // rewrites its file.
    shutdown_mib();
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR,
                          persist_dir().c_str());
    second.write("VL-THIRD", simple_module("VL-THIRD"));
    ASSERT_EQ(2, add_mibdir(second.path().c_str()));
    EXPECT_EQ("DIR " + second.path() + "\nVL-SECOND VL-SECOND\nVL-THIRD VL-THIRD\n",
              vltest::read_file(dir + "/1"));
    vltest::TempDir third;
    ASSERT_EQ(0, add_mibdir(third.path().c_str()));
    EXPECT_EQ("DIR " + third.path() + "\n", vltest::read_file(dir + "/2"));
}

TEST_F(MibModules, ImportsFromReplacedModulesGoWhereTheNamesMovedTo) {
    // Small stand-ins of the modules that the built-in table names.
    module_file("smi", simple_module("SNMPv2-SMI", "vlMib2 OBJECT IDENTIFIER ::= { iso 40 }\n"
                                                   "mib-2 OBJECT IDENTIFIER ::= { iso 41 }\n"));
    module_file("if", simple_module("IF-MIB", "IMPORTS mib-2 FROM SNMPv2-SMI;\n"
                                              "ifIndex OBJECT IDENTIFIER ::= { mib-2 2 }\n"));
    module_file("sys", simple_module("SNMPv2-MIB", "IMPORTS mib-2 FROM SNMPv2-SMI;\n"
                                                   "sysDescr OBJECT IDENTIFIER ::= { mib-2 1 }\n"));
    module_file("user",
                simple_module("VL-USER", "IMPORTS ifIndex, sysDescr, mib-2 FROM RFC1213-MIB;\n"
                                         "vlUsesIf OBJECT IDENTIFIER ::= { ifIndex 9 }\n"
                                         "vlUsesSys OBJECT IDENTIFIER ::= { sysDescr 9 }\n"));
    ASSERT_EQ(4, add_mibdir(module_dir().c_str()));
    warnings(1);
    LogCapture log;
    read_module("VL-USER");
    const mib_module *user = find_module(varlune::mib::which_module("VL-USER"));
    ASSERT_NE(nullptr, user);
    ASSERT_EQ(3, user->import_count);
    EXPECT_STREQ("ifIndex", user->imports[0].label);
    EXPECT_EQ(varlune::mib::which_module("IF-MIB"), user->imports[0].modid);
    EXPECT_EQ(varlune::mib::which_module("SNMPv2-MIB"), user->imports[1].modid);
    EXPECT_EQ(varlune::mib::which_module("SNMPv2-SMI"), user->imports[2].modid);
    EXPECT_EQ("1.41.2.9", oid_of(find_tree_node("vlUsesIf", -1)));
    EXPECT_EQ("1.41.1.9", oid_of(find_tree_node("vlUsesSys", -1)));
    const std::string file = module_dir() + "/user";
    EXPECT_EQ((std::vector<std::string>{
                  "Importing ifIndex from replacement module IF-MIB instead of RFC1213-MIB (" +
                      file + ")\n",
                  "Importing sysDescr from replacement module SNMPv2-MIB instead of RFC1213-MIB (" +
                      file + ")\n",
                  "Importing mib-2 from replacement module SNMPv2-SMI instead of RFC1213-MIB (" +
                      file + ")\n"}),
              log.texts());
}

TEST_F(MibModules, WholeModuleReplacementsAndOnesAddedAtRunTime) {
    module_file("smi", simple_module("SNMPv2-SMI", "vlFromSmi OBJECT IDENTIFIER ::= { iso 42 }\n"));
    module_file("new",
                simple_module("VL-NEW-NAME", "vlRenamed OBJECT IDENTIFIER ::= { iso 43 }\n"));
    ASSERT_EQ(2, add_mibdir(module_dir().c_str()));
    warnings(1);
    LogCapture log;
    // RFC1065-SMI goes to RFC1155-SMI, which goes to SNMPv2-SMI.
    read_module("RFC1065-SMI");
    EXPECT_NE(nullptr, find_tree_node("vlFromSmi", -1));
    EXPECT_EQ(1u, log.count("Loading replacement module RFC1155-SMI for RFC1065-SMI"));
    EXPECT_EQ(1u, log.count("Loading replacement module SNMPv2-SMI for RFC1155-SMI"));
    mib_module_replacement *row = add_module_replacement("VL-OLD-NAME", "VL-NEW-NAME", nullptr, 0);
    ASSERT_NE(nullptr, row);
    EXPECT_STREQ("VL-OLD-NAME", row->old_module);
    // A circle of added rows ends.
    ASSERT_NE(nullptr, add_module_replacement("VL-LOOP-A", "VL-LOOP-B", nullptr, 0));
    ASSERT_NE(nullptr, add_module_replacement("VL-LOOP-B", "VL-LOOP-A", nullptr, 0));
    read_module("VL-OLD-NAME");
    EXPECT_NE(nullptr, find_tree_node("vlRenamed", -1));
    read_module("VL-LOOP-A");
    // The rows added at run time go with the modules.
    shutdown_mib();
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR,
                          persist_dir().c_str());
    ASSERT_EQ(2, add_mibdir(module_dir().c_str()));
    log.clear();
    read_module("VL-OLD-NAME");
    EXPECT_EQ(nullptr, find_tree_node("vlRenamed", -1));
    EXPECT_EQ(1u, log.count("Cannot find module (VL-OLD-NAME)"));
}

TEST_F(MibModules, ModulesLoadOnceAndMissingOnesAreReportedOnce) {
    module_file("once", simple_module("VL-ONCE", "vlOnce OBJECT IDENTIFIER ::= { iso 44 }\n"));
    module_file("importer", simple_module("VL-IMPORTER", "IMPORTS vlX FROM VL-ABSENT;\n"));
    ASSERT_EQ(2, add_mibdir(module_dir().c_str()));
    EXPECT_EQ(MIB_MODULE_LOADED_OK, varlune::mib::read_module_internal("VL-ONCE"));
    EXPECT_EQ(MIB_MODULE_ALREADY_LOADED, varlune::mib::read_module_internal("VL-ONCE"));
    EXPECT_EQ(1, find_tree_node("vlOnce", -1)->module_count);
    EXPECT_EQ(MIB_MODULE_NOT_FOUND, varlune::mib::read_module_internal("VL-NOWHERE"));

    LogCapture log;
    read_module("VL-ABSENT");
    read_module("VL-ABSENT");
    read_module("VL-IMPORTER");
    EXPECT_EQ(1u, log.count("Cannot find module (VL-ABSENT): At line"));
    read_module("VL-OTHER-ABSENT");
    read_module("VL-ABSENT");
    EXPECT_EQ(2u, log.count("Cannot find module (VL-ABSENT): At line"));
    EXPECT_EQ(1u, log.count("Cannot find module (VL-OTHER-ABSENT): At line"));
}

TEST_F(MibModules, ReadMibNotesTheFileItIsGiven) {
    const std::string path = module_file(
        "some.file", simple_module("VL-BY-FILE", "vlByFile OBJECT IDENTIFIER ::= { iso 45 }\n"));
    const std::string text = module_file("text", "\"not a module\"\n");
    LogCapture log;
    EXPECT_EQ(tree_head, read_mib(path.c_str()));
    EXPECT_NE(nullptr, find_tree_node("vlByFile", -1));
    EXPECT_EQ(nullptr, read_mib(text.c_str()));
    EXPECT_EQ(1u, log.count("Failed to parse MIB file " + text + "\n"));
    EXPECT_EQ(nullptr, read_mib((module_dir() + "/missing").c_str()));
    EXPECT_EQ(1u, log.count(module_dir() + "/missing: No such file or directory"));
}

TEST_F(MibModules, ImportListsAreBounded) {
    std::string many = "IMPORTS";
    for (int i = 0; i <= 256; ++i)
        many += std::string(i ? "," : "") + " vlSym" + std::to_string(i);
    many += " FROM VL-SOMEWHERE;\nvlAfterImports OBJECT IDENTIFIER ::= { iso 46 }\n";
    module_file("many", simple_module("VL-MANY-IMPORTS", many));
    ASSERT_EQ(1, add_mibdir(module_dir().c_str()));
    LogCapture log;
    read_module("VL-MANY-IMPORTS");
    EXPECT_EQ(1u, log.count("Too many imported symbols (vlSym256): At line 2"));
    EXPECT_EQ(0u, log.count("Cannot find module"));
    EXPECT_NE(nullptr, find_tree_node("vlAfterImports", -1));
    EXPECT_EQ(varlune::mib::kRootCount,
              find_module(varlune::mib::which_module("VL-MANY-IMPORTS"))->import_count);
}

} // namespace
