/*
 * The table iterator helper: for tables whose rows the module walks in any
 * order through two hooks. The helper finds the row a GET names or the
 * lowest row above a GETNEXT and hands the module that row's data context.
 */
#ifndef VARLUNE_AGENT_TABLE_ITERATOR_H
#define VARLUNE_AGENT_TABLE_ITERATOR_H

#include <varlune/agent/table.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_iterator_info_s varlune_iterator_info;

/* Fills the index values of the first (or next) row into put_index_data and
 * returns it, or null when there are no more rows. */
typedef varlune_varbind *(Varlune_First_Data_Point)(void **loop_context, void **data_context,
                                                    varlune_varbind *put_index_data,
                                                    varlune_iterator_info *info);
typedef varlune_varbind *(Varlune_Next_Data_Point)(void **loop_context, void **data_context,
                                                   varlune_varbind *put_index_data,
                                                   varlune_iterator_info *info);
typedef void *(Varlune_Make_Data_Context)(void *loop_context, varlune_iterator_info *info);
typedef void(Varlune_Free_Loop_Context)(void *loop_context, varlune_iterator_info *info);
typedef void(Varlune_Free_Data_Context)(void *data_context, varlune_iterator_info *info);

/* The first row found above a GETNEXT is its answer; the first walk's loop
 * context starts as the table request info. */
#define VARLUNE_ITERATOR_FLAG_SORTED 0x1u
/* The handler owns the info (reference-counted). */
#define VARLUNE_HANDLER_OWNS_IINFO 0x2u

/* The stash mode of a chain that fills a stash cache. */
#define MODE_GET_STASH 131

#define TABLE_ITERATOR_NAME "table_iterator"
#define TI_REQUEST_CACHE "ti_cache"

struct varlune_iterator_info_s {
    int refcount;
    Varlune_First_Data_Point *first_row_hook;
    Varlune_Next_Data_Point *next_row_hook;
    Varlune_Make_Data_Context *row_context_hook;
    Varlune_Free_Loop_Context *loop_free_hook;
    Varlune_Free_Data_Context *row_context_free_hook;
    Varlune_Free_Loop_Context *loop_end_free_hook;
    void *myvoid;
    uint32_t flags;
    varlune_table_reginfo *table_reginfo;
    varlune_varbind *indexes;
};

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_table_iterator_handler(varlune_iterator_info *iinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_iterator_register(varlune_handler_registration *reginfo,
                                varlune_iterator_info *iinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_table_iterator_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_iterator_info_free(varlune_iterator_info *iinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_iterator_info *varlune_iterator_create_info(
    Varlune_First_Data_Point *get_first_data_point, Varlune_Next_Data_Point *get_next_data_point,
    Varlune_Free_Loop_Context *free_loop_context_at_end, varlune_varbind *indexes) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void *
varlune_table_iterator_extract_context(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_table_iterator_attach_context(varlune_request_info *request,
                                      void *data_context) VARLUNE_NOEXCEPT;

/* Row look-ups for modules: each returns a row's data context or null. */
VARLUNE_AGENT_EXPORT void *
varlune_table_iterator_first_row(varlune_iterator_info *iinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_table_iterator_row_by_index(varlune_iterator_info *iinfo,
                                                               const oid *index,
                                                               size_t index_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_iterator_next_row_by_index(varlune_iterator_info *iinfo, const oid *index,
                                         size_t index_len) VARLUNE_NOEXCEPT;
/* The row after, or the row of, the row whose index values are given. */
VARLUNE_AGENT_EXPORT void *
varlune_table_iterator_next_row(varlune_iterator_info *iinfo,
                                varlune_varbind *row_indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *
varlune_table_iterator_row_of(varlune_iterator_info *iinfo,
                              varlune_varbind *row_indexes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_table_iterator_row_count(varlune_iterator_info *iinfo) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
