// The subtree registry: overlaps, priorities, ranges, contexts and the
// lookup cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "test_support.h"

namespace {

// Registers small subtrees and asks the registry which label answers for a given OID. Most checks
// go through the fixture's reg() and who(), on a tree set up anew for each test, while a callback
// counts the registry's announcements in this array. The later tests cover the bounds of the
// lookup cache, the handler placed at the head of a chain, and the injectHandler directive, whose
// effect is read back by walking the chain.
int announcements[3] = {0, 0, 0};

// The callback minor is used directly as the index: slot 1 counts registrations and slot 2
// removals, while slot 0 stays unused.
int count_announcement(int, int minor, void *, void *) {
    announcements[minor]++;
    return 0;
}

int answer(varlune_mib_handler *, varlune_handler_registration *, varlune_agent_request_info *,
           varlune_request_info *) {
    return 0;
}

struct Registry : ::testing::Test {
    void SetUp() override {
        announcements[1] = announcements[2] = 0;
        registry_setup_tree();
        // The listeners are attached after the tree is set up, so nothing registered during the
        // setup is counted.
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID,
                               count_announcement, nullptr);
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREGISTER_OID,
                               count_announcement, nullptr);
    }
    void TearDown() override {
        // Function and argument repeat those given in SetUp. A listener left behind would count
        // each announcement twice in the next test.
        snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID,
                                 count_announcement, nullptr, 0);
        snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREGISTER_OID,
                                 count_announcement, nullptr, 0);
        registry_clear_contexts();
        // The cache size is set apart from the contexts, so it is put back to 0 here to keep one
        // test's choice from reaching the next.
        registry_set_lookup_cache_size(0);
    }
    // The defaults give a plain registration: priority 127, no context name and no range. The
    // result is that of varlune_register_handler, 0 on success and -1 for a duplicate. A context
    // name is stored as a heap copy, not as the caller's literal.
    static int reg(const char *name, std::vector<oid> o, int priority = 127,
                   const char *context = nullptr, int range_position = 0, uint32_t ubound = 0) {
        varlune_handler_registration *r =
            varlune_registration_create_for_method(name, answer, o.data(), o.size(), REG_CAN_GET);
        r->priority = priority;
        r->range_position = range_position;
        r->range_upper_bound = ubound;
        if (context != nullptr)
            r->contextName = strdup_owned(context);
        return varlune_register_handler(r);
    }
    static char *strdup_owned(const char *s) { return varlune_strdup(s); }
    // Three outcomes are kept apart: a label for a claimed OID, an empty string where only a null
    // registration covers it, and "(none)" when the lookup finds no subtree at all, as for an
    // unknown context.
    static std::string who(std::vector<oid> o, const char *context = nullptr) {
        varlune_subtree *s = subtree_find(o.data(), o.size(), nullptr, context);
        if (s == nullptr)
            return "(none)";
        return s->label;
    }
};

