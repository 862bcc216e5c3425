// The AgentX subagent: its connection to the master, the announcements of
// what it registers, the keep-alive and reconnection, and the answers to
// the master's requests, which it replays into its own agent engine over
// an in-process session and relays back.
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "agent_transports_internal.h"
#include "local_sockets.h"
#include "mibgroup/agentx/agentx_roles.h"
#include "mibgroup/agentx/protocol.h"
#include "mibgroup/agentx/subagent_internal.h"

namespace {

constexpr char kAgentxApplication[] = "agentx";
constexpr char kDebugToken[] = "agentx/subagent";

// One forwarded Get, GetNext or GetBulk. The master session is cleared
// when the master goes, so a late answer is dropped, never sent to a new
// session that happens to sit at the same address.
struct subagent_relay_record {
    int command;
    varlune_session *master;
    varlune_varbind *ranges; // GetNext and GetBulk: the search ranges asked
    int32_t packet_id;
    int32_t transaction_id;
    int32_t session_id;
    uint32_t byte_order; // the request's network-byte-order flag
    long non_repeaters;  // GetBulk
    subagent_relay_record *next;
};

// One SET transaction. While one phase runs in the engine no other phase
// of it is started; a transaction whose master went away is unwound
// (FREE or UNDO) before its record goes.
struct agentx_set_vars {
    int32_t transID;
    int mode;
    varlune_session *sess;
    varlune_varbind *var_list;
    bool in_flight;
    bool orphaned;
    int32_t packet_id;
    int32_t session_id;
    uint32_t byte_order;
    agentx_set_vars *next;
};

int start_count = 0;
varlune_session *subagent_callback_session = nullptr;
uint32_t ping_alarm = 0;
uint32_t reconnect_alarm = 0;
// The listeners' client data; kept here too so that it stays reachable
// while the listeners are installed.
varlune_session **listener_cell = nullptr;
subagent_relay_record *relays = nullptr;
size_t relay_count = 0;
agentx_set_vars *set_records = nullptr;
size_t set_record_count = 0;

int ping_interval() {
    const int interval =
        varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_PING_INTERVAL);
    return interval < 0 ? 0 : interval;
}

bool ds_boolean(int which) {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, which) == 1;
}

void agentx_reopen_session(uint32_t clientreg, void *clientarg) noexcept;
void subagent_ping_alarm(uint32_t clientreg, void *clientarg) noexcept;

// ---- where the master may sit ----

bool same_domain(const varlune_transport *t, const oid *domain, size_t length) {
    return t->domain != nullptr && t->domain_length == int32_t(length) &&
           snmp_oid_compare(t->domain, length, domain, length) == 0;
}

// The subagent does what its master asks, so the master must be where no
// other local user can sit: a Unix socket that vl_local_trusted accepts, or
// TCP on the loopback network.
bool master_place_trusted(const varlune_transport *t) {
    if (same_domain(t, varlune_UnixDomain, VARLUNE_UNIX_DOMAIN_LEN)) {
        if (t->remote == nullptr || t->remote_length <= 0 || t->remote_length > 255)
            return false;
        char path[256];
        std::memcpy(path, t->remote, size_t(t->remote_length));
        path[t->remote_length] = '\0';
        return vl_local_trusted(path);
    }
    if (same_domain(t, varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN))
        return t->remote != nullptr && t->remote_length >= 4 && t->remote[0] == 127;
    return false;
}

// ---- listeners ----

int subagent_on_registration(int, int minor, void *serverarg, void *clientarg) noexcept {
    auto *cell = static_cast<varlune_session **>(clientarg);
    auto *p = static_cast<registry_callback_params *>(serverarg);
    if (cell == nullptr || *cell == nullptr || p == nullptr)
        return 0;
    if (minor == SNMPD_CALLBACK_REGISTER_OID)
        return agentx_client_register(*cell, p->name, p->name_len, p->priority, p->range_position,
                                      oid(uint32_t(p->range_upper_bound)), p->timeout, p->flags,
                                      p->contextName);
    return agentx_client_unregister(*cell, p->name, p->name_len, p->priority, p->range_position,
                                    oid(uint32_t(p->range_upper_bound)), p->contextName);
}

