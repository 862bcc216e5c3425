// The transport domain registry as the library's own units see it: adding
// and finding domains, the registration of the built-in ones in the order
// varlune_tdomain_init runs them, and the start-up and shut-down steps of
// the transport layer.
//
// The exported functions are for the library's tests; programs use the
// public header.
#pragma once

#include <cstddef>

#include <varlune/transport.h>

#include "engine/transport_spi.h"

extern "C" {

// Appends a domain to the registry: 1, or 0 for a null record or an OID that
// is already registered.
VARLUNE_EXPORT int varlune_tdomain_add(varlune_tdomain *domain) VARLUNE_NOEXCEPT;
// The first domain one of whose prefixes equals name ignoring case, or null.
VARLUNE_EXPORT varlune_tdomain *varlune_tdomain_find_by_prefix(const char *name) VARLUNE_NOEXCEPT;

// The start-up's transport directive: "dontLoadHostConfig" (file type
// "snmp", VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES).
VARLUNE_EXPORT void varlune_transport_register_directives(void) VARLUNE_NOEXCEPT;

// The library's shut-down empties the default lists with these.
VARLUNE_EXPORT void varlune_clear_default_targets(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_clear_default_domains(void) VARLUNE_NOEXCEPT;

} // extern "C"
