// The user-based security model's checks of every received SNMPv3 message:
// the security parameters, the authoritative role, engine, user, level,
// digest and time window, each with its counter and error code, in the order
// RFC 3414 3.2 gives them. The code returned decides the REPORT.
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/engine_time.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/snmp_v3.h>
#include <varlune/usm.h>

#include "security/crypto_internal.h"
#include "security/usm_message_internal.h"
#include "security/usm_users_internal.h"

namespace {

constexpr const char *usm_token = "usm";

// The local engine ID is read into this much room; longer is an error.
constexpr size_t local_engine_id_room = 1024;

constexpr uint32_t boots_max = 2147483647u;

int parse_failed(const char *what, int code = -1) {
    VARLUNE_DEBUGMSGTL(usm_token, "%s\n", what);
    return code;
}

// Reads one OCTET STRING into buf (capacity *len in, length out).
u_char *parse_octets(u_char *p, size_t *rest, u_char *buf, size_t *len) {
    u_char type = 0;
    p = asn_parse_string(p, rest, &type, buf, len);
    if (p != nullptr && type != ASN_OCTET_STR) {
        snmp_set_detail("usm octet string type mismatch");
        return nullptr;
    }
    return p;
}

u_char *parse_count(u_char *p, size_t *rest, uint32_t *value) {
    u_char type = 0;
    int32_t v = 0;
    p = asn_parse_int(p, rest, &type, &v, sizeof v);
    if (p == nullptr || type != ASN_INTEGER || v < 0)
        return nullptr;
    *value = static_cast<uint32_t>(v);
    return p;
}

uint32_t distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// RFC 3414 3.2 step 3: the authoritative engine of a message is the one it
// names, so a receiver that is authoritative answers only for its own engine
// ID. Another one (an engine ID this agent had before, say, to which old
// users' keys are still localised) is unknown here.
bool names_local_engine(const u_char *engine_id, size_t len) {
    u_char local[local_engine_id_room];
    const size_t local_len = snmpv3_get_engineID(local, sizeof local);
    return local_len != 0 && local_len == len && std::memcmp(engine_id, local, len) == 0;
}

bool protocol_is(const oid *protocol, size_t len, const oid *expected) {
    return protocol != nullptr && len == VARLUNE_USM_PROTO_OID_LEN &&
           snmp_oid_compare(protocol, len, expected, VARLUNE_USM_PROTO_OID_LEN) == 0;
}

void drop_state(void **sec_state_ref) {
    if (sec_state_ref != nullptr) {
        usm_free_state_reference(*sec_state_ref);
        *sec_state_ref = nullptr;
    }
}

// authPriv: the ciphertext behind msgPrivacyParameters. This build cannot
// decrypt, so a message that gets this far ends as a decryption error; the
// checks before the call still tell a malformed message from a refused one.
int decrypt_scoped_pdu(const usm_user *user, u_char *data, size_t data_len, const u_char *salt,
                       u_char **scoped_pdu, size_t *scoped_pdu_len, void **sec_state_ref) {
    u_char type = 0;
    size_t ct_len = data_len;
    u_char *ct = asn_parse_expected_header(data, &ct_len, &type, ASN_OCTET_STR, "encrypted sPDU");
    if (ct == nullptr) {
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        drop_state(sec_state_ref);
        return SNMPERR_USM_PARSEERROR;
    }

    u_char iv[USM_DES_IV_LEN] = {};
    if (protocol_is(user->privProtocol, user->privProtocolLen, usmDESPrivProtocol)) {
        if (ct_len % 8 != 0) {
            VARLUNE_DEBUGMSGTL(
                usm_token, "Ciphertext is %lu bytes, not an integer multiple of 8 (rem %lu)\n",
                static_cast<unsigned long>(ct_len), static_cast<unsigned long>(ct_len % 8));
            snmp_increment_statistic(STAT_USMSTATSDECRYPTIONERRORS);
            drop_state(sec_state_ref);
            return SNMPERR_USM_DECRYPTIONERROR;
        }
        // The pre-IV is the key's second half: a key shorter than 16 octets
        // has none, and is as unusable as no key.
        if (user->privKey == nullptr || user->privKeyLen < USM_DES_PREIV_OFFSET + USM_DES_IV_LEN) {
            VARLUNE_DEBUGMSGTL(usm_token, "No privacy pass phrase for %s\n",
                               user->secName != nullptr ? user->secName : "");
            snmp_increment_statistic(STAT_USMSTATSDECRYPTIONERRORS);
            drop_state(sec_state_ref);
            return SNMPERR_USM_DECRYPTIONERROR;
        }
        for (size_t i = 0; i < USM_DES_IV_LEN; ++i)
            iv[i] = static_cast<u_char>(salt[i] ^ user->privKey[USM_DES_PREIV_OFFSET + i]);
    }

    const int rc = sc_decrypt_message(user->privProtocol, user->privProtocolLen, user->privKey,
                                      user->privKeyLen, iv, sizeof iv, ct, ct_len, *scoped_pdu,
                                      scoped_pdu_len);
    varlune_secure_zero(iv, sizeof iv);
    if (rc != SNMPERR_SUCCESS) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "decryption error");
        snmp_increment_statistic(STAT_USMSTATSDECRYPTIONERRORS);
        return SNMPERR_USM_DECRYPTIONERROR;
    }
    return SNMPERR_SUCCESS;
}

} // namespace

