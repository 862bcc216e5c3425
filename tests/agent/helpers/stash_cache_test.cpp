// The stash cache over a module of three instances that only answers
// GETNEXT: one walk fills the stash, GET and GETNEXT are then answered from
// it, and a SET goes through to the module.
#include "agent_harness.h"

#include <map>

#include <varlune/default_store.h>
#include <varlune/oid.h>

namespace {

using namespace vlagent;

const Oid kRoot = {1, 3, 6, 1, 3, 2929, 2};

std::map<int, int> calls; // by mode
int32_t values[3] = {11, 22, 33};

// Instances root.1.0, root.2.0 and root.3.0; GETNEXT only, SET accepted.
int three(varlune_mib_handler *, varlune_handler_registration *,
          varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    ++calls[reqinfo->mode];
    if (reqinfo->mode != MODE_GETNEXT)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        for (oid i = 1; i <= 3; ++i) {
            Oid name = with(kRoot, {i, 0});
            if (snmp_oid_compare(name.data(), name.size(), vb->name, vb->name_length) > 0) {
                snmp_set_var_objid(vb, name.data(), name.size());
                snmp_set_var_typed_value(vb, ASN_INTEGER, &values[i - 1], sizeof(int32_t));
                break;
            }
        }
    }
    return SNMP_ERR_NOERROR;
}

varlune_handler_registration *stash_registration(uint32_t modes) {
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "stash_test", three, kRoot.data(), kRoot.size(), modes);
    varlune_mib_handler *chain = varlune_get_timed_stash_cache_handler(30, nullptr, 0);
    if (reg == nullptr || chain == nullptr || varlune_inject_handler(reg, chain, nullptr) != 0)
        return nullptr;
    return reg;
}

varlune_stash_cache_info *info_of(varlune_handler_registration *reg) {
    auto *cache =
        static_cast<varlune_cache *>(varlune_find_handler_data_by_name(reg, CACHE_HANDLER_NAME));
    return cache != nullptr ? static_cast<varlune_stash_cache_info *>(cache->magic) : nullptr;
}

void free_stored(void *p) {
    snmp_free_varbind(static_cast<varlune_varbind *>(p));
}

// The stash's OIDs in order.
std::vector<Oid> stored(varlune_oid_stash_node *stash) {
    std::vector<Oid> got;
    Oid at = kRoot;
    for (int i = 0; i < 10; ++i) {
        varlune_oid_stash_node *n = varlune_oid_stash_getnext_node(stash, at.data(), at.size());
        if (n == nullptr)
            break;
        auto *vb = static_cast<varlune_varbind *>(n->data);
        at.assign(vb->name, vb->name + vb->name_length);
        got.push_back(at);
    }
    return got;
}

