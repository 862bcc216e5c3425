/*
 * Enum lists: integer values and their labels, in lists found by a name or
 * by a (major, minor) pair, filled by the "enum" directive.
 */
#ifndef VARLUNE_SNMP_ENUM_H
#define VARLUNE_SNMP_ENUM_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* One pair; a list keeps its pairs in insertion order, values unique. */
struct snmp_enum_list {
    struct snmp_enum_list *next;
    int32_t value;
    char *label;
};

/* The numbered lists: majors 0..SE_MAX_IDS-1 by minors 0..SE_MAX_SUBIDS-1. */
#define SE_MAX_IDS 5
#define SE_MAX_SUBIDS 32

/* Results. */
#define SE_OK 0
#define SE_NOMEM 1
#define SE_ALREADY_THERE 2
#define SE_DNE (-2) /* no such list, label or value */

/* Longest list identifier or pair word of an "enum" line, plus the terminator. */
#define SE_MAX_WORD_SIZE 512
/* The persistent "enum" lines are split to fit lines of this size. */
#define SE_STORE_LINE_SIZE 2048

VARLUNE_EXPORT int se_init_enum_table(const char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void clear_snmp_enum(void) VARLUNE_NOEXCEPT;

/* The label's ownership passes to the list in every case (it is freed when
 * the pair is not added); it must come from the library's allocator. */
VARLUNE_EXPORT int se_add_pair_to_slist(const char *listname, char *label,
                                        int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int se_add_pair_to_list(int major, int minor, char *label,
                                       int value) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT char *se_find_label_in_slist(const char *listname, int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int se_find_value_in_slist(const char *listname, const char *label) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int se_next_free_value_in_slist(const char *listname) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *se_find_label_in_list(int major, int minor, int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int se_find_value_in_list(int major, int minor, const char *label) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int se_next_free_value_in_list(int major, int minor) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT void se_store_named_list(const char *listname, const char *type) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
