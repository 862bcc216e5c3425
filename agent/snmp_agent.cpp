// Agent sessions, request dispatch, the SET machine and the lists of
// delegated and queued requests.
#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "agent_internal.h"

extern "C" {

varlune_agent_session *varlune_processing_set = nullptr;
varlune_agent_session *varlune_agent_queued_list = nullptr;
int varlune_agent_running = 1;
varlune_session *varlune_main_session = nullptr;

} // extern "C"

namespace {

// What the public record does not hold: the received security state (the
// clones of the PDU carry none) and, per request, the name each pass asked
// about, so that an answer that does not follow it can be caught.
struct AgentSession : varlune_agent_session {
    void *security_state = nullptr;
    struct Asked {
        const varlune_varbind *vb = nullptr;
        std::vector<oid> name;
    };
    std::vector<Asked> asked;
};

AgentSession *priv(varlune_agent_session *asp) {
    return static_cast<AgentSession *>(asp);
}

varlune_agent_session *delegated_list = nullptr;
varlune_agent_session *current_session = nullptr;
uint32_t next_global_cache_id = 0;

// The state of an internal SET between two of its phases.
struct SavedSet {
    int transid;
    varlune_session *session;
    varlune_tree_cache *treecache;
    int treecache_len;
    int treecache_num;
    varlune_request_info *requests;
    int vbcount;
    varlune_varbind *variables;
    varlune_data_list *agent_data;
    SavedSet *next;
};
SavedSet *saved_sets = nullptr;

constexpr int kMaxBulkResponses = 0xfffffff;
// The fewest octets a varbind takes in a message: its sequence, an empty
// name and an empty value, two octets each.
constexpr size_t kMinVarbindOctets = 6;
constexpr int kInternalSetBegin = -1;
constexpr int kInternalSetUndo = 5;
constexpr int32_t kUsmSecurityModel = 3;

bool is_internal_set(int command) {
    return command >= kInternalSetBegin && command <= kInternalSetUndo;
}

// The agent session whose handlers run, for the length of one call.
struct CurrentSession {
    varlune_agent_session *saved;
    explicit CurrentSession(varlune_agent_session *asp) : saved(current_session) {
        current_session = asp;
    }
    ~CurrentSession() { current_session = saved; }
    CurrentSession(const CurrentSession &) = delete;
    CurrentSession &operator=(const CurrentSession &) = delete;
};

void free_cache_map(varlune_agent_session *asp) {
    while (asp->cache_store != nullptr) {
        varlune_cache_id_map *n = asp->cache_store->next;
        varlune_free(asp->cache_store);
        asp->cache_store = n;
    }
}

void free_requests(varlune_request_info *requests, int count) {
    if (requests == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        varlune_free_all_list_data(requests[i].parent_data);
    varlune_free(requests);
}

void unlink_from(varlune_agent_session **list, varlune_agent_session *asp) {
    for (varlune_agent_session **p = list; *p != nullptr; p = &(*p)->next)
        if (*p == asp) {
            *p = asp->next;
            asp->next = nullptr;
            return;
        }
}

int has_delegated(varlune_agent_session *asp) {
    for (int i = 0; i <= asp->treecache_num; ++i)
        for (varlune_request_info *r = asp->treecache[i].requests_begin; r != nullptr; r = r->next)
            if (r->delegated)
                return 1;
    return 0;
}

int delegated_in_transaction(varlune_agent_session *asp) {
    for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
        if (a != asp && a->pdu != nullptr && asp->pdu != nullptr &&
            a->pdu->transid == asp->pdu->transid)
            return 1;
    return 0;
}

// ---- the request cache ------------------------------------------------------

int add_varbind_to_cache(varlune_agent_session *asp, int position, varlune_varbind *vb,
                         varlune_subtree *tp) {
    const int mode = asp->pdu->command;
    const bool next = mode == SNMP_MSG_GETNEXT || mode == SNMP_MSG_GETBULK;
    if (next) {
        while (tp != nullptr) {
            size_t prefix = 0;
            while (prefix < tp->start_len && prefix < tp->end_len &&
                   tp->start_oid[prefix] == tp->end_oid[prefix])
                ++prefix;
            if (prefix == 0 ||
                agent_check_subtree_view(asp->pdu, tp->start_oid, prefix) != VACM_NOTINVIEW)
                break;
            tp = tp->next;
        }
    }
    if (tp == nullptr) {
        vb->type = next ? SNMP_ENDOFMIBVIEW : SNMP_NOSUCHOBJECT;
        vb->val_len = 0;
        return SNMP_ERR_NOERROR;
    }
    varlune_request_info *r = &asp->requests[position - 1];
    varlune_free_all_list_data(r->parent_data);
    r->parent_data = nullptr;
    r->index = position;
    r->delegated = 0;
    r->processed = 0;
    r->status = 0;
    r->subtree = tp;
    r->agent_req_info = asp->reqinfo;
    if (mode == SNMP_MSG_GET || next) {
        if (vb->type == ASN_PRIV_INCL_RANGE)
            r->inclusive = 1;
        snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
    }

    int slot = -1;
    if (tp->global_cache_id != 0) {
        for (varlune_cache_id_map *m = asp->cache_store; m != nullptr; m = m->next)
            if (m->global_cache_id == tp->global_cache_id) {
                slot = m->treecache_index;
                break;
            }
    } else if (tp->cache_id >= 0 && tp->cache_id <= asp->treecache_num &&
               asp->treecache[tp->cache_id].subtree == tp) {
        slot = tp->cache_id;
    }
    if (slot < 0) {
        slot = ++asp->treecache_num;
        if (slot >= asp->treecache_len) {
            const int grown = asp->treecache_len + 16;
            auto *cache = static_cast<varlune_tree_cache *>(
                varlune_realloc(asp->treecache, size_t(grown) * sizeof(varlune_tree_cache)));
            if (cache == nullptr)
                return SNMP_ERR_GENERR;
            std::memset(cache + asp->treecache_len, 0, 16 * sizeof(varlune_tree_cache));
            asp->treecache = cache;
            asp->treecache_len = grown;
        }
        asp->treecache[slot].subtree = tp;
        asp->treecache[slot].requests_begin = nullptr;
        asp->treecache[slot].requests_end = nullptr;
        if (tp->global_cache_id != 0) {
            auto *m = static_cast<varlune_cache_id_map *>(
                varlune_calloc(1, sizeof(varlune_cache_id_map)));
            if (m == nullptr)
                return SNMP_ERR_GENERR;
            m->global_cache_id = tp->global_cache_id;
            m->treecache_index = slot;
            m->next = asp->cache_store;
            asp->cache_store = m;
        } else {
            tp->cache_id = slot;
        }
    }
    if (next) {
        r->range_end = tp->end_oid;
        r->range_end_len = tp->end_len;
    } else {
        r->range_end = nullptr;
        r->range_end_len = 0;
    }
    r->next = nullptr;
    r->prev = asp->treecache[slot].requests_end;
    if (r->prev != nullptr)
        r->prev->next = r;
    else
        asp->treecache[slot].requests_begin = r;
    asp->treecache[slot].requests_end = r;
    r->requestvb = r->requestvb_start = vb;
    return SNMP_ERR_NOERROR;
}

// The most varbinds one response on the session can carry: what fits in the
// largest message its transport sends. A stream is bounded as its receive
// side is, so that no request makes the agent build a message of gigabytes.
int most_varbinds_in_a_message(varlune_session *session) {
    size_t largest = VARLUNE_RECEIVE_BUFFER_SIZE;
    const varlune_transport *t =
        session != nullptr ? snmp_sess_transport(snmp_sess_pointer(session)) : nullptr;
    if (t != nullptr && t->msg_max_size != 0) {
        largest = t->msg_max_size;
        if ((t->flags & TRANSPORT_FLAG_STREAM) != 0) {
            const int configured =
                varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE);
            largest = std::min(largest, configured > 0 ? size_t(configured)
                                                       : size_t(VARLUNE_RECEIVE_BUFFER_SIZE));
        }
    }
    if (session != nullptr && session->sndMsgMaxSize != 0)
        largest = std::min(largest, session->sndMsgMaxSize);
    return int(std::min<size_t>(largest / kMinVarbindOctets, kMaxBulkResponses));
}

int create_subtree_cache(varlune_agent_session *asp) {
    varlune_pdu *pdu = asp->pdu;
    if (asp->treecache == nullptr) {
        asp->treecache_len = std::max(16, asp->vbcount / 4 + 1);
        asp->treecache = static_cast<varlune_tree_cache *>(
            varlune_calloc(size_t(asp->treecache_len), sizeof(varlune_tree_cache)));
        if (asp->treecache == nullptr)
            return SNMP_ERR_GENERR;
    }
    asp->treecache_num = -1;

    int n = 0, r = 0;
    int32_t m = 0;
    if (pdu->command == SNMP_MSG_GETBULK) {
        n = std::max(0, std::min(int(pdu->errstat), asp->vbcount));
        pdu->errstat = n;
        m = std::max<int32_t>(0, pdu->errindex);
        r = asp->vbcount - n;
        if (r > 0) {
            int responses = varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID,
                                               VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES);
            // Below 0 asks for no limit of its own: what fits in one message.
            const int fit = most_varbinds_in_a_message(asp->session);
            if (responses == 0)
                responses = 100;
            else if (responses < 0 || responses > fit)
                responses = fit;
            int limit =
                varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKREPEATS);
            if (limit <= 0 || limit > responses / r)
                limit = responses / r;
            if (m > limit) {
                m = limit;
                VARLUNE_DEBUGMSGTL("snmp_agent", "truncating number of getbulk repeats to %ld\n",
                                   long(m));
            }
        }
        pdu->errindex = m;
        asp->bulkcache = static_cast<varlune_varbind **>(
            varlune_calloc(size_t(n) + size_t(r) * size_t(std::max<int32_t>(m, 1)) + 1,
                           sizeof(varlune_varbind *)));
        if (asp->bulkcache == nullptr) {
            VARLUNE_DEBUGMSGTL("snmp_agent", "Bulkcache malloc failed\n");
            return SNMP_ERR_GENERR;
        }
        VARLUNE_DEBUGMSGTL("snmp_agent", "GETBULK N = %d, M = %ld, R = %d\n", n, long(m), r);
    }

    int bulkcount = 0;
    varlune_varbind **link = &pdu->variables;
    int j = 1;
    for (varlune_varbind *vb = pdu->variables; vb != nullptr; j++) {
        int repeat = 0;
        if (pdu->command == SNMP_MSG_GETBULK && j > n) {
            if (m == 0) {
                // A repeater without repetitions is no part of the answer.
                *link = vb->next;
                vb->next = nullptr;
                snmp_free_var(vb);
                vb = *link;
                --asp->vbcount;
                --j;
                continue;
            }
            asp->bulkcache[bulkcount++] = vb;
            varlune_varbind *last = vb;
            for (int32_t k = 1; k < m; ++k) {
                auto *extra =
                    static_cast<varlune_varbind *>(varlune_calloc(1, sizeof(varlune_varbind)));
                if (extra == nullptr) {
                    VARLUNE_DEBUGMSGTL("snmp_agent", "NextVar malloc failed\n");
                    break;
                }
                snmp_set_var_objid(extra, vb->name, vb->name_length);
                snmp_set_var_typed_value(extra, ASN_NULL, nullptr, 0);
                extra->next = last->next;
                last->next = extra;
                last = extra;
                asp->bulkcache[bulkcount++] = extra;
                ++repeat;
            }
            varlune_varbind *after = last->next;
            const int status = add_varbind_to_cache(
                asp, j, vb, subtree_find(vb->name, vb->name_length, nullptr, pdu->contextName));
            if (status != SNMP_ERR_NOERROR)
                return status;
            asp->requests[j - 1].repeat = asp->requests[j - 1].orig_repeat = repeat;
            link = &last->next;
            vb = after;
            continue;
        }
        if (pdu->command == SNMP_MSG_GETBULK)
            asp->bulkcache[bulkcount++] = vb;
        varlune_subtree *tp = subtree_find(vb->name, vb->name_length, nullptr, pdu->contextName);
        if (pdu->command == SNMP_MSG_GET &&
            agent_check_view(vb->name, &vb->name_length, pdu, vb->type) != VACM_SUCCESS) {
            snmp_set_var_typed_value(vb, SNMP_NOSUCHOBJECT, nullptr, 0);
        } else if (pdu->command == SNMP_MSG_SET &&
                   agent_check_view(vb->name, &vb->name_length, pdu, vb->type) != VACM_SUCCESS) {
            asp->index = j;
            return SNMP_ERR_NOACCESS;
        } else {
            const int status = add_varbind_to_cache(asp, j, vb, tp);
            if (status != SNMP_ERR_NOERROR)
                return status;
        }
        link = &vb->next;
        vb = vb->next;
    }
    return SNMP_ERR_NOERROR;
}

