/*
 * The cache handler: a module's data loaded once through a load hook and
 * served to many requests until it is older than its timeout, released
 * through a free hook after a SET or when nobody used it for a while.
 * Caches with a root OID are kept in one global list.
 */
#ifndef VARLUNE_AGENT_CACHE_HANDLER_H
#define VARLUNE_AGENT_CACHE_HANDLER_H

#include <varlune/agent/agent_handler.h>
#include <varlune/tools.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_cache_s varlune_cache;

typedef int(VarluneCacheLoad)(varlune_cache *cache, void *magic);
typedef void(VarluneCacheFree)(varlune_cache *cache, void *magic);

/* What the handler is working on while it (re)loads: the load hook's view
 * of the request. */
typedef struct varlune_handler_args_s {
    varlune_mib_handler *handler;
    varlune_handler_registration *reginfo;
    varlune_agent_request_info *reqinfo;
    varlune_request_info *requests;
} varlune_handler_args;

struct varlune_cache_s {
    int refcount;
    uint32_t flags;
    int enabled;
    int valid;
    char expired;
    int timeout;         /* seconds; -1 never expires */
    marker_t timestampM; /* when the data was last loaded */
    uint32_t timer_id;
    VarluneCacheLoad *load_cache;
    VarluneCacheFree *free_cache;
    void *magic;
    varlune_handler_args *cache_hint;
    oid *rootoid;
    size_t rootoid_len;
    varlune_cache *next;
    varlune_cache *prev;
};

/* Flag bits. */
#define VARLUNE_CACHE_DONT_INVALIDATE_ON_SET 0x01u
#define VARLUNE_CACHE_DONT_FREE_BEFORE_LOAD 0x02u
#define VARLUNE_CACHE_DONT_AUTO_RELEASE 0x04u
#define VARLUNE_CACHE_RELEASE_EXPIRED 0x08u
#define VARLUNE_CACHE_PRELOAD 0x10u
#define VARLUNE_CACHE_AUTO_RELOAD 0x20u
#define VARLUNE_CACHE_RESET_TIMER_ON_USE 0x40u

#define CACHE_NAME "cache_info"
#define CACHE_HANDLER_NAME "cache_handler"
/* Seconds between the passes that release unused caches. */
#define CACHE_RELEASE_FREQUENCY 60

VARLUNE_AGENT_EXPORT varlune_cache *varlune_cache_create(int timeout, VarluneCacheLoad *load_hook,
                                                         VarluneCacheFree *free_hook,
                                                         const oid *rootoid,
                                                         size_t rootoid_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_cache_free(varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_cache_remove(varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_cache *varlune_cache_find_by_oid(const oid *rootoid,
                                                              size_t rootoid_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_cache *varlune_cache_list_head(void) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_cache_handler_get(varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_cache_handler_create(int timeout, VarluneCacheLoad *load_hook, VarluneCacheFree *free_hook,
                             const oid *rootoid, size_t rootoid_len) VARLUNE_NOEXCEPT;
/* Makes the handler own its cache: clones share it, the last one frees it. */
VARLUNE_AGENT_EXPORT void
varlune_cache_handler_owns_cache(varlune_mib_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_cache_handler_register(varlune_handler_registration *reginfo,
                                                        varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_cache_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int varlune_cache_is_expired(varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_cache_reload_if_expired(varlune_cache *cache) VARLUNE_NOEXCEPT;

/* The per-request marker "cache_info:NAME"; the handler's NAME is the
 * cache's address in decimal. */
VARLUNE_AGENT_EXPORT int varlune_cache_is_valid(varlune_agent_request_info *reqinfo,
                                                const char *name) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_cache *
varlune_cache_reqinfo_extract(varlune_agent_request_info *reqinfo,
                              const char *name) VARLUNE_NOEXCEPT;
/* The marker's NAME for a cache: its whole address in decimal. */
VARLUNE_AGENT_EXPORT int varlune_cache_marker_name(const varlune_cache *cache, char *buf,
                                                   size_t buf_len) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT uint32_t varlune_cache_timer_start(varlune_cache *cache) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_cache_timer_stop(varlune_cache *cache) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
