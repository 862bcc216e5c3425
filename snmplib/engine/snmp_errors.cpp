// Process-wide services of the message engine: the identifier generators,
// the statistics counters, the library error texts with their pending
// detail, and the texts of SNMP error-status values.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "security/crypto_internal.h"
#include "engine/session_handle.h"
#include "engine/snmp_ids.h"

extern "C" {
int32_t snmp_errno = 0;
}

namespace {

// ---- identifiers -------------------------------------------------------

struct id_counter {
    // The last number used, before masking. The mask is applied only to what next_identifier
    // returns.
    uint32_t value;
    int resource; // resource lock of the counter
};

// Indexed by the VARLUNE_ID_ constants, so the rows must stay in their order. A row moved without
// its constant would give one kind of identifier the counter and lock of another.
std::array<id_counter, 4> id_counters = {{
    {0, VARLUNE_MT_LIB_REQUESTID},
    {0, VARLUNE_MT_LIB_MESSAGEID},
    {0, VARLUNE_MT_LIB_SESSIONID},
    {0, VARLUNE_MT_LIB_TRANSID},
}};

// Both masks leave the top bit of their width clear, so an identifier is never negative as a
// signed number. The largest are 32767 and 2147483647.
constexpr uint32_t id_mask_16bit = 0x7fff;
constexpr uint32_t id_mask_32bit = 0x7fffffff;
// What a counter restarts at when it comes out 0: 1 is left to the seeds.
constexpr uint32_t id_restart = 2;

// Steps the counter under its own lock and returns the masked value, which is never 0. With 16-bit
// identifiers, a counter of 0x12345 becomes 0x12346 and the caller gets 0x2346, or 9030.
int32_t next_identifier(id_counter &counter) {
    // Held until the new value is stored, so two threads cannot draw the same step. There is no
    // return between here and the unlock, and an added one would leave the counter locked.
    snmp_res_lock(VARLUNE_MT_LIBRARY_ID, counter.resource);
    uint32_t next = counter.value + 1;
    // Unsigned addition wraps, so 0xffffffff plus 1 arrives here as 0.
    if (next == 0)
        next = id_restart;
    counter.value = next;
    // The option is read on every call; the counter itself stays unmasked.
    uint32_t mask = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_16BIT_IDS)
                        ? id_mask_16bit
                        : id_mask_32bit;
    uint32_t result = next & mask;
    // The masked part can be 0 while the counter is not: 0x7fff steps to 0x8000, which the 16-bit
    // mask turns into 0. The counter is set back as well, so the next call gives 3 and does not
    // carry on from 0x8000.
    if (result == 0) {
        result = id_restart;
        counter.value = id_restart;
    }
    snmp_res_unlock(VARLUNE_MT_LIBRARY_ID, counter.resource);
    return static_cast<int32_t>(result);
}

// ---- statistics --------------------------------------------------------

std::array<uint32_t, VARLUNE_MAX_STATS> statistics{};

// Must pass before the number is used as an index, since the statistic calls take it straight from
// their callers. Negative numbers are refused as well.
bool valid_statistic(int32_t which) {
    return which >= 0 && which < VARLUNE_MAX_STATS;
}

// ---- error texts -------------------------------------------------------

// Indexed by the negated library error code; code 0 has the empty text.
constexpr std::array<std::string_view, -SNMPERR_MAX + 1> api_messages = {
    "",
    "Generic error",
    "Invalid local port",
    "Unknown host",
    "Unknown session",
    "Too long",
    "No socket",
    "Cannot send V2 PDU on V1 session",
    "Cannot send V1 PDU on V2 session",
    "Bad value for non-repeaters",
    "Bad value for max-repetitions",
    "Error building ASN.1 representation",
    "Failure in sendto",
    "Bad parse of ASN.1 type",
    "Bad version specified",
    "Bad source party specified",
    "Bad destination party specified",
    "Bad context specified",
    "Bad community specified",
    "Cannot send noAuth/Priv",
    "Bad ACL definition",
    "Bad Party definition",
    "Session abort failure",
    "Unknown PDU type",
    "Timeout",
    "Failure in recvfrom",
    "Unable to determine contextEngineID",
    "No securityName specified",
    "Unable to determine securityLevel",
    "ASN.1 parse error in message",
    "Unknown security model in message",
    "Invalid message (e.g. msgFlags)",
    "Unknown engine ID",
    "Unknown user name",
    "Unsupported security level",
    "Authentication failure (incorrect password, community or key)",
    "Not in time window",
    "Decryption error",
    "SCAPI general failure",
    "SCAPI sub-system not configured",
    "Key tools not available",
    "Unknown Report message",
    "USM generic error",
    "USM unknown security name (no such user exists)",
    "USM unsupported security level (this user has not been configured for that level of "
    "security)",
    "USM encryption error",
    "USM authentication failure (incorrect password or key)",
    "USM parse error",
    "USM unknown engineID",
    "USM not in time window",
    "USM decryption error",
    "MIB not initialized",
    "Value out of range",
    "Sub-id out of range",
    "Bad sub-id in object identifier",
    "Object identifier too long",
    "Bad value name",
    "Bad value notation",
    "Unknown Object Identifier",
    "No PDU in snmp_send",
    "Missing variables in PDU",
    "Bad variable type",
    "Out of memory (malloc failure)",
    "Kerberos related error",
    "Protocol error",
    "OID not increasing",
    "Context probe",
    "Configuration data found but the transport can't be configured",
    "Transport configuration failed",
};

