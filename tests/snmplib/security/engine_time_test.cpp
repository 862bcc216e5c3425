// The engine-time cache: what is kept per engine, which values win, the
// estimate of a remote engine's time from the local clock, and freeing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/engine_time.h>
#include <varlune/snmp_v3.h>

#include "security/octets.h"
#include "security/snmp_v3_internal.h"

namespace {

using sectest::bytes;
using sectest::from_hex;

// The time that every cache call in these tests sees. fake_clock copies it out, SetUp resets it
// and advance moves it, so elapsed time is exact and no test has to sleep.
struct timeval fake_now {};
void fake_clock(struct timeval *now) {
    *now = fake_now;
}

class EngineTime : public ::testing::Test {
  protected:
    void SetUp() override {
        // Far beyond any start time another test left behind, well inside
        // 31 bits of engine time.
        fake_now = {2000000000, 0};
        varlune_snmpv3_set_clock(fake_clock);
        // The cache outlives a single test, so it is emptied on both sides of each one; the first
        // test, for example, relies on finding no entry for its engine ID.
        lcd_clear_cache();
    }
    void TearDown() override {
        lcd_clear_cache();
        snmpv3_free_engine_ids(0, 0, nullptr, nullptr);
        varlune_snmpv3_set_clock(nullptr);
    }
    static void advance(time_t seconds) {
        fake_now.tv_sec += static_cast<decltype(fake_now.tv_sec)>(seconds);
    }

    struct reading {
        int result;
        uint32_t boots;
        uint32_t time;
    };
    // Both outputs start at 99, so a zero in the result proves that the lookup wrote it, even when
    // it returned -1.
    static reading get(const bytes &id, uint32_t authenticated) {
        reading r{0, 99, 99};
        r.result = lcd_get_enginetime(id.data(), id.size(), &r.boots, &r.time, authenticated);
        return r;
    }

    const bytes a = from_hex("80001f8804616263");
    const bytes b = from_hex("0102030405");
};

// The ## pastes a u suffix onto bo and ti, so both must be plain decimal literals; a macro such as
// ENGINEBOOT_MAX would not be expanded first. The argument r is evaluated three times, which means
// three lookups per use. They agree because the fake clock stands still between them.
#define EXPECT_READING(r, res, bo, ti)                                                             \
    do {                                                                                           \
        EXPECT_EQ((r).result, res);                                                                \
        EXPECT_EQ((r).boots, bo##u);                                                               \
        EXPECT_EQ((r).time, ti##u);                                                                \
    } while (0)

TEST_F(EngineTime, UnknownEnginesAndMissingArguments) {
    EXPECT_READING(get(a, 0), -1, 0, 0);
    EXPECT_EQ(lcd_find_entry(a.data(), a.size()), nullptr);

    // An empty engine ID stores nothing and still succeeds.
    EXPECT_EQ(lcd_set_enginetime(a.data(), 0, 5, 5, 1), 0);
    EXPECT_EQ(lcd_set_enginetime(nullptr, 5, 5, 5, 1), 0);
    EXPECT_READING(get(bytes{}, 0), -1, 0, 0);
    EXPECT_EQ(lcd_hash_engine_id(nullptr, 4), -1);
    EXPECT_EQ(lcd_hash_engine_id(a.data(), 0), -1);

    // A real entry goes in first, so the -1 results that follow come from the null output pointers
    // and not from an unknown engine.
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 5, 1000, 1), 0);
    uint32_t boots = 99, time = 99, last = 99;
    EXPECT_EQ(lcd_get_enginetime(a.data(), a.size(), nullptr, &time, 0), -1);
    EXPECT_EQ(lcd_get_enginetime(a.data(), a.size(), &boots, nullptr, 0), -1);
    EXPECT_EQ(lcd_get_enginetime_ex(a.data(), a.size(), &boots, &time, nullptr, 0), -1);
    // The clock has not moved since the store, so the estimate and the stored time are both 1000.
    EXPECT_EQ(lcd_get_enginetime_ex(a.data(), a.size(), &boots, &time, &last, 0), 0);
    EXPECT_EQ(boots, 5u);
    EXPECT_EQ(time, 1000u);
    EXPECT_EQ(last, 1000u);
}

TEST_F(EngineTime, AuthenticatedValuesWin) {
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 5, 1000, 0), 0);
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 6, 10, 1), 0);
    EXPECT_READING(get(a, 1), 0, 6, 10);
    // The call reports success although it changes nothing: the entry keeps 6 and 10 because it is
    // already authenticated and this store is not.
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 7, 20, 0), 0);
    EXPECT_READING(get(a, 0), 0, 6, 10);
    const enginetime_entry *entry = lcd_find_entry(a.data(), a.size());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->authenticatedFlag, 1u);
}

