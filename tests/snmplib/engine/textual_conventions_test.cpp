// DateAndTime values in several time zones, and the RowStatus and
// StorageType transition rules as whole matrices.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <varlune/textual_conventions.h>

#include "test_support.h"

namespace {

// Sets TZ for the scope and makes the C library read it, both ways.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char *zone) : env_(std::in_place, "TZ", zone) { tzset(); }
    ~ScopedTimeZone() {
        env_.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

  private:
    std::optional<vltest::ScopedEnv> env_;
};

std::vector<int> octets(const u_char *bytes, size_t length) {
    return std::vector<int>(bytes, bytes + length);
}

const std::vector<int> zero_date = {0, 0, 1, 1, 0, 0, 0, 0};

struct DateCase {
    const char *what;
    const char *zone;
    std::optional<long long> when; // no value: a null pointer
    std::vector<int> expected;
};

TEST(DateAndTime, LocalTimeOfTheStampInEightOctets) {
#ifdef _WIN32
    GTEST_SKIP() << "sets POSIX TZ rules (half-hour and named zones) that the Windows C library "
                    "cannot read";
#endif
    const DateCase cases[] = {
        {"null pointer", "UTC0", std::nullopt, zero_date},
        {"time 0", "UTC0", 0, zero_date},
        {"time 0 east of UTC", "<+0530>-5:30", 0, zero_date},
        {"time -1", "UTC0", -1, zero_date},
        {"UTC", "UTC0", 1234567890, {0x07, 0xD9, 2, 13, 23, 31, 30, 0}},
        {"half-hour zone past midnight",
         "<+0530>-5:30",
         1234567890,
         {0x07, 0xD9, 2, 14, 5, 1, 30, 0}},
        {"west of UTC", "<-10>10", 1234567890, {0x07, 0xD9, 2, 13, 13, 31, 30, 0}},
        {"leap day", "UTC0", 951782400, {0x07, 0xD0, 2, 29, 0, 0, 0, 0}},
        {"one second after the epoch", "UTC0", 1, {0x07, 0xB2, 1, 1, 0, 0, 1, 0}},
        {"before the epoch", "UTC0", -86400, {0x07, 0xB1, 12, 31, 0, 0, 0, 0}},
        // Daylight saving moves the hour, not the offset-free form.
        {"summer time", "CET-1CEST,M3.5.0,M10.5.0/3", 1246406400, {0x07, 0xD9, 7, 1, 2, 0, 0, 0}},
        {"winter time", "CET-1CEST,M3.5.0,M10.5.0/3", 1230768000, {0x07, 0xD9, 1, 1, 1, 0, 0, 0}},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTimeZone zone(c.zone);
        time_t stamp = c.when ? static_cast<time_t>(*c.when) : 0;
        size_t length = 0;
        const u_char *date = date_n_time(c.when ? &stamp : nullptr, &length);
        ASSERT_NE(date, nullptr);
        EXPECT_EQ(length, static_cast<size_t>(VARLUNE_DATEANDTIME_LEN));
        EXPECT_EQ(octets(date, length), c.expected);
    }
}

TEST(DateAndTime, YearBeyondTwoOctetsIsTheZeroDate) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C library converts no time beyond the year 3000";
#endif
    if (sizeof(time_t) < 8)
        GTEST_SKIP() << "a 32-bit time_t cannot reach such a year";
    ScopedTimeZone zone("UTC0");
    // Year 100000 would read back as year 100000 mod 65536 (34464).
    const time_t distant = static_cast<time_t>(3093527980800LL);
    size_t length = 0;
    const u_char *date = date_n_time(&distant, &length);
    EXPECT_EQ(octets(date, length), zero_date);
    // The last representable year still comes out whole.
    const time_t last = static_cast<time_t>(2005917609600LL); // 65535-01-01
    date = date_n_time(&last, &length);
    EXPECT_EQ(octets(date, length), (std::vector<int>{0xFF, 0xFF, 1, 1, 0, 0, 0, 0}));
}

TEST(DateAndTime, OneStaticBufferOverwrittenByTheNextCall) {
    ScopedTimeZone zone("UTC0");
    const time_t first = 1234567890;
    const u_char *a = date_n_time(&first, nullptr); // the length is optional
    const u_char *b = date_n_time(nullptr, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(octets(a, VARLUNE_DATEANDTIME_LEN), zero_date);
}

// Rows: old status 0 (no row) to 6; columns: new value 0 to 7.
constexpr int N = SNMP_ERR_NOERROR, W = SNMP_ERR_WRONGVALUE, I = SNMP_ERR_INCONSISTENTVALUE;
constexpr int rowstatus_matrix[7][8] = {
    //        0  act nis nrd cag caw des 7
    /* 0 */ {W, I, I, W, N, N, N, W},
    /* 1 */ {W, N, N, W, I, I, N, W},
    /* 2 */ {W, N, N, W, I, I, N, W},
    /* 3 */ {W, I, I, W, I, I, N, W},
    /* 4 */ {W, I, I, W, I, I, N, W},
    /* 5 */ {W, I, I, W, I, I, N, W},
    /* 6 */ {W, I, I, W, I, I, N, W},
};

TEST(RowStatus, TransitionMatrix) {
    for (int old_value = 0; old_value <= 6; ++old_value)
        for (int new_value = 0; new_value <= 7; ++new_value)
            EXPECT_EQ(check_rowstatus_transition(old_value, new_value),
                      rowstatus_matrix[old_value][new_value])
                << old_value << " -> " << new_value;
    EXPECT_EQ(check_rowstatus_transition(1, -1), W);
    EXPECT_EQ(check_rowstatus_transition(-1, SNMP_ROW_ACTIVE), I);
    EXPECT_EQ(check_rowstatus_transition(-1, SNMP_ROW_DESTROY), N);
}

TEST(RowStatus, PermanentAndReadOnlyRowsCannotBeDestroyed) {
    for (int storage = 0; storage <= 6; ++storage) {
        const bool fixed = storage == SNMP_STORAGE_PERMANENT || storage == SNMP_STORAGE_READONLY;
        for (int old_value = 0; old_value <= 6; ++old_value) {
            for (int new_value = 0; new_value <= 7; ++new_value) {
                const int expected = fixed && new_value == SNMP_ROW_DESTROY
                                         ? W
                                         : rowstatus_matrix[old_value][new_value];
                EXPECT_EQ(
                    check_rowstatus_with_storagetype_transition(old_value, new_value, storage),
                    expected)
                    << old_value << " -> " << new_value << " in storage " << storage;
            }
        }
    }
}

TEST(StorageType, TransitionMatrix) {
    // Rows: old type 0 (none) to 6; columns: new type 0 to 6.
    constexpr int storage_matrix[7][7] = {
        //       non oth vol nvo per ro  6
        /* 0 */ {N, N, N, N, I, I, N},
        /* 1 */ {N, N, N, N, I, I, N},
        /* 2 */ {N, N, N, N, I, I, N},
        /* 3 */ {N, N, N, N, I, I, N},
        /* 4 */ {I, I, I, I, I, I, I},
        /* 5 */ {I, I, I, I, I, I, I},
        /* 6 */ {N, N, N, N, N, N, N},
    };
    for (int old_value = 0; old_value <= 6; ++old_value)
        for (int new_value = 0; new_value <= 6; ++new_value)
            EXPECT_EQ(check_storage_transition(old_value, new_value),
                      storage_matrix[old_value][new_value])
                << old_value << " -> " << new_value;
    EXPECT_EQ(check_storage_transition(-1, SNMP_STORAGE_PERMANENT), N);
}

} // namespace