// ---- one pass over the handlers -------------------------------------------

int call_handlers_pass(varlune_agent_session *asp) {
    AgentSession *a = priv(asp);
    // Without the record of the names asked the order check is skipped.
    try {
        a->asked.assign(size_t(asp->vbcount), {});
        for (int i = 0; i <= asp->treecache_num; ++i)
            for (varlune_request_info *r = asp->treecache[i].requests_begin; r != nullptr;
                 r = r->next)
                if (r->index >= 1 && size_t(r->index) <= a->asked.size()) {
                    AgentSession::Asked &q = a->asked[size_t(r->index - 1)];
                    q.vb = r->requestvb;
                    q.name.assign(r->requestvb->name,
                                  r->requestvb->name + r->requestvb->name_length);
                }
    } catch (...) {
        a->asked.clear();
    }

    asp->reqinfo->asp = asp;
    asp->reqinfo->mode = asp->mode;
    CurrentSession current(asp);
    int final_status = SNMP_ERR_NOERROR;
    for (int i = 0; i <= asp->treecache_num; ++i) {
        varlune_tree_cache &slot = asp->treecache[i];
        if (slot.requests_begin == nullptr)
            continue;
        int status = SNMP_ERR_GENERR;
        if (slot.subtree != nullptr && slot.subtree->registration != nullptr)
            status = varlune_call_handlers(slot.subtree->registration, asp->reqinfo,
                                           slot.requests_begin);
        // A status no response can carry (the -1 of a multiplexer without
        // methods, say) is a general error.
        if (status < 0 || status > SNMP_ERR_INCONSISTENTNAME)
            status = SNMP_ERR_GENERR;
        if (status != SNMP_ERR_NOERROR && final_status == SNMP_ERR_NOERROR)
            final_status = status;

        int want = 0;
        if (asp->mode == MODE_SET_COMMIT)
            want = SNMP_ERR_COMMITFAILED;
        else if (asp->mode == MODE_SET_UNDO)
            want = SNMP_ERR_UNDOFAILED;
        for (varlune_request_info *r = slot.requests_begin; r != nullptr; r = r->next) {
            int rs = r->status;
            if (rs < 0 || rs > SNMP_ERR_INCONSISTENTNAME)
                rs = r->status = SNMP_ERR_GENERR;
            if (rs == 0 || (want != 0 && rs != want))
                continue;
            if (want != 0) {
                asp->status = rs;
                asp->index = r->index;
            } else if (asp->status == SNMP_ERR_NOERROR || r->index < asp->index) {
                asp->status = rs;
                asp->index = r->index;
            }
        }
    }
    return final_status;
}

