// The SNMPv3 message of RFC 3412: SEQUENCE { msgVersion, msgGlobalData,
// msgSecurityParameters, msgData }. The header and the scoped PDU are ours;
// msgSecurityParameters and the final assembly belong to the security model,
// reached through its out_msg_forward, out_msg_reverse and in_msg slots.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/snmp_msg_v3.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "ber/asn1_codec.h"
#include "engine/session_handle.h"
#include "engine/snmp_engine_internal.h"
#include "engine/snmp_msg_v3_internal.h"
#include "ber/pdu_codec.h"

namespace {

using varlune::msg::begin_build;
using varlune::msg::build_entry;
using varlune::msg::dump_section;
using varlune::msg::replace_octets;

// Sizes both the stack buffer for an outgoing scoped PDU and the built-in buffer of scoped_buffer
// for an incoming one, and caps a whole message in the forward encoding.
constexpr size_t kScopedBufferSize = VARLUNE_SNMPV3_FORWARD_BUFFER_SIZE;
// The separate block of msgVersion and msgGlobalData starts at this size
// and grows when a field needs more.
constexpr size_t kGlobalDataBlock = 51;
// The forward encoder's constructed headers carry 16-bit lengths.
constexpr size_t kForwardMaxContent = 0xFFFF;
// complete_from_session lets a session of this model go without a securityName.
constexpr int32_t kSecModelTsm = 4;

const char *const kLevelNames[] = {"BAD_SEC_LEVEL", "noAuthNoPriv", "authNoPriv", "authPriv"};

// The level is the index into the table, from 1 for noAuthNoPriv to 3 for authPriv. Level 0 and
// anything outside the table share the first entry, so a corrupt level can still be logged.
const char *level_name(int32_t level) {
    return level >= 0 && level < int32_t(std::size(kLevelNames)) ? kLevelNames[level]
                                                                 : kLevelNames[0];
}

// snmpEngineID.0 of SNMP-FRAMEWORK-MIB, the one object an RFC 5343 probe
// may ask for.
const oid kSnmpEngineID0[] = {1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0};

// ---------------------------------------------------------------------------
// Building.

int refuse(varlune_session *session, int code) {
    session->s_snmp_errno = code;
    return -1;
}

// Privacy implies authentication, so authPriv sets both bits. The reportable bit depends on the
// command alone: an authPriv PDU with a reportable command gives 0x01 | 0x02 | 0x04 = 0x07. Any
// other level leaves both security bits clear.
u_char build_msg_flags(const varlune_pdu *pdu) {
    u_char flags = 0;
    if (pdu->securityLevel == SNMP_SEC_LEVEL_AUTHNOPRIV)
        flags = SNMP_MSG_FLAG_AUTH_BIT;
    else if (pdu->securityLevel == SNMP_SEC_LEVEL_AUTHPRIV)
        flags = SNMP_MSG_FLAG_AUTH_BIT | SNMP_MSG_FLAG_PRIV_BIT;
    if (varlune_command_is_reportable(pdu->command))
        flags |= SNMP_MSG_FLAG_RPRT_BIT;
    return flags;
}

// 0, or the library error code that refuses the command.
int check_command(varlune_pdu *pdu) {
    // The PDU tags are consecutive, from GET (0xA0) to REPORT (0xA8), so one range test covers
    // them. The SNMPv1 trap tag lies inside the range and needs its own refusal.
    if (pdu->command < SNMP_MSG_GET || pdu->command > SNMP_MSG_REPORT)
        return SNMPERR_UNKNOWN_PDU;
    if (pdu->command == SNMP_MSG_TRAP)
        return SNMPERR_V1_IN_V2;
    if (pdu->command == SNMP_MSG_GETBULK) {
        // GetBulk uses errindex for max-repetitions and errstat for non-repeaters. A -1 is thus an
        // error here, not an unset field, which is why this case returns before the defaults
        // below.
        if (pdu->errindex < 0)
            return SNMPERR_BAD_REPETITIONS;
        if (pdu->errstat < 0)
            return SNMPERR_BAD_REPEATERS;
        return SNMPERR_SUCCESS;
    }
    // These commands are never answered, so a PDU that expects a response is a mistake by the
    // caller.
    if ((pdu->command == SNMP_MSG_RESPONSE || pdu->command == SNMP_MSG_TRAP2 ||
         pdu->command == SNMP_MSG_REPORT) &&
        (pdu->flags & PDU_FLAG_EXPECT_RESPONSE) != 0)
        varlune_assert_failed("0 == (pdu->flags & 0x200)", __FILE__, __LINE__);
    if (pdu->errstat == -1)
        pdu->errstat = 0;
    if (pdu->errindex == -1)
        pdu->errindex = 0;
    return SNMPERR_SUCCESS;
}

// The copy is made before the old text is released. A failed allocation therefore leaves *dest and
// *dest_len as they were, and src may even point into the old text.
bool copy_text(char **dest, size_t *dest_len, const char *src, size_t len) {
    char *copy = varlune_strdup_and_null(reinterpret_cast<const u_char *>(src), len);
    if (copy == nullptr)
        return false;
    varlune_free(*dest);
    *dest = copy;
    *dest_len = len;
    return true;
}

// The session's own model wins, then the configured name looked up in the security model list. A
// missing or unknown name gives -1, and everything below 1 falls back to USM.
int32_t default_security_model(const varlune_session *session) {
    if (session->securityModel != SNMP_DEFAULT_SECMODEL)
        return session->securityModel;
    const char *name = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL);
    const int model = name != nullptr ? se_find_value_in_slist(VARLUNE_SECMOD_ENUM_LIST, name) : -1;
    return model < 1 ? SNMP_SEC_MODEL_USM : model;
}

