// Singly linked lists: sorted, last-in-first-out and first-in-first-out.
// Nodes belong to the list, items never do.
#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "foundation/container_internal.h"

namespace {

ssll_container *as_list(varlune_container *c) {
    return reinterpret_cast<ssll_container *>(c);
}

// Exact: the item equal to the key. Not exact: the first item after it in the
// list's order.
void *list_get(varlune_container *c, const void *key, bool exact) {
    if (!c)
        return nullptr;
    ssll_container *l = as_list(c);
    if (!key)
        return exact || !l->head ? nullptr : l->head->data;
    if (!c->compare)
        return nullptr;
    ssll_node *node = l->head;
    int rc = 1;
    for (; node; node = node->next) {
        rc = c->compare(node->data, key);
        if (rc == 0 || (!l->unsorted && rc > 0))
            break;
    }
    if (!node)
        return nullptr;
    if (exact)
        return rc == 0 ? node->data : nullptr;
    if (rc != 0)
        return node->data;
    // A sorted list keeps equal items side by side: the item that follows the
    // key is the first one after all of them, or a walk by find_next would
    // bounce between equal items for ever.
    node = node->next;
    if (!l->unsorted)
        while (node && c->compare(node->data, key) == 0)
            node = node->next;
    return node ? node->data : nullptr;
}

void *list_find(varlune_container *c, const void *key) {
    return list_get(c, key, true);
}

void *list_find_next(varlune_container *c, const void *key) {
    return list_get(c, key, false);
}

size_t list_size(varlune_container *c) {
    return c ? as_list(c)->count : 0;
}

int list_free(varlune_container *c) {
    varlune_free(c);
    return 0;
}

int list_insert(varlune_container *c, const void *item) {
    if (!c)
        return -1;
    ssll_container *l = as_list(c);
    auto *node = static_cast<ssll_node *>(varlune_calloc(1, sizeof(ssll_node)));
    if (!node)
        return -1;
    node->data = const_cast<void *>(item);
    if (!l->head) {
        l->head = node;
    } else if (!l->unsorted) {
        // Past every item that is less or equal, so equal items keep their
        // insertion order.
        ssll_node *prev = nullptr;
        for (ssll_node *cur = l->head; cur && c->compare && c->compare(cur->data, item) <= 0;
             cur = cur->next)
            prev = cur;
        if (!prev) {
            node->next = l->head;
            l->head = node;
        } else {
            node->next = prev->next;
            prev->next = node;
        }
    } else if (l->fifo) {
        ssll_node *tail = l->head;
        while (tail->next)
            tail = tail->next;
        tail->next = node;
    } else {
        node->next = l->head;
        l->head = node;
    }
    ++l->count;
    ++c->sync;
    return 0;
}

int list_remove(varlune_container *c, const void *key) {
    if (!c)
        return -1;
    ssll_container *l = as_list(c);
    if (!l->head)
        return -1;
    ssll_node *node = nullptr;
    if (!key || (c->compare && c->compare(l->head->data, key) == 0)) {
        node = l->head;
        l->head = node->next;
    } else {
        if (!c->compare)
            return -2;
        ssll_node *prev = l->head;
        for (ssll_node *cur = l->head->next; cur; prev = cur, cur = cur->next) {
            int rc = c->compare(cur->data, key);
            if (rc == 0) {
                node = cur;
                break;
            }
            if (!l->unsorted && rc > 0)
                break;
        }
        if (!node)
            return -2;
        prev->next = node->next;
    }
    varlune_free(node);
    --l->count;
    ++c->sync;
    return 0;
}

void list_for_each(varlune_container *c, varlune_container_obj_func *fn, void *context) {
    if (!c || !fn)
        return;
    for (ssll_node *node = as_list(c)->head; node; node = node->next)
        fn(node->data, context);
}

void list_clear(varlune_container *c, varlune_container_obj_func *fn, void *context) {
    if (!c)
        return;
    ssll_container *l = as_list(c);
    ssll_node *node = l->head;
    while (node) {
        ssll_node *next = node->next;
        if (fn)
            fn(node->data, context);
        varlune_free(node);
        node = next;
    }
    l->head = nullptr;
    l->count = 0;
    ++c->sync;
}

// Iterator.

ssll_iterator *as_list_it(varlune_iterator *it) {
    return reinterpret_cast<ssll_iterator *>(it);
}

// The checks of the position operations: the parts exist and the list has
// not changed since the last reset.
bool it_check(varlune_iterator *it) {
    if (!varlune::container::iterator_has_container(it))
        return false;
    if (it->sync != it->container->sync) {
        VARLUNE_DEBUGMSGTL("container:iterator", "out of sync\n");
        return false;
    }
    return true;
}

int it_reset(varlune_iterator *it) {
    if (!it || !it->container)
        return -1;
    ssll_iterator *lit = as_list_it(it);
    lit->last_node = nullptr;
    lit->pos = as_list(it->container)->head;
    it->sync = it->container->sync;
    return 0;
}

int it_release(varlune_iterator *it) {
    varlune_free(it);
    return 0;
}

void *it_first(varlune_iterator *it) {
    if (!it_check(it))
        return nullptr;
    ssll_node *head = as_list(it->container)->head;
    return head ? head->data : nullptr;
}

void *it_curr(varlune_iterator *it) {
    if (!it_check(it))
        return nullptr;
    ssll_node *pos = as_list_it(it)->pos;
    return pos ? pos->data : nullptr;
}

void *it_next(varlune_iterator *it) {
    if (!it_check(it))
        return nullptr;
    ssll_iterator *lit = as_list_it(it);
    if (!lit->pos)
        return nullptr;
    lit->pos = lit->pos->next;
    return lit->pos ? lit->pos->data : nullptr;
}

void *it_last(varlune_iterator *it) {
    if (!it_check(it))
        return nullptr;
    ssll_iterator *lit = as_list_it(it);
    if (lit->last_node)
        return lit->last_node->data;
    ssll_node *node = lit->pos ? lit->pos : as_list(it->container)->head;
    if (!node)
        return nullptr;
    while (node->next)
        node = node->next;
    lit->last_node = node;
    return node->data;
}

varlune_iterator *list_get_iterator(varlune_container *c) {
    if (!c)
        return nullptr;
    auto *it = static_cast<ssll_iterator *>(varlune_calloc(1, sizeof(ssll_iterator)));
    if (!it)
        return nullptr;
    // No remove: a singly linked list iterator cannot unlink its own node.
    it->base =
        varlune_iterator{c, 0, it_reset, it_release, it_first, it_curr, it_last, it_next, nullptr};
    it_reset(&it->base);
    return &it->base;
}

varlune_container *list_new(int32_t unsorted, int32_t fifo) {
    auto *l = static_cast<ssll_container *>(varlune_calloc(1, sizeof(ssll_container)));
    if (!l) {
        snmp_log(LOG_ERR, "couldn't allocate memory\n");
        return nullptr;
    }
    l->unsorted = unsorted;
    l->fifo = fifo;
    varlune_container *c = &l->c;
    container_init_common(c, nullptr, list_free, list_size, nullptr, list_insert, list_remove,
                          list_find);
    c->find_next = list_find_next;
    c->get_iterator = list_get_iterator;
    c->for_each = list_for_each;
    c->clear = list_clear;
    return c;
}

const container_factory sorted_factory = {"sorted_singly_linked_list", ssll_new};
const container_factory lifo_factory = {"unsorted_singly_linked_list-lifo", ssll_new_lifo};
const container_factory fifo_factory = {"unsorted_singly_linked_list-fifo", ssll_new_fifo};

} // namespace

extern "C" {

varlune_container *ssll_new(void) noexcept {
    return list_new(0, 0);
}
varlune_container *ssll_new_lifo(void) noexcept {
    return list_new(1, 0);
}
varlune_container *ssll_new_fifo(void) noexcept {
    return list_new(1, 1);
}

int varlune_container_ssll_init(void) noexcept {
    container_factory_register("sorted_singly_linked_list", &sorted_factory, nullptr);
    container_factory_register("unsorted_singly_linked_list", &lifo_factory, nullptr);
    container_factory_register("lifo", &lifo_factory, nullptr);
    return container_factory_register("fifo", &fifo_factory, nullptr);
}
}
