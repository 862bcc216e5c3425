// Data lists: appending, finding, removing and freeing named data, and the
// persistent lines of a registered list across a simulated restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/data_list.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/config_fixture.h"
#include "foundation/data_list_internal.h"
#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using vltest_config::count_of;

std::vector<std::string> freed;
void record_free(void *data) {
    freed.push_back(static_cast<char *>(data));
    varlune_free(data);
}

std::vector<std::string> names_of(const varlune_data_list *list) {
    std::vector<std::string> out;
    for (; list; list = list->next)
        out.push_back(list->name ? list->name : "(null)");
    return out;
}

class DataListTest : public ::testing::Test {
  protected:
    void SetUp() override { freed.clear(); }
    void TearDown() override { varlune_free_all_list_data(list); }

    // Appends a node whose data is a copy of the text, freed by record_free.
    void add(const char *name, const char *data) {
        varlune_add_list_data(&list,
                              varlune_create_data_list(name, varlune_strdup(data), record_free));
    }
    std::string data_of(const char *name) const {
        const char *data = static_cast<const char *>(varlune_get_list_data(list, name));
        return data ? data : "(none)";
    }

    varlune_data_list *list = nullptr;
};

TEST_F(DataListTest, NodesKeepOrderAndTheFirstOfANameIsFound) {
    add("a", "first a");
    add("b", "b");
    {
        vltest::CaptureFd err(2);
        add("a", "second a");
        const std::string text = err.text();
        EXPECT_EQ(count_of(text, "varlune_assert !\"list key == is unique\" failed"), 1u) << text;
        EXPECT_EQ(count_of(text, "WARNING: adding duplicate key 'a' to data list\n"), 1u) << text;
    }
    {
        // The last node is compared too.
        vltest::CaptureFd err(2);
        add("b", "second b");
        EXPECT_EQ(count_of(err.text(), "WARNING: adding duplicate key 'b' to data list\n"), 1u);
    }
    EXPECT_THAT(names_of(list), ElementsAre("a", "b", "a", "b"));
    EXPECT_EQ(data_of("a"), "first a");
    EXPECT_EQ(data_of("b"), "b");
    EXPECT_EQ(data_of("c"), "(none)");
    EXPECT_EQ(varlune_get_list_data(list, nullptr), nullptr);
    EXPECT_EQ(varlune_get_list_node(list, "b"), list->next);
    EXPECT_EQ(varlune_get_list_node(list, nullptr), nullptr);
    EXPECT_EQ(data_of("A"), "(none)") << "names compare exactly";
}