int subagent_on_sysor_change(int, int minor, void *serverarg, void *clientarg) noexcept {
    auto *cell = static_cast<varlune_session **>(clientarg);
    auto *entry = static_cast<agent_sysORTable_entry *>(serverarg);
    if (cell == nullptr || *cell == nullptr || entry == nullptr)
        return 0;
    if (minor == SNMPD_CALLBACK_REG_SYSOR)
        return agentx_client_add_caps(*cell, entry->or_id, entry->or_id_len, entry->description);
    return agentx_client_remove_caps(*cell, entry->or_id, entry->or_id_len);
}

int subagent_on_shutdown(int, int, void *, void *clientarg) noexcept {
    auto *cell = static_cast<varlune_session **>(clientarg);
    if (cell == nullptr || *cell == nullptr) {
        VARLUNE_DEBUGMSGTL(kDebugToken, "Empty session to shutdown\n");
        varlune_main_session = nullptr;
        return 0;
    }
    varlune_session *session = *cell;
    *cell = nullptr;
    agentx_client_close(session, kAgentxCloseShutdown);
    // Removing the sink closes the session.
    if (trap_sink_remove(session) == 0)
        snmp_close(session);
    varlune_main_session = nullptr;
    start_count = 0;
    return 1;
}

struct listener {
    int major;
    int minor;
    SNMPCallback *fn;
};
constexpr listener kListeners[] = {
    {SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID, subagent_on_registration},
    {SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREGISTER_OID, subagent_on_registration},
    {SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REG_SYSOR, subagent_on_sysor_change},
    {SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREG_SYSOR, subagent_on_sysor_change},
    {SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, subagent_on_shutdown},
};

bool install_listeners(varlune_session *session) {
    auto *cell = static_cast<varlune_session **>(varlune_calloc(1, sizeof(varlune_session *)));
    if (cell == nullptr)
        return false;
    *cell = session;
    for (const listener &l : kListeners)
        snmp_register_callback(l.major, l.minor, l.fn, cell);
    listener_cell = cell;
    return true;
}

void remove_listeners() {
    if (listener_cell == nullptr)
        return;
    for (const listener &l : kListeners)
        snmp_unregister_callback(l.major, l.minor, l.fn, listener_cell, 1);
    varlune_free(listener_cell);
    listener_cell = nullptr;
}

// ---- the replay into the agent engine ----

int subagent_relay_response(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                            void *magic) noexcept;
int subagent_relay_set_response(int operation, varlune_session *session, int reqid,
                                varlune_pdu *pdu, void *magic) noexcept;

// Sends a copy of the master's request into the engine as the given
// command; false when it could not be sent.
bool replay(const varlune_pdu *request, int command, varlune_varbind *variables,
            snmp_callback callback, void *magic) {
    if (subagent_callback_session == nullptr)
        return false;
    varlune_pdu *copy = snmp_clone_pdu(const_cast<varlune_pdu *>(request));
    if (copy == nullptr)
        return false;
    if (variables != nullptr) {
        snmp_free_varbind(copy->variables);
        copy->variables = snmp_clone_varbind(variables);
        if (copy->variables == nullptr) {
            snmp_free_pdu(copy);
            return false;
        }
    }
    copy->command = command;
    copy->version = kAgentxVersion1;
    // The master has checked access already: only this copy may skip the
    // engine's checks.
    copy->flags = (copy->flags & ~uint32_t(0xff)) | kPduFlagAccessBypass;
    // The engine's answer is matched by an ID of this session's own, not by
    // the master's packet ID, which the master may repeat.
    copy->reqid = 0;
    if (copy->community != nullptr) {
        if (copy->contextName == nullptr && copy->community_len > 0) {
            copy->contextName = varlune_strdup_and_null(copy->community, copy->community_len);
            copy->contextNameLen = copy->contextName != nullptr ? copy->community_len : 0;
        }
        varlune_free(copy->community);
        copy->community = nullptr;
        copy->community_len = 0;
    }
    if (snmp_async_send(subagent_callback_session, copy, callback, magic) == 0) {
        snmp_free_pdu(copy);
        return false;
    }
    return true;
}

