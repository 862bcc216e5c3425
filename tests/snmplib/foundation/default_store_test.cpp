// The default store: entry rules, the directives bound to entries and what
// shut-down keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>

#include "foundation/config_fixture.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vltest_config::find_directive;

// The tests exercise a table of booleans, integers, strings and pointers addressed by store and
// id, and the configuration directives bound to its entries. Setters and getters are called
// directly, while directive values mostly go through the fixture's handle, which passes them to
// varlune_ds_handle_config and returns what was written to descriptor 2. The table outlives a
// test, so TearDown shuts the store down and then clears what shut-down leaves behind. A token has
// to be registered before its value is handed over, as an unbound one only produces a log line.
// One test goes through snmp_config instead, to show that bindings reach the reader.
constexpr int LIB = VARLUNE_DS_LIBRARY_ID;
constexpr int APP = VARLUNE_DS_APPLICATION_ID;
constexpr int TOK = VARLUNE_DS_TOKEN_ID;

// There is no SetUp: a test relies on the TearDown before it for entries that read false, 0 and
// null. FirstBindingOfATokenDecidesWhateverTheFileType, for one, expects 0 in an entry it never
// wrote.
class DefaultStoreTest : public ::testing::Test {
  protected:
    // Shut-down drops strings and bindings but keeps booleans, integers and pointers, so those
    // three kinds are reset by hand. Without the loop the 33 that the shut-down test stores in
    // APP:12 would still be there for the next test.
    void TearDown() override {
        varlune_ds_shutdown();
        for (int store = 0; store < VARLUNE_DS_MAX_IDS; ++store)
            for (int id = 0; id < VARLUNE_DS_MAX_SUBIDS; ++id) {
                varlune_ds_set_boolean(store, id, 0);
                varlune_ds_set_int(store, id, 0);
                varlune_ds_set_void(store, id, nullptr);
            }
    }

    // Runs one directive line the way the reader hands it over and returns
    // what was logged meanwhile.
    static std::string handle(const char *token, const char *value) {
        // The parser gets a writable copy, because a string literal must not be modified. An empty
        // value arrives as a pointer to the terminator, not as null.
        std::string line = value;
        // The capture has to exist before the call and be read while it is still in scope.
        vltest::CaptureFd err(2);
        varlune_ds_handle_config(token, line.data());
        return err.text();
    }

    // A refused value reports the configuration error; an accepted one is
    // silent.
    static void expect_outcome(const char *token, const char *value, bool refused,
                               const char *error) {
        std::string log = handle(token, value);
        if (refused) {
            EXPECT_THAT(log, HasSubstr(error));
        } else {
            // The whole log must be empty, so an unrelated warning on an accepted value fails the
            // test too.
            EXPECT_EQ(log, "");
        }
    }
};

TEST_F(DefaultStoreTest, BooleanIsSetByPositiveValuesOnlyAndReadsAsOneBit) {
    const struct {
        int value, expected;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {255, 1}, {-1, 0}};
    for (auto c : cases) {
        // Each row starts from 1, so an expected 0 proves that the call cleared the bit: -5 turns
        // 1 into 0.
        varlune_ds_set_boolean(APP, 9, 1);
        // The setter returns a status, 0 for success, not the value now stored.
        EXPECT_EQ(varlune_ds_set_boolean(APP, 9, c.value), 0);
        EXPECT_EQ(varlune_ds_get_boolean(APP, 9), c.expected) << c.value;
    }
    // Neighbouring bits of the same byte and the last id stay apart.
    varlune_ds_set_boolean(APP, 8, 1);
    // With eight flags to a byte, ids 8 and 9 share byte 1 and id 47 falls in byte 5, so a wrong
    // mask or byte index shows up in the reads below.
    varlune_ds_set_boolean(APP, 47, 1);
    // The last row, -1, left id 9 at 0, so the two toggles take it to 1 and back to 0. The 0
    // returned is again a status, not the new state.
    EXPECT_EQ(varlune_ds_toggle_boolean(APP, 9), 0);
    EXPECT_EQ(varlune_ds_get_boolean(APP, 9), 1);
    EXPECT_EQ(varlune_ds_toggle_boolean(APP, 9), 0);
    EXPECT_EQ(varlune_ds_get_boolean(APP, 9), 0);
    EXPECT_EQ(varlune_ds_get_boolean(APP, 8), 1);
    EXPECT_EQ(varlune_ds_get_boolean(APP, 47), 1);
    EXPECT_EQ(varlune_ds_get_boolean(LIB, 8), 0) << "stores are independent";
    EXPECT_EQ(varlune_ds_get_boolean(TOK, 47), 0);
}

