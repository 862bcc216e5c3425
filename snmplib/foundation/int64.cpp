// Counter64 arithmetic on the {high, low} record that the BER layer and the
// value printers share. The halves stay the interface; the arithmetic itself
// goes through one native 64-bit value, which wraps modulo 2^64 exactly as
// the counters do.
#include <cinttypes>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/int64.h>
#include <varlune/logging.h>

namespace {

constexpr uint64_t to_native(const U64 &v) {
    return (uint64_t{v.high} << 32) | v.low;
}

constexpr void from_native(U64 &v, uint64_t n) {
    v.high = static_cast<uint32_t>(n >> 32);
    v.low = static_cast<uint32_t>(n);
}

// Two's complement negation: complement both halves and add one.
U64 negated(const U64 &v) {
    U64 out = {~v.high, ~v.low};
    u64AddU32(&out, 1);
    return out;
}

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

extern "C" {

void zeroU64(U64 *value) noexcept {
    if (value)
        value->high = value->low = 0;
}

int u64IsZero(const U64 *value) noexcept {
    return value && value->high == 0 && value->low == 0 ? 1 : 0;
}

void u64AddU32(U64 *value, uint32_t n) noexcept {
    if (!value)
        return;
    uint32_t before = value->low;
    value->low += n;
    if (value->low < before)
        ++value->high;
}

void u64AddU16(U64 *value, uint16_t n) noexcept {
    u64AddU32(value, n);
}

void u64Add(U64 *total, const U64 *addend) noexcept {
    if (!total || !addend)
        return;
    from_native(*total, to_native(*total) + to_native(*addend));
}

void u64Subtract(const U64 *a, const U64 *b, U64 *result) noexcept {
    if (!a || !b || !result)
        return;
    // The borrow goes from the low half into the high half.
    uint32_t high = a->high - b->high - (a->low < b->low ? 1u : 0u);
    result->low = a->low - b->low;
    result->high = high;
}

void u64AddDifference(U64 *total, const U64 *new_sample, const U64 *old_sample) noexcept {
    if (!total || !new_sample || !old_sample)
        return;
    U64 step;
    u64Subtract(new_sample, old_sample, &step);
    u64Add(total, &step);
}

void u64MultiplyBy10(const U64 *value, U64 *product) noexcept {
    if (!value || !product)
        return;
    from_native(*product, to_native(*value) * 10u);
}

void u64DivideBy10(const U64 *value, U64 *quotient, uint32_t *remainder) noexcept {
    if (!value)
        return;
    uint64_t n = to_native(*value);
    if (remainder)
        *remainder = static_cast<uint32_t>(n % 10u);
    if (quotient)
        from_native(*quotient, n / 10u);
}

void printU64(char *buffer, const U64 *value) noexcept {
    if (!buffer)
        return;
    if (!value) {
        buffer[0] = '\0';
        return;
    }
    char work[VARLUNE_U64_TEXT_SIZE];
    size_t pos = sizeof work - 1;
    work[pos] = '\0';
    U64 rest = *value;
    // 2^64 - 1 has 20 digits, so the loop ends before the work area does.
    for (int step = 0; step < VARLUNE_U64_TEXT_SIZE && pos > 0; ++step) {
        uint32_t digit = 0;
        u64DivideBy10(&rest, &rest, &digit);
        work[--pos] = static_cast<char>('0' + digit);
        if (u64IsZero(&rest))
            break;
    }
    std::memcpy(buffer, work + pos, sizeof work - pos);
}

void printI64(char *buffer, const U64 *value) noexcept {
    if (!buffer || !value || !(value->high & 0x80000000u)) {
        printU64(buffer, value);
        return;
    }
    // The smallest value negates to itself, 2^63, and so prints its own
    // magnitude.
    U64 magnitude = negated(*value);
    buffer[0] = '-';
    printU64(buffer + 1, &magnitude);
}

int parseU64(U64 *value, const char *text) noexcept {
    if (!value)
        return 0;
    zeroU64(value);
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    int digits = 0;
    for (; is_ascii_digit(*text); ++text, ++digits) {
        U64 times_ten;
        u64MultiplyBy10(value, &times_ten);
        *value = times_ten;
        u64AddU16(value, static_cast<uint16_t>(*text - '0'));
    }
    if (negative)
        *value = negated(*value);
    return digits > 0 ? 1 : 0;
}

int varlune_c64_check_wrap(const U64 *old_sample, U64 *new_sample, int adjust) noexcept {
    if (!old_sample || !new_sample)
        return -1;
    VARLUNE_DEBUGMSGTL("9:c64:check_wrap",
                       "check wrap 0x%0" PRIx32 ".0x%0" PRIx32 " 0x%0" PRIx32 ".0x%0" PRIx32 "\n",
                       old_sample->high, old_sample->low, new_sample->high, new_sample->low);
    if (new_sample->high == old_sample->high) {
        if (new_sample->low >= old_sample->low) {
            VARLUNE_DEBUGMSGTL("9:c64:check_wrap", "no wrap\n");
            return VARLUNE_C64_NO_WRAP;
        }
        // A 32-bit counter went past its top: give the new reading the
        // carry it lost, so that the subtraction that follows comes out right.
        if (adjust)
            ++new_sample->high;
        VARLUNE_DEBUGMSGTL("c64:check_wrap", "32 bit wrap\n");
        return VARLUNE_C64_WRAP32;
    }
    if (new_sample->high == old_sample->high + 1u) {
        VARLUNE_DEBUGMSGTL("c64:check_wrap", "64 bit wrap\n");
        return VARLUNE_C64_WRAP64;
    }
    return -2;
}

int varlune_c64_check32_and_update(U64 *total, U64 *new_val, const U64 *old_sample,
                                   int *check_flag) noexcept {
    if (!total || !new_val || !old_sample)
        return -1;
    int wrap = VARLUNE_C64_NO_WRAP;
    if (!check_flag || *check_flag) {
        wrap = varlune_c64_check_wrap(old_sample, new_val, 1);
        if (wrap < 0) {
            VARLUNE_DEBUGMSGTL("c64", "32 bit check failed\n");
            return -1;
        }
    }

    u64AddDifference(total, new_val, old_sample);

    if (wrap == VARLUNE_C64_WRAP32) {
        // Back to a 32-bit reading, as the next sample will be one.
        varlune_assert(1 == new_val->high);
        new_val->high = 0;
    } else if (wrap == VARLUNE_C64_WRAP64) {
        // Real 64-bit readings: the total tracks the counter itself, and once
        // that is seen the 32-bit compensation is switched off.
        if (total->high != new_val->high || total->low != new_val->low) {
            VARLUNE_DEBUGMSGTL("c64", "looks like a 64bit wrap, but prev!=new\n");
            return -2;
        }
        if (check_flag)
            *check_flag = 0;
    }
    return 0;
}

} // extern "C"
