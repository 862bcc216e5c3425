// The cache handler: loads a module's data through its load hook when the
// data is missing or too old, marks each PDU that it checked the cache for,
// and releases the data after a SET, on expiry or when nobody used it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/snmp_alarm.h>
#include <varlune/tools.h>

#include "cache_clock.h"
#include "cache_refs.h"
#include "helper_chain.h"

namespace {

varlune_cache *cache_head = nullptr;
uint32_t release_alarm = 0;
varlune::agent::cache_clock_fn clock_source = nullptr;

void read_clock(timeval *now) {
    if (clock_source != nullptr)
        clock_source(now);
    else
        varlune_get_monotonic_clock(now);
}

int64_t millis(const timeval &t) {
    return int64_t(t.tv_sec) * 1000 + int64_t(t.tv_usec) / 1000;
}

void stamp(varlune_cache *cache) {
    if (cache->timestampM == nullptr)
        cache->timestampM = varlune_calloc(1, sizeof(timeval));
    if (cache->timestampM != nullptr)
        read_clock(static_cast<timeval *>(cache->timestampM));
}

// Milliseconds since the last load.
int64_t age_ms(const varlune_cache *cache) {
    timeval now{};
    read_clock(&now);
    return millis(now) - millis(*static_cast<const timeval *>(cache->timestampM));
}

void release(varlune_cache *cache) {
    if (!cache->valid)
        return;
    VARLUNE_DEBUGMSGTL("helper:cache_handler", "releasing cache %p\n", static_cast<void *>(cache));
    if (cache->free_cache != nullptr)
        cache->free_cache(cache, cache->magic);
    cache->valid = 0;
}

void release_pass(uint32_t, void *);

void arm_release_alarm() {
    // The id goes stale when all alarms are cleared (shut-down).
    if (release_alarm == 0 || sa_find_specific(release_alarm) == nullptr)
        release_alarm = snmp_alarm_register(CACHE_RELEASE_FREQUENCY, 0, release_pass, nullptr);
}

// Releases the expired caches that ask for it and comes back while any
// cache still holds data it may release.
void release_pass(uint32_t, void *) {
    release_alarm = 0;
    bool again = false;
    for (varlune_cache *c = cache_head; c != nullptr; c = c->next) {
        if (c->valid && (c->flags & VARLUNE_CACHE_RELEASE_EXPIRED) != 0 &&
            varlune_cache_is_expired(c))
            release(c);
        if (c->valid && (c->flags & VARLUNE_CACHE_DONT_AUTO_RELEASE) == 0)
            again = true;
    }
    if (again)
        arm_release_alarm();
}

int load(varlune_cache *cache) {
    if (cache->valid && (cache->flags & VARLUNE_CACHE_DONT_FREE_BEFORE_LOAD) == 0 &&
        cache->free_cache != nullptr)
        cache->free_cache(cache, cache->magic);
    const int rc = cache->load_cache != nullptr ? cache->load_cache(cache, cache->magic) : -1;
    if (rc < 0) {
        VARLUNE_DEBUGMSGTL("helper:cache_handler", " load failed (%d)\n", rc);
        cache->valid = 0;
        return rc;
    }
    cache->valid = 1;
    cache->expired = 0;
    stamp(cache);
    if ((cache->flags & VARLUNE_CACHE_DONT_AUTO_RELEASE) == 0)
        arm_release_alarm();
    return rc;
}

void reload_timer_fired(uint32_t, void *arg) {
    auto *cache = static_cast<varlune_cache *>(arg);
    cache->expired = 1;
    load(cache);
}

void unref_cache(void *data) {
    auto *cache = static_cast<varlune_cache *>(data);
    if (varlune::agent::cache_unref_last(cache))
        varlune_cache_free(cache);
}

bool in_list(const varlune_cache *cache) {
    for (const varlune_cache *c = cache_head; c != nullptr; c = c->next)
        if (c == cache)
            return true;
    return false;
}

// "cache_info:NAME" into buf.
bool marker_key(const char *name, char *buf, size_t len) {
    if (name == nullptr)
        return false;
    const int n = std::snprintf(buf, len, "%s:%s", CACHE_NAME, name);
    return n > 0 && size_t(n) < len;
}

} // namespace

namespace varlune::agent {
void cache_set_clock(cache_clock_fn clock) noexcept {
    clock_source = clock;
}

void *cache_ref(void *data) noexcept {
    auto *cache = static_cast<varlune_cache *>(data);
    if (cache != nullptr)
        ++cache->refcount;
    return cache;
}

bool cache_unref_last(varlune_cache *cache) noexcept {
    if (cache == nullptr || --cache->refcount > 0)
        return false;
    varlune_cache_remove(cache);
    return true;
}

} // namespace varlune::agent

