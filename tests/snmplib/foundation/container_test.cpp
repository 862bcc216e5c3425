// Containers: the factory registry, chains of indexes, the binary array, the
// linked lists and the null container.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <varlune/container.h>
#include <varlune/tools.h>

#include "foundation/container_internal.h"

namespace {

// Subtracting two truth values gives -1, 0 or 1 and cannot overflow, which l - r could for
// operands far apart. For 3 and 5 it is 0 - 1 = -1.
int compare_ints(const void *lhs, const void *rhs) {
    int l = *static_cast<const int *>(lhs);
    int r = *static_cast<const int *>(rhs);
    return (l > r) - (l < r);
}

// Owns a container made by name and frees it (never its items) at the end.
struct Made {
    // Null when no name in the list is registered. The constructor and destructor allow for that,
    // but operator-> does not, so a test checks c first where the lookup could fail.
    varlune_container *c;
    explicit Made(const char *names, varlune_container_compare *cmp = nullptr)
        : c(varlune_container_find(names)) {
        // Without a cmp the container keeps the compare function registered for its kind;
        // KindsGetTheRegisteredOrder depends on that.
        if (c && cmp)
            c->compare = cmp;
    }
    // Clears with no item function because the items are usually locals of the test. They are
    // often declared after the Made object, so they are already destroyed when this runs and must
    // not be touched.
    ~Made() {
        if (c) {
            c->clear(c, nullptr, nullptr);
            CONTAINER_FREE(c);
        }
    }
    // A copy would have the same pointer, and both destructors would free one container.
    Made(const Made &) = delete;
    Made &operator=(const Made &) = delete;
    varlune_container *operator->() const { return c; }
};

// Collects the values in the order for_each visits them. A lambda converts to a plain function
// pointer only without captures, so the vector travels through the context argument. The items
// must be ints.
std::vector<int> contents(varlune_container *c) {
    std::vector<int> seen;
    c->for_each(
        c,
        [](void *item, void *ctx) {
            static_cast<std::vector<int> *>(ctx)->push_back(*static_cast<int *>(item));
        },
        &seen);
    return seen;
}

// Lets one expectation cover both a hit and a null result. The value of none must be one that no
// item in the test has; the tests pass -1.
int value_or(void *item, int none) {
    return item ? *static_cast<int *>(item) : none;
}

class ContainerTest : public ::testing::Test {
  protected:
    // Runs before each test and does nothing when the registry is already filled. No teardown
    // empties it, so a kind registered by one test stays for later ones in the same process until
    // the list is freed.
    void SetUp() override { varlune_container_init_list(); }
};

// ---------------------------------------------------------------- registry

TEST_F(ContainerTest, EveryLibraryNameHasItsFactory) {
    // Several names share one factory, so product is the factory's own name and not the name
    // looked up: both "lifo" and "unsorted_singly_linked_list" lead to the lifo list.
    const struct {
        const char *name;
        const char *product;
    } cases[] = {
        {"binary_array", "binary_array"},
        {"sorted_singly_linked_list", "sorted_singly_linked_list"},
        {"unsorted_singly_linked_list", "unsorted_singly_linked_list-lifo"},
        {"lifo", "unsorted_singly_linked_list-lifo"},
        {"fifo", "unsorted_singly_linked_list-fifo"},
        {"null", "null"},
        {"table_container", "binary_array"},
        {"linked_list", "sorted_singly_linked_list"},
        {"ssll_container", "sorted_singly_linked_list"},
        {"cstring", "binary_array"},
        {"string", "binary_array"},
        {"string_binary_array", "binary_array"},
    };
    for (const auto &k : cases) {
        const container_factory *f = container_factory_get(k.name);
        ASSERT_NE(f, nullptr) << k.name;
        EXPECT_STREQ(f->product_name, k.product) << k.name;
    }
    EXPECT_EQ(container_factory_get("Binary_Array"), nullptr); // names are case-sensitive
    EXPECT_EQ(container_factory_get(nullptr), nullptr);
}

TEST_F(ContainerTest, FindTakesTheFirstRegisteredNameOfTheList) {
    // Colons separate the names of a list, and empty names are skipped: ":::" holds no name at all
    // and gives null, just like an unknown one.
    EXPECT_EQ(varlune_container_find("no_such_kind"), nullptr);
    EXPECT_EQ(varlune_container_find(""), nullptr);
    EXPECT_EQ(varlune_container_find(":::"), nullptr);
    EXPECT_EQ(varlune_container_find(nullptr), nullptr);

    // The second name is a fifo: items come out in the order they went in.
    Made fifo("no_such_kind::fifo:binary_array", compare_ints);
    ASSERT_NE(fifo.c, nullptr);
    int a = 3, b = 1, c = 2;
    for (int *v : {&a, &b, &c})
        ASSERT_EQ(CONTAINER_INSERT(fifo.c, v), 0);
    // A binary array with the same compare function would give 1, 2, 3, so this order also shows
    // that the search stopped before the last name.
    EXPECT_EQ(contents(fifo.c), (std::vector<int>{3, 1, 2}));
    // The lookup name does not become the container's name. Code that needs one sets it itself, as
    // ChainTest does.
    EXPECT_EQ(fifo->name, nullptr);
}

TEST_F(ContainerTest, KindsGetTheRegisteredOrder) {
    // No compare function is passed to Made here, so what is seen is the order that came with the
    // registered name.
    Made table("table_container");
    ASSERT_NE(table.c, nullptr);
    EXPECT_EQ(table->compare, varlune_compare_varlune_index);

    Made texts("cstring");
    ASSERT_NE(texts.c, nullptr);
    char b[] = "b", a[] = "a", c[] = "c";
    for (char *t : {b, c, a})
        ASSERT_EQ(CONTAINER_INSERT(texts.c, t), 0);
    // A null key asks for the smallest item, which is "a" although it went in last.
    EXPECT_STREQ(static_cast<char *>(texts->find_next(texts.c, nullptr)), "a");
    EXPECT_STREQ(static_cast<char *>(texts->find_next(texts.c, "a")), "b");
    // The key is a literal with the same text as c, and the pointer comparison shows that the
    // stored item comes back and not the key.
    EXPECT_EQ(texts->find(texts.c, "c"), c);

    // "string" orders records by the text their first member points to.
    struct Named {
        const char *name;
        int value;
    } x{"x", 1}, m{"m", 2};
    Made named("string");
    ASSERT_NE(named.c, nullptr);
    ASSERT_EQ(CONTAINER_INSERT(named.c, &x), 0);
    ASSERT_EQ(CONTAINER_INSERT(named.c, &m), 0);
    // Only the name takes part in the comparison, so a key with another value still finds x.
    Named key{"x", 0};
    EXPECT_EQ(named->find(named.c, &key), &x);
    EXPECT_EQ(named->find_next(named.c, nullptr), &m);
}

TEST_F(ContainerTest, RegisteringAgainReplacesTheFactoryAndKeepsTheCompare) {
    const container_factory *array = container_factory_get("binary_array");
    const container_factory *fifo = container_factory_get("fifo");
    ASSERT_EQ(container_factory_register("test_kind_for_replacing", array, compare_ints), 0);
    // A null compare in the second registration leaves the earlier one in place: the factory is
    // now the fifo's, while the order is still compare_ints.
    ASSERT_EQ(container_factory_register("test_kind_for_replacing", fifo, nullptr), 0);
    EXPECT_EQ(container_factory_get("test_kind_for_replacing"), fifo);
    Made made("test_kind_for_replacing");
    ASSERT_NE(made.c, nullptr);
    EXPECT_EQ(made->compare, compare_ints);
    EXPECT_EQ(made->get_subset, nullptr); // a list, not an array
}

TEST_F(ContainerTest, RegistryCanBeFreedAndFilledAgain) {
    varlune_container_init_list(); // a second call changes nothing
    ASSERT_NE(container_factory_get("string_binary_array"), nullptr);
    EXPECT_EQ(varlune_container_free_list(), 0);
    EXPECT_EQ(container_factory_get("binary_array"), nullptr);
    EXPECT_EQ(varlune_container_find("binary_array"), nullptr);
    EXPECT_EQ(container_factory_register("x", container_factory_get("fifo"), nullptr), -1);
    // Freeing a registry that is already empty also succeeds.
    EXPECT_EQ(varlune_container_free_list(), 0);
    // Filling works again after a free and brings back the library's names, including the short
    // aliases such as "ssll_container".
    varlune_container_init_list();
    EXPECT_NE(container_factory_get("ssll_container"), nullptr);
}

// ------------------------------------------------------------- index keys

struct Key {
    // The index made below points into this vector, so the Key must outlive the index and the
    // vector must not be resized while the index is in use.
    std::vector<oid> oids;
    varlune_index index() { return varlune_index{oids.size(), oids.data()}; }
};

TEST_F(ContainerTest, IndexCompareAndPrefixCompare) {
    // The full compare puts a shorter index before a longer one that begins with it. The prefix
    // compare gives 0 once all of wanted has matched: 1.3.6.1.2 against 1.3.6 is 1 in full but 0
    // by prefix. The arguments cannot be swapped, since an item shorter than wanted stays below
    // it.
    const struct {
        std::vector<oid> item, wanted;
        int compare, ncompare; // signs
    } cases[] = {
        {{1, 3, 6, 1, 2}, {1, 3, 6}, 1, 0},
        {{1, 3, 6}, {1, 3, 6, 1, 2, 1}, -1, -1},
        {{1, 3, 6}, {1, 3, 6}, 0, 0},
        {{1, 3, 7}, {1, 3, 6, 9}, 1, 1},
        {{1, 3, 5, 9}, {1, 3, 6}, -1, -1},
        {{0xFFFFFFFFu}, {1}, 1, 1}, // sub-identifiers are unsigned
        {{}, {1}, -1, -1},
        {{1}, {}, 1, 0},
    };
    // Callers may rely only on the sign of a compare result, so the size is dropped before
    // checking.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto &k : cases) {
        Key i{k.item}, w{k.wanted};
        varlune_index ii = i.index(), wi = w.index();
        EXPECT_EQ(sign(varlune_compare_varlune_index(&ii, &wi)), k.compare);
        EXPECT_EQ(sign(varlune_ncompare_varlune_index(&ii, &wi)), k.ncompare);
    }
}

