// The tokenizer of MIB texts through snmp_get_token: keywords and their
// joined spellings, quoted constants, comments, strings, cut words and
// the line count that every parser message quotes.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#include "mib/mib_parse_internal.h"
#include "mib_test_support.h"

using namespace mibtest;

namespace {

using token = std::pair<int, std::string>;

// Ties a FILE to the text it reads, so that the destructor closes it however a test is left.
// Copies are deleted because two owners of one FILE would close it twice.
struct stream {
    // Opens over the member and not the argument: tests pass string literals, whose temporary
    // string is gone once the constructor call ends, while data lasts as long as the FILE.
    explicit stream(const std::string &text) : data(text) { fp = vltest::stream_reading(data); }
    ~stream() {
        if (fp)
            std::fclose(fp);
    }
    stream(const stream &) = delete;
    stream &operator=(const stream &) = delete;
    std::string data;
    FILE *fp;
};

// Collects code and text of each token until MIB_TOKEN_EOF, which is not stored itself; an empty
// result therefore means that the end came first. The guard stops after 1000 tokens, so a
// tokenizer that never reports the end fails a comparison instead of hanging the run.
std::vector<token> tokens(const std::string &text, int size = MIB_MAX_TOKEN) {
    stream s(text);
    std::vector<token> out;
    std::vector<char> buf(size_t(size) + 1);
    for (int guard = 0; guard < 1000; ++guard) {
        const int code = snmp_get_token(s.fp, buf.data(), size);
        if (code == MIB_TOKEN_EOF)
            break;
        out.emplace_back(code, buf.data());
    }
    return out;
}

class Tokenizer : public MibTest {};

TEST_F(Tokenizer, ReadsWordsKeywordsNumbersAndPunctuation) {
    struct tcase {
        const char *text;
        std::vector<token> expected;
    };
    // Quoted constants come back as decimal text under the number code 29: '1010'B is 8 + 2 = 10,
    // and 'FFFFFFFF'H has all 32 bits set and reads as -1. A lone "-" also gets code 29, while
    // "7x" is a word. The carriage return in the quoted string is dropped and the line feed stays.
    const tcase cases[] = {
        {"'1010'B 'ff'h 'FFFFFFFF'H", {{29, "10"}, {29, "255"}, {29, "-1"}}},
        // A suffix that does not fit the digits leaves the quoted text.
        {"'12'B 'xyz'H x", {{1, "'12'"}, {1, "'xyz'"}, {1, "x"}}},
        {"'0101'Q", {{1, "'0101'"}}},
        {"integer Integer32 INTEGER", {{1, "integer"}, {233, "Integer32"}, {134, "INTEGER"}}},
        {"Counter32 Counter Gauge32 MAX-ACCESS ACCESS",
         {{137, "Counter32"},
          {137, "Counter"},
          {138, "Gauge32"},
          {17, "MAX-ACCESS"},
          {17, "ACCESS"}}},
        {"BIT STRING BITS", {{169, "BITSTRING"}, {169, "BITS"}}},
        // A joined keyword drops what follows it unless a word goes on.
        {"OCTET(", {{1, "OCTET"}}},
        {"-12 -abc - 7x", {{29, "-12"}, {1, "-abc"}, {29, "-"}, {1, "7x"}}},
        {"a::=b{c}(d),e;f|g..h[i]",
         {{1, "a"}, {28, "::="}, {1, "b"},  {30, "{"}, {1, "c"},  {31, "}"}, {32, "("},
          {1, "d"}, {33, ")"},   {34, ","}, {1, "e"},  {60, ";"}, {1, "f"},  {68, "|"},
          {1, "g"}, {69, ".."},  {1, "h"},  {95, "["}, {1, "i"},  {96, "]"}}},
        {": . :x", {{1, ":"}, {1, "."}, {1, ":"}, {1, "x"}}},
        {"my_name", {{1, "my"}, {1, "_"}, {1, "name"}}},
        {"\"two\r\nlines\"", {{36, "two\nlines"}}},
        {"-- one -- two\n-- three", {{1, "two"}}},
        {"@\x80z", {{1, "@"}, {1, "\x80"}, {1, "z"}}},
    };
    for (const tcase &c : cases)
        EXPECT_EQ(c.expected, tokens(c.text)) << c.text;
}

TEST_F(Tokenizer, SwitchesChangeCommentsAndLabels) {
    // The second "--" no longer ends a comment, so "two" is swallowed with the rest of its line
    // and only "three" on the next line is left.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_COMMENT_TERM, 1);
    EXPECT_EQ(std::vector<token>{}, tokens("-- one -- two\n"));
    EXPECT_EQ((std::vector<token>{{1, "three"}}), tokens("-- one -- two\nthree"));
    // Keeps the underscore inside the word, where the default splits my_name into three tokens.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_PARSE_LABEL, 1);
    EXPECT_EQ((std::vector<token>{{1, "my_name"}}), tokens("my_name"));
}

TEST_F(Tokenizer, CountsLinesWhereTheParserReportsThem) {
    auto &s = varlune::mib::state();
    struct tcase {
        const char *text;
        int lines;
    };
    const tcase cases[] = {
        {"OCTET \n  STRING", 1},       // the blank run after a joined keyword
        {"\"a\nb\nc\" x", 2},          // line feeds inside a string
        {"-- comment\n-- more\nx", 2}, // comments end at the line
        {"'0\n1'B x", 0},              // not inside a quoted constant
    };
    for (const tcase &c : cases) {
        // The count lives in the shared parser state and not in the stream, so each case starts it
        // again at 1; the string case with two line feeds then has to end at 3.
        s.line = 1;
        (void)tokens(c.text);
        EXPECT_EQ(1 + c.lines, s.line) << c.text;
    }
    s.line = 1;
    EXPECT_EQ((std::vector<token>{{133, "OCTETSTRING"}}), tokens("OCTET\n\t STRING"));
}

// A string or comment still open at the end yields no token, and "OCTET" is lost too when the text
// ends while its second word is looked for. A quoted constant without its closing quote comes back
// as a word, but one that ends before its suffix letter gives nothing.
TEST_F(Tokenizer, EndsInsideStringsAndComments) {
    EXPECT_EQ(std::vector<token>{}, tokens("\"never closed"));
    EXPECT_EQ(std::vector<token>{}, tokens("-- to the end"));
    EXPECT_EQ(std::vector<token>{}, tokens("OCTET  "));
    EXPECT_EQ((std::vector<token>{{1, "'0101"}}), tokens("'0101"));
    EXPECT_EQ(std::vector<token>{}, tokens("'0101'"));
}

TEST_F(Tokenizer, CutsLongWordsAndStringsWithOneWarning) {
    LogCapture log;
    const std::string label(200, 'a');
    const auto got = tokens(label + " b");
    ASSERT_EQ(2u, got.size());
    // 127 characters and the terminator are kept; the other 73 are read and dropped, since the
    // next token is "b" and not the rest of the label.
    EXPECT_EQ(std::string(127, 'a'), got[0].second);
    EXPECT_EQ(1, got[0].first);
    EXPECT_EQ("b", got[1].second);
    EXPECT_EQ(1u, log.count("Warning: token too long (" + std::string(127, 'a') + "): At line"));
    EXPECT_EQ(LOG_ERR, log.lines.at(0).priority);

    // Strings are cut silently unless detailed warnings are asked for.
    log.clear();
    const std::string text(300, 's');
    EXPECT_EQ(std::string(127, 's'), tokens("\"" + text + "\"").at(0).second);
    EXPECT_EQ(0u, log.count("string too long"));
    warnings(2);
    (void)tokens("\"" + text + "\"");
    // The warning quotes just the first 50 characters of the string, whereas the one for words
    // quotes all 127 that were kept.
    EXPECT_EQ(1u, log.count("Warning: string too long (" + std::string(50, 's') + "): At line"));
}

TEST_F(Tokenizer, NeverWritesPastTheBuffer) {
    for (int size : {1, 2, 3, 4}) {
        for (const char *text : {"abcdef", "'0101'B", "'abcdef'", "\"abcdef\"", "::=", ".."}) {
            stream s(text);
            // Eight guard bytes follow the size that is passed on. With size 4 the vector has 12
            // bytes, and those at 4 to 11 must still hold '#'.
            std::vector<char> buf(size_t(size) + 8, '#');
            (void)snmp_get_token(s.fp, buf.data(), size);
            for (size_t i = size_t(size); i < buf.size(); ++i)
                EXPECT_EQ('#', buf[i]) << text << " size " << size;
        }
    }
}

} // namespace
