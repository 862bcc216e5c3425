// The local engine: engine-ID layouts built from the configuration, the boot
// counter carried across starts by the persistent file, the engine time, the
// SNMPv3 directives of the "snmp" type and the tools' "-3" letters.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "net.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <varlune/callback.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "security/octets.h"
#include "security/snmp_v3_internal.h"
#include "test_support.h"
#include "security/v3_start_fixture.h"

namespace {

using sectest::bytes;
using sectest::to_hex;

// Starts the local engine from small configuration texts and reads it back through the library's
// calls. EngineFixture::start writes the configuration and returns the standard-error text; stop
// stores the persistent file and then resets, so the next start sees the previous boots and engine
// ID, while reset alone lets a case begin afresh. Clock and host look-up are replaced by plain
// functions, whose state therefore lives in namespace-level variables that a test sets before
// start. The option tests need no engine: they pass one letter at a time to snmpv3_options and
// inspect the session it fills.
std::string local_engine_id() {
    // 64 octets exceed the 32 an engine ID may have. The size matters, because snmpv3_get_engineID
    // copies nothing and returns 0 when the buffer is too small, which would give an empty text
    // here.
    u_char buf[64];
    const size_t len = snmpv3_get_engineID(buf, sizeof buf);
    return to_hex(buf, len);
}

// ---- controllable clock ----

struct timeval fake_now {};
// Hands out fake_now unchanged, so time stands still until a test assigns a new value.
void fake_clock(struct timeval *now) {
    *now = fake_now;
}

// ---- host look-up answers ----

std::string looked_up_name;
// Sixteen octets hold an IPv6 address, the longest one answered here; an IPv4 answer uses the
// first four.
u_char answer_address[16];
// h_addr_list is a null-terminated list, so the one address is followed by a null pointer.
char *answer_list[2] = {reinterpret_cast<char *>(answer_address), nullptr};
struct hostent answer {};

// Fills the shared answer and returns its address, which stays valid after the call but is
// overwritten by the next look-up. The address must not exceed 16 octets. The casts take the field
// types from hostent itself, since they differ between platforms.
struct hostent *answer_with(int family, const bytes &address) {
    std::memcpy(answer_address, address.data(), address.size());
    answer.h_addrtype = static_cast<decltype(answer.h_addrtype)>(family);
    answer.h_length = static_cast<decltype(answer.h_length)>(address.size());
    answer.h_addr_list = answer_list;
    return &answer;
}
struct hostent *lookup_v4(const char *name) {
    looked_up_name = name;
    return answer_with(AF_INET, {10, 1, 2, 3});
}
// Answers fe80::7: first two octets fe 80, last octet 07, zeros between.
struct hostent *lookup_v6(const char *name) {
    looked_up_name = name;
    bytes v6(16, 0);
    v6[0] = 0xfe;
    v6[1] = 0x80;
    v6[15] = 0x07;
    return answer_with(AF_INET6, v6);
}
// The name is noted even though the look-up fails, so the loopback case can still prove that the
// host's own name was asked.
struct hostent *lookup_fails(const char *name) {
    looked_up_name = name;
    return nullptr;
}

// gethostname is told 512 of the 513 octets. The last one stays zero, so a name cut off without a
// terminator still ends.
std::string own_host_name() {
    char name[513] = {};
    gethostname(name, 512);
    return name;
}

// The local engine's unit alone; the fake clock and host look-up go at the
// end of every test.
class EngineFixture : public sectest::V3StartFixture {
  protected:
    // The replaced clock and look-up are not members of the fixture and would outlast it.
    // HostEngineIdIsStableAcrossRestarts, for one, sets no look-up and must not meet a canned
    // answer.
    void TearDown() override {
        V3StartFixture::TearDown();
        varlune_snmpv3_set_clock(nullptr);
        varlune_snmpv3_set_host_lookup(nullptr);
    }

    // Starts with this configuration file (none for an empty text); returns
    // what was written to standard error meanwhile.
    std::string start(const std::string &conf = "") {
        configure("vltest.conf", conf);
        return start_app();
    }

