// Enum lists: pairs in named and numbered lists, the "enum" directive and the
// persistent lines that carry a named list to the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/tools.h>

#include "test_support.h"

namespace {

using ::testing::ElementsAre;

// Serves both as the type under which the directive is registered and as the stem of the
// persistent file, "enumtest.conf".
constexpr const char *type = "enumtest";

// The lists, the directive and the default store outlive a single test, so the fixture sets them
// up before each test and takes them down after it. Without that, a label left by one test would
// answer a lookup in the next.
class EnumTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // table.
    void SetUp() override { ASSERT_EQ(se_init_enum_table(type), SE_OK); }
    void TearDown() override {
        clear_snmp_enum();
        unregister_config_handler(type, "enum");
        varlune_ds_shutdown();
    }

    // Hands a line to the "enum" directive as the reader would.
    static void enum_line(const char *value) {
        // The handlers of a type form a linked list, which is walked until the token matches or
        // the list ends.
        config_token_handler *h = config_find_handler_list(type);
        while (h && std::string(h->token) != "enum")
            h = h->next;
        // ASSERT_NE returns from this helper only, not from the calling test; it is here to keep
        // the null handler from being used below.
        ASSERT_NE(h, nullptr) << "the enum directive is registered for " << type;
        // The handler takes writable text, so it gets a copy and not the literal.
        std::string line = value;
        h->parse("enum", line.data());
    }

    // Drops empty lines and '#' comments, so that the tests compare directives and not the text
    // around them.
    static std::vector<std::string> lines_of(const std::string &text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                out.push_back(line);
        return out;
    }
};

TEST_F(EnumTest, NamedListsKeepTheFirstLabelOfAValue) {
    // The list takes over the label, which is why each call passes a fresh varlune_strdup copy and
    // no test frees one.
    EXPECT_EQ(se_add_pair_to_slist("letters", varlune_strdup("x"), 3), SE_OK);
    // The value is the key: a second label for 3 is refused and "x" stays. The same label under
    // another value is accepted, and a search by label then gives the pair added first.
    EXPECT_EQ(se_add_pair_to_slist("letters", varlune_strdup("y"), 3), SE_ALREADY_THERE);
    EXPECT_EQ(se_add_pair_to_slist("letters", varlune_strdup("x"), 4), SE_OK)
        << "labels need not be unique";
    EXPECT_STREQ(se_find_label_in_slist("letters", 3), "x");
    EXPECT_EQ(se_find_value_in_slist("letters", "x"), 3) << "the first pair with the label";
    EXPECT_EQ(se_find_value_in_slist("letters", "y"), SE_DNE);
    EXPECT_EQ(se_find_label_in_slist("letters", 5), nullptr);
    EXPECT_EQ(se_find_label_in_slist("Letters", 3), nullptr) << "list names are exact";
    EXPECT_EQ(se_find_value_in_slist("nosuch", "x"), SE_DNE);

    se_add_pair_to_slist("states", varlune_strdup("up"), 1);
    EXPECT_EQ(se_find_value_in_slist("states", "UP"), SE_DNE) << "labels compare exactly";
    EXPECT_EQ(se_find_value_in_slist("states", "up"), 1);
}

TEST_F(EnumTest, NumberedListsLiveInTheTableOnly) {
    EXPECT_EQ(se_add_pair_to_list(2, 5, varlune_strdup("up"), 1), SE_OK);
    EXPECT_EQ(se_add_pair_to_list(2, 5, varlune_strdup("again"), 1), SE_ALREADY_THERE);
    EXPECT_STREQ(se_find_label_in_list(2, 5, 1), "up");
    EXPECT_EQ(se_find_value_in_list(2, 5, "up"), 1);
    EXPECT_EQ(se_find_label_in_list(2, 6, 1), nullptr);
    // The two numbers are not interchangeable: the list is at 2, 5, and nothing is at 5, 2.
    EXPECT_EQ(se_find_label_in_list(5, 2, 1), nullptr) << "no such major";

    // Outside the table there is no slot; the label is still taken and freed.
    const std::pair<int, int> outside[] = {{SE_MAX_IDS, 0}, {0, SE_MAX_SUBIDS}, {-1, 0}, {0, -1}};
    // The pairs lie just outside both ends of both indexes, with SE_MAX_IDS and SE_MAX_SUBIDS as
    // the first numbers past the end.
    for (auto [major, minor] : outside) {
        EXPECT_EQ(se_add_pair_to_list(major, minor, varlune_strdup("lost"), 1), SE_DNE);
        EXPECT_EQ(se_find_label_in_list(major, minor, 1), nullptr);
        EXPECT_EQ(se_next_free_value_in_list(major, minor), SE_DNE);
    }
}

TEST_F(EnumTest, NextFreeValueIsAboveTheLargestAndAtLeastOne) {
    se_add_pair_to_slist("negative", varlune_strdup("n"), -4);
    // The largest value is -4, and the next above it would be -3, but the result does not go below
    // 1.
    EXPECT_EQ(se_next_free_value_in_slist("negative"), 1);
    se_add_pair_to_slist("spread", varlune_strdup("a"), 1);
    se_add_pair_to_slist("spread", varlune_strdup("b"), 7);
    se_add_pair_to_slist("spread", varlune_strdup("c"), 3);
    // The largest value, 7, is neither first nor last in the list, so the whole list has to be
    // searched: 7 + 1 = 8.
    EXPECT_EQ(se_next_free_value_in_slist("spread"), 8);
    EXPECT_EQ(se_next_free_value_in_slist("missing"), SE_DNE);
    EXPECT_EQ(se_next_free_value_in_list(1, 1), SE_DNE);
    se_add_pair_to_list(1, 1, varlune_strdup("z"), 0);
    EXPECT_EQ(se_next_free_value_in_list(1, 1), 1);
    se_add_pair_to_slist("top", varlune_strdup("max"), 2147483647);
    // Adding 1 to 2147483647 would overflow an int, so the answer is SE_DNE, the same as for a
    // missing list.
    EXPECT_EQ(se_next_free_value_in_slist("top"), SE_DNE) << "no 32-bit value above it";
}

