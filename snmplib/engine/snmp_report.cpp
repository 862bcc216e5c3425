// Report PDUs (RFC 3412, RFC 3414): the REPORT that tells a peer which USM
// check dropped its message, and the library error code that a received
// REPORT stands for.
#include <algorithm>
#include <cstdint>
#include <iterator>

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
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

namespace {

// Nine sub-identifiers of the statistics prefix, one for the counter and one for the instance, 0.
constexpr size_t kCounterOidLen = 11;

// One row ties a USM error to everything its REPORT needs: the statistic whose value is sent, the
// sub-identifier that names it and the security level the REPORT goes out with.
struct usm_report {
    int error;
    int32_t statistic;
    oid counter; // under usmStats, 1.3.6.1.6.3.15.1.1
    int32_t level;
};

// The authNoPriv report of a time-window failure lets the requester's
// authenticated engine-time cache learn our boots and time from it.
constexpr usm_report kUsmReports[] = {
    {SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL, STAT_USMSTATSUNSUPPORTEDSECLEVELS, 1,
     SNMP_SEC_LEVEL_NOAUTH},
    {SNMPERR_USM_NOTINTIMEWINDOW, STAT_USMSTATSNOTINTIMEWINDOWS, 2, SNMP_SEC_LEVEL_AUTHNOPRIV},
    {SNMPERR_USM_UNKNOWNSECURITYNAME, STAT_USMSTATSUNKNOWNUSERNAMES, 3, SNMP_SEC_LEVEL_NOAUTH},
    {SNMPERR_USM_UNKNOWNENGINEID, STAT_USMSTATSUNKNOWNENGINEIDS, 4, SNMP_SEC_LEVEL_NOAUTH},
    {SNMPERR_USM_AUTHENTICATIONFAILURE, STAT_USMSTATSWRONGDIGESTS, 5, SNMP_SEC_LEVEL_NOAUTH},
    {SNMPERR_USM_DECRYPTIONERROR, STAT_USMSTATSDECRYPTIONERRORS, 6, SNMP_SEC_LEVEL_NOAUTH},
};

const oid kUsmStats[] = {1, 3, 6, 1, 6, 3, 15, 1, 1};
const oid kMpdStats[] = {1, 3, 6, 1, 6, 3, 11, 2, 1};
// Eight sub-identifiers, one fewer than the two prefixes above, so here the object is name[8] and
// the instance name[9].
const oid kTargetObjects[] = {1, 3, 6, 1, 6, 3, 12, 1};

// Received reports by the tenth sub-identifier of their counter.
constexpr int kMpdCodes[] = {SNMPERR_UNKNOWN_SEC_MODEL, SNMPERR_INVALID_MSG, SNMPERR_BAD_VERSION};
// The position is the meaning: the entry at index i belongs to counter i + 1, so the order has to
// follow the counter numbers in kUsmReports.
constexpr int kUsmCodes[] = {SNMPERR_UNSUPPORTED_SEC_LEVEL,  SNMPERR_NOT_IN_TIME_WINDOW,
                             SNMPERR_UNKNOWN_USER_NAME,      SNMPERR_UNKNOWN_ENG_ID,
                             SNMPERR_AUTHENTICATION_FAILURE, SNMPERR_DECRYPTION_ERR};
// snmpUnavailableContexts and snmpUnknownContexts.
constexpr oid kUnavailableContexts = 4;
constexpr oid kUnknownContexts = 5;

// Null for an error without a row, which makes snmpv3_fill_report refuse it.
const usm_report *report_for(int error) {
    for (const usm_report &r : kUsmReports)
        if (r.error == error)
            return &r;
    return nullptr;
}

// Reads N sub-identifiers of name without knowing its length, so the caller checks the length
// first.
template <size_t N> bool has_prefix(const oid *name, const oid (&prefix)[N]) {
    return snmp_oid_compare(name, N, prefix, N) == 0;
}

// Sub-identifiers count from 1. With kUsmCodes, 2 gives codes[1], SNMPERR_NOT_IN_TIME_WINDOW,
// while 0 and 7 fall outside and give SNMPERR_UNKNOWN_REPORT.
template <size_t N> int code_by_index(oid index, const int (&codes)[N]) {
    return index >= 1 && index <= N ? codes[index - 1] : SNMPERR_UNKNOWN_REPORT;
}

// The state belongs to the security model that made it, so only that model's own hook can free it.
// The pointer is null afterwards, so a second call does nothing.
void release_state(varlune_pdu *pdu) {
    if (pdu->security_state == nullptr)
        return;
    const sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (model == nullptr)
        snmp_log(LOG_ERR, "Can't find security model to free ptr: %d\n", int(pdu->securityModel));
    else if (model->state_ref_free == nullptr)
        snmp_log(LOG_ERR, "Security Model %d can't free state references\n",
                 int(pdu->securityModel));
    else
        model->state_ref_free(pdu->security_state);
    pdu->security_state = nullptr;
}

} // namespace

