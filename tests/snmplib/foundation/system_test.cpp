/*
 * Exercises the library's system layer: string calls, the option parser, IPv4 text and host
 * lookups, time differences, directories, temporary files and a few process calls. Most tests run
 * a table of inputs through one function and check its result along with the buffer, errno or
 * captured standard error. Some of the functions keep state between calls: the option parser in
 * global variables, the directory reader in a running entry number, the file maker in a pattern
 * held by the default store. OptionRun resets the first, the listing test compares relative
 * numbers, and the temporary file tests clear the pattern when they finish.
 */
#include <gtest/gtest.h>

#include "net.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <varlune/varlune.h>

#include "foundation/text_helpers.h"
#include "files.h"
#include "test_support.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, since just its sign matters to the tables.
int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(Strings, CaseInsensitiveComparison) {
    // Null sorts before any text and equals null. That is decided before the limit is looked at:
    // null against "a" is -1 even with limit 0, where "x" and "y" count as equal. The last row
    // holds two bytes that differ by 0x20, like the two cases of an ASCII letter, and must still
    // differ.
    struct {
        const char *a, *b;
        size_t limit;
        int expect; // sign of the result
    } const cases[] = {
        {"abc", "ABD", 2, 0},   {"abc", "ABD", 3, -1},    {"ab", "abc", 100, -1},
        {"abc", "ab", 100, 1},  {"ABC", "abc", 100, 0},   {"b", "A", 100, 1},
        {"x", "y", 0, 0},       {nullptr, nullptr, 5, 0}, {nullptr, "a", 5, -1},
        {"a", nullptr, 5, 1},   {nullptr, "a", 0, -1},    {"", "", 5, 0},
        {"\xe9", "\xc9", 5, 1}, // not ASCII letters: compared as they are
    };
    // A null char pointer must not be streamed, so the message puts "(null)" in its place.
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, sign(varlune_strncasecmp(c.a, c.b, c.limit)))
            << (c.a ? c.a : "(null)") << " " << (c.b ? c.b : "(null)") << " " << c.limit;
    EXPECT_EQ(-1, varlune_strncasecmp("abc", "ABD", 3));
    EXPECT_EQ(0, varlune_strcasecmp("Hello", "hELLO"));
    EXPECT_GT(0, varlune_strcasecmp("Hello", "hELLOs"));
}

// Without a length the comparison still stops after its limit: a difference
// within the limit counts, one after it (or a longer text) does not.
TEST(Strings, CaseInsensitiveComparisonStopsAtItsLimit) {
    const size_t limit = vl_strcasecmp_limit;
    // The rows below are placed around this value, so the test stops here if the constant is
    // changed.
    ASSERT_EQ(limit, 1000000u);
    // `n` characters q, then the tail.
    auto text = [](size_t n, const char *tail) { return std::string(n, 'q').append(tail); };
    // In the first two rows the texts differ at index 1000000, just past the limit, and count as
    // equal. In the next two they differ at index 999999, the last one compared, and the first
    // text sorts lower.
    struct {
        std::string a, b;
        int expect;
    } const cases[] = {
        {text(limit, "a"), text(limit, "B"), 0},
        {text(limit, ""), text(limit, "tail"), 0},
        {text(limit - 1, "a"), text(limit - 1, "B"), -1},
        {text(limit - 1, ""), text(limit, ""), -1},
        {std::string("Q").append(limit - 1, 'q'), text(limit, ""), 0},
    };
    // On failure the lengths are printed, not the texts of a million characters.
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, sign(varlune_strcasecmp(c.a.c_str(), c.b.c_str())))
            << c.a.size() << " " << c.b.size();
}

TEST(Strings, CaseInsensitiveSearch) {
    char text[] = "AAB";
    // The first 'A' matches but is followed by another 'A', so the search must go back and start
    // again at index 1.
    EXPECT_EQ(text + 1, varlune_strcasestr(text, "ab"));
    EXPECT_EQ(text, varlune_strcasestr(text, ""));
    EXPECT_EQ(nullptr, varlune_strcasestr(text, "abc"));
    // An empty text gives null even for an empty search string, although the same search string is
    // found at the start of "AAB".
    EXPECT_EQ(nullptr, varlune_strcasestr("", ""));
    EXPECT_EQ(nullptr, varlune_strcasestr(nullptr, "a"));
    EXPECT_EQ(nullptr, varlune_strcasestr(text, nullptr));
}

