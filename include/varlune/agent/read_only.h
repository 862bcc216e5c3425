/*
 * The read-only helper: refuses every SET with notWritable, passes reads on.
 */
#ifndef VARLUNE_AGENT_READ_ONLY_H
#define VARLUNE_AGENT_READ_ONLY_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_read_only_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_read_only_helper(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_read_only_helper(varlune_mib_handler *handler,
                                                  varlune_handler_registration *reginfo,
                                                  varlune_agent_request_info *reqinfo,
                                                  varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
