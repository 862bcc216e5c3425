/*
 * View-based access control: the view family, security-to-group and access
 * tables, the view check, and their persistent lines.
 */
#ifndef VARLUNE_VACM_H
#define VARLUNE_VACM_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Names hold at most 32 characters. A length-prefixed name keeps the length
 * in octet 0, the characters, then a zero octet; a plain name is a
 * zero-terminated text. Both live in VACM_STRING_LEN octets. */
#define VACM_MAX_STRING 32
#define VACM_STRING_LEN 34

/* A family's stored subtree: element 0 the count, then up to 128 sub-identifiers. */
#define VACM_SUBTREE_STORE_LEN (VARLUNE_MAX_OID_LEN + 1)
#define VACM_MASK_LEN 34

/* Spare blocks that each entry owns for the agent's row handling. */
#define VACM_VIEW_SPARE_SIZE 640
#define VACM_GROUP_SPARE_SIZE 104
#define VACM_ACCESS_SPARE_SIZE 384

/* View slots of an access entry: the values of the enum list "vacmviews". */
#define VACM_VIEW_ENUM_NAME "vacmviews"
#define VACM_MAX_VIEWS 8
#define VACM_VIEW_READ 0
#define VACM_VIEW_WRITE 1
#define VACM_VIEW_NOTIFY 2
#define VACM_VIEW_LOG 3
#define VACM_VIEW_EXECUTE 4
#define VACM_VIEW_NET 5

/* Family types. */
#define VACM_VIEW_INCLUDED 1
#define VACM_VIEW_EXCLUDED 2

/* Context match of an access entry. */
#define VACM_CONTEXT_MATCH_EXACT 1
#define VACM_CONTEXT_MATCH_PREFIX 2

/* Modes of vacm_getViewEntry. */
#define VACM_MODE_FIND 0          /* masks apply; the longest matching family */
#define VACM_MODE_IGNORE_MASK 1   /* as FIND with every mask ignored */
#define VACM_MODE_CHECK_SUBTREE 2 /* masks apply; null unless exactly one family matches */

/* Results of the access checks; the subtree check gives 0, 5 or 7. */
#define VACM_SUCCESS 0
#define VACM_NOSECNAME 1
#define VACM_NOGROUP 2
#define VACM_NOACCESS 3
#define VACM_NOVIEW 4
#define VACM_NOTINVIEW 5
#define VACM_NOSUCHCONTEXT 6
#define VACM_SUBTREE_UNKNOWN 7

/* StorageType (only nonVolatile rows are written) and RowStatus values. */
#define VACM_STORAGE_OTHER 1
#define VACM_STORAGE_VOLATILE 2
#define VACM_STORAGE_NONVOLATILE 3
#define VACM_STORAGE_PERMANENT 4
#define VACM_STORAGE_READONLY 5
#define VACM_ROW_ACTIVE 1
#define VACM_ROW_NOTINSERVICE 2
#define VACM_ROW_NOTREADY 3
#define VACM_ROW_CREATEANDGO 4
#define VACM_ROW_CREATEANDWAIT 5
#define VACM_ROW_DESTROY 6

/* Lines are built in a buffer of this size before they are stored. */
#define VACM_STORE_LINE_SIZE 4096

/* One view family. */
struct vacm_view_entry {
    char viewName[VACM_STRING_LEN];          /* length-prefixed */
    oid viewSubtree[VACM_SUBTREE_STORE_LEN]; /* [0] = n, then n sub-identifiers */
    size_t viewSubtreeLen;                   /* n + 1 */
    u_char viewMask[VACM_MASK_LEN];          /* bit i: bit 7 - i % 8 of octet i / 8 */
    size_t viewMaskLen;                      /* octets in use */
    int32_t viewType;                        /* VACM_VIEW_INCLUDED or _EXCLUDED */
    int32_t viewStorageType;
    int32_t viewStatus;
    char *reserved; /* VACM_VIEW_SPARE_SIZE octets, or null */
    struct vacm_view_entry *next;
};

