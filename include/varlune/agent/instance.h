/*
 * The instance helper: a chain that answers for exactly one fully qualified
 * instance, the registrations of single instances over a 32-bit variable,
 * and the instance whose value is a number kept in a file.
 */
#ifndef VARLUNE_AGENT_INSTANCE_H
#define VARLUNE_AGENT_INSTANCE_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_instance_handler_create(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_instance_register(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_instance_register_read_only(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_instance_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                                varlune_agent_request_info *reqinfo,
                                varlune_request_info *requests) VARLUNE_NOEXCEPT;

/* Typed instances over a caller's 32-bit variable; the sub-handler may be
 * null. "long" and "int" both watch 4 bytes. */
#define VARLUNE_INSTANCE_TYPED(fn, ctype)                                                          \
    VARLUNE_AGENT_EXPORT int fn(const char *name, const oid *reg_oid, size_t reg_oid_len,          \
                                ctype *it, Varlune_Node_Handler *subhandler) VARLUNE_NOEXCEPT
#define VARLUNE_INSTANCE_TYPED_CTX(fn, ctype)                                                      \
    VARLUNE_AGENT_EXPORT int fn(const char *name, const oid *reg_oid, size_t reg_oid_len,          \
                                ctype *it, Varlune_Node_Handler *subhandler,                       \
                                const char *contextName) VARLUNE_NOEXCEPT

VARLUNE_INSTANCE_TYPED(varlune_instance_register_ulong_ro, uint32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_ulong, uint32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_uint_ro, uint32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_uint, uint32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_counter_ro, uint32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_long_ro, int32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_long, int32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_int_ro, int32_t);
VARLUNE_INSTANCE_TYPED(varlune_instance_register_int, int32_t);
/* Older name of varlune_instance_register_int_ro. */
VARLUNE_INSTANCE_TYPED(varlune_register_read_only_int_instance, int32_t);

VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_uint_ro_ctx, uint32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_uint_ctx, uint32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_counter_ro_ctx, uint32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_long_ro_ctx, int32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_long_ctx, int32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_int_ro_ctx, int32_t);
VARLUNE_INSTANCE_TYPED_CTX(varlune_instance_register_int_ctx, int32_t);
/* Older name of varlune_instance_register_int_ro_ctx. */
VARLUNE_INSTANCE_TYPED_CTX(varlune_register_read_only_int_instance_context, int32_t);

#undef VARLUNE_INSTANCE_TYPED
#undef VARLUNE_INSTANCE_TYPED_CTX

/* An instance whose value is one decimal number stored in a file: signed for
 * INTEGER, unsigned for every other type. Mode 1 is read-only, 0 the default
 * modes; the sub-handler and the context may be null. */
VARLUNE_AGENT_EXPORT int varlune_register_num_file_instance(
    const char *name, const oid *reg_oid, size_t reg_oid_len, const char *file_name, int asn_type,
    int mode, Varlune_Node_Handler *subhandler, const char *contextName) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_instance_num_file_handler(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
