// The configuration reader: directive registry, search path, the two
// passes, includes, sections, text lines and the reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>

#include "foundation/config_fixture.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using vltest_config::calls;
using vltest_config::count_of;
using vltest_config::record;

// The tests lean on the fixture for a type "t" with a normal-phase directive "rec", whose parser
// logs each call in calls() as token=value, and for a temporary tree under root. write_conf places
// a file in its conf directory and returns the full path.
class ReadConfigTest : public vltest_config::ConfigFixture {};

TEST_F(ReadConfigTest, ConfPathIsReadInOrderAndNothingElse) {
    const std::string d1 = root.path() + "/d1";
    const std::string d2 = root.path() + "/d2";
    root.write("d1/t.conf", "rec d1-conf\n");
    root.write("d1/t.local.conf", "rec d1-local\n");
    root.write("d2/t.conf", "rec d2-conf\n");
    // Neither the persistent directory nor HOME/.snmp may be read.
    root.write("persist/t.conf", "rec persist\n");
    root.write("persist/t.0.conf", "rec persist-0\n");
    root.write("home/.snmp/t.conf", "rec home\n");
    vltest::ScopedEnv h("HOME", (root.path() + "/home").c_str());
    // Setting this variable replaces the default search path as a whole. Directories are separated
    // by semicolons, and in each one t.conf is read before t.local.conf.
    vltest::ScopedEnv path("SNMPCONFPATH", (d1 + ";" + d2).c_str());

    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), 0);
    EXPECT_THAT(calls(), ElementsAre("rec=d1-conf", "rec=d1-local", "rec=d2-conf"));
}

TEST_F(ReadConfigTest, DefaultPathIsSearchPathHomeThenPersistentDirectory) {
    vltest::ScopedEnv h("HOME", (root.path() + "/home").c_str());
    vltest::ScopedEnv unset("SNMPCONFPATH", nullptr);
    const std::string prefix = VARLUNE_PREFIX_FOR_TESTS;
    // The persistent directory is not part of this string, although the reading below still visits
    // it after the listed directories.
    EXPECT_EQ(std::string(get_configuration_directory()), prefix + "/etc/snmp;" + prefix +
                                                              "/share/snmp;" + prefix + "/lib;" +
                                                              root.path() + "/home/.snmp");

    root.write("home/.snmp/t.conf", "rec home\n");
    root.write("persist/t.1.conf", "rec backup-1\n");
    root.write("persist/t.0.conf", "rec backup-0\n");
    root.write("persist/t.3.conf", "rec after-gap\n"); // t.2 is missing: not read
    root.write("persist/t.conf", "rec current\n");
    root.write("persist/t.local.conf", "rec local\n");
    // In the persistent directory the numbered files come first in rising order. The count stops
    // at the first missing number, so 0 and 1 are read and 3 is not, and then t.conf and
    // t.local.conf follow.
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), 0);
    EXPECT_THAT(calls(), ElementsAre("rec=home", "rec=backup-0", "rec=backup-1", "rec=current",
                                     "rec=local"));
}

TEST_F(ReadConfigTest, NumberedFilesOnlyInDirectoriesUnderThePersistentDirectory) {
    const struct {
        const char *dir;
        std::vector<std::string> expected;
    } cases[] = {
        {"persist", {"rec=n0", "rec=cur"}},
        {"persist/sub", {"rec=n0", "rec=cur"}}, // its name begins with the persistent one
        {"elsewhere", {"rec=cur"}},
    };
    // Files of earlier rounds stay on disk, but the path names one directory at a time, so they do
    // not mix. The log has to be cleared because it would otherwise add up over the rounds.
    for (const auto &c : cases) {
        calls().clear();
        root.write(std::string(c.dir) + "/t.0.conf", "rec n0\n");
        root.write(std::string(c.dir) + "/t.conf", "rec cur\n");
        // Naming the directory in the path does not by itself bring in t.0.conf. The reader also
        // wants it to be the persistent directory or one below it, so "elsewhere" gives just the
        // current file.
        vltest::ScopedEnv path("SNMPCONFPATH", (root.path() + "/" + c.dir).c_str());
        read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
        EXPECT_EQ(calls(), c.expected) << c.dir;
    }
}