TEST(Strings, BoundedCopyAndAppend) {
    char buf[4];
    // The result is the length that was wanted, not the one stored: 5 is not below the size 4,
    // which tells the caller that the text was cut.
    EXPECT_EQ(5u, varlune_strlcpy(buf, "hello", sizeof buf));
    EXPECT_STREQ("hel", buf);
    // The buffer is full already: 3 characters held plus 2 wanted gives 5, and nothing is added.
    EXPECT_EQ(5u, varlune_strlcat(buf, "lo", sizeof buf));
    EXPECT_STREQ("hel", buf);

    char big[8] = "ab";
    EXPECT_EQ(4u, varlune_strlcat(big, "cd", sizeof big));
    EXPECT_STREQ("abcd", big);
    // 4 held plus 5 wanted gives 9. Of the new text three characters fit, which leaves the eighth
    // byte for the terminator.
    EXPECT_EQ(9u, varlune_strlcat(big, "efghi", sizeof big));
    EXPECT_STREQ("abcdefg", big);

    // A destination without a NUL in its size is left alone.
    char full[3] = {'x', 'y', 'z'};
    // With no NUL within the size, the size itself counts as the held length: 3 + 2 = 5.
    EXPECT_EQ(5u, varlune_strlcat(full, "ab", sizeof full));
    EXPECT_EQ(0, std::memcmp(full, "xyz", 3));

    char untouched = 'k';
    // Size 0 allows no write at all, not even of a terminator. Size 1, tried next, has room for
    // the terminator alone.
    EXPECT_EQ(3u, varlune_strlcpy(&untouched, "abc", 0));
    EXPECT_EQ('k', untouched);
    EXPECT_EQ(3u, varlune_strlcpy(&untouched, "abc", 1));
    EXPECT_EQ('\0', untouched);
}

TEST(Strings, ReentrantTokenizer) {
    // A writable array, because the tokenizer ends each token by writing a NUL into the text.
    char text[] = ",a,,b,";
    char *saved = nullptr;
    std::vector<std::string> tokens;
    for (char *t = varlune_strtok_r(text, ",", &saved); t;
         t = varlune_strtok_r(nullptr, ",", &saved))
        tokens.emplace_back(t);
    // Leading, doubled and trailing separators yield no empty tokens.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), tokens);
    EXPECT_EQ(nullptr, saved);
    // Another call after the end has a null saved pointer to go on from, and must give null again.
    EXPECT_EQ(nullptr, varlune_strtok_r(nullptr, ",", &saved));

    char last[] = "x y";
    EXPECT_STREQ("x", varlune_strtok_r(last, " ", &saved));
    EXPECT_STREQ("y", varlune_strtok_r(nullptr, " ", &saved));
    // The saved pointer becomes null together with the last token, not on the call after it.
    EXPECT_EQ(nullptr, saved);
}

// Runs the option parser over an argument list from the start.
struct OptionRun {
    std::vector<std::string> args;
    // Points into the strings of args, so args must not change or move while the parser runs. A
    // copy of this struct would still point into the strings of the first one.
    std::vector<char *> argv;
    explicit OptionRun(std::vector<std::string> a) : args(std::move(a)) {
        for (auto &s : args)
            argv.push_back(s.data());
        // The list ends with a null pointer, as the argument list of main does.
        argv.push_back(nullptr);
        varlune_optind = 1;
        // Makes the parser forget a half-read group of letters, which setting the index alone
        // would not do.
        varlune_optreset = 1;
        varlune_opterr = 1;
        varlune_optarg = nullptr;
    }
    // Each result as text: the letter, "letter=argument", "?" or ":", then "end".
    std::vector<std::string> all(const char *options) {
        std::vector<std::string> seen;
        for (;;) {
            int c = varlune_getopt(static_cast<int>(args.size()), argv.data(), options);
            if (c == -1)
                break;
            std::string s(1, static_cast<char>(c));
            // The argument is shown whenever it is set, so the parser has to clear it for an
            // option that takes none: in the row with "-", "val", "-a" the second result must be
            // "a", not "a=val".
            if (varlune_optarg && c != '?' && c != ':')
                s.append("=").append(varlune_optarg);
            seen.push_back(s);
        }
        seen.push_back("end");
        return seen;
    }
};

