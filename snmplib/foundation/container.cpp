// The container framework: the factory registry that makes containers by
// name, the operations over chains of indexes, and the default index keys.
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/container_internal.h"

namespace {

using varlune::container::name_of;

// The registry is a binary array of container_type_entry records.
varlune_container *registry = nullptr;

// Items that are texts.
int compare_cstring(const void *lhs, const void *rhs) {
    return strcmp(static_cast<const char *>(lhs), static_cast<const char *>(rhs));
}

// Items whose first member points to a text; the registry entries are such items.
int compare_first_string(const void *lhs, const void *rhs) {
    return strcmp(*static_cast<const char *const *>(lhs), *static_cast<const char *const *>(rhs));
}

container_type_entry *find_entry(const char *name) {
    if (!registry || !name)
        return nullptr;
    container_type_entry key{};
    key.name = const_cast<char *>(name);
    return static_cast<container_type_entry *>(registry->find(registry, &key));
}

void free_entry(void *item, void *) {
    auto *entry = static_cast<container_type_entry *>(item);
    VARLUNE_DEBUGMSGTL("container", "  _factory_free_list() called for %s\n", entry->name);
    varlune_free(entry->name);
    varlune_free(entry);
}

varlune_container *primary_of(varlune_container *c) {
    while (c->prev)
        c = c->prev;
    return c;
}

varlune_container *last_of(varlune_container *c) {
    while (c->next)
        c = c->next;
    return c;
}

// Inserts into this index and the rest of the chain after it; a failure
// further on takes the item out of this index again, so the chain is left as
// it was.
int insert_chain(varlune_container *c, const void *item) {
    while (c && c->insert_filter && c->insert_filter(c, item) == 1)
        c = c->next;
    if (!c)
        return 0;
    int rc = c->insert ? c->insert(c, item) : -1;
    if (rc) {
        snmp_log(LOG_DEBUG, "error on subcontainer '%s' insert (%d)\n", name_of(c), rc);
        return rc;
    }
    rc = insert_chain(c->next, item);
    if (rc && c->remove)
        c->remove(c, item);
    return rc;
}

void print_index(const char *label, const varlune_index *key) {
    debugmsg("compare:index", "%s", label);
    debugmsg_oid("compare:index", key->oids, key->len);
}

// Runs an index-key compare, tracing both keys and the result under
// "compare:index" when that token is on.
template <typename Compare>
int traced_index_compare(const void *lhs, const void *rhs, Compare compare) {
    VL_CONTAINER_ASSERT(lhs && rhs, "(((void *)0) != lhs) && (((void *)0) != rhs)");
    if (!lhs || !rhs)
        return (lhs != nullptr) - (rhs != nullptr);
    const auto *l = static_cast<const varlune_index *>(lhs);
    const auto *r = static_cast<const varlune_index *>(rhs);
    const bool trace = snmp_get_do_debugging() && debug_is_token_registered("compare:index") == 0;
    if (trace) {
        debugmsgtoken("compare:index", "%s", "");
        print_index("compare ", l);
        print_index(" to ", r);
        debugmsg("compare:index", "\n");
    }
    int rc = compare(*l, *r);
    if (trace) {
        debugmsgtoken("compare:index", "%s", "");
        debugmsg("compare:index", "result was %d\n", rc);
    }
    return rc;
}

} // namespace