TEST_F(ReadConfigTest, SwitchesAndMissingFilesGiveMinusOne) {
    // Has to run before write_conf, as finding no file at all is the case being checked.
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), -1); // no file yet
    write_conf("t.conf", "rec x\n");
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, nullptr), -1);
    // Each switch is put back to 0 before the next is tried, so that either one is shown to stop
    // the reading alone and the final reading can succeed.
    for (int which : {VARLUNE_DS_LIB_DONT_READ_CONFIGS, VARLUNE_DS_LIB_DISABLE_CONFIG_LOAD}) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, which, 1);
        EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), -1) << which;
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, which, 0);
    }
    // None of the refused readings ran a directive, although t.conf was there for the last three.
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), 0);
    EXPECT_THAT(calls(), ElementsAre("rec=x"));
}

TEST_F(ReadConfigTest, OneFileWithAGivenListOrType) {
    const std::string file = write_conf("one.conf", "rec x\n");
    EXPECT_EQ(
        config_read_file(file.c_str(), config_find_handler_list("t"), VARLUNE_CONFIG_PHASE_NORMAL),
        0);
    // Succeeds because the file was opened and read, yet logs nothing, as "rec" belongs to the
    // normal phase. That is why a single "rec=x" is expected at the end.
    EXPECT_EQ(config_read_file_of_type(file.c_str(), "t", VARLUNE_CONFIG_PHASE_PREMIB), 0);
    EXPECT_EQ(config_read_file_of_type(file.c_str(), "nosuch", VARLUNE_CONFIG_PHASE_NORMAL), -1);
    EXPECT_EQ(config_read_file(conf_file("absent.conf").c_str(), config_find_handler_list("t"),
                               VARLUNE_CONFIG_PHASE_NORMAL),
              -1);
    EXPECT_THAT(calls(), ElementsAre("rec=x"));
}

TEST_F(ReadConfigTest, UnknownTokenIsWarnedAboutInTheNormalPassOnly) {
    const std::string file = write_conf("t.conf", "# comment\nbogus 1\n");
    std::string premib, normal;
    {
        // Captures standard error, descriptor 2, while the object lives. The separate blocks keep
        // the output of the two passes apart.
        vltest::CaptureFd err(2);
        read_premib_configs();
        premib = err.text();
    }
    {
        vltest::CaptureFd err(2);
        read_configs();
        normal = err.text();
    }
    EXPECT_THAT(premib, Not(HasSubstr("Unknown token")));
    EXPECT_THAT(normal, HasSubstr(file + ": line 2: Warning: Unknown token: bogus.\n"));
    EXPECT_THAT(normal, Not(HasSubstr("error(s)"))); // a warning is not counted

    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_TOKEN_WARNINGS, 1);
    vltest::CaptureFd err(2);
    read_configs();
    EXPECT_THAT(err.text(), Not(HasSubstr("Unknown token")));
}

TEST_F(ReadConfigTest, MissingValueIsAnErrorInBothPassesWithTheCount) {
    const std::string file = write_conf("t.conf", "rec one\nrec\nrec   # only a comment\n");
    // Both passes must report exactly 2 errors. The second would say 4 if the count were not
    // started afresh for each pass.
    for (auto pass : {read_premib_configs, read_configs}) {
        vltest::CaptureFd err(2);
        pass();
        const std::string text = err.text();
        EXPECT_THAT(text, HasSubstr(file + ": line 2: Error: Blank line following rec token.\n"));
        EXPECT_THAT(text, HasSubstr(file + ": line 3: Error: Blank line following rec token.\n"));
        EXPECT_THAT(text, HasSubstr("varlune: 2 error(s) in config file(s)\n"));
    }
    EXPECT_THAT(calls(), ElementsAre("rec=one")); // "rec" is a normal-phase directive
}

