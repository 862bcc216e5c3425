// Synchronous requests on top of the asynchronous engine, and the internal
// queries (GET, GETNEXT, SET and a subtree walk over a varbind list) that
// the agent and the tools run through them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "engine/engine_owners.h"
#include "engine/snmp_engine_internal.h"

namespace {

// Application string 3: the security name of internal queries, which the
// agent's directive sets (the agent names it; the library only reads it).
constexpr int kAppIquerySecName = 3;
// The detail text of an unexpected PDU type is cut to this many characters.
constexpr size_t kProtocolDetailLength = 49;
// Value types that end a walk: noSuchObject, noSuchInstance, endOfMibView.
constexpr u_char kNoSuchObject = 0x80;
constexpr u_char kNoSuchInstance = 0x81;
constexpr u_char kEndOfMibView = 0x82;
// SNMP error status genErr.
constexpr int kGenErr = 5;

varlune_session *default_query_session = nullptr;
bool warned_no_default_session = false;

// One pass of the wait loop: prepare, select, then read or time out.
enum class pass_result { ready, timed_out, interrupted, failed };

pass_result wait_pass(snmp_sess_handle *handle) {
    int numfds = 0;
    int block = 1;
    struct timeval timeout {
        0, 0
    };
    varlune_large_fd_set set;
    varlune_large_fd_set_init(&set, FD_SETSIZE);
    snmp_sess_select_prepare(handle, &numfds, &set, &timeout, &block, SNMP_SELECT_NOALARMS);
    const int count = varlune_large_fd_set_select(numfds, &set, nullptr, nullptr,
                                                  block != 0 ? nullptr : &timeout);
    pass_result result = pass_result::ready;
    if (count > 0) {
        if (handle != nullptr)
            snmp_sess_read2(handle, &set);
        else
            snmp_read2(&set);
    } else if (count == 0) {
        if (handle != nullptr)
            snmp_sess_timeout(handle);
        else
            snmp_timeout();
        result = pass_result::timed_out;
    } else if (errno == EINTR) {
        result = pass_result::interrupted;
    } else {
        snmp_errno = SNMPERR_GENERR;
        snmp_set_detail(std::strerror(errno));
        result = pass_result::failed;
    }
    varlune_large_fd_set_cleanup(&set);
    return result;
}

// A session whose socket is gone would be closed (and freed) by the next
// select preparation under the wait's feet.
bool socket_gone(snmp_sess_handle *handle) {
    return handle == nullptr || handle->transport == nullptr || handle->transport->sock < 0;
}

// The wait of a synchronous request: over every listed session, or over
// the one handle when given. False when the session left the list while
// waiting (it was closed, and its record is gone).
bool wait_for_answer(varlune_session *session, snmp_sess_handle *only, synch_wait_state *state) {
    while (state->waiting != 0) {
        snmp_sess_handle *own = only != nullptr ? only : snmp_sess_pointer(session);
        // A closed session waits for the end of the synchronous request's
        // dispatch scope to be freed; its wait ends here.
        if (own == nullptr || varlune::session::closing(own)) {
            state->status = STAT_ERROR;
            state->waiting = 0;
            return false;
        }
        if (socket_gone(own)) {
            session->s_snmp_errno = SNMPERR_ABORT;
            state->status = STAT_ERROR;
            state->waiting = 0;
            break;
        }
        const pass_result pass = wait_pass(only);
        if (pass == pass_result::interrupted)
            continue;
        if (pass == pass_result::failed) {
            state->status = STAT_ERROR;
            state->waiting = 0;
            break;
        }
        if (only == nullptr && (session->flags & SNMP_FLAGS_RESP_CALLBACK) != 0 &&
            session->myvoid != nullptr) {
            auto *hook = reinterpret_cast<void (*)(void)>(session->myvoid);
            hook();
        }
    }
    return true;
}

// A synchronous request: the callback and a wait state stand in for the
// session's own while the PDU is sent and answered. With a handle only that
// session is sent on, read and timed out; else every listed session is.
int synch_run(varlune_session *session, snmp_sess_handle *only, varlune_pdu *pdu,
              varlune_pdu **response, snmp_callback callback) {
    // A callback run during the wait may close this session (or any other):
    // the scope keeps the record allocated until the wait is over.
    varlune::session::dispatch_scope scope;
    synch_wait_state state{};
    const snmp_callback saved_callback = session->callback;
    void *const saved_magic = session->callback_magic;
    session->callback = callback;
    session->callback_magic = &state;

    state.reqid = only != nullptr ? snmp_sess_send(only, pdu) : snmp_send(session, pdu);
    bool alive = true;
    if (state.reqid == 0) {
        snmp_free_pdu(pdu);
        state.status = STAT_ERROR;
    } else {
        state.waiting = 1;
        alive = wait_for_answer(session, only, &state);
    }
    // A wait that a callback ended without keeping an answer (another
    // operation, or a message without a PDU) is no success: every caller
    // may then count on a response with its success.
    if (state.status == STAT_SUCCESS && state.pdu == nullptr)
        state.status = STAT_ERROR;
    if (response != nullptr)
        *response = state.pdu;
    else
        snmp_free_pdu(state.pdu);
    if (alive) {
        session->callback = saved_callback;
        session->callback_magic = saved_magic;
    }
    return state.status;
}

// Puts a copy of source into target, which keeps its place in its list.
bool replace_contents(varlune_varbind *target, varlune_varbind *source) {
    varlune_varbind *keep = target->next;
    snmp_free_var_internals(target);
    const int failed = snmp_clone_var(source, target);
    target->next = keep;
    return failed == 0;
}

// Copies the answer's varbinds into the caller's list. Straight after the
// first request they pair up by position; after a retry that left varbinds
// out, positions have shifted, so each answer varbind goes to the caller's
// varbind of the same name. 0, or the SNMP error status to report.
int copy_answer(varlune_varbind *list, varlune_varbind *answer, bool by_name, int error_status) {
    std::vector<varlune_varbind *> targets;
    if (!by_name) {
        varlune_varbind *target = list;
        for (varlune_varbind *var = answer; var != nullptr; var = var->next) {
            if (target == nullptr)
                return kGenErr;
            targets.push_back(target);
            target = target->next;
        }
    } else {
        std::vector<bool> taken(size_t(count_varbinds(list)), false);
        for (varlune_varbind *var = answer; var != nullptr; var = var->next) {
            varlune_varbind *found = nullptr;
            size_t position = 0;
            for (varlune_varbind *t = list; t != nullptr; t = t->next, ++position) {
                if (!taken[position] &&
                    snmp_oid_compare(t->name, t->name_length, var->name, var->name_length) == 0) {
                    found = t;
                    taken[position] = true;
                    break;
                }
            }
            // An answer that names another object (a GETNEXT's successor)
            // cannot be placed: the failure the retry worked around stands.
            if (found == nullptr)
                return error_status;
            targets.push_back(found);
        }
    }
    size_t index = 0;
    for (varlune_varbind *var = answer; var != nullptr; var = var->next, ++index)
        if (!replace_contents(targets[index], var))
            return kGenErr;
    return 0;
}

// Runs a query; it copies answers through vectors, so running out of
// memory is a genErr.
int query_run(varlune_varbind *list, int command, varlune_session *session);

int query_run_guarded(varlune_varbind *list, int command, varlune_session *session) noexcept {
    return vl_guarded(kGenErr, [&] { return query_run(list, command, session); });
}

int query_run(varlune_varbind *list, int command, varlune_session *session) {
    varlune::pdu_ptr pdu(snmp_pdu_create(command));
    if (pdu == nullptr)
        return kGenErr;
    pdu->variables = snmp_clone_varbind(list);
    if (list != nullptr && pdu->variables == nullptr)
        return kGenErr;

    bool retried = false;
    int first_error = 0;
    for (;;) {
        varlune_session *target =
            session != nullptr ? session : varlune_query_get_default_session();
        if (target == nullptr)
            break;
        varlune_pdu *answer = nullptr;
        // The synchronous request takes the PDU over, sent or not.
        const int status = snmp_synch_response(target, pdu.release(), &answer);
        varlune::pdu_ptr response(answer);
        if (status != STAT_SUCCESS)
            return -status;
        if (response->errstat == 0)
            return copy_answer(list, response->variables, retried, first_error);
        const int result = response->errstat;
        if (command == SNMP_MSG_SET || response->errindex == 0)
            return result;
        VARLUNE_DEBUGMSGTL("iquery", "retrying query (%d, %ld)\n", int(response->errstat),
                           long(response->errindex));
        pdu.reset(snmp_fix_pdu(response.get(), command));
        if (pdu == nullptr)
            return result;
        if (!retried)
            first_error = result;
        retried = true;
    }
    return kGenErr;
}

bool ends_walk(const varlune_varbind *var, const oid *root, size_t root_length) {
    return snmp_oidtree_compare(var->name, var->name_length, root, root_length) != 0 ||
           var->type == kNoSuchObject || var->type == kNoSuchInstance || var->type == kEndOfMibView;
}

} // namespace

