// The proxy module: a subtree answered by another agent. Each "proxy" line
// opens a session with the tools' options and registers a handler at a
// local OID; requests go out asynchronously and are answered when the
// remote response arrives, with OIDs mapped between the local and an
// optional remote prefix.
//
// The remote agent is not trusted: its answer may carry any number of
// varbinds, any names and any types. Only answers that line up one for one
// with what we sent are taken, a GET or SET answer must name what was asked,
// a GETNEXT answer must lie after what was asked and inside the subtree, and
// only the value types of the protocol come through.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/bulk_to_next.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/parse_args.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "mibgroup/mib_module_inits.h"

namespace {

constexpr int kMaxArgs = 128;  // the application name and 127 words
constexpr int kMaxWord = 2560; // 2559 characters and the terminator
constexpr int kProxyPriority = 127;

struct proxy_entry {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = 0;
    oid base[VARLUNE_MAX_OID_LEN];
    size_t base_len = 0;
    char *context = nullptr;
    varlune_session *sess = nullptr;
    proxy_entry *next = nullptr;
};

proxy_entry *proxies = nullptr;

// The context name taken by -Cn while the line is parsed.
char *parsed_context = nullptr;

void proxy_parse_options(int argc, char *const *argv, int opt) {
    if (opt != 'C')
        return;
    for (const char *cp = varlune_optarg; cp != nullptr && *cp != '\0'; ++cp) {
        switch (*cp) {
        case 'c':
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_IGNORE_NO_COMMUNITY, 1);
            break;
        case 'n':
            if (varlune_optind >= argc) {
                config_perror("No context name passed to -Cn");
                return;
            }
            varlune_free(parsed_context);
            parsed_context = varlune_strdup(argv[varlune_optind++]);
            break;
        default:
            config_perror("unknown argument passed to -C");
            break;
        }
    }
}

void free_entry(proxy_entry *e) {
    if (e == nullptr)
        return;
    if (e->sess != nullptr)
        snmp_close(e->sess);
    varlune_free(e->context);
    delete e;
}

extern "C" int proxy_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept;

void proxy_parse_directive(const char *, char *line) {
    std::vector<std::string> words;
    words.emplace_back("orvand-proxy");
    std::vector<char> buf(kMaxWord);
    char *cp = line;
    while (cp != nullptr && *cp != '\0' && static_cast<int>(words.size()) < kMaxArgs) {
        cp = copy_nword(cp, buf.data(), kMaxWord);
        words.emplace_back(buf.data());
    }
    bool secret_next = false;
    for (size_t i = 0; i < words.size(); ++i) {
        // Communities, pass phrases and keys stay out of the trace.
        const std::string &w = words[i];
        std::string shown = w;
        const bool secret_letter = w.size() >= 2 && w[0] == '-' &&
                                   (w[1] == 'c' || w[1] == 'A' || w[1] == 'X' || w[1] == '3');
        if (secret_next)
            shown = "****";
        else if (secret_letter && (w.size() == 2 || w[1] == '3'))
            secret_next = true;
        else if (secret_letter)
            shown = w.substr(0, 2) + "****";
        if (shown == "****" && !secret_letter)
            secret_next = false;
        VARLUNE_DEBUGMSGTL("proxy_args", "final args: %d = %s\n", static_cast<int>(i),
                           shown.c_str());
    }
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argn = static_cast<int>(words.size());

    varlune_free(parsed_context);
    parsed_context = nullptr;
    varlune_session session;
    const int arg = snmp_parse_args(argn, argv.data(), &session, "C:", proxy_parse_options);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_IGNORE_NO_COMMUNITY, 0);
    if (arg < 0) {
        config_perror("failed to parse proxy args");
        return;
    }
    if (arg >= argn) {
        config_perror("missing base oid");
        return;
    }
    varlune_session *ss = snmp_open(&session);
    if (ss == nullptr) {
        snmp_sess_perror("wexmor", &session);
        return;
    }
    auto *e = new (std::nothrow) proxy_entry;
    if (e == nullptr) {
        snmp_close(ss);
        return;
    }
    e->sess = ss;
    e->context = parsed_context;
    parsed_context = nullptr;
    e->name_len = VARLUNE_MAX_OID_LEN;
    if (snmp_parse_oid(argv[static_cast<size_t>(arg)], e->name, &e->name_len) == nullptr) {
        snmp_perror("proxy");
        config_perror("illegal proxy oid specified\n");
        free_entry(e);
        return;
    }
    if (arg + 1 < argn) {
        e->base_len = VARLUNE_MAX_OID_LEN;
        if (snmp_parse_oid(argv[static_cast<size_t>(arg) + 1], e->base, &e->base_len) == nullptr) {
            snmp_perror("proxy");
            config_perror("illegal variable name specified (base oid)\n");
            free_entry(e);
            return;
        }
    }
    VARLUNE_DEBUGMSGTL("proxy_init", "name = ");
    VARLUNE_DEBUGMSGOID("proxy_init", e->name, e->name_len);
    VARLUNE_DEBUGMSG("proxy_init", "\n");

    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "proxy", proxy_handler, e->name, e->name_len, REG_READ_WRITE | REG_CAN_GETBULK);
    if (reg == nullptr) {
        free_entry(e);
        return;
    }
    reg->handler->myvoid = e;
    if (e->context != nullptr)
        reg->contextName = varlune_strdup(e->context);
    // Registered before it is listed: a failed registration leaves nothing.
    if (varlune_register_handler(reg) != MIB_REGISTERED_OK) {
        free_entry(e);
        return;
    }
    proxy_entry **p = &proxies;
    while (*p != nullptr && snmp_oid_compare((*p)->name, (*p)->name_len, e->name, e->name_len) < 0)
        p = &(*p)->next;
    e->next = *p;
    *p = e;
}

