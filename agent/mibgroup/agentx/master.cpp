// The AgentX master: its listening sockets, and the forwarding of SNMP
// requests for subagents' regions, answered later without blocking the
// agent on a slow subagent.
#include <cstring>
#include <string>
#include <string_view>

#include "mibgroup/agentx/agentx_roles.h"
#include "mibgroup/agentx/master_internal.h"
#include "mibgroup/agentx/protocol.h"

namespace {

// The library reports a send that failed after the request was queued.
constexpr int kOpSendFailed = 3;

// The error an answer's AgentX error becomes for the manager: the
// protocol's own errors and anything outside the SNMP range are genErr.
int snmp_error_of(int agentx_error) {
    if (agentx_error < SNMP_ERR_NOERROR || agentx_error > SNMP_ERR_INCONSISTENTNAME)
        return SNMP_ERR_GENERR;
    return agentx_error;
}

void fail_all(varlune_delegated_cache *cache) {
    varlune_requests_mark_delegated(cache->requests, 0);
    varlune_reqinfo_set_request_error(cache->reqinfo, cache->requests, SNMP_ERR_GENERR);
}

// Closes the connection's socket; the library frees the session when it
// sees it closed.
void close_transport(varlune_session *connection) {
    snmp_sess_handle *handle = snmp_sess_pointer(connection);
    if (handle == nullptr)
        return;
    varlune_transport *t = snmp_sess_transport(handle);
    if (t != nullptr && t->f_close != nullptr)
        t->f_close(t);
}

// Drops the connection: its sessions and registrations go now.
void drop_connection(varlune_session *connection) {
    agentx_admin_close(connection, -1);
    close_transport(connection);
}

// An answer must lie where its request asked: a GET answer names the OID
// asked, a GETNEXT answer lies after its start and before the range end.
bool answer_in_range(int mode, const varlune_request_info *r, const varlune_varbind *asked_start,
                     const varlune_varbind *answer) {
    const varlune_varbind *asked = asked_start;
    const int cmp =
        snmp_oid_compare(answer->name, answer->name_length, asked->name, asked->name_length);
    if (mode == MODE_GET)
        return cmp == 0;
    if (cmp < 0 || (cmp == 0 && asked->type != ASN_PRIV_INCL_RANGE))
        return false;
    if (r->range_end != nullptr && r->range_end_len > 0 &&
        snmp_oid_compare(answer->name, answer->name_length, r->range_end, r->range_end_len) >= 0)
        return false;
    return true;
}

struct forwarded {
    varlune_delegated_cache *cache;
    varlune_pdu *sent; // a copy of what was asked, for checking the answer
};

} // namespace

