// Counter64 arithmetic across the 2^32 and 2^64 boundaries, decimal text in
// both directions and the running total kept from wrapping samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <varlune/int64.h>

namespace {

// The tests check 64-bit counters held as two 32-bit halves, mostly at the points where a half
// overflows or borrows. Values are built with make, run through the text, arithmetic or sample
// functions and compared half by half with equals. The sample functions come in two layers:
// varlune_c64_check_wrap classifies the step between two samples, and
// varlune_c64_check32_and_update adds such a step to a running total. No state is shared between
// tests. The constant is the largest half, so all_ones - 15 lies 16 steps below 2^32.
constexpr uint32_t all_ones = 0xFFFFFFFFu;

// The high half comes first here and in the tables, so make(1, 0) is 2^32.
U64 make(uint32_t high, uint32_t low) {
    return U64{high, low};
}

// The longest unsigned text, 18446744073709551615, has 20 digits, so the buffer needs 21 bytes
// with the terminator.
std::string print_unsigned(U64 v) {
    char text[VARLUNE_U64_TEXT_SIZE];
    printU64(text, &v);
    return text;
}

// The same bits are read as two's complement: (all_ones, 0) is 2^64 - 2^32 unsigned and -2^32
// signed.
std::string print_signed(U64 v) {
    char text[VARLUNE_I64_TEXT_SIZE];
    printI64(text, &v);
    return text;
}

::testing::AssertionResult equals(const U64 &got, uint32_t high, uint32_t low) {
    if (got.high == high && got.low == low)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.high << ", " << got.low << "), want (" << high << ", " << low << ")";
}

TEST(U64Text, PrintsUnsignedAndSignedAtTheBoundaries) {
    struct Case {
        U64 value;
        const char *as_unsigned;
        const char *as_signed;
    } cases[] = {
        {make(0, 0), "0", "0"},
        {make(0, 7), "7", "7"},
        {make(0, all_ones), "4294967295", "4294967295"},
        {make(1, 0), "4294967296", "4294967296"},
        {make(0x7FFFFFFFu, all_ones), "9223372036854775807", "9223372036854775807"},
        {make(0x80000000u, 0), "9223372036854775808", "-9223372036854775808"},
        {make(all_ones, all_ones), "18446744073709551615", "-1"},
        {make(all_ones, 0), "18446744069414584320", "-4294967296"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(print_unsigned(c.value), c.as_unsigned);
        EXPECT_EQ(print_signed(c.value), c.as_signed);
    }
}

TEST(U64Text, ParsesDigitsSignAndStopsAtOtherText) {
    struct Case {
        const char *text;
        // The result is 1 once a digit has been read, even if other text follows, and 0 if there
        // is none. A lone "-" therefore fails.
        int result;
        uint32_t high, low;
    } cases[] = {
        {"-1", 1, all_ones, all_ones},
        {"12x", 1, 0, 12},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"-", 0, 0, 0},
        {"4294967296", 1, 1, 0},
        {"18446744073709551615", 1, all_ones, all_ones},
        {"18446744073709551616", 1, 0, 0}, // 2^64 wraps to 0
        {"-9223372036854775808", 1, 0x80000000u, 0},
    };
    for (const Case &c : cases) {
        // The preset (5, 5) shows that a failed parse writes zero instead of leaving the old value
        // in place.
        U64 v = make(5, 5);
        EXPECT_EQ(parseU64(&v, c.text), c.result) << c.text;
        EXPECT_TRUE(equals(v, c.high, c.low)) << c.text;
    }
}

TEST(U64Text, PrintedTextParsesBack) {
    const U64 values[] = {make(0, 1), make(3, 0xDEADBEEFu), make(all_ones, 1),
                          make(0x12345678u, 0x9ABCDEF0u)};
    for (U64 v : values) {
        U64 back{};
        ASSERT_EQ(parseU64(&back, print_unsigned(v).c_str()), 1);
        EXPECT_TRUE(equals(back, v.high, v.low));
    }
}

TEST(U64Arithmetic, CarriesAndBorrowsCrossTheHalves) {
    U64 v = make(0, all_ones);
    u64AddU32(&v, 1);
    EXPECT_TRUE(equals(v, 1, 0));
    u64AddU16(&v, 9);
    EXPECT_TRUE(equals(v, 1, 9));

    U64 top = make(all_ones, all_ones);
    U64 one = make(0, 1);
    u64Add(&top, &one);
    EXPECT_TRUE(equals(top, 0, 0)) << "addition wraps modulo 2^64";
    EXPECT_EQ(u64IsZero(&top), 1);

    // 2^32 - 1 borrows from the high half and gives (0, all_ones). The reverse, 1 - 2^32, becomes
    // 2^64 - 2^32 + 1, which is (all_ones, 1).
    U64 a = make(1, 0), b = make(0, 1), r{};
    u64Subtract(&a, &b, &r);
    EXPECT_TRUE(equals(r, 0, all_ones));
    u64Subtract(&b, &a, &r);
    EXPECT_TRUE(equals(r, all_ones, 1)) << "a negative difference wraps";

    // The difference is (2 * 2^32 + 5) - (2 * 2^32 - 1) = 6, so the total goes from 100 to 106.
    // Subtracting the halves without a borrow would miss this.
    U64 total = make(0, 100), later = make(2, 5), earlier = make(1, all_ones);
    u64AddDifference(&total, &later, &earlier);
    EXPECT_TRUE(equals(total, 0, 106));

    zeroU64(&total);
    EXPECT_EQ(u64IsZero(&total), 1);
    total.low = 1;
    EXPECT_EQ(u64IsZero(&total), 0);
}

TEST(U64Arithmetic, MultipliesAndDividesByTen) {
    // Ten times this value is 2^64 + 4, of which 4 remains.
    U64 v = make(0x19999999u, 0x9999999Au), p{}; // ceil(2^64 / 10)
    u64MultiplyBy10(&v, &p);
    EXPECT_TRUE(equals(p, 0, 4)) << "product wraps modulo 2^64";

    U64 max = make(all_ones, all_ones), q{};
    // 99 can't be a remainder of a division by ten, so an output that is never written would be
    // noticed.
    uint32_t rem = 99;
    u64DivideBy10(&max, &q, &rem);
    EXPECT_TRUE(equals(q, 0x19999999u, 0x99999999u));
    EXPECT_EQ(rem, 5u);

    // The value is 2^32, not 10. Its high half gives quotient 0 and remainder 1, which must be
    // carried into the low half: 4294967296 = 10 * 429496729 + 6.
    U64 ten = make(1, 0);
    u64DivideBy10(&ten, &q, &rem);
    EXPECT_TRUE(equals(q, 0, 429496729u));
    EXPECT_EQ(rem, 6u);
}

TEST(C64Wrap, ClassifiesSteps) {
    struct Case {
        U64 old_sample, new_sample;
        // Non-zero lets the call add 2^32 to the new sample after a 32-bit wrap, turning (0, 16)
        // into (1, 16). The rows with other results leave the sample as it was.
        int adjust;
        // Equal high halves with a falling low half give 32. A high half that rises by one while
        // the low half falls gives 64, also from all_ones to 0. Rising by two or going down gives
        // -2, and equal samples give 0.
        int result;
        U64 new_after;
    } cases[] = {
        {make(0, all_ones - 15), make(0, 16), 1, 32, make(1, 16)},
        {make(0, all_ones - 15), make(0, 16), 0, 32, make(0, 16)},
        {make(5, 1), make(6, 0), 1, 64, make(6, 0)},
        {make(5, 1), make(7, 0), 1, -2, make(7, 0)},
        {make(5, 1), make(4, 9), 1, -2, make(4, 9)},
        {make(3, 3), make(3, 3), 1, 0, make(3, 3)},
        {make(all_ones, 9), make(0, 1), 1, 64, make(0, 1)},
    };
    // The reference is not const because the call may rewrite new_sample in place.
    for (Case &c : cases) {
        EXPECT_EQ(varlune_c64_check_wrap(&c.old_sample, &c.new_sample, c.adjust), c.result);
        EXPECT_TRUE(equals(c.new_sample, c.new_after.high, c.new_after.low));
    }
    U64 s = make(0, 0);
    EXPECT_EQ(varlune_c64_check_wrap(nullptr, &s, 1), -1);
    EXPECT_EQ(varlune_c64_check_wrap(&s, nullptr, 1), -1);
}

TEST(C64Update, CompensatesA32BitWrapAndKeepsTheSample32Bit) {
    // The counter runs 16 steps up to 2^32 and 16 more beyond it, so the total grows by 32.
    // Passing null for the flag leaves the wrap check on.
    U64 total = make(0, 100), old_sample = make(0, all_ones - 15), new_sample = make(0, 16);
    EXPECT_EQ(varlune_c64_check32_and_update(&total, &new_sample, &old_sample, nullptr), 0);
    EXPECT_TRUE(equals(total, 0, 132));
    // The 2^32 added for the calculation is taken out again. Left at (1, 16), the sample would
    // make the next one, 20, look like a fall.
    EXPECT_TRUE(equals(new_sample, 0, 16));

    // The next step from the returned sample is an ordinary one.
    U64 next = make(0, 20);
    EXPECT_EQ(varlune_c64_check32_and_update(&total, &next, &new_sample, nullptr), 0);
    EXPECT_TRUE(equals(total, 0, 136));
}

TEST(C64Update, FlagOffTakesTheStepAsItComes) {
    U64 total = make(0, 100), old_sample = make(0, all_ones - 15), new_sample = make(0, 16);
    int check = 0;
    EXPECT_EQ(varlune_c64_check32_and_update(&total, &new_sample, &old_sample, &check), 0);
    // 100 + (16 - (2^32 - 16)) modulo 2^64: down by 2^32 - 32.
    EXPECT_TRUE(equals(total, all_ones, 132));
    EXPECT_TRUE(equals(new_sample, 0, 16));
}

TEST(C64Update, A64BitStepTurnsTheCheckOffWhenTheTotalFollowsTheCounter) {
    // The total equals the old sample, so adding the step of 2^32 - 1 lands it exactly on the new
    // sample. That agreement is what clears the flag.
    U64 total = make(5, 1), old_sample = make(5, 1), new_sample = make(6, 0);
    int check = 1;
    EXPECT_EQ(varlune_c64_check32_and_update(&total, &new_sample, &old_sample, &check), 0);
    EXPECT_TRUE(equals(total, 6, 0));
    EXPECT_EQ(check, 0);

    // The same step takes this total to 7 + 2^32 - 1, or (1, 6), which does not match the new
    // sample (6, 0). The call returns -2 and the flag stays on.
    U64 behind = make(0, 7);
    old_sample = make(5, 1);
    new_sample = make(6, 0);
    // The call above cleared the flag, so it must be set again for the check to run.
    check = 1;
    EXPECT_EQ(varlune_c64_check32_and_update(&behind, &new_sample, &old_sample, &check), -2);
    EXPECT_TRUE(equals(behind, 1, 6)) << "the total is updated all the same";
    EXPECT_EQ(check, 1);
}

TEST(C64Update, RefusedStepChangesNothing) {
    U64 total = make(0, 100), old_sample = make(5, 1), new_sample = make(9, 0);
    int check = 1;
    // The high half jumps by four, which is no single wrap. Unlike -2 above, -1 means that the
    // total was not touched, so a caller has to tell the two apart.
    EXPECT_EQ(varlune_c64_check32_and_update(&total, &new_sample, &old_sample, &check), -1);
    EXPECT_TRUE(equals(total, 0, 100));
    EXPECT_TRUE(equals(new_sample, 9, 0));
    EXPECT_EQ(varlune_c64_check32_and_update(nullptr, &new_sample, &old_sample, nullptr), -1);
}

} // namespace