TEST(StashToNext, WalksTheSubtreeIntoTheStashUnlessTheChainStashesItself) {
    const struct Case {
        const char *what;
        uint32_t modes;
        bool with_stash;
        std::vector<Oid> stored;
        int getnexts;
    } cases[] = {
        {"three instances, in order",
         REG_READ_WRITE,
         true,
         {with(kRoot, {1, 0}), with(kRoot, {2, 0}), with(kRoot, {3, 0})},
         4},
        {"no stash in the PDU: walked, nothing kept", REG_READ_WRITE, false, {}, 4},
        {"a chain that stashes itself", REG_READ_WRITE | REG_CAN_STASH, true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        varlune_handler_registration *reg = varlune_registration_create_for_method(
            "stash_test", three, kRoot.data(), kRoot.size(), c.modes);
        ASSERT_EQ(varlune_inject_handler(reg, varlune_get_stash_to_next_handler(), nullptr), 0);
        varlune_oid_stash_node *stash = nullptr;
        varlune_agent_request_info reqinfo{};
        reqinfo.mode = MODE_GET_STASH;
        if (c.with_stash)
            agent_reqinfo_add_data(&reqinfo,
                                   varlune_create_data_list(STASH_CACHE_NAME, &stash, nullptr));
        varlune_varbind vb{};
        snmp_set_var_objid(&vb, kRoot.data(), kRoot.size());
        varlune_request_info request{};
        request.requestvb = &vb;
        request.agent_req_info = &reqinfo;
        EXPECT_EQ(varlune_call_handler(reg->handler, reg, &reqinfo, &request), 0);
        EXPECT_EQ(reqinfo.mode, MODE_GET_STASH);
        EXPECT_EQ(stored(stash), c.stored);
        EXPECT_EQ(calls[MODE_GETNEXT], c.getnexts);
        EXPECT_EQ(calls[MODE_GET_STASH], c.getnexts == 0 ? 1 : 0);
        varlune_oid_stash_free(&stash, free_stored);
        agent_reqinfo_free_all_data(&reqinfo);
        snmp_free_var_internals(&vb);
        varlune_registration_free(reg);
    }
}

class StashCache : public AgentTest {
  protected:
    void SetUp() override {
        calls.clear();
        AgentTest::SetUp();
        reg_ = stash_registration(REG_READ_WRITE);
        ASSERT_NE(reg_, nullptr);
        ASSERT_EQ(varlune_register_handler(reg_), 0);
    }
    varlune_handler_registration *reg_ = nullptr;
};

TEST_F(StashCache, GetAndGetnextAreAnsweredFromTheStash) {
    const Answer g = get({with(kRoot, {2, 0}), with(kRoot, {3, 0})});
    ASSERT_TRUE(g.answered);
    EXPECT_EQ(g.errstat, 0) << "the stash found its cache";
    ASSERT_EQ(g.vbs.size(), 2u);
    EXPECT_EQ(as_int(g.vbs[0].value), 22);
    EXPECT_EQ(as_int(g.vbs[1].value), 33);
    EXPECT_EQ(calls[MODE_GETNEXT], 4) << "one walk filled the stash";
    EXPECT_EQ(calls[MODE_GET], 0);

    values[0] = 99; // the snapshot answers, not the module
    EXPECT_EQ(walk(kRoot),
              (std::vector<Oid>{with(kRoot, {1, 0}), with(kRoot, {2, 0}), with(kRoot, {3, 0})}));
    const Answer n = getnext({kRoot});
    ASSERT_EQ(n.vbs.size(), 1u);
    EXPECT_EQ(n.errstat, 0);
    EXPECT_EQ(as_int(n.vbs[0].value), 11);
    EXPECT_EQ(calls[MODE_GETNEXT], 4);
    values[0] = 11;
    const Answer missing = get({with(kRoot, {4, 0})});
    ASSERT_EQ(missing.vbs.size(), 1u);
    EXPECT_EQ(missing.errstat, 0);
    EXPECT_EQ(missing.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
}

TEST_F(StashCache, ASetClearsCacheValidAndReachesTheModule) {
    ASSERT_EQ(get({with(kRoot, {1, 0})}).errstat, 0);
    varlune_stash_cache_info *info = info_of(reg_);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->cache, nullptr);
    info->cache_valid = 1;
    const Answer s = set({{with(kRoot, {1, 0}), integer(5)}});
    ASSERT_TRUE(s.answered);
    EXPECT_EQ(s.errstat, 0);
    EXPECT_EQ(info->cache_valid, 0);
    EXPECT_EQ(calls[MODE_SET_RESERVE1], 1);
    EXPECT_EQ(calls[MODE_SET_COMMIT], 1);
    EXPECT_EQ(info->cache, nullptr) << "the commit released the snapshot";
    // The next GET walks again.
    EXPECT_EQ(as_int(get({with(kRoot, {1, 0})}).vbs.at(0).value), 11);
    EXPECT_EQ(calls[MODE_GETNEXT], 8);
}

TEST_F(StashCache, WithoutItsCacheMarkerItAnswersGenErr) {
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING, 1);
    const Answer g = get({with(kRoot, {1, 0})});
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING, 0);
    ASSERT_TRUE(g.answered);
    EXPECT_EQ(g.errstat, SNMP_ERR_GENERR);
}

} // namespace