TEST_F(ContainerTest, SubsetIsEveryRowUnderThePrefixInOrder) {
    Key rows[] = {{{1, 3, 6, 1, 2, 1, 3}},
                  {{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 2}},
                  {{1, 3, 6, 1, 2, 1, 2, 2, 1, 1, 1}},
                  {{1, 3, 6, 1, 2, 1, 2, 2}},
                  {{1, 3, 6, 1, 2, 1, 1}}};
    // The indexes are all collected before the first insert. The container holds the addresses of
    // these elements, and a push_back that reallocated the vector would leave it with dangling
    // pointers.
    std::vector<varlune_index> keys;
    for (auto &r : rows)
        keys.push_back(r.index());
    Made table("table_container");
    ASSERT_NE(table.c, nullptr);
    // get_subset selects rows with ncompare, while compare only sorts them; it needs both.
    table->ncompare = varlune_ncompare_varlune_index;
    for (auto &k : keys)
        ASSERT_EQ(CONTAINER_INSERT(table.c, &k), 0);

    // This prefix has nine sub-identifiers. Rows 1 and 2 begin with it; row 3 stops after eight,
    // so it sorts before the prefix, and rows 0 and 4 differ in the seventh, with 3 and 1 in place
    // of 2.
    Key ifentry{{1, 3, 6, 1, 2, 1, 2, 2, 1}};
    varlune_index want = ifentry.index();
    varlune_void_array *subset = table->get_subset(table.c, &want);
    ASSERT_NE(subset, nullptr);
    ASSERT_EQ(subset->size, 2);
    EXPECT_EQ(subset->array[0], &keys[2]); // ...1.1.1 before ...1.1.2
    EXPECT_EQ(subset->array[1], &keys[1]);
    // The caller owns the array and the structure around it, but not the items. The array goes
    // first because its pointer is read from the structure.
    varlune_free(subset->array);
    varlune_free(subset);

    // The first key sorts after every row, the second falls in the gap between ...1.2.2.1.1.2 and
    // ...1.3. Both give null and not an array of size 0.
    Key after{{1, 3, 6, 1, 2, 1, 4}}, between{{1, 3, 6, 1, 2, 1, 2, 3}};
    for (Key *k : {&after, &between}) {
        varlune_index none = k->index();
        EXPECT_EQ(table->get_subset(table.c, &none), nullptr);
    }
    EXPECT_EQ(table->get_subset(table.c, nullptr), nullptr);
    table->ncompare = nullptr; // without a prefix compare there is no subset
    EXPECT_EQ(table->get_subset(table.c, &want), nullptr);
}