extern "C" {

int agentx_forward_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                           varlune_agent_request_info *reqinfo,
                           varlune_request_info *requests) noexcept {
    auto *connection = static_cast<varlune_session *>(handler->myvoid);
    if (connection == nullptr || connection->subsession == nullptr) {
        varlune_reqinfo_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
    int command = 0;
    switch (reqinfo->mode) {
    case MODE_GET:
        command = AGENTX_MSG_GET;
        break;
    case MODE_GETNEXT:
    case MODE_GETBULK:
        command = AGENTX_MSG_GETNEXT;
        break;
    case MODE_SET_RESERVE1:
        command = AGENTX_MSG_TESTSET;
        break;
    case MODE_SET_RESERVE2:
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        command = AGENTX_MSG_COMMITSET;
        break;
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
        command = AGENTX_MSG_CLEANUPSET;
        break;
    case MODE_SET_UNDO:
        command = AGENTX_MSG_UNDOSET;
        break;
    default:
        snmp_log(LOG_WARNING, "unsupported mode for agentx/master called\n");
        return SNMP_ERR_NOERROR;
    }
    varlune_pdu *pdu = snmp_pdu_create(command);
    if (pdu == nullptr) {
        varlune_reqinfo_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
    // Requests go per AgentX session: the session that registered the
    // region names them (the newest open one when it cannot be told).
    varlune_session *session = connection->subsession;
    const varlune_session *owner =
        requests->subtree != nullptr ? requests->subtree->session : nullptr;
    for (varlune_session *s = connection->subsession; s != nullptr; s = s->next)
        if (s == owner)
            session = s;
    pdu->version = kAgentxVersion1;
    pdu->reqid = snmp_get_next_transid();
    pdu->transid =
        reqinfo->asp != nullptr && reqinfo->asp->pdu != nullptr ? reqinfo->asp->pdu->transid : 0;
    pdu->sessid = session->sessid;
    if (reginfo->contextName != nullptr && reginfo->contextName[0] != '\0') {
        pdu->community = reinterpret_cast<u_char *>(varlune_strdup(reginfo->contextName));
        pdu->community_len = std::strlen(reginfo->contextName);
        pdu->flags |= kAgentxFlagNonDefaultContext;
    }
    if ((session->flags & kAgentxFlagNetworkByteOrder) != 0)
        pdu->flags |= kAgentxFlagNetworkByteOrder;
    const bool next_kind = command == AGENTX_MSG_GETNEXT;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        if (next_kind) {
            const oid *start = vb->name;
            size_t start_len = vb->name_length;
            if (r->subtree != nullptr && snmp_oid_compare(start, start_len, r->subtree->start_oid,
                                                          r->subtree->start_len) < 0) {
                start = r->subtree->start_oid;
                start_len = r->subtree->start_len;
                r->inclusive = 1;
            }
            snmp_pdu_add_variable(pdu, start, start_len,
                                  r->inclusive ? ASN_PRIV_INCL_RANGE : ASN_PRIV_EXCL_RANGE,
                                  r->range_end, r->range_end_len * sizeof(oid));
            r->inclusive = 0;
        } else {
            snmp_pdu_add_variable(pdu, vb->name, vb->name_length, vb->type, vb->val.string,
                                  vb->val_len);
        }
    }
    if (command == AGENTX_MSG_CLEANUPSET) {
        // No answer is awaited: the requests complete now.
        if (snmp_send(connection, pdu) == 0)
            snmp_free_pdu(pdu);
        return SNMP_ERR_NOERROR;
    }
    auto *f = static_cast<forwarded *>(varlune_calloc(1, sizeof(forwarded)));
    varlune_delegated_cache *cache =
        f != nullptr
            ? varlune_delegated_cache_create(handler, reginfo, reqinfo, requests, connection)
            : nullptr;
    varlune_pdu *copy = cache != nullptr ? snmp_clone_pdu(pdu) : nullptr;
    if (copy == nullptr) {
        varlune_delegated_cache_free(cache);
        varlune_free(f);
        snmp_free_pdu(pdu);
        varlune_reqinfo_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
    f->cache = cache;
    f->sent = copy;
    varlune_requests_mark_delegated(requests, 1);
    if (snmp_async_send(connection, pdu, agentx_got_response, f) == 0) {
        // Completed at once: a connection that cannot take a request is
        // of no further use. Its sessions go when the library reports the
        // closed connection, outside this handler.
        snmp_free_pdu(pdu);
        fail_all(cache);
        snmp_free_pdu(f->sent);
        varlune_delegated_cache_free(cache);
        varlune_free(f);
        close_transport(connection);
    }
    return SNMP_ERR_NOERROR;
}

int agentx_got_response(int operation, varlune_session *connection, int reqid, varlune_pdu *pdu,
                        void *magic) noexcept {
    (void)reqid;
    auto *f = static_cast<forwarded *>(magic);
    if (f == nullptr)
        return 0;
    varlune_delegated_cache *cache = varlune_delegated_cache_check(f->cache);
    const auto finish = [f](int result) {
        varlune_delegated_cache_free(f->cache);
        snmp_free_pdu(f->sent);
        varlune_free(f);
        return result;
    };
    if (cache == nullptr) {
        VARLUNE_DEBUGMSGTL("agentx/master", "response too late on session %8p\n",
                           static_cast<void *>(connection));
        return finish(0);
    }
    switch (operation) {
    case VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE:
        break;
    case VARLUNE_CALLBACK_OP_TIMED_OUT:
        fail_all(cache);
        drop_connection(connection);
        return finish(0);
    case kOpSendFailed:
    case VARLUNE_CALLBACK_OP_DISCONNECT:
        // The requests first: closing the sessions runs the agent's
        // finished requests, this one's among them.
        fail_all(cache);
        agentx_admin_close(connection, -1);
        return finish(0);
    default:
        snmp_log(LOG_ERR, "Unknown operation %d in agentx_got_response\n", operation);
        return finish(0);
    }
    varlune_request_info *requests = cache->requests;
    const int mode = cache->reqinfo->mode;
    if (pdu->errstat != 0) {
        const int error = snmp_error_of(pdu->errstat);
        bool matched = false;
        int position = 1;
        for (varlune_request_info *r = requests; r != nullptr; r = r->next, ++position) {
            if (position == pdu->errindex) {
                varlune_reqinfo_set_request_error(cache->reqinfo, r, error);
                matched = true;
            }
        }
        varlune_requests_mark_delegated(requests, 0);
        if (!matched)
            varlune_reqinfo_set_request_error(cache->reqinfo, requests, SNMP_ERR_GENERR);
        return finish(1);
    }
    if (mode == MODE_GET || mode == MODE_GETNEXT || mode == MODE_GETBULK) {
        varlune_request_info *r = requests;
        const varlune_varbind *asked = f->sent->variables;
        varlune_varbind *vb = pdu->variables;
        for (; r != nullptr && vb != nullptr && asked != nullptr;
             r = r->next, vb = vb->next, asked = asked->next) {
            // An answer outside what was asked counts as endOfMibView: the
            // walk moves on to the next region, never back.
            if (vb->type != SNMP_ENDOFMIBVIEW &&
                answer_in_range(mode == MODE_GET ? MODE_GET : MODE_GETNEXT, r, asked, vb)) {
                snmp_set_var_typed_value(r->requestvb, vb->type, vb->val.string, vb->val_len);
                snmp_set_var_objid(r->requestvb, vb->name, vb->name_length);
            } else if (mode == MODE_GET && vb->type != SNMP_ENDOFMIBVIEW) {
                snmp_set_var_typed_value(r->requestvb, SNMP_NOSUCHOBJECT, nullptr, 0);
            }
            r->delegated = 0;
        }
        if (r != nullptr || vb != nullptr) {
            snmp_log(LOG_ERR, "response to agentx request illegal.  bailing out.\n");
            varlune_requests_mark_delegated(requests, 0);
            varlune_reqinfo_set_request_error(cache->reqinfo, requests, SNMP_ERR_GENERR);
        }
        if (mode == MODE_GETBULK)
            varlune_bulk_to_next_advance(requests);
        return finish(1);
    }
    varlune_requests_mark_delegated(requests, 0);
    return finish(1);
}

void real_init_master(void) noexcept {
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) == 1)
        return;
    const char *configured =
        varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET);
    try {
        const std::string addresses = configured != nullptr ? configured : "";
        varlune_session templ;
        snmp_sess_init(&templ);
        templ.version = kAgentxVersion1;
        templ.flags |= SNMP_FLAGS_STREAM_SOCKET;
        templ.timeout =
            varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT);
        templ.retries =
            varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_RETRIES);
        templ.callback = agentx_admin_dispatch;
        std::string_view rest = addresses;
        while (true) {
            const size_t comma = rest.find(',');
            const std::string address(rest.substr(0, comma));
            errno = 0;
            varlune_transport *t = agentx_open_listener(address.c_str());
            if (t == nullptr) {
                char message[512];
                if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID,
                                           VARLUNE_DS_AGENT_NO_ROOT_ACCESS) == 1) {
                    std::snprintf(message, sizeof message,
                                  "Warning: Couldn't open a master agentx socket to listen on (%s)",
                                  address.c_str());
                    varlune_sess_log_error(LOG_WARNING, message, &templ);
                } else {
                    std::snprintf(message, sizeof message,
                                  "Error: Couldn't open a master agentx socket to listen on (%s)",
                                  address.c_str());
                    snmp_sess_perror(message, &templ);
                    std::exit(1);
                }
            } else if (snmp_add_full(&templ, t, nullptr, agentx_parse_packet, nullptr, nullptr,
                                     agentx_build_packet, agentx_packet_length,
                                     nullptr) == nullptr) {
                if (t->f_close != nullptr)
                    t->f_close(t);
                varlune_transport_free(t);
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    } catch (...) {
        snmp_log(LOG_ERR, "AgentX master: out of memory opening its sockets\n");
    }
}

} // extern "C"
