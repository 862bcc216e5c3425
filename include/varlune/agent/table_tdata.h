/*
 * The tdata helper: a ready row store for a table, rows keyed by their index
 * OID in a container, with the table and container-table helpers doing the
 * index parsing and the row look-up; the module is handed the table and the
 * row of each request.
 */
#ifndef VARLUNE_AGENT_TABLE_TDATA_H
#define VARLUNE_AGENT_TABLE_TDATA_H

#include <varlune/agent/table_container.h>

VARLUNE_BEGIN_DECLS

/* Rows drop their index varbinds once the index OID is built. */
#define TDATA_FLAG_NO_STORE_INDEXES 0x1
/* No container is made at creation. */
#define TDATA_FLAG_NO_CONTAINER 0x2

#define TABLE_TDATA_NAME "table_tdata"
#define TABLE_TDATA_ROW "table_tdata"
#define TABLE_TDATA_TABLE "table_tdata_table"

typedef struct varlune_tdata_row_s {
    varlune_index oid_index;  /* first: the row is its own container key */
    varlune_varbind *indexes; /* may be dropped, see TDATA_FLAG_NO_STORE_INDEXES */
    void *data;               /* the module's, not owned */
} varlune_tdata_row;

typedef struct varlune_tdata_s {
    char *name;
    varlune_varbind *indexes_template; /* the index types, set by the module */
    int flags;
    varlune_container *container; /* freed with the tdata */
} varlune_tdata;

VARLUNE_AGENT_EXPORT varlune_tdata *varlune_tdata_create(const char *name,
                                                         long flags) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_tdata_free(varlune_tdata *table) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_tdata_row *varlune_tdata_row_create(void) VARLUNE_NOEXCEPT;
/* Frees the row and hands back its data. */
VARLUNE_AGENT_EXPORT void *varlune_tdata_row_free(varlune_tdata_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_clone(varlune_tdata_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_tdata_row_copy(varlune_tdata_row *dst,
                                                varlune_tdata_row *src) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int tdata_add_row(varlune_tdata *table,
                                       varlune_tdata_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_tdata_replace_row(varlune_tdata *table,
                                                    varlune_tdata_row *origrow,
                                                    varlune_tdata_row *newrow) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_remove_row(varlune_tdata *table, varlune_tdata_row *row) VARLUNE_NOEXCEPT;
/* Takes the row out, frees it and hands back its data. */
VARLUNE_AGENT_EXPORT void *varlune_tdata_row_remove(varlune_tdata *table,
                                                    varlune_tdata_row *row) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_tdata_handler(varlune_tdata *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_tdata_register(varlune_handler_registration *reginfo,
                                                varlune_tdata *table,
                                                varlune_table_reginfo *table_info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_tdata_unregister(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_tdata *
varlune_tdata_extract_table(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_container *
varlune_tdata_extract_container(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_extract_row(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_tdata_extract_row_data(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_tdata_row_data(varlune_tdata_row *row) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_first(varlune_tdata *table) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_next(varlune_tdata *table, varlune_tdata_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_get(varlune_tdata *table, varlune_tdata_row *key) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_get_by_oid(varlune_tdata *table, oid *searchfor,
                             size_t searchfor_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_get_by_indexes(varlune_tdata *table, varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_tdata_row *
varlune_tdata_row_next_by_indexes(varlune_tdata *table, varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_tdata_row_count(varlune_tdata *table) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int varlune_tdata_compare_oid(varlune_tdata_row *row,
                                                   varlune_varbind *indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_tdata_row_compare_subtree(varlune_tdata_row *row,
                                  varlune_varbind *indexes) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void varlune_tdata_attach_row(varlune_request_info *request,
                                                   varlune_tdata_row *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_tdata_detach_row(varlune_request_info *request,
                                                   varlune_tdata_row *row) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