    // The store has to come first: a reset without it forgets the engine, and the next start makes
    // a new random engine ID, as RandomEngineIdLayout shows.
    void stop() {
        store();
        reset();
    }
};

TEST_F(EngineFixture, EngineIdLayouts) {
    // In the built IDs the fifth octet names the format: 01 IPv4, 02 IPv6, 04 text. Text of 27
    // characters plus the 5 leading octets makes 32, the maximum. An exact engine ID is taken as
    // given, without those leading octets.
    struct Case {
        const char *what;
        const char *conf;
        varlune_snmpv3_host_lookup_fn *lookup;
        const char *engine_id; // lower-case hex
        const char *message;   // expected on standard error, or ""
    } const cases[] = {
        {"IPv4 from the host's own name", "engineIDType 1\n", lookup_v4, "80001f88010a010203", ""},
        {"IPv4 when the look-up fails", "engineIDType 1\n", lookup_fails, "80001f88017f000001", ""},
        {"IPv6 asked, only IPv4 known", "engineIDType 2\n", lookup_v4, "80001f88010a010203", ""},
        {"IPv6 from the host's own name", "engineIDType 2\n", lookup_v6,
         "80001f8802fe800000000000000000000000000007", ""},
        {"type 3 is refused", "engineIDType 3\n", lookup_v4, "80001f88010a010203",
         "Unsupported enginedIDType, forcing IPv4"},
        {"type 0 is refused", "engineIDType 0\n", lookup_v4, "80001f88010a010203",
         "Unsupported enginedIDType, forcing IPv4"},
        {"text", "engineID abc\n", lookup_v4, "80001f8804616263", ""},
        {"text of 27 characters fills 32 octets", "engineID abcdefghijklmnopqrstuvwxyz0\n",
         lookup_v4,
         "80001f8804"
         "6162636465666768696a6b6c6d6e6f707172737475767778797a30",
         ""},
        {"exact", "exactEngineID 0x0102030405\n", lookup_v4, "0102030405", ""},
        {"exact of 33 octets keeps 32",
         "exactEngineID 0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20\n",
         lookup_v4, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "exactEngineID '0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20' "
         "too long; truncating to 32 bytes"},
        {"exact wins over a later type", "exactEngineID 0x0102030405\nengineIDType 1\n", lookup_v4,
         "0102030405", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The look-up must be in place before start, because the engine ID is built while the
        // configuration is handled. The noted name is cleared so that one left by an earlier case
        // cannot satisfy the check below.
        varlune_snmpv3_set_host_lookup(c.lookup);
        looked_up_name.clear();
        const std::string err = start(c.conf);
        EXPECT_EQ(local_engine_id(), c.engine_id);
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("Error"), std::string::npos) << err;
        }
        // Index 9 is the second hex digit of the fifth octet, the format. The exact IDs in the
        // table have 5 or 4 there, so the host-name check applies just to the address layouts. The
        // shortest ID has 10 digits, which keeps the index in range.
        if (c.engine_id[9] == '1' || c.engine_id[9] == '2') {
            EXPECT_EQ(looked_up_name, own_host_name());
        }
        // No store here, so no case inherits an engine ID or a boot count from the one before.
        reset();
    }
}

TEST_F(EngineFixture, RandomEngineIdLayout) {
    // The two readings of the clock bracket the start, so the time inside the engine ID can be
    // checked without knowing the exact second.
    const auto before = static_cast<uint64_t>(std::time(nullptr));
    start();
    const auto after = static_cast<uint64_t>(std::time(nullptr));
    u_char id[32];
    // 17 octets: 5 leading ones, 4 random ones and 8 of time. The assertion is fatal because the
    // loop below reads up to id[16].
    ASSERT_EQ(snmpv3_get_engineID(id, sizeof id), 17u);
    EXPECT_EQ(to_hex(id, 5), "80001f8880");
    uint64_t stamp = 0;
    // The time is stored least significant octet first, so the loop goes from id[16] down to
    // id[9]: octets 01 02 followed by zeros give 0x0201.
    for (int i = 7; i >= 0; --i)
        stamp = stamp << 8 | id[9 + i];
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);

    // Two engines made afresh differ in their random octets.
    reset();
    start();
    u_char other[32];
    ASSERT_EQ(snmpv3_get_engineID(other, sizeof other), 17u);
    // Just the 4 random octets are compared. The times may be equal or a second apart, and
    // comparing them could hide equal random octets.
    EXPECT_NE(to_hex(id + 5, 4), to_hex(other + 5, 4));
}

