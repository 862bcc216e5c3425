// MD5 (RFC 1321) fed in units of bits, and the HMAC-MD5 keyed hash (RFC 2104)
// that signs and verifies USM messages.
#include <bit>
#include <cstdint>
#include <cstring>

#include <varlune/crypto.h>

#include "security/crypto_internal.h"

namespace {

constexpr uint32_t md5_start[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
constexpr size_t counter_offset = VARLUNE_MD5_BLOCK_LEN - 8; // where the bit count goes

// The round functions, each split into what can be added to a before b of
// this step is known (`early`) and what needs it (`late`): F as a selection
// in three operations; G's two halves select disjoint bits, so adding them
// is or-ing them and the half without b goes first.
struct F {
    static uint32_t early(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t late(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
};
struct G {
    static uint32_t early(uint32_t, uint32_t y, uint32_t z) { return y & ~z; }
    static uint32_t late(uint32_t x, uint32_t, uint32_t z) { return x & z; }
};
struct H {
    static uint32_t early(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t late(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
};
struct I {
    static uint32_t early(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t late(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
};

// The word and the constant do not wait for the previous step either.
template <typename Fn>
inline void step(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
    a += x + t + Fn::early(b, c, d);
    a += Fn::late(b, c, d);
    a = b + std::rotl(a, s);
}

// One little-endian word of the block, read as a word rather than octet by
// octet; a big-endian host swaps it.
inline uint32_t word_at(const u_char *block, int i) {
    uint32_t w;
    std::memcpy(&w, block + 4 * i, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    return w;
}

// The block transform over sixteen little-endian words. The words are read
// where each step needs them: nothing of the block is copied.
void transform(uint32_t state[4], const u_char *block) {
    struct words {
        const u_char *block;
        uint32_t operator[](int i) const { return word_at(block, i); }
    } const x{block};
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    step<F>(a, b, c, d, x[0], 7, 0xd76aa478u);
    step<F>(d, a, b, c, x[1], 12, 0xe8c7b756u);
    step<F>(c, d, a, b, x[2], 17, 0x242070dbu);
    step<F>(b, c, d, a, x[3], 22, 0xc1bdceeeu);
    step<F>(a, b, c, d, x[4], 7, 0xf57c0fafu);
    step<F>(d, a, b, c, x[5], 12, 0x4787c62au);
    step<F>(c, d, a, b, x[6], 17, 0xa8304613u);
    step<F>(b, c, d, a, x[7], 22, 0xfd469501u);
    step<F>(a, b, c, d, x[8], 7, 0x698098d8u);
    step<F>(d, a, b, c, x[9], 12, 0x8b44f7afu);
    step<F>(c, d, a, b, x[10], 17, 0xffff5bb1u);
    step<F>(b, c, d, a, x[11], 22, 0x895cd7beu);
    step<F>(a, b, c, d, x[12], 7, 0x6b901122u);
    step<F>(d, a, b, c, x[13], 12, 0xfd987193u);
    step<F>(c, d, a, b, x[14], 17, 0xa679438eu);
    step<F>(b, c, d, a, x[15], 22, 0x49b40821u);

    step<G>(a, b, c, d, x[1], 5, 0xf61e2562u);
    step<G>(d, a, b, c, x[6], 9, 0xc040b340u);
    step<G>(c, d, a, b, x[11], 14, 0x265e5a51u);
    step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aau);
    step<G>(a, b, c, d, x[5], 5, 0xd62f105du);
    step<G>(d, a, b, c, x[10], 9, 0x02441453u);
    step<G>(c, d, a, b, x[15], 14, 0xd8a1e681u);
    step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    step<G>(a, b, c, d, x[9], 5, 0x21e1cde6u);
    step<G>(d, a, b, c, x[14], 9, 0xc33707d6u);
    step<G>(c, d, a, b, x[3], 14, 0xf4d50d87u);
    step<G>(b, c, d, a, x[8], 20, 0x455a14edu);
    step<G>(a, b, c, d, x[13], 5, 0xa9e3e905u);
    step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8u);
    step<G>(c, d, a, b, x[7], 14, 0x676f02d9u);
    step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8au);

    step<H>(a, b, c, d, x[5], 4, 0xfffa3942u);
    step<H>(d, a, b, c, x[8], 11, 0x8771f681u);
    step<H>(c, d, a, b, x[11], 16, 0x6d9d6122u);
    step<H>(b, c, d, a, x[14], 23, 0xfde5380cu);
    step<H>(a, b, c, d, x[1], 4, 0xa4beea44u);
    step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9u);
    step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60u);
    step<H>(b, c, d, a, x[10], 23, 0xbebfbc70u);
    step<H>(a, b, c, d, x[13], 4, 0x289b7ec6u);
    step<H>(d, a, b, c, x[0], 11, 0xeaa127fau);
    step<H>(c, d, a, b, x[3], 16, 0xd4ef3085u);
    step<H>(b, c, d, a, x[6], 23, 0x04881d05u);
    step<H>(a, b, c, d, x[9], 4, 0xd9d4d039u);
    step<H>(d, a, b, c, x[12], 11, 0xe6db99e5u);
    step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8u);
    step<H>(b, c, d, a, x[2], 23, 0xc4ac5665u);

    step<I>(a, b, c, d, x[0], 6, 0xf4292244u);
    step<I>(d, a, b, c, x[7], 10, 0x432aff97u);
    step<I>(c, d, a, b, x[14], 15, 0xab9423a7u);
    step<I>(b, c, d, a, x[5], 21, 0xfc93a039u);
    step<I>(a, b, c, d, x[12], 6, 0x655b59c3u);
    step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92u);
    step<I>(c, d, a, b, x[10], 15, 0xffeff47du);
    step<I>(b, c, d, a, x[1], 21, 0x85845dd1u);
    step<I>(a, b, c, d, x[8], 6, 0x6fa87e4fu);
    step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    step<I>(c, d, a, b, x[6], 15, 0xa3014314u);
    step<I>(b, c, d, a, x[13], 21, 0x4e0811a1u);
    step<I>(a, b, c, d, x[4], 6, 0xf7537e82u);
    step<I>(d, a, b, c, x[11], 10, 0xbd3af235u);
    step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    step<I>(b, c, d, a, x[9], 21, 0xeb86d391u);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void add_bits(u_char count[8], uint64_t bits) {
    uint64_t n;
    std::memcpy(&n, count, sizeof n);
    if constexpr (std::endian::native == std::endian::big)
        n = __builtin_bswap64(n);
    n += bits;
    if constexpr (std::endian::native == std::endian::big)
        n = __builtin_bswap64(n);
    std::memcpy(count, &n, sizeof n);
}

// Feeds a whole message: every full block with 512 bits, the rest (possibly
// nothing) as the final chunk.
int feed_message(md5_context *ctx, const u_char *data, size_t len) {
    const size_t blocks = len / VARLUNE_MD5_BLOCK_LEN;
    const size_t done = blocks * VARLUNE_MD5_BLOCK_LEN;
    if (blocks > 0) {
        if (ctx->done)
            return -1;
        add_bits(ctx->count, uint64_t(done) * 8);
        for (size_t i = 0; i < blocks; ++i)
            transform(ctx->state, data + i * VARLUNE_MD5_BLOCK_LEN);
    }
    return MDupdate(ctx, data ? data + done : nullptr, static_cast<unsigned int>(8 * (len - done)));
}

} // namespace

void varlune_md5_block(md5_context *ctx, const u_char *block) noexcept {
    add_bits(ctx->count, VARLUNE_MD5_BLOCK_BITS);
    transform(ctx->state, block);
}

extern "C" {

md5_context *MDbegin(md5_context *ctx) noexcept {
    if (!ctx)
        return nullptr;
    std::memcpy(ctx->state, md5_start, sizeof ctx->state);
    std::memset(ctx->count, 0, sizeof ctx->count);
    ctx->done = 0;
    return ctx;
}

int MDupdate(md5_context *ctx, const u_char *data, unsigned int bits) noexcept {
    if (!ctx)
        return -1;
    if (ctx->done)
        return bits == 0 ? 0 : -1;
    if (bits > 0 && !data)
        return -1;

    // The running bit count is a 64-bit little-endian number.
    add_bits(ctx->count, bits);

    if (bits == VARLUNE_MD5_BLOCK_BITS) {
        transform(ctx->state, data);
        return 0;
    }
    if (bits > VARLUNE_MD5_BLOCK_BITS)
        return -2;

    // The final chunk: a partial octet keeps its high-order bits, the pad bit
    // follows them and the bits below are cleared.
    u_char block[VARLUNE_MD5_BLOCK_LEN] = {};
    size_t octets = (bits + 7) / 8;
    if (octets > 0)
        std::memcpy(block, data, octets);
    unsigned int byte = bits / 8;
    unsigned int mask = 1u << (7 - bits % 8);
    block[byte] = static_cast<u_char>((block[byte] | mask) & ~(mask - 1));
    if (byte >= counter_offset) {
        transform(ctx->state, block);
        std::memset(block, 0, counter_offset);
    }
    std::memcpy(block + counter_offset, ctx->count, sizeof ctx->count);
    transform(ctx->state, block);
    ctx->done = 1;
    varlune_secure_zero(block, sizeof block);
    return 0;
}

void MDresult(const md5_context *ctx, u_char *out, size_t out_len) noexcept {
    if (!ctx || !out)
        return;
    if (out_len > VARLUNE_MD5_DIGEST_LEN)
        out_len = VARLUNE_MD5_DIGEST_LEN;
    for (size_t i = 0; i < out_len; ++i)
        out[i] = static_cast<u_char>(ctx->state[i / 4] >> (8 * (i % 4)));
}

int MDdigest(const u_char *data, size_t len, u_char *out, size_t out_len) noexcept {
    if (!out || (len > 0 && !data))
        return -1;
    md5_context ctx;
    MDbegin(&ctx);
    int rc = feed_message(&ctx, data, len);
    if (rc == 0)
        MDresult(&ctx, out, out_len);
    varlune_secure_zero(&ctx, sizeof ctx);
    return rc;
}

int MDhmac(const u_char *data, size_t len, u_char *out, size_t out_len, const u_char *key,
           size_t key_len) noexcept {
    if (key_len != VARLUNE_HMAC_MD5_KEY_LEN || !key || !data || !out || len == 0 || out_len == 0)
        return -1;

    u_char ipad[VARLUNE_MD5_BLOCK_LEN] = {};
    u_char opad[VARLUNE_MD5_BLOCK_LEN] = {};
    u_char inner[VARLUNE_MD5_BLOCK_LEN] = {};
    std::memcpy(ipad, key, key_len);
    std::memcpy(opad, key, key_len);
    for (size_t i = 0; i < VARLUNE_MD5_BLOCK_LEN; ++i) {
        ipad[i] ^= 0x36;
        opad[i] ^= 0x5c;
    }

    md5_context ctx;
    MDbegin(&ctx);
    int rc = MDupdate(&ctx, ipad, VARLUNE_MD5_BLOCK_BITS);
    if (rc == 0)
        rc = feed_message(&ctx, data, len);
    if (rc == 0) {
        MDresult(&ctx, inner, VARLUNE_MD5_DIGEST_LEN);
        MDbegin(&ctx);
        rc = MDupdate(&ctx, opad, VARLUNE_MD5_BLOCK_BITS);
    }
    if (rc == 0)
        rc = MDupdate(&ctx, inner, 8 * VARLUNE_MD5_DIGEST_LEN);
    if (rc == 0)
        MDresult(&ctx, out, out_len);

    varlune_secure_zero(ipad, sizeof ipad);
    varlune_secure_zero(opad, sizeof opad);
    varlune_secure_zero(inner, sizeof inner);
    varlune_secure_zero(&ctx, sizeof ctx);
    return rc;
}

} // extern "C"