void proxy_free_config() {
    VARLUNE_DEBUGMSGTL("proxy_free_config", "Free config\n");
    while (proxies != nullptr) {
        proxy_entry *e = proxies;
        proxies = e->next;
        VARLUNE_DEBUGMSGTL("proxy_free_config", "freeing ");
        VARLUNE_DEBUGMSGOID("proxy_free_config", e->name, e->name_len);
        VARLUNE_DEBUGMSG("proxy_free_config", " (%s)\n", e->context ? e->context : "");
        unregister_mib_subtree_context(e->name, e->name_len, kProxyPriority, 0, 0, e->context);
        free_entry(e);
    }
}

bool starts_with(const oid *name, size_t len, const oid *prefix, size_t plen) {
    return len >= plen && snmp_oid_compare(name, plen, prefix, plen) == 0;
}

// The value types a remote answer may hand us. The agent's own markers
// (retry, ranges, implied index types) stay ours.
bool acceptable_type(u_char type, int mode) {
    switch (type) {
    case ASN_INTEGER:
    case ASN_BIT_STR:
    case ASN_OCTET_STR:
    case ASN_OBJECT_ID:
    case ASN_IPADDRESS:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_COUNTER64:
    case ASN_UINTEGER:
        return true;
    case ASN_NULL:
        return mode != MODE_GET;
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
        return mode == MODE_GET;
    case SNMP_ENDOFMIBVIEW:
        return mode == MODE_GETNEXT || mode == MODE_GETBULK;
    default:
        return false;
    }
}

void undelegate_all(varlune_request_info *requests) {
    varlune_requests_mark_delegated(requests, 0);
}

void error_on_all(varlune_request_info *requests, int status) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        varlune_request_set_error(r, status);
}

int count_requests(varlune_request_info *requests) {
    int n = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        ++n;
    return n;
}

int count_vars(const varlune_varbind *vars) {
    int n = 0;
    for (const varlune_varbind *v = vars; v != nullptr; v = v->next)
        ++n;
    return n;
}

// One answered varbind onto its request; false when it cannot be taken.
bool take_answer(proxy_entry *e, int mode, varlune_request_info *r, varlune_varbind *vb) {
    varlune_varbind *req = r->requestvb;
    const bool next = mode == MODE_GETNEXT || mode == MODE_GETBULK;
    oid mapped[VARLUNE_MAX_OID_LEN];
    size_t mapped_len = 0;
    if (e->base_len > 0) {
        if (!starts_with(vb->name, vb->name_length, e->base, e->base_len)) {
            if (!next)
                return false;
            // Outside the remote subtree: the walk goes on elsewhere.
            snmp_set_var_typed_value(req, ASN_NULL, nullptr, 0);
            return true;
        }
        const size_t tail = vb->name_length - e->base_len;
        if (e->name_len + tail > VARLUNE_MAX_OID_LEN) {
            snmp_log(LOG_WARNING, "proxy OID return length too long.\n");
            return false;
        }
        std::memcpy(mapped, e->name, e->name_len * sizeof(oid));
        std::memcpy(mapped + e->name_len, vb->name + e->base_len, tail * sizeof(oid));
        mapped_len = e->name_len + tail;
    } else {
        if (!starts_with(vb->name, vb->name_length, e->name, e->name_len)) {
            if (!next)
                return false;
            snmp_set_var_typed_value(req, ASN_NULL, nullptr, 0);
            return true;
        }
        std::memcpy(mapped, vb->name, vb->name_length * sizeof(oid));
        mapped_len = vb->name_length;
    }
    if (next) {
        // A walk must move forward, or a remote agent could hold us in a
        // loop; an answer that does not counts as outside the subtree.
        if (snmp_oid_compare(mapped, mapped_len, req->name, req->name_length) <= 0) {
            snmp_set_var_typed_value(req, ASN_NULL, nullptr, 0);
            return true;
        }
    } else if (snmp_oid_compare(mapped, mapped_len, req->name, req->name_length) != 0) {
        // A GET or SET is answered for what was asked, nothing else.
        return false;
    }
    if (!acceptable_type(vb->type, mode))
        return false;
    if (snmp_set_var_typed_value(req, vb->type, vb->val.string, vb->val_len) != 0)
        return false;
    if (next && snmp_set_var_objid(req, mapped, mapped_len) != 0)
        return false;
    return true;
}

