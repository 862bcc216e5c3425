/*
 * The table helper: checks that a request lies inside a conceptual table,
 * finds its column, decodes its index values and hands the module a table
 * request info; for GETNEXT it moves requests onto valid columns and lets
 * those that ran off a column go on with the next one.
 */
#ifndef VARLUNE_AGENT_TABLE_H
#define VARLUNE_AGENT_TABLE_H

#include <varlune/agent/agent_handler.h>
#include <varlune/oid_stash.h>
#include <varlune/pdu.h>

VARLUNE_BEGIN_DECLS

/* One element of a valid-column list: a range of columns or an ascending
 * array of list_count columns. */
typedef struct varlune_column_info_s {
    u_char is_range;
    u_char list_count;
    union {
        uint32_t range[2];
        uint32_t *list;
    } details;
    struct varlune_column_info_s *next;
} varlune_column_info;

/* A table's index template and column range (the table handler's private data). */
typedef struct varlune_table_reginfo_s {
    varlune_varbind *indexes;
    uint32_t index_count;
    uint32_t min_column;
    uint32_t max_column;
    varlune_column_info *valid_columns;
} varlune_table_reginfo;

/* What the table handler found for one request (data item "table"). */
typedef struct varlune_table_reqinfo_s {
    uint32_t colnum;
    uint32_t index_count;
    varlune_varbind *indexes;
    oid index_oid[VARLUNE_MAX_OID_LEN];
    size_t index_oid_len;
    varlune_table_reginfo *reg_info;
} varlune_table_reqinfo;

#define TABLE_HANDLER_NAME "table"
#define SPARSE_TABLE_HANDLER_NAME "sparse_table"
/* The sparse handler's flag bit: it has warned about handlers behind it. */
#define SPARSE_TABLE_FLAG_WARNED 0x100u

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_table_handler(varlune_table_reginfo *tabreq) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_register(varlune_handler_registration *reginfo,
                                                varlune_table_reginfo *tabreq) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_unregister(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_sparse_table_register(varlune_handler_registration *reginfo,
                              varlune_table_reginfo *tabreq) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_sparse_table_handler_get(void) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int
varlune_table_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_sparse_table_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void varlune_table_own_reginfo(varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_table_registration_own_reginfo(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_table_reginfo_free(varlune_table_reginfo *tabreq) VARLUNE_NOEXCEPT;
/* Appends one index per ASN type (the low byte of each argument) until a 0. */
VARLUNE_AGENT_EXPORT void varlune_table_add_indexes(varlune_table_reginfo *tabreq,
                                                    ...) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_reginfo *
varlune_table_find_reginfo(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_reqinfo *
varlune_table_extract_reqinfo(varlune_request_info *request) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int
varlune_table_build_result_oid(varlune_handler_registration *reginfo, varlune_request_info *request,
                               varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_build_result(varlune_handler_registration *reginfo,
                                                    varlune_request_info *request,
                                                    varlune_table_reqinfo *table_info, u_char type,
                                                    const void *result,
                                                    size_t result_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_build_oid_from_index(varlune_handler_registration *reginfo,
                                   varlune_request_info *request,
                                   varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_index_to_values(varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_values_to_index(varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;
/* Keeps in *outvar the lowest candidate row above the request; 1 when the
 * candidate became the best, else 0. */
VARLUNE_AGENT_EXPORT int
varlune_table_check_getnext_reply(varlune_request_info *request, const oid *prefix,
                                  size_t prefix_len, varlune_varbind *newvar,
                                  varlune_varbind **outvar) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT uint32_t
varlune_closest_column(uint32_t current, varlune_column_info *valid_columns) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT uint32_t varlune_table_next_column(varlune_table_reqinfo *table_info)
    VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_oid_stash_node **
varlune_table_get_or_create_row_stash(varlune_agent_request_info *reqinfo,
                                      const char *storage_name) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
