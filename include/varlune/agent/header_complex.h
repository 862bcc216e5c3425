/*
 * Index-ordered row lists of old-style table modules: the rows in ascending
 * order of their index OIDs, with the encoding of index values into
 * sub-identifiers and back, and the matcher of their value functions.
 */
#ifndef VARLUNE_AGENT_HEADER_COMPLEX_H
#define VARLUNE_AGENT_HEADER_COMPLEX_H

#include <varlune/agent/old_api.h>
#include <varlune/pdu.h>

VARLUNE_BEGIN_DECLS

/* One row: its own copy of the index OID, the caller's data. */
typedef struct header_complex_entry_s {
    oid *name;
    size_t namelen;
    void *data;
    struct header_complex_entry_s *next;
    struct header_complex_entry_s *prev;
} header_complex_entry;

/* The encoding of one index value into the varbind's name: 0, or -1 for a
 * type without one or an encoding over VARLUNE_MAX_OID_LEN. */
VARLUNE_AGENT_EXPORT int header_complex_generate_varoid(varlune_varbind *var) VARLUNE_NOEXCEPT;
/* The prefix and the encodings of every value of the list into name (room
 * for VARLUNE_MAX_OID_LEN): 0, or -1. */
VARLUNE_AGENT_EXPORT int header_complex_generate_oid(oid *name, size_t *length, const oid *prefix,
                                                     size_t prefix_len,
                                                     varlune_varbind *data) VARLUNE_NOEXCEPT;
/* Decodes an index OID into the values of the list by their types: 0 when
 * every value was filled and the OID used up, else -1. */
VARLUNE_AGENT_EXPORT int header_complex_parse_oid(const oid *index, size_t index_len,
                                                  varlune_varbind *data) VARLUNE_NOEXCEPT;

/* Adds a row after every row whose index is not greater: the new entry, or
 * null (out of memory, or an equal index when refuse_duplicates is set). */
VARLUNE_AGENT_EXPORT header_complex_entry *
header_complex_add_data_by_oid(header_complex_entry **head, const oid *index, size_t index_len,
                               void *data, int refuse_duplicates) VARLUNE_NOEXCEPT;
/* The same from index values, which are freed. */
VARLUNE_AGENT_EXPORT header_complex_entry *
header_complex_add_by_indexes(header_complex_entry **head, varlune_varbind *index,
                              void *data) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT header_complex_entry *
header_complex_maybe_add_by_indexes(header_complex_entry **head, varlune_varbind *index, void *data,
                                    int refuse_duplicates) VARLUNE_NOEXCEPT;

/* The data of the row with exactly these index values, or null. */
VARLUNE_AGENT_EXPORT void *header_complex_get_by_indexes(header_complex_entry *head,
                                                         varlune_varbind *index) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT header_complex_entry *
header_complex_find_by_data(header_complex_entry *head, const void *data) VARLUNE_NOEXCEPT;
/* Unlinks and frees the entry: its data, or null. */
VARLUNE_AGENT_EXPORT void *
header_complex_extract_entry(header_complex_entry **head,
                             header_complex_entry *entry) VARLUNE_NOEXCEPT;

/* The row whose instance (the variable's OID, when given, then the index)
 * equals the name (exact) or is the first after it: its data, with name
 * and length rewritten to the instance; null when none. */
VARLUNE_AGENT_EXPORT void *header_complex_lookup(header_complex_entry *head,
                                                 struct varlune_old_api_var_s *vp, oid *name,
                                                 size_t *length, int exact, size_t *var_len,
                                                 WriteMethod **write_method) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
