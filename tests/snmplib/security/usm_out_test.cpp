// USM's outgoing side: state references (copies, and keys wiped before their
// memory goes), the BER size predictions behind the forward layout, the
// protocol/level rule, the DES salt, and both generators: their headers,
// their MAC (verified by recomputation and by our own receiving side), and
// every refusal, which must leave nothing sent and the state reference freed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/usm_test_support.h"

// Watches the library's free: the octets a watched block holds at the
// moment it is released. Everything else passes straight through.
namespace {
// One block to watch. The wrapper below compares addresses and, on the first match, copies len
// octets into seen. The fired flag makes a watch one-shot: an allocator may hand the same address
// out again, and a second release would otherwise overwrite the snapshot.
struct free_watch {
    const void *block = nullptr;
    size_t len = 0;
    std::vector<u_char> seen;
    bool fired = false;
};
// Global because the wrapper has the C signature of the free it replaces and so no way to be
// handed a context. A test fills it once its blocks exist and empties it afterwards; while it is
// empty, every release just passes through.
std::vector<free_watch> watches;
} // namespace

// The binary links with --wrap=varlune_free, so the library's calls land here.
extern "C" void __real_varlune_free(void *block);
extern "C" void __wrap_varlune_free(void *block) {
    // No early exit, so two watches on one block would both fire. The null test matters because a
    // default watch has a null block, which a release of null would otherwise match and then read
    // from.
    for (free_watch &w : watches)
        if (block != nullptr && block == w.block && !w.fired) {
            const auto *p = static_cast<const u_char *>(block);
            w.seen.assign(p, p + w.len);
            w.fired = true;
        }
    // Released last: the octets must be copied while the block is still allocated, since reading
    // them after this call would be a use after free.
    __real_varlune_free(block);
}