TEST_F(ReadConfigTest, DirectivesRunInTheirOwnPhase) {
    register_prevarlune_mib_handler("t", "early", record, nullptr, nullptr);
    write_conf("t.conf", "early e\nrec r\n");
    read_premib_configs();
    EXPECT_THAT(calls(), ElementsAre("early=e"));
    calls().clear();
    read_configs();
    EXPECT_THAT(calls(), ElementsAre("rec=r"));
    calls().clear();
    // Unlike the two passes above, this reads the file once for both phases, so the directives run
    // in file order.
    read_config_with_type(conf_file("t.conf").c_str(), "t"); // either phase
    EXPECT_THAT(calls(), ElementsAre("early=e", "rec=r"));
}

TEST_F(ReadConfigTest, LinesAreTrimmedAndLookedUpWithoutCase) {
    register_config_handler("t", "Rec", record, nullptr, nullptr); // same token, other case
    // A value this long must arrive whole, which shows that lines are not cut at some fixed buffer
    // size.
    const std::string longword(100000, 'x');
    // The first line is just blanks and is skipped. A # at the start of a line hides it, but
    // inside the word a#b it is part of the value. The last line has no newline and must still be
    // read.
    write_conf("t.conf", "  \t\n   REC   spaced value  \t\n#rec hidden\nrec " + longword +
                             "\nrec a#b\nrec last-without-newline");
    read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
    // The earlier registered "rec" takes every spelling; the file's token
    // is what the parser is handed.
    EXPECT_THAT(calls(), ElementsAre("REC=spaced value", "rec=" + longword, "rec=a#b",
                                     "rec=last-without-newline"));
}

TEST_F(ReadConfigTest, IncludeDirectives) {
    // A relative name is looked up from the directory of the including file, here
    // conf/sub/rel.conf.
    write_conf("sub/rel.conf", "rec relative\n");
    const std::string absolute = root.write("abs.conf", "rec absolute\n");
    // Written with b before a, so that the expected a, b order comes from sorting and not from
    // creation. Hidden names, other suffixes and a bare ".conf" are passed over.
    root.write("dir/b.conf", "rec dir-b\n");
    root.write("dir/a.conf", "rec dir-a\n");
    root.write("dir/.hidden.conf", "rec hidden\n");
    root.write("dir/x.txt", "rec txt\n");
    root.write("dir/.conf", "rec too-short\n");
    write_conf("extra.conf", "rec search\n");
    write_conf("extra.local.conf", "rec search-local\n");
    // After the first letter the case of an include token does not matter, hence the mixed
    // spellings. includeSearch goes through the search path and also picks up extra.local.conf
    // beside the file it names.
    write_conf("t.conf", "includeFile sub/rel.conf\n"
                         "includefile " +
                             absolute +
                             "\n"
                             "includeDIR " +
                             root.path() +
                             "/dir\n"
                             "includeSearch extra.conf\n");
    read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
    EXPECT_THAT(calls(), ElementsAre("rec=relative", "rec=absolute", "rec=dir-a", "rec=dir-b",
                                     "rec=search", "rec=search-local"));
}