// Engine IDs that RFC 3411 does not allow never become the engine's.
TEST_F(EngineFixture, OutOfBoundsEngineIdsAreConfigurationErrors) {
    // The bounds are 5 to 32 octets. 28 characters and the 5 leading octets make 33, one too many.
    // An old engine ID of 33 octets is refused, whereas exactEngineID cuts the same value to 32.
    struct Case {
        const char *what;
        const char *conf;
        const char *message;
    } const cases[] = {
        {"text of 28 characters", "engineID abcdefghijklmnopqrstuvwxyz01\n",
         "engineID 'abcdefghijklmnopqrstuvwxyz01' too long"},
        {"exact of 4 octets", "exactEngineID 0x01020304\n", "exactEngineID '0x01020304' too short"},
        {"old engine ID of 33 octets",
         "oldEngineID 0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20\n",
         "is not an engine ID of 5 to 32 octets"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = start(c.conf);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("Error"), std::string::npos) << err;
        // The engine falls back to a random engine ID of its own.
        EXPECT_EQ(local_engine_id().substr(0, 10), "80001f8880");
        // 34 hex digits are the 17 octets of the random layout.
        EXPECT_EQ(local_engine_id().size(), 34u);
        reset();
    }
    // Called directly, an over-long text is refused too.
    u_char *eid = nullptr;
    // The pointer must stay null on refusal, as the caller would otherwise have a buffer to
    // release.
    EXPECT_EQ(setup_engineID(&eid, "abcdefghijklmnopqrstuvwxyz01"), -1);
    EXPECT_EQ(eid, nullptr);
}

// With nothing stored the first start counts as boot 1. The file holds the count of the start that
// wrote it, and the next start adds one. No engine ID is configured, so its random one can only
// come back through oldEngineID.
TEST_F(EngineFixture, BootsGrowByOnePerStartThroughThePersistentFile) {
    start();
    const std::string first_id = local_engine_id();
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 1u);
    stop();
    const std::string stored = persistent_file();
    EXPECT_NE(stored.find("engineBoots 1\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("oldEngineID 0x" + first_id + "\n"), std::string::npos) << stored;

    for (uint32_t expected = 2; expected <= 4; ++expected) {
        start();
        EXPECT_EQ(local_engine_id(), first_id) << "the random engine ID is kept";
        EXPECT_EQ(snmpv3_local_snmpEngineBoots(), expected);
        stop();
        EXPECT_NE(persistent_file().find("engineBoots " + std::to_string(expected) + "\n"),
                  std::string::npos);
    }
}

// The boot count belongs to one engine ID. Two starts with "abc" bring it to 2, so the 1 after
// changing to "abd" shows a restart and not a count that was merely kept.
TEST_F(EngineFixture, AnotherEngineIdRestartsTheBoots) {
    start("engineID abc\n");
    stop();
    start("engineID abc\n");
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 2u);
    stop();
    EXPECT_NE(persistent_file().find("oldEngineID 0x80001f8804616263\n"), std::string::npos);

    start("engineID abd\n");
    EXPECT_EQ(local_engine_id(), "80001f8804616264");
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 1u);
}

// An exact engine ID of letters only is stored quoted and read back alike.
TEST_F(EngineFixture, PrintableEngineIdIsStoredQuoted) {
    start("exactEngineID abcdef\n");
    stop();
    EXPECT_NE(persistent_file().find("oldEngineID \"abcdef\"\n"), std::string::npos)
        << persistent_file();
    // A count of 2 proves that the quoted form was read back as the same engine ID; a mismatch
    // would have restarted the count at 1.
    start("exactEngineID abcdef\n");
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 2u);
}

