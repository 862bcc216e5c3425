// The message entry points: snmp_build and snmp_parse look at the SNMP
// version first and hand the message to the community framing (SNMPv1,
// SNMPv2c) or to the SNMPv3 framing.
#include <cstdint>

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

#include "ber/pdu_codec.h"
#include "engine/snmp_msg_community.h"
#include "engine/snmp_msg_v3_internal.h"

namespace {

using varlune::msg::begin_build;
using varlune::msg::build_community;
using varlune::msg::build_entry;
using varlune::msg::parse_community;

// The version a message is read as: the session's when it has one, else the
// version element of the message itself. False when it cannot be read.
bool message_version(varlune_session *session, u_char *data, size_t length,
                     int32_t *version) noexcept {
    if (session->version != SNMP_DEFAULT_VERSION) {
        *version = session->version;
        return true;
    }
    u_char type = 0;
    size_t remaining = length;
    u_char *cp = asn_parse_header(data, &remaining, &type);
    if (cp == nullptr || type != ASN_SEQUENCE)
        return false;
    cp = asn_parse_int(cp, &remaining, &type, version, sizeof *version);
    return cp != nullptr && type == ASN_INTEGER;
}

int parse_message(snmp_sess_handle *handle, varlune_session *session, varlune_pdu *pdu,
                  u_char *data, size_t length) noexcept {
    session->s_snmp_errno = SNMPERR_SUCCESS;
    session->s_errno = 0;
    pdu->transid = snmp_get_next_transid();

    int32_t version = 0;
    if (session->version != SNMP_DEFAULT_VERSION)
        pdu->version = session->version;
    if (!message_version(session, data, length, &version)) {
        snmp_set_detail("error parsing snmp message version");
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        session->s_snmp_errno = SNMPERR_BAD_VERSION;
        return -1;
    }
    switch (version) {
    case SNMP_VERSION_1:
    case SNMP_VERSION_2c:
        return parse_community(session, pdu, version, data, length);
    case SNMP_VERSION_3: {
        // The after-parse step sends REPORTs and answers the context-engine-ID
        // probe, which needs the handle that snmpv3_parse itself never sees.
        size_t remaining = length;
        const int result = snmpv3_parse(pdu, data, &remaining, session);
        return varlune_snmpv3_after_parse(handle, session, pdu, result);
    }
    default:
        break;
    }
    snmp_set_detail("unsupported snmp message version");
    snmp_increment_statistic(STAT_SNMPINBADVERSIONS);
    if (version < 0)
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
    session->s_snmp_errno = SNMPERR_BAD_VERSION;
    return -1;
}

} // namespace

extern "C" {

int snmp_build(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_session *session,
               varlune_pdu *pdu) noexcept {
    const build_entry entry = begin_build(session, pkt, pkt_len, pdu);
    if (entry == build_entry::no_session)
        return -1;
    int result = -1;
    if (entry == build_entry::ready) {
        if (pdu->version == SNMP_VERSION_3) {
            result = snmpv3_build(pkt, pkt_len, offset, session, pdu);
        } else {
            result = build_community(pkt, pkt_len, offset, session, pdu);
        }
    }
    if (result != 0 && session->s_snmp_errno == SNMPERR_SUCCESS) {
        snmp_log(LOG_ERR, "snmp_build: unknown failure\n");
        session->s_snmp_errno = SNMPERR_BAD_ASN1_BUILD;
    }
    return result;
}

int snmp_parse(snmp_sess_handle *handle, varlune_session *session, varlune_pdu *pdu, u_char *data,
               size_t length) noexcept {
    if (session == nullptr)
        return -1;
    if (pdu == nullptr || data == nullptr) {
        session->s_snmp_errno = SNMPERR_BAD_PARSE;
        return -1;
    }
    const int result = parse_message(handle, session, pdu, data, length);
    if (result != 0 && session->s_snmp_errno == SNMPERR_SUCCESS)
        session->s_snmp_errno = SNMPERR_BAD_PARSE;
    return result;
}

} // extern "C"
