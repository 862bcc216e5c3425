// A small USM world for the message tests: a local engine on a clock the
// test moves, its engine-time entry, users with real localised keys, and
// helpers that build messages with our own outgoing path and hand them to
// our own receiving side.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/asn1.h>
#include <varlune/crypto.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/oid.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "security/octets.h"
#include "security/snmp_v3_internal.h"

namespace usmtest {

using sectest::bytes;

// Inline, so every translation unit that includes this header shares one clock value.
// UsmWorld::SetUp resets it and advance() moves it.
inline struct timeval fake_now {};
inline void fake_clock(struct timeval *now) {
    *now = fake_now;
}

// The prefix is built with an explicit length of 5 because its second octet is zero and would end
// a plain C string. The text "remote-agent" thus gives 5 + 12 = 17 octets.
inline bytes engine_id_of(const std::string &text) {
    // The text engine-ID layout: enterprise 8072 with the top bit, format 4.
    const std::string id = std::string("\x80\x00\x1f\x88\x04", 5) + text;
    return bytes(id.begin(), id.end());
}

// Works in two steps: the phrase becomes Ku, then Ku is bound to the engine ID to give the
// localised key. The same phrase therefore yields a different key for each engine, so a key made
// for one engine does not verify messages of another.
inline bytes localised_key(const std::string &phrase, const bytes &engine_id) {
    u_char ku[32];
    // Goes in as the room in ku and comes back as the length written, which is what the second
    // step must be given.
    size_t ku_len = sizeof ku;
    EXPECT_EQ(0, generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                             reinterpret_cast<const u_char *>(phrase.data()), phrase.size(), ku,
                             &ku_len));
    u_char kul[32];
    size_t kul_len = sizeof kul;
    EXPECT_EQ(0, generate_kul(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN, engine_id.data(),
                              engine_id.size(), ku, ku_len, kul, &kul_len));
    return bytes(kul, kul + kul_len);
}

// Filled positionally by callers such as UsmWorld::SetUp, so the order of the fields matters.
// Trailing fields that a caller leaves out keep the defaults given here.
struct user_params {
    std::string name;
    bytes engine_id;
    const oid *auth = usmHMACMD5AuthProtocol;
    const oid *priv = usmNoPrivProtocol;
    bytes auth_key;
    bytes priv_key;
    int32_t status = 1;
};

// Builds a library-owned user from copies, so params may be a temporary. The ASSERT leaves only
// this function, and the calling test goes on.
inline void add_user(const user_params &params) {
    usm_user *user = usm_create_user();
    ASSERT_NE(nullptr, user);
    user->name = varlune_strdup(params.name.c_str());
    user->secName = varlune_strdup(params.name.c_str());
    user->engineID =
        static_cast<u_char *>(varlune_memdup(params.engine_id.data(), params.engine_id.size()));
    user->engineIDLen = params.engine_id.size();
    // Whatever protocol OIDs usm_create_user put here are released first, since overwriting the
    // pointers would lose them.
    varlune_free(user->authProtocol);
    varlune_free(user->privProtocol);
    user->authProtocol = snmp_duplicate_objid(params.auth, VARLUNE_USM_PROTO_OID_LEN);
    user->authProtocolLen = VARLUNE_USM_PROTO_OID_LEN;
    user->privProtocol = snmp_duplicate_objid(params.priv, VARLUNE_USM_PROTO_OID_LEN);
    user->privProtocolLen = VARLUNE_USM_PROTO_OID_LEN;
    // With no key given, the user keeps the key fields that usm_create_user left, as md5user does
    // for its privacy key.
    if (!params.auth_key.empty()) {
        user->authKey =
            static_cast<u_char *>(varlune_memdup(params.auth_key.data(), params.auth_key.size()));
        user->authKeyLen = params.auth_key.size();
    }
    if (!params.priv_key.empty()) {
        user->privKey =
            static_cast<u_char *>(varlune_memdup(params.priv_key.data(), params.priv_key.size()));
        user->privKeyLen = params.priv_key.size();
    }
    user->userStatus = params.status;
    // Comes last, so that the user is complete by the time the library's list holds it.
    usm_add_user(user);
}