// Answers the view rejects become type `type`; the count is the result.
int check_acm(varlune_agent_session *asp, u_char type) {
    int rejected = 0;
    for (int i = 0; i <= asp->treecache_num; ++i)
        for (varlune_request_info *r = asp->treecache[i].requests_begin; r != nullptr;
             r = r->next) {
            varlune_varbind *vb = r->requestvb_start;
            for (int k = 0; k <= r->repeat && vb != nullptr; ++k, vb = vb->next) {
                if (vb->type == ASN_NULL || vb->type == ASN_PRIV_RETRY)
                    continue;
                if (agent_check_view(vb->name, &vb->name_length, asp->pdu, vb->type) ==
                    VACM_SUCCESS)
                    continue;
                snmp_set_var_typed_value(vb, type, nullptr, 0);
                ++rejected;
                if (asp->pdu->command == SNMP_MSG_GETBULK && r->repeat < r->orig_repeat) {
                    r->repeat++;
                    r->requestvb = vb;
                    // Later answers move one place back so that the
                    // rejected repetition is searched again.
                    for (varlune_varbind *f = vb, *t = vb->next;
                         t != nullptr && t->type != ASN_NULL && k < r->orig_repeat;
                         f = t, t = t->next, ++k) {
                        snmp_set_var_objid(f, t->name, t->name_length);
                        snmp_set_var_typed_value(f, t->type, t->val.string, t->val_len);
                        snmp_set_var_typed_value(t, ASN_NULL, nullptr, 0);
                    }
                    break;
                }
            }
        }
    return rejected;
}

int check_getnext_results(varlune_agent_session *asp) {
    AgentSession *a = priv(asp);
    bool special = false;
    if (asp->mode == MODE_GET) {
        asp->mode = asp->oldmode;
        special = true;
    }
    int count = 0;
    for (int i = 0; i <= asp->treecache_num; ++i)
        for (varlune_request_info *r = asp->treecache[i].requests_begin; r != nullptr;
             r = r->next) {
            varlune_varbind *vb = r->requestvb;
            if (special) {
                if (!r->inclusive || vb->type == ASN_NULL || vb->type == SNMP_NOSUCHINSTANCE ||
                    vb->type == SNMP_NOSUCHOBJECT) {
                    snmp_set_var_typed_value(vb, ASN_PRIV_RETRY, nullptr, 0);
                    ++count;
                    continue;
                }
            }
            bool out_of_range =
                snmp_oid_compare(vb->name, vb->name_length, r->range_end, r->range_end_len) >= 0;
            // An answer must follow the name asked (or be it, for an
            // inclusive search); one that does not would walk backwards. So
            // must an answer the view refused: searched again from a name
            // before the one asked, it would be found again, and again.
            const bool retry = vb->type == ASN_PRIV_RETRY;
            if (!out_of_range && vb->type != ASN_NULL && vb->type != SNMP_ENDOFMIBVIEW &&
                r->index >= 1 && size_t(r->index) <= a->asked.size() &&
                a->asked[size_t(r->index - 1)].vb == vb) {
                const std::vector<oid> &asked = a->asked[size_t(r->index - 1)].name;
                const int cmp =
                    snmp_oid_compare(vb->name, vb->name_length, asked.data(), asked.size());
                if (cmp < 0 || (cmp == 0 && !r->inclusive && !retry))
                    out_of_range = true;
            }
            if (out_of_range) {
                VARLUNE_DEBUGMSGTL("check_getnext_results", "request response %d out of range\n",
                                   r->index);
                r->inclusive = 2;
                snmp_set_var_objid(vb, r->range_end, r->range_end_len);
                snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
            }
            if (vb->type == SNMP_ENDOFMIBVIEW) {
                snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
                r->inclusive = 1;
            }
            // Searched again from a name that is no answer (out of view, or
            // not there): an inclusive search would find it once more, and
            // again in every pass after.
            if (vb->type == ASN_PRIV_RETRY)
                r->inclusive = 0;
            if (vb->type == ASN_NULL || vb->type == ASN_PRIV_RETRY ||
                (asp->mode == MODE_GETBULK && r->repeat > 0))
                ++count;
        }
    return count;
}