// Turns the engine's answer into the AgentX Response to the master's
// request and sends it.
void send_response(varlune_session *master, varlune_pdu *answer, int32_t packet_id,
                   int32_t transaction_id, int32_t session_id, uint32_t byte_order) {
    answer->command = AGENTX_MSG_RESPONSE;
    answer->version = master->version;
    answer->reqid = packet_id;
    answer->transid = transaction_id;
    answer->sessid = session_id;
    answer->time = 0;
    answer->flags = byte_order;
    varlune_free(answer->community);
    answer->community = nullptr;
    answer->community_len = 0;
    if (snmp_send(master, answer) == 0)
        snmp_free_pdu(answer);
}

void subagent_send_error_response(varlune_session *session, const varlune_pdu *request, int error,
                                  int index) {
    VARLUNE_DEBUGMSGTL(kDebugToken, "Sending AgentX response error stat %d idx %d\n", error, index);
    varlune_pdu *copy = snmp_clone_pdu(const_cast<varlune_pdu *>(request));
    if (copy == nullptr)
        return;
    snmp_free_varbind(copy->variables);
    copy->variables = nullptr;
    copy->errstat = error;
    copy->errindex = index;
    send_response(session, copy, request->reqid, request->transid, request->sessid,
                  request->flags & kAgentxFlagNetworkByteOrder);
}

// Relays and SET records live on singly linked lists with a count that
// bounds how many a master can make us hold; both leave the same way.
template <class Record> void unlink_record(Record *&head, size_t &count, Record *gone) {
    for (Record **link = &head; *link != nullptr; link = &(*link)->next)
        if (*link == gone) {
            *link = gone->next;
            --count;
            break;
        }
}

void free_relay(subagent_relay_record *r) {
    unlink_record(relays, relay_count, r);
    snmp_free_varbind(r->ranges);
    varlune_free(r);
}

bool has_end(const varlune_varbind *range) {
    const size_t len = range->val.objid != nullptr ? range->val_len / sizeof(oid) : 0;
    if (len == 0)
        return false;
    // An empty end reaches us as 0.0.
    return !(len == 2 && range->val.objid[0] == 0 && range->val.objid[1] == 0);
}

// A result at or past its range's end is the end of that range: the
// master moves on to the next region from the range's start.
void scope_to_range(varlune_varbind *result, const varlune_varbind *range) {
    if (!has_end(range))
        return;
    if (snmp_oid_compare(result->name, result->name_length, range->val.objid,
                         range->val_len / sizeof(oid)) < 0)
        return;
    snmp_set_var_objid(result, range->name, range->name_length);
    snmp_set_var_typed_value(result, SNMP_ENDOFMIBVIEW, nullptr, 0);
}

void scope_results(const subagent_relay_record *r, varlune_pdu *answer) {
    if (r->command == AGENTX_MSG_GETNEXT) {
        const varlune_varbind *range = r->ranges;
        for (varlune_varbind *vb = answer->variables; vb != nullptr && range != nullptr;
             vb = vb->next, range = range->next)
            scope_to_range(vb, range);
        return;
    }
    // GetBulk: the non-repeaters once each, then the repeaters' rows in
    // turn, each row one result per repeater.
    std::vector<const varlune_varbind *> ranges;
    for (const varlune_varbind *range = r->ranges; range != nullptr; range = range->next)
        ranges.push_back(range);
    const size_t n = r->non_repeaters < 0 ? 0 : std::min(ranges.size(), size_t(r->non_repeaters));
    const size_t repeaters = ranges.size() - n;
    size_t k = 0;
    for (varlune_varbind *vb = answer->variables; vb != nullptr; vb = vb->next, ++k) {
        if (k < n)
            scope_to_range(vb, ranges[k]);
        else if (repeaters > 0)
            scope_to_range(vb, ranges[n + (k - n) % repeaters]);
    }
}

int subagent_relay_response(int operation, varlune_session *, int, varlune_pdu *pdu,
                            void *magic) noexcept {
    auto *r = static_cast<subagent_relay_record *>(magic);
    if (r == nullptr)
        return 1;
    if (r->master == nullptr || snmp_sess_pointer(r->master) == nullptr ||
        operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr) {
        free_relay(r);
        return 1;
    }
    varlune_pdu *answer = snmp_clone_pdu(pdu);
    if (answer != nullptr) {
        try {
            if (r->command != AGENTX_MSG_GET)
                scope_results(r, answer);
        } catch (...) {
            snmp_free_pdu(answer);
            free_relay(r);
            return 1;
        }
        send_response(r->master, answer, r->packet_id, r->transaction_id, r->session_id,
                      r->byte_order);
    }
    free_relay(r);
    return 1;
}

