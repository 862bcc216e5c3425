// The subagent's requests to its master: each is one PDU sent on the master
// session and awaited before the caller goes on, while the master's own
// requests that arrive in the meantime are still answered.
#include <cstring>
#include <iterator>

#include "mibgroup/agentx/protocol.h"
#include "mibgroup/agentx/subagent_internal.h"

namespace {

// The value the agent reports as sysObjectID, which names this subagent in
// its Open.
constexpr oid kSubagentId[] = {1, 3, 6, 1, 4, 1, 8072, 3, 2, 13};
constexpr char kSubagentDescription[] = "Varlune AgentX sub-agent";

bool is_agentx(const varlune_session *session) {
    return session != nullptr && (session->version & kAgentxVersionMarker) == kAgentxVersionMarker;
}

// A request PDU of the session's AgentX session; null when the session is
// none or no AgentX session.
varlune_pdu *request_pdu(varlune_session *session, int command) {
    if (!is_agentx(session))
        return nullptr;
    varlune_pdu *pdu = snmp_pdu_create(command);
    if (pdu == nullptr)
        return nullptr;
    pdu->version = kAgentxVersion1;
    pdu->sessid = session->sessid;
    pdu->time = 0;
    return pdu;
}

// The answer's error, or -1 when there was no answer.
long answered_error(varlune_session *session, varlune_pdu *pdu) {
    varlune_pdu *answer = nullptr;
    if (agentx_client_sync_request(session, pdu, &answer) != STAT_SUCCESS || answer == nullptr) {
        snmp_free_pdu(answer);
        return -1;
    }
    const long error = answer->errstat;
    snmp_free_pdu(answer);
    return error;
}

// A Register or Unregister: the subtree, and for a range the OID whose
// range sub-identifier is the upper bound as the varbind's value.
varlune_pdu *registration_pdu(varlune_session *session, int command, const oid *name,
                              size_t name_len, int priority, int range_subid, oid range_ubound,
                              const char *context) {
    if (name == nullptr || name_len == 0 || name_len > VARLUNE_MAX_OID_LEN || range_subid < 0 ||
        size_t(range_subid) > name_len)
        return nullptr;
    varlune_pdu *pdu = request_pdu(session, command);
    if (pdu == nullptr)
        return nullptr;
    pdu->priority = priority;
    pdu->range_subid = range_subid;
    if (context != nullptr && context[0] != '\0') {
        pdu->community = reinterpret_cast<u_char *>(varlune_strdup(context));
        if (pdu->community == nullptr) {
            snmp_free_pdu(pdu);
            return nullptr;
        }
        pdu->community_len = std::strlen(context);
        pdu->flags |= kAgentxFlagNonDefaultContext;
    }
    varlune_varbind *vb = nullptr;
    if (range_subid != 0) {
        oid end[VARLUNE_MAX_OID_LEN];
        std::memcpy(end, name, name_len * sizeof(oid));
        end[range_subid - 1] = range_ubound;
        vb = snmp_pdu_add_variable(pdu, name, name_len, ASN_OBJECT_ID, end, name_len * sizeof(oid));
    } else {
        vb = snmp_add_null_var(pdu, name, name_len);
    }
    if (vb == nullptr) {
        snmp_free_pdu(pdu);
        return nullptr;
    }
    return pdu;
}

} // namespace

extern "C" {

int agentx_client_sync_callback(int operation, varlune_session *session, int reqid,
                                varlune_pdu *pdu, void *magic) noexcept {
    auto *state = static_cast<synch_wait_state *>(magic);
    // The master's own requests number their packets in the master's
    // space: one that happens to carry the awaited ID is still a request
    // to answer, never the answer.
    const bool request = operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE &&
                         (pdu == nullptr || pdu->command != AGENTX_MSG_RESPONSE);
    if (state == nullptr || reqid != state->reqid || request ||
        operation == VARLUNE_CALLBACK_OP_DISCONNECT)
        return subagent_packet_callback(operation, session, reqid, pdu, magic);
    state->waiting = 0;
    if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE) {
        state->pdu = snmp_clone_pdu(pdu);
        state->status = state->pdu != nullptr ? STAT_SUCCESS : STAT_ERROR;
        session->s_snmp_errno = SNMPERR_SUCCESS;
        // The subagent's clock follows its master's.
        agent_set_uptime_ticks(pdu->time);
    } else if (operation == VARLUNE_CALLBACK_OP_TIMED_OUT) {
        state->pdu = nullptr;
        state->status = STAT_TIMEOUT;
        session->s_snmp_errno = SNMPERR_TIMEOUT;
    }
    return 1;
}

int agentx_client_sync_request(varlune_session *session, varlune_pdu *pdu,
                               varlune_pdu **answer) noexcept {
    if (answer != nullptr)
        *answer = nullptr;
    if (pdu == nullptr)
        return STAT_ERROR;
    if (!is_agentx(session)) {
        snmp_free_pdu(pdu);
        return STAT_ERROR;
    }
    return snmp_synch_response_cb(session, pdu, answer, agentx_client_sync_callback);
}

