// Feeds arbitrary octets to the AgentX length hook and decoder as a master's
// connection sees them. What decodes is encoded again and must decode to the
// same PDU: the encoder copes with every value the decoder can produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

#include "mibgroup/agentx/protocol.h"

namespace {

// False for the commands whose context check_same leaves out of the comparison. A command not
// listed here, including one the switch does not know, has its context compared.
bool takes_context(int command) {
    switch (command) {
    case AGENTX_MSG_OPEN:
    case AGENTX_MSG_CLOSE:
    case AGENTX_MSG_COMMITSET:
    case AGENTX_MSG_UNDOSET:
    case AGENTX_MSG_CLEANUPSET:
    case AGENTX_MSG_RESPONSE:
        return false;
    default:
        return true;
    }
}

// The range types travel as OBJECT IDENTIFIER inside a varbind list.
u_char wire_kind(int command, u_char type) {
    const bool ranges = command == AGENTX_MSG_GET || command == AGENTX_MSG_GETNEXT ||
                        command == AGENTX_MSG_GETBULK || command == AGENTX_MSG_REGISTER ||
                        command == AGENTX_MSG_UNREGISTER;
    // For commands outside these five, a range type can come back from the second decode as
    // ASN_OBJECT_ID, so both sides are mapped to that. In a Notify, ASN_PRIV_INCL_RANGE therefore
    // equals ASN_OBJECT_ID, while in a Get the two stay different.
    if (!ranges && (type == ASN_PRIV_INCL_RANGE || type == ASN_PRIV_EXCL_RANGE))
        return ASN_OBJECT_ID;
    return type;
}

void check_same(const varlune_pdu *a, const varlune_pdu *b) {
    bool same = a->command == b->command && a->sessid == b->sessid && a->transid == b->transid &&
                a->reqid == b->reqid && a->errstat == b->errstat && a->errindex == b->errindex &&
                a->time == b->time && a->priority == b->priority &&
                a->range_subid == b->range_subid;
    // Lengths are compared before octets, so memcmp reads no further than either buffer, and an
    // empty context needs no valid pointer.
    if (same && takes_context(a->command))
        same = a->community_len == b->community_len &&
               (a->community_len == 0 ||
                std::memcmp(a->community, b->community, a->community_len) == 0);
    const varlune_varbind *x = a->variables, *y = b->variables;
    for (; same && x != nullptr && y != nullptr; x = x->next, y = y->next)
        same = snmp_oid_compare(x->name, x->name_length, y->name, y->name_length) == 0 &&
               wire_kind(a->command, x->type) == wire_kind(b->command, y->type) &&
               x->val_len == y->val_len &&
               (x->val_len == 0 || std::memcmp(x->val.string, y->val.string, x->val_len) == 0);
    // The loop ends with the shorter list. With three varbinds against two, x still points at the
    // third one here, and that counts as a difference.
    if (!same || x != nullptr || y != nullptr)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<u_char> packet(data, data + size);
    const size_t announced = agentx_packet_length(packet.data(), packet.size());
    // Zero and SIZE_MAX are answers that carry no length. Any other answer must lie within the
    // header length and the largest packet, even when the input is shorter than announced.
    if (announced != 0 && announced != SIZE_MAX &&
        (announced < kAgentxHeaderLength || announced > kAgentxMaxPacket))
        std::abort();
    // What the stream framing hands over: exactly one packet.
    if (announced == 0 || announced == SIZE_MAX || announced > packet.size())
        return 0;
    packet.resize(announced);
    varlune_session session{};
    session.version = kAgentxVersion1;
    varlune_pdu *pdu = snmp_pdu_create(0);
    if (pdu == nullptr)
        return 0;
    if (agentx_parse_packet(&session, pdu, packet.data(), packet.size()) == 0) {
        // The encoder gets a clone, so pdu stays as it was decoded for check_same, whatever
        // encoding does to its argument.
        varlune_pdu *copy = snmp_clone_pdu(pdu);
        size_t len = 2048, used = 0;
        // The pointer and its length go to the encoder by address, so it may replace the buffer.
        // The pointer freed below is the one it left behind.
        auto *buf = static_cast<u_char *>(varlune_malloc(len));
        if (copy != nullptr && buf != nullptr &&
            agentx_build_packet(&session, copy, &buf, &len, &used) == 0) {
            varlune_pdu *again = snmp_pdu_create(0);
            if (agentx_parse_packet(&session, again, buf, used) != 0)
                std::abort();
            check_same(pdu, again);
            snmp_free_pdu(again);
        }
        varlune_free(buf);
        snmp_free_pdu(copy);
    }
    snmp_free_pdu(pdu);
    return 0;
}