// ---- SET transactions ----

void free_set_record(agentx_set_vars *record) {
    unlink_record(set_records, set_record_count, record);
    snmp_free_varbind(record->var_list);
    varlune_free(record);
}

agentx_set_vars *save_set_vars(varlune_session *session, varlune_pdu *pdu) {
    if (set_record_count >= kSubagentMaxSetTransactions)
        return nullptr;
    auto *record = static_cast<agentx_set_vars *>(varlune_calloc(1, sizeof(agentx_set_vars)));
    if (record == nullptr)
        return nullptr;
    record->transID = pdu->transid;
    record->mode = MODE_SET_RESERVE1;
    record->sess = session;
    record->var_list = snmp_clone_varbind(pdu->variables);
    if (pdu->variables != nullptr && record->var_list == nullptr) {
        varlune_free(record);
        return nullptr;
    }
    record->next = set_records;
    set_records = record;
    ++set_record_count;
    return record;
}

agentx_set_vars *find_set_vars(varlune_session *session, int32_t transaction) {
    for (agentx_set_vars *r = set_records; r != nullptr; r = r->next)
        if (r->sess == session && r->transID == transaction && !r->orphaned)
            return r;
    return nullptr;
}

agentx_set_vars *restore_set_vars(varlune_session *session, varlune_pdu *pdu) {
    agentx_set_vars *record = find_set_vars(session, pdu->transid);
    if (record == nullptr || record->var_list == nullptr)
        return nullptr;
    varlune_varbind *copy = snmp_clone_varbind(record->var_list);
    if (copy == nullptr)
        return nullptr;
    snmp_free_varbind(pdu->variables);
    pdu->variables = copy;
    return record;
}

void drop_set_vars(varlune_session *session, int32_t transaction) {
    agentx_set_vars *record = find_set_vars(session, transaction);
    if (record != nullptr)
        free_set_record(record);
}

// Starts a phase of the transaction in the engine; the master's request
// names where its answer goes.
bool run_phase(agentx_set_vars *record, const varlune_pdu *request, int mode) {
    record->mode = mode;
    record->packet_id = request->reqid;
    record->session_id = request->sessid;
    record->byte_order = request->flags & kAgentxFlagNetworkByteOrder;
    record->in_flight = replay(request, mode, nullptr, subagent_relay_set_response, record);
    return record->in_flight;
}

// The phase that releases what a transaction holds once its master is
// gone: FREE after the reservations, UNDO after ACTION; none after the
// last phases.
int unwind_mode(int mode) {
    switch (mode) {
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
        return MODE_SET_FREE;
    case MODE_SET_ACTION:
        return MODE_SET_UNDO;
    default:
        return -1;
    }
}

// Runs the unwinding phase of an orphaned transaction, or drops its
// record when nothing is left to release.
void unwind(agentx_set_vars *record) {
    const int mode = unwind_mode(record->mode);
    if (mode < 0 || subagent_callback_session == nullptr) {
        free_set_record(record);
        return;
    }
    varlune_pdu *pdu = snmp_pdu_create(mode);
    if (pdu == nullptr) {
        free_set_record(record);
        return;
    }
    pdu->version = kAgentxVersion1;
    pdu->transid = record->transID;
    pdu->variables = snmp_clone_varbind(record->var_list);
    const bool sent = run_phase(record, pdu, mode);
    snmp_free_pdu(pdu);
    if (!sent)
        free_set_record(record);
}

// The master session went: every transaction it left open is released,
// and the answers still to come for it are dropped.
void forget_master(varlune_session *session) {
    for (subagent_relay_record *r = relays; r != nullptr; r = r->next)
        if (r->master == session)
            r->master = nullptr;
    agentx_set_vars *next = nullptr;
    for (agentx_set_vars *r = set_records; r != nullptr; r = next) {
        next = r->next;
        if (r->sess != session || r->orphaned)
            continue;
        r->orphaned = true;
        r->sess = nullptr;
        if (!r->in_flight)
            unwind(r);
    }
}