TEST_F(ReadConfigTest, IncludeFailuresAreReportedOutsideThePreMibPassOnly) {
    const std::string file = write_conf("t.conf", "include x.conf\n"
                                                  "includeFile missing.conf\n"
                                                  "includeDir " +
                                                      root.path() +
                                                      "/nodir\n"
                                                      "includeSearch nothing\n"
                                                      "includeFile\n"
                                                      "includeFile trailing.conf \n"
                                                      "IncludeFile capital\n");
#ifndef _WIN32
    // (Windows drops the blank from a file name itself: there the file
    // without it would be found.)
    write_conf("trailing.conf", "rec never\n");
#endif
    const std::string dir = root.path() + "/conf/";
    const std::vector<std::string> expected = {
        file + ": line 1: Warning: Ambiguous token 'include' - use 'includeSearch' (or "
               "'includeFile') instead.\n",
        file + ": line 2: Error: Included file '" + dir + "missing.conf' not found.\n",
        file + ": line 3: Error: Can't open include dir '" + root.path() + "/nodir'.\n",
        file + ": line 4: Error: Included config 'nothing' not found.\n",
        file + ": line 5: Error: Blank line following includeFile token.\n",
        // The blank after the name is part of it.
        file + ": line 6: Error: Included file '" + dir + "trailing.conf ' not found.\n",
        // Only a lower-case i makes an include directive.
        file + ": line 7: Warning: Unknown token: IncludeFile.\n",
        "varlune: 5 error(s) in config file(s)\n"};
    {
        // The same file goes through the pre-MIB pass first, where none of these messages may
        // appear, not even the closing count.
        vltest::CaptureFd err(2);
        read_premib_configs();
        const std::string text = err.text();
        for (const std::string &line : expected)
            EXPECT_THAT(text, Not(HasSubstr(line)));
    }
    vltest::CaptureFd err(2);
    read_configs();
    const std::string text = err.text();
    for (const std::string &line : expected)
        EXPECT_THAT(text, HasSubstr(line));
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(ReadConfigTest, SelfIncludeStopsBelowSixteenNestedLevels) {
    // The file includes itself, so the nesting ends nowhere but at the reader's own limit. The
    // "rec" line ahead of the include logs one call for each level entered.
    const std::string file = write_conf("t.conf", "rec level\nincludeFile t.conf\n");
    const std::string depth = file + ": line 2: Error: nested include depth > 16\n\n";
    const std::string missing = file + ": line 2: Error: Included file '" + file + "' not found.\n";
    {
        vltest::CaptureFd err(2);
        read_premib_configs();
        const std::string text = err.text();
        // Hitting the depth limit is reported even in the pre-MIB pass, unlike the "not found"
        // message, which that pass keeps back.
        EXPECT_EQ(count_of(text, depth), 1u);
        EXPECT_EQ(count_of(text, missing), 0u);
    }
    vltest::CaptureFd err(2);
    read_configs();
    const std::string text = err.text();
    EXPECT_EQ(calls().size(), 17u); // the top level and 16 nested levels
    EXPECT_EQ(count_of(text, depth), 1u);
    // Just the innermost include fails, so both messages appear once. The 16 levels above it count
    // their own include as found.
    EXPECT_EQ(count_of(text, missing), 1u);
}

TEST_F(ReadConfigTest, AtMost4096FilesAreIncludedBelowOneTopLevelFile) {
    // One file more than the limit, so exactly one include has to be refused.
    for (int i = 0; i < VARLUNE_CONFIG_MAX_FILES + 1; ++i) {
        char name[32];
        // The zero-padded number keeps the names of equal length and in sorted order, and the
        // longest fits the buffer easily.
        snprintf(name, sizeof name, "many/f%05d.conf", i);
        root.write(name, "rec x\n");
    }
    const std::string file = write_conf("t.conf", "includeDir " + root.path() + "/many\n");
    vltest::CaptureFd err(2);
    read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
    EXPECT_EQ(calls().size(), static_cast<size_t>(VARLUNE_CONFIG_MAX_FILES));
    // The report names the includeDir line of t.conf, not one of the included files.
    EXPECT_THAT(err.text(),
                HasSubstr(file + ": line 1: Error: maximum conf file count (4096) exceeded\n"));
}

TEST_F(ReadConfigTest, SectionsSwitchTheDirectives) {
    // "defaultPort" exists under type "snmp" and not under "t", so a call to it shows which type
    // was in force at that line.
    register_config_handler("snmp", "defaultPort", record, nullptr, nullptr);
    write_conf("inc.conf", "defaultPort from-include\n");
    const std::string file = write_conf("t.conf", "[snmp] defaultPort one-line\n"
                                                  "rec back-to-t\n"
                                                  "[nosuch]\n"
                                                  "[snmp\n"
                                                  "[snmp]\n"
                                                  "defaultPort switched\n"
                                                  "includeFile inc.conf\n"
                                                  "rec unknown-now\n");
    vltest::CaptureFd err(2);
    read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
    EXPECT_THAT(calls(), ElementsAre("defaultPort=one-line", "rec=back-to-t",
                                     "defaultPort=switched", "defaultPort=from-include"));
    const std::string text = err.text();
    EXPECT_THAT(text, HasSubstr(file + ": line 3: Error: No handlers regestered for type nosuch."));
    EXPECT_THAT(text, HasSubstr(file + ": line 4: Error: no matching ']' for type snmp."));
    EXPECT_THAT(text, HasSubstr(file + ": line 8: Warning: Unknown token: rec."));
}

TEST_F(ReadConfigTest, TextLinesTakeTheirValueAfterTheToken) {
    register_config_handler("snmp", "defaultPort", record, nullptr, nullptr);
    // A line without a section is looked up in every type, while [t] limits it to one. The token
    // ends at a blank or at =, so in "defaultPort = 163" the blank ends it and the = stays in the
    // value. A missing value runs the parser with an empty one, whereas in a file it is an error.
    const struct {
        const char *line;
        const char *expected;
    } cases[] = {
        {"defaultPort=161", "defaultPort=161"},
        {"defaultPort 162", "defaultPort=162"},
        {"defaultPort = 163", "defaultPort== 163"}, // the parser gets "= 163"
        {"defaultPort", "defaultPort="},
        {"\tdefaultport 164  ", "defaultport=164"},
        {"[t] rec in-section", "rec=in-section"},
        {"rec first-type-that-has-it", "rec=first-type-that-has-it"},
    };
    for (const auto &c : cases) {
        calls().clear();
        EXPECT_EQ(snmp_config(c.line, VARLUNE_CONFIG_PHASE_NORMAL), 0) << c.line;
        EXPECT_THAT(calls(), ElementsAre(c.expected)) << c.line;
    }
}

TEST_F(ReadConfigTest, TextLineFailures) {
    const struct {
        const char *line;
        const char *message;
    } cases[] = {
        {nullptr, "(null): line 0: Error: snmp_config() called with a null string.\n"},
        {" = ", "(null): line 0: Warning: Wrong format:  = \n"},
        {"[t rec x", "(null): line 0: Error: no matching ']' for type t.\n"},
        {"[zz] rec x", "(null): line 0: Error: No handlers regestered for type zz.\n"},
        {"[t]", "(null): line 0: Warning: Wrong format: [t]\n"},
        {"nosuch 1", "(null): line 0: Warning: Unknown token: nosuch.\n"},
        {"[t] defaultPort 1", "(null): line 0: Warning: Unknown token: defaultPort.\n"},
    };
    // Registered under "snmp", so "[t] defaultPort 1" shows that a named section is not widened to
    // other types when it lacks the token.
    register_config_handler("snmp", "defaultPort", record, nullptr, nullptr);
    for (const auto &c : cases) {
        vltest::CaptureFd err(2);
        EXPECT_EQ(snmp_config(c.line, VARLUNE_CONFIG_PHASE_NORMAL), -1);
        EXPECT_EQ(err.text(), c.message);
    }
    EXPECT_THAT(calls(), IsEmpty());
    // The pre-MIB pass stays quiet about tokens it does not know.
    vltest::CaptureFd err(2);
    EXPECT_EQ(snmp_config("nosuch 1", VARLUNE_CONFIG_PHASE_PREMIB), 0);
    EXPECT_EQ(err.text(), "");
}

TEST_F(ReadConfigTest, RememberedLinesFollowTheFilesInBothPasses) {
    register_prevarlune_mib_handler("t", "early", record, nullptr, nullptr);
    write_conf("t.conf", "rec from-file\n");
    varlune_config_remember("rec remembered");
    // The line is stored and not run, which the single "early=given" after the pre-MIB pass
    // confirms.
    EXPECT_EQ(varlune_config("early given"), 0); // the normal pass has not run
    read_premib_configs();
    EXPECT_THAT(calls(), ElementsAre("early=given"));
    calls().clear();
    // The remembered "rec" line outlived the pre-MIB pass, where its phase did not match, and runs
    // now, after the file.
    read_configs();
    EXPECT_THAT(calls(), ElementsAre("rec=from-file", "rec=remembered"));
    // This flag records that the normal pass has run; from here on varlune_config applies a line
    // at once.
    EXPECT_EQ(varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HAVE_READ_CONFIG), 1);

    // After the normal pass a line is applied at once, and again by the
    // next normal pass; the earlier lines are gone.
    calls().clear();
    EXPECT_EQ(varlune_config("rec late"), 0);
    EXPECT_THAT(calls(), ElementsAre("rec=late"));
    calls().clear();
    read_configs();
    EXPECT_THAT(calls(), ElementsAre("rec=from-file", "rec=late"));
}

