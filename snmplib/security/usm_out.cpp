// The user-based security model's side of every outgoing SNMPv3 message:
// the state reference that ties an answer to its request's user, keys and
// level, the layout of msgSecurityParameters, the forward (fixed buffer) and
// reverse (growable buffer) generators, and the HMAC that signs them.
#include <cstring>
#include <memory>

#include <varlune/asn1.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/engine_time.h>
#include <varlune/oid.h>
#include <varlune/secmod.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "security/crypto_internal.h"
#include "security/usm_message_internal.h"
#include "security/usm_users_internal.h"

extern "C" {
// Turns encoded global data and a scoped PDU into a finished message. A generator takes over the
// state reference, lets choose_values fill an out_values from it or from the user list, encrypts
// if the level asks for it, writes the security parameters with zeros where the MAC goes, and
// signs last, since the MAC covers the whole message. The forward generator computes its positions
// beforehand with usm_compute_layout; the reverse one prepends and counts from the buffer's end.
// The salt counter is shared state: usm_set_des_salt advances it and usm_post_premib_setup seeds
// it.
uint32_t salt_counter = 0;
}

namespace {

constexpr const char *usm_token = "usm";

// Every header of the forward generator that is not one of the two fixed
// four-octet SEQUENCE headers takes the shortest form, whose longest variant
// (0x82 and two octets) limits what can be written.
constexpr size_t forward_element_max = 0xFFFF;

// The length counts elements, not octets, so the wipe covers len * sizeof(T). Pointer and length
// are reset together, which makes a second release of the same field harmless.
template <typename T> void release(T *&field, size_t &len, bool secret) {
    if (field != nullptr) {
        if (secret)
            varlune_secure_zero(field, len * sizeof(T));
        varlune_free(field);
    }
    field = nullptr;
    len = 0;
}

// The one rule of every replacing setter: the old value goes (zero-filled),
// an empty source leaves the field empty, otherwise an owned copy.
template <typename T> int replace_field(T *&field, size_t &len, const T *src, size_t src_len) {
    // Zero-filling every old value costs nothing measurable and spares each
    // setter from knowing which fields are secret.
    release(field, len, true);
    // The old value is already gone here, so src must not point into it. A null source or a zero
    // length is a success that leaves the field null with length 0.
    if (src == nullptr || src_len == 0)
        return 0;
    auto *copy = static_cast<T *>(varlune_memdup(src, src_len * sizeof(T)));
    // A failed copy reports -1 and leaves the field empty; the old value does not come back.
    if (copy == nullptr)
        return -1;
    field = copy;
    len = src_len;
    return 0;
}

// The two member pointers are template arguments, so each setter is bound at compile time to one
// field and its length. A null record gives -1 before anything is touched.
template <auto field, auto length, typename T>
int set_field(usm_state_reference *ref, const T *src, size_t len) {
    return ref == nullptr ? -1 : replace_field(ref->*field, ref->*length, src, len);
}

// The length is compared first, so snmp_oid_compare runs only on an OID as long as the expected
// one. A null protocol equals nothing, not even the "no protocol" OIDs.
bool protocol_is(const oid *protocol, size_t len, const oid *expected) {
    return protocol != nullptr && len == VARLUNE_USM_PROTO_OID_LEN &&
           snmp_oid_compare(protocol, len, expected, VARLUNE_USM_PROTO_OID_LEN) == 0;
}

// What secures one outgoing message: borrowed from the state reference or
// the user, both of which outlive the generator's work.
struct out_values {
    // Counted octets with no promise of a terminating zero; name_len alone says where the name
    // ends.
    const u_char *name = nullptr;
    size_t name_len = 0;
    const u_char *engine_id = nullptr;
    size_t engine_id_len = 0;
    const oid *auth_protocol = nullptr;
    size_t auth_protocol_len = 0;
    const u_char *auth_key = nullptr;
    size_t auth_key_len = 0;
    const oid *priv_protocol = nullptr;
    size_t priv_protocol_len = 0;
    const u_char *priv_key = nullptr;
    size_t priv_key_len = 0;
    int32_t level = 0;
    uint32_t boots = 0;
    uint32_t time = 0;
    // The largest message the request's sender takes; 0 for no bound.
    size_t max_msg_size = 0;

    // SNMPERR_TOO_LONG for a finished message over the bound.
    int check_size(size_t message_len) const {
        // The bound itself still passes: with a maximum of 1472, a message of 1472 octets goes out
        // and one of 1473 is refused.
        if (max_msg_size != 0 && message_len > max_msg_size) {
            VARLUNE_DEBUGMSGTL("usm", "%s\n", "Message larger than the peer's msgMaxSize.");
            return SNMPERR_TOO_LONG;
        }
        return SNMPERR_SUCCESS;
    }