bool usm_is_authoritative(const varlune_session *session, bool reportable) {
    if (session == nullptr)
        return reportable;
    return session->isAuthoritative == 1 || (session->isAuthoritative == 2 && reportable);
}

extern "C" {

int usm_parse_security_params(u_char *sec_params, size_t remaining, u_char *engine_id,
                              size_t *engine_id_len, uint32_t *boots, uint32_t *time, u_char *name,
                              size_t *name_len, u_char *auth_params, size_t *auth_params_len,
                              u_char *priv_params, size_t *priv_params_len,
                              u_char **data) noexcept {
    if (sec_params == nullptr || engine_id == nullptr || engine_id_len == nullptr ||
        boots == nullptr || time == nullptr || name == nullptr || name_len == nullptr ||
        *name_len == 0 || auth_params == nullptr || auth_params_len == nullptr ||
        priv_params == nullptr || priv_params_len == nullptr || data == nullptr)
        return -1;

    u_char type = 0;
    size_t rest = remaining;
    u_char *p =
        asn_parse_expected_header(sec_params, &rest, &type, ASN_OCTET_STR, "usm first octet");
    if (p == nullptr)
        return -1;
    p = asn_parse_expected_header(p, &rest, &type, ASN_SEQUENCE, "usm sequence");
    if (p == nullptr)
        return -1;

    // The six fields are read within the SEQUENCE they belong to.
    if ((p = parse_octets(p, &rest, engine_id, engine_id_len)) == nullptr)
        return parse_failed("error parsing msgAuthoritativeEngineID");
    if (!usm_engine_id_length_ok(*engine_id_len)) {
        snmp_set_detail("usm msgAuthoritativeEngineID length out of range");
        return parse_failed("bad msgAuthoritativeEngineID length");
    }
    if ((p = parse_count(p, &rest, boots)) == nullptr)
        return parse_failed("error parsing msgAuthoritativeEngineBoots");
    if ((p = parse_count(p, &rest, time)) == nullptr)
        return parse_failed("error parsing msgAuthoritativeEngineTime");

    size_t name_room = *name_len - 1;
    if (name_room > USM_MAX_USER_NAME_LEN)
        name_room = USM_MAX_USER_NAME_LEN;
    if ((p = parse_octets(p, &rest, name, &name_room)) == nullptr)
        return parse_failed("error parsing msgUserName");
    name[name_room] = 0;
    *name_len = name_room;

    if (*auth_params_len > USM_AUTH_PARAMS_BUF_LEN)
        *auth_params_len = USM_AUTH_PARAMS_BUF_LEN;
    if ((p = parse_octets(p, &rest, auth_params, auth_params_len)) == nullptr)
        return parse_failed("error parsing msgAuthenticationParameters");
    // The digest is recomputed over the message as it was signed, with
    // these octets zero.
    std::memset(p - *auth_params_len, 0, *auth_params_len);

    if (*priv_params_len > USM_PRIV_PARAMS_BUF_LEN)
        *priv_params_len = USM_PRIV_PARAMS_BUF_LEN;
    if ((p = parse_octets(p, &rest, priv_params, priv_params_len)) == nullptr)
        return parse_failed("error parsing msgPrivacyParameters", -2);
    *data = p;
    return 0;
}

int usm_check_user_level(int32_t level, const usm_user *user) noexcept {
    if (user == nullptr || user->userStatus != USM_ROW_STATUS_ACTIVE)
        return -1;
    return usm_check_level_protocols(level, user->authProtocol, user->authProtocolLen,
                                     user->privProtocol, user->privProtocolLen);
}

int usm_check_timeliness(const u_char *engine_id, size_t engine_id_len, uint32_t boots,
                         uint32_t time, int *error) noexcept {
    int dummy = 0;
    if (error == nullptr)
        error = &dummy;
    u_char local[local_engine_id_room];
    const size_t local_len = snmpv3_get_engineID(local, sizeof local);
    if (local_len == 0 || local_len > local_engine_id_room) {
        *error = SNMPERR_USM_GENERICERROR;
        return -1;
    }

    if (engine_id_len == local_len && engine_id != nullptr &&
        std::memcmp(engine_id, local, local_len) == 0) {
        const uint32_t local_boots = snmpv3_local_snmpEngineBoots();
        const uint32_t local_time = snmpv3_local_snmpEngineTime();
        if (boots == boots_max || boots != local_boots ||
            distance(time, local_time) > USM_TIME_WINDOW) {
            VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "boot_count or time window check failed.");
            snmp_increment_statistic(STAT_USMSTATSNOTINTIMEWINDOWS);
            *error = SNMPERR_USM_NOTINTIMEWINDOW;
            return -1;
        }
        *error = SNMPERR_SUCCESS;
        return 0;
    }

    uint32_t cached_boots = 0;
    uint32_t cached_time = 0;
    uint32_t last_time = 0;
    // An engine not in the cache yet is one nothing was learned of: its
    // first authenticated message starts from boots and time 0, as one
    // known only unauthenticated does.
    (void)lcd_get_enginetime_ex(engine_id, static_cast<uint32_t>(engine_id_len), &cached_boots,
                                &cached_time, &last_time, 1);
    if (cached_boots == boots_max || boots < cached_boots) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Remote boot count invalid.");
        *error = SNMPERR_USM_NOTINTIMEWINDOW;
        return -1;
    }
    if (boots == cached_boots && time < last_time) {
        if (distance(time, cached_time) > USM_TIME_WINDOW) {
            VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Message too old.");
            *error = SNMPERR_USM_NOTINTIMEWINDOW;
            return -1;
        }
        *error = SNMPERR_SUCCESS;
        return 0;
    }
    if (lcd_set_enginetime(engine_id, static_cast<uint32_t>(engine_id_len), boots, time, 1) != 0) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Failed updating remote boot/time.");
        *error = SNMPERR_USM_GENERICERROR;
        return -1;
    }
    *error = SNMPERR_SUCCESS;
    return 0;
}

