/*
 * The stash cache: a cache whose load runs the rest of the chain once in the
 * stash mode, where the handlers behind store every value of the subtree in
 * an OID stash; GET and GETNEXT are answered from that stash until the cache
 * expires. The stash-to-next helper fills the stash for chains that only
 * answer GETNEXT.
 */
#ifndef VARLUNE_AGENT_STASH_CACHE_H
#define VARLUNE_AGENT_STASH_CACHE_H

#include <varlune/agent/cache_handler.h>
#include <varlune/oid_stash.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_stash_cache_info_s {
    int cache_valid;
    marker_t cache_time;
    varlune_oid_stash_node *cache; /* clones of the answered varbinds, by OID */
    int cache_length;
} varlune_stash_cache_info;

#define STASH_CACHE_NAME "stash_cache"
#define STASH_TO_NEXT_NAME "stash_to_next"
/* Seconds a snapshot answers unless told otherwise. */
#define STASH_CACHE_DEFAULT_TIMEOUT 30

VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_bare_stash_cache_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_timed_bare_stash_cache_handler(int timeout, const oid *rootoid,
                                           size_t rootoid_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_stash_cache_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_get_timed_stash_cache_handler(int timeout, const oid *rootoid,
                                      size_t rootoid_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_mib_handler *varlune_get_stash_to_next_handler(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_oid_stash_node **
varlune_extract_stash_cache(varlune_agent_request_info *reqinfo) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_init_stash_cache_helper(void) VARLUNE_NOEXCEPT;

VARLUNE_AGENT_EXPORT int varlune_stash_cache_load(varlune_cache *cache,
                                                  void *magic) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void varlune_stash_cache_free(varlune_cache *cache,
                                                   void *magic) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_stash_cache_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                           varlune_agent_request_info *reqinfo,
                           varlune_request_info *requests) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int
varlune_stash_to_next_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