TEST(Getopt, Sequences) {
    using V = std::vector<std::string>;
    // "--" ends the options and is itself consumed; "--foo" is treated in the same way. A lone "-"
    // is an operand unless the option string lists '-' as a letter. A letter marked with two
    // colons takes the next word as its argument, just like one marked with a single colon.
    struct {
        V args;
        const char *options;
        V results;
        // The index of the first argument not consumed. In the first row "-c" takes "value" at
        // index 4, which leaves 5 for "file".
        int optind_after;
    } const cases[] = {
        {{"p", "-a", "-bvalue", "-c", "value", "file"},
         "ab:c:",
         {"a", "b=value", "c=value", "end"},
         5},
        {{"p", "-ab", "x"}, "ab", {"a", "b", "end"}, 2},
        {{"p", "-bx", "-a"}, "ab", {"b", "?", "a", "end"}, 3},
        {{"p", "--", "-a"}, "a", {"end"}, 2},
        {{"p", "--foo", "-a"}, "a", {"end"}, 2},
        {{"p", "file", "-a"}, "a", {"end"}, 1},
        {{"p", "-a", "file", "-a"}, "a", {"a", "end"}, 2},
        {{"p", "-"}, "a", {"end"}, 1},
        {{"p", "-", "val", "-a"}, "a-:", {"-=val", "a", "end"}, 4},
        {{"p", "-c"}, "c:", {"?", "end"}, 2},
        {{"p", "-c"}, ":c:", {":", "end"}, 2},
        {{"p", "-:"}, "a:", {"?", "end"}, 2},
        {{"p", "-D", "x"}, "D::", {"D=x", "end"}, 3},
    };
    for (const auto &c : cases) {
        OptionRun run(c.args);
        // Catches the parser's error messages, which would otherwise clutter the test output; the
        // next test checks their text.
        vltest::CaptureFd err(2);
        EXPECT_EQ(c.results, run.all(c.options)) << c.args[1] << " / " << c.options;
        EXPECT_EQ(c.optind_after, varlune_optind) << c.args[1] << " / " << c.options;
    }
}

TEST(Getopt, Messages) {
    {
        OptionRun run({"p", "-x"});
        vltest::CaptureFd err(2);
        EXPECT_EQ('?', varlune_getopt(2, run.argv.data(), "a"));
        // The result is just '?', so the offending letter has to be fetched from varlune_optopt.
        EXPECT_EQ('x', varlune_optopt);
        EXPECT_EQ("getopt: illegal option -- x\n", err.text());
    }
    {
        OptionRun run({"p", "-c"});
        vltest::CaptureFd err(2);
        EXPECT_EQ('?', varlune_getopt(2, run.argv.data(), "c:"));
        EXPECT_EQ("getopt: option requires an argument -- c\n", err.text());
    }
    {
        // Silenced by opterr, and by a leading ':' in the option string.
        OptionRun run({"p", "-x", "-y", "-c"});
        vltest::CaptureFd err(2);
        // Set after OptionRun is built, because its constructor turns the messages on.
        varlune_opterr = 0;
        EXPECT_EQ('?', varlune_getopt(4, run.argv.data(), "c:"));
        varlune_opterr = 1;
        // Goes on with "-y" in the same run. The leading ':' silences the message, and for the
        // missing argument of "-c" below it also changes the result from '?' to ':'.
        EXPECT_EQ('?', varlune_getopt(4, run.argv.data(), ":c:"));
        EXPECT_EQ(':', varlune_getopt(4, run.argv.data(), ":c:"));
        EXPECT_EQ("", err.text());
    }
}

