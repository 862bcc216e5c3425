#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "test_support.h"
#include "foundation/time_diff.h"

namespace {

using bytes_t = std::vector<u_char>;

// A growable buffer owned by the test.
struct Buffer {
    u_char *buf = nullptr;
    size_t size = 0;
    size_t used = 0;
    ~Buffer() { std::free(buf); }
    bytes_t bytes() const { return bytes_t(buf, buf + used); }
};

const u_char *U(const char *s) {
    return reinterpret_cast<const u_char *>(s);
}

// Debug output of the given tokens goes to standard error while this lives.
struct DebugOn {
    explicit DebugOn(const char *tokens) {
        debug_register_tokens(tokens);
        snmp_set_do_debugging(1);
    }
    ~DebugOn() { snmp_set_do_debugging(0); }
};

TEST(GrowableBuffer, GrowthRule) {
    struct {
        size_t from, to;
    } const cases[] = {{0, 256}, {255, 511}, {256, 512}, {8191, 16382}, {8192, 16384}};
    for (const auto &c : cases) {
        Buffer b;
        b.size = c.from;
        b.buf = static_cast<u_char *>(std::malloc(c.from ? c.from : 1));
        ASSERT_EQ(1, snmp_realloc(&b.buf, &b.size)) << c.from;
        EXPECT_EQ(c.to, b.size) << c.from;
    }

    Buffer b;
    std::vector<size_t> seen;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(1, snmp_realloc(&b.buf, &b.size));
        seen.push_back(b.size);
    }
    EXPECT_EQ((std::vector<size_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 24576, 32768}), seen);

    size_t size = 0;
    EXPECT_EQ(0, snmp_realloc(nullptr, &size));
    EXPECT_EQ(0, snmp_realloc(&b.buf, nullptr));
}

TEST(GrowableBuffer, GrowthKeepsContents) {
    Buffer b;
    ASSERT_EQ(1, snmp_strcat(&b.buf, &b.size, &b.used, 1, U("keep me")));
    ASSERT_EQ(1, snmp_realloc(&b.buf, &b.size));
    EXPECT_STREQ("keep me", reinterpret_cast<char *>(b.buf));
}

TEST(GrowableBuffer, StrcatKeepsOneSpareByteAndNeverWritesWhenItCannotGrow) {
    Buffer b;
    b.size = 10;
    b.buf = static_cast<u_char *>(std::malloc(10));
    std::memset(b.buf, 'z', 10);
    EXPECT_EQ(0, snmp_strcat(&b.buf, &b.size, &b.used, 0, U("123456789")));
    EXPECT_EQ(0u, b.used);
    EXPECT_EQ('z', b.buf[0]);
    EXPECT_EQ(10u, b.size);

    EXPECT_EQ(1, snmp_strcat(&b.buf, &b.size, &b.used, 0, U("12345678")));
    EXPECT_EQ(8u, b.used);
    EXPECT_STREQ("12345678", reinterpret_cast<char *>(b.buf));

    EXPECT_EQ(1, snmp_strcat(&b.buf, &b.size, &b.used, 1, U("9abc")));
    EXPECT_EQ(12u, b.used);
    EXPECT_EQ(266u, b.size);
    EXPECT_STREQ("123456789abc", reinterpret_cast<char *>(b.buf));
}

TEST(GrowableBuffer, StrcatReferences) {
    Buffer b;
    EXPECT_EQ(1, snmp_strcat(&b.buf, &b.size, &b.used, 0, nullptr));
    EXPECT_EQ(nullptr, b.buf);
    EXPECT_EQ(0, snmp_strcat(&b.buf, &b.size, &b.used, 0, U("x")));
    EXPECT_EQ(0, snmp_strcat(nullptr, &b.size, &b.used, 1, U("x")));
    EXPECT_EQ(0, snmp_strcat(&b.buf, nullptr, &b.used, 1, U("x")));
    EXPECT_EQ(0, snmp_strcat(&b.buf, &b.size, nullptr, 1, U("x")));
    EXPECT_EQ(1, snmp_strcat(&b.buf, &b.size, &b.used, 1, U("x")));
    EXPECT_EQ(256u, b.size);
}

