// The community message of SNMPv1 and SNMPv2c: SEQUENCE { version,
// community, PDU }, the PDU types each version carries and the community
// chosen on the way out and checked on the way in.
#include <cstdint>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "ber/asn1_codec.h"
#include "ber/pdu_codec.h"
#include "engine/snmp_msg_community.h"

namespace {

using varlune::ber::secret_scope;
using varlune::msg::dump_section;

// A trap whose enterprise_length is 0 gets a copy of this. prepare_pdu duplicates the array
// instead of pointing at it, because the PDU's enterprise is released with varlune_free.
const oid kDefaultEnterprise[VARLUNE_DEFAULT_ENTERPRISE_LEN] = {1, 3, 6, 1, 4, 1, 3, 1, 1};

// Treats -1 as "not set by the caller" and turns it into 0, while other values pass through: a
// reply with errstat 5 and errindex 2 keeps both.
void defaults_for_request(varlune_pdu *pdu) {
    if (pdu->errstat == -1)
        pdu->errstat = 0;
    if (pdu->errindex == -1)
        pdu->errindex = 0;
}

// Replies never wait for a reply of their own.
void check_no_expect_response(const varlune_pdu *pdu) {
    if ((pdu->flags & PDU_FLAG_EXPECT_RESPONSE) != 0)
        varlune_assert_failed("0 == (pdu->flags & 0x200)", __FILE__, __LINE__);
}

// Which PDU types each version may carry, and the defaults a PDU gets before
// it is encoded. Returns 0 or the library error code of the refusal.
int prepare_pdu(varlune_pdu *pdu) {
    switch (pdu->command) {
    case SNMP_MSG_GET:
    case SNMP_MSG_GETNEXT:
    case SNMP_MSG_SET:
        defaults_for_request(pdu);
        return SNMPERR_SUCCESS;
    case SNMP_MSG_RESPONSE:
        check_no_expect_response(pdu);
        defaults_for_request(pdu);
        return SNMPERR_SUCCESS;
    case SNMP_MSG_TRAP:
        if (pdu->version == SNMP_VERSION_2c)
            return SNMPERR_V1_IN_V2;
        // The SNMPv1 Trap-PDU has no request-id field on the wire, so this value only settles what
        // the structure holds.
        pdu->reqid = 1;
        if (pdu->enterprise_length == 0) {
            // The pointer may be set even though the length is 0, so it is released before it is
            // replaced. If the copy fails, the PDU is left with a null enterprise and length 0,
            // which still agree.
            varlune_free(pdu->enterprise);
            pdu->enterprise =
                static_cast<oid *>(varlune_memdup(kDefaultEnterprise, sizeof kDefaultEnterprise));
            if (pdu->enterprise == nullptr)
                return SNMPERR_MALLOC;
            pdu->enterprise_length = VARLUNE_DEFAULT_ENTERPRISE_LEN;
        }
        // A trap is never acknowledged. Here the flag is quietly cleared, whereas RESPONSE and
        // TRAP2 assert that it was not set.
        pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
        return SNMPERR_SUCCESS;
    case SNMP_MSG_GETBULK:
        if (pdu->version == SNMP_VERSION_1)
            return SNMPERR_V2_IN_V1;
        // In a GetBulk request errindex holds max-repetitions and errstat holds non-repeaters. The
        // -1 default is therefore refused instead of becoming 0, and the caller has to set both; 0
        // is accepted.
        if (pdu->errindex < 0)
            return SNMPERR_BAD_REPETITIONS;
        if (pdu->errstat < 0)
            return SNMPERR_BAD_REPEATERS;
        return SNMPERR_SUCCESS;
    case SNMP_MSG_INFORM:
        if (pdu->version == SNMP_VERSION_1)
            return SNMPERR_V2_IN_V1;
        defaults_for_request(pdu);
        return SNMPERR_SUCCESS;
    case SNMP_MSG_TRAP2:
        if (pdu->version == SNMP_VERSION_1)
            return SNMPERR_V2_IN_V1;
        check_no_expect_response(pdu);
        defaults_for_request(pdu);
        return SNMPERR_SUCCESS;
    default:
        return SNMPERR_UNKNOWN_PDU;
    }
}

// A PDU without a community takes the session's, except a reply, which goes
// out with whatever it carries (an empty community when it has none).
int choose_community(varlune_session *session, varlune_pdu *pdu) {
    // A request with community_len 0 goes on to borrow from the session, while a reply with
    // community_len 0 stops here and is encoded with an empty string.
    if (pdu->community_len != 0 || pdu->command == SNMP_MSG_RESPONSE)
        return SNMPERR_SUCCESS;
    // A pointer with length 0 may still own memory. Clearing both fields first also means that a
    // failed copy, or a session without a community, leaves a consistent empty one.
    varlune_free(pdu->community);
    pdu->community = nullptr;
    pdu->community_len = 0;
    if (session->community != nullptr && session->community_len > 0) {
        pdu->community =
            static_cast<u_char *>(varlune_memdup(session->community, session->community_len));
        if (pdu->community == nullptr)
            return SNMPERR_MALLOC;
        pdu->community_len = session->community_len;
    }
    return SNMPERR_SUCCESS;
}

const char *message_label(int32_t version) {
    return version == SNMP_VERSION_1 ? "SNMPv1 Message" : "SNMPv2c Message";
}

// Encodes from the last element to the first, since each call puts its octets in front of those
// already written. *offset counts the octets used, so *offset - start is the content length of the
// outer SEQUENCE. With a 40-octet PDU, community "public" (8 octets encoded) and version 0 (3
// octets), it is 51.
int build_reverse(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_pdu *pdu) {
    const size_t start = *offset;
    dump_section message("send", message_label(pdu->version));
    if (snmp_pdu_realloc_rbuild(pkt, pkt_len, offset, pdu) == 0)
        return -1;
    {
        dump_section s("send", "Community String");
        secret_scope masked;
        if (asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_OCTET_STR, pdu->community,
                              pdu->community_len) == 0)
            return -1;
    }
    {
        dump_section s("send", "SNMP Version Number");
        if (asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &pdu->version,
                           sizeof pdu->version) == 0)
            return -1;
    }
    return asn_rbuild_sequence(pkt, pkt_len, offset, 1, ASN_SEQUENCE, *offset - start) != 0 ? 0
                                                                                            : -1;
}

