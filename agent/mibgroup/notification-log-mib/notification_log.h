// The notification log's entry point for the send road and the trap
// receiver, and its limit check.
#pragma once

#include <varlune/pdu.h>
#include <varlune/transport.h>

extern "C" void nlm_log_notification(varlune_pdu *pdu, varlune_transport *transport) noexcept;

namespace varlune::agent::nlm {
// Removes the entries beyond the entry limit and those older than the
// age-out, oldest first.
void check_limits();
} // namespace varlune::agent::nlm