// Indexed by the SNMP error-status value of a response.
constexpr std::array<const char *, 19> status_messages = {
    "(noError) No Error",
    "(tooBig) Response message would have been too large.",
    "(noSuchName) There is no such variable name in this MIB.",
    "(badValue) The value given has the wrong type or length.",
    "(readOnly) The two parties used do not have access to use the specified SNMP PDU.",
    "(genError) A general failure occured",
    "noAccess",
    "wrongType (The set datatype does not match the data type the agent expects)",
    "wrongLength (The set value has an illegal length from what the agent expects)",
    "wrongEncoding",
    "wrongValue (The set value is illegal or unsupported in some way)",
    "noCreation (That table does not support row creation or that object can not ever be "
    "created)",
    "inconsistentValue (The set value is illegal or unsupported in some way)",
    "resourceUnavailable (This is likely a out-of-memory failure within the agent)",
    "commitFailed",
    "undoFailed",
    "authorizationError (access denied to that object)",
    "notWritable (That object does not support modification)",
    "inconsistentName (That object can not currently be created)",
};

// Holds the last detail even after it was consumed; detail_pending alone decides whether it is
// shown.
char detail_text[VARLUNE_ERROR_DETAIL_SIZE];
bool detail_pending = false;
char api_errstring_buffer[VARLUNE_ERROR_TEXT_SIZE];

// The longest text that still leaves room for the terminator in api_errstring_buffer.
constexpr size_t text_limit = VARLUNE_ERROR_TEXT_SIZE - 1;

// The message of a library error code of -68 to 0, or null.
const std::string_view *api_message(int code) {
    // Both bounds are needed before the negation below: a positive code would become a huge index,
    // and one below SNMPERR_MAX would run past the table.
    if (code > 0 || code < SNMPERR_MAX)
        return nullptr;
    return &api_messages[static_cast<size_t>(-code)];
}

// The message, followed by the pending detail in parentheses, which that
// consumes.
std::string with_detail(std::string_view message) {
    // The result is not limited in length. Callers cut it to text_limit afterwards, so a long
    // detail can lose its end and the closing parenthesis.
    std::string text(message);
    if (detail_pending) {
        text += " (";
        text += detail_text;
        text += ')';
        detail_pending = false;
    }
    return text;
}

} // namespace

// Gives request and message identifiers a random start, while the session and transaction counters
// keep counting from where they are. The seed itself is not handed out: the first identifier comes
// from seed plus 1.
void varlune_seed_identifiers() {
    for (auto which : {VARLUNE_ID_REQUEST, VARLUNE_ID_MESSAGE}) {
        uint32_t seed = 0;
        // If the random source fails, whatever it left in seed is dropped and the counter starts
        // at 1, as it does for a random 0. The first identifier is then 2.
        if (varlune_os_random(&seed, sizeof seed) != 0)
            seed = 0;
        id_counters[which].value = seed == 0 ? 1 : seed;
    }
}