// BER by hand, for what our own builders must not be trusted to write (and
// for code that runs beside the library's thread).
inline bytes tlv(u_char tag, const bytes &content) {
    bytes out = {tag};
    const size_t n = content.size();
    // Lengths below 128 fit in one octet; above that a first octet of 0x81 or 0x82 says how many
    // length octets follow. A content of 200 octets gets 81 C8.
    if (n < 0x80) {
        out.push_back(static_cast<u_char>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<u_char>(n));
    } else {
        // Two length octets are the most written here, so content must stay below 65536 octets. A
        // length of 600 becomes 82 02 58.
        out.push_back(0x82);
        out.push_back(static_cast<u_char>(n >> 8));
        out.push_back(static_cast<u_char>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Writes the low 32 bits in two's complement, in the fewest octets that keep the sign. It takes an
// int64_t so that unsigned 32-bit values such as boots and time arrive as positive numbers.
inline bytes integer(int64_t value) {
    const auto v = static_cast<uint32_t>(value);
    bytes c;
    for (int shift = 24; shift >= 0; shift -= 8)
        c.push_back(static_cast<u_char>(v >> shift));
    // A leading octet goes only while the next one still shows the same sign. 1472 shrinks from 00
    // 00 05 C0 to 05 C0 and -1 to a single FF, but 128 stays 00 80, and zero keeps one octet.
    while (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xff && (c[1] & 0x80))))
        c.erase(c.begin());
    // Reached only by values from 2^31 upwards, whose top bit fills the fourth octet: 0x80000000
    // becomes 00 80 00 00 00. For smaller values the loop above already kept the zero it needs.
    if (value > 0 && (c[0] & 0x80))
        c.insert(c.begin(), 0); // a positive value keeps its sign octet
    return tlv(ASN_INTEGER, c);
}

// Joins finished elements in list order, so nested calls of tlv and cat build a message from the
// inside out, with each length known when its header is written.
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// msgVersion and msgGlobalData behind the four octets that the forward
// generator's message header takes.
inline bytes global_data(int32_t msgid, u_char flags) {
    u_char buf[64];
    // Callers that write their own message header cut these four octets off again with begin() +
    // 4.
    u_char *p = buf + 4;
    size_t room = sizeof buf - 4;
    // The msgMaxSize written here is fixed. A test that wants another limit passes it to process()
    // as an argument, not through the message.
    const int32_t version = 3, max_size = 1472, model = 3;
    p = asn_build_int(p, &room, ASN_INTEGER, &version, sizeof version);
    // The start of the sequence header is remembered because its length is not known yet. It is
    // first written with length 0 and written again once the fields are in place.
    u_char *seq = p;
    p = asn_build_sequence(p, &room, ASN_SEQUENCE, 0);
    u_char *fields = p;
    p = asn_build_int(p, &room, ASN_INTEGER, &msgid, sizeof msgid);
    p = asn_build_int(p, &room, ASN_INTEGER, &max_size, sizeof max_size);
    p = asn_build_string(p, &room, ASN_OCTET_STR, &flags, 1);
    p = asn_build_int(p, &room, ASN_INTEGER, &model, sizeof model);
    size_t seq_room = 4;
    // Overwrites the placeholder header with the real length. This relies on the header taking the
    // same four octets whatever the length is, or it would run into the first field.
    asn_build_sequence(seq, &seq_room, ASN_SEQUENCE, size_t(p - fields));
    return bytes(buf, p);
}

// A scoped PDU stand-in: USM never looks inside it.
inline bytes scoped_pdu(size_t content = 20) {
    // What callers rely on is the total size, content plus two. The length octet holds just the
    // low eight bits, so a content of 600 gives 602 octets with 0x58 as the length.
    bytes s = {0x30, static_cast<u_char>(content)};
    for (size_t i = 0; i < content; ++i)
        s.push_back(static_cast<u_char>(i));
    return s;
}

// A result of either generator. When rc is not 0, msg stays empty.
struct built {
    int rc = 0;
    bytes msg;
};

// Our forward generator, into a buffer of `capacity` octets.
inline built generate_forward(const bytes &engine_id, const std::string &name, int32_t level,
                              void *state_ref = nullptr, size_t capacity = 1472,
                              const bytes &scoped = scoped_pdu(), bool reportable = true,
                              int32_t msgid = 1234) {
    // Level 2 sets the authentication bit and level 3 adds the privacy bit, so they give 1 and 3
    // before the reportable bit is added.
    const u_char flags = static_cast<u_char>((level >= 2 ? 1 : 0) | (level == 3 ? 2 : 0) |
                                             (reportable ? SNMP_MSG_FLAG_RPRT_BIT : 0));
    bytes buf = global_data(msgid, flags);
    const size_t g = buf.size();
    // The vector never shrinks below the global data already in it, while out_len still tells the
    // generator the requested capacity. A capacity too small can thus be tried without cutting the
    // input. Resizing may move the storage, so it comes before any pointer into buf is taken.
    buf.resize(capacity > g ? capacity : g);
    u_char *out = nullptr;
    size_t out_len = capacity;
    built b;
    b.rc = usm_generate_out_forward(buf.data(), g, engine_id.data(), engine_id.size(),
                                    reinterpret_cast<const u_char *>(name.data()), name.size(),
                                    level, scoped.data(), scoped.size(), state_ref, &out, &out_len);
    if (b.rc == 0)
        b.msg.assign(out, out + out_len);
    return b;
}

// Our reverse generator, into a deliberately small growable buffer.
inline built generate_reverse(const bytes &engine_id, const std::string &name, int32_t level,
                              void *state_ref = nullptr, const bytes &scoped = scoped_pdu()) {
    const u_char flags =
        static_cast<u_char>((level >= 2 ? 1 : 0) | (level == 3 ? 2 : 0) | SNMP_MSG_FLAG_RPRT_BIT);
    const bytes gd_full = global_data(1234, flags);
    // This generator writes the message header itself, so it gets the global data without the four
    // octets kept free for it.
    const bytes gd(gd_full.begin() + 4, gd_full.end());
    // The message grows from the end of the buffer towards its start, and offset counts the octets
    // in use at the tail. The default 22-octet scoped PDU gives a buffer of 30 with the PDU at
    // index 8. The 8 spare octets cannot hold the headers, so the buffer has to grow during the
    // call.
    size_t len = scoped.size() + 8;
    auto *buf = static_cast<u_char *>(varlune_malloc(len));
    std::memcpy(buf + len - scoped.size(), scoped.data(), scoped.size());
    size_t offset = scoped.size();
    built b;
    b.rc =
        usm_generate_out_reverse(gd.data(), gd.size(), engine_id.data(), engine_id.size(),
                                 reinterpret_cast<const u_char *>(name.data()), name.size(), level,
                                 buf + len - offset, offset, state_ref, &buf, &len, &offset);
    // The start is worked out afresh from buf, len and offset, since the call may have changed all
    // three.
    if (b.rc == 0)
        b.msg.assign(buf + len - offset, buf + len);
    // Frees whatever buffer buf points to now, on success and on failure alike.
    varlune_free(buf);
    return b;
}

// Where msgSecurityParameters starts: after the message header, msgVersion
// and msgGlobalData.
inline size_t sec_params_offset(const bytes &msg) {
    u_char type = 0;
    size_t len = msg.size();
    u_char *start = const_cast<u_char *>(msg.data());
    u_char *p = asn_parse_header(start, &len, &type);
    EXPECT_NE(nullptr, p);
    int32_t version = 0;
    p = asn_parse_int(p, &len, &type, &version, sizeof version);
    EXPECT_NE(nullptr, p);
    // Parsing msgGlobalData's header turns glen into the length of its content, so g + glen is the
    // first octet after it. A copy is used because the parser overwrites the length it is given.
    size_t glen = len;
    u_char *g = asn_parse_header(p, &glen, &type);
    EXPECT_NE(nullptr, g);
    return size_t(g + glen - start);
}

// The security parameters of a message as our parser reads them; the
// parser zero-fills the MAC inside msg.
struct security_params {
    int rc = 0;
    bytes engine_id;
    uint32_t boots = 0;
    uint32_t time = 0;
    std::string name;
    bytes auth;
    bytes priv;
    bytes data;
};

// Takes msg by reference and changes it: pass a copy if the digest is still needed. If parsing
// fails, the strings and octet fields stay empty and only rc is meaningful.
inline security_params parse_params(bytes &msg) {
    security_params r;
    const size_t sp = sec_params_offset(msg);
    u_char eid[64], name[256], auth[16], priv[16];
    size_t eid_len = sizeof eid, name_len = sizeof name, auth_len = sizeof auth,
           priv_len = sizeof priv;
    u_char *data = nullptr;
    r.rc = usm_parse_security_params(msg.data() + sp, msg.size() - sp, eid, &eid_len, &r.boots,
                                     &r.time, name, &name_len, auth, &auth_len, priv, &priv_len,
                                     &data);
    if (r.rc != 0)
        return r;
    r.engine_id.assign(eid, eid + eid_len);
    r.name.assign(reinterpret_cast<char *>(name), name_len);
    r.auth.assign(auth, auth + auth_len);
    r.priv.assign(priv, priv + priv_len);
    // Everything after the security parameters up to the end of the message, which is the scoped
    // PDU, in clear or encrypted.
    r.data.assign(data, msg.data() + msg.size());
    return r;
}

// The scoped offset and length stay 0 unless the scoped PDU lies inside the message itself.
// state_ref is set only when process() was asked to keep the state.
struct received {
    int rc = 0;
    bytes engine_id;
    std::string name;
    size_t scoped_offset = 0;
    size_t scoped_len = 0;
    void *state_ref = nullptr;
    size_t max_size_response = 0;
};

// Our receiving side. msg is changed in place, as the engine's buffer is.
inline received process(bytes &msg, int32_t level, const varlune_session *session,
                        u_char msg_flags = SNMP_MSG_FLAG_RPRT_BIT, bool keep_state = false,
                        size_t max_msg_size = 1472) {
    received r;
    u_char eid[VARLUNE_SECMOD_IN_ENGINEID_SIZE] = {};
    size_t eid_len = sizeof eid;
    u_char name[VARLUNE_SECMOD_IN_SECNAME_SIZE] = {};
    size_t name_len = sizeof name;
    u_char plain[1472] = {};
    // Starts out pointing at the local buffer, where decrypted text can go; the call may point it
    // into msg instead.
    u_char *scoped = plain;
    size_t scoped_len = sizeof plain;
    void *state = nullptr;
    r.rc = usm_process_in(max_msg_size, msg.data() + sec_params_offset(msg), level, msg.data(),
                          msg.size(), eid, &eid_len, name, &name_len, &scoped, &scoped_len,
                          &r.max_size_response, &state, const_cast<varlune_session *>(session),
                          msg_flags);
    r.engine_id.assign(eid, eid + eid_len);
    r.name.assign(reinterpret_cast<char *>(name), name_len);
    // Only a position inside msg can be handed back as an offset, because plain ends with this
    // call.
    if (scoped >= msg.data() && scoped < msg.data() + msg.size()) {
        r.scoped_offset = size_t(scoped - msg.data());
        r.scoped_len = scoped_len;
    }
    // A kept state passes to the caller, who can give it to a generator as state_ref to build the
    // answer to this very request. Otherwise it is released here, whatever rc says.
    if (keep_state)
        r.state_ref = state;
    else
        usm_free_state_reference(state);
    return r;
}

// The message with its authentication parameters zero-filled: what a
// forger who lacks the key sends.
inline bytes zero_digest(bytes msg) {
    bytes zeroed = msg;
    // Called only for its side effect of zeroing the digest in the copy; the parsed values are
    // dropped.
    parse_params(zeroed);
    return zeroed;
}

// An SNMPv3 message put together by hand, security parameters and all,
// signed (when a key is given) the way a peer would sign it, or with a
// digest of zeros.
struct raw_message {
    int32_t msgid = 77;
    u_char flags = SNMP_MSG_FLAG_AUTH_BIT | SNMP_MSG_FLAG_RPRT_BIT;
    bytes engine_id;
    uint32_t boots = 1;
    uint32_t time = 0;
    std::string name = "md5user";
    // The length of an HMAC-MD5-96 digest. Other values make a message whose authentication field
    // has the wrong size, and 0 leaves the field empty.
    size_t auth_len = 12;
    bytes priv;
    bytes data = scoped_pdu();
    bytes key;

    bytes build() const {
        // Holds the place of the digest, so that all lengths are final before signing and the
        // field can be found again by searching. No earlier part of the message may contain the
        // same run of 0xEE octets, or that part would be overwritten.
        const bytes marker(auth_len, 0xEE);
        const bytes gd_full = global_data(msgid, flags);
        const bytes gd(gd_full.begin() + 4, gd_full.end());
        const bytes params =
            tlv(ASN_OCTET_STR,
                tlv(ASN_SEQUENCE, cat({tlv(ASN_OCTET_STR, engine_id), integer(boots), integer(time),
                                       tlv(ASN_OCTET_STR, bytes(name.begin(), name.end())),
                                       tlv(ASN_OCTET_STR, marker), tlv(ASN_OCTET_STR, priv)})));
        bytes msg = tlv(ASN_SEQUENCE, cat({gd, params, data}));
        if (auth_len > 0) {
            auto at = std::search(msg.begin(), msg.end(), marker.begin(), marker.end());
            // The digest is computed over the message with this field zeroed, so the fill must
            // come before the hash. Without a key the zeros simply stay.
            std::fill(at, at + long(auth_len), u_char(0));
            if (!key.empty()) {
                u_char mac[16];
                size_t mac_len = 12;
                EXPECT_EQ(0, sc_keyed_hash(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                                           key.data(), key.size(), msg.data(), msg.size(), mac,
                                           &mac_len));
                // Copies no more than the field holds: with auth_len 8 the first 8 digest octets
                // go in, with 16 all 12 do and four zeros follow.
                std::copy(mac, mac + std::min(mac_len, auth_len), at);
            }
        }
        return msg;
    }
};

// A scoped PDU around one PDU with one varbind: name, then the value's
// element (tag, length and content).
inline bytes scoped_with(const bytes &context_engine, u_char command, int32_t reqid,
                         const bytes &name_oid, const bytes &value) {
    // The two zeros are error-status and error-index. The value arrives already encoded, so a test
    // can give it any type.
    const bytes pdu = tlv(
        command,
        cat({integer(reqid), integer(0), integer(0),
             tlv(ASN_SEQUENCE, tlv(ASN_SEQUENCE, cat({tlv(ASN_OBJECT_ID, name_oid), value})))}));
    return tlv(ASN_SEQUENCE,
               cat({tlv(ASN_OCTET_STR, context_engine), tlv(ASN_OCTET_STR, {}), pdu}));
}

// One element of a message read by hand: its tag, content start and
// length. For code that must not call into the library (beside its
// thread), or that must not trust it.
struct element {
    // start is an index into the whole message, so the first child of an element is read at start
    // and its next sibling at start + len.
    u_char tag = 0;
    size_t start = 0;
    size_t len = 0;
};

inline bool read_element(const bytes &m, size_t at, element &e) {
    if (at + 2 > m.size())
        return false;
    e.tag = m[at];
    size_t len = m[at + 1];
    size_t start = at + 2;
    // In the long form the low seven bits count the length octets. A count of 0, the indefinite
    // form, and counts above 2 are refused; 82 01 2C reads as 300.
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        if (n == 0 || n > 2 || start + n > m.size())
            return false;
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = len << 8 | m[start + i];
        start += n;
    }
    // Refuses an element that claims to run past the end, so that accepted elements can be indexed
    // without further checks.
    if (start + len > m.size())
        return false;
    e.start = start;
    e.len = len;
    return true;
}

