/*
 * 64-bit counters as two 32-bit halves: arithmetic, decimal text and the
 * running total kept from counter samples that may wrap at 32 bits.
 */
#ifndef VARLUNE_INT64_H
#define VARLUNE_INT64_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* high * 2^32 + low; as a signed value, the two's complement of the 64 bits. */
struct counter64 {
    uint32_t high;
    uint32_t low;
};
typedef struct counter64 U64;

/* Text sizes including the terminator: 20 digits, and a sign for printI64. */
#define VARLUNE_U64_TEXT_SIZE 21
#define VARLUNE_I64_TEXT_SIZE 22

VARLUNE_EXPORT void zeroU64(U64 *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int u64IsZero(const U64 *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64AddU32(U64 *value, uint32_t n) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64AddU16(U64 *value, uint16_t n) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64Add(U64 *total, const U64 *addend) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64Subtract(const U64 *a, const U64 *b, U64 *result) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64AddDifference(U64 *total, const U64 *new_sample,
                                     const U64 *old_sample) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64MultiplyBy10(const U64 *value, U64 *product) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void u64DivideBy10(const U64 *value, U64 *quotient,
                                  uint32_t *remainder) VARLUNE_NOEXCEPT;

/* buffer: VARLUNE_U64_TEXT_SIZE characters for printU64, VARLUNE_I64_TEXT_SIZE
 * for printI64. */
VARLUNE_EXPORT void printU64(char *buffer, const U64 *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void printI64(char *buffer, const U64 *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int parseU64(U64 *value, const char *text) VARLUNE_NOEXCEPT;

/* Results of varlune_c64_check_wrap. */
#define VARLUNE_C64_NO_WRAP 0
#define VARLUNE_C64_WRAP32 32
#define VARLUNE_C64_WRAP64 64

VARLUNE_EXPORT int varlune_c64_check_wrap(const U64 *old_sample, U64 *new_sample,
                                          int adjust) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_c64_check32_and_update(U64 *total, U64 *new_sample,
                                                  const U64 *old_sample,
                                                  int *check_flag) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
