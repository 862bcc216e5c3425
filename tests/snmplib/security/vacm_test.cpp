// The access-control tables: list order, family matching with masks, the
// deciding family, the subtree check, and the group and access look-ups.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <varlune/tools.h>
#include <varlune/vacm.h>

namespace {

using Oid = std::vector<oid>;

// The tables are global to the process, so this fixture empties them before and after each test.
// The static helpers turn vectors into the pointer and length pairs of the C interface: family
// makes a view row, get_view finds the row that decides for a name, and check asks about a whole
// subtree. Tests compare the returned pointers with the rows they made.
class VacmTables : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear() {
        vacm_destroyAllViewEntries();
        vacm_destroyAllGroupEntries();
        vacm_destroyAllAccessEntries();
    }

    // Fills in the type and mask that the create leaves open, and does not touch the status, since
    // a row whose status was never set counts as usable. Use it where the create is meant to
    // succeed: a refusal is reported as a failure, so tests of refusals call vacm_createViewEntry
    // themselves.
    static vacm_view_entry *family(const char *view, const Oid &subtree, int type,
                                   std::initializer_list<u_char> mask = {}) {
        vacm_view_entry *entry = vacm_createViewEntry(view, subtree.data(), subtree.size());
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        entry->viewType = type;
        size_t i = 0;
        for (u_char octet : mask)
            entry->viewMask[i++] = octet;
        // The length decides how many positions the mask speaks for, eight per octet. With length
        // 0 the mask plays no part and the whole subtree has to match.
        entry->viewMaskLen = mask.size();
        return entry;
    }

    static vacm_view_entry *get_view(const char *view, const Oid &name, int mode) {
        return vacm_getViewEntry(view, name.data(), name.size(), mode);
    }

    static int check(const char *view, const Oid &subtree) {
        return vacm_checkSubtree(view, subtree.data(), subtree.size());
    }
};

// One character over the limit for view, group, security and context names; name32 is the longest
// that is taken.
const std::string name33(33, 'n');
const std::string name32(32, 'n');

// The top bit of the first octet belongs to position 0. 0xFB is 1111 1011, so its one clear bit
// frees position 5: 1.3.6.1.2.7.1 matches the subtree 1.3.6.1.2.1, whereas 1.3.6.1.3.1.1 differs
// at position 4, whose bit is set. Sub-identifiers after the subtree's own length do not matter,
// but a name shorter than the subtree fails whatever the mask says.
TEST_F(VacmTables, FamilyMatchFollowsTheMaskBitsInOrder) {
    const Oid subtree{1, 3, 6, 1, 2, 1};
    struct Case {
        const char *what;
        std::vector<u_char> mask;
        Oid name;
        int mode;
        bool matches;
    } cases[] = {
        {"wildcard position 5 lets it differ", {0xFB}, {1, 3, 6, 1, 2, 7, 1}, VACM_MODE_FIND, true},
        {"wildcard still matches the subtree itself",
         {0xFB},
         {1, 3, 6, 1, 2, 1, 1},
         VACM_MODE_FIND,
         true},
        {"a selected position must match", {0xFB}, {1, 3, 6, 1, 3, 1, 1}, VACM_MODE_FIND, false},
        {"an OID shorter than the subtree never matches",
         {0xFB},
         {1, 3, 6, 1, 2},
         VACM_MODE_FIND,
         false},
        {"without a mask only the subtree", {}, {1, 3, 6, 1, 2, 7, 1}, VACM_MODE_FIND, false},
        {"without a mask, the subtree itself", {}, {1, 3, 6, 1, 2, 1}, VACM_MODE_FIND, true},
        {"mode 1 ignores the mask", {0xFB}, {1, 3, 6, 1, 2, 7, 1}, VACM_MODE_IGNORE_MASK, false},
        {"mode 2 applies the mask", {0xFB}, {1, 3, 6, 1, 2, 7, 1}, VACM_MODE_CHECK_SUBTREE, true},
        {"a zero mask octet frees its positions", {0x00}, {9, 9, 9, 9, 9, 9}, VACM_MODE_FIND, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // With a single row in the table, mode 2 can answer as well; it returns null as soon as
        // several families match.
        clear();
        vacm_view_entry *entry = vacm_createViewEntry("v", subtree.data(), subtree.size());
        ASSERT_NE(entry, nullptr);
        entry->viewType = VACM_VIEW_INCLUDED;
        for (size_t i = 0; i < c.mask.size(); ++i)
            entry->viewMask[i] = c.mask[i];
        entry->viewMaskLen = c.mask.size();
        EXPECT_EQ(get_view("v", c.name, c.mode), c.matches ? entry : nullptr);
    }
}

TEST_F(VacmTables, MaskBitsBeyondTheFirstOctetCoverLaterPositions) {
    // Positions 8 and 9 are the second octet's two top bits.
    const Oid subtree{1, 3, 6, 1, 4, 1, 2021, 4, 5, 6};
    // 0x7F is 0111 1111, which frees position 8, where the subtree has 5, and still selects
    // position 9, where it has 6. So 99 is accepted in the first place and refused in the second.
    vacm_view_entry *entry = family("v", subtree, VACM_VIEW_INCLUDED, {0xFF, 0x7F});
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 4, 1, 2021, 4, 99, 6}, VACM_MODE_FIND), entry);
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 4, 1, 2021, 4, 5, 99}, VACM_MODE_FIND), nullptr);

    // With one mask octet, positions 8 and 9 lie beyond it and must match.
    entry->viewMask[0] = 0x00;
    // The second octet still holds 0x7F, but with length 1 it no longer belongs to the mask. The
    // zero first octet frees positions 0 to 7, which is why the names below may begin with nines.
    entry->viewMaskLen = 1;
    EXPECT_EQ(get_view("v", {9, 9, 9, 9, 9, 9, 9, 9, 5, 6, 1}, VACM_MODE_FIND), entry);
    EXPECT_EQ(get_view("v", {9, 9, 9, 9, 9, 9, 9, 9, 5, 7, 1}, VACM_MODE_FIND), nullptr);
}

