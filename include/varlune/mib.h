/*
 * MIB handling: the node tree that the module parser fills, OID and value
 * translation and printing, tree dumps, and the MIB-related option letters.
 */
#ifndef VARLUNE_MIB_H
#define VARLUNE_MIB_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_varbind_s varlune_varbind;

/* MIB type codes of tree nodes. */
#define MIB_TYPE_OTHER 0
#define MIB_TYPE_OBJID 1
#define MIB_TYPE_OCTETSTR 2
#define MIB_TYPE_INTEGER 3
#define MIB_TYPE_NETADDR 4
#define MIB_TYPE_IPADDR 5
#define MIB_TYPE_COUNTER 6
#define MIB_TYPE_GAUGE 7
#define MIB_TYPE_TIMETICKS 8
#define MIB_TYPE_OPAQUE 9
#define MIB_TYPE_NULL 10
#define MIB_TYPE_COUNTER64 11
#define MIB_TYPE_BITSTRING 12
#define MIB_TYPE_NSAPADDRESS 13
#define MIB_TYPE_UINTEGER 14
#define MIB_TYPE_UNSIGNED32 15
#define MIB_TYPE_INTEGER32 16

/* Output formats of OIDs (library integer 4). */
#define VARLUNE_OID_OUTPUT_SUFFIX 1
#define VARLUNE_OID_OUTPUT_MODULE 2
#define VARLUNE_OID_OUTPUT_FULL 3
#define VARLUNE_OID_OUTPUT_NUMERIC 4
#define VARLUNE_OID_OUTPUT_UCD 5
#define VARLUNE_OID_OUTPUT_NONE 6

/* String output formats (library integer 5). */
#define VARLUNE_STRING_OUTPUT_GUESS 1
#define VARLUNE_STRING_OUTPUT_ASCII 2
#define VARLUNE_STRING_OUTPUT_HEX 3

#define VARLUNE_UPTIME_STRING_SIZE 40

/* Tree types 20 to 27: the macros that define a node without a value. */
#define MIB_TYPE_TRAPTYPE 20
#define MIB_TYPE_NOTIFTYPE 21
#define MIB_TYPE_OBJGROUP 22
#define MIB_TYPE_NOTIFGROUP 23
#define MIB_TYPE_MODID 24
#define MIB_TYPE_AGENTCAP 25
#define MIB_TYPE_MODCOMP 26
#define MIB_TYPE_OBJIDENTITY 27

/* Access values of tree nodes: the parser's token codes. */
#define MIB_ACCESS_NONE 0
#define MIB_ACCESS_READONLY 18
#define MIB_ACCESS_READWRITE 19
#define MIB_ACCESS_WRITEONLY 20
#define MIB_ACCESS_NOACCESS 21
#define MIB_ACCESS_CREATE 48
#define MIB_ACCESS_NOTIFY 67

/* Status values of tree nodes: the parser's token codes. */
#define MIB_STATUS_NONE 0
#define MIB_STATUS_MANDATORY 23
#define MIB_STATUS_OPTIONAL 24
#define MIB_STATUS_OBSOLETE 25
#define MIB_STATUS_DEPRECATED 39
#define MIB_STATUS_CURRENT 57

struct mib_enum_list {
    struct mib_enum_list *next;
    int32_t value;
    char *label;
};

struct mib_range_list {
    struct mib_range_list *next;
    int32_t low;
    int32_t high;
};

struct mib_index_list {
    struct mib_index_list *next;
    char *label;
    u_char implied; /* set for the item that follows IMPLIED */
};

/* OBJECTS, NOTIFICATIONS or VARIABLES of a definition. */
struct mib_varbind_list {
    struct mib_varbind_list *next;
    char *label;
};

/* The value printer of a node's type. */
typedef int (*mib_print_hook)(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                              const varlune_varbind *var, const struct mib_enum_list *enums,
                              const char *hint, const char *units);

/*
 * One node of the MIB tree. The tree owns every node and everything a node
 * points to; callers only read them.
 */