namespace {

using sectest::bytes;
using namespace usmtest;

// True for an empty vector as well, so a caller must first check that the watch fired; otherwise a
// block that was never released would count as wiped.
bool all_zero(const std::vector<u_char> &v) {
    return std::all_of(v.begin(), v.end(), [](u_char c) { return c == 0; });
}

// Fills the name, the engine ID, both protocols and both keys, whatever the level, so a test can
// spoil just the field it is about. The caller owns the result and must either free it or pass it
// to a generator, which consumes it on success and on failure.
usm_state_reference *full_reference(const bytes &engine_id, const bytes &auth_key, int32_t level) {
    auto *ref = static_cast<usm_state_reference *>(usm_state_reference_new());
    const std::string name = "md5user";
    const bytes priv_key(16, 0x5a);
    EXPECT_EQ(0,
              usm_state_set_name(ref, reinterpret_cast<const u_char *>(name.data()), name.size()));
    EXPECT_EQ(0, usm_state_set_engine_id(ref, engine_id.data(), engine_id.size()));
    EXPECT_EQ(0,
              usm_state_set_auth_protocol(ref, usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN));
    EXPECT_EQ(0, usm_state_set_auth_key(ref, auth_key.data(), auth_key.size()));
    EXPECT_EQ(0, usm_state_set_priv_protocol(ref, usmDESPrivProtocol, VARLUNE_USM_PROTO_OID_LEN));
    EXPECT_EQ(0, usm_state_set_priv_key(ref, priv_key.data(), priv_key.size()));
    EXPECT_EQ(0, usm_state_set_sec_level(ref, level));
    return ref;
}

TEST(UsmStateReference, CloneCopiesEveryFieldIntoItsOwnBlocks) {
    const bytes eid = engine_id_of("clone");
    const bytes key(16, 0x11);
    auto *ref = full_reference(eid, key, 2);
    void *out = nullptr;
    ASSERT_EQ(0, usm_clone_state_reference(ref, &out));
    auto *copy = static_cast<usm_state_reference *>(out);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(bytes(copy->usr_name, copy->usr_name + copy->usr_name_length),
              sectest::from_text("md5user"));
    EXPECT_EQ(bytes(copy->usr_engine_id, copy->usr_engine_id + copy->usr_engine_id_length), eid);
    EXPECT_EQ(bytes(copy->usr_auth_key, copy->usr_auth_key + copy->usr_auth_key_length), key);
    EXPECT_EQ(0, snmp_oid_compare(copy->usr_priv_protocol, copy->usr_priv_protocol_length,
                                  usmDESPrivProtocol, VARLUNE_USM_PROTO_OID_LEN));
    EXPECT_EQ(16u, copy->usr_priv_key_length);
    EXPECT_EQ(2, copy->usr_sec_level);
    // Equal contents are not enough: both records are freed below, and a block they shared would
    // be released twice.
    EXPECT_NE(ref->usr_auth_key, copy->usr_auth_key);
    EXPECT_NE(ref->usr_name, copy->usr_name);
    usm_free_state_reference(ref);
    usm_free_state_reference(copy);

    // An all-empty record clones to an all-empty record; null is refused.
    void *empty = usm_state_reference_new();
    // The clone must come back with null pointers and zero lengths, not with zero-length
    // allocations, or the comparison with a zeroed record would fail.
    ASSERT_EQ(0, usm_clone_state_reference(empty, &out));
    const usm_state_reference zero{};
    EXPECT_EQ(0, std::memcmp(&zero, out, sizeof zero));
    usm_free_state_reference(out);
    usm_free_state_reference(empty);
    // The variable still holds the address released above, so it is reset before the refusals,
    // which need not write to it.
    out = nullptr;
    EXPECT_EQ(-1, usm_clone_state_reference(nullptr, &out));
    void *fresh = usm_state_reference_new();
    EXPECT_EQ(-1, usm_clone_state_reference(fresh, nullptr));
    usm_free_state_reference(fresh);
    EXPECT_EQ(-1, usm_state_set_name(nullptr, nullptr, 0));
    // There is no result to check here: freeing null must simply return, and a crash would be the
    // failure.
    usm_free_state_reference(nullptr);
}

TEST(UsmStateReference, SetterWithoutSourceEmptiesTheField) {
    auto *ref = full_reference(engine_id_of("x"), bytes(16, 1), 1);
    // The length of 16 is passed on purpose. The stored length has to drop to 0 together with the
    // pointer, or a later reader would take 16 octets from null.
    EXPECT_EQ(0, usm_state_set_auth_key(ref, nullptr, 16));
    EXPECT_EQ(nullptr, ref->usr_auth_key);
    EXPECT_EQ(0u, ref->usr_auth_key_length);
    const u_char one = 1;
    // The opposite case: a real source with length 0 also empties the field.
    EXPECT_EQ(0, usm_state_set_name(ref, &one, 0));
    EXPECT_EQ(nullptr, ref->usr_name);
    usm_free_state_reference(ref);
}

// Keys and the record are zero-filled before their memory is released, by
// the free and by a setter that replaces a key.
TEST(UsmStateReference, KeysAndRecordAreWipedBeforeRelease) {
    auto *ref = full_reference(engine_id_of("wipe"), bytes(16, 0xA5), 3);
    watches.clear();
    // The watch has to be set before the setter runs, because the setter releases this block and
    // puts a new address in the record. The old key is all 0xA5, so zeros in the snapshot can only
    // come from a wipe.
    watches.push_back({ref->usr_auth_key, ref->usr_auth_key_length, {}, false});
    const bytes new_key(16, 0x3C);
    ASSERT_EQ(0, usm_state_set_auth_key(ref, new_key.data(), new_key.size()));
    ASSERT_TRUE(watches[0].fired);
    EXPECT_TRUE(all_zero(watches[0].seen));

    // The watches are rebuilt because the record now points at the replacement key. The record
    // itself is watched over its full size, so its pointers and lengths must be cleared too, after
    // the blocks they name have been released.
    watches.clear();
    watches.push_back({ref->usr_auth_key, ref->usr_auth_key_length, {}, false});
    watches.push_back({ref->usr_priv_key, ref->usr_priv_key_length, {}, false});
    watches.push_back({ref, sizeof *ref, {}, false});
    usm_free_state_reference(ref);
    for (const free_watch &w : watches) {
        ASSERT_TRUE(w.fired);
        EXPECT_TRUE(all_zero(w.seen));
    }
    watches.clear();
}

// Sizes include the header. A string of 127 octets takes a tag and one length octet, 129 in all;
// 128 needs the form 81 80, giving 131; 256 needs 82 01 00, giving 260. A SEQUENCE has a fixed
// four-octet header, so 10 becomes 14. Integer 128 needs a leading zero octet to stay positive (02
// 02 00 80), hence 4, and -129 is 02 02 ff 7f. A length of 70000 does not fit two length octets
// and gives -1.
TEST(UsmLayout, PredictedSizesFollowTheShortestLengthForms) {
    struct {
        u_char type;
        int32_t value;
        size_t n;
        int size;
    } cases[] = {
        {ASN_OCTET_STR, 0, 0, 2},      {ASN_OCTET_STR, 0, 127, 129},
        {ASN_OCTET_STR, 0, 128, 131},  {ASN_OCTET_STR, 0, 255, 258},
        {ASN_OCTET_STR, 0, 256, 260},  {ASN_SEQUENCE, 0, 10, 14},
        {ASN_INTEGER, 0, 0, 3},        {ASN_INTEGER, 127, 0, 3},
        {ASN_INTEGER, 128, 0, 4},      {ASN_INTEGER, -1, 0, 3},
        {ASN_INTEGER, -129, 0, 4},     {ASN_INTEGER, 2147483647, 0, 6},
        {ASN_OCTET_STR, 0, 70000, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.size, usm_predict_length(c.type, c.value, c.n))
            << "type " << int(c.type) << " value " << c.value << " n " << c.n;
    EXPECT_EQ(-1, usm_predict_int_length(1, 8));
    // This function counts content octets without the header: 0x8000 has its top bit set, so it is
    // written 00 80 00, which is 3.
    EXPECT_EQ(3, usm_predict_int_length(0x8000, 4));
}

// Result 0 accepts and 1 refuses. Level 2 needs an authentication protocol and level 3 needs a
// privacy protocol as well. Only the presence of a protocol is judged, not whether a message can
// be encrypted with it: AES at level 3 passes here, while the generators refuse such a user later
// with an encryption error.
TEST(UsmLayout, LevelNeedsItsProtocols) {
    struct {
        int32_t level;
        const oid *auth;
        const oid *priv;
        int result;
    } cases[] = {
        {1, usmNoAuthProtocol, usmNoPrivProtocol, 0},
        {2, usmNoAuthProtocol, usmNoPrivProtocol, 1},
        {2, usmHMACMD5AuthProtocol, usmNoPrivProtocol, 0},
        {3, usmHMACMD5AuthProtocol, usmNoPrivProtocol, 1},
        {3, usmNoAuthProtocol, usmDESPrivProtocol, 1},
        {3, usmHMACSHA1AuthProtocol, usmDESPrivProtocol, 0},
        {3, usmHMACMD5AuthProtocol, usmAESPrivProtocol, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, usm_check_level_protocols(c.level, c.auth, VARLUNE_USM_PROTO_OID_LEN,
                                                      c.priv, VARLUNE_USM_PROTO_OID_LEN))
            << "level " << c.level;
}

TEST(UsmLayout, DesSaltIsBootsThenCounterAndTheIvItsXorWithThePreIv) {
    // The ff octets invert a salt octet and the 00 octets leave it alone, so a skipped or shifted
    // XOR shows up. The ninth octet checks that a pre-IV longer than eight is accepted and that
    // only its first eight octets count.
    const bytes pre_iv = {0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0x99};
    u_char iv[8];
    size_t iv_len = sizeof iv;
    u_char salt[8];
    ASSERT_EQ(0, usm_set_des_salt(iv, &iv_len, pre_iv.data(), pre_iv.size(), salt));
    const uint32_t boots = snmpv3_local_snmpEngineBoots();
    const bytes boots_octets = {u_char(boots >> 24), u_char(boots >> 16), u_char(boots >> 8),
                                u_char(boots)};
    EXPECT_EQ(boots_octets, bytes(salt, salt + 4));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(u_char(salt[i] ^ pre_iv[i]), iv[i]);

    // The counter half moves on by one for every salt.
    u_char next[8];
    ASSERT_EQ(0, usm_set_des_salt(iv, &iv_len, pre_iv.data(), pre_iv.size(), next));
    // Reads the counter half in big-endian order. The result is a 32-bit unsigned value, so the
    // comparison below also holds when the counter wraps from ffffffff to 0.
    auto counter = [](const u_char *s) {
        return uint32_t(s[4]) << 24 | uint32_t(s[5]) << 16 | uint32_t(s[6]) << 8 | s[7];
    };
    EXPECT_EQ(counter(salt) + 1, counter(next));

    size_t short_iv = 7;
    EXPECT_EQ(-1, usm_set_des_salt(iv, &short_iv, pre_iv.data(), pre_iv.size(), nullptr));
    EXPECT_EQ(-1, usm_set_des_salt(iv, &iv_len, pre_iv.data(), 7, nullptr));
    EXPECT_EQ(-1, usm_set_des_salt(iv, nullptr, pre_iv.data(), 8, nullptr));
}

class UsmOut : public UsmWorld {};

// At level 1 no key is needed, so the name is not required to belong to a known user; the same
// name at level 2 is refused in RefusalsGiveTheirCodes.
TEST_F(UsmOut, NoAuthForAnUnknownNameGoesOutWithEmptyParameters) {
    const bytes remote = engine_id_of("not-cached");
    const built b = generate_forward(remote, "nobody", 1);
    ASSERT_EQ(0, b.rc);
    ASSERT_GE(b.msg.size(), 4u);
    EXPECT_EQ(0x30, b.msg[0]);
    EXPECT_EQ(0x82, b.msg[1]);
    // The outer header is always four octets here, 30 82 and a two-octet length, and the length
    // leaves those four out: a message of 120 octets would carry 00 74, which is 116.
    EXPECT_EQ(b.msg.size() - 4, size_t(b.msg[2] << 8 | b.msg[3]));

    const size_t sp = sec_params_offset(b.msg);
    ASSERT_EQ(0x04, b.msg[sp]);
    // Steps over the OCTET STRING header to the SEQUENCE inside it. A length octet below 0x80
    // means a header of 2; otherwise its low seven bits count the length octets that follow, so 81
    // gives 1 + 1 + 1 = 3 and 82 gives 4.
    const size_t seq = sp + (b.msg[sp + 1] < 0x80 ? 2 : 1 + (b.msg[sp + 1] & 0x7f) + 1);
    EXPECT_EQ(0x30, b.msg[seq]);
    EXPECT_EQ(0x82, b.msg[seq + 1]);

    bytes copy = b.msg;
    const security_params p = parse_params(copy);
    ASSERT_EQ(0, p.rc);
    EXPECT_EQ(remote, p.engine_id);
    EXPECT_EQ("nobody", p.name);
    EXPECT_EQ(0u, p.boots); // the engine is not in the cache
    EXPECT_EQ(0u, p.time);
    EXPECT_TRUE(p.auth.empty());
    EXPECT_TRUE(p.priv.empty());
    EXPECT_EQ(scoped_pdu(), p.data);
}

// The MAC is the first 12 octets of HMAC-MD5 over the whole message with
// those 12 octets zero, in either encoding, and our receiver accepts it.
TEST_F(UsmOut, AuthNoPrivMessagesCarryTheMacOverTheZeroedMessage) {
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "reverse");
        const built b =
            forward ? generate_forward(local, "md5user", 2) : generate_reverse(local, "md5user", 2);
        ASSERT_EQ(0, b.rc);
        // Parsing zeroes the digest inside the buffer it is given and returns the original in
        // auth. That turns this copy into the very input the MAC was computed over, so the hash
        // below must come after the parse.
        bytes zeroed = b.msg;
        const security_params p = parse_params(zeroed);
        ASSERT_EQ(0, p.rc);
        ASSERT_EQ(12u, p.auth.size());
        EXPECT_EQ(snmpv3_local_snmpEngineBoots(), p.boots);
        EXPECT_EQ(snmpv3_local_snmpEngineTime(), p.time);
        u_char mac[16];
        // On input this is the number of octets wanted: 12 of the 16 that MD5 yields.
        size_t mac_len = 12;
        ASSERT_EQ(0,
                  sc_keyed_hash(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN, md5_key.data(),
                                md5_key.size(), zeroed.data(), zeroed.size(), mac, &mac_len));
        EXPECT_EQ(bytes(mac, mac + 12), p.auth);

        // The receiver needs the message with its digest intact, and it zeroes that digest while
        // checking, so it gets a fresh copy and not the zeroed one.
        bytes msg = b.msg;
        varlune_session agent{};
        agent.isAuthoritative = 1;
        EXPECT_EQ(0, process(msg, 2, &agent).rc);
    }
}

TEST_F(UsmOut, TheTwoEncodingsDifferOnlyInTheirHeaderForms) {
    // Level 1 keeps the two comparable: with authentication the MAC covers the headers, so the two
    // encodings would carry different digests as well.
    const built f = generate_forward(local, "md5user", 1);
    const built r = generate_reverse(local, "md5user", 1);
    ASSERT_EQ(0, f.rc);
    ASSERT_EQ(0, r.rc);
    // Forward spends two more octets on each of its two fixed headers here.
    EXPECT_EQ(f.msg.size(), r.msg.size() + 4);
    EXPECT_EQ(0x30, r.msg[0]);
    EXPECT_LT(r.msg[1], 0x80);
    // Compared from the end, because the longer forward headers shift the offsets counted from the
    // front.
    EXPECT_EQ(bytes(f.msg.end() - 30, f.msg.end()), bytes(r.msg.end() - 30, r.msg.end()));
}

// Every refusal, in both encodings: the code, and the state reference freed
// (the sanitizer build sees a leak otherwise).
TEST_F(UsmOut, RefusalsGiveTheirCodes) {
    const bytes des_key = localised_key("privpassword", local);
    add_user({"noauth", local, usmNoAuthProtocol, usmNoPrivProtocol, {}, {}});
    add_user({"nopriv", local, usmHMACMD5AuthProtocol, usmNoPrivProtocol, md5_key, {}});
    add_user({"des16", local, usmHMACMD5AuthProtocol, usmDESPrivProtocol, md5_key, des_key});
    // This user and des15 have a privacy protocol, so they pass the level rule and fail on the key
    // instead. The localised key must supply 16 octets, eight for DES and eight for the pre-IV,
    // and 15 is one short. Their generic error differs from the encryption error of des16, whose
    // key is complete.
    add_user({"deskeyless", local, usmHMACMD5AuthProtocol, usmDESPrivProtocol, md5_key, {}});
    add_user({"des15", local, usmHMACMD5AuthProtocol, usmDESPrivProtocol, md5_key,
              bytes(des_key.begin(), des_key.begin() + 15)});
    add_user({"aesuser", local, usmHMACMD5AuthProtocol, usmAESPrivProtocol, md5_key, des_key});
    add_user({"shauser", local, usmHMACSHA1AuthProtocol, usmNoPrivProtocol, md5_key, {}});
    // One octet over the limit of 32; the 4-octet ID in the table is one under the minimum of 5.
    // Both are tried at level 1, where no missing key can be the cause of the refusal.
    const bytes long_id(33, 0x42);

    struct {
        const char *name;
        bytes engine;
        int32_t level;
        int rc;
    } cases[] = {
        {"nobody", local, 2, SNMPERR_USM_UNKNOWNSECURITYNAME},
        {"noauth", local, 2, SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL},
        {"nopriv", local, 3, SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL},
        // authPriv in this build: refused locally, never encrypted or sent.
        {"des16", local, 3, SNMPERR_USM_ENCRYPTIONERROR},
        {"aesuser", local, 3, SNMPERR_USM_ENCRYPTIONERROR},
        {"deskeyless", local, 3, SNMPERR_USM_GENERICERROR},
        {"des15", local, 3, SNMPERR_USM_GENERICERROR},
        // SHA keys are MD5 digests of the wrong length: no MAC can be made.
        {"shauser", local, 2, SNMPERR_USM_AUTHENTICATIONFAILURE},
        {"md5user", local, 0, SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL},
        {"md5user", long_id, 1, SNMPERR_USM_GENERICERROR},
        {"md5user", bytes(4, 0x42), 1, SNMPERR_USM_GENERICERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, generate_forward(c.engine, c.name, c.level).rc);
        EXPECT_EQ(c.rc, generate_reverse(c.engine, c.name, c.level).rc);
    }

    // A state reference is consumed on a failing path too.
    for (const bool forward : {true, false}) {
        // The reference asks for level 3 but has no privacy protocol, while the call asks for
        // level 1, which would succeed by itself. The refusal therefore shows that the reference
        // was the one consulted. It is not freed here, since the generator has already done so and
        // a second free would hit released memory.
        auto *ref = full_reference(local, md5_key, 3);
        ASSERT_EQ(0,
                  usm_state_set_priv_protocol(ref, usmNoPrivProtocol, VARLUNE_USM_PROTO_OID_LEN));
        EXPECT_EQ(SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL,
                  forward ? generate_forward(local, "md5user", 1, ref).rc
                          : generate_reverse(local, "md5user", 1, ref).rc);
    }
}

TEST_F(UsmOut, ForwardMessageMustFitTheBuffer) {
    // The first run only measures: the same inputs give the same length again, so its size is the
    // exact capacity needed, and one octet less must fail.
    const built fits = generate_forward(local, "md5user", 2);
    ASSERT_EQ(0, fits.rc);
    EXPECT_EQ(0, generate_forward(local, "md5user", 2, nullptr, fits.msg.size()).rc);
    EXPECT_EQ(SNMPERR_USM_GENERICERROR,
              generate_forward(local, "md5user", 2, nullptr, fits.msg.size() - 1).rc);
}

// An answer goes out as its request came in: the reference's name, engine
// and level win over the PDU's, and an empty engine takes the PDU's.
TEST_F(UsmOut, AnswerFollowsTheStateReference) {
    varlune_session agent{};
    agent.isAuthoritative = 1;
    for (const bool empty_engine : {false, true}) {
        SCOPED_TRACE(empty_engine ? "empty engine" : "engine in reference");
        // With an engine in the reference, the PDU names a different one and must lose; with none,
        // the PDU names the local engine and must fill the gap. Both cases should yield the same
        // addressing.
        auto *ref = full_reference(empty_engine ? bytes{} : local, md5_key, 2);
        const bytes pdu_engine = empty_engine ? local : engine_id_of("pdu-says");
        const built b = generate_forward(pdu_engine, "someone-else", 1, ref);
        ASSERT_EQ(0, b.rc);
        bytes msg = b.msg;
        // Processing at level 2 is part of the proof: the call asked for level 1 and another name,
        // so the message passes only if it was signed with the reference's key at the reference's
        // level.
        const received r = process(msg, 2, &agent);
        EXPECT_EQ(0, r.rc);
        EXPECT_EQ("md5user", r.name);
        EXPECT_EQ(local, r.engine_id);
    }
}

} // namespace
