/*
 * The security-model registry: each model's table of operations, registered
 * under its model number, and the argument records of its message
 * operations. The message engine reaches a security model only through here.
 */
#ifndef VARLUNE_SECMOD_H
#define VARLUNE_SECMOD_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;
typedef struct varlune_pdu_s varlune_pdu;
typedef struct varlune_transport_s varlune_transport;
typedef struct snmp_sess_handle_s snmp_sess_handle;

/* Security model numbers. */
#define SNMP_SEC_MODEL_ANY 0
#define SNMP_SEC_MODEL_SNMPv1 1
#define SNMP_SEC_MODEL_SNMPv2c 2
#define SNMP_SEC_MODEL_USM 3

/* Security levels. */
#define SNMP_SEC_LEVEL_NOAUTH 1
#define SNMP_SEC_LEVEL_AUTHNOPRIV 2
#define SNMP_SEC_LEVEL_AUTHPRIV 3

/* The enum list of model names, and the buffers the engine hands in_msg. */
#define VARLUNE_SECMOD_ENUM_LIST "snmp_secmods"
#define VARLUNE_SECMOD_IN_ENGINEID_SIZE 64
#define VARLUNE_SECMOD_IN_SECNAME_SIZE 256

/* Arguments of out_msg_reverse and out_msg_forward. */
struct secmod_out_params {
    int32_t msgProcModel;
    u_char *globalData;
    size_t globalDataLen;
    int32_t maxMsgSize;
    int32_t secModel;
    u_char *secEngineID;
    size_t secEngineIDLen;
    u_char *secName;
    size_t secNameLen;
    int32_t secLevel;
    u_char *scopedPdu;
    size_t scopedPduLen;
    void *secStateRef; /* consumed by the operation */
    u_char *secParams;
    size_t *secParamsLen;
    u_char **wholeMsg;
    size_t *wholeMsgLen;
    size_t *wholeMsgOffset;
    varlune_pdu *pdu;
    varlune_session *session;
};

/* Arguments of in_msg. */
struct secmod_in_params {
    int32_t msgProcModel;
    size_t maxMsgSize;
    u_char *secParams;
    int32_t secModel;
    int32_t secLevel;
    u_char *wholeMsg;
    size_t wholeMsgLen;
    u_char *secEngineID;
    size_t *secEngineIDLen;
    u_char *secName;
    size_t *secNameLen;
    u_char **scopedPdu;
    size_t *scopedPduLen;
    size_t *maxSizeResponse;
    void **secStateRef;
    varlune_session *session;
    varlune_pdu *pdu;
    u_char msgFlags;
};

/* The operation slots of a security model; any may be null. */
typedef int32_t(secmod_session_opened_fn)(varlune_session *session);
typedef void(secmod_session_closing_fn)(varlune_session *session);
typedef int32_t(secmod_session_prepare_fn)(varlune_session *from, varlune_session *to);
typedef void(secmod_pdu_fn)(varlune_pdu *pdu);
typedef void(secmod_pdu_cloned_fn)(varlune_pdu *original, varlune_pdu *clone);
typedef void(secmod_state_ref_free_fn)(void *state_ref);
typedef int32_t(secmod_out_fn)(struct secmod_out_params *params);
typedef int32_t(secmod_in_fn)(struct secmod_in_params *params);
typedef void(secmod_report_error_fn)(snmp_sess_handle *handle, varlune_transport *transport,
                                     varlune_session *session, int32_t error, varlune_pdu *pdu);
typedef int32_t(secmod_discovery_fn)(snmp_sess_handle *handle, varlune_session *session);

typedef struct sec_mod_definition_s {
    secmod_session_opened_fn *session_opened;
    secmod_session_closing_fn *session_closing;
    secmod_session_prepare_fn *session_prepare;
    secmod_pdu_fn *pdu_freeing;
    secmod_pdu_cloned_fn *pdu_cloned;
    secmod_pdu_fn *pdu_timed_out;
    secmod_state_ref_free_fn *state_ref_free;
    secmod_out_fn *out_msg_reverse;
    secmod_out_fn *out_msg_forward;
    secmod_in_fn *in_msg;
    secmod_report_error_fn *report_error;
    secmod_discovery_fn *discover_engine_id;
    secmod_discovery_fn *after_engine_discovery;
} sec_mod_definition;

/*
 * The registry. A definition comes from the library's allocator and belongs
 * to the registry whenever find_sec_mod returns it for its number; an
 * enum-list failure of secmod_register returns -1 with the entry kept, and
 * so does a number whose name is still listed (a model registered again
 * after secmod_unregister, which leaves the name). A number already
 * registered is refused with -1 and the definition stays the caller's.
 */
VARLUNE_EXPORT int secmod_register(int32_t model, const char *name,
                                   sec_mod_definition *def) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT sec_mod_definition *find_sec_mod(int32_t model) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int secmod_unregister(int32_t model) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void clear_sec_mod(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void shutdown_secmod(void) VARLUNE_NOEXCEPT;

/* Start-up of the layer and the default-model choice for opening sessions. */
VARLUNE_EXPORT void secmod_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int secmod_session_init(int majorID, int minorID, void *serverarg,
                                       void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void init_usm(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