    // Protocols and keys are set in one call so that they come from one source; a key from the
    // user list must not meet a protocol from a state reference.
    void set_keys(const oid *ap, size_t ap_len, const u_char *ak, size_t ak_len, const oid *pp,
                  size_t pp_len, const u_char *pk, size_t pk_len) {
        auth_protocol = ap;
        auth_protocol_len = ap_len;
        auth_key = ak;
        auth_key_len = ak_len;
        priv_protocol = pp;
        priv_protocol_len = pp_len;
        priv_key = pk;
        priv_key_len = pk_len;
    }
};

// Lets unique_ptr hand a block back through varlune_free; its default deleter would call delete on
// memory that did not come from new.
struct block_free {
    void operator()(void *block) const { varlune_free(block); }
};
// Gives the name copy a valid address when the PDU carries no name; the length passed along with
// it is then 0.
constexpr u_char empty_name[1] = {0};

// Frees the state reference whichever way the generator leaves.
struct state_ref_guard {
    void *ref;
    ~state_ref_guard() { usm_free_state_reference(ref); }
};

// Fills v from exactly one of two sources, then puts both through the same checks of level,
// protocols and engine ID length. The pointers in v are borrowed, so the state reference or the
// user must stay alive until the message is signed. On an error v may be partly filled and is not
// to be used.
int choose_values(const u_char *sec_engine_id, size_t sec_engine_id_len, const u_char *sec_name,
                  size_t sec_name_len, int32_t sec_level, const usm_state_reference *ref,
                  out_values &v) {
    if (ref != nullptr) {
        // An answer goes out as its request came in, whatever the PDU says.
        v.name = ref->usr_name;
        v.name_len = ref->usr_name_length;
        v.engine_id = ref->usr_engine_id;
        v.engine_id_len = ref->usr_engine_id_length;
        // A request may have come in without an engine ID, as a discovery does. The answer then
        // carries the engine ID passed in by the caller.
        if (v.engine_id_len == 0) {
            v.engine_id = sec_engine_id;
            v.engine_id_len = sec_engine_id_len;
        }
        v.set_keys(ref->usr_auth_protocol, ref->usr_auth_protocol_length, ref->usr_auth_key,
                   ref->usr_auth_key_length, ref->usr_priv_protocol, ref->usr_priv_protocol_length,
                   ref->usr_priv_key, ref->usr_priv_key_length);
        // The level comes from the request, so sec_level is ignored on this path. The size bound
        // exists only here; a message without a state reference keeps the default 0 and is not
        // limited by it.
        v.level = ref->usr_sec_level;
        v.max_msg_size = ref->usr_max_msg_size;
    } else {
        // The PDU's name is counted octets; the user list is searched by text.
        std::unique_ptr<char, block_free> name(varlune_strdup_and_null(
            sec_name != nullptr ? sec_name : empty_name, sec_name != nullptr ? sec_name_len : 0));
        if (name == nullptr)
            return SNMPERR_MALLOC;
        usm_user *user = usm_get_user(sec_engine_id, sec_engine_id_len, name.get());
        // At noAuthNoPriv no key is needed, so a missing user is tolerated and the message goes
        // out under the name given. At the higher levels there would be nothing to sign or encrypt
        // with.
        if (user == nullptr && sec_level != SNMP_SEC_LEVEL_NOAUTH) {
            VARLUNE_DEBUGMSGTL(usm_token, "Unknown User(%s)\n", name.get());
            return SNMPERR_USM_UNKNOWNSECURITYNAME;
        }
        // The PDU's own octets are kept, not the text copy made for the search: that copy is freed
        // at the end of this block.
        v.name = sec_name;
        v.name_len = sec_name != nullptr ? sec_name_len : 0;
        v.engine_id = sec_engine_id;
        v.engine_id_len = sec_engine_id != nullptr ? sec_engine_id_len : 0;
        v.level = sec_level;
        // A user's keys are taken whatever the level is; the level alone decides later whether
        // they are used. Without a user the explicit "no protocol" OIDs stand in, which the level
        // check below understands.
        if (user != nullptr)
            v.set_keys(user->authProtocol, user->authProtocolLen, user->authKey, user->authKeyLen,
                       user->privProtocol, user->privProtocolLen, user->privKey, user->privKeyLen);
        else
            v.set_keys(usmNoAuthProtocol, VARLUNE_USM_PROTO_OID_LEN, nullptr, 0, usmNoPrivProtocol,
                       VARLUNE_USM_PROTO_OID_LEN, nullptr, 0);
    }

    // The range test comes first because usm_check_level_protocols returns 0 for a level it does
    // not know; by itself it would let such a value through.
    if (v.level < SNMP_SEC_LEVEL_NOAUTH || v.level > SNMP_SEC_LEVEL_AUTHPRIV ||
        usm_check_level_protocols(v.level, v.auth_protocol, v.auth_protocol_len, v.priv_protocol,
                                  v.priv_protocol_len) == 1) {
        VARLUNE_DEBUGMSGTL(usm_token, "Unsupported Security Level (%d)\n", v.level);
        return SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL;
    }
    // An snmpEngineID is 5 to 32 octets (RFC 3411); only a discovery goes
    // out with an empty one. Anything else would be refused by the peer and
    // would reach its engine-time cache unbounded.
    if (!usm_engine_id_length_ok(v.engine_id_len)) {
        VARLUNE_DEBUGMSGTL(usm_token, "Bad engine ID length %lu.\n",
                           static_cast<unsigned long>(v.engine_id_len));
        return SNMPERR_USM_GENERICERROR;
    }

    // An engine missing from the time cache is no error: the message goes out with boots and time
    // 0, as a discovery does. Both are reset explicitly, so nothing a failed look-up may have
    // written gets into the message.
    if (lcd_get_enginetime(v.engine_id, static_cast<uint32_t>(v.engine_id_len), &v.boots, &v.time,
                           0) != 0) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Failed to find engine data.");
        v.boots = 0;
        v.time = 0;
    }
    return SNMPERR_SUCCESS;
}