// -------------------------------------------------------- chains of indexes

// A row of a table with a primary OID index, a second index by name and a
// third by a tag that must be unique.
struct Row {
    // Must stay the first member: the primary index compares items as varlune_index, so the
    // address of a Row has to be the address of its key.
    varlune_index key;
    // Storage for the one sub-identifier of the key. A plain copy of a Row would have a key that
    // still points to the sub of the original.
    oid sub;
    const char *name;
    int tag;
};

// Looks only at the names, so a key Row for a lookup needs no valid index or tag.
int compare_names(const void *lhs, const void *rhs) {
    return strcmp(static_cast<const Row *>(lhs)->name, static_cast<const Row *>(rhs)->name);
}

int compare_tags(const void *lhs, const void *rhs) {
    return compare_ints(&static_cast<const Row *>(lhs)->tag, &static_cast<const Row *>(rhs)->tag);
}

// Rows with a negative tag stay out of the tag index.
int skip_untagged(varlune_container *, const void *item) {
    // A nonzero result keeps the item out of that one index and does not make the insert into the
    // chain fail.
    return static_cast<const Row *>(item)->tag < 0 ? 1 : 0;
}

class ChainTest : public ContainerTest {
  protected:
    varlune_container *primary = nullptr, *by_name = nullptr, *by_tag = nullptr;
    // The keys are filled in by SetUp. "alpha" and "delta" share tag 10 so that the second of them
    // collides in the tag index only, and "beta" has a negative tag so that the filter skips it.
    Row rows[4] = {
        {{}, 3, "gamma", 30}, {{}, 1, "alpha", 10}, {{}, 2, "beta", -1}, {{}, 4, "delta", 10}};

    void SetUp() override {
        ContainerTest::SetUp();
        // Each key points to the sub of its own row, which works because the rows are members of
        // the fixture and do not move during a test.
        for (Row &r : rows)
            r.key = varlune_index{1, &r.sub};
        primary = varlune_container_find("table_container");
        by_name = varlune_container_find("binary_array");
        by_tag = varlune_container_find("binary_array");
        ASSERT_TRUE(primary && by_name && by_tag);
        // The names are heap copies because freeing a container also frees its name; a literal
        // here would be handed to free.
        primary->name = varlune_strdup("rows");
        by_name->name = varlune_strdup("by name");
        by_tag->name = varlune_strdup("by tag");
        // The compare functions and the filter have to be in place before the first insert, since
        // they decide the order, what counts as a duplicate and which rows are skipped.
        by_name->compare = compare_names;
        by_tag->compare = compare_tags;
        by_tag->insert_filter = skip_untagged;
        varlune_container_add_index(primary, by_name);
        varlune_container_add_index(by_name, by_tag); // any member of the chain leads to its end
    }
    void TearDown() override {
        // The rows belong to the fixture, so the chain is emptied without an item function before
        // the containers are freed.
        CONTAINER_CLEAR(primary, nullptr, nullptr);
        EXPECT_EQ(CONTAINER_FREE(by_tag), 0); // frees the whole chain and the names
    }
};

TEST_F(ChainTest, InsertLandsInEveryIndexOrInNone) {
    ASSERT_EQ(CONTAINER_INSERT(primary, &rows[0]), 0);
    ASSERT_EQ(CONTAINER_INSERT(by_tag, &rows[1]), 0);  // given any index, starts at the primary
    ASSERT_EQ(CONTAINER_INSERT(primary, &rows[2]), 0); // filtered out of the tag index
    EXPECT_EQ(primary->get_size(primary), 3u);
    EXPECT_EQ(by_name->get_size(by_name), 3u);
    // Three rows went in, but "beta" with tag -1 was skipped, which leaves "gamma" and "alpha"
    // here.
    EXPECT_EQ(by_tag->get_size(by_tag), 2u);

    // Tag 10 is taken: the third index refuses, and the row is taken back
    // out of the first two.
    EXPECT_EQ(CONTAINER_INSERT(primary, &rows[3]), -1);
    // Calling find through the container asks that one index alone, so each index can be checked
    // for leftovers of the failed insert.
    EXPECT_EQ(primary->find(primary, &rows[3]), nullptr);
    EXPECT_EQ(by_name->find(by_name, &rows[3]), nullptr);
    EXPECT_EQ(primary->get_size(primary), 3u);
    EXPECT_EQ(by_name->get_size(by_name), 3u);

    // The same items in two orders.
    EXPECT_EQ(primary->find_next(primary, nullptr), &rows[1]);
    EXPECT_EQ(primary->find_next(primary, &rows[1]), &rows[2]);
    // A key for the name index: its empty varlune_index and tag 0 match no row, and they are not
    // looked at.
    Row key{{}, 0, "beta", 0};
    EXPECT_EQ(by_name->find(by_name, &key), &rows[2]);
    EXPECT_EQ(by_name->find_next(by_name, &key), &rows[0]);
}

