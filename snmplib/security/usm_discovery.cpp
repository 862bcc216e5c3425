// USM's part in the life of a session and in the failures of incoming
// messages: the protocols and master keys a new session gets, the discovery
// of the peer's engine ID (RFC 3414 4: an empty noAuthNoPriv GET answered by
// a REPORT), the user made from the session afterwards, and the REPORT that
// answers a message USM refused.
#include <cstring>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "engine/security_spi.h"
#include "security/crypto_internal.h"
#include "security/usm_message_internal.h"

namespace {

// What the session and discovery steps answer on failure: the genErr
// error-status, as the session layer expects of them.
constexpr int32_t usm_step_failed = 5;

// Copies the caller's protocol, or else the default one, into the copy.
int copy_protocol(const oid *given, size_t given_len, const oid *fallback, size_t fallback_len,
                  oid **out, size_t *out_len) {
    const oid *src = given_len != 0 ? given : fallback;
    const size_t len = given_len != 0 ? given_len : fallback_len;
    *out = nullptr;
    *out_len = 0;
    if (src == nullptr || len == 0)
        return 0;
    *out = snmp_duplicate_objid(src, len);
    if (*out == nullptr)
        return -1;
    *out_len = len;
    return 0;
}

// A hexadecimal master key into a session's inline key buffer.
bool decode_master_key(const char *hex, u_char *key, size_t room, size_t *key_len) {
    u_char *buf = key;
    size_t buf_len = room;
    size_t out_len = 0;
    if (snmp_hex_to_binary(&buf, &buf_len, &out_len, 0, hex) == 0 || buf != key) {
        varlune_secure_zero(key, room);
        *key_len = 0;
        return false;
    }
    *key_len = out_len;
    return true;
}

bool derive_ku(const varlune_session *copy, const char *phrase, u_char *key, size_t *key_len) {
    size_t len = USM_AUTH_KU_LEN;
    if (generate_Ku(copy->securityAuthProto, copy->securityAuthProtoLen,
                    reinterpret_cast<const u_char *>(phrase), std::strlen(phrase), key,
                    &len) != SNMPERR_SUCCESS) {
        varlune_secure_zero(key, USM_AUTH_KU_LEN);
        *key_len = 0;
        return false;
    }
    *key_len = len;
    return true;
}

static_assert(USM_AUTH_KU_LEN == USM_PRIV_KU_LEN, "both inline key buffers take a Ku");

// Where one of a session's master keys may come from when the caller gave
// none: a hexadecimal default, else a pass phrase.
struct master_key_source {
    size_t given_len;
    int master_id;
    int phrase_id;
    u_char *key;
    size_t *key_len;
    const char *master_error;
    const char *phrase_error;
};

const char *ds_string(int which) {
    return varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, which);
}

// The discoveries under way: a session waiting for the REPORT that names
// its peer's engine, and whether an unauthenticated message has already
// entered an engine into the cache for it. The library runs on one thread;
// a nested wait (a callback that starts a discovery) stacks on the outer.
struct discovery_mark {
    const varlune_session *session;
    const varlune_session *live;
    bool learned;
    discovery_mark *outer;
};
thread_local discovery_mark *discoveries = nullptr;

discovery_mark *discovery_of(const varlune_session *session) {
    if (session == nullptr)
        return nullptr;
    for (discovery_mark *m = discoveries; m != nullptr; m = m->outer)
        if (m->session == session || m->live == session)
            return m;
    return nullptr;
}

// Marks a discovery for as long as it waits.
class discovery_scope {
  public:
    discovery_scope(const varlune_session *session, const varlune_session *live)
        : mark_{session, live, false, discoveries} {
        discoveries = &mark_;
    }
    ~discovery_scope() { discoveries = mark_.outer; }
    discovery_scope(const discovery_scope &) = delete;
    discovery_scope &operator=(const discovery_scope &) = delete;

  private:
    discovery_mark mark_;
};

bool answers_with_report(const varlune_pdu *pdu) {
    // Command 0: the scoped PDU could not be read, and only the reportable
    // bit tells whether the sender waits for an answer.
    if (pdu->command == 0)
        return (pdu->flags & PDU_FLAG_REPORTABLE) != 0;
    return varlune_command_is_reportable(pdu->command);
}

} // namespace

bool usm_discovery_may_learn(const varlune_session *session) {
    const discovery_mark *mark = discovery_of(session);
    return mark != nullptr && !mark->learned;
}

void usm_discovery_learned(const varlune_session *session) {
    if (discovery_mark *mark = discovery_of(session))
        mark->learned = true;
}

