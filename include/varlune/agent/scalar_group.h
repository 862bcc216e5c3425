/*
 * The scalar-group helper: one registration at a parent OID that answers
 * the scalars first..last below it, each as its column followed by 0.
 */
#ifndef VARLUNE_AGENT_SCALAR_GROUP_H
#define VARLUNE_AGENT_SCALAR_GROUP_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

/* The handler's private data. */
typedef struct varlune_scalar_group_s {
    oid lbound;
    oid ubound;
} varlune_scalar_group;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_scalar_group_handler_create(oid first, oid last) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_scalar_group_register(varlune_handler_registration *reginfo,
                                                       oid first, oid last) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_scalar_group_helper_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
