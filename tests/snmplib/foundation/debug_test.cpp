// Debug token selection (prefixes, exclusions, the order of registration,
// "9:" tokens, the registry's limits), the debug writers and indentation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/config_fixture.h"
#include "test_support.h"

namespace {

using vltest_config::help_of;

struct Record {
    int level;
    std::string text;
};

int record_message(int, int, void *server, void *client) {
    auto *message = static_cast<snmp_log_message *>(server);
    static_cast<std::vector<Record> *>(client)->push_back({message->priority, message->msg});
    return 0;
}

void clear_tokens() {
    for (int32_t i = 0; i < debug_num_tokens && i < VARLUNE_DEBUG_MAX_TOKENS; ++i) {
        VARLUNE_FREE(dbg_tokens[i].token_name);
        dbg_tokens[i].enabled = 0;
    }
    debug_num_tokens = 0;
}

// Debug output is caught by a callback log handler. The registry and the
// switch are process-wide: every test starts with no tokens, debugging on
// and no indentation.
class Debug : public ::testing::Test {
  protected:
    void SetUp() override {
        shutdown_snmp_logging();
        clear_tokens();
        debug_indent_add(-debug_indent_get());
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message,
                               &records);
        varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_set_do_debugging(1);
    }
    void TearDown() override {
        snmp_set_do_debugging(0);
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message,
                                 &records, 1);
        shutdown_snmp_logging();
        clear_tokens();
        debug_indent_add(-debug_indent_get());
    }

    std::string text() const {
        std::string all;
        for (const auto &r : records)
            all += r.text;
        return all;
    }

    std::vector<Record> records;
};

TEST_F(Debug, WithoutTokensEveryLineIsWritten) {
    debug_register_tokens("");
    debug_register_tokens(nullptr);
    EXPECT_EQ(debug_num_tokens, 0);
    for (const char *token : {"read_config", "9:callback", "anything"})
        EXPECT_EQ(debug_is_token_registered(token), 0) << token;
    debugmsgtoken("trace", "ignored %d", 1);
    EXPECT_EQ(debugmsg("trace", " %s, %d:\n", "file.cpp", 7), 0);
    EXPECT_EQ(text(), "trace:  file.cpp, 7:\n");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, LOG_DEBUG);

    records.clear();
    snmp_set_do_debugging(0);
    EXPECT_EQ(debug_is_token_registered("trace"), -1);
    EXPECT_EQ(debugmsg("trace", "hidden\n"), -1);
    VARLUNE_DEBUGMSGTL("trace", "hidden\n");
    EXPECT_EQ(text(), "");
}

TEST_F(Debug, TheFirstMatchingTokenDecides) {
    struct Case {
        const char *tokens;
        const char *line;
        int expected;
    } cases[] = {
        {"-read_config:line,read_config", "read_config:line", -1},
        {"-read_config:line,read_config", "read_config:file", 0},
        {"read_config,-read_config:line", "read_config:line", 0},
        {"read_config,-read_config:line", "read_config:file", 0},
        {"read", "read_config", 0},
        {"read", "read_configs_optional", 0},
        {"read", "9:read_config:line", -1},
        {"read", "callback", -1},
        {"9:", "9:read_config:line", 0},
        {"9:", "read_config:line", -1},
        {"9:read", "9:read_config:parser", 0},
        {"-9:,callback", "9:callback:lock", -1},
        {"-9:,callback", "callback", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tokens) + " / " + c.line);
        clear_tokens();
        debug_register_tokens(c.tokens);
        EXPECT_EQ(debug_is_token_registered(c.line), c.expected);
        records.clear();
        debugmsgtoken(c.line, "");
        debugmsg(c.line, "x\n");
        EXPECT_EQ(text(), c.expected == 0 ? std::string(c.line) + ": x\n" : "");
    }
}