int usm_process_in(size_t max_msg_size, u_char *sec_params, int32_t sec_level, u_char *whole_msg,
                   size_t whole_msg_len, u_char *sec_engine_id, size_t *sec_engine_id_len,
                   u_char *sec_name, size_t *sec_name_len, u_char **scoped_pdu,
                   size_t *scoped_pdu_len, size_t *max_size_response, void **sec_state_ref,
                   varlune_session *session, u_char msg_flags) noexcept {
    VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "USM processing begun...");
    if (sec_params == nullptr || whole_msg == nullptr || sec_params < whole_msg ||
        sec_params >= whole_msg + whole_msg_len || scoped_pdu == nullptr ||
        scoped_pdu_len == nullptr)
        return SNMPERR_USM_GENERICERROR;

    // 1. A fresh state reference for the answer.
    usm_state_reference *ref = nullptr;
    if (sec_state_ref != nullptr) {
        usm_free_state_reference(*sec_state_ref);
        *sec_state_ref = usm_state_reference_new();
        if (*sec_state_ref == nullptr)
            return SNMPERR_USM_GENERICERROR;
        ref = static_cast<usm_state_reference *>(*sec_state_ref);
    }

    // 2. The security parameters.
    uint32_t boots = 0;
    uint32_t time = 0;
    u_char auth_params[USM_AUTH_PARAMS_BUF_LEN];
    size_t auth_params_len = sizeof auth_params;
    u_char priv_params[USM_PRIV_PARAMS_BUF_LEN];
    size_t priv_params_len = sizeof priv_params;
    u_char *data = nullptr;
    const int parsed = usm_parse_security_params(
        sec_params, whole_msg_len - size_t(sec_params - whole_msg), sec_engine_id,
        sec_engine_id_len, &boots, &time, sec_name, sec_name_len, auth_params, &auth_params_len,
        priv_params, &priv_params_len, &data);
    if (parsed == -2) {
        snmp_increment_statistic(STAT_USMSTATSDECRYPTIONERRORS);
        return SNMPERR_USM_DECRYPTIONERROR;
    }
    if (parsed != 0) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Parsing failed.");
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        return SNMPERR_USM_PARSEERROR;
    }

    // 3. DES carries an 8-octet salt.
    if (sec_level == SNMP_SEC_LEVEL_AUTHPRIV && priv_params_len != USM_DES_SALT_LEN) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "dPrivParams is not 8 octets.");
        snmp_increment_statistic(STAT_USMSTATSDECRYPTIONERRORS);
        return SNMPERR_USM_DECRYPTIONERROR;
    }

    // 4. In clear, the scoped PDU is the rest of the message; set now so that
    // a refused request still yields the identifiers its REPORT needs.
    const size_t data_len = size_t(whole_msg + whole_msg_len - data);
    if (sec_level != SNMP_SEC_LEVEL_AUTHPRIV) {
        *scoped_pdu = data;
        *scoped_pdu_len = data_len;
    }

    // 5. Who and how, for the answer.
    if (ref != nullptr && (usm_state_set_name(ref, sec_name, *sec_name_len) != 0 ||
                           usm_state_set_engine_id(ref, sec_engine_id, *sec_engine_id_len) != 0 ||
                           usm_state_set_sec_level(ref, sec_level) != 0))
        return SNMPERR_USM_GENERICERROR;

    // 6. The engine. An authoritative receiver answers for its own engine
    // only (a discovery, with its empty engine ID, fails here and gets the
    // REPORT that names ours). A non-authoritative one enters nothing into
    // the engine-time cache before the message proved itself: anyone can
    // name any number of engine IDs.
    const auto eid_len = static_cast<uint32_t>(*sec_engine_id_len);
    const bool authoritative =
        usm_is_authoritative(session, (msg_flags & SNMP_MSG_FLAG_RPRT_BIT) != 0);
    if (authoritative && !names_local_engine(sec_engine_id, *sec_engine_id_len)) {
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Unknown Engine ID.");
        snmp_increment_statistic(STAT_USMSTATSUNKNOWNENGINEIDS);
        return SNMPERR_USM_UNKNOWNENGINEID;
    }

    // 7, 8. The user, which must be active. The nameless user answers an
    // engine-ID discovery only where this end may be the one discovered
    // about, never on an agent's listening session.
    const char *name = reinterpret_cast<const char *>(sec_name);
    usm_user *user = (session != nullptr && session->isAuthoritative != 1)
                         ? usm_get_user(sec_engine_id, *sec_engine_id_len, name)
                         : usm_find_user(sec_engine_id, *sec_engine_id_len, name);
    if (user == nullptr) {
        VARLUNE_DEBUGMSGTL(usm_token, "Unknown User(%s)\n", name);
        snmp_increment_statistic(STAT_USMSTATSUNKNOWNUSERNAMES);
        return SNMPERR_USM_UNKNOWNSECURITYNAME;
    }
    if (user->userStatus != USM_ROW_STATUS_ACTIVE) {
        VARLUNE_DEBUGMSGTL(usm_token, "Attempt to use an inactive user (%s).\n", name);
        return SNMPERR_USM_UNKNOWNSECURITYNAME;
    }

    // 9. The level the user can give.
    switch (usm_check_user_level(sec_level, user)) {
    case 0:
        break;
    case 1:
        VARLUNE_DEBUGMSGTL(usm_token, "%s\n", "Unsupported Security Level.");
        snmp_increment_statistic(STAT_USMSTATSUNSUPPORTEDSECLEVELS);
        return SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL;
    default:
        return SNMPERR_USM_GENERICERROR;
    }

    // 10. The digest, compared in constant time by sc_verify_mac.
    if (sec_level == SNMP_SEC_LEVEL_AUTHNOPRIV || sec_level == SNMP_SEC_LEVEL_AUTHPRIV) {
        if (sc_verify_mac(user->authProtocol, user->authProtocolLen, user->authKey,
                          user->authKeyLen, whole_msg, whole_msg_len, auth_params,
                          auth_params_len) != SNMPERR_SUCCESS) {
            snmp_increment_statistic(STAT_USMSTATSWRONGDIGESTS);
            snmp_log(LOG_WARNING, "Authentication failed for %s\n",
                     user->name != nullptr ? user->name : "");
            return SNMPERR_USM_AUTHENTICATIONFAILURE;
        }
    }

    // 11. The user's protocols and keys, for the answer.
    if (ref != nullptr &&
        (usm_state_set_auth_protocol(ref, user->authProtocol, user->authProtocolLen) != 0 ||
         usm_state_set_auth_key(ref, user->authKey, user->authKeyLen) != 0 ||
         usm_state_set_priv_protocol(ref, user->privProtocol, user->privProtocolLen) != 0 ||
         usm_state_set_priv_key(ref, user->privKey, user->privKeyLen) != 0))
        return SNMPERR_USM_GENERICERROR;

    // 12. Time: an unauthenticated message only informs the cache, about
    // an engine it already holds or the one a discovery of ours asked for;
    // an authenticated one must be timely. The local engine's own entry is
    // authenticated and never moved by this.
    if (sec_level == SNMP_SEC_LEVEL_NOAUTH) {
        if (!authoritative && eid_len != 0 &&
            (lcd_find_entry(sec_engine_id, eid_len) != nullptr ||
             usm_discovery_may_learn(session))) {
            if (lcd_set_enginetime(sec_engine_id, eid_len, boots, time, 0) != 0)
                return SNMPERR_USM_GENERICERROR;
            usm_discovery_learned(session);
        }
    } else {
        int error = SNMPERR_SUCCESS;
        if (usm_check_timeliness(sec_engine_id, *sec_engine_id_len, boots, time, &error) != 0)
            return error;
    }

    // 13. The plaintext scoped PDU.
    u_char *scoped_start = data;
    if (sec_level == SNMP_SEC_LEVEL_AUTHPRIV) {
        const int rc = decrypt_scoped_pdu(user, data, data_len, priv_params, scoped_pdu,
                                          scoped_pdu_len, sec_state_ref);
        if (rc != SNMPERR_SUCCESS)
            return rc;
    } else {
        *scoped_pdu = data;
        *scoped_pdu_len = data_len;
    }

    // 14. The room an answer's scoped PDU may take. The sender's msgMaxSize
    // bounds the answer to this message alone (RFC 3412 7.1): it goes with
    // the state that the answer is built from, and only now that the
    // message proved itself. A message that expects no answer sets none.
    if (max_size_response != nullptr) {
        const size_t offset = size_t(scoped_start - whole_msg);
        *max_size_response = max_msg_size > offset ? max_msg_size - offset : 0;
    }
    if (ref != nullptr && (msg_flags & SNMP_MSG_FLAG_RPRT_BIT) != 0)
        ref->usr_max_msg_size = max_msg_size;
    return SNMPERR_SUCCESS;
}

int32_t usm_secmod_in(secmod_in_params *params) noexcept {
    if (params == nullptr)
        return SNMPERR_GENERR;
    return usm_process_in(params->maxMsgSize, params->secParams, params->secLevel, params->wholeMsg,
                          params->wholeMsgLen, params->secEngineID, params->secEngineIDLen,
                          params->secName, params->secNameLen, params->scopedPdu,
                          params->scopedPduLen, params->maxSizeResponse, params->secStateRef,
                          params->session, params->msgFlags);
}

} // extern "C"
