// The system group: defaults from the host, directives and persistent
// lines, SETs stored through the persistent file, and values that would
// plant a directive there refused.
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"
#include "registry.h"

namespace {

using namespace vlagent;

Oid sys(oid column) {
    return {1, 3, 6, 1, 2, 1, 1, column, 0};
}

class SystemMib : public AgentTest {
  protected:
    std::string conf_ = conf_dir_ + "/" + kApp + ".conf";
    std::string persistent_ = persist_dir_ + "/" + kApp + ".conf";
    // A registry of the test's own, so that the host's registered owner
    // stays out of it.
    std::string registry_ = dir_.path() + "/registry";
    vltest::ScopedEnv registry_env_{"VARLUNE_REGISTRY_DIR", registry_.c_str()};

    // Writes the files, then starts the module and reads them as the agent
    // does at start-up.
    void start(const std::string &conf = "", const std::string &persistent = "") {
        dir_.write("conf/" + std::string(kApp) + ".conf", conf);
        dir_.write("persist/" + std::string(kApp) + ".conf", persistent);
        init_system_mib();
        read_configs();
    }
    void store() { snmp_store(kApp); }
};

TEST_F(SystemMib, DefaultsComeFromTheHost) {
    start();
    struct utsname uts {};
    ASSERT_EQ(uname(&uts), 0);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);

