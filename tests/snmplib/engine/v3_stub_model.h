// A small security model for the SNMPv3 message tests, registered through
// the security-model registry like any other. Its msgSecurityParameters is
// an OCTET STRING holding the security name; it records what the message
// layer hands it and can be told to fail.
#pragma once

#include <cstring>

#include <varlune/varlune.h>

namespace v3stub {

// The engine ID that in_msg reports for every message.
inline const u_char kEngineID[] = {0x80, 0x00, 0x1f, 0x88, 0x04, 's', 't', 'u', 'b'};

struct Control {
    // in_msg: the code it returns, whether it points at a scoped PDU and
    // whether it leaves a state reference behind.
    int in_result = 0;
    bool in_null_scoped = false;
    bool in_makes_state = true;
    // The out operations fail with this code when it is not 0.
    int out_result = 0;
    // report_error releases the PDU's state itself when set (as USM does).
    bool report_frees_state = false;

    int states_made = 0;
    int state_frees = 0;
    int out_calls = 0;
    int in_calls = 0;
    int report_errors = 0;
    int last_report_code = 0;
    void *last_out_state = nullptr;
    secmod_out_params last_out{};
    secmod_in_params last_in{};
    size_t last_in_scoped_capacity = 0;
};

inline Control &control() {
    static Control c;
    return c;
}

inline void free_state(void *state) {
    if (state == nullptr)
        return;
    ++control().state_frees;
    varlune_free(state);
}

inline void *new_state() {
    ++control().states_made;
    return varlune_calloc(1, 16);
}

// What both out operations do first: note the call and use the state up,
// as every out operation must. Returns the code to fail with, or 0.
inline int32_t begin_out(const secmod_out_params *p) {
    Control &c = control();
    ++c.out_calls;
    c.last_out = *p;
    c.last_out_state = p->secStateRef;
    free_state(p->secStateRef);
    return c.out_result;
}

inline int32_t out_forward(secmod_out_params *p) {
    if (const int32_t code = begin_out(p); code != 0)
        return code;
    u_char *const start = p->globalData;
    size_t room = *p->wholeMsgLen - p->globalDataLen;
    u_char *cp =
        asn_build_string(start + p->globalDataLen, &room, ASN_OCTET_STR, p->secName, p->secNameLen);
    if (cp == nullptr || room < p->scopedPduLen)
        return SNMPERR_USM_GENERICERROR;
    std::memcpy(cp, p->scopedPdu, p->scopedPduLen);
    cp += p->scopedPduLen;
    const size_t total = size_t(cp - start);
    size_t header_room = 4;
    if (asn_build_sequence(start, &header_room, ASN_SEQUENCE, total - 4) == nullptr)
        return SNMPERR_USM_GENERICERROR;
    *p->wholeMsg = start;
    *p->wholeMsgLen = total;
    return 0;
}

inline int32_t out_reverse(secmod_out_params *p) {
    if (const int32_t code = begin_out(p); code != 0)
        return code;
    if (asn_rbuild_string(p->wholeMsg, p->wholeMsgLen, p->wholeMsgOffset, 1, ASN_OCTET_STR,
                          p->secName, p->secNameLen) == 0)
        return SNMPERR_TOO_LONG;
    while (*p->wholeMsgLen - *p->wholeMsgOffset < p->globalDataLen)
        if (asn_realloc(p->wholeMsg, p->wholeMsgLen) == 0)
            return SNMPERR_TOO_LONG;
    *p->wholeMsgOffset += p->globalDataLen;
    std::memcpy(*p->wholeMsg + *p->wholeMsgLen - *p->wholeMsgOffset, p->globalData,
                p->globalDataLen);
    if (asn_rbuild_sequence(p->wholeMsg, p->wholeMsgLen, p->wholeMsgOffset, 1, ASN_SEQUENCE,
                            *p->wholeMsgOffset) == 0)
        return SNMPERR_TOO_LONG;
    return 0;
}

inline int32_t in_msg(secmod_in_params *p) {
    Control &c = control();
    ++c.in_calls;
    c.last_in = *p;
    c.last_in_scoped_capacity = *p->scopedPduLen;
    if (c.in_makes_state && p->secStateRef != nullptr) {
        free_state(*p->secStateRef);
        *p->secStateRef = new_state();
    }
    size_t remaining = p->wholeMsgLen - size_t(p->secParams - p->wholeMsg);
    u_char type = 0;
    u_char *cp = asn_parse_string(p->secParams, &remaining, &type, p->secName, p->secNameLen);
    if (cp == nullptr)
        return SNMPERR_USM_PARSEERROR;
    std::memcpy(p->secEngineID, kEngineID, sizeof kEngineID);
    *p->secEngineIDLen = sizeof kEngineID;
    *p->scopedPdu = c.in_null_scoped ? nullptr : cp;
    *p->scopedPduLen = remaining;
    return c.in_result;
}

inline void report_error(snmp_sess_handle *, varlune_transport *, varlune_session *, int32_t code,
                         varlune_pdu *pdu) {
    Control &c = control();
    ++c.report_errors;
    c.last_report_code = code;
    if (c.report_frees_state) {
        free_state(pdu->security_state);
        pdu->security_state = nullptr;
    }
}

// Which slots a registration fills.
struct Slots {
    bool forward = true;
    bool reverse = true;
    bool in = true;
    bool state_free = true;
    bool report = true;
};

// Registers the model under number; the registry owns the definition.
inline bool install(int32_t number, const char *name, Slots slots = {}) {
    auto *def = static_cast<sec_mod_definition *>(varlune_calloc(1, sizeof(sec_mod_definition)));
    if (def == nullptr)
        return false;
    if (slots.forward)
        def->out_msg_forward = out_forward;
    if (slots.reverse)
        def->out_msg_reverse = out_reverse;
    if (slots.in)
        def->in_msg = in_msg;
    if (slots.state_free)
        def->state_ref_free = free_state;
    if (slots.report)
        def->report_error = report_error;
    // A name already in the enum list from an earlier registration makes
    // the call answer -1 with the entry in place.
    (void)secmod_register(number, name, def);
    if (find_sec_mod(number) == def)
        return true;
    varlune_free(def);
    return false;
}

inline void reset() {
    control() = Control{};
}

} // namespace v3stub