TEST_F(DataListTest, CreatedNodeOwnsACopyOfItsName) {
    char name[] = "mutable";
    varlune_data_list *node = varlune_create_data_list(name, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    name[0] = 'X';
    EXPECT_STREQ(node->name, "mutable");
    EXPECT_EQ(node->next, nullptr);
    varlune_free_all_list_data(node);
    EXPECT_EQ(varlune_create_data_list(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(DataListTest, RefusedAppendsChangeNothing) {
    add("kept", "kept");
    varlune_data_list nameless{};
    vltest::CaptureFd err(2);
    varlune_add_list_data(nullptr, &nameless);
    varlune_add_list_data(&list, nullptr);
    varlune_add_list_data(&list, &nameless);
    const std::string text = err.text();
    for (const char *condition :
         {"((void *)0) != head", "((void *)0) != node", "((void *)0) != node->name"})
        EXPECT_EQ(count_of(text, std::string("varlune_assert ") + condition + " failed"), 1u)
            << condition << " in " << text;
    EXPECT_THAT(names_of(list), ElementsAre("kept"));
}

TEST_F(DataListTest, RemoveTakesTheFirstOfANameAndFreesIt) {
    add("x", "x1");
    add("y", "y1");
    vltest::CaptureFd err(2); // the duplicate warning
    add("x", "x2");
    EXPECT_EQ(varlune_remove_list_node(&list, "absent"), 1);
    EXPECT_EQ(varlune_remove_list_node(&list, nullptr), 1);
    EXPECT_EQ(varlune_remove_list_node(nullptr, "x"), 1);
    EXPECT_THAT(names_of(list), ElementsAre("x", "y", "x"));
    EXPECT_THAT(freed, IsEmpty());

    EXPECT_EQ(varlune_remove_list_node(&list, "x"), 0);
    EXPECT_THAT(freed, ElementsAre("x1"));
    EXPECT_THAT(names_of(list), ElementsAre("y", "x"));
    EXPECT_EQ(data_of("x"), "x2");
    EXPECT_EQ(varlune_remove_list_node(&list, "x"), 0);
    EXPECT_EQ(varlune_remove_list_node(&list, "y"), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_THAT(freed, ElementsAre("x1", "x2", "y1"));
}

TEST_F(DataListTest, FreeingDataLeavesTheNode) {
    static char plain[] = "not allocated";
    varlune_data_list *node = varlune_create_data_list("n", plain, nullptr);
    ASSERT_NE(node, nullptr);
    varlune_free_list_data(node); // no free function: the name only
    EXPECT_EQ(node->name, nullptr);
    EXPECT_EQ(node->data, plain);
    varlune_free_list_data(nullptr);
    varlune_free(node);

    add("p", "p");
    add("q", "q");
    varlune_free_all_list_data(list);
    list = nullptr;
    EXPECT_THAT(freed, ElementsAre("p", "q"));
}

// A registered list: the token "dlvalue" in the application's type "t".
varlune_data_list *stored = nullptr;
std::vector<size_t> rooms;

int save_text(char *buffer, size_t room, void *data) {
    rooms.push_back(room);
    const char *text = static_cast<const char *>(data);
    if (std::strcmp(text, "unsaved") == 0)
        return 1;
    if (std::strcmp(text, "fill") == 0) { // every byte offered, no terminator
        std::memset(buffer, 'v', room);
        return 0;
    }
    std::snprintf(buffer, room, "%s", text);
    return 0;
}

void *read_text(char *text, size_t length) {
    if (std::strncmp(text, "drop", length) == 0)
        return nullptr;
    return varlune_strdup_and_null(reinterpret_cast<const u_char *>(text), length);
}

class DataListPersistTest : public vltest_config::ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        freed.clear();
        rooms.clear();
        register_list();
    }
    void TearDown() override {
        vl_data_list_forget_registrations();
        varlune_free_all_list_data(stored);
        stored = nullptr;
        ConfigFixture::TearDown();
    }

    static void register_list() {
        varlune_data_list_register_save(&stored, nullptr, "dlvalue", save_text, read_text,
                                        record_free);
    }
    static void add(const char *name, const char *data) {
        varlune_add_list_data(&stored,
                              varlune_create_data_list(name, varlune_strdup(data), record_free));
    }

    // One store of the application's type, as the library's store runs it;
    // returns what was logged.
    std::string store() {
        vltest::CaptureFd err(2);
        snmp_save_persistent("t");
        snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, nullptr);
        snmp_clean_persistent("t");
        return err.text();
    }
    // The directive lines of the persistent file.
    std::vector<std::string> stored_lines() const {
        std::vector<std::string> out;
        std::istringstream in(vltest::read_file(root.path() + "/persist/t.conf"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                out.push_back(line);
        return out;
    }
    // The next start: the list and every registration are gone, the program
    // registers again and the reader takes the persistent directory.
    std::string restart() {
        vl_data_list_forget_registrations();
        varlune_free_all_list_data(stored);
        stored = nullptr;
        vltest_config::reset_library_state();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, "t");
        register_list();
        return read_back();
    }
    static std::vector<std::pair<std::string, std::string>> contents() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const varlune_data_list *n = stored; n; n = n->next)
            out.emplace_back(n->name, static_cast<const char *>(n->data));
        return out;
    }
};

using Pair = std::pair<std::string, std::string>;

TEST_F(DataListPersistTest, LinesSurviveARestart) {
    add("ab", "1");
    add("x y", "two words");
    add("a-b", "3");
    add("skipped", "unsaved");
    add("A9 z", "last");
    EXPECT_THAT(store(), Not(HasSubstr("not saved")));
    EXPECT_THAT(stored_lines(), ElementsAre("dlvalue \"ab\" 1", "dlvalue \"x y\" two words",
                                            "dlvalue 0x612d62 3", "dlvalue \"A9 z\" last"));
    // The save function is offered the rest of the line buffer.
    ASSERT_EQ(rooms.size(), 5u);
    EXPECT_EQ(rooms[0], VARLUNE_DATA_LIST_LINE_SIZE - std::strlen("dlvalue \"ab\" "));

    EXPECT_THAT(restart(), Not(HasSubstr("line")));
    EXPECT_THAT(contents(), ElementsAre(Pair("ab", "1"), Pair("x y", "two words"), Pair("a-b", "3"),
                                        Pair("A9 z", "last")));
    // And once more: what was read is stored the same way.
    store();
    EXPECT_THAT(stored_lines(), ElementsAre("dlvalue \"ab\" 1", "dlvalue \"x y\" two words",
                                            "dlvalue 0x612d62 3", "dlvalue \"A9 z\" last"));
}

TEST_F(DataListPersistTest, LinesWithoutUsableDataAreDropped) {
    root.write("persist/t.conf", "dlvalue \"kept\" yes\n"
                                 "dlvalue \"dropped\" drop\n"
                                 "dlvalue \"nameonly\"\n"
                                 "dlvalue 0x6869 hex\n"
                                 "dlvalue 0xZZ bad\n");
    restart();
    EXPECT_THAT(contents(), ElementsAre(Pair("kept", "yes"), Pair("hi", "hex")));
}

TEST_F(DataListPersistTest, CallbacksWithoutTheirRegistrationWarn) {
    vltest::CaptureFd err(2);
    EXPECT_EQ(varlune_save_all_data_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA,
                                             nullptr, nullptr),
              0);
    char line[] = "\"n\" v";
    varlune_read_data_callback("unregistered", line);
    const std::string text = err.text();
    EXPECT_THAT(text, HasSubstr("varlune_save_all_data_callback called with no passed data"));
    EXPECT_THAT(text, HasSubstr("varlune_read_data_callback called without previously registered "
                                "subparser"));
    EXPECT_EQ(stored, nullptr);
}

