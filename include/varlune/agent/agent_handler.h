/*
 * Handler chains and handler registrations: the records, building and
 * walking chains, per-request data, delegation and helpers by name.
 */
#ifndef VARLUNE_AGENT_HANDLER_H
#define VARLUNE_AGENT_HANDLER_H

#include <varlune/agent/agent_defs.h>
#include <varlune/agent/snmp_agent.h>
#include <varlune/data_list.h>

/* Declares how a request reaches the code that answers it. A registration ties an OID and a
   context to the head of a handler chain, and each handler in the chain is a function of type
   Varlune_Node_Handler with data of its own. A module creates a handler, wraps it in a
   registration, may inject further handlers, and then registers the result. During a request the
   handlers pass it along with the call functions, attach named data to it, or keep a delegated
   cache to answer later. */
VARLUNE_BEGIN_DECLS

typedef int(Varlune_Node_Handler)(varlune_mib_handler *handler,
                                  varlune_handler_registration *reginfo,
                                  varlune_agent_request_info *reqinfo,
                                  varlune_request_info *requests);

/* One link of a chain. The links run both ways, so inserting or removing a handler means updating
   next on one neighbour and prev on the other. */
struct varlune_mib_handler_s {
    char *handler_name;
    /* Private data of this handler. Its type is unknown here, which is why copying and freeing it
       go through the two function pointers below. */
    void *myvoid;
    /* Takes the HANDLER_FLAG bits, which combine: AUTO_NEXT with INSTANCE is 0x1 | 0x4 = 0x5. */
    uint32_t flags;
    /* Receives the handler itself as its first argument, so one function can serve many handlers
       and find each one's data in myvoid. */
    Varlune_Node_Handler *access_method;
    void *(*data_clone)(void *myvoid);
    void (*data_free)(void *myvoid);
    varlune_mib_handler *next;
    varlune_mib_handler *prev;
};

struct varlune_handler_registration_s {
    char *handler_name;
    char *contextName;
    oid *root_oid;
    size_t root_oid_len;
    /* Head of the chain; the other handlers are reached through next. */
    varlune_mib_handler *handler;
    /* A set of REG bits from agent_defs.h. REG_READ_ONLY is 0x01 | 0x08 = 0x09 and REG_READ_WRITE
       is 0x01 | 0x02 = 0x03. */
    uint32_t modes;
    int priority;
    int range_position;
    uint32_t range_upper_bound;
    int timeout;
    uint32_t global_cache_id;
    void *private_data;
};

/* A handler's note to answer a request later; points at, owns nothing. */
typedef struct varlune_delegated_cache_s {
    /* The one member that is a plain value. The pointers beside it may outlive what they point at,
       while the id can still be compared later. */
    int transaction_id;
    varlune_mib_handler *handler;
    varlune_handler_registration *reginfo;
    varlune_agent_request_info *reqinfo;
    varlune_request_info *requests;
    void *localinfo;
} varlune_delegated_cache;

/* Takes only a name and a method; a handler that needs data, flags or the clone and free functions
   has them set on the result. */
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_handler_create(const char *name,
                       Varlune_Node_Handler *handler_access_method) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_handler_registration *
varlune_registration_create(const char *name, varlune_mib_handler *handler, const oid *reg_oid,
                            size_t reg_oid_len, uint32_t modes) VARLUNE_NOEXCEPT;
/* Takes the bare method where varlune_registration_create takes a finished handler, which saves a
   module with a single handler the separate step. */
VARLUNE_AGENT_EXPORT varlune_handler_registration *
varlune_registration_create_for_method(const char *name, Varlune_Node_Handler *handler,
                                       const oid *reg_oid, size_t reg_oid_len,
                                       uint32_t modes) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_handler_free(varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_registration_free(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_handler_clone(varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_handler_registration *
varlune_registration_clone(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_handler_copy_method(varlune_mib_handler *handler) VARLUNE_NOEXCEPT;

/* Position is given by the name of a handler in the chain, so the names within a chain should be
   distinct. varlune_inject_handler_at_head needs no such name. */
VARLUNE_AGENT_EXPORT int varlune_inject_handler(varlune_handler_registration *reginfo,
                                                varlune_mib_handler *handler,
                                                const char *before_what) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_inject_handler_at_head(varlune_handler_registration *reginfo,
                               varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_find_handler_by_name(varlune_handler_registration *reginfo,
                             const char *name) VARLUNE_NOEXCEPT;
/* The result is untyped: the caller has to know what type the named handler keeps and cast to it. */
VARLUNE_AGENT_EXPORT void *varlune_find_handler_data_by_name(varlune_handler_registration *reginfo,
                                                             const char *name) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int
varlune_register_handler(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_register_handler_nocallback(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_unregister_handler(varlune_handler_registration *reginfo) VARLUNE_NOEXCEPT;

/* Starts from the registration, whereas varlune_call_handler starts from a handler the caller has
   chosen. */
VARLUNE_AGENT_EXPORT int varlune_call_handlers(varlune_handler_registration *reginfo,
                                               varlune_agent_request_info *reqinfo,
                                               varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_call_handler(varlune_mib_handler *next_handler,
                                              varlune_handler_registration *reginfo,
                                              varlune_agent_request_info *reqinfo,
                                              varlune_request_info *requests) VARLUNE_NOEXCEPT;
/* Takes the calling handler, not its successor: in a chain A, B, C, handler B passes B to go on to
   C. Passing the successor would skip a link. */
VARLUNE_AGENT_EXPORT int varlune_call_next_handler(varlune_mib_handler *current,
                                                   varlune_handler_registration *reginfo,
                                                   varlune_agent_request_info *reqinfo,
                                                   varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_call_next_handler_one_request(
    varlune_mib_handler *current, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;
#define varlune_call_next_handler_ONE_REQUEST varlune_call_next_handler_one_request

/* Takes a ready list node. The data is later fetched or removed by name, so handlers sharing a
   request need distinct names. */
VARLUNE_AGENT_EXPORT void varlune_request_add_list_data(varlune_request_info *request,
                                                        varlune_data_list *node) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void *varlune_request_get_data(varlune_request_info *request,
                                                    const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_request_remove_list_data(varlune_request_info *request,
                                                          const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_free_request_data_set(varlune_request_info *request) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_free_request_data_sets(varlune_request_info *request) VARLUNE_NOEXCEPT;

/* The arguments cover every member except transaction_id. */
VARLUNE_AGENT_EXPORT varlune_delegated_cache *
varlune_delegated_cache_create(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                               varlune_agent_request_info *reqinfo, varlune_request_info *requests,
                               void *localinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
varlune_delegated_cache_free(varlune_delegated_cache *dcache) VARLUNE_NOEXCEPT;
/* For use when the delayed answer is due, before following the stored pointers; the caller goes on
   with the returned pointer. */
VARLUNE_AGENT_EXPORT varlune_delegated_cache *
varlune_delegated_cache_check(varlune_delegated_cache *dcache) VARLUNE_NOEXCEPT;
/* The flag argument lets the same call set the mark when an answer is put off and clear it once
   the answer is there. */
VARLUNE_AGENT_EXPORT void varlune_requests_mark_delegated(varlune_request_info *requests,
                                                          int isdelegated) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT void
varlune_register_handler_by_name(const char *name, varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_clear_handler_list(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_helpers(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_handler_init_conf(void) VARLUNE_NOEXCEPT;
/* The injectHandler directive's parser. */
VARLUNE_AGENT_EXPORT void parse_injectHandler_conf(const char *token, char *cptr) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