// Writes to the same log as the directives, so that one comparison shows the order of callbacks
// and directives together.
int callback_log(int, int minor, void *, void *) {
    calls().push_back("callback " + std::to_string(minor));
    return 0;
}

TEST_F(ReadConfigTest, PassesFireTheirCallbacksAndReadOptionalFiles) {
    for (int minor : {SNMP_CALLBACK_PRE_PREMIB_READ_CONFIG, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG,
                      SNMP_CALLBACK_PRE_READ_CONFIG, SNMP_CALLBACK_POST_READ_CONFIG})
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, minor, callback_log, nullptr);
    write_conf("t.conf", "rec standard\n");
    const std::string opt = root.write("opt.conf", "rec optional\n");
    const std::string missing = root.path() + "/missing.conf";
    // The option is a comma-separated list of files read besides the standard ones. They come
    // after those by default, and before them when the list starts with a minus sign.
    for (const auto &[list, expected] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {opt + "," + missing, {"callback 7", "rec=standard", "rec=optional", "callback 0"}},
             {"-" + opt, {"callback 7", "rec=optional", "rec=standard", "callback 0"}}}) {
        calls().clear();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OPTIONALCONFIG, list.c_str());
        vltest::CaptureFd err(2);
        read_configs();
        EXPECT_EQ(calls(), expected) << list;
        // The missing file is named in the first list alone. It is reported, but it does not stop
        // the files around it or the closing callback.
        if (list[0] != '-') {
            EXPECT_THAT(err.text(), HasSubstr(missing + ": No such file or directory"));
        }
    }
    calls().clear();
    read_premib_configs();
    // The option still names opt.conf here, but its "rec" is a normal-phase directive, so the two
    // callbacks are the whole log.
    EXPECT_THAT(calls(), ElementsAre("callback 8", "callback 3"));
    // The registrations are not tied to this test's scope, so they are removed here; otherwise
    // later passes would go on logging through callback_log.
    for (int minor : {SNMP_CALLBACK_PRE_PREMIB_READ_CONFIG, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG,
                      SNMP_CALLBACK_PRE_READ_CONFIG, SNMP_CALLBACK_POST_READ_CONFIG})
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, minor, callback_log, nullptr, 0);
}