// Fills what the PDU leaves open from the session; 0 or a library error code.
int complete_from_session(varlune_session *session, varlune_pdu *pdu) {
    // The security engine ID has to be settled first, because the context engine ID below may be
    // copied from it.
    if (pdu->securityEngineIDLen == 0 && session->securityEngineIDLen > 0 &&
        !replace_octets(&pdu->securityEngineID, &pdu->securityEngineIDLen,
                        session->securityEngineID, session->securityEngineIDLen))
        return SNMPERR_MALLOC;
    // The PDU's own value has priority, then the session's, then the PDU's security engine ID. If
    // all three are empty, the field stays empty and is encoded as a zero-length string; that is
    // no error.
    if (pdu->contextEngineIDLen == 0) {
        if (session->contextEngineIDLen > 0) {
            if (!replace_octets(&pdu->contextEngineID, &pdu->contextEngineIDLen,
                                session->contextEngineID, session->contextEngineIDLen))
                return SNMPERR_MALLOC;
        } else if (pdu->securityEngineIDLen > 0) {
            if (!replace_octets(&pdu->contextEngineID, &pdu->contextEngineIDLen,
                                pdu->securityEngineID, pdu->securityEngineIDLen))
                return SNMPERR_MALLOC;
        }
    }
    // Null and empty differ here: an empty contextName names the default context and is kept,
    // while a name that is null in both the PDU and the session is refused.
    if (pdu->contextName == nullptr) {
        if (session->contextName == nullptr)
            return SNMPERR_BAD_CONTEXT;
        if (!copy_text(&pdu->contextName, &pdu->contextNameLen, session->contextName,
                       session->contextNameLen))
            return SNMPERR_GENERR;
    }
    if (pdu->securityModel == SNMP_DEFAULT_SECMODEL)
        pdu->securityModel = default_security_model(session);
    // Only a null pointer together with length 0 counts as open. A PDU that carries a non-null
    // empty name keeps it and does not take the session's.
    if (pdu->securityName == nullptr && pdu->securityNameLen == 0) {
        // The exemption looks at the session's model, not at the one just chosen for the PDU.
        if (session->securityModel != kSecModelTsm && session->securityNameLen == 0)
            return SNMPERR_BAD_SEC_NAME;
        if (session->securityNameLen > 0) {
            if (!copy_text(&pdu->securityName, &pdu->securityNameLen, session->securityName,
                           session->securityNameLen))
                return SNMPERR_GENERR;
        } else {
            // TSM takes the name from the transport; both ends start empty.
            char *pdu_name = varlune_strdup("");
            char *session_name = varlune_strdup("");
            // Both strings are allocated before either structure is changed, so running out of
            // memory leaves the PDU and the session as they were. There are two of them because
            // each structure releases its own.
            if (pdu_name == nullptr || session_name == nullptr) {
                varlune_free(pdu_name);
                varlune_free(session_name);
                return SNMPERR_GENERR;
            }
            pdu->securityName = pdu_name;
            pdu->securityNameLen = 0;
            varlune_free(session->securityName);
            session->securityName = session_name;
            session->securityNameLen = 0;
        }
    }
    // Level 0 means "not chosen"; the real levels start at 1, so a request for noAuthNoPriv is not
    // mistaken for an open field.
    if (pdu->securityLevel == 0) {
        if (session->securityLevel == 0)
            return SNMPERR_BAD_SEC_LEVEL;
        pdu->securityLevel = session->securityLevel;
    }
    return SNMPERR_SUCCESS;
}

// The msgMaxSize we announce: what the session can receive, which the
// field's range caps.
int32_t announced_max_size(const varlune_session *session) {
    // The comparison is done in 64 bits before the narrowing. A session that can take 2^32 octets
    // announces 2^31 - 1 instead of a value that wrapped to 0.
    const uint64_t wanted = session->rcvMsgMaxSize;
    return wanted > VARLUNE_SNMPV3_MAX_MSG_MAX_SIZE ? VARLUNE_SNMPV3_MAX_MSG_MAX_SIZE
                                                    : static_cast<int32_t>(wanted);
}

// The header values in one place, so that the forward and reverse encoders put the same ones on
// the wire.
struct header_fields {
    int32_t version;
    int32_t msgid;
    int32_t max_size;
    u_char flags;
    int32_t model;
};

// Call it only after complete_from_session: the flags and the model come from the PDU, and both
// may still be open before that step.
header_fields header_of(const varlune_session *session, const varlune_pdu *pdu) {
    return {pdu->version, pdu->msgid, announced_max_size(session), build_msg_flags(pdu),
            pdu->securityModel};
}

// msgVersion and msgGlobalData, front to back. Returns the position after
// them or null.
u_char *build_header_forward(u_char *cp, size_t *room, const header_fields &h) {
    {
        dump_section s("send", "SNMP Version Number");
        cp = asn_build_int(cp, room, ASN_INTEGER, &h.version, sizeof h.version);
    }
    if (cp == nullptr)
        return nullptr;
    // Remembers where the header of msgGlobalData starts, so that its length can be written once
    // the fields are in place.
    u_char *const global = cp;
    dump_section g("send", "msgGlobalData");
    cp = asn_build_sequence(cp, room, ASN_SEQUENCE, 0);
    if (cp == nullptr)
        return nullptr;
    u_char *const content = cp;
    {
        dump_section s("send", "msgID");
        cp = asn_build_int(cp, room, ASN_INTEGER, &h.msgid, sizeof h.msgid);
    }
    // Each step runs only if the one before it succeeded, so a field that did not fit ends in the
    // single null check below.
    if (cp != nullptr) {
        dump_section s("send", "msgMaxSize");
        cp = asn_build_int(cp, room, ASN_INTEGER, &h.max_size, sizeof h.max_size);
    }
    if (cp != nullptr) {
        dump_section s("send", "msgFlags");
        cp = asn_build_string(cp, room, ASN_OCTET_STR, &h.flags, 1);
    }
    if (cp != nullptr) {
        dump_section s("send", "msgSecurityModel");
        cp = asn_build_int(cp, room, ASN_INTEGER, &h.model, sizeof h.model);
    }
    if (cp == nullptr)
        return nullptr;
    // Overwrites the placeholder header with the real length. With msgID 5 (3 octets), msgMaxSize
    // 65507 (5), one octet of flags (3) and model 3 (3), the content is 14 octets and the header
    // becomes 30 82 00 0E.
    size_t header_room = 4;
    if (asn_build_sequence(global, &header_room, ASN_SEQUENCE, size_t(cp - content)) == nullptr)
        return nullptr;
    return cp;
}

