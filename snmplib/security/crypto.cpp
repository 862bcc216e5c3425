// The crypto interface of this build: key lengths, random octets, the keyed
// hash that signs and verifies USM messages, the plain digest of the key
// tools, and encryption entry points that refuse, as there is no privacy.
#include <cerrno>
#include <cstring>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>

#include "random.h"
#include "security/crypto_internal.h"

extern "C" {

const oid usmNoAuthProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 1};
const oid usmHMACMD5AuthProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
const oid usmHMACSHA1AuthProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
const oid usmNoPrivProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 1};
const oid usmDESPrivProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
const oid usmAESPrivProtocol[VARLUNE_USM_PROTO_OID_LEN] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};
const oid *const usmAES128PrivProtocol = usmAESPrivProtocol;

} // extern "C"

namespace {

// Protocol identifiers always compare on exactly their ten sub-identifiers;
// a shorter array would be read past its end, so it names no protocol.
bool is_protocol(const oid *given, size_t given_len, const oid *protocol) {
    return given && given_len >= VARLUNE_USM_PROTO_OID_LEN &&
           snmp_oid_compare(given, VARLUNE_USM_PROTO_OID_LEN, protocol,
                            VARLUNE_USM_PROTO_OID_LEN) == 0;
}

// Compares MACs in time independent of where they differ.
bool same_octets(const u_char *a, const u_char *b, size_t n) {
    u_char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff = static_cast<u_char>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

// The scratch room that sc_verify_mac hashes into.
constexpr size_t verify_scratch_len = 512;

} // namespace

extern "C" {

int sc_init(void) noexcept {
    VARLUNE_DEBUGTRACE;
    // The operating system's generator needs no seed.
    return SNMPERR_SUCCESS;
}

int sc_random(u_char *buf, size_t *buf_len) noexcept {
    VARLUNE_DEBUGTRACE;
    if (!buf_len || (*buf_len > 0 && !buf))
        return SNMPERR_GENERR;
    if (*buf_len == 0)
        return SNMPERR_SUCCESS;
    return varlune_os_random(buf, *buf_len) == 0 ? SNMPERR_SUCCESS : SNMPERR_GENERR;
}

int sc_key_length(const oid *hashtype, size_t hashtype_len) noexcept {
    VARLUNE_DEBUGTRACE;
    if (is_protocol(hashtype, hashtype_len, usmHMACMD5AuthProtocol))
        return VARLUNE_AUTH_KEY_LEN_MD5;
    if (is_protocol(hashtype, hashtype_len, usmHMACSHA1AuthProtocol))
        return VARLUNE_AUTH_KEY_LEN_SHA1;
    return -1;
}

int sc_keyed_hash(const oid *authtype, size_t authtype_len, const u_char *key, size_t key_len,
                  const u_char *message, size_t msg_len, u_char *mac, size_t *mac_len) noexcept {
    VARLUNE_DEBUGTRACE;
    if (!authtype || !key || !message || !mac || !mac_len || key_len == 0 || msg_len == 0 ||
        *mac_len == 0 || authtype_len != VARLUNE_USM_PROTO_OID_LEN)
        return SNMPERR_SC_GENERAL_FAILURE;

    int properlen = sc_key_length(authtype, authtype_len);
    if (properlen < 0)
        return SNMPERR_GENERR;
    if (key_len < static_cast<size_t>(properlen))
        return SNMPERR_SC_GENERAL_FAILURE;
    if (*mac_len > static_cast<size_t>(properlen))
        *mac_len = static_cast<size_t>(properlen);

    // Every hash is MD5, whose HMAC takes 16-octet keys only: the SHA1
    // identifier, with its 20-octet keys, fails here.
    if (MDhmac(message, msg_len, mac, *mac_len, key, key_len) != 0)
        return SNMPERR_GENERR;
    return SNMPERR_SUCCESS;
}

int sc_verify_mac(const oid *authtype, size_t authtype_len, const u_char *key, size_t key_len,
                  const u_char *message, size_t msg_len, const u_char *mac,
                  size_t mac_len) noexcept {
    VARLUNE_DEBUGTRACE;
    if (!authtype || !key || !message || !mac || authtype_len == 0 || key_len == 0 ||
        msg_len == 0 || mac_len == 0 || authtype_len != VARLUNE_USM_PROTO_OID_LEN)
        return SNMPERR_SC_GENERAL_FAILURE;
    if (mac_len != VARLUNE_USM_MAC_LEN)
        return SNMPERR_SC_GENERAL_FAILURE;

    u_char computed[verify_scratch_len];
    size_t computed_len = sizeof computed;
    int rc = SNMPERR_SC_GENERAL_FAILURE;
    if (sc_keyed_hash(authtype, authtype_len, key, key_len, message, msg_len, computed,
                      &computed_len) == SNMPERR_SUCCESS &&
        mac_len <= msg_len && computed_len >= mac_len && same_octets(computed, mac, mac_len))
        rc = SNMPERR_SUCCESS;
    varlune_secure_zero(computed, sizeof computed);
    return rc;
}

int sc_digest(const oid *hashtype, size_t hashtype_len, const u_char *data, size_t data_len,
              u_char *out, size_t *out_len) noexcept {
    VARLUNE_DEBUGTRACE;
    if (!hashtype || !data || !out || !out_len || data_len == 0)
        return SNMPERR_GENERR;
    int properlen = sc_key_length(hashtype, hashtype_len);
    if (properlen < 0 || *out_len < static_cast<size_t>(properlen))
        return SNMPERR_GENERR;
    if (MDdigest(data, data_len, out, *out_len) != 0)
        return SNMPERR_GENERR;
    if (*out_len > VARLUNE_MD5_DIGEST_LEN)
        *out_len = VARLUNE_MD5_DIGEST_LEN;
    return SNMPERR_SUCCESS;
}

int sc_encrypt_message(const oid *, size_t, const u_char *, size_t, const u_char *, size_t,
                       const u_char *, size_t, u_char *, size_t *) noexcept {
    VARLUNE_DEBUGTRACE;
    snmp_log(LOG_ERR, "Encryption support not enabled.\n");
    VARLUNE_DEBUGMSGT("scapi", "Encrypt function not defined.\n");
    return SNMPERR_SC_GENERAL_FAILURE;
}

int sc_decrypt_message(const oid *, size_t, const u_char *, size_t, const u_char *, size_t,
                       const u_char *, size_t, u_char *, size_t *) noexcept {
    VARLUNE_DEBUGTRACE;
    VARLUNE_DEBUGMSGT("scapi", "Decryption function not defined.\n");
    return SNMPERR_SC_GENERAL_FAILURE;
}

} // extern "C"
