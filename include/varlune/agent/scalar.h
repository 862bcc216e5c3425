/*
 * The scalar helper: a registration at an object's OID that answers only for
 * its one instance, the OID followed by 0.
 */
#ifndef VARLUNE_AGENT_SCALAR_H
#define VARLUNE_AGENT_SCALAR_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_scalar_handler_create(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_scalar_register(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_scalar_register_read_only(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_scalar_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                              varlune_agent_request_info *reqinfo,
                              varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