// The same, back to front in front of the last *offset octets; 1 or 0.
int build_header_reverse(u_char **pkt, size_t *pkt_len, size_t *offset, const header_fields &h) {
    // The fields are written last to first, model, flags, maximum size and msgID, so that they
    // read in the standard's order. msgVersion lies outside msgGlobalData and is added only after
    // the SEQUENCE is closed; otherwise it would be counted in its length.
    const size_t start = *offset;
    {
        dump_section g("send", "msgGlobalData");
        {
            dump_section s("send", "msgSecurityModel");
            if (asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &h.model, sizeof h.model) == 0)
                return 0;
        }
        {
            dump_section s("send", "msgFlags");
            if (asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_OCTET_STR, &h.flags, 1) == 0)
                return 0;
        }
        {
            dump_section s("send", "msgMaxSize");
            if (asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &h.max_size,
                               sizeof h.max_size) == 0)
                return 0;
        }
        {
            dump_section s("send", "msgID");
            if (asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &h.msgid, sizeof h.msgid) == 0)
                return 0;
        }
        if (asn_rbuild_sequence(pkt, pkt_len, offset, 1, ASN_SEQUENCE, *offset - start) == 0)
            return 0;
    }
    dump_section s("send", "SNMP Version Number");
    return asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, &h.version, sizeof h.version);
}

// The scoped PDU front to back into buffer; its length, or 0.
size_t build_scoped_pdu_forward(u_char *buffer, size_t size, varlune_pdu *pdu) {
    // Uses the same placeholder technique as the message header: a SEQUENCE of length 0 first,
    // then the content, then the true length. A return of 0 cannot be confused with a result,
    // since the header alone takes 4 octets.
    size_t room = size;
    dump_section scoped("send", "ScopedPdu");
    u_char *cp = asn_build_sequence(buffer, &room, ASN_SEQUENCE, 0);
    if (cp != nullptr) {
        dump_section s("send", "contextEngineID");
        cp = asn_build_string(cp, &room, ASN_OCTET_STR, pdu->contextEngineID,
                              pdu->contextEngineIDLen);
    }
    if (cp != nullptr) {
        dump_section s("send", "contextName");
        cp = asn_build_string(cp, &room, ASN_OCTET_STR,
                              reinterpret_cast<const u_char *>(pdu->contextName),
                              pdu->contextNameLen);
    }
    if (cp != nullptr)
        cp = snmp_pdu_build_forward(pdu, cp, &room);
    if (cp == nullptr)
        return 0;
    const size_t content = size_t(cp - buffer) - 4;
    size_t header_room = 4;
    if (content > kForwardMaxContent ||
        asn_build_sequence(buffer, &header_room, ASN_SEQUENCE, content) == nullptr)
        return 0;
    return size_t(cp - buffer);
}

// The scoped PDU back to front; 1 or 0.
int build_scoped_pdu_reverse(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_pdu *pdu) {
    // The PDU goes in first and contextEngineID last, since each element lands in front of the
    // previous one. The start offset is kept so that the SEQUENCE length counts only what this
    // function added.
    const size_t start = *offset;
    dump_section scoped("send", "ScopedPdu");
    if (snmp_pdu_realloc_rbuild(pkt, pkt_len, offset, pdu) == 0)
        return 0;
    {
        dump_section s("send", "contextName");
        if (asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_OCTET_STR,
                              reinterpret_cast<const u_char *>(pdu->contextName),
                              pdu->contextNameLen) == 0)
            return 0;
    }
    {
        dump_section s("send", "contextEngineID");
        if (asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_OCTET_STR, pdu->contextEngineID,
                              pdu->contextEngineIDLen) == 0)
            return 0;
    }
    return asn_rbuild_sequence(pkt, pkt_len, offset, 1, ASN_SEQUENCE, *offset - start);
}

// Collects what both encodings pass to the security model. The pointers are borrowed from the PDU
// and the session, so the result must not outlive them. The security state is passed by value,
// which is why the callers clear the PDU's own pointer after the model has run.
secmod_out_params out_params_of(varlune_session *session, varlune_pdu *pdu) {
    secmod_out_params p{};
    p.msgProcModel = pdu->msgProcessingModel;
    p.maxMsgSize = int32_t(kScopedBufferSize);
    p.secModel = pdu->securityModel;
    p.secEngineID = pdu->securityEngineID;
    p.secEngineIDLen = pdu->securityEngineIDLen;
    p.secName = reinterpret_cast<u_char *>(pdu->securityName);
    p.secNameLen = pdu->securityNameLen;
    p.secLevel = pdu->securityLevel;
    p.secStateRef = pdu->security_state;
    p.pdu = pdu;
    p.session = session;
    return p;
}

// The security model that secures pdu, when it has the generator that the
// chosen encoding needs; null, after the log says which is missing, when
// not.
sec_mod_definition *out_model(const varlune_pdu *pdu, bool reverse) {
    sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (model == nullptr) {
        snmp_log(LOG_ERR, "no such security service available: %d\n", int(pdu->securityModel));
        return nullptr;
    }
    if (reverse && model->out_msg_reverse == nullptr) {
        snmp_log(LOG_ERR, "security service %d doesn't support reverse encoding.\n",
                 int(pdu->securityModel));
        return nullptr;
    }
    if (!reverse && model->out_msg_forward == nullptr) {
        snmp_log(LOG_ERR, "security service %d doesn't support forward out encoding.\n",
                 int(pdu->securityModel));
        return nullptr;
    }
    return model;
}

