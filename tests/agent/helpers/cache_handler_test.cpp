// The cache handler on a clock the test moves: how often a module's data is
// loaded and released over GETs and SETs, by the reload timer and by the
// pass that releases unused caches.
#include "agent_harness.h"

#include <cinttypes>
#include <cstdio>

#include <varlune/logging.h>
#include <varlune/snmp_alarm.h>

#include "foundation/snmp_alarm_internal.h"
#include "helpers/cache_clock.h"

namespace {

using namespace vlagent;

const Oid kRoot = {1, 3, 6, 1, 3, 2929, 1};

timeval fake_now{};
void fake_clock(timeval *now) {
    *now = fake_now;
}

// What the hooks and the module saw.
struct Probe {
    int loads = 0;
    int frees = 0;
    int load_result = 0;
    int module_calls = 0;
    int module_saw_data = 0;
    varlune_cache *cache = nullptr;
};
Probe probe;

int load_hook(varlune_cache *, void *) {
    ++probe.loads;
    return probe.load_result;
}
void free_hook(varlune_cache *, void *) {
    ++probe.frees;
}

// Answers every GET with the number of loads so far while the data is there,
// noSuchInstance without it; accepts every SET.
int module(varlune_mib_handler *, varlune_handler_registration *,
           varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    ++probe.module_calls;
    if (probe.cache->valid)
        ++probe.module_saw_data;
    if (reqinfo->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (!probe.cache->valid) {
            varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        const int32_t v = probe.loads;
        snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

class Cache : public AgentTest {
  protected:
    void SetUp() override {
        probe = Probe{};
        fake_now = {5000, 0};
        varlune_alarm_set_clock(fake_clock);
        varlune::agent::cache_set_clock(fake_clock);
        AgentTest::SetUp();
    }
    void TearDown() override {
        AgentTest::TearDown();
        if (probe.cache != nullptr) {
            varlune_cache_remove(probe.cache);
            varlune_cache_free(probe.cache);
        }
        snmp_alarm_clear_all();
        varlune::agent::cache_set_clock(nullptr);
        varlune_alarm_set_clock(nullptr);
    }
    // The module under a cache of that timeout and those flags.
    void serve(int timeout, uint32_t flags = 0) {
        probe.cache =
            varlune_cache_create(timeout, load_hook, free_hook, kRoot.data(), kRoot.size());
        ASSERT_NE(probe.cache, nullptr);
        probe.cache->flags = flags;
        varlune_handler_registration *reg = varlune_registration_create_for_method(
            "cache_test", module, kRoot.data(), kRoot.size(), REG_READ_WRITE);
        ASSERT_EQ(varlune_cache_handler_register(reg, probe.cache), 0);
    }
    static void advance(long seconds) { fake_now.tv_sec += seconds; }
    Answer get_one() { return get({with(kRoot, {1, 0})}); }
};

TEST_F(Cache, LoadsFollowTimeoutAndRequests) {
    struct Case {
        const char *what;
        int timeout;
        std::vector<long> gaps; // seconds before each GET
        int loads;
    } cases[] = {
        {"timeout -1 loads once however long", -1, {0, 1000, 100000, 3}, 1},
        {"a fresh cache is not loaded again", 10, {0, 3, 3, 3}, 1},
        {"expired after the timeout, loaded again", 10, {0, 9, 1, 10}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.timeout);
        for (long gap : c.gaps) {
            advance(gap);
            const Answer a = get_one();
            ASSERT_TRUE(a.answered);
            EXPECT_EQ(a.errstat, 0);
        }
        EXPECT_EQ(probe.loads, c.loads);
        EXPECT_EQ(probe.frees, c.loads - 1) << "each reload frees the old data first";
        unregister_mib_subtree(kRoot.data(), kRoot.size());
        varlune_cache_remove(probe.cache);
        varlune_cache_free(probe.cache);
        probe = Probe{};
    }
}

TEST_F(Cache, TwoVarbindsOfOnePduLoadOnce) {
    serve(-1);
    const Answer a = get({with(kRoot, {1, 0}), with(kRoot, {2, 0})});
    ASSERT_EQ(a.vbs.size(), 2u);
    EXPECT_EQ(as_int(a.vbs[0].value), 1);
    EXPECT_EQ(as_int(a.vbs[1].value), 1);
    EXPECT_EQ(probe.loads, 1);
}

TEST_F(Cache, AFailingLoadLeavesItInvalidAndTheModuleRunsWithoutData) {
    serve(-1);
    probe.load_result = -1;
    const Answer a = get_one();
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(probe.loads, 1);
    EXPECT_EQ(probe.cache->valid, 0);
    EXPECT_GE(probe.module_calls, 1);
    EXPECT_EQ(probe.module_saw_data, 0);
    // The next request tries again.
    probe.load_result = 0;
    EXPECT_EQ(as_int(get_one().vbs.at(0).value), 2);
}

TEST_F(Cache, CommitReleasesUnlessKeptOnSet) {
    for (uint32_t flags : {0u, VARLUNE_CACHE_DONT_INVALIDATE_ON_SET}) {
        SCOPED_TRACE(flags);
        serve(-1, flags);
        ASSERT_EQ(get_one().errstat, 0);
        const Answer s = set({{with(kRoot, {1, 0}), integer(7)}});
        ASSERT_TRUE(s.answered);
        EXPECT_EQ(s.errstat, 0);
        EXPECT_EQ(probe.frees, flags == 0 ? 1 : 0);
        EXPECT_EQ(probe.cache->valid, flags == 0 ? 0 : 1);
        ASSERT_EQ(get_one().errstat, 0);
        EXPECT_EQ(probe.loads, flags == 0 ? 2 : 1);
        unregister_mib_subtree(kRoot.data(), kRoot.size());
        varlune_cache_remove(probe.cache);
        varlune_cache_free(probe.cache);
        probe = Probe{};
    }
}

TEST_F(Cache, ReloadTimerLoadsEveryTimeout) {
    serve(5, VARLUNE_CACHE_AUTO_RELOAD);
    varlune_cache *c = probe.cache;
    const uint32_t id = varlune_cache_timer_start(c);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(c->flags & VARLUNE_CACHE_AUTO_RELOAD, 0u);
    EXPECT_EQ(varlune_cache_timer_start(c), id) << "an existing timer is kept";
    advance(4);
    run_alarms();
    EXPECT_EQ(probe.loads, 0);
    advance(1);
    run_alarms();
    EXPECT_EQ(probe.loads, 1);
    advance(5);
    run_alarms();
    EXPECT_EQ(probe.loads, 2);
    varlune_cache_timer_stop(c);
    EXPECT_NE(c->flags & VARLUNE_CACHE_AUTO_RELOAD, 0u);
    advance(20);
    run_alarms();
    EXPECT_EQ(probe.loads, 2);
}

TEST_F(Cache, UnusedExpiredDataIsReleasedByThePassThatAsksForIt) {
    struct Case {
        uint32_t flags;
        int timeout;
        int frees;
    } cases[] = {
        {VARLUNE_CACHE_RELEASE_EXPIRED, 10, 1},
        {0, 10, 0},                             // expired, but not asked to
        {VARLUNE_CACHE_RELEASE_EXPIRED, -1, 0}, // never expires
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        serve(c.timeout, c.flags);
        ASSERT_EQ(get_one().errstat, 0);
        advance(CACHE_RELEASE_FREQUENCY - 1);
        run_alarms();
        EXPECT_EQ(probe.frees, 0);
        advance(1);
        run_alarms();
        EXPECT_EQ(probe.frees, c.frees);
        EXPECT_EQ(probe.cache->valid, c.frees == 0 ? 1 : 0);
        unregister_mib_subtree(kRoot.data(), kRoot.size());
        varlune_cache_remove(probe.cache);
        varlune_cache_free(probe.cache);
        probe = Probe{};
        snmp_alarm_clear_all();
    }
}

TEST(CacheMarker, IsTheCachesWholeAddress) {
    varlune_cache *cache = varlune_cache_create(-1, load_hook, free_hook, nullptr, 0);
    ASSERT_NE(cache, nullptr);
    probe = Probe{};
    probe.cache = nullptr;
    varlune_mib_handler *h = varlune_cache_handler_get(cache);
    varlune_agent_request_info reqinfo{};
    reqinfo.mode = MODE_GET;
    varlune_varbind vb{};
    varlune_request_info request{};
    request.requestvb = &vb;
    varlune_handler_registration reg{};
    EXPECT_EQ(varlune_cache_helper_handler(h, &reg, &reqinfo, &request), 0);
    char key[64];
    std::snprintf(key, sizeof key, "cache_info:%" PRIuPTR, reinterpret_cast<uintptr_t>(cache));
    EXPECT_EQ(agent_reqinfo_get_data(&reqinfo, key), cache);
    char name[32];
    ASSERT_EQ(varlune_cache_marker_name(cache, name, sizeof name), 0);
    EXPECT_EQ(varlune_cache_reqinfo_extract(&reqinfo, name), cache);
    EXPECT_EQ(varlune_cache_is_valid(&reqinfo, name), 1);
    // A second varbind of the PDU finds the marker: no second load.
    EXPECT_EQ(varlune_cache_helper_handler(h, &reg, &reqinfo, &request), 0);
    EXPECT_EQ(probe.loads, 1);
    agent_reqinfo_free_all_data(&reqinfo);
    varlune_handler_free(h);
    varlune_cache_free(cache);
    snmp_alarm_clear_all();
}

TEST(CacheList, ACacheStillListedIsNotFreed) {
    const oid root[] = {1, 3, 6, 1, 3, 2929, 9};
    varlune_cache *cache = varlune_cache_create(-1, load_hook, free_hook, root, 7);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(varlune_cache_find_by_oid(root, 7), cache);
    EXPECT_EQ(varlune_cache_list_head(), cache);
    EXPECT_EQ(varlune_cache_free(cache), SNMP_ERR_GENERR);
    EXPECT_EQ(varlune_cache_remove(cache), 0);
    EXPECT_EQ(varlune_cache_remove(cache), -1);
    EXPECT_EQ(varlune_cache_find_by_oid(root, 7), nullptr);
    EXPECT_EQ(varlune_cache_free(cache), SNMP_ERR_NOERROR);
}

} // namespace