TEST_F(ChainTest, RemoveTakesTheItemOutOfEveryIndex) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(CONTAINER_INSERT(primary, &rows[i]), 0);
    // The untagged row is in no tag index: that failure does not count.
    EXPECT_EQ(CONTAINER_REMOVE(by_name, &rows[2]), 0);
    EXPECT_EQ(primary->get_size(primary), 2u);
    EXPECT_EQ(by_name->get_size(by_name), 2u);
    EXPECT_EQ(by_tag->get_size(by_tag), 2u);
    // A row held nowhere fails at the unfiltered indexes.
    Row absent{{}, 9, "omega", 99};
    // The key can be set only once the object exists, because it points to the object's own sub.
    absent.key = varlune_index{1, &absent.sub};
    EXPECT_EQ(CONTAINER_REMOVE(primary, &absent), -1);
    EXPECT_EQ(primary->get_size(primary), 2u);
    EXPECT_EQ(CONTAINER_REMOVE(primary, &rows[0]), 0);
    // "beta" and "gamma" are gone, and "alpha" has a tag that is not filtered, so it is the one
    // item left in all three.
    for (varlune_container *c : {primary, by_name, by_tag})
        EXPECT_EQ(c->get_size(c), 1u);
}

TEST_F(ChainTest, IndexesAreFoundByNameFromAnyMember) {
    // The search covers the whole chain whichever member it is given. Names must match exactly,
    // including case, and a null name matches nothing.
    EXPECT_EQ(SUBCONTAINER_FIND(by_tag, "rows"), primary);
    EXPECT_EQ(SUBCONTAINER_FIND(primary, "by tag"), by_tag);
    EXPECT_EQ(SUBCONTAINER_FIND(by_name, "by name"), by_name);
    EXPECT_EQ(SUBCONTAINER_FIND(by_name, "By Name"), nullptr);
    EXPECT_EQ(SUBCONTAINER_FIND(by_name, nullptr), nullptr);
}

TEST_F(ChainTest, ClearRunsTheFunctionOnThePrimaryOnly) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(CONTAINER_INSERT(primary, &rows[i]), 0);
    int calls = 0;
    // Run for every index the function would be called 3 + 3 + 2 = 8 times. Running it for the
    // primary alone matters when it frees the items, because the indexes share them and each must
    // be freed once.
    CONTAINER_CLEAR(
        by_name, [](void *, void *ctx) { ++*static_cast<int *>(ctx); }, &calls);
    EXPECT_EQ(calls, 3);
    for (varlune_container *c : {primary, by_name, by_tag})
        EXPECT_EQ(c->get_size(c), 0u);
}

TEST_F(ContainerTest, FreeAllReleasesTheItemsWithTheContainersFreeFunction) {
    varlune_container *c = varlune_container_find("fifo");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->free_item, varlune_container_simple_free);
    for (int i = 0; i < 3; ++i) {
        // The items must come from the library's allocator, because the container's default free
        // function releases them.
        auto *item = static_cast<int *>(varlune_malloc(sizeof(int)));
        *item = i;
        ASSERT_EQ(CONTAINER_INSERT(c, item), 0);
    }
    CONTAINER_FREE_ALL(c, nullptr); // the sanitizer build catches a leak here
    // Releasing the items empties the container but leaves it usable; the container itself needs
    // its own CONTAINER_FREE.
    EXPECT_EQ(c->get_size(c), 0u);
    EXPECT_EQ(CONTAINER_FREE(c), 0);
}

TEST_F(ContainerTest, DuplicateSharesTheItems) {
    Made array("binary_array", compare_ints);
    // A heap copy, since the name is freed together with the container.
    array->name = varlune_strdup("original");
    int v[] = {4, 2, 9};
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(array.c, &x), 0);

    EXPECT_EQ(CONTAINER_DUP(array.c, nullptr, 1), nullptr); // no flags supported
    varlune_container *dup = CONTAINER_DUP(array.c, nullptr, 0);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup->name, "original");
    // The duplicate has its own copy of the name, so each of the two containers can free the one
    // it holds.
    EXPECT_NE(dup->name, array->name);
    EXPECT_EQ(dup->compare, compare_ints);
    EXPECT_EQ(dup->next, nullptr);
    EXPECT_EQ(contents(dup), (std::vector<int>{2, 4, 9}));
    EXPECT_EQ(dup->find(dup, &v[2]), &v[2]); // the same item, not a copy
    // Called on the duplicate itself: it loses the 4 while the source still holds all three items.
    ASSERT_EQ(dup->remove(dup, &v[0]), 0);
    EXPECT_EQ(array->get_size(array.c), 3u); // separate storage
    EXPECT_EQ(CONTAINER_FREE(dup), 0);

    Made list("fifo");
    // Lists cannot be duplicated, and the macro reports that with null, so a caller must check the
    // result.
    EXPECT_EQ(CONTAINER_DUP(list.c, nullptr, 0), nullptr);
}