int proxy_got_response(int operation, varlune_session *, int, varlune_pdu *pdu, void *cb_data) {
    auto *cache = static_cast<varlune_delegated_cache *>(cb_data);
    varlune_delegated_cache *valid = varlune_delegated_cache_check(cache);
    if (valid == nullptr) {
        VARLUNE_DEBUGMSGTL("proxy", "response to a request that is gone: ignored\n");
        varlune_delegated_cache_free(cache);
        return 1;
    }
    varlune_request_info *requests = cache->requests;
    auto *e = static_cast<proxy_entry *>(cache->localinfo);
    const int mode = cache->reqinfo->mode;

    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr) {
        VARLUNE_DEBUGMSGTL("proxy", "timeout or failure: %d\n", operation);
        undelegate_all(requests);
        if (mode != MODE_GETNEXT && mode != MODE_GETBULK)
            error_on_all(requests, SNMP_ERR_GENERR);
        varlune_delegated_cache_free(cache);
        return 1;
    }

    if (pdu->errstat != SNMP_ERR_NOERROR) {
        VARLUNE_DEBUGMSGTL("proxy", "error response %d\n", pdu->errstat);
        undelegate_all(requests);
        if (!((mode == MODE_GETNEXT || mode == MODE_GETBULK) &&
              pdu->errstat == SNMP_ERR_NOSUCHNAME)) {
            // The remote index may point anywhere: past the list it falls on
            // the first request.
            int status = pdu->errstat;
            if (status < 0 || status > SNMP_ERR_INCONSISTENTNAME)
                status = SNMP_ERR_GENERR;
            varlune_request_info *at = requests;
            for (int i = 1; i < pdu->errindex && at != nullptr && at->next != nullptr; ++i)
                at = at->next;
            varlune_request_set_error(at, status);
        }
        varlune_delegated_cache_free(cache);
        return 1;
    }

    if (count_vars(pdu->variables) != count_requests(requests)) {
        snmp_log(LOG_ERR, "response to proxy request illegal.  We're screwed.\n");
        undelegate_all(requests);
        error_on_all(requests, SNMP_ERR_GENERR);
        varlune_delegated_cache_free(cache);
        return 1;
    }
    varlune_varbind *vb = pdu->variables;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next, vb = vb->next) {
        r->delegated = 0;
        if (!take_answer(e, mode, r, vb))
            varlune_request_set_error(r, SNMP_ERR_GENERR);
    }
    if (mode == MODE_GETBULK)
        varlune_bulk_to_next_advance(requests);
    varlune_delegated_cache_free(cache);
    return 1;
}

} // namespace

