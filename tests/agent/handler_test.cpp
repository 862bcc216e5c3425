// Handler chains: the walk's flags, injection, mode checks and clones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/tools.h>

namespace {

std::vector<std::string> calls;

int record(varlune_mib_handler *h, varlune_handler_registration *, varlune_agent_request_info *,
           varlune_request_info *) {
    calls.emplace_back(h->handler_name);
    return static_cast<int>(reinterpret_cast<intptr_t>(h->myvoid));
}

varlune_mib_handler *make(const char *name, uint32_t flags, int result = 0) {
    varlune_mib_handler *h = varlune_handler_create(name, record);
    h->flags = flags;
    h->myvoid = reinterpret_cast<void *>(intptr_t(result));
    return h;
}

std::vector<std::string> chain_names(varlune_handler_registration *r) {
    std::vector<std::string> names;
    varlune_mib_handler *prev = nullptr;
    for (varlune_mib_handler *h = r->handler; h != nullptr; h = h->next) {
        EXPECT_EQ(h->prev, prev) << "back link of " << h->handler_name;
        names.emplace_back(h->handler_name != nullptr ? h->handler_name : "");
        prev = h;
    }
    return names;
}

struct Chain : ::testing::Test {
    const oid root[4] = {1, 3, 6, 99};
    varlune_handler_registration *reg = nullptr;
    varlune_agent_request_info reqinfo{};
    varlune_varbind vb{};
    varlune_request_info request{};

    void SetUp() override {
        calls.clear();
        reqinfo.mode = MODE_GET;
        request.agent_req_info = &reqinfo;
        request.requestvb = &vb;
    }
    void TearDown() override { varlune_registration_free(reg); }
    void build(std::vector<varlune_mib_handler *> handlers, uint32_t modes = REG_READ_WRITE) {
        reg = varlune_registration_create("mod", nullptr, root, 4, modes);
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
            ASSERT_EQ(varlune_inject_handler(reg, *it, nullptr), 0);
    }
};

TEST_F(Chain, AutoNextStopsAtTheFirstHandlerWithoutIt) {
    build({make("a", HANDLER_FLAG_AUTO_NEXT, 0), make("b", 0, 7), make("c", 0, 9)});
    EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), 7);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Chain, StopOnceEndsOneWalkAndClearsItself) {
    build({make("a", HANDLER_FLAG_AUTO_NEXT | HANDLER_FLAG_STOP_ONCE, 3), make("b", 0, 4)});
    EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a"}));
    EXPECT_EQ(reg->handler->flags & HANDLER_FLAG_STOP_ONCE, 0u);
    calls.clear();
    EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Chain, MissingAccessMethodEndsOrFailsByPosition) {
    build({make("a", HANDLER_FLAG_AUTO_NEXT, 0), varlune_handler_create("tail", nullptr)});
    EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), 0);
    varlune_registration_free(reg);
    build({make("a", HANDLER_FLAG_AUTO_NEXT, 0), varlune_handler_create("mid", nullptr),
           make("c", 0, 0)});
    EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), SNMP_ERR_GENERR);
}

TEST_F(Chain, ModesGateTheWalk) {
    struct Case {
        uint32_t modes;
        int mode;
        int result;
        int status;
        size_t called;
    };
    const Case cases[] = {
        {REG_CAN_SET, MODE_GET, 0, 0, 0},
        {REG_CAN_GET, MODE_SET_RESERVE1, 0, SNMP_ERR_NOTWRITABLE, 0},
        {REG_READ_WRITE, MODE_SET_BEGIN, SNMP_ERR_GENERR, 0, 0},
        {REG_READ_WRITE, MODE_SET_COMMIT, 0, 0, 1},
        {REG_CAN_GET, MODE_GETBULK, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        calls.clear();
        request.status = 0;
        build({make("a", 0, 0)}, c.modes);
        reqinfo.mode = c.mode;
        EXPECT_EQ(varlune_call_handlers(reg, &reqinfo, &request), c.result);
        EXPECT_EQ(request.status, c.status);
        EXPECT_EQ(calls.size(), c.called);
        varlune_registration_free(reg);
        reg = nullptr;
    }
}

TEST_F(Chain, InjectionBeforeANamePlacesTheChainThere) {
    build({make("outer", 0), make("inner", 0), make("module", 0)});
    varlune_mib_handler *two = make("x", 0);
    two->next = make("y", 0);
    two->next->prev = two;
    EXPECT_EQ(varlune_inject_handler(reg, two, "module"), 0);
    EXPECT_EQ(chain_names(reg), (std::vector<std::string>{"outer", "inner", "x", "y", "module"}));
    varlune_mib_handler *lost = make("z", 0);
    EXPECT_EQ(varlune_inject_handler(reg, lost, "nobody"), SNMP_ERR_GENERR);
    varlune_handler_free(lost);
    EXPECT_EQ(chain_names(reg).size(), 5u);
    EXPECT_EQ(varlune_inject_handler(reg, make("head", 0), "outer"), 0);
    EXPECT_EQ(chain_names(reg).front(), "head");
}

int clones = 0;
void *clone_int(void *p) {
    ++clones;
    return varlune_memdup(p, sizeof(int));
}

TEST_F(Chain, RegistrationCloneCopiesPrivateDataThroughTheHook) {
    build({make("a", HANDLER_FLAG_AUTO_NEXT), make("b", 0)});
    int value = 42;
    varlune_mib_handler *b = reg->handler->next;
    b->myvoid = varlune_memdup(&value, sizeof value);
    b->data_clone = clone_int;
    b->data_free = varlune_free;
    reg->global_cache_id = 5;
    varlune_handler_registration *copy = varlune_registration_clone(reg);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(clones, 1);
    EXPECT_EQ(chain_names(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy->handler->next->myvoid, b->myvoid);
    EXPECT_EQ(*static_cast<int *>(copy->handler->next->myvoid), 42);
    EXPECT_EQ(copy->global_cache_id, 0u);
    EXPECT_NE(copy->root_oid, reg->root_oid);
    varlune_registration_free(copy);
}

} // namespace