extern "C" {

void varlune_container_init_list(void) noexcept {
    if (registry)
        return;
    registry = binary_array_new();
    if (!registry)
        return;
    registry->compare = compare_first_string;
    registry->name = varlune_strdup("container list");

    container_factory_register("binary_array", varlune::container::binary_array_factory(), nullptr);
    varlune_container_ssll_init();
    varlune_container_null_init();

    const container_factory *array = container_factory_get("binary_array");
    const container_factory *sorted = container_factory_get("sorted_singly_linked_list");
    container_factory_register("table_container", array, nullptr);
    container_factory_register("linked_list", sorted, nullptr);
    container_factory_register("ssll_container", sorted, nullptr);
    container_factory_register("cstring", array, compare_cstring);
    container_factory_register("string", array, compare_first_string);
    container_factory_register("string_binary_array", array, compare_first_string);
}

int varlune_container_free_list(void) noexcept {
    VARLUNE_DEBUGMSGTL("container", "varlune_container_free_list() called\n");
    if (!registry)
        return 0;
    registry->clear(registry, free_entry, nullptr);
    int rc = CONTAINER_FREE(registry);
    registry = nullptr;
    return rc;
}

int container_factory_register(const char *name, const container_factory *factory,
                               varlune_container_compare *compare) noexcept {
    if (!registry || !name || !factory)
        return -1;
    container_type_entry *entry = find_entry(name);
    if (entry) {
        VARLUNE_DEBUGMSGTL("container_registry", "replacing previous container factory\n");
        entry->factory = factory;
    } else {
        entry =
            static_cast<container_type_entry *>(varlune_calloc(1, sizeof(container_type_entry)));
        if (!entry)
            return -1;
        entry->name = varlune_strdup(name);
        entry->factory = factory;
        entry->compare = compare;
        if (!entry->name || CONTAINER_INSERT(registry, entry) != 0) {
            varlune_free(entry->name);
            varlune_free(entry);
            return -1;
        }
    }
    VARLUNE_DEBUGMSGTL("container_registry", "registered container factory %s (%s)\n", entry->name,
                       factory->product_name);
    return 0;
}

const container_factory *container_factory_get(const char *name) noexcept {
    container_type_entry *entry = find_entry(name);
    return entry ? entry->factory : nullptr;
}

varlune_container *varlune_container_find(const char *names) noexcept {
    if (!names)
        return nullptr;
    // Out of memory while the names are taken apart, nothing is found.
    container_type_entry *entry = vl_guarded(nullptr, [&] {
        container_type_entry *found = nullptr;
        const std::string copy(names);
        std::string_view rest(copy);
        while (!rest.empty() && !found) {
            size_t colon = rest.find(':');
            std::string part(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (!part.empty())
                found = find_entry(part.c_str());
        }
        return found;
    });
    if (!entry || !entry->factory || !entry->factory->produce)
        return nullptr;
    varlune_container *c = entry->factory->produce();
    if (!c)
        return nullptr;
    if (entry->compare)
        c->compare = entry->compare;
    else if (!c->compare)
        c->compare = varlune_compare_varlune_index;
    return c;
}

int CONTAINER_INSERT(varlune_container *container, const void *item) noexcept {
    if (!container)
        return -1;
    return insert_chain(primary_of(container), item);
}

int CONTAINER_REMOVE(varlune_container *container, const void *item) noexcept {
    if (!container)
        return -1;
    int result = 0;
    for (varlune_container *c = last_of(container); c; c = c->prev) {
        int rc = c->remove ? c->remove(c, item) : -1;
        // A filtered index may never have taken the item.
        if (rc && !c->insert_filter) {
            snmp_log(LOG_ERR, "error on subcontainer '%s' remove (%d)\n", name_of(c), rc);
            result = rc;
        }
    }
    return result;
}

void CONTAINER_CLEAR(varlune_container *container, varlune_container_obj_func *fn,
                     void *context) noexcept {
    if (!container)
        return;
    varlune_container *c = last_of(container);
    for (; c->prev; c = c->prev)
        if (c->clear)
            c->clear(c, nullptr, nullptr);
    if (c->clear)
        c->clear(c, fn, context);
}

void CONTAINER_FREE_ALL(varlune_container *container, void *context) noexcept {
    if (!container)
        return;
    CONTAINER_CLEAR(container, container->free_item, context);
}

int CONTAINER_FREE(varlune_container *container) noexcept {
    if (!container)
        return 0;
    int result = 0;
    varlune_container *c = last_of(container);
    while (c) {
        varlune_container *prev = c->prev;
        char *name = c->name;
        c->name = nullptr;
        int rc = c->cfree ? c->cfree(c) : -1;
        if (rc) {
            snmp_log(LOG_ERR, "error on subcontainer '%s' cfree (%d)\n", name ? name : "", rc);
            result = rc;
        }
        varlune_free(name);
        c = prev;
    }
    return result;
}

varlune_container *CONTAINER_DUP(varlune_container *container, void *context,
                                 uint32_t flags) noexcept {
    if (!container)
        return nullptr;
    if (!container->duplicate) {
        snmp_log(LOG_ERR, "container '%s' does not support duplicate\n", name_of(container));
        return nullptr;
    }
    return container->duplicate(container, context, flags);
}

varlune_container *SUBCONTAINER_FIND(varlune_container *container, const char *name) noexcept {
    if (!container || !name)
        return nullptr;
    for (varlune_container *c = primary_of(container); c; c = c->next)
        if (c->name && strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

void varlune_container_add_index(varlune_container *primary,
                                 varlune_container *new_index) noexcept {
    if (!primary || !new_index) {
        snmp_log(LOG_ERR, "add index called with null pointer\n");
        return;
    }
    varlune_container *last = last_of(primary);
    last->next = new_index;
    new_index->prev = last;
}

void varlune_container_simple_free(void *item, void *context) noexcept {
    if (!item)
        return;
    VARLUNE_DEBUGMSGTL("verbose:container", "varlune_container_simple_free) called for %p/%p\n",
                       item, context);
    varlune_free(item);
}

int varlune_compare_varlune_index(const void *lhs, const void *rhs) noexcept {
    return traced_index_compare(lhs, rhs, [](const varlune_index &l, const varlune_index &r) {
        return snmp_oid_compare(l.oids, l.len, r.oids, r.len);
    });
}

int varlune_ncompare_varlune_index(const void *lhs, const void *rhs) noexcept {
    return traced_index_compare(lhs, rhs,
                                [](const varlune_index &item, const varlune_index &wanted) {
                                    const size_t n = item.len < wanted.len ? item.len : wanted.len;
                                    for (size_t i = 0; i < n; ++i)
                                        if (item.oids[i] != wanted.oids[i])
                                            return item.oids[i] < wanted.oids[i] ? -1 : 1;
                                    // The item begins with the wanted key, or is a shorter prefix
                                    // of it.
                                    return wanted.len > item.len ? -1 : 0;
                                });
}

void container_init_common(varlune_container *container, varlune_container_rc *init,
                           varlune_container_rc *cfree, varlune_container_size *get_size,
                           varlune_container_compare *compare, varlune_container_op *insert,
                           varlune_container_op *remove, varlune_container_rtn *find) noexcept {
    if (!container)
        return;
    container->init = init;
    container->cfree = cfree;
    container->get_size = get_size;
    container->compare = compare;
    container->insert = insert;
    container->remove = remove;
    container->find = find;
    container->free_item = varlune_container_simple_free;
}

int container_copy_settings(varlune_container *new_container,
                            const varlune_container *copied) noexcept {
    if (!new_container || !copied)
        return -1;
    if (copied->name) {
        new_container->name = varlune_strdup(copied->name);
        if (!new_container->name)
            return -1;
    }
    new_container->compare = copied->compare;
    new_container->ncompare = copied->ncompare;
    new_container->release = copied->release;
    new_container->insert_filter = copied->insert_filter;
    new_container->free_item = copied->free_item;
    new_container->sync = copied->sync;
    new_container->flags = copied->flags;
    return 0;
}
}