extern "C" {

// Returns the raw counter, which can be larger than any identifier handed out. 0 is returned for
// an unknown counter, but also for one that has not been used yet.
uint32_t varlune_id_counter_get(int which) {
    if (which < 0 || which >= static_cast<int>(id_counters.size()))
        return 0;
    return id_counters[static_cast<size_t>(which)].value;
}

// The value is stored as given and the next identifier is one step after it. Storing 0 makes the
// next one 1; storing 0x7fffffff makes it 2, as the masked value would be 0. An unknown counter is
// ignored.
void varlune_id_counter_set(int which, uint32_t value) {
    if (which >= 0 && which < static_cast<int>(id_counters.size()))
        id_counters[static_cast<size_t>(which)].value = value;
}

int32_t snmp_next_reqid(void) {
    return next_identifier(id_counters[VARLUNE_ID_REQUEST]);
}
int32_t snmp_next_msgid(void) {
    return next_identifier(id_counters[VARLUNE_ID_MESSAGE]);
}
// This counter is not seeded, so unless varlune_id_counter_set changed it, the first session
// identifier is 1.
int32_t snmp_get_next_sessid(void) {
    return next_identifier(id_counters[VARLUNE_ID_SESSION]);
}
int32_t snmp_get_next_transid(void) {
    return next_identifier(id_counters[VARLUNE_ID_TRANSACTION]);
}

uint32_t snmp_increment_statistic(int32_t which) {
    return snmp_increment_statistic_by(which, 1);
}

// Returns the value after the change, or 0 for a number outside the table, which leaves all the
// counters as they were.
uint32_t snmp_increment_statistic_by(int32_t which, int32_t count) {
    if (!valid_statistic(which))
        return 0;
    uint32_t &counter = statistics[static_cast<size_t>(which)];
    // A count of -1 converts to 0xffffffff, and 5 plus that wraps to 4. Counting below 0 wraps to
    // the top in the same way.
    counter += static_cast<uint32_t>(count); // modulo 2^32, so -1 counts down
    return counter;
}

// An unknown number reads as 0, just like a counter that was never raised.
uint32_t snmp_get_statistic(int32_t which) {
    return valid_statistic(which) ? statistics[static_cast<size_t>(which)] : 0;
}

void snmp_clear_statistics(void) {
    statistics.fill(0);
}

// Replaces a detail that is still pending, as only one is kept. Null changes nothing and so cannot
// be used to clear it.
void snmp_set_detail(const char *detail) {
    if (!detail)
        return;
    std::snprintf(detail_text, sizeof detail_text, "%s", detail);
    detail_pending = true;
}

// The result points into a shared buffer and must be copied if it is needed after the next call. A
// known code uses up the pending detail, an unknown one does not.
const char *snmp_api_errstring(int code) {
    std::string text;
    if (const std::string_view *message = api_message(code))
        text = with_detail(*message);
    else
        text = "Unknown error: " + std::to_string(code);
    // Must come before the copy: at most text_limit characters plus the terminator fill the buffer
    // exactly.
    if (text.size() > text_limit)
        text.resize(text_limit);
    std::memcpy(api_errstring_buffer, text.c_str(), text.size() + 1);
    return api_errstring_buffer;
}

// Both ends are checked because the value may come from a response. The last entry is 18, so 19
// and above give "Unknown Error".
const char *snmp_errstring(int errstat) {
    if (errstat >= 0 && errstat < static_cast<int>(status_messages.size()))
        return status_messages[static_cast<size_t>(errstat)];
    return "Unknown Error";
}

// Reports the global code, not that of a session; snmp_sess_perror does the latter. A null prefix
// is logged as an empty one.
void snmp_perror(const char *prefix) {
    snmp_log(LOG_ERR, "%s: %s\n", prefix ? prefix : "", snmp_api_errstring(snmp_errno));
}

// Copies the two codes first and builds the text only if p_str is given. The caller owns that text
// and frees it with varlune_free, as varlune_sess_log_error does.
void snmp_error(varlune_session *session, int *p_errno, int *p_snmp_errno, char **p_str) {
    if (!session) {
        if (p_str)
            *p_str = nullptr;
        return;
    }
    if (p_errno)
        *p_errno = session->s_errno;
    if (p_snmp_errno)
        *p_snmp_errno = session->s_snmp_errno;
    if (!p_str)
        return;

    std::string text;
    int code = session->s_snmp_errno;
    // The range test guarantees that api_message does not return null, so its result can be
    // dereferenced directly. Widening the one without the other would break that.
    if (code < 0 && code >= SNMPERR_MAX)
        text = with_detail(*api_message(code));
    else if (code != 0)
        text = "Unknown Error " + std::to_string(code);
    // Added even when the library code is 0, and after the library message and its detail
    // otherwise, so one text can hold two parentheses.
    if (session->s_errno != 0) {
        // The English description, whatever the locale.
        const char *system_text = strerrordesc_np(session->s_errno);
        text += " (";
        text += system_text ? system_text : "Unknown Error";
        text += ')';
    }
    // Applies the same limit as snmp_api_errstring, although this copy is allocated to size.
    if (text.size() > text_limit)
        text.resize(text_limit);
    *p_str = varlune_strdup(text.c_str());
}

// A null handle, or one without a session, leaves all three outputs untouched, whereas snmp_error
// sets the text to null when it gets no session.
void snmp_sess_error(snmp_sess_handle *handle, int *p_errno, int *p_snmp_errno, char **p_str) {
    if (!handle || !handle->session)
        return;
    snmp_error(handle->session, p_errno, p_snmp_errno, p_str);
}

// Always returns 0, whether or not something was logged. It takes the text through snmp_error, so
// logging also consumes the pending detail.
int varlune_sess_log_error(int priority, const char *prefix, varlune_session *session) {
    if (!session)
        return 0;
    char *text = nullptr;
    snmp_error(session, nullptr, nullptr, &text);
    snmp_log(priority, "%s: %s\n", prefix ? prefix : "", text ? text : "");
    // snmp_error handed over a fresh copy, which must be released here once it has been logged.
    varlune_free(text);
    return 0;
}

void snmp_sess_perror(const char *prefix, varlune_session *session) {
    varlune_sess_log_error(LOG_ERR, prefix, session);
}

} // extern "C"
