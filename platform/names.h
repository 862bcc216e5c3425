// Names of the local host, of services and of addresses for the tools'
// displays: gethostname, getservbyport and inet_ntop of the platform's
// socket layer.
#pragma once

#include <cstddef>

#include <varlune/platform_types.h>

#ifndef _WIN32
#include <netdb.h>
#endif

#define VL_NAMES_INET AF_INET
#define VL_NAMES_INET6 AF_INET6

// The local host's name; false when the system gives none.
bool vl_names_local_host(char *out, size_t size) noexcept;

// The name of a port (host order) of a protocol ("tcp", "udp") from the
// services database; false when none is known.
bool vl_names_service(unsigned port, const char *protocol, char *out, size_t size) noexcept;

// The text of a 4-octet (VL_NAMES_INET) or 16-octet (VL_NAMES_INET6)
// address; false when it cannot be formed.
bool vl_names_address_text(int family, const unsigned char *address, char *out,
                           size_t size) noexcept;