int reassign_requests(varlune_agent_session *asp) {
    varlune_tree_cache *old = asp->treecache;
    const int old_num = asp->treecache_num;
    asp->treecache = static_cast<varlune_tree_cache *>(
        varlune_calloc(size_t(asp->treecache_len), sizeof(varlune_tree_cache)));
    if (asp->treecache == nullptr) {
        asp->treecache = old;
        return SNMP_ERR_GENERR;
    }
    asp->treecache_num = -1;
    free_cache_map(asp);
    int status = SNMP_ERR_NOERROR;
    for (int i = 0; i <= old_num && status == SNMP_ERR_NOERROR; ++i) {
        varlune_request_info *r = old[i].requests_begin;
        while (r != nullptr && status == SNMP_ERR_NOERROR) {
            varlune_request_info *nx = r->next;
            varlune_varbind *vb = r->requestvb;
            if (vb->type == ASN_NULL) {
                status = add_varbind_to_cache(asp, r->index, vb,
                                              r->subtree != nullptr ? r->subtree->next : nullptr);
            } else if (vb->type == ASN_PRIV_RETRY) {
                vb->type = ASN_NULL;
                status = add_varbind_to_cache(asp, r->index, vb, r->subtree);
            }
            r = nx;
        }
    }
    varlune_free(old);
    return status;
}

int getnext_loop(varlune_agent_session *asp) {
    while (varlune_agent_running) {
        if (has_delegated(asp))
            return SNMP_ERR_NOERROR;
        check_acm(asp, ASN_PRIV_RETRY);
        if (check_getnext_results(asp) == 0)
            return SNMP_ERR_NOERROR;
        VARLUNE_DEBUGMSGTL("results", "getnext results, before next pass:\n");
        const int re = reassign_requests(asp);
        if (re != SNMP_ERR_NOERROR)
            return re;
        const int status = call_handlers_pass(asp);
        if (status != SNMP_ERR_NOERROR)
            return status;
    }
    return SNMP_ERR_GENERR;
}

// ---- SET ------------------------------------------------------------------

void set_step(varlune_agent_session *asp) {
    if ((asp->pdu->flags & UCD_MSG_FLAG_ONE_PASS_ONLY) == 0) {
        const bool failed = asp->status != SNMP_ERR_NOERROR;
        switch (asp->mode) {
        case MODE_SET_BEGIN:
            snmp_increment_statistic(STAT_SNMPINSETREQUESTS);
            asp->rw = 0;
            asp->mode = MODE_SET_RESERVE1;
            asp->status = SNMP_ERR_NOERROR;
            break;
        case MODE_SET_RESERVE1:
            asp->mode = failed ? MODE_SET_FREE : MODE_SET_RESERVE2;
            break;
        case MODE_SET_RESERVE2:
            asp->mode = failed ? MODE_SET_FREE : MODE_SET_ACTION;
            break;
        case MODE_SET_ACTION:
            asp->mode = failed ? MODE_SET_UNDO : MODE_SET_COMMIT;
            break;
        case MODE_SET_COMMIT:
            asp->mode = failed ? MODE_SET_FINISHED_FAILURE : MODE_SET_FINISHED_SUCCESS;
            break;
        case MODE_SET_FREE:
        case MODE_SET_UNDO:
            asp->mode = MODE_SET_FINISHED_FAILURE;
            break;
        default:
            break;
        }
    }
    if (asp->mode == MODE_SET_FINISHED_SUCCESS || asp->mode == MODE_SET_FINISHED_FAILURE)
        return;
    VARLUNE_DEBUGMSGTL("agent_set", "doing set mode = %d\n", asp->mode);
    const int status = call_handlers_pass(asp);
    VARLUNE_DEBUGMSGTL("agent_set", "did set mode = %d, status = %d\n", asp->mode, status);
    if ((status != SNMP_ERR_NOERROR && asp->status == SNMP_ERR_NOERROR) ||
        status == SNMP_ERR_COMMITFAILED || status == SNMP_ERR_UNDOFAILED)
        asp->status = status;
}

int set_loop(varlune_agent_session *asp) {
    while (asp->mode != MODE_SET_FINISHED_SUCCESS && asp->mode != MODE_SET_FINISHED_FAILURE) {
        set_step(asp);
        if (has_delegated(asp))
            return SNMP_ERR_NOERROR;
        if ((asp->pdu->flags & UCD_MSG_FLAG_ONE_PASS_ONLY) != 0)
            break;
    }
    return asp->status;
}

void save_set_state(varlune_agent_session *asp) {
    auto *s = static_cast<SavedSet *>(varlune_calloc(1, sizeof(SavedSet)));
    if (s == nullptr)
        return;
    s->transid = asp->pdu->transid;
    s->session = asp->session;
    s->treecache = asp->treecache;
    s->treecache_len = asp->treecache_len;
    s->treecache_num = asp->treecache_num;
    s->requests = asp->requests;
    s->vbcount = asp->vbcount;
    s->variables = asp->pdu->variables;
    s->agent_data = asp->reqinfo->agent_data;
    asp->treecache = nullptr;
    asp->treecache_len = 0;
    asp->treecache_num = -1;
    asp->requests = nullptr;
    asp->vbcount = 0;
    asp->pdu->variables = snmp_clone_varbind(s->variables);
    asp->reqinfo->agent_data = nullptr;
    s->next = saved_sets;
    saved_sets = s;
    VARLUNE_DEBUGMSGTL("agent_set", "asp %p reqinfo %p saved in cache (mode %d)\n",
                       static_cast<void *>(asp), static_cast<void *>(asp->reqinfo),
                       asp->pdu->command);
}

