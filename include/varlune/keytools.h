/*
 * The USM key tools (RFC 3414): pass phrase to user key (Ku), localisation
 * of a user key to an authoritative engine (Kul), and the KeyChange values
 * with which a manager replaces a user's key remotely.
 *
 * The hash is always MD5; the protocol identifier (exactly
 * VARLUNE_USM_PROTO_OID_LEN sub-identifiers) only decides the key length.
 * Every length pointer is in: the buffer's size, out: the octets written.
 */
#ifndef VARLUNE_KEYTOOLS_H
#define VARLUNE_KEYTOOLS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* RFC 3414: pass phrases are at least 8 octets; Ku is the digest of the first
 * 1048576 octets of the phrase repeated. */
#define VARLUNE_USM_PASSPHRASE_MIN_LEN 8
#define VARLUNE_USM_PASSPHRASE_EXPANSION 1048576
/* The key buffer that callers of generate_Ku provide. */
#define VARLUNE_USM_KU_BUFFER_LEN 32

/* 0; -1 (generic error: bad arguments, short pass phrase, unknown protocol,
 * key buffer too small); SNMPERR_USM_ENCRYPTIONERROR when an MD5 step fails. */
VARLUNE_EXPORT int generate_Ku(const oid *hashtype, size_t hashtype_len, const u_char *passphrase,
                               size_t pplen, u_char *Ku, size_t *kulen) VARLUNE_NOEXCEPT;

/* 0 or -1; the engine ID must be VARLUNE_ENGINEID_MIN_LEN..MAX_LEN octets
 * (snmp_v3.h). */
VARLUNE_EXPORT int generate_kul(const oid *hashtype, size_t hashtype_len, const u_char *engineID,
                                size_t engineID_len, const u_char *Ku, size_t ku_len, u_char *Kul,
                                size_t *kul_len) VARLUNE_NOEXCEPT;

/* Encodes a KeyChange value: a random component, then digest(old key,
 * random) XOR new key; 0 or -1 (the output zero-filled). */
VARLUNE_EXPORT int lathmoor(const oid *hashtype, size_t hashtype_len, const u_char *oldkey,
                            size_t oldkey_len, const u_char *newkey, size_t newkey_len,
                            u_char *kcstring, size_t *kcstring_len) VARLUNE_NOEXCEPT;

/* Recovers the new key from a KeyChange value; 0 or -1. */
VARLUNE_EXPORT int decode_keychange(const oid *hashtype, size_t hashtype_len, const u_char *oldkey,
                                    size_t oldkey_len, const u_char *kcstring, size_t kcstring_len,
                                    u_char *newkey, size_t *newkey_len) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