TEST(Getopt, ResetRestartsMidArgument) {
    OptionRun run({"p", "-abc", "-d"});
    EXPECT_EQ('a', varlune_getopt(3, run.argv.data(), "abcd"));
    // After 'a' the letters "bc" are still waiting. The index selects "-d" and the reset drops the
    // waiting letters; both are needed to get 'd' next.
    varlune_optind = 2;
    varlune_optreset = 1;
    EXPECT_EQ('d', varlune_getopt(3, run.argv.data(), "abcd"));
    EXPECT_EQ(-1, varlune_getopt(3, run.argv.data(), "abcd"));
}

TEST(InetText, PtonAcceptsFourDecimalParts) {
    // White space after the fourth part ends the address and what follows is ignored. Any other
    // character there, a fifth part, white space in front, an empty part, hex or a part above 255
    // gives 0, and so does "001", though its value is in range.
    struct {
        const char *text;
        int result;
        uint8_t bytes[4];
    } const cases[] = {
        {"10.0.0.1", 1, {10, 0, 0, 1}},
        {"255.255.255.255", 1, {255, 255, 255, 255}},
        {"0.0.0.0", 1, {0, 0, 0, 0}},
        {"1.2.3.4 anything", 1, {1, 2, 3, 4}},
        {"1.2.3.4\tx", 1, {1, 2, 3, 4}},
        {"192.168.001.1", 0, {}},
        {"1.2.3", 0, {}},
        {"1.2.3.256", 0, {}},
        {"1.2.3.4.5", 0, {}},
        {"1.2.3.4x", 0, {}},
        {"0x1.2.3.4", 0, {}},
        {"1..3.4", 0, {}},
        {" 1.2.3.4", 0, {}},
        {"1.2.3.99999999999", 0, {}},
        {"", 0, {}},
    };
    for (const auto &c : cases) {
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.result, varlune_inet_pton(AF_INET, c.text, out)) << c.text;
        // Rows that fail have no bytes to compare.
        if (c.result == 1) {
            EXPECT_EQ(0, std::memcmp(out, c.bytes, 4)) << c.text;
        }
    }
    uint8_t out[16];
    // Cleared first, because library calls do not reset errno on success and an old value could
    // pass the check.
    errno = 0;
    // An unsupported family gives -1 and sets errno, whereas malformed text gives 0.
    EXPECT_EQ(-1, varlune_inet_pton(AF_INET6, "::1", out));
    EXPECT_EQ(EAFNOSUPPORT, errno);
}

TEST(InetText, NtopNeedsRoomForTheTerminator) {
    const uint8_t all[4] = {255, 255, 255, 255};
    char buf[16];
    errno = 0;
    // The text has 15 characters and needs 16 bytes with its terminator, so 15 is one too few.
    EXPECT_EQ(nullptr, varlune_inet_ntop(AF_INET, all, buf, 15));
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(buf, varlune_inet_ntop(AF_INET, all, buf, 16));
    EXPECT_STREQ("255.255.255.255", buf);
    const uint8_t some[4] = {10, 0, 0, 1};
    // Eight characters and the terminator fill the nine bytes exactly.
    EXPECT_STREQ("10.0.0.1", varlune_inet_ntop(AF_INET, some, buf, 9));
    errno = 0;
    // The source has 4 bytes and an IPv6 address has 16, so the family must be refused before the
    // address is read.
    EXPECT_EQ(nullptr, varlune_inet_ntop(AF_INET6, some, buf, 16));
    EXPECT_EQ(EAFNOSUPPORT, errno);
}