TEST_F(Debug, RegistrationNoticesAndLimits) {
    const std::string fits(VARLUNE_DEBUG_MAX_TOKEN_LEN, 'k');
    const std::string too_long(VARLUNE_DEBUG_MAX_TOKEN_LEN + 1, 'k');
    debug_register_tokens(("first,-second," + too_long + "," + fits).c_str());
    EXPECT_EQ(text(), "registered debug token first, 1\n"
                      "registered debug token second, 2\n"
                      "Debug token " +
                          too_long +
                          " over length\n"
                          "registered debug token " +
                          fits + ", 1\n");
    ASSERT_EQ(debug_num_tokens, 3);
    EXPECT_STREQ(dbg_tokens[1].token_name, "second");
    EXPECT_EQ(dbg_tokens[1].enabled, VARLUNE_DEBUG_TOKEN_EXCLUDED);
    for (const Record &r : records)
        EXPECT_EQ(r.level, LOG_NOTICE);

    std::string fill;
    for (int i = debug_num_tokens; i < VARLUNE_DEBUG_MAX_TOKENS; ++i)
        fill.append("t").append(std::to_string(i)).append(",");
    debug_register_tokens(fill.c_str());
    EXPECT_EQ(debug_num_tokens, VARLUNE_DEBUG_MAX_TOKENS);
    records.clear();
    debug_register_tokens("one-too-many,,another");
    EXPECT_EQ(text(), "Unable to register debug token one-too-many\n"
                      "Unable to register debug token another\n");
    EXPECT_EQ(debug_num_tokens, VARLUNE_DEBUG_MAX_TOKENS);
    EXPECT_EQ(debug_is_token_registered("t255"), 0);
    EXPECT_EQ(debug_is_token_registered("one-too-many"), -1);
}

