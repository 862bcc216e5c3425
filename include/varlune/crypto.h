/*
 * MD5 (RFC 1321), HMAC-MD5 (RFC 2104) and the crypto interface that the
 * user-based security model and the key tools call.
 *
 * This build has one hash, MD5. The HMAC-SHA1 identifier is known by name and
 * given its 20-octet key length, but no message can be signed or verified
 * with it; encryption and decryption always fail.
 */
#ifndef VARLUNE_CRYPTO_H
#define VARLUNE_CRYPTO_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Sizes of the MD5 layer. */
#define VARLUNE_MD5_DIGEST_LEN 16   /* octets of an MD5 result */
#define VARLUNE_MD5_BLOCK_LEN 64    /* octets of one MD5 block */
#define VARLUNE_MD5_BLOCK_BITS 512  /* bits of one MD5 block, as MDupdate counts them */
#define VARLUNE_HMAC_MD5_KEY_LEN 16 /* the only key length MDhmac accepts */

/* Key lengths of the authentication protocols and the USM MAC length. */
#define VARLUNE_AUTH_KEY_LEN_MD5 16
#define VARLUNE_AUTH_KEY_LEN_SHA1 20
#define VARLUNE_USM_MAC_LEN 12 /* the first 12 octets of the keyed hash */

/* Every USM protocol identifier has exactly this many sub-identifiers. */
#define VARLUNE_USM_PROTO_OID_LEN 10

/* The state of one MD5 computation; the caller owns it. */
typedef struct md5_context_s {
    uint32_t state[4]; /* chaining words A, B, C, D */
    u_char count[8];   /* bits fed so far, least significant octet first */
    uint32_t done;     /* 1 once the final chunk was fed */
} md5_context;

/* The USM protocol identifiers. */
VARLUNE_EXPORT_DATA extern const oid usmNoAuthProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid usmHMACMD5AuthProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid usmHMACSHA1AuthProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid usmNoPrivProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid usmDESPrivProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid usmAESPrivProtocol[VARLUNE_USM_PROTO_OID_LEN];
VARLUNE_EXPORT_DATA extern const oid *const usmAES128PrivProtocol;

/*
 * The MD5 layer. MDupdate counts in bits: exactly 512 bits is one full block,
 * fewer bits is the last chunk of the message (0 bits allowed). It returns 0,
 * -1 once the computation is finished (a 0-bit call then returns 0) and -2
 * for more than 512 bits.
 */
VARLUNE_EXPORT md5_context *MDbegin(md5_context *ctx) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int MDupdate(md5_context *ctx, const u_char *data,
                            unsigned int bits) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void MDresult(const md5_context *ctx, u_char *out, size_t out_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int MDdigest(const u_char *data, size_t len, u_char *out,
                            size_t out_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int MDhmac(const u_char *data, size_t len, u_char *out, size_t out_len,
                          const u_char *key, size_t key_len) VARLUNE_NOEXCEPT;

/* The crypto interface: results are 0 or a library error code (SNMPERR_GENERR,
 * SNMPERR_SC_GENERAL_FAILURE). */
VARLUNE_EXPORT int sc_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_random(u_char *buf, size_t *buf_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_key_length(const oid *hashtype, size_t hashtype_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_keyed_hash(const oid *authtype, size_t authtype_len, const u_char *key,
                                 size_t key_len, const u_char *message, size_t msg_len, u_char *mac,
                                 size_t *mac_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_verify_mac(const oid *authtype, size_t authtype_len, const u_char *key,
                                 size_t key_len, const u_char *message, size_t msg_len,
                                 const u_char *mac, size_t mac_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_digest(const oid *hashtype, size_t hashtype_len, const u_char *data,
                             size_t data_len, u_char *out, size_t *out_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_encrypt_message(const oid *privtype, size_t privtype_len, const u_char *key,
                                      size_t key_len, const u_char *iv, size_t iv_len,
                                      const u_char *plaintext, size_t pt_len, u_char *ciphertext,
                                      size_t *ct_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sc_decrypt_message(const oid *privtype, size_t privtype_len, const u_char *key,
                                      size_t key_len, const u_char *iv, size_t iv_len,
                                      const u_char *ciphertext, size_t ct_len, u_char *plaintext,
                                      size_t *pt_len) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