int subagent_relay_set_response(int operation, varlune_session *, int, varlune_pdu *pdu,
                                void *magic) noexcept {
    auto *record = static_cast<agentx_set_vars *>(magic);
    if (record == nullptr)
        return 1;
    record->in_flight = false;
    if (record->orphaned) {
        if (operation == VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE)
            unwind(record);
        else
            free_set_record(record);
        return 1;
    }
    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
        return 1;
    varlune_session *master = record->sess;
    varlune_pdu *answer = snmp_clone_pdu(pdu);
    if (answer == nullptr)
        return 1;
    const int32_t packet_id = record->packet_id;
    const int32_t session_id = record->session_id;
    const uint32_t byte_order = record->byte_order;
    const int32_t transaction = record->transID;
    switch (record->mode) {
    case MODE_SET_RESERVE1:
        if (answer->errstat == SNMP_ERR_NOERROR) {
            // The TestSet is answered after both reservations.
            VARLUNE_DEBUGMSGTL(kDebugToken, "  going from RESERVE1 -> RESERVE2\n");
            answer->command = MODE_SET_RESERVE2;
            answer->transid = transaction;
            answer->reqid = packet_id;
            answer->sessid = session_id;
            answer->flags = byte_order;
            const bool sent = run_phase(record, answer, MODE_SET_RESERVE2);
            if (sent) {
                snmp_free_pdu(answer);
                return 1;
            }
            snmp_free_varbind(answer->variables);
            answer->variables = nullptr;
            answer->errstat = SNMP_ERR_GENERR;
            answer->errindex = 0;
        }
        break;
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
        snmp_free_varbind(answer->variables);
        answer->variables = nullptr;
        break;
    default:
        drop_set_vars(master, transaction);
        snmp_free_varbind(answer->variables);
        answer->variables = nullptr;
        break;
    }
    if (master == nullptr || snmp_sess_pointer(master) == nullptr) {
        snmp_free_pdu(answer);
        return 1;
    }
    send_response(master, answer, packet_id, transaction, session_id, byte_order);
    return 1;
}

// ---- the master session's callback ----

void clear_ping_alarm() {
    if (ping_alarm != 0)
        snmp_alarm_unregister(ping_alarm);
    ping_alarm = 0;
}

void arm_reconnect_alarm() {
    const int interval = ping_interval();
    if (interval == 0 || reconnect_alarm != 0)
        return;
    reconnect_alarm =
        snmp_alarm_register(uint32_t(interval), SA_FLAG_REPEAT, agentx_reopen_session, nullptr);
}

void handle_disconnect(varlune_session *session, void *magic) {
    if (magic != nullptr) {
        auto *state = static_cast<synch_wait_state *>(magic);
        state->waiting = 0;
        state->pdu = nullptr;
        state->status = STAT_ERROR;
        session->s_snmp_errno = SNMPERR_ABORT;
    }
    if (session != varlune_main_session)
        return;
    clear_ping_alarm();
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, session);
    remove_listeners();
    forget_master(session);
    // The library closes the stream session itself; the sink must not.
    trap_sink_remove(session);
    registry_detach_all();
    varlune_main_session = nullptr;
    const int interval = ping_interval();
    if (interval != 0) {
        arm_reconnect_alarm();
        snmp_log(LOG_INFO, "AgentX master disconnected us, reconnecting in %d\n", interval);
    } else {
        snmp_log(LOG_INFO, "AgentX master disconnected us, not reconnecting\n");
    }
}

bool is_set_command(int command) {
    return command == AGENTX_MSG_TESTSET || command == AGENTX_MSG_COMMITSET ||
           command == AGENTX_MSG_UNDOSET || command == AGENTX_MSG_CLEANUPSET;
}