TEST(GrowableBuffer, HexAndDecimalTextToBytes) {
    using conv = int (*)(u_char **, size_t *, size_t *, int, const char *);
    struct {
        conv fn;
        const char *text;
        int result;
        bytes_t stored;
    } const cases[] = {
        {snmp_hex_to_binary, "0x0A1b", 1, {0x0a, 0x1b}},
        {snmp_hex_to_binary, "0X0a", 1, {0x0a}},
        {snmp_hex_to_binary, "0a 1b 2c", 1, {0x0a, 0x1b, 0x2c}},
        {snmp_hex_to_binary, " 0a  ", 1, {0x0a}},
        {snmp_hex_to_binary, "", 1, {}},
        {snmp_hex_to_binary, "0a1", 0, {0x0a}},
        {snmp_hex_to_binary, "0 a", 0, {}},
        {snmp_hex_to_binary, "0a-1b", 0, {0x0a}},
        {snmp_hex_to_binary, "0a\t1b", 0, {0x0a}},
        {snmp_hex_to_binary, "0g", 0, {}},
        {snmp_decimal_to_binary, "1.2.255", 1, {1, 2, 255}},
        {snmp_decimal_to_binary, " 10 \t20.\n30 ", 1, {10, 20, 30}},
        {snmp_decimal_to_binary, "", 1, {}},
        {snmp_decimal_to_binary, "1.256", 0, {1}},
        {snmp_decimal_to_binary, "1.99999999999999999999", 0, {1}},
        {snmp_decimal_to_binary, "-1", 0, {}},
        {snmp_decimal_to_binary, "+1", 0, {}},
        {snmp_decimal_to_binary, "1,2", 0, {1}},
    };
    for (const auto &c : cases) {
        Buffer b;
        EXPECT_EQ(c.result, c.fn(&b.buf, &b.size, &b.used, 1, c.text)) << '"' << c.text << '"';
        EXPECT_EQ(c.stored, b.bytes()) << '"' << c.text << '"';
    }
}

TEST(GrowableBuffer, ByteConversionsStopAtAFullBufferWithoutPermission) {
    for (auto fn : {snmp_hex_to_binary, snmp_decimal_to_binary}) {
        Buffer b;
        b.size = 2;
        b.buf = static_cast<u_char *>(std::malloc(2));
        const char *text = fn == snmp_hex_to_binary ? "010203" : "1.2.3";
        EXPECT_EQ(0, fn(&b.buf, &b.size, &b.used, 0, text));
        EXPECT_EQ((bytes_t{1, 2}), b.bytes());
        EXPECT_EQ(2u, b.size);
        EXPECT_EQ(0, fn(nullptr, &b.size, &b.used, 1, text));
        EXPECT_EQ(0, fn(&b.buf, &b.size, &b.used, 1, nullptr));
    }
}

TEST(HexConversions, BinaryToHex) {
    const u_char in[] = {0x00, 0xff, 0xa5};
    char *text = nullptr;
    EXPECT_EQ(7u, binary_to_hex(in, 3, &text));
    EXPECT_STREQ("00ffa5", text);
    std::free(text);

    EXPECT_EQ(1u, binary_to_hex(in, 0, &text));
    EXPECT_STREQ("", text);
    std::free(text);

    Buffer small;
    small.size = 4;
    small.buf = static_cast<u_char *>(std::malloc(4));
    EXPECT_EQ(0u, varlune_binary_to_hex(&small.buf, &small.size, 0, in, 3));
    EXPECT_EQ(4u, small.size);
    EXPECT_EQ(7u, varlune_binary_to_hex(&small.buf, &small.size, 1, in, 3));
    EXPECT_EQ(7u, small.size);
    EXPECT_STREQ("00ffa5", reinterpret_cast<char *>(small.buf));

    EXPECT_EQ(0u, varlune_binary_to_hex(&small.buf, &small.size, 1, nullptr, 3));
    EXPECT_EQ(0u, varlune_binary_to_hex(nullptr, &small.size, 1, in, 3));
}