extern "C" {

int32_t usm_session_prepare(varlune_session *from, varlune_session *to) noexcept {
    if (from == nullptr || to == nullptr)
        return usm_step_failed;

    size_t len = 0;
    const oid *def_auth = get_default_authtype(&len);
    if (copy_protocol(from->securityAuthProto, from->securityAuthProtoLen, def_auth, len,
                      &to->securityAuthProto, &to->securityAuthProtoLen) != 0) {
        from->s_snmp_errno = SNMPERR_MALLOC;
        return SNMPERR_MALLOC;
    }
    const oid *def_priv = get_default_privtype(&len);
    if (copy_protocol(from->securityPrivProto, from->securityPrivProtoLen, def_priv, len,
                      &to->securityPrivProto, &to->securityPrivProtoLen) != 0) {
        from->s_snmp_errno = SNMPERR_MALLOC;
        return SNMPERR_MALLOC;
    }

    // The master keys, each only where the caller gave none.
    const master_key_source sources[] = {
        {from->securityAuthKeyLen, VARLUNE_DS_LIB_AUTHMASTERKEY, VARLUNE_DS_LIB_AUTHPASSPHRASE,
         to->securityAuthKey, &to->securityAuthKeyLen, "error parsing authentication master key",
         "Error generating a key (Ku) from the supplied authentication pass phrase."},
        {from->securityPrivKeyLen, VARLUNE_DS_LIB_PRIVMASTERKEY, VARLUNE_DS_LIB_PRIVPASSPHRASE,
         to->securityPrivKey, &to->securityPrivKeyLen, "error parsing encryption master key",
         "Error generating a key (Ku) from the supplied privacy pass phrase."},
    };
    for (const master_key_source &k : sources) {
        if (k.given_len != 0)
            continue;
        const char *master = ds_string(k.master_id);
        const char *phrase = ds_string(k.phrase_id);
        if (phrase == nullptr)
            phrase = ds_string(VARLUNE_DS_LIB_PASSPHRASE);
        if (master != nullptr) {
            if (!decode_master_key(master, k.key, USM_AUTH_KU_LEN, k.key_len)) {
                snmp_set_detail(k.master_error);
                return usm_step_failed;
            }
        } else if (phrase != nullptr && !derive_ku(to, phrase, k.key, k.key_len)) {
            // Both keys are derived with the authentication hash.
            snmp_set_detail(k.phrase_error);
            return usm_step_failed;
        }
    }
    return SNMPERR_SUCCESS;
}

int usm_build_probe_pdu(varlune_pdu **pdu) noexcept {
    if (pdu == nullptr)
        return -1;
    *pdu = snmp_pdu_create(SNMP_MSG_GET);
    varlune_pdu *probe = *pdu;
    if (probe == nullptr)
        return -1;
    probe->version = SNMP_VERSION_3;
    probe->securityName = varlune_strdup("");
    probe->securityNameLen = 0;
    probe->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    probe->securityModel = SNMP_SEC_MODEL_USM;
    if (probe->securityName == nullptr) {
        snmp_free_pdu(probe);
        *pdu = nullptr;
        return -1;
    }

    // The REPORT comes back for the empty name; without a user for it the
    // answer could not be read.
    if (usm_get_user(nullptr, 0, "") == nullptr) {
        usm_user *user = usm_create_user();
        if (user != nullptr) {
            user->name = varlune_strdup("");
            user->secName = varlune_strdup("");
        }
        if (user == nullptr || user->name == nullptr || user->secName == nullptr) {
            usm_free_user(user);
            snmp_free_pdu(probe);
            *pdu = nullptr;
            return -1;
        }
        user->userStatus = 0;
        user->userStorageType = 0;
        usm_add_user(user);
    }
    return 0;
}

int32_t usm_discover_engine_id(snmp_sess_handle *handle, varlune_session *session) noexcept {
    if (session == nullptr)
        return usm_step_failed;
    varlune_pdu *probe = nullptr;
    if (usm_build_probe_pdu(&probe) != 0) {
        VARLUNE_DEBUGMSGTL("snmp_api", "%s\n", "unable to create probe PDU");
        return usm_step_failed;
    }

    // The library's copy of the session is the one that sends: it too must
    // know that the probe starts no second discovery.
    varlune_session *live = handle != nullptr ? snmp_sess_session(handle) : nullptr;
    session->flags |= SNMP_FLAGS_DONT_PROBE;
    if (live != nullptr)
        live->flags |= SNMP_FLAGS_DONT_PROBE;

    varlune_pdu *response = nullptr;
    int status = STAT_ERROR;
    {
        // The one time an unauthenticated message may teach the engine-time
        // cache a new engine: the answer to the discovery sent here.
        discovery_scope waiting(session, live);
        status = snmp_sess_synch_response(handle, probe, &response);
    }
    if (status == STAT_SUCCESS && response == nullptr)
        status = STAT_ERROR;
    if (response != nullptr)
        snmp_free_pdu(response);

    switch (status) {
    case STAT_SUCCESS:
        session->s_snmp_errno = SNMPERR_INVALID_MSG;
        break;
    case STAT_ERROR:
        session->s_snmp_errno = SNMPERR_UNKNOWN_ENG_ID;
        break;
    case STAT_TIMEOUT:
        session->s_snmp_errno = SNMPERR_TIMEOUT;
        break;
    default:
        break;
    }
    VARLUNE_DEBUGMSGTL("snmp_api", "unable to connect with remote engine: %s (%d)\n",
                       snmp_api_errstring(session->s_snmp_errno), session->s_snmp_errno);

    // The receive path gave the library's copy the REPORT's engine ID.
    const varlune_session *learned = session;
    if (learned->securityEngineIDLen == 0 && live != nullptr)
        learned = live;
    if (learned->securityEngineIDLen != 0) {
        session->s_snmp_errno = SNMPERR_SUCCESS;
        if (learned->engineBoots != 0 || learned->engineTime != 0)
            lcd_set_enginetime(learned->securityEngineID,
                               static_cast<uint32_t>(learned->securityEngineIDLen),
                               learned->engineBoots, learned->engineTime, 1);
        return SNMPERR_SUCCESS;
    }

    VARLUNE_DEBUGMSGTL("snmp_api", "%s\n", "unable to determine remote engine ID");
    session->flags &= ~SNMP_FLAGS_DONT_PROBE;
    if (live != nullptr)
        live->flags &= ~SNMP_FLAGS_DONT_PROBE;
    return usm_step_failed;
}

int32_t usm_after_discovery(snmp_sess_handle *handle, varlune_session *session) noexcept {
    VARLUNE_DEBUGMSGTL("usm", "%s\n", "potentially bootstrapping the USM table from session data");
    // At open the session layer passes the caller's record, which never
    // learns the peer's engine ID and holds no protocols; the user must be
    // made from the library's copy, which has both.
    varlune_session *live = handle != nullptr ? snmp_sess_session(handle) : nullptr;
    if (live != nullptr && live->securityEngineIDLen != 0)
        return usm_create_user_from_session(live);
    return usm_create_user_from_session(session);
}

void usm_report_error(snmp_sess_handle *handle, varlune_transport *, varlune_session *session,
                      int32_t error, varlune_pdu *pdu) noexcept {
    if (pdu == nullptr)
        return;
    usm_free_state_reference(pdu->security_state);
    pdu->security_state = nullptr;

    switch (error) {
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
    case SNMPERR_USM_UNKNOWNENGINEID:
    case SNMPERR_USM_NOTINTIMEWINDOW:
    case SNMPERR_USM_DECRYPTIONERROR:
        break;
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
        // An unauthenticated PDU is never anybody's answer. A REPORT may
        // still end the request it names (a peer that signs its wrong-digest
        // REPORT with the key this side lacks), through a notice of the
        // engine's own; a REPORT is never answered.
        if (pdu->command == SNMP_MSG_REPORT) {
            varlune::v3::end_request_for_unverified_report(handle, pdu);
            return;
        }
        // The engine the message was addressed to tells the application (an
        // agent sends its authenticationFailure notification from here),
        // with SNMPERR_USM_AUTHENTICATIONFAILURE as the session's error
        // meanwhile. A manager's sessions, and answers of any kind, are
        // left out: there the PDU could only be taken for an answer.
        if (session != nullptr && session->callback != nullptr &&
            (pdu->flags & PDU_FLAG_RESPONSE) == 0 && pdu->command != SNMP_MSG_RESPONSE &&
            usm_is_authoritative(session, (pdu->flags & PDU_FLAG_REPORTABLE) != 0)) {
            const int32_t saved = session->s_snmp_errno;
            session->s_snmp_errno = SNMPERR_USM_AUTHENTICATIONFAILURE;
            session->callback(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, session, pdu->reqid, pdu,
                              session->callback_magic);
            session->s_snmp_errno = saved;
        }
        break;
    default:
        return;
    }

    if (!answers_with_report(pdu))
        return;
    varlune_pdu *report = snmp_clone_pdu(pdu);
    if (report == nullptr)
        return;
    report->flags = pdu->flags;
    if (snmpv3_fill_report(report, error) != 0 || snmp_sess_send(handle, report) == 0)
        snmp_free_pdu(report);
}

} // extern "C"