TEST_F(VacmTables, TheLongestMatchingFamilyDecides) {
    vacm_view_entry *wide = family("v", {1, 3, 6, 1}, VACM_VIEW_INCLUDED);
    family("v", {1, 3, 6, 1, 2}, VACM_VIEW_INCLUDED);
    vacm_view_entry *narrow = family("v", {1, 3, 6, 1, 2, 1}, VACM_VIEW_EXCLUDED);
    // As long as narrow and of the excluded type, this row would decide for 1.3.6.1.4.1 if view
    // names were not compared; the look-up below has to return wide.
    family("other", {1, 3, 6, 1, 4, 1}, VACM_VIEW_EXCLUDED);

    // Subtrees of four, five and six sub-identifiers all match this name, and the one of six
    // decides although it excludes.
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 2, 1, 1, 0}, VACM_MODE_FIND), narrow);
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 4, 1}, VACM_MODE_FIND), wide);
    // Three sub-identifiers are fewer than the shortest family has, so nothing matches.
    EXPECT_EQ(get_view("v", {1, 3, 6}, VACM_MODE_FIND), nullptr);
    EXPECT_EQ(get_view("nosuch", {1, 3, 6, 1, 2, 1, 1, 0}, VACM_MODE_FIND), nullptr);
    // Mode 2 answers only when a single family matches.
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 2, 1, 1, 0}, VACM_MODE_CHECK_SUBTREE), nullptr);
    EXPECT_EQ(get_view("v", {1, 3, 6, 1, 4, 1}, VACM_MODE_CHECK_SUBTREE), wide);
}

