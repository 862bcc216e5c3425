#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "test_support.h"

namespace {

std::vector<oid> parse(const char *text, size_t capacity = VARLUNE_MAX_OID_LEN) {
    std::vector<oid> out(capacity + 1);
    size_t len = capacity;
    if (!read_objid(text, out.data(), &len))
        return {};
    out.resize(len);
    return out;
}

// The tree holds its three roots only, as the first numeric read makes it.
class MibStore : public ::testing::Test {
  protected:
    void SetUp() override {
        shutdown_mib();
        oid root[4];
        size_t len = 4;
        ASSERT_EQ(1, read_objid(".1", root, &len));
    }
    void TearDown() override {
        shutdown_mib();
        for (int id : {VARLUNE_DS_LIB_READ_UCD_STYLE_OID, VARLUNE_DS_LIB_QUICK_PRINT,
                       VARLUNE_DS_LIB_QUICKE_PRINT, VARLUNE_DS_LIB_PRINT_BARE_VALUE,
                       VARLUNE_DS_LIB_PRINT_HEX_TEXT, VARLUNE_DS_LIB_NUMERIC_TIMETICKS})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        for (int id : {VARLUNE_DS_LIB_OIDSUFFIX, VARLUNE_DS_LIB_OIDPREFIX, VARLUNE_DS_LIB_MIBDIRS})
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, id, nullptr);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    }
};

struct ReadCase {
    const char *text;
    std::vector<oid> expected; // empty: refused
};

TEST_F(MibStore, ReadObjidNumericForms) {
    const ReadCase cases[] = {
        {".1.3.6.1", {1, 3, 6, 1}},
        {"1.3.6.1", {1, 3, 6, 1}},
        {".1.3.0x10.010", {1, 3, 16, 8}},
        {".1.4294967295", {1, 4294967295u}},
        {".1.4294967296", {}}, // never wrapped into a smaller arc
        {".1.3.\"ab\"", {1, 3, 2, 97, 98}},
        {".1.3.'ab'", {1, 3, 97, 98}},
        {".1.3.'ab", {}},
        {".1.3.", {}},
        {".1..3", {}},
        {".1.x", {}},
        {"IF-MIB::ifDescr", {}},
        {"system.sysDescr.0", {}},
        {"", {}},
    };
    for (const ReadCase &c : cases)
        EXPECT_EQ(c.expected, parse(c.text)) << c.text;
}

TEST_F(MibStore, ReadObjidRespectsCapacity) {
    EXPECT_TRUE(parse(".1.2.3", 3).size() == 3);
    EXPECT_TRUE(parse(".1.2.3.4", 3).empty());
}

TEST_F(MibStore, RelativeNamesUseThePrefixWhenAsked) {
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_READ_UCD_STYLE_OID, 1);
    vltest::ScopedEnv prefix("PREFIX", nullptr);
    EXPECT_EQ((std::vector<oid>{1, 3, 6, 1, 2, 1, 1, 5}), parse("1.5"));
    EXPECT_EQ((std::vector<oid>{1, 5}), parse(".1.5"));
}

TEST_F(MibStore, ParseOidAddsPrefixAndSuffix) {
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX, ".1.3");
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX, "0");
    oid out[VARLUNE_MAX_OID_LEN];
    size_t len = VARLUNE_MAX_OID_LEN;
    ASSERT_EQ(out, snmp_parse_oid(".6.1", out, &len));
    EXPECT_EQ((std::vector<oid>{1, 3, 6, 1, 0}), std::vector<oid>(out, out + len));
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(nullptr, snmp_parse_oid("IF-MIB::ifIndex", out, &len));
}

std::string printed(const oid *name, size_t len, const varlune_varbind *var = nullptr) {
    u_char *buf = nullptr;
    size_t buf_len = 0, out_len = 0;
    int ok = var ? sprint_realloc_variable(&buf, &buf_len, &out_len, 1, name, len, var)
                 : sprint_realloc_objid(&buf, &buf_len, &out_len, 1, name, len);
    std::string s = !ok   ? "<failed>"
                    : buf ? std::string(reinterpret_cast<char *>(buf), out_len)
                          : "";
    varlune_free(buf);
    return s;
}

