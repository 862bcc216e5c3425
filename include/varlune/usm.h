/*
 * The user-based security model (RFC 3414): its users (the usmUserTable
 * rows), their configuration directives and persistent lines, and the USM
 * message operations that the security-model registry calls.
 */
#ifndef VARLUNE_USM_H
#define VARLUNE_USM_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;

/* ---- Users and their configuration ---------------------------------- */

/* StorageType and RowStatus values that the user list uses. */
#define USM_STORAGE_NONVOLATILE 3
#define USM_STORAGE_READONLY 5
#define USM_ROW_STATUS_ACTIVE 1

/* The persistent line's token and the buffer it is built in. */
#define USM_USER_LINE_TOKEN "usmUser"
#define USM_USER_LINE_SIZE 4096

/* A DES privacy key holds the key and the pre-IV. */
#define USM_DES_PRIV_KEY_LEN 16
/* Buffer sizes of the key set-up: Ku from a pass phrase or master key. */
#define USM_KU_BUFFER_LEN 512
/* Keys that a session's master keys are localised into, and the default
 * localised keys (hex) a session falls back on. */
#define USM_SESSION_LOCAL_KEY_LEN 64
#define USM_DEFAULT_LOCAL_KEY_LEN 32

/*
 * One user. The list owns every listed user and the user owns every
 * pointer field; keys are zero-filled before they are released.
 */
typedef struct usm_user_s usm_user;
struct usm_user_s {
    u_char *engineID; /* null only for the nameless template user */
    size_t engineIDLen;
    char *name;    /* usmUserName */
    char *secName; /* usmUserSecurityName */
    oid *cloneFrom;
    size_t cloneFromLen;
    oid *authProtocol;
    size_t authProtocolLen;
    u_char *authKey; /* localised (Kul) */
    size_t authKeyLen;
    oid *privProtocol;
    size_t privProtocolLen;
    u_char *privKey; /* localised; DES: key then pre-IV */
    size_t privKeyLen;
    u_char *userPublicString;
    size_t userPublicStringLen;
    int32_t userStatus;
    int32_t userStorageType;
    usm_user *next;
    usm_user *prev;
};

/* The list, sorted by engine-ID length, engine ID, name length, name. */
VARLUNE_EXPORT usm_user *usm_get_userList(void) VARLUNE_NOEXCEPT;
/* Exact engine ID and user name; an empty name with no match gives the
 * nameless template user. */