inline int32_t integer_value(const bytes &m, const element &e) {
    // Starting from all ones extends the sign of a negative value: FF 38 reads as -200. Empty
    // content gives 0, and of more than four octets the last four count.
    int32_t v = (e.len > 0 && (m[e.start] & 0x80)) ? -1 : 0;
    for (size_t i = 0; i < e.len; ++i)
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | m[e.start + i]);
    return v;
}

// msgID and request-id of an SNMPv3 message in clear, found by walking it.
inline bool ids_of(const bytes &m, int32_t &msgid, int32_t &reqid) {
    // Each read depends on the elements before it, so the order of the chain matters and the first
    // failure stops it. The security parameters are stepped over unread. Tags are not compared,
    // and msgid and reqid stay untouched on failure.
    element msg, version, global, id, params, scoped, ctx_engine, ctx_name, pdu, rid;
    if (!read_element(m, 0, msg) || !read_element(m, msg.start, version) ||
        !read_element(m, version.start + version.len, global) ||
        !read_element(m, global.start, id) || !read_element(m, global.start + global.len, params) ||
        !read_element(m, params.start + params.len, scoped) ||
        !read_element(m, scoped.start, ctx_engine) ||
        !read_element(m, ctx_engine.start + ctx_engine.len, ctx_name) ||
        !read_element(m, ctx_name.start + ctx_name.len, pdu) || !read_element(m, pdu.start, rid))
        return false;
    msgid = integer_value(m, id);
    reqid = integer_value(m, rid);
    return true;
}