TEST_F(EnumTest, DirectiveFillsNumberedAndNamedLists) {
    // A first word of two numbers joined by ':' selects a numbered list; other words are list
    // names.
    enum_line("2:5 1:up 2:down");
    EXPECT_STREQ(se_find_label_in_list(2, 5, 1), "up");
    EXPECT_STREQ(se_find_label_in_list(2, 5, 2), "down");

    // "x:1" has no number before its ':' and stops the reading there. Pairs before it are kept and
    // 9 is not added. Quotes make a label with a space part of one word.
    enum_line("colours 1:red 7:a:b -3:minus \"4:dark blue\" x:1 9:never");
    EXPECT_STREQ(se_find_label_in_slist("colours", 1), "red");
    EXPECT_STREQ(se_find_label_in_slist("colours", 7), "a:b") << "the label is after the first ':'";
    EXPECT_STREQ(se_find_label_in_slist("colours", -3), "minus");
    EXPECT_STREQ(se_find_label_in_slist("colours", 4), "dark blue");
    EXPECT_EQ(se_find_label_in_slist("colours", 9), nullptr) << "x:1 ends the line";

    // A name with no pairs after it creates no list, so the lookup reports it as missing.
    enum_line("noPairs");
    EXPECT_EQ(se_next_free_value_in_slist("noPairs"), SE_DNE);
    enum_line("numberless 5 6:six");
    EXPECT_EQ(se_find_label_in_slist("numberless", 6), nullptr) << "a word without ':' ends it";
    // Text after the second number means that "2:5x" is not a pair of numbers, so the whole word
    // becomes the list's name.
    enum_line("2:5x 1:named");
    EXPECT_STREQ(se_find_label_in_slist("2:5x", 1), "named");
}

TEST_F(EnumTest, StoredListReadsBackAsTheSameList) {
    vltest::TempDir dir;
    // Has to be set before the store call, which writes its file into this directory.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, dir.path().c_str());
    const std::pair<int, const char *> pairs[] = {
        {1, "red"},
        {2, "green"},
        {-7, "blue"},
        // White space and backslashes must survive the trip, and must not
        // cut off the pairs after them.
        {4, "dark blue"},
        {5, "c:\\new \"dir\""},
        {6, "after"}};
    for (auto [value, label] : pairs)
        se_add_pair_to_slist("colours", varlune_strdup(label), value);
    se_store_named_list("colours", type);

    std::string file = dir.file(std::string(type) + ".conf");
    // A pair with white space, quotes or backslashes is quoted as a whole, value included, and the
    // quotes and backslashes inside are escaped. It then reads back as one word; quoting the label
    // alone would give a different line.
    EXPECT_THAT(lines_of(vltest::read_file(file)),
                ElementsAre("enum colours 1:red 2:green -7:blue \"4:dark blue\" "
                            "\"5:c:\\\\new \\\"dir\\\"\" 6:after"));

    // Empties the lists first, so that what is found below can have come only from the file.
    clear_snmp_enum();
    ASSERT_EQ(se_init_enum_table(type), SE_OK);
    ASSERT_EQ(read_config_with_type(file.c_str(), type), 0);
    for (auto [value, label] : pairs)
        EXPECT_STREQ(se_find_label_in_slist("colours", value), label);
    // The largest value read back is 6, hence 7. The negative -7 has no say in it.
    EXPECT_EQ(se_next_free_value_in_slist("colours"), 7);
}

TEST_F(EnumTest, StoredLinesStayWithinTheLineSizeAndLoseNoPair) {
    vltest::TempDir dir;
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, dir.path().c_str());
    std::string expected_pairs;
    // Twelve pairs of a little over 400 characters make more than 4800 in all, which forces
    // several lines. Each label repeats a different letter, 'b' to 'm', so a lost or exchanged
    // pair shows up.
    for (int v = 1; v <= 12; ++v) {
        std::string label(400, static_cast<char>('a' + v));
        se_add_pair_to_slist("wide", varlune_strdup(label.c_str()), v);
        // Built with a space before each pair, the form that is left of a stored line once its
        // "enum wide" is cut off.
        expected_pairs.append(" ").append(std::to_string(v)).append(":").append(label);
    }
    // Longer than any line: it goes on a line of its own, whole.
    std::string huge(3000, 'H');
    se_add_pair_to_slist("wide", varlune_strdup(huge.c_str()), 13);
    expected_pairs += " 13:" + huge;

    se_store_named_list("wide", type);
    std::vector<std::string> lines =
        lines_of(vltest::read_file(dir.file(std::string(type) + ".conf")));
    ASSERT_GT(lines.size(), 3u);
    std::string pairs;
    for (const std::string &line : lines) {
        // Every line has to repeat the directive and the list name, because each is parsed on its
        // own.
        ASSERT_EQ(line.rfind("enum wide ", 0), 0u) << line.substr(0, 40);
        if (line.find(huge) != std::string::npos) {
            EXPECT_EQ(line, "enum wide 13:" + huge);
        } else {
            EXPECT_LT(line.size(), static_cast<size_t>(SE_STORE_LINE_SIZE));
        }
        // The space after the name is kept, so the remains of the lines join into the same text as
        // expected_pairs. The comparison at the end therefore checks the order as well as the
        // content.
        pairs += line.substr(std::string("enum wide").size());
    }
    EXPECT_EQ(pairs, expected_pairs);
}

} // namespace