extern "C" {

int proxy_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    auto *e = static_cast<proxy_entry *>(handler->myvoid);
    if (e == nullptr || e->sess == nullptr)
        return SNMP_ERR_GENERR;
    int command = 0;
    switch (reqinfo->mode) {
    case MODE_GET:
        command = SNMP_MSG_GET;
        break;
    case MODE_GETNEXT:
        command = SNMP_MSG_GETNEXT;
        break;
    case MODE_GETBULK:
        // One repetition per pass, so that the answer lines up with the
        // requests; the agent asks again for the rest. An SNMPv1 agent knows
        // no GETBULK at all.
        command = e->sess->version == SNMP_VERSION_1 ? SNMP_MSG_GETNEXT : SNMP_MSG_GETBULK;
        break;
    case MODE_SET_ACTION:
        command = SNMP_MSG_SET;
        break;
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
        return SNMP_ERR_NOERROR;
    case MODE_SET_UNDO:
        // The remote SET took effect and cannot be taken back.
        for (varlune_request_info *r = requests; r != nullptr; r = r->next)
            if (r->status == SNMP_ERR_NOERROR)
                return SNMP_ERR_UNDOFAILED;
        return SNMP_ERR_NOERROR;
    default:
        snmp_log(LOG_WARNING, "unsupported mode for proxy called (%d)\n", reqinfo->mode);
        return SNMP_ERR_NOERROR;
    }

    varlune_pdu *pdu = snmp_pdu_create(command);
    if (pdu == nullptr)
        return SNMP_ERR_GENERR;
    if (command == SNMP_MSG_GETBULK) {
        pdu->errstat = 0;  // non-repeaters
        pdu->errindex = 1; // max-repetitions
    }
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *req = r->requestvb;
        oid sent[VARLUNE_MAX_OID_LEN];
        size_t sent_len = 0;
        if (e->base_len > 0) {
            if (starts_with(req->name, req->name_length, e->name, e->name_len)) {
                const size_t tail = req->name_length - e->name_len;
                if (e->base_len + tail > VARLUNE_MAX_OID_LEN) {
                    snmp_log(LOG_ERR, "proxy oid request length is too long\n");
                    varlune_requests_mark_delegated(requests, 0);
                    snmp_free_pdu(pdu);
                    return SNMP_ERR_NOERROR;
                }
                std::memcpy(sent, e->base, e->base_len * sizeof(oid));
                std::memcpy(sent + e->base_len, req->name + e->name_len, tail * sizeof(oid));
                sent_len = e->base_len + tail;
            } else {
                // A GETNEXT from before the local OID: the remote prefix
                // itself brings back the first object of the remote range.
                std::memcpy(sent, e->base, e->base_len * sizeof(oid));
                sent_len = e->base_len;
            }
        } else {
            std::memcpy(sent, req->name, req->name_length * sizeof(oid));
            sent_len = req->name_length;
        }
        varlune_varbind *v = snmp_varlist_add_variable(&pdu->variables, sent, sent_len, req->type,
                                                       req->val.string, req->val_len);
        if (v == nullptr) {
            snmp_free_pdu(pdu);
            return SNMP_ERR_GENERR;
        }
        r->delegated = 1;
    }

    if ((e->sess->version == SNMP_VERSION_1 || e->sess->version == SNMP_VERSION_2c) &&
        e->sess->community_len == 0) {
        varlune_pdu *in = reqinfo->asp != nullptr ? reqinfo->asp->pdu : nullptr;
        if (in == nullptr || in->community == nullptr || in->community_len == 0) {
            VARLUNE_DEBUGMSGTL("proxy", "no community to forward with\n");
            varlune_requests_mark_delegated(requests, 0);
            error_on_all(requests, SNMP_ERR_GENERR);
            snmp_free_pdu(pdu);
            return SNMP_ERR_NOERROR;
        }
        pdu->community = static_cast<u_char *>(varlune_memdup(in->community, in->community_len));
        if (pdu->community == nullptr) {
            varlune_requests_mark_delegated(requests, 0);
            error_on_all(requests, SNMP_ERR_GENERR);
            snmp_free_pdu(pdu);
            return SNMP_ERR_NOERROR;
        }
        pdu->community_len = in->community_len;
    }

    varlune_delegated_cache *cache =
        varlune_delegated_cache_create(handler, reginfo, reqinfo, requests, e);
    if (cache == nullptr || snmp_async_send(e->sess, pdu, proxy_got_response, cache) == 0) {
        // Not sent: the requests are answered now instead of never.
        VARLUNE_DEBUGMSGTL("proxy", "sending pdu failed\n");
        varlune_delegated_cache_free(cache);
        snmp_free_pdu(pdu);
        varlune_requests_mark_delegated(requests, 0);
        if (reqinfo->mode != MODE_GETNEXT && reqinfo->mode != MODE_GETBULK)
            error_on_all(requests, SNMP_ERR_GENERR);
    }
    return SNMP_ERR_NOERROR;
}

void init_proxy(void) noexcept {
    orvand_register_config_handler("proxy", proxy_parse_directive, proxy_free_config,
                                   "[snmpcmd args] host oid [remoteoid]");
}

void shutdown_proxy(void) noexcept {
    proxy_free_config();
}

} // extern "C"