TEST_F(DefaultStoreTest, BadStoreOrIdChangesNothing) {
    // The first four pairs step just outside one bound each. The last joins a valid id, 47, to a
    // store that does not exist, so a good id must not make up for a bad store.
    const std::pair<int, int> bad[] = {
        {-1, 0}, {VARLUNE_DS_MAX_IDS, 0}, {0, -1}, {0, VARLUNE_DS_MAX_SUBIDS}, {3, 47}};
    int marker = 0;
    for (auto [store, id] : bad) {
        SCOPED_TRACE(std::to_string(store) + ":" + std::to_string(id));
        // Functions with an int result report a bad address as -1, and those returning a pointer
        // report it as null.
        EXPECT_EQ(varlune_ds_set_boolean(store, id, 1), -1);
        EXPECT_EQ(varlune_ds_get_boolean(store, id), -1);
        EXPECT_EQ(varlune_ds_toggle_boolean(store, id), -1);
        EXPECT_EQ(varlune_ds_set_int(store, id, 7), -1);
        EXPECT_EQ(varlune_ds_get_int(store, id), -1);
        EXPECT_EQ(varlune_ds_set_string(store, id, "x"), -1);
        EXPECT_EQ(varlune_ds_get_string(store, id), nullptr);
        EXPECT_EQ(varlune_ds_set_void(store, id, &marker), -1);
        EXPECT_EQ(varlune_ds_get_void(store, id), nullptr);
        // Registration checks the address as well, so a directive can't be bound to an entry that
        // does not exist.
        EXPECT_EQ(varlune_ds_register_config(VARLUNE_DS_INTEGER, "dstest", "badIdToken", store, id),
                  -1);
        EXPECT_EQ(varlune_ds_register_premib(VARLUNE_DS_INTEGER, "dstest", "badIdToken", store, id),
                  -1);
    }
    // APP:1 is a valid entry, so the missing token alone causes the refusal.
    EXPECT_EQ(varlune_ds_register_config(VARLUNE_DS_INTEGER, "dstest", nullptr, APP, 1), -1);
    // The failure value of the integer getter is also a value it can hold.
    varlune_ds_set_int(APP, 1, -1);
    EXPECT_EQ(varlune_ds_get_int(APP, 1), varlune_ds_get_int(3, 1));
}

TEST_F(DefaultStoreTest, StringsAreOwnedCopiesAndPointersAreNot) {
    std::string text = "first";
    EXPECT_EQ(varlune_ds_set_string(APP, 3, text.c_str()), 0);
    // Had the store kept the caller's pointer, the next read would give "Xirst".
    text[0] = 'X';
    EXPECT_STREQ(varlune_ds_get_string(APP, 3), "first");

    // Handing back the stored pointer itself must not free it first.
    EXPECT_EQ(varlune_ds_set_string(APP, 3, varlune_ds_get_string(APP, 3)), 0);
    EXPECT_STREQ(varlune_ds_get_string(APP, 3), "first");

    EXPECT_EQ(varlune_ds_set_string(APP, 3, "second"), 0);
    EXPECT_STREQ(varlune_ds_get_string(APP, 3), "second");
    // Setting null is a successful call that clears the entry; it differs from storing an empty
    // string, which reads back non-null.
    EXPECT_EQ(varlune_ds_set_string(APP, 3, nullptr), 0);
    EXPECT_EQ(varlune_ds_get_string(APP, 3), nullptr);
    EXPECT_EQ(varlune_ds_get_string(LIB, 3), nullptr);

    int value = 4;
    // Only the address is stored. It refers to a local that ends with the test body, and TearDown
    // then replaces it with null.
    EXPECT_EQ(varlune_ds_set_void(TOK, 0, &value), 0);
    EXPECT_EQ(varlune_ds_get_void(TOK, 0), &value);
    varlune_ds_set_int(TOK, 0, -12);
    EXPECT_EQ(varlune_ds_get_int(TOK, 0), -12);
}