// The 12-octet MAC over the finished message, written where the zeroed
// authentication parameters lie. The key is borrowed; the digest buffer is
// scratch and is cleared before it goes.
int sign_message(const out_values &v, u_char *msg, size_t msg_len, u_char *auth_params) {
    // The hash is asked for exactly this many octets, and an answer of another length is refused
    // below, so the field in the message is filled completely or not at all.
    constexpr size_t mac_len = VARLUNE_USM_MAC_LEN;
    auto *digest = static_cast<u_char *>(varlune_malloc(mac_len));
    if (digest == nullptr) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Out of memory.");
        return SNMPERR_USM_GENERICERROR;
    }
    // Says how much room the digest has on the way in and holds the digest's length on the way
    // out.
    size_t digest_len = mac_len;
    int rc = SNMPERR_SUCCESS;
    if (sc_keyed_hash(v.auth_protocol, v.auth_protocol_len, v.auth_key, v.auth_key_len, msg,
                      msg_len, digest, &digest_len) != SNMPERR_SUCCESS) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Signing failed.");
        rc = SNMPERR_USM_AUTHENTICATIONFAILURE;
    } else if (digest_len != mac_len) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Signing lengths failed.");
        rc = SNMPERR_USM_AUTHENTICATIONFAILURE;
    } else {
        // The MAC goes in only after hashing is over. The hash has to see zeros in this field, as
        // the receiver zeroes it again before computing its own MAC.
        std::memcpy(auth_params, digest, mac_len);
    }
    varlune_secure_zero(digest, mac_len);
    varlune_free(digest);
    return rc;
}

// The DES salt and IV for an authPriv message: the pre-IV is the privacy key
// from its ninth octet on, so a key shorter than 16 octets cannot serve.
bool make_des_iv(const out_values &v, u_char *iv, u_char *salt) {
    if (v.priv_key == nullptr || v.priv_key_len < USM_DES_PREIV_OFFSET + USM_DES_IV_LEN)
        return false;
    size_t iv_len = USM_DES_IV_LEN;
    // Handing over the key from offset 8 on leaves at least 8 octets, which is what
    // usm_set_des_salt demands of a pre-IV. The call fills the IV and the salt together, so the
    // two belong to the same counter value.
    return usm_set_des_salt(iv, &iv_len, v.priv_key + USM_DES_PREIV_OFFSET,
                            v.priv_key_len - USM_DES_PREIV_OFFSET, salt) == 0;
}

// Encrypts the scoped PDU of an authPriv message into ciphertext (*ct_len:
// its room on the way in, the ciphertext's length on the way out). A DES
// key also makes the salt, written to salt; *salt_len says how long it is
// (0 for a protocol without one). The IV is cleared before it goes.
int encrypt_scoped_pdu(const out_values &v, const u_char *scoped_pdu, size_t scoped_pdu_len,
                       u_char *salt, size_t *salt_len, u_char *ciphertext, size_t *ct_len) {
    u_char iv[USM_DES_IV_LEN] = {};
    *salt_len = 0;
    // Only DES takes its salt from here. With another protocol the salt buffer is left untouched
    // and *salt_len stays 0, which the callers use to size or check privParams.
    if (protocol_is(v.priv_protocol, v.priv_protocol_len, usmDESPrivProtocol)) {
        if (!make_des_iv(v, iv, salt)) {
            VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Can't set DES-CBC salt.");
            return SNMPERR_USM_GENERICERROR;
        }
        *salt_len = USM_DES_SALT_LEN;
    }
    const int rc =
        sc_encrypt_message(v.priv_protocol, v.priv_protocol_len, v.priv_key, v.priv_key_len, iv,
                           sizeof iv, scoped_pdu, scoped_pdu_len, ciphertext, ct_len);
    // Cleared before the result is looked at, so that a failed encryption leaves no IV on the
    // stack either.
    varlune_secure_zero(iv, sizeof iv);
    if (rc != SNMPERR_SUCCESS) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "encryption error.");
        return SNMPERR_USM_ENCRYPTIONERROR;
    }
    return SNMPERR_SUCCESS;
}

// Puts raw octets in front of what a reverse buffer already holds.
bool rbuild_raw(u_char **pkt, size_t *pkt_len, size_t *offset, const u_char *bytes, size_t n) {
    // The free space lies at the front: pkt_len minus offset octets. This is a loop because one
    // growth step need not be enough for n octets.
    while (*pkt_len - *offset < n)
        if (asn_realloc(pkt, pkt_len) == 0)
            return false;
    // The target ends where the present content begins. With pkt_len 200, offset 150 and n 26, the
    // octets go to positions 24 to 49 and the offset becomes 176.
    std::memmove(*pkt + *pkt_len - *offset - n, bytes, n);
    *offset += n;
    return true;
}

// Boots and time are unsigned in this library but are encoded as a signed ASN.1 INTEGER; the cast
// keeps the 32 bits as they are. The 1 allows the buffer to grow, so *pkt may be another block
// afterwards.
bool rbuild_int(u_char **pkt, size_t *pkt_len, size_t *offset, uint32_t value) {
    const auto v = static_cast<int32_t>(value);
    return asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &v, sizeof v) != 0;
}

// Also used with n of 0, which yields an empty OCTET STRING: a tag and a length but no content.
// Like rbuild_int it may move the buffer.
bool rbuild_octets(u_char **pkt, size_t *pkt_len, size_t *offset, const u_char *bytes, size_t n) {
    return asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_OCTET_STR, bytes, n) != 0;
}

// Returns true so that a caller can log and set its failed flag in a single assignment.
bool reverse_failed(const char *what) {
    VARLUNE_DEBUGMSGTL(usm_token, "building %s failed.\n", what);
    return true;
}