// A release function takes no arguments, so the calls are counted in a global, which the test
// resets before use.
int releases = 0;
void count_release() {
    ++releases;
}

TEST_F(ReadConfigTest, RegistrationByTypeListsAndRelease) {
    releases = 0;
    // One call registers the directive under several types, split at the colons. The empty middle
    // part stands for the program's own type, "t", and the handler returned is the one for the
    // last part, "b".
    config_token_handler *h =
        register_config_handler("a::b", "dir", record, count_release, "first help");
    ASSERT_NE(h, nullptr);
    for (const char *type : {"a", "t", "b"})
        EXPECT_NE(config_find_handler_list(type), nullptr) << type;
    EXPECT_EQ(config_find_handler_list("b"), h);       // the last part's directive
    EXPECT_EQ(config_find_handler_list("A"), nullptr); // type names keep their case

    // Registering again replaces the functions but keeps phase and help.
    config_token_handler *again =
        register_prevarlune_mib_handler("b", "dir", record, nullptr, "other help");
    // The existing record is updated in place, so h stays valid and shows the changes below.
    EXPECT_EQ(again, h);
    EXPECT_EQ(h->phase, VARLUNE_CONFIG_PHASE_NORMAL);
    EXPECT_STREQ(h->help, "first help");
    EXPECT_EQ(h->release, nullptr);

    free_config(); // "a" and "t" still have the release function
    // The release functions run, but the handlers stay registered, as the removals below still
    // find them. "b" adds nothing because its function was just replaced by null.
    EXPECT_EQ(releases, 2);
    unregister_config_handler("a", "DIR"); // tokens are removed by exact name
    // Lines in a file match a directive in any case, but removal does not, so "DIR" leaves the
    // handler and the count alone.
    EXPECT_EQ(releases, 2);
    unregister_config_handler("a", "dir");
    // Removal runs the release function once more. "dir" was the one directive under "a", so the
    // type goes with it.
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(config_find_handler_list("a"), nullptr);
    // Works on the program's own type, so it removes the "dir" that the empty part of "a::b" put
    // under "t".
    unregister_app_config_handler("dir");
    EXPECT_EQ(releases, 4);
    free_all_config_handlers();
    EXPECT_EQ(config_find_handler_list("t"), nullptr);
}

