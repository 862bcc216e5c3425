// The OID stash: storing and finding by OID, the next-node walk against a
// model of lexicographic order, deep and wide OIDs, and freeing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <varlune/oid_stash.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

using Oid = std::vector<oid>;

// The empty OID gets its own text, so that a failure message never shows a blank. Other OIDs begin
// with a dot, {1, 3} giving ".1.3", which is the form the expected strings below are written in.
std::string text(const Oid &name) {
    std::string out;
    for (oid subid : name)
        out.append(".").append(std::to_string(subid));
    return out.empty() ? "(empty)" : out;
}

// What a stash entry holds in these tests: its own OID, so that a walk can
// go on from the node it found. Allocated with malloc, so that a free
// without a function releases it.
struct Entry {
    // The number of arcs in use. The rest of name stays uninitialised, because make_entry copies
    // just this many.
    size_t length;
    oid name[VARLUNE_MAX_OID_LEN];
};

// The block belongs to the caller until the stash accepts it. The copy is not bounded here, so
// name may hold at most VARLUNE_MAX_OID_LEN arcs.
Entry *make_entry(const Oid &name) {
    auto *entry = static_cast<Entry *>(std::malloc(sizeof(Entry)));
    entry->length = name.size();
    std::memcpy(entry->name, name.data(), name.size() * sizeof(oid));
    return entry;
}

// Reads the OID back from the stored data, not from the node's place in the tree. The node must
// therefore be non-null and carry an Entry; the int data of the freeing test would not do.
Oid name_of(const varlune_oid_stash_node *node) {
    const auto *entry = static_cast<const Entry *>(node->data);
    return Oid(entry->name, entry->name + entry->length);
}

class OidStashTest : public ::testing::Test {
  protected:
    // With no free function the stash releases its data with free(), which matches the malloc in
    // make_entry. After a test that has already emptied the stash, root is null and this does
    // nothing.
    void TearDown() override { varlune_oid_stash_free(&root, nullptr); }

    // On success the stash owns the entry and TearDown releases it. A refused entry was not taken
    // over, so it is freed here or it would leak.
    int add(const Oid &name) {
        Entry *entry = make_entry(name);
        const int rc = varlune_oid_stash_add_data(&root, name.data(), name.size(), entry);
        if (rc != 0)
            std::free(entry);
        return rc;
    }
    Entry *get(const Oid &name) const {
        return static_cast<Entry *>(varlune_oid_stash_get_data(root, name.data(), name.size()));
    }
    // The OID of the next node with data, or "none".
    std::string next_after(const Oid &name) const {
        varlune_oid_stash_node *node =
            varlune_oid_stash_getnext_node(root, name.data(), name.size());
        return node ? text(name_of(node)) : "none";
    }

    // Null is the empty stash. The first accepted add creates the root through this pointer, which
    // is why the add and free calls take its address and the lookups take its value.
    varlune_oid_stash_node *root = nullptr;
};

TEST_F(OidStashTest, AddOnceFindExactly) {
    ASSERT_EQ(add({1, 3, 6, 1, 2}), SNMPERR_SUCCESS);
    Entry *first = get({1, 3, 6, 1, 2});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(add({1, 3, 6, 1, 2}), SNMPERR_GENERR) << "the same OID twice";
    EXPECT_EQ(get({1, 3, 6, 1, 2}), first) << "the first data stays";

    EXPECT_EQ(get({1, 3, 6, 1}), nullptr) << "a node on the path holds no data";
    EXPECT_EQ(get({1, 3, 6, 1, 2, 0}), nullptr);
    EXPECT_EQ(get({1, 3, 6, 2}), nullptr);

    ASSERT_EQ(add({1, 3, 6, 1}), SNMPERR_SUCCESS) << "a prefix of stored data takes data too";
    // A null name of length zero asks for the first node with data. That is now .1.3.6.1, since a
    // prefix sorts before the longer OIDs below it.
    EXPECT_EQ(name_of(varlune_oid_stash_getnext_node(root, nullptr, 0)), (Oid{1, 3, 6, 1}));
    EXPECT_EQ(get({1, 3, 6, 1, 2}), first);
}

// The data here is a local variable, which works because every add that gets it must be refused.
// If one were accepted, TearDown would hand a stack address to free().
TEST_F(OidStashTest, RefusedArguments) {
    const oid name[] = {1, 3};
    int data = 0;
    EXPECT_EQ(varlune_oid_stash_add_data(nullptr, name, 2, &data), SNMPERR_GENERR);
    EXPECT_EQ(varlune_oid_stash_add_data(&root, nullptr, 2, &data), SNMPERR_GENERR);
    EXPECT_EQ(varlune_oid_stash_add_data(&root, name, 0, &data), SNMPERR_GENERR);
    EXPECT_EQ(root, nullptr) << "no root for a refused add";
    EXPECT_EQ(varlune_oid_stash_get_data(nullptr, name, 2), nullptr);
    EXPECT_EQ(varlune_oid_stash_getnext_node(nullptr, name, 2), nullptr);
    ASSERT_EQ(add({1, 3}), SNMPERR_SUCCESS);
    EXPECT_EQ(varlune_oid_stash_get_data(root, name, 0), nullptr) << "the root holds no data";
}

