// Socket library start-up and host look-ups.
//
// Windows Sockets are started and cleaned up in pairs; BSD sockets need no
// start-up, and there the calls only keep that pairing.
#pragma once

#include <cstddef>
#include <cstdint>

struct hostent;

// The start-up error for a socket library version the host cannot provide.
constexpr int vl_sockets_version_not_supported = 10092;

// Starts the socket library at the requested version: 0, or an error code.
// Also ignores SIGPIPE for the process, so that a write to a peer that went
// away fails with EPIPE instead of ending the program.
int vl_sockets_startup(int major, int minor);
int vl_sockets_cleanup();

// This host's name, NUL-terminated within size bytes: 0, or -1.
int vl_sockets_host_name(char *buffer, size_t size);

// Host records live in per-thread storage of this module and stay valid
// until the thread's next look-up. A name look-up prefers IPv4: it answers
// with IPv6 addresses only for a name that has no IPv4 address. Without the
// memory for a record, the answer is null as for a name that does not resolve.
struct hostent *vl_sockets_host_by_name(const char *name) noexcept;
struct hostent *vl_sockets_host_by_addr(const void *address, size_t length, int family) noexcept;

// The local IPv4 address (network order) that a UDP socket gets when it is
// connected to the given address and port (network order); 0 on failure.
uint32_t vl_sockets_local_address_towards(uint32_t address, uint16_t port);