varlune_varbind *varbind_at(varlune_varbind *list, size_t position) {
    for (; list != nullptr && position > 0; --position)
        list = list->next;
    return list;
}

extern "C" {

int snmp_synch_input(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                     void *magic) VARLUNE_NOEXCEPT {
    auto *state = static_cast<synch_wait_state *>(magic);
    if (state == nullptr)
        return 0;
    if (reqid != state->reqid && pdu != nullptr && pdu->command != SNMP_MSG_REPORT) {
        VARLUNE_DEBUGMSGTL("snmp_synch", "Unexpected response (ReqID: %d,%d - Cmd %d)\n", reqid,
                           int(state->reqid), int(pdu->command));
        return 0;
    }
    state->waiting = 0;
    if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
        if (pdu->command == SNMP_MSG_REPORT) {
            session->s_snmp_errno = snmpv3_report_error_code(pdu);
            if (session->s_snmp_errno == SNMPERR_NOT_IN_TIME_WINDOW)
                state->waiting = 1; // the request is sent again with the learned time
            state->pdu = nullptr;
            state->status = STAT_ERROR;
        } else if (pdu->command != SNMP_MSG_RESPONSE) {
            state->status = STAT_ERROR;
            session->s_snmp_errno = SNMPERR_PROTOCOL;
            char detail[kProtocolDetailLength + 1];
            std::snprintf(detail, sizeof detail, "Expected RESPONSE-PDU but got %s-PDU",
                          snmp_pdu_type_name(pdu->command));
            snmp_set_detail(detail);
            return 0;
        } else {
            state->pdu = snmp_clone_pdu(pdu);
            if (state->pdu != nullptr) {
                state->status = STAT_SUCCESS;
                session->s_snmp_errno = SNMPERR_SUCCESS;
            } else {
                // An answer that cannot be kept is no answer.
                state->status = STAT_ERROR;
                session->s_snmp_errno = SNMPERR_MALLOC;
            }
        }
    } else if (operation == VARLUNE_CALLBACK_OP_TIMED_OUT) {
        state->pdu = nullptr;
        state->status = STAT_TIMEOUT;
        session->s_snmp_errno = SNMPERR_TIMEOUT;
    } else if (operation == VARLUNE_CALLBACK_OP_DISCONNECT) {
        state->pdu = nullptr;
        state->status = STAT_ERROR;
        session->s_snmp_errno = SNMPERR_ABORT;
    }
    return 1;
}

