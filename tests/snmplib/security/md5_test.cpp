// MD5 fed in bits and HMAC-MD5, checked against the published test values
// and against the feeding rules callers depend on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/crypto.h>

#include "security/octets.h"

namespace {

using sectest::bytes;
using sectest::from_hex;
using sectest::from_text;
using sectest::to_hex;

// Runs the library's MD5 through its one-shot call, its context calls and its HMAC, comparing
// results as hex text. digest_hex produces that text from a whole message, state_hex from a
// context that MDbegin has set up and MDupdate has fed. A context takes full blocks of 512 bits
// until a shorter piece closes it, and MDbegin must run again before it can take another message.
// reference_hmac rebuilds HMAC from MDdigest alone, so RFC cases whose keys MDhmac refuses still
// exercise the digest layer.
std::string digest_hex(const bytes &message) {
    u_char out[VARLUNE_MD5_DIGEST_LEN] = {};
    // EXPECT rather than ASSERT: a fatal googletest assertion returns without a value, which a
    // function returning a string cannot do. The zeroed buffer gives a failed digest a defined
    // text to compare.
    EXPECT_EQ(MDdigest(message.data(), message.size(), out, sizeof out), 0);
    return to_hex(out, sizeof out);
}

// The state words of a context, as MDresult gives them.
std::string state_hex(const md5_context &ctx) {
    // The buffer is not preset, so the text is right only if MDresult fills all 16 octets. Reading
    // leaves the state as it is: FinishedAndOversizedCalls reads one finished context twice and
    // expects equal text.
    u_char out[VARLUNE_MD5_DIGEST_LEN];
    MDresult(&ctx, out, sizeof out);
    return to_hex(out, sizeof out);
}

// A fixed message whose prefixes exercise every block boundary.
bytes pattern(size_t len) {
    bytes out(len);
    // The cast keeps the low 8 bits: index 36 gives 253, index 37 gives 260, stored as 4. Since 7
    // is odd, no value repeats within 256 octets, so a block read twice or out of order changes
    // the digest.
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<u_char>(i * 7 + 1);
    return out;
}

TEST(Md5Digest, Rfc1321TestSuite) {
    struct {
        const char *message;
        const char *digest;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digest_hex(from_text(c.message)), c.digest) << '"' << c.message << '"';
}

// 55 octets leave room for the counter in the last block, 56 do not; 64 and
// 128 end on a block boundary and need a block of pad and counter alone.
TEST(Md5Digest, BlockBoundaries) {
    // One pad octet and an 8-octet counter follow the message: 119 + 9 = 128 fills two blocks
    // exactly, 120 + 9 = 129 spills into a third. These rows repeat the 55/56 limit after a full
    // block has gone before.
    struct {
        size_t len;
        const char *digest;
    } const cases[] = {
        {55, "8c3eb046bcdb1f0ffe75fdbaf890cf13"},  {56, "d5e0fa3122448ddd3d843a9c5ed9e839"},
        {63, "1dd0d6ddeb881b118518c2881555f34b"},  {64, "7b412e00d38c31b0845a4f502d39d5e3"},
        {65, "ba03b626aceb7b09c86c2d544afe1dce"},  {119, "dac58560b386c3d5b29ebbdec5197e10"},
        {120, "6818845a0494b5fade3155f6a8e47b15"}, {128, "912f49566518d1b4c883f811d86ddecc"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(digest_hex(pattern(c.len)), c.digest) << c.len << " octets";
        // The words are read straight from the message, wherever it starts.
        bytes shifted(c.len + 3);
        const bytes message = pattern(c.len);
        // Offset 3 is odd, so the copy cannot start on a word boundary when the vector's own
        // storage does. The digest must match the one taken from the unshifted message.
        std::copy(message.begin(), message.end(), shifted.begin() + 3);
        u_char out[VARLUNE_MD5_DIGEST_LEN];
        ASSERT_EQ(MDdigest(shifted.data() + 3, c.len, out, sizeof out), 0);
        EXPECT_EQ(to_hex(out, sizeof out), c.digest) << c.len << " octets at offset 3";
    }
}

// A final chunk that ends inside an octet keeps that octet's high-order
// bits; 447 to 511 bits put the pad into byte 55 or later.
TEST(Md5Update, FinalPieceOfAnyBitLength) {
    const bytes data = from_hex("4420823cfde6f1c26b30f90ec7dd01e4887534a20f0b0d04c36ed80e71e0fd77"
                                "b07670eb940bd5335f973daad8619b91ffc911f57cced458bbbf2ce03753c9bd");
    // 447 bits are 55 octets and 7 bits: the pad bit takes the last bit of byte 55 and the 64-bit
    // counter completes the block. At 448 bits the sum 448 + 1 + 64 = 513 needs a second block. At
    // 511 the pad bit is the last bit of the first block.
    struct {
        bytes message;
        unsigned int bits;
        const char *digest;
    } const cases[] = {
        {{0x80}, 1, "7e663710ae2348bf0deaca2c79311eae"},
        {{0xb0}, 5, "579c8c6066551841e887c09c4842cd6a"},
        {{0xab, 0xc0}, 12, "1ea05052a3615b67a8d9a5fd2126e863"},
        // Bits below the chunk's length are ignored, set or not.
        {{0xab, 0xcf}, 12, "1ea05052a3615b67a8d9a5fd2126e863"},
        {data, 447, "3192041943a4da6fc91d99e0095dde47"},
        {data, 448, "f225e64e93b1153db444f61b2f36ed85"},
        {data, 449, "a8bd3db87d5663bc4ce4d73f5ffd54ef"},
        {data, 511, "ec724f91afb46c4d33d27e9e46b8713b"},
    };
    for (const auto &c : cases) {
        md5_context ctx;
        MDbegin(&ctx);
        // A piece shorter than 512 bits closes the computation, so pad and counter are already
        // worked into the state words read next.
        ASSERT_EQ(MDupdate(&ctx, c.message.data(), c.bits), 0);
        EXPECT_EQ(state_hex(ctx), c.digest) << c.bits << " bits";
        EXPECT_EQ(ctx.done, 1u);
    }
}

TEST(Md5Update, BlocksThenFinalPieceMatchDigest) {
    // 200 octets are three blocks of 64 and a rest of 8. The full blocks must leave done at 0; the
    // 64-bit rest sets the end of the message.
    const bytes message = pattern(200);
    md5_context ctx;
    MDbegin(&ctx);
    ASSERT_EQ(MDupdate(&ctx, message.data(), 512), 0);
    ASSERT_EQ(MDupdate(&ctx, message.data() + 64, 512), 0);
    ASSERT_EQ(MDupdate(&ctx, message.data() + 128, 512), 0);
    EXPECT_EQ(ctx.done, 0u);
    ASSERT_EQ(MDupdate(&ctx, message.data() + 192, 64), 0);
    EXPECT_EQ(state_hex(ctx), digest_hex(message));
    // The bit counter: 200 octets = 1600 bits, least significant octet first.
    const u_char counter[8] = {0x40, 0x06, 0, 0, 0, 0, 0, 0};
    // 1600 is 0x0640, hence 0x40 before 0x06. The counter holds message bits only; pad octets are
    // not added to it.
    EXPECT_EQ(std::memcmp(ctx.count, counter, sizeof counter), 0);
}

TEST(Md5Update, FinishedAndOversizedCalls) {
    // 65 octets are 520 bits, so even the 513-bit request below has real data behind it.
    const bytes message = pattern(65);
    md5_context ctx;
    MDbegin(&ctx);
    ASSERT_EQ(MDupdate(&ctx, message.data(), 24), 0);
    const std::string finished = state_hex(ctx);

    // The 24-bit piece closed the context, so further data is refused, whether a short piece or a
    // full block. A call with 0 bits is accepted and must leave the finished state untouched.
    EXPECT_EQ(MDupdate(&ctx, message.data(), 8), -1);
    EXPECT_EQ(MDupdate(&ctx, message.data(), 512), -1);
    EXPECT_EQ(MDupdate(&ctx, message.data(), 0), 0);
    EXPECT_EQ(state_hex(ctx), finished);

    MDbegin(&ctx);
    // More than one block per call gives -2, distinct from the -1 for a closed context, and does
    // not mark the context as done.
    EXPECT_EQ(MDupdate(&ctx, message.data(), 513), -2);
    EXPECT_EQ(ctx.done, 0u);
    // A fresh start forgets the failed computation.
    MDbegin(&ctx);
    ASSERT_EQ(MDupdate(&ctx, message.data(), 24), 0);
    EXPECT_EQ(state_hex(ctx), finished);
}

TEST(Md5Update, MissingContextOrData) {
    md5_context ctx;
    MDbegin(&ctx);
    EXPECT_EQ(MDupdate(nullptr, nullptr, 0), -1);
    // The refused call must not disturb the context, because the 0-bit call after it still has to
    // yield the digest of the empty message. On a fresh context 0 bits close the computation; on a
    // finished one they change nothing.
    EXPECT_EQ(MDupdate(&ctx, nullptr, 8), -1);
    EXPECT_EQ(MDupdate(&ctx, nullptr, 0), 0); // the empty message
    EXPECT_EQ(state_hex(ctx), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MDbegin(nullptr), nullptr);
}

TEST(Md5Result, WritesAtMostTheRequestedOctets) {
    const bytes abc = from_text("abc");
    // The lengths cover nothing, a cut digest, the exact size and more than MD5 has. A request for
    // 40 still writes 16 octets, so the 0xee filling must survive from index 16 on.
    for (size_t want : {0u, 5u, 16u, 40u}) {
        u_char out[40];
        std::memset(out, 0xee, sizeof out);
        ASSERT_EQ(MDdigest(abc.data(), abc.size(), out, want), 0);
        size_t written = want < 16 ? want : 16;
        EXPECT_EQ(to_hex(out, written),
                  std::string("900150983cd24fb0d6963f7d28e17f72", 2 * written));
        for (size_t i = written; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xee) << "octet " << i << " of " << want;
    }
}

// HMAC-MD5 as RFC 2104 defines it, built on the streaming layer for keys
// of any length: the reference for the RFC 2202 cases whose keys MDhmac
// does not take.
std::string reference_hmac(const bytes &key_in, const bytes &data) {
    bytes key = key_in;
    // Only a key longer than the 64-octet block is hashed, to 16 octets; a key of exactly 64 is
    // used as it is. The hash goes through a separate buffer because MDdigest is still reading the
    // key.
    if (key.size() > VARLUNE_MD5_BLOCK_LEN) {
        u_char hashed[VARLUNE_MD5_DIGEST_LEN];
        EXPECT_EQ(MDdigest(key.data(), key.size(), hashed, sizeof hashed), 0);
        key.assign(hashed, hashed + sizeof hashed);
    }
    // Padding comes after the hashing, so each key ends at 64 octets: an 80-octet key goes to 16
    // and then to 64, "Jefe" from 4 to 64.
    key.resize(VARLUNE_MD5_BLOCK_LEN, 0);
    bytes inner_msg(key), outer_msg(key);
    for (size_t i = 0; i < key.size(); ++i) {
        inner_msg[i] ^= 0x36;
        outer_msg[i] ^= 0x5c;
    }
    inner_msg.insert(inner_msg.end(), data.begin(), data.end());
    u_char inner[VARLUNE_MD5_DIGEST_LEN];
    EXPECT_EQ(MDdigest(inner_msg.data(), inner_msg.size(), inner, sizeof inner), 0);
    // The outer message is the 64-octet masked key followed by the 16-octet inner digest, 80
    // octets in all, whatever the data's length.
    outer_msg.insert(outer_msg.end(), inner, inner + sizeof inner);
    return digest_hex(outer_msg);
}

struct Rfc2202Case {
    bytes key;
    bytes data;
    const char *digest;
};

std::vector<Rfc2202Case> rfc2202_cases() {
    bytes case4_key;
    // The key is the octets 0x01 to 0x19, 25 in all, which is neither MDhmac's key length nor
    // longer than a block.
    for (int i = 1; i <= 25; ++i)
        case4_key.push_back(static_cast<u_char>(i));
    return {
        {bytes(16, 0x0b), from_text("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {from_text("Jefe"), from_text("what do ya want for nothing?"),
         "750c783e6ab0b503eaa86e310a5db738"},
        {bytes(16, 0xaa), bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {case4_key, bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
        {bytes(16, 0x0c), from_text("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        {bytes(80, 0xaa), from_text("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {bytes(80, 0xaa),
         from_text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
}

// Cases 1, 3 and 5 have 16-octet keys: MDhmac must reproduce them. The
// other four are refused by MDhmac and reproduced by the RFC 2104
// construction over the same MD5 layer.
TEST(Md5Hmac, Rfc2202Cases) {
    int number = 0;
    for (const auto &c : rfc2202_cases()) {
        ++number;
        SCOPED_TRACE("RFC 2202 HMAC-MD5 case " + std::to_string(number));
        EXPECT_EQ(reference_hmac(c.key, c.data), c.digest);

        // Zeroed so that a refusal can be checked for leaving the output alone: 16 untouched
        // octets read as 32 zeros.
        u_char out[VARLUNE_MD5_DIGEST_LEN] = {};
        int rc = MDhmac(c.data.data(), c.data.size(), out, sizeof out, c.key.data(), c.key.size());
        if (c.key.size() == VARLUNE_HMAC_MD5_KEY_LEN) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(to_hex(out, sizeof out), c.digest);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(to_hex(out, sizeof out), std::string(32, '0'));
        }
    }
}

TEST(Md5Hmac, TruncatedOutput) {
    // RFC 2202 case 5 lists HMAC-MD5-96 as well.
    const bytes key(16, 0x0c);
    const bytes data = from_text("Test With Truncation");
    u_char out[16];
    std::memset(out, 0xee, sizeof out);
    ASSERT_EQ(MDhmac(data.data(), data.size(), out, 12, key.data(), key.size()), 0);
    EXPECT_EQ(to_hex(out, 12), "56461ef2342edc00f9bab995");
    // The octet just past the 12 requested keeps its filling, so truncation happens while writing
    // and not afterwards.
    EXPECT_EQ(out[12], 0xee);
}

TEST(Md5Hmac, RefusesBadArguments) {
    const bytes key(16, 0x0b);
    const bytes data = from_text("Hi There");
    u_char out[16];
    // Each row spoils one argument of a call that case 1 above accepts, so a -1 can be put down to
    // that argument. Empty data is refused here, although MDdigest takes it as the empty message.
    struct {
        const char *what;
        const u_char *data;
        size_t len;
        u_char *out;
        size_t out_len;
        const u_char *key;
        size_t key_len;
    } const cases[] = {
        {"key of 15", data.data(), data.size(), out, 16, key.data(), 15},
        {"key of 17", data.data(), data.size(), out, 16, key.data(), 17},
        {"no key", data.data(), data.size(), out, 16, nullptr, 16},
        {"no data", nullptr, data.size(), out, 16, key.data(), 16},
        {"empty data", data.data(), 0, out, 16, key.data(), 16},
        {"no output", data.data(), data.size(), nullptr, 16, key.data(), 16},
        {"empty output", data.data(), data.size(), out, 0, key.data(), 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MDhmac(c.data, c.len, c.out, c.out_len, c.key, c.key_len), -1) << c.what;
}

TEST(Md5Digest, RefusesMissingBuffers) {
    u_char out[16];
    // A null pointer is refused when the length says there are 3 octets to read; with length 0 the
    // same pointer is accepted further down.
    EXPECT_EQ(MDdigest(nullptr, 3, out, sizeof out), -1);
    const bytes abc = from_text("abc");
    EXPECT_EQ(MDdigest(abc.data(), abc.size(), nullptr, 16), -1);
    // No data at all is the empty message.
    ASSERT_EQ(MDdigest(nullptr, 0, out, sizeof out), 0);
    EXPECT_EQ(to_hex(out, sizeof out), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
