// The agent's own tables: vlModuleTable over the subtree registry,
// vlTransactionTable over the delegated requests, the debugging switches
// with tzDebugTable, the cache switches with tzCacheTable, and
// tzLoggingTable over the log handlers.
#include <cstdio>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/cache_handler.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using namespace vlagent;

const Oid kModuleEntry = {1, 3, 6, 1, 4, 1, 8072, 1, 2, 1, 1};
const Oid kTransactionEntry = {1, 3, 6, 1, 4, 1, 8072, 1, 8, 1, 1};
const Oid kBase = {1, 3, 6, 1, 3, 5555};

int answer_nothing(varlune_mib_handler *, varlune_handler_registration *,
                   varlune_agent_request_info *, varlune_request_info *) {
    return SNMP_ERR_NOERROR;
}

// The cell of a registration: context name with its length, OID with its
// length, priority.
Oid module_cell(oid column, const std::string &context, const Oid &at, oid priority) {
    Oid o = with(kModuleEntry, {column, static_cast<oid>(context.size())});
    for (char c : context)
        o.push_back(static_cast<unsigned char>(c));
    o.push_back(static_cast<oid>(at.size()));
    o.insert(o.end(), at.begin(), at.end());
    o.push_back(priority);
    return o;
}

class AgentTables : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_vlModuleTable();
        init_vlTransactionTable();
    }
    int add(const char *name, const Oid &at, uint32_t modes, const char *context = nullptr,
            int timeout = 0) {
        varlune_handler_registration *reg = varlune_registration_create_for_method(
            name, answer_nothing, at.data(), at.size(), modes);
        if (reg == nullptr)
            return -9;
        if (context != nullptr)
            reg->contextName = varlune_strdup(context);
        reg->timeout = timeout;
        return varlune_register_handler(reg);
    }
};

TEST_F(AgentTables, ModuleRowsShowNameModesAndTimeout) {
    struct Case {
        const char *name;
        oid last;
        uint32_t modes;
        int timeout;
        u_char bits;
    } cases[] = {
        {"get only", 1, REG_CAN_GET, 0, 0x80},
        {"get and set", 2, REG_READ_WRITE, 3, 0xC0},
        {"get, set and getbulk", 3, REG_READ_WRITE | REG_CAN_GETBULK, 7, 0xE0},
    };
    for (const Case &c : cases)
        ASSERT_EQ(add(c.name, with(kBase, {c.last}), c.modes, nullptr, c.timeout), 0) << c.name;
    for (const Case &c : cases) {
        const Oid at = with(kBase, {c.last});
        const Answer a = get({module_cell(4, "", at, 127), module_cell(5, "", at, 127),
                              module_cell(6, "", at, 127)});
        ASSERT_EQ(a.errstat, 0) << c.name;
        ASSERT_EQ(a.vbs.size(), 3u);
        EXPECT_EQ(as_text(a.vbs[0].value), c.name);
        EXPECT_EQ(a.vbs[1].value.type, ASN_OCTET_STR);
        EXPECT_EQ(a.vbs[1].value.bytes, std::vector<u_char>{c.bits}) << c.name;
        EXPECT_EQ(as_int(a.vbs[2].value), c.timeout) << c.name;
    }
    // A row that is not registered: noSuchInstance.
    const Answer missing = get({module_cell(4, "", with(kBase, {9}), 127)});
    ASSERT_EQ(missing.vbs.size(), 1u);
    EXPECT_EQ(missing.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
}

TEST_F(AgentTables, ModuleTableIsReadOnly) {
    const Oid at = with(kBase, {1});
    ASSERT_EQ(add("kept", at, REG_CAN_GET), 0);
    const Answer a = set({{module_cell(4, "", at, 127), text("changed")}});
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_text(get({module_cell(4, "", at, 127)}).vbs.at(0).value), "kept");
}

