// A cache is the handler data of every copy of the handlers in front of
// it (the cache handler, the stash cache): each copy holds one reference.
#pragma once

#include <varlune/agent/cache_handler.h>

namespace varlune::agent {

// The data_clone of those handlers: one reference more.
void *cache_ref(void *data) noexcept;
// One reference less; true when that was the last one, and the cache has
// then left the list of caches for the caller to free.
bool cache_unref_last(varlune_cache *cache) noexcept;

} // namespace varlune::agent
