/*
 * The subtree registry: per context an ordered list of non-overlapping OID
 * ranges, each with its chain of alternative registrations, the lookups the
 * dispatcher uses, the announcements to listeners and the access checks.
 */
#ifndef VARLUNE_AGENT_REGISTRY_H
#define VARLUNE_AGENT_REGISTRY_H

#include <varlune/agent/agent_defs.h>
#include <varlune/pdu.h>
#include <varlune/session.h>

VARLUNE_BEGIN_DECLS

struct varlune_old_api_var_s;

/*
 * What registering and unregistering answer: register_mib_subtree and the
 * register_mib_variables forms, varlune_register_handler and every helper
 * that registers through it (instance, scalar, watcher, table forms), and the
 * unregister_mib_subtree forms. The functions return int; these are its
 * values. A registration handed over is the registry's in every case: on a
 * failure it has been freed.
 */
typedef enum varlune_registration_result_e {
    /* Registered: the registry owns the registration now. */
    MIB_REGISTERED_OK = 0,
    /* Another registration holds that subtree at the same OID length and
     * priority (logged with both labels and the OID). */
    MIB_DUPLICATE_REGISTRATION = -1,
    /* Bad arguments or out of memory; nothing stays registered. */
    MIB_REGISTRATION_FAILED = -2,
    /* Removed. */
    MIB_UNREGISTERED_OK = 0,
    /* Nothing is registered at that OID and priority (in that context). */
    MIB_NO_SUCH_REGISTRATION = -1
} varlune_registration_result;

struct varlune_subtree_s {
    oid *name_oid;
    uint8_t name_len;
    oid *start_oid;
    uint8_t start_len;
    oid *end_oid;
    uint8_t end_len;
    struct varlune_old_api_var_s *variables;
    int variables_count;
    int variables_width;
    char *label;
    varlune_session *session;
    uint8_t flags;
    uint8_t priority;
    int timeout;
    varlune_subtree *next;
    varlune_subtree *prev;
    varlune_subtree *children;
    int range_position;
    int range_upper_bound;
    varlune_handler_registration *registration;
    int cache_id;
    uint32_t global_cache_id;
    size_t prefix_len;
};

/* The server argument of the registration announcements. */
typedef struct registry_callback_params_s {
    oid *name;
    size_t name_len;
    int priority;
    int range_position;
    int range_upper_bound;
    int timeout;
    uint8_t flags;
    const char *contextName;
    varlune_session *session;
    varlune_handler_registration *registration;
} registry_callback_params;

/* The server argument of the access checks. */
typedef struct view_check_params_s {
    varlune_pdu *pdu;
    oid *name;
    size_t namelen;
    int test;
    int errorcode;
    int check_subtree;
} view_check_params;

typedef struct subtree_context_cache_s {
    char *context_name;
    varlune_subtree *first_subtree;
    struct subtree_context_cache_s *next;
} subtree_context_cache;

VARLUNE_AGENT_EXPORT int
register_mib_subtree(const char *label, struct varlune_old_api_var_s *variables, size_t width,
                     size_t count, const oid *name, size_t name_len, int priority,
                     int range_position, uint32_t range_upper_bound, varlune_session *session,
                     const char *context, int timeout, int flags,
                     varlune_handler_registration *reginfo, int announce) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int register_mib_variables(const char *label,
                                                struct varlune_old_api_var_s *variables,
                                                size_t width, size_t count, const oid *name,
                                                size_t name_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int register_mib_variables_priority(const char *label,
                                                         struct varlune_old_api_var_s *variables,
                                                         size_t width, size_t count,
                                                         const oid *name, size_t name_len,
                                                         int priority) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
register_mib_variables_range(const char *label, struct varlune_old_api_var_s *variables,
                             size_t width, size_t count, const oid *name, size_t name_len,
                             int priority, int range_position, uint32_t range_upper_bound,
                             varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int register_mib_variables_context(
    const char *label, struct varlune_old_api_var_s *variables, size_t width, size_t count,
    const oid *name, size_t name_len, int priority, int range_position, uint32_t range_upper_bound,
    varlune_session *session, const char *context, int timeout) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int unregister_mib_subtree(const oid *name, size_t len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_mib_subtree_priority(const oid *name, size_t len,
                                                         int priority) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_mib_subtree_range(const oid *name, size_t len, int priority,
                                                      int range_position,
                                                      uint32_t range_upper_bound) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_mib_subtree_context(const oid *name, size_t len, int priority,
                                                        int range_position,
                                                        uint32_t range_upper_bound,
                                                        const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_mib_at(const oid *name, size_t len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_unregister_mib_table_row(const oid *name, size_t len, int priority,
                                                          int range_position,
                                                          uint32_t range_upper_bound,
                                                          const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void unregister_mibs_by_session(varlune_session *session) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_subtree *
subtree_context_find_root(const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT subtree_context_cache *subtree_context_list_head(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_subtree *subtree_find_prev(const oid *name, size_t len,
                                                        varlune_subtree *start,
                                                        const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_subtree *subtree_find(const oid *name, size_t len,
                                                   varlune_subtree *start,
                                                   const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_subtree *subtree_find_next(const oid *name, size_t len,
                                                        varlune_subtree *start,
                                                        const char *context) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void registry_set_lookup_cache_size(int n) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int registry_get_lookup_cache_size(void) VARLUNE_NOEXCEPT;
/* Filled slots of the context's lookup cache (0 when it has none). */
VARLUNE_AGENT_EXPORT int registry_lookup_cache_count(const char *context) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void registry_setup_tree(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void registry_shutdown_tree(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void registry_clear_contexts(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void registry_detach_all(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void registry_reattach_all(void) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int agent_check_view(oid *name, size_t *namelen, varlune_pdu *pdu,
                                          u_char type) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_check_access(varlune_pdu *pdu) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_check_subtree_view(varlune_pdu *pdu, oid *name,
                                                  size_t namelen) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
