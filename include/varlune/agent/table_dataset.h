/*
 * The data-set helper: whole tables of plain column values kept inside the
 * agent, answered and written (rows created and destroyed too) without
 * module code. The directives "table" and "add_row" declare them in the
 * agent's configuration.
 */
#ifndef VARLUNE_AGENT_TABLE_DATASET_H
#define VARLUNE_AGENT_TABLE_DATASET_H

#include <varlune/agent/table_data.h>

VARLUNE_BEGIN_DECLS

typedef int(Varlune_Value_Change_Ok)(char *old_data, size_t old_data_len, u_char *new_data,
                                     size_t new_data_len, void *mydata);

/* A column definition, or one column value of a row. */
typedef struct varlune_dataset_column_s {
    uint32_t column;
    u_char writable;
    Varlune_Value_Change_Ok *value_check; /* carried and copied, never called here */
    void *value_check_data;
    u_char type; /* ASN type; VARLUNE_DATASET_NO_VALUE while there is none */
    u_char *data;
    size_t data_len;
    struct varlune_dataset_column_s *next;
} varlune_dataset_column;

typedef struct varlune_table_data_set_s {
    varlune_table_data *table;           /* each row's data is its value list */
    varlune_dataset_column *default_row; /* ascending by column */
    int allow_creation;
    uint32_t rowstatus_column;
} varlune_table_data_set;

#define VARLUNE_DATASET_NO_VALUE 0x81u
#define TABLE_DATA_SET_NAME "varlune_table_data_set"

VARLUNE_AGENT_EXPORT varlune_table_data_set *
varlune_dataset_create(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_free(varlune_table_data_set *set) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_dataset_add_column(varlune_table_data_set *set, uint32_t column,
                                                    int type, int writable,
                                                    const void *default_value,
                                                    size_t default_value_len) VARLUNE_NOEXCEPT;
/* Groups of (column, type, writable, default value, its length), ended by
 * a column 0. */
VARLUNE_AGENT_EXPORT void varlune_dataset_add_columns(varlune_table_data_set *set,
                                                      ...) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_index_add(varlune_table_data_set *set,
                                                    u_char type) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_add_indexes(varlune_table_data_set *set,
                                                      ...) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_dataset_register(varlune_handler_registration *reginfo, varlune_table_data_set *set,
                         varlune_table_reginfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_table_data_set_handler(varlune_table_data_set *set) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_data_set_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_add_named(varlune_table_data_set *set,
                                                    const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_dataset_remove_named(varlune_table_data_set *set,
                                                      const char *name) VARLUNE_NOEXCEPT;

/* Rows. */
VARLUNE_AGENT_EXPORT int varlune_dataset_row_add(varlune_table_data_set *set,
                                                 varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_dataset_first_row(varlune_table_data_set *set) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_dataset_next_row(varlune_table_data_set *set, varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_dataset_row_count(varlune_table_data_set *set) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_remove_row(varlune_table_data_set *set,
                                                     varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_row_remove_free(varlune_table_data_set *set,
                                                          varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_replace_row(varlune_table_data_set *set,
                                                      varlune_table_row *origrow,
                                                      varlune_table_row *newrow) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_dataset_row_free(varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_dataset_columns_free(varlune_dataset_column *first) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_dataset_row_clone(varlune_table_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_dataset_row_from_defaults(varlune_dataset_column *defaults) VARLUNE_NOEXCEPT;

/* Column values. */
VARLUNE_AGENT_EXPORT varlune_dataset_column *
varlune_dataset_column_find(varlune_dataset_column *first, uint32_t column) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_set_row_column(varlune_table_row *row, uint32_t column, int type,
                                                const void *value,
                                                size_t value_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_mark_row_column_writable(varlune_table_row *row, uint32_t column,
                                                          int writable) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_dataset_column *
varlune_dataset_extract_column(varlune_request_info *request, uint32_t column) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_data_set *
varlune_dataset_extract_set(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_oid_stash_node **
varlune_dataset_get_row_stash(varlune_agent_request_info *reqinfo, varlune_table_data_set *set,
                              varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_table_row *
varlune_dataset_get_new_row(varlune_varbind *requestvb, varlune_agent_request_info *reqinfo,
                            size_t rootoid_len, varlune_table_data_set *set,
                            varlune_table_reqinfo *table_info) VARLUNE_NOEXCEPT;

/* The "table" and "add_row" directives. */
VARLUNE_AGENT_EXPORT void varlune_dataset_register_directives(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_config_parse_table_set(const char *token,
                                                         char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_config_parse_add_row(const char *token,
                                                       char *line) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
