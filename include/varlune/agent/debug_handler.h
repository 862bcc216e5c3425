/*
 * The debug helper: under the debug token "helper:debug" it prints the
 * registration, its chain and every request before and after the rest of
 * the chain runs.
 */
#ifndef VARLUNE_AGENT_DEBUG_HANDLER_H
#define VARLUNE_AGENT_DEBUG_HANDLER_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_debug_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_debug_helper(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_debug_helper(varlune_mib_handler *handler,
                                              varlune_handler_registration *reginfo,
                                              varlune_agent_request_info *reqinfo,
                                              varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