int restore_set_state(varlune_agent_session *asp) {
    for (SavedSet **p = &saved_sets; *p != nullptr; p = &(*p)->next) {
        SavedSet *s = *p;
        if (s->transid != asp->pdu->transid || s->session != asp->session)
            continue;
        *p = s->next;
        varlune_varbind *replaced = asp->pdu->variables;
        free_requests(asp->requests, asp->vbcount);
        varlune_free(asp->treecache);
        snmp_free_varbind(replaced);
        asp->treecache = s->treecache;
        asp->treecache_len = s->treecache_len;
        asp->treecache_num = s->treecache_num;
        asp->requests = s->requests;
        asp->vbcount = s->vbcount;
        asp->pdu->variables = s->variables;
        asp->reqinfo->agent_data = s->agent_data;
        for (int i = 0; i < asp->vbcount; ++i)
            asp->requests[i].agent_req_info = asp->reqinfo;
        varlune_free(s);
        return SNMP_ERR_NOERROR;
    }
    return SNMP_ERR_GENERR;
}

// ---- dispatch -----------------------------------------------------------------

int handle_pdu(varlune_agent_session *asp) {
    varlune_pdu *pdu = asp->pdu;
    int inclusives = 0;
    if (is_internal_set(pdu->command) && pdu->command != kInternalSetBegin &&
        pdu->command != MODE_SET_RESERVE1) {
        if (restore_set_state(asp) != SNMP_ERR_NOERROR)
            return SNMP_ERR_GENERR;
    } else {
        switch (pdu->command) {
        case SNMP_MSG_GET:
        case SNMP_MSG_GETNEXT:
        case SNMP_MSG_GETBULK:
            for (varlune_varbind *vb = pdu->variables; vb != nullptr; vb = vb->next) {
                if (vb->type == ASN_PRIV_INCL_RANGE)
                    ++inclusives;
                else
                    snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
            }
            [[fallthrough]];
        default:
            asp->vbcount = count_varbinds(pdu->variables);
            asp->requests = static_cast<varlune_request_info *>(
                varlune_calloc(size_t(std::max(asp->vbcount, 1)), sizeof(varlune_request_info)));
            if (asp->requests == nullptr)
                return SNMP_ERR_GENERR;
            {
                const int status = create_subtree_cache(asp);
                if (status != SNMP_ERR_NOERROR)
                    return status;
            }
            break;
        }
    }

    asp->mode = pdu->command;
    switch (asp->mode) {
    case SNMP_MSG_GET: {
        snmp_increment_statistic(STAT_SNMPINGETREQUESTS);
        check_acm(asp, SNMP_NOSUCHOBJECT);
        const int status = call_handlers_pass(asp);
        if (status == SNMP_ERR_NOERROR)
            snmp_replace_var_types(pdu->variables, ASN_NULL, SNMP_NOSUCHINSTANCE);
        return status != SNMP_ERR_NOERROR ? status : asp->status;
    }
    case SNMP_MSG_GETNEXT:
        snmp_increment_statistic(STAT_SNMPINGETNEXTS);
        [[fallthrough]];
    case SNMP_MSG_GETBULK: {
        if (inclusives > 0) {
            asp->oldmode = asp->mode;
            asp->mode = MODE_GET;
        }
        const int status = call_handlers_pass(asp);
        if (status != SNMP_ERR_NOERROR) {
            if (inclusives == 0)
                return status;
            asp->status = SNMP_ERR_NOERROR;
        }
        return getnext_loop(asp);
    }
    case SNMP_MSG_RESPONSE:
        snmp_increment_statistic(STAT_SNMPINGETRESPONSES);
        return SNMP_ERR_NOERROR;
    case SNMP_MSG_TRAP:
    case SNMP_MSG_TRAP2:
        snmp_increment_statistic(STAT_SNMPINTRAPS);
        return SNMP_ERR_NOERROR;
    case SNMP_MSG_SET:
        if (check_acm(asp, SNMP_NOSUCHOBJECT) != 0)
            return SNMP_ERR_NOTWRITABLE;
        asp->mode = MODE_SET_BEGIN;
        return set_loop(asp);
    default:
        if (is_internal_set(asp->mode)) {
            pdu->flags |= UCD_MSG_FLAG_ONE_PASS_ONLY;
            return set_loop(asp);
        }
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        return -1;
    }
}

// ---- finishing -------------------------------------------------------------------

void reorder_getbulk(varlune_agent_session *asp) {
    varlune_pdu *pdu = asp->pdu;
    if (asp->bulkcache == nullptr)
        return;
    const int n = std::min<int>(pdu->errstat, asp->vbcount);
    const int r = asp->vbcount - n;
    const int m = pdu->errindex;
    if (r <= 0 || m <= 0)
        return;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < m; ++j) {
            varlune_varbind *vb = asp->bulkcache[n + i * m + j];
            if (vb == nullptr)
                continue;
            if (vb->name_length == 0 || vb->type == SNMP_ENDOFMIBVIEW) {
                const varlune_varbind *prev = j > 0 ? asp->bulkcache[n + i * m + j - 1] : nullptr;
                if (prev == nullptr) {
                    int pos = 0;
                    for (varlune_varbind *o = asp->orig_pdu->variables; o != nullptr;
                         o = o->next, ++pos)
                        if (pos == n + i) {
                            prev = o;
                            break;
                        }
                }
                if (prev != nullptr && prev != vb)
                    snmp_set_var_objid(vb, prev->name, prev->name_length);
                snmp_set_var_typed_value(vb, SNMP_ENDOFMIBVIEW, nullptr, 0);
            }
        }
    // Repetition by repetition, after the non-repeaters.
    varlune_varbind **link = n > 0 ? &asp->bulkcache[n - 1]->next : &pdu->variables;
    varlune_varbind *rest = nullptr;
    bool ended = false;
    for (int j = 0; j < m; ++j) {
        int ends = 0;
        for (int i = 0; i < r; ++i) {
            varlune_varbind *vb = asp->bulkcache[n + i * m + j];
            if (vb == nullptr)
                continue;
            if (ended) {
                vb->next = rest;
                rest = vb;
                continue;
            }
            if (vb->type == SNMP_ENDOFMIBVIEW)
                ++ends;
            *link = vb;
            link = &vb->next;
        }
        if (!ended && ends == r)
            ended = true;
    }
    *link = nullptr;
    snmp_free_varbind(rest);
}