// The header is written straight into the packet, the scoped PDU into a local buffer, and the
// security model then joins them. The local buffer is needed because the security parameters come
// between the two and their length is not known yet.
int build_forward(u_char **pkt, size_t *pkt_len, varlune_session *session, varlune_pdu *pdu) {
    u_char *const buffer = *pkt;
    if (buffer == nullptr)
        return -1;
    // The whole message takes at most this much in this encoding; a caller's
    // smaller buffer is smaller still.
    size_t capacity = *pkt_len < kScopedBufferSize ? *pkt_len : kScopedBufferSize;
    // room shrinks as fields are written, while capacity keeps the full size for the model, which
    // receives it as wholeMsgLen.
    size_t room = capacity;
    dump_section message("send", "SNMPv3 Message");
    u_char *cp = asn_build_sequence(buffer, &room, ASN_SEQUENCE, 0);
    if (cp != nullptr)
        cp = build_header_forward(cp, &room, header_of(session, pdu));
    if (cp == nullptr)
        return -1;
    // Provisional: the security model rewrites it over the whole message.
    size_t header_room = 4;
    if (asn_build_sequence(buffer, &header_room, ASN_SEQUENCE, size_t(cp - buffer) - 4) == nullptr)
        return -1;
    // Covers the outer header, msgVersion and msgGlobalData; the security parameters start right
    // behind these octets.
    const size_t global_len = size_t(cp - buffer);

    u_char scoped[kScopedBufferSize];
    const size_t scoped_len = build_scoped_pdu_forward(scoped, sizeof scoped, pdu);
    if (scoped_len == 0)
        return -1;

    // A return from here leaves the security state in the PDU; snmpv3_build releases it
    // afterwards.
    sec_mod_definition *model = out_model(pdu, false);
    if (model == nullptr)
        return -1;
    secmod_out_params p = out_params_of(session, pdu);
    // The model gets a pointer to this copy of the remaining room, counted from cp, where the
    // parameters begin.
    size_t params_room = room;
    u_char *whole = nullptr;
    p.globalData = buffer;
    p.globalDataLen = global_len;
    p.scopedPdu = scoped;
    p.scopedPduLen = scoped_len;
    p.secParams = cp;
    p.secParamsLen = &params_room;
    p.wholeMsg = &whole;
    p.wholeMsgLen = &capacity;
    int result = 0;
    {
        dump_section s("send", "SM msgSecurityParameters");
        result = model->out_msg_forward(&p);
    }
    // The out operation has used up the state whether it succeeded or failed. Without this line
    // release_unused_state would free it a second time.
    pdu->security_state = nullptr;
    std::memset(scoped, 0, scoped_len);
    // The model reports the final length through wholeMsgLen, which points at capacity. After a
    // failure the caller's *pkt_len keeps its old value.
    if (result == SNMPERR_SUCCESS)
        *pkt_len = capacity;
    return result;
}

// Here the scoped PDU is written first, at the end of the packet, and the header goes into a block
// of its own. The security parameters belong between them, so the model adds those in front of the
// scoped PDU and then the header.
int build_reverse(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_session *session,
                  varlune_pdu *pdu) {
    if (offset == nullptr || *pkt == nullptr)
        return -1;
    dump_section message("send", "SNMPv3 Message");
    if (build_scoped_pdu_reverse(pkt, pkt_len, offset, pdu) == 0)
        return -1;

    size_t block_len = kGlobalDataBlock;
    size_t block_used = 0;
    auto *block = static_cast<u_char *>(varlune_malloc(block_len));
    if (block == nullptr)
        return -1;
    // Holds the address of the pointer, not its value: building the header may move the block when
    // it grows, and a saved value would then free the wrong memory. It also covers the early
    // returns below.
    struct block_guard {
        u_char **p;
        ~block_guard() { varlune_free(*p); }
    } guard{&block};
    if (build_header_reverse(&block, &block_len, &block_used, header_of(session, pdu)) == 0)
        return -1;

    sec_mod_definition *model = out_model(pdu, true);
    if (model == nullptr)
        return -1;
    secmod_out_params p = out_params_of(session, pdu);
    // Reverse encoding fills a block from its end, so the data starts at the unused remainder.
    // With a block of 51 octets and 20 used, that is offset 31.
    p.globalData = block + block_len - block_used;
    p.globalDataLen = block_used;
    // Worked out only now, because encoding the scoped PDU may have replaced *pkt and changed
    // *pkt_len. The length is everything written at the end of the packet so far.
    p.scopedPdu = *pkt + *pkt_len - *offset;
    p.scopedPduLen = *offset;
    p.wholeMsg = pkt;
    p.wholeMsgLen = pkt_len;
    p.wholeMsgOffset = offset;
    dump_section s("send", "SM msgSecurityParameters");
    const int result = model->out_msg_reverse(&p);
    pdu->security_state = nullptr;
    return result;
}