// The PDU tag of an SNMPv3 message in clear, 0 when it cannot be read.
inline u_char command_of(const bytes &m) {
    element msg, version, global, params, scoped, ctx_engine, ctx_name, pdu;
    if (!read_element(m, 0, msg) || !read_element(m, msg.start, version) ||
        !read_element(m, version.start + version.len, global) ||
        !read_element(m, global.start + global.len, params) ||
        !read_element(m, params.start + params.len, scoped) ||
        !read_element(m, scoped.start, ctx_engine) ||
        !read_element(m, ctx_engine.start + ctx_engine.len, ctx_name) ||
        !read_element(m, ctx_name.start + ctx_name.len, pdu))
        return 0;
    return pdu.tag;
}

// The local engine, its engine-time entry and a clock the test moves.
class UsmWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock must be set and installed before the engine is set up, since the engine time
        // stored below is taken from it.
        fake_now = {100000, 0};
        varlune_snmpv3_set_clock(fake_clock);
        ASSERT_GT(setup_engineID(nullptr, "usmmsg-test"), 0);
        u_char buf[VARLUNE_ENGINEID_MAX_LEN];
        const size_t len = snmpv3_get_engineID(buf, sizeof buf);
        local.assign(buf, buf + len);
        // Ties engine_id_of to the library's own layout, which the tests count on when they make
        // up other engines' IDs.
        ASSERT_EQ(engine_id_of("usmmsg-test"), local);
        // Records the local engine as authenticated, with its current boots and time. This entry
        // takes one place in the engine-time cache, which a test counting entries must allow for.
        ASSERT_EQ(0, lcd_set_enginetime(local.data(), static_cast<uint32_t>(local.size()),
                                        snmpv3_local_snmpEngineBoots(),
                                        snmpv3_local_snmpEngineTime(), 1));
        md5_key = localised_key("maplesyrup", local);
        add_user({"md5user", local, usmHMACMD5AuthProtocol, usmNoPrivProtocol, md5_key, {}});
    }

    // Users and engine times live in the library, not in the fixture, so they are cleared to keep
    // one test's entries from reaching the next.
    void TearDown() override {
        clear_user_list();
        lcd_clear_cache();
        varlune_snmpv3_set_clock(nullptr);
    }

    // Moves only the stored value; the library sees the new time when it next asks fake_clock.
    void advance(long seconds) { fake_now.tv_sec += seconds; }

    bytes local;
    bytes md5_key;
};

} // namespace usmtest