// What both generators do first: the state reference is theirs from here on
// (the guard frees it on every path), the arguments they need are there,
// and the user, keys, level, boots and time are chosen.
int open_generator(const char *banner, bool arguments_ok, const u_char *sec_engine_id,
                   size_t sec_engine_id_len, const u_char *sec_name, size_t sec_name_len,
                   int32_t sec_level, const void *sec_state_ref, out_values &v) {
    VARLUNE_DEBUGMSGTL(usm_token, "%s\n", banner);
    // The caller works out arguments_ok, since the generators need different pointers, but it is
    // judged here, when the guard already holds the state reference. Bad arguments therefore free
    // the reference too.
    if (!arguments_ok)
        return SNMPERR_USM_GENERICERROR;
    return choose_values(sec_engine_id, sec_engine_id_len, sec_name, sec_name_len, sec_level,
                         static_cast<const usm_state_reference *>(sec_state_ref), v);
}

} // namespace

// Length 0 passes for the sake of discovery; 1 to 4 and 33 upwards fail.
bool usm_engine_id_length_ok(size_t len) {
    return len == 0 || (len >= VARLUNE_ENGINEID_MIN_LEN && len <= VARLUNE_ENGINEID_MAX_LEN);
}

extern "C" {

// ---- state references ------------------------------------------------------

void *usm_state_reference_new(void) noexcept {
    // The zeroed record is a valid empty one: null pointers with lengths of 0, ready for the
    // setters, for cloning or for freeing. Null comes back when memory runs out.
    return varlune_calloc(1, sizeof(usm_state_reference));
}

// Frees the record with all it owns; null is accepted. The generators call this through their
// guard, so a reference passed to one of them must not be freed or used again by its caller.
void usm_free_state_reference(void *old) noexcept {
    auto *ref = static_cast<usm_state_reference *>(old);
    if (ref == nullptr)
        return;
    release(ref->usr_name, ref->usr_name_length, false);
    release(ref->usr_engine_id, ref->usr_engine_id_length, false);
    release(ref->usr_auth_protocol, ref->usr_auth_protocol_length, false);
    release(ref->usr_auth_key, ref->usr_auth_key_length, true);
    release(ref->usr_priv_protocol, ref->usr_priv_protocol_length, false);
    release(ref->usr_priv_key, ref->usr_priv_key_length, true);
    // The fields are released by now; this also wipes what is left in the record itself, such as
    // the level and the size bound.
    varlune_secure_zero(ref, sizeof *ref);
    varlune_free(ref);
}

// One replacing setter per field of the record, all under the rule of
// replace_field.
#define USM_STATE_SETTER(function, field, type)                                                    \
    int function(usm_state_reference *ref, const type *src, size_t len) noexcept {                 \
        return set_field<&usm_state_reference::field, &usm_state_reference::field##_length>(       \
            ref, src, len);                                                                        \
    }
// The macro derives the length member by pasting _length onto the field's name, so a new field
// needs a member named that way. Lengths are in elements of the given type: octets for u_char,
// sub-identifiers for oid.
USM_STATE_SETTER(usm_state_set_name, usr_name, u_char)
USM_STATE_SETTER(usm_state_set_engine_id, usr_engine_id, u_char)
USM_STATE_SETTER(usm_state_set_auth_protocol, usr_auth_protocol, oid)
USM_STATE_SETTER(usm_state_set_auth_key, usr_auth_key, u_char)
USM_STATE_SETTER(usm_state_set_priv_protocol, usr_priv_protocol, oid)
USM_STATE_SETTER(usm_state_set_priv_key, usr_priv_key, u_char)
#undef USM_STATE_SETTER

int usm_state_set_sec_level(usm_state_reference *ref, int32_t level) noexcept {
    if (ref == nullptr)
        return -1;
    ref->usr_sec_level = level;
    return 0;
}

// Makes a deep copy, so that original and copy can be freed independently, for instance by two
// generators. Null arguments return -1 without touching *to; a failed copy sets *to to null.
int usm_clone_state_reference(void *from, void **to) noexcept {
    auto *src = static_cast<const usm_state_reference *>(from);
    if (src == nullptr || to == nullptr)
        return -1;
    auto *copy = static_cast<usm_state_reference *>(usm_state_reference_new());
    // The order matters only in that the allocation is tested first; after it, the first setter
    // that fails ends the chain. An empty source field copies as an empty field and is not a
    // failure.
    if (copy == nullptr || usm_state_set_name(copy, src->usr_name, src->usr_name_length) != 0 ||
        usm_state_set_engine_id(copy, src->usr_engine_id, src->usr_engine_id_length) != 0 ||
        usm_state_set_auth_protocol(copy, src->usr_auth_protocol, src->usr_auth_protocol_length) !=
            0 ||
        usm_state_set_auth_key(copy, src->usr_auth_key, src->usr_auth_key_length) != 0 ||
        usm_state_set_priv_protocol(copy, src->usr_priv_protocol, src->usr_priv_protocol_length) !=
            0 ||
        usm_state_set_priv_key(copy, src->usr_priv_key, src->usr_priv_key_length) != 0 ||
        usm_state_set_sec_level(copy, src->usr_sec_level) != 0) {
        // Frees the fields copied so far, wiping keys among them; it also takes the null left by a
        // failed allocation.
        usm_free_state_reference(copy);
        *to = nullptr;
        return -1;
    }
    // This field has no setter and needs its own line; without it an answer made from the copy
    // would lose the requester's size limit.
    copy->usr_max_msg_size = src->usr_max_msg_size;
    *to = copy;
    return 0;
}

// ---- layout ------------------------------------------------------------------