// Encodes front to back into the caller's buffer, which cannot grow here. The outer length is
// unknown at the start, so a header with length 0 holds its place until the content is complete.
// *length changes from the room available to the octets written, and only on success.
int build_forward(u_char *buffer, size_t *length, varlune_pdu *pdu) {
    size_t room = *length;
    u_char *cp = nullptr;
    {
        dump_section message("send", message_label(pdu->version));
        cp = asn_build_sequence(buffer, &room, ASN_SEQUENCE, 0);
        if (cp == nullptr)
            return -1;
        {
            dump_section s("send", "SNMP Version Number");
            cp = asn_build_int(cp, &room, ASN_INTEGER, &pdu->version, sizeof pdu->version);
        }
        if (cp == nullptr)
            return -1;
        {
            dump_section s("send", "Community String");
            secret_scope masked;
            cp = asn_build_string(cp, &room, ASN_OCTET_STR, pdu->community, pdu->community_len);
        }
        if (cp == nullptr)
            return -1;
        cp = snmp_pdu_build_forward(pdu, cp, &room);
        if (cp == nullptr)
            return -1;
    }
    // The 4-octet header carries 16 bits of length.
    const auto content = size_t(cp - buffer) - 4;
    // The header is rewritten in place, so it gets a room of its own of exactly its 4 octets; cp
    // and room stay as the content left them.
    size_t header_room = 4;
    if (content > 0xFFFF ||
        asn_build_sequence(buffer, &header_room, ASN_SEQUENCE, content) == nullptr)
        return -1;
    *length = size_t(cp - buffer);
    return 0;
}

} // namespace

