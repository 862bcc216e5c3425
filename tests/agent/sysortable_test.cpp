// The sysORTable registry: removal while walking, removal by session and by
// OID, and what each change announces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>

namespace {

int added = 0;
int removed = 0;

int count(int, int minor, void *, void *) {
    (minor == SNMPD_CALLBACK_REG_SYSOR ? added : removed)++;
    return 0;
}

const oid kA[] = {1, 3, 6, 1, 6, 3, 1};
const oid kB[] = {1, 3, 6, 1, 6, 3, 10};
const oid kC[] = {1, 3, 6, 1, 6, 3, 11};

std::vector<std::string> descriptions() {
    std::vector<std::string> out;
    agent_sysORTable_foreach(
        [](const agent_sysORTable_entry *e, void *arg) {
            static_cast<std::vector<std::string> *>(arg)->push_back(e->description);
        },
        &out);
    return out;
}

struct SysOR : ::testing::Test {
    void SetUp() override {
        added = removed = 0;
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REG_SYSOR, count, nullptr);
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREG_SYSOR, count,
                               nullptr);
    }
    void TearDown() override {
        shutdown_sysORTable();
        snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REG_SYSOR, count,
                                 nullptr, 0);
        snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREG_SYSOR, count,
                                 nullptr, 0);
    }
};

// Each walk removes one entry chosen by description while visiting it: the
// walk still visits every entry present at its start exactly once.
TEST_F(SysOR, RemovalWhileWalkingVisitsEveryEntryOnce) {
    for (const char *victim : {"a", "b", "c"}) {
        SCOPED_TRACE(victim);
        ASSERT_EQ(0, agent_sysORTable_register_local(kA, 7, "a"));
        ASSERT_EQ(0, agent_sysORTable_register_local(kB, 7, "b"));
        ASSERT_EQ(0, agent_sysORTable_register_local(kC, 7, "c"));
        struct Walk {
            std::string victim;
            std::vector<std::string> seen;
        } w{victim, {}};
        agent_sysORTable_foreach(
            [](const agent_sysORTable_entry *e, void *arg) {
                auto *walk = static_cast<Walk *>(arg);
                walk->seen.push_back(e->description);
                if (walk->victim == e->description)
                    agent_sysORTable_unregister_local(e->or_id, e->or_id_len);
            },
            &w);
        EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), w.seen);
        std::vector<std::string> left;
        for (const char *d : {"a", "b", "c"})
            if (victim != std::string(d))
                left.push_back(d);
        EXPECT_EQ(left, descriptions());
        shutdown_sysORTable();
        EXPECT_TRUE(descriptions().empty());
    }
}

// Removing every entry while walking (each one removing itself) empties the
// list, and the next entry becomes the head.
TEST_F(SysOR, RemovingAllWhileWalkingEmptiesTheList) {
    agent_sysORTable_register_local(kA, 7, "a");
    agent_sysORTable_register_local(kB, 7, "b");
    int visits = 0;
    agent_sysORTable_foreach(
        [](const agent_sysORTable_entry *e, void *arg) {
            ++*static_cast<int *>(arg);
            agent_sysORTable_unregister_local(e->or_id, e->or_id_len);
        },
        &visits);
    EXPECT_EQ(2, visits);
    EXPECT_TRUE(descriptions().empty());
    EXPECT_EQ(2, removed);
    agent_sysORTable_register_local(kC, 7, "c");
    EXPECT_EQ((std::vector<std::string>{"c"}), descriptions());
}

TEST_F(SysOR, RemovalBySessionAndOid) {
    varlune_session one{}, two{};
    one.flags = two.flags = 0x20u; // sub-sessions: each registered itself
    agent_sysORTable_register(kA, 7, "one", &one);
    agent_sysORTable_register(kA, 7, "two", &two);
    agent_sysORTable_register(kB, 7, "own", nullptr);
    EXPECT_EQ(3, added);

    EXPECT_EQ(-1, agent_sysORTable_unregister(kC, 7, &one));
    EXPECT_EQ(0, removed) << "a failed removal announces nothing";
    EXPECT_EQ(0, agent_sysORTable_unregister(kA, 7, &one));
    EXPECT_EQ((std::vector<std::string>{"two", "own"}), descriptions());

    // A parent session removes the entries of its sub-sessions.
    varlune_session parent{};
    two.subsession = &parent;
    agent_sysORTable_unregister_session(&parent);
    EXPECT_EQ((std::vector<std::string>{"own"}), descriptions());
    EXPECT_EQ(2, removed);
}

// The modules that serve parts of one MIB each ask for its entry: the
// registry holds it once per session, announces it once, and lets it go
// with the last withdrawal (or with its session).
TEST_F(SysOR, AnOidAskedForAgainIsHeldOnce) {
    ASSERT_EQ(0, agent_sysORTable_register_local(kA, 7, "first"));
    ASSERT_EQ(0, agent_sysORTable_register_local(kA, 7, "second"));
    EXPECT_EQ((std::vector<std::string>{"first"}), descriptions());
    EXPECT_EQ(1, added);
    EXPECT_EQ(0, agent_sysORTable_unregister_local(kA, 7));
    EXPECT_EQ((std::vector<std::string>{"first"}), descriptions()) << "one user left";
    EXPECT_EQ(0, removed);
    EXPECT_EQ(0, agent_sysORTable_unregister_local(kA, 7));
    EXPECT_TRUE(descriptions().empty());
    EXPECT_EQ(1, removed);
    EXPECT_EQ(-1, agent_sysORTable_unregister_local(kA, 7));

    varlune_session sub{};
    sub.flags = 0x20u;
    agent_sysORTable_register_local(kA, 7, "own");
    agent_sysORTable_register(kA, 7, "sub", &sub);
    agent_sysORTable_register(kA, 7, "sub again", &sub);
    EXPECT_EQ((std::vector<std::string>{"own", "sub"}), descriptions());
    agent_sysORTable_unregister_session(&sub);
    EXPECT_EQ((std::vector<std::string>{"own"}), descriptions()) << "the session takes every use";
}

// The request minors reach the registry once it listens.
TEST_F(SysOR, RequestsThroughCallbacks) {
    init_agent_sysORTable();
    oid id[] = {1, 3, 6, 1, 2, 1, 49};
    char text[] = "by request";
    register_sysor_parameters r{text, id, 7, nullptr};
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_REG_SYSOR, &r);
    EXPECT_EQ((std::vector<std::string>{"by request"}), descriptions());
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_UNREG_SYSOR, &r);
    EXPECT_TRUE(descriptions().empty());
}

} // namespace
