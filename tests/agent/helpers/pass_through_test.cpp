// The pass-through helpers in a chain of their own: debug output around the
// rest of the chain, read-only refusals, serialize's one request at a time
// and row merge's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

using Oid = std::vector<oid>;

// What the module at the end of the chain saw on each call.
struct Call {
    int mode;
    std::vector<Oid> names; // the list it was handed, in order
    bool list_closed;       // the last one's next link was null
    int is_first = -1, is_last = -1;
};

struct Module {
    std::vector<Call> calls;
    std::vector<int> results; // by call number; 0 past the end
    int32_t answer = 42;
};
Module *module = nullptr;

int module_handler(varlune_mib_handler *, varlune_handler_registration *reginfo,
                   varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    Call c{reqinfo->mode, {}, true};
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        c.names.emplace_back(r->requestvb->name, r->requestvb->name + r->requestvb->name_length);
        if (reqinfo->mode == MODE_GET)
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &module->answer,
                                     sizeof module->answer);
    }
    c.is_first = varlune_row_merge_is_first(reginfo, reqinfo);
    c.is_last = varlune_row_merge_is_last(reginfo, reqinfo);
    const size_t n = module->calls.size();
    module->calls.push_back(c);
    return n < module->results.size() ? module->results[n] : 0;
}

// A registration at T.1 whose chain is one helper in front of the module,
// and a request list over the given names, linked both ways.
struct PassThrough : ::testing::Test {
    const Oid table = {1, 3, 6, 1, 4, 1, 99996, 5};
    Oid t1 = {1, 3, 6, 1, 4, 1, 99996, 5, 1};
    Module mod;
    varlune_handler_registration *reg = nullptr;
    varlune_agent_request_info reqinfo{};
    std::vector<varlune_varbind> vbs;
    std::vector<varlune_request_info> requests;

    void SetUp() override { module = &mod; }
    void TearDown() override {
        varlune_registration_free(reg);
        agent_reqinfo_free_all_data(&reqinfo);
        for (varlune_varbind &vb : vbs)
            snmp_free_var_internals(&vb);
        module = nullptr;
    }

    Oid col(oid column, oid index) const {
        Oid o = t1;
        o.push_back(column);
        o.push_back(index);
        return o;
    }

    void build(varlune_mib_handler *helper, uint32_t modes = REG_READ_WRITE) {
        varlune_registration_free(reg);
        reg = varlune_registration_create_for_method("module", module_handler, t1.data(), t1.size(),
                                                     modes);
        ASSERT_NE(reg, nullptr);
        ASSERT_NE(helper, nullptr);
        ASSERT_EQ(varlune_inject_handler(reg, helper, nullptr), 0);
    }

    varlune_request_info *list(const std::vector<Oid> &names) {
        for (varlune_varbind &vb : vbs)
            snmp_free_var_internals(&vb);
        vbs.assign(names.size(), varlune_varbind{});
        requests.assign(names.size(), varlune_request_info{});
        for (size_t i = 0; i < names.size(); ++i) {
            snmp_set_var_objid(&vbs[i], names[i].data(), names[i].size());
            vbs[i].type = ASN_NULL;
            requests[i].requestvb = &vbs[i];
            requests[i].agent_req_info = &reqinfo;
            requests[i].index = static_cast<int>(i + 1);
            requests[i].next = i + 1 < names.size() ? &requests[i + 1] : nullptr;
            requests[i].prev = i > 0 ? &requests[i - 1] : nullptr;
        }
        return requests.data();
    }

    int run(int mode, const std::vector<Oid> &names) {
        reqinfo.mode = mode;
        varlune_request_info *head = list(names);
        return varlune_call_handler(reg->handler, reg, &reqinfo, head);
    }

    // The list is whole again after a helper took it apart.
    void expect_list_restored() {
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].next, i + 1 < requests.size() ? &requests[i + 1] : nullptr)
                << "next of " << i;
            EXPECT_EQ(requests[i].prev, i > 0 ? &requests[i - 1] : nullptr) << "prev of " << i;
        }
    }
};