namespace varlune::msg {

int build_community(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_session *session,
                    varlune_pdu *pdu) noexcept {
    // All checks come before encoding, so a refused PDU leaves the packet buffer untouched. The
    // PDU itself may already have had defaults filled in by then.
    int code = prepare_pdu(pdu);
    if (code == SNMPERR_SUCCESS && pdu->version != SNMP_VERSION_1 &&
        pdu->version != SNMP_VERSION_2c)
        code = SNMPERR_BAD_VERSION;
    if (code == SNMPERR_SUCCESS)
        code = choose_community(session, pdu);
    if (code != SNMPERR_SUCCESS) {
        session->s_snmp_errno = code;
        return -1;
    }
    VARLUNE_DEBUGMSGTL("snmp_send", "Building SNMPv%ld message...\n", long(pdu->version) + 1);
    // Reverse encoding needs the offset and forward encoding needs a buffer. Without them the
    // result is -1 with no error code set, and snmp_build then supplies SNMPERR_BAD_ASN1_BUILD.
    if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE))
        return offset == nullptr ? -1 : build_reverse(pkt, pkt_len, offset, pdu);
    return *pkt == nullptr ? -1 : build_forward(*pkt, pkt_len, pdu);
}

int parse_community(varlune_session *session, varlune_pdu *pdu, int32_t version, u_char *data,
                    size_t length) noexcept {
    const char *message = version == SNMP_VERSION_1 ? "SNMPv1 message\n" : "SNMPv2c message\n";
    dump_section section("recv", message);
    u_char type = 0;
    size_t remaining = length;
    data = asn_parse_expected_header(data, &remaining, &type, ASN_SEQUENCE, "auth message");
    if (data == nullptr)
        return -1;
    {
        dump_section s("recv", "SNMP version");
        data = asn_parse_int(data, &remaining, &type, &pdu->version, sizeof pdu->version);
    }
    if (data == nullptr) {
        snmp_set_detail("bad parse of version");
        return -1;
    }
    VARLUNE_DEBUGMSGTL("snmp_api", "Parsing SNMPv%ld message...\n", long(pdu->version) + 1);

    u_char community[VARLUNE_MAX_COMMUNITY_LEN];
    // Goes in as the capacity of the array and comes back as the length of the community.
    size_t community_len = sizeof community;
    {
        dump_section s("recv", "community string");
        secret_scope masked;
        data = asn_parse_string(data, &remaining, &type, community, &community_len);
    }
    // The string parser also takes IpAddress, Opaque and NsapAddress; the
    // community element is an OCTET STRING and nothing else.
    if (data == nullptr || type != ASN_OCTET_STR) {
        snmp_set_detail("bad parse of community");
        return -1;
    }
    // When the session fixes a version, the caller passes that one without reading the message, so
    // a mismatch first shows here. A session set to SNMPv2c (1) that receives version 0 ends with
    // SNMPERR_BAD_VERSION.
    if (session->version != SNMP_DEFAULT_VERSION && session->version != pdu->version) {
        session->s_snmp_errno = SNMPERR_BAD_VERSION;
        return -1;
    }
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    pdu->securityModel =
        pdu->version == SNMP_VERSION_1 ? SNMP_SEC_MODEL_SNMPv1 : SNMP_SEC_MODEL_SNMPv2c;

    // The PDU needs its own copy because the local array ends with this call. An empty community
    // is stored as null with length 0.
    varlune_free(pdu->community);
    pdu->community = nullptr;
    pdu->community_len = 0;
    if (community_len > 0) {
        pdu->community = static_cast<u_char *>(varlune_memdup(community, community_len));
        if (pdu->community == nullptr) {
            session->s_snmp_errno = SNMPERR_MALLOC;
            return -1;
        }
        pdu->community_len = community_len;
    }

    // The hook receives the position of the PDU and returns the position to continue from; null
    // refuses the message. It runs before the decoding, so the PDU of a refused message is never
    // decoded.
    if (session->authenticator != nullptr) {
        data = session->authenticator(data, &remaining, community, community_len);
        if (data == nullptr) {
            session->s_snmp_errno = SNMPERR_AUTHENTICATION_FAILURE;
            return -1;
        }
    }

    int result = 0;
    {
        dump_section s("recv", "PDU");
        result = decode_message_pdu(pdu, data, &remaining);
    }
    // SNMPv1 has no GetBulkRequest-PDU: such a message is malformed, and
    // answering it would tell the sender nothing it can use.
    if (result == 0 && pdu->version == SNMP_VERSION_1 && pdu->command == SNMP_MSG_GETBULK) {
        snmp_set_detail("GetBulkRequest-PDU in an SNMPv1 message");
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        // The session's error code is not set here; snmp_parse turns the bare -1 into
        // SNMPERR_BAD_PARSE.
        return -1;
    }
    return result;
}

} // namespace varlune::msg
