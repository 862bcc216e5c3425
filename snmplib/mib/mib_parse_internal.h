// What the units of the MIB module parser share: token codes, the parse
// state every message quotes, parse nodes and the operations that the
// tokenizer, the definition and macro readers, the module loader and the
// node tree call in one another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <varlune/mib.h>
#include <varlune/mib_parse.h>

namespace varlune::mib {

// Token codes. The tree keeps some of them (access, status) and translates
// the syntax codes into its own types.
enum : int {
    CONTINUE = -1,
    ENDOFFILE = 0,
    LABEL = 1,
    SYNTAX = 3,
    SEQUENCE = 14,
    OF = 15,
    OBJTYPE = 16,
    ACCESS = 17,
    READONLY = 18,
    READWRITE = 19,
    WRITEONLY = 20,
    NOACCESS = 21,
    STATUS = 22,
    MANDATORY = 23,
    KW_OPTIONAL = 24,
    OBSOLETE = 25,
    EQUALS = 28,
    NUMBER = 29,
    LEFTBRACKET = 30,
    RIGHTBRACKET = 31,
    LEFTPAREN = 32,
    RIGHTPAREN = 33,
    COMMA = 34,
    DESCRIPTION = 35,
    QUOTESTRING = 36,
    INDEX = 37,
    DEFVAL = 38,
    DEPRECATED = 39,
    SIZE = 40,
    OBJGROUP = 44,
    NOTIFTYPE = 45,
    AUGMENTS = 46,
    COMPLIANCE = 47,
    READCREATE = 48,
    UNITS = 49,
    REFERENCE = 50,
    NUM_ENTRIES = 51,
    MODULEIDENTITY = 52,
    LASTUPDATED = 53,
    ORGANIZATION = 54,
    CONTACTINFO = 55,
    CURRENT = 57,
    DEFINITIONS = 58,
    END = 59,
    SEMI = 60,
    TRAPTYPE = 61,
    ENTERPRISE = 62,
    BEGIN = 64,
    IMPORTS = 65,
    EXPORTS = 66,
    ACCNOTIFY = 67,
    BAR = 68,
    RANGE = 69,
    CONVENTION = 70,
    DISPLAYHINT = 71,
    FROM = 72,
    AGENTCAP = 73,
    MACRO = 74,
    IMPLIED = 75,
    SUPPORTS = 76,
    INCLUDES = 77,
    VARIATION = 78,
    REVISION = 79,
    NOTIMPL = 80,
    OBJECTS = 81,
    NOTIFICATIONS = 82,
    MODULE = 83,
    MINACCESS = 84,
    PRODREL = 85,
    WRSYNTAX = 86,
    CREATEREQ = 87,
    NOTIFGROUP = 88,
    MANDATORYGROUPS = 89,
    GROUP = 90,
    OBJECT = 91,
    IDENTIFIER = 92,
    CHOICE = 93,
    LEFTSQBRACK = 95,
    RIGHTSQBRACK = 96,
    IMPLICIT = 97,
    VARIABLES = 103,
    OBJIDENTITY = 106,
    SYNTAX_MASK = 0x80,
    OBJID = 0x80 | 4,
    OCTETSTR = 0x80 | 5,
    INTEGER = 0x80 | 6,
    NETADDR = 0x80 | 7,
    IPADDR = 0x80 | 8,
    COUNTER = 0x80 | 9,
    GAUGE = 0x80 | 10,
    TIMETICKS = 0x80 | 11,
    KW_OPAQUE = 0x80 | 12,
    NUL = 0x80 | 13,
    BITSTRING = 0x80 | 41,
    NSAPADDRESS = 0x80 | 42,
    COUNTER64 = 0x80 | 43,
    UINTEGER32 = 0x80 | 56,
    APPSYNTAX = 0x80 | 98,
    OBJSYNTAX = 0x80 | 99,
    SIMPLESYNTAX = 0x80 | 100,
    OBJNAME = 0x80 | 101,
    NOTIFNAME = 0x80 | 102,
    UNSIGNED32 = 0x80 | 104,
    INTEGER32 = 0x80 | 105,
};

constexpr int kMaxToken = MIB_MAX_TOKEN;
constexpr int kMaxQuoteString = MIB_MAX_QUOTE_STRING;
constexpr int kMaxTc = MIB_MAX_TC;
constexpr uint32_t kNoSubid = 0xFFFFFFFFu; // a value that names no number
constexpr int kMaxImports = 256;
constexpr int kMaxOidElements = 32;

// A name listed by a group or compliance, checked at the module's END.
struct pending_name {
    std::string name;
    int line;
};

struct pending_lists {
    std::vector<pending_name> objects;       // OBJECT-GROUP, OBJECT-IDENTITY
    std::vector<pending_name> notifications; // NOTIFICATION-GROUP
    std::vector<pending_name> groups;        // compliance names of the module being read
};

// The state every MIB message quotes, and what one read of a file shares.
struct parse_state {
    std::string file = "(none)";
    int line = 0;
    int current_module = 0;
    int load_error = 0; // MIB_MODULE_SYNTAX_ERROR once a report ended a file
    pending_lists pending;
};
parse_state &state();

// One definition, or one step of an OID value, until the linker hangs it
// into the tree. Texts and lists are allocated as the tree keeps them, so
// that linking moves them.
struct parse_node {
    parse_node *next = nullptr;
    char *label = nullptr;
    uint32_t subid = 0;
    int modid = 0;
    char *parent = nullptr;
    int tc_index = -1;
    int type = 0;
    int access = 0;
    int status = 0;
    mib_enum_list *enums = nullptr;
    mib_range_list *ranges = nullptr;
    mib_index_list *indexes = nullptr;
    char *augments = nullptr;
    mib_varbind_list *varbinds = nullptr;
    char *hint = nullptr;
    char *units = nullptr;
    char *description = nullptr;
    char *reference = nullptr;
    char *default_value = nullptr;
    const char *filename = nullptr; // interned for the life of the parser tables
    int lineno = 0;
    bool too_deep = false; // refused by the tree's depth bound
};

// Tokenizer and reports.
int get_token(FILE *fp, char *token, int size);
unsigned name_hash(const char *text);
void print_error(const char *message, const char *token, int code);
int warning_level();
bool save_descriptions();
uint32_t parse_unsigned32(const char *text, bool *overflow = nullptr);

// Parse nodes and the lists they carry.
parse_node *alloc_node(int modid);
void free_node(parse_node *np);
void free_node_list(parse_node *np);
void free_enums(mib_enum_list *list);
void free_ranges(mib_range_list *list);
void free_indexes(mib_index_list *list);
void free_varbinds(mib_varbind_list *list);
mib_enum_list *copy_enums(const mib_enum_list *list);
mib_range_list *copy_ranges(const mib_range_list *list);
const char *intern_file_name(const std::string &name);
char *dup_text(const char *text); // null when memory runs out

// Definitions (one module file) and the readers the macros share.
parse_node *parse_file(FILE *fp);
parse_node *merge_parse_objectid(parse_node *np, FILE *fp, const char *name);
mib_enum_list *parse_enumlist(FILE *fp);
mib_range_list *parse_ranges(FILE *fp);
bool get_indexes(FILE *fp, mib_index_list **out);
bool get_varbinds(FILE *fp, mib_varbind_list **out);
// The quoted text after a DESCRIPTION or REFERENCE keyword (clause), read
// into buf and kept on np (a description only while descriptions are
// saved); a null np reads the text and drops it. Returns the type of the
// token read: anything but QUOTESTRING has been reported as a bad clause.
int read_text_clause(FILE *fp, int clause, parse_node *np, char *buf, int size);

// Macros.
parse_node *parse_objectgroup(FILE *fp, const char *name, int what,
                              std::vector<pending_name> &list);
parse_node *parse_notification_type(FILE *fp, const char *name);
parse_node *parse_trap_type(FILE *fp, const char *name);
parse_node *parse_module_identity(FILE *fp, const char *name);
parse_node *parse_compliance(FILE *fp, const char *name);
parse_node *parse_capabilities(FILE *fp, const char *name);
bool parse_macro(FILE *fp, const char *name);

// Textual conventions.
int get_tc(const char *descriptor, int modid, int *tc_index, mib_enum_list **enums,
           mib_range_list **ranges, char **hint);
int get_tc_index(const char *descriptor, int modid);
// Fills the first free slot; -1 (after the report) when none is left or
// the type is no syntax.
int add_tc(int type, int modid, const char *descriptor, char *hint, char *description,
           const char *token);
mib_textual_convention *tc_slot(int index);
void clear_tc_table();

// Modules.
void ensure_parser_tables();
// Puts the MIB layer's readers and printers behind the foundation's OID
// text hooks (configuration values, traces); the table set-up does it.
void install_text_hooks() noexcept;
int which_module(const char *name);
// Whether this process has logged the search path with a missing module.
bool search_path_reported();
void new_module(const char *name, const char *file);
int read_module_internal(const char *name);
void print_module_not_found(const char *name);
void parse_imports(FILE *fp);
mib_module_import *root_imports();
constexpr int kRootCount = 3;
void unload_all_mibs();
// Checks whether a file begins with "NAME DEFINITIONS" and notes it; 0
// when it does (and writes its line to the index file when there is one).
int check_file(const char *path, const char *entry, FILE *index);
// Loads the numbers of the index files kept under the persistent directory.
void load_mib_index_table();
void free_mib_index_table();

// The node tree.
void init_tree_roots(int modid);
void link_module(mib_module *mp, parse_node *nodes);
void adopt_orphans();
void unload_module_by_id(int modid);
void free_tree_and_orphans();
int tree_type_of_token(int token);
void set_print_hook(mib_tree_node *node);

} // namespace varlune::mib
