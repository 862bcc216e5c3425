// Library error texts: the message of every library error code with the
// pending error detail, the global last error, the error reports of a
// session and the texts of SNMP error-status values.
//
// The texts are put together in fixed buffers of the documented sizes, so
// that nothing here allocates except the copy snmp_error hands out.
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <varlune/logging.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>

#include "crt.h"
#include <varlune/tools.h>

#include "engine/error_detail.h"
#include "engine/session_handle.h"

extern "C" {
// The code that snmp_perror turns into text. snmp_error does not look at it and reads the codes
// stored in the session instead.
int32_t snmp_errno = 0;
}

namespace {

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

// Meaningful only while detail_pending is true: consuming the detail clears the flag and leaves
// the old characters in place.
char detail_text[VARLUNE_ERROR_DETAIL_SIZE];
bool detail_pending = false;
// One buffer for all callers of snmp_api_errstring: the next call overwrites the text that an
// earlier one returned.
char api_errstring_buffer[VARLUNE_ERROR_TEXT_SIZE];

// A text of at most VARLUNE_ERROR_TEXT_SIZE - 1 characters; what does not
// fit is cut.
class error_text {
  public:
    // The terminator is written at once, so c_str() is valid even if nothing is ever appended.
    error_text() { text_[0] = '\0'; }
    void append(std::string_view part) {
        // One byte is kept back for the terminator. In a buffer of 10 that holds 7 characters the
        // room is 2, so a part of 5 loses its last 3. Once the buffer is full, further parts add
        // nothing.
        const size_t room = sizeof text_ - 1 - length_;
        const size_t n = part.size() < room ? part.size() : room;
        std::memcpy(text_ + length_, part.data(), n);
        length_ += n;
        text_[length_] = '\0';
    }
    void append_number(const char *prefix, int value) {
        // Large enough for the prefixes used here: "Unknown error: " has 15 characters and the
        // longest 32-bit number, -2147483648, has 11.
        char number[48];
        std::snprintf(number, sizeof number, "%s%d", prefix, value);
        append(number);
    }
    const char *c_str() const { return text_; }
    size_t size() const { return length_; }

  private:
    char text_[VARLUNE_ERROR_TEXT_SIZE];
    size_t length_ = 0;
};

// The message of a library error code of SNMPERR_MAX to SNMPERR_SUCCESS, or
// null.
const std::string_view *api_message(int code) {
    // The range is tested before the negation, so no value outside the table is ever negated or
    // used as an index. Code -24 gives index 24, "Timeout".
    if (code > SNMPERR_SUCCESS || code < SNMPERR_MAX)
        return nullptr;
    return &api_messages[static_cast<size_t>(-code)];
}

// The message, followed by the pending detail in parentheses, which that
// consumes.
void append_with_detail(error_text &text, std::string_view message) {
    text.append(message);
    // The detail belongs to one failure, so it is shown once. "Timeout" with the detail "no reply"
    // gives "Timeout (no reply)", and a second call gives plain "Timeout". The flag is cleared
    // even if the text had to be cut.
    if (detail_pending) {
        text.append(" (");
        text.append(detail_text);
        text.append(")");
        detail_pending = false;
    }
}

} // namespace

namespace varlune {

// Returns a copy and leaves the detail pending. Together with restore_error_detail it lets a
// caller keep the detail across work that may set or consume one.
std::optional<std::string> pending_error_detail() {
    if (!detail_pending)
        return std::nullopt;
    return std::string(detail_text);
}

void restore_error_detail(const std::optional<std::string> &detail) noexcept {
    // Cleared first because snmp_set_detail ignores null and cannot clear anything: an empty
    // optional must end with no detail pending, not with one set in the meantime.
    detail_pending = false;
    if (detail)
        snmp_set_detail(detail->c_str());
}

} // namespace varlune