TEST_F(ContainerTest, CopySettingsAndCommonSetUp) {
    // The empty braces zero both structures, so each value found in to below was put there by the
    // copy.
    varlune_container from{}, to{};
    // The cast only drops const from the literal. This name must never be freed; the copy made for
    // to is the one released below.
    from.name = const_cast<char *>("n");
    from.compare = compare_ints;
    from.ncompare = compare_ints;
    from.insert_filter = skip_untagged;
    from.sync = 7;
    from.flags = CONTAINER_OPT_DUPLICATES;
    ASSERT_EQ(container_copy_settings(&to, &from), 0);
    EXPECT_STREQ(to.name, "n");
    EXPECT_NE(to.name, from.name);
    EXPECT_EQ(to.compare, compare_ints);
    EXPECT_EQ(to.ncompare, compare_ints);
    EXPECT_EQ(to.insert_filter, skip_untagged);
    EXPECT_EQ(to.sync, 7);
    EXPECT_EQ(to.flags, CONTAINER_OPT_DUPLICATES);
    varlune_free(to.name);
    EXPECT_EQ(container_copy_settings(nullptr, &from), -1);
    EXPECT_EQ(container_copy_settings(&to, nullptr), -1);

    varlune_container common{};
    // Compare is the only function given. The null free function is replaced by the library's
    // default.
    container_init_common(&common, nullptr, nullptr, nullptr, compare_ints, nullptr, nullptr,
                          nullptr);
    EXPECT_EQ(common.compare, compare_ints);
    EXPECT_EQ(common.free_item, varlune_container_simple_free);
    // A null container is accepted here, and so is a null item in the free function below.
    container_init_common(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    varlune_container_simple_free(nullptr, nullptr);
}

// ------------------------------------------------------------ binary array

binary_array_storage *storage(varlune_container *c) {
    // Holds only for containers made by the binary array factory; other kinds keep something else,
    // or nothing, behind container_data.
    return static_cast<binary_array_storage *>(c->container_data);
}

TEST_F(ContainerTest, ArrayGrowsByDoublingFromTenSlots) {
    Made array("binary_array", compare_ints);
    // Sized in full at the start, because the container stores the addresses of the elements and a
    // growing vector would move them.
    std::vector<int> v(41);
    EXPECT_EQ(storage(array.c)->capacity, 0u);
    // Pairs of item count and expected capacity. Nothing is allocated before the first insert;
    // then the 11th item takes 10 slots to 20, the 21st to 40 and the 41st to 80.
    const std::pair<size_t, size_t> steps[] = {{1, 10}, {10, 10}, {11, 20}, {21, 40}, {41, 80}};
    size_t inserted = 0;
    for (auto [count, capacity] : steps) {
        // The counter carries over from step to step, so each step adds only the items still
        // missing.
        for (; inserted < count; ++inserted) {
            // The values fall from 100 to 60, so the smallest goes in last and comes out first
            // only after a real sort.
            v[inserted] = static_cast<int>(100 - inserted);
            ASSERT_EQ(CONTAINER_INSERT(array.c, &v[inserted]), 0);
        }
        EXPECT_EQ(storage(array.c)->capacity, capacity) << count;
    }
    EXPECT_EQ(storage(array.c)->dirty, 1); // inserting never sorts
    // The first ordered lookup does the sorting that the inserts put off, and it clears the dirty
    // mark.
    EXPECT_EQ(value_or(array->find_next(array.c, nullptr), -1), 60);
    EXPECT_EQ(storage(array.c)->dirty, 0);
}

TEST_F(ContainerTest, ArrayFindAndFindNext) {
    Made array("binary_array", compare_ints);
    int held[] = {5, 1, 3};
    for (int &x : held)
        ASSERT_EQ(CONTAINER_INSERT(array.c, &x), 0);
    // find needs an equal item, while find_next gives the first item strictly greater than the
    // key, whether or not the key is held: 2 is absent and leads to 3, 3 is present and leads to
    // 5.
    const struct {
        int key;
        int find, find_next; // -1: null
    } cases[] = {{0, -1, 1}, {1, 1, 3}, {2, -1, 3}, {3, 3, 5}, {4, -1, 5}, {5, 5, -1}, {6, -1, -1}};
    for (const auto &k : cases) {
        EXPECT_EQ(value_or(array->find(array.c, &k.key), -1), k.find) << k.key;
        EXPECT_EQ(value_or(array->find_next(array.c, &k.key), -1), k.find_next) << k.key;
    }
    EXPECT_EQ(value_or(array->find_next(array.c, nullptr), -1), 1);
    // For an array a null key means the first item in sorted order, here the 1 stored at held + 1.
    // A sorted list answers null to the same call.
    EXPECT_EQ(array->find(array.c, nullptr), held + 1); // the first item
}

TEST_F(ContainerTest, ArrayDuplicatesOnlyWhenAllowed) {
    Made strict("binary_array", compare_ints);
    int a = 2, a2 = 2, b = 7;
    ASSERT_EQ(CONTAINER_INSERT(strict.c, &a), 0);
    // a2 is another object with the same value. Duplicates are judged by the compare function and
    // not by address.
    EXPECT_EQ(CONTAINER_INSERT(strict.c, &a2), -1);
    EXPECT_EQ(strict->get_size(strict.c), 1u);

    Made dups("binary_array", compare_ints);
    // The option has to be set before equal items are inserted. The call returns the flags it has
    // set.
    ASSERT_EQ(dups->options(dups.c, 1, CONTAINER_OPT_DUPLICATES), 1);
    for (int *x : {&a, &b, &a2})
        ASSERT_EQ(CONTAINER_INSERT(dups.c, x), 0);
    EXPECT_EQ(dups->get_size(dups.c), 3u);
    EXPECT_EQ(dups->find_next(dups.c, &a), &b); // both 2s skipped
    EXPECT_EQ(dups->find_next(dups.c, &b), nullptr);
    void *found = dups->find(dups.c, &a);
    // Equal items have no fixed order in the array, so either of the two may be found.
    EXPECT_TRUE(found == &a || found == &a2);
    // Each call takes out one of the equal items, so two 2s need two calls; the third fails while
    // 7 is still held.
    ASSERT_EQ(dups->remove(dups.c, &a), 0);
    ASSERT_EQ(dups->remove(dups.c, &a), 0);
    EXPECT_EQ(dups->remove(dups.c, &a), -1);
    EXPECT_EQ(contents(dups.c), (std::vector<int>{7}));
}

TEST_F(ContainerTest, UnsortedArrayKeepsInsertionOrder) {
    Made array("binary_array", compare_ints);
    // The result 2 is the value of the unsorted flag, which is now the only one set.
    ASSERT_EQ(array->options(array.c, 1, CONTAINER_OPT_UNSORTED), 2);
    int v[] = {9, 4, 6};
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(array.c, &x), 0);
    int again = 4;
    EXPECT_EQ(CONTAINER_INSERT(array.c, &again), -1); // found by the linear search
    EXPECT_EQ(contents(array.c), (std::vector<int>{9, 4, 6}));
    EXPECT_EQ(array->find(array.c, &again), &v[1]);
    EXPECT_EQ(array->find_next(array.c, &again), nullptr); // no order to follow
    EXPECT_EQ(array->find_next(array.c, nullptr), &v[0]);
    // The items behind the removed one move up by one place, so the insertion order survives.
    ASSERT_EQ(array->remove(array.c, &v[0]), 0);
    EXPECT_EQ(contents(array.c), (std::vector<int>{4, 6}));
}

