/*
 * The row-merge helper: hands the module the requests of one PDU row by row
 * (the requests whose OIDs agree past the prefix, in PDU order).
 */
#ifndef VARLUNE_AGENT_ROW_MERGE_H
#define VARLUNE_AGENT_ROW_MERGE_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

/* saved_status values */
#define VARLUNE_ROW_MERGE_WAITING 0
#define VARLUNE_ROW_MERGE_ACTIVE 1
#define VARLUNE_ROW_MERGE_DONE 2
#define VARLUNE_ROW_MERGE_HEAD 3

/* One per registration and PDU, kept on the agent request info under
 * "row_merge:%p" (the registration's address). */
typedef struct varlune_row_merge_status_s {
    int count;                             /* requests seen on the last pass; 0 before the first */
    int rows;                              /* rows found on the first pass */
    int current;                           /* 1-based row being handed on */
    varlune_request_info **saved_requests; /* count + 1, a null behind the last */
    char *saved_status;                    /* count */
} varlune_row_merge_status;

/* The helper comparing OIDs from sub-identifier prefix_len on; 0 or below
 * takes the registration's root length + 1 (root and column). */
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_row_merge_handler_create(int prefix_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_register_row_merge(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_row_merge(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_row_merge_helper(varlune_mib_handler *handler,
                                                  varlune_handler_registration *reginfo,
                                                  varlune_agent_request_info *reqinfo,
                                                  varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_row_merge_status *
varlune_row_merge_status_get(varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo, int create) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_row_merge_status_free(void *status) VARLUNE_NOEXCEPT;

/* For the module behind the helper: 1 while it is handed the first (last)
 * row of the PDU, else 0 (also when the helper keeps no status). */
VARLUNE_AGENT_EXPORT int
varlune_row_merge_is_first(varlune_handler_registration *reginfo,
                           varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_row_merge_is_last(varlune_handler_registration *reginfo,
                          varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