TEST_F(EngineTime, EstimateFollowsTheLocalClock) {
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 3, 500, 0), 0);
    // A known but unauthenticated engine gives result 0 with zeroed values, whereas an unknown
    // engine gives -1. Without the requirement the estimate is 500 + 30 = 530.
    advance(30);
    // Unauthenticated values are not given where authentication is required.
    EXPECT_READING(get(a, 1), 0, 0, 0);
    EXPECT_READING(get(a, 0), 0, 3, 530);

    // A new store restarts the count from its own moment.
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 4, 7, 1), 0);
    advance(5);
    EXPECT_READING(get(a, 1), 0, 4, 12);

    // The extended lookup returns the estimate, 7 + 5 = 12, and next to it the time as it was
    // stored, still 7.
    uint32_t boots = 0, time = 0, last = 0;
    ASSERT_EQ(lcd_get_enginetime_ex(a.data(), a.size(), &boots, &time, &last, 1), 0);
    EXPECT_EQ(time, 12u);
    EXPECT_EQ(last, 7u);
}

TEST_F(EngineTime, EngineTimeWraps) {
    struct Case {
        uint32_t boots;
        uint32_t expected_boots;
    } const cases[] = {{8, 9}, {ENGINEBOOT_MAX, ENGINEBOOT_MAX}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boots);
        // Of the 100 seconds, 47 reach ENGINETIME_MAX and the other 53 count on from zero. The
        // wrap adds one boot, 8 to 9, except that a count already at ENGINEBOOT_MAX stays there.
        // The second round overwrites the entry left by the first, since both stores are
        // authenticated.
        ASSERT_EQ(lcd_set_enginetime(b.data(), b.size(), c.boots, ENGINETIME_MAX - 47, 1), 0);
        advance(100);
        const reading r = get(b, 1);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.boots, c.expected_boots);
        EXPECT_EQ(r.time, 53u);
    }
}

TEST_F(EngineTime, SharedBucketsAndFreeing) {
    // Two engine IDs of one bucket, and one of another.
    const int bucket = lcd_hash_engine_id(a.data(), a.size());
    ASSERT_GE(bucket, 0);
    ASSERT_LT(bucket, ETIMELIST_SIZE);
    bytes same, other;
    // Tries five-octet IDs that differ in their last octet until one lands in a's bucket and one
    // outside it. The assertion at the end of the body stops the test at 255, before the u_char
    // counter could wrap to 0 and loop for good.
    for (u_char i = 0; same.empty() || other.empty(); ++i) {
        bytes id = {0x80, 0, 0, 0, i};
        const int h = lcd_hash_engine_id(id.data(), id.size());
        if (h == bucket && same.empty())
            same = id;
        else if (h != bucket && other.empty())
            other = id;
        ASSERT_NE(i, 255) << "no engine IDs found";
    }
    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 1, 1, 1), 0);
    ASSERT_EQ(lcd_set_enginetime(same.data(), same.size(), 2, 2, 1), 0);
    ASSERT_EQ(lcd_set_enginetime(other.data(), other.size(), 3, 3, 1), 0);
    EXPECT_READING(get(a, 1), 0, 1, 1);
    EXPECT_READING(get(same, 1), 0, 2, 2);

    // The ID just selects the bucket; everything chained there goes, so a is lost along with same
    // while other survives.
    lcd_free_bucket(same.data(), same.size());
    EXPECT_READING(get(a, 0), -1, 0, 0);
    EXPECT_READING(get(same, 0), -1, 0, 0);
    EXPECT_READING(get(other, 0), 0, 3, 3);

    lcd_clear_cache();
    EXPECT_READING(get(other, 0), -1, 0, 0);
}

TEST_F(EngineTime, ShutdownFreesTheLocalEnginesBucket) {
    // The text "abc" must produce exactly the ID in a, whose last three octets are 61 62 63.
    // Otherwise the entry stored below would not belong to the local engine.
    ASSERT_GT(setup_engineID(nullptr, "abc"), 0);
    u_char local[VARLUNE_ENGINEID_MAX_LEN];
    const size_t local_len = snmpv3_get_engineID(local, sizeof local);
    ASSERT_EQ(bytes(local, local + local_len), a);

    ASSERT_EQ(lcd_set_enginetime(a.data(), a.size(), 1, 1, 1), 0);
    ASSERT_EQ(lcd_set_enginetime(b.data(), b.size(), 2, 2, 1), 0);
    // Freeing works on whole buckets, so if b happens to hash to the same one as a, its entry is
    // expected to vanish as well.
    const bool shared =
        lcd_hash_engine_id(a.data(), a.size()) == lcd_hash_engine_id(b.data(), b.size());
    EXPECT_EQ(usm_free_local_enginetime(0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(get(a, 0).result, -1);
    EXPECT_EQ(get(b, 0).result, shared ? -1 : 0);
}

} // namespace