int usm_check_level_protocols(int32_t level, const oid *auth_protocol, size_t auth_len,
                              const oid *priv_protocol, size_t priv_len) noexcept {
    // Returns 1 when the level asks for a service whose protocol is the explicit "none", and 0
    // otherwise. A user with more protocols than the level needs is fine: noAuthNoPriv passes with
    // any pair.
    if (level == SNMP_SEC_LEVEL_AUTHPRIV && protocol_is(priv_protocol, priv_len, usmNoPrivProtocol))
        return 1;
    if ((level == SNMP_SEC_LEVEL_AUTHNOPRIV || level == SNMP_SEC_LEVEL_AUTHPRIV) &&
        protocol_is(auth_protocol, auth_len, usmNoAuthProtocol))
        return 1;
    return 0;
}

// Counts the content octets of the shortest two's complement form, without tag and length. Sizes
// other than four octets give -1.
int usm_predict_int_length(int32_t value, size_t size) noexcept {
    if (size != sizeof(int32_t))
        return -1;
    const auto u = static_cast<uint32_t>(value);
    int n = 4;
    // Drop a leading octet while it and the next octet's top bit say the
    // same thing (the 9 top bits all zero or all one).
    while (n > 1) {
        // For n octets these are the top octet and the sign bit of the next. For 128, n falls to
        // 2, where the nine bits read 1 and the loop stops: two octets, 00 80. For 127 they read 0
        // and one octet is enough; -128 also takes one, -129 two.
        const uint32_t top9 = (u >> (8 * n - 9)) & 0x1FFu;
        if (top9 != 0 && top9 != 0x1FFu)
            break;
        --n;
    }
    return n;
}

// Gives the full encoded size, header included, or -1 when the content passes 0xFFFF octets. For
// an INTEGER the argument n is ignored and the length is derived from value; for the other types
// value is ignored.
int usm_predict_length(u_char type, int32_t value, size_t n) noexcept {
    // The constructed bit marks a SEQUENCE, whose header is fixed at four octets here even when a
    // shorter one would do.
    if (type & 0x10u)
        return n > forward_element_max ? -1 : static_cast<int>(n + 4);
    if (type & ASN_INTEGER) {
        const int content = usm_predict_int_length(value, sizeof(int32_t));
        if (content < 0)
            return -1;
        n = static_cast<size_t>(content);
    }
    // One tag octet plus the shortest length form: 127 octets of content need 129, 128 need 131
    // (0x81 and one octet), and 256 need 260 (0x82 and two octets).
    if (n < 0x80)
        return static_cast<int>(n + 2);
    if (n <= 0xFF)
        return static_cast<int>(n + 3);
    if (n <= forward_element_max)
        return static_cast<int>(n + 4);
    return -1;
}

// Pure arithmetic: computes where each part of a forward message will lie before anything is
// written. global_len includes the four octets of the outer SEQUENCE header. On -1 the layout is
// left untouched.
int usm_compute_layout(size_t global_len, int32_t level, size_t engine_id_len, size_t name_len,
                       size_t scoped_len, uint32_t boots, uint32_t time,
                       usm_msg_layout *layout) noexcept {
    if (layout == nullptr)
        return -1;
    const bool auth = level == SNMP_SEC_LEVEL_AUTHNOPRIV || level == SNMP_SEC_LEVEL_AUTHPRIV;
    const bool priv = level == SNMP_SEC_LEVEL_AUTHPRIV;
    const size_t a = auth ? VARLUNE_USM_MAC_LEN : 0;
    const size_t p = priv ? USM_DES_SALT_LEN : 0;

    // The encoded sizes, in message order: engine ID, boots, time, user name, authentication
    // parameters and privacy parameters. The builders must encode the same elements the same way,
    // or the offsets below no longer fit.
    const int c = usm_predict_length(ASN_OCTET_STR, 0, engine_id_len);
    const int d = usm_predict_length(ASN_INTEGER, static_cast<int32_t>(boots), 0);
    const int e = usm_predict_length(ASN_INTEGER, static_cast<int32_t>(time), 0);
    const int f = usm_predict_length(ASN_OCTET_STR, 0, name_len);
    const int g = usm_predict_length(ASN_OCTET_STR, 0, a);
    const int h = usm_predict_length(ASN_OCTET_STR, 0, p);
    if (c < 0 || d < 0 || e < 0 || f < 0 || g < 0 || h < 0)
        return -1;
    const size_t l = size_t(c) + size_t(d) + size_t(e) + size_t(f) + size_t(g) + size_t(h);
    // The extra 4 is the header of the SEQUENCE inside the OCTET STRING; m is thus the whole
    // msgSecurityParameters element with both headers.
    const int m = usm_predict_length(ASN_OCTET_STR, 0, l + 4);
    if (m < 0)
        return -1;

    size_t padded = scoped_len;
    size_t data = scoped_len;
    if (priv) {
        // Rounds up to the DES block of 8 octets: 50 becomes 56, while 56 stays 56.
        padded = (scoped_len + 7) / 8 * 8;
        const int dl = usm_predict_length(ASN_OCTET_STR, 0, padded);
        if (dl < 0)
            return -1;
        // Ciphertext travels inside an OCTET STRING and needs a header; a plain scoped PDU brings
        // its own SEQUENCE header, so there data equals padded.
        data = size_t(dl);
    }

    layout->sec_seq_len = l;
    layout->sec_params_len = size_t(m);
    layout->auth_params_len = a;
    layout->priv_params_len = p;
    layout->scoped_len = padded;
    layout->data_len = data;
    // m - l is the size of the two headers. Take global_len 30, a 12-octet engine ID, boots 1,
    // time 1000, a 5-octet name and authPriv: the elements take 14, 3, 4, 7, 14 and 10 octets, so
    // l is 52 and m is 58. The MAC starts at 30 + 6 + 42 - 12 = 66.
    layout->auth_params_offset = global_len + size_t(m) - l + size_t(c + d + e + f + g) - a;
    // Steps over the MAC and the header of the privacy parameters: 66 + 12 + 10 - 8 = 80 in the
    // same example. The salt then ends at 88, which is global_len + m.
    layout->priv_params_offset = layout->auth_params_offset + a + size_t(h) - p;
    // Points at the content and not at its header. A scoped PDU of 50 octets pads to 56 and
    // encodes to 58, so the ciphertext starts at 30 + 58 + 2 = 90 and the message ends at 146.
    layout->data_offset = global_len + size_t(m) + data - padded;
    layout->total_len = global_len + size_t(m) + data;
    return 0;
}