TEST_F(AgentTables, WalkListsContextsAndPassesEmptyOnes) {
    ASSERT_EQ(add("gone", with(kBase, {4}), REG_CAN_GET, "gone"), 0);
    ASSERT_EQ(unregister_mib_subtree_context(with(kBase, {4}).data(), kBase.size() + 1, 127, 0, 0,
                                             "gone"),
              0);
    ASSERT_EQ(add("in ctx", with(kBase, {5}), REG_CAN_GET, "ctx"), 0);
    const std::vector<Oid> rows = walk(with(kModuleEntry, {4}));
    bool saw_ctx = false;
    for (const Oid &row : rows) {
        const Oid gone = module_cell(4, "gone", with(kBase, {4}), 127);
        EXPECT_NE(row, gone);
        if (row == module_cell(4, "ctx", with(kBase, {5}), 127))
            saw_ctx = true;
    }
    EXPECT_TRUE(saw_ctx);
    // The default context's own registrations are there too.
    EXPECT_GT(rows.size(), 1u);
}

TEST_F(AgentTables, TransactionTableIsEmptyWhenIdleAndReadOnly) {
    EXPECT_TRUE(walk(kTransactionEntry).empty());
    const Answer a = set({{with(kTransactionEntry, {2, 1}), integer(1)}});
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
}

// ---- vlDebug ---------------------------------------------------------------

const Oid kDebug = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 1};

Oid debug_row(const std::string &token) {
    Oid o = with(kDebug, {4, 1, 4});
    for (char c : token)
        o.push_back(static_cast<unsigned char>(c));
    return o;
}

int token_state(const char *name) {
    for (int i = 0; i < debug_num_tokens; ++i)
        if (dbg_tokens[i].token_name != nullptr && std::strcmp(dbg_tokens[i].token_name, name) == 0)
            return dbg_tokens[i].enabled;
    return -1;
}

class DebugObjects : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        // Debugging switched on prints only this token's lines.
        debug_register_tokens("vl_test_quiet");
        init_vlDebug();
    }
    void TearDown() override {
        snmp_set_do_debugging(0);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 0);
        AgentTest::TearDown();
    }
};

TEST_F(DebugObjects, SwitchesTakeTruthValuesOnly) {
    struct Case {
        const char *what;
        oid column;
        int (*read)();
    } cases[] = {
        {"vlDebugEnabled", 1, [] { return snmp_get_do_debugging(); }},
        {"vlDebugOutputAll", 2, [] { return snmp_get_do_debugging(); }},
        {"vlDebugDumpPdu", 3,
         [] { return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET); }},
    };
    for (const Case &c : cases) {
        const Oid at = with(kDebug, {c.column, 0});
        EXPECT_EQ(set({{at, integer(3)}}).errstat, SNMP_ERR_WRONGVALUE) << c.what;
        EXPECT_EQ(set({{at, text("1")}}).errstat, SNMP_ERR_WRONGTYPE) << c.what;
        EXPECT_EQ(c.read(), 0) << c.what;
        ASSERT_EQ(set({{at, integer(1)}}).errstat, 0) << c.what;
        EXPECT_NE(c.read(), 0) << c.what;
        EXPECT_EQ(as_int(get({at}).vbs.at(0).value), 1) << c.what;
        // Both debugging objects read the one switch.
        if (c.column == 2) {
            EXPECT_EQ(as_int(get({with(kDebug, {1, 0})}).vbs.at(0).value), 1);
        }
        ASSERT_EQ(set({{at, integer(2)}}).errstat, 0) << c.what;
        EXPECT_EQ(c.read(), 0) << c.what;
        EXPECT_EQ(as_int(get({at}).vbs.at(0).value), 2) << c.what;
    }
}