TEST(Hosts, NameLookups) {
    // Null is the successful result here; the lookups below report success as 0 or as a non-null
    // entry.
    ASSERT_EQ(nullptr, winsock_startup());
    uint32_t address = 0;
    EXPECT_EQ(0, varlune_gethostbyname_v4("127.0.0.1", &address));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address);
    // Cleared so that the second lookup cannot pass on the address left by the first.
    address = 0;
    EXPECT_EQ(0, varlune_gethostbyname_v4("localhost", &address));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address);

    struct hostent *hp = varlune_gethostbyname("127.0.0.2");
    ASSERT_NE(nullptr, hp);
    EXPECT_EQ(AF_INET, hp->h_addrtype);
    EXPECT_EQ(4, hp->h_length);
    ASSERT_NE(nullptr, hp->h_addr_list[0]);
    // The address is in network byte order, first part first. The list has this one entry and ends
    // with null.
    EXPECT_EQ(0, std::memcmp(hp->h_addr_list[0], "\x7f\x00\x00\x02", 4));
    EXPECT_EQ(nullptr, hp->h_addr_list[1]);
    EXPECT_EQ(nullptr, varlune_gethostbyname(nullptr));
    EXPECT_EQ(-1, varlune_gethostbyname_v4(nullptr, &address));

    // A name with IPv6 addresses only is answered, but is no IPv4 address.
    EXPECT_EQ(-1, varlune_gethostbyname_v4("::1", &address));

    const uint8_t loop[4] = {127, 0, 0, 1};
    hp = varlune_gethostbyaddr(loop, 4, AF_INET);
    ASSERT_NE(nullptr, hp);
    // Which name the loopback address has depends on the host, so the test asks just for some
    // name.
    EXPECT_NE(nullptr, hp->h_name);
    EXPECT_EQ(0, winsock_cleanup());

    EXPECT_NE(0u, get_myaddr());
}