int agentx_client_open(varlune_session *session) noexcept {
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_OPEN);
    if (pdu == nullptr)
        return 0;
    const int timeout =
        varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT);
    pdu->time = timeout < 0 ? 0 : uint32_t(timeout / 1000000);
    if (snmp_pdu_add_variable(pdu, kSubagentId, std::size(kSubagentId), ASN_OCTET_STR,
                              kSubagentDescription, std::strlen(kSubagentDescription)) == nullptr) {
        snmp_free_pdu(pdu);
        return 0;
    }
    varlune_pdu *answer = nullptr;
    if (agentx_client_sync_request(session, pdu, &answer) != STAT_SUCCESS || answer == nullptr) {
        snmp_free_pdu(answer);
        return 0;
    }
    const bool ok = answer->errstat == AGENTX_ERR_NOERROR;
    if (ok)
        session->sessid = answer->sessid;
    VARLUNE_DEBUGMSGTL("agentx/subagent", "open %s, session id %ld\n", ok ? "accepted" : "refused",
                       long(answer->sessid));
    snmp_free_pdu(answer);
    return ok ? 1 : 0;
}

int agentx_client_close(varlune_session *session, int reason) noexcept {
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_CLOSE);
    if (pdu == nullptr)
        return 0;
    pdu->errstat = reason;
    varlune_pdu *answer = nullptr;
    agentx_client_sync_request(session, pdu, &answer);
    snmp_free_pdu(answer);
    return 1;
}

int agentx_client_register(varlune_session *session, const oid *name, size_t name_len, int priority,
                           int range_subid, oid range_ubound, int timeout, u_char flags,
                           const char *context) noexcept {
    varlune_pdu *pdu = registration_pdu(session, AGENTX_MSG_REGISTER, name, name_len, priority,
                                        range_subid, range_ubound, context);
    if (pdu == nullptr)
        return 0;
    pdu->time = uint32_t(timeout < 0 ? 0 : timeout);
    if ((flags & SUBTREE_FLAG_INSTANCE) != 0)
        pdu->flags |= kAgentxFlagInstanceRegistration;
    const long error = answered_error(session, pdu);
    if (error > 0)
        snmp_log(LOG_ERR, "registering pdu failed: %ld!\n", error);
    return error == 0 ? 1 : 0;
}

int agentx_client_unregister(varlune_session *session, const oid *name, size_t name_len,
                             int priority, int range_subid, oid range_ubound,
                             const char *context) noexcept {
    varlune_pdu *pdu = registration_pdu(session, AGENTX_MSG_UNREGISTER, name, name_len, priority,
                                        range_subid, range_ubound, context);
    if (pdu == nullptr)
        return 0;
    return answered_error(session, pdu) == 0 ? 1 : 0;
}

varlune_varbind *agentx_allocate_index(varlune_session *session, varlune_varbind *varbind,
                                       int flags) noexcept {
    if (varbind == nullptr)
        return nullptr;
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_INDEX_ALLOCATE);
    if (pdu == nullptr)
        return nullptr;
    if (flags == ALLOCATE_ANY_INDEX)
        pdu->flags |= kAgentxFlagAnyIndex;
    else if (flags == ALLOCATE_NEW_INDEX)
        pdu->flags |= kAgentxFlagNewIndex;
    if (snmp_pdu_add_variable(pdu, varbind->name, varbind->name_length, varbind->type,
                              varbind->val.string, varbind->val_len) == nullptr) {
        snmp_free_pdu(pdu);
        return nullptr;
    }
    varlune_pdu *answer = nullptr;
    if (agentx_client_sync_request(session, pdu, &answer) != STAT_SUCCESS || answer == nullptr) {
        snmp_free_pdu(answer);
        return nullptr;
    }
    varlune_varbind *result = nullptr;
    if (answer->errstat == AGENTX_ERR_NOERROR) {
        result = answer->variables;
        answer->variables = nullptr;
    }
    snmp_free_pdu(answer);
    return result;
}

int agentx_release_index(varlune_session *session, varlune_varbind *varbind) noexcept {
    if (varbind == nullptr)
        return -1;
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_INDEX_DEALLOCATE);
    if (pdu == nullptr)
        return -1;
    if (snmp_pdu_add_variable(pdu, varbind->name, varbind->name_length, varbind->type,
                              varbind->val.string, varbind->val_len) == nullptr) {
        snmp_free_pdu(pdu);
        return -1;
    }
    return answered_error(session, pdu) == 0 ? 0 : -1;
}

int agentx_client_add_caps(varlune_session *session, const oid *name, size_t name_len,
                           const char *description) noexcept {
    if (name == nullptr || name_len == 0)
        return 0;
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_ADD_AGENT_CAPS);
    if (pdu == nullptr)
        return 0;
    const char *text = description != nullptr ? description : "";
    if (snmp_pdu_add_variable(pdu, name, name_len, ASN_OCTET_STR, text, std::strlen(text)) ==
        nullptr) {
        snmp_free_pdu(pdu);
        return 0;
    }
    return answered_error(session, pdu) == 0 ? 1 : 0;
}

int agentx_client_remove_caps(varlune_session *session, const oid *name, size_t name_len) noexcept {
    if (name == nullptr || name_len == 0)
        return 0;
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_REMOVE_AGENT_CAPS);
    if (pdu == nullptr)
        return 0;
    if (snmp_add_null_var(pdu, name, name_len) == nullptr) {
        snmp_free_pdu(pdu);
        return 0;
    }
    return answered_error(session, pdu) == 0 ? 1 : 0;
}

int agentx_client_ping(varlune_session *session) noexcept {
    varlune_pdu *pdu = request_pdu(session, AGENTX_MSG_PING);
    if (pdu == nullptr)
        return 0;
    return answered_error(session, pdu) == 0 ? 1 : 0;
}

} // extern "C"
