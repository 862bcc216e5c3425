/*
 * The session record: the parameters a program fills before opening a
 * session, and the state of an open session in the library's copy of it.
 */
#ifndef VARLUNE_SESSION_H
#define VARLUNE_SESSION_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;
typedef struct varlune_transport_s varlune_transport;
typedef struct varlune_container_s varlune_container;
/* The opaque handle of the single-session interface. */
typedef struct snmp_sess_handle_s snmp_sess_handle;

/* Session flags. */
#define SNMP_FLAGS_STREAM_SOCKET 0x80u  /* open in "tcp,tcp6" instead of "udp,udp6" */
#define SNMP_FLAGS_DONT_PROBE 0x100u    /* no engine-ID probe at open */
#define SNMP_FLAGS_USER_CREATED 0x200u  /* USM made its user from this session */
#define SNMP_FLAGS_RESP_CALLBACK 0x400u /* call myvoid after every synchronous wait pass */
#define SNMP_FLAGS_UDP_BROADCAST 0x800u /* SO_BROADCAST on the socket */

/* Operations of the session callback. */
#define VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE 1
#define VARLUNE_CALLBACK_OP_TIMED_OUT 2
#define VARLUNE_CALLBACK_OP_CONNECT 4
#define VARLUNE_CALLBACK_OP_DISCONNECT 5

/* Defaults and inline sizes of the record. */
#define VARLUNE_DEFAULT_MAX_MSG_SIZE 1472 /* receive maximum of a new session */
#define USM_AUTH_KU_LEN 32                /* inline authentication key */
#define USM_PRIV_KU_LEN 32                /* inline privacy key */

/* "Not given" in version, retries, timeout and security model. */
#define SNMP_DEFAULT_VERSION (-1)
#define SNMP_DEFAULT_RETRIES (-1)
#define SNMP_DEFAULT_TIMEOUT (-1)
#define SNMP_DEFAULT_SECMODEL (-1)

/* The session callback: returns 1 when it took a received message. */
typedef int (*snmp_callback)(int operation, varlune_session *session, int reqid, varlune_pdu *pdu,
                             void *magic);
/* The v1/v2c community authenticator: the position to read the PDU from,
 * or null to refuse the message. */
typedef u_char *(*snmp_authenticator)(u_char *data, size_t *length, u_char *community,
                                      size_t community_len);

struct varlune_session_s {
    int32_t version;
    int32_t retries;
    int32_t timeout; /* microseconds */
    uint32_t flags;
    varlune_session *subsession;
    varlune_session *next;
    char *peername;
    uint16_t remote_port;
    char *localname;
    uint16_t local_port;
    snmp_authenticator authenticator;
    snmp_callback callback;
    void *callback_magic;
    int32_t s_errno;      /* system error number of the last failure */
    int32_t s_snmp_errno; /* library error code of the last failure */
    int32_t sessid;
    u_char *community;
    size_t community_len;
    size_t rcvMsgMaxSize;
    size_t sndMsgMaxSize; /* 0: no limit */
    u_char isAuthoritative;
    u_char *contextEngineID;
    size_t contextEngineIDLen;
    uint32_t engineBoots;
    uint32_t engineTime;
    char *contextName;
    size_t contextNameLen;
    u_char *securityEngineID;
    size_t securityEngineIDLen;
    char *securityName;
    size_t securityNameLen;
    oid *securityAuthProto;
    size_t securityAuthProtoLen;
    u_char securityAuthKey[USM_AUTH_KU_LEN];
    size_t securityAuthKeyLen;
    u_char *securityAuthLocalKey;
    size_t securityAuthLocalKeyLen;
    oid *securityPrivProto;
    size_t securityPrivProtoLen;
    u_char securityPrivKey[USM_PRIV_KU_LEN];
    size_t securityPrivKeyLen;
    u_char *securityPrivLocalKey;
    size_t securityPrivLocalKeyLen;
    int32_t securityModel;
    int32_t securityLevel; /* 1 noAuthNoPriv, 2 authNoPriv, 3 authPriv; 0 or less: default */
    char *paramName;
    void *securityInfo;
    varlune_container *transport_configuration;
    void *myvoid;
};

/*
 * Error reports of a session. snmp_error stores, when str is given, a newly
 * allocated text that the caller frees; every output may be null.
 */
VARLUNE_EXPORT void snmp_error(varlune_session *session, int *p_errno, int *p_snmp_errno,
                               char **p_str) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_sess_error(snmp_sess_handle *handle, int *p_errno, int *p_snmp_errno,
                                    char **p_str) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_sess_log_error(int priority, const char *prefix,
                                          varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_sess_perror(const char *prefix, varlune_session *session) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
