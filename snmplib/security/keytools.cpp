// USM key tools (RFC 3414 appendix A.2 and the KeyChange textual convention):
// pass phrase to Ku, localisation to Kul, and KeyChange encoding/decoding.
// Every buffer that held key material or a pass-phrase expansion is zeroed
// before it goes; no key octet ever reaches the debug output.
#include <algorithm>
#include <cstring>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/keytools.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>

#include "foundation/c_edge.h"
#include "security/crypto_internal.h"
#include "security/keytools_internal.h"

namespace {

varlune_keychange_random_fn *random_source = nullptr;

int draw_random(u_char *buf, size_t *len) {
    return random_source ? random_source(buf, len) : sc_random(buf, len);
}

// The localisation input: Ku, engine ID, Ku. Engine IDs are bounded, so this
// always fits.
constexpr size_t kul_work_len = 4096;
// Where decode_keychange puts the digest; a longer old key gets a scratch
// area of its own length so that octet i of it always exists.
constexpr size_t decode_scratch_len = 4096;

bool proto_len_ok(size_t len) {
    return len == VARLUNE_USM_PROTO_OID_LEN;
}

} // namespace

extern "C" {

void varlune_keytools_set_random(varlune_keychange_random_fn *fn) noexcept {
    random_source = fn;
}

int generate_Ku(const oid *hashtype, size_t hashtype_len, const u_char *passphrase, size_t pplen,
                u_char *Ku, size_t *kulen) noexcept {
    if (!hashtype || !passphrase || !Ku || !kulen || *kulen == 0 || !proto_len_ok(hashtype_len))
        return SNMPERR_GENERR;

    if (pplen < VARLUNE_USM_PASSPHRASE_MIN_LEN) {
        snmp_log(LOG_ERR,
                 "Error: passphrase chosen is below the length requirements of the USM "
                 "(min=%d).\n",
                 VARLUNE_USM_PASSPHRASE_MIN_LEN);
        snmp_set_detail("The supplied password length is too short.");
        return SNMPERR_GENERR;
    }

    md5_context ctx;
    // A phrase no longer than a block is laid out once over a block and a
    // phrase's length: the block that starts at phrase octet k is then the
    // 64 octets from k on, so each block costs one modulo and no copying. A
    // longer phrase is used in place, with a copy only where a block wraps.
    constexpr size_t block_len = VARLUNE_MD5_BLOCK_LEN;
    u_char block[2 * block_len];
    u_char digest[VARLUNE_MD5_DIGEST_LEN];
    int rc = SNMPERR_SUCCESS;
    const bool short_phrase = pplen <= block_len;
    if (short_phrase) {
        for (size_t filled = 0; filled < block_len + pplen; filled += pplen)
            std::memcpy(block + filled, passphrase, std::min(pplen, sizeof block - filled));
    }

    // RFC 3414 A.2.1: the phrase repeated to fill 1 MiB, fed a block at a
    // time; only the first 1048576 octets of a longer phrase count.
    MDbegin(&ctx);
    for (size_t count = 0; count < VARLUNE_USM_PASSPHRASE_EXPANSION; count += block_len) {
        const size_t at = count % pplen;
        const u_char *next = nullptr;
        if (short_phrase) {
            next = block + at;
        } else if (pplen - at >= block_len) {
            next = passphrase + at;
        } else {
            const size_t tail = pplen - at;
            std::memcpy(block, passphrase + at, tail);
            std::memcpy(block + tail, passphrase, block_len - tail);
            next = block;
        }
        varlune_md5_block(&ctx, next);
    }
    if (rc == SNMPERR_SUCCESS && MDupdate(&ctx, nullptr, 0) != 0)
        rc = SNMPERR_USM_ENCRYPTIONERROR;
    if (rc == SNMPERR_SUCCESS)
        MDresult(&ctx, digest, sizeof digest);

    if (rc == SNMPERR_SUCCESS) {
        const int properlen = sc_key_length(hashtype, hashtype_len);
        if (properlen < 0) {
            rc = SNMPERR_GENERR;
        } else if (*kulen < static_cast<size_t>(properlen)) {
            // The key would not fit the caller's buffer.
            rc = SNMPERR_GENERR;
        } else {
            const size_t keylen = static_cast<size_t>(properlen);
            const size_t copied = std::min(keylen, sizeof digest);
            std::memcpy(Ku, digest, copied);
            // Only MD5 exists: a 20-octet key gets defined, zero tail octets.
            std::memset(Ku + copied, 0, keylen - copied);
            *kulen = keylen;
        }
    }

    varlune_secure_zero(&ctx, sizeof ctx);
    varlune_secure_zero(block, sizeof block);
    varlune_secure_zero(digest, sizeof digest);
    return rc;
}

int generate_kul(const oid *hashtype, size_t hashtype_len, const u_char *engineID,
                 size_t engineID_len, const u_char *Ku, size_t ku_len, u_char *Kul,
                 size_t *kul_len) noexcept {
    if (!hashtype || !engineID || !Ku || !Kul || !kul_len || engineID_len == 0 || ku_len == 0 ||
        *kul_len == 0 || !proto_len_ok(hashtype_len))
        return SNMPERR_GENERR;
    // RFC 3411 bounds an snmpEngineID to 5..32 octets; anything else is not
    // an engine ID and could not be localised to.
    if (engineID_len < VARLUNE_ENGINEID_MIN_LEN || engineID_len > VARLUNE_ENGINEID_MAX_LEN)
        return SNMPERR_GENERR;

    const int properlen = sc_key_length(hashtype, hashtype_len);
    if (properlen < 0)
        return SNMPERR_GENERR;
    const size_t keylen = static_cast<size_t>(properlen);
    if (*kul_len < keylen || ku_len < keylen)
        return SNMPERR_GENERR;

    return vl_guarded(SNMPERR_GENERR, [&] {
        varlune_secret_buffer work(kul_work_len);
        u_char *p = work.data();
        std::memcpy(p, Ku, keylen);
        p += keylen;
        std::memcpy(p, engineID, engineID_len);
        p += engineID_len;
        std::memcpy(p, Ku, keylen);
        p += keylen;

        // Digest into a scratch area first: a failure leaves the output alone.
        varlune_secret_buffer digest(std::max(keylen, static_cast<size_t>(VARLUNE_MD5_DIGEST_LEN)));
        size_t digest_len = digest.size();
        if (sc_digest(hashtype, hashtype_len, work.data(), static_cast<size_t>(p - work.data()),
                      digest.data(), &digest_len) != SNMPERR_SUCCESS)
            return SNMPERR_GENERR;
        digest_len = std::min(digest_len, static_cast<size_t>(VARLUNE_MD5_DIGEST_LEN));
        std::memcpy(Kul, digest.data(), digest_len);
        *kul_len = digest_len;
        return SNMPERR_SUCCESS;
    });
}

int lathmoor(const oid *hashtype, size_t hashtype_len, const u_char *oldkey, size_t oldkey_len,
             const u_char *newkey, size_t newkey_len, u_char *kcstring,
             size_t *kcstring_len) noexcept {
    if (!kcstring || !kcstring_len)
        return SNMPERR_GENERR;

    const size_t given_len = *kcstring_len;
    auto fail = [&] {
        varlune_secure_zero(kcstring, given_len);
        return SNMPERR_GENERR;
    };

    if (!hashtype || !oldkey || !newkey || oldkey_len == 0 || newkey_len == 0 || given_len == 0 ||
        !proto_len_ok(hashtype_len))
        return fail();
    const int properlen = sc_key_length(hashtype, hashtype_len);
    if (properlen < 0 || oldkey_len != newkey_len || given_len < oldkey_len * 2)
        return fail();

    const size_t n = std::min(oldkey_len, static_cast<size_t>(properlen));

    // The random component comes first in the value.
    size_t drawn = n;
    if (draw_random(kcstring, &drawn) != SNMPERR_SUCCESS || drawn != n)
        return fail();

    const int rc = vl_guarded(SNMPERR_GENERR, [&] {
        varlune_secret_buffer work(2 * n);
        std::memcpy(work.data(), oldkey, n);
        std::memcpy(work.data() + n, kcstring, n);
        // Octets the 16-octet digest cannot cover stay defined.
        std::memset(kcstring + n, 0, given_len - n);
        size_t digest_room = given_len - n;
        return sc_digest(hashtype, hashtype_len, work.data(), work.size(), kcstring + n,
                         &digest_room);
    });
    if (rc != SNMPERR_SUCCESS)
        return fail();

    *kcstring_len = 2 * n;
    for (size_t i = 0; i < n; ++i)
        kcstring[n + i] = static_cast<u_char>(kcstring[n + i] ^ newkey[i]);
    return SNMPERR_SUCCESS;
}

int decode_keychange(const oid *hashtype, size_t hashtype_len, const u_char *oldkey,
                     size_t oldkey_len, const u_char *kcstring, size_t kcstring_len, u_char *newkey,
                     size_t *newkey_len) noexcept {
    // What a failure wipes: the octets this call would have written, never
    // more than the caller's buffer holds.
    auto fail = [&](size_t would_write) {
        if (newkey && newkey_len)
            varlune_secure_zero(newkey, std::min(would_write, *newkey_len));
        return SNMPERR_GENERR;
    };

    const int properlen =
        hashtype && proto_len_ok(hashtype_len) ? sc_key_length(hashtype, hashtype_len) : -1;
    const size_t early_len = properlen > 0 ? static_cast<size_t>(properlen) : 0;

    if (!hashtype || !oldkey || !kcstring || !newkey || !newkey_len || oldkey_len == 0 ||
        kcstring_len == 0 || *newkey_len == 0 || !proto_len_ok(hashtype_len) || properlen < 0 ||
        kcstring_len != 2 * oldkey_len || *newkey_len < oldkey_len)
        return fail(early_len);

    const size_t n = oldkey_len;

    const int rc = vl_guarded(SNMPERR_GENERR, [&] {
        varlune_secret_buffer work(2 * n);
        std::memcpy(work.data(), oldkey, n);
        std::memcpy(work.data() + n, kcstring, n);

        varlune_secret_buffer scratch(std::max(decode_scratch_len, n));
        size_t scratch_len = scratch.size();
        if (sc_digest(hashtype, hashtype_len, work.data(), work.size(), scratch.data(),
                      &scratch_len) != SNMPERR_SUCCESS)
            return SNMPERR_GENERR;
        for (size_t i = 0; i < n; ++i)
            newkey[i] = static_cast<u_char>(scratch.data()[i] ^ kcstring[n + i]);
        return SNMPERR_SUCCESS;
    });
    if (rc != SNMPERR_SUCCESS)
        return fail(n);
    *newkey_len = n;
    return SNMPERR_SUCCESS;
}

} // extern "C"
