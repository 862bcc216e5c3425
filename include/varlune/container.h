/*
 * Generic containers: collections of untyped item pointers ordered by a
 * compare function, made by name from a factory registry, and chainable as
 * several indexes over the same items.
 */
#ifndef VARLUNE_CONTAINER_H
#define VARLUNE_CONTAINER_H

#include <varlune/types.h>

/* Gives C code one calling interface for several collection kinds by keeping a table of function
   pointers in each container record. A name leads through the factory registry to a factory, which
   makes the container, and later calls go through the record's pointers with the record itself as
   first argument. Containers can be linked through next and prev, and the upper-case functions
   then act on the whole chain. The chained containers hold pointers to the same items, so an item
   has to stay alive until it is out of all of them. */
VARLUNE_BEGIN_DECLS

/* Container flags. */
#define CONTAINER_OPT_DUPLICATES 0x00000001u /* items that compare equal may both be held */
#define CONTAINER_OPT_UNSORTED 0x00000002u   /* kept in insertion order, never sorted */

typedef struct varlune_container_s varlune_container;
/* Both names are declared ahead of their bodies because the function types below take or return
   pointers to these records, while the records hold pointers to those function types. */
typedef struct varlune_iterator_s varlune_iterator;

/* The items whose prefix compare with a key is 0, as get_subset returns them;
 * the caller frees the array and the record. */
typedef struct varlune_void_array_s {
    /* Counts the pointers in array, not bytes. */
    int32_t size;
    /* Free this before the record, since the record holds its address. The elements are the item
       pointers themselves, not copies of the items. */
    void **array;
} varlune_void_array;

/* The default key of containers: an OID with its length. */
typedef struct varlune_index_s {
    size_t len;
    /* The OID sits outside the record, so copying a varlune_index by assignment leaves both copies
       pointing at the same sub-identifiers. */
    oid *oids;
} varlune_index;

/* These typedefs name function types, not pointers to functions, which is why the fields of the
   container record need a star. A kind can declare its functions with them, but has to write out
   the full parameter list to define one. */
typedef size_t(varlune_container_size)(varlune_container *container);
typedef int(varlune_container_rc)(varlune_container *container);
/* Serves insertion, removal and the insert filter alike. Items are ordered by their contents, so
   changing the part that the compare function reads while an item is held would leave it in the
   wrong place; remove it, change it, then insert it again. */
typedef int(varlune_container_op)(varlune_container *container, const void *item);
typedef void *(varlune_container_rtn)(varlune_container *container, const void *key);
typedef varlune_void_array *(varlune_container_set)(varlune_container *container, void *key);
typedef varlune_iterator *(varlune_container_it)(varlune_container *container);
/* One shape serves both walking and freeing, so varlune_container_simple_free fits the free_item
   field as well as the fn argument of clear and for_each. */
typedef void(varlune_container_obj_func)(void *item, void *context);
typedef void(varlune_container_func)(varlune_container *container, varlune_container_obj_func *fn,
                                     void *context);
typedef varlune_container *(varlune_container_dup)(varlune_container *container, void *context,
                                                   uint32_t flags);
/* Zero means equal. The order has to be consistent, with swapped arguments giving the opposite
   sign, or a sorted kind can't rely on it. */
typedef int(varlune_container_compare)(const void *lhs, const void *rhs);
typedef int(varlune_container_option)(varlune_container *container, int set, uint32_t flags);

struct varlune_container_s {
    /* Storage private to the kind; its type is known to the kind's own functions, so other code
       goes through the pointers below. */
    void *container_data;
    varlune_container_size *get_size;
    varlune_container_rc *init;
    varlune_container_rc *cfree;
    varlune_container_op *insert;
    varlune_container_op *remove;
    varlune_container_rc *release;
    varlune_container_obj_func *free_item;
    varlune_container_rtn *find;
    varlune_container_rtn *find_next;
    varlune_container_set *get_subset;
    varlune_container_it *get_iterator;
    varlune_container_func *for_each;
    varlune_container_func *clear;
    varlune_container_op *insert_filter;
    varlune_container_dup *duplicate;
    varlune_container_compare *compare;
    varlune_container_compare *ncompare;
    varlune_container_option *options;
    char *name;
    int32_t sync;
    uint32_t flags;
    /* Links to the other indexes over the same items. With both directions present, the whole
       chain can be reached from any of its containers. */
    varlune_container *next;
    varlune_container *prev;
};