// A build that never reached the security model still uses up the PDU's
// security state, as the out operations do on every path: the caller
// treats it as gone either way.
void release_unused_state(varlune_pdu *pdu) {
    // Does nothing once the security model has run, since both builders set the pointer to null.
    // If no model is found, or it has no release function, the state stays in the PDU.
    if (pdu->security_state == nullptr)
        return;
    sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (model != nullptr && model->state_ref_free != nullptr) {
        model->state_ref_free(pdu->security_state);
        pdu->security_state = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Parsing.

int parse_error(const char *detail) {
    // Null means that there is no better text to give, so a detail already set by a lower-level
    // parser is kept.
    if (detail != nullptr)
        snmp_set_detail(detail);
    snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
    return SNMPERR_ASN_PARSE_ERR;
}

// An INTEGER of up to 8 content octets, so that values past 32 bits are
// seen as out of range instead of wrapping. Null on a malformed element.
u_char *parse_wide_int(u_char *data, size_t *remaining, int64_t *value) {
    u_char type = 0;
    size_t len = *remaining;
    // After this call len is the length of the content and p points at it. An INTEGER needs at
    // least one content octet, and more than 8 would not fit the result.
    u_char *p = asn_parse_header(data, &len, &type);
    if (p == nullptr || type != ASN_INTEGER || len < 1 || len > sizeof(int64_t))
        return nullptr;
    // Starts with all ones for a negative number, so that the sign survives the shifts: the single
    // octet FF becomes -1. The octets 00 80 00 00 00 become 2147483648, which the callers can then
    // reject as above 2^31 - 1.
    uint64_t v = (p[0] & 0x80) != 0 ? ~uint64_t(0) : 0;
    for (size_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    *value = static_cast<int64_t>(v);
    VARLUNE_DUMP_VALUE("recv", "  Integer:\t%" PRId64 " (0x%.2" PRIX64 ")\n", *value, v);
    // Takes off the header as well as the content, so that *remaining matches the position
    // returned.
    u_char *const end = p + len;
    *remaining -= size_t(end - data);
    return end;
}

// Reads the scoped PDU (contextEngineID, contextName, the PDU's tag) into
// the PDU; the position of the PDU element, or null with a detail text.
u_char *parse_scoped_pdu(varlune_pdu *pdu, u_char *data, size_t *length) {
    // Cleared first so that a failed parse leaves 0 here and not the command of an earlier use.
    // The real value is set at the very end, from the tag of the PDU element.
    pdu->command = 0;
    dump_section scoped("recv", "ScopedPDU");
    u_char type = 0;
    size_t total = *length;
    u_char *cp = nullptr;
    {
        dump_section s("recv", "plaintext scopedPDU");
        cp = asn_parse_expected_header(data, &total, &type, ASN_SEQUENCE, "plaintext scopedPDU");
    }
    if (cp == nullptr)
        return nullptr;
    *length -= size_t(cp - data);
    {
        dump_section s("recv", "contextEngineID");
        // contextEngineID must already point to a block of this size; give_receive_blocks provides
        // it. The value is the capacity going in and the actual length coming out.
        size_t id_len = VARLUNE_SNMPV3_CONTEXT_ENGINEID_MAX;
        cp = asn_parse_string(cp, length, &type, pdu->contextEngineID, &id_len);
        if (cp == nullptr) {
            snmp_set_detail("error parsing contextEngineID from scopedPdu");
            return nullptr;
        }
        pdu->contextEngineIDLen = id_len;
    }
    u_char name[VARLUNE_SNMPV3_CONTEXT_NAME_MAX];
    size_t name_len = sizeof name;
    {
        dump_section s("recv", "contextName");
        cp = asn_parse_string(cp, length, &type, name, &name_len);
    }
    if (cp == nullptr) {
        snmp_set_detail("error parsing contextName from scopedPdu");
        return nullptr;
    }
    // The local array has no terminator, so the copy adds one. It is made before the old
    // contextName is released, which leaves that name in place if memory runs out.
    char *copy = varlune_strdup_and_null(name, name_len);
    if (copy == nullptr) {
        snmp_set_detail("error copying contextName from scopedPdu");
        return nullptr;
    }
    varlune_free(pdu->contextName);
    pdu->contextName = copy;
    pdu->contextNameLen = name_len;

    // Only a look ahead: the header is read with a copy of the length, and cp is returned unmoved,
    // because the PDU decoder reads the same header again.
    size_t peek_len = *length;
    if (asn_parse_header(cp, &peek_len, &type) == nullptr)
        return nullptr;
    pdu->command = type;
    return cp;
}

// Fresh zeroed blocks for what in_msg and the scoped PDU fill.
bool give_receive_blocks(varlune_pdu *pdu) {
    // All three blocks are allocated before any old one is released, so a failure leaves the PDU
    // with the buffers it had.
    auto *context = static_cast<u_char *>(varlune_calloc(1, VARLUNE_SNMPV3_CONTEXT_ENGINEID_MAX));
    auto *engine = static_cast<u_char *>(varlune_calloc(1, VARLUNE_SECMOD_IN_ENGINEID_SIZE));
    // One octet past the capacity keeps a full-length name terminated.
    auto *name = static_cast<char *>(varlune_calloc(1, VARLUNE_SECMOD_IN_SECNAME_SIZE + 1));
    if (context == nullptr || engine == nullptr || name == nullptr) {
        varlune_free(context);
        varlune_free(engine);
        varlune_free(name);
        return false;
    }
    varlune_free(pdu->contextEngineID);
    varlune_free(pdu->securityEngineID);
    varlune_free(pdu->securityName);
    pdu->contextEngineID = context;
    // The lengths start as capacities. The security model gets the addresses of the engine ID and
    // name lengths, and the parser of the scoped PDU sets the context one.
    pdu->contextEngineIDLen = VARLUNE_SNMPV3_CONTEXT_ENGINEID_MAX;
    pdu->securityEngineID = engine;
    pdu->securityEngineIDLen = VARLUNE_SECMOD_IN_ENGINEID_SIZE;
    pdu->securityName = name;
    pdu->securityNameLen = VARLUNE_SECMOD_IN_SECNAME_SIZE;
    return true;
}

// The plaintext buffer handed to in_msg: on the stack, or on the heap for
// an encrypted message that may decrypt to more than it.
class scoped_buffer {
  public:
    // The buffer starts zeroed in both cases. If the security model fails before it writes
    // anything, the first octet is 0 and not a SEQUENCE tag, so the later attempt to read a scoped
    // PDU stops at once. The message length is enough for the heap block because the encrypted
    // data is itself part of the message.
    scoped_buffer(int32_t level, size_t message_len) {
        if (level == SNMP_SEC_LEVEL_AUTHPRIV && message_len > kScopedBufferSize) {
            heap_ = static_cast<u_char *>(varlune_calloc(1, message_len));
            capacity_ = heap_ != nullptr ? message_len : 0;
        } else {
            std::memset(local_, 0, sizeof local_);
        }
    }
    ~scoped_buffer() { varlune_free(heap_); }
    // A copy would hold the same heap block and free it twice.
    scoped_buffer(const scoped_buffer &) = delete;
    scoped_buffer &operator=(const scoped_buffer &) = delete;
    // The capacity is 0 only after a failed heap allocation, so no separate flag is needed.
    bool ok() const { return capacity_ > 0; }
    u_char *data() { return heap_ != nullptr ? heap_ : local_; }
    size_t capacity() const { return capacity_; }

  private:
    u_char local_[kScopedBufferSize];
    u_char *heap_ = nullptr;
    size_t capacity_ = kScopedBufferSize;
};

// Works in three stages: it reads the clear header, lets the security model check the message and
// deliver the scoped PDU, then decodes that PDU. The fields are stored in the PDU as they are
// read, so it is partly filled after an error. The security state is not released here;
// varlune_snmpv3_after_parse does that on failure.
int parse_v3(varlune_pdu *pdu, u_char *data, size_t *length, varlune_session *session) {
    u_char *const whole = data;
    const size_t whole_len = *length;
    dump_section message("recv", "SNMPv3 Message");

    u_char type = 0;
    size_t remaining = whole_len;
    u_char *cp = asn_parse_expected_header(data, &remaining, &type, ASN_SEQUENCE, "message");
    if (cp == nullptr)
        return parse_error(nullptr);
    {
        dump_section s("recv", "SNMP Version Number");
        cp = asn_parse_int(cp, &remaining, &type, &pdu->version, sizeof pdu->version);
    }
    if (cp == nullptr)
        return parse_error("bad parse of version");

    // Open from msgGlobalData's header to msgSecurityModel.
    std::optional<dump_section> global;
    global.emplace("recv", "msgGlobalData");
    size_t global_len = remaining;
    u_char *fields =
        asn_parse_expected_header(cp, &global_len, &type, ASN_SEQUENCE, "msgGlobalData");
    if (fields == nullptr)
        return parse_error(nullptr);
    // Only the header of msgGlobalData is taken off here; each field below takes off its own
    // octets.
    remaining -= size_t(fields - cp);
    cp = fields;

    int64_t msgid = 0;
    {
        dump_section s("recv", "msgID");
        cp = parse_wide_int(cp, &remaining, &msgid);
    }
    if (cp == nullptr)
        return parse_error("error parsing msgID");
    // The range test is done on the 64-bit value. 2147483648 is refused here, where a 32-bit read
    // would have turned it into a negative number.
    if (msgid < 0 || msgid > VARLUNE_SNMPV3_MSGID_MAX) {
        const bool below = msgid < 0;
        snmp_log(LOG_ERR, "Received bad msgID (%" PRId64 " %s %s).\n", msgid, below ? "<" : ">",
                 below ? "0" : "2^31 - 1");
        return parse_error(nullptr);
    }
    // Stored as soon as it is known to be valid, so that it is available to the error handling if
    // a later step fails.
    pdu->msgid = static_cast<int32_t>(msgid);

    int64_t max_size = 0;
    {
        dump_section s("recv", "msgMaxSize");
        cp = parse_wide_int(cp, &remaining, &max_size);
    }
    if (cp == nullptr)
        return parse_error("error parsing msgMaxSize");
    if (max_size < VARLUNE_SNMPV3_MIN_MSG_MAX_SIZE) {
        snmp_log(LOG_ERR, "Received bad msgMaxSize (%" PRId64 " < 484).\n", max_size);
        return parse_error(nullptr);
    }
    if (max_size > VARLUNE_SNMPV3_MAX_MSG_MAX_SIZE) {
        snmp_log(LOG_ERR, "Received bad msgMaxSize (%" PRId64 " > 2^31 - 1).\n", max_size);
        return parse_error(nullptr);
    }
    VARLUNE_DEBUGMSGTL("snmpv3_parse", "msgMaxSize %" PRId64 " received\n", max_size);

    u_char flags[1] = {0};
    // msgFlags is exactly one octet, so an empty string is refused as well as a wrong type.
    size_t flags_len = sizeof flags;
    {
        dump_section s("recv", "msgFlags");
        cp = asn_parse_string(cp, &remaining, &type, flags, &flags_len);
    }
    if (cp == nullptr || type != ASN_OCTET_STR || flags_len != 1)
        return parse_error("error parsing msgFlags");
    const u_char msg_flags = flags[0];
    // Set or cleared explicitly, because the PDU may bring a flag from before the parse.
    if ((msg_flags & SNMP_MSG_FLAG_RPRT_BIT) != 0)
        pdu->flags |= PDU_FLAG_REPORTABLE;
    else
        pdu->flags &= ~PDU_FLAG_REPORTABLE;

    int64_t model_number = 0;
    {
        dump_section s("recv", "msgSecurityModel");
        cp = parse_wide_int(cp, &remaining, &model_number);
    }
    // The upper limit makes the conversions to int32_t below exact. Model 0 is refused along with
    // the negative numbers.
    if (cp == nullptr || model_number < 1 || model_number > INT32_MAX)
        return parse_error("error parsing msgSecurityModel");
    sec_mod_definition *model = find_sec_mod(static_cast<int32_t>(model_number));
    if (model == nullptr) {
        snmp_log(LOG_WARNING, "unknown security model: %" PRId64 "\n", model_number);
        snmp_increment_statistic(STAT_SNMPUNKNOWNSECURITYMODELS);
        return SNMPERR_UNKNOWN_SEC_MODEL;
    }
    // Written only after the model was found, so an unknown number is never stored in the PDU.
    pdu->securityModel = static_cast<int32_t>(model_number);
    global.reset();

    // Privacy without authentication, flags 0x02 for example, is no valid security level. It gets
    // a counter and an error of its own and is not counted as a parse error.
    if ((msg_flags & SNMP_MSG_FLAG_PRIV_BIT) != 0 && (msg_flags & SNMP_MSG_FLAG_AUTH_BIT) == 0) {
        snmp_set_detail("invalid message, illegal msgFlags");
        snmp_increment_statistic(STAT_SNMPINVALIDMSGS);
        return SNMPERR_INVALID_MSG;
    }
    if ((msg_flags & SNMP_MSG_FLAG_AUTH_BIT) == 0)
        pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    else if ((msg_flags & SNMP_MSG_FLAG_PRIV_BIT) == 0)
        pdu->securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV;
    else
        pdu->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;

    // Comes after the level is known, because the size of the plaintext buffer depends on it, and
    // before in_msg, which writes into these blocks.
    if (!give_receive_blocks(pdu))
        return SNMPERR_MALLOC;
    scoped_buffer plain(pdu->securityLevel, whole_len);
    if (!plain.ok())
        return SNMPERR_MALLOC;
    if (model->in_msg == nullptr) {
        snmp_log(LOG_WARNING, "security service %" PRId64 " can't decode packets\n", model_number);
        return SNMPERR_GENERR;
    }
    // The model receives the address of this pointer and may change it, which is why it is tested
    // for null after the call. It can point into plain, so the scoped PDU has to be decoded before
    // this function returns.
    u_char *scoped = plain.data();
    size_t scoped_len = plain.capacity();
    size_t response_room = 0;
    secmod_in_params p{};
    p.msgProcModel = pdu->msgProcessingModel;
    p.maxMsgSize = static_cast<size_t>(max_size);
    // cp now stands right behind msgGlobalData, at msgSecurityParameters. The model gets the
    // entire message too, since a digest covers all of it.
    p.secParams = cp;
    p.secModel = pdu->securityModel;
    p.secLevel = pdu->securityLevel;
    p.wholeMsg = whole;
    p.wholeMsgLen = whole_len;
    p.secEngineID = pdu->securityEngineID;
    p.secEngineIDLen = &pdu->securityEngineIDLen;
    p.secName = reinterpret_cast<u_char *>(pdu->securityName);
    p.secNameLen = &pdu->securityNameLen;
    p.scopedPdu = &scoped;
    p.scopedPduLen = &scoped_len;
    p.maxSizeResponse = &response_room;
    p.secStateRef = &pdu->security_state;
    p.session = session;
    p.pdu = pdu;
    p.msgFlags = msg_flags;
    int result = 0;
    {
        dump_section s("recv", "SM msgSecurityParameters");
        result = model->in_msg(&p);
    }
    if (result != SNMPERR_SUCCESS) {
        // The PDU's command and identifiers decide whether the failure is
        // answered with a REPORT, so read them when the model got that far.
        if (scoped != nullptr) {
            size_t left = scoped_len;
            u_char *pdu_data = parse_scoped_pdu(pdu, scoped, &left);
            // The decode result is dropped on purpose: the caller needs to see the error of the
            // security model, not a follow-up one.
            if (pdu_data != nullptr)
                (void)snmp_pdu_decode(pdu, pdu_data, &left);
        }
        return result;
    }
    size_t left = scoped_len;
    u_char *pdu_data = scoped != nullptr ? parse_scoped_pdu(pdu, scoped, &left) : nullptr;
    if (pdu_data == nullptr)
        return parse_error(nullptr);
    if (varlune::msg::decode_message_pdu(pdu, pdu_data, &left) < 0) {
        snmp_set_detail("error parsing PDU");
        return SNMPERR_ASN_PARSE_ERR;
    }
    return SNMPERR_SUCCESS;
}

// ---------------------------------------------------------------------------
// After the parse.

bool is_context_probe(const varlune_pdu *pdu) {
    // A probe is recognised by its reserved contextEngineID alone; whether it asks for the right
    // object is checked later. RESPONSE is left out so that an answer to a probe is not itself
    // taken for one.
    return !varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISCOVERY) &&
           pdu->command != SNMP_MSG_RESPONSE && pdu->contextEngineID != nullptr &&
           pdu->contextEngineIDLen == VARLUNE_SNMPV3_PROBE_CONTEXT_ENGINEID_LEN &&
           std::memcmp(pdu->contextEngineID, VARLUNE_SNMPV3_PROBE_CONTEXT_ENGINEID,
                       VARLUNE_SNMPV3_PROBE_CONTEXT_ENGINEID_LEN) == 0;
}

bool probe_well_formed(const varlune_pdu *pdu) {
    const varlune_varbind *var = pdu->variables;
    // Exactly one variable is allowed: an empty list and a second entry are both refused.
    if (var == nullptr || var->next != nullptr)
        return false;
    const int order =
        snmp_oid_compare(var->name, var->name_length, kSnmpEngineID0, std::size(kSnmpEngineID0));
    // GET has to name snmpEngineID.0 itself. GETNEXT has to name something that sorts before it,
    // such as the same object without the final 0; from snmpEngineID.0 itself the next object
    // would be a later one.
    return (pdu->command == SNMP_MSG_GET && order == 0) ||
           (pdu->command == SNMP_MSG_GETNEXT && order < 0);
}

// The RESPONSE to a probe carries the local engine ID. The copy never
// shares the request's security state: the receive path still releases the
// request's, and the answer is built from the user and level it names.
void answer_context_probe(snmp_sess_handle *handle, varlune_session *session, varlune_pdu *pdu) {
    if (!probe_well_formed(pdu)) {
        snmp_log(LOG_WARNING, "received an odd context engineID probe\n");
        return;
    }
    // Without a session handle there is no transport to answer on.
    if (handle == nullptr) {
        VARLUNE_DEBUGMSGTL("snmpv3_contextid", "no session to answer the probe on\n");
        return;
    }
    // The clone brings along the identifiers, user and level of the request; the variables, the
    // command and the error fields are then replaced.
    varlune_pdu *answer = snmp_clone_pdu(pdu);
    if (answer == nullptr)
        return;
    snmp_free_varbind(answer->variables);
    answer->variables = nullptr;
    answer->command = SNMP_MSG_RESPONSE;
    answer->errstat = 0;
    answer->errindex = 0;

    u_char engine_id[256];
    const size_t engine_id_len = snmpv3_get_engineID(engine_id, sizeof engine_id);
    if (engine_id_len == 0) {
        snmp_log(LOG_ERR, "failed to get our own engineID!\n");
        snmp_free_pdu(answer);
        return;
    }
    if (snmp_pdu_add_variable(answer, kSnmpEngineID0, std::size(kSnmpEngineID0), ASN_OCTET_STR,
                              engine_id, engine_id_len) == nullptr) {
        snmp_free_pdu(answer);
        return;
    }
    // Read before the send, because a successful send takes the answer over and it must not be
    // touched after that.
    const int32_t reqid = answer->reqid;
    // A non-zero result means that the answer now belongs to the session. On 0 it is still ours,
    // so its state and the PDU are released here, whether or not it went out.
    if (snmp_sess_send(handle, answer) == 0) {
        // A request id of 0 is sent without being taken over: 0 is then no
        // failure.
        const varlune_session *sender = handle->session != nullptr ? handle->session : session;
        const bool sent = reqid == 0 && sender->s_snmp_errno == SNMPERR_SUCCESS;
        release_unused_state(answer);
        snmp_free_pdu(answer);
        if (!sent)
            snmp_log(LOG_ERR, "sending a response to the context engineID probe failed\n");
    }
}

// usmStatsWrongDigests.0, the counter a wrong-digest REPORT carries.
const oid kWrongDigests0[] = {1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0};

// Two empty strings are equal without looking at the pointers, which may be null in that case.
bool same_octets(const u_char *a, size_t a_len, const u_char *b, size_t b_len) {
    return a_len == b_len && (a_len == 0 || std::memcmp(a, b, a_len) == 0);
}

// The REPORT that tells a request's callback its answer could not be
// verified: built here from the request alone.
varlune_pdu *wrong_digest_notice(const snmp_request_record *request) {
    // The request must have a PDU, which the caller checks first. The result belongs to the
    // caller, who frees it.
    varlune_pdu *notice = snmp_pdu_create(SNMP_MSG_REPORT);
    if (notice == nullptr)
        return nullptr;
    notice->version = SNMP_VERSION_3;
    // Both identifiers come from the request record, so the callback sees those of its own request
    // and nothing copied from the received message.
    notice->reqid = request->request_id;
    notice->msgid = request->message_id;
    notice->securityModel = request->pdu->securityModel;
    notice->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    notice->flags |= PDU_FLAG_RESPONSE;
    const uint32_t count = snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS);
    if (snmp_pdu_add_variable(notice, kWrongDigests0, std::size(kWrongDigests0), ASN_COUNTER,
                              &count, sizeof count) == nullptr) {
        snmp_free_pdu(notice);
        return nullptr;
    }
    return notice;
}

} // namespace