TEST_F(DebugObjects, TokenRowsByRowStatus) {
    struct Case {
        const char *what;
        const char *token;
        int32_t status;
        int errstat;
        int state_after; // -1: no such token
    } cases[] = {
        {"createAndWait registers the token enabled", "snmp_agent", 5, 0, 1},
        {"createAndGo of an existing row", "snmp_agent", 4, SNMP_ERR_INCONSISTENTVALUE, 1},
        {"notInService", "snmp_agent", 2, 0, 0},
        {"active", "snmp_agent", 1, 0, 1},
        {"active for a missing row", "nothere", 1, SNMP_ERR_INCONSISTENTVALUE, -1},
        {"notReady is not a value to write", "snmp_agent", 3, SNMP_ERR_WRONGVALUE, 1},
        {"destroy of a missing row succeeds", "nothere", 6, 0, -1},
        {"a row that names two tokens", "a,b", 4, SNMP_ERR_INCONSISTENTNAME, -1},
        {"destroy removes the token", "snmp_agent", 6, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set({{debug_row(c.token), integer(c.status)}}).errstat, c.errstat) << c.what;
        EXPECT_EQ(token_state(c.token), c.state_after) << c.what;
        const Answer a = get({debug_row(c.token)});
        if (c.state_after < 0) {
            EXPECT_EQ(a.vbs.at(0).value.type, SNMP_NOSUCHINSTANCE) << c.what;
        } else {
            EXPECT_EQ(as_int(a.vbs.at(0).value), c.state_after == 1 ? 1 : 2) << c.what;
        }
    }
    EXPECT_EQ(token_state("a"), -1);
    // The walk lists the tokens by name, the quiet one among them.
    const std::vector<Oid> rows = walk(with(kDebug, {4}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], debug_row("vl_test_quiet"));
}

// ---- vlCache -----------------------------------------------------------------

const Oid kCache = {1, 3, 6, 1, 4, 1, 8072, 1, 5};
const Oid kCachedRoot = {1, 3, 6, 1, 3, 5556};

int loads = 0;
int frees = 0;
int load_hook(varlune_cache *, void *) {
    ++loads;
    return 0;
}
void free_hook(varlune_cache *, void *) {
    ++frees;
}

Oid cache_cell(oid column) {
    Oid o = with(kCache, {3, 1, column});
    o.insert(o.end(), kCachedRoot.begin(), kCachedRoot.end());
    return o;
}

class CacheObjects : public AgentTest {
  protected:
    varlune_cache *cache_ = nullptr;
    void SetUp() override {
        AgentTest::SetUp();
        init_vlCache();
        loads = frees = 0;
        cache_ =
            varlune_cache_create(20, load_hook, free_hook, kCachedRoot.data(), kCachedRoot.size());
        ASSERT_NE(cache_, nullptr);
    }
    void TearDown() override {
        varlune_cache_remove(cache_);
        varlune_cache_free(cache_);
        AgentTest::TearDown();
    }
};

TEST_F(CacheObjects, CachingSwitchReadsTrueWhileCaching) {
    const Oid enabled = with(kCache, {2, 0});
    EXPECT_EQ(as_int(get({enabled}).vbs.at(0).value), 1);
    EXPECT_EQ(set({{enabled, integer(3)}}).errstat, SNMP_ERR_WRONGVALUE);
    ASSERT_EQ(set({{enabled, integer(2)}}).errstat, 0);
    EXPECT_EQ(as_int(get({enabled}).vbs.at(0).value), 2);
    EXPECT_TRUE(varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING));
    ASSERT_EQ(set({{enabled, integer(1)}}).errstat, 0);
    EXPECT_FALSE(varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING));

    const Oid timeout = with(kCache, {1, 0});
    const int32_t before = as_int(get({timeout}).vbs.at(0).value);
    EXPECT_EQ(set({{timeout, integer(-1)}}).errstat, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(as_int(get({timeout}).vbs.at(0).value), before);
    ASSERT_EQ(set({{timeout, integer(30)}}).errstat, 0);
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_CACHE_TIMEOUT), 30);
}