TEST_F(ContainerTest, ArrayOptions) {
    Made array("binary_array", compare_ints);
    // An unknown bit is refused and the flags stay as they were.
    EXPECT_EQ(array->options(array.c, 1, 0x4), -1);
    EXPECT_EQ(array->flags, 0u);
    EXPECT_EQ(array->options(array.c, 1, 0x3), 3);
    // With 0 as the second argument the call only asks whether all the given bits are set, and
    // answers 1 or 0. After setting 3, asking for 2 and asking for 3 both give 1.
    EXPECT_EQ(array->options(array.c, 0, CONTAINER_OPT_UNSORTED), 1);
    EXPECT_EQ(array->options(array.c, 0, 0x3), 1);
    // Setting replaces the flags and does not add to them: 3 becomes 1, so the question for both
    // bits is now answered with 0.
    EXPECT_EQ(array->options(array.c, 1, CONTAINER_OPT_DUPLICATES), 1);
    EXPECT_EQ(array->options(array.c, 0, 0x3), 0);
}

TEST_F(ContainerTest, ArrayRemoveAndChangeCounter) {
    Made array("binary_array", compare_ints);
    int v[] = {1, 2, 3}, absent = 8;
    // Removing from an empty array counts as success, while a missing item in an array that holds
    // something gives -1.
    EXPECT_EQ(array->remove(array.c, &absent), 0); // empty
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(array.c, &x), 0);
    EXPECT_EQ(array->remove(array.c, &absent), -1);
    int32_t before = array->sync;
    ASSERT_EQ(array->remove(array.c, &v[2]), 0); // the last item: nothing moves
    EXPECT_EQ(array->sync, before);
    // Removing the 1 from {1, 2} moves the 2 up, and such a move advances the counter by which
    // iterators notice that their position is stale.
    ASSERT_EQ(array->remove(array.c, &v[0]), 0);
    EXPECT_EQ(array->sync, before + 1);
    EXPECT_EQ(contents(array.c), (std::vector<int>{2}));
}

// Random inserts and removes against the standard ordered set.
TEST_F(ContainerTest, ArrayAgreesWithAnOrderedSet) {
    Made array("binary_array", compare_ints);
    std::vector<int> pool(400);
    // Only even values from 0 to 798 are used, so an odd key tests a lookup that falls between two
    // items.
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = static_cast<int>(i) * 2;
    std::set<int> model;
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(12345);
    for (int step = 0; step < 3000; ++step) {
        int *item = &pool[rng() % pool.size()];
        // About two steps in three insert, so the array fills up while refused duplicates and
        // removals still occur often.
        if (rng() % 3) {
            int rc = CONTAINER_INSERT(array.c, item);
            EXPECT_EQ(rc == 0, model.insert(*item).second);
        } else {
            int rc = array->remove(array.c, item);
            // An empty array also returns 0. The erase comes first, and model.empty() is read only
            // when nothing was erased, so it tells whether the model was empty before the step.
            EXPECT_EQ(rc == 0, model.erase(*item) == 1 || model.empty());
        }
        if (step % 50 == 0) {
            // The keys run from -5 to 804, which goes past both ends of the pool.
            int key = static_cast<int>(rng() % 810) - 5;
            // upper_bound gives the first element strictly greater than the key, the same rule as
            // find_next. No item is negative, so -1 can stand for none.
            auto it = model.upper_bound(key);
            EXPECT_EQ(value_or(array->find_next(array.c, &key), -1), it == model.end() ? -1 : *it);
            EXPECT_EQ(value_or(array->find(array.c, &key), -1), model.count(key) ? key : -1);
        }
    }
    EXPECT_EQ(contents(array.c), std::vector<int>(model.begin(), model.end()));
}

int compare_ints_reversed(const void *lhs, const void *rhs) {
    return compare_ints(rhs, lhs);
}

// Batches of appends after a sort, removals inside the sorted part, and a
// compare function replaced between sorts.
TEST_F(ContainerTest, ArrayKeepsOrderAcrossBatchesAndCompareChanges) {
    Made array("binary_array", compare_ints);
    // 300 draws from 0 to 99 must repeat values, so the array has to accept duplicates and the
    // model is a multiset.
    ASSERT_EQ(array->options(array.c, 1, CONTAINER_OPT_DUPLICATES), 1);
    std::vector<int> pool(300);
    std::mt19937 rng(99);
    for (int &x : pool)
        x = static_cast<int>(rng() % 100);
    std::multiset<int> model;
    size_t next = 0;
    // Each round ends with a sorted array, so the next batch is appended behind a sorted part. The
    // sizes mix single items with batches longer than what is already sorted.
    for (size_t batch : {1u, 7u, 1u, 30u, 2u, 60u}) {
        for (size_t i = 0; i < batch; ++i, ++next) {
            ASSERT_EQ(CONTAINER_INSERT(array.c, &pool[next]), 0);
            model.insert(pool[next]);
        }
        ASSERT_EQ(contents(array.c), std::vector<int>(model.begin(), model.end()));
        int key = static_cast<int>(rng() % 100);
        // Every batch adds at least one item, so the array is not empty here and 0 means that an
        // item really went. Erasing by iterator takes one element from the model; erasing by value
        // would take all equal ones.
        if (array->remove(array.c, &key) == 0)
            model.erase(model.find(key));
    }
    // The items are still in ascending order at this point. The next sort must reorder all of them
    // and not just fit in the new one, or the comparison with the reversed model fails.
    array->compare = compare_ints_reversed;
    int extra = 50;
    ASSERT_EQ(CONTAINER_INSERT(array.c, &extra), 0);
    model.insert(extra);
    EXPECT_EQ(contents(array.c), std::vector<int>(model.rbegin(), model.rend()));
}

