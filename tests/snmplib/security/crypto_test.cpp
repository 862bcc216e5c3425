// The crypto interface: key lengths by protocol, the keyed hash and MAC check
// that USM signs with, the digest of the key tools, random octets, and the
// privacy calls that this build refuses.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "security/octets.h"
#include "test_support.h"

namespace {

using sectest::bytes;
using sectest::to_hex;

// The ten sub-identifiers of the HMAC-MD5 protocol with one more behind them. It tells calls that
// compare only the first ten from those that insist on a length of ten.
const oid md5_proto_long[11] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2, 0};

// RFC 2202 case 1, whose 16-octet key suits HMAC-MD5.
const bytes case1_key(16, 0x0b);
const bytes case1_data = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
// The full HMAC as 32 hex digits. Two digits make an octet, so the first 24 are the 12 octets of a
// shortened MAC.
const char case1_hmac[] = "9294727a3638bb1c13f48ef8158bfc9d";

TEST(CryptoProtocols, ExportedIdentifiers) {
    struct {
        const oid *proto;
        oid last_two[2];
    } const cases[] = {
        {usmNoAuthProtocol, {1, 1}},       {usmHMACMD5AuthProtocol, {1, 2}},
        {usmHMACSHA1AuthProtocol, {1, 3}}, {usmNoPrivProtocol, {2, 1}},
        {usmDESPrivProtocol, {2, 2}},      {usmAESPrivProtocol, {2, 4}},
    };
    // The eight sub-identifiers that all six protocols share; positions 8 and 9 then tell the
    // family, 1 for authentication and 2 for privacy, and the member.
    const oid prefix[8] = {1, 3, 6, 1, 6, 3, 10, 1};
    for (const auto &c : cases) {
        EXPECT_EQ(std::memcmp(c.proto, prefix, sizeof prefix), 0);
        EXPECT_EQ(c.proto[8], c.last_two[0]);
        EXPECT_EQ(c.proto[9], c.last_two[1]);
    }
    // Compares addresses, not contents: both names must lead to the same array.
    EXPECT_EQ(usmAES128PrivProtocol, usmAESPrivProtocol);
}

