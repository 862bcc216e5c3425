/*
 * The session-level interface: library start-up and shut-down, opening and
 * closing sessions (the multi-session calls keep their sessions in one
 * global list; the snmp_sess_* calls work on an opaque handle), sending,
 * receiving, time-outs, the select preparation and synchronous requests.
 */
#ifndef VARLUNE_SNMP_API_H
#define VARLUNE_SNMP_API_H

#include <varlune/platform_types.h>

#include <varlune/fd_event.h>
#include <varlune/pdu.h>
#include <varlune/session.h>
#include <varlune/transport.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Default retries that the base set-up puts into VARLUNE_DS_LIB_RETRIES. */
#define SNMP_DEFAULT_RETRY_COUNT 5
/* Time-out of a session when the "timeout" directive gives none (us). */
#define SNMP_DEFAULT_TIMEOUT_USEC 1000000

/* Flag of the select preparation: leave the alarms out. */
#define SNMP_SELECT_NOALARMS 0x01

/*
 * Packet hooks of a session, each optional.
 * pre-parse: 0 drops the packet.
 * parse: 0 or a library error code; used instead of the message parser.
 * post-parse: 0 turns the parse result into SNMPERR_ASN_PARSE_ERR.
 * build: into a fixed buffer, *length in: its size, out: the message length;
 *   negative is failure.
 * realloc-build: into a growing buffer whose first *out_length octets are
 *   the message.
 * packet-length check: the total length of the first message of a stream
 *   buffer, 0 while not yet known.
 * create-pdu: the PDU that a received packet is parsed into.
 */
typedef int (*snmp_pre_parse_hook)(varlune_session *session, varlune_transport *transport,
                                   void *transport_data, int32_t transport_data_length);
typedef int (*snmp_parse_hook)(varlune_session *session, varlune_pdu *pdu, u_char *packet,
                               size_t length);
typedef int (*snmp_post_parse_hook)(varlune_session *session, varlune_pdu *pdu, int result);
typedef int (*snmp_build_hook)(varlune_session *session, varlune_pdu *pdu, u_char *buffer,
                               size_t *length);
typedef int (*snmp_realloc_build_hook)(varlune_session *session, varlune_pdu *pdu, u_char **buffer,
                                       size_t *buffer_length, size_t *out_length);
typedef size_t (*snmp_check_packet_hook)(u_char *data, size_t length);
typedef varlune_pdu *(*snmp_create_pdu_hook)(varlune_transport *transport, void *transport_data,
                                             int32_t transport_data_length);

/* ---- Start-up and shut-down ---- */

/* Brings the library up for one application type (the configuration file
 * type, may be null); a second call does nothing until snmp_shutdown. */
VARLUNE_EXPORT void init_snmp(const char *type) VARLUNE_NOEXCEPT;
/* Stores persistent data and takes every layer down again. */
VARLUNE_EXPORT void snmp_shutdown(const char *type) VARLUNE_NOEXCEPT;
/* Writes the persistent file of the type: rotation, the STORE_DATA
 * writers, clean-up of the rotated copies (whose result it returns). */
VARLUNE_EXPORT int snmp_store(const char *type) VARLUNE_NOEXCEPT;
/* Marks that a store is due; the argument is not used; returns 0. */
VARLUNE_EXPORT int snmp_store_needed(const char *ignored) VARLUNE_NOEXCEPT;
/* Stores with VARLUNE_DS_LIB_APPTYPE as the type when a store is due. */
VARLUNE_EXPORT void snmp_store_if_needed(void) VARLUNE_NOEXCEPT;

/* ---- Sessions ---- */