extern "C" {

varlune_cache *varlune_cache_create(int timeout, VarluneCacheLoad *load_hook,
                                    VarluneCacheFree *free_hook, const oid *rootoid,
                                    size_t rootoid_len) noexcept {
    auto *cache = static_cast<varlune_cache *>(varlune_calloc(1, sizeof(varlune_cache)));
    if (cache == nullptr) {
        snmp_log(LOG_ERR, "malloc error in varlune_cache_create\n");
        return nullptr;
    }
    cache->timeout = timeout != 0 ? timeout
                                  : varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID,
                                                       VARLUNE_DS_AGENT_CACHE_TIMEOUT);
    cache->load_cache = load_hook;
    cache->free_cache = free_hook;
    cache->enabled = 1;
    if (rootoid != nullptr && rootoid_len != 0) {
        cache->rootoid = snmp_duplicate_objid(rootoid, rootoid_len);
        if (cache->rootoid == nullptr) {
            varlune_free(cache);
            snmp_log(LOG_ERR, "malloc error in varlune_cache_create\n");
            return nullptr;
        }
        cache->rootoid_len = rootoid_len;
        cache->next = cache_head;
        if (cache_head != nullptr)
            cache_head->prev = cache;
        cache_head = cache;
    }
    return cache;
}

int varlune_cache_free(varlune_cache *cache) noexcept {
    if (cache == nullptr)
        return SNMP_ERR_NOERROR;
    if (in_list(cache)) {
        char name[256] = "";
        snprint_objid(name, sizeof name, cache->rootoid, cache->rootoid_len);
        snmp_log(LOG_WARNING, "not freeing cache with root OID %s (still in list)\n", name);
        return SNMP_ERR_GENERR;
    }
    if (cache->timer_id != 0)
        varlune_cache_timer_stop(cache);
    release(cache);
    varlune_free(cache->timestampM);
    varlune_free(cache->rootoid);
    varlune_free(cache);
    return SNMP_ERR_NOERROR;
}

int varlune_cache_remove(varlune_cache *cache) noexcept {
    if (cache == nullptr || !in_list(cache))
        return -1;
    if (cache->prev != nullptr)
        cache->prev->next = cache->next;
    else
        cache_head = cache->next;
    if (cache->next != nullptr)
        cache->next->prev = cache->prev;
    cache->next = cache->prev = nullptr;
    return 0;
}

varlune_cache *varlune_cache_find_by_oid(const oid *rootoid, size_t rootoid_len) noexcept {
    for (varlune_cache *c = cache_head; c != nullptr; c = c->next)
        if (snmp_oid_compare(c->rootoid, c->rootoid_len, rootoid, rootoid_len) == 0)
            return c;
    return nullptr;
}

varlune_cache *varlune_cache_list_head(void) noexcept {
    return cache_head;
}

uint32_t varlune_cache_timer_start(varlune_cache *cache) noexcept {
    if (cache == nullptr)
        return 0;
    if (cache->timer_id != 0) {
        snmp_log(LOG_WARNING, "cache has existing timer id.\n");
        return cache->timer_id;
    }
    if ((cache->flags & VARLUNE_CACHE_AUTO_RELOAD) == 0) {
        snmp_log(LOG_ERR, "cache_timer_start called but auto_reload not set.\n");
        return 0;
    }
    cache->timer_id = cache->timeout > 0
                          ? snmp_alarm_register(static_cast<uint32_t>(cache->timeout),
                                                SA_FLAG_REPEAT, reload_timer_fired, cache)
                          : 0;
    if (cache->timer_id == 0) {
        snmp_log(LOG_ERR, "could not register alarm\n");
        return 0;
    }
    cache->flags &= ~VARLUNE_CACHE_AUTO_RELOAD;
    return cache->timer_id;
}

void varlune_cache_timer_stop(varlune_cache *cache) noexcept {
    if (cache == nullptr)
        return;
    if (cache->timer_id == 0) {
        snmp_log(LOG_WARNING, "cache has no timer id.\n");
        return;
    }
    snmp_alarm_unregister(cache->timer_id);
    cache->timer_id = 0;
    cache->flags |= VARLUNE_CACHE_AUTO_RELOAD;
}

varlune_mib_handler *varlune_cache_handler_get(varlune_cache *cache) noexcept {
    varlune_mib_handler *h =
        varlune_handler_create(CACHE_HANDLER_NAME, varlune_cache_helper_handler);
    if (h == nullptr)
        return nullptr;
    h->flags |= HANDLER_FLAG_AUTO_NEXT;
    h->myvoid = cache;
    if (cache != nullptr) {
        if ((cache->flags & VARLUNE_CACHE_PRELOAD) != 0 && !cache->valid)
            load(cache);
        if ((cache->flags & VARLUNE_CACHE_AUTO_RELOAD) != 0)
            varlune_cache_timer_start(cache);
    }
    return h;
}

void varlune_cache_handler_owns_cache(varlune_mib_handler *handler) noexcept {
    if (handler == nullptr || handler->myvoid == nullptr)
        return;
    ++static_cast<varlune_cache *>(handler->myvoid)->refcount;
    handler->data_clone = varlune::agent::cache_ref;
    handler->data_free = unref_cache;
}

