/*
 * The in-process callback transport: sessions inside one process exchange
 * PDUs without encoding them. A master end (an agent) and the client ends
 * linked to it each own a loopback pipe, whose read end is the session's
 * socket; every PDU queued for an end is announced by one octet in its pipe,
 * so the ordinary select loop wakes the session that must read it.
 */
#ifndef VARLUNE_CALLBACK_TRANSPORT_H
#define VARLUNE_CALLBACK_TRANSPORT_H

#include <varlune/snmp_api.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Time-out of a callback session, in microseconds (30 s); it retries 0 times. */
#define VARLUNE_CALLBACK_TIMEOUT_USEC 30000000

/*
 * Opens an end: attach_id 0 makes a new master end, the id of a master end
 * (its session's local_port) a client end linked to it. The returned
 * session is listed; its local_port is the end's id. The session callback
 * is return_callback; the pre- and post-parse hooks may be null. Null when
 * the pipe or the memory could not be had.
 */
VARLUNE_EXPORT varlune_session *
varlune_callback_open(int attach_id, snmp_callback return_callback, snmp_pre_parse_hook fpre_parse,
                      snmp_post_parse_hook fpost_parse) VARLUNE_NOEXCEPT;

/* Closes and frees every callback transport still open; a session still
 * listed over one is left without transport. */
VARLUNE_EXPORT void varlune_clear_callback_list(void) VARLUNE_NOEXCEPT;

/* A loopback pipe of two connected UDP sockets on 127.0.0.1: 0 with the
 * read end in pipe_ends[0] and the write end in pipe_ends[1], or -1. */
VARLUNE_EXPORT int create_winpipe_transport(int pipe_ends[2]) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