VARLUNE_EXPORT void snmp_sess_init(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *snmp_open(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *
snmp_open_ex(varlune_session *session, snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
             snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
             snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT snmp_sess_handle *snmp_sess_open(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *snmp_add(varlune_session *session, varlune_transport *transport,
                                         snmp_pre_parse_hook fpre_parse,
                                         snmp_post_parse_hook fpost_parse) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *
snmp_add_full(varlune_session *session, varlune_transport *transport,
              snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
              snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
              snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck,
              snmp_create_pdu_hook fcreate_pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT snmp_sess_handle *
snmp_sess_add(varlune_session *session, varlune_transport *transport,
              snmp_pre_parse_hook fpre_parse, snmp_parse_hook fparse,
              snmp_post_parse_hook fpost_parse, snmp_build_hook fbuild,
              snmp_realloc_build_hook frbuild, snmp_check_packet_hook fcheck,
              snmp_create_pdu_hook fcreate_pdu) VARLUNE_NOEXCEPT;
/* 1, or 0 when no listed handle has this copy. */
VARLUNE_EXPORT int snmp_close(varlune_session *session) VARLUNE_NOEXCEPT;
/* 1, or 0 for null. */
VARLUNE_EXPORT int snmp_sess_close(snmp_sess_handle *handle) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_close_sessions(void) VARLUNE_NOEXCEPT;

/* The listed handle of a copy; null (snmp_errno SNMPERR_BAD_SESSION) when none. */
VARLUNE_EXPORT snmp_sess_handle *snmp_sess_pointer(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *snmp_sess_session(snmp_sess_handle *handle) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *snmp_sess_transport(snmp_sess_handle *handle) VARLUNE_NOEXCEPT;
/* The handle when it is in the global list, else null. */
VARLUNE_EXPORT snmp_sess_handle *
snmp_sess_session_lookup(snmp_sess_handle *handle) VARLUNE_NOEXCEPT;

/* Applies a container of varlune_transport_config pairs to a transport:
 * SNMPERR_SUCCESS, SNMPERR_GENERR (no iterator), SNMPERR_TRANSPORT_NO_CONFIG
 * (no f_configure) or SNMPERR_TRANSPORT_CONFIG_ERROR (a pair refused). */
VARLUNE_EXPORT int varlune_sess_config_transport(varlune_container *transport_configuration,
                                                 varlune_transport *transport) VARLUNE_NOEXCEPT;
/* Configures and opens a transport for a session: 0 or a library error
 * code, which is also stored in the record. */
VARLUNE_EXPORT int
varlune_sess_config_and_open_transport(varlune_session *session,
                                       varlune_transport *transport) VARLUNE_NOEXCEPT;

/* ---- Sending ---- */

/* Each returns the request id of the sent PDU, or 0 on failure with the
 * reason in the session's errors; a sent PDU belongs to the library. */
VARLUNE_EXPORT int snmp_send(varlune_session *session, varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_send(snmp_sess_handle *handle, varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_async_send(varlune_session *session, varlune_pdu *pdu,
                                   snmp_callback callback, void *cb_data) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_async_send(snmp_sess_handle *handle, varlune_pdu *pdu,
                                        snmp_callback callback, void *cb_data) VARLUNE_NOEXCEPT;

/* ---- Time-outs and the select preparation ---- */

VARLUNE_EXPORT void snmp_timeout(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_sess_timeout(snmp_sess_handle *handle) VARLUNE_NOEXCEPT;

/* Each returns the number of active sessions examined. */
VARLUNE_EXPORT int snmp_select_info(int *numfds, fd_set *fdset, struct timeval *timeout,
                                    int *block) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_select_info2(int *numfds, varlune_large_fd_set *fdset,
                                     struct timeval *timeout, int *block) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_select_info(snmp_sess_handle *handle, int *numfds, fd_set *fdset,
                                         struct timeval *timeout, int *block) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_select_info2(snmp_sess_handle *handle, int *numfds,
                                          varlune_large_fd_set *fdset, struct timeval *timeout,
                                          int *block) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_select_info_flags(snmp_sess_handle *handle, int *numfds, fd_set *fdset,
                                               struct timeval *timeout, int *block,
                                               int flags) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_select_prepare(snmp_sess_handle *handle, int *numfds,
                                            varlune_large_fd_set *fdset, struct timeval *timeout,
                                            int *block, int flags) VARLUNE_NOEXCEPT;

/* ---- Receiving ---- */

VARLUNE_EXPORT void snmp_read(fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_read2(varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
/* 0, or -1 after a read error, a closed or broken stream, a failed accept. */
VARLUNE_EXPORT int snmp_sess_read(snmp_sess_handle *handle, fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_read2(snmp_sess_handle *handle,
                                   varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
/* Processes one received message of a session: the hooks, the parse, the
 * match to an outstanding request or the session's callback. 0 when it was
 * parsed, -1 otherwise; the transport data belongs to the call. */
struct snmp_session_internals;
struct snmp_request_record;
VARLUNE_EXPORT int snmp_sess_process_packet(snmp_sess_handle *handle, varlune_session *session,
                                            struct snmp_session_internals *internals,
                                            varlune_transport *transport, void *transport_data,
                                            int32_t transport_data_length, u_char *packet,
                                            size_t length) VARLUNE_NOEXCEPT;
/* 1 when a received SNMPv3 PDU answers the request, else 0. */
VARLUNE_EXPORT int snmpv3_verify_response(struct snmp_request_record *request,
                                          varlune_pdu *pdu) VARLUNE_NOEXCEPT;
/* The PDU a received packet is parsed into, holding the transport data. */
VARLUNE_EXPORT varlune_pdu *snmp_default_create_pdu(varlune_transport *transport,
                                                    void *transport_data,
                                                    int32_t transport_data_length) VARLUNE_NOEXCEPT;

/* ---- Synchronous requests ---- */

/* The state of one synchronous wait; waiting stays the first field. */
typedef struct synch_wait_state_s {
    int32_t waiting;
    int32_t status; /* STAT_SUCCESS, STAT_ERROR, STAT_TIMEOUT */
    int32_t reqid;
    varlune_pdu *pdu;
} synch_wait_state;

#define STAT_SUCCESS 0
#define STAT_ERROR 1
#define STAT_TIMEOUT 2

/* Each returns the status; *response is the answer's copy (null unless
 * the status is STAT_SUCCESS), which the caller frees. */
VARLUNE_EXPORT int snmp_synch_response(varlune_session *session, varlune_pdu *pdu,
                                       varlune_pdu **response) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_synch_response_cb(varlune_session *session, varlune_pdu *pdu,
                                          varlune_pdu **response,
                                          snmp_callback callback) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_sess_synch_response(snmp_sess_handle *handle, varlune_pdu *pdu,
                                            varlune_pdu **response) VARLUNE_NOEXCEPT;
/* The library's callback of the synchronous requests; magic is the
 * synch_wait_state. */
VARLUNE_EXPORT int snmp_synch_input(int operation, varlune_session *session, int reqid,
                                    varlune_pdu *pdu, void *magic) VARLUNE_NOEXCEPT;

/* ---- Internal queries ---- */

VARLUNE_EXPORT void varlune_query_set_default_session(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *varlune_query_get_default_session_unchecked(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_session *varlune_query_get_default_session(void) VARLUNE_NOEXCEPT;
/* 0, a positive error status, -1 error, -2 time-out, 5 without session. */
VARLUNE_EXPORT int varlune_query_get(varlune_varbind *list,
                                     varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_query_getnext(varlune_varbind *list,
                                         varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_query_set(varlune_varbind *list,
                                     varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_query_walk(varlune_varbind *list,
                                      varlune_session *session) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