varlune_mib_handler *varlune_cache_handler_create(int timeout, VarluneCacheLoad *load_hook,
                                                  VarluneCacheFree *free_hook, const oid *rootoid,
                                                  size_t rootoid_len) noexcept {
    varlune_cache *cache =
        varlune_cache_create(timeout, load_hook, free_hook, rootoid, rootoid_len);
    if (cache == nullptr)
        return nullptr;
    varlune_mib_handler *h = varlune_cache_handler_get(cache);
    if (h == nullptr) {
        varlune_cache_remove(cache);
        varlune_cache_free(cache);
        return nullptr;
    }
    varlune_cache_handler_owns_cache(h);
    return h;
}

int varlune_cache_handler_register(varlune_handler_registration *reginfo,
                                   varlune_cache *cache) noexcept {
    varlune_mib_handler *h = varlune_cache_handler_get(cache);
    if (h == nullptr || varlune_inject_handler(reginfo, h, nullptr) != 0) {
        varlune_handler_free(h);
        varlune_registration_free(reginfo);
        return MIB_REGISTRATION_FAILED;
    }
    return varlune_register_handler(reginfo);
}

int varlune_cache_is_expired(varlune_cache *cache) noexcept {
    if (cache == nullptr)
        return 0;
    if (cache->expired)
        return 1;
    if (cache->valid && cache->timestampM != nullptr && cache->timeout == -1)
        return 0; // loaded once, kept until released
    if (cache->valid && cache->timestampM != nullptr)
        cache->expired = age_ms(cache) >= int64_t(cache->timeout) * 1000 ? 1 : 0;
    else
        cache->expired = 1;
    return cache->expired;
}

int varlune_cache_reload_if_expired(varlune_cache *cache) noexcept {
    if (cache == nullptr)
        return -1;
    if (!cache->valid || varlune_cache_is_expired(cache))
        return load(cache);
    VARLUNE_DEBUGMSGTL("helper:cache_handler", " cached (%d)\n", cache->timeout);
    return 0;
}

int varlune_cache_marker_name(const varlune_cache *cache, char *buf, size_t buf_len) noexcept {
    const int n = std::snprintf(buf, buf_len, "%" PRIuPTR, reinterpret_cast<uintptr_t>(cache));
    return n > 0 && size_t(n) < buf_len ? 0 : -1;
}

int varlune_cache_is_valid(varlune_agent_request_info *reqinfo, const char *name) noexcept {
    return varlune_cache_reqinfo_extract(reqinfo, name) != nullptr ? 1 : 0;
}

varlune_cache *varlune_cache_reqinfo_extract(varlune_agent_request_info *reqinfo,
                                             const char *name) noexcept {
    char key[64 + sizeof CACHE_NAME];
    if (reqinfo == nullptr || !marker_key(name, key, sizeof key))
        return nullptr;
    return static_cast<varlune_cache *>(agent_reqinfo_get_data(reqinfo, key));
}

int varlune_cache_helper_handler(varlune_mib_handler *handler,
                                 varlune_handler_registration *reginfo,
                                 varlune_agent_request_info *reqinfo,
                                 varlune_request_info *requests) noexcept {
    auto *cache = static_cast<varlune_cache *>(handler->myvoid);
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING) ||
        cache == nullptr || !cache->enabled || cache->load_cache == nullptr)
        return SNMP_ERR_NOERROR;

    varlune_handler_args hint{handler, reginfo, reqinfo, requests};
    varlune_handler_args *outer = cache->cache_hint;
    cache->cache_hint = &hint;
    char addrstr[32];
    varlune_cache_marker_name(cache, addrstr, sizeof addrstr);
    int rc = SNMP_ERR_NOERROR;
    switch (reqinfo->mode) {
    case MODE_GET:
    case MODE_GETNEXT:
    case MODE_GETBULK:
    case MODE_SET_RESERVE1:
        if (!varlune_cache_is_valid(reqinfo, addrstr)) {
            varlune_cache_reload_if_expired(cache);
            char key[64 + sizeof CACHE_NAME];
            varlune_data_list *node = marker_key(addrstr, key, sizeof key)
                                          ? varlune_create_data_list(key, cache, nullptr)
                                          : nullptr;
            if (node != nullptr)
                agent_reqinfo_add_data(reqinfo, node);
        }
        break;
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        varlune_assert(varlune_cache_is_valid(reqinfo, addrstr));
        break;
    case MODE_SET_COMMIT:
        if (cache->valid && (cache->flags & VARLUNE_CACHE_DONT_INVALIDATE_ON_SET) == 0)
            release(cache);
        break;
    default:
        snmp_log(LOG_WARNING, "cache_handler: Unrecognised mode (%d)\n", reqinfo->mode);
        varlune_request_set_error_all(requests, SNMP_ERR_GENERR);
        rc = SNMP_ERR_GENERR;
        break;
    }
    cache->cache_hint = outer;
    if (rc != SNMP_ERR_NOERROR)
        return rc;
    if ((cache->flags & VARLUNE_CACHE_RESET_TIMER_ON_USE) != 0)
        stamp(cache);
    return SNMP_ERR_NOERROR;
}

} // extern "C"
