/*
 * The null handler that answers unregistered OID space, and the bridge that
 * registers arrays of old-style variables as handler registrations.
 */
#ifndef VARLUNE_AGENT_OLD_API_H
#define VARLUNE_AGENT_OLD_API_H

#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_registry.h>

VARLUNE_BEGIN_DECLS

struct varlune_old_api_var_s;

typedef int(WriteMethod)(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                         u_char *statP, oid *name, size_t length);
typedef u_char *(FindVarMethod)(struct varlune_old_api_var_s *vp, oid *name, size_t *length,
                                int exact, size_t *var_len, WriteMethod **write_method);

/* The fixed part of every element; modules declare the suffix array with
 * their own capacity and give the element width. */
typedef struct varlune_old_api_var_s {
    u_char magic;
    u_char type;
    uint16_t acl;
    FindVarMethod *findVar;
    u_char namelen;
    oid name[VARLUNE_MAX_OID_LEN];
} varlune_old_api_var;

/* Elements as modules usually declare them. */
#define VARLUNE_OLD_API_VAR_DECL(n)                                                                \
    struct {                                                                                       \
        u_char magic;                                                                              \
        u_char type;                                                                               \
        uint16_t acl;                                                                              \
        FindVarMethod *findVar;                                                                    \
        u_char namelen;                                                                            \
        oid name[n];                                                                               \
    }

/* The item "old_api" of a request during a SET. */
typedef struct varlune_old_api_cache_s {
    u_char *data;
    WriteMethod *write_method;
} varlune_old_api_cache;

VARLUNE_AGENT_EXPORT int varlune_register_null(oid *loc, size_t loc_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_register_null_context(oid *loc, size_t loc_len,
                                                       const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_null_handler(varlune_mib_handler *handler,
                                              varlune_handler_registration *reginfo,
                                              varlune_agent_request_info *reqinfo,
                                              varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
register_old_api_variables(const char *moduleName, struct varlune_old_api_var_s *var,
                           size_t varsize, size_t numvars, const oid *mibloc, size_t mibloclen,
                           int priority, int range_position, uint32_t range_upper_bound,
                           varlune_session *session, const char *context,
                           int timeout) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_old_api_handler_create(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_old_api_handler(varlune_mib_handler *handler,
                                                 varlune_handler_registration *reginfo,
                                                 varlune_agent_request_info *reqinfo,
                                                 varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_register_mib_table_row(const char *moduleName, struct varlune_old_api_var_s *var,
                               size_t varsize, size_t numvars, oid *mibloc, size_t mibloclen,
                               int priority, int var_subid, varlune_session *session,
                               const char *context, int timeout, int flags) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
