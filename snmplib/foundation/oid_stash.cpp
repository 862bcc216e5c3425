// The OID stash: one node per sub-identifier, children hashed into a fixed
// number of buckets, data kept per node and walked in lexicographic order.
#include <cstdlib>

#include <varlune/debug.h>
#include <varlune/oid_stash.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

varlune_oid_stash_node *create_node(oid subid, varlune_oid_stash_node *parent) {
    auto *node =
        static_cast<varlune_oid_stash_node *>(varlune_calloc(1, sizeof(varlune_oid_stash_node)));
    if (!node)
        return nullptr;
    node->buckets = static_cast<varlune_oid_stash_node **>(
        varlune_calloc(VARLUNE_OID_STASH_CHILDREN_SIZE, sizeof(varlune_oid_stash_node *)));
    if (!node->buckets) {
        varlune_free(node);
        return nullptr;
    }
    node->bucket_count = VARLUNE_OID_STASH_CHILDREN_SIZE;
    node->subid = subid;
    node->parent = parent;
    return node;
}

varlune_oid_stash_node *find_child(const varlune_oid_stash_node *node, oid subid) {
    if (!node->buckets || node->bucket_count == 0)
        return nullptr;
    for (varlune_oid_stash_node *child = node->buckets[subid % node->bucket_count]; child;
         child = child->next)
        if (child->subid == subid)
            return child;
    return nullptr;
}

// The child with the smallest sub-identifier above the bound (any child
// when there is no bound), or null.
varlune_oid_stash_node *smallest_child_after(const varlune_oid_stash_node *node, bool bounded,
                                             oid bound) {
    varlune_oid_stash_node *best = nullptr;
    if (!node->buckets)
        return nullptr;
    for (size_t b = 0; b < node->bucket_count; ++b) {
        for (varlune_oid_stash_node *child = node->buckets[b]; child; child = child->next) {
            if (bounded && child->subid <= bound)
                continue;
            if (!best || child->subid < best->subid)
                best = child;
        }
    }
    return best;
}

varlune_oid_stash_node *first_child(varlune_oid_stash_node *node) {
    if (!node->buckets)
        return nullptr;
    for (size_t b = 0; b < node->bucket_count; ++b)
        if (node->buckets[b])
            return node->buckets[b];
    return nullptr;
}

} // namespace

extern "C" {

int varlune_oid_stash_add_data(varlune_oid_stash_node **root, const oid *name, size_t name_length,
                               void *data) noexcept {
    if (!root || !name || name_length == 0)
        return SNMPERR_GENERR;
    if (!*root) {
        *root = create_node(0, nullptr);
        if (!*root)
            return SNMPERR_MALLOC;
    }
    VARLUNE_DEBUGMSGTL("oid_stash", "stash_add_data ");
    VARLUNE_DEBUGMSGOID("oid_stash", name, name_length);
    VARLUNE_DEBUGMSG("oid_stash", "\n");

    varlune_oid_stash_node *current = *root;
    for (size_t i = 0; i < name_length; ++i) {
        varlune_oid_stash_node *next = find_child(current, name[i]);
        if (!next) {
            next = create_node(name[i], current);
            if (!next)
                return SNMPERR_MALLOC;
            varlune_oid_stash_node **chain = &current->buckets[name[i] % current->bucket_count];
            next->next = *chain;
            if (*chain)
                (*chain)->prev = next;
            *chain = next;
        }
        current = next;
    }
    if (current->data)
        return SNMPERR_GENERR;
    current->data = data;
    return SNMPERR_SUCCESS;
}

void *varlune_oid_stash_get_data(varlune_oid_stash_node *root, const oid *name,
                                 size_t name_length) noexcept {
    if (!root || !name || name_length == 0)
        return nullptr;
    varlune_oid_stash_node *current = root;
    for (size_t i = 0; i < name_length && current; ++i)
        current = find_child(current, name[i]);
    return current ? current->data : nullptr;
}

varlune_oid_stash_node *varlune_oid_stash_getnext_node(varlune_oid_stash_node *root,
                                                       const oid *name,
                                                       size_t name_length) noexcept {
    if (!root)
        return nullptr;
    if (!name)
        name_length = 0;
    varlune_oid_stash_node *place = root;
    size_t matched = 0;
    for (; matched < name_length; ++matched) {
        varlune_oid_stash_node *child = find_child(place, name[matched]);
        if (!child)
            break;
        place = child;
    }
    // Stopped short: only siblings after the unmatched sub-identifier can
    // follow. Matched whole: every descendant follows its ancestor.
    bool bounded = matched < name_length;
    oid bound = bounded ? name[matched] : 0;
    for (;;) {
        varlune_oid_stash_node *next = smallest_child_after(place, bounded, bound);
        if (next) {
            if (next->data)
                return next;
            place = next;
            bounded = false;
            continue;
        }
        if (!place->parent)
            return nullptr;
        bounded = true;
        bound = place->subid;
        place = place->parent;
    }
}

void varlune_oid_stash_free(varlune_oid_stash_node **root,
                            varlune_oid_stash_free_fn *free_data) noexcept {
    if (!root || !*root)
        return;
    // Depth first without recursion, so that no depth of OID can exhaust
    // the stack: a node's data goes when the walk first reaches it, the node
    // itself once its last child is gone.
    varlune_oid_stash_node *top = *root;
    varlune_oid_stash_node *current = top;
    for (;;) {
        varlune_oid_stash_node *child = first_child(current);
        if (child) {
            current->buckets[child->subid % current->bucket_count] = child->next;
            if (child->data) {
                if (free_data)
                    free_data(child->data);
                else
                    std::free(child->data);
                child->data = nullptr;
            }
            current = child;
            continue;
        }
        varlune_oid_stash_node *parent = current == top ? nullptr : current->parent;
        varlune_free(current->buckets);
        varlune_free(current);
        if (!parent)
            break;
        current = parent;
    }
    *root = nullptr;
}

} // extern "C"