// The "all" flag cannot be cleared, so it is tried in a child process.
TEST_F(Debug, AllShowsEveryTokenEvenExcludedOnes) {
    EXPECT_EXIT(
        {
            debug_register_tokens("-callback,ALL");
            bool ok = debug_num_tokens == 1 && debug_is_token_registered("callback") == 0 &&
                      debug_is_token_registered("9:anything") == 0;
            snmp_set_do_debugging(0);
            ok = ok && debug_is_token_registered("callback") == -1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Debug, UncheckedWritesWithoutTheTokenCheck) {
    debug_register_tokens("-transport");
    records.clear();
    VARLUNE_DEBUGMSGTL("transport", "checked\n");
    EXPECT_EQ(text(), "");
    debugmsg_unchecked("transport", "%s\n", "unchecked");
    EXPECT_EQ(text(), "transport: unchecked\n");
}

TEST_F(Debug, Indentation) {
    EXPECT_EQ(debug_indent_add(2), 2);
    EXPECT_EQ(debug_indent_add(-5), 2);
    EXPECT_EQ(debug_indent_add(INT_MAX), 2);
    EXPECT_EQ(debug_indent_get(), 2);
    EXPECT_EQ(std::string(debug_indent()), "  ");
    EXPECT_EQ(debug_indent_add(-2), 0);
    EXPECT_EQ(std::string(debug_indent()), "");

    debug_indent_add(80);
    records.clear();
    EXPECT_EQ(std::string(debug_indent()), std::string(80, ' '));
    EXPECT_EQ(text(), "");
    debug_indent_add(1);
    EXPECT_EQ(std::string(debug_indent()), std::string(80, ' '));
    EXPECT_EQ(text(), "Too deep indentation for debug_indent. Consider using \"%*s\", "
                      "debug_indent_get(), \"\" instead.");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LOG_ERR);

    debug_indent_add(INT_MAX - 81);
    EXPECT_EQ(debug_indent_get(), INT_MAX);
    EXPECT_EQ(debug_indent_add(1), INT_MAX);
}

TEST_F(Debug, HexDumpInPiecesOfSixteen) {
    u_char bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<u_char>(0xA0 + i);
    auto hex = [&](int from, int count) {
        std::string s;
        char chunk[4];
        for (int i = from; i < from + count; ++i) {
            std::snprintf(chunk, sizeof chunk, "%02X ", bytes[i]);
            s += chunk;
        }
        return s;
    };
    debug_register_tokens("dumpx_");
    debug_indent_add(2);
    records.clear();
    debugmsg_hextli("recv", bytes, sizeof bytes);
    ASSERT_EQ(records.size(), 6u) << text();
    EXPECT_EQ(records[0].text, "dumpx_recv:   ");
    EXPECT_EQ(records[1].text, hex(0, 16));
    EXPECT_EQ(records[2].text, "dumpx_recv:   ");
    EXPECT_EQ(records[3].text, hex(16, 16));
    EXPECT_EQ(records[4].text, "dumpx_recv:   ");
    EXPECT_EQ(records[5].text, hex(32, 8));

    // The dump token, not the caller's, decides.
    clear_tokens();
    debug_register_tokens("recv");
    records.clear();
    debugmsg_hextli("recv", bytes, sizeof bytes);
    EXPECT_EQ(text(), "");
    clear_tokens();
    debug_register_tokens("-dumpx_recv");
    records.clear();
    debugmsg_hextli("recv", bytes, sizeof bytes);
    EXPECT_EQ(text(), "");
}

TEST_F(Debug, ValuePrinters) {
    const oid name[] = {1, 3, 6, 1, 2, 1};
    debugmsg_suboid("oid", name, 6);
    EXPECT_EQ(text(), ".1.3.6.1.2.1");

    const u_char bytes[] = {0xDE, 0xAD, 0x01};
    records.clear();
    debugmsg_hex("hex", bytes, sizeof bytes);
    EXPECT_EQ(text(), "DE AD 01 ");

    records.clear();
    debugmsg_var(nullptr, nullptr);
    debugmsg_var("var", nullptr);
    EXPECT_EQ(text(), "");

    // Unselected tokens print nothing.
    debug_register_tokens("other");
    records.clear();
    debugmsg_oid("oid", name, 6);
    debugmsg_suboid("oid", name, 6);
    debugmsg_hex("hex", bytes, sizeof bytes);
    debugmsg_oidrange("oid", name, 6, 2, 9);
    EXPECT_EQ(text(), "");
}

TEST_F(Debug, OidRangeShowsOneSubidentifierAsARange) {
    const oid name[] = {1, 3, 6, 1, 2, 1};
    auto printed = [&](size_t len) {
        records.clear();
        debugmsg_oid("oid", name, len);
        return text();
    };
    const std::string whole = printed(6);
    const std::string first_two = printed(2);
    ASSERT_FALSE(whole.empty());

    records.clear();
    debugmsg_oidrange("oid", name, 6, 3, 9);
    EXPECT_EQ(text(), first_two + ".6--9.1.2.1");
    const std::string first_five = printed(5);
    records.clear();
    debugmsg_oidrange("oid", name, 6, 6, 4000000000u);
    EXPECT_EQ(text(), first_five + ".1--4000000000");
    records.clear();
    debugmsg_oidrange("oid", name, 6, 0, 9);
    EXPECT_EQ(text(), whole);
    // A position past the end shows the OID whole instead of reading on.
    records.clear();
    debugmsg_oidrange("oid", name, 6, 7, 9);
    EXPECT_EQ(text(), whole);
}

TEST_F(Debug, DirectivesInThePreMibPass) {
    snmp_set_do_debugging(0);
    debug_init_config_tokens();
    EXPECT_EQ(help_of("snmp", "doDebugging"), "(1|0)");
    EXPECT_EQ(help_of("snmp", "debugTokens"), "token[,token...]");
    vltest::TempDir dir;
    const std::string conf =
        dir.write("snmp.conf", "doDebugging 1\ndebugTokens -read_config:line,read_config\n");
    config_read_file_of_type(conf.c_str(), "snmp", VARLUNE_CONFIG_PHASE_PREMIB);
    unregister_config_handler("snmp", "doDebugging");
    unregister_config_handler("snmp", "debugTokens");
    EXPECT_EQ(snmp_get_do_debugging(), 1);
    EXPECT_EQ(debug_num_tokens, 2);
    EXPECT_EQ(debug_is_token_registered("read_config:file"), 0);
    EXPECT_EQ(debug_is_token_registered("read_config:line"), -1);
}

TEST_F(Debug, DirectiveParsers) {
    char off[] = "0";
    char on[] = "1";
    char tokens[] = "alpha,-beta";
    debug_config_turn_on_debugging("doDebugging", off);
    EXPECT_EQ(snmp_get_do_debugging(), 0);
    debug_config_turn_on_debugging("doDebugging", on);
    EXPECT_EQ(snmp_get_do_debugging(), 1);
    debug_config_register_tokens("debugTokens", tokens);
    EXPECT_EQ(debug_num_tokens, 2);
    EXPECT_EQ(debug_is_token_registered("alpha:x"), 0);
    EXPECT_EQ(debug_is_token_registered("beta"), -1);
    EXPECT_EQ(snmp_set_do_debugging(5), 5);
    EXPECT_EQ(snmp_get_do_debugging(), 5);
}

} // namespace