void relay_request(varlune_session *session, varlune_pdu *pdu) {
    if (relay_count >= kSubagentMaxRelaysInFlight) {
        subagent_send_error_response(session, pdu, AGENTX_ERR_PROCESSING_ERROR, 0);
        return;
    }
    auto *r =
        static_cast<subagent_relay_record *>(varlune_calloc(1, sizeof(subagent_relay_record)));
    if (r == nullptr)
        return;
    r->command = pdu->command;
    r->master = session;
    r->packet_id = pdu->reqid;
    r->transaction_id = pdu->transid;
    r->session_id = pdu->sessid;
    r->byte_order = pdu->flags & kAgentxFlagNetworkByteOrder;
    int command = SNMP_MSG_GET;
    if (pdu->command != AGENTX_MSG_GET) {
        command = pdu->command == AGENTX_MSG_GETNEXT ? SNMP_MSG_GETNEXT : SNMP_MSG_GETBULK;
        r->non_repeaters = pdu->errstat;
        r->ranges = snmp_clone_varbind(pdu->variables);
        if (pdu->variables != nullptr && r->ranges == nullptr) {
            varlune_free(r);
            return;
        }
    }
    r->next = relays;
    relays = r;
    ++relay_count;
    if (!replay(pdu, command, nullptr, subagent_relay_response, r))
        free_relay(r);
}

void relay_set(varlune_session *session, varlune_pdu *pdu) {
    if (pdu->command == AGENTX_MSG_TESTSET) {
        agentx_set_vars *record = save_set_vars(session, pdu);
        if (record == nullptr) {
            snmp_log(LOG_WARNING, "save_set_vars() failed\n");
            subagent_send_error_response(session, pdu, AGENTX_ERR_PARSE_FAILED, 0);
            return;
        }
        if (!run_phase(record, pdu, MODE_SET_RESERVE1))
            free_set_record(record);
        return;
    }
    agentx_set_vars *record = find_set_vars(session, pdu->transid);
    if (record != nullptr && record->in_flight) {
        // One phase at a time: a master that does not wait for the answer
        // gets no second phase running beside the first.
        snmp_log(LOG_WARNING, "dropping bad AgentX request (wrong mode %d)\n", record->mode);
        subagent_send_error_response(session, pdu, AGENTX_ERR_PROCESSING_ERROR, 0);
        return;
    }
    record = restore_set_vars(session, pdu);
    if (record == nullptr) {
        snmp_log(LOG_WARNING, "restore_set_vars() failed\n");
        subagent_send_error_response(session, pdu, AGENTX_ERR_PROCESSING_ERROR, 0);
        return;
    }
    int mode = -1;
    switch (pdu->command) {
    case AGENTX_MSG_COMMITSET:
        if (record->mode != MODE_SET_RESERVE2) {
            snmp_log(LOG_WARNING, "dropping bad AgentX request (wrong mode %d)\n", record->mode);
            subagent_send_error_response(session, pdu, AGENTX_ERR_PROCESSING_ERROR, 0);
            return;
        }
        mode = MODE_SET_ACTION;
        break;
    case AGENTX_MSG_UNDOSET:
        mode = MODE_SET_UNDO;
        break;
    default: // CleanupSet
        if (record->mode == MODE_SET_RESERVE1 || record->mode == MODE_SET_RESERVE2) {
            mode = MODE_SET_FREE;
        } else if (record->mode == MODE_SET_ACTION) {
            mode = MODE_SET_COMMIT;
        } else {
            snmp_log(LOG_WARNING, "dropping bad AgentX request (wrong mode %d)\n", record->mode);
            return;
        }
        break;
    }
    if (!run_phase(record, pdu, mode) &&
        (mode == MODE_SET_COMMIT || mode == MODE_SET_FREE || mode == MODE_SET_UNDO))
        free_set_record(record);
}

// ---- connection ----

int subagent_packet_callback_impl(int operation, varlune_session *session, varlune_pdu *pdu,
                                  void *magic) {
    if (operation == VARLUNE_CALLBACK_OP_DISCONNECT) {
        handle_disconnect(session, magic);
        return 0;
    }
    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE) {
        VARLUNE_DEBUGMSGTL(kDebugToken, "unexpected callback op %d\n", operation);
        return 1;
    }
    if (pdu == nullptr || session == nullptr)
        return 0;
    const int command = pdu->command;
    // The master's answer to a Notify: taken, or the library would keep
    // the Notify and send it again, and the master pass it on again.
    if (command == AGENTX_MSG_RESPONSE)
        return 1;
    const bool known = command == AGENTX_MSG_GET || command == AGENTX_MSG_GETNEXT ||
                       command == AGENTX_MSG_GETBULK || is_set_command(command);
    if (!known)
        return 0;
    pdu->version = kAgentxVersion1;
    if (ping_alarm != 0)
        snmp_alarm_reset(ping_alarm);
    // A request for another session than the one the master gave us is
    // not ours to answer from our MIB.
    if (pdu->sessid != session->sessid) {
        subagent_send_error_response(session, pdu, AGENTX_ERR_NOT_OPEN, 0);
        return 1;
    }
    if (is_set_command(command))
        relay_set(session, pdu);
    else
        relay_request(session, pdu);
    return 1;
}

