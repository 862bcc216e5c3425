// Sessions: the defaults a parameter record gets, opening a transport for
// it, the library's copy of the record (where every remaining default is
// decided), the global session list and closing.
//
// The library runs on one thread and the list takes no lock: see the
// comment in varlune.h.

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/engine_owners.h"
#include "engine/snmp_session_internal.h"
#include "engine/transport_spi.h"
#include "foundation/secure_memory.h"
#include "net.h"

namespace {

constexpr const char *session_application = "snmp";
constexpr const char *datagram_domains = "udp,udp6";
constexpr const char *stream_domains = "tcp,tcp6";

snmp_sess_handle *session_list = nullptr;

// Every session copy the library holds, listed or not. The receive path
// opens a session for each accepted connection with the listening
// session's copy as the parameter record; the copy must then not take over
// what that record owns.
std::unordered_set<const varlune_session *> live_copies;

// Dispatch scopes open now, and the sessions closed meanwhile, in the order
// they were closed.
int dispatch_depth = 0;
snmp_sess_handle *closing_head = nullptr;
snmp_sess_handle *closing_tail = nullptr;

varlune::session::free_observer free_observer_fn = nullptr;

// Unlinks a handle from the global list; false when it is not listed. A
// handle that is only marked closing keeps its link, so that a walk of the
// list standing on it still finds the rest.
bool list_remove(snmp_sess_handle *handle, bool keep_link) {
    for (snmp_sess_handle **link = &session_list; *link; link = &(*link)->next) {
        if (*link == handle) {
            *link = handle->next;
            if (!keep_link)
                handle->next = nullptr;
            return true;
        }
    }
    return false;
}

snmp_sess_handle *list_find_copy(const varlune_session *session) {
    for (snmp_sess_handle *h = session_list; h; h = h->next)
        if (h->session == session)
            return h;
    return nullptr;
}

void set_failure(varlune_session *record, int library_error, int system_error) {
    record->s_snmp_errno = library_error;
    record->s_errno = system_error;
}

// Key material of a record: the master keys inline, the localized keys
// behind their pointers.
void wipe_keys(varlune_session *s) {
    varlune_secure_zero(s->securityAuthKey, sizeof s->securityAuthKey);
    varlune_secure_zero(s->securityPrivKey, sizeof s->securityPrivKey);
    s->securityAuthKeyLen = 0;
    s->securityPrivKeyLen = 0;
    if (s->securityAuthLocalKey != nullptr)
        varlune_secure_zero(s->securityAuthLocalKey, s->securityAuthLocalKeyLen);
    if (s->securityPrivLocalKey != nullptr)
        varlune_secure_zero(s->securityPrivLocalKey, s->securityPrivLocalKeyLen);
}

// Frees what a session copy owns, with its keys wiped first, and forgets it
// in the callback registry, where a caller may have left the copy as a
// client argument. The localized keys are the library's own only in its
// copies; a sub-session a program chained on keeps its pointers as given.
void snmp_sess_free_record(varlune_session *s) {
    if (!s)
        return;
    const bool library_copy = live_copies.erase(s) != 0;
    wipe_keys(s);
    if (free_observer_fn != nullptr)
        free_observer_fn(s);
    varlune_free(s->localname);
    varlune_free(s->peername);
    varlune_free(s->community);
    varlune_free(s->contextEngineID);
    varlune_free(s->securityEngineID);
    varlune_free(s->contextName);
    varlune_free(s->securityName);
    varlune_free(s->securityAuthProto);
    varlune_free(s->securityPrivProto);
    if (library_copy) {
        varlune_free(s->securityAuthLocalKey);
        varlune_free(s->securityPrivLocalKey);
    }
    varlune_free(s->paramName);
    varlune_callback_unset_client_arg(s, SNMP_CALLBACK_LIBRARY, 0);
    varlune_free(s);
}

void free_session_chain(varlune_session *s) {
    if (!s)
        return;
    for (varlune_session *sub = s->subsession; sub;) {
        varlune_session *next = sub->next;
        snmp_sess_free_record(sub);
        sub = next;
    }
    snmp_sess_free_record(s);
}

// Configures and opens a transport, following f_open to the transport it
// hands back. An f_open that fails leaves the transport it was given as it
// was, so the caller still frees that one.
int config_and_open(varlune_session *record, varlune_transport **transport) {
    varlune_transport *t = *transport;
    if (t->flags & TRANSPORT_FLAG_OPENED)
        return SNMPERR_SUCCESS;
    int rc = varlune_sess_config_transport(record->transport_configuration, t);
    if (rc != SNMPERR_SUCCESS) {
        set_failure(record, rc, 0);
        return rc;
    }
    if (t->f_open) {
        varlune_transport *opened = t->f_open(t);
        if (!opened) {
            set_failure(record, SNMPERR_BAD_ADDRESS, errno);
            snmp_set_detail(record->peername);
            return SNMPERR_BAD_ADDRESS;
        }
        *transport = t = opened;
    }
    t->flags |= TRANSPORT_FLAG_OPENED;
    return SNMPERR_SUCCESS;
}

// The same for a transport held by an owner, which follows f_open's result.
int config_and_open(varlune_session *record, varlune::transport_ptr &transport) {
    varlune_transport *t = transport.get();
    const int rc = config_and_open(record, &t);
    if (t != transport.get()) {
        // f_open handed back another record, which now stands for both.
        (void)transport.release();
        transport.reset(t);
    }
    return rc;
}

// A copy of a counted octet field; false only when memory ran out.
bool copy_octets(u_char **to, size_t *to_len, const u_char *from, size_t from_len) {
    *to = nullptr;
    *to_len = 0;
    if (from_len == 0 || !from)
        return true;
    *to = static_cast<u_char *>(varlune_memdup(from, from_len));
    if (!*to)
        return false;
    *to_len = from_len;
    return true;
}

// A copy of a counted text, always terminated.
bool copy_text(char **to, size_t *to_len, const char *from, size_t from_len) {
    *to = static_cast<char *>(varlune_malloc(from_len + 1));
    if (!*to)
        return false;
    if (from_len)
        std::memcpy(*to, from, from_len);
    (*to)[from_len] = '\0';
    *to_len = from_len;
    return true;
}

// Closes a handle whose open failed. The parameter name stays the record's
// then: the program still holds it and was not told that it was taken.
void discard_failed(snmp_sess_handle *handle, const varlune_session *record) {
    if (handle->session && handle->session->paramName == record->paramName)
        handle->session->paramName = nullptr;
    snmp_sess_close(handle);
}

// A handle being built: discarded as a failed open unless released.
struct partial_handle_closer {
    const varlune_session *record;
    void operator()(snmp_sess_handle *handle) const noexcept { discard_failed(handle, record); }
};
using partial_handle = std::unique_ptr<snmp_sess_handle, partial_handle_closer>;

// The library's copy of a parameter record, in a new handle with empty
// internals; null on failure with the reason in the record.
snmp_sess_handle *snmp_sess_copy(varlune_session *record) {
    record->s_snmp_errno = 0;
    record->s_errno = 0;

    partial_handle handle(
        static_cast<snmp_sess_handle *>(varlune_calloc(1, sizeof(snmp_sess_handle))),
        partial_handle_closer{record});
    if (!handle) {
        record->s_snmp_errno = SNMPERR_MALLOC;
        return nullptr;
    }
    handle->internals =
        static_cast<snmp_session_internals *>(varlune_calloc(1, sizeof(snmp_session_internals)));
    varlune::owned<varlune_session> copy(
        static_cast<varlune_session *>(varlune_malloc(sizeof(varlune_session))));
    if (!handle->internals || !copy) {
        record->s_snmp_errno = SNMPERR_MALLOC;
        return nullptr;
    }
    varlune_session *s = copy.get();
    std::memcpy(s, record, sizeof *s);

    // Owned fields of the record are copied below, never shared.
    s->localname = nullptr;
    s->peername = nullptr;
    s->community = nullptr;
    s->contextEngineID = nullptr;
    s->contextName = nullptr;
    s->securityEngineID = nullptr;
    s->securityName = nullptr;
    s->securityAuthProto = nullptr;
    s->securityAuthProtoLen = 0;
    s->securityPrivProto = nullptr;
    s->securityPrivProtoLen = 0;
    // The copy holds localized keys of its own, so that it wipes and frees
    // them however long the program keeps its record.
    s->securityAuthLocalKey = nullptr;
    s->securityAuthLocalKeyLen = 0;
    s->securityPrivLocalKey = nullptr;
    s->securityPrivLocalKeyLen = 0;
    // A sub-session chain belongs to the open session that built it; a copy
    // made from another copy would otherwise free it a second time.
    s->subsession = nullptr;
    s->next = nullptr;
    const bool record_is_copy = live_copies.count(record) != 0;
    if (record_is_copy)
        s->paramName = nullptr;
    try {
        live_copies.insert(s);
    } catch (...) {
        wipe_keys(s);
        record->s_snmp_errno = SNMPERR_MALLOC;
        return nullptr;
    }
    handle->session = copy.release();

    bool ok = true;
    if (record->peername) {
        s->peername = varlune_strdup(record->peername);
        ok = s->peername != nullptr;
    }
    if (ok && record_is_copy && record->paramName) {
        s->paramName = varlune_strdup(record->paramName);
        ok = s->paramName != nullptr;
    }

    if (ok) {
        if (record->community_len != 0) {
            ok = copy_octets(&s->community, &s->community_len, record->community,
                             record->community_len);
        } else if (const char *def =
                       varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_COMMUNITY)) {
            ok = copy_text(reinterpret_cast<char **>(&s->community), &s->community_len, def,
                           std::strlen(def));
        } else {
            ok = copy_text(reinterpret_cast<char **>(&s->community), &s->community_len, "", 0);
        }
    }