TEST_F(CacheObjects, CacheRowsReadAndChange) {
    EXPECT_EQ(as_int(get({cache_cell(2)}).vbs.at(0).value), 20);
    cache_->enabled = 1;
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 3); // never loaded
    ASSERT_EQ(varlune_cache_reload_if_expired(cache_), 0);
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 4);

    struct Case {
        const char *what;
        oid column;
        Value value;
        int errstat;
    } refused[] = {
        {"a negative timeout", 2, integer(-5), SNMP_ERR_WRONGVALUE},
        {"status 4 is read-only", 3, integer(4), SNMP_ERR_WRONGVALUE},
        {"a string", 3, text("1"), SNMP_ERR_WRONGTYPE},
    };
    for (const Case &c : refused)
        EXPECT_EQ(set({{cache_cell(c.column), c.value}}).errstat, c.errstat) << c.what;
    Oid missing = cache_cell(2);
    missing.push_back(1);
    EXPECT_EQ(set({{missing, integer(5)}}).errstat, SNMP_ERR_NOCREATION);
    EXPECT_EQ(cache_->timeout, 20);

    // Emptied: its data freed once, it reads empty until the next load,
    // and that load frees nothing again.
    ASSERT_EQ(set({{cache_cell(3), integer(3)}}).errstat, 0);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 3);
    ASSERT_EQ(varlune_cache_reload_if_expired(cache_), 0);
    EXPECT_EQ(frees, 1);

    ASSERT_EQ(set({{cache_cell(3), integer(2)}}).errstat, 0);
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 2);
    ASSERT_EQ(set({{cache_cell(3), integer(1)}, {cache_cell(2), integer(0)}}).errstat, 0);
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 5); // timeout 0: expired
    cache_->timeout = -1;
    EXPECT_EQ(as_int(get({cache_cell(3)}).vbs.at(0).value), 5);
}

// ---- vlLogging -----------------------------------------------------------------

const Oid kLogEntry = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 2, 1, 1};

Oid log_cell(oid column, oid priority, const std::string &token) {
    Oid o = with(kLogEntry, {column, priority});
    for (char c : token)
        o.push_back(static_cast<unsigned char>(c));
    return o;
}

varlune_log_handler *find_handler(int priority, const char *token) {
    for (varlune_log_handler *h = get_logh_head(); h != nullptr; h = h->next)
        if (h->priority == priority && h->token != nullptr && std::strcmp(h->token, token) == 0)
            return h;
    return nullptr;
}

class LoggingTable : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_vlLogging();
    }
    void TearDown() override {
        for (const char *token : {"made", "other", "out", "err"})
            for (int p = 0; p < 8; ++p)
                varlune_remove_loghandler(find_handler(p, token));
        AgentTest::TearDown();
    }
    int32_t read(oid column, oid priority, const std::string &token) {
        const Answer a = get({log_cell(column, priority, token)});
        return a.vbs.at(0).value.type == ASN_INTEGER ? as_int(a.vbs.at(0).value) : -1;
    }
};