namespace varlune::v3 {

// Looks up the request that the REPORT refers to, checks that the two belong together, and tells
// the request's callback with a notice of its own. The request is removed only if the callback
// accepts. False means that the request, if there is one, is still waiting.
bool end_request_for_unverified_report(snmp_sess_handle *handle, const varlune_pdu *report) {
    if (handle == nullptr || handle->internals == nullptr || report == nullptr ||
        report->version != SNMP_VERSION_3 || report->command != SNMP_MSG_REPORT)
        return false;
    snmp_session_internals *internals = handle->internals;
    snmp_request_record *request = internals->requests;
    // The message ID is the link between a REPORT and its request; the first match in the list is
    // taken.
    while (request != nullptr && request->message_id != report->msgid)
        request = request->next;
    if (request == nullptr)
        return false;
    const varlune_pdu *sent = request->pdu;
    // A matching message ID is not enough: the REPORT must also come from the peer of the request
    // and name the same engine. The engine is not compared when the request went out without an
    // engine ID, because there is nothing to compare with.
    if (sent == nullptr || sent->version != SNMP_VERSION_3 ||
        !engine::from_request_peer(handle, request, report->transport_data,
                                   report->transport_data_length) ||
        (sent->securityEngineIDLen != 0 &&
         !same_octets(report->securityEngineID, report->securityEngineIDLen, sent->securityEngineID,
                      sent->securityEngineIDLen)))
        return false;

    varlune_pdu *notice = wrong_digest_notice(request);
    if (notice == nullptr)
        return false;
    varlune_session *session = handle->session;
    void *magic = nullptr;
    const snmp_callback callback = engine::request_callback(request, session, &magic);
    // A request without a callback counts as accepted. Otherwise only the return value 1 does; any
    // other leaves the request in the list.
    const bool taken =
        callback == nullptr || callback(VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE, session,
                                        request->request_id, notice, magic) == 1;
    snmp_free_pdu(notice);
    if (!taken)
        return false;
    // The callback has run in the meantime and may have changed the list, so the request is
    // released only if it could still be unlinked.
    if (engine::unlink_request(internals, request)) {
        request->next = nullptr;
        engine::free_request(request);
    }
    return true;
}

} // namespace varlune::v3