    if (ok && s->securityLevel <= 0)
        s->securityLevel = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECLEVEL);

    if (ok)
        ok = copy_octets(&s->securityEngineID, &s->securityEngineIDLen, record->securityEngineID,
                         record->securityEngineIDLen);
    if (ok) {
        if (record->contextEngineIDLen != 0)
            ok = copy_octets(&s->contextEngineID, &s->contextEngineIDLen, record->contextEngineID,
                             record->contextEngineIDLen);
        else
            ok = copy_octets(&s->contextEngineID, &s->contextEngineIDLen, s->securityEngineID,
                             s->securityEngineIDLen);
    }
    if (ok)
        ok = copy_octets(&s->securityAuthLocalKey, &s->securityAuthLocalKeyLen,
                         record->securityAuthLocalKey, record->securityAuthLocalKeyLen) &&
             copy_octets(&s->securityPrivLocalKey, &s->securityPrivLocalKeyLen,
                         record->securityPrivLocalKey, record->securityPrivLocalKeyLen);
    if (!ok) {
        record->s_snmp_errno = SNMPERR_MALLOC;
        return nullptr;
    }

    if (record->contextName) {
        ok = copy_text(&s->contextName, &s->contextNameLen, record->contextName,
                       record->contextNameLen);
    } else {
        const char *def = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONTEXT);
        if (!def)
            def = "";
        ok = copy_text(&s->contextName, &s->contextNameLen, def, std::strlen(def));
    }

    if (ok) {
        if (record->securityName) {
            ok = copy_text(&s->securityName, &s->securityNameLen, record->securityName,
                           record->securityNameLen);
        } else if (const char *def =
                       varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECNAME)) {
            ok = copy_text(&s->securityName, &s->securityNameLen, def, std::strlen(def));
        } else {
            s->securityNameLen = 0;
        }
    }
    if (!ok) {
        record->s_snmp_errno = SNMPERR_GENERR;
        return nullptr;
    }

    if (s->retries == SNMP_DEFAULT_RETRIES) {
        int retries = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES);
        s->retries = retries < 0 ? SNMP_DEFAULT_RETRY_COUNT : retries;
    }
    if (s->timeout == SNMP_DEFAULT_TIMEOUT) {
        int seconds = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TIMEOUT);
        // The product must stay a 32-bit count of microseconds.
        constexpr int max_seconds = INT32_MAX / SNMP_DEFAULT_TIMEOUT_USEC;
        if (seconds > max_seconds)
            seconds = max_seconds;
        s->timeout = seconds > 0 ? seconds * SNMP_DEFAULT_TIMEOUT_USEC : SNMP_DEFAULT_TIMEOUT_USEC;
    }
    s->sessid = snmp_get_next_sessid();

    // The security layer gives a session without a model the default one.
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, s);

    if (sec_mod_definition *model = find_sec_mod(s->securityModel)) {
        if ((model->session_prepare && model->session_prepare(record, s) != 0) ||
            (model->session_opened && model->session_opened(s) != 0)) {
            if (record->s_snmp_errno == 0)
                record->s_snmp_errno = SNMPERR_GENERR;
            return nullptr;
        }
    }
    if (s->securityLevel == 0)
        s->securityLevel = 1;
    return handle.release();
}