int snmp_synch_response_cb(varlune_session *session, varlune_pdu *pdu, varlune_pdu **response,
                           snmp_callback callback) VARLUNE_NOEXCEPT {
    if (session == nullptr) {
        if (response != nullptr)
            *response = nullptr;
        snmp_free_pdu(pdu);
        snmp_errno = SNMPERR_BAD_SESSION;
        return STAT_ERROR;
    }
    return synch_run(session, nullptr, pdu, response, callback);
}

int snmp_synch_response(varlune_session *session, varlune_pdu *pdu,
                        varlune_pdu **response) VARLUNE_NOEXCEPT {
    return snmp_synch_response_cb(session, pdu, response, &snmp_synch_input);
}

int snmp_sess_synch_response(snmp_sess_handle *handle, varlune_pdu *pdu,
                             varlune_pdu **response) VARLUNE_NOEXCEPT {
    varlune_session *session = snmp_sess_session(handle);
    if (session == nullptr) {
        if (response != nullptr)
            *response = nullptr;
        return STAT_ERROR;
    }
    return synch_run(session, handle, pdu, response, &snmp_synch_input);
}

void varlune_query_set_default_session(varlune_session *session) VARLUNE_NOEXCEPT {
    default_query_session = session;
}

varlune_session *varlune_query_get_default_session_unchecked(void) VARLUNE_NOEXCEPT {
    return default_query_session;
}

