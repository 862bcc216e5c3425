/*
 * Comparison and copying of object identifiers. Sub-identifiers compare as
 * unsigned 32-bit numbers; an OID is its sub-identifiers and their count, and
 * the array may be null only when the count is 0.
 */
#ifndef VARLUNE_OID_H
#define VARLUNE_OID_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Lexicographic order: -1, 0 or 1; a prefix sorts before the longer OID. */
VARLUNE_EXPORT int snmp_oid_compare(const oid *a, size_t a_len, const oid *b,
                                    size_t b_len) VARLUNE_NOEXCEPT;
/* The same order over at most the first limit sub-identifiers. */
VARLUNE_EXPORT int snmp_oid_compare_limited(const oid *a, size_t a_len, const oid *b, size_t b_len,
                                            size_t limit) VARLUNE_NOEXCEPT;
/* 0 when either OID is a prefix of the other, else -1 or 1. */
VARLUNE_EXPORT int snmp_oidtree_compare(const oid *a, size_t a_len, const oid *b,
                                        size_t b_len) VARLUNE_NOEXCEPT;
/* 0 when b lies in the subtree of a, else -1 or 1. */
VARLUNE_EXPORT int snmp_oidsubtree_compare(const oid *a, size_t a_len, const oid *b,
                                           size_t b_len) VARLUNE_NOEXCEPT;
/* As snmp_oid_compare; *position receives the 1-based index of the first
 * difference, or the shorter length plus 1. */
VARLUNE_EXPORT int varlune_oid_compare_ll(const oid *a, size_t a_len, const oid *b, size_t b_len,
                                          size_t *position) VARLUNE_NOEXCEPT;
/* 0 when equal, 1 otherwise. */
VARLUNE_EXPORT int varlune_oid_equals(const oid *a, size_t a_len, const oid *b,
                                      size_t b_len) VARLUNE_NOEXCEPT;
/* 0 when b lies in the subtree of a, non-zero otherwise. */
VARLUNE_EXPORT int varlune_oid_is_subtree(const oid *a, size_t a_len, const oid *b,
                                          size_t b_len) VARLUNE_NOEXCEPT;
/* Number of leading sub-identifiers both share; -1 for null or empty input. */
VARLUNE_EXPORT int varlune_oid_find_prefix(const oid *a, size_t a_len, const oid *b,
                                           size_t b_len) VARLUNE_NOEXCEPT;
/* A heap copy (varlune_malloc) of the sub-identifiers; null for none or no memory. */
VARLUNE_EXPORT oid *snmp_duplicate_objid(const oid *objid, size_t len) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