varlune_session *open_master_session() {
    varlune_session templ;
    snmp_sess_init(&templ);
    templ.version = kAgentxVersion1;
    templ.retries = SNMP_DEFAULT_RETRIES;
    templ.timeout = SNMP_DEFAULT_TIMEOUT;
    templ.flags |= SNMP_FLAGS_STREAM_SOCKET;
    templ.callback = subagent_packet_callback;
    templ.authenticator = nullptr;
    const char *address =
        varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_X_SOCKET);
    const bool quiet = ds_boolean(VARLUNE_DS_AGENT_NO_CONNECTION_WARNINGS);
    errno = 0;
    varlune_transport *t = varlune_transport_open_client(kAgentxApplication, address);
    if (t == nullptr) {
        templ.s_snmp_errno = SNMPERR_BAD_ADDRESS;
        templ.s_errno = errno;
    }
    if (t != nullptr && !master_place_trusted(t)) {
        VARLUNE_DEBUGMSGTL(kDebugToken, "not connecting to a master others could stand in for\n");
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
        t = nullptr;
        templ.s_snmp_errno = SNMPERR_BAD_ADDRESS;
    }
    if (t == nullptr) {
        if (!quiet) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "Warning: Failed to connect to the agentx master agent (%s)",
                          address != nullptr ? address : "[NIL]");
            if (ds_boolean(VARLUNE_DS_AGENT_NO_ROOT_ACCESS))
                snmp_sess_perror(message, &templ);
            else
                varlune_sess_log_error(LOG_WARNING, message, &templ);
        }
        return nullptr;
    }
    varlune_session *session =
        snmp_add_full(&templ, t, nullptr, agentx_parse_packet, nullptr, nullptr,
                      agentx_build_packet, agentx_packet_length, nullptr);
    if (session == nullptr) {
        if (!quiet) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "Error: Failed to create the agentx master agent session (%s)",
                          address != nullptr ? address : "[NIL]");
            snmp_sess_perror(message, &templ);
        }
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
    }
    return session;
}

void add_caps_of(const agent_sysORTable_entry *entry, void *) {
    if (varlune_main_session != nullptr)
        agentx_client_add_caps(varlune_main_session, entry->or_id, entry->or_id_len,
                               entry->description);
}

// Announces every subtree and sysORTable row not yet known to the master.
void announce_all() {
    registry_reattach_all();
    if (varlune_main_session == nullptr) {
        // The master went during the announcements: all of them are to
        // be sent again on the next connection.
        registry_detach_all();
        return;
    }
    agent_sysORTable_foreach(add_caps_of, nullptr);
}

void subagent_arm_ping_alarm(varlune_session *session) {
    const int interval = ping_interval();
    if (interval == 0 || session == nullptr)
        return;
    clear_ping_alarm();
    ping_alarm =
        snmp_alarm_register(uint32_t(interval), SA_FLAG_REPEAT, subagent_ping_alarm, session);
}

void agentx_reopen_session(uint32_t clientreg, void *) noexcept {
    VARLUNE_DEBUGMSGTL(kDebugToken, "agentx_reopen_session(%u) called\n", clientreg);
    if (subagent_connect_master() == 0) {
        // Connected: no attempt is due any more, whichever alarm (or a
        // disconnection during the last session's Close) armed one.
        if (clientreg != 0 && clientreg != reconnect_alarm)
            snmp_alarm_unregister(clientreg);
        if (reconnect_alarm != 0)
            snmp_alarm_unregister(reconnect_alarm);
        reconnect_alarm = 0;
        announce_all();
        subagent_arm_ping_alarm(varlune_main_session);
        return;
    }
    if (clientreg != 0)
        return;
    if (ping_interval() != 0) {
        VARLUNE_DEBUGMSGTL(kDebugToken,
                           "subagent not properly attached, postponing registration till "
                           "later....\n");
        arm_reconnect_alarm();
    }
}