typedef int(varlune_iterator_rc)(varlune_iterator *it);
typedef void *(varlune_iterator_rtn)(varlune_iterator *it);

/* The common head of every iterator; kinds add their position after it. */
struct varlune_iterator_s {
    /* The container being walked. A kind's iterator needs this head as its first member, so that a
       pointer to the head can be converted to the kind's own record and back. */
    varlune_container *container;
    int32_t sync;
    varlune_iterator_rc *reset;
    varlune_iterator_rc *release;
    varlune_iterator_rtn *first;
    varlune_iterator_rtn *curr;
    varlune_iterator_rtn *last;
    varlune_iterator_rtn *next;
    /* Takes no item argument: what goes is determined by the iterator's position. */
    varlune_iterator_rc *remove;
};

/* A kind's factory. */
typedef varlune_container *(container_factory_produce)(void);
typedef struct container_factory_s {
    const char *product_name;
    /* Takes no arguments, so a compare function can't be handed over here; the registry entry
       carries it beside the factory. Two names can thus share one factory and differ in their
       ordering. */
    container_factory_produce *produce;
} container_factory;

/* One entry of the factory registry. */
typedef struct container_type_entry_s {
    char *name;
    const container_factory *factory;
    varlune_container_compare *compare;
} container_type_entry;

/* Registry. */
VARLUNE_EXPORT void varlune_container_init_list(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_container_free_list(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int container_factory_register(const char *name, const container_factory *factory,
                                              varlune_container_compare *compare) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const container_factory *container_factory_get(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *varlune_container_find(const char *names) VARLUNE_NOEXCEPT;

/* Operations over a whole chain of indexes; any container of the chain may be given. */
VARLUNE_EXPORT int CONTAINER_INSERT(varlune_container *container,
                                    const void *item) VARLUNE_NOEXCEPT;
/* Take an item out of the chain before freeing it, since an index that still held the pointer
   would read freed memory at its next compare. */
VARLUNE_EXPORT int CONTAINER_REMOVE(varlune_container *container,
                                    const void *item) VARLUNE_NOEXCEPT;
/* The indexes share their items, so an fn that frees may run just once for an item, not once for
   each index holding it. */
VARLUNE_EXPORT void CONTAINER_CLEAR(varlune_container *container, varlune_container_obj_func *fn,
                                    void *context) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void CONTAINER_FREE_ALL(varlune_container *container,
                                       void *context) VARLUNE_NOEXCEPT;
/* Acts on the whole chain, so pointers kept to its other indexes are invalid afterwards too. */
VARLUNE_EXPORT int CONTAINER_FREE(varlune_container *container) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *CONTAINER_DUP(varlune_container *container, void *context,
                                                uint32_t flags) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *SUBCONTAINER_FIND(varlune_container *container,
                                                    const char *name) VARLUNE_NOEXCEPT;
/* CONTAINER_INSERT reaches the containers that are linked at the time of the call, so an index
   added before the first insert is offered all the items. */
VARLUNE_EXPORT void varlune_container_add_index(varlune_container *primary,
                                                varlune_container *new_index) VARLUNE_NOEXCEPT;

/* Items, keys and the kinds' shared set-up. */
VARLUNE_EXPORT void varlune_container_simple_free(void *item, void *context) VARLUNE_NOEXCEPT;
/* Both arguments are untyped and read as varlune_index records. An item of another type therefore
   has to begin with a varlune_index for these two functions to work on it. */
VARLUNE_EXPORT int varlune_compare_varlune_index(const void *lhs, const void *rhs) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ncompare_varlune_index(const void *lhs,
                                                  const void *rhs) VARLUNE_NOEXCEPT;
/* Has no parameters for ncompare, get_subset or get_iterator, so a kind with its own versions of
   these sets the fields itself. */
VARLUNE_EXPORT void
container_init_common(varlune_container *container, varlune_container_rc *init,
                      varlune_container_rc *cfree, varlune_container_size *get_size,
                      varlune_container_compare *compare, varlune_container_op *insert,
                      varlune_container_op *remove, varlune_container_rtn *find) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int container_copy_settings(varlune_container *new_container,
                                           const varlune_container *copied) VARLUNE_NOEXCEPT;

/* The kinds. */
VARLUNE_EXPORT varlune_container *binary_array_new(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_container_ssll_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_container_null_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *ssll_new(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *ssll_new_lifo(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *ssll_new_fifo(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_container *null_container_new(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