// With only the roots known every OID below iso runs past the known tree:
// the root's label, then numbers. The numeric printer never uses labels;
// the prefix-suppressed form leaves out a prefix and its dot, and an
// unknown format prints nothing.
TEST_F(MibStore, OidsPrintByOutputFormat) {
    const oid enterprise[] = {1, 3, 6, 1, 4, 1, 4294967295u};
    const oid sys_descr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    const oid mib2[] = {1, 3, 6, 1, 2, 1};
    const oid unknown_root[] = {7, 1};
    struct Case {
        int format;
        const oid *name;
        size_t len;
        const char *prefix_env; // PREFIX, null for unset
        const char *tree_form;  // sprint_realloc_objid
        const char *numeric;    // varlune_sprint_realloc_objid
    } cases[] = {
        {0, enterprise, 7, nullptr, "iso.3.6.1.4.1.4294967295", ".1.3.6.1.4.1.4294967295"},
        {0, unknown_root, 2, nullptr, ".7.1", ".7.1"},
        {VARLUNE_OID_OUTPUT_SUFFIX, sys_descr, 9, nullptr, "iso.3.6.1.2.1.1.1.0",
         ".1.3.6.1.2.1.1.1.0"},
        {VARLUNE_OID_OUTPUT_MODULE, sys_descr, 9, nullptr, "iso.3.6.1.2.1.1.1.0",
         ".1.3.6.1.2.1.1.1.0"},
        {VARLUNE_OID_OUTPUT_FULL, sys_descr, 9, nullptr, ".iso.3.6.1.2.1.1.1.0",
         ".1.3.6.1.2.1.1.1.0"},
        {VARLUNE_OID_OUTPUT_NUMERIC, sys_descr, 9, nullptr, ".1.3.6.1.2.1.1.1.0",
         ".1.3.6.1.2.1.1.1.0"},
        {VARLUNE_OID_OUTPUT_UCD, sys_descr, 9, nullptr, ".iso.3.6.1.2.1.1.1.0", ""},
        {VARLUNE_OID_OUTPUT_UCD, enterprise, 7, ".iso.3.6.1.4.1.", "4294967295", ""},
        // Only a prefix shorter than the text is left out.
        {VARLUNE_OID_OUTPUT_UCD, mib2, 6, ".iso.3.6.1.2.1", ".iso.3.6.1.2.1", ""},
        {VARLUNE_OID_OUTPUT_NONE, sys_descr, 9, nullptr, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.tree_form);
        vltest::ScopedEnv prefix("PREFIX", c.prefix_env);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, c.format);
        EXPECT_EQ(c.tree_form, printed(c.name, c.len));

        u_char *buf = nullptr;
        size_t buf_len = 0, out_len = 0;
        int overflow = 0;
        mib_tree_node *node = varlune_sprint_realloc_objid_tree(&buf, &buf_len, &out_len, 1,
                                                                &overflow, c.name, c.len);
        EXPECT_EQ(c.name[0] == 1 ? tree_head : nullptr, node);
        EXPECT_EQ(0, overflow);
        EXPECT_EQ(c.tree_form, std::string(buf ? reinterpret_cast<char *>(buf) : "", out_len));
        out_len = 0;
        varlune_sprint_realloc_objid(&buf, &buf_len, &out_len, 1, &overflow, c.name, c.len);
        EXPECT_EQ(0, overflow);
        EXPECT_EQ(c.numeric, std::string(buf ? reinterpret_cast<char *>(buf) : "", out_len));
        varlune_free(buf);
    }
}

TEST_F(MibStore, FixedBufferOverflowIsReported) {
    const oid name[] = {1, 3, 6, 1, 2, 1};
    u_char small[8];
    u_char *buf = small;
    size_t buf_len = sizeof small, out_len = 0;
    int overflow = 0;
    varlune_sprint_realloc_objid(&buf, &buf_len, &out_len, 0, &overflow, name, 6);
    EXPECT_EQ(1, overflow);
    EXPECT_EQ(0, sprint_realloc_objid(&buf, &buf_len, &out_len, 0, name, 6));
}

TEST_F(MibStore, HexStringLines) {
    const u_char bytes[] = {0x00, 0x41, 0xff, 0x0a, 0x20};
    auto hex = [&](size_t n) {
        u_char *buf = nullptr;
        size_t buf_len = 0, out_len = 0;
        EXPECT_EQ(1, sprint_realloc_hexstring(&buf, &buf_len, &out_len, 1, bytes, n));
        std::string s(reinterpret_cast<char *>(buf), out_len);
        varlune_free(buf);
        return s;
    };
    EXPECT_EQ("00 41 FF 0A 20 ", hex(5));
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH, 2);
    EXPECT_EQ("00 41 \nFF 0A \n20 ", hex(5));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PRINT_HEX_TEXT, 1);
    EXPECT_EQ("00 41   [.A]\nFF 0A   [.\n]\n20   [ ]", hex(5));
}