TEST(HexConversions, HexToBinary2) {
    struct {
        const char *text;
        int result;
        bytes_t bytes;
    } const cases[] = {
        {"abc", 2, {0x0a, 0xbc}},
        {"ABCDEF", 3, {0xab, 0xcd, 0xef}},
        {"7", 1, {0x07}},
        {"0g", -1, {}},
        {"g0", -1, {}},
        {"abz", -1, {}},
        {"", 0, {}},
    };
    for (const auto &c : cases) {
        char *out = reinterpret_cast<char *>(1);
        int n = hex_to_binary2(U(c.text), std::strlen(c.text), &out);
        EXPECT_EQ(c.result, n) << c.text;
        if (n < 0) {
            EXPECT_EQ(nullptr, out) << c.text;
            continue;
        }
        ASSERT_NE(nullptr, out) << c.text;
        EXPECT_EQ(c.bytes, bytes_t(out, out + n)) << c.text;
        std::free(out);
    }
}

TEST(HexConversions, DumpChunkSplitsIntoLinesOf64Characters) {
    DebugOn on("dumpit");
    if (!snmp_get_do_debugging())
        GTEST_SKIP() << "debug output not built yet";
    std::vector<u_char> forty(40, 0xab);
    vltest::CaptureFd err(2);
    EXPECT_EQ(0, dump_chunk("dumpit", "forty", forty.data(), 40));
    EXPECT_EQ(0, dump_chunk("dumpit", "", forty.data(), 32));
    EXPECT_EQ(0, dump_chunk("other", "hidden", forty.data(), 8));
    std::string hex64(64, 'a');
    for (size_t i = 1; i < 64; i += 2)
        hex64[i] = 'b';
    EXPECT_EQ("forty\n\t" + hex64 + "\n\t" + hex64.substr(0, 16) + "\n\t" + hex64 + "\n",
              err.text());
}

TEST(HexConversions, DumpChunkIsSilentWhileDebuggingIsOff) {
    u_char b[4] = {1, 2, 3, 4};
    vltest::CaptureFd err(2);
    EXPECT_EQ(0, dump_chunk("dumpit", "title", b, 4));
    EXPECT_EQ("", err.text());
}

TEST(Copies, StrdupAndNull) {
    const u_char with_nul[] = {'a', 'b', '\0'};
    char *c = varlune_strdup_and_null(with_nul, 3);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, std::memcmp(c, "ab", 3));
    std::free(c);

    const u_char inner_nul[] = {'a', '\0', 'b'};
    c = varlune_strdup_and_null(inner_nul, 3);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, std::memcmp(c, "a\0b", 4));
    std::free(c);

    c = varlune_strdup_and_null(with_nul, 0);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("", c);
    std::free(c);

    EXPECT_EQ(nullptr, varlune_strdup_and_null(nullptr, 3));
    EXPECT_EQ(nullptr, varlune_memdup(nullptr, 3));
    EXPECT_EQ(nullptr, varlune_strdup(nullptr));
    void *m = varlune_memdup("xyz", 3);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, std::memcmp(m, "xyz", 3));
    varlune_free(m);
    varlune_free(nullptr);
}

TEST(TimeTexts, StringTimeToSecs) {
    struct {
        const char *text;
        int secs;
    } const cases[] = {
        {"90", 90},    {"2m", 120}, {"2M", 120},     {"1W", 604800},   {"3h", 10800},
        {"1d", 86400}, {"45s", 45}, {"s", 0},        {"2 minutes", 2}, {"7xyzh", 25200},
        {"5x", -1},    {"", -1},    {"100000w", -1}, {"-3m", -180},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.secs, varlune_string_time_to_secs(c.text)) << c.text;
    EXPECT_EQ(-1, varlune_string_time_to_secs(nullptr));
}

