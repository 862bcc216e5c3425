// The AgentX directives of each role: what they store, what they refuse,
// and which role knows which.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <varlune/agent/agent.h>
#include <varlune/varlune.h>

#include "test_support.h"
#include "mibgroup/agentx/agentx_roles.h"

namespace {

using ::testing::HasSubstr;

// Directives and roles live in the library's process-wide settings, so a test calls start() for
// its role first, then feeds lines to apply() and reads the stored values back through the
// getters.
struct AgentxConfig : ::testing::Test {
    void start(bool subagent) {
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, "orvand");
        // The role has to be stored before init_agentx_config() runs, because the set of
        // directives known afterwards depends on it.
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, subagent ? 1 : 0);
        init_agentx_config();
    }
    static int apply(const char *line) { return snmp_config(line, VARLUNE_CONFIG_PHASE_NORMAL); }
    static int app_int(int which) { return varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, which); }
    static int master_on() {
        return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_MASTER);
    }
};

TEST_F(AgentxConfig, MasterDirectivesStoreTheirValues) {
    start(false);
    struct step {
        const char *line;
        int master;
        const char *error;
    };
    // The order matters, since the flag carries over from step to step: "master 2" runs while it
    // is 1 and must print its message with 1 still stored, and "master no" then has a 1 to clear.
    const step steps[] = {
        {"master 1", 1, nullptr},      {"master off", 0, nullptr},
        {"master agentx", 1, nullptr}, {"master 2", 1, "master '2' unrecognised"},
        {"master no", 0, nullptr},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.line);
        // Made anew for each step, so a message from an earlier line cannot satisfy the check on
        // this one.
        vltest::CaptureFd err(2);
        apply(s.line);
        EXPECT_EQ(master_on(), s.master);
        if (s.error != nullptr) {
            EXPECT_THAT(err.text(), HasSubstr(s.error));
        }
    }
    apply("agentxTimeout 5");
    // The directive takes seconds and the store keeps microseconds: 5 becomes 5 * 1000000.
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_AGENTX_TIMEOUT), 5000000);
    apply("agentxRetries 3");
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_AGENTX_RETRIES), 3);
    apply("agentxperms 0660 0750 1234 4321");
    // The modes are octal: 0660 is 432, so a directive read as decimal 660 would not match.
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_X_SOCK_PERM), 0660);
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_X_DIR_PERM), 0750);
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_X_SOCK_USER), 1234);
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_X_SOCK_GROUP), 4321);
    // The comma-separated list is kept as one string, not split when the directive is read.
    apply("agentxsocket tcp:127.0.0.1:7050,/tmp/x");
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET),
                 "tcp:127.0.0.1:7050,/tmp/x");
    // The subagent's directive is unknown to a master.
    vltest::CaptureFd err(2);
    EXPECT_NE(apply("agentxPingInterval 3"), 0);
}

TEST_F(AgentxConfig, SubagentKnowsOnlyItsOwn) {
    start(true);
    // Read before the directive is applied: 15 is the default that 3 then replaces.
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL), 15);
    EXPECT_EQ(apply("agentxPingInterval 3"), 0);
    EXPECT_EQ(app_int(VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL), 3);
    for (const char *line :
         {"master agentx", "agentxperms 0600", "agentxTimeout 5", "agentxRetries 3"}) {
        SCOPED_TRACE(line);
        vltest::CaptureFd err(2);
        EXPECT_NE(apply(line), 0);
    }
}

TEST_F(AgentxConfig, TheDefaultAddressIsTheUnixSocketThenTcp) {
    start(false);
    const char *const *domains = varlune_lookup_default_domain("agentx");
    ASSERT_NE(domains, nullptr);
    EXPECT_STREQ(domains[0], "unix");
    EXPECT_STREQ(domains[1], "tcp");
    EXPECT_STREQ(varlune_lookup_default_target("agentx", "unix"), "/var/agentx/master");
    EXPECT_STREQ(varlune_lookup_default_target("agentx", "tcp"), "localhost:705");
}

} // namespace
