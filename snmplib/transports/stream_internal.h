// The reading and writing of a connected stream socket, shared by the
// stream transports (TCP and the Unix domain): a send that the peer does
// not take within the bounded wait closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/transport.h>

namespace varlune::tcp {

int tcp_base_recv(varlune_transport *t, void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) noexcept;
int tcp_base_send(varlune_transport *t, const void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) noexcept;

} // namespace varlune::tcp