TEST(TimeTexts, UnknownUnitIsLogged) {
    vltest::CaptureFd err(2);
    EXPECT_EQ(-1, varlune_string_time_to_secs("5x"));
    EXPECT_NE(std::string::npos,
              err.text().find("time string 5x contains an invalid suffix letter\n"));
}

TEST(TimeMarkers, DifferencesIn32BitMillisecondsAndHundredths) {
    struct {
        timeval first, second;
        int32_t ms, centis;
    } const cases[] = {
        {{1, 500000}, {3, 250000}, 1750, 175},
        {{3, 250000}, {1, 500000}, -1750, -175},
        {{10, 0}, {10, 999}, 0, 0},
        {{10, 0}, {10, 9999}, 9, 0},
        {{0, 0}, {2147484, 0}, static_cast<int32_t>(2147484000u), 214748400},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ms, atime_diff(&c.first, &c.second));
        EXPECT_EQ(c.centis, uatime_hdiff(&c.first, &c.second));
        EXPECT_EQ(c.centis, calculate_time_diff(&c.second, &c.first));
    }
}

TEST(TimeMarkers, WallClockMarkers) {
    marker_t m = atime_newMarker();
    ASSERT_NE(nullptr, m);
    auto *tv = static_cast<timeval *>(m);
    EXPECT_EQ(0, tv->tv_usec % 1000);
    EXPECT_EQ(0, atime_ready(m, 60000));
    tv->tv_sec -= 61;
    EXPECT_EQ(1, atime_ready(m, 60000));
    atime_setMarker(m);
    EXPECT_EQ(0, atime_ready(m, 60000));
    atime_setMarker(nullptr);
    EXPECT_EQ(0, atime_ready(nullptr, 0));
    std::free(m);
}

TEST(MonotonicClock, ReadyAfterTheWantedTime) {
    const timeval marker{100, 600000};
    struct {
        timeval now;
        bool ready;
    } const cases[] = {
        {{101, 800000}, false}, // 1.2 s
        {{102, 99999}, false},  // 1.499999 s
        {{102, 100000}, true},  // 1.5 s
        {{103, 0}, true},       {{100, 0}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.ready, vl_ready_after(marker, c.now, 1500))
            << c.now.tv_sec << "." << c.now.tv_usec;
}

TEST(MonotonicClock, Markers) {
    marker_t m = nullptr;
    varlune_set_monotonic_marker(&m);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, varlune_ready_monotonic(m, 60000));
    static_cast<timeval *>(m)->tv_sec -= 10;
    EXPECT_EQ(1, varlune_ready_monotonic(m, 1500));
    EXPECT_EQ(0, varlune_ready_monotonic(nullptr, 1500));

    timeval a{}, b{};
    varlune_get_monotonic_clock(&a);
    varlune_get_monotonic_clock(&b);
    EXPECT_LE(0, atime_diff(&a, &b));
    EXPECT_EQ(0, a.tv_usec % 1000);
    std::free(m);
}

TEST(MonotonicClock, NegativeWaitIsReportedAndTheCheckGoesOn) {
    marker_t m = nullptr;
    varlune_set_monotonic_marker(&m);
    vltest::CaptureFd err(2);
    EXPECT_EQ(1, varlune_ready_monotonic(m, -5));
    EXPECT_NE(std::string::npos, err.text().find("delta_ms >= 0"));
    std::free(m);
}

// A registry directory for one test, with the library told to use it.
struct Registry {
    vltest::TempDir dir;
    vltest::ScopedEnv where{"VARLUNE_REGISTRY_DIR", dir.path().c_str()};
    vltest::ScopedEnv use{"SNMP_IGNORE_WINDOWS_REGISTRY", nullptr};
    vltest::ScopedEnv a{"VL_TOOLS_TEST_A", nullptr};
    vltest::ScopedEnv b{"VL_TOOLS_TEST_B", nullptr};
    vltest::ScopedEnv c{"VL_TOOLS_TEST_C", nullptr};
    Registry() {
        dir.write("current_user.txt", "[SOFTWARE\\Varlune]\nVL_TOOLS_TEST_A=from user\n");
        dir.write("local_machine.txt", "# machine-wide\n[software\\varlune]\nVL_TOOLS_TEST_A=from "
                                       "machine\nVL_TOOLS_TEST_B=c:\\temp\n"
                                       "[SOFTWARE\\Other]\nVL_TOOLS_TEST_C=elsewhere\n");
    }
};