TEST(Hosts, LookupsAreTraced) {
    // Output depends on both the registered tokens and the debugging switch, so both are set
    // before the lookups.
    debug_register_tokens("dns,get_thisaddr");
    snmp_set_do_debugging(1);
    vltest::CaptureFd err(2);
    uint32_t address = 0;
    EXPECT_EQ(0, varlune_gethostbyname_v4("localhost", &address));
    EXPECT_EQ(-1, varlune_gethostbyname_v4("::1", &address));
    const uint8_t loop[4] = {127, 0, 0, 1};
    EXPECT_NE(nullptr, varlune_gethostbyaddr(loop, 4, AF_INET));
    // Switched off before the checks, so that later tests run without tracing.
    snmp_set_do_debugging(0);
    std::string text = err.text();
    // Each line is looked for by itself, so other output and a different order do not matter. An
    // IPv4 lookup is traced under both tokens, once by the name lookup and once by the address
    // call around it.
    for (const char *line :
         {"dns:gethostbyname: looking up localhost\n",
          "dns:gethostbyname: localhost resolved okay\n",
          "get_thisaddr: hostname (resolved okay)\n",
          "dns:gethostbyname: warning: response for ::1 not AF_INET!\n",
          "get_thisaddr: hostname (not AF_INET!)\n", "dns:gethostbyaddr: resolving 127.0.0.1\n",
          "dns:gethostbyaddr: addr resolved okay\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

TEST(Hosts, GetaddrinfoIsNotAvailable) {
    // Starts as a pointer that is neither null nor usable, to show that the call sets it to null
    // even though it fails.
    struct addrinfo *res = reinterpret_cast<struct addrinfo *>(1);
    vltest::CaptureFd err(2);
    EXPECT_EQ(11003, varlune_getaddrinfo("localhost", nullptr, nullptr, &res));
    EXPECT_EQ(nullptr, res);
    EXPECT_EQ(11003, varlune_getaddrinfo("localhost", nullptr, nullptr, &res));
    std::string text = err.text();
    size_t first = text.find("getaddrinfo not available");
    EXPECT_NE(std::string::npos, first);
    // Both calls fail alike, but the message must appear once: the search starts again behind the
    // first hit and finds nothing.
    EXPECT_EQ(std::string::npos, text.find("getaddrinfo not available", first + 1));
}

TEST(Time, WallClockAndDifferences) {
    timeval tv{};
    EXPECT_EQ(0, varlune_gettimeofday(&tv, nullptr));
    // The clock is read in whole milliseconds, so the microseconds are a multiple of 1000.
    EXPECT_EQ(0, tv.tv_usec % 1000);
    EXPECT_GT(tv.tv_sec, 1600000000);
    EXPECT_GT(get_uptime(), 0);

    // Hundredths are cut off and seconds are rounded with halves going up: 5.499999 - 3 gives 249
    // and 2, while 5.5 - 3 gives 250 and 3. In the first row 5 - 3.6 has to borrow a second and
    // gives 140 and 1. A "then" later than "now" gives negative results.
    struct {
        timeval now, then;
        int32_t centis, secs;
    } const cases[] = {
        {{5, 0}, {3, 600000}, 140, 1}, {{5, 0}, {3, 500000}, 150, 2}, {{5, 499999}, {3, 0}, 249, 2},
        {{5, 500000}, {3, 0}, 250, 3}, {{3, 0}, {5, 0}, -200, -2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.centis, calculate_time_diff(&c.now, &c.then));
        EXPECT_EQ(c.secs, calculate_sectime_diff(&c.now, &c.then));
    }
}

// Changes the working directory for one test.
struct InDir {
    std::string old;
    explicit InDir(const std::string &dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        EXPECT_EQ(0, chdir(dir.c_str()));
    }
    // The tests create this object after their TempDir, so it is destroyed first and the process
    // has left the directory before the TempDir goes.
    ~InDir() { EXPECT_EQ(0, chdir(old.c_str())); }
};

// False for a missing path as well as for a plain file. It follows symbolic links, as stat does.
bool is_dir(const std::string &p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Directories, MkdirhierBuildsEachLevel) {
    vltest::TempDir tmp;
    std::string root = tmp.path();
    // With 0 as the last argument the whole path is created; with 1 the last part is taken as a
    // file name and left out.
    EXPECT_EQ(0, mkdirhier((root + "/a/b/c").c_str(), 0700, 0));
    EXPECT_TRUE(is_dir(root + "/a/b/c"));
    // Backslashes separate levels just as slashes do, and a doubled one counts once.
    EXPECT_EQ(0, mkdirhier((root + "\\x\\\\y\\file").c_str(), 0700, 1));
    EXPECT_TRUE(is_dir(root + "/x/y"));
    EXPECT_FALSE(is_dir(root + "/x/y/file"));
    // A path that exists already is a success, so callers need not check beforehand.
    EXPECT_EQ(0, mkdirhier((root + "/a/b/c").c_str(), 0700, 0));

    tmp.write("plain", "");
    // A plain file cannot serve as a level, so this fails whether or not "sub" is to be made.
    EXPECT_EQ(-1, mkdirhier((root + "/plain/sub").c_str(), 0700, 0));
    EXPECT_EQ(-1, mkdirhier((root + "/plain/sub").c_str(), 0700, 1));
    // Here "plain" is the part left out and its parent exists, so there is nothing to do and the
    // call succeeds.
    EXPECT_EQ(0, mkdirhier((root + "/plain").c_str(), 0700, 1));
    EXPECT_EQ(-1, mkdirhier(nullptr, 0700, 0));
}

TEST(Directories, MkdirhierHonoursTheMode) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows folders have no permission bits to give a mode to";
#else
    vltest::TempDir tmp;
    // The umask would take bits away from the mode: 077 would turn 0750 into 0700. It belongs to
    // the whole process, so it is put back before the checks, which can leave the test early.
    mode_t old = umask(0);
    EXPECT_EQ(0, mkdirhier((tmp.path() + "/m1/m2").c_str(), 0750, 0));
    umask(old);
    struct stat st {};
    ASSERT_EQ(0, stat((tmp.path() + "/m1").c_str(), &st));
    // The level in between gets the requested mode too, not just the last one.
    EXPECT_EQ(0750u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((tmp.path() + "/m1/m2").c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 0777);
#endif
}

TEST(Directories, MkdirhierLogsWhatItCreates) {
    vltest::TempDir tmp;
    vltest::CaptureFd err(2);
    EXPECT_EQ(0, mkdirhier((tmp.path() + "/n").c_str(), 0700, 0));
    EXPECT_NE(std::string::npos, err.text().find("Created directory: " + tmp.path() + "/n\n"));
}

TEST(Directories, MkdirhierKeepsRelativePathsRelative) {
    vltest::TempDir tmp;
    // Must come after tmp, so that the old working directory is restored before tmp is destroyed.
    InDir in(tmp.path());
    EXPECT_EQ(0, mkdirhier("a/b", 0700, 0));
    EXPECT_TRUE(is_dir(tmp.path() + "/a/b"));
    EXPECT_EQ(0, mkdirhier("./r\\s\\t", 0700, 1));
    EXPECT_TRUE(is_dir(tmp.path() + "/r/s"));

#ifndef _WIN32
    // A drive begins the path as it stands and is not created itself (on
    // Windows "c:" is a drive indeed, which the test cannot make).
    EXPECT_EQ(-1, mkdirhier("c:\\a\\b", 0700, 1));
    EXPECT_FALSE(is_dir(tmp.path() + "/c:"));
    // Once "c:" exists as an ordinary directory the same call succeeds: "a" is created below it,
    // and "b" is left out as the file name.
    ASSERT_EQ(0, mkdir("c:", 0700));
    EXPECT_EQ(0, mkdirhier("c:\\a\\b", 0700, 1));
    EXPECT_TRUE(is_dir(tmp.path() + "/c:/a"));
    EXPECT_FALSE(is_dir(tmp.path() + "/c:/a/b"));
#endif
}

// Collects the names in the order read. A directory that cannot be opened gives the single entry
// "(null)", which no empty listing can be confused with.
std::vector<std::string> list(const std::string &path) {
    std::vector<std::string> names;
    varlune_DIR *d = varlune_opendir(path.c_str());
    if (!d)
        return {"(null)"};
    while (struct varlune_dirent *e = varlune_readdir(d)) {
        EXPECT_EQ(std::strlen(e->d_name), e->d_namlen);
        names.emplace_back(e->d_name);
    }
    // Reading on past the end must keep giving null.
    EXPECT_EQ(nullptr, varlune_readdir(d));
    // Success is 1 here, where the POSIX closedir returns 0.
    EXPECT_EQ(1, varlune_closedir(d));
    return names;
}

TEST(Directories, ListingIsSortedWithDotEntries) {
    vltest::TempDir tmp;
    EXPECT_EQ((std::vector<std::string>{".", ".."}), list(tmp.path()));
    // Created out of order, so the sorted result cannot come from the order of creation.
    for (const char *n : {"zeta", "Alpha", "mid", "beta"})
        tmp.write(n, "x");
    ASSERT_EQ(0, vl_files_make_dir((tmp.path() + "/sub").c_str(), 0700));
    const std::vector<std::string> sorted{".", "..", "Alpha", "beta", "mid", "sub", "zeta"};
    EXPECT_EQ(sorted, list(tmp.path()));
    EXPECT_EQ(sorted, list(tmp.path() + "/"));

    EXPECT_EQ(nullptr, varlune_opendir((tmp.path() + "/zeta").c_str()));
    EXPECT_EQ(nullptr, varlune_opendir((tmp.path() + "/missing").c_str()));
    EXPECT_EQ(nullptr, varlune_opendir(nullptr));
    // Extra slashes do not change which directory is meant, so this path is refused for its length
    // alone.
    std::string too_long = tmp.path() + "/" + std::string(1100, '/');
    EXPECT_EQ(nullptr, varlune_opendir(too_long.c_str()));
}

TEST(Directories, EntriesAreNumberedAcrossListings) {
    vltest::TempDir tmp;
    varlune_DIR *d = varlune_opendir(tmp.path().c_str());
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1, d->nfiles);
    // The number is a running count and not the file's inode. Earlier tests may have advanced it,
    // so the checks are relative to the first value read.
    uint32_t first = varlune_readdir(d)->d_ino;
    EXPECT_EQ(first + 1, varlune_readdir(d)->d_ino);
    varlune_closedir(d);
    d = varlune_opendir(tmp.path().c_str());
    ASSERT_NE(nullptr, d);
    // The two entries of the first listing used up two numbers, and closing it did not start the
    // count again.
    EXPECT_EQ(first + 2, varlune_readdir(d)->d_ino);
    varlune_closedir(d);
}

TEST(TempFiles, MktempCreatesAPrivateEmptyFile) {
    vltest::TempDir tmp;
    std::string pattern = tmp.path() + "/unitXXXXXX";
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, pattern.c_str());
    const char *name = varlune_mktemp();
    ASSERT_NE(nullptr, name);
    // Copied before the next call, so the comparison does not depend on how long the returned text
    // stays valid.
    std::string first = name;
    EXPECT_EQ(0u, first.rfind(tmp.path() + "/unit", 0));
    // The six X are replaced in place, so the length does not change.
    EXPECT_EQ(pattern.size(), first.size());
    struct stat st {};
    ASSERT_EQ(0, stat(first.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
#ifndef _WIN32 // Windows files have no permission bits
    EXPECT_EQ(0600u, st.st_mode & 0777);
#endif
    EXPECT_EQ(0, st.st_size);

    const char *second = varlune_mktemp();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);

    // The file maker does not create missing directories: it logs the failure and returns null.
    std::string bad = tmp.path() + "/missing/unitXXXXXX";
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, bad.c_str());
    vltest::CaptureFd err(2);
    EXPECT_EQ(nullptr, varlune_mktemp());
    EXPECT_NE(std::string::npos, err.text().find("varlune_mktemp: error creating file " +
                                                 tmp.path() + "/missing/unit"));
    // Null removes the setting, so that later tests start from the default pattern.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, nullptr);
}

// The default pattern lies in the system's temporary directory, and the
// maker uses it whether or not someone asked for the pattern first.
TEST(TempFiles, MktempUsesTheDefaultPatternHandedOut) {
#ifdef _WIN32
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, nullptr);
    EXPECT_STREQ("c:/usr/temp/orvandXXXXXX", get_temp_file_pattern());
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, nullptr);
    GTEST_SKIP() << "the documented default folder c:/usr/temp need not exist on the test host";