TEST_F(ContainerTest, ArrayIterator) {
    Made array("binary_array", compare_ints);
    int v[] = {30, 10, 20}, late = 40;
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(array.c, &x), 0);
    varlune_iterator *it = array->get_iterator(array.c);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(value_or(it->first(it), -1), 10);
    EXPECT_EQ(value_or(it->next(it), -1), 20);
    EXPECT_EQ(value_or(it->next(it), -1), 30);
    EXPECT_EQ(it->next(it), nullptr);
    EXPECT_EQ(value_or(it->last(it), -1), 30);

    // Any insert makes the iterator stale, even though 40 sorts behind every item it has yet to
    // visit.
    ASSERT_EQ(CONTAINER_INSERT(array.c, &late), 0);
    EXPECT_EQ(it->first(it), nullptr); // out of sync
    EXPECT_EQ(it->curr(it), nullptr);
    EXPECT_EQ(it->remove(it), -1); // a stale position removes nothing
    EXPECT_EQ(array->get_size(array.c), 4u);
    // Resetting brings the iterator back in step with the array and puts it on the first item.
    ASSERT_EQ(it->reset(it), 0);

    // Removing at the position: the next item is the one that moved up.
    EXPECT_EQ(value_or(it->curr(it), -1), 10);
    ASSERT_EQ(it->remove(it), 0);
    EXPECT_EQ(value_or(it->next(it), -1), 20);
    EXPECT_EQ(contents(array.c), (std::vector<int>{20, 30, 40}));
    // Removing the last item moves nothing, so the iterator falls out of sync.
    it->next(it);
    // The unchecked call before this one stepped over 30.
    EXPECT_EQ(value_or(it->next(it), -1), 40);
    ASSERT_EQ(it->remove(it), 0);
    EXPECT_EQ(it->next(it), nullptr);
    ASSERT_EQ(it->reset(it), 0);
    EXPECT_EQ(value_or(it->last(it), -1), 30);
    // Walks from the last item to beyond the end, so that the removal below has no current item.
    while (it->next(it)) {
    }
    EXPECT_EQ(it->remove(it), -1); // past the end
    EXPECT_EQ(it->release(it), 0);
}

// ------------------------------------------------------------------ lists

TEST_F(ContainerTest, StacksAndQueuesPopInTheirOrder) {
    const struct {
        const char *kind;
        std::vector<int> popped;
    } cases[] = {{"fifo", {1, 2, 3}},
                 {"lifo", {3, 2, 1}},
                 {"unsorted_singly_linked_list", {3, 2, 1}},
                 {"sorted_singly_linked_list", {1, 2, 3}}};
    for (const auto &k : cases) {
        Made list(k.kind, compare_ints);
        ASSERT_NE(list.c, nullptr) << k.kind;
        int v[] = {1, 3, 2};
        if (std::string(k.kind) != "sorted_singly_linked_list")
            std::swap(v[1], v[2]); // the queues and stacks receive 1, 2, 3
        for (int &x : v)
            ASSERT_EQ(CONTAINER_INSERT(list.c, &x), 0);
        std::vector<int> popped;
        // Pops without a key: find_next with null looks at the head, and remove with null takes
        // that same head out.
        while (list->get_size(list.c)) {
            popped.push_back(value_or(list->find_next(list.c, nullptr), -1));
            ASSERT_EQ(list->remove(list.c, nullptr), 0);
        }
        EXPECT_EQ(popped, k.popped) << k.kind;
        // An empty list refuses the removal with -1, where an empty binary array returns 0.
        EXPECT_EQ(list->remove(list.c, nullptr), -1) << k.kind;
    }
}

TEST_F(ContainerTest, SortedListKeepsEqualItemsInInsertionOrder) {
    Made list("linked_list", compare_ints);
    int three = 3, one = 1, two = 2, two_again = 2;
    for (int *x : {&three, &one, &two, &two_again})
        ASSERT_EQ(CONTAINER_INSERT(list.c, x), 0);
    // Gathers addresses and not values, since the two 2s could not be told apart otherwise.
    std::vector<void *> order;
    list->for_each(
        list.c,
        [](void *item, void *ctx) { static_cast<std::vector<void *> *>(ctx)->push_back(item); },
        &order);
    EXPECT_EQ(order, (std::vector<void *>{&one, &two, &two_again, &three}));
    // The item after 2 is 3, past both 2s, so a walk by find_next ends.
    EXPECT_EQ(list->find_next(list.c, &two), &three);
    // Of several equal items the list finds the one inserted first, even when the key is the later
    // one.
    EXPECT_EQ(list->find(list.c, &two_again), &two);
}

TEST_F(ContainerTest, ListFindAndFindNext) {
    Made sorted("sorted_singly_linked_list", compare_ints);
    Made fifo("fifo", compare_ints);
    int s[] = {5, 1, 3}, f[] = {10, 30, 20};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(CONTAINER_INSERT(sorted.c, &s[i]), 0);
        ASSERT_EQ(CONTAINER_INSERT(fifo.c, &f[i]), 0);
    }
    // In the sorted list find_next goes by value, so the absent 4 leads to 5. In the fifo it goes
    // by position: 30 is followed by 20, and an absent key has no successor.
    const struct {
        varlune_container *c;
        int key, find, find_next;
    } cases[] = {
        {sorted.c, 4, -1, 5}, {sorted.c, 3, 3, 5},  {sorted.c, 5, 5, -1}, {sorted.c, 0, -1, 1},
        {fifo.c, 30, 30, 20}, {fifo.c, 20, 20, -1}, {fifo.c, 40, -1, -1}, {fifo.c, 10, 10, 30},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(value_or(k.c->find(k.c, &k.key), -1), k.find) << k.key;
        EXPECT_EQ(value_or(k.c->find_next(k.c, &k.key), -1), k.find_next) << k.key;
    }
    EXPECT_EQ(sorted->find(sorted.c, nullptr), nullptr);
    EXPECT_EQ(value_or(fifo->find_next(fifo.c, nullptr), -1), 10);
    EXPECT_EQ(sorted->get_subset, nullptr);
    EXPECT_EQ(sorted->duplicate, nullptr);
}

// A global, because a compare function receives only the two items and has no context argument.
int counted_compares = 0;
int counting_compare(const void *lhs, const void *rhs) {
    ++counted_compares;
    return compare_ints(lhs, rhs);
}

