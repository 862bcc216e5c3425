// The AgentX master's side of the administrative PDUs: the AgentX sessions
// opened over each subagent connection, their registrations, index values,
// capability rows and notifications, and the clean-up when they go.
#include <cstdio>
#include <cstring>
#include <map>

#include "mibgroup/agentx/master_internal.h"
#include "mibgroup/agentx/protocol.h"

namespace {

// The OID arrays here carry no terminator, so their lengths are taken with sizeof where they are
// used: 7 sub-identifiers for the two regions, 9 for kSysUpTime0 and 11 for kSnmpTrapOid0.
constexpr oid kUsmRegion[] = {1, 3, 6, 1, 6, 3, 15};
constexpr oid kVacmRegion[] = {1, 3, 6, 1, 6, 3, 16};
constexpr oid kSysUpTime0[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr oid kSnmpTrapOid0[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// Bookkeeping for the registration limit. An entry appears with the connection's first Register
// that passes the early checks in register_agentx_list.
struct connection_state {
    // Counts rows rather than Register PDUs: a ranged Register adds one for each sub-identifier
    // its range covers.
    size_t registrations = 0;
};

// Keyed by the connection's session record, erased when it closes.
std::map<varlune_session *, connection_state> &connections() {
    // Inserting into this map can throw, so the noexcept function that uses operator[] on it does
    // so inside a try block; find and erase insert nothing.
    static std::map<varlune_session *, connection_state> states;
    return states;
}

// The cache identifier of each AgentX session: the agent engine hands the
// requests of one SNMP PDU for one session to one handler call, so that
// they travel in one AgentX PDU carrying that session's ID.
std::map<varlune_session *, uint32_t> &session_cache_ids() {
    // The key is the address of the session record, so the entry must go before the record is
    // freed. A later record could get the same address and would otherwise inherit the old
    // identifier.
    static std::map<varlune_session *, uint32_t> ids;
    return ids;
}

// Lengths are in sub-identifiers. An empty OID is a prefix of anything, and the separate test for
// it keeps a possibly null pointer away from memcmp.
bool is_prefix(const oid *shorter, size_t shorter_len, const oid *longer, size_t longer_len) {
    return shorter_len <= longer_len &&
           (shorter_len == 0 || std::memcmp(shorter, longer, shorter_len * sizeof(oid)) == 0);
}

// A region equal to, containing or inside a protected one. A ranged
// region counts by what precedes its range: it may cover any value there.
bool touches_protected(const oid *name, size_t len, int range_subid) {
    // range_subid counts from 1, so range_subid - 1 sub-identifiers are fixed. For 1.3.6.1.6.3.10
    // with range_subid 7 the fixed part is 1.3.6.1.6.3, a prefix of the USM region, so the request
    // is caught whatever its upper bound. Without a range all 7 are fixed and the name matches
    // neither region.
    const size_t fixed =
        range_subid > 0 && size_t(range_subid) <= len ? size_t(range_subid) - 1 : len;
    for (size_t i = 0; i < kAgentxProtectedRegionCount; ++i) {
        const auto &r = kAgentxProtectedRegions[i];
        // The first test finds a region equal to or above a protected one, the second a region
        // inside it: 1.3.6.1.6.3.15.1 is caught through its first seven sub-identifiers.
        if (is_prefix(name, fixed, r.name, r.length) || is_prefix(r.name, r.length, name, len))
            return true;
    }
    return false;
}

// Counts by walking the list, which stays short because agentx_admin_open refuses to grow it past
// kAgentxMaxSessionsPerConnection.
size_t count_sessions(varlune_session *connection) {
    size_t n = 0;
    for (varlune_session *s = connection->subsession; s != nullptr; s = s->next)
        ++n;
    return n;
}

// Frees the two members agentx_admin_open allocates for a record, then the record. callback_magic
// is shared with the connection and must not be freed here. The caller has to unlink the record
// first.
void free_subsession(varlune_session *s) {
    varlune_free(s->securityAuthProto);
    varlune_free(s->securityName);
    varlune_free(s);
}

// The context a PDU names, as the registry takes it.
const char *context_of(const varlune_pdu *pdu) {
    // The lookup and the removal calls in agentx_admin_unregister both take their context from
    // here, so they work on the same one.
    return pdu->contextName != nullptr ? pdu->contextName : "";
}

} // namespace

// A const object at namespace scope is private to its translation unit unless it was declared
// extern before, so the declarations in master_internal.h must stay included above these
// definitions.
const agentx_protected_region kAgentxProtectedRegions[] = {
    {kUsmRegion, sizeof kUsmRegion / sizeof(oid)},
    {kVacmRegion, sizeof kVacmRegion / sizeof(oid)},
};
// Derived from the table, so a new row is picked up by touches_protected without another change.
const size_t kAgentxProtectedRegionCount =
    sizeof kAgentxProtectedRegions / sizeof kAgentxProtectedRegions[0];

extern "C" {

// Gives a session the same identifier on later calls, so its registrations share one.
uint32_t agentx_session_cache_id(varlune_session *session) noexcept {
    try {
        // operator[] inserts 0 for a session not seen before, so 0 stands for "not allocated yet"
        // and leads to the allocation below.
        uint32_t &id = session_cache_ids()[session];
        if (id == 0)
            id = agent_allocate_global_cache_id();
        return id;
    } catch (...) {
        // Reached when the map cannot grow. Letting the exception leave this noexcept function
        // would end the process.
        return 0;
    }
}

// Searches the list of this one connection, so an ID opened over a different connection is not
// found and a subagent cannot act on another's session by quoting its ID.
varlune_session *agentx_session_lookup(varlune_session *connection, int32_t sessid) noexcept {
    if (connection == nullptr)
        return nullptr;
    for (varlune_session *s = connection->subsession; s != nullptr; s = s->next)
        if (s->sessid == sessid)
            return s;
    return nullptr;
}

// Creates a session record and puts it at the head of the connection's list. Returns the new
// session ID, or -1 with s_snmp_errno set on the connection; agentx_admin_dispatch tells the two
// apart by the sign.
int agentx_admin_open(varlune_session *connection, varlune_pdu *pdu) noexcept {
    // A bounded number of sessions per connection: an Open flood is
    // answered with openFailed instead of growing without end.
    if (count_sessions(connection) >= kAgentxMaxSessionsPerConnection) {
        connection->s_snmp_errno = AGENTX_ERR_OPEN_FAILED;
        return -1;
    }
    // The memory must be zeroed: the identity and description stay null when the Open has none,
    // and free_subsession hands both members to varlune_free.
    auto *s = static_cast<varlune_session *>(varlune_calloc(1, sizeof(varlune_session)));
    if (s == nullptr) {
        connection->s_snmp_errno = AGENTX_ERR_OPEN_FAILED;
        return -1;
    }
    s->version = pdu->version;
    s->retries = connection->retries;
    s->timeout = int32_t(pdu->time);
    s->callback = connection->callback;
    s->callback_magic = connection->callback_magic;
    s->rcvMsgMaxSize = connection->rcvMsgMaxSize;
    s->sndMsgMaxSize = connection->sndMsgMaxSize;
    s->sessid = snmp_get_next_sessid();
    // The subagent's identity and description: kept for the session's
    // life, freed with its record.
    const varlune_varbind *vp = pdu->variables;
    if (vp != nullptr && vp->name_length > 0) {
        s->securityAuthProto =
            static_cast<oid *>(varlune_memdup(vp->name, vp->name_length * sizeof(oid)));
        s->securityAuthProtoLen = vp->name_length;
    }
    if (vp != nullptr && vp->type == ASN_OCTET_STR)
        s->securityName = varlune_strdup_and_null(vp->val.string, vp->val_len);
    // Hundredths of a second rounded to whole seconds, then held to 31 bits: 12349 ticks give 123
    // and 12350 give 124.
    s->engineTime = ((agent_uptime_ticks() + 50) / 100) & 0x7fffffffu;
    // The session inherits the connection's flags except for the byte order, which comes from the
    // Open PDU itself. Clearing the bit first matters: a connection with the bit set would
    // otherwise force it on a subagent that opened in the other order.
    s->flags = ((connection->flags | kAgentxSubsessionFlag) & ~kAgentxFlagNetworkByteOrder) |
               (pdu->flags & kAgentxFlagNetworkByteOrder);
    // The parent link, as the registry and the library read it.
    s->subsession = connection;
    // subsession has two meanings: on a connection it is the head of the session list, on a
    // session record it points back to the connection. Walks over sessions must therefore go on
    // through next.
    s->next = connection->subsession;
    connection->subsession = s;
    VARLUNE_DEBUGMSGTL("agentx/master", "opened session %d on %8p\n", s->sessid,
                       static_cast<void *>(connection));
    return s->sessid;
}

// With a session ID, ends that one session and frees its record; with -1, releases what the
// connection as a whole holds. AGENTX_ERR_NOT_OPEN means there was no connection or no such
// session.
int agentx_admin_close(varlune_session *connection, int32_t sessid) noexcept {
    if (connection == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    if (sessid == -1) {
        // Requests still waiting for an answer are failed first, while the registrations and
        // session records still exist.
        agent_fail_delegated_requests_of_session(connection);
        for (varlune_session *s = connection->subsession; s != nullptr; s = s->next)
            agent_fail_delegated_requests_of_session(s);
        unregister_mibs_by_session(connection);
        unregister_index_by_session(connection);
        // Capability rows and cache identifiers are kept per session, unlike the calls above that
        // take the connection, so the list has to be walked for them.
        for (varlune_session *s = connection->subsession; s != nullptr; s = s->next) {
            agent_sysORTable_unregister_session(s);
            session_cache_ids().erase(s);
        }
        connections().erase(connection);
        return AGENTX_ERR_NOERROR;
    }
    // prev trails one record behind s, so that the singly linked list can be closed over the gap;
    // it stays null when the match is the head.
    varlune_session *prev = nullptr, *s = connection->subsession;
    while (s != nullptr && s->sessid != sessid) {
        prev = s;
        s = s->next;
    }
    if (s == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    agent_fail_delegated_requests_of_session(s);
    unregister_mibs_by_session(s);
    agent_sysORTable_unregister_session(s);
    session_cache_ids().erase(s);
    // Unlinking comes before free_subsession, or the list would keep a pointer to freed memory.
    if (prev != nullptr)
        prev->next = s->next;
    else
        connection->subsession = s->next;
    free_subsession(s);
    return AGENTX_ERR_NOERROR;
}

// Every per-object admin request starts the same way: the PDU's own
// session must be open and a first varbind must be there (with a name,
// where the request acts on a subtree). Returns the error to answer with,
// or AGENTX_ERR_NOERROR with *s and *vp set.
static int admin_subject(varlune_session *connection, const varlune_pdu *pdu, bool need_name,
                         varlune_session **s, const varlune_varbind **vp) noexcept {
    *s = agentx_session_lookup(connection, pdu->sessid);
    if (*s == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    *vp = pdu->variables;
    // The null test has to come first. The capability calls pass need_name as false, so a varbind
    // with an empty name gets through for them.
    if (*vp == nullptr || (need_name && (*vp)->name_length == 0))
        return AGENTX_ERR_PARSE_FAILED;
    return AGENTX_ERR_NOERROR;
}

// Checks the session, the protected regions and the range, then the connection's limit, and only
// then builds a handler registration and enters it in the registry. The result is an AgentX error
// code for the response.
int register_agentx_list(varlune_session *connection, varlune_pdu *pdu) noexcept {
    varlune_session *s = nullptr;
    const varlune_varbind *vp = nullptr;
    if (const int err = admin_subject(connection, pdu, true, &s, &vp); err != AGENTX_ERR_NOERROR)
        return err;
    // The context plays no part in this test, so naming another context does not open a protected
    // region. It runs before anything is allocated or counted.
    if (touches_protected(vp->name, vp->name_length, pdu->range_subid)) {
        VARLUNE_DEBUGMSGTL("agentx/master", "registration in a protected region denied\n");
        return AGENTX_ERR_REQUEST_DENIED;
    }
    uint32_t bound = 0;
    if (pdu->range_subid > 0) {
        // val_len is in bytes, so it is divided to compare sub-identifiers. The upper bound sits
        // in the value OID at the ranged position, where parse_register puts it.
        if (vp->val.objid == nullptr || size_t(pdu->range_subid) > vp->val_len / sizeof(oid))
            return AGENTX_ERR_PARSE_FAILED;
        bound = vp->val.objid[pdu->range_subid - 1];
    }
    try {
        connection_state &state = connections()[connection];
        // The number of rows this request adds. For 1.3.6.1.2.1.2.2.1.1 with range_subid 10 and
        // bound 22 it is 22 - 1 + 1 = 22. A bound below the start would wrap in the unsigned
        // subtraction, so that case counts as 1, as does a request without a range.
        const size_t adding = pdu->range_subid > 0 && bound >= vp->name[pdu->range_subid - 1]
                                  ? size_t(bound - vp->name[pdu->range_subid - 1]) + 1
                                  : 1;
        // Testing adding on its own first keeps the sum in the second test from wrapping.
        if (adding > kAgentxMaxRegistrationsPerConnection ||
            state.registrations + adding > kAgentxMaxRegistrationsPerConnection)
            return AGENTX_ERR_REQUEST_DENIED;
        char name[128];
        std::snprintf(name, sizeof name, "AgentX subagent %ld, session %8p, subsession %8p",
                      long(s->sessid), static_cast<void *>(connection), static_cast<void *>(s));
        varlune_handler_registration *reg = varlune_registration_create_for_method(
            name, agentx_forward_handler, vp->name, vp->name_length,
            REG_CAN_GET | REG_CAN_SET | REG_CAN_GETBULK);
        if (reg == nullptr)
            return AGENTX_ERR_REQUEST_DENIED;
        // The forwarding handler is given the connection, while the subtree is registered under
        // the session s. agentx_admin_unregister compares against that session to find its own
        // rows.
        reg->handler->myvoid = connection;
        reg->global_cache_id = agentx_session_cache_id(s);
        if (pdu->contextName != nullptr)
            reg->contextName = varlune_strdup(pdu->contextName);
        const int flags =
            (pdu->flags & kAgentxFlagInstanceRegistration) != 0 ? SUBTREE_FLAG_INSTANCE : 0;
        const int rc = register_mib_subtree(name, nullptr, 0, 0, vp->name, vp->name_length,
                                            pdu->priority, pdu->range_subid, bound, s,
                                            reg->contextName, int(pdu->time), flags, reg, 1);
        if (rc == MIB_DUPLICATE_REGISTRATION)
            return AGENTX_ERR_DUPLICATE_REGISTRATION;
        if (rc != MIB_REGISTERED_OK)
            return AGENTX_ERR_REQUEST_DENIED;
        // Raised only after the registry accepted the subtree, so a refused Register does not use
        // up the limit.
        state.registrations += adding;
        return AGENTX_ERR_NOERROR;
    } catch (...) {
        return AGENTX_ERR_REQUEST_DENIED;
    }
}

// Looks the registration up itself before calling the registry, because the removal calls below
// are given name, priority and context but not the session.
int agentx_admin_unregister(varlune_session *connection, varlune_pdu *pdu) noexcept {
    varlune_session *s = nullptr;
    const varlune_varbind *vp = nullptr;
    if (const int err = admin_subject(connection, pdu, true, &s, &vp); err != AGENTX_ERR_NOERROR)
        return err;
    // Only this session's own registrations go: another's, or the
    // agent's own modules', count as not registered.
    varlune_subtree *found = nullptr;
    // Entries for the same place in the tree hang off one another through children, so the walk
    // goes down that chain until session, priority and exact name agree.
    for (varlune_subtree *t = subtree_find(vp->name, vp->name_length, nullptr, context_of(pdu));
         t != nullptr && found == nullptr; t = t->children) {
        if (t->session == s && t->priority == pdu->priority &&
            snmp_oid_compare(t->name_oid, t->name_len, vp->name, vp->name_length) == 0)
            found = t;
    }
    if (pdu->range_subid > 0) {
        if (vp->val.objid == nullptr || size_t(pdu->range_subid) > vp->val_len / sizeof(oid))
            return AGENTX_ERR_PARSE_FAILED;
        if (found != nullptr)
            varlune_unregister_mib_table_row(vp->name, vp->name_length, pdu->priority,
                                             pdu->range_subid, vp->val.objid[pdu->range_subid - 1],
                                             context_of(pdu));
        return AGENTX_ERR_NOERROR;
    }
    if (found == nullptr)
        return AGENTX_ERR_UNKNOWN_REGISTRATION;
    const int rc = unregister_mib_subtree_context(vp->name, vp->name_length, pdu->priority, 0, 0,
                                                  context_of(pdu));
    if (rc == MIB_NO_SUCH_REGISTRATION)
        return AGENTX_ERR_UNKNOWN_REGISTRATION;
    if (rc != MIB_UNREGISTERED_OK)
        return AGENTX_ERR_REQUEST_DENIED;
    // find is used instead of operator[] so that nothing is inserted and nothing can throw here.
    // The test for 0 keeps the unsigned counter from wrapping to a huge value that would block
    // later registrations.
    auto it = connections().find(connection);
    if (it != connections().end() && it->second.registrations > 0)
        --it->second.registrations;
    return AGENTX_ERR_NOERROR;
}

// Allocates for the whole varbind list or not at all: the first failure gives back what this PDU
// had already obtained.
int agentx_admin_index_allocate(varlune_session *connection, varlune_pdu *pdu) noexcept {
    if (agentx_session_lookup(connection, pdu->sessid) == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    // If both flags are set, the new-index flag wins; with neither, exactly the value in the
    // varbind is requested.
    const int kind = (pdu->flags & kAgentxFlagNewIndex) != 0   ? ALLOCATE_NEW_INDEX
                     : (pdu->flags & kAgentxFlagAnyIndex) != 0 ? ALLOCATE_ANY_INDEX
                                                               : ALLOCATE_THIS_INDEX;
    for (varlune_varbind *vp = pdu->variables; vp != nullptr; vp = vp->next) {
        // The connection is passed as the owner, and the connection-wide branch of
        // agentx_admin_close releases index values by that same key.
        varlune_varbind *got = register_index(vp, kind, connection);
        if (got == nullptr) {
            // Varbinds before vp already hold the values they were given, written back below, so
            // they name exactly what has to be removed. vp itself got nothing and is left out.
            for (varlune_varbind *undo = pdu->variables; undo != vp; undo = undo->next)
                remove_index(undo, connection);
            return AGENTX_ERR_INDEX_NONE_AVAILABLE;
        }
        // The allocated name and value go into the PDU, which later becomes the response; this is
        // how the subagent learns a value it did not choose.
        snmp_set_var_objid(vp, got->name, got->name_length);
        snmp_set_var_typed_value(vp, got->type, got->val.string, got->val_len);
        snmp_free_varbind(got);
    }
    return AGENTX_ERR_NOERROR;
}

// Releases the listed values as a unit, the mirror of agentx_admin_index_allocate.
int agentx_admin_index_deallocate(varlune_session *connection, varlune_pdu *pdu) noexcept {
    if (agentx_session_lookup(connection, pdu->sessid) == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    for (varlune_varbind *vp = pdu->variables; vp != nullptr; vp = vp->next) {
        if (unregister_index(vp, 1, connection) != 0) {
            // Values released before the failure are claimed again with ALLOCATE_THIS_INDEX, since
            // the PDU still holds the exact values. The varbind each call returns is not needed
            // and is freed.
            for (varlune_varbind *redo = pdu->variables; redo != vp; redo = redo->next) {
                varlune_varbind *again = register_index(redo, ALLOCATE_THIS_INDEX, connection);
                snmp_free_varbind(again);
            }
            return AGENTX_ERR_INDEX_NOT_ALLOCATED;
        }
    }
    return AGENTX_ERR_NOERROR;
}

int agentx_admin_add_caps(varlune_session *connection, varlune_pdu *pdu) noexcept {
    varlune_session *s = nullptr;
    const varlune_varbind *vp = nullptr;
    if (const int err = admin_subject(connection, pdu, false, &s, &vp); err != AGENTX_ERR_NOERROR)
        return err;
    // The wire string comes with a length, so a zero-terminated copy is made for the call and
    // freed right after it.
    char *description = varlune_strdup_and_null(vp->val.string, vp->val_len);
    agent_sysORTable_register(vp->name, vp->name_length, description, s);
    varlune_free(description);
    return AGENTX_ERR_NOERROR;
}

int agentx_admin_remove_caps(varlune_session *connection, varlune_pdu *pdu) noexcept {
    varlune_session *s = nullptr;
    const varlune_varbind *vp = nullptr;
    if (const int err = admin_subject(connection, pdu, false, &s, &vp); err != AGENTX_ERR_NOERROR)
        return err;
    if (agent_sysORTable_unregister(vp->name, vp->name_length, s) != 0)
        return AGENTX_ERR_UNKNOWN_AGENTCAPS;
    return AGENTX_ERR_NOERROR;
}

// Accepts a notification whose list starts with snmpTrapOID.0, optionally preceded by sysUpTime.0,
// and passes the full list on, including those leading varbinds.
int agentx_admin_notify(varlune_session *connection, varlune_pdu *pdu) noexcept {
    if (agentx_session_lookup(connection, pdu->sessid) == nullptr)
        return AGENTX_ERR_NOT_OPEN;
    const varlune_varbind *vp = pdu->variables;
    // Steps over sysUpTime.0 only when it comes first. The step can reach the end of the list,
    // which is why vp is tested for null again below.
    if (vp != nullptr && snmp_oid_compare(vp->name, vp->name_length, kSysUpTime0,
                                          sizeof kSysUpTime0 / sizeof(oid)) == 0)
        vp = vp->next;
    if (vp == nullptr || snmp_oid_compare(vp->name, vp->name_length, kSnmpTrapOid0,
                                          sizeof kSnmpTrapOid0 / sizeof(oid)) != 0)
        return AGENTX_ERR_PROCESSING_ERROR;
    // The named context is used only if the flag is set and a name was decoded; an empty context
    // leaves contextName null in agentx_parse_packet and goes the default way.
    if ((pdu->flags & kAgentxFlagNonDefaultContext) != 0 && pdu->contextName != nullptr)
        send_trap_with_varbinds_in_context(-1, -1, pdu->variables, pdu->contextName);
    else
        send_trap_with_varbinds(-1, -1, pdu->variables);
    return AGENTX_ERR_NOERROR;
}

int agentx_admin_ping(varlune_session *connection, varlune_pdu *pdu) noexcept {
    return agentx_session_lookup(connection, pdu->sessid) == nullptr ? AGENTX_ERR_NOT_OPEN
                                                                     : AGENTX_ERR_NOERROR;
}

// The callback for a connection's events. A received PDU is handed to the matching function, and
// the same PDU is then rewritten into the response and sent back. It returns 1 on every path.
int agentx_admin_dispatch(int operation, varlune_session *connection, int reqid, varlune_pdu *pdu,
                          void *magic) noexcept {
    (void)reqid;
    (void)magic;
    // The connection is gone, so there is nobody to answer: what it held is released and no
    // response is built.
    if (operation == VARLUNE_CALLBACK_OP_DISCONNECT) {
        agentx_admin_close(connection, -1);
        return 1;
    }
    if (operation == VARLUNE_CALLBACK_OP_CONNECT)
        return 1;
    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr) {
        VARLUNE_DEBUGMSGTL("agentx/master", "unexpected callback op %d\n", operation);
        return 1;
    }
    varlune_agent_session *asp = agent_session_create(connection, pdu);
    if (asp == nullptr)
        return 1;
    varlune_pdu *work = asp->pdu;
    // A failed IndexAllocate answers with the varbinds as they came.
    varlune_varbind *as_received = nullptr;
    int status = AGENTX_ERR_NOERROR;
    // The answer repeats the request's session ID, except for Open, whose response is where the
    // subagent learns its new ID.
    int32_t answer_sessid = work->sessid;
    switch (work->command) {
    case AGENTX_MSG_OPEN: {
        const int id = agentx_admin_open(connection, work);
        answer_sessid = id;
        status = id < 0 ? AGENTX_ERR_OPEN_FAILED : AGENTX_ERR_NOERROR;
        break;
    }
    case AGENTX_MSG_CLOSE:
        status = agentx_admin_close(connection, work->sessid);
        break;
    case AGENTX_MSG_REGISTER:
        status = register_agentx_list(connection, work);
        break;
    case AGENTX_MSG_UNREGISTER:
        status = agentx_admin_unregister(connection, work);
        break;
    case AGENTX_MSG_NOTIFY:
        status = agentx_admin_notify(connection, work);
        break;
    case AGENTX_MSG_PING:
        status = agentx_admin_ping(connection, work);
        break;
    case AGENTX_MSG_INDEX_ALLOCATE:
        // Must be copied before the call, because a successful allocation overwrites varbinds one
        // by one, even if a later one fails.
        as_received = snmp_clone_varbind(work->variables);
        status = agentx_admin_index_allocate(connection, work);
        break;
    case AGENTX_MSG_INDEX_DEALLOCATE:
        status = agentx_admin_index_deallocate(connection, work);
        break;
    case AGENTX_MSG_ADD_AGENT_CAPS:
        status = agentx_admin_add_caps(connection, work);
        break;
    case AGENTX_MSG_REMOVE_AGENT_CAPS:
        status = agentx_admin_remove_caps(connection, work);
        break;
    default:
        break;
    }
    // The altered list is freed and the copy takes its place. Clearing as_received hands ownership
    // to the PDU, so the free below does not touch the list about to be sent.
    if (status != AGENTX_ERR_NOERROR && as_received != nullptr) {
        snmp_free_varbind(work->variables);
        work->variables = as_received;
        as_received = nullptr;
    }
    // Still set when the allocation succeeded and the copy was not needed.
    snmp_free_varbind(as_received);
    work->command = AGENTX_MSG_RESPONSE;
    // For a response the encoder writes this field as the 32-bit uptime at the start of the
    // payload.
    work->time = agent_uptime_ticks();
    work->errstat = status;
    work->sessid = answer_sessid;
    work->flags &= ~UCD_MSG_FLAG_ALWAYS_IN_VIEW;
    // A return of 0 means the PDU was not taken and has to be freed here; after a successful send
    // it must not be touched again.
    if (snmp_send(connection, work) == 0) {
        VARLUNE_DEBUGMSGTL("agentx/master", "FAILED %d %d %s\n", connection->s_snmp_errno,
                           connection->s_errno, snmp_api_errstring(connection->s_snmp_errno));
        snmp_free_pdu(work);
    }
    // work is gone by now on both paths, so the pointer is cleared before the agent session is
    // freed, to prevent a second free.
    asp->pdu = nullptr;
    agent_session_free(asp);
    return 1;
}

} // extern "C"
