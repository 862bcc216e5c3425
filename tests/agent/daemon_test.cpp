// The agent's start-up chunks: which modules the -I lists let start, the
// start-up modules skipped in the subagent role, the uptime's 32-bit wrap,
// and the daemon's exit status when its select loop fails.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/snmp_api.h>

#include "agent_daemon.h"
#include "mib_modules_internal.h"
#include "test_support.h"

namespace {

// Walks the module table by index, so the result is in table order whatever order a list named the
// modules in: "snmp_mib:sysORTable" still gives sysORTable, then snmp_mib. The tests compare it by
// plain vector equality and depend on that.
std::vector<std::string> allowed_modules() {
    std::vector<std::string> names;
    for (size_t i = 0; i < varlune::agent::module_table_size(); ++i)
        if (mib_module_should_init(varlune::agent::module_table_name(i)) == 1)
            names.emplace_back(varlune::agent::module_table_name(i));
    return names;
}

// A case is checked in one of two ways. A non-empty expected must equal the allowed modules, order
// included, and excluded is then not looked at. With an empty expected the check goes by excluded
// alone, so a case where no module may start can't be written here.
struct list_case {
    const char *what;
    std::vector<const char *> lists;
    std::vector<std::string> expected; // empty: every module but the excluded
    std::vector<std::string> excluded;
};

class ModuleList : public ::testing::TestWithParam<list_case> {
  protected:
    // The lists live outside the fixture and outlast a test. They are reset on both sides so that
    // an entry left by one case can't decide the result of the next.
    void SetUp() override { varlune::agent::reset_module_lists_for_tests(); }
    void TearDown() override { varlune::agent::reset_module_lists_for_tests(); }
};

TEST_P(ModuleList, AllowsWhatTheListsSay) {
    const list_case &c = GetParam();
    for (const char *l : c.lists)
        mib_init_list_add(l);
    const auto allowed = allowed_modules();
    if (!c.expected.empty()) {
        EXPECT_EQ(allowed, c.expected) << c.what;
        return;
    }
    // The size and the missing names together show that nothing else was dropped. For "!snmp_mib
    // tcp" that is 60 - 2 = 58 modules with neither name among them; with no lists all 60 must be
    // allowed.
    EXPECT_EQ(allowed.size(), varlune::agent::module_table_size() - c.excluded.size()) << c.what;
    for (const auto &name : c.excluded)
        EXPECT_EQ(std::count(allowed.begin(), allowed.end(), name), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(
    IncludeExclude, ModuleList,
    ::testing::Values(
        list_case{"include list", {"sysORTable,snmp_mib"}, {"sysORTable", "snmp_mib"}, {}},
        list_case{
            "include list in chunks", {"snmp_mib:sysORTable"}, {"sysORTable", "snmp_mib"}, {}},
        list_case{"exclude list", {"-snmp_mib"}, {}, {"snmp_mib"}},
        list_case{"exclude with '!' and spaces", {"!snmp_mib tcp"}, {}, {"snmp_mib", "tcp"}},
        list_case{"include list decides over the exclude list",
                  {"-sysORTable", "sysORTable,snmp_mib"},
                  {"sysORTable", "snmp_mib"},
                  {}},
        list_case{"no lists", {}, {}, {}}));

// The agent's 59 modules and its notification log, which the daemon runs
// after the target counters.
TEST(ModuleTable, HoldsEveryModuleOnceSystemFirst) {
    // Fatal on a mismatch, because the lookups below go up to index 59 and need a table of that
    // size.
    ASSERT_EQ(varlune::agent::module_table_size(), 60u);
    EXPECT_STREQ(varlune::agent::module_table_name(0), "system_mib");
    EXPECT_STREQ(varlune::agent::module_table_name(59), "qelDemoPublic");
    std::vector<std::string> names;
    for (size_t i = 0; i < 60; ++i)
        names.emplace_back(varlune::agent::module_table_name(i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// The start-up order of every module, and the shut-down order of the four
// that have one, as the include list's debug lines show them.
TEST(ModuleTable, StartsAndShutsDownInTheDocumentedOrder) {
    const std::vector<std::string> documented = {"system_mib",
                                                 "sysORTable",
                                                 "at",
                                                 "interfaces",
                                                 "tcp",
                                                 "tcpTable",
                                                 "icmp",
                                                 "ip",
                                                 "udp",
                                                 "udpTable",
                                                 "var_route",
                                                 "snmp_mib",
                                                 "vacm_vars",
                                                 "setSerialNo",
                                                 "proc",
                                                 "versioninfo",
                                                 "pass",
                                                 "pass_persist",
                                                 "dlmod",
                                                 "loadave",
                                                 "extensible",
                                                 "extend",
                                                 "errormib",
                                                 "file",
                                                 "proxy",
                                                 "snmpEngine",
                                                 "snmpMPDStats",
                                                 "usmStats",
                                                 "usmUser",
                                                 "snmpNotifyTable",
                                                 "snmpNotifyFilterTable",
                                                 "snmpNotifyFilterProfileTable",
                                                 "snmpTargetAddrEntry",
                                                 "snmpTargetParamsEntry",
                                                 "target_counters",
                                                 "notification_log",
                                                 "vlTransactionTable",
                                                 "vlModuleTable",
                                                 "vlDebug",
                                                 "vlCache",
                                                 "vlLogging",
                                                 "override",
                                                 "mteTrigger",
                                                 "mteTriggerConf",
                                                 "mteTriggerTable",
                                                 "mteTriggerDeltaTable",
                                                 "mteTriggerExistenceTable",
                                                 "mteTriggerBooleanTable",
                                                 "mteTriggerThresholdTable",
                                                 "mteObjects",
                                                 "mteObjectsConf",
                                                 "mteObjectsTable",
                                                 "mteEvent",
                                                 "mteEventConf",
                                                 "mteEventTable",
                                                 "mteEventNotificationTable",
                                                 "mteEventSetTable",
                                                 "vacm_context",
                                                 "example",
                                                 "qelDemoPublic"};
    std::vector<std::string> names;
    for (size_t i = 0; i < varlune::agent::module_table_size(); ++i)
        names.emplace_back(varlune::agent::module_table_name(i));
    EXPECT_EQ(names, documented);

    varlune::agent::reset_module_lists_for_tests();
    // Names four modules out of table order, with a comma, a space and a colon between them. The
    // start order expected below is the table's (indexes 17, 18, 24 and 30), so the list chooses
    // modules but doesn't order them.
    mib_init_list_add("dlmod,snmpNotifyFilterTable proxy:pass_persist");
    snmp_enable_stderrlog();
    debug_register_tokens("mib_init");
    snmp_set_do_debugging(1);
    std::string text;
    {
        // The debug lines go to descriptor 2, so logging and debugging are on before the capture
        // starts, and the text is taken while the capture object still exists. Start-up and
        // shut-down share one capture, which keeps their lines in order of time.
        vltest::CaptureFd err(2);
        init_mib_modules();
        varlune::agent::shutdown_mib_modules_for_tests();
        text = err.text();
    }
    snmp_set_do_debugging(0);
    snmp_disable_stderrlog();
    varlune::agent::reset_module_lists_for_tests();
    std::vector<std::string> run;
    const std::string mark = "initializing: ";
    // Takes what stands between the mark and the end of its line. With the mark at 10 and the
    // newline at 29 the length is 29 - 10 - 14 = 5, as for "dlmod". A last line without a newline
    // gives a huge length, which substr cuts at the end of the text.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        run.push_back(text.substr(at + mark.size(), text.find('\n', at) - at - mark.size()));
    // The shut-down lines carry the same mark, so four modules give eight names: four for the
    // start in table order, then four for the shut-down. The second half isn't the first one
    // reversed; the shut-down has an order of its own.
    EXPECT_EQ(run,
              (std::vector<std::string>{"pass_persist", "dlmod", "proxy", "snmpNotifyFilterTable",
                                        "proxy", "snmpNotifyFilterTable", "pass_persist", "dlmod"}))
        << text;
}

// The start-up modules of init_agent: the debug lines of the include list
// show which were considered.
TEST(InitAgent, SubagentRoleSkipsTheStartUpModules) {
    struct role_case {
        int subagent;
        bool considered;
    };
    // The role and the include list must be in place before init_agent, which acts on both. The
    // round then shuts the engine down and puts role and lists back, so that the second init_agent
    // starts afresh and later tests don't run as a subagent.
    for (const role_case c : {role_case{0, true}, role_case{1, false}}) {
        varlune::agent::reset_module_lists_for_tests();
        mib_init_list_add("usmConf,vacm_conf");
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, c.subagent);
        snmp_enable_stderrlog();
        debug_register_tokens("mib_init");
        snmp_set_do_debugging(1);
        std::string text;
        {
            vltest::CaptureFd err(2);
            init_agent("daemontest");
            text = err.text();
        }
        snmp_set_do_debugging(0);
        shutdown_agent_engine();
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, 0);
        varlune::agent::reset_module_lists_for_tests();
        for (const char *name : {"usmConf", "vacm_conf"})
            EXPECT_EQ(text.find(std::string("initializing: ") + name) != std::string::npos,
                      c.considered)
                << "subagent " << c.subagent << ": " << text;
    }
}

TEST(Uptime, WrapsAt32BitsInTheShortForm) {
    // An uptime tick is 10000 microseconds, a hundredth of a second. 2^32 of them are about 497
    // days, and 500 more must read as 4294967796 in the 64-bit form and as 500 in the 32-bit one.
    constexpr uint64_t past_wrap = (uint64_t(1) << 32) + 500;
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // Needs 64-bit arithmetic: the uptime alone is about 4.3 * 10^13 microseconds. As the result
    // stays positive, the division and the remainder below give whole seconds and a tv_usec from 0
    // to 999999.
    const int64_t start_us =
        int64_t(now.tv_sec) * 1000000 + now.tv_usec - int64_t(past_wrap) * 10000;
    struct timeval start {};
    start.tv_sec = time_t(start_us / 1000000);
    start.tv_usec = suseconds_t(start_us % 1000000);
    agent_start_time_set(&start);
    const uint64_t ticks64 = agent_uptime_ticks64();
    const uint32_t ticks = agent_uptime_ticks();
    EXPECT_GE(ticks64, past_wrap);
    // Leaves 200 ticks, 2 seconds, between reading the clock and asking for the uptime. The bound
    // of 700 on the short form is the same allowance on top of the 500 past the wrap.
    EXPECT_LT(ticks64, past_wrap + 200);
    EXPECT_EQ(ticks, uint32_t(ticks64 & 0xffffffffu));
    EXPECT_LT(ticks, 700u);
    agent_start_time_set(nullptr);
}

// A select that fails for another reason than a signal ends the loop; the
// daemon still shuts down but must not report a clean run.
void break_main_session_socket() {
    snmp_sess_handle *h = snmp_sess_pointer(varlune_main_session);
    varlune_transport *t = h != nullptr ? snmp_sess_transport(h) : nullptr;
    // Closes the descriptor but leaves its number in the transport, so the main loop goes on
    // handing it to select, which then fails with EBADF.
    if (t != nullptr)
        close(t->sock);
}

[[noreturn]] void run_daemon_with_broken_socket(const std::string &dir) {
    setenv("SNMPCONFPATH", dir.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (dir + "/persist").c_str(), 1);
    varlune::agent::before_main_loop = break_main_session_socket;
    std::vector<std::string> words = {"orvand", "-f", "-C", "-Le", "udp:127.0.0.1:0"};
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    // argv points into the strings of words, so words mustn't change from here on. The closing
    // null follows the convention for main and isn't counted: argc is 5, argv has 6 entries.
    argv.push_back(nullptr);
    const int status = orvand_daemon_main(int(words.size()), argv.data());
    // The child ends without the fixture's destructors: it clears the
    // directory it wrote into itself.
    std::filesystem::remove_all(dir);
    std::exit(status);
}

TEST(DaemonMain, SelectFailureExitsOne) {
    // In this style the child starts the test program anew and runs this test from its beginning
    // up to the statement below, instead of going on from a fork. It therefore makes a directory
    // of its own, and has to remove that one itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vltest::TempDir dir;
    // ExitedWithCode(1) refuses a death by signal as well as a status of 0. The pattern is looked
    // for in the child's standard error, so an exit with 1 for some other cause doesn't pass
    // either.
    EXPECT_EXIT(run_daemon_with_broken_socket(dir.path()), ::testing::ExitedWithCode(1),
                "select: Bad file descriptor");
}

} // namespace