// ---- debug --------------------------------------------------------------------

int record_log(int, int, void *server, void *client) {
    static_cast<std::string *>(client)->append(static_cast<snmp_log_message *>(server)->msg);
    return 0;
}

void clear_debug_tokens() {
    for (int32_t i = 0; i < debug_num_tokens && i < VARLUNE_DEBUG_MAX_TOKENS; ++i) {
        VARLUNE_FREE(dbg_tokens[i].token_name);
        dbg_tokens[i].enabled = 0;
    }
    debug_num_tokens = 0;
}

struct DebugHelper : PassThrough {
    std::string log;
    void SetUp() override {
        PassThrough::SetUp();
        // The labels come with the agent's directives; a test binary that
        // shut the library down has lost them.
        if (se_find_label_in_slist("agent_mode", MODE_GET) == nullptr)
            varlune_handler_init_conf();
        shutdown_snmp_logging();
        clear_debug_tokens();
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_log, &log);
        varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
    }
    void TearDown() override {
        snmp_set_do_debugging(0);
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_log, &log, 1);
        shutdown_snmp_logging();
        clear_debug_tokens();
        PassThrough::TearDown();
    }
};

TEST_F(DebugHelper, WithItsTokenTheRequestIsShownBeforeAndAfterTheModule) {
    debug_register_tokens("helper:debug");
    snmp_set_do_debugging(1);
    build(varlune_get_debug_handler());
    mod.results = {SNMP_ERR_NOERROR};
    Oid name = t1;
    name.push_back(0);
    ASSERT_EQ(run(MODE_GET, {name}), 0);
    ASSERT_EQ(mod.calls.size(), 1u);

    const size_t call = log.find("  --- calling next handler --- \n");
    ASSERT_NE(call, std::string::npos) << log;
    const std::string before = log.substr(0, call), after = log.substr(call);
    for (const char *line :
         {"Entering Debugging Helper:\n", "  Handler Registration Info:\n",
          "    Name:        module\n", "    Context:     (null)\n",
          "    Modes:       0x3 = GET/GETNEXT | SET | \n", "    Priority:    127\n",
          "  Handler Calling Chain:\n", "    -> debug -> module\n",
          "    Mode:        GET (160 = 0xa0)\n", "    Request Variables:\n",
          "      # 1: .1.3.6.1.4.1.99996.5.1.0 = NULL\n"})
        EXPECT_NE(before.find(line), std::string::npos) << line << "\n" << before;
    EXPECT_EQ(before.find("42"), std::string::npos) << "no answer before the module ran";
    for (const char *line :
         {"  Results:\n", "    Returned code: 0\n", "    Returned Variables:\n",
          "      # 1: .1.3.6.1.4.1.99996.5.1.0 = INTEGER: 42\n", "Exiting Debugging Helper:\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
}

TEST_F(DebugHelper, WithoutItsTokenNothingIsPrintedAndTheResultPassesThrough) {
    struct Case {
        const char *tokens; // null: debugging off
    };
    for (const Case &c : {Case{nullptr}, Case{"helper:read_only"}}) {
        SCOPED_TRACE(c.tokens != nullptr ? c.tokens : "off");
        clear_debug_tokens();
        log.clear();
        mod.calls.clear();
        snmp_set_do_debugging(c.tokens != nullptr ? 1 : 0);
        debug_register_tokens(c.tokens);
        build(varlune_get_debug_handler());
        mod.results = {SNMP_ERR_NOTWRITABLE};
        EXPECT_EQ(run(MODE_SET_RESERVE1, {col(2, 1)}), SNMP_ERR_NOTWRITABLE);
        EXPECT_EQ(mod.calls.size(), 1u);
        EXPECT_EQ(log.find("Debugging Helper"), std::string::npos) << log;
    }
}

// ---- read_only ----------------------------------------------------------------

TEST_F(PassThrough, ReadOnlyRefusesSetsAndFailsWhatIsNoRequest) {
    struct Case {
        int mode;
        int result; // and every request's status
    };
    const Case cases[] = {
        {MODE_GET, 0},
        {MODE_GETNEXT, 0},
        {MODE_GETBULK, 0},
        {MODE_SET_RESERVE1, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_RESERVE2, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_ACTION, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_COMMIT, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_FREE, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_UNDO, SNMP_ERR_NOTWRITABLE},
        {MODE_SET_BEGIN, SNMP_ERR_GENERR},
        {131 /* the stash mode */, SNMP_ERR_GENERR},
    };
    build(varlune_get_read_only_handler());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        reqinfo.mode = c.mode;
        varlune_request_info *head = list({col(2, 1), col(3, 1)});
        EXPECT_EQ(varlune_read_only_helper(reg->handler, reg, &reqinfo, head), c.result);
        for (const varlune_request_info &r : requests)
            EXPECT_EQ(r.status, c.result);
    }
    // Called on its own, nothing walked past the stop it asked for.
    reg->handler->flags &= ~HANDLER_FLAG_STOP_ONCE;
    // In a chain the read goes on to the module by itself; a write never
    // reaches it.
    mod.calls.clear();
    EXPECT_EQ(run(MODE_GET, {col(2, 1)}), 0);
    EXPECT_EQ(mod.calls.size(), 1u);
    mod.calls.clear();
    EXPECT_EQ(run(MODE_SET_RESERVE1, {col(2, 1)}), SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(run(MODE_SET_FREE, {col(2, 1)}), SNMP_ERR_NOTWRITABLE);
    EXPECT_TRUE(mod.calls.empty());
    EXPECT_EQ(run(MODE_GET, {col(2, 1)}), 0);
    EXPECT_EQ(mod.calls.size(), 1u);
}

// ---- serialize ----------------------------------------------------------------

TEST_F(PassThrough, SerializeHandsOnOneRequestAtATimeAndStopsAtAFailure) {
    struct Case {
        std::vector<int> results;
        int result;
        size_t calls;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 3},
        {{0, SNMP_ERR_WRONGTYPE, 0}, SNMP_ERR_WRONGTYPE, 2},
        {{SNMP_ERR_GENERR, 0, 0}, SNMP_ERR_GENERR, 1},
    };
    build(varlune_get_serialize_handler());
    const std::vector<Oid> names = {col(2, 1), col(3, 1), col(2, 2)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        mod.calls.clear();
        mod.results = c.results;
        EXPECT_EQ(run(MODE_SET_RESERVE1, names), c.result);
        ASSERT_EQ(mod.calls.size(), c.calls);
        for (size_t i = 0; i < c.calls; ++i)
            EXPECT_EQ(mod.calls[i].names, (std::vector<Oid>{names[i]}));
        expect_list_restored();
    }
}

// ---- row merge ----------------------------------------------------------------

// Ways the helper learns its prefix: its own, the registry's template (-1)
// and a copy that injectHandler makes of it (no private value at all).
varlune_mib_handler *row_merge_own(size_t root_len) {
    return varlune_row_merge_handler_create(static_cast<int>(root_len) + 1);
}
varlune_mib_handler *row_merge_template(size_t) {
    return varlune_row_merge_handler_create(-1);
}
varlune_mib_handler *row_merge_injected(size_t) {
    varlune_mib_handler *tmpl = varlune_row_merge_handler_create(-1);
    varlune_mib_handler *copy = varlune_handler_copy_method(tmpl);
    varlune_handler_free(tmpl);
    return copy;
}

TEST_F(PassThrough, RowMergeHandsOnTheColumnsOfOneIndexTogether) {
    for (auto make : {row_merge_own, row_merge_template, row_merge_injected}) {
        mod.calls.clear();
        agent_reqinfo_free_all_data(&reqinfo);
        build(make(t1.size()));
        EXPECT_EQ(run(MODE_GET, {col(2, 7), col(3, 7), col(2, 8)}), 0);
        ASSERT_EQ(mod.calls.size(), 2u);
        EXPECT_EQ(mod.calls[0].names, (std::vector<Oid>{col(2, 7), col(3, 7)}));
        EXPECT_EQ(mod.calls[1].names, (std::vector<Oid>{col(2, 8)}));
        EXPECT_EQ(mod.calls[0].is_first, 1);
        EXPECT_EQ(mod.calls[0].is_last, 0);
        EXPECT_EQ(mod.calls[1].is_first, 0);
        EXPECT_EQ(mod.calls[1].is_last, 1);
        expect_list_restored();
    }
}

TEST_F(PassThrough, RowMergeKeepsFailuresAndHandsOnEveryRow) {
    build(row_merge_own(t1.size()));
    mod.results = {0, SNMP_ERR_WRONGVALUE, SNMP_ERR_GENERR};
    EXPECT_EQ(run(MODE_SET_RESERVE1, {col(2, 1), col(2, 2), col(2, 3)}), SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(mod.calls.size(), 3u);
    expect_list_restored();
}

TEST_F(PassThrough, RowMergeSingleAndProcessedRequests) {
    build(row_merge_own(t1.size()));
    EXPECT_EQ(run(MODE_GET, {col(2, 1)}), 0);
    ASSERT_EQ(mod.calls.size(), 1u);
    EXPECT_EQ(mod.calls[0].is_first, 1);
    EXPECT_EQ(mod.calls[0].is_last, 1);
    const varlune_row_merge_status *s = varlune_row_merge_status_get(reg, &reqinfo, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->saved_requests, nullptr);

    // A processed request is answered already: alone it is not handed on,
    // in a list it is left out of every row.
    mod.calls.clear();
    reqinfo.mode = MODE_GET;
    varlune_request_info *head = list({col(2, 1)});
    head->processed = 1;
    EXPECT_EQ(varlune_call_handler(reg->handler, reg, &reqinfo, head), 0);
    EXPECT_TRUE(mod.calls.empty());
    head = list({col(2, 1), col(3, 1), col(2, 2)});
    requests[1].processed = 1;
    EXPECT_EQ(varlune_call_handler(reg->handler, reg, &reqinfo, head), 0);
    ASSERT_EQ(mod.calls.size(), 2u);
    EXPECT_EQ(mod.calls[0].names, (std::vector<Oid>{col(2, 1)}));
    EXPECT_EQ(mod.calls[1].names, (std::vector<Oid>{col(2, 2)}));
    expect_list_restored();
}

TEST_F(PassThrough, RowMergeOidNoLongerThanThePrefixIsARowOfItsOwn) {
    build(row_merge_template(0));
    Oid column2 = t1, column3 = t1;
    column2.push_back(2);
    column3.push_back(3);
    EXPECT_EQ(run(MODE_GETNEXT, {column2, column3, col(2, 4)}), 0);
    ASSERT_EQ(mod.calls.size(), 3u);
    EXPECT_EQ(mod.calls[2].is_last, 1);
}

TEST_F(PassThrough, RowMergeStartsAgainWhenTheNumberOfRequestsChanges) {
    build(row_merge_own(t1.size()));
    ASSERT_EQ(run(MODE_GET, {col(2, 7), col(3, 7), col(2, 8)}), 0);
    mod.calls.clear();
    // One more request, one more row: the arrays and the row count of the
    // first pass would be too small.
    ASSERT_EQ(run(MODE_GETNEXT, {col(2, 7), col(2, 8), col(2, 9), col(2, 10)}), 0);
    ASSERT_EQ(mod.calls.size(), 4u);
    std::vector<int> last;
    for (const Call &c : mod.calls)
        last.push_back(c.is_last);
    EXPECT_EQ(last, (std::vector<int>{0, 0, 0, 1}));
    expect_list_restored();
}

} // namespace