extern "C" {

int snmpv3_build(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_session *session,
                 varlune_pdu *pdu) noexcept {
    if (begin_build(session, pkt, pkt_len, pdu) != build_entry::ready)
        return -1;
    // The command is checked before the fields are filled, and both come before encoding. A
    // refusal still releases the security state, so the caller can treat it as gone after every
    // result from here on.
    int code = check_command(pdu);
    if (code == SNMPERR_SUCCESS)
        code = complete_from_session(session, pdu);
    if (code != SNMPERR_SUCCESS) {
        release_unused_state(pdu);
        return refuse(session, code);
    }
    const char *name = session->securityName != nullptr ? session->securityName
                       : pdu->securityName != nullptr   ? pdu->securityName
                                                        : "ERROR: undefined";
    VARLUNE_DEBUGMSGTL("snmp_build", "Building SNMPv3 message (secName:\"%s\", secLevel:%s)...\n",
                       name, level_name(pdu->securityLevel));

    const int result = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE)
                           ? build_reverse(pkt, pkt_len, offset, session, pdu)
                           : build_forward(pkt, pkt_len, session, pdu);
    // Covers the failures before the security model was called. After the model has run, the
    // pointer is already null.
    release_unused_state(pdu);
    // A plain -1 carries no reason, so the session's error code stays as it is and snmp_build can
    // fill in a general one. Other results, success included, are library codes and are stored.
    if (result != -1)
        session->s_snmp_errno = result;
    return result;
}