TEST_F(DefaultStoreTest, BooleanDirectiveValues) {
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_BOOLEAN, "dstest", "noRangeCheck", LIB,
                                         VARLUNE_DS_LIB_DONT_CHECK_RANGE),
              0);
    const struct {
        const char *value;
        // Accepted values start from the opposite state, so a handler that did nothing would fail.
        // "2" is refused from both 0 and 1, which shows that a refusal keeps the entry instead of
        // forcing it to one side.
        int before, after;
        bool error;
    } cases[] = {
        {"TRUE", 0, 1, false},       {"yes", 0, 1, false},   {"1", 0, 1, false},
        {"no", 1, 0, false},         {"False", 1, 0, false}, {"0", 1, 0, false},
        {"yes please", 0, 1, false}, // only the first word counts
        {"2", 0, 0, true},           {"2", 1, 1, true},      {"", 1, 1, true},
        {"truely", 0, 0, true},      {"-1", 1, 1, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        varlune_ds_set_boolean(LIB, VARLUNE_DS_LIB_DONT_CHECK_RANGE, c.before);
        expect_outcome("noRangeCheck", c.value, c.error, "Should be yes|no|true|false|0|1");
        EXPECT_EQ(varlune_ds_get_boolean(LIB, VARLUNE_DS_LIB_DONT_CHECK_RANGE), c.after);
    }
}

TEST_F(DefaultStoreTest, IntegerDirectiveValues) {
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_INTEGER, "dstest", "timeout", LIB,
                                         VARLUNE_DS_LIB_TIMEOUT),
              0);
    const struct {
        const char *value;
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit
        // int before the minus is applied.
        int stored; // 99 (the value before) when refused
        bool error;
    } cases[] = {
        {"5   ", 5, false},
        {"5", 5, false},
        {"-3", -3, false},
        {"7 trailing", 7, false},
        {"5s", 99, true},
        {"", 99, true},
        {"s5", 99, true},
        {"= 5", 99, true},
        {"2147483647", 2147483647, false},
        {"-2147483648", -2147483647 - 1, false},
        {"2147483648", 99, true}, // would not fit the 32-bit entry
        {"99999999999", 99, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(std::string("value '") + c.value + "'");
        // No accepted row stores 99, so reading it back means the entry was left alone. The number
        // must fill the first word: "7 trailing" stores 7, while "5s" is refused and leaves 99.
        varlune_ds_set_int(LIB, VARLUNE_DS_LIB_TIMEOUT, 99);
        expect_outcome("timeout", c.value, c.error, "Bad integer value");
        EXPECT_EQ(varlune_ds_get_int(LIB, VARLUNE_DS_LIB_TIMEOUT), c.stored);
    }
}

TEST_F(DefaultStoreTest, StringDirectiveTakesTheLineOrOneQuotedWord) {
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_STRING, "dstest", "defCommunity", LIB,
                                         VARLUNE_DS_LIB_COMMUNITY),
              0);
    // Only a quote at the very start selects the one-word form: "a b" c in quotes like these
    // stores a b and drops the c, whereas x"y" is stored with its quotes. Inside a quoted word a
    // backslash before a quote is removed.
    const struct {
        const char *value, *stored;
    } cases[] = {
        {"a b c", "a b c"},
        {"\"a b\" c", "a b"},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"\"unterminated", "unterminated"},
        {"x\"y\"", "x\"y\""},
        {"", ""},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.value);
        // No row counts as an error, not even the one whose closing quote is missing.
        EXPECT_EQ(handle("defCommunity", c.value), "");
        // The empty row must leave an empty string in the entry; null would mean that nothing is
        // set.
        ASSERT_NE(varlune_ds_get_string(LIB, VARLUNE_DS_LIB_COMMUNITY), nullptr);
        EXPECT_STREQ(varlune_ds_get_string(LIB, VARLUNE_DS_LIB_COMMUNITY), c.stored);
    }

    // A quoted word is kept to 4095 characters.
    std::string longword = "\"" + std::string(5000, 'q') + "\"";
    // The 5000 characters are cut silently to VARLUNE_DS_STRING_WORD_SIZE - 1, which leaves one
    // byte of the word buffer for the terminator.
    handle("defCommunity", longword.c_str());
    EXPECT_EQ(std::string(varlune_ds_get_string(LIB, VARLUNE_DS_LIB_COMMUNITY)),
              std::string(VARLUNE_DS_STRING_WORD_SIZE - 1, 'q'));
}