int usm_set_des_salt(u_char *iv, size_t *iv_len, const u_char *pre_iv, size_t pre_iv_len,
                     u_char *salt) noexcept {
    // Refuses before the counter is taken, so a rejected call uses up no salt value.
    if (iv == nullptr || iv_len == nullptr || pre_iv == nullptr || *iv_len != USM_DES_IV_LEN ||
        pre_iv_len < USM_DES_IV_LEN)
        return -1;
    const uint32_t boots = snmpv3_local_snmpEngineBoots();
    // Each successful call takes the next value, wrapping after 2^32. A salt repeated under the
    // same key would repeat the IV, which is why the counter is process-wide and not kept per user
    // or session.
    const uint32_t counter = salt_counter++;
    u_char s[USM_DES_SALT_LEN];
    // Both halves go in high octet first: boots 1 and counter 16 give 00 00 00 01 00 00 00 10.
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<u_char>(boots >> (24 - 8 * i));
        s[4 + i] = static_cast<u_char>(counter >> (24 - 8 * i));
    }
    if (salt != nullptr)
        std::memcpy(salt, s, sizeof s);
    // The receiver gets the salt in clear and recovers the IV by the same XOR with the pre-IV from
    // its own copy of the key.
    for (size_t i = 0; i < USM_DES_IV_LEN; ++i)
        iv[i] = static_cast<u_char>(s[i] ^ pre_iv[i]);
    return 0;
}

// ---- generators ---------------------------------------------------------------

int usm_generate_out_forward(u_char *global_data, size_t global_data_len,
                             const u_char *sec_engine_id, size_t sec_engine_id_len,
                             const u_char *sec_name, size_t sec_name_len, int32_t sec_level,
                             const u_char *scoped_pdu, size_t scoped_pdu_len, void *sec_state_ref,
                             u_char **whole_msg, size_t *whole_msg_len) noexcept {
    // Declared ahead of everything that can return, so the reference is freed on each way out, yet
    // stays alive while v borrows its name and keys.
    state_ref_guard guard{sec_state_ref};
    out_values v;
    int rc = open_generator(
        "USM processing has begun.",
        global_data != nullptr && whole_msg != nullptr && whole_msg_len != nullptr &&
            (scoped_pdu != nullptr || scoped_pdu_len == 0),
        sec_engine_id, sec_engine_id_len, sec_name, sec_name_len, sec_level, sec_state_ref, v);
    if (rc != SNMPERR_SUCCESS)
        return rc;

    usm_msg_layout lay{};
    // The first four octets of the global data are room for the outer SEQUENCE header, so a
    // shorter global part cannot be right. total_len - 4 is that SEQUENCE's content, which must
    // fit a two-octet length. It cannot wrap, as total_len includes global_data_len.
    if (global_data_len < 4 ||
        usm_compute_layout(global_data_len, v.level, v.engine_id_len, v.name_len, scoped_pdu_len,
                           v.boots, v.time, &lay) != 0 ||
        lay.total_len - 4 > forward_element_max) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Failed calculating offsets.");
        return SNMPERR_USM_GENERICERROR;
    }

    // The layout already gives the final size, so an answer too large for its receiver is refused
    // before the buffer is touched.
    if ((rc = v.check_size(lay.total_len)) != SNMPERR_SUCCESS)
        return rc;

    // The message is built in the caller's buffer, which already holds the
    // global data at its start.
    u_char *msg = global_data;
    *whole_msg = msg;
    // On entry *whole_msg_len is the room in the caller's buffer; from here on it is the length of
    // the message.
    if (lay.total_len > *whole_msg_len) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Message won't fit in buffer.");
        return SNMPERR_USM_GENERICERROR;
    }
    *whole_msg_len = lay.total_len;

    if (v.level == SNMP_SEC_LEVEL_AUTHPRIV) {
        size_t salt_len = 0;
        // The encryption writes straight to the final places of the salt and the ciphertext. The
        // headers in front of them are added later, and the code there steps over both.
        size_t ct_len = lay.scoped_len;
        rc = encrypt_scoped_pdu(v, scoped_pdu, scoped_pdu_len, msg + lay.priv_params_offset,
                                &salt_len, msg + lay.data_offset, &ct_len);
        if (rc != SNMPERR_SUCCESS)
            return rc;
        // The layout was fixed for a ciphertext padded to 8 octets and a full salt. Any other
        // length would leave the headers written below disagreeing with their content.
        if (ct_len != lay.scoped_len || salt_len != lay.priv_params_len) {
            VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "encryption length error.");
            return SNMPERR_USM_ENCRYPTIONERROR;
        }
    } else if (scoped_pdu_len > 0) {
        // The PDU moves to its place before the security parameters are written, and memmove
        // allows overlap, so it may lie in the same buffer without being overwritten first.
        std::memmove(msg + lay.data_offset, scoped_pdu, scoped_pdu_len);
    }

    // The security parameters, front to back after the global data. Every
    // position must land where the layout put it, or the MAC and the salt
    // would sit in the wrong octets.
    u_char *p = msg + global_data_len;
    // The builders count this down as they write, and it covers the data part too. The steps that
    // move p by hand have to reduce it as well.
    size_t room = lay.total_len - global_data_len;
    const auto boots = static_cast<int32_t>(v.boots);
    const auto time = static_cast<int32_t>(v.time);
    p = asn_build_header(p, &room, ASN_OCTET_STR, lay.sec_seq_len + 4);
    if (p != nullptr)
        p = asn_build_sequence(p, &room, ASN_SEQUENCE, lay.sec_seq_len);
    if (p != nullptr)
        p = asn_build_string(p, &room, ASN_OCTET_STR, v.engine_id, v.engine_id_len);
    if (p != nullptr)
        p = asn_build_int(p, &room, ASN_INTEGER, &boots, sizeof boots);
    if (p != nullptr)
        p = asn_build_int(p, &room, ASN_INTEGER, &time, sizeof time);
    if (p != nullptr)
        p = asn_build_string(p, &room, ASN_OCTET_STR, v.name, v.name_len);
    if (p != nullptr)
        p = asn_build_header(p, &room, ASN_OCTET_STR, lay.auth_params_len);
    // This also catches a builder's failure: p is null then and cannot equal the expected address.
    if (p != msg + lay.auth_params_offset) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "building authParams failed.");
        return SNMPERR_USM_GENERICERROR;
    }
    // The field has to be zero while the MAC is computed; the caller's buffer may hold anything
    // here. At noAuthNoPriv the length is 0 and nothing is written.
    std::memset(p, 0, lay.auth_params_len);
    p += lay.auth_params_len;
    room -= lay.auth_params_len;
    p = asn_build_header(p, &room, ASN_OCTET_STR, lay.priv_params_len);
    if (p != msg + lay.priv_params_offset) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "building privParams failed.");
        return SNMPERR_USM_GENERICERROR;
    }
    // Skipped, not written: at authPriv the salt is already here, and at the lower levels the
    // length is 0.
    p += lay.priv_params_len;
    room -= lay.priv_params_len;
    if (v.level == SNMP_SEC_LEVEL_AUTHPRIV)
        p = asn_build_header(p, &room, ASN_OCTET_STR, lay.scoped_len);
    // The outer header goes last, into the four octets kept free at the start. It has its own room
    // counter because it lies before the part that room describes.
    size_t head_room = 4;
    if (p != msg + lay.data_offset ||
        asn_build_sequence(msg, &head_room, ASN_SEQUENCE, lay.total_len - 4) == nullptr) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "building msgData failed.");
        return SNMPERR_USM_GENERICERROR;
    }

    // Signing must stay the last step; a change to any octet after it would make the receiver's
    // MAC differ.
    if (v.level == SNMP_SEC_LEVEL_AUTHNOPRIV || v.level == SNMP_SEC_LEVEL_AUTHPRIV)
        return sign_message(v, msg, lay.total_len, msg + lay.auth_params_offset);
    return SNMPERR_SUCCESS;
}