TEST_F(VacmTables, AmongEqualLengthsTheGreaterSubtreeThenTheFirstCreatedDecides) {
    // Both match 1.3.6.1.2.7.1 over six positions, whichever was made first.
    for (bool masked_first : {true, false}) {
        SCOPED_TRACE(masked_first);
        clear();
        vacm_view_entry *masked = nullptr;
        vacm_view_entry *plain = nullptr;
        if (masked_first)
            masked = family("v", {1, 3, 6, 1, 2, 1}, VACM_VIEW_EXCLUDED, {0xFB});
        plain = family("v", {1, 3, 6, 1, 2, 7}, VACM_VIEW_INCLUDED);
        if (!masked_first)
            masked = family("v", {1, 3, 6, 1, 2, 1}, VACM_VIEW_EXCLUDED, {0xFB});
        // The mask 0xFB frees position 5, so both rows match over six positions. The subtrees
        // first differ there, 7 against 1, and the greater one, plain, decides.
        EXPECT_EQ(get_view("v", {1, 3, 6, 1, 2, 7, 1}, VACM_MODE_FIND), plain);
        // Here plain drops out: it has no mask, and its 7 does not equal the 1 in the name.
        EXPECT_EQ(get_view("v", {1, 3, 6, 1, 2, 1, 1}, VACM_MODE_FIND), masked);
    }
    // Equal families: the first one made decides, and destroy takes it first.
    clear();
    vacm_view_entry *first = family("v", {1, 3}, VACM_VIEW_INCLUDED);
    vacm_view_entry *second = family("v", {1, 3}, VACM_VIEW_EXCLUDED);
    EXPECT_EQ(get_view("v", {1, 3, 6}, VACM_MODE_FIND), first);
    // Destroy compares the stored form, a count followed by the sub-identifiers, here 2, 1, 3. It
    // is copied out first, so that the argument does not point into the entry being freed.
    const Oid stored(first->viewSubtree, first->viewSubtree + first->viewSubtreeLen);
    vacm_destroyViewEntry("v", stored.data(), stored.size());
    // One call removed one row; its twin with the other type is still there and now decides.
    EXPECT_EQ(get_view("v", {1, 3, 6}, VACM_MODE_FIND), second);
}