void map_v1_errors(varlune_agent_session *asp) {
    if (asp->pdu->version != SNMP_VERSION_1)
        return;
    if (asp->pdu->command == SNMP_MSG_SET || asp->oldmode == SNMP_MSG_SET) {
        switch (asp->status) {
        case SNMP_ERR_NOACCESS:
        case SNMP_ERR_NOCREATION:
        case SNMP_ERR_AUTHORIZATIONERROR:
        case SNMP_ERR_NOTWRITABLE:
        case SNMP_ERR_INCONSISTENTNAME:
            asp->status = SNMP_ERR_NOSUCHNAME;
            break;
        case SNMP_ERR_WRONGTYPE:
        case SNMP_ERR_WRONGLENGTH:
        case SNMP_ERR_WRONGENCODING:
        case SNMP_ERR_WRONGVALUE:
        case SNMP_ERR_INCONSISTENTVALUE:
            asp->status = SNMP_ERR_BADVALUE;
            break;
        case SNMP_ERR_RESOURCEUNAVAILABLE:
        case SNMP_ERR_COMMITFAILED:
        case SNMP_ERR_UNDOFAILED:
            asp->status = SNMP_ERR_GENERR;
            break;
        default:
            break;
        }
        return;
    }
    int pos = 1;
    for (varlune_varbind *vb = asp->pdu->variables; vb != nullptr; vb = vb->next, ++pos)
        if (vb->type == ASN_COUNTER64 || vb->type == SNMP_NOSUCHOBJECT ||
            vb->type == SNMP_NOSUCHINSTANCE || vb->type == SNMP_ENDOFMIBVIEW) {
            if (asp->status == SNMP_ERR_NOERROR || asp->status == SNMP_ERR_NOSUCHNAME) {
                asp->status = SNMP_ERR_NOSUCHNAME;
                asp->index = pos;
            }
        }
}

void count_status(int status) {
    switch (status) {
    case SNMP_ERR_NOERROR:
    case SNMP_ERR_READONLY:
        break;
    case SNMP_ERR_TOOBIG:
        snmp_increment_statistic(STAT_SNMPOUTTOOBIGS);
        break;
    case SNMP_ERR_NOSUCHNAME:
    case SNMP_ERR_NOACCESS:
    case SNMP_ERR_NOCREATION:
    case SNMP_ERR_AUTHORIZATIONERROR:
    case SNMP_ERR_NOTWRITABLE:
    case SNMP_ERR_INCONSISTENTNAME:
        snmp_increment_statistic(STAT_SNMPOUTNOSUCHNAMES);
        break;
    case SNMP_ERR_BADVALUE:
    case SNMP_ERR_WRONGTYPE:
    case SNMP_ERR_WRONGLENGTH:
    case SNMP_ERR_WRONGENCODING:
    case SNMP_ERR_WRONGVALUE:
    case SNMP_ERR_INCONSISTENTVALUE:
        snmp_increment_statistic(STAT_SNMPOUTBADVALUES);
        break;
    default:
        snmp_increment_statistic(STAT_SNMPOUTGENERRS);
        break;
    }
}

void log_unsent(varlune_pdu *response) {
    snmp_perror("send response");
    for (varlune_varbind *vb = response->variables; vb != nullptr; vb = vb->next) {
        char text[256];
        const int len = snprint_objid(text, sizeof text, vb->name, vb->name_length);
        snmp_log(LOG_ERR, len < 0 ? "    -- %s [TRUNCATED]\n" : "    -- %s\n", text);
    }
}

// Sends the response (which it owns) on the session. A response the
// message engine refuses as too long is answered all the same: GETBULK
// with varbinds dropped from the end until it fits, every other request
// with tooBig and no varbinds.
void send_response(AgentSession *a, varlune_pdu *response, int request_command) {
    void *state = a->security_state;
    a->security_state = nullptr;
    for (;;) {
        // The build uses up the state, so a copy is kept for a retry.
        void *spare = nullptr;
        if (state != nullptr && usm_clone_state_reference(state, &spare) != 0)
            spare = nullptr;
        response->security_state = state;
        state = nullptr;
        if (snmp_send(a->session, response) != 0) {
            snmp_increment_statistic(STAT_SNMPOUTPKTS);
            snmp_increment_statistic(STAT_SNMPOUTGETRESPONSES);
            if (spare != nullptr)
                usm_free_state_reference(spare);
            return;
        }
        state = spare;
        const bool too_long = a->session->s_snmp_errno == SNMPERR_TOO_LONG;
        if (too_long && request_command == SNMP_MSG_GETBULK && response->variables != nullptr) {
            varlune_varbind **last = &response->variables;
            while ((*last)->next != nullptr)
                last = &(*last)->next;
            snmp_free_var(*last);
            *last = nullptr;
            continue;
        }
        if (too_long && response->variables != nullptr) {
            snmp_free_varbind(response->variables);
            response->variables = nullptr;
            response->errstat = SNMP_ERR_TOOBIG;
            response->errindex = 0;
            snmp_increment_statistic(STAT_SNMPOUTTOOBIGS);
            continue;
        }
        if (too_long && request_command == SNMP_MSG_GETBULK &&
            response->errstat != SNMP_ERR_TOOBIG) {
            response->errstat = SNMP_ERR_TOOBIG;
            response->errindex = 0;
            snmp_increment_statistic(STAT_SNMPOUTTOOBIGS);
            continue;
        }
        if (a->session->s_snmp_errno != 0)
            log_unsent(response);
        if (state != nullptr)
            usm_free_state_reference(state);
        response->security_state = nullptr;
        snmp_free_pdu(response);
        return;
    }
}