struct mib_tree_node {
    struct mib_tree_node *child_list; /* first child; children chain by next_peer */
    struct mib_tree_node *next_peer;
    struct mib_tree_node *next_in_hash; /* next node of the same label */
    struct mib_tree_node *parent;       /* null for the roots */
    char *label;
    uint32_t subid;
    int32_t module_id;    /* the defining module while module_count is 1 */
    int32_t module_count; /* modules that define this node */
    int32_t *module_list; /* module_count numbers; &module_id while there is one */
    int32_t tc_index;     /* textual-convention slot, -1 when none */
    int32_t type;         /* MIB_TYPE_* */
    int32_t access;       /* MIB_ACCESS_* */
    int32_t status;       /* MIB_STATUS_* */
    struct mib_enum_list *enums;
    struct mib_range_list *ranges;
    struct mib_index_list *indexes;
    char *augments; /* label of the augmented entry */
    struct mib_varbind_list *varbinds;
    char *hint;
    char *units;
    mib_print_hook print_hook;
    mib_print_hook old_printer; /* always null */
    char *description;          /* kept only while descriptions are saved */
    char *reference;
    int32_t visited; /* set by best-match searches */
    char *default_value;
    char *parse_error_text; /* first root only: the load errors of the last full read */
};

/* The tree's first root once MIB handling is set up, null otherwise. */
VARLUNE_EXPORT_DATA extern struct mib_tree_node *Mib;