// The receive maximum of a new session over the transport. A stream would
// otherwise take whatever its transport can carry (VARLUNE_TCP_MAX_MSG_SIZE),
// and one peer could make a connection hold gigabytes: a stream session
// takes at most VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE octets, or the largest
// datagram when that is not set.
size_t receive_maximum(const varlune_transport *transport) {
    size_t maximum = transport->msg_max_size;
    if ((transport->flags & TRANSPORT_FLAG_STREAM) != 0) {
        const int configured =
            varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE);
        const size_t bound = configured > 0 ? size_t(configured) : VARLUNE_RECEIVE_BUFFER_SIZE;
        if (maximum == 0 || maximum > bound)
            maximum = bound;
    }
    return maximum;
}

// Opens a transport for the record and adds a session over it.
snmp_sess_handle *sess_open(varlune_session *record) {
    record->s_snmp_errno = 0;
    record->s_errno = 0;
    snmp_base_init();

    // The local name reaches the transport through the client address
    // setting (VARLUNE_DS_LIB_CLIENT_ADDR); whatever was there before (set
    // or not) is put back, so the name does not become the client address
    // of every later session.
    varlune::owned<char> saved_client_addr;
    const bool have_localname = record->localname != nullptr;
    if (have_localname) {
        if (const char *current =
                varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR)) {
            saved_client_addr.reset(varlune_strdup(current));
            if (!saved_client_addr) {
                set_failure(record, SNMPERR_MALLOC, ENOMEM);
                return nullptr;
            }
        }
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR, record->localname);
    }

    varlune::transport_ptr transport(varlune_tdomain_transport_full(
        session_application, record->peername, record->local_port,
        (record->flags & SNMP_FLAGS_STREAM_SOCKET) ? stream_domains : datagram_domains, nullptr));
    const int transport_errno = errno;

    if (have_localname)
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR,
                              saved_client_addr.get());

    if (!transport) {
        set_failure(record, SNMPERR_BAD_ADDRESS, transport_errno);
        snmp_set_detail(record->peername);
        return nullptr;
    }
    if (config_and_open(record, transport) != SNMPERR_SUCCESS)
        return nullptr;
    if (record->flags & SNMP_FLAGS_UDP_BROADCAST) {
        int on = 1;
        if (vl_net_setsockopt(transport->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            set_failure(record, SNMPERR_BAD_ADDRESS, errno);
            return nullptr;
        }
    }
    // Opened now, so snmp_sess_add takes it over whatever it returns.
    return snmp_sess_add(record, transport.release(), nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
}

void set_hooks(snmp_sess_handle *handle, snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
               snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
               snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck,
               snmp_create_pdu_hook fcreate_pdu) {
    snmp_session_internals *in = handle->internals;
    in->hook_pre = fpre_parse;
    in->hook_parse = fparse;
    in->hook_post = fpost_parse;
    in->hook_build = fbuild;
    in->hook_realloc_build = frbuild;
    in->check_packet = fcheck;
    in->hook_create_pdu = fcreate_pdu;
}

varlune_session *listed(snmp_sess_handle *handle) {
    if (!handle)
        return nullptr;
    varlune::session::list_push_front(handle);
    return handle->session;
}

// Closes a handle at once: its security model hears of it, requests with a
// callback of their own are told, the transport and the copy go.
void close_now(snmp_sess_handle *handle) {
    if (handle->session) {
        if (sec_mod_definition *model = find_sec_mod(handle->session->securityModel))
            if (model->session_closing)
                model->session_closing(handle->session);
    }

    if (snmp_session_internals *in = handle->internals) {
        varlune_free(in->packet);
        in->packet = nullptr;
        in->packet_len = in->packet_size = 0;
        snmp_datagram_batch_free(in->batch);
        in->batch = nullptr;
        // Only requests with their own callback hear of the close; the
        // session callback is not called for a session that goes away.
        snmp_request_record *request = in->requests;
        in->requests = in->requestsEnd = nullptr;
        while (request) {
            snmp_request_record *next = request->next;
            if (request->callback)
                request->callback(VARLUNE_CALLBACK_OP_TIMED_OUT, handle->session,
                                  request->pdu ? request->pdu->reqid : request->request_id,
                                  request->pdu, request->cb_data);
            snmp_free_pdu(request->pdu);
            varlune_free(request);
            request = next;
        }
        handle->internals = nullptr;
        varlune_free(in);
    }

    if (varlune_transport *t = handle->transport) {
        handle->transport = nullptr;
        varlune::transport_closer{}(t);
    }

    if (varlune_session *s = handle->session) {
        handle->session = nullptr;
        free_session_chain(s);
    }
    varlune_free(handle);
}

// Closes the sessions marked while a dispatch scope was open. Each close
// runs inside a scope of its own, so that the callbacks it makes may close
// further sessions, which join the queue.
void close_marked() {
    while (closing_head != nullptr) {
        snmp_sess_handle *handle = closing_head;
        closing_head = handle->internals->closing_next;
        if (closing_head == nullptr)
            closing_tail = nullptr;
        ++dispatch_depth;
        close_now(handle);
        --dispatch_depth;
    }
}

} // namespace