TEST_F(DefaultStoreTest, FirstBindingOfATokenDecidesWhateverTheFileType) {
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_INTEGER, "dstest", "sharedToken", APP, 5), 0);
    ASSERT_EQ(varlune_ds_register_premib(VARLUNE_DS_INTEGER, "dsother", "sharedToken", APP, 6), 0);
    // The handler receives a token and a value but no file type, so it can't tell the two bindings
    // apart. The earlier one wins: 17 goes to APP:5 and APP:6 stays 0.
    EXPECT_EQ(handle("SHAREDTOKEN", "17"), "") << "tokens compare without regard to case";
    EXPECT_EQ(varlune_ds_get_int(APP, 5), 17);
    EXPECT_EQ(varlune_ds_get_int(APP, 6), 0);
}

TEST_F(DefaultStoreTest, BindingsBecomeDirectivesOfTheirPhaseWithHelp) {
    // All three bindings use id 20 on purpose. Each kind has its own storage, so the refused flag
    // and the number 41 can be read back separately below.
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_BOOLEAN, "dsread", "dsFlag", APP, 20), 0);
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_INTEGER, "dsread", "dsNumber", APP, 20), 0);
    ASSERT_EQ(varlune_ds_register_premib(VARLUNE_DS_STRING, "dsread", "dsText", APP, 20), 0);
    const struct {
        const char *token, *help;
        int phase;
    } expected[] = {{"dsFlag", "(1|yes|true|0|no|false)", VARLUNE_CONFIG_PHASE_NORMAL},
                    {"dsNumber", "integerValue", VARLUNE_CONFIG_PHASE_NORMAL},
                    {"dsText", "string", VARLUNE_CONFIG_PHASE_PREMIB}};
    for (auto e : expected) {
        const config_token_handler *h = find_directive("dsread", e.token);
        // A null handler must end the test here, because the next lines dereference it.
        ASSERT_NE(h, nullptr) << e.token;
        EXPECT_STREQ(h->help, e.help);
        EXPECT_EQ(h->phase, e.phase);
        // The directives share one parse function, which finds the kind and the entry again from
        // the token.
        EXPECT_EQ(h->parse, &varlune_ds_handle_config);
    }

    // Through the reader: a text line with no value reaches the parser empty.
    std::string log;
    {
        vltest::CaptureFd err(2);
        // The reader returns 0 although the empty value is refused; the error is visible in the
        // log alone.
        EXPECT_EQ(snmp_config("dsFlag", VARLUNE_CONFIG_PHASE_NORMAL), 0);
        // The reader consumes the equals sign. Handed straight to the handler, "= 5" is refused as
        // a bad integer.
        EXPECT_EQ(snmp_config("dsNumber=41", VARLUNE_CONFIG_PHASE_NORMAL), 0);
        log = err.text();
    }
    EXPECT_THAT(log, HasSubstr("Should be yes|no|true|false|0|1"));
    EXPECT_EQ(varlune_ds_get_boolean(APP, 20), 0);
    EXPECT_EQ(varlune_ds_get_int(APP, 20), 41);

    // TearDown calls this again, so a second shut-down in a row has to work.
    varlune_ds_shutdown();
    EXPECT_EQ(find_directive("dsread", "dsFlag"), nullptr) << "shut-down unregisters";
    EXPECT_EQ(find_directive("dsread", "dsText"), nullptr);
}

TEST_F(DefaultStoreTest, UnboundTokensAndUnknownKindsAreLogged) {
    EXPECT_THAT(handle("neverBound", "1"),
                HasSubstr("varlune_ds_handle_config: no registration for neverBound\n"));

    // A binding of another kind is kept, but nothing parses for it.
    ASSERT_EQ(varlune_ds_register_config(3, "dstest", "oddKind", APP, 2), 0);
    EXPECT_THAT(handle("oddKind", "1"), HasSubstr("varlune_ds_handle_config: type 3 (0x03)\n"));
    EXPECT_EQ(varlune_ds_get_int(APP, 2), 0);
}