void finish_session(varlune_agent_session *asp, int status) {
    if (varlune_processing_set == asp)
        varlune_processing_set = nullptr;
    if (asp->status == SNMP_ERR_NOERROR && status != SNMP_ERR_NOERROR)
        asp->status = status;
    // Only statuses a response can carry leave the agent.
    if (asp->status < 0 || asp->status > SNMP_ERR_INCONSISTENTNAME)
        asp->status = SNMP_ERR_GENERR;
    const int command = asp->pdu->command;
    if (is_internal_set(command) && command <= MODE_SET_ACTION) {
        save_set_state(asp);
    } else if (command == SNMP_MSG_GETNEXT) {
        varlune_varbind *o = asp->orig_pdu->variables;
        for (varlune_varbind *vb = asp->pdu->variables; vb != nullptr && o != nullptr;
             vb = vb->next, o = o->next)
            if (vb->type == SNMP_ENDOFMIBVIEW)
                snmp_set_var_objid(vb, o->name, o->name_length);
    } else if (command == SNMP_MSG_GETBULK) {
        reorder_getbulk(asp);
    }
    map_v1_errors(asp);
    count_status(asp->status);

    varlune_pdu *response = nullptr;
    if (asp->status != SNMP_ERR_NOERROR) {
        response = asp->orig_pdu;
        asp->orig_pdu = nullptr;
    } else {
        snmp_increment_statistic_by(command == SNMP_MSG_SET ? STAT_SNMPINTOTALSETVARS
                                                            : STAT_SNMPINTOTALREQVARS,
                                    count_varbinds(asp->pdu->variables));
        response = asp->pdu;
        asp->pdu = nullptr;
    }
    response->command = SNMP_MSG_RESPONSE;
    response->errstat = asp->status;
    response->errindex = asp->index;
    if (asp->session != nullptr)
        send_response(priv(asp), response, command);
    else
        snmp_free_pdu(response);
    agent_session_free(asp);
}

void process_dispatched(varlune_agent_session *asp, int status) {
    if (has_delegated(asp)) {
        VARLUNE_DEBUGMSGTL("snmp_agent", "delegate session == %8p\n", static_cast<void *>(asp));
        asp->status = status;
        asp->next = delegated_list;
        delegated_list = asp;
        return;
    }
    finish_session(asp, status);
}

// The queue check and then dispatch.
int handle_request(varlune_agent_session *asp, int status) {
    bool on_delegated = false;
    for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
        if (a == asp)
            on_delegated = true;
    if (!on_delegated && varlune_processing_set != nullptr && varlune_processing_set != asp) {
        VARLUNE_DEBUGMSGTL("snmp_agent", "request queued while processing set, asp = %8p\n",
                           static_cast<void *>(asp));
        varlune_agent_session **p = &varlune_agent_queued_list;
        while (*p != nullptr)
            p = &(*p)->next;
        asp->next = nullptr;
        *p = asp;
        return 1;
    }
    if (asp->pdu->command == SNMP_MSG_SET) {
        varlune_processing_set = asp;
        if (delegated_list != nullptr) {
            VARLUNE_DEBUGMSGTL("snmp_agent",
                               "SET request queued while delegated requests finish, asp = %8p\n",
                               static_cast<void *>(asp));
            varlune_agent_session **p = &varlune_agent_queued_list;
            while (*p != nullptr && *p != asp)
                p = &(*p)->next;
            if (*p == nullptr) {
                asp->next = nullptr;
                *p = asp;
            }
            return 1;
        }
    }
    asp->status = status;
    const int result = handle_pdu(asp);
    VARLUNE_DEBUGMSGTL("results", "request results (status = %d):\n", result);
    process_dispatched(asp, result);
    return 1;
}

// A delegated session whose answers all came: collect, then go on.
void resume_delegated(varlune_agent_session *asp) {
    int want = 0;
    if (asp->mode == MODE_SET_COMMIT)
        want = SNMP_ERR_COMMITFAILED;
    else if (asp->mode == MODE_SET_UNDO)
        want = SNMP_ERR_UNDOFAILED;
    if (asp->status == SNMP_ERR_NOERROR || want != 0) {
        for (int i = 0; i < asp->vbcount; ++i) {
            const int s = asp->requests[i].status;
            if (s != 0 && (want == 0 || s == want)) {
                asp->status = s;
                asp->index = asp->requests[i].index;
                break;
            }
        }
    }
    if (asp->mode == MODE_GETNEXT || asp->mode == MODE_GETBULK) {
        const int status = getnext_loop(asp);
        if (has_delegated(asp)) {
            if (!delegated_in_transaction(asp) && !agent_session_is_queued(asp)) {
                asp->next = delegated_list;
                delegated_list = asp;
            }
            return;
        }
        finish_session(asp, status);
        return;
    }
    if (MODE_IS_SET(asp->mode)) {
        if ((asp->pdu->flags & UCD_MSG_FLAG_ONE_PASS_ONLY) != 0) {
            finish_session(asp, asp->status);
            return;
        }
        const int status = set_loop(asp);
        if (asp->mode == MODE_SET_FINISHED_SUCCESS || asp->mode == MODE_SET_FINISHED_FAILURE) {
            finish_session(asp, status);
            return;
        }
        if (has_delegated(asp)) {
            asp->next = delegated_list;
            delegated_list = asp;
            return;
        }
        finish_session(asp, status);
        return;
    }
    finish_session(asp, asp->status);
}

} // namespace