TEST(Environment, FallsBackToTheUserThenTheMachineRegistry) {
#ifdef _WIN32
    GTEST_SKIP() << "writes the file-backed registry of the other platforms; on Windows "
                    "Registry.EnvironmentFallsBackToTheUsersKey reads the real one";
#endif
    Registry reg;
    DebugOn on("read_config");
    vltest::CaptureFd err(2);
    const char *a = varlune_getenv("VL_TOOLS_TEST_A");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("from user", a);
    const char *b = varlune_getenv("VL_TOOLS_TEST_B");
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("c:\\temp", b);
    EXPECT_EQ(nullptr, varlune_getenv("VL_TOOLS_TEST_C"));
    EXPECT_EQ(nullptr, varlune_getenv(nullptr));

    // Found values are copied into the environment and answered from there.
    ASSERT_NE(nullptr, std::getenv("VL_TOOLS_TEST_A"));
    EXPECT_STREQ("from user", std::getenv("VL_TOOLS_TEST_A"));
    reg.dir.write("current_user.txt", "");
    EXPECT_STREQ("from user", varlune_getenv("VL_TOOLS_TEST_A"));

    if (snmp_get_do_debugging()) {
        std::string text = err.text();
        EXPECT_NE(std::string::npos,
                  text.find("varlune_getenv called with name: VL_TOOLS_TEST_A\n"));
        EXPECT_NE(std::string::npos,
                  text.find("varlune_getenv will return from HKCU: from user\n"));
        EXPECT_NE(std::string::npos, text.find("varlune_getenv will return from HKLM: c:\\temp\n"));
        EXPECT_NE(std::string::npos, text.find("varlune_getenv will return from ENV: from user\n"));
        EXPECT_NE(std::string::npos, text.find("varlune_getenv returning: (null)\n"));
    }
}

TEST(Environment, IgnoringTheRegistryLeavesOnlyTheEnvironment) {
    Registry reg;
    vltest::ScopedEnv ignore("SNMP_IGNORE_WINDOWS_REGISTRY", "");
    vltest::ScopedEnv held("VL_TOOLS_TEST_C", "from env");
    EXPECT_EQ(nullptr, varlune_getenv("VL_TOOLS_TEST_A"));
    EXPECT_EQ(nullptr, std::getenv("VL_TOOLS_TEST_A"));
    ASSERT_NE(nullptr, varlune_getenv("VL_TOOLS_TEST_C"));
    EXPECT_STREQ("from env", varlune_getenv("VL_TOOLS_TEST_C"));
}

TEST(Environment, SetenvOverwriteFlag) {
    vltest::ScopedEnv clean("VL_TOOLS_TEST_SET", nullptr);
    EXPECT_EQ(0, varlune_setenv("VL_TOOLS_TEST_SET", "one", 0));
    EXPECT_STREQ("one", std::getenv("VL_TOOLS_TEST_SET"));
    EXPECT_EQ(0, varlune_setenv("VL_TOOLS_TEST_SET", "two", 0));
    EXPECT_STREQ("one", std::getenv("VL_TOOLS_TEST_SET"));
    EXPECT_EQ(0, varlune_setenv("VL_TOOLS_TEST_SET", "three", 1));
    EXPECT_STREQ("three", std::getenv("VL_TOOLS_TEST_SET"));
    EXPECT_EQ(-1, varlune_setenv(nullptr, "x", 1));
    EXPECT_EQ(-1, varlune_setenv("VL_TOOLS_TEST_SET", nullptr, 1));
}

} // namespace
