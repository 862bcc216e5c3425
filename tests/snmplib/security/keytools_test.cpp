// The USM key tools: pass phrase to Ku, localisation to Kul, and the
// KeyChange encoding and decoding, against RFC 3414's vectors and against an
// independent computation of the KeyChange formula.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <gtest/gtest.h>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/keytools.h>
#include <varlune/snmp_errors.h>

#include "security/keytools_internal.h"
#include "security/octets.h"
#include "test_support.h"

namespace {

using sectest::bytes;
using sectest::from_hex;
using sectest::from_text;
using sectest::to_hex;

constexpr size_t proto_len = VARLUNE_USM_PROTO_OID_LEN;

// RFC 3414 A.3.1.
const char maplesyrup_ku[] = "9faf3283884e92834ebc9847d8edd963";
const char maplesyrup_kul[] = "526f5eed9fcce26f8964c2930787d82b";
const bytes rfc_engine_id = from_hex("000000000000000000000002");

// Returns the key in hex, or "failed", which cannot be mistaken for a key because it contains
// letters that are not hex digits. The length passed in is the buffer's room and comes back as the
// key's length.
std::string ku_of(const std::string &phrase, const oid *proto = usmHMACMD5AuthProtocol) {
    bytes key(VARLUNE_USM_KU_BUFFER_LEN, 0);
    size_t len = key.size();
    const bytes p = from_text(phrase);
    if (generate_Ku(proto, proto_len, p.data(), p.size(), key.data(), &len) != SNMPERR_SUCCESS)
        return "failed";
    return to_hex(key.data(), len);
}

// A random source whose output the test chooses.
bytes fixed_random;
// Hands out the start of fixed_random, so a test must fill that before it encodes. Asking for more
// octets than it holds is an error and leaves the buffer alone.
int fixed_random_source(u_char *buf, size_t *len) {
    if (*len > fixed_random.size())
        return SNMPERR_GENERR;
    std::memcpy(buf, fixed_random.data(), *len);
    return SNMPERR_SUCCESS;
}
int failing_random_source(u_char *, size_t *) {
    return SNMPERR_GENERR;
}
// Reports success but lowers the length by one. An encoder that looked at the return code alone
// would accept an incomplete random component.
int short_random_source(u_char *buf, size_t *len) {
    std::memset(buf, 0x5a, *len);
    *len -= 1;
    return SNMPERR_SUCCESS;
}

class KeyChange : public ::testing::Test {
  protected:
    // The random source is global state. Passing null drops the test's own source, so
    // RealRandomComponentDiffersAndStillDecodes does not inherit fixed octets from an earlier
    // test.
    void TearDown() override { varlune_keytools_set_random(nullptr); }
};

TEST(GenerateKu, Rfc3414PasswordToKeyAndLocalisation) {
    // The Ku must match before it is used, as the localisation below takes the expected value as
    // input. A wrong Kul then points at generate_kul itself.
    ASSERT_EQ(ku_of("maplesyrup"), maplesyrup_ku);
    const bytes ku = from_hex(maplesyrup_ku);

    bytes kul(VARLUNE_USM_KU_BUFFER_LEN, 0);
    size_t kul_len = kul.size();
    ASSERT_EQ(generate_kul(usmHMACMD5AuthProtocol, proto_len, rfc_engine_id.data(),
                           rfc_engine_id.size(), ku.data(), ku.size(), kul.data(), &kul_len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(kul_len, 16u);
    EXPECT_EQ(to_hex(kul.data(), kul_len), maplesyrup_kul);
}

TEST(GenerateKu, PassPhraseLengths) {
    {
        // Descriptor 2 is stderr. The inner block ends the capture before the next phrase is
        // tried, so later messages go to the real stderr again.
        vltest::CaptureFd err(2);
        EXPECT_EQ(ku_of("seven!!"), "failed");
        EXPECT_NE(err.text().find("Error: passphrase chosen is below the length requirements "
                                  "of the USM (min=8).\n"),
                  std::string::npos);
        EXPECT_NE(std::string(snmp_api_errstring(SNMPERR_GENERR))
                      .find("The supplied password length is too short."),
                  std::string::npos);
    }
    // Seven octets are refused above and eight accepted here, which pins the minimum from both
    // sides.
    EXPECT_NE(ku_of("eight!!!"), "failed");

    // Only the first 1048576 octets count: a phrase that repeats "abcdefgh"
    // that far and then goes on gives the key of "abcdefgh" itself.
    std::string longer;
    // Eight divides 1048576 evenly, so the loop stops at exactly 131072 copies and the text
    // appended next begins right after the last octet that counts.
    while (longer.size() < VARLUNE_USM_PASSPHRASE_EXPANSION)
        longer += "abcdefgh";
    longer += "something else";
    EXPECT_EQ(ku_of(longer), ku_of("abcdefgh"));
}

// The phrase is laid out for whole blocks at a time: short phrases as a
// window into a repeated copy, long ones in place with a copy where a block
// wraps to the phrase's start. Each must hash exactly the phrase repeated
// over 1 MiB, as written out here octet by octet.
TEST(GenerateKu, EveryPhraseLengthHashesThePhraseRepeated) {
    // The lengths lie on, just below and just above multiples of MD5's 64-octet block, where the
    // layout changes or a block wraps. Most do not divide 1 MiB: 4099 fits 255 times and leaves
    // 3331 octets, so the last repetition is cut short.
    for (size_t len : {8u, 10u, 31u, 63u, 64u, 65u, 100u, 127u, 128u, 129u, 1000u, 4099u}) {
        std::string phrase;
        // Yields printable characters from '!' to 'z'. Stepping by 7 modulo 90 repeats a character
        // only after 90 positions, so a window taken at a wrong offset changes the digest. Adding
        // len gives each length a different start.
        for (size_t i = 0; i < len; ++i)
            phrase += static_cast<char>('!' + (i * 7 + len) % 90);
        // The reference side builds the whole megabyte and hashes it in one call, sharing none of
        // generate_Ku's block handling.
        bytes expansion(VARLUNE_USM_PASSPHRASE_EXPANSION);
        for (size_t i = 0; i < expansion.size(); ++i)
            expansion[i] = static_cast<u_char>(phrase[i % len]);
        u_char digest[VARLUNE_MD5_DIGEST_LEN];
        ASSERT_EQ(MDdigest(expansion.data(), expansion.size(), digest, sizeof digest), 0);
        EXPECT_EQ(ku_of(phrase), to_hex(digest, sizeof digest)) << len << " octets";
    }
}

TEST(GenerateKu, Refusals) {
    const bytes phrase = from_text("maplesyrup");
    struct Case {
        const char *what;
        const oid *proto;
        size_t proto_len;
        const u_char *phrase;
        // Passed as the length on input. It may be smaller than the real buffer, so a write beyond
        // the claimed room is caught by comparison and does not corrupt memory.
        size_t key_room;
        int expected;
    } const cases[] = {
        {"no protocol", nullptr, proto_len, phrase.data(), 32, SNMPERR_GENERR},
        {"protocol OID of 9", usmHMACMD5AuthProtocol, 9, phrase.data(), 32, SNMPERR_GENERR},
        {"no pass phrase", usmHMACMD5AuthProtocol, proto_len, nullptr, 32, SNMPERR_GENERR},
        {"no key room", usmHMACMD5AuthProtocol, proto_len, phrase.data(), 0, SNMPERR_GENERR},
        {"unknown protocol", usmNoAuthProtocol, proto_len, phrase.data(), 32, SNMPERR_GENERR},
        // The key must fit the caller's buffer: 16 octets for MD5, 20 for SHA1.
        {"MD5 key in 15 octets", usmHMACMD5AuthProtocol, proto_len, phrase.data(), 15,
         SNMPERR_GENERR},
        {"SHA1 key in 16 octets", usmHMACSHA1AuthProtocol, proto_len, phrase.data(), 16,
         SNMPERR_GENERR},
        {"MD5 key in 16 octets", usmHMACMD5AuthProtocol, proto_len, phrase.data(), 16,
         SNMPERR_SUCCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes key(40, 0xee);
        size_t len = c.key_room;
        EXPECT_EQ(generate_Ku(c.proto, c.proto_len, c.phrase, phrase.size(), key.data(), &len),
                  c.expected);
        // A refusal must leave both the length and all 40 octets as they were. On success the
        // octet right after the 16-octet key must still hold 0xee.
        if (c.expected != SNMPERR_SUCCESS) {
            EXPECT_EQ(len, c.key_room);
            EXPECT_EQ(key, bytes(40, 0xee)) << "output touched on failure";
        } else {
            EXPECT_EQ(to_hex(key.data(), len), maplesyrup_ku);
            EXPECT_EQ(key[16], 0xee) << "wrote past the key";
        }
    }
    // A null length pointer is refused, not read.
    u_char key[32];
    // With no length there is no known room for the key, so the call has to give up before it
    // writes anything.
    EXPECT_EQ(
        generate_Ku(usmHMACMD5AuthProtocol, proto_len, phrase.data(), phrase.size(), key, nullptr),
        SNMPERR_GENERR);
}

TEST(GenerateKu, Sha1KeyIsTwentyOctetsWithTheMd5Digest) {
    EXPECT_EQ(ku_of("maplesyrup", usmHMACSHA1AuthProtocol),
              std::string(maplesyrup_ku) + "00000000");
}

// Pins the accepted engine ID range at 5 to 32 octets by testing 4, 5, 32 and 33. The Ku and the
// output room are each tried one octet short of MD5's 16.
TEST(GenerateKul, LengthsAndEngineIdBounds) {
    const bytes ku = from_hex(maplesyrup_ku);
    const bytes eid32(32, 0x42);
    const bytes eid33(33, 0x42);
    const bytes eid5 = from_hex("8000000001");
    const bytes eid4 = from_hex("80000000");
    struct Case {
        const char *what;
        const oid *proto;
        size_t proto_len;
        const bytes *engine_id;
        size_t ku_len;
        size_t out_room;
        int expected;
    } const cases[] = {
        {"RFC engine ID", usmHMACMD5AuthProtocol, proto_len, &rfc_engine_id, 16, 16, 0},
        {"output of 15", usmHMACMD5AuthProtocol, proto_len, &rfc_engine_id, 16, 15, -1},
        {"Ku of 15", usmHMACMD5AuthProtocol, proto_len, &rfc_engine_id, 15, 16, -1},
        {"output room 0", usmHMACMD5AuthProtocol, proto_len, &rfc_engine_id, 16, 0, -1},
        {"protocol OID of 11", usmHMACMD5AuthProtocol, 11, &rfc_engine_id, 16, 16, -1},
        {"unknown protocol", usmDESPrivProtocol, proto_len, &rfc_engine_id, 16, 16, -1},
        {"engine ID of 5", usmHMACMD5AuthProtocol, proto_len, &eid5, 16, 16, 0},
        {"engine ID of 32", usmHMACMD5AuthProtocol, proto_len, &eid32, 16, 16, 0},
        {"engine ID of 4", usmHMACMD5AuthProtocol, proto_len, &eid4, 16, 16, -1},
        {"engine ID of 33", usmHMACMD5AuthProtocol, proto_len, &eid33, 16, 16, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is larger than any room claimed in the table, and the 0xee fill shows whether
        // octets beyond the 16-octet key, or any octets at all on a refusal, were written.
        bytes out(32, 0xee);
        size_t len = c.out_room;
        EXPECT_EQ(generate_kul(c.proto, c.proto_len, c.engine_id->data(), c.engine_id->size(),
                               ku.data(), c.ku_len, out.data(), &len),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(len, 16u);
            EXPECT_EQ(out[16], 0xee);
        } else {
            EXPECT_EQ(len, c.out_room);
            EXPECT_EQ(out, bytes(32, 0xee)) << "output touched on failure";
        }
    }
    // A huge engine ID length never reaches the working buffer.
    const bytes big(8192, 1);
    bytes out(16);
    size_t len = out.size();
    EXPECT_EQ(generate_kul(usmHMACMD5AuthProtocol, proto_len, big.data(), big.size(), ku.data(),
                           ku.size(), out.data(), &len),
              SNMPERR_GENERR);
}

// Independent side: the KeyChange formula of RFC 3414 section 5 computed
// with Python's hashlib from the Kul values of RFC 3414 A.3.1 ("maplesyrup")
// and of "newsyrup" for the same engine ID, random component a0..af.
TEST_F(KeyChange, ReproducesAnIndependentlyComputedValue) {
    // A KeyChange value is the random component followed by a delta, where the delta is MD5(old
    // key, random) XOR new key. For the first delta octet, 0x92 from the digest XOR 0x87 from the
    // new key gives 0x15, the octet that follows af in the expected string.
    const bytes old_key = from_hex(maplesyrup_kul);
    const bytes new_key = from_hex("87021d7bd9d101ba05ea6e3bf9d9bd4a");
    fixed_random = from_hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    varlune_keytools_set_random(fixed_random_source);

    // The room offered is twice what is needed, so the length has to come back reduced to 32: 16
    // octets of random component and 16 of delta.
    bytes value(64, 0xee);
    size_t len = value.size();
    ASSERT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, old_key.data(), old_key.size(),
                       new_key.data(), new_key.size(), value.data(), &len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(len, 32u);
    EXPECT_EQ(to_hex(value.data(), len),
              "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf15cb0f772d83caa608e3a5f10795bd18");

    // Decoding reads the random component from the front of the value, so it needs the old key but
    // no random source. It hashes the two again and undoes the XOR.
    bytes decoded(32, 0);
    size_t decoded_len = decoded.size();
    ASSERT_EQ(decode_keychange(usmHMACMD5AuthProtocol, proto_len, old_key.data(), old_key.size(),
                               value.data(), len, decoded.data(), &decoded_len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(decoded_len, 16u);
    EXPECT_EQ(to_hex(decoded.data(), decoded_len), to_hex(new_key.data(), new_key.size()));
}

// Runs Debian's Python with pysnmp's own key functions and hashlib, and
// returns what it prints, or "" when that interpreter or pysnmp is missing.
std::string run_python(const std::string &program) {
#ifdef _WIN32
    (void)program;
    return "";
#else
    // The directory object has to live until pclose has returned, because the interpreter reads
    // the script from it.
    vltest::TempDir dir;
    const std::string script = dir.write("kc.py", program);
    // Error output is dropped so that a failed import does not clutter the test log; the exit
    // status still reports it.
    const std::string command = "/usr/bin/python3 " + script + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    // The output counts only if the process exited normally with status 0. Anything printed before
    // a failure is thrown away, and the caller sees the same empty string as for a missing
    // interpreter.
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return out;
#endif
}

TEST_F(KeyChange, AgreesWithPysnmpAndHashlibOnFreshKeys) {
#ifdef _WIN32
    GTEST_SKIP() << "runs Debian's /usr/bin/python3 with pysnmp, a Linux program";
#endif
    // Checked first so that a machine without the interpreter skips the test before any keys are
    // made. A missing pysnmp shows up later, as empty output from run_python.
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";

    // Fresh octets every run: engine ID, random component; keys from two
    // pass phrases, localised by us and by pysnmp.
    bytes engine_id(12), random(16);
    size_t n = engine_id.size();
    ASSERT_EQ(sc_random(engine_id.data(), &n), SNMPERR_SUCCESS);
    // The length is passed by pointer and may have been changed by the first call, so it is set
    // again for the second buffer.
    n = random.size();
    ASSERT_EQ(sc_random(random.data(), &n), SNMPERR_SUCCESS);
    // Overwrites one random octet, so 11 of the 12 differ from run to run.
    engine_id[0] = 0x80;

    // Goes from phrase to Ku to Kul for this run's engine ID. It uses EXPECT_EQ because a fatal
    // ASSERT_EQ returns without a value, which does not compile in a lambda that returns bytes.
    auto kul_of = [&](const std::string &phrase) {
        const bytes ku = from_hex(ku_of(phrase));
        bytes kul(16);
        size_t len = kul.size();
        EXPECT_EQ(generate_kul(usmHMACMD5AuthProtocol, proto_len, engine_id.data(),
                               engine_id.size(), ku.data(), ku.size(), kul.data(), &len),
                  SNMPERR_SUCCESS);
        return kul;
    };
    const bytes old_key = kul_of("old pass phrase");
    const bytes new_key = kul_of("new pass phrase");

    // The engine ID and random component are written into the script as hex, so both sides work on
    // identical input. The script prints its two localised keys and the KeyChange value on one
    // line, separated by spaces.
    const std::string program =
        "import hashlib, sys\n"
        "from pyasn1.type import univ\n"
        "from pysnmp.proto.secmod.rfc3414 import localkey\n"
        "eid = bytes.fromhex('" +
        to_hex(engine_id.data(), engine_id.size()) +
        "')\n"
        "rnd = bytes.fromhex('" +
        to_hex(random.data(), random.size()) +
        "')\n"
        "def kul(p):\n"
        "    ku = localkey.hashPassphraseMD5(p)\n"
        "    return localkey.localizeKeyMD5(ku, univ.OctetString(eid)).asOctets()\n"
        "old, new = kul(b'old pass phrase'), kul(b'new pass phrase')\n"
        "delta = bytes(a ^ b for a, b in zip(hashlib.md5(old + rnd).digest(), new))\n"
        "print(old.hex(), new.hex(), (rnd + delta).hex())\n";
    const std::string out = run_python(program);
    if (out.empty())
        GTEST_SKIP() << "pysnmp not available to /usr/bin/python3";

    // The encoder must draw the same random component that the script received, or the two values
    // could not match.
    fixed_random = random;
    varlune_keytools_set_random(fixed_random_source);
    bytes value(32);
    size_t len = value.size();
    ASSERT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, old_key.data(), old_key.size(),
                       new_key.data(), new_key.size(), value.data(), &len),
              SNMPERR_SUCCESS);
    // One comparison covers both localised keys and the encoded value. The newline at the end is
    // the one that Python's print adds.
    EXPECT_EQ(out, to_hex(old_key.data(), 16) + " " + to_hex(new_key.data(), 16) + " " +
                       to_hex(value.data(), len) + "\n");
}

TEST_F(KeyChange, RealRandomComponentDiffersAndStillDecodes) {
    const bytes old_key = from_hex(maplesyrup_kul);
    const bytes new_key(16, 0x33);
    bytes first(32), second(32);
    size_t first_len = first.size(), second_len = second.size();
    ASSERT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, old_key.data(), 16, new_key.data(), 16,
                       first.data(), &first_len),
              SNMPERR_SUCCESS);
    ASSERT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, old_key.data(), 16, new_key.data(), 16,
                       second.data(), &second_len),
              SNMPERR_SUCCESS);
    // Compares the first 16 octets, the random component itself. The delta is left out because it
    // would differ merely as a consequence.
    EXPECT_NE(to_hex(first.data(), 16), to_hex(second.data(), 16));
    // The two values differ, yet each carries its own random component and so must lead back to
    // the same new key.
    for (const bytes *value : {&first, &second}) {
        bytes decoded(16);
        size_t decoded_len = decoded.size();
        ASSERT_EQ(decode_keychange(usmHMACMD5AuthProtocol, proto_len, old_key.data(), 16,
                                   value->data(), 32, decoded.data(), &decoded_len),
                  SNMPERR_SUCCESS);
        EXPECT_EQ(decoded, new_key);
    }
}

TEST_F(KeyChange, EncodeRefusalsLeaveAZeroFilledOutput) {
    const bytes key16(16, 0x11), key15(15, 0x22);
    // Holds more octets than any row asks for, so fixed_random_source itself does not fail and the
    // refusal comes from what the row describes.
    fixed_random = bytes(32, 0x77);
    struct Case {
        const char *what;
        const oid *proto;
        size_t proto_len;
        const bytes *old_key;
        const bytes *new_key;
        // Unlike generate_Ku, which leaves its output alone on failure, the encoder must clear the
        // whole room it was given and nothing beyond it.
        size_t out_room;
        varlune_keychange_random_fn *random;
    } const cases[] = {
        {"keys of different lengths", usmHMACMD5AuthProtocol, proto_len, &key16, &key15, 32,
         fixed_random_source},
        {"output of 31 for 16-octet keys", usmHMACMD5AuthProtocol, proto_len, &key16, &key16, 31,
         fixed_random_source},
        {"protocol OID of 9", usmHMACMD5AuthProtocol, 9, &key16, &key16, 32, fixed_random_source},
        {"unknown protocol", usmNoAuthProtocol, proto_len, &key16, &key16, 32, fixed_random_source},
        {"random source fails", usmHMACMD5AuthProtocol, proto_len, &key16, &key16, 32,
         failing_random_source},
        {"random source delivers too few", usmHMACMD5AuthProtocol, proto_len, &key16, &key16, 32,
         short_random_source},
        // SHA1's 20-octet digest room is not there after a 16-octet key.
        {"SHA1 with 16-octet keys", usmHMACSHA1AuthProtocol, proto_len, &key16, &key16, 32,
         fixed_random_source},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        varlune_keytools_set_random(c.random);
        bytes out(40, 0xee);
        size_t len = c.out_room;
        EXPECT_EQ(lathmoor(c.proto, c.proto_len, c.old_key->data(), c.old_key->size(),
                           c.new_key->data(), c.new_key->size(), out.data(), &len),
                  SNMPERR_GENERR);
        // For the row with room 31, octets 0 to 30 must be zero and octets 31 to 39 must still be
        // 0xee.
        bytes expected(40, 0xee);
        std::fill(expected.begin(), expected.begin() + static_cast<long>(c.out_room), 0);
        EXPECT_EQ(to_hex(out.data(), out.size()), to_hex(expected.data(), expected.size()));
    }
    // Without an output nothing can be written at all.
    size_t len = 32;
    EXPECT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, key16.data(), 16, key16.data(), 16,
                       nullptr, &len),
              SNMPERR_GENERR);
    // Here the buffer exists but its room is unknown, so the call is expected to fail and the
    // contents of out are not examined.
    u_char out[32];
    EXPECT_EQ(lathmoor(usmHMACMD5AuthProtocol, proto_len, key16.data(), 16, key16.data(), 16, out,
                       nullptr),
              SNMPERR_GENERR);
}

