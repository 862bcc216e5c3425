/*
 * The bulk-to-next helper: lets a chain that knows only GETNEXT answer
 * GETBULK, one repetition per pass.
 */
#ifndef VARLUNE_AGENT_BULK_TO_NEXT_H
#define VARLUNE_AGENT_BULK_TO_NEXT_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_bulk_to_next_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_bulk_to_next_helper(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_bulk_to_next_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                            varlune_agent_request_info *reqinfo,
                            varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_bulk_to_next_advance(varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