extern "C" {

// A null detail leaves an earlier one pending. A text too long for the buffer is cut, and the
// fixed "%s" format keeps percent signs in the detail from being read as conversions.
void snmp_set_detail(const char *detail) VARLUNE_NOEXCEPT {
    if (!detail)
        return;
    std::snprintf(detail_text, sizeof detail_text, "%s", detail);
    detail_pending = true;
}

// A known code consumes the pending detail, code 0 included. An unknown code prints only its
// number and leaves the detail for a later call.
const char *snmp_api_errstring(int code) VARLUNE_NOEXCEPT {
    error_text text;
    if (const std::string_view *message = api_message(code))
        append_with_detail(text, *message);
    else
        text.append_number("Unknown error: ", code);
    // The extra byte is the terminator. Both buffers have VARLUNE_ERROR_TEXT_SIZE bytes, so the
    // text always fits.
    std::memcpy(api_errstring_buffer, text.c_str(), text.size() + 1);
    return api_errstring_buffer;
}

// Takes the status of a response, not a library code. 2 gives the noSuchName text, while -1 and 19
// both give "Unknown Error". The result is a constant string that later calls do not change.
const char *snmp_errstring(int errstat) VARLUNE_NOEXCEPT {
    if (errstat >= 0 && errstat < static_cast<int>(status_messages.size()))
        return status_messages[static_cast<size_t>(errstat)];
    return "Unknown Error";
}

void snmp_perror(const char *prefix) VARLUNE_NOEXCEPT {
    // Building the text consumes the pending detail, so a second call for the same error logs the
    // message without it.
    snmp_log(LOG_ERR, "%s: %s\n", prefix ? prefix : "", snmp_api_errstring(snmp_errno));
}

// Each output pointer may be null. Without a session only the text is set, to null, and the two
// numbers stay as they were. The text is a new allocation that the caller releases with
// varlune_free.
void snmp_error(varlune_session *session, int *p_errno, int *p_snmp_errno,
                char **p_str) VARLUNE_NOEXCEPT {
    if (!session) {
        if (p_str)
            *p_str = nullptr;
        return;
    }
    if (p_errno)
        *p_errno = session->s_errno;
    if (p_snmp_errno)
        *p_snmp_errno = session->s_snmp_errno;
    // Returning here also leaves the detail pending, so asking for the numbers alone does not use
    // it up.
    if (!p_str)
        return;

    error_text text;
    const int code = session->s_snmp_errno;
    // A success code gives a null message and also fails the next test, so the text stays empty
    // and the detail stays pending.
    if (const std::string_view *message = code != SNMPERR_SUCCESS ? api_message(code) : nullptr)
        append_with_detail(text, *message);
    else if (code != SNMPERR_SUCCESS)
        text.append_number("Unknown Error ", code);
    // The system error follows whatever is there. A library code of -24 with ECONNREFUSED gives
    // "Timeout (Connection refused)"; with no library error the text starts with the space before
    // the parenthesis.
    if (session->s_errno != 0) {
        // The English description, whatever the locale.
        const char *system_text = vl_error_description(session->s_errno);
        text.append(" (");
        text.append(system_text ? system_text : "Unknown Error");
        text.append(")");
    }
    *p_str = varlune_strdup(text.c_str());
}

void snmp_sess_error(snmp_sess_handle *handle, int *p_errno, int *p_snmp_errno,
                     char **p_str) VARLUNE_NOEXCEPT {
    // Nothing is written in this case, not even a null text, so callers must initialise their
    // variables first.
    if (!handle || !handle->session)
        return;
    snmp_error(handle->session, p_errno, p_snmp_errno, p_str);
}

int varlune_sess_log_error(int priority, const char *prefix,
                           varlune_session *session) VARLUNE_NOEXCEPT {
    if (!session)
        return 0;
    char *text = nullptr;
    // Only the text is wanted, so both number pointers are null. If the copy could not be made,
    // text is null and the log line ends after the prefix.
    snmp_error(session, nullptr, nullptr, &text);
    snmp_log(priority, "%s: %s\n", prefix ? prefix : "", text ? text : "");
    varlune_free(text);
    return 0;
}

void snmp_sess_perror(const char *prefix, varlune_session *session) VARLUNE_NOEXCEPT {
    varlune_sess_log_error(LOG_ERR, prefix, session);
}

} // extern "C"
