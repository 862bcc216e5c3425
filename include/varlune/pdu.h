/*
 * PDU and varbind records, their command codes and flag bits, and the
 * operations that create, fill, copy, search and free them.
 */
#ifndef VARLUNE_PDU_H
#define VARLUNE_PDU_H

#include <varlune/types.h>

/* Error-status values of a response PDU (RFC 1157, RFC 3416). */
#define SNMP_ERR_NOERROR 0
#define SNMP_ERR_TOOBIG 1
#define SNMP_ERR_NOSUCHNAME 2
#define SNMP_ERR_BADVALUE 3
#define SNMP_ERR_READONLY 4
#define SNMP_ERR_GENERR 5
#define SNMP_ERR_NOACCESS 6
#define SNMP_ERR_WRONGTYPE 7
#define SNMP_ERR_WRONGLENGTH 8
#define SNMP_ERR_WRONGENCODING 9
#define SNMP_ERR_WRONGVALUE 10
#define SNMP_ERR_NOCREATION 11
#define SNMP_ERR_INCONSISTENTVALUE 12
#define SNMP_ERR_RESOURCEUNAVAILABLE 13
#define SNMP_ERR_COMMITFAILED 14
#define SNMP_ERR_UNDOFAILED 15
#define SNMP_ERR_AUTHORIZATIONERROR 16
#define SNMP_ERR_NOTWRITABLE 17
#define SNMP_ERR_INCONSISTENTNAME 18

VARLUNE_BEGIN_DECLS

/* Message versions as they travel in the version field. */
#define SNMP_VERSION_1 0
#define SNMP_VERSION_2c 1
#define SNMP_VERSION_3 3

/* PDU command codes (the context-specific constructed tags). */
#define SNMP_MSG_GET 0xA0
#define SNMP_MSG_GETNEXT 0xA1
#define SNMP_MSG_RESPONSE 0xA2
#define SNMP_MSG_SET 0xA3
#define SNMP_MSG_TRAP 0xA4
#define SNMP_MSG_GETBULK 0xA5
#define SNMP_MSG_INFORM 0xA6
#define SNMP_MSG_TRAP2 0xA7
#define SNMP_MSG_REPORT 0xA8

/* Flag bits of varlune_pdu.flags that the library sets and tests. */
#define PDU_FLAG_REPORTABLE 0x4u
#define PDU_FLAG_RESPONSE 0x100u
#define PDU_FLAG_EXPECT_RESPONSE 0x200u
#define PDU_FLAG_PDU_TIMEOUT 0x1000u
#define PDU_FLAG_TUNNELED 0x4000u

/*
 * Private value tags of varbind records: an octet-string or OID index value
 * carried without a length prefix, and the end of a search range (inclusive,
 * exclusive).
 */
#define ASN_PRIV_INCL_RANGE 0xC2u
#define ASN_PRIV_EXCL_RANGE 0xC3u
#define ASN_PRIV_IMPLIED_OCTET_STR 0xC4u
#define ASN_PRIV_IMPLIED_OBJECT_ID 0xC6u

/* Inline storage of a varbind: a name of up to 128 sub-ids, a value of 40 bytes. */
#define VARLUNE_VARBIND_NAME_LOC_LEN VARLUNE_MAX_OID_LEN
#define VARLUNE_VARBIND_BUF_LEN 40
/* The most varbinds a list copy carries. */
#define VARLUNE_MAX_VARBIND_COPY 10000

typedef struct varlune_pdu_s varlune_pdu;
typedef struct varlune_varbind_s varlune_varbind;

/* The 64-bit value record {high, low}; its fields are in int64.h. */
struct counter64;

/*
 * Views of a varbind's value; which one is meaningful follows the varbind's
 * type. The 64-bit values are a U64 (struct counter64).
 */
typedef union {
    int32_t *integer;
    uint32_t *uinteger;
    u_char *string;
    oid *objid;
    u_char *bitstring;
    struct counter64 *counter64;
    float *floatVal;
    double *doubleVal;
    void *ptr;
} varlune_vardata;

struct varlune_varbind_s {
    varlune_varbind *next;
    oid *name;
    size_t name_length;
    u_char type;
    varlune_vardata val;
    size_t val_len;
    oid name_loc[VARLUNE_VARBIND_NAME_LOC_LEN];
    u_char buf[VARLUNE_VARBIND_BUF_LEN];
    void *data;
    void (*data_free)(void *data);
    int32_t index;
    /* The library's own: the allocation a decoded varbind shares with the
       others of its PDU, null for every other varbind. Never set it. */
    void *shared_block;
};

struct varlune_pdu_s {
    int32_t version;
    int32_t command;
    int32_t reqid;
    int32_t msgid;
    int32_t transid;
    int32_t sessid;
    int32_t errstat;
    int32_t errindex;
    uint32_t time;
    uint32_t flags;
    int32_t securityModel;
    int32_t securityLevel;
    int32_t msgProcessingModel;
    void *transport_data;
    int32_t transport_data_length;
    const oid *transport_domain;
    size_t transport_domain_length;
    varlune_varbind *variables;
    u_char *community;
    size_t community_len;
    oid *enterprise;
    size_t enterprise_length;
    int32_t trap_type;
    int32_t specific_type;
    u_char agent_addr[4];
    u_char *contextEngineID;
    size_t contextEngineIDLen;
    char *contextName;
    size_t contextNameLen;
    u_char *securityEngineID;
    size_t securityEngineIDLen;
    char *securityName;
    size_t securityNameLen;
    int32_t priority;
    int32_t range_subid;
    void *security_state;
};

/* PDUs. */
VARLUNE_EXPORT varlune_pdu *snmp_pdu_create(int command) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_pdu *snmp_clone_pdu(varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_pdu *snmp_fix_pdu(varlune_pdu *response, int command) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_free_pdu(varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *snmp_pdu_type_name(int command) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_pdu_varbind_count(const varlune_pdu *pdu) VARLUNE_NOEXCEPT;

/* Varbinds and lists. Setters and copiers return 0 on success, 1 on failure. */
VARLUNE_EXPORT varlune_varbind *snmp_pdu_add_variable(varlune_pdu *pdu, const oid *name,
                                                      size_t name_length, u_char type,
                                                      const void *value,
                                                      size_t value_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_varbind *snmp_varlist_add_variable(varlune_varbind **list, const oid *name,
                                                          size_t name_length, u_char type,
                                                          const void *value,
                                                          size_t value_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_varbind *snmp_add_null_var(varlune_pdu *pdu, const oid *name,
                                                  size_t name_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_var_objid(varlune_varbind *var, const oid *name,
                                      size_t count) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_var_value(varlune_varbind *var, const void *value,
                                      size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_var_typed_value(varlune_varbind *var, u_char type, const void *value,
                                            size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_var_typed_integer(varlune_varbind *var, u_char type,
                                              int32_t value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_clone_var(varlune_varbind *source,
                                  varlune_varbind *destination) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_varbind *snmp_clone_varbind(varlune_varbind *list) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_replace_var_types(varlune_varbind *list, u_char old_type,
                                           u_char new_type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_reset_var_buffers(varlune_varbind *list) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int count_varbinds(varlune_varbind *list) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int count_varbinds_of_type(varlune_varbind *list, u_char type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_varbind *find_varbind_in_list(varlune_varbind *list, const oid *name,
                                                     size_t name_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_free_var_internals(varlune_varbind *var) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_free_var(varlune_varbind *var) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_free_varbind(varlune_varbind *list) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_clone_mem(void **destination, const void *source,
                                  uint32_t length) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