TEST_F(Registry, EdgeCases) {
    // Overlap: the deeper registration takes over its part and gives it back.
    EXPECT_EQ(reg("broad", {1, 3, 6, 1, 2, 1}), 0);
    // The deeper subtree splits "broad" in two: 1.3.6.1.2.1.0 sorts before it and 1.3.6.1.2.1.2
    // after it, and both still belong to "broad".
    EXPECT_EQ(reg("deep", {1, 3, 6, 1, 2, 1, 1}), 0);
    EXPECT_EQ(who({1, 3, 6, 1, 2, 1, 1, 1, 0}), "deep");
    EXPECT_EQ(who({1, 3, 6, 1, 2, 1, 2, 1, 0}), "broad");
    EXPECT_EQ(who({1, 3, 6, 1, 2, 1, 0}), "broad");
    EXPECT_EQ(who({1, 3, 6, 1, 3}), "");
    const oid deep[] = {1, 3, 6, 1, 2, 1, 1};
    EXPECT_EQ(unregister_mib_subtree(deep, 7), 0);
    EXPECT_EQ(who({1, 3, 6, 1, 2, 1, 1, 1, 0}), "broad");
    // "broad" still covers this OID, but no registration starts exactly here any more, so a second
    // removal fails.
    EXPECT_EQ(unregister_mib_subtree(deep, 7), -1);

    // Priorities: the lower value wins; an equal one is a duplicate.
    EXPECT_EQ(reg("p127", {1, 3, 6, 1, 4, 1, 99}), 0);
    EXPECT_EQ(reg("p100", {1, 3, 6, 1, 4, 1, 99}, 100), 0);
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 99, 1}), "p100");
    {
        vltest::CaptureFd err(2);
        snmp_enable_stderrlog();
        // Priority 100 is already taken by p100, so this one is refused, and the message names the
        // holder before the newcomer.
        EXPECT_EQ(reg("again", {1, 3, 6, 1, 4, 1, 99}, 100), -1);
        EXPECT_NE(err.text().find("duplicate registration: MIB modules p100 and again (oid "),
                  std::string::npos);
        snmp_disable_stderrlog();
    }
    const oid p[] = {1, 3, 6, 1, 4, 1, 99};
    // Only the entry with priority 100 goes. p127 had stayed registered beneath it and answers
    // again.
    EXPECT_EQ(unregister_mib_subtree_priority(p, 7, 100), 0);
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 99, 1}), "p127");

    // A range: three entries, one announcement each way.
    announcements[1] = announcements[2] = 0;
    // Position 9 counts from one, so it is the final 1 of this OID that runs up to the bound 3,
    // which gives 13.1, 13.2 and 13.3. 13.4 stays unclaimed.
    EXPECT_EQ(reg("range", {1, 3, 6, 1, 4, 1, 2021, 13, 1}, 127, nullptr, 9, 3), 0);
    EXPECT_EQ(announcements[1], 1);
    for (oid x = 1; x <= 3; ++x)
        EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 2021, 13, x, 5}), "range") << x;
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 2021, 13, 4}), "");
    const oid r[] = {1, 3, 6, 1, 4, 1, 2021, 13, 1};
    // The removal repeats the priority, position and bound of the registration, and one call takes
    // out all three entries.
    EXPECT_EQ(unregister_mib_subtree_range(r, 9, 127, 9, 3), 0);
    EXPECT_EQ(announcements[2], 1);
    for (oid x = 1; x <= 3; ++x)
        EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 2021, 13, x, 5}), "") << x;

    // A new context gets its own null registrations; an unknown one has none.
    EXPECT_EQ(reg("inctx", {1, 3, 6, 1, 4, 1, 7}, 127, "ctx"), 0);
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 7, 1}, "ctx"), "inctx");
    EXPECT_EQ(who({0, 5}, "ctx"), "");
    EXPECT_EQ(who({2, 5}, "ctx"), "");
    // The same OID without a context is still unclaimed: a registration in "ctx" does not show
    // outside it.
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 7, 1}), "");
    EXPECT_EQ(who({1, 3}, "never"), "(none)");
}

TEST_F(Registry, LookupCacheHoldsAtMostEightSlots) {
    // Twelve subtrees are more than the eight slots can hold. They differ in the eighth
    // sub-identifier, so start_oid[7] tells the lookups below which one was found.
    for (oid i = 1; i <= 12; ++i)
        ASSERT_EQ(reg("m", {1, 3, 6, 1, 4, 1, 50, i}), 0);
    // A size of -1 selects the default, which reads back as 8. At the other end, the 1000
    // requested below is cut to 32.
    registry_set_lookup_cache_size(-1);
    ASSERT_EQ(registry_get_lookup_cache_size(), 8);
    // Descending lookups find no slot to start from, so each takes a new one.
    for (oid i = 12; i >= 1; --i)
        EXPECT_EQ(
            subtree_find_prev(std::vector<oid>{1, 3, 6, 1, 4, 1, 50, i, 1}.data(), 9, nullptr, "")
                ->start_oid[7],
            i);
    // Twelve different subtrees were looked up, yet the count stops at eight, so the last four did
    // not make the cache grow.
    EXPECT_EQ(registry_lookup_cache_count(""), 8);
    // Answers that start from a slot agree with the walk.
    for (oid i = 1; i <= 12; ++i)
        EXPECT_EQ(
            subtree_find_prev(std::vector<oid>{1, 3, 6, 1, 4, 1, 50, i, 0}.data(), 9, nullptr, "")
                ->start_oid[7],
            i);
    EXPECT_EQ(registry_lookup_cache_count(""), 8);
    EXPECT_EQ(who({1, 3, 6, 1, 4, 1, 51}), "");
    registry_set_lookup_cache_size(1000);
    EXPECT_EQ(registry_get_lookup_cache_size(), 32);
}

