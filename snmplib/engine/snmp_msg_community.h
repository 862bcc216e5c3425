// The community message of SNMPv1 and SNMPv2c, as the message entry points
// hand a PDU or a received message to it once the version is known.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/pdu.h>
#include <varlune/session.h>

namespace varlune::msg {

// Checks and prepares the PDU for its version, chooses its community and
// encodes the message (reverse or forward by VARLUNE_DS_LIB_REVERSE_ENCODE).
// 0, or -1 with the session's library error code set when the PDU was
// refused (an encoding failure leaves it for the caller).
int build_community(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_session *session,
                    varlune_pdu *pdu) noexcept;

// Reads the message of the given version (0 or 1) into pdu: header,
// community, the authenticator hook and the PDU. 0, or -1 (the session's
// library error code is then set, or left to the caller as
// SNMPERR_BAD_PARSE).
int parse_community(varlune_session *session, varlune_pdu *pdu, int32_t version, u_char *data,
                    size_t length) noexcept;

} // namespace varlune::msg