TEST_F(EngineFixture, HostEngineIdIsStableAcrossRestarts) {
    start("engineIDType 1\n");
    const std::string first = local_engine_id();
    stop();
    start("engineIDType 1\n");
    EXPECT_EQ(local_engine_id(), first);
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 2u);

    // It is the first IPv4 address of the host's own name, else loopback.
    std::string expected = "80001f8801";
    // No look-up is replaced here, so the expected value is worked out from the machine's own
    // answer. An IPv6 answer is expected in the IPv6 layout although type 1 was asked for, and a
    // failed look-up as 127.0.0.1.
    struct hostent *host = varlune_gethostbyname(own_host_name().c_str());
    if (host && host->h_addrtype == AF_INET)
        expected += to_hex(reinterpret_cast<u_char *>(host->h_addr_list[0]), 4);
    else if (host && host->h_addrtype == AF_INET6)
        expected = "80001f8802" + to_hex(reinterpret_cast<u_char *>(host->h_addr_list[0]), 16);
    else
        expected += "7f000001";
    EXPECT_EQ(first, expected);
}

// RFC 3414 2.2.2: once snmpEngineBoots reaches 2147483647 it stays there.
TEST_F(EngineFixture, BootsLatchAtTheLimit) {
    // The start adds one to the stored count until 2147483647. A stored 4294967295 would become 0
    // by a plain 32-bit addition; it must come out as the limit instead.
    struct Case {
        const char *stored;
        uint32_t expected;
    } const cases[] = {
        {"2147483645", 2147483646u},
        {"2147483646", 2147483647u},
        {"2147483647", 2147483647u},
        {"4294967295", 2147483647u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // oldEngineID spells out the very ID that "engineID abc" builds: 80001f88, 04, then
        // 616263. If they differed, the count would restart at 1 and the stored value would go
        // untested.
        start(std::string("engineID abc\noldEngineID 0x80001f8804616263\nengineBoots ") + c.stored +
              "\n");
        EXPECT_EQ(snmpv3_local_snmpEngineBoots(), c.expected);
        reset();
    }
}

// A 32-bit time_t cannot count 2^31 seconds past a positive start, so the
// fake clock starts far below zero.
constexpr int64_t clock_start = -2000000000LL;
using usec_t = decltype(timeval::tv_usec);
// at(0) is -2000000000 and at(2147483657) is 147483657, so both ends of a span beyond 2^31 seconds
// fit a signed 32-bit time. The cast is needed because brace initialisation does not allow
// narrowing.
struct timeval at(int64_t seconds_after_start, usec_t usec = 0) {
    return {static_cast<decltype(timeval::tv_sec)>(clock_start + seconds_after_start), usec};
}

TEST_F(EngineFixture, EngineTimeFromTheMonotonicClock) {
    // Set before start, since the engine time is counted from the clock's value at the start; the
    // first step therefore expects 0.
    fake_now = at(0);
    varlune_snmpv3_set_clock(fake_clock);
    start("engineID abc\noldEngineID 0x80001f8804616263\nengineBoots 6\n");
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 7u);

    // The steps build on each other and must stay in order. The boots go from 7 to 8 at the first
    // small value after the wrap and stay at 8 while the time grows from 5 to 9.
    struct Step {
        int64_t sec;
        usec_t usec;
        uint32_t time;
        uint32_t boots;
    } const steps[] = {
        {0, 0, 0, 7},
        {1, 499999, 1, 7}, // below half a second rounds down
        {1, 500000, 2, 7}, // half a second rounds up
        {2147483647, 0, 2147483647u, 7},
        // 2^31 seconds wrap to small values: a new boot at the first one.
        {2147483648LL + 5, 0, 5, 8},
        {2147483648LL + 9, 0, 9, 8},
    };
    for (const Step &s : steps) {
        fake_now = at(s.sec, s.usec);
        // The time is read before the boots, so that the boots are checked after the reading that
        // meets the wrap.
        EXPECT_EQ(snmpv3_local_snmpEngineTime(), s.time) << s.sec;
        EXPECT_EQ(snmpv3_local_snmpEngineBoots(), s.boots) << s.sec;
    }
}