TEST_F(Registry, ModesDecideTheBulkHelper) {
    const oid a[] = {1, 3, 6, 1, 4, 1, 60};
    const oid b[] = {1, 3, 6, 1, 4, 1, 61};
    // The two registrations differ in name, OID and modes. With modes 1 the registry puts
    // "bulk_to_next" in front of the handler; with 5, which has one more bit set, the handler
    // itself stays first.
    varlune_handler_registration *r1 = varlune_registration_create_for_method("a", answer, a, 7, 1);
    varlune_handler_registration *r2 = varlune_registration_create_for_method("b", answer, b, 7, 5);
    ASSERT_EQ(varlune_register_handler(r1), 0);
    ASSERT_EQ(varlune_register_handler(r2), 0);
    varlune_subtree *s1 = subtree_find(a, 7, nullptr, "");
    varlune_subtree *s2 = subtree_find(b, 7, nullptr, "");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_STREQ(s1->registration->handler->handler_name, "bulk_to_next");
    EXPECT_STREQ(s2->registration->handler->handler_name, "b");
}

} // namespace

namespace {

// Lists the handler names from the head of the chain onwards. The list is empty when no subtree is
// found or when it has no registration, and a handler without a name gives an empty string, since
// a std::string cannot be built from a null pointer.
std::vector<std::string> chain_of(std::vector<oid> o) {
    std::vector<std::string> names;
    varlune_subtree *s = subtree_find(o.data(), o.size(), nullptr, nullptr);
    if (s == nullptr || s->registration == nullptr)
        return names;
    for (varlune_mib_handler *h = s->registration->handler; h != nullptr; h = h->next)
        names.emplace_back(h->handler_name != nullptr ? h->handler_name : "");
    return names;
}

using Names = std::vector<std::string>;

TEST_F(Registry, InjectHandlerDirectiveCopiesANamedHelperIntoTheChainsItNames) {
    ASSERT_EQ(reg("target", {1, 3, 6, 1, 4, 1, 99, 1}), 0);
    ASSERT_EQ(reg("other", {1, 3, 6, 1, 4, 1, 99, 2}), 0);
    // The directive looks its helper up by name, so "probe" has to be registered under that name
    // before any line is parsed.
    varlune_register_handler_by_name("probe", varlune_handler_create("probe", answer));
    snmp_enable_stderrlog();
    vltest::CaptureFd err(2);

    // A read-only registration got the bulk-to-next helper in front of it.
    char into[] = "probe target";
    // With two words the helper goes to the very front, ahead of "bulk_to_next". The line is a
    // writable array because the parser takes a non-const pointer.
    parse_injectHandler_conf("injectHandler", into);
    EXPECT_EQ(chain_of({1, 3, 6, 1, 4, 1, 99, 1, 0}), (Names{"probe", "bulk_to_next", "target"}));
    char before[] = "probe target target";
    // The third word names the handler to insert before, so this probe lands directly ahead of
    // "target" and the first one stays at the front.
    parse_injectHandler_conf("injectHandler", before);
    EXPECT_EQ(chain_of({1, 3, 6, 1, 4, 1, 99, 1, 0}),
              (Names{"probe", "bulk_to_next", "probe", "target"}));
    EXPECT_EQ(chain_of({1, 3, 6, 1, 4, 1, 99, 2, 0}), (Names{"bulk_to_next", "other"}));

    char unknown[] = "nosuch target";
    parse_injectHandler_conf("injectHandler", unknown);
    char lonely[] = "probe";
    parse_injectHandler_conf("injectHandler", lonely);
    // Four handlers are left from the two successful directives, so neither the unknown helper nor
    // the line without a target changed the chain.
    EXPECT_EQ(chain_of({1, 3, 6, 1, 4, 1, 99, 1, 0}).size(), 4u);
    const std::string text = err.text();
    EXPECT_NE(text.find("no \"nosuch\" handler registered."), std::string::npos) << text;
    EXPECT_NE(text.find("no INTONAME specified.  Can't do insertion."), std::string::npos) << text;
}

} // namespace