/* One security-to-group mapping. */
struct vacm_group_entry {
    int32_t securityModel;              /* 0: any model */
    char securityName[VACM_STRING_LEN]; /* length-prefixed */
    char groupName[VACM_STRING_LEN];    /* plain */
    int32_t storageType;
    int32_t status;
    char *reserved; /* VACM_GROUP_SPARE_SIZE octets, or null */
    struct vacm_group_entry *next;
};

/* One access row. */
struct vacm_access_entry {
    char groupName[VACM_STRING_LEN];             /* length-prefixed */
    char contextPrefix[VACM_STRING_LEN];         /* length-prefixed */
    int32_t securityModel;                       /* 0: any model */
    int32_t securityLevel;                       /* the minimum level */
    int32_t contextMatch;                        /* exact or prefix */
    char views[VACM_MAX_VIEWS][VACM_STRING_LEN]; /* plain names by view slot */
    int32_t storageType;
    int32_t status;
    char *reserved; /* VACM_ACCESS_SPARE_SIZE octets, or null */
    struct vacm_access_entry *next;
};

/* View families. */
VARLUNE_EXPORT struct vacm_view_entry *vacm_createViewEntry(const char *viewName,
                                                            const oid *viewSubtree,
                                                            size_t viewSubtreeLen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_view_entry *vacm_getViewEntry(const char *viewName,
                                                         const oid *viewSubtree,
                                                         size_t viewSubtreeLen,
                                                         int mode) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_view_entry *
varlune_view_get(struct vacm_view_entry *head, const char *viewName, const oid *viewSubtree,
                 size_t viewSubtreeLen, int mode) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int vacm_checkSubtree(const char *viewName, const oid *viewSubtree,
                                     size_t viewSubtreeLen) VARLUNE_NOEXCEPT;
/* The subtree as the entry stores it: count element first, stored length. */
VARLUNE_EXPORT void vacm_destroyViewEntry(const char *viewName, const oid *viewSubtree,
                                          size_t viewSubtreeLen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_destroyAllViewEntries(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_scanViewInit(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_view_entry *vacm_scanViewNext(void) VARLUNE_NOEXCEPT;

/* Security-to-group mappings. */
VARLUNE_EXPORT struct vacm_group_entry *
vacm_createGroupEntry(int securityModel, const char *securityName) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_group_entry *
vacm_getGroupEntry(int securityModel, const char *securityName) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_destroyGroupEntry(int securityModel,
                                           const char *securityName) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_destroyAllGroupEntries(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_scanGroupInit(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_group_entry *vacm_scanGroupNext(void) VARLUNE_NOEXCEPT;

/* Access rows. */
VARLUNE_EXPORT struct vacm_access_entry *vacm_createAccessEntry(const char *groupName,
                                                                const char *contextPrefix,
                                                                int securityModel,
                                                                int securityLevel) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_access_entry *vacm_getAccessEntry(const char *groupName,
                                                             const char *contextName,
                                                             int securityModel,
                                                             int securityLevel) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_destroyAccessEntry(const char *groupName, const char *contextPrefix,
                                            int securityModel, int securityLevel) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_destroyAllAccessEntries(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_scanAccessInit(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct vacm_access_entry *vacm_scanAccessNext(void) VARLUNE_NOEXCEPT;

/* 1 when any group or access entry exists (views do not count), else 0. */
VARLUNE_EXPORT int vacm_is_configured(void) VARLUNE_NOEXCEPT;

/* Configuration and persistence. */
VARLUNE_EXPORT void vacm_register_view_types(void) VARLUNE_NOEXCEPT;
/* STORE_DATA callback; the client argument is the file type, or null for the
 * application's own (VARLUNE_DS_LIB_APPTYPE). Returns 0. */
VARLUNE_EXPORT int store_vacm(int majorID, int minorID, void *serverarg,
                              void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_parse_config_view(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_parse_config_group(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_parse_config_access(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void vacm_parse_config_auth_access(const char *token, char *line) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