extern "C" {

varlune_agent_session *agent_current_session(void) noexcept {
    return current_session;
}

uint32_t agent_allocate_global_cache_id(void) noexcept {
    return ++next_global_cache_id;
}

int agent_session_is_queued(varlune_agent_session *asp) noexcept {
    for (varlune_agent_session *a = varlune_agent_queued_list; a != nullptr; a = a->next)
        if (a == asp)
            return 1;
    return 0;
}

int agent_session_pending_in_transaction(int transaction_id) noexcept {
    for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
        if (a->pdu != nullptr && a->pdu->transid == transaction_id)
            return 0;
    return -1;
}

varlune_agent_session *agent_session_create(varlune_session *session, varlune_pdu *pdu) noexcept {
    if (pdu == nullptr)
        return nullptr;
    AgentSession *a = nullptr;
    try {
        a = new AgentSession{};
    } catch (...) {
        return nullptr;
    }
    a->session = session;
    a->pdu = snmp_clone_pdu(pdu);
    a->orig_pdu = snmp_clone_pdu(pdu);
    a->reqinfo = static_cast<varlune_agent_request_info *>(
        varlune_calloc(1, sizeof(varlune_agent_request_info)));
    if (a->pdu == nullptr || a->orig_pdu == nullptr || a->reqinfo == nullptr) {
        agent_session_free(a);
        return nullptr;
    }
    // The response is built from these copies and needs the received
    // security state, which the copies do not carry: it is taken over here.
    if (pdu->securityModel == kUsmSecurityModel) {
        a->security_state = pdu->security_state;
        pdu->security_state = nullptr;
    }
    a->rw = 1;
    a->exact = 1;
    a->treecache_num = -1;
    return a;
}

void agent_session_free(varlune_agent_session *asp) noexcept {
    if (asp == nullptr)
        return;
    AgentSession *a = priv(asp);
    unlink_from(&delegated_list, asp);
    snmp_free_pdu(asp->pdu);
    snmp_free_pdu(asp->orig_pdu);
    if (asp->reqinfo != nullptr)
        agent_reqinfo_free(asp->reqinfo);
    varlune_free(asp->treecache);
    varlune_free(asp->bulkcache);
    free_requests(asp->requests, asp->vbcount);
    free_cache_map(asp);
    if (a->security_state != nullptr)
        usm_free_state_reference(a->security_state);
    if (current_session == asp)
        current_session = nullptr;
    delete a;
}

int handle_snmp_packet(int operation, varlune_session *session, int, varlune_pdu *pdu,
                       void *magic) noexcept {
    if (operation != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
        return 1;
    if (pdu->command == SNMP_MSG_TRAP || pdu->command == SNMP_MSG_INFORM ||
        pdu->command == SNMP_MSG_TRAP2) {
        VARLUNE_DEBUGMSGTL("snmp_agent", "received trap-like PDU (%02x)\n", unsigned(pdu->command));
        pdu->command = SNMP_MSG_TRAP2;
        snmp_increment_statistic(STAT_SNMPUNKNOWNPDUHANDLERS);
        return 1;
    }
    if (pdu->version == SNMP_VERSION_3 && session != nullptr &&
        session->s_snmp_errno == SNMPERR_USM_AUTHENTICATIONFAILURE) {
        send_trap_generic(SNMP_TRAP_AUTHFAIL, 0);
        return 1;
    }

    varlune_agent_session *asp = nullptr;
    int status = SNMP_ERR_NOERROR;
    if (magic != nullptr) {
        asp = static_cast<varlune_agent_session *>(magic);
        status = asp->status;
    } else {
        asp = agent_session_create(session, pdu);
        if (asp == nullptr)
            return 1;
    }

    const int access = agent_check_access(asp->pdu);
    if (access != VACM_SUCCESS) {
        if (access == VACM_NOSUCHCONTEXT) {
            snmp_increment_statistic(STAT_SNMPUNKNOWNCONTEXTS);
            agent_session_free(asp);
            return 0;
        }
        send_trap_generic(SNMP_TRAP_AUTHFAIL, 0);
        int sent = 0;
        // A community request is dropped unanswered, as on the wire; one of
        // the agent's own internal sessions (no transport domain) would then
        // hold up the agent for its whole time-out, so it hears why.
        if ((asp->pdu->version != SNMP_VERSION_1 && asp->pdu->version != SNMP_VERSION_2c) ||
            asp->pdu->transport_domain == nullptr) {
            varlune_pdu *response = asp->orig_pdu;
            asp->orig_pdu = nullptr;
            response->errstat = SNMP_ERR_AUTHORIZATIONERROR;
            response->errindex = 0;
            response->command = SNMP_MSG_RESPONSE;
            response->security_state = priv(asp)->security_state;
            priv(asp)->security_state = nullptr;
            if (snmp_send(asp->session, response) != 0) {
                snmp_increment_statistic(STAT_SNMPOUTPKTS);
                sent = 1;
            } else {
                snmp_free_pdu(response);
            }
        }
        agent_session_free(asp);
        return sent;
    }
    handle_request(asp, status);
    VARLUNE_DEBUGMSGTL("snmp_agent", "end of handle_snmp_packet, asp = %8p\n",
                       static_cast<void *>(asp));
    return 1;
}

void agent_run_delegated_and_queued(void) noexcept {
    // Resuming may finish or free any session of the list, so the walk
    // starts again from the head after each one.
    for (bool resumed = true; resumed;) {
        resumed = false;
        for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
            if (!has_delegated(a)) {
                unlink_from(&delegated_list, a);
                resume_delegated(a);
                resumed = true;
                break;
            }
    }
    if (varlune_processing_set != nullptr && delegated_list != nullptr)
        return;
    while (varlune_agent_queued_list != nullptr) {
        varlune_agent_session *a = varlune_agent_queued_list;
        varlune_assert(varlune_processing_set == nullptr || varlune_processing_set == a);
        if (a->pdu->command == SNMP_MSG_SET && delegated_list != nullptr) {
            VARLUNE_DEBUGMSGTL("snmp_agent",
                               "SET request remains queued while delegated requests finish, "
                               "asp = %8p\n",
                               static_cast<void *>(a));
            varlune_processing_set = a;
            break;
        }
        varlune_agent_queued_list = a->next;
        a->next = nullptr;
        VARLUNE_DEBUGMSGTL("snmp_agent", "processing queued request, asp = %8p\n",
                           static_cast<void *>(a));
        if (a->pdu->command == SNMP_MSG_SET)
            varlune_processing_set = a;
        a->status = SNMP_ERR_NOERROR;
        const int result = handle_pdu(a);
        process_dispatched(a, result);
        if (varlune_processing_set != nullptr)
            break;
    }
}

int agent_fail_delegated_requests_of_session(varlune_session *session) noexcept {
    int failed = 0;
    for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
        for (int i = 0; i <= a->treecache_num; ++i)
            for (varlune_request_info *r = a->treecache[i].requests_begin; r != nullptr;
                 r = r->next) {
                varlune_assert(r->subtree != nullptr);
                if (r->delegated && r->subtree != nullptr && r->subtree->session == session) {
                    varlune_request_set_error(r, SNMP_ERR_GENERR);
                    ++failed;
                }
            }
    VARLUNE_DEBUGMSGTL("snmp_agent", "removed %d delegated request(s) for session %8p\n", failed,
                       static_cast<void *>(session));
    agent_run_delegated_and_queued();
    return failed;
}

} // extern "C"

varlune_agent_session *varlune::agent::delegated_sessions() {
    return delegated_list;
}
