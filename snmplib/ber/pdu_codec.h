// What is shared by the PDU records, the PDU codec and the message framers:
// copies of PDUs and varbind lists with a skipped position and a limit, the
// entry checks of the message builders, and the replacing copy of a counted
// octet field. The dump sections that announce message elements come with it.
#ifndef VARLUNE_BER_PDU_CODEC_H
#define VARLUNE_BER_PDU_CODEC_H

#include <varlune/pdu.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/tools.h>

#include "ber/packet_dump.h"

// Copies source positions 1 to `limit` except `skip` (0 skips none) into a
// new list in *result. Returns 0, or 1 when a copy failed (*result is then
// null and nothing is left allocated).
int varlune_clone_varbind_list(varlune_varbind *list, int skip, int limit,
                               varlune_varbind **result);

// A copy of the PDU whose varbind list is copied as above; null on failure.
varlune_pdu *varlune_clone_pdu_part(varlune_pdu *pdu, int skip, int limit);

namespace varlune::pdu {

// The varbinds of a decoded PDU live in one allocation, a block of slots,
// instead of one each. A slot points at its block through shared_block,
// which leaves data and data_free to the caller as on any varbind; the
// block goes with the last of its slots to be freed, so the
// public free, clone and replace functions take such a varbind as they take
// any other, in the PDU or out of it.
class varbind_block;

// A block with room for `slots` varbinds, or null when memory ran out.
varbind_block *new_varbind_block(size_t slots) noexcept;
// The next slot, its fields set as a freshly created varbind's (name in
// name_loc, no value); null when every slot is taken.
varlune_varbind *take_slot(varbind_block *block) noexcept;
// Ends the filling: the block now lives as long as the slots taken from
// it, and goes at once if none was.
void close_varbind_block(varbind_block *block) noexcept;

// Whether var is a slot of a block, and giving one up.
bool in_varbind_block(const varlune_varbind *var) noexcept;
void release_slot(varlune_varbind *var) noexcept;

} // namespace varlune::pdu

namespace varlune::msg {

// Replaces an owned octet field of a PDU or session record with a copy of
// src; false when memory ran out, and the field is then left as it was.
inline bool replace_octets(u_char **dest, size_t *dest_len, const u_char *src, size_t len) {
    auto *copy = static_cast<u_char *>(varlune_memdup(src, len));
    if (copy == nullptr)
        return false;
    varlune_free(*dest);
    *dest = copy;
    *dest_len = len;
    return true;
}

enum class build_entry { no_session, missing_argument, ready };

// What every build entry point does first: a missing session is left alone;
// otherwise the error codes of the session's last message are cleared before
// the packet buffer and the PDU are looked at.
inline build_entry begin_build(varlune_session *session, u_char **pkt, const size_t *pkt_len,
                               const varlune_pdu *pdu) {
    if (session == nullptr)
        return build_entry::no_session;
    session->s_snmp_errno = SNMPERR_SUCCESS;
    session->s_errno = 0;
    if (pkt == nullptr || pkt_len == nullptr || pdu == nullptr)
        return build_entry::missing_argument;
    return build_entry::ready;
}

// Decodes the PDU of a received message. A failure counts once as a
// malformed element: the decoder counts a PDU tag it does not know itself,
// every other failure is counted here.
inline int decode_message_pdu(varlune_pdu *pdu, u_char *data, size_t *length) {
    const uint32_t before = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
    const int result = snmp_pdu_decode(pdu, data, length);
    if (result < 0 && snmp_get_statistic(STAT_SNMPINASNPARSEERRS) == before)
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
    return result;
}

} // namespace varlune::msg

#endif