// After the configuration the local engine is in the engine-time cache with
// its boots and time, as authenticated values.
TEST_F(EngineFixture, LocalEngineEntersTheEngineTimeCache) {
    fake_now = at(0);
    varlune_snmpv3_set_clock(fake_clock);
    start("engineID abc\noldEngineID 0x80001f8804616263\nengineBoots 41\n");
    const u_char id[] = {0x80, 0x00, 0x1f, 0x88, 0x04, 'a', 'b', 'c'};
    // The 99 makes sure that the expected time of 0 was written by the call and was not there
    // beforehand.
    uint32_t boots = 0, engine_time = 99;
    ASSERT_EQ(lcd_get_enginetime(id, sizeof id, &boots, &engine_time, 1), 0);
    EXPECT_EQ(boots, 42u);
    EXPECT_EQ(engine_time, 0u);
    lcd_clear_cache();
}

TEST_F(EngineFixture, WrapAtTheBootLimitKeepsTheLimit) {
    fake_now = at(0);
    varlune_snmpv3_set_clock(fake_clock);
    start("engineID abc\noldEngineID 0x80001f8804616263\nengineBoots 2147483647\n");
    // The last second before the wrap is read for its effect, and the value is dropped. The next
    // reading, 1, is then lower than the previous one, which would normally mean another boot.
    fake_now = at(2147483647);
    snmpv3_local_snmpEngineTime();
    fake_now = at(2147483648LL + 1);
    EXPECT_EQ(snmpv3_local_snmpEngineTime(), 1u);
    EXPECT_EQ(snmpv3_local_snmpEngineBoots(), 2147483647u);
}