TEST_F(DefaultStoreTest, ShutdownFreesStringsAndBindingsButKeepsOtherValues) {
    ASSERT_EQ(varlune_ds_register_config(VARLUNE_DS_BOOLEAN, "dstest", "dumpPacket", LIB,
                                         VARLUNE_DS_LIB_DUMP_PACKET),
              0);
    int value = 0;
    varlune_ds_set_string(LIB, VARLUNE_DS_LIB_SECNAME, "alice");
    // Id 47 is the last one, so a freeing loop that stops one short would be caught.
    varlune_ds_set_string(TOK, 47, "last");
    varlune_ds_set_boolean(APP, 12, 1);
    varlune_ds_set_int(APP, 12, 33);
    varlune_ds_set_void(APP, 12, &value);

    varlune_ds_shutdown();

    for (int store = 0; store < VARLUNE_DS_MAX_IDS; ++store)
        for (int id = 0; id < VARLUNE_DS_MAX_SUBIDS; ++id)
            EXPECT_EQ(varlune_ds_get_string(store, id), nullptr) << store << ":" << id;
    EXPECT_EQ(varlune_ds_get_boolean(APP, 12), 1);
    EXPECT_EQ(varlune_ds_get_int(APP, 12), 33);
    EXPECT_EQ(varlune_ds_get_void(APP, 12), &value);
    // The token was bound at the top of the test, so this message proves that shut-down removed
    // the binding.
    EXPECT_THAT(handle("dumpPacket", "yes"), HasSubstr("no registration for dumpPacket"));
}

TEST_F(DefaultStoreTest, DebugLinesMaskSecretStrings) {
    // Debugging is a global switch and has to be turned off again before the test ends, or later
    // tests that expect an empty log could fail.
    snmp_set_do_debugging(1);
    std::string log;
    {
        vltest::CaptureFd err(2);
        const int secrets[] = {VARLUNE_DS_LIB_PASSPHRASE,       VARLUNE_DS_LIB_AUTHPASSPHRASE,
                               VARLUNE_DS_LIB_PRIVPASSPHRASE,   VARLUNE_DS_LIB_COMMUNITY,
                               VARLUNE_DS_LIB_AUTHMASTERKEY,    VARLUNE_DS_LIB_PRIVMASTERKEY,
                               VARLUNE_DS_LIB_AUTHLOCALIZEDKEY, VARLUNE_DS_LIB_PRIVLOCALIZEDKEY};
        // The secrets share one text, so a single search for it covers all of them.
        for (int id : secrets)
            varlune_ds_set_string(LIB, id, "hunter2");
        varlune_ds_set_string(LIB, VARLUNE_DS_LIB_SECNAME, "alice");
        // The same id in another store is logged in clear, so the masking depends on the store as
        // well as the id.
        varlune_ds_set_string(APP, VARLUNE_DS_LIB_PASSPHRASE, "appvalue");
        // The debug line shows the value passed in next to the state it produces: -5 is not
        // positive, hence -5/False.
        varlune_ds_set_boolean(APP, 4, -5);
        varlune_ds_set_int(APP, 4, 12);
        log = err.text();
    }
    snmp_set_do_debugging(0);
    // An empty log would pass this check as well; the expectations that follow prove that the
    // lines were written.
    EXPECT_THAT(log, Not(HasSubstr("hunter2")));
    // The mask has eight asterisks while the value has seven characters, so it does not mirror the
    // length.
    EXPECT_THAT(log, HasSubstr("Setting LIB:2 = \"********\"\n"));
    EXPECT_THAT(log, HasSubstr("Setting LIB:7 = \"********\"\n"));
    EXPECT_THAT(log, HasSubstr("Setting LIB:0 = \"alice\"\n"));
    EXPECT_THAT(log, HasSubstr("Setting APP:2 = \"appvalue\"\n")) << "only library secrets";
    EXPECT_THAT(log, HasSubstr("Setting APP:4 = -5/False\n"));
    EXPECT_THAT(log, HasSubstr("Setting APP:4 = 12\n"));
    // Masking affects the log text only; the getter still returns the real value.
    EXPECT_STREQ(varlune_ds_get_string(LIB, VARLUNE_DS_LIB_PASSPHRASE), "hunter2");
}

} // namespace