varlune_session *varlune_query_get_default_session(void) VARLUNE_NOEXCEPT {
    if (default_query_session == nullptr && !warned_no_default_session) {
        warned_no_default_session = true;
        if (varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, kAppIquerySecName) != nullptr)
            snmp_log(LOG_WARNING,
                     "default session is not available - internal queries will fail\n");
        else
            snmp_log(LOG_WARNING,
                     "iquerySecName has not been configured - internal queries will fail\n");
    }
    return default_query_session;
}

int varlune_query_get(varlune_varbind *list, varlune_session *session) VARLUNE_NOEXCEPT {
    return query_run_guarded(list, SNMP_MSG_GET, session);
}

int varlune_query_getnext(varlune_varbind *list, varlune_session *session) VARLUNE_NOEXCEPT {
    return query_run_guarded(list, SNMP_MSG_GETNEXT, session);
}

int varlune_query_set(varlune_varbind *list, varlune_session *session) VARLUNE_NOEXCEPT {
    return query_run_guarded(list, SNMP_MSG_SET, session);
}

} // extern "C"

namespace {

int query_walk(varlune_varbind *list, varlune_session *session) {
    const std::vector<oid> root(list->name, list->name + list->name_length);
    varlune::varbind_ptr working(snmp_clone_varbind(list));
    if (working == nullptr)
        return kGenErr;
    varlune::varbind_ptr results;
    varlune_varbind *results_last = nullptr;
    std::vector<oid> previous = root;
    int result = 0;
    for (;;) {
        result = query_run(working.get(), SNMP_MSG_GETNEXT, session);
        if (result != 0)
            break;
        if (ends_walk(working.get(), root.data(), root.size()))
            break;
        // An agent that answers with the same or an earlier name would keep
        // the walk going for ever.
        if (snmp_oid_compare(working->name, working->name_length, previous.data(),
                             previous.size()) <= 0) {
            result = SNMPERR_OID_NONINCREASING;
            break;
        }
        previous.assign(working->name, working->name + working->name_length);
        varlune_varbind *copy = snmp_clone_varbind(working.get());
        if (copy == nullptr) {
            result = kGenErr;
            break;
        }
        if (results_last == nullptr)
            results.reset(copy);
        else
            results_last->next = copy;
        for (results_last = copy; results_last->next != nullptr;
             results_last = results_last->next) {
        }
    }
    if (results != nullptr) {
        // The caller's first varbind heads the result list; its old
        // successors are replaced by the results.
        snmp_free_varbind(list->next);
        snmp_free_var_internals(list);
        snmp_clone_var(results.get(), list);
        list->next = results->next;
        results->next = nullptr;
    }
    return result;
}

} // namespace

extern "C" {

int varlune_query_walk(varlune_varbind *list, varlune_session *session) VARLUNE_NOEXCEPT {
    if (list == nullptr)
        return kGenErr;
    return vl_guarded(kGenErr, [&] { return query_walk(list, session); });
}

} // extern "C"