TEST_F(EngineFixture, EngineIdCopies) {
    start("engineID abc\n");
    // "abc" gives an engine ID of 5 + 3 = 8 octets, so size 7 is one short and size 8 just enough.
    // Nothing is copied in part.
    u_char buf[8];
    std::memset(buf, 0xee, sizeof buf);
    EXPECT_EQ(snmpv3_get_engineID(buf, 7), 0u);
    EXPECT_EQ(to_hex(buf, sizeof buf), "eeeeeeeeeeeeeeee") << "nothing copied";
    EXPECT_EQ(snmpv3_get_engineID(buf, 8), 8u);

    size_t len = 99;
    u_char *copy = snmpv3_generate_engineID(&len);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(to_hex(copy, len), "80001f8804616263");

    // The allocation is passed on by address, so each call can replace pointer and length
    // together. A source length of 0 leaves null and 0, which is why the test ends without a
    // release of its own.
    u_char *owned = copy;
    size_t owned_len = len;
    const u_char src[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(snmpv3_dup_engineID(&owned, &owned_len, src, sizeof src), 5u);
    EXPECT_EQ(to_hex(owned, owned_len), "0102030405");
    EXPECT_EQ(snmpv3_dup_engineID(&owned, &owned_len, src, 0), 0u);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(owned_len, 0u);

    // After the engine's release there is nothing to copy.
    snmpv3_free_engine_ids(0, 0, nullptr, nullptr);
    // Preset to 99 again, to show that the length is set to 0 even when no engine ID is returned.
    len = 99;
    EXPECT_EQ(snmpv3_generate_engineID(&len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(snmpv3_get_engineID(buf, sizeof buf), 0u);
    // Without a local engine ID the post-configuration check fails.
    EXPECT_EQ(snmpv3_post_config_check(0, 0, nullptr, nullptr), -1);
}

TEST_F(EngineFixture, SetupEngineIdDirectly) {
    start();
    const std::string local = local_engine_id();

    // Random type with a local engine ID: its length, nothing built.
    u_char *eid = nullptr;
    // With the random type and an engine already started, the result is the length of the existing
    // ID, 5 + 4 + 8 = 17, and the caller's pointer is not set.
    EXPECT_EQ(setup_engineID(&eid, nullptr), 17);
    EXPECT_EQ(eid, nullptr);

    // A text builds a new engine ID for the caller only.
    EXPECT_EQ(setup_engineID(&eid, "xyz"), 8);
    ASSERT_NE(eid, nullptr);
    EXPECT_EQ(to_hex(eid, 8), "80001f880478797a");
    // The buffer built for the caller is the caller's to release. The local engine ID must be the
    // same before and after.
    varlune_free(eid);
    EXPECT_EQ(local_engine_id(), local);

    // The type is now text: without a text there is nothing to build.
    vltest::CaptureFd err(2);
    // The same null text gave 17 earlier. The call with "xyz" has since switched the type to text,
    // and that type cannot do without one.
    EXPECT_EQ(setup_engineID(nullptr, nullptr), -1);
    EXPECT_NE(err.text().find("Can't set up engineID of type text from an empty string.\n"),
              std::string::npos);
}

TEST_F(EngineFixture, EngineIdNicOnlyBeforeAnEngineId) {
    // The refusal is reported as a debug message, so debugging and its token must be on before
    // start. It is switched off at the end to keep such output from later tests that inspect
    // standard error.
    snmp_set_do_debugging(1);
    debug_register_tokens("snmpv3");
    const std::string err = start("exactEngineID 0x0102030405\nengineIDNic eth0\n");
    EXPECT_NE(err.find("NOT setting engineIDNic, engineID already set\n"), std::string::npos);
    snmp_set_do_debugging(0);
}

TEST_F(EngineFixture, DefaultVersionAndLevelDirectives) {
    // Version 1 is stored as 128, which keeps it apart from the 0 that the loop presets. Matching
    // is not uniform: "V3" and "2C" are accepted, "V1" is not.
    struct Case {
        const char *line;
        int which;
        int expected; // -1: error, value unchanged (0)
        const char *message;
    } const cases[] = {
        {"defVersion 1", VARLUNE_DS_LIB_SNMPVERSION, 128, ""},
        {"defVersion v1", VARLUNE_DS_LIB_SNMPVERSION, 128, ""},
        {"defVersion V1", VARLUNE_DS_LIB_SNMPVERSION, -1, "Unknown version name"},
        {"defVersion 2C", VARLUNE_DS_LIB_SNMPVERSION, 1, ""},
        {"defVersion v2c", VARLUNE_DS_LIB_SNMPVERSION, 1, ""},
        {"defVersion V3", VARLUNE_DS_LIB_SNMPVERSION, 3, ""},
        {"defVersion 4", VARLUNE_DS_LIB_SNMPVERSION, -1, "Unknown version name"},
        {"defSecurityLevel authPriv", VARLUNE_DS_LIB_SECLEVEL, 3, ""},
        {"defSecurityLevel anp", VARLUNE_DS_LIB_SECLEVEL, 2, ""},
        {"defSecurityLevel bogus", VARLUNE_DS_LIB_SECLEVEL, -1, "Unknown security level: bogus"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        root.write("conf/snmp.conf", std::string(c.line) + "\n");
        // Zeroed before each start, so that a refused directive shows as 0 and an earlier case's
        // value cannot pass for a new one.
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, c.which, 0);
        const std::string err = start();
        EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, c.which),
                  c.expected == -1 ? 0 : c.expected);
        if (*c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
        reset();
    }
    // start hands just vltest.conf to configure, so this second file has to be removed separately.
    unlink(root.file("conf/snmp.conf").c_str());
}

TEST_F(EngineFixture, DefaultStringDirectives) {
    struct Case {
        const char *token;
        int which;
    } const cases[] = {
        {"defSecurityName", VARLUNE_DS_LIB_SECNAME},
        {"defContext", VARLUNE_DS_LIB_CONTEXT},
        {"defPassphrase", VARLUNE_DS_LIB_PASSPHRASE},
        {"defAuthPassphrase", VARLUNE_DS_LIB_AUTHPASSPHRASE},
        {"defPrivPassphrase", VARLUNE_DS_LIB_PRIVPASSPHRASE},
        {"defAuthMasterKey", VARLUNE_DS_LIB_AUTHMASTERKEY},
        {"defPrivMasterKey", VARLUNE_DS_LIB_PRIVMASTERKEY},
        {"defAuthLocalizedKey", VARLUNE_DS_LIB_AUTHLOCALIZEDKEY},
        {"defPrivLocalizedKey", VARLUNE_DS_LIB_PRIVLOCALIZEDKEY},
    };
    // All directives go into one file, each with a value made from its own name. Two directives
    // that stored into each other's place would therefore be noticed.
    std::string conf;
    for (const Case &c : cases)
        conf += std::string(c.token) + " value-of-" + c.token + "\n";
    root.write("conf/snmp.conf", conf);
    start();
    for (const Case &c : cases) {
        const char *value = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, c.which);
        // Compared before the option is cleared, as the pointer refers to the stored string and
        // should not be used after that. Clearing keeps these defaults from reaching later tests.
        EXPECT_STREQ(value, (std::string("value-of-") + c.token).c_str()) << c.token;
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, c.which, nullptr);
    }
    unlink(root.file("conf/snmp.conf").c_str());
}