TEST_F(ContainerTest, ListRemoveStopsAtTheFirstGreaterItem) {
    Made sorted("sorted_singly_linked_list", counting_compare);
    int v[] = {1, 3, 5, 7}, four = 4;
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(sorted.c, &x), 0);
    // The inserts have called the compare function too, so the count starts again here.
    counted_compares = 0;
    // A list that holds items reports a missing one with -2; -1 is for removing from an empty
    // list.
    EXPECT_EQ(sorted->remove(sorted.c, &four), -2);
    EXPECT_EQ(counted_compares, 3); // 1, 3 and 5; never 7
    ASSERT_EQ(sorted->remove(sorted.c, &v[2]), 0);
    ASSERT_EQ(sorted->remove(sorted.c, &v[0]), 0); // the head
    EXPECT_EQ(contents(sorted.c), (std::vector<int>{3, 7}));

    Made fifo("fifo", compare_ints);
    int f[] = {8, 2, 9};
    for (int &x : f)
        ASSERT_EQ(CONTAINER_INSERT(fifo.c, &x), 0);
    EXPECT_EQ(fifo->remove(fifo.c, &four), -2); // an unsorted list is searched to its end
    ASSERT_EQ(fifo->remove(fifo.c, &f[2]), 0);
    EXPECT_EQ(contents(fifo.c), (std::vector<int>{8, 2}));
}

TEST_F(ContainerTest, ListIterator) {
    Made list("sorted_singly_linked_list", compare_ints);
    // An iterator can be had for an empty list as well; each of its moves simply returns null.
    varlune_iterator *empty = list->get_iterator(list.c);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->first(empty), nullptr);
    EXPECT_EQ(empty->last(empty), nullptr);
    EXPECT_EQ(empty->next(empty), nullptr);
    EXPECT_EQ(empty->release(empty), 0);

    int v[] = {2, 1, 3}, extra = 0;
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(list.c, &x), 0);
    // Taken after the inserts, because a change to the list would put it out of sync at once.
    varlune_iterator *it = list->get_iterator(list.c);
    ASSERT_NE(it, nullptr);
    // List iterators offer no removal, so code that handles any kind of container must check this
    // member before calling it.
    EXPECT_EQ(it->remove, nullptr);
    EXPECT_EQ(value_or(it->curr(it), -1), 1);
    EXPECT_EQ(value_or(it->last(it), -1), 3);
    EXPECT_EQ(value_or(it->last(it), -1), 3);
    EXPECT_EQ(value_or(it->curr(it), -1), 1); // last does not move
    EXPECT_EQ(value_or(it->next(it), -1), 2);
    EXPECT_EQ(value_or(it->next(it), -1), 3);
    EXPECT_EQ(it->next(it), nullptr);
    EXPECT_EQ(it->next(it), nullptr);
    EXPECT_EQ(value_or(it->first(it), -1), 1);

    // Every change puts the iterator out of sync until it is reset.
    using change = void (*)(varlune_container *, int *);
    // The order matters: the second change removes the item that the first one added, and the
    // clear comes last because each round must start with an item in the list.
    const change changes[] = {
        [](varlune_container *c, int *x) { CONTAINER_INSERT(c, x); },
        [](varlune_container *c, int *x) { c->remove(c, x); },
        [](varlune_container *c, int *) { c->clear(c, nullptr, nullptr); },
    };
    for (change ch : changes) {
        ASSERT_EQ(it->reset(it), 0);
        // Shows that the reset worked, so the nulls below come from the change and not from the
        // round before.
        ASSERT_NE(it->first(it), nullptr);
        ch(list.c, &extra);
        EXPECT_EQ(it->first(it), nullptr);
        EXPECT_EQ(it->curr(it), nullptr);
        EXPECT_EQ(it->next(it), nullptr);
        EXPECT_EQ(it->last(it), nullptr);
    }
    ASSERT_EQ(it->reset(it), 0);
    EXPECT_EQ(it->first(it), nullptr); // the list is empty after the clear
    EXPECT_EQ(it->release(it), 0);
}

TEST_F(ContainerTest, ListClearCallsTheFunctionOnEveryItem) {
    Made list("lifo", compare_ints);
    int v[] = {1, 2, 3};
    for (int &x : v)
        ASSERT_EQ(CONTAINER_INSERT(list.c, &x), 0);
    // The context pointer carries the sum into the function, so 1 + 2 + 3 = 6 shows that each item
    // was passed exactly once.
    int sum = 0;
    list->clear(
        list.c,
        [](void *item, void *ctx) { *static_cast<int *>(ctx) += *static_cast<int *>(item); }, &sum);
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(list->get_size(list.c), 0u);
    EXPECT_EQ(list->find_next(list.c, nullptr), nullptr);
}

// ---------------------------------------------------------- null container

TEST_F(ContainerTest, NullContainerAcceptsEverythingAndKeepsNothing) {
    varlune_container *c = varlune_container_find("null");
    ASSERT_NE(c, nullptr);
    // The null container leaves these two members null, while the others used below can be called,
    // so a caller must check before it asks for an iterator.
    EXPECT_EQ(c->get_iterator, nullptr);
    EXPECT_EQ(c->free_item, nullptr);
    EXPECT_EQ(c->init(c), 0);
    int x = 1;
    EXPECT_EQ(CONTAINER_INSERT(c, &x), 0);
    EXPECT_EQ(c->get_size(c), 0u);
    EXPECT_EQ(c->find(c, &x), nullptr);
    EXPECT_EQ(c->find_next(c, nullptr), nullptr);
    EXPECT_EQ(c->get_subset(c, &x), nullptr);
    // Removing reports success although nothing was ever held.
    EXPECT_EQ(c->remove(c, &x), 0);
    bool called = false;
    c->for_each(
        c, [](void *, void *ctx) { *static_cast<bool *>(ctx) = true; }, &called);
    c->clear(
        c, [](void *, void *ctx) { *static_cast<bool *>(ctx) = true; }, &called);
    // One flag serves both calls: neither the walk nor the clear may run its function, since the
    // inserted item was not kept.
    EXPECT_FALSE(called);
    EXPECT_EQ(CONTAINER_FREE(c), 0);
}

} // namespace