VARLUNE_EXPORT usm_user *usm_get_user(const u_char *engineID, size_t engineIDLen,
                                      const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_add_user(usm_user *user) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_remove_user(usm_user *user) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_free_user(usm_user *user) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_create_user(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_create_initial_user(const char *name, const oid *authProtocol,
                                                 size_t authProtocolLen, const oid *privProtocol,
                                                 size_t privProtocolLen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT usm_user *usm_cloneFrom_user(const usm_user *from, usm_user *to) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void clear_user_list(void) VARLUNE_NOEXCEPT;

/* Persistence. */
VARLUNE_EXPORT void usm_save_users(const char *token, const char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_store_users(int majorID, int minorID, void *serverarg,
                                   void *clientarg) VARLUNE_NOEXCEPT;

/* Directives. */
VARLUNE_EXPORT void usm_parse_config_usmUser(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void usm_parse_create_usmUser(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void usm_parse_userset_directive(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void usm_set_user_password(usm_user *user, const char *token,
                                          char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void init_usm_conf(const char *type) VARLUNE_NOEXCEPT;

/* The default protocols (length 10 in *len when len is given). */
VARLUNE_EXPORT const oid *get_default_authtype(size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const oid *get_default_privtype(size_t *len) VARLUNE_NOEXCEPT;

/* The user a session's USM parameters describe: 0, or -1. */
VARLUNE_EXPORT int usm_create_user_from_session(varlune_session *session) VARLUNE_NOEXCEPT;

/* Library callbacks that init_usm registers (signature of SNMPCallback). */
VARLUNE_EXPORT int usm_post_premib_setup(int majorID, int minorID, void *serverarg,
                                         void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int deinit_usm_post_config(int majorID, int minorID, void *serverarg,
                                          void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void shutdown_usm(void) VARLUNE_NOEXCEPT;

/* Inside the library, snmplib/usm_users_internal.h declares the DES
 * salt_counter (defined with the outgoing messages) and the list search
 * without the nameless fallback. */

/* ---- Message operations --------------------------------------------- */

typedef struct varlune_pdu_s varlune_pdu;
typedef struct varlune_transport_s varlune_transport;
typedef struct snmp_sess_handle_s snmp_sess_handle;
struct secmod_out_params;
struct secmod_in_params;

/* Sizes of the USM security parameters (RFC 3414). */
#define USM_MAX_USER_NAME_LEN 32   /* longest msgUserName accepted */
#define USM_AUTH_PARAMS_BUF_LEN 16 /* msgAuthenticationParameters read room */
#define USM_PRIV_PARAMS_BUF_LEN 16 /* msgPrivacyParameters read room */
#define USM_DES_SALT_LEN 8         /* msgPrivacyParameters of DES */
#define USM_DES_IV_LEN 8
#define USM_DES_PREIV_OFFSET 8 /* the pre-IV is the privacy key from here on */
#define USM_TIME_WINDOW 150    /* seconds a timely message may be off */

/*
 * What USM remembers about a received request so that its answer goes out
 * under the same user, keys and level. Every value is an owned copy; both keys
 * are zero-filled before they are released.
 */
struct usm_state_reference {
    u_char *usr_name;
    size_t usr_name_length;
    u_char *usr_engine_id;
    size_t usr_engine_id_length;
    oid *usr_auth_protocol;
    size_t usr_auth_protocol_length;
    u_char *usr_auth_key;
    size_t usr_auth_key_length;
    oid *usr_priv_protocol;
    size_t usr_priv_protocol_length;
    u_char *usr_priv_key;
    size_t usr_priv_key_length;
    int32_t usr_sec_level;
    /* The request's msgMaxSize, the largest answer its sender takes; 0 for
     * no bound (a message that expects no answer). */
    size_t usr_max_msg_size;
};

/*
 * State references. new: an all-zero record or null. free: zero-fills the
 * keys and the record before releasing them; null is ignored (it is USM's
 * state_ref_free slot, hence the untyped pointer). The setters replace one
 * field (the old value zero-filled and freed first); a null source or a
 * length of 0 leaves it empty. 0 on success, -1 on failure. clone: -1 for a
 * null record or out pointer, or when a copy fails (*to is then null).
 */
VARLUNE_EXPORT void *usm_state_reference_new(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void usm_free_state_reference(void *ref) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_name(struct usm_state_reference *ref, const u_char *name,
                                      size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_engine_id(struct usm_state_reference *ref, const u_char *engine_id,
                                           size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_auth_protocol(struct usm_state_reference *ref, const oid *protocol,
                                               size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_auth_key(struct usm_state_reference *ref, const u_char *key,
                                          size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_priv_protocol(struct usm_state_reference *ref, const oid *protocol,
                                               size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_priv_key(struct usm_state_reference *ref, const u_char *key,
                                          size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_state_set_sec_level(struct usm_state_reference *ref,
                                           int32_t level) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_clone_state_reference(void *from, void **to) VARLUNE_NOEXCEPT;

/* 1 when the protocols cannot give the level (authentication or privacy
 * needed but "no" protocol), else 0. */
VARLUNE_EXPORT int usm_check_level_protocols(int32_t level, const oid *auth_protocol,
                                             size_t auth_len, const oid *priv_protocol,
                                             size_t priv_len) VARLUNE_NOEXCEPT;

/* BER size predictions: the size of a whole element of the type whose
 * content takes n octets (an INTEGER's content is predicted from its value),
 * or -1; the content octets of a 4-octet INTEGER, or -1. */
VARLUNE_EXPORT int usm_predict_length(u_char type, int32_t value, size_t n) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_predict_int_length(int32_t value, size_t size) VARLUNE_NOEXCEPT;

/* Sizes and offsets (from the buffer's start) of a forward-built message. */
struct usm_msg_layout {
    size_t sec_seq_len;        /* L: the six fields of the security parameters */
    size_t sec_params_len;     /* M: the msgSecurityParameters element */
    size_t auth_params_len;    /* A: 12 with authentication, else 0 */
    size_t priv_params_len;    /* P: 8 with privacy, else 0 */
    size_t scoped_len;         /* S': scoped PDU, padded to 8 with privacy */
    size_t data_len;           /* D: the msgData element */
    size_t auth_params_offset; /* content of msgAuthenticationParameters */
    size_t priv_params_offset; /* content of msgPrivacyParameters */
    size_t data_offset;        /* the scoped PDU or the ciphertext */
    size_t total_len;          /* the whole message */
};
VARLUNE_EXPORT int usm_compute_layout(size_t global_len, int32_t level, size_t engine_id_len,
                                      size_t name_len, size_t scoped_len, uint32_t boots,
                                      uint32_t time,
                                      struct usm_msg_layout *layout) VARLUNE_NOEXCEPT;

/* Forms the 8-octet DES salt (local boots, then salt_counter, both in network
 * order; the counter is then incremented) and IV = salt XOR pre-IV. *iv_len
 * must be 8 and pre_iv_len at least 8. salt may be null. 0 or -1. */
VARLUNE_EXPORT int usm_set_des_salt(u_char *iv, size_t *iv_len, const u_char *pre_iv,
                                    size_t pre_iv_len, u_char *salt) VARLUNE_NOEXCEPT;

/*
 * Outgoing messages. Both consume sec_state_ref on every path and return 0
 * or a library error code (SNMPERR_USM_GENERICERROR to
 * SNMPERR_USM_AUTHENTICATIONFAILURE, SNMPERR_TOO_LONG for an answer larger
 * than its request's msgMaxSize, SNMPERR_MALLOC).
 * Forward: global_data is the start of the output buffer (the message header
 * reserved, msgVersion and msgGlobalData written); *whole_msg receives it,
 * *whole_msg_len is the capacity in and the message length out.
 * Reverse: the scoped PDU is the last *whole_msg_offset octets of the
 * growable buffer *whole_msg of *whole_msg_len octets; out, the message.
 */
VARLUNE_EXPORT int usm_generate_out_forward(u_char *global_data, size_t global_data_len,
                                            const u_char *sec_engine_id, size_t sec_engine_id_len,
                                            const u_char *sec_name, size_t sec_name_len,
                                            int32_t sec_level, const u_char *scoped_pdu,
                                            size_t scoped_pdu_len, void *sec_state_ref,
                                            u_char **whole_msg,
                                            size_t *whole_msg_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_generate_out_reverse(const u_char *global_data, size_t global_data_len,
                                            const u_char *sec_engine_id, size_t sec_engine_id_len,
                                            const u_char *sec_name, size_t sec_name_len,
                                            int32_t sec_level, const u_char *scoped_pdu,
                                            size_t scoped_pdu_len, void *sec_state_ref,
                                            u_char **whole_msg, size_t *whole_msg_len,
                                            size_t *whole_msg_offset) VARLUNE_NOEXCEPT;
/* The slot wrappers; a null record gives -1. */
VARLUNE_EXPORT int32_t usm_secmod_out_forward(struct secmod_out_params *params) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t usm_secmod_out_reverse(struct secmod_out_params *params) VARLUNE_NOEXCEPT;

/*
 * Incoming messages. usm_parse_security_params: 0, -1 (parse error) or -2
 * (privacy parameters unreadable); it zero-fills the authentication
 * parameters inside the message. usm_process_in: 0 or a library error code,
 * with its statistics counter; a receiver authoritative for the message
 * takes only its own engine ID (else SNMPERR_USM_UNKNOWNENGINEID), and
 * nothing enters the engine-time cache before the message is authenticated,
 * but for the answer to a discovery this side started. usm_check_timeliness:
 * 0, or -1 with SNMPERR_USM_GENERICERROR or SNMPERR_USM_NOTINTIMEWINDOW in
 * *error; a remote engine not yet in the cache counts as boots and time 0.
 */
VARLUNE_EXPORT int usm_parse_security_params(
    u_char *sec_params, size_t remaining, u_char *engine_id, size_t *engine_id_len, uint32_t *boots,
    uint32_t *time, u_char *name, size_t *name_len, u_char *auth_params, size_t *auth_params_len,
    u_char *priv_params, size_t *priv_params_len, u_char **data) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_process_in(size_t max_msg_size, u_char *sec_params, int32_t sec_level,
                                  u_char *whole_msg, size_t whole_msg_len, u_char *sec_engine_id,
                                  size_t *sec_engine_id_len, u_char *sec_name, size_t *sec_name_len,
                                  u_char **scoped_pdu, size_t *scoped_pdu_len,
                                  size_t *max_size_response, void **sec_state_ref,
                                  varlune_session *session, u_char msg_flags) VARLUNE_NOEXCEPT;
/* -1 when the user is not active, 1 when its protocols cannot give the
 * level, else 0. */
VARLUNE_EXPORT int usm_check_user_level(int32_t level, const usm_user *user) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_check_timeliness(const u_char *engine_id, size_t engine_id_len,
                                        uint32_t boots, uint32_t time, int *error) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t usm_secmod_in(struct secmod_in_params *params) VARLUNE_NOEXCEPT;

/*
 * Sessions and reports. usm_session_prepare: 0, SNMPERR_MALLOC or 5 (genErr).
 * usm_discover_engine_id: 0 once the session has a security engine ID, else
 * 5 (the session's last library error tells why). usm_build_probe_pdu: 0 with
 * the probe in *pdu, or -1 with null. usm_after_discovery: 0 or -1.
 */
VARLUNE_EXPORT int32_t usm_session_prepare(varlune_session *from,
                                           varlune_session *to) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t usm_discover_engine_id(snmp_sess_handle *handle,
                                              varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int usm_build_probe_pdu(varlune_pdu **pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t usm_after_discovery(snmp_sess_handle *handle,
                                           varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void usm_report_error(snmp_sess_handle *handle, varlune_transport *transport,
                                     varlune_session *session, int32_t error,
                                     varlune_pdu *pdu) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
