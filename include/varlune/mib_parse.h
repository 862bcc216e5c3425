/*
 * The MIB module file parser: the tokenizer, the module records, the
 * module replacement table and the entry points that read modules into
 * the node tree (struct mib_tree_node, in mib.h).
 */
#ifndef VARLUNE_MIB_PARSE_H
#define VARLUNE_MIB_PARSE_H

#include <varlune/mib.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Token codes of snmp_get_token; keywords have codes of their own, those
 * that name a syntax with the flag MIB_TOKEN_SYNTAX_FLAG. */
#define MIB_TOKEN_CONTINUE (-1)
#define MIB_TOKEN_EOF 0
#define MIB_TOKEN_LABEL 1
#define MIB_TOKEN_EQUALS 28 /* "::=" */
#define MIB_TOKEN_NUMBER 29
#define MIB_TOKEN_LEFTBRACKET 30
#define MIB_TOKEN_RIGHTBRACKET 31
#define MIB_TOKEN_LEFTPAREN 32
#define MIB_TOKEN_RIGHTPAREN 33
#define MIB_TOKEN_COMMA 34
#define MIB_TOKEN_QUOTESTRING 36
#define MIB_TOKEN_SEMI 60
#define MIB_TOKEN_BAR 68
#define MIB_TOKEN_RANGE 69 /* ".." */
#define MIB_TOKEN_LEFTSQBRACK 95
#define MIB_TOKEN_RIGHTSQBRACK 96
#define MIB_TOKEN_SYNTAX_FLAG 0x80

/* Sizes the parser reads with: tokens and DISPLAY-HINTs, quoted texts. */
#define MIB_MAX_TOKEN 128
#define MIB_MAX_QUOTE_STRING 4096
#define MIB_MAX_TC 4096 /* slots of the textual-convention table */

/* Results of loading one module. */
#define MIB_MODULE_NOT_FOUND 0
#define MIB_MODULE_LOADED_OK 1
#define MIB_MODULE_ALREADY_LOADED 2
#define MIB_MODULE_SYNTAX_ERROR 4

struct mib_module_import {
    char *label;
    int32_t modid;
};

/* One known module; the records form one list, newest first. */
struct mib_module {
    char *name;
    char *file; /* path of the file that defines it */
    struct mib_module_import *imports;
    int32_t import_count; /* -1 known but not loaded; 0 once loading began */
    int32_t modid;
    struct mib_module *next;
};

/* A row of the module replacement table: imports from old_module are
 * taken from new_module. Without a tag the row matches every label; with
 * tag_len 0 a label equal to the tag; otherwise a label whose first
 * tag_len characters are the tag. */
struct mib_module_replacement {
    char *old_module;
    char *new_module;
    char *tag;
    size_t tag_len;
    struct mib_module_replacement *next;
};

/* A textual convention or type assignment as the parser keeps it. */
struct mib_textual_convention {
    int32_t type; /* a syntax token code; 0 marks a free slot */
    int32_t modid;
    char *descriptor;
    char *hint;
    struct mib_enum_list *enums;
    struct mib_range_list *ranges;
    char *description;
};

/* The first root of the tree (iso), null before any module is read. */
VARLUNE_EXPORT_DATA extern struct mib_tree_node *tree_head;

/* Reads the next token of a MIB module text into token (size bytes). */
VARLUNE_EXPORT int snmp_get_token(FILE *fp, char *token, int size) VARLUNE_NOEXCEPT;

/* Notes every module file of a directory; the count, or -1. */
VARLUNE_EXPORT int add_mibdir(const char *dirname) VARLUNE_NOEXCEPT;
/* Load a module by name with the modules it imports; return tree_head. */
VARLUNE_EXPORT struct mib_tree_node *varlune_read_module(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct mib_tree_node *read_module(const char *name) VARLUNE_NOEXCEPT;
/* Notes and loads the module that one file defines; tree_head or null. */
VARLUNE_EXPORT struct mib_tree_node *read_mib(const char *filename) VARLUNE_NOEXCEPT;
/* Loads every known module not loaded yet and adopts orphans. */
VARLUNE_EXPORT struct mib_tree_node *read_all_mibs(void) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT struct mib_module_replacement *
add_module_replacement(const char *old_module, const char *new_module, const char *tag,
                       size_t tag_len) VARLUNE_NOEXCEPT;
/* Copies the module's name (or "#N") into buf, which holds MIB_MAX_TOKEN
 * bytes at least; returns buf. */
VARLUNE_EXPORT char *module_name(int modid, char *buf) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct mib_module *find_module(int modid) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT const char *get_tc_descriptor(int tc_index) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *get_tc_description(int tc_index) VARLUNE_NOEXCEPT;

/* The newest node with that label, of that module unless modid is -1. */
VARLUNE_EXPORT struct mib_tree_node *find_tree_node(const char *label, int modid) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct mib_tree_node *find_node(const char *label,
                                               struct mib_tree_node *tree) VARLUNE_NOEXCEPT;
/* Takes a node of the library's tree out of its parent's children. */
VARLUNE_EXPORT void unlink_tree(struct mib_tree_node *node) VARLUNE_NOEXCEPT;
/* Clears the visited marks of the peers and all their descendants. */
VARLUNE_EXPORT void clear_tree_flags(struct mib_tree_node *tree) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