// The result is the key length in octets, or -1 for anything that is not a signing protocol. A
// length above ten is accepted, one below ten is not, and a null protocol is refused without being
// read.
TEST(CryptoKeyLength, ByProtocol) {
    struct {
        const char *what;
        const oid *proto;
        size_t len;
        int expected;
    } const cases[] = {
        {"HMAC-MD5", usmHMACMD5AuthProtocol, 10, 16},
        {"HMAC-SHA1", usmHMACSHA1AuthProtocol, 10, 20},
        {"no authentication", usmNoAuthProtocol, 10, -1},
        {"a privacy protocol", usmDESPrivProtocol, 10, -1},
        {"compared on the first ten only", md5_proto_long, 11, 16},
        {"too short to be a protocol", usmHMACMD5AuthProtocol, 9, -1},
        {"none", nullptr, 10, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sc_key_length(c.proto, c.len), c.expected) << c.what;
}

TEST(CryptoKeyedHash, Md5SignsWithTheFirstOctetsOfTheHmac) {
    u_char mac[40];
    // The fill makes a write past the requested length visible: the octet right behind the MAC
    // must still be 0xee.
    std::memset(mac, 0xee, sizeof mac);
    // The length goes both ways: it says how many octets are wanted and comes back as the number
    // written.
    size_t mac_len = 12;
    ASSERT_EQ(sc_keyed_hash(usmHMACMD5AuthProtocol, 10, case1_key.data(), case1_key.size(),
                            case1_data.data(), case1_data.size(), mac, &mac_len),
              SNMPERR_SUCCESS);
    EXPECT_EQ(mac_len, 12u);
    EXPECT_EQ(to_hex(mac, 12), std::string(case1_hmac, 24));
    EXPECT_EQ(mac[12], 0xee);

    // More than the key length asked: lowered to 16.
    mac_len = sizeof mac;
    ASSERT_EQ(sc_keyed_hash(usmHMACMD5AuthProtocol, 10, case1_key.data(), case1_key.size(),
                            case1_data.data(), case1_data.size(), mac, &mac_len),
              SNMPERR_SUCCESS);
    EXPECT_EQ(mac_len, 16u);
    EXPECT_EQ(to_hex(mac, 16), case1_hmac);
    EXPECT_EQ(mac[16], 0xee);
}

// The two keys fail in different ways. Twenty octets is the length that sc_key_length gives for
// SHA1, and the call ends with the general error; sixteen is too short for it and gets the same
// code as a short MD5 key.
TEST(CryptoKeyedHash, Sha1IsKnownButCannotSign) {
    const bytes key20(20, 0x0b);
    u_char mac[20];
    size_t mac_len = 12;
    EXPECT_EQ(sc_keyed_hash(usmHMACSHA1AuthProtocol, 10, key20.data(), key20.size(),
                            case1_data.data(), case1_data.size(), mac, &mac_len),
              SNMPERR_GENERR);
    mac_len = 12;
    EXPECT_EQ(sc_keyed_hash(usmHMACSHA1AuthProtocol, 10, case1_key.data(), case1_key.size(),
                            case1_data.data(), case1_data.size(), mac, &mac_len),
              SNMPERR_SC_GENERAL_FAILURE);
}

// Each row spoils one argument of a call that otherwise works, so the code returned belongs to
// that argument. Missing, empty or short input gives -38; a key that is too long and a protocol
// that does not sign give -1.
TEST(CryptoKeyedHash, RefusedArguments) {
    const bytes key = case1_key;
    const bytes long_key(17, 0x0b);
    const bytes &msg = case1_data;
    u_char mac[16];
    // Rows point at these shared variables, which the call may change, so start_len is written
    // back before every call.
    size_t twelve = 12, zero = 0;
    struct {
        const char *what;
        const oid *proto;
        size_t proto_len;
        const u_char *key;
        size_t key_len;
        const u_char *msg;
        size_t msg_len;
        u_char *mac;
        size_t *mac_len;
        size_t start_len;
        int expected;
    } const cases[] = {
        {"no protocol", nullptr, 10, key.data(), 16, msg.data(), msg.size(), mac, &twelve, 12, -38},
        {"protocol of 9", usmHMACMD5AuthProtocol, 9, key.data(), 16, msg.data(), msg.size(), mac,
         &twelve, 12, -38},
        {"protocol of 11", md5_proto_long, 11, key.data(), 16, msg.data(), msg.size(), mac, &twelve,
         12, -38},
        {"no key", usmHMACMD5AuthProtocol, 10, nullptr, 16, msg.data(), msg.size(), mac, &twelve,
         12, -38},
        {"empty key", usmHMACMD5AuthProtocol, 10, key.data(), 0, msg.data(), msg.size(), mac,
         &twelve, 12, -38},
        {"key shorter than 16", usmHMACMD5AuthProtocol, 10, key.data(), 15, msg.data(), msg.size(),
         mac, &twelve, 12, -38},
        {"key longer than 16", usmHMACMD5AuthProtocol, 10, long_key.data(), 17, msg.data(),
         msg.size(), mac, &twelve, 12, -1},
        {"no message", usmHMACMD5AuthProtocol, 10, key.data(), 16, nullptr, 8, mac, &twelve, 12,
         -38},
        {"empty message", usmHMACMD5AuthProtocol, 10, key.data(), 16, msg.data(), 0, mac, &twelve,
         12, -38},
        {"no output", usmHMACMD5AuthProtocol, 10, key.data(), 16, msg.data(), msg.size(), nullptr,
         &twelve, 12, -38},
        {"no output length", usmHMACMD5AuthProtocol, 10, key.data(), 16, msg.data(), msg.size(),
         mac, nullptr, 12, -38},
        {"output length 0", usmHMACMD5AuthProtocol, 10, key.data(), 16, msg.data(), msg.size(), mac,
         &zero, 0, -38},
        {"no authentication protocol", usmNoAuthProtocol, 10, key.data(), 16, msg.data(),
         msg.size(), mac, &twelve, 12, -1},
    };
    for (const auto &c : cases) {
        // One row passes no length pointer at all, and there is nothing to reset for it.
        if (c.mac_len)
            *c.mac_len = c.start_len;
        EXPECT_EQ(sc_keyed_hash(c.proto, c.proto_len, c.key, c.key_len, c.msg, c.msg_len, c.mac,
                                c.mac_len),
                  c.expected)
            << c.what;
    }
}

// Signs a fixed message once for each test, so that a case can alter one part and know that the
// rest still matches. Signing and checking use the same key, case1_key.
class CryptoVerifyMac : public ::testing::Test {
  protected:
    void SetUp() override {
        // Forty octets with the values 0 to 39. The message must not be shorter than the 12-octet
        // MAC, or the check refuses it whatever the MAC says.
        message.assign(40, 0);
        for (size_t i = 0; i < message.size(); ++i)
            message[i] = static_cast<u_char>(i);
        // Has to come after the loop, since the MAC covers the message as it is at this moment.
        mac = sign(message);
    }

    // A failed hash is reported but does not stop the test, and the vector returned then still has
    // 12 octets.
    bytes sign(const bytes &msg) const {
        bytes out(12);
        size_t len = out.size();
        EXPECT_EQ(sc_keyed_hash(usmHMACMD5AuthProtocol, 10, case1_key.data(), case1_key.size(),
                                msg.data(), msg.size(), out.data(), &len),
                  SNMPERR_SUCCESS);
        return out;
    }

    // Leaves protocol, message and MAC to the caller and fixes the key; a case that needs another
    // key calls sc_verify_mac directly.
    int verify(const oid *proto, size_t proto_len, const bytes &msg, const u_char *m,
               size_t m_len) const {
        return sc_verify_mac(proto, proto_len, case1_key.data(), case1_key.size(), msg.data(),
                             msg.size(), m, m_len);
    }

    bytes message;
    bytes mac;
};

TEST_F(CryptoVerifyMac, AcceptsTheMacItSigned) {
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, message, mac.data(), mac.size()), 0);
}

