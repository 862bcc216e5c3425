// The AgentX (RFC 2741) codec: the packet bytes to and from the library's
// PDU record, and the three hooks the AgentX stream sessions install.
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/varlune.h>

// The session version of AgentX sessions: AgentX version 1 with the
// marker bits 0xC0 that tell the library and the codec apart from SNMP.
constexpr int32_t kAgentxVersion1 = 0xC1;
constexpr int32_t kAgentxVersionMarker = 0xC0;

constexpr size_t kAgentxHeaderLength = 20;
// The largest packet either role takes or sends: the length hook closes a
// connection that announces more before any of it is held.
constexpr size_t kAgentxMaxPacket = 1024 * 1024;
// The decoder's value buffer; a string also needs its terminating zero.
constexpr size_t kAgentxValueBuffer = 1472;

// Header flags (the low byte of the PDU's flags).
constexpr uint32_t kAgentxFlagInstanceRegistration = 0x01;
constexpr uint32_t kAgentxFlagNewIndex = 0x02;
constexpr uint32_t kAgentxFlagAnyIndex = 0x04;
constexpr uint32_t kAgentxFlagNonDefaultContext = 0x08;
constexpr uint32_t kAgentxFlagNetworkByteOrder = 0x10;
// The engine's access bypass: the codec never sets it.
constexpr uint32_t kPduFlagAccessBypass = UCD_MSG_FLAG_ALWAYS_IN_VIEW;
// The session flag that marks an AgentX session record over a connection.
constexpr uint32_t kAgentxSubsessionFlag = 0x20;

enum agentx_command : int {
    AGENTX_MSG_OPEN = 1,
    AGENTX_MSG_CLOSE = 2,
    AGENTX_MSG_REGISTER = 3,
    AGENTX_MSG_UNREGISTER = 4,
    AGENTX_MSG_GET = 5,
    AGENTX_MSG_GETNEXT = 6,
    AGENTX_MSG_GETBULK = 7,
    AGENTX_MSG_TESTSET = 8,
    AGENTX_MSG_COMMITSET = 9,
    AGENTX_MSG_UNDOSET = 10,
    AGENTX_MSG_CLEANUPSET = 11,
    AGENTX_MSG_NOTIFY = 12,
    AGENTX_MSG_PING = 13,
    AGENTX_MSG_INDEX_ALLOCATE = 14,
    AGENTX_MSG_INDEX_DEALLOCATE = 15,
    AGENTX_MSG_ADD_AGENT_CAPS = 16,
    AGENTX_MSG_REMOVE_AGENT_CAPS = 17,
    AGENTX_MSG_RESPONSE = 18,
};

// AgentX error codes of a Response (RFC 2741 section 6.2.16).
enum agentx_error : int {
    AGENTX_ERR_NOERROR = 0,
    AGENTX_ERR_OPEN_FAILED = 256,
    AGENTX_ERR_NOT_OPEN = 257,
    AGENTX_ERR_INDEX_WRONG_TYPE = 258,
    AGENTX_ERR_INDEX_ALREADY_ALLOCATED = 259,
    AGENTX_ERR_INDEX_NONE_AVAILABLE = 260,
    AGENTX_ERR_INDEX_NOT_ALLOCATED = 261,
    AGENTX_ERR_UNSUPPORTED_CONTEXT = 262,
    AGENTX_ERR_DUPLICATE_REGISTRATION = 263,
    AGENTX_ERR_UNKNOWN_REGISTRATION = 264,
    AGENTX_ERR_UNKNOWN_AGENTCAPS = 265,
    AGENTX_ERR_PARSE_FAILED = 266,
    AGENTX_ERR_REQUEST_DENIED = 267,
    AGENTX_ERR_PROCESSING_ERROR = 268,
};

extern "C" {

const char *agentx_command_name(int command) noexcept;

// Encoder: 1 on success, 0 on failure (the session's error code set).
int agentx_build(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                 varlune_session *session, varlune_pdu *pdu) noexcept;
int agentx_build_header(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        varlune_pdu *pdu) noexcept;
int agentx_build_varbind(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         varlune_varbind *vp, int network_order) noexcept;
int agentx_build_oid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                     int inclusive, const oid *name, size_t name_len, int network_order) noexcept;
int agentx_build_string(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const u_char *string, size_t string_len, int network_order) noexcept;
int agentx_build_int(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                     uint32_t value, int network_order) noexcept;
int agentx_build_short(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                       uint16_t value, int network_order) noexcept;
void agentx_store_int(u_char *place, uint32_t value, int network_order) noexcept;

// The session hooks.
int agentx_build_packet(varlune_session *session, varlune_pdu *pdu, u_char **buf, size_t *buf_len,
                        size_t *out_len) noexcept;
int agentx_parse_packet(varlune_session *session, varlune_pdu *pdu, u_char *data,
                        size_t length) noexcept;
size_t agentx_packet_length(u_char *data, size_t length) noexcept;

} // extern "C"