/* Sets up the parser tables only. */
VARLUNE_EXPORT void mib_init_parser_tables(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void init_mib_internals(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void mib_register_config_handlers(void) VARLUNE_NOEXCEPT;
/* Scans the search path and loads the module list; nothing once set up. */
VARLUNE_EXPORT void varlune_init_mib(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void init_mib(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int shutdown_mib(void) VARLUNE_NOEXCEPT;

/*
 * Table index values and OID suffixes. Each index variable's type says how
 * its value is encoded (integers one sub-identifier; strings and OIDs their
 * length and then their contents, without the length for the implied types;
 * IpAddress four bytes). All return 0 on success, -1 on failure.
 */
/* Encodes the variable into its own name. */
VARLUNE_EXPORT int build_oid_segment(varlune_varbind *var) VARLUNE_NOEXCEPT;
/* Prefix (when not null) and each variable's segment into in[0..in_len). */
VARLUNE_EXPORT int build_oid_noalloc(oid *in, size_t in_len, size_t *out_len, const oid *prefix,
                                     size_t prefix_len, varlune_varbind *indexes) VARLUNE_NOEXCEPT;
/* The same, at most VARLUNE_MAX_OID_LEN long, into a new block (varlune_free). */
VARLUNE_EXPORT int build_oid(oid **out, size_t *out_len, const oid *prefix, size_t prefix_len,
                             varlune_varbind *indexes) VARLUNE_NOEXCEPT;
/* Decodes one variable from the front of the suffix and advances past it;
 * with complete set a short suffix is padded with zeros. A string or
 * IpAddress sub-identifier above 255 is refused. */
VARLUNE_EXPORT int parse_one_oid_index(oid **oid_start, size_t *oid_len, varlune_varbind *data,
                                       int complete) VARLUNE_NOEXCEPT;
/* 0 only when every variable got a value and nothing is left over. */
VARLUNE_EXPORT int parse_oid_indexes(oid *oid_index, size_t oid_len,
                                     varlune_varbind *data) VARLUNE_NOEXCEPT;

/* Names to OIDs: *out_len is the capacity on entry and the length on exit. */
VARLUNE_EXPORT int read_objid(const char *input, oid *output, size_t *out_len) VARLUNE_NOEXCEPT;
/* 1 found, 0 not found, -1 out of memory. */
VARLUNE_EXPORT int get_node(const char *name, oid *objid, size_t *objidlen) VARLUNE_NOEXCEPT;
/* module "ANY" looks in every module. */
VARLUNE_EXPORT int get_module_node(const char *name, const char *module, oid *objid,
                                   size_t *objidlen) VARLUNE_NOEXCEPT;
/* The best match of a pattern with "*" wildcards, resolved as a name. */
VARLUNE_EXPORT int get_wild_node(const char *pattern, oid *objid,
                                 size_t *objidlen) VARLUNE_NOEXCEPT;
/* The node whose label best matches the pattern (score 0 is a match at
 * the label's start, 0xFFFFFF none); visited nodes are skipped until
 * clear_tree_flags. */
VARLUNE_EXPORT struct mib_tree_node *find_best_tree_node(const char *pattern,
                                                         struct mib_tree_node *subtree,
                                                         unsigned int *match) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT oid *snmp_parse_oid(const char *argv, oid *root, size_t *rootlen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct mib_tree_node *get_tree_head(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct mib_tree_node *get_tree(const oid *objid, size_t objidlen,
                                              struct mib_tree_node *subtree) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *parse_octet_hint_value(const char *hint, const char *value, u_char **new_val,
                                            int *new_val_len) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT int sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len,
                                        int allow_realloc, const oid *objid,
                                        size_t objidlen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len,
                                                 int allow_realloc, int *buf_overflow,
                                                 const oid *objid,
                                                 size_t objidlen) VARLUNE_NOEXCEPT;
/* Appends the OID in the output format of library integer 4 and returns the
 * deepest tree node matching a prefix of it (null when none matches). */
VARLUNE_EXPORT struct mib_tree_node *
varlune_sprint_realloc_objid_tree(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                                  int *buf_overflow, const oid *objid,
                                  size_t objidlen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_variable(u_char **buf, size_t *buf_len, size_t *out_len,
                                           int allow_realloc, const oid *objid, size_t objidlen,
                                           const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_value(u_char **buf, size_t *buf_len, size_t *out_len,
                                        int allow_realloc, const oid *objid, size_t objidlen,
                                        const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_by_type(u_char **buf, size_t *buf_len, size_t *out_len,
                                          int allow_realloc, const varlune_varbind *var,
                                          const struct mib_enum_list *enums, const char *hint,
                                          const char *units) VARLUNE_NOEXCEPT;
/* The typed printers, each the print hook of the nodes of its type. A value
 * of another type prints as "Wrong Type (should be ...): " and its own text. */
VARLUNE_EXPORT int sprint_realloc_integer(u_char **buf, size_t *buf_len, size_t *out_len,
                                          int allow_realloc, const varlune_varbind *var,
                                          const struct mib_enum_list *enums, const char *hint,
                                          const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_uinteger(u_char **buf, size_t *buf_len, size_t *out_len,
                                           int allow_realloc, const varlune_varbind *var,
                                           const struct mib_enum_list *enums, const char *hint,
                                           const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_gauge(u_char **buf, size_t *buf_len, size_t *out_len,
                                        int allow_realloc, const varlune_varbind *var,
                                        const struct mib_enum_list *enums, const char *hint,
                                        const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_counter(u_char **buf, size_t *buf_len, size_t *out_len,
                                          int allow_realloc, const varlune_varbind *var,
                                          const struct mib_enum_list *enums, const char *hint,
                                          const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_timeticks(u_char **buf, size_t *buf_len, size_t *out_len,
                                            int allow_realloc, const varlune_varbind *var,
                                            const struct mib_enum_list *enums, const char *hint,
                                            const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_octet_string(u_char **buf, size_t *buf_len, size_t *out_len,
                                               int allow_realloc, const varlune_varbind *var,
                                               const struct mib_enum_list *enums, const char *hint,
                                               const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_object_identifier(u_char **buf, size_t *buf_len, size_t *out_len,
                                                    int allow_realloc, const varlune_varbind *var,
                                                    const struct mib_enum_list *enums,
                                                    const char *hint,
                                                    const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_ipaddress(u_char **buf, size_t *buf_len, size_t *out_len,
                                            int allow_realloc, const varlune_varbind *var,
                                            const struct mib_enum_list *enums, const char *hint,
                                            const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_networkaddress(u_char **buf, size_t *buf_len, size_t *out_len,
                                                 int allow_realloc, const varlune_varbind *var,
                                                 const struct mib_enum_list *enums,
                                                 const char *hint,
                                                 const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_null(u_char **buf, size_t *buf_len, size_t *out_len,
                                       int allow_realloc, const varlune_varbind *var,
                                       const struct mib_enum_list *enums, const char *hint,
                                       const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_bitstring(u_char **buf, size_t *buf_len, size_t *out_len,
                                            int allow_realloc, const varlune_varbind *var,
                                            const struct mib_enum_list *enums, const char *hint,
                                            const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_nsapaddress(u_char **buf, size_t *buf_len, size_t *out_len,
                                              int allow_realloc, const varlune_varbind *var,
                                              const struct mib_enum_list *enums, const char *hint,
                                              const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_opaque(u_char **buf, size_t *buf_len, size_t *out_len,
                                         int allow_realloc, const varlune_varbind *var,
                                         const struct mib_enum_list *enums, const char *hint,
                                         const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_counter64(u_char **buf, size_t *buf_len, size_t *out_len,
                                            int allow_realloc, const varlune_varbind *var,
                                            const struct mib_enum_list *enums, const char *hint,
                                            const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_float(u_char **buf, size_t *buf_len, size_t *out_len,
                                        int allow_realloc, const varlune_varbind *var,
                                        const struct mib_enum_list *enums, const char *hint,
                                        const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_double(u_char **buf, size_t *buf_len, size_t *out_len,
                                         int allow_realloc, const varlune_varbind *var,
                                         const struct mib_enum_list *enums, const char *hint,
                                         const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_badtype(u_char **buf, size_t *buf_len, size_t *out_len,
                                          int allow_realloc, const varlune_varbind *var,
                                          const struct mib_enum_list *enums, const char *hint,
                                          const char *units) VARLUNE_NOEXCEPT;
/* An integer by an INTEGER-style display hint; decimaltype is 'd' or 'u'. */
VARLUNE_EXPORT int sprint_realloc_hinted_integer(u_char **buf, size_t *buf_len, size_t *out_len,
                                                 int allow_realloc, int32_t val, char decimaltype,
                                                 const char *hint,
                                                 const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_hexstring(u_char **buf, size_t *buf_len, size_t *out_len,
                                            int allow_realloc, const u_char *cp,
                                            size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int sprint_realloc_asciistring(u_char **buf, size_t *buf_len, size_t *out_len,
                                              int allow_realloc, const u_char *cp,
                                              size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *uptime_string(uint32_t timeticks, char *buf) VARLUNE_NOEXCEPT;

/* One line on the stream ("%s\n", or "%s [TRUNCATED]\n" when the text could
 * not be completed); print_* write to standard output. */
VARLUNE_EXPORT void print_variable(const oid *objid, size_t objidlen,
                                   const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void fprint_variable(FILE *stream, const oid *objid, size_t objidlen,
                                    const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_value(const oid *objid, size_t objidlen,
                                const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void fprint_value(FILE *stream, const oid *objid, size_t objidlen,
                                 const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_objid(const oid *objid, size_t objidlen) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void fprint_objid(FILE *stream, const oid *objid, size_t objidlen) VARLUNE_NOEXCEPT;

/* Into the caller's buffer from its start, never grown: the text length, or
 * -1 when the text did not fit. */
VARLUNE_EXPORT int snprint_variable(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                                    const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_value(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                                 const varlune_varbind *variable) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_objid(char *buf, size_t buf_len, const oid *objid,
                                 size_t objidlen) VARLUNE_NOEXCEPT;

/* The same for the printers of each type, and the definition of the object
 * at an OID (its clauses and its OID value, lines wrapped at the width). */
VARLUNE_EXPORT int snprint_by_type(char *buf, size_t buf_len, const varlune_varbind *var,
                                   const struct mib_enum_list *enums, const char *hint,
                                   const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_hexstring(char *buf, size_t buf_len, const u_char *cp,
                                     size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_asciistring(char *buf, size_t buf_len, const u_char *cp,
                                       size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_octet_string(char *buf, size_t buf_len, const varlune_varbind *var,
                                        const struct mib_enum_list *enums, const char *hint,
                                        const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_opaque(char *buf, size_t buf_len, const varlune_varbind *var,
                                  const struct mib_enum_list *enums, const char *hint,
                                  const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_object_identifier(char *buf, size_t buf_len, const varlune_varbind *var,
                                             const struct mib_enum_list *enums, const char *hint,
                                             const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_timeticks(char *buf, size_t buf_len, const varlune_varbind *var,
                                     const struct mib_enum_list *enums, const char *hint,
                                     const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_hinted_integer(char *buf, size_t buf_len, int32_t val, char decimaltype,
                                          const char *hint, const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_integer(char *buf, size_t buf_len, const varlune_varbind *var,
                                   const struct mib_enum_list *enums, const char *hint,
                                   const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_uinteger(char *buf, size_t buf_len, const varlune_varbind *var,
                                    const struct mib_enum_list *enums, const char *hint,
                                    const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_gauge(char *buf, size_t buf_len, const varlune_varbind *var,
                                 const struct mib_enum_list *enums, const char *hint,
                                 const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_counter(char *buf, size_t buf_len, const varlune_varbind *var,
                                   const struct mib_enum_list *enums, const char *hint,
                                   const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_networkaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                                          const struct mib_enum_list *enums, const char *hint,
                                          const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_ipaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                                     const struct mib_enum_list *enums, const char *hint,
                                     const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_null(char *buf, size_t buf_len, const varlune_varbind *var,
                                const struct mib_enum_list *enums, const char *hint,
                                const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_bitstring(char *buf, size_t buf_len, const varlune_varbind *var,
                                     const struct mib_enum_list *enums, const char *hint,
                                     const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_nsapaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                                       const struct mib_enum_list *enums, const char *hint,
                                       const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_counter64(char *buf, size_t buf_len, const varlune_varbind *var,
                                     const struct mib_enum_list *enums, const char *hint,
                                     const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_badtype(char *buf, size_t buf_len, const varlune_varbind *var,
                                   const struct mib_enum_list *enums, const char *hint,
                                   const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_float(char *buf, size_t buf_len, const varlune_varbind *var,
                                 const struct mib_enum_list *enums, const char *hint,
                                 const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_double(char *buf, size_t buf_len, const varlune_varbind *var,
                                  const struct mib_enum_list *enums, const char *hint,
                                  const char *units) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snprint_description(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                                       int width) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_description(const oid *objid, size_t objidlen,
                                      int width) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void fprint_description(FILE *stream, const oid *objid, size_t objidlen,
                                       int width) VARLUNE_NOEXCEPT;

/* The tree as text: the children of a node and of every child with
 * children; one OBJECT IDENTIFIER assignment per descendant; the subtree
 * drawn within a line width. print_mib lists and print_ascii_dump dumps the
 * whole tree. */
VARLUNE_EXPORT void print_subtree(FILE *stream, struct mib_tree_node *tree,
                                  int count) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_ascii_dump_tree(FILE *stream, struct mib_tree_node *tree,
                                          int count) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_mib_tree(FILE *stream, struct mib_tree_node *tree,
                                   int width) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_mib(FILE *stream) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_ascii_dump(FILE *stream) VARLUNE_NOEXCEPT;

/* The OID report: each call switches one column on for good. */
VARLUNE_EXPORT void print_oid_report_enable_labeledoid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_oid_report_enable_oid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_oid_report_enable_symbolic(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_oid_report_enable_mibchildoid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void print_oid_report_enable_suffix(void) VARLUNE_NOEXCEPT;
/* Every node below the roots, lowest sub-identifier first. */
VARLUNE_EXPORT void print_oid_report(FILE *stream) VARLUNE_NOEXCEPT;

/* The ASN.1 tag of a tree type (MIB_TYPE_*), 0xff for none. */
VARLUNE_EXPORT u_char mib_to_asn_type(int mib_type) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT char *snmp_out_toggle_options(char *options) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *snmp_in_toggle_options(char *options) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *snmp_in_toggle_options_argv(char *options, int argc,
                                                 char *const *argv) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *snmp_mib_toggle_options(char *options) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_out_toggle_options_usage(const char *lead, FILE *outf) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_in_toggle_options_usage(const char *lead, FILE *outf) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_mib_toggle_options_usage(const char *lead, FILE *outf) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT char *varlune_get_mib_directory(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_update_mib_directory(const char *dir) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