TEST_F(CryptoVerifyMac, RejectsAnyChangedOctet) {
    // Flips the lowest bit of one octet at a time, so a comparison that skipped any of the twelve
    // would let one of these through.
    for (size_t i = 0; i < mac.size(); ++i) {
        bytes bad = mac;
        bad[i] ^= 0x01;
        EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, message, bad.data(), bad.size()), -38)
            << "octet " << i;
    }
    bytes changed = message;
    // The highest bit of the last octet, index 39 of 40, which shows that the hash reaches the end
    // of the message.
    changed[39] ^= 0x80;
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, changed, mac.data(), mac.size()), -38);
}

TEST_F(CryptoVerifyMac, RejectsWrongShapes) {
    // Its first 12 octets are correct, so length alone can be the reason for the refusal.
    bytes long_mac = mac;
    long_mac.push_back(0);
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, message, mac.data(), 11), -38);
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, message, long_mac.data(), 13), -38);
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 9, message, mac.data(), 12), -38);
    // The eleven sub-identifiers are refused here although sc_key_length accepts them.
    EXPECT_EQ(verify(md5_proto_long, 11, message, mac.data(), 12), -38);
    EXPECT_EQ(verify(nullptr, 10, message, mac.data(), 12), -38);
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, message, nullptr, 12), -38);
    EXPECT_EQ(sc_verify_mac(usmHMACMD5AuthProtocol, 10, case1_key.data(), 0, message.data(),
                            message.size(), mac.data(), 12),
              -38);

    // A correct MAC over a message shorter than the MAC is still refused.
    const bytes short_msg(8, 0x42);
    // Signing succeeds for eight octets, so the lower limit on the message belongs to the check
    // and not to the hash.
    const bytes short_mac = sign(short_msg);
    EXPECT_EQ(verify(usmHMACMD5AuthProtocol, 10, short_msg, short_mac.data(), 12), -38);
}