TEST_F(ReadConfigTest, ReportsCarryTheLocationAndCountErrors) {
    vltest::CaptureFd err(2);
    // The result is the running error count. The test compares against this first value and not
    // against a fixed number, so errors reported earlier do not matter.
    const int first = varlune_config_error("first %d", 1);
    config_perror("second");
    config_pwarn("careful");
    EXPECT_EQ(varlune_config_error("%s", "third"), first + 2); // warnings are not counted
    EXPECT_EQ(err.text(), "(null): line 0: Error: first 1\n"
                          "(null): line 0: Error: second\n"
                          "(null): line 0: Warning: careful\n"
                          "(null): line 0: Error: third\n");
}

// Reports its own value as the error, so each message pairs a known word with the location the
// reader holds at that moment.
void report_from_parser(const char *, char *value) {
    config_perror(value);
}

TEST_F(ReadConfigTest, ParserReportsNameTheLineBeingRead) {
    register_config_handler("t", "bad", report_from_parser, nullptr, nullptr);
    write_conf("inc.conf", "\nbad inner\n");
    const std::string file = write_conf("t.conf", "bad outer\nincludeFile inc.conf\nbad again\n");
    vltest::CaptureFd err(2);
    read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t");
    // The third message must name t.conf again, which shows that the outer file and line are
    // restored when the include ends.
    EXPECT_EQ(err.text(), file + ": line 1: Error: outer\n" + conf_file("inc.conf") +
                              ": line 2: Error: inner\n" + file + ": line 3: Error: again\n");
}

// Stands in for a directive that runs out of memory; the exception must not leave the entry
// function the test called.
[[noreturn]] void parser_out_of_memory(const char *, char *) {
    throw std::bad_alloc();
}