TEST_F(LoggingTable, RowsMadeAndChangedByRowStatus) {
    struct Case {
        const char *what;
        std::vector<Varbind> vbs;
        int errstat;
        int32_t status_after; // of row 5 "made"; -1 no such row
    } cases[] = {
        {"createAndGo without a kind",
         {{log_cell(5, 5, "made"), integer(4)}},
         SNMP_ERR_INCONSISTENTVALUE,
         -1},
        {"a kind that needs a file",
         {{log_cell(3, 5, "made"), integer(3)}, {log_cell(5, 5, "made"), integer(5)}},
         SNMP_ERR_WRONGVALUE,
         -1},
        {"a priority no handler has",
         {{log_cell(3, 9, "made"), integer(1)}, {log_cell(5, 9, "made"), integer(5)}},
         SNMP_ERR_INCONSISTENTNAME,
         -1},
        {"a column of a missing row",
         {{log_cell(4, 5, "made"), integer(3)}},
         SNMP_ERR_NOCREATION,
         -1},
        {"destroy of a missing row", {{log_cell(5, 5, "made"), integer(6)}}, 0, -1},
        {"createAndWait with kind 6",
         {{log_cell(3, 5, "made"), integer(6)}, {log_cell(5, 5, "made"), integer(5)}},
         0,
         2},
        {"createAndGo of an existing row",
         {{log_cell(5, 5, "made"), integer(4)}},
         SNMP_ERR_INCONSISTENTVALUE,
         2},
        {"the kind of a row that has one",
         {{log_cell(3, 5, "made"), integer(1)}},
         SNMP_ERR_NOTWRITABLE,
         2},
        {"a maximum priority of 8", {{log_cell(4, 5, "made"), integer(8)}}, SNMP_ERR_WRONGVALUE, 2},
        {"a maximum priority of 6", {{log_cell(4, 5, "made"), integer(6)}}, 0, 2},
        {"active", {{log_cell(5, 5, "made"), integer(1)}}, 0, 1},
        {"destroy with another column of the row",
         {{log_cell(5, 5, "made"), integer(6)}, {log_cell(4, 5, "made"), integer(2)}},
         0,
         -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(set(c.vbs).errstat, c.errstat) << c.what;
        EXPECT_EQ(read(5, 5, "made"), c.status_after) << c.what;
        EXPECT_EQ(find_handler(5, "made") != nullptr, c.status_after != -1) << c.what;
        if (c.status_after != -1) {
            EXPECT_EQ(read(3, 5, "made"), VARLUNE_LOGHANDLER_NONE) << c.what;
        }
    }
    EXPECT_EQ(find_handler(9, "made"), nullptr);
    EXPECT_EQ(find_handler(7, "made"), nullptr);
}

TEST_F(LoggingTable, NewRowsWriteWhereTheirKindSays) {
    ASSERT_EQ(
        set({{log_cell(3, 7, "out"), integer(1)}, {log_cell(5, 7, "out"), integer(4)}}).errstat, 0);
    ASSERT_EQ(
        set({{log_cell(3, 7, "err"), integer(2)}, {log_cell(5, 7, "err"), integer(4)}}).errstat, 0);
    EXPECT_EQ(read(5, 7, "err"), 1);
    EXPECT_EQ(read(3, 7, "err"), 2);
    std::string out, err;
    {
        vltest::CaptureFd capture_out(1);
        vltest::CaptureFd capture_err(2);
        snmp_log(LOG_ERR, "tz logging line\n");
        std::fflush(stdout);
        out = capture_out.text();
        err = capture_err.text();
    }
    EXPECT_NE(out.find("tz logging line"), std::string::npos) << out;
    EXPECT_NE(err.find("tz logging line"), std::string::npos) << err;
    // Switched off, the standard-error row writes nothing more.
    ASSERT_EQ(set({{log_cell(5, 7, "err"), integer(2)}}).errstat, 0);
    {
        vltest::CaptureFd capture_err(2);
        snmp_log(LOG_ERR, "second line\n");
        err = capture_err.text();
    }
    EXPECT_EQ(err.find("second line"), std::string::npos) << err;
}

TEST_F(LoggingTable, WalkShowsTheAgentsOwnHandlers) {
    const std::string file = dir_.path() + "/agent.log";
    snmp_enable_stderrlog();
    snmp_enable_filelog(file.c_str(), 0);
    std::vector<std::pair<int32_t, int32_t>> kinds; // kind, status
    for (const Oid &cell : walk(with(kLogEntry, {3}))) {
        Oid status = cell;
        status[kLogEntry.size()] = 5;
        kinds.emplace_back(as_int(get({cell}).vbs.at(0).value),
                           as_int(get({status}).vbs.at(0).value));
    }
    snmp_disable_log();
    // Both at priority 7, then by token: the file's path comes before "stderr".
    EXPECT_EQ(kinds, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {2, 1}}));
}

} // namespace