void subagent_ping_alarm(uint32_t clientreg, void *clientarg) noexcept {
    auto *session = static_cast<varlune_session *>(clientarg);
    if (session == nullptr || session != varlune_main_session) {
        if (clientreg != 0)
            snmp_alarm_unregister(clientreg);
        if (clientreg == ping_alarm)
            ping_alarm = 0;
        return;
    }
    VARLUNE_DEBUGMSGTL(kDebugToken, "ping\n");
    if (agentx_client_ping(session) == 1)
        return;
    if (session != varlune_main_session)
        return; // the master disconnected during the wait: already handled
    snmp_log(LOG_WARNING,
             "AgentX master agent failed to respond to ping.  Attempting to re-register.\n");
    remove_listeners();
    agentx_client_close(session, kAgentxCloseTimeouts);
    if (clientreg != 0)
        snmp_alarm_unregister(clientreg);
    if (clientreg == ping_alarm || clientreg == 0)
        clear_ping_alarm();
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, session);
    registry_detach_all();
    if (varlune_main_session != nullptr) {
        forget_master(varlune_main_session);
        // Removing the sink closes the session.
        if (trap_sink_remove(varlune_main_session) == 0)
            snmp_close(varlune_main_session);
    }
    // The in-process session is kept: the engine still holds the state of
    // the transactions just unwound through it.
    varlune_main_session = nullptr;
    agentx_reopen_session(0, nullptr);
}

} // namespace

extern "C" {

int subagent_packet_callback(int operation, varlune_session *session, int, varlune_pdu *pdu,
                             void *magic) noexcept {
    try {
        return subagent_packet_callback_impl(operation, session, pdu, magic);
    } catch (...) {
        return 0;
    }
}

int subagent_init(void) noexcept {
    if (subagent_callback_session != nullptr)
        return 0;
    const int master_end = agent_callback_master_id();
    if (master_end <= 0)
        return -1;
    subagent_callback_session =
        varlune_callback_open(master_end, subagent_relay_response, nullptr, nullptr);
    return subagent_callback_session != nullptr ? 0 : -1;
}

int subagent_connect_master(void) noexcept {
    if (varlune_main_session != nullptr) {
        snmp_log(LOG_WARNING, "AgentX session to master agent attempted to be re-opened.\n");
        return -1;
    }
    varlune_session *session = open_master_session();
    if (session == nullptr)
        return -1;
    varlune_main_session = session;
    if (agentx_client_open(session) == 0 || varlune_main_session != session) {
        if (varlune_main_session == session)
            snmp_close(session);
        varlune_main_session = nullptr;
        return -1;
    }
    clear_ping_alarm();
    if (trap_sink_add(session, AGENTX_MSG_NOTIFY, 1, kAgentxVersion1) == 0) {
        snmp_close(session);
        varlune_main_session = nullptr;
        return -1;
    }
    if (!install_listeners(session)) {
        if (trap_sink_remove(session) == 0)
            snmp_close(session);
        varlune_main_session = nullptr;
        return -1;
    }
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, session);
    snmp_log(LOG_INFO, "VARLUNE version %s AgentX subagent connected\n", varlune_get_version());
    return 0;
}

int subagent_post_config_connect(int, int, void *, void *) noexcept {
    if (varlune_main_session != nullptr)
        return 0;
    if (ping_interval() < 1) {
        // One attempt, no pings and no retries; what was registered before
        // it is still announced, as a reconnection would.
        if (subagent_connect_master() == 0)
            announce_all();
        return 0;
    }
    agentx_reopen_session(0, nullptr);
    return 0;
}

int init_subagent(void) noexcept {
    if (++start_count > 1)
        return 0;
    if (!ds_boolean(VARLUNE_DS_AGENT_ROLE))
        snmp_log(LOG_ERR, "init_subagent: called outside the subagent role\n");
    if (subagent_init() != 0)
        return -1;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                           subagent_post_config_connect, nullptr);
    return 0;
}

} // extern "C"
