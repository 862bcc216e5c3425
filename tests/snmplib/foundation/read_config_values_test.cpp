// Word and value helpers of directive parsers and persistent lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/int64.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "test_support.h"

namespace {

using ::testing::HasSubstr;

// Turns a null result into visible text. Building a std::string from a null pointer is undefined,
// and with this the tables can hold nullptr for "nothing left" and still compare by content.
std::string str(const char *p) {
    return p ? std::string(p) : std::string("<null>");
}

// Each helper returns a pointer into its argument, or null when nothing more is to be read. A '#'
// where a word would start counts as the end of the line: for "a #c" skip_not_white_const stops at
// " #c", yet skip_token_const, which also passes the white space, gives null.
TEST(ConfigWords, SkipHelpers) {
    const struct {
        const char *text;
        const char *white, *not_white, *token;
    } cases[] = {
        {"  word rest", "word rest", "  word rest", "rest"},
        {"word rest", "word rest", " rest", "rest"},
        {"word", "word", nullptr, nullptr},
        {"   ", nullptr, "   ", nullptr},
        {"  # comment", nullptr, "  # comment", nullptr},
        {"a #c", "a #c", " #c", nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(str(skip_white_const(c.text)), str(c.white)) << c.text;
        EXPECT_EQ(str(skip_not_white_const(c.text)), str(c.not_white)) << c.text;
        EXPECT_EQ(str(skip_token_const(c.text)), str(c.token)) << c.text;
    }
    // Null goes in and comes out as null, so a parser can chain these calls and test just the last
    // result.
    EXPECT_EQ(skip_white(nullptr), nullptr);
    EXPECT_EQ(skip_not_white(nullptr), nullptr);
    EXPECT_EQ(skip_token(nullptr), nullptr);
}

TEST(ConfigWords, CopyNwordQuotesEscapesAndLimits) {
    // The size column is what the copier is told, not the real 64 bytes. With size 4, "sixsix" is
    // stored as "six" plus its terminator and the result still points at "next"; with size 1 just
    // the terminator fits. A '#' inside a word, as in "a#b", is ordinary text, and a backslash at
    // the very end has nothing to escape and is kept.
    const struct {
        const char *text;
        int size;
        const char *word, *rest;
    } cases[] = {
        {"\"a \\\"quoted\\\" word\" next", 64, "a \"quoted\" word", "next"},
        {"'single quoted' x", 64, "single quoted", "x"},
        {"back\\ slash more", 64, "back slash", "more"},
        {"sixsix next", 4, "six", "next"}, // the rest of a long word is skipped
        {"\"no end quote", 64, "no end quote", nullptr},
        {"a#b #comment", 64, "a#b", nullptr},
        {"trailing\\", 64, "trailing\\", nullptr},
        {"x y", 1, "", "y"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        // Filled with a letter so that a word left without its terminator compares unequal instead
        // of passing on bytes that happen to be zero.
        memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(str(copy_nword_const(c.text, buffer, c.size)), str(c.rest)) << c.text;
        EXPECT_STREQ(buffer, c.word) << c.text;
    }
    char buffer[8] = "keep";
    // With no text the copier returns before it writes, so the caller's buffer keeps its old word.
    EXPECT_EQ(copy_nword(nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "keep");
}

TEST(ConfigWords, CopyWordIsTheObsoleteSpellingAndSaysSoOnce) {
    std::string text = "first second";
    // copy_word takes no size, so the buffer has the full size of a configuration word.
    char buffer[VARLUNE_CONFIG_BUFFER_SIZE];
    vltest::CaptureFd err(2);
    EXPECT_STREQ(copy_word(text.data(), buffer), "second");
    EXPECT_STREQ(buffer, "first");
    // This second call must stay silent: the exact comparison below has room for one message.
    copy_word(text.data(), buffer);
    EXPECT_EQ(err.text(), "copy_word() called.  Use copy_nword() instead.\n");
}

TEST(ConfigValues, HexOctetStrings) {
    {
        // A null pointer asks the reader to allocate. The block then belongs to the caller, who
        // releases it with varlune_free.
        u_char *out = nullptr;
        size_t len = 0;
        EXPECT_STREQ(read_config_read_octet_string_const("0X0aFf rest", &out, &len), "rest");
        ASSERT_NE(out, nullptr);
        // The length counts data bytes: "0aFf" is two pairs, so 2. The zero checked at out[2] lies
        // beyond it.
        EXPECT_EQ(len, 2u);
        EXPECT_EQ(out[0], 0x0a);
        EXPECT_EQ(out[1], 0xff);
        EXPECT_EQ(out[2], 0); // terminated
        varlune_free(out);
    }
    {
        vltest::CaptureFd err(2);
        u_char *out = nullptr;
        size_t len = 7;
        // Three digits do not form whole pairs, so the value is refused and the caller has no
        // block to free.
        EXPECT_EQ(read_config_read_octet_string_const("0xabc", &out, &len), nullptr);
        EXPECT_EQ(err.text(), "invalid hex string: wrong length\n");
        EXPECT_EQ(out, nullptr);
    }
    {
        // A caller's buffer must keep a byte for the terminator.
        vltest::CaptureFd err(2);
        u_char buffer[2] = {'x', 'y'};
        u_char *out = buffer;
        size_t len = sizeof buffer;
        // Two data bytes and a terminator need three bytes, but the buffer has two. The result
        // still points at the next word, so the parser can go on; the caller learns of the failure
        // from the length of 0, not from the pointer.
        EXPECT_STREQ(read_config_read_octet_string_const("0x0102 next", &out, &len), "next");
        EXPECT_EQ(err.text(), "buffer too small to read octet string (2 < 2)\n");
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(out, buffer);
    }
}

TEST(ConfigValues, BadHexPairLeavesTheCallersPointerAlone) {
    // Run under the leak checker: the reader's own block must be freed.
    u_char *out = nullptr;
    size_t len = 0;
    // The pair "01" is good and "zz" is not, so the failure comes halfway through the value. The
    // null result pointer tells the caller that there is nothing to free.
    EXPECT_EQ(read_config_read_octet_string_const("0x01zz", &out, &len), nullptr);
    EXPECT_EQ(out, nullptr);

    u_char buffer[8] = "abc";
    out = buffer;
    len = sizeof buffer;
    // The scanf and strtoul families read "+1" as the number 1, so a pair has to be checked digit
    // by digit for this to be refused.
    EXPECT_EQ(read_config_read_octet_string_const("0x+1", &out, &len), nullptr);
    EXPECT_EQ(out, buffer);
}

TEST(ConfigValues, PlainAndQuotedOctetStrings) {
    u_char *out = nullptr;
    size_t len = 0;
    EXPECT_STREQ(read_config_read_octet_string_const("\"two words\" tail", &out, &len), "tail");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "two words");
    varlune_free(out);

    u_char buffer[5];
    out = buffer;
    len = sizeof buffer;
    // Text too long for the caller's buffer is cut, unlike hex, which is dropped: "longer" in five
    // bytes becomes "long" with length 4. The result is null because no word follows, so null
    // alone does not tell the end of the line from an error.
    EXPECT_EQ(read_config_read_octet_string_const("longer", &out, &len), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer), "long");
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(read_config_read_octet_string_const(nullptr, &out, &len), nullptr);
    EXPECT_EQ(read_config_read_octet_string_const("x", nullptr, &len), nullptr);
}

TEST(ConfigValues, SavedOctetStrings) {
    const struct {
        // Held as std::string because one value begins with a zero byte, which a plain C string
        // would take for its end.
        std::string bytes;
        const char *saved;
    } cases[] = {
        {"abc", "\"abc\""}, {"a-b", "0x612d62"},
        {"A 9", "\"A 9\""}, {std::string("\0\xff", 2), "0x00ff"},
        {"", "0x"},
    };
    // Text made of letters, digits and spaces is saved in quotes, and the other values as hex: the
    // dash turns "a-b" into 61 2d 62. Empty data is saved as a bare "0x".
    for (const auto &c : cases) {
        char out[64];
        const char *end = read_config_save_octet_string(
            out, reinterpret_cast<const u_char *>(c.bytes.data()), c.bytes.size());
        EXPECT_STREQ(out, c.saved);
        // The result points at the terminator, where a caller can go on appending to the line.
        EXPECT_EQ(end, out + strlen(c.saved));
    }
    char out[8];
    // Null data is saved as an empty pair of quotes whatever the length says, here 3, and so
    // differs from empty data that has an address.
    EXPECT_EQ(read_config_save_octet_string(out, nullptr, 3), out + 2);
    EXPECT_STREQ(out, "\"\"");
}

// Writes a value with read_config_store_data and reads it back.
template <typename T> std::string store(int type, T *value, size_t len) {
    char line[256];
    // The value goes by address: a scalar as a pointer to it, a string or OID as a pointer to the
    // caller's pointer. The length is this helper's own copy, so what the call does to it does not
    // reach the test.
    const char *end = read_config_store_data(type, line, value, &len);
    EXPECT_NE(end, nullptr);
    return line;
}

TEST(ConfigValues, ScalarRoundTrips) {
    const struct {
        int type;
        const char *text;
        // One unsigned column serves the signed type as well: -42 is held as 4294967254. Addresses
        // are held in network byte order, hence htonl in the table.
        uint32_t bits; // the 32-bit value as stored
        const char *written;
    } cases[] = {
        {ASN_INTEGER, "-42", static_cast<uint32_t>(-42), " -42"},
        {ASN_INTEGER, "2147483647", 2147483647u, " 2147483647"},
        {ASN_GAUGE, "4294967295", 4294967295u, " 4294967295"},
        {ASN_GAUGE, "0x10", 16u, " 16"},
        {ASN_TIMETICKS, "010", 8u, " 8"},
        {ASN_IPADDRESS, "192.0.2.1", htonl(0xc0000201u), " 192.0.2.1"},
        {ASN_IPADDRESS, "255.255.255.255", 0xffffffffu, " 255.255.255.255"},
    };
    for (const auto &c : cases) {
        std::string text = std::string(c.text) + " rest";
        uint32_t value = 0;
        size_t len = sizeof value;
        // Numbers are read with the C prefixes, so "0x10" is 16 and "010" is 8, but they are
        // written back in decimal. The result points into text, which has to outlive the check.
        EXPECT_STREQ(read_config_read_data(c.type, text.data(), &value, &len), "rest") << c.text;
        EXPECT_EQ(value, c.bits) << c.text;
        EXPECT_EQ(store(c.type, &value, len), c.written) << c.text;
    }
    std::string bad = "not-an-address";
    uint32_t address = 0;
    // The length pointer may be null for a type of fixed size.
    EXPECT_EQ(read_config_read_data(ASN_IPADDRESS, bad.data(), &address, nullptr), nullptr);
}

TEST(ConfigValues, IntegersBeyond32BitsAreHeldAtTheLimits) {
    const struct {
        const char *text;
        int32_t integer;
        // An unsigned type takes a minus sign modulo 2^32 as long as the digits fit 32 bits: -1
        // gives 4294967295 and -2147483648 gives 2147483648. Beyond that the value is held at the
        // maximum, so -99999999999 also gives 4294967295.
        uint32_t unsigned_value;
    } cases[] = {
        {"99999999999", INT32_MAX, UINT32_MAX},
        {"-99999999999", INT32_MIN, UINT32_MAX},
        {"2147483648", INT32_MAX, 2147483648u},
        {"-2147483648", INT32_MIN, 2147483648u},
        {"-1", -1, UINT32_MAX},
        {"4294967296", INT32_MAX, UINT32_MAX},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        int32_t integer = 0;
        read_config_read_data(ASN_INTEGER, text.data(), &integer, nullptr);
        EXPECT_EQ(integer, c.integer) << c.text;
        char memory[4];
        // The size is the room on entry and the number of bytes written on return.
        size_t size = sizeof memory;
        read_config_read_memory(ASN_INTEGER, text.data(), memory, &size);
        EXPECT_EQ(size, sizeof memory);
        // Copied out because a char array is not sure to be aligned for an integer.
        memcpy(&integer, memory, sizeof integer);
        EXPECT_EQ(integer, c.integer) << c.text;
        uint32_t unsigned_value = 0;
        read_config_read_data(ASN_GAUGE, text.data(), &unsigned_value, nullptr);
        EXPECT_EQ(unsigned_value, c.unsigned_value) << c.text;
    }
}

TEST(ConfigValues, OctetStringRoundTrips) {
    for (const std::string &bytes :
         {std::string("plain text 42"), std::string("with-dash"), std::string("\x01\x02\x7f", 3)}) {
        // The store call wants the address of a pointer to the bytes, so value must be a variable.
        // The cast is there for the parameter type.
        u_char *value = reinterpret_cast<u_char *>(const_cast<char *>(bytes.data()));
        std::string line = store(ASN_OCTET_STR, &value, bytes.size()) + " tail";
        // Stored values begin with a space. The read below starts one character further on, which
        // needs this to hold.
        ASSERT_EQ(line[0], ' ');
        u_char *read = nullptr;
        size_t len = 0;
        EXPECT_STREQ(read_config_read_data(ASN_OCTET_STR, line.data() + 1, &read, &len), "tail");
        EXPECT_EQ(std::string(reinterpret_cast<char *>(read), len), bytes);
        varlune_free(read);
    }
}

TEST(ConfigValues, ObjectIdentifierRoundTrips) {
    oid name[] = {1, 3, 6, 1, 4294967295u};
    oid *value = name;
    // The 5 counts sub-identifiers, not bytes. The last one is the largest 32-bit value and would
    // show a signed conversion.
    std::string line = store(ASN_OBJECT_ID, &value, 5);
    EXPECT_EQ(line, " .1.3.6.1.4294967295");
    line += " tail";
    oid *read = nullptr;
    size_t len = 0;
    EXPECT_STREQ(read_config_read_data(ASN_OBJECT_ID, line.data() + 1, &read, &len), "tail");
    ASSERT_EQ(len, 5u);
    EXPECT_EQ(std::vector<oid>(read, read + len), std::vector<oid>(name, name + 5));

    // "NULL" stands for the empty OID, both ways.
    EXPECT_EQ(store(ASN_OBJECT_ID, &value, 0), " NULL");
    std::string empty = "NULL more";
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_STREQ(read_config_read_objid(empty.data(), &read, &len), "more");
    EXPECT_EQ(len, 0u);

    // Into caller memory: capacity in sub-identifiers, result in bytes.
    std::string two = ".1.2 after";
    oid memory[4];
    size_t size = 4;
    EXPECT_STREQ(
        read_config_read_memory(ASN_OBJECT_ID, two.data(), reinterpret_cast<char *>(memory), &size),
        "after");
    // The unit changes during the call: 4 sub-identifiers go in and 2 * sizeof(oid) bytes come
    // out. Set the variable again before using it as a capacity.
    EXPECT_EQ(size, 2 * sizeof(oid));
    EXPECT_EQ(memory[1], 2u);
    std::string bad = "..bad";
    len = VARLUNE_MAX_OID_LEN;
    EXPECT_EQ(read_config_read_objid(bad.data(), &read, &len), nullptr);
    // A failed read also sets the length to 0, so the capacity passed in cannot be mistaken for a
    // result.
    EXPECT_EQ(len, 0u);
    varlune_free(read);
}

TEST(ConfigValues, Counter64ReadIntoMemory) {
    // 4294967296 is 2^32, the first value that needs more than 32 bits; a reader that lost the
    // upper half would give 0 for it.
    for (const char *text : {"18446744073709551615", "4294967296", "0"}) {
        std::string line = std::string(text) + " tail";
        char memory[sizeof(U64)];
        size_t size = sizeof memory;
        EXPECT_STREQ(read_config_read_memory(ASN_COUNTER64, line.data(), memory, &size), "tail");
        EXPECT_EQ(size, sizeof(U64));
        U64 value;
        memcpy(&value, memory, sizeof value);
        char printed[VARLUNE_U64_TEXT_SIZE];
        printU64(printed, &value);
        EXPECT_STREQ(printed, text);
    }
}

TEST(ConfigValues, MemoryTooSmallOrUnknownTypeFails) {
    std::string text = "5";
    char memory[8];
    for (int type : {ASN_INTEGER, ASN_IPADDRESS, ASN_COUNTER, ASN_TIMETICKS, ASN_COUNTER64}) {
        // One byte less than the type needs: 7 for the 64-bit counter and 3 for the 32-bit types.
        size_t size = type == ASN_COUNTER64 ? 7 : 3;
        EXPECT_EQ(read_config_read_memory(type, text.data(), memory, &size), nullptr) << type;
    }
    size_t size = sizeof memory;
    // Here there is room enough, so the type alone causes the failure. The next check shows that
    // read_config_read_data does not take the 64-bit counter, although read_config_read_memory
    // does.
    EXPECT_EQ(read_config_read_memory(ASN_NULL, text.data(), memory, &size), nullptr);
    EXPECT_EQ(read_config_read_data(ASN_COUNTER64, text.data(), memory, &size), nullptr);
    int32_t integer = 1;
    char line[16];
    EXPECT_EQ(read_config_store_data(ASN_NULL, line, &integer, nullptr), nullptr);
    EXPECT_EQ(read_config_store_data(ASN_INTEGER, line, nullptr, nullptr), nullptr);
    // Any prefix character may lead the value.
    EXPECT_STREQ(read_config_store_data_prefix(':', ASN_INTEGER, line, &integer, 0), "");
    // The prefix stands where read_config_store_data puts its space.
    EXPECT_STREQ(line, ":1");
}

} // namespace