namespace varlune::session {

void list_push_front(snmp_sess_handle *handle) noexcept {
    handle->next = session_list;
    session_list = handle;
}

dispatch_scope::dispatch_scope() noexcept {
    ++dispatch_depth;
}

dispatch_scope::~dispatch_scope() {
    if (--dispatch_depth == 0)
        close_marked();
}

void set_free_observer(free_observer observer) noexcept {
    free_observer_fn = observer;
}

} // namespace varlune::session

namespace varlune {

void sessions_forget_transport(const varlune_transport *transport) noexcept {
    for (snmp_sess_handle *h = session_list; h != nullptr; h = h->next)
        if (h->transport == transport)
            h->transport = nullptr;
}

} // namespace varlune

extern "C" {

snmp_sess_handle *varlune_session_list_head(void) VARLUNE_NOEXCEPT {
    return session_list;
}

void snmp_sess_init(varlune_session *session) VARLUNE_NOEXCEPT {
    snmp_base_init();
    std::memset(session, 0, sizeof *session);
    session->version = SNMP_DEFAULT_VERSION;
    session->retries = SNMP_DEFAULT_RETRIES;
    session->timeout = SNMP_DEFAULT_TIMEOUT;
    session->securityModel = SNMP_DEFAULT_SECMODEL;
    session->remote_port = 0;
    session->rcvMsgMaxSize = VARLUNE_DEFAULT_MAX_MSG_SIZE;
    session->flags |= SNMP_FLAGS_DONT_PROBE;
}

int varlune_sess_config_transport(varlune_container *transport_configuration,
                                  varlune_transport *transport) VARLUNE_NOEXCEPT {
    if (!transport_configuration)
        return SNMPERR_SUCCESS;
    if (!transport->f_configure)
        return SNMPERR_TRANSPORT_NO_CONFIG;
    varlune_iterator *it = transport_configuration->get_iterator
                               ? transport_configuration->get_iterator(transport_configuration)
                               : nullptr;
    if (!it)
        return SNMPERR_GENERR;
    int rc = SNMPERR_SUCCESS;
    for (void *item = it->first(it); item; item = it->next(it)) {
        auto *pair = static_cast<varlune_transport_config *>(item);
        if (transport->f_configure(transport, pair->key, pair->value) != 0) {
            rc = SNMPERR_TRANSPORT_CONFIG_ERROR;
            break;
        }
    }
    it->release(it);
    return rc;
}

int varlune_sess_config_and_open_transport(varlune_session *session,
                                           varlune_transport *transport) VARLUNE_NOEXCEPT {
    varlune_transport *t = transport;
    return config_and_open(session, &t);
}

snmp_sess_handle *snmp_sess_add(varlune_session *session, varlune_transport *transport,
                                snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
                                snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
                                snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck,
                                snmp_create_pdu_hook fcreate_pdu) VARLUNE_NOEXCEPT {
    snmp_base_init();
    if (!transport)
        return nullptr;
    if (!session) {
        varlune::transport_closer{}(transport);
        return nullptr;
    }
    // A transport that cannot be opened stays the caller's.
    if (config_and_open(session, &transport) != SNMPERR_SUCCESS)
        return nullptr;
    varlune::transport_ptr owned(transport);
    if (transport->f_setup_session && transport->f_setup_session(transport, session) != 0)
        return nullptr;

    snmp_sess_handle *handle = snmp_sess_copy(session);
    if (!handle) {
        if (session->s_snmp_errno == 0)
            session->s_snmp_errno = SNMPERR_GENERR;
        return nullptr;
    }
    VARLUNE_DEBUGMSGTL("snmp_sess_add", "fd %d\n", transport->sock);

    handle->transport = owned.release();
    set_hooks(handle, fpre_parse, fparse, fpost_parse, fbuild, frbuild, fcheck, fcreate_pdu);
    handle->session->rcvMsgMaxSize = receive_maximum(transport);

    if (handle->session->version == SNMP_VERSION_3 && !snmp_sess_engine_probe(handle, session)) {
        discard_failed(handle, session);
        return nullptr;
    }
    handle->session->flags &= ~SNMP_FLAGS_DONT_PROBE;
    return handle;
}

snmp_sess_handle *snmp_sess_open(varlune_session *session) VARLUNE_NOEXCEPT {
    return sess_open(session);
}

varlune_session *snmp_open(varlune_session *session) VARLUNE_NOEXCEPT {
    return listed(sess_open(session));
}

varlune_session *snmp_open_ex(varlune_session *session, snmp_pre_parse_hook fpre_parse,
                              snmp_parse_hook fparse, snmp_post_parse_hook fpost_parse,
                              snmp_build_hook fbuild, snmp_realloc_build_hook frbuild,
                              snmp_check_packet_hook fcheck) VARLUNE_NOEXCEPT {
    snmp_sess_handle *handle = sess_open(session);
    if (!handle)
        return nullptr;
    set_hooks(handle, fpre_parse, fparse, fpost_parse, fbuild, frbuild, fcheck, nullptr);
    return listed(handle);
}

varlune_session *snmp_add(varlune_session *session, varlune_transport *transport,
                          snmp_pre_parse_hook fpre_parse,
                          snmp_post_parse_hook fpost_parse) VARLUNE_NOEXCEPT {
    return listed(snmp_sess_add(session, transport, fpre_parse, nullptr, fpost_parse, nullptr,
                                nullptr, nullptr, nullptr));
}

varlune_session *snmp_add_full(varlune_session *session, varlune_transport *transport,
                               snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
                               snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
                               snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck,
                               snmp_create_pdu_hook fcreate_pdu) VARLUNE_NOEXCEPT {
    return listed(snmp_sess_add(session, transport, fpre_parse, fparse, fpost_parse, fbuild,
                                frbuild, fcheck, fcreate_pdu));
}

int snmp_sess_engine_probe(snmp_sess_handle *handle, varlune_session *record) VARLUNE_NOEXCEPT {
    if (!handle || !handle->session)
        return 0;
    varlune_session *s = handle->session;
    sec_mod_definition *model = find_sec_mod(s->securityModel);
    if (s->version == SNMP_VERSION_3 && !(s->flags & SNMP_FLAGS_DONT_PROBE)) {
        if (!model || !model->discover_engine_id)
            return 0;
        if (model->discover_engine_id(handle, record) != 0)
            return 0;
    }
    if (!model)
        return 1;
    if (model->after_engine_discovery && model->after_engine_discovery(handle, record) != 0)
        return 0;
    return 1;
}

int snmp_sess_close(snmp_sess_handle *handle) VARLUNE_NOEXCEPT {
    if (!handle)
        return 0;
    snmp_session_internals *in = handle->internals;
    if (in && in->closing)
        return 1; // already on its way out
    // A listed handle closed directly leaves the list first, so that no walk
    // of the list meets it after it is gone.
    const bool defer = dispatch_depth > 0 && in != nullptr;
    list_remove(handle, defer);
    if (in)
        in->closing = 1;
    if (defer) {
        if (closing_tail != nullptr)
            closing_tail->internals->closing_next = handle;
        else
            closing_head = handle;
        closing_tail = handle;
        return 1;
    }
    // The requests' callbacks run inside this scope: a session they close
    // goes when it ends.
    varlune::session::dispatch_scope scope;
    close_now(handle);
    return 1;
}

int snmp_close(varlune_session *session) VARLUNE_NOEXCEPT {
    snmp_sess_handle *handle = list_find_copy(session);
    if (!handle)
        return 0;
    return snmp_sess_close(handle);
}

int snmp_close_sessions(void) VARLUNE_NOEXCEPT {
    while (session_list != nullptr)
        snmp_sess_close(session_list);
    return 1;
}

snmp_sess_handle *snmp_sess_pointer(varlune_session *session) VARLUNE_NOEXCEPT {
    snmp_sess_handle *handle = list_find_copy(session);
    if (!handle) {
        snmp_errno = SNMPERR_BAD_SESSION;
        VARLUNE_DEBUGMSGTL("sess_pointer", "session %p not found\n", static_cast<void *>(session));
        return nullptr;
    }
    return handle;
}

varlune_session *snmp_sess_session(snmp_sess_handle *handle) VARLUNE_NOEXCEPT {
    return handle ? handle->session : nullptr;
}

varlune_transport *snmp_sess_transport(snmp_sess_handle *handle) VARLUNE_NOEXCEPT {
    return handle ? handle->transport : nullptr;
}

snmp_sess_handle *snmp_sess_session_lookup(snmp_sess_handle *handle) VARLUNE_NOEXCEPT {
    for (snmp_sess_handle *h = session_list; h; h = h->next)
        if (h == handle)
            return h;
    return nullptr;
}

} // extern "C"