int usm_generate_out_reverse(const u_char *global_data, size_t global_data_len,
                             const u_char *sec_engine_id, size_t sec_engine_id_len,
                             const u_char *sec_name, size_t sec_name_len, int32_t sec_level,
                             const u_char *scoped_pdu, size_t scoped_pdu_len, void *sec_state_ref,
                             u_char **whole_msg, size_t *whole_msg_len,
                             size_t *whole_msg_offset) noexcept {
    // As in the forward generator, this takes over the reference before any check can fail.
    state_ref_guard guard{sec_state_ref};
    out_values v;
    int rc = open_generator("USM processing has begun (offset).",
                            global_data != nullptr && whole_msg != nullptr &&
                                *whole_msg != nullptr && whole_msg_len != nullptr &&
                                whole_msg_offset != nullptr && *whole_msg_offset <= *whole_msg_len,
                            sec_engine_id, sec_engine_id_len, sec_name, sec_name_len, sec_level,
                            sec_state_ref, v);
    if (rc != SNMPERR_SUCCESS)
        return rc;

    u_char salt[USM_DES_SALT_LEN] = {};
    size_t salt_len = 0;
    if (v.level == SNMP_SEC_LEVEL_AUTHPRIV) {
        // A separate buffer is needed because the scoped PDU may lie in the very buffer that is
        // about to be rebuilt. The 64 extra octets leave room for the cipher's padding.
        const size_t ct_room = scoped_pdu_len + 64;
        auto *ciphertext = static_cast<u_char *>(varlune_malloc(ct_room));
        if (ciphertext == nullptr) {
            VARLUNE_DEBUGMSGTL(usm_token, "couldn't malloc %d bytes for encrypted PDU\n",
                               static_cast<int>(ct_room));
            return SNMPERR_MALLOC;
        }
        size_t ct_len = ct_room;
        rc =
            encrypt_scoped_pdu(v, scoped_pdu, scoped_pdu_len, salt, &salt_len, ciphertext, &ct_len);
        if (rc != SNMPERR_SUCCESS) {
            // The whole room is wiped, not just the reported length, since a failed call may have
            // left data anywhere in it.
            varlune_secure_zero(ciphertext, ct_room);
            varlune_free(ciphertext);
            return rc;
        }
        // The plaintext is dropped: only the ciphertext travels.
        varlune_secure_zero(*whole_msg + *whole_msg_len - *whole_msg_offset, *whole_msg_offset);
        *whole_msg_offset = 0;
        // Only at authPriv is the content replaced. At the lower levels scoped_pdu is not read:
        // the octets already counted by *whole_msg_offset are the message's data part.
        const bool built =
            rbuild_octets(whole_msg, whole_msg_len, whole_msg_offset, ciphertext, ct_len);
        varlune_secure_zero(ciphertext, ct_room);
        varlune_free(ciphertext);
        if (!built) {
            VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Encryption failed.");
            return SNMPERR_USM_ENCRYPTIONERROR;
        }
    }

    // Marks where the data part begins, counted from the end of the buffer. The length of the
    // security parameters is later the offset minus this value.
    const size_t sec_end = *whole_msg_offset;
    size_t auth_from_end = 0;
    const u_char zeros[VARLUNE_USM_MAC_LEN] = {};
    const bool auth = v.level == SNMP_SEC_LEVEL_AUTHNOPRIV || v.level == SNMP_SEC_LEVEL_AUTHPRIV;
    bool failed = false;
    // Building runs backwards, from the last element to the first, so privParams comes before
    // authParams. Without encryption salt_len is 0 and the string is empty.
    if (!rbuild_octets(whole_msg, whole_msg_len, whole_msg_offset, salt, salt_len))
        failed = reverse_failed("privParams");
    if (!failed) {
        const size_t before = *whole_msg_offset;
        if (!rbuild_octets(whole_msg, whole_msg_len, whole_msg_offset, zeros,
                           auth ? sizeof zeros : 0))
            failed = reverse_failed("authParams");
        // The place of the MAC is kept as a distance from the end, which stays right when later
        // elements are prepended or the buffer grows. With 58 octets of data and a 10-octet
        // privParams, before is 68 and the MAC starts 80 from the end; in a message of 146 octets
        // that is offset 66.
        auth_from_end = before + (auth ? sizeof zeros : 0);
    }
    if (!failed && !rbuild_octets(whole_msg, whole_msg_len, whole_msg_offset, v.name, v.name_len))
        failed = reverse_failed("msgUserName");
    if (!failed && !rbuild_int(whole_msg, whole_msg_len, whole_msg_offset, v.time))
        failed = reverse_failed("msgAuthoritativeEngineTime");
    if (!failed && !rbuild_int(whole_msg, whole_msg_len, whole_msg_offset, v.boots))
        failed = reverse_failed("msgAuthoritativeEngineBoots");
    if (!failed &&
        !rbuild_octets(whole_msg, whole_msg_len, whole_msg_offset, v.engine_id, v.engine_id_len))
        failed = reverse_failed("msgAuthoritativeEngineID");
    if (!failed && asn_rbuild_sequence(whole_msg, whole_msg_len, whole_msg_offset, 1, ASN_SEQUENCE,
                                       *whole_msg_offset - sec_end) == 0)
        failed = reverse_failed("usm security parameters");
    // The same subtraction as for the SEQUENCE, but the offset now includes that SEQUENCE's
    // header, so the OCTET STRING wraps header and content.
    if (!failed && asn_rbuild_header(whole_msg, whole_msg_len, whole_msg_offset, 1, ASN_OCTET_STR,
                                     *whole_msg_offset - sec_end) == 0)
        failed = reverse_failed("msgSecurityParameters");
    // Copied as it stands, being encoded already. Unlike in the forward generator, it holds no
    // room for the outer header, which is prepended next.
    if (!failed &&
        !rbuild_raw(whole_msg, whole_msg_len, whole_msg_offset, global_data, global_data_len))
        failed = reverse_failed("msgGlobalData");
    if (!failed && asn_rbuild_sequence(whole_msg, whole_msg_len, whole_msg_offset, 1, ASN_SEQUENCE,
                                       *whole_msg_offset) == 0)
        failed = reverse_failed("master header");
    if (failed)
        return SNMPERR_TOO_LONG;
    // The final size is known only now, so the bound is checked after building but before the work
    // of signing. On an error the buffer keeps the unsigned message.
    if ((rc = v.check_size(*whole_msg_offset)) != SNMPERR_SUCCESS)
        return rc;

    if (auth) {
        // The start is computed from the current pointer and length, since any of the prepending
        // steps may have moved the buffer.
        u_char *msg = *whole_msg + *whole_msg_len - *whole_msg_offset;
        return sign_message(v, msg, *whole_msg_offset, *whole_msg + *whole_msg_len - auth_from_end);
    }
    return SNMPERR_SUCCESS;
}

// Unpacks the parameter block for the security model table. wholeMsgOffset is not used in this
// direction.
int32_t usm_secmod_out_forward(secmod_out_params *params) noexcept {
    if (params == nullptr)
        return SNMPERR_GENERR;
    return usm_generate_out_forward(params->globalData, params->globalDataLen, params->secEngineID,
                                    params->secEngineIDLen, params->secName, params->secNameLen,
                                    params->secLevel, params->scopedPdu, params->scopedPduLen,
                                    params->secStateRef, params->wholeMsg, params->wholeMsgLen);
}

// Same unpacking for the reverse generator, where wholeMsg, wholeMsgLen and wholeMsgOffset may all
// change because the buffer can grow.
int32_t usm_secmod_out_reverse(secmod_out_params *params) noexcept {
    if (params == nullptr)
        return SNMPERR_GENERR;
    return usm_generate_out_reverse(params->globalData, params->globalDataLen, params->secEngineID,
                                    params->secEngineIDLen, params->secName, params->secNameLen,
                                    params->secLevel, params->scopedPdu, params->scopedPduLen,
                                    params->secStateRef, params->wholeMsg, params->wholeMsgLen,
                                    params->wholeMsgOffset);
}

} // extern "C"