TEST_F(DataListPersistTest, RegistrationNeedsASaveOrReadFunction) {
    varlune_data_list *other = nullptr;
    varlune_data_list_register_save(&other, "t", "dlnothing", nullptr, nullptr, nullptr);
    EXPECT_EQ(vltest_config::find_directive("t", "dlnothing"), nullptr);
    // Save only: stored, but no directive to read it back.
    varlune_data_list_register_save(&other, "t", "dlsaveonly", save_text, nullptr, nullptr);
    EXPECT_EQ(vltest_config::find_directive("t", "dlsaveonly"), nullptr);
    const config_token_handler *h = vltest_config::find_directive("t", "dlvalue");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->help, nullptr);
    EXPECT_EQ(h->phase, VARLUNE_CONFIG_PHASE_NORMAL);
    static char data[] = "only";
    other = varlune_create_data_list("o", data, nullptr);
    store();
    EXPECT_THAT(stored_lines(), ElementsAre("dlsaveonly \"o\" only"));
    varlune_free_all_list_data(other);
}

TEST_F(DataListPersistTest, LinesStayInsideTheLineBuffer) {
    const std::string token = "dlvalue";
    // token, blank, quoted name, blank and the terminator: the longest name
    // that fits, and one more.
    const size_t fits = VARLUNE_DATA_LIST_LINE_SIZE - token.size() - 5;
    const std::string longest(fits, 'n');
    const std::string too_long(fits + 1, 'o');
    const std::string huge(3 * VARLUNE_DATA_LIST_LINE_SIZE, 'h');
    // Hex doubles the name: 2100 octets with a '-' need 4202 characters.
    const std::string hex_too_long = "-" + std::string(2099, 'x');
    add("before", "1");
    add(too_long.c_str(), "lost");
    add(huge.c_str(), "lost");
    add(hex_too_long.c_str(), "lost");
    add(longest.c_str(), "");
    add("filler", "fill");
    add("after", "2");
    const std::string log = store();

    EXPECT_EQ(count_of(log, "does not fit"), 3u) << log;
    const std::vector<std::string> lines = stored_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "dlvalue \"before\" 1");
    EXPECT_EQ(lines[1], "dlvalue \"" + longest + "\" ");
    EXPECT_EQ(lines[1].size() + 1, static_cast<size_t>(VARLUNE_DATA_LIST_LINE_SIZE));
    // A save function that fills its room leaves the line terminated inside.
    EXPECT_EQ(lines[2].rfind("dlvalue \"filler\" vvv", 0), 0u);
    EXPECT_EQ(lines[2].size() + 1, static_cast<size_t>(VARLUNE_DATA_LIST_LINE_SIZE));
    EXPECT_EQ(lines[3], "dlvalue \"after\" 2");
}

} // namespace