TEST(SecurityLevelWords, ParseSecLevelConf) {
    // Words match as a whole and in any letter case. Blanks are not trimmed: "authpriv " and " 1"
    // both give -1, as do the empty text and, below, a null one.
    struct Case {
        const char *text;
        int expected;
    } const cases[] = {
        {"noAuthNoPriv", 1}, {"NOAUTHNOPRIV", 1}, {"1", 1}, {"nanp", 1},
        {"NaNp", 1},         {"authNoPriv", 2},   {"2", 2}, {"anp", 2},
        {"authPriv", 3},     {"AUTHPRIV", 3},     {"3", 3}, {"ap", 3},
        {"AP", 3},           {"4", -1},           {"", -1}, {"authpriv ", -1},
        {" 1", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_secLevel_conf("defSecurityLevel", c.text), c.expected) << c.text;
    EXPECT_EQ(parse_secLevel_conf("x", nullptr), -1);
}

// Holds one session for several option calls in a row. Engine IDs and localized keys are allocated
// and released in TearDown; securityName is not, since it points into text or an argument.
class Snmpv3Options : public ::testing::Test {
  protected:
    void SetUp() override {
        // All-zero pointers let the failing tests check that nothing was stored, and TearDown
        // release fields no option has set.
        std::memset(&session, 0, sizeof session);
        // varlune_optind is global and names the next argument to take a value from. Index 1 skips
        // the program name.
        varlune_optind = 1;
    }
    void TearDown() override {
        varlune_free(session.contextEngineID);
        varlune_free(session.securityEngineID);
        varlune_free(session.securityAuthLocalKey);
        varlune_free(session.securityPrivLocalKey);
        varlune_optind = 1;
    }
    // Runs one option; returns its result and what went to standard error.
    int run(const char *option, std::string *err = nullptr, int argc = 0,
            char *const *argv = nullptr) {
        // The option is copied because the parser takes a writable string and the session may keep
        // pointing into it. Such a pointer is good until the next run replaces the text.
        text = option;
        vltest::CaptureFd capture(2);
        const int rc = snmpv3_options(text.data(), &session, &auth, &priv, argc, argv);
        if (err)
            *err = capture.text();
        return rc;
    }

    varlune_session session;
    std::string text;
    char *auth = nullptr;
    char *priv = nullptr;
};

TEST_F(Snmpv3Options, LettersThatSucceed) {
    EXPECT_EQ(run("Z5,100"), 0);
    EXPECT_EQ(session.engineBoots, 5u);
    EXPECT_EQ(session.engineTime, 100u);

    // A value may follow its letter directly, after "=" or after a blank; "amd5", "l=ap" and "l 1"
    // show the three forms.
    EXPECT_EQ(run("l=ap"), 0);
    EXPECT_EQ(session.securityLevel, 3);
    EXPECT_EQ(run("l 1"), 0);
    EXPECT_EQ(session.securityLevel, 1);

    EXPECT_EQ(run("amd5"), 0);
    EXPECT_EQ(session.securityAuthProto, usmHMACMD5AuthProtocol);
    EXPECT_EQ(session.securityAuthProtoLen, 10u);
    EXPECT_EQ(run("a=SHA"), 0);
    EXPECT_EQ(session.securityAuthProto, usmHMACSHA1AuthProtocol);
    EXPECT_EQ(run("xdes"), 0);
    EXPECT_EQ(session.securityPrivProto, usmDESPrivProtocol);
    EXPECT_EQ(session.securityPrivProtoLen, 10u);

    EXPECT_EQ(run("e0x8000000001020304"), 0);
    EXPECT_EQ(to_hex(session.securityEngineID, session.securityEngineIDLen), "8000000001020304");
    // 4 octets of 80000000 and the 28 from 01 to 1c make 32, the longest engine ID accepted. The
    // "0x" in front is optional, as the calls around it show.
    EXPECT_EQ(run("E800000000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c"), 0);
    EXPECT_EQ(session.contextEngineIDLen, 32u);
    EXPECT_EQ(run("k0102"), 0);
    EXPECT_EQ(to_hex(session.securityAuthLocalKey, session.securityAuthLocalKeyLen), "0102");
    EXPECT_EQ(run("K0304"), 0);
    EXPECT_EQ(to_hex(session.securityPrivLocalKey, session.securityPrivLocalKeyLen), "0304");
    EXPECT_EQ(run("m9faf3283884e92834ebc9847d8edd963"), 0);
    EXPECT_EQ(to_hex(session.securityAuthKey, session.securityAuthKeyLen),
              "9faf3283884e92834ebc9847d8edd963");
    EXPECT_EQ(run("M0a0b"), 0);
    EXPECT_EQ(to_hex(session.securityPrivKey, session.securityPrivKeyLen), "0a0b");

    EXPECT_EQ(run("Amaplesyrup"), 0);
    EXPECT_STREQ(auth, "maplesyrup");
    EXPECT_EQ(run("Xotherphrase"), 0);
    EXPECT_STREQ(priv, "otherphrase");

    EXPECT_EQ(run("nctx"), 0);
    EXPECT_STREQ(session.contextName, "ctx");
    EXPECT_EQ(session.contextNameLen, 3u);
    EXPECT_EQ(run("u=bob"), 0);
    EXPECT_STREQ(session.securityName, "bob");
    // Compares addresses, not text: the value starts at offset 2, after "u" and "=".
    EXPECT_EQ(session.securityName, text.data() + 2) << "points at the value itself";
}

TEST_F(Snmpv3Options, ValueFromTheNextArgument) {
    char prog[] = "tool", value[] = "alice";
    char *argv[] = {prog, value, nullptr};
    // A bare letter takes its value from argv[varlune_optind] and moves the index from 1 to 2. On
    // the second call the index equals argc, so no argument is left and the option fails.
    EXPECT_EQ(run("u", nullptr, 2, argv), 0);
    EXPECT_EQ(session.securityName, value);
    EXPECT_EQ(varlune_optind, 2);

    std::string err;
    EXPECT_EQ(run("u", &err, 2, argv), -1);
    EXPECT_EQ(err, "Missing argument after SNMPv3 '-3u' option.\n");
}

TEST_F(Snmpv3Options, LettersThatFail) {
    // The cases share one session, so a value stored in part by any engine-ID or "k" failure would
    // still be there for the checks after the loop.
    struct Case {
        const char *option;
        const char *message;
    } const cases[] = {
        {"Z5", "Need engine time after \"-3Z engineBoot,\".\n"},
        {"Z5,", "Need engine time after \"-3Z engineBoot,\".\n"},
        {"Zx", "Need engine boots value after -3Z flag.\n"},
        {"xaes", "Invalid privacy protocol specified after -3x flag: aes\n"},
        {"asha1", "Invalid authentication protocol specified after -3a flag: sha1\n"},
        {"lsecret", "Invalid security level specified after -3l flag: secret\n"},
        {"ezz", "Bad engine ID value after -3e flag.\n"},
        {"Ezz", "Bad engine ID value after -3E flag.\n"},
        // Engine IDs outside 5..32 octets are refused where they enter.
        {"e01020304", "Bad engine ID value after -3e flag.\n"},
        {"e000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
         "Bad engine ID value after -3e flag.\n"},
        {"E01020304", "Bad engine ID value after -3E flag.\n"},
        {"kzz", "Bad key value after -3k flag.\n"},
        {"Kzz", "Bad key value after -3K flag.\n"},
        {"mzz", "Bad key value after -3m flag.\n"},
        // The master key goes into the session's 32-octet array.
        {"M000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20",
         "Bad key value after -3M flag.\n"},
        {"qvalue", "Unknown SNMPv3 option passed to -3: q.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        std::string err;
        EXPECT_EQ(run(c.option, &err), -1);
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(session.securityEngineID, nullptr) << "failed values leave the session alone";
    EXPECT_EQ(session.contextEngineID, nullptr);
    EXPECT_EQ(session.securityAuthLocalKey, nullptr);
}

} // namespace