#endif
    // Runs both orders: in the second pass nothing asks for the pattern first, so varlune_mktemp
    // has to work out the default by itself.
    for (bool pattern_first : {true, false}) {
        SCOPED_TRACE(pattern_first ? "pattern first" : "file first");
        vltest::TempDir tmp;
        vltest::ScopedEnv where("TMPDIR", tmp.path().c_str());
        // Forgets a pattern settled earlier, which would otherwise hide the TMPDIR set just above.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, nullptr);
        const std::string expected = tmp.path() + "/orvandXXXXXX";
        if (pattern_first) {
            EXPECT_EQ(expected, get_temp_file_pattern());
        }
        const char *name = varlune_mktemp();
        ASSERT_NE(nullptr, name);
        const std::string made = name;
        EXPECT_EQ(0u, made.rfind(tmp.path() + "/orvand", 0)) << made;
        EXPECT_EQ(expected.size(), made.size());
        struct stat st {};
        EXPECT_EQ(0, stat(made.c_str(), &st));
        // Settled on first use: the environment no longer moves it.
        vltest::ScopedEnv moved("TMPDIR", "/elsewhere");
        EXPECT_EQ(expected, get_temp_file_pattern());
        // The settled pattern names this pass's own directory and must not stay behind for later
        // tests.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, nullptr);
    }
}