TEST_F(MibStore, VariablesPrintByType) {
    const oid name[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    varlune_varbind var{};
    uint32_t ticks = 8640100; // one day and one second
    var.type = ASN_TIMETICKS;
    var.val.uinteger = &ticks;
    var.val_len = 4;
    EXPECT_EQ("iso.3.6.1.2.1.1.3.0 = Timeticks: (8640100) 1 day, 0:00:01.00",
              printed(name, 9, &var));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NUMERIC_TIMETICKS, 1);
    EXPECT_EQ("iso.3.6.1.2.1.1.3.0 = 8640100", printed(name, 9, &var));

    u_char text[] = {'a', '"', 'b'};
    var.type = ASN_OCTET_STR;
    var.val.string = text;
    var.val_len = 3;
    EXPECT_EQ("iso.3.6.1.2.1.1.3.0 = STRING: a\\\"b", printed(name, 9, &var));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 1);
    EXPECT_EQ("iso.3.6.1.2.1.1.3.0 \"a\\\"b\"", printed(name, 9, &var));
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PRINT_BARE_VALUE, 1);
    EXPECT_EQ("\"a\\\"b\"", printed(name, 9, &var));

    var.type = SNMP_NOSUCHINSTANCE;
    var.val.string = nullptr;
    var.val_len = 0;
    EXPECT_EQ("No Such Instance currently exists at this OID", printed(name, 9, &var));
}

TEST_F(MibStore, OutputLettersSetTheirSwitches) {
    char letters[] = "qQnk";
    char *bad = snmp_out_toggle_options(letters);
    ASSERT_NE(nullptr, bad);
    EXPECT_EQ('k', *bad);
    // q then Q: the first toggle switched quick printing on, the second off.
    EXPECT_EQ(0, varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT));
    EXPECT_EQ(1, varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICKE_PRINT));
    EXPECT_EQ(VARLUNE_OID_OUTPUT_NUMERIC,
              varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT));
}

TEST_F(MibStore, InputLettersTakeSuffixFromNextArgument) {
    char letters[] = "S";
    char prog[] = "tool", value[] = "IF-MIB::", rest[] = "x";
    char *argv[] = {prog, value, rest};
    int saved = varlune_optind;
    varlune_optind = 1;
    EXPECT_EQ(nullptr, snmp_in_toggle_options_argv(letters, 3, argv));
    EXPECT_EQ(2, varlune_optind);
    varlune_optind = saved;
    EXPECT_STREQ("IF-MIB::",
                 varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX));
    char inline_suffix[] = "s.0";
    EXPECT_EQ(nullptr, snmp_in_toggle_options_argv(inline_suffix, 0, nullptr));
    EXPECT_STREQ(".0", varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX));
}

TEST_F(MibStore, MibDirectoryUpdates) {
    vltest::ScopedEnv env("MIBDIRS", "+/extra");
    std::string dir = varlune_get_mib_directory();
    EXPECT_EQ(std::string(VARLUNE_PREFIX_FOR_TESTS "/share/snmp/mibs;/extra"), dir);
    varlune_update_mib_directory("-/first");
    EXPECT_EQ(std::string("/first;") + dir, varlune_get_mib_directory());
    varlune_update_mib_directory("/only");
    EXPECT_STREQ("/only", varlune_get_mib_directory());
    varlune_update_mib_directory(nullptr);
    EXPECT_STREQ("/only", varlune_get_mib_directory());
}

} // namespace

namespace {

template <typename Usage> std::vector<std::string> usage_lines(Usage &&usage) {
    std::vector<std::string> lines;
    const std::string all = vltest::stream_written([&](FILE *stream) { usage("\t\t", stream); });
    for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(all.substr(at, nl - at));
    return lines;
}

TEST(OptionUsage, OneLinePerLetterAfterTheLead) {
    const auto out = usage_lines(snmp_out_toggle_options_usage);
    ASSERT_EQ(18u, out.size());
    EXPECT_EQ("\t\t0:  print leading 0 for single-digit hex characters", out.front());
    EXPECT_EQ("\t\tu:  print OIDs using QEL-style prefix suppression", out[13]);
    EXPECT_EQ("\t\tX:  extended index format", out.back());
    const auto in = usage_lines(snmp_in_toggle_options_usage);
    ASSERT_EQ(7u, in.size());
    EXPECT_EQ("\t\tb:  do best/regex matching to find a MIB node", in.front());
    EXPECT_EQ("\t\tS PREFIX:  Prepend all textual OIDs with PREFIX before parsing", in.back());
    // Every letter of the help is one the toggles take.
    for (const std::string &line : out) {
        std::string letter = line.substr(2, 1);
        std::string twice = letter + letter;
        EXPECT_EQ(nullptr, snmp_out_toggle_options(twice.data())) << line;
    }
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT, 0);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICKE_PRINT, 0);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 0);
}

} // namespace