extern "C" {

// Rewrites the received PDU in place. A null PDU or an error without a row returns -1 with nothing
// changed; a -1 from the end of the function leaves the PDU already partly rewritten.
int snmpv3_fill_report(varlune_pdu *pdu, int error) noexcept {
    const usm_report *report = report_for(error);
    if (pdu == nullptr || report == nullptr)
        return -1;

    // The counter added below must be the first variable, since that is the one
    // snmpv3_report_error_code looks at.
    snmp_free_varbind(pdu->variables);
    pdu->variables = nullptr;

    // The counter is kept by this engine, so both engine IDs become the local one in place of what
    // the message carried.
    varlune_free(pdu->securityEngineID);
    pdu->securityEngineID = snmpv3_generate_engineID(&pdu->securityEngineIDLen);
    varlune_free(pdu->contextEngineID);
    pdu->contextEngineID = snmpv3_generate_engineID(&pdu->contextEngineIDLen);

    pdu->command = SNMP_MSG_REPORT;
    pdu->errstat = 0;
    pdu->errindex = 0;

    varlune_free(pdu->contextName);
    pdu->contextName = varlune_strdup("");
    pdu->contextNameLen = 0;

    release_state(pdu);
    pdu->securityLevel = report->level;

    // For SNMPERR_USM_NOTINTIMEWINDOW the name becomes 1.3.6.1.6.3.15.1.1.2.0.
    oid name[kCounterOidLen];
    std::copy(std::begin(kUsmStats), std::end(kUsmStats), name);
    name[std::size(kUsmStats)] = report->counter;
    name[std::size(kUsmStats) + 1] = 0;
    // The security model counted the failure before the report is filled.
    const uint32_t value = snmp_get_statistic(report->statistic);
    if (pdu->contextName == nullptr || snmp_pdu_add_variable(pdu, name, kCounterOidLen, ASN_COUNTER,
                                                             &value, sizeof value) == nullptr)
        return -1;
    return 0;
}

// Judges by the name of the first variable alone; its value and any further variables are ignored.
int snmpv3_report_error_code(varlune_pdu *pdu) noexcept {
    int code = SNMPERR_UNKNOWN_REPORT;
    if (pdu == nullptr || pdu->variables == nullptr || pdu->variables->name == nullptr)
        return code;
    const oid *name = pdu->variables->name;
    const size_t length = pdu->variables->name_length;
    // The exact length also makes the prefix comparisons and name[9] stay within the name.
    if (length == kCounterOidLen) {
        if (has_prefix(name, kMpdStats))
            code = code_by_index(name[9], kMpdCodes);
        else if (has_prefix(name, kUsmStats))
            code = code_by_index(name[9], kUsmCodes);
    }
    // Ten sub-identifiers here against eleven above, so at most one of the two tests applies:
    // 1.3.6.1.6.3.12.1.5.0 gives SNMPERR_BAD_CONTEXT.
    if (length == std::size(kTargetObjects) + 2 && has_prefix(name, kTargetObjects) &&
        (name[8] == kUnavailableContexts || name[8] == kUnknownContexts))
        code = SNMPERR_BAD_CONTEXT;
    VARLUNE_DEBUGMSGTL("report", "Report type: %d\n", code);
    return code;
}

} // extern "C"
