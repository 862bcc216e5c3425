// The persistent lines of the access-control tables: the texts store_vacm
// writes, and the tables the readers build from them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/vacm.h>

#include "test_support.h"

namespace {

// The same word is the application type in the default store, the type the directives are
// registered and read under, and the stem of persist/vacmtest.conf. The three have to agree, or
// read_back would not find what store wrote.
constexpr const char *kType = "vacmtest";

struct Reader {
    const char *token;
    config_parse_fn *parse;
};
// These tokens are the first words of the stored lines. SetUp registers and TearDown unregisters
// from this one table, so a further directive needs a row here before a file line can reach its
// reader.
constexpr Reader kReaders[] = {
    {"vacmView", vacm_parse_config_view},
    {"vacmGroup", vacm_parse_config_group},
    {"vacmAccess", vacm_parse_config_access},
    {"vacmAuthAccess", vacm_parse_config_auth_access},
};

// Comparable images of the three lists, without links and spare blocks.
using ViewImage = std::tuple<std::string, std::vector<oid>, std::string, int, int, int>;
using GroupImage = std::tuple<int, std::string, std::string, int, int>;
using AccessImage =
    std::tuple<std::string, std::string, int, int, int, std::vector<std::string>, int, int>;

// The defaulted comparison goes through the vectors element by element, so two snapshots are equal
// when the rows agree in order as well as in content. Tables{} stands for three empty lists.
struct Tables {
    std::vector<ViewImage> views;
    std::vector<GroupImage> groups;
    std::vector<AccessImage> access;
    bool operator==(const Tables &) const = default;
};

// The first octet is a length, so "\x04user" gives "user". The cast keeps a length above 127 from
// turning negative where char is signed, and counting lets a name hold any octet.
std::string prefixed(const char *stored) {
    return std::string(stored + 1, static_cast<unsigned char>(stored[0]));
}

// Copies the rows into plain values, so that a snapshot outlives clear_tables. It runs the
// library's own scans and so restarts any scan a test has under way.
Tables snapshot() {
    Tables t;
    vacm_scanViewInit();
    while (const vacm_view_entry *v = vacm_scanViewNext())
        t.views.emplace_back(
            prefixed(v->viewName),
            std::vector<oid>(v->viewSubtree, v->viewSubtree + v->viewSubtreeLen),
            std::string(reinterpret_cast<const char *>(v->viewMask), v->viewMaskLen), v->viewType,
            v->viewStorageType, v->viewStatus);
    // Security names carry a length octet and go through prefixed, while a group entry's groupName
    // is a plain C string and is taken up to its zero.
    vacm_scanGroupInit();
    while (const vacm_group_entry *g = vacm_scanGroupNext())
        t.groups.emplace_back(g->securityModel, prefixed(g->securityName), g->groupName,
                              g->storageType, g->status);
    // The view slots become strings up to their zero octet, so bytes left behind a shorter name do
    // not make two rows differ.
    vacm_scanAccessInit();
    while (const vacm_access_entry *a = vacm_scanAccessNext())
        t.access.emplace_back(prefixed(a->groupName), prefixed(a->contextPrefix), a->securityModel,
                              a->securityLevel, a->contextMatch,
                              std::vector<std::string>(std::begin(a->views), std::end(a->views)),
                              a->storageType, a->status);
    return t;
}

class VacmPersistence : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_tables();
        // The persistent directory is settled once per process: point it here.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, nullptr);
        // store(nullptr) relies on this value: without a file type from the caller, the writer
        // takes the name from here.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, kType);
        for (const Reader &r : kReaders)
            register_config_handler(kType, r.token, r.parse, nullptr, nullptr);
    }
    void TearDown() override {
        clear_tables();
        for (const Reader &r : kReaders)
            unregister_config_handler(kType, r.token);
        // The temporary directory goes away with the fixture, after TearDown. Dropping the path
        // here keeps a later test from being led to a directory that no longer exists.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, nullptr);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, nullptr);
    }

    static void clear_tables() {
        vacm_destroyAllViewEntries();
        vacm_destroyAllGroupEntries();
        vacm_destroyAllAccessEntries();
    }

    std::string persistent_file() const {
        return dir.file("persist/" + std::string(kType) + ".conf");
    }

    // Runs the writer as the store callback does, and returns the lines
    // it appended to the persistent file.
    std::vector<std::string> store(void *clientarg = const_cast<char *>(kType)) {
        EXPECT_EQ(store_vacm(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, nullptr, clientarg),
                  0);
        // The whole file is read. It holds the lines of this one call because the fixture, and
        // with it the directory, is new for each test and no test stores twice.
        std::vector<std::string> lines;
        std::istringstream text(vltest::read_file(persistent_file()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Empties the tables and reads the persistent file back as the
    // configuration reader reads it at the next start.
    void read_back() {
        // Without this the rows would still be there from before the store, and a comparison
        // afterwards would prove nothing about the lines.
        clear_tables();
        EXPECT_EQ(
            config_read_file_of_type(persistent_file().c_str(), kType, VARLUNE_CONFIG_PHASE_NORMAL),
            0);
    }

    // Makes an active, non-volatile row, the kind the writer takes; a test that wants another
    // status changes it on the returned entry. The mask is a std::string for its length: a mask
    // with a zero octet has to be built with an explicit size, since a bare literal would end
    // there.
    static vacm_view_entry *view(const char *name, std::vector<oid> subtree, int type,
                                 std::string mask = "", int storage = VACM_STORAGE_NONVOLATILE) {
        vacm_view_entry *v = vacm_createViewEntry(name, subtree.data(), subtree.size());
        EXPECT_NE(v, nullptr);
        v->viewType = type;
        v->viewStorageType = storage;
        v->viewStatus = VACM_ROW_ACTIVE;
        memcpy(v->viewMask, mask.data(), mask.size());
        v->viewMaskLen = mask.size();
        return v;
    }

    // The views are pairs of slot number and name, and slots not listed stay as the create left
    // them, empty. The context match starts as exact; a test changes it through the returned
    // pointer. Names are copied with their zero, so 32 characters take 33 octets of a slot.
    static vacm_access_entry *access(const char *group, const char *context, int model, int level,
                                     std::vector<std::pair<int, const char *>> views,
                                     int storage = VACM_STORAGE_NONVOLATILE) {
        vacm_access_entry *a = vacm_createAccessEntry(group, context, model, level);
        EXPECT_NE(a, nullptr);
        a->contextMatch = VACM_CONTEXT_MATCH_EXACT;
        a->storageType = storage;
        a->status = VACM_ROW_ACTIVE;
        for (const auto &[slot, name] : views)
            strcpy(a->views[slot], name);
        return a;
    }

    static vacm_group_entry *group(int model, const char *security_name, const char *group_name,
                                   int storage = VACM_STORAGE_NONVOLATILE) {
        vacm_group_entry *g = vacm_createGroupEntry(model, security_name);
        EXPECT_NE(g, nullptr);
        strcpy(g->groupName, group_name);
        g->storageType = storage;
        g->status = VACM_ROW_ACTIVE;
        return g;
    }

    // Members are built in this order and destroyed in reverse: persist_dir takes its path from
    // dir, so dir has to come first, and the environment is put back before the directory is
    // removed.
    vltest::TempDir dir;
    vltest::ScopedEnv persist_dir{"SNMP_PERSISTENT_DIR", (dir.path() + "/persist").c_str()};
    vltest::ScopedEnv persist_file{"SNMP_PERSISTENT_FILE", nullptr};
};

// After the token come status 1 (active) and storage 3 (non-volatile). Access lines go on with
// model, level and context match, then the group and context. Names in hexadecimal include their
// closing zero: "g" is 0x6700 and an empty context 0x00. The view line quotes its name instead and
// gives the subtree without the stored length.
TEST_F(VacmPersistence, LinesHaveTheDocumentedForm) {
    view("all", {1}, VACM_VIEW_INCLUDED, "\x80");
    access("g", "", 3, 1, {{VACM_VIEW_READ, "all"}});
    // A log view has no place among the read, write and notify fields, so this row yields a
    // vacmAuthAccess line with slot 3 and the name "log" as 0x6c6f6700.
    access("g", "c", 3, 3, {{VACM_VIEW_LOG, "log"}});
    group(3, "u", "g");
    EXPECT_EQ(store(), (std::vector<std::string>{
                           "vacmView 1 3 1 \"all\" .1 0x80",
                           "vacmAccess 1 3 3 1 1 0x6700 0x00 0x616c6c00 0x00 0x00",
                           "vacmAuthAccess 1 3 3 3 1 0x6700 0x6300 3  0x6c6f6700",
                           "vacmGroup 1 3 3 0x7500 0x6700",
                       }));
}

TEST_F(VacmPersistence, WithoutAFileTypeTheApplicationTypeIsUsed) {
    view("all", {1}, VACM_VIEW_INCLUDED);
    // The line lands in the same vacmtest.conf, since SetUp set that application type. A row
    // without a mask still writes the field, as a bare 0x.
    EXPECT_EQ(store(nullptr), (std::vector<std::string>{"vacmView 1 3 1 \"all\" .1 0x"}));
}

TEST_F(VacmPersistence, OnlyNonVolatileEntriesAreWritten) {
    for (int storage : {VACM_STORAGE_OTHER, VACM_STORAGE_VOLATILE, VACM_STORAGE_PERMANENT,
                        VACM_STORAGE_READONLY}) {
        view("v", {1, 3}, VACM_VIEW_INCLUDED, "", storage);
        access("g", "", 3, 1, {{VACM_VIEW_READ, "v"}}, storage);
        group(3, "u", "g", storage);
    }
    store();
    EXPECT_EQ(vltest::read_file(persistent_file()), "");
}

TEST_F(VacmPersistence, TablesComeBackEqualThroughThePersistentFile) {
    view("all", {1}, VACM_VIEW_INCLUDED, "\x80");
    view("all", {1, 3, 6, 1, 2, 1, 25}, VACM_VIEW_EXCLUDED);
    view("masked view", {1, 3, 6, 1, 2, 1, 2, 2, 1, 1}, VACM_VIEW_INCLUDED, "\xff\x80");
    view("", {}, VACM_VIEW_INCLUDED);
    // The limits of a row: a name of 32 characters and 128 sub-identifiers, each the largest
    // 32-bit value.
    view(std::string(32, 'w').c_str(), std::vector<oid>(VARLUNE_MAX_OID_LEN, 4294967295u),
         VACM_VIEW_EXCLUDED);
    // The mask starts with a zero octet and therefore needs the counted constructor. Taking the
    // row out of service shows that its status is stored too, and that the writer does not pass
    // over a row because it is inactive.
    vacm_view_entry *waiting =
        view("odd\x01name", {1, 3}, VACM_VIEW_INCLUDED, std::string("\0\xff", 2));
    waiting->viewStatus = VACM_ROW_NOTINSERVICE;

    access("g", "", 3, 1, {{VACM_VIEW_READ, "all"}});
    // Two rows that differ only in level stay two rows.
    access("g", "", 3, 2, {{VACM_VIEW_READ, "all"}, {VACM_VIEW_WRITE, "all"}});
    // Model 0 stands for any model. The notify view earns this row a vacmAccess line, while slots
    // 3 to 7 travel in vacmAuthAccess lines. The 32-character string is a temporary, which lives
    // until the end of the full expression, after access has copied it.
    vacm_access_entry *prefixed_row = access("g", "ctx", 0, 3,
                                             {{VACM_VIEW_NOTIFY, "n"},
                                              {VACM_VIEW_LOG, "l"},
                                              {VACM_VIEW_EXECUTE, "e"},
                                              {VACM_VIEW_NET, "net"},
                                              {6, "six"},
                                              {7, std::string(32, 's').c_str()}});
    prefixed_row->contextMatch = VACM_CONTEXT_MATCH_PREFIX;
    // Only a log view: no vacmAccess line, the vacmAuthAccess line makes the row.
    access("logonly", "c", 3, 3, {{VACM_VIEW_LOG, "l"}});

    group(0, "any", "g");
    group(3, "user one", "g");
    group(1, std::string(32, 'u').c_str(), std::string(32, 'G').c_str());

    // Taken before the store, so that the comparison would also show a writer that changed the
    // tables.
    const Tables before = snapshot();
    const std::vector<std::string> lines = store();
    // Three rows name a read, write or notify view: the two for the empty context and the one for
    // "ctx". The "logonly" row is the fourth and must not be counted.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.starts_with("vacmAccess "); }),
              3);
    read_back();
    EXPECT_EQ(snapshot(), before);
}

// The vacmAccess line exists for the read, write and notify views: a row
// naming none of them gets none, whatever else it names.
TEST_F(VacmPersistence, AccessLineOnlyForARowWithReadWriteOrNotifyView) {
    // This row names no view at all, so neither kind of line is written for it and a restart would
    // not bring it back.
    access("bare", std::string(32, 'c').c_str(), 3, 1, {});
    access("logonly", "c", 3, 3, {{VACM_VIEW_LOG, "l"}});
    access("notify", "", 3, 1, {{VACM_VIEW_NOTIFY, "n"}});
    // The rows come out in table order, where the shorter group name sorts first: "notify" with
    // six characters stands before "logonly" with seven.
    EXPECT_EQ(store(), (std::vector<std::string>{
                           "vacmAccess 1 3 3 1 1 0x6e6f7469667900 0x00 0x00 0x00 0x6e00",
                           "vacmAuthAccess 1 3 3 3 1 0x6c6f676f6e6c7900 0x6300 3  0x6c00",
                       }));
}

TEST_F(VacmPersistence, ControlCharactersInNamesStayInsideTheirLine) {
    // A name planted over the network must not end its line early and
    // smuggle in a directive of its own.
    const char *planted = "x\r\nvacmGroup 1 3 0 0x00 0x00";
    // The planted text is 28 characters long, within the limit of 32, so the row is made and the
    // writer really has to deal with the line break.
    view(planted, {1, 3}, VACM_VIEW_INCLUDED);
    access("g\n", "c\t", 3, 1, {{VACM_VIEW_READ, "r\x7f"}});
    group(3, "u\n", "g\r");
    const Tables before = snapshot();
    const std::vector<std::string> lines = store();
    // Three rows give three lines; a fourth would mean that a name had broken out of its own. This
    // stops the test before the file is read back.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &line : lines)
        for (char c : line)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    read_back();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(VacmPersistence, ReadersDropLinesTheyCannotHold) {
    std::string too_long_subtree;
    for (int i = 0; i <= VARLUNE_MAX_OID_LEN; ++i)
        too_long_subtree += ".1";
    const std::string name33(33, 'n');
    // A name field has room for 33 octets, 32 characters and the zero. This value fits by size but
    // leaves no zero, so it is a name of 33 characters; hex34 does not fit at all. The two reach
    // different checks in the readers.
    const std::string hex33 = "0x" + std::string(33 * 2, '6'); // 33 characters, no zero octet
    const std::string hex34 = "0x" + std::string(34 * 2, '6');
    struct Case {
        const char *what;
        const char *token;
        config_parse_fn *parse;
        std::string line;
    } cases[] = {
        {"129 sub-identifiers", "vacmView", vacm_parse_config_view,
         "1 3 1 \"v\" " + too_long_subtree + " 0x"},
        {"a view name of 33 characters", "vacmView", vacm_parse_config_view,
         "1 3 1 \"" + name33 + "\" .1 0x"},
        {"a mask of 34 octets", "vacmView", vacm_parse_config_view, "1 3 1 \"v\" .1 " + hex34},
        {"a security name over 32 characters", "vacmGroup", vacm_parse_config_group,
         "1 3 3 " + hex33 + " 0x6700"},
        {"a security name over 33 octets", "vacmGroup", vacm_parse_config_group,
         "1 3 3 " + hex34 + " 0x6700"},
        {"a group name over 33 octets", "vacmGroup", vacm_parse_config_group,
         "1 3 3 0x7500 " + hex34},
        {"a missing group name", "vacmGroup", vacm_parse_config_group, "1 3 3 0x7500"},
        {"a context prefix over 32 characters", "vacmAccess", vacm_parse_config_access,
         "1 3 3 1 1 0x6700 " + hex33 + " 0x00 0x00 0x00"},
        {"a read view over 33 octets", "vacmAccess", vacm_parse_config_access,
         "1 3 3 1 1 0x6700 0x00 " + hex34 + " 0x00 0x00"},
        {"a missing notify view", "vacmAccess", vacm_parse_config_access,
         "1 3 3 1 1 0x6700 0x00 0x00 0x00"},
        {"a group name over 32 characters", "vacmAuthAccess", vacm_parse_config_auth_access,
         "1 3 3 1 1 " + hex33 + " 0x00 3  0x6c00"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        vltest::CaptureFd err(2); // the value reader's own warnings
        // The reader is called directly, without the file reader and its dispatch by token. The
        // line is handed over as a writable buffer, which is why the cases are not const.
        c.parse(c.token, c.line.data());
        // Nothing may remain of a refused line, not even a half-filled row. As the tables stay
        // empty, the cases need no clearing in between.
        EXPECT_EQ(snapshot(), Tables{});
    }
}

TEST_F(VacmPersistence, AnAuthAccessSlotOutsideTheEntryIsAConfigurationError) {
    // The entry has slots 0 to 7, so 8 is the first one past the end. "3x" starts with a usable
    // number but does not end with it, and the empty text leaves 0x6c00 standing where the slot
    // should be.
    const char *slots[] = {"8", "-1", "12", "x", "3x", ""};
    for (const char *slot : slots) {
        SCOPED_TRACE(slot);
        // This goes through a real file, since the expected message names the file and line, which
        // a direct call of the reader has no way to know.
        const std::string file = dir.write(
            "bad.conf", std::string("vacmAuthAccess 1 3 3 1 1 0x6700 0x00 ") + slot + "  0x6c00\n");
        vltest::CaptureFd err(2);
        config_read_file_of_type(file.c_str(), kType, VARLUNE_CONFIG_PHASE_NORMAL);
        const std::string text = err.text();
        EXPECT_NE(text.find("bad.conf: line 1: Error: Illegal view slot"), std::string::npos)
            << text;
        EXPECT_EQ(snapshot(), Tables{});
    }
    // Slot 7, the last one, is taken; a later line for the row joins it.
    std::string line = "1 3 3 1 1 0x6700 0x00 7  0x6c00";
    // This makes the row for group "g", empty context, model 3 and level 1, with "l" in slot 7 and
    // an exact match.
    vacm_parse_config_auth_access("vacmAuthAccess", line.data());
    // The same four key values, now with match 2 (prefix) and the read view "r". The later line
    // sets the match anew but leaves slot 7 alone.
    line = "1 3 3 1 2 0x6700 0x00 0x7200 0x00 0x00";
    vacm_parse_config_access("vacmAccess", line.data());
    const vacm_access_entry *row = vacm_getAccessEntry("g", "", 3, 1);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->views[7], "l");
    EXPECT_STREQ(row->views[VACM_VIEW_READ], "r");
    EXPECT_EQ(row->contextMatch, VACM_CONTEXT_MATCH_PREFIX);
    EXPECT_EQ(snapshot().access.size(), 1u);
}

TEST(VacmViewTypes, TheViewTypeWordsNameTheSlots) {
    vacm_register_view_types();
    const std::pair<const char *, int> words[] = {{"read", 0}, {"write", 1},   {"notify", 2},
                                                  {"log", 3},  {"execute", 4}, {"net", 5}};
    // Checked in both directions, because configuration turns words into slots and messages or
    // output may turn slots into words. Slots 6 and 7 exist in an entry but have no word, so "six"
    // is not found.
    for (const auto &[label, slot] : words) {
        EXPECT_EQ(se_find_value_in_slist(VACM_VIEW_ENUM_NAME, label), slot) << label;
        EXPECT_STREQ(se_find_label_in_slist(VACM_VIEW_ENUM_NAME, slot), label);
    }
    EXPECT_EQ(se_find_value_in_slist(VACM_VIEW_ENUM_NAME, "six"), SE_DNE);
}

} // namespace
