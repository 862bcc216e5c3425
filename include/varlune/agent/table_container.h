/*
 * The table container helper: for tables whose rows a module keeps in a
 * generic container sorted by index. It finds each request's row by key and
 * moves GETNEXT requests on to the next row, column by column.
 */
#ifndef VARLUNE_AGENT_TABLE_CONTAINER_H
#define VARLUNE_AGENT_TABLE_CONTAINER_H

#include <varlune/agent/table.h>
#include <varlune/container.h>

VARLUNE_BEGIN_DECLS

/* How a request's key is formed. */
#define TABLE_CONTAINER_KEY_VARLUNE_INDEX 1 /* rows begin with a varlune_index */
#define TABLE_CONTAINER_KEY_VARBIND_INDEX 2 /* the index varbind list */
#define TABLE_CONTAINER_KEY_USERDEFINED 3   /* none */

#define TABLE_CONTAINER_NAME "table_container"
#define TABLE_CONTAINER_ROW "table_container:row"
#define TABLE_CONTAINER_CONTAINER "table_container:container"

typedef struct varlune_container_table_info_s {
    int refcount;
    varlune_table_reginfo *tblreg_info; /* not owned */
    varlune_container *table;           /* not owned by the record */
    int key_type;
} varlune_container_table_info;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_container_table_handler_create(varlune_table_reginfo *tabreq, varlune_container *container,
                                       uint32_t key_type) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_container_table_register(varlune_handler_registration *reginfo,
                                                          varlune_table_reginfo *tabreq,
                                                          varlune_container *container,
                                                          uint32_t key_type) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_container_table_unregister(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_container_table_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_container_table_info *
varlune_container_table_info_create(varlune_table_reginfo *tabreq, varlune_container *container,
                                    uint32_t key_type) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_container_table_info_free(varlune_container_table_info *info) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_container_table_insert(varlune_container_table_info *info,
                                                        void *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_container_table_remove(varlune_container_table_info *info,
                                                        void *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_container_table_replace(varlune_container_table_info *info,
                                                         void *old_row,
                                                         void *new_row) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_container *
varlune_container_table_extract_container(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_container_table_extract_row(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_container_table_attach_row(varlune_request_info *request,
                                                             void *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_container_table_detach_row(varlune_request_info *request,
                                                             void *row) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_index_find_next_row(varlune_container *c,
                                  varlune_table_reqinfo *tblreq) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