TEST_F(CryptoVerifyMac, Sha1VerifiesNothing) {
    const bytes key20(20, 0x0b);
    // A key of the length SHA1 wants, so the refusal is not due to a short key; the call after it
    // uses the 16-octet one and fails alike.
    EXPECT_EQ(sc_verify_mac(usmHMACSHA1AuthProtocol, 10, key20.data(), key20.size(), message.data(),
                            message.size(), mac.data(), mac.size()),
              -38);
    EXPECT_EQ(verify(usmHMACSHA1AuthProtocol, 10, message, mac.data(), mac.size()), -38);
}

// The length is the room on entry and the digest size on success, while a failed call leaves it
// alone: 15 stays 15. The SHA1 identifier asks for 20 octets of room, yet what it yields is the
// 16-octet MD5 digest, which is why every success is held against the same text.
TEST(CryptoDigest, Md5AndTheSha1Identifier) {
    const bytes abc = {'a', 'b', 'c'};
    const std::string md5_abc = "900150983cd24fb0d6963f7d28e17f72";
    struct {
        const char *what;
        const oid *proto;
        size_t out_len;
        int expected;
        size_t reported;
    } const cases[] = {
        {"MD5 into 16", usmHMACMD5AuthProtocol, 16, 0, 16},
        {"MD5 into 64", usmHMACMD5AuthProtocol, 64, 0, 16},
        {"MD5 into 15", usmHMACMD5AuthProtocol, 15, -1, 15},
        {"SHA1 into 16", usmHMACSHA1AuthProtocol, 16, -1, 16},
        {"SHA1 into 20", usmHMACSHA1AuthProtocol, 20, 0, 16},
        {"no authentication", usmNoAuthProtocol, 16, -1, 16},
    };
    for (const auto &c : cases) {
        u_char out[64] = {};
        size_t out_len = c.out_len;
        EXPECT_EQ(sc_digest(c.proto, 10, abc.data(), abc.size(), out, &out_len), c.expected)
            << c.what;
        EXPECT_EQ(out_len, c.reported) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(to_hex(out, 16), md5_abc) << c.what;
        }
    }

    u_char out[16];
    size_t out_len = sizeof out;
    // A message of length 0 is refused like a null one, so the digest of empty input cannot be had
    // from this call.
    EXPECT_EQ(sc_digest(usmHMACMD5AuthProtocol, 10, abc.data(), 0, out, &out_len), -1);
    EXPECT_EQ(sc_digest(usmHMACMD5AuthProtocol, 10, nullptr, 3, out, &out_len), -1);
    EXPECT_EQ(sc_digest(usmHMACMD5AuthProtocol, 10, abc.data(), 3, nullptr, &out_len), -1);
    EXPECT_EQ(sc_digest(usmHMACMD5AuthProtocol, 10, abc.data(), 3, out, nullptr), -1);
    EXPECT_EQ(sc_digest(nullptr, 10, abc.data(), 3, out, &out_len), -1);
}

