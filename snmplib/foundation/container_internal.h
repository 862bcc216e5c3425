// Records of the library's container kinds and the helpers their sources
// share. The kinds are reached through the slots of varlune_container; these
// layouts are here for the registry and for white-box tests.
#pragma once

#include <varlune/container.h>
#include <varlune/logging.h>

// Reports a failed internal assertion with the exact condition text that the
// log readers know, whatever the expression looks like in this source.
#define VL_CONTAINER_ASSERT(cond, text)                                                            \
    do {                                                                                           \
        if (!(cond))                                                                               \
            varlune_assert_failed(text, __FILE__, __LINE__);                                       \
    } while (0)

extern "C" {

struct binary_array_storage {
    size_t capacity;
    size_t count;
    int32_t dirty;
    void **items;
};

struct binary_array_iterator {
    varlune_iterator base;
    size_t pos;
};

struct ssll_node {
    void *data;
    ssll_node *next;
};

struct ssll_container {
    varlune_container c;
    size_t count;
    ssll_node *head;
    int32_t unsorted;
    int32_t fifo;
};

struct ssll_iterator {
    varlune_iterator base;
    ssll_node *pos;
    ssll_node *last_node;
};
}

namespace varlune::container {

// The factory behind "binary_array", which the registry itself is made from.
const container_factory *binary_array_factory();

// The container's name for messages; containers need not have one.
inline const char *name_of(const varlune_container *c) {
    return c && c->name ? c->name : "";
}

// The first checks of every iterator operation: the iterator and the
// container it walks exist.
inline bool iterator_has_container(const varlune_iterator *it) {
    VL_CONTAINER_ASSERT(it != nullptr, "((void *)0) != it");
    if (!it)
        return false;
    VL_CONTAINER_ASSERT(it->container != nullptr, "((void *)0) != it->base.container");
    return it->container != nullptr;
}

} // namespace varlune::container
