// Cutting a byte stream into messages by their BER length.
//
// A stream session keeps the data read but not yet taken in a receive
// buffer: `data` holds `held` octets of `size` allocated. A message whose
// declared length exceeds the session's maximum is refused as soon as its
// header is in, so that no peer can make the buffer grow without bound.
//
// Exported for the library's tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/transport.h>

struct varlune_stream_buffer {
    u_char *data;
    size_t held;
    size_t size;
};

// The packet-length hook a session may set: the length of the message at
// the start of the data, 0 when more octets are needed, negative when the
// data is broken. It gets the framing's context.
typedef int(varlune_packet_length_fn)(void *context, const u_char *data, size_t length);

// Receives a message cut from the stream: the packet, its length and the
// transport data that goes with it (owned by the callee). False stops the
// reader: the messages after this one stay held.
typedef bool(varlune_stream_deliver_fn)(void *context, u_char *packet, size_t length, void *opaque,
                                        int32_t opaque_length);

// How one stream is cut and where its messages go.
struct varlune_stream_framing {
    size_t max_message;                    // longer messages close the connection
    varlune_packet_length_fn *length_hook; // null: the BER sequence header
    varlune_stream_deliver_fn *deliver;    // null: messages are dropped
    void *context;                         // handed to both
};

enum varlune_stream_verdict {
    VARLUNE_STREAM_INCOMPLETE = 0, // more octets are needed
    VARLUNE_STREAM_MESSAGE = 1,    // a whole message is held
    VARLUNE_STREAM_BROKEN = -1,    // the data is no message: close the connection
    VARLUNE_STREAM_TOO_LONG = -2,  // the declared length is over the maximum: close
};

// Examines the start of the held data; for VARLUNE_STREAM_MESSAGE (and
// VARLUNE_STREAM_TOO_LONG) *message_length is the message's length.
// Without a hook the BER sequence header is read (asn_check_packet_length).
VARLUNE_EXPORT varlune_stream_verdict varlune_stream_frame(const u_char *data, size_t held,
                                                           const varlune_stream_framing &framing,
                                                           size_t *message_length) noexcept;

// Makes room for one read of up to VARLUNE_RECEIVE_BUFFER_SIZE octets after
// the held data; the read position (its room in *room), or null when memory
// ran out.
VARLUNE_EXPORT u_char *varlune_stream_buffer_room(varlune_stream_buffer *b, size_t *room) noexcept;
// Drops the first `length` held octets, moving the rest to the start and
// shrinking the buffer to them (a failed shrink keeps the larger buffer);
// with nothing left the buffer is freed.
VARLUNE_EXPORT void varlune_stream_buffer_consume(varlune_stream_buffer *b, size_t length) noexcept;
VARLUNE_EXPORT void varlune_stream_buffer_free(varlune_stream_buffer *b) noexcept;

enum varlune_stream_result {
    VARLUNE_STREAM_READ_OK = 0,        // messages (maybe none) were taken; the connection goes on
    VARLUNE_STREAM_READ_CLOSED = -1,   // the peer closed the connection or the read failed
    VARLUNE_STREAM_READ_BROKEN = -2,   // the data was no message
    VARLUNE_STREAM_READ_TOO_LONG = -3, // a message declared itself longer than the maximum
};

// One read of a stream transport into the buffer (traced receive), then every
// whole message is handed to the framing's deliver in order, until it says
// stop. A read that finds nothing to read yet (a non-blocking socket woken
// for nothing) is no close. On any result other than VARLUNE_STREAM_READ_OK
// the transport has been closed (f_close) and the buffer freed. *delivered,
// when given, counts the messages handed over.
VARLUNE_EXPORT varlune_stream_result varlune_stream_receive(varlune_transport *t,
                                                            varlune_stream_buffer *b,
                                                            const varlune_stream_framing &framing,
                                                            int *delivered) noexcept;