    const Answer a = get({sys(1), sys(2), sys(3), sys(4), sys(5), sys(6), sys(7)});
    ASSERT_EQ(a.errstat, 0);
    ASSERT_EQ(a.vbs.size(), 7u);
    EXPECT_EQ(as_text(a.vbs[0].value), std::string("Linux ") + uts.nodename + " " + uts.release +
                                           " " + uts.version + " " + uts.machine);
    EXPECT_EQ(a.vbs[1].value.type, ASN_OBJECT_ID);
    EXPECT_EQ(as_oid(a.vbs[1].value), (Oid{1, 3, 6, 1, 4, 1, 8072, 3, 2, 13}));
    EXPECT_EQ(a.vbs[2].value.type, ASN_TIMETICKS);
    EXPECT_EQ(as_text(a.vbs[3].value), "unknown");
    EXPECT_EQ(as_text(a.vbs[4].value), host);
    EXPECT_EQ(as_text(a.vbs[5].value), "unknown");
    // No sysservices directive: no instance, and a walk passes over it.
    EXPECT_EQ(a.vbs[6].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(walk({1, 3, 6, 1, 2, 1, 1}),
              (std::vector<Oid>{sys(1), sys(2), sys(3), sys(4), sys(5), sys(6)}));
}

TEST_F(SystemMib, ContactDefaultsToTheRegisteredOwner) {
    const std::string owner = "Ada Lovelace" + std::string(300, '!');
    ASSERT_TRUE(vl_registry_set(vl_registry_hive::local_machine,
                                "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                "RegisteredOwner", owner));
    start();
    const Answer a = get({sys(4)});
    ASSERT_EQ(a.vbs.size(), 1u);
    // Read as 256 bytes: the text is cut to 255.
    EXPECT_EQ(as_text(a.vbs[0].value), owner.substr(0, 255));
}

TEST_F(SystemMib, DirectivesSetTheValues) {
    start("sysdescr a test host\nsysservices 76\nsysobjectid 1.3.6.1.4.1.99990.7\n"
          "syslocation rack 4\n");
    const Answer a = get({sys(1), sys(2), sys(6), sys(7)});
    ASSERT_EQ(a.vbs.size(), 4u);
    EXPECT_EQ(as_text(a.vbs[0].value), "a test host");
    EXPECT_EQ(as_oid(a.vbs[1].value), (Oid{1, 3, 6, 1, 4, 1, 99990, 7}));
    EXPECT_EQ(as_text(a.vbs[2].value), "rack 4");
    EXPECT_EQ(a.vbs[3].value.type, ASN_INTEGER);
    EXPECT_EQ(as_int(a.vbs[3].value), 76);
}

TEST_F(SystemMib, ConfiguredContactIsReadOnly) {
    snmp_enable_stderrlog();
    vltest::CaptureFd err(2);
    start("syscontact admin@example\n", "psyscontact ops\n");
    const std::string log = err.text();
    EXPECT_NE(log.find("ignoring attempted override of read-only sysContact.0"), std::string::npos)
        << log;
    EXPECT_EQ(as_text(get({sys(4)}).vbs.at(0).value), "admin@example");
    const Answer a = set({{sys(4), text("someone else")}});
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_text(get({sys(4)}).vbs.at(0).value), "admin@example");
}

TEST_F(SystemMib, PersistentLinesAndSetsAreStored) {
    start("", "psyslocation lab 2\n");
    EXPECT_EQ(as_text(get({sys(6)}).vbs.at(0).value), "lab 2");
    const Answer a = set({{sys(4), text("ops")}, {sys(5), text("node-7")}});
    ASSERT_EQ(a.errstat, 0);
    store();
    const std::string stored = vltest::read_file(persistent_);
    EXPECT_NE(stored.find("\npsyscontact ops\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\npsysname node-7\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("\npsyslocation lab 2\n"), std::string::npos) << stored;
}

// Whatever a SET took comes back octet for octet after a restart: the
// persistent line keeps blanks at either end, an empty text and the
// characters the line reader treats specially; plain text stays plain.
TEST_F(SystemMib, SetValuesReadBackAfterARestart) {
    struct Case {
        std::string value;
        const char *line; // the persistent line, when it is checked
    };
    const Case cases[] = {
        {" a ", "psyscontact \" a \"\n"},
        {"", "psyscontact 0x\n"},
        {"\"", nullptr},
        {"\\", nullptr},
        {"'quoted'", nullptr},
        {"#1 on call", nullptr},
        {"0x41", nullptr},
        {"ends with a blank ", nullptr},
        {"ops@example.org \"24/7\"", "psyscontact ops@example.org \"24/7\"\n"},
        {"a\\b", "psyscontact a\\b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        start();
        ASSERT_EQ(set({{sys(4), text(c.value)}}).errstat, 0);
        store();
        const std::string stored = vltest::read_file(persistent_);
        if (c.line) {
            EXPECT_NE(stored.find(std::string("\n") + c.line), std::string::npos) << stored;
        }
        start("", stored);
        EXPECT_EQ(as_text(get({sys(4)}).vbs.at(0).value), c.value);
    }
    // Files written before the saved form read as they always did.
    start("", "psyscontact plain text\npsysname 'node'\n");
    EXPECT_EQ(as_text(get({sys(4)}).vbs.at(0).value), "plain text");
    EXPECT_EQ(as_text(get({sys(5)}).vbs.at(0).value), "'node'");
}

TEST_F(SystemMib, ControlCharactersAreRefused) {
    start();
    struct Case {
        const char *what;
        std::string value;
    };
    const Case cases[] = {
        {"line feed", "x\nrwcommunity y"},
        {"carriage return", "x\rrwcommunity y"},
        {"tab", "x\ty"},
        {"escape", "x\x1b[2J"},
        {"delete", "x\x7f"},
    };
    for (oid column : {4u, 5u, 6u}) {
        const std::string before = as_text(get({sys(column)}).vbs.at(0).value);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in column " + std::to_string(column));
            const Answer a = set({{sys(column), text(c.value)}});
            ASSERT_TRUE(a.answered);
            EXPECT_EQ(a.errstat, SNMP_ERR_WRONGVALUE);
            EXPECT_EQ(a.errindex, 1);
            EXPECT_EQ(as_text(get({sys(column)}).vbs.at(0).value), before);
        }
    }
    store();
    const std::string stored = vltest::read_file(persistent_);
    EXPECT_EQ(stored.find("rwcommunity"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("psys"), std::string::npos) << stored;
}

} // namespace
