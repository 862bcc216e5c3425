// The callback transport's records, its process-wide transport list and
// message queue, and the packet hooks that stand in for encoding and
// decoding on its sessions. The tests reach them through this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/callback_transport.h>
#include <varlune/pdu.h>
#include <varlune/transport.h>

// The private data of a callback transport (the transport's data, with
// data_length 0 so that a copy of the transport carries none).
struct callback_transport_data {
    int32_t linked_to;   // the master end's id; 0 at a master end
    int32_t callback_id; // this end's id: 1, 2, 3, ... for the process, never reused
    int pipe_read;       // the transport's socket
    int pipe_write;      // one datagram here makes pipe_read readable
};

// One queued PDU.
struct callback_message {
    int32_t return_id; // the client end that sent it; 0 when the master sent it
    varlune_pdu *pdu;  // owned clone
};

// What the build hook attaches to a PDU as its transport data while it is
// being sent; the send operation takes it off again.
struct callback_build_wrapper {
    void *saved_transport_data;
    varlune_pdu *pdu;
};

namespace varlune::callback {

// The octets of a master end's transport data: the id of the client end
// that sent the request, so that the reply finds its way back.
constexpr int32_t kReturnIdLength = 4;

varlune_transport *callback_transport_create(int32_t attach_id);
// The first listed callback transport with this id, or null.
varlune_transport *callback_find_transport(int32_t id);
// Queues a message at the end of the queue; false when memory ran out.
bool callback_queue_push(int32_t recipient_id, callback_message *message);
// The first message queued for the recipient, or null.
callback_message *callback_queue_pop(int32_t recipient_id);
// Messages waiting in the queue, for every recipient.
size_t callback_queue_length();
// Frees a message with its PDU.
void callback_message_free(callback_message *message);

// The list of callback transports, newest first: 0 on success, 1 when
// memory ran out (add) or the transport is not listed (remove).
int transport_list_add(varlune_transport *t);
int transport_list_remove(varlune_transport *t);

// The packet hooks of a callback session.
int callback_hook_parse(varlune_session *session, varlune_pdu *pdu, u_char *packet, size_t length);
int callback_hook_build(varlune_session *session, varlune_pdu *pdu, u_char *packet, size_t *length);
size_t callback_hook_check_packet(u_char *packet, size_t length);
varlune_pdu *callback_hook_create_pdu(varlune_transport *t, void *opaque, int32_t opaque_length);

} // namespace varlune::callback
