/*
 * Agent sessions, the per-request records handlers work on, the request
 * error setters, the packet entry point of listening sessions, the SET
 * machine's lists and the agent's uptime clock.
 */
#ifndef VARLUNE_AGENT_SNMP_AGENT_H
#define VARLUNE_AGENT_SNMP_AGENT_H

#include <time.h>

#include <varlune/agent/agent_defs.h>
#include <varlune/data_list.h>
#include <varlune/pdu.h>
#include <varlune/session.h>

VARLUNE_BEGIN_DECLS

/* Shared by all requests of one PDU and handed to every handler. */
struct varlune_agent_request_info_s {
    int mode;
    varlune_agent_session *asp;
    varlune_data_list *agent_data;
};

/* One varbind being answered. */
struct varlune_request_info_s {
    varlune_varbind *requestvb;
    varlune_data_list *parent_data;
    varlune_agent_request_info *agent_req_info;
    oid *range_end;
    size_t range_end_len;
    int delegated;
    int processed;
    int inclusive;
    int status;
    int index;
    int repeat;
    int orig_repeat;
    varlune_varbind *requestvb_start;
    varlune_request_info *next;
    varlune_request_info *prev;
    varlune_subtree *subtree;
};

/* One slot of an agent session's tree cache. */
typedef struct varlune_tree_cache_s {
    varlune_subtree *subtree;
    varlune_request_info *requests_begin;
    varlune_request_info *requests_end;
} varlune_tree_cache;

/* One (global cache id, slot) pair. */
typedef struct varlune_cache_id_map_s {
    uint32_t global_cache_id;
    int treecache_index;
    struct varlune_cache_id_map_s *next;
} varlune_cache_id_map;

/* One received request in progress. */
struct varlune_agent_session_s {
    int mode;
    varlune_session *session;
    varlune_pdu *pdu;
    varlune_pdu *orig_pdu;
    int rw;
    int exact;
    int status;
    int index;
    int oldmode;
    varlune_agent_session *next;
    varlune_agent_request_info *reqinfo;
    varlune_request_info *requests;
    varlune_tree_cache *treecache;
    varlune_varbind **bulkcache;
    int treecache_len;
    int treecache_num;
    varlune_cache_id_map *cache_store;
    int vbcount;
};

/* The packet entry point of every listening session. */
VARLUNE_AGENT_EXPORT int handle_snmp_packet(int operation, varlune_session *session, int reqid,
                                            varlune_pdu *pdu, void *magic) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_agent_session *agent_session_create(varlune_session *session,
                                                                 varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void agent_session_free(varlune_agent_session *asp) VARLUNE_NOEXCEPT;

/* Request error setters. */
VARLUNE_AGENT_EXPORT int varlune_request_set_error(varlune_request_info *request,
                                                   int error_value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_request_set_error_at(varlune_request_info *requests,
                                                      int error_value,
                                                      int position) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_reqinfo_set_request_error(varlune_agent_request_info *reqinfo,
                                                           varlune_request_info *request,
                                                           int error_value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_mode_set_request_error(int mode, varlune_request_info *request,
                                                        int error_value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_request_set_error_all(varlune_request_info *requests,
                                                       int error_value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_request_list_first_error(varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_agent_session_find_error(varlune_agent_session *asp,
                                                          int status) VARLUNE_NOEXCEPT;

/* Data attached to a whole PDU. */
VARLUNE_AGENT_EXPORT void agent_reqinfo_add_data(varlune_agent_request_info *reqinfo,
                                                 varlune_data_list *node) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *agent_reqinfo_get_data(varlune_agent_request_info *reqinfo,
                                                  const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_reqinfo_remove_data(varlune_agent_request_info *reqinfo,
                                                   const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
agent_reqinfo_free_data(varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
agent_reqinfo_free_all_data(varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void agent_reqinfo_free(varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;

/* Delegated and queued requests. */
VARLUNE_AGENT_EXPORT extern varlune_agent_session *varlune_processing_set;
VARLUNE_AGENT_EXPORT extern varlune_agent_session *varlune_agent_queued_list;
VARLUNE_AGENT_EXPORT void agent_run_delegated_and_queued(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
agent_fail_delegated_requests_of_session(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT uint32_t agent_allocate_global_cache_id(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_session_is_queued(varlune_agent_session *asp) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_session_pending_in_transaction(int transaction_id) VARLUNE_NOEXCEPT;
/* The agent session whose request a handler is serving, or null. */
VARLUNE_AGENT_EXPORT varlune_agent_session *agent_current_session(void) VARLUNE_NOEXCEPT;

/* The main loop's running flag (cleared to stop the daemon). */
VARLUNE_AGENT_EXPORT extern int varlune_agent_running;
/* The agent's main session (the AgentX subagent's link to its master). */
VARLUNE_AGENT_EXPORT extern varlune_session *varlune_main_session;

/* The uptime clock. */
VARLUNE_AGENT_EXPORT uint32_t agent_uptime_ticks(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT uint64_t agent_uptime_ticks64(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void agent_set_uptime_ticks(uint32_t ticks) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT struct timeval *agent_start_time(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void agent_start_time_set(const struct timeval *when) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT uint32_t agent_uptime_since(const struct timeval *when) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
