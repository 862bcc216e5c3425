// Feeds arbitrary octets to the receiving path of three sessions, one for
// each authoritative role a session can have: an agent's (authoritative for
// everything), a notification receiver's (authoritative for informs) and a
// manager's (never). Each message goes the whole way: the SNMPv3 framing,
// USM's checks with their REPORTs, the context engine ID probe, matching to
// the manager's outstanding request, and the session's callback, which
// takes nothing, so that every security state the path makes must be
// released by the path itself (LeakSanitizer reports any that is not).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <varlune/varlune.h>

#include "engine/session_handle.h"
#include "engine/snmp_session_internal.h"
#include "fuzz_library.h"

namespace {

int swallow_send(varlune_transport *, const void *, size_t size, void **, int32_t *) {
    return static_cast<int>(size);
}

int keep_open(varlune_transport *) {
    return 0;
}

int accept_all(int, varlune_session *, int, varlune_pdu *, void *) {
    return 1;
}

snmp_sess_handle *open_role(u_char role) {
    varlune_session record;
    snmp_sess_init(&record);
    record.isAuthoritative = role;
    record.callback = accept_all;
    // A manager's session speaks SNMPv3 as md5user to the remote engine;
    // the others read whatever version comes.
    if (role == 0) {
        static u_char remote[] = {0x80, 0x00, 0xaa, 0xaa, 0x04, 0x01, 0x02, 0x03, 0x04};
        static char name[] = "md5user";
        static char context[] = "";
        record.version = SNMP_VERSION_3;
        record.securityName = name;
        record.securityNameLen = sizeof name - 1;
        record.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
        record.securityModel = SNMP_SEC_MODEL_USM;
        record.securityEngineID = remote;
        record.securityEngineIDLen = sizeof remote;
        record.contextName = context;
    }
    auto *t = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
    if (t == nullptr)
        return nullptr;
    t->sock = -1;
    t->flags = TRANSPORT_FLAG_OPENED;
    t->msg_max_size = VARLUNE_RECEIVE_BUFFER_SIZE;
    t->f_send = swallow_send;
    t->f_close = keep_open;
    return snmp_sess_add(&record, t, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The sessions live for the whole run, in static storage: held there they
// stay reachable to the leak check at exit.
snmp_sess_handle *sessions[3];

// The manager keeps one request outstanding, so that answers have
// something to match (and, once one did, a new one is sent).
void keep_a_request(snmp_sess_handle *manager) {
    if (manager->internals->requests != nullptr)
        return;
    varlune_pdu *get = snmp_pdu_create(SNMP_MSG_GET);
    if (get == nullptr)
        return;
    static const oid sys_name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    snmp_add_null_var(get, sys_name, sizeof sys_name / sizeof sys_name[0]);
    // The identifiers the seeds' answers to the manager carry.
    get->msgid = 4242;
    get->reqid = 4242;
    if (snmp_sess_send(manager, get) == 0)
        snmp_free_pdu(get);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzzlib::start_library())
        return 0;
    size_t n = 0;
    for (const u_char role : {u_char{1}, u_char{2}, u_char{0}})
        sessions[n++] = open_role(role);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (snmp_sess_handle *handle : sessions) {
        if (handle == nullptr)
            continue;
        if (handle->session->isAuthoritative == 0)
            keep_a_request(handle);
        // An exactly sized copy for each session: USM zero-fills the digest
        // in place, and any read past the message is caught.
        std::vector<u_char> message(data, data + size);
        snmp_sess_process_packet(handle, handle->session, handle->internals, handle->transport,
                                 nullptr, 0, message.data(), message.size());
    }
    return 0;
}