// A directive whose work runs out of memory ends the reading at the entry
// the program called, with that entry's failure result; the reader is left
// as it was, so the next reading and report find it sound.
TEST_F(ReadConfigTest, FailureInsideAParserStopsAtTheEntryCalled) {
    register_config_handler("t", "boom", parser_out_of_memory, nullptr, nullptr);
    write_conf("inc.conf", "rec inner\nboom here\nrec skipped\n");
    write_conf("t.conf", "rec before\nincludeFile inc.conf\nrec after\n");
    EXPECT_EQ(read_configs(), SNMPERR_GENERR);
    // Neither "rec skipped" in the included file nor "rec after" in the outer one has run: the
    // failure gives up the whole reading, not just the innermost file.
    EXPECT_THAT(calls(), ElementsAre("rec=before", "rec=inner"));
    EXPECT_EQ(snmp_config("boom now", VARLUNE_CONFIG_PHASE_NORMAL), -1);
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), -1);
    {
        vltest::CaptureFd err(2);
        // Checks that the location was cleared on the way out. A reader that still held inc.conf
        // would name that file and line here.
        config_perror("outside");
        EXPECT_EQ(err.text(), "(null): line 0: Error: outside\n");
    }

    // The next reading starts afresh.
    calls().clear();
    // The same file without the failing directive. The complete log afterwards shows that no
    // nesting or section was left over from the readings that broke off.
    write_conf("inc.conf", "rec inner\n");
    EXPECT_EQ(read_type_config_files(VARLUNE_CONFIG_PHASE_NORMAL, "t"), 0);
    EXPECT_THAT(calls(), ElementsAre("rec=before", "rec=inner", "rec=after"));
}

TEST_F(ReadConfigTest, UsageListsDirectivesWithHelp) {
    // Registered without help text, so the plain listing below leaves it out, while the one made
    // with debugging on shows it as [NO HELP].
    register_prevarlune_mib_handler("t", "quiet", record, nullptr, nullptr);
    register_config_handler("u", "other", record, nullptr, "N");
    {
        vltest::CaptureFd err(2);
        read_config_print_usage("> ");
        // The prefix is printed once before a type's heading and twice before each directive,
        // which sets the directives in. Type "u" appears although it has no files.
        EXPECT_EQ(err.text(), "> In t.conf and t.local.conf:\n"
                              "> > rec                      value to record\n"
                              "> In u.conf and u.local.conf:\n"
                              "> > other                    N\n");
    }
    snmp_set_do_debugging(1);
    debug_register_tokens("read_config_usage");
    vltest::CaptureFd err(2);
    // A null prefix is accepted. Debugging for this token has to be on first, as it is what brings
    // the directives without help into the list.
    read_config_print_usage(nullptr);
    EXPECT_THAT(err.text(), HasSubstr("quiet                    [NO HELP]\n"));
    EXPECT_THAT(err.text(), HasSubstr("read_config_usage: *"));
}

TEST_F(ReadConfigTest, SecretsAreMaskedInDebugLines) {
    register_config_handler("t", "createUser", record, nullptr, nullptr);
    register_config_handler("t", "defAuthPassphrase", record, nullptr, nullptr);
    // Each secret contains the word "sesame", so a single search of the output covers both the
    // file lines and the remembered line.
    write_conf("t.conf", "createUser bob MD5 sesame-file\ndefAuthPassphrase sesame-pass\n"
                         "rec visible\n");
    varlune_config_remember("createUser eve MD5 sesame-memory");
    snmp_set_do_debugging(1);
    // Two debug tokens are needed: between them they cover the lines as they are examined and the
    // calls to the parsers, and both places print values.
    debug_register_tokens("read_config,9:read_config:line");
    vltest::CaptureFd err(2);
    read_configs();
    const std::string text = err.text();
    EXPECT_THAT(text, Not(HasSubstr("sesame")));
    EXPECT_THAT(text, HasSubstr("examining: createUser ****"));
    EXPECT_THAT(text, HasSubstr("Calling it: defAuthPassphrase / ****"));
    EXPECT_THAT(text, HasSubstr("processing memory: createUser ****"));
    // A directive that carries no secret keeps its value in the trace, so masking goes by
    // directive and does not blank out everything.
    EXPECT_THAT(text, HasSubstr("Calling it: rec / visible"));
    // Masking touches the debug text alone. The parsers must still be handed the full values.
    EXPECT_THAT(calls(),
                ElementsAre("createUser=bob MD5 sesame-file", "defAuthPassphrase=sesame-pass",
                            "rec=visible", "createUser=eve MD5 sesame-memory"));
}

} // namespace