TEST_F(VacmTables, SubtreeCheck) {
    struct Family {
        Oid subtree;
        int type;
        std::vector<u_char> mask;
    };
    // Two cases rest on masks. 0xF7 clears the bit of position 4, so 1.3.6.1.9 covers 1.3.6.1.2.1.
    // 0xDF clears position 2, so the excluded 1.3.7.1.2.1 also reaches below 1.3.6 and makes the
    // answer unknown.
    struct Case {
        const char *what;
        std::vector<Family> families;
        Oid subtree;
        int result;
    } cases[] = {
        {"an excluded family inside an included one",
         {{{1, 3, 6, 1}, VACM_VIEW_INCLUDED, {}}, {{1, 3, 6, 1, 2, 1, 25}, VACM_VIEW_EXCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_SUBTREE_UNKNOWN},
        {"only a contained included family",
         {{{1, 3, 6, 1, 2, 1}, VACM_VIEW_INCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_SUBTREE_UNKNOWN},
        {"only a contained excluded family",
         {{{1, 3, 6, 1, 2, 1}, VACM_VIEW_EXCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_NOTINVIEW},
        {"a covering included family",
         {{{1, 3}, VACM_VIEW_INCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_SUCCESS},
        {"a covering excluded family",
         {{{1, 3}, VACM_VIEW_EXCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_NOTINVIEW},
        {"no family at all", {{{1, 4}, VACM_VIEW_INCLUDED, {}}}, {1, 3, 6, 1, 2}, VACM_NOTINVIEW},
        {"the longer covering family decides",
         {{{1, 3}, VACM_VIEW_INCLUDED, {}}, {{1, 3, 6}, VACM_VIEW_EXCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_NOTINVIEW},
        {"a contained family of the covering family's type",
         {{{1, 3}, VACM_VIEW_INCLUDED, {}}, {{1, 3, 6, 1, 2, 1}, VACM_VIEW_INCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_SUCCESS},
        {"contained families of both types",
         {{{1, 3, 6, 1, 2, 1}, VACM_VIEW_EXCLUDED, {}},
          {{1, 3, 6, 1, 2, 2}, VACM_VIEW_INCLUDED, {}}},
         {1, 3, 6, 1, 2},
         VACM_SUBTREE_UNKNOWN},
        {"a contained family outside the subtree does not count",
         {{{1, 3}, VACM_VIEW_INCLUDED, {}}, {{1, 3, 6, 2, 1}, VACM_VIEW_EXCLUDED, {}}},
         {1, 3, 6, 1},
         VACM_SUCCESS},
        {"a mask lets a covering family cover",
         {{{1, 3, 6, 1, 9}, VACM_VIEW_INCLUDED, {0xF7}}},
         {1, 3, 6, 1, 2, 1},
         VACM_SUCCESS},
        {"a mask brings a contained family in",
         {{{1, 3}, VACM_VIEW_INCLUDED, {}}, {{1, 3, 7, 1, 2, 1}, VACM_VIEW_EXCLUDED, {0xDF}}},
         {1, 3, 6},
         VACM_SUBTREE_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        for (const Family &f : c.families) {
            vacm_view_entry *entry = family("v", f.subtree, f.type);
            ASSERT_NE(entry, nullptr);
            for (size_t i = 0; i < f.mask.size(); ++i)
                entry->viewMask[i] = f.mask[i];
            entry->viewMaskLen = f.mask.size();
        }
        // A family of another view that would cover each of these subtrees. It must not turn a
        // "not in view" into a success.
        family("other", {1}, VACM_VIEW_INCLUDED);
        EXPECT_EQ(check("v", c.subtree), c.result);
    }
    clear();
    family("v", {1, 3}, VACM_VIEW_INCLUDED);
    // The look-up refuses a view name of 33 characters with the same result as a name that is
    // outside the view, not with an error of its own.
    EXPECT_EQ(check(name33.c_str(), {1, 3, 6}), VACM_NOTINVIEW);
}

// The agent and the trap receiver turn these numbers into protocol results
// and skips across the C interface.
TEST(VacmResults, TheCheckResultsKeepTheirNumbers) {
    // Listed in numeric order, so that the index is the expected value: VACM_NOTINVIEW, for
    // example, has to be 5. A new result needs a place at the end and a higher loop bound.
    const int results[] = {VACM_SUCCESS, VACM_NOSECNAME, VACM_NOGROUP,       VACM_NOACCESS,
                           VACM_NOVIEW,  VACM_NOTINVIEW, VACM_NOSUCHCONTEXT, VACM_SUBTREE_UNKNOWN};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], i);
}

TEST_F(VacmTables, SubtreesOfMoreThan128SubIdentifiersAreRefused) {
    const Oid longest(VARLUNE_MAX_OID_LEN, 1);
    const Oid too_long(VARLUNE_MAX_OID_LEN + 1, 1);
    EXPECT_EQ(vacm_createViewEntry("v", too_long.data(), too_long.size()), nullptr);
    vacm_view_entry *entry = family("v", longest, VACM_VIEW_INCLUDED);
    ASSERT_NE(entry, nullptr);
    // The stored form has the count in front, so 128 sub-identifiers take 129 elements. This is
    // the fullest an entry can be.
    EXPECT_EQ(entry->viewSubtreeLen, VACM_SUBTREE_STORE_LEN);
    EXPECT_EQ(entry->viewSubtree[0], VARLUNE_MAX_OID_LEN);
    EXPECT_EQ(get_view("v", longest, VACM_MODE_FIND), entry);
    // The first 128 sub-identifiers equal the family's subtree, so a plain comparison would match.
    // The name is turned down for its length alone, and so is the check below.
    EXPECT_EQ(get_view("v", too_long, VACM_MODE_FIND), nullptr);
    EXPECT_EQ(check("v", longest), VACM_SUCCESS);
    EXPECT_EQ(check("v", too_long), VACM_NOTINVIEW);
}

TEST_F(VacmTables, CreatesStoreNamesAndRefuseOverLongOnes) {
    vacm_view_entry *view = family(name32.c_str(), {1, 3}, VACM_VIEW_INCLUDED);
    ASSERT_NE(view, nullptr);
    // The first octet holds the length as a number; the name follows from the second octet on and
    // is closed with a zero.
    EXPECT_EQ(view->viewName[0], 32);
    EXPECT_EQ(std::string(view->viewName + 1), name32);
    // Two sub-identifiers and the count in front of them.
    EXPECT_EQ(view->viewSubtreeLen, 3u);
    EXPECT_EQ(view->viewMaskLen, 0u);
    ASSERT_NE(view->reserved, nullptr);
    // The explicit size makes the comparison cover the whole spare block instead of stopping at
    // its first zero octet.
    EXPECT_EQ(std::string(view->reserved, VACM_VIEW_SPARE_SIZE),
              std::string(VACM_VIEW_SPARE_SIZE, '\0'));
    const Oid subtree{1, 3};
    EXPECT_EQ(vacm_createViewEntry(name33.c_str(), subtree.data(), subtree.size()), nullptr);
    EXPECT_EQ(get_view(name33.c_str(), {1, 3}, VACM_MODE_FIND), nullptr);

    vacm_group_entry *group = vacm_createGroupEntry(3, "user");
    ASSERT_NE(group, nullptr);
    // Six octets: the length 4, the four letters and the closing zero. The string needs its size
    // given, as it would otherwise lose that zero.
    EXPECT_EQ(std::string(group->securityName, 6), std::string("\x04user\0", 6));
    EXPECT_EQ(group->groupName[0], '\0');
    ASSERT_NE(group->reserved, nullptr);
    EXPECT_EQ(std::string(group->reserved, VACM_GROUP_SPARE_SIZE),
              std::string(VACM_GROUP_SPARE_SIZE, '\0'));
    EXPECT_EQ(vacm_createGroupEntry(3, name33.c_str()), nullptr);
    // A look-up with an over-long name finds nothing. It must not cut the name to 32 characters
    // and compare the rest.
    EXPECT_EQ(vacm_getGroupEntry(3, name33.c_str()), nullptr);

    vacm_access_entry *access = vacm_createAccessEntry("g", "", 3, 2);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->contextPrefix[0], 0);
    // Zero is neither exact nor prefix. A row left like this is not chosen for any context until
    // its match is set.
    EXPECT_EQ(access->contextMatch, 0);
    for (const auto &view_name : access->views)
        EXPECT_EQ(view_name[0], '\0');
    ASSERT_NE(access->reserved, nullptr);
    EXPECT_EQ(std::string(access->reserved, VACM_ACCESS_SPARE_SIZE),
              std::string(VACM_ACCESS_SPARE_SIZE, '\0'));
    EXPECT_EQ(vacm_createAccessEntry(name33.c_str(), "", 3, 2), nullptr);
    EXPECT_EQ(vacm_createAccessEntry("g", name33.c_str(), 3, 2), nullptr);
    EXPECT_EQ(vacm_getAccessEntry("g", name33.c_str(), 3, 2), nullptr);
    // The agent may free a spare block and leave it null; destroy copes.
    varlune_free(access->reserved);
    access->reserved = nullptr;
    vacm_destroyAccessEntry("g", "", 3, 2);
    vacm_scanAccessInit();
    // The scan shows that the row itself was removed, null spare block or not.
    EXPECT_EQ(vacm_scanAccessNext(), nullptr);
}

// Collects the entries of whichever table the two functions belong to, in list order. It begins
// with init and therefore moves that table's scan position, so it cannot be used in the middle of
// a scan under test.
template <typename Entry> std::vector<Entry *> scan(void (*init)(), Entry *(*next)()) {
    std::vector<Entry *> entries;
    init();
    while (Entry *entry = next())
        entries.push_back(entry);
    return entries;
}

TEST_F(VacmTables, ListsKeepTheirSortOrder) {
    // Views: name by length first, then the stored subtree (shorter first).
    vacm_view_entry *b_long = family("b", {1, 3, 6}, VACM_VIEW_INCLUDED);
    vacm_view_entry *aa = family("aa", {1}, VACM_VIEW_INCLUDED);
    vacm_view_entry *b_short = family("b", {2, 1}, VACM_VIEW_INCLUDED);
    vacm_view_entry *a = family("a", {5}, VACM_VIEW_INCLUDED);
    vacm_view_entry *b_dup = family("b", {1, 3, 6}, VACM_VIEW_EXCLUDED);
    // Length goes before letters, so "b" stands ahead of "aa". Within "b" the stored count is
    // compared first: 2.1 with two sub-identifiers precedes 1.3.6 with three, although 2 is
    // greater than 1. A row equal to an existing one goes behind it, which is what lets the first
    // one made decide.
    EXPECT_EQ(scan(vacm_scanViewInit, vacm_scanViewNext),
              (std::vector<vacm_view_entry *>{a, b_short, b_long, b_dup, aa}));

    // Groups: model, then name by length first.
    vacm_group_entry *g3_bb = vacm_createGroupEntry(3, "bb");
    vacm_group_entry *g1_z = vacm_createGroupEntry(1, "z");
    vacm_group_entry *g3_c = vacm_createGroupEntry(3, "c");
    vacm_group_entry *g0_z = vacm_createGroupEntry(0, "z");
    // The model outranks the name, and among names "c" precedes "bb" because it is shorter.
    EXPECT_EQ(scan(vacm_scanGroupInit, vacm_scanGroupNext),
              (std::vector<vacm_group_entry *>{g0_z, g1_z, g3_c, g3_bb}));

    // Access rows: group, context prefix, model, level.
    vacm_access_entry *r1 = vacm_createAccessEntry("g", "ctx", 3, 2);
    vacm_access_entry *r2 = vacm_createAccessEntry("g", "", 3, 1);
    vacm_access_entry *r3 = vacm_createAccessEntry("g", "ctx", 3, 1);
    vacm_access_entry *r4 = vacm_createAccessEntry("g", "ctx", 0, 3);
    vacm_access_entry *r5 = vacm_createAccessEntry("a", "ctx", 3, 3);
    vacm_access_entry *r6 = vacm_createAccessEntry("gg", "", 0, 1);
    // For group "g" the empty context comes first. The "ctx" rows follow by model, 0 before 3, and
    // then by level, 1 before 2.
    EXPECT_EQ(scan(vacm_scanAccessInit, vacm_scanAccessNext),
              (std::vector<vacm_access_entry *>{r5, r2, r4, r3, r1, r6}));
}

TEST_F(VacmTables, DestroyComparesExactlyAndKeepsAScanValid) {
    // Model 0 means any model in a look-up, but destroy takes it literally. Asking for model 1
    // must leave both "u" rows in place.
    vacm_group_entry *any = vacm_createGroupEntry(0, "u");
    vacm_group_entry *usm = vacm_createGroupEntry(3, "u");
    vacm_group_entry *other = vacm_createGroupEntry(3, "v");
    vacm_destroyGroupEntry(1, "u"); // model 1 is neither
    EXPECT_EQ(scan(vacm_scanGroupInit, vacm_scanGroupNext),
              (std::vector<vacm_group_entry *>{any, usm, other}));

    // Destroying the entry a scan is about to return moves the scan on.
    vacm_scanGroupInit();
    EXPECT_EQ(vacm_scanGroupNext(), any);
    // After returning the first row the scan stands on this one. Destroy has to move the position
    // on before freeing the row, or the next call would read freed memory.
    vacm_destroyGroupEntry(3, "u");
    EXPECT_EQ(vacm_scanGroupNext(), other);
    EXPECT_EQ(vacm_scanGroupNext(), nullptr);

    vacm_view_entry *view = family("v", {1, 3}, VACM_VIEW_INCLUDED);
    const Oid plain{1, 3};
    vacm_destroyViewEntry("v", plain.data(), plain.size()); // not the stored form
    EXPECT_EQ(scan(vacm_scanViewInit, vacm_scanViewNext), (std::vector<vacm_view_entry *>{view}));
    // The count 2 followed by 1.3, as the row keeps it. The plain 1.3 used before has the wrong
    // length and matches nothing.
    const Oid stored{2, 1, 3};
    vacm_destroyViewEntry("v", stored.data(), stored.size());
    EXPECT_TRUE(scan(vacm_scanViewInit, vacm_scanViewNext).empty());

    vacm_createAccessEntry("g", "c", 3, 2);
    // Three near misses, each with one part of the key changed: the level, the model, then the
    // context. The row has to survive them; model 0 is no wildcard here either.
    vacm_destroyAccessEntry("g", "c", 3, 1);
    vacm_destroyAccessEntry("g", "c", 0, 2);
    vacm_destroyAccessEntry("g", "", 3, 2);
    EXPECT_EQ(scan(vacm_scanAccessInit, vacm_scanAccessNext).size(), 1u);
    vacm_destroyAccessEntry("g", "c", 3, 2);
    EXPECT_TRUE(scan(vacm_scanAccessInit, vacm_scanAccessNext).empty());
}

TEST_F(VacmTables, GroupLookUpTakesTheFirstEntryOfTheModelOrAny) {
    vacm_group_entry *usm = vacm_createGroupEntry(3, "user");
    EXPECT_EQ(vacm_getGroupEntry(3, "user"), usm);
    // Made second, yet model 0 sorts ahead of model 3, so from now on this row is met first and
    // also answers requests for model 3. The more specific model does not win among groups, unlike
    // among access rows.
    vacm_group_entry *any = vacm_createGroupEntry(0, "user");
    EXPECT_EQ(vacm_getGroupEntry(3, "user"), any);
    EXPECT_EQ(vacm_getGroupEntry(2, "user"), any);
    // Names have to agree in full length: neither a shorter nor a longer one finds "user".
    EXPECT_EQ(vacm_getGroupEntry(3, "use"), nullptr);
    EXPECT_EQ(vacm_getGroupEntry(3, "users"), nullptr);
}

TEST_F(VacmTables, OnlyGroupsAndAccessRowsCountAsConfigured) {
    family("v", {1}, VACM_VIEW_INCLUDED);
    EXPECT_EQ(vacm_is_configured(), 0);
    vacm_createGroupEntry(3, "u");
    EXPECT_EQ(vacm_is_configured(), 1);
    // The group row is removed so that the access row made next has to count by itself.
    vacm_destroyAllGroupEntries();
    vacm_createAccessEntry("g", "", 3, 1);
    EXPECT_EQ(vacm_is_configured(), 1);
}

// One access row to create. The label is for the test alone and names the row in the expected
// results; a match of 0 leaves the row without a kind of match.
struct Row {
    const char *label;
    const char *group;
    const char *context;
    int match;
    int model;
    int level;
};

struct Request {
    const char *group;
    const char *context;
    int model;
    int level;
    const char *expected; // label of the chosen row, or null
};

// Adds the rows to whatever the tables already hold, so they have to be empty on entry. Entries
// are known by address, and a result is turned back into its label. A returned row that was not
// made here has an empty label, which equals no expectation and fails.
void check_access_choice(const std::vector<Row> &rows, const std::vector<Request> &requests) {
    std::map<const vacm_access_entry *, std::string> labels;
    for (const Row &row : rows) {
        vacm_access_entry *entry =
            vacm_createAccessEntry(row.group, row.context, row.model, row.level);
        ASSERT_NE(entry, nullptr);
        entry->contextMatch = row.match;
        labels[entry] = row.label;
    }
    for (const Request &r : requests) {
        SCOPED_TRACE(std::string(r.group) + " '" + r.context + "' model " +
                     std::to_string(r.model) + " level " + std::to_string(r.level));
        const vacm_access_entry *chosen = vacm_getAccessEntry(r.group, r.context, r.model, r.level);
        EXPECT_EQ(chosen ? labels[chosen] : std::string("none"),
                  r.expected ? std::string(r.expected) : std::string("none"));
    }
}

constexpr int kExact = VACM_CONTEXT_MATCH_EXACT;
constexpr int kPrefix = VACM_CONTEXT_MATCH_PREFIX;

// RFC 3415 section 4: the request's own model beats "any", then an exact
// context beats a prefix, then the longer prefix, then the higher level.
TEST_F(VacmTables, AccessChoiceFollowsTheRfcOrder) {
    // The row "unset-match" would be the best answer for context "abc" at level 3 if it counted as
    // exact; that "usm-prefix-ab" is chosen shows that it does not count. A level is a minimum:
    // "abcd" at level 2 cannot use the exact row of level 3 and falls back to the prefix "ab".
    // Context "a" at level 1 finds no usable row of model 3 and goes to the one for any model.
    check_access_choice(
        {
            {"any-prefix-empty", "g", "", kPrefix, 0, 1},
            {"any-exact-empty", "g", "", kExact, 0, 1},
            {"usm-prefix-a-l2", "g", "a", kPrefix, 3, 2},
            {"usm-prefix-ab", "g", "ab", kPrefix, 3, 1},
            {"any-exact-abc", "g", "abc", kExact, 0, 1},
            {"usm-exact-abcd-l3", "g", "abcd", kExact, 3, 3},
            {"unset-match", "g", "abc", 0, 3, 3},
            {"other-group", "h", "abc", kExact, 3, 3},
        },
        {
            // The own model wins over an exact row for any model.
            {"g", "abc", 3, 1, "usm-prefix-ab"},
            // The longer prefix wins over a higher level.
            {"g", "abc", 3, 2, "usm-prefix-ab"},
            {"g", "abc", 3, 3, "usm-prefix-ab"},
            {"g", "abc", 2, 1, "any-exact-abc"},
            {"g", "", 2, 1, "any-exact-empty"},
            {"g", "abcd", 3, 3, "usm-exact-abcd-l3"},
            {"g", "abcd", 3, 2, "usm-prefix-ab"},
            {"g", "a", 3, 1, "any-prefix-empty"},
            {"g", "a", 3, 2, "usm-prefix-a-l2"},
            {"g", "xyz", 3, 1, "any-prefix-empty"},
            {"g", "ab", 3, 1, "usm-prefix-ab"},
            {"h", "abcd", 3, 3, nullptr},
            {"h", "abc", 3, 2, nullptr},
            {"gg", "abc", 3, 3, nullptr},
        });
}

TEST_F(VacmTables, AccessChoiceByLevelWithinOneContext) {
    // A row serves requests at its own level or above, and the highest such row wins. At level 3
    // "usm-l2" is still preferred to "any-l3", because the model is compared before the level. A
    // request of model 2 has the row for any model alone, which level 1 does not reach.
    check_access_choice(
        {
            {"any-l3", "g", "", kExact, 0, 3},
            {"usm-l1", "g", "", kExact, 3, 1},
            {"usm-l2", "g", "", kExact, 3, 2},
        },
        {
            {"g", "", 3, 3, "usm-l2"},
            {"g", "", 3, 2, "usm-l2"},
            {"g", "", 3, 1, "usm-l1"},
            {"g", "", 2, 3, "any-l3"},
            {"g", "", 2, 1, nullptr},
        });
}

TEST_F(VacmTables, AnExactRowBeatsAnEmptyPrefixWhicheverCameFirst) {
    for (bool exact_first : {true, false}) {
        SCOPED_TRACE(exact_first);
        // check_access_choice adds rows without clearing, so the second pass would otherwise also
        // find those of the first.
        clear();
        // The two rows have the same key and differ in the kind of match alone, so sorting does
        // not set them apart. Swapping them tries both orders of creation.
        std::vector<Row> rows{{"exact", "g", "", kExact, 3, 2}, {"prefix", "g", "", kPrefix, 3, 2}};
        if (!exact_first)
            std::swap(rows[0], rows[1]);
        // Both rows fit the empty context and the exact one wins. For "x" the exact row does not
        // fit, while an empty prefix fits any context.
        check_access_choice(rows, {{"g", "", 3, 2, "exact"}, {"g", "x", 3, 2, "prefix"}});
    }
}

} // namespace

namespace {

// A row that is not active (being made, or taken out of service over SNMP)
// grants nothing; an active one, or one whose status was never set, does.
TEST_F(VacmTables, RowsThatAreNotActiveGrantNothing) {
    const Oid system{1, 3, 6, 1, 2, 1, 1};
    for (const int32_t status : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(status);
        clear();
        // Zero is the status a create leaves, as for rows set up by code that never touches the
        // field. Of the others tried, the active one alone makes a row usable.
        const bool used = status == 0 || status == VACM_ROW_ACTIVE;
        vacm_group_entry *g = vacm_createGroupEntry(3, "alice");
        ASSERT_NE(g, nullptr);
        g->status = status;
        std::snprintf(g->groupName, sizeof g->groupName, "%s", "staff");
        EXPECT_EQ(vacm_getGroupEntry(3, "alice") != nullptr, used);

        vacm_access_entry *a = vacm_createAccessEntry("staff", "", 3, 1);
        ASSERT_NE(a, nullptr);
        a->status = status;
        a->contextMatch = VACM_CONTEXT_MATCH_EXACT;
        // The request asks for level 2 and the row for level 1, so the level is no obstacle and
        // the status decides.
        EXPECT_EQ(vacm_getAccessEntry("staff", "", 3, 2) != nullptr, used);

        vacm_view_entry *v = family("v", system, VACM_VIEW_INCLUDED);
        ASSERT_NE(v, nullptr);
        v->viewStatus = status;
        EXPECT_EQ(get_view("v", {1, 3, 6, 1, 2, 1, 1, 1, 0}, VACM_MODE_FIND) != nullptr, used);
        // With the one family out of use nothing covers the subtree, which gives the same result
        // as a view without families.
        EXPECT_EQ(check("v", system), used ? VACM_SUCCESS : VACM_NOTINVIEW);
        // An excluded family out of service no longer cuts a hole.
        family("v", {1, 3, 6}, VACM_VIEW_INCLUDED)->viewStatus = VACM_ROW_ACTIVE;
        // The row for 1.3.6.1.2.1.1 keeps the status under test and now excludes. In use, it is
        // longer than the active 1.3.6 and decides; out of use, it is passed over and 1.3.6 puts
        // the subtree in view.
        v->viewType = VACM_VIEW_EXCLUDED;
        EXPECT_EQ(check("v", system), used ? VACM_NOTINVIEW : VACM_SUCCESS);
    }
}

} // namespace