// Two draws are compared with each other and with zeros, since random octets have no expected
// value. The odd size of 33 also covers a length that is no multiple of a word.
TEST(CryptoRandom, FillsTheBufferAndKeepsTheLength) {
    EXPECT_EQ(sc_init(), 0);
    u_char a[33] = {}, b[33] = {};
    size_t a_len = sizeof a, b_len = sizeof b;
    ASSERT_EQ(sc_random(a, &a_len), 0);
    ASSERT_EQ(sc_random(b, &b_len), 0);
    EXPECT_EQ(a_len, sizeof a);
    EXPECT_EQ(b_len, sizeof b);
    // 264 random bits twice alike, or all zero, would mean no generator.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    const u_char zeros[33] = {};
    EXPECT_NE(std::memcmp(a, zeros, sizeof a), 0);

    // Asking for no octets is a success that writes nothing, unlike a null buffer or a null
    // length, which are errors.
    u_char untouched = 0x5a;
    size_t zero = 0;
    EXPECT_EQ(sc_random(&untouched, &zero), 0);
    EXPECT_EQ(untouched, 0x5a);
    EXPECT_EQ(zero, 0u);

    size_t four = 4;
    EXPECT_EQ(sc_random(nullptr, &four), SNMPERR_GENERR);
    EXPECT_EQ(sc_random(a, nullptr), SNMPERR_GENERR);
}

TEST(CryptoPrivacy, EncryptionAndDecryptionAreRefused) {
    // Key, vector and text are all present and filled, so the refusal cannot be put down to
    // missing input.
    const bytes key(16, 1), iv(8, 2), text(32, 3);
    u_char out[64];
    for (const oid *proto : {usmDESPrivProtocol, usmAESPrivProtocol, usmNoPrivProtocol}) {
        size_t out_len = sizeof out;
        {
            // Descriptor 2 is captured for the encryption call alone; the block ends the capture
            // before decryption runs, of which only the result is checked.
            vltest::CaptureFd err(2);
            EXPECT_EQ(sc_encrypt_message(proto, 10, key.data(), key.size(), iv.data(), iv.size(),
                                         text.data(), text.size(), out, &out_len),
                      SNMPERR_SC_GENERAL_FAILURE);
            EXPECT_NE(err.text().find("Encryption support not enabled.\n"), std::string::npos);
        }
        out_len = sizeof out;
        EXPECT_EQ(sc_decrypt_message(proto, 10, key.data(), key.size(), iv.data(), iv.size(),
                                     text.data(), text.size(), out, &out_len),
                  SNMPERR_SC_GENERAL_FAILURE);
    }
    // The same code with nothing but null and zero, so the refusal does not depend on the
    // arguments, and null ones do not crash it.
    EXPECT_EQ(sc_encrypt_message(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr),
              SNMPERR_SC_GENERAL_FAILURE);
    EXPECT_EQ(sc_decrypt_message(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr),
              SNMPERR_SC_GENERAL_FAILURE);
}

// With the "scapi" token on, each privacy call says why it failed, after
// the trace line of its source file.
TEST(CryptoPrivacy, DebugLinesUnderScapi) {
    // The tokens choose which debug lines appear, but nothing is printed until debugging itself is
    // switched on by the next call.
    debug_register_tokens("scapi,trace");
    snmp_set_do_debugging(1);
    u_char out[8];
    size_t out_len = sizeof out;
    // Declared outside the block because the capture ends with it, while the text is needed for
    // the checks afterwards.
    std::string text;
    {
        vltest::CaptureFd err(2);
        sc_encrypt_message(usmDESPrivProtocol, 10, nullptr, 0, nullptr, 0, nullptr, 0, out,
                           &out_len);
        sc_decrypt_message(usmDESPrivProtocol, 10, nullptr, 0, nullptr, 0, nullptr, 0, out,
                           &out_len);
        text = err.text();
    }
    // Switched off before the checks, so that a failing one cannot leave debug output on for later
    // tests.
    snmp_set_do_debugging(0);
    EXPECT_NE(text.find("scapi: Encrypt function not defined.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("scapi: Decryption function not defined.\n"), std::string::npos) << text;
    // The name of the source file comes from the trace line, which needs the second token.
    EXPECT_NE(text.find("crypto.cpp"), std::string::npos) << text;
}

} // namespace
