/*
 * The serialize helper: hands the module one request at a time and stops at
 * the first that fails.
 */
#ifndef VARLUNE_AGENT_SERIALIZE_H
#define VARLUNE_AGENT_SERIALIZE_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_serialize_handler(void) VARLUNE_NOEXCEPT;
/* Puts the helper at the head of the chain and registers; the result is the
 * registering's. */
VARLUNE_AGENT_EXPORT int
varlune_register_serialize(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_serialize(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_serialize_helper(varlune_mib_handler *handler,
                                                  varlune_handler_registration *reginfo,
                                                  varlune_agent_request_info *reqinfo,
                                                  varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