int snmpv3_parse(varlune_pdu *pdu, u_char *data, size_t *length,
                 varlune_session *session) noexcept {
    // A missing argument is reported and counted like a malformed message, without touching the
    // session.
    if (pdu == nullptr || data == nullptr || length == nullptr)
        return parse_error(nullptr);
    return parse_v3(pdu, data, length, session);
}

// On failure it has a REPORT sent where the model offers one, then releases the security state. On
// success the state is kept in the PDU, because the reply needs it. Only a success can go on to be
// treated as a probe.
int varlune_snmpv3_after_parse(snmp_sess_handle *handle, varlune_session *session, varlune_pdu *pdu,
                               int result) noexcept {
    if (session == nullptr || pdu == nullptr)
        return result;
    VARLUNE_DEBUGMSGTL("snmp_parse", "Parsed SNMPv3 message (secName:%s, secLevel:%s): %s\n",
                       pdu->securityName != nullptr ? pdu->securityName : "",
                       level_name(pdu->securityLevel), snmp_api_errstring(result));
    if (result != SNMPERR_SUCCESS) {
        sec_mod_definition *model = find_sec_mod(pdu->securityModel);
        // Without a handle nothing can be sent, so the error is only recorded in the session.
        if (handle == nullptr)
            session->s_snmp_errno = result;
        else if (model != nullptr && model->report_error != nullptr)
            model->report_error(handle, handle->transport, session, result, pdu);
        // report_error may have released and cleared the state already:
        // look at the PDU again, never at a copy taken before the call.
        model = find_sec_mod(pdu->securityModel);
        if (pdu->security_state != nullptr && model != nullptr &&
            model->state_ref_free != nullptr) {
            model->state_ref_free(pdu->security_state);
            pdu->security_state = nullptr;
        }
    }
    // A probe is answered only once its message passed every check: the
    // answer goes out signed for the user the probe names, around the
    // sender's identifiers, and must not be had for an unproven message.
    // One that failed got its REPORT above, and nothing else.
    if (result == SNMPERR_SUCCESS && is_context_probe(pdu)) {
        // The non-zero result tells the caller that the message has been dealt with here and is
        // not to be handled as an ordinary request. It stays the same even if the answer could not
        // be sent.
        result = SNMPERR_JUST_A_CONTEXT_PROBE;
        VARLUNE_DEBUGMSGTL("snmpv3_contextid", "starting context ID discovery\n");
        answer_context_probe(handle, session, pdu);
    }
    return result;
}

} // extern "C"
