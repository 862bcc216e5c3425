// The receiver's output format language: renders a received notification
// into a growable buffer, as the print, syslog and program handlers show it.
#pragma once

#include <cstddef>

#include <varlune/pdu.h>
#include <varlune/transport.h>

// Application boolean (default store) that keeps addresses numeric: no host
// look-ups for %A, %B and the plain layout.
#define BRISOLD_DS_NUMERIC_ADDRESSES 16

// Renders pdu (received over transport, which may be null) by format into
// *buf from *out_len on, growing the buffer when allow_realloc is non-zero.
// Returns 1 on success, 0 on failure (a missing buffer, a buffer that cannot
// grow, a separator that does not fit); the result is NUL-terminated.
int realloc_format_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const char *format, varlune_pdu *pdu,
                        varlune_transport *transport) noexcept;

// The fixed layout used for SNMPv1 traps when no "format1" is configured.
int realloc_format_plain_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                              varlune_pdu *pdu, varlune_transport *transport) noexcept;
