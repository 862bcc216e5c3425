// The stash cache and stash-to-next helpers: one walk of a subtree into an
// OID stash, then GET and GETNEXT answered from the stash until its cache
// expires.
#include <algorithm>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/stash_cache.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

#include "cache_refs.h"

namespace {

void free_stored(void *data) {
    snmp_free_varbind(static_cast<varlune_varbind *>(data));
}

// The cache of the "cache_handler" in front of this handler.
varlune_cache *cache_in_front(varlune_mib_handler *handler) {
    for (varlune_mib_handler *h = handler->prev; h != nullptr; h = h->prev)
        if (h->handler_name != nullptr && std::strcmp(h->handler_name, CACHE_HANDLER_NAME) == 0)
            return static_cast<varlune_cache *>(h->myvoid);
    return nullptr;
}

// The last owner frees the cache and, with it, the stash info.
void unref_cache(void *data) {
    auto *cache = static_cast<varlune_cache *>(data);
    if (!varlune::agent::cache_unref_last(cache))
        return;
    void *info = cache->magic;
    varlune_cache_free(cache); // empties the stash through the free hook
    varlune_free(info);
}

varlune_mib_handler *with_stash_to_next(varlune_mib_handler *chain) {
    if (chain == nullptr)
        return nullptr;
    varlune_mib_handler *next = varlune_get_stash_to_next_handler();
    if (next == nullptr) {
        varlune_handler_free(chain);
        return nullptr;
    }
    chain->next->next = next;
    next->prev = chain->next;
    return chain;
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_get_timed_bare_stash_cache_handler(int timeout, const oid *rootoid,
                                                                size_t rootoid_len) noexcept {
    varlune_cache *cache = varlune_cache_create(timeout, varlune_stash_cache_load,
                                                varlune_stash_cache_free, rootoid, rootoid_len);
    if (cache == nullptr)
        return nullptr;
    varlune_mib_handler *front = varlune_cache_handler_get(cache);
    if (front == nullptr) {
        varlune_cache_remove(cache);
        varlune_cache_free(cache);
        return nullptr;
    }
    ++cache->refcount;
    front->data_clone = varlune::agent::cache_ref;
    front->data_free = unref_cache;
    varlune_mib_handler *stash =
        varlune_handler_create(STASH_CACHE_NAME, varlune_stash_cache_helper);
    if (stash == nullptr) {
        varlune_handler_free(front);
        return nullptr;
    }
    front->next = stash;
    stash->prev = front;
    return front;
}

varlune_mib_handler *varlune_get_bare_stash_cache_handler(void) noexcept {
    return varlune_get_timed_bare_stash_cache_handler(STASH_CACHE_DEFAULT_TIMEOUT, nullptr, 0);
}

varlune_mib_handler *varlune_get_timed_stash_cache_handler(int timeout, const oid *rootoid,
                                                           size_t rootoid_len) noexcept {
    return with_stash_to_next(
        varlune_get_timed_bare_stash_cache_handler(timeout, rootoid, rootoid_len));
}

varlune_mib_handler *varlune_get_stash_cache_handler(void) noexcept {
    return with_stash_to_next(varlune_get_bare_stash_cache_handler());
}

varlune_mib_handler *varlune_get_stash_to_next_handler(void) noexcept {
    varlune_mib_handler *h =
        varlune_handler_create(STASH_TO_NEXT_NAME, varlune_stash_to_next_helper);
    if (h != nullptr)
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
    return h;
}

varlune_oid_stash_node **varlune_extract_stash_cache(varlune_agent_request_info *reqinfo) noexcept {
    return static_cast<varlune_oid_stash_node **>(
        agent_reqinfo_get_data(reqinfo, STASH_CACHE_NAME));
}

void varlune_init_stash_cache_helper(void) noexcept {
    varlune_mib_handler *chain = varlune_get_stash_cache_handler();
    if (chain != nullptr)
        varlune_register_handler_by_name(STASH_CACHE_NAME, chain);
}

int varlune_stash_cache_load(varlune_cache *cache, void *magic) noexcept {
    if (cache == nullptr || cache->cache_hint == nullptr)
        return -1;
    varlune_handler_args *hint = cache->cache_hint;
    auto *info = static_cast<varlune_stash_cache_info *>(magic);
    if (info == nullptr) {
        info = static_cast<varlune_stash_cache_info *>(
            varlune_calloc(1, sizeof(varlune_stash_cache_info)));
        if (info == nullptr)
            return -1;
        info->cache_length = 30;
        cache->magic = info;
    }
    varlune_agent_request_info *reqinfo = hint->reqinfo;
    const int mode = reqinfo->mode;
    reqinfo->mode = MODE_GET_STASH;
    agent_reqinfo_remove_data(reqinfo, STASH_CACHE_NAME);
    varlune_data_list *node = varlune_create_data_list(STASH_CACHE_NAME, &info->cache, nullptr);
    if (node != nullptr)
        agent_reqinfo_add_data(reqinfo, node);
    const int rc =
        hint->handler->next != nullptr
            ? varlune_call_next_handler(hint->handler->next, hint->reginfo, reqinfo, hint->requests)
            : SNMP_ERR_NOERROR;
    reqinfo->mode = mode;
    return rc;
}

void varlune_stash_cache_free(varlune_cache *, void *magic) noexcept {
    auto *info = static_cast<varlune_stash_cache_info *>(magic);
    if (info != nullptr)
        varlune_oid_stash_free(&info->cache, free_stored);
}

int varlune_stash_cache_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                               varlune_agent_request_info *reqinfo,
                               varlune_request_info *requests) noexcept {
    VARLUNE_DEBUGMSGTL("helper:stash_cache", "Got request\n");
    // The cache handler marks the PDU under the cache's own address.
    varlune_cache *front = cache_in_front(handler);
    char addrstr[32];
    varlune_cache *cache =
        front != nullptr && varlune_cache_marker_name(front, addrstr, sizeof addrstr) == 0
            ? varlune_cache_reqinfo_extract(reqinfo, addrstr)
            : nullptr;
    if (cache == nullptr) {
        VARLUNE_DEBUGMSGTL("helper:stash_cache", "No cache structure\n");
        return SNMP_ERR_GENERR;
    }
    auto *info = static_cast<varlune_stash_cache_info *>(cache->magic);
    varlune_oid_stash_node *stash = info != nullptr ? info->cache : nullptr;
    switch (reqinfo->mode) {
    case MODE_GET:
        VARLUNE_DEBUGMSGTL("helper:stash_cache", "Processing GET request\n");
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            auto *vb = static_cast<varlune_varbind *>(
                varlune_oid_stash_get_data(stash, r->requestvb->name, r->requestvb->name_length));
            if (vb == nullptr || vb->val.string == nullptr || vb->val_len == 0)
                continue;
            VARLUNE_DEBUGMSGTL("helper:stash_cache", "Found cached GET varbind\n");
            VARLUNE_DEBUGMSGOID("helper:stash_cache", vb->name, vb->name_length);
            snmp_set_var_typed_value(r->requestvb, vb->type, vb->val.string, vb->val_len);
        }
        return SNMP_ERR_NOERROR;
    case MODE_GETNEXT:
        VARLUNE_DEBUGMSGTL("helper:stash_cache", "Processing GETNEXT request\n");
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            varlune_oid_stash_node *n = varlune_oid_stash_getnext_node(stash, r->requestvb->name,
                                                                       r->requestvb->name_length);
            auto *vb = n != nullptr ? static_cast<varlune_varbind *>(n->data) : nullptr;
            if (vb == nullptr || vb->val.string == nullptr || vb->name == nullptr ||
                vb->name_length == 0)
                continue;
            VARLUNE_DEBUGMSGTL("helper:stash_cache", "Found cached GETNEXT varbind\n");
            VARLUNE_DEBUGMSGOID("helper:stash_cache", vb->name, vb->name_length);
            snmp_set_var_typed_value(r->requestvb, vb->type, vb->val.string, vb->val_len);
            snmp_set_var_objid(r->requestvb, vb->name, vb->name_length);
        }
        return SNMP_ERR_NOERROR;
    default:
        if (info != nullptr)
            info->cache_valid = 0;
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    }
}

