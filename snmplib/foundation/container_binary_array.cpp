// The binary array: item pointers in a growable array, kept in compare order
// and searched by bisection. Sorting is deferred until an operation needs the
// order, so a batch of inserts costs one sort.
#include <algorithm>
#include <cstring>

#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "foundation/container_internal.h"

namespace {

using varlune::container::name_of;

constexpr size_t initial_slots = 10;

// The storage record with what the kind knows about its order: the first
// `sorted` items are in order under `sorted_by`. A unique-key array is
// sorted by the duplicate check of every insert, so without this each
// insert would re-sort the whole array; with it, the appended tail is sorted
// and merged in.
struct storage_with_order {
    binary_array_storage t;
    size_t sorted;
    varlune_container_compare *sorted_by;
};

binary_array_storage *storage_of(varlune_container *c) {
    return static_cast<binary_array_storage *>(c->container_data);
}

storage_with_order *order_of(binary_array_storage *t) {
    return reinterpret_cast<storage_with_order *>(t);
}

// Indexes are signed so that the partition can step below the range start.
void quicksort(void **items, ptrdiff_t first, ptrdiff_t last, varlune_container_compare *cmp) {
    // The larger part is handled by the loop, so the recursion depth stays
    // logarithmic whatever the input; both parts are disjoint, so the order
    // in which they are sorted does not change the outcome.
    while (first < last) {
        void *pivot = items[(first + last) / 2];
        ptrdiff_t i = first;
        ptrdiff_t j = last;
        for (;;) {
            while (i < last && cmp(items[i], pivot) < 0)
                ++i;
            while (j > first && cmp(pivot, items[j]) < 0)
                --j;
            if (i < j) {
                void *tmp = items[i];
                items[i] = items[j];
                items[j] = tmp;
                ++i;
                --j;
                if (i > j)
                    break;
            } else {
                if (i == j) {
                    ++i;
                    --j;
                }
                break;
            }
        }
        bool left = j > first;
        bool right = i < last;
        if (left && right) {
            if (j - first < last - i) {
                quicksort(items, first, j, cmp);
                first = i;
            } else {
                quicksort(items, i, last, cmp);
                last = j;
            }
        } else if (left) {
            last = j;
        } else if (right) {
            first = i;
        } else {
            break;
        }
    }
}

// Returns false when the array cannot be ordered at all (no storage or no
// compare); callers then give no result instead of calling a null compare.
bool sort_if_dirty(varlune_container *c) {
    binary_array_storage *t = storage_of(c);
    VL_CONTAINER_ASSERT(t != nullptr, "t!=((void *)0)");
    VL_CONTAINER_ASSERT(c->compare != nullptr, "c->compare!=((void *)0)");
    if (!t || !c->compare)
        return false;
    if (c->flags & CONTAINER_OPT_UNSORTED)
        return true;
    if (!t->dirty)
        return true;
    storage_with_order *o = order_of(t);
    size_t prefix = o->sorted_by == c->compare && o->sorted <= t->count ? o->sorted : 0;
    if (prefix == 0 && t->count > 1) {
        quicksort(t->items, 0, static_cast<ptrdiff_t>(t->count) - 1, c->compare);
    } else if (prefix < t->count) {
        if (t->count - prefix > 1)
            quicksort(t->items, static_cast<ptrdiff_t>(prefix),
                      static_cast<ptrdiff_t>(t->count) - 1, c->compare);
        varlune_container_compare *cmp = c->compare;
        auto less = [cmp](void *a, void *b) { return cmp(a, b) < 0; };
        if (t->count - prefix == 1) {
            // The usual case of a unique-key insert: one item to put in place.
            void *item = t->items[prefix];
            void **at = std::upper_bound(t->items, t->items + prefix, item, less);
            memmove(at + 1, at, static_cast<size_t>(t->items + prefix - at) * sizeof(void *));
            *at = item;
        } else {
            std::inplace_merge(t->items, t->items + prefix, t->items + t->count, less);
        }
    }
    o->sorted = t->count;
    o->sorted_by = c->compare;
    t->dirty = 0;
    ++c->sync;
    return true;
}

// The index of the item equal to the key (exact), or of the first item that
// follows it (not exact); -1 when there is none.
ptrdiff_t search(varlune_container *c, const void *key, bool exact) {
    binary_array_storage *t = storage_of(c);
    if (!t || t->count == 0 || !c->compare)
        return -1;
    const auto count = static_cast<ptrdiff_t>(t->count);
    if (c->flags & CONTAINER_OPT_UNSORTED) {
        if (!exact) {
            snmp_log(LOG_ERR, "non-exact search on unsorted container %s?!?\n", name_of(c));
            return -1;
        }
        for (ptrdiff_t i = 0; i < count; ++i)
            if (c->compare(t->items[i], key) == 0)
                return i;
        return -1;
    }
    if (!sort_if_dirty(c))
        return -1;

    ptrdiff_t first = 0;
    ptrdiff_t len = count;
    int result = 1;
    bool stopped_equal = false;
    while (len > 0) {
        ptrdiff_t half = len / 2;
        ptrdiff_t middle = first + half;
        result = c->compare(t->items[middle], key);
        if (result < 0) {
            first = middle + 1;
            len = len - half - 1;
        } else if (result == 0) {
            first = middle;
            stopped_equal = true;
            break;
        } else {
            len = half;
        }
    }
    if (first >= count)
        return -1;
    if (!stopped_equal)
        result = c->compare(t->items[first], key);
    if (result == 0) {
        if (exact)
            return first;
        return first + 1 == count ? -1 : first + 1;
    }
    return exact ? -1 : first;
}

void *get(varlune_container *c, const void *key, bool exact) {
    binary_array_storage *t = storage_of(c);
    if (!t || t->count == 0)
        return nullptr;
    if (t->dirty && !sort_if_dirty(c))
        return nullptr;
    if (!key)
        return t->items[0];
    ptrdiff_t index = search(c, key, exact);
    if (index < 0)
        return nullptr;
    if (!exact && (c->flags & CONTAINER_OPT_DUPLICATES)) {
        const auto count = static_cast<ptrdiff_t>(t->count);
        while (index < count && c->compare(t->items[index], key) == 0) {
            VARLUNE_DEBUGMSGTL("container", "skipping duplicate key in %s\n", name_of(c));
            ++index;
        }
        if (index == count)
            return nullptr;
    }
    return t->items[index];
}

void remove_at(varlune_container *c, size_t index) {
    binary_array_storage *t = storage_of(c);
    storage_with_order *o = order_of(t);
    if (index < o->sorted)
        --o->sorted; // the later items move down and stay in order
    --t->count;
    if (index != t->count) {
        memmove(&t->items[index], &t->items[index + 1], (t->count - index) * sizeof(void *));
        ++c->sync;
    }
}

size_t ba_size(varlune_container *c) {
    binary_array_storage *t = c ? storage_of(c) : nullptr;
    return t ? t->count : 0;
}

int ba_free(varlune_container *c) {
    if (!c)
        return 0;
    binary_array_storage *t = storage_of(c);
    if (t) {
        varlune_free(t->items);
        varlune_free(t);
    }
    varlune_free(c);
    return 0;
}

void *ba_find(varlune_container *c, const void *key) {
    return c ? get(c, key, true) : nullptr;
}

void *ba_find_next(varlune_container *c, const void *key) {
    return c ? get(c, key, false) : nullptr;
}

int ba_insert(varlune_container *c, const void *item) {
    if (!c || !storage_of(c))
        return -1;
    if (!(c->flags & CONTAINER_OPT_DUPLICATES) && get(c, item, true)) {
        VARLUNE_DEBUGMSGTL("container", "not inserting duplicate key\n");
        return -1;
    }
    binary_array_storage *t = storage_of(c);
    if (t->count == t->capacity) {
        size_t capacity = t->capacity == 0 ? initial_slots : t->capacity * 2;
        if (capacity < t->capacity || capacity > SIZE_MAX / sizeof(void *))
            return -1;
        auto *items = static_cast<void **>(varlune_realloc(t->items, capacity * sizeof(void *)));
        if (!items)
            return -1;
        memset(items + t->capacity, 0, (capacity - t->capacity) * sizeof(void *));
        t->items = items;
        t->capacity = capacity;
    }
    const bool was_dirty = t->dirty != 0;
    t->items[t->count++] = const_cast<void *>(item);
    t->dirty = 1;
    if ((c->flags & CONTAINER_OPT_DUPLICATES) || !was_dirty)
        ++c->sync;
    return 0;
}

int ba_remove(varlune_container *c, const void *item) {
    if (!c || !storage_of(c))
        return -1;
    binary_array_storage *t = storage_of(c);
    if (t->count == 0)
        return 0;
    if (t->dirty && !sort_if_dirty(c))
        return -1;
    ptrdiff_t index = search(c, item, true);
    if (index < 0)
        return -1;
    remove_at(c, static_cast<size_t>(index));
    return 0;
}

varlune_void_array *ba_get_subset(varlune_container *c, void *key) {
    if (!c || !key)
        return nullptr;
    VL_CONTAINER_ASSERT(c->ncompare != nullptr, "c->ncompare");
    binary_array_storage *t = storage_of(c);
    if (!c->ncompare || !t || t->count == 0)
        return nullptr;
    if (t->dirty && !sort_if_dirty(c))
        return nullptr;

    size_t first = 0;
    size_t len = t->count;
    while (len > 0) {
        size_t half = len / 2;
        if (c->ncompare(t->items[first + half], key) < 0) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    // Every item may order before the key; then there is nothing to match.
    if (first >= t->count || c->ncompare(t->items[first], key) != 0)
        return nullptr;
    size_t end = first + 1;
    while (end < t->count && c->ncompare(t->items[end], key) == 0)
        ++end;

    auto *subset = static_cast<varlune_void_array *>(varlune_malloc(sizeof(varlune_void_array)));
    if (!subset)
        return nullptr;
    const size_t n = end - first;
    subset->array = static_cast<void **>(varlune_malloc(n * sizeof(void *)));
    if (!subset->array) {
        varlune_free(subset);
        return nullptr;
    }
    memcpy(subset->array, &t->items[first], n * sizeof(void *));
    subset->size = static_cast<int32_t>(n);
    return subset;
}

void ba_for_each(varlune_container *c, varlune_container_obj_func *fn, void *context) {
    if (!c || !fn || !storage_of(c))
        return;
    binary_array_storage *t = storage_of(c);
    if (t->dirty && !sort_if_dirty(c))
        return;
    // The count and slots are read afresh: the function may remove items.
    for (size_t i = 0; i < t->count; ++i)
        fn(t->items[i], context);
}

void ba_clear(varlune_container *c, varlune_container_obj_func *fn, void *context) {
    if (!c || !storage_of(c))
        return;
    binary_array_storage *t = storage_of(c);
    if (fn)
        for (size_t i = 0; i < t->count; ++i)
            fn(t->items[i], context);
    t->count = 0;
    t->dirty = 0;
    order_of(t)->sorted = 0;
    ++c->sync;
}

int ba_options(varlune_container *c, int set, uint32_t flags) {
    if (!c)
        return -1;
    if (!set)
        return (c->flags & flags) == flags ? 1 : 0;
    if (flags & ~(CONTAINER_OPT_DUPLICATES | CONTAINER_OPT_UNSORTED))
        return -1;
    c->flags = flags;
    return static_cast<int>(flags);
}

varlune_container *ba_duplicate(varlune_container *c, void *, uint32_t flags) {
    if (!c || !storage_of(c))
        return nullptr;
    if (flags) {
        snmp_log(LOG_ERR, "binary arry duplicate does not supprt flags yet\n");
        return nullptr;
    }
    varlune_container *dup = binary_array_new();
    if (!dup) {
        snmp_log(LOG_ERR, " no memory for binary array duplicate\n");
        return nullptr;
    }
    container_copy_settings(dup, c);
    binary_array_storage *from = storage_of(c);
    binary_array_storage *to = storage_of(dup);
    if (from->capacity) {
        to->items = static_cast<void **>(varlune_malloc(from->capacity * sizeof(void *)));
        if (!to->items) {
            snmp_log(LOG_ERR, "no memory for binary array duplicate\n");
            varlune_free(dup->name);
            ba_free(dup);
            return nullptr;
        }
        memcpy(to->items, from->items, from->capacity * sizeof(void *));
    }
    to->capacity = from->capacity;
    to->count = from->count;
    to->dirty = from->dirty;
    order_of(to)->sorted = order_of(from)->sorted;
    order_of(to)->sorted_by = order_of(from)->sorted_by;
    return dup;
}

// Iterator.

binary_array_iterator *as_ba_it(varlune_iterator *it) {
    return reinterpret_cast<binary_array_iterator *>(it);
}

// The checks of the position operations; false when one of the parts is missing.
bool it_check(varlune_iterator *it, const char *storage_text) {
    if (!varlune::container::iterator_has_container(it))
        return false;
    VL_CONTAINER_ASSERT(it->container->container_data != nullptr, storage_text);
    return it->container->container_data != nullptr;
}

constexpr const char *position_storage_text = "((void *)0) != it->base.container->container_data";
constexpr const char *storage_text = "((void *)0) != t";

void *it_get_at(varlune_iterator *it, size_t index) {
    varlune_container *c = it->container;
    binary_array_storage *t = storage_of(c);
    if (it->sync != c->sync) {
        VARLUNE_DEBUGMSGTL("container:iterator", "out of sync\n");
        return nullptr;
    }
    if (t->count == 0) {
        VARLUNE_DEBUGMSGTL("container:iterator", "empty\n");
        return nullptr;
    }
    if (index >= t->count) {
        VARLUNE_DEBUGMSGTL("container:iterator", "end of container\n");
        return nullptr;
    }
    return t->items[index];
}

int it_reset(varlune_iterator *it) {
    if (!it_check(it, storage_text))
        return -1;
    varlune_container *c = it->container;
    if (storage_of(c)->dirty)
        sort_if_dirty(c);
    it->sync = c->sync;
    as_ba_it(it)->pos = 0;
    return 0;
}

int it_release(varlune_iterator *it) {
    varlune_free(it);
    return 0;
}

void *it_first(varlune_iterator *it) {
    return it_check(it, position_storage_text) ? it_get_at(it, 0) : nullptr;
}

void *it_curr(varlune_iterator *it) {
    return it_check(it, position_storage_text) ? it_get_at(it, as_ba_it(it)->pos) : nullptr;
}

void *it_last(varlune_iterator *it) {
    if (!it_check(it, storage_text))
        return nullptr;
    return it_get_at(it, storage_of(it->container)->count - 1);
}

void *it_next(varlune_iterator *it) {
    if (!it_check(it, position_storage_text))
        return nullptr;
    return it_get_at(it, ++as_ba_it(it)->pos);
}

int it_remove(varlune_iterator *it) {
    if (!it_check(it, storage_text))
        return -1;
    varlune_container *c = it->container;
    binary_array_storage *t = storage_of(c);
    binary_array_iterator *bit = as_ba_it(it);
    // A stale or finished iterator points at no item of the array: removing
    // "its" item would take out the wrong one or run past the slots.
    if (it->sync != c->sync) {
        VARLUNE_DEBUGMSGTL("container:iterator", "out of sync\n");
        return -1;
    }
    if (bit->pos >= t->count) {
        VARLUNE_DEBUGMSGTL("container:iterator", "end of container\n");
        return -1;
    }
    ++it->sync;
    size_t old = bit->pos--;
    remove_at(c, old);
    return 0;
}

varlune_iterator *ba_get_iterator(varlune_container *c) {
    if (!c)
        return nullptr;
    auto *it =
        static_cast<binary_array_iterator *>(varlune_calloc(1, sizeof(binary_array_iterator)));
    if (!it)
        return nullptr;
    it->base = varlune_iterator{c,       0,       it_reset, it_release, it_first,
                                it_curr, it_last, it_next,  it_remove};
    it_reset(&it->base);
    return &it->base;
}

const container_factory ba_factory = {"binary_array", binary_array_new};

} // namespace

const container_factory *varlune::container::binary_array_factory() {
    return &ba_factory;
}

extern "C" varlune_container *binary_array_new(void) noexcept {
    auto *c = static_cast<varlune_container *>(varlune_calloc(1, sizeof(varlune_container)));
    auto *o = static_cast<storage_with_order *>(varlune_calloc(1, sizeof(storage_with_order)));
    binary_array_storage *t = o ? &o->t : nullptr;
    if (!c || !t) {
        snmp_log(LOG_ERR, "couldn't allocate memory\n");
        varlune_free(c);
        varlune_free(t);
        return nullptr;
    }
    c->container_data = t;
    container_init_common(c, nullptr, ba_free, ba_size, nullptr, ba_insert, ba_remove, ba_find);
    c->find_next = ba_find_next;
    c->get_subset = ba_get_subset;
    c->get_iterator = ba_get_iterator;
    c->for_each = ba_for_each;
    c->clear = ba_clear;
    c->options = ba_options;
    c->duplicate = ba_duplicate;
    return c;
}
