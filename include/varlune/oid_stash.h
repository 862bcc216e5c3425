/*
 * The OID stash: a tree holding one data pointer per object identifier, one
 * node per sub-identifier with hashed child lists, so that data is stored
 * and found by OID and walked in lexicographic OID order.
 */
#ifndef VARLUNE_OID_STASH_H
#define VARLUNE_OID_STASH_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Buckets of every node the library creates. */
#define VARLUNE_OID_STASH_CHILDREN_SIZE 31

typedef struct varlune_oid_stash_node_s varlune_oid_stash_node;

/*
 * A child with sub-identifier v sits in the chain of bucket
 * v % bucket_count; a new node goes to the head of its chain. The root
 * stands for the empty OID and never holds data.
 */
struct varlune_oid_stash_node_s {
    oid subid; /* 0, and meaningless, in the root */
    varlune_oid_stash_node **buckets;
    size_t bucket_count;
    varlune_oid_stash_node *next; /* in the same bucket chain */
    varlune_oid_stash_node *prev;
    varlune_oid_stash_node *parent; /* null for the root */
    void *data;                     /* null when none */
};

typedef void(varlune_oid_stash_free_fn)(void *data);

/*
 * Stores data under the OID, creating the root (kept in *root) and the
 * nodes along the path as needed; the stash owns the data afterwards.
 * 0; SNMPERR_GENERR for a null root reference, a null or empty OID, or an
 * OID that already holds data (which stays); SNMPERR_MALLOC when memory
 * runs out (the nodes made so far stay).
 */
VARLUNE_EXPORT int varlune_oid_stash_add_data(varlune_oid_stash_node **root, const oid *name,
                                              size_t name_length, void *data) VARLUNE_NOEXCEPT;
/* The data stored under exactly that OID, or null. */
VARLUNE_EXPORT void *varlune_oid_stash_get_data(varlune_oid_stash_node *root, const oid *name,
                                                size_t name_length) VARLUNE_NOEXCEPT;
/* The first node after that OID in lexicographic order that holds data,
 * or null; the node does not carry its OID. */
VARLUNE_EXPORT varlune_oid_stash_node *
varlune_oid_stash_getnext_node(varlune_oid_stash_node *root, const oid *name,
                               size_t name_length) VARLUNE_NOEXCEPT;
/* Frees the whole tree, each datum through free_data (free() when null),
 * and sets *root to null. */
VARLUNE_EXPORT void varlune_oid_stash_free(varlune_oid_stash_node **root,
                                           varlune_oid_stash_free_fn *free_data) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
