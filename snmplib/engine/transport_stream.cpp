// Cutting the byte stream of a stream transport into messages by their BER
// length, with the held data kept between reads.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "engine/engine_owners.h"
#include "engine/stream_framing_internal.h"
#include "engine/transport_record_internal.h"

varlune_stream_verdict varlune_stream_frame(const u_char *data, size_t held,
                                            const varlune_stream_framing &framing,
                                            size_t *message_length) noexcept {
    const int length = framing.length_hook != nullptr
                           ? framing.length_hook(framing.context, data, held)
                           : asn_check_packet_length(data, held);
    if (length < 0)
        return VARLUNE_STREAM_BROKEN;
    if (length == 0)
        return VARLUNE_STREAM_INCOMPLETE;
    // Refused on its header alone: waiting for the rest would let the peer
    // make the held data grow as far as it likes.
    if (size_t(length) > framing.max_message) {
        if (message_length != nullptr)
            *message_length = size_t(length);
        return VARLUNE_STREAM_TOO_LONG;
    }
    if (size_t(length) > held)
        return VARLUNE_STREAM_INCOMPLETE;
    if (message_length != nullptr)
        *message_length = size_t(length);
    return VARLUNE_STREAM_MESSAGE;
}

u_char *varlune_stream_buffer_room(varlune_stream_buffer *b, size_t *room) noexcept {
    constexpr size_t chunk = VARLUNE_RECEIVE_BUFFER_SIZE;
    if (b->data == nullptr) {
        b->data = static_cast<u_char *>(varlune_malloc(chunk));
        if (b->data == nullptr)
            return nullptr;
        b->held = 0;
        b->size = chunk;
    } else if (b->size - b->held < chunk) {
        auto *grown = static_cast<u_char *>(varlune_realloc(b->data, b->held + chunk));
        if (grown == nullptr)
            return nullptr;
        b->data = grown;
        b->size = b->held + chunk;
    }
    *room = b->size - b->held;
    return b->data + b->held;
}

void varlune_stream_buffer_consume(varlune_stream_buffer *b, size_t length) noexcept {
    if (length >= b->held) {
        varlune_stream_buffer_free(b);
        return;
    }
    if (length == 0)
        return;
    b->held -= length;
    std::memmove(b->data, b->data + length, b->held);
    if (auto *shrunk = static_cast<u_char *>(varlune_realloc(b->data, b->held))) {
        b->data = shrunk;
        b->size = b->held;
    }
}

void varlune_stream_buffer_free(varlune_stream_buffer *b) noexcept {
    varlune_free(b->data);
    b->data = nullptr;
    b->held = 0;
    b->size = 0;
}

varlune_stream_result varlune_stream_receive(varlune_transport *t, varlune_stream_buffer *b,
                                             const varlune_stream_framing &framing,
                                             int *delivered) noexcept {
    int count = 0;
    if (delivered != nullptr)
        *delivered = 0;
    size_t room = 0;
    u_char *into = varlune_stream_buffer_room(b, &room);
    if (into == nullptr)
        return VARLUNE_STREAM_READ_OK;

    void *received_opaque = nullptr;
    int32_t opaque_length = 0;
    const int received =
        varlune_transport_recv_packet(t, into, room, &received_opaque, &opaque_length);
    // The transport data of the read: the last whole message held takes it
    // over, the ones before it get copies.
    varlune::owned<void> opaque(received_opaque);
    auto end_connection = [&](varlune_stream_result why) {
        opaque.reset();
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_stream_buffer_free(b);
        return why;
    };
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return VARLUNE_STREAM_READ_OK;
    if (received <= 0)
        return end_connection(VARLUNE_STREAM_READ_CLOSED);
    b->held += size_t(received);

    size_t taken = 0;
    bool go_on = true;
    while (go_on && taken < b->held) {
        size_t length = 0;
        const varlune_stream_verdict verdict =
            varlune_stream_frame(b->data + taken, b->held - taken, framing, &length);
        if (verdict == VARLUNE_STREAM_BROKEN) {
            snmp_log(LOG_ERR, "Received broken packet. Closing session.\n");
            return end_connection(VARLUNE_STREAM_READ_BROKEN);
        }
        if (verdict == VARLUNE_STREAM_TOO_LONG) {
            snmp_log(LOG_ERR, "too large packet_len = %" PRIu64 ", dropping connection %d\n",
                     uint64_t(length), t->sock);
            return end_connection(VARLUNE_STREAM_READ_TOO_LONG);
        }
        if (verdict == VARLUNE_STREAM_INCOMPLETE)
            break;
        varlune::owned<void> message_opaque;
        int32_t message_opaque_length = 0;
        if (taken + length < b->held) {
            if (opaque != nullptr && opaque_length > 0) {
                message_opaque.reset(varlune_memdup(opaque.get(), size_t(opaque_length)));
                if (message_opaque != nullptr)
                    message_opaque_length = opaque_length;
            }
        } else {
            message_opaque = std::move(opaque);
            message_opaque_length = opaque_length;
        }
        if (framing.deliver != nullptr)
            go_on = framing.deliver(framing.context, b->data + taken, length,
                                    message_opaque.release(), message_opaque_length);
        ++count;
        taken += length;
    }
    opaque.reset();
    varlune_stream_buffer_consume(b, taken);
    if (b->held >= VARLUNE_TCP_MAX_MSG_SIZE) {
        snmp_log(LOG_ERR, "too large packet_len = %" PRIu64 ", dropping connection %d\n",
                 uint64_t(b->held), t->sock);
        return end_connection(VARLUNE_STREAM_READ_TOO_LONG);
    }
    if (delivered != nullptr)
        *delivered = count;
    return VARLUNE_STREAM_READ_OK;
}