TEST_F(KeyChange, DecodeRefusals) {
    const bytes old_key(16, 0x11);
    // Longer than any length in the table, so even the 33-octet row describes memory that exists.
    const bytes value(40, 0x22);
    // A value must be exactly twice the old key's length, so 31 and 33 are refused around the
    // valid 32. The area wiped is the smaller of the old key's length and the room: 16 octets when
    // 32 are offered, 15 when 15 are.
    struct Case {
        const char *what;
        size_t value_len;
        size_t new_room;
        size_t wiped; // octets of the new-key buffer that must be zero
    } const cases[] = {
        {"value of 31", 31, 32, 16},
        {"value of 33", 33, 32, 16},
        {"new-key buffer smaller than the old key", 32, 15, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes out(32, 0xee);
        size_t len = c.new_room;
        EXPECT_EQ(decode_keychange(usmHMACMD5AuthProtocol, proto_len, old_key.data(), 16,
                                   value.data(), c.value_len, out.data(), &len),
                  SNMPERR_GENERR);
        bytes expected(32, 0xee);
        std::fill(expected.begin(), expected.begin() + static_cast<long>(c.wiped), 0);
        EXPECT_EQ(to_hex(out.data(), out.size()), to_hex(expected.data(), expected.size()));
    }
    // The remaining refusals use a value and buffer of the right size, leaving the short protocol
    // OID or the null length pointer as the sole reason to fail.
    bytes out(16);
    size_t len = out.size();
    EXPECT_EQ(decode_keychange(usmHMACMD5AuthProtocol, 9, old_key.data(), 16, value.data(), 32,
                               out.data(), &len),
              SNMPERR_GENERR);
    EXPECT_EQ(decode_keychange(usmHMACMD5AuthProtocol, proto_len, old_key.data(), 16, value.data(),
                               32, out.data(), nullptr),
              SNMPERR_GENERR);
}

// Keys far longer than the digest: every octet of the value is read within
// bounds and the decoded key has the old key's length.
TEST_F(KeyChange, DecodeOfALongKeyStaysInBounds) {
    const size_t n = 5000;
    const bytes old_key(n, 0x11);
    // The first 5000 octets stand for the random component and the next 5000 for the delta,
    // against a digest of just 16 octets.
    bytes value(2 * n, 0x22);
    bytes out(n);
    size_t len = out.size();
    ASSERT_EQ(decode_keychange(usmHMACMD5AuthProtocol, proto_len, old_key.data(), n, value.data(),
                               value.size(), out.data(), &len),
              SNMPERR_SUCCESS);
    EXPECT_EQ(len, n);
    // Past the 16-octet digest the delta comes through unchanged.
    EXPECT_EQ(out[n - 1], 0x22);
}

TEST(KeyTools, SecretsStayOutOfDebugOutput) {
    snmp_set_do_debugging(1);
    debug_register_tokens("all");
    // Debugging is on for all tokens and the capture is running before the first key is derived,
    // so everything printed by the four operations ends up in the text.
    vltest::CaptureFd err(2);
    const std::string ku = ku_of("maplesyrup");
    const bytes ku_bytes = from_hex(ku);
    bytes kul(16);
    size_t kul_len = kul.size();
    generate_kul(usmHMACMD5AuthProtocol, proto_len, rfc_engine_id.data(), rfc_engine_id.size(),
                 ku_bytes.data(), ku_bytes.size(), kul.data(), &kul_len);
    bytes value(32);
    size_t len = value.size();
    // The Kul serves as the old key and the Ku as the new one, so both known secrets pass through
    // the encoder and then through the decoder. Return codes are not checked here, since the test
    // is about what gets printed.
    lathmoor(usmHMACMD5AuthProtocol, proto_len, kul.data(), 16, ku_bytes.data(), 16, value.data(),
             &len);
    bytes decoded(16);
    size_t decoded_len = decoded.size();
    decode_keychange(usmHMACMD5AuthProtocol, proto_len, kul.data(), 16, value.data(), 32,
                     decoded.data(), &decoded_len);
    const std::string text = err.text();
    // Debugging is a process-wide setting, so it is switched off again before the checks and does
    // not spill into later tests.
    snmp_set_do_debugging(0);
    EXPECT_EQ(text.find("maplesyrup"), std::string::npos);
    EXPECT_EQ(text.find(ku), std::string::npos);
    EXPECT_EQ(text.find(maplesyrup_kul), std::string::npos);
    // The checks above look for the keys as unbroken lower-case hex. These two look for the first
    // four octets of the Ku and the Kul as a spaced upper-case dump would show them.
    EXPECT_EQ(text.find("9F AF 32 83"), std::string::npos);
    EXPECT_EQ(text.find("52 6F 5E ED"), std::string::npos);
}

} // namespace