TEST(Process, UserAndGroupNumbers) {
    vltest::CaptureFd err(2);
    EXPECT_EQ(1000, varlune_str_to_uid("1000"));
    // The leading digits count and the rest is ignored.
    EXPECT_EQ(12, varlune_str_to_gid("12abc"));
    // Names are not looked up: the 0 for "root" goes with the logged message below, just as it
    // does for "wheel".
    EXPECT_EQ(0, varlune_str_to_uid("root"));
    EXPECT_EQ(0, varlune_str_to_gid("wheel"));
    std::string text = err.text();
    EXPECT_NE(std::string::npos, text.find("Can't identify user (root).\n"));
    EXPECT_NE(std::string::npos, text.find("Can't identify group (wheel).\n"));
    EXPECT_EQ(std::string::npos, text.find("(1000)"));
}

TEST(Process, LocksDaemonizeAndVersion) {
    EXPECT_EQ(0, snmp_res_init());
    EXPECT_EQ(0, snmp_res_lock(VARLUNE_MT_LIBRARY_ID, VARLUNE_MT_LIB_SESSION));
    EXPECT_EQ(0, snmp_res_unlock(VARLUNE_MT_LIBRARY_ID, VARLUNE_MT_LIB_SESSION));
    EXPECT_EQ(0, snmp_res_destroy_mutex(VARLUNE_MT_LIBRARY_ID, VARLUNE_MT_LIB_TRANSID));
    // The call returns to this same process, so the test can go on to its last check.
    EXPECT_EQ(0, varlune_daemonize(1, 0));
    EXPECT_STREQ(VARLUNE_PROJECT_VERSION, varlune_get_version());
}

} // namespace