int varlune_stash_to_next_helper(varlune_mib_handler *handler,
                                 varlune_handler_registration *reginfo,
                                 varlune_agent_request_info *reqinfo,
                                 varlune_request_info *) noexcept {
    if ((handler->flags & HANDLER_FLAG_AUTO_NEXT) == 0)
        varlune_assert_failed("handler->flags & 0x00000001", __FILE__, __LINE__);
    if (reqinfo->mode != MODE_GET_STASH || (reginfo->modes & REG_CAN_STASH) != 0)
        return SNMP_ERR_NOERROR;

    varlune_oid_stash_node **stash = varlune_extract_stash_cache(reqinfo);
    auto *request =
        static_cast<varlune_request_info *>(varlune_calloc(1, sizeof(varlune_request_info)));
    varlune_varbind *vb = nullptr;
    if (request == nullptr ||
        snmp_varlist_add_variable(&vb, reginfo->root_oid, reginfo->root_oid_len, ASN_NULL, nullptr,
                                  0) == nullptr) {
        varlune_free(request);
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
        return SNMP_ERR_GENERR;
    }
    request->requestvb = vb;
    request->agent_req_info = reqinfo;
    reqinfo->mode = MODE_GETNEXT;
    const oid *root = reginfo->root_oid;
    const size_t root_len = reginfo->root_oid_len;
    int rc = SNMP_ERR_NOERROR;
    for (;;) {
        oid before[VARLUNE_MAX_OID_LEN];
        const size_t before_len = std::min(vb->name_length, size_t(VARLUNE_MAX_OID_LEN));
        std::memcpy(before, vb->name, before_len * sizeof(oid));
        rc = varlune_call_next_handler(handler, reginfo, reqinfo, request);
        const size_t n = std::min(root_len, vb->name_length);
        if (snmp_oid_compare(vb->name, n, root, n) != 0 || vb->type == ASN_NULL ||
            vb->type == SNMP_ENDOFMIBVIEW)
            break;
        // A chain that answers without moving on would keep the walk here.
        if (snmp_oid_compare(vb->name, vb->name_length, before, before_len) <= 0)
            break;
        varlune_varbind *copy = snmp_clone_varbind(vb);
        if (copy != nullptr &&
            (stash == nullptr ||
             varlune_oid_stash_add_data(stash, copy->name, copy->name_length, copy) != 0))
            snmp_free_varbind(copy);
        varlune_free_request_data_sets(request);
        request->processed = 0;
        snmp_set_var_typed_value(vb, ASN_NULL, nullptr, 0);
    }
    reqinfo->mode = MODE_GET_STASH;
    varlune_free_request_data_sets(request);
    snmp_free_varbind(vb);
    varlune_free(request);
    handler->flags |= HANDLER_FLAG_STOP_ONCE;
    return rc;
}

} // extern "C"