TEST_F(OidStashTest, NextNodeInLexicographicOrder) {
    for (const Oid &name : {Oid{1, 3, 6, 1, 2}, Oid{1, 3, 6, 1, 5}, Oid{1, 3, 6, 2}})
        ASSERT_EQ(add(name), SNMPERR_SUCCESS) << text(name);
    // The OID to start after need not be stored. For {1, 3, 6, 1, 4, 9} the path ends at .1.3.6.1,
    // which has no child 4, so the answer is its next larger child, 5. After {1, 3, 6, 1, 5} that
    // node has no larger child, and the search climbs to .1.3.6 and finds 2.
    const struct {
        Oid after;
        const char *next;
    } cases[] = {
        {{1, 3, 6, 1, 2}, ".1.3.6.1.5"},
        {{1, 3, 6, 1, 3}, ".1.3.6.1.5"},
        {{1, 3, 6, 1, 4, 9}, ".1.3.6.1.5"},
        {{1, 3, 6, 1, 5}, ".1.3.6.2"},
        {{1, 3, 6, 2}, "none"},
        {{1, 3, 6}, ".1.3.6.1.2"},
        {{1, 2}, ".1.3.6.1.2"},
        {{0}, ".1.3.6.1.2"},
        {{}, ".1.3.6.1.2"},
        {{1, 3, 6, 1, 2, 0, 0}, ".1.3.6.1.5"},
        {{1, 3, 7}, "none"},
        {{2}, "none"},
        {{1, 3, 6, 1, 1, 0xFFFFFFFFu}, ".1.3.6.1.2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(next_after(c.after), c.next) << "after " << text(c.after);
}

TEST_F(OidStashTest, SharedBucketsAreChainsNewestFirst) {
    // 5, 36 and 67 all fall into bucket 5 of 31.
    for (oid subid : {5u, 36u, 67u})
        ASSERT_EQ(add({subid}), SNMPERR_SUCCESS);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->bucket_count, static_cast<size_t>(VARLUNE_OID_STASH_CHILDREN_SIZE));
    std::vector<oid> chain;
    // Besides collecting the order, the loop checks the links: each node points up to the root,
    // and each successor points back to the node before it.
    for (varlune_oid_stash_node *n = root->buckets[5]; n; n = n->next) {
        chain.push_back(n->subid);
        EXPECT_EQ(n->parent, root);
        if (n->next) {
            EXPECT_EQ(n->next->prev, n);
        }
    }
    EXPECT_THAT(chain, ::testing::ElementsAre(67u, 36u, 5u));
    for (oid subid : {5u, 36u, 67u})
        EXPECT_NE(get({subid}), nullptr) << subid;
    // 98 = 3 * 31 + 5 falls into the same bucket but was never added, so a lookup has to compare
    // the sub-identifier itself and not stop at a filled bucket.
    EXPECT_EQ(get({98}), nullptr);
    // The chain runs 67, 36, 5, so the walk cannot follow it. It has to pick the smallest
    // sub-identifier above the given one, and for 6 that still lies in bucket 5.
    EXPECT_EQ(next_after({5}), ".36");
    EXPECT_EQ(next_after({6}), ".36");
    EXPECT_EQ(next_after({36}), ".67");
}

TEST_F(OidStashTest, DeepOidsToTheLimit) {
    Oid deep;
    for (size_t i = 0; i < VARLUNE_MAX_OID_LEN; ++i)
        deep.push_back(static_cast<oid>(i * 2654435761u)); // every bucket, large values
    ASSERT_EQ(add(deep), SNMPERR_SUCCESS);
    // The first half of the deep OID already exists as a node without data, so this add fills an
    // inner node and creates no new path.
    Oid half(deep.begin(), deep.begin() + VARLUNE_MAX_OID_LEN / 2);
    ASSERT_EQ(add(half), SNMPERR_SUCCESS);
    EXPECT_EQ(name_of(varlune_oid_stash_getnext_node(root, nullptr, 0)), half);
    EXPECT_EQ(next_after(half), text(deep));
    // One arc short of the deep OID: the node exists on the path but holds no data, so a lookup
    // gives null while the walk goes on to its child.
    Oid shorter(deep.begin(), deep.end() - 1);
    EXPECT_EQ(next_after(shorter), text(deep));
    EXPECT_EQ(next_after(deep), "none");
    EXPECT_EQ(get(shorter), nullptr);
    ASSERT_NE(get(deep), nullptr);
    EXPECT_EQ(get(deep)->length, static_cast<size_t>(VARLUNE_MAX_OID_LEN));
}

TEST_F(OidStashTest, WideNodeWalksInOrder) {
    // A thousand children of one node, among them the extremes.
    std::vector<oid> subids = {0, 0xFFFFFFFFu, 0xFFFFFFFEu, 31, 62};
    // Adds 1, 7920, 15839 and so on until there are 1000 values. None of them repeats or meets the
    // five above, which matters because a second add of the same OID would fail the assertion.
    for (oid s = 1; subids.size() < 1000; s += 7919)
        subids.push_back(s);
    std::map<oid, bool> expected;
    for (oid subid : subids) {
        ASSERT_EQ(add({1, 3, subid}), SNMPERR_SUCCESS) << subid;
        expected[subid] = true;
    }
    std::vector<oid> walked;
    Oid at = {1, 3};
    // Each step starts from the OID just found. The walk ends when nothing follows
    // .1.3.4294967295, the largest child.
    while (varlune_oid_stash_node *node =
               varlune_oid_stash_getnext_node(root, at.data(), at.size())) {
        at = name_of(node);
        walked.push_back(at.back());
    }
    std::vector<oid> sorted;
    for (const auto &[subid, present] : expected)
        sorted.push_back(subid);
    EXPECT_EQ(walked, sorted);
}

TEST_F(OidStashTest, NextNodeAgreesWithOrderedModel) {
    // The fixed seed gives the same names and probes on every run, so a failure can be repeated.
    std::mt19937 random(20240613);
    auto subid = [&] {
        // Mostly small sub-identifiers, so that paths share prefixes; now
        // and then a large one.
        return random() % 8 == 0 ? static_cast<oid>(random()) : static_cast<oid>(random() % 40);
    };
    std::map<Oid, bool> model;
    for (int n = 0; n < 600; ++n) {
        // Every tenth name may be up to VARLUNE_MAX_OID_LEN long, the others up to 6. The 1 +
        // keeps the length above zero, since the stash refuses an empty OID.
        Oid name(1 + random() % (n % 10 == 0 ? VARLUNE_MAX_OID_LEN : 6));
        for (oid &s : name)
            s = subid();
        const int rc = add(name);
        EXPECT_EQ(rc, model.count(name) ? SNMPERR_GENERR : SNMPERR_SUCCESS) << text(name);
        model[name] = true;
    }
    // A walk from nothing meets every entry once, in order.
    std::vector<Oid> walked;
    for (varlune_oid_stash_node *node = varlune_oid_stash_getnext_node(root, nullptr, 0); node;) {
        walked.push_back(name_of(node));
        node = varlune_oid_stash_getnext_node(root, walked.back().data(), walked.back().size());
    }
    std::vector<Oid> ordered;
    for (const auto &[name, present] : model)
        ordered.push_back(name);
    EXPECT_EQ(walked, ordered);
    // Any OID at all: the next entry is the first stored one above it.
    for (int n = 0; n < 2000; ++n) {
        // Lengths run from 0 to 7, so the empty OID is probed too; its answer is the first entry.
        Oid probe(random() % 8);
        for (oid &s : probe)
            s = subid();
        // Vectors compare lexicographically with a prefix first, the same order as the stash.
        // upper_bound is needed because a probe that is itself stored must give the entry after
        // it.
        auto above = model.upper_bound(probe);
        EXPECT_EQ(next_after(probe), above == model.end() ? "none" : text(above->first))
            << "after " << text(probe);
    }
}

int freed_count = 0;
std::vector<int> freed_order;
// The free function receives nothing but the data pointer, so the count and the order are kept in
// globals. The value has to be read before the int is deleted.
void count_free(void *data) {
    ++freed_count;
    freed_order.push_back(*static_cast<int *>(data));
    delete static_cast<int *>(data);
}

TEST_F(OidStashTest, FreeReleasesEveryDatumParentsFirst) {
    freed_count = 0;
    freed_order.clear();
    const Oid names[] = {{1}, {1, 4}, {1, 4, 2}, {2, 9}, {1, 35}};
    // The values number the names in the order they are added: .1 is 0, .1.4 is 1, .1.4.2 is 2,
    // .2.9 is 3 and .1.35 is 4. They come from new, so the stash must be emptied with count_free
    // before TearDown would use free().
    int value = 0;
    for (const Oid &name : names)
        ASSERT_EQ(varlune_oid_stash_add_data(&root, name.data(), name.size(), new int(value++)),
                  SNMPERR_SUCCESS);
    varlune_oid_stash_free(&root, count_free);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(freed_count, 5);
    // Bucket by bucket, chain by chain, a node's data before its subtree:
    // .1 (bucket 1), then its bucket 4 chain: .1.35 (newest) and .1.4 with .1.4.2,
    // then .2.9.
    EXPECT_THAT(freed_order, ::testing::ElementsAre(0, 4, 1, 2, 3));
    varlune_oid_stash_free(&root, count_free);
    varlune_oid_stash_free(nullptr, count_free);
    EXPECT_EQ(freed_count, 5) << "an empty stash and a null reference free nothing";
}

} // namespace
