/*
 * The table-data helper: a table's rows in one list ordered by index OID,
 * with the row look-up for GET, GETNEXT and GETBULK done for the module.
 */
#ifndef VARLUNE_AGENT_TABLE_DATA_H
#define VARLUNE_AGENT_TABLE_DATA_H

#include <varlune/agent/table.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_table_row_s {
    varlune_varbind *indexes; /* may be dropped once index_oid is built */
    oid *index_oid;
    size_t index_oid_len;
    void *data; /* the module's, not owned */
    struct varlune_table_row_s *next;
    struct varlune_table_row_s *prev;
} varlune_table_row;

typedef struct varlune_table_data_s {
    varlune_varbind *indexes;
    char *name;
    int flags;
    int store_indexes;
    varlune_table_row *first_row;
    varlune_table_row *last_row;
} varlune_table_data;

#define TABLE_DATA_NAME "table_data"
#define TABLE_DATA_ROW "table_data"
#define TABLE_DATA_TABLE "table_data_table"

VARLUNE_AGENT_EXPORT varlune_table_data *
varlune_table_data_create(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_data *
varlune_table_data_create_flags(const char *name, int flags) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_table_data_free(varlune_table_data *table) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_table_row *varlune_table_row_create(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_row_create_with_data(void *data) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_row_clone(varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_row_copy(varlune_table_row *row,
                                                varlune_table_row *target) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_table_row_free(varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_row_build_index(varlune_table_row *row) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int table_data_add_data(varlune_table_data *table,
                                             varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_table_data_replace_row(varlune_table_data *table, varlune_table_row *origrow,
                               varlune_table_row *newrow) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_unlink_row(varlune_table_data *table, varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_table_data_remove_row(varlune_table_data *table,
                                                         varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_remove_and_delete_row(varlune_table_data *table,
                                         varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_data_row_count(varlune_table_data *table) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_table_data_handler(varlune_table_data *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_data_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_data_register(varlune_handler_registration *reginfo, varlune_table_data *table,
                            varlune_table_reginfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_data_register_read_only(varlune_handler_registration *reginfo,
                                      varlune_table_data *table,
                                      varlune_table_reginfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_data_unregister(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;

/* Look-ups. */
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_by_oid(varlune_table_data *table, const oid *searchfor,
                              size_t searchfor_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get(varlune_table_data *table, varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_next_by_oid(varlune_table_data *table, const oid *searchfor,
                                   size_t searchfor_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_next(varlune_table_data *table, varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_row_like(varlune_table_data *table, varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_first_row(varlune_table_data *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_next_row(varlune_table_data *table, varlune_table_row *row) VARLUNE_NOEXCEPT;
/* The same look-ups under their second names. */
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_first_row(varlune_table_data *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_next_row(varlune_table_data *table, varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_from_oid(varlune_table_data *table, const oid *searchfor,
                                size_t searchfor_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_get_from_indexes(varlune_table_data *table,
                                    varlune_varbind *indexes) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void *varlune_table_row_data(void *context,
                                                  varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_first_row_data(varlune_table_data *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_next_row_data(varlune_table_data *table,
                                 varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_table_data_get_data(varlune_table_data *table,
                                                       varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_get_next_data(varlune_table_data *table,
                                 varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_get_data_by_oid(varlune_table_data *table, const oid *searchfor,
                                   size_t searchfor_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_get_next_data_by_oid(varlune_table_data *table, const oid *searchfor,
                                        size_t searchfor_len) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_table_data *
varlune_table_data_extract_table(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_table_data_extract_row(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_data_extract_row_data(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_table_data_attach_row(varlune_request_info *request,
                                                        varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_data_build_result(varlune_handler_registration *reginfo,
                                                         varlune_agent_request_info *reqinfo,
                                                         varlune_request_info *request,
                                                         varlune_table_row *row, uint32_t column,
                                                         u_char type, const void *result_data,
                                                         size_t result_data_len) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
