// MIB modules by name: the module records, IMPORTS, the replacement table
// of obsolete module names, loading, the directory scan with its index
// files under the persistent directory, and unloading everything.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "files.h"
#include "foundation/libc_names.h"
#include "foundation/c_edge.h"
#include "foundation/text_helpers.h"
#include "mib/mib_parse_internal.h"

namespace varlune::mib {

namespace {

// Module loads nest through IMPORTS and compliance and capability clauses;
// real chains are a few modules deep, and the bound keeps a hostile chain
// of files from exhausting the stack.
constexpr int kMaxLoadNesting = 64;
constexpr int kMaxReplacementDepth = 32;
// Bounds the text of failed names. Even when full it fits, with the fixed message around it, into
// the kErrorTextSize buffer that read_all_mibs formats.
constexpr size_t kMaxFailedNames = 1023;
constexpr size_t kErrorTextSize = 4096;
// Limits both the path of a scanned file and a line read from an index file, whose buffer is one
// byte larger for the terminator, so 300 bytes.
constexpr size_t kMaxPath = 299;
constexpr int kMaxIndexNumber = 99999;
constexpr int kIndexGrowth = 10;

// is_transparent here, together with std::equal_to<> in the map, lets by_name.find take a
// string_view directly, so a lookup by C string builds no temporary std::string.
struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Three views of the same records: a linked list that owns them, newest first, and two indexes
// that only point at them. A module's modid is its position in by_id, so entries must not be
// removed or reordered one by one; unload_all_mibs drops all three together.
struct module_registry {
    mib_module *head = nullptr;
    std::unordered_map<std::string, mib_module *, text_hash, std::equal_to<>> by_name;
    std::vector<mib_module *> by_id;
};

// A function-local static is built on first use, so callers do not depend on the order in which
// static objects of different files are initialised.
module_registry &modules() {
    static module_registry r;
    return r;
}

// A null tag matches any imported label. With a tag, tag_len 0 asks for an exact match, and any
// other value compares only that many leading characters.
struct builtin_replacement {
    const char *old_module;
    const char *new_module;
    const char *tag;
    size_t tag_len;
};

// Row order matters, because both searches take the first row that fits. For an old module with
// several rows the tagged ones must precede the untagged one: a dot1dSr label from RFC1286-MIB has
// to meet the SOURCE-ROUTING-MIB row before the catch-all BRIDGE-MIB row.
constexpr builtin_replacement kBuiltinReplacements[] = {
    {"RFC1065-SMI", "RFC1155-SMI", nullptr, 0},
    {"RFC1066-MIB", "RFC1156-MIB", nullptr, 0},
    {"RFC1156-MIB", "RFC1158-MIB", nullptr, 0},
    {"RFC1158-MIB", "RFC1213-MIB", nullptr, 0},
    {"RFC1155-SMI", "SNMPv2-SMI", nullptr, 0},
    {"RFC1213-MIB", "SNMPv2-SMI", "mib-2", 0},
    {"RFC1213-MIB", "SNMPv2-MIB", "sys", 3},
    {"RFC1213-MIB", "IF-MIB", "if", 2},
    {"RFC1213-MIB", "IP-MIB", "ip", 2},
    {"RFC1213-MIB", "IP-MIB", "icmp", 4},
    {"RFC1213-MIB", "TCP-MIB", "tcp", 3},
    {"RFC1213-MIB", "UDP-MIB", "udp", 3},
    {"RFC1213-MIB", "SNMPv2-SMI", "transmission", 0},
    {"RFC1213-MIB", "SNMPv2-MIB", "snmp", 4},
    {"RFC1231-MIB", "TOKENRING-MIB", nullptr, 0},
    {"RFC1271-MIB", "RMON-MIB", nullptr, 0},
    {"RFC1286-MIB", "SOURCE-ROUTING-MIB", "dot1dSr", 7},
    {"RFC1286-MIB", "BRIDGE-MIB", nullptr, 0},
    {"RFC1315-MIB", "FRAME-RELAY-DTE-MIB", nullptr, 0},
    {"RFC1316-MIB", "CHARACTER-MIB", nullptr, 0},
    {"RFC1406-MIB", "DS1-MIB", nullptr, 0},
    {"RFC-1213", "RFC1213-MIB", nullptr, 0},
};

// One linked list holds two kinds of rows. Those in builtin live inside this object and must never
// be passed to varlune_free; those in added are heap rows with their own texts, which
// unload_all_mibs frees.
struct replacement_table {
    mib_module_replacement builtin[std::size(kBuiltinReplacements)];
    mib_module_replacement *head = nullptr;
    std::vector<mib_module_replacement *> added; // at run time, newest first

    replacement_table() {
        for (size_t i = 0; i < std::size(kBuiltinReplacements); ++i) {
            const builtin_replacement &b = kBuiltinReplacements[i];
            // The built-in rows point at constant texts and are never freed.
            builtin[i] = {const_cast<char *>(b.old_module), const_cast<char *>(b.new_module),
                          const_cast<char *>(b.tag), b.tag_len, nullptr};
        }
    }
    // Appends the built-in rows behind whatever is already linked, so rows added before the first
    // load stay in front and win. The walk stops at builtin[0] if it is linked already, which
    // keeps a second call from closing the list into a ring.
    void chain_builtin() {
        for (size_t i = 0; i + 1 < std::size(builtin); ++i)
            builtin[i].next = &builtin[i + 1];
        mib_module_replacement **tail = &head;
        while (*tail && *tail != &builtin[0])
            tail = &(*tail)->next;
        *tail = &builtin[0];
    }
};

replacement_table &replacements() {
    static replacement_table t;
    return t;
}

// Loading state apart from the parser's own. unload_all_mibs puts these fields back to their
// starting values, except search_path_reported, which stays set, and load_nesting, which
// nesting_guard keeps balanced.
struct load_state {
    bool tables_ready = false;
    mib_module_import root_imports[kRootCount]{};
    int load_nesting = 0;
    bool some_failed = false;
    std::string failed_names;
    // Owned here. tree_head->parse_error_text only borrows this pointer, so it must be replaced
    // whenever this text is freed while the tree lives on.
    char *error_text = nullptr;
    std::string last_missing;
    bool have_last_missing = false;
    bool search_path_reported = false; // once per process
};

load_state &ls() {
    static load_state s;
    return s;
}

// Maps the number that names an index file to the directory it describes. A slot may be null where
// a number is unused: with files 0 and 3 present, count is 4, slots 1 and 2 are empty, and the
// next new directory gets 4.
struct index_table {
    std::vector<std::unique_ptr<std::string>> dirs; // grown ten at a time
    int count = 0;                                  // one above the highest number used
    bool loaded = false;
};

index_table &indexes() {
    static index_table t;
    return t;
}

struct file_closer {
    void operator()(FILE *fp) const {
        if (fp)
            std::fclose(fp);
    }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// The current file, line and module, put back when a nested read ends.
class saved_position {
  public:
    // The file name is copied, not referenced, because a nested read assigns a new name to the
    // same string in the parser state.
    saved_position() : file_(state().file), line_(state().line), module_(state().current_module) {}
    ~saved_position() {
        state().file = std::move(file_);
        state().line = line_;
        state().current_module = module_;
    }
    // A copy would restore the position a second time, at a moment nobody chose, so copying is
    // ruled out.
    saved_position(const saved_position &) = delete;
    saved_position &operator=(const saved_position &) = delete;

  private:
    std::string file_;
    int line_;
    int module_;
};

// Counts the module reads in progress through construction and destruction, so the count also
// comes down when parse_file leaves by an exception.
class nesting_guard {
  public:
    nesting_guard() { ++ls().load_nesting; }
    ~nesting_guard() { --ls().load_nesting; }
    nesting_guard(const nesting_guard &) = delete;
    nesting_guard &operator=(const nesting_guard &) = delete;
};

// root_imports is an array inside load_state that a module may merely point at, so it is neither
// walked nor freed here. The loop relies on import_count still describing the old list; callers
// must change the count only afterwards.
void free_imports(mib_module *mp) {
    if (mp->imports && mp->imports != ls().root_imports) {
        for (int32_t i = 0; i < mp->import_count; ++i)
            varlune_free(mp->imports[i].label);
        varlune_free(mp->imports);
    }
    mp->imports = nullptr;
}

bool read_module_replacements(const char *name, int depth);

// Collects names as " A B C" for the message read_all_mibs builds. The last name is cut to the
// room that is left, and once the text is full further names are dropped while some_failed stays
// set.
void note_failed_module(const char *name) {
    load_state &l = ls();
    l.some_failed = true;
    const std::string chunk = std::string(" ") + name;
    if (l.failed_names.size() < kMaxFailedNames)
        l.failed_names.append(chunk.substr(0, kMaxFailedNames - l.failed_names.size()));
}

// Loads a module and, if it is not known or its file cannot be opened, turns to the replacement
// table. It calls read_module_replacements, which calls back here with depth one higher, so
// RFC1065-SMI can lead to RFC1155-SMI and then to SNMPv2-SMI.
void read_module_by_name(const char *name, int depth) {
    const int status = read_module_internal(name);
    if (status == MIB_MODULE_NOT_FOUND) {
        if (!read_module_replacements(name, depth))
            print_module_not_found(name);
    } else if (status == MIB_MODULE_SYNTAX_ERROR) {
        // The error is recorded under this name and then cleared, since read_module_internal
        // consults load_error after a parse and would otherwise blame a later module for this one.
        state().load_error = 0;
        note_failed_module(name);
    }
}

// Picks the first row for the old name whatever its tag, because no imported label is at hand to
// compare.
bool read_module_replacements(const char *name, int depth) {
    for (mib_module_replacement *rp = replacements().head; rp; rp = rp->next) {
        if (std::strcmp(rp->old_module, name) != 0)
            continue;
        if (warning_level() != 0)
            snmp_log(LOG_WARNING, "Loading replacement module %s for %s (%s)\n", rp->new_module,
                     name, state().file.c_str());
        // Rows added at run time could send a name round in a circle.
        if (depth < kMaxReplacementDepth)
            read_module_by_name(rp->new_module, depth + 1);
        // True means that a row was found, not that the new module loaded. Its own failure is
        // reported by the nested call, so the caller prints no second message for the old name.
        return true;
    }
    return false;
}

struct import_item {
    std::string label;
    int modid = -1;
};

// Chooses the replacement by the label being imported. For ifIndex from RFC1213-MIB the rows
// tagged mib-2 and sys do not fit, the row "if" matches on two characters, and the item is bound
// to IF-MIB. If no row fits the label, the choice falls back to the old module's name alone.
bool read_import_replacements(const char *old_module, import_item &item) {
    for (mib_module_replacement *rp = replacements().head; rp; rp = rp->next) {
        if (std::strcmp(rp->old_module, old_module) != 0)
            continue;
        const bool match = !rp->tag || (rp->tag_len == 0 ? item.label == rp->tag
                                                         : std::strncmp(rp->tag, item.label.c_str(),
                                                                        rp->tag_len) == 0);
        if (!match)
            continue;
        if (warning_level() != 0)
            snmp_log(LOG_WARNING, "Importing %s from replacement module %s instead of %s (%s)\n",
                     item.label.c_str(), rp->new_module, old_module, state().file.c_str());
        read_module_by_name(rp->new_module, 1);
        // Looked up after the load and by the name in the row, so the label is tied to the module
        // that now stands in for the old one.
        item.modid = which_module(rp->new_module);
        return true;
    }
    return read_module_replacements(old_module, 1);
}

bool is_directory(const std::string &path) {
    return vl_files_kind(path.c_str()) == vl_file_kind::directory;
}

std::string index_dir() {
    return std::string(get_persistent_dir()) + "/mib_indexes";
}

// Records a directory under its index number, replacing what the slot held. Numbers outside 0 to
// kMaxIndexNumber are ignored without a message, so a caller that must know looks the directory up
// afterwards, as index_file_for does.
void index_add(const char *dirname, int number) {
    index_table &t = indexes();
    if (number < 0 || number > kMaxIndexNumber)
        return;
    if (size_t(number) >= t.dirs.size()) {
        try {
            // Sizing to number + 10 covers the slot itself and leaves nine spare ones: number 0
            // gives 10 slots, and number 10 then gives 20. Slots skipped over start out null.
            t.dirs.resize(size_t(number) + kIndexGrowth);
        } catch (const std::bad_alloc &) {
            snmp_log(LOG_ERR, "varlune_assert %s failed %s:%d%c", "_mibindexes", __FILE__, __LINE__,
                     '\n');
            return;
        }
    }
    t.dirs[size_t(number)] = std::make_unique<std::string>(dirname);
    if (number >= t.count)
        t.count = number + 1;
    VARLUNE_DEBUGMSGTL("mibindex", "add: %s (%d)\n", dirname, number);
    VARLUNE_DEBUGMSGTL("mibindex", "add: %d/%d/%d\n", number, t.count, int(t.dirs.size()));
}

std::string index_path(int number) {
    return index_dir() + "/" + std::to_string(number);
}

// A linear search by exact text, so "/a/mibs" and "/a/mibs/" count as two directories. If two
// numbers hold the same directory, the lowest one is used.
bool index_lookup(const char *dirname, std::string &path) {
    index_table &t = indexes();
    for (int i = 0; i < t.count; ++i) {
        const auto &dir = t.dirs[size_t(i)];
        if (dir && *dir == dirname) {
            path = index_path(i);
            VARLUNE_DEBUGMSGTL("mibindex", "lookup: %s (%d) %s\n", dirname, i, path.c_str());
            return true;
        }
    }
    VARLUNE_DEBUGMSGTL("mibindex", "lookup: (none)\n");
    return false;
}

// The index file of a directory, created afresh; null when it cannot be.
file_ptr index_file_for(const char *dirname) {
    std::string path;
    if (!index_lookup(dirname, path)) {
        // count is one above the highest number in use, so a new directory never takes over the
        // index file of another, provided load_mib_index_table has run first.
        const int number = indexes().count;
        index_add(dirname, number);
        // The second lookup fails when index_add refused the number or could not grow the table;
        // the scan then goes on without an index.
        if (!index_lookup(dirname, path))
            return nullptr;
        VARLUNE_DEBUGMSGTL("mibindex", "new: %s (%s)\n", dirname, path.c_str());
    }
    file_ptr fp(vl_files_create_private(path.c_str()));
    if (!fp)
        return nullptr;
    // This first line is what load_mib_index_table reads back to learn which directory the number
    // belongs to, so it must come before the module lines that check_file adds.
    std::fprintf(fp.get(), "DIR %s\n", dirname);
    return fp;
}

} // namespace

mib_module_import *root_imports() {
    return ls().root_imports;
}

// Prepares the parser on the first load and again after unload_all_mibs. The base module is looked
// up only now, so directories should be registered with add_mibdir beforehand; if none of the
// three names is known, the roots get module id -1.
void ensure_parser_tables() {
    load_state &l = ls();
    if (l.tables_ready)
        return;
    install_text_hooks();
    // Must come before any load, since until then the built-in replacement rows are not reachable
    // from head.
    replacements().chain_builtin();
    int modid = which_module("SNMPv2-SMI");
    if (modid == -1)
        modid = which_module("RFC1155-SMI");
    if (modid == -1)
        modid = which_module("RFC1213-MIB");
    init_tree_roots(modid);
    static constexpr const char *kRootLabels[kRootCount] = {"iso", "ccitt", "joint-iso-ccitt"};
    for (int i = 0; i < kRootCount; ++i) {
        varlune_free(l.root_imports[i].label);
        l.root_imports[i].label = dup_text(kRootLabels[i]);
        l.root_imports[i].modid = modid;
    }
    // Set last, so that an exception on the way leaves the flag false and the next call starts the
    // set-up again.
    l.tables_ready = true;
}

int which_module(const char *name) {
    if (name) {
        const auto &by_name = modules().by_name;
        const auto it = by_name.find(std::string_view(name));
        if (it != by_name.end())
            return it->second->modid;
    }
    VARLUNE_DEBUGMSGTL("parse-mibs", "Module %s not found\n", name ? name : "");
    return -1;
}

// Registers a module name and its file without reading the definitions. A name seen before keeps
// its record and modid, and only its path changes, so with two files defining one module the later
// one registered is the one opened.
void new_module(const char *name, const char *file) {
    if (!name || !file)
        return;
    module_registry &r = modules();
    const auto it = r.by_name.find(std::string_view(name));
    if (it != r.by_name.end()) {
        mib_module *mp = it->second;
        VARLUNE_DEBUGMSGTL("parse-mibs", "  Module %s already noted\n", name);
        if (std::strcmp(mp->file, file) != 0) {
            VARLUNE_DEBUGMSGTL("parse-mibs", "    %s is now in %s\n", name, file);
            if (warning_level() != 0)
                snmp_log(LOG_WARNING, "Warning: Module %s was in %s now is %s\n", name, mp->file,
                         file);
            // The old path is given up only once the copy exists, so mp->file stays usable when
            // memory runs out.
            if (char *copy = dup_text(file)) {
                varlune_free(mp->file);
                mp->file = copy;
            }
        }
        return;
    }
    auto *mp = static_cast<mib_module *>(varlune_calloc(1, sizeof(mib_module)));
    if (!mp)
        return;
    mp->name = dup_text(name);
    mp->file = dup_text(file);
    if (!mp->name || !mp->file) {
        varlune_free(mp->name);
        varlune_free(mp->file);
        varlune_free(mp);
        return;
    }
    // -1 marks a module that is known but not yet read; read_module_internal and read_all_mibs
    // both test for it. The zero left by calloc would mean already loaded.
    mp->import_count = -1;
    // Taken before the push_back below, so the id equals the index the record is about to get,
    // which find_module relies on.
    mp->modid = int32_t(r.by_id.size());
    r.by_name.emplace(mp->name, mp);
    r.by_id.push_back(mp);
    mp->next = r.head;
    r.head = mp;
    VARLUNE_DEBUGMSGTL("parse-mibs", "  Module %d %s is in %s\n", mp->modid, name, file);
}

bool search_path_reported() {
    return ls().search_path_reported;
}

void print_module_not_found(const char *name) {
    load_state &l = ls();
    if (!l.search_path_reported) {
        const char *path = varlune_get_mib_directory();
        snmp_log(LOG_ERR, "MIB search path: %s\n", path ? path : "");
        l.search_path_reported = true;
    }
    // A name missing several times in a row is reported once. Only the last name is remembered, so
    // the sequence A, A, B, A prints three messages.
    if (!l.have_last_missing || l.last_missing != name)
        print_error("Cannot find module", name, CONTINUE);
    l.last_missing = name;
    l.have_last_missing = true;
}

// Reads a registered module once and reports the outcome as a status. A file that cannot be
// opened, or a load refused for nesting, leaves import_count at -1, so a later call tries again;
// after a syntax error the module counts as loaded and is not read again.
int read_module_internal(const char *name) {
    ensure_parser_tables();
    if (!name)
        return MIB_MODULE_NOT_FOUND;
    const auto it = modules().by_name.find(std::string_view(name));
    if (it == modules().by_name.end())
        return MIB_MODULE_NOT_FOUND;
    mib_module *mp = it->second;
    if (mp->import_count != -1) {
        VARLUNE_DEBUGMSGTL("parse-mibs", "Module %s already loaded\n", name);
        return MIB_MODULE_ALREADY_LOADED;
    }
    // The test comes before the guard is created: with 64 reads open, the next one is refused here
    // without opening its file.
    if (ls().load_nesting >= kMaxLoadNesting) {
        print_error("Module loads nested too deeply", name, LABEL);
        state().load_error = MIB_MODULE_SYNTAX_ERROR;
        return MIB_MODULE_SYNTAX_ERROR;
    }
    file_ptr fp(std::fopen(mp->file, "r"));
    if (!fp) {
        snmp_log_perror(mp->file);
        return MIB_MODULE_NOT_FOUND;
    }
    // Set before parsing, so that modules importing each other end: if A imports B and B imports
    // A, the inner request for A sees 0 and returns MIB_MODULE_ALREADY_LOADED.
    mp->import_count = 0;
    parse_node *leftover;
    {
        // The import clause of this file can load other files through this same function; each
        // level restores file, line and module for the one that was interrupted.
        saved_position saved;
        nesting_guard nesting;
        state().file = mp->file;
        state().line = 1;
        state().current_module = mp->modid;
        leftover = parse_file(fp.get());
    }
    // A null list by itself is no failure, as a file may end with nothing left over; load_error
    // has to say so too.
    if (!leftover && state().load_error == MIB_MODULE_SYNTAX_ERROR)
        return MIB_MODULE_SYNTAX_ERROR;
    // Definitions after the last END belong to no module.
    free_node_list(leftover);
    return MIB_MODULE_LOADED_OK;
}

// Reads the clause up to the semicolon, loading each named module on the way, and then stores the
// list in the current module. In "a, b FROM X c FROM Y;" the labels a and b wait until FROM X
// gives them X's id, since_from moves to 2, and c alone gets Y's. Tokens of other kinds, such as
// commas, are passed over.
void parse_imports(FILE *fp) {
    char token[kMaxToken];
    std::vector<import_item> items;
    size_t since_from = 0;
    int type = get_token(fp, token, kMaxToken);
    while (type != SEMI && type != ENDOFFILE) {
        if (type == LABEL) {
            if (items.size() >= size_t(kMaxImports)) {
                print_error("Too many imported symbols", token, type);
                // The rest of the clause is consumed so that the parser resumes after it; no
                // import list is stored in this case.
                do
                    type = get_token(fp, token, kMaxToken);
                while (type != SEMI && type != ENDOFFILE);
                return;
            }
            items.push_back({token, -1});
        } else if (type == FROM) {
            type = get_token(fp, token, kMaxToken);
            if (type == SEMI || type == ENDOFFILE)
                break;
            // A FROM with no labels before it has nothing to import, so its module is skipped and
            // not loaded.
            if (items.size() == since_from) {
                type = get_token(fp, token, kMaxToken);
                continue;
            }
            const int modid = which_module(token);
            for (size_t i = since_from; i < items.size(); ++i)
                items[i].modid = modid;
            const size_t first = since_from;
            since_from = items.size();
            if (read_module_internal(token) == MIB_MODULE_NOT_FOUND) {
                bool found = false;
                for (size_t i = first; i < items.size(); ++i)
                    found = read_import_replacements(token, items[i]) || found;
                if (!found)
                    print_module_not_found(token);
            }
        }
        type = get_token(fp, token, kMaxToken);
    }

    parse_state &s = state();
    // Nested loads above changed current_module, but their saved_position put it back, so this is
    // again the module that owns the clause.
    mib_module *mp = find_module(s.current_module);
    if (!mp) {
        char name[kMaxToken + 16];
        print_module_not_found(module_name(s.current_module, name));
        return;
    }
    if (items.empty())
        return;
    auto *list =
        static_cast<mib_module_import *>(varlune_calloc(items.size(), sizeof(mib_module_import)));
    if (!list)
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        list[i].label = dup_text(items[i].label.c_str());
        list[i].modid = items[i].modid;
    }
    if (mp->imports && mp->imports != root_imports()) {
        VARLUNE_DEBUGMSGTL("parse-mibs", "#### freeing Module %d '%s' %d\n", mp->modid, mp->name,
                           mp->import_count);
        // Must precede the new count below, because free_imports uses the old import_count to free
        // the old labels.
        free_imports(mp);
    }
    mp->imports = list;
    mp->import_count = int32_t(items.size());
    VARLUNE_DEBUGMSGTL("parse-mibs", "#### adding Module %d '%s' %d\n", mp->modid, mp->name,
                       mp->import_count);
}

// Returns 0 if the file opens with a label followed by DEFINITIONS, as in "IF-MIB DEFINITIONS ::=
// BEGIN", and registers that label as the module. Only these two tokens are read. It overwrites
// the parser's file and line without restoring them, which is left to the caller's saved_position.
int check_file(const char *path, const char *entry, FILE *index) {
    file_ptr fp(std::fopen(path, "r"));
    if (!fp) {
        snmp_log_perror(path);
        return 1;
    }
    VARLUNE_DEBUGMSGTL("parse-mibs", "Checking file: %s...\n", path);
    state().line = 1;
    state().file = path;
    char token[kMaxToken], token2[kMaxToken];
    if (get_token(fp.get(), token, kMaxToken) != LABEL)
        return 1;
    if (get_token(fp.get(), token2, kMaxToken) != DEFINITIONS)
        return 1;
    new_module(token, path);
    if (index)
        std::fprintf(index, "%s %s\n", token, entry);
    return 0;
}

void load_mib_index_table() {
    index_table &t = indexes();
    if (t.loaded)
        return;
    // Set before the work, so the directory is read once even if it is missing or holds nothing
    // usable.
    t.loaded = true;
    const std::string dir = index_dir();
    DIR *listing = opendir(dir.c_str());
    if (!listing) {
        (void)mkdirhier(dir.c_str(), 0700, 0);
        VARLUNE_DEBUGMSGTL("mibindex", "load: (new)\n");
        return;
    }
    while (struct dirent *entry = readdir(listing)) {
        if (!vl_ascii_isdigit(entry->d_name[0]))
            continue;
        long number = std::strtol(entry->d_name, nullptr, 10);
        if (number < 0 || number > kMaxIndexNumber)
            continue;
        const std::string path = dir + "/" + entry->d_name;
        file_ptr fp(std::fopen(path.c_str(), "r"));
        if (!fp)
            continue;
        char line[kMaxPath + 1];
        // The test of line[0] guarantees a length of at least one, which the access to line[n - 1]
        // below needs.
        if (!std::fgets(line, sizeof line, fp.get()) || !line[0]) {
            VARLUNE_DEBUGMSGTL("mibindex", "Empty MIB index (%d)\n", int(number));
            continue;
        }
        // A file that was cut short or never was an index has no complete
        // "DIR " line: it names no directory.
        const size_t n = std::strlen(line);
        // "DIR \n" has length 5 and an empty name, so it is refused. A line longer than the 299
        // characters fgets can take has no newline in the buffer and is refused too, which limits
        // a directory name to 294 characters.
        if (line[n - 1] != '\n' || n <= 5 || std::strncmp(line, "DIR ", 4) != 0)
            continue;
        line[n - 1] = '\0';
        index_add(line + 4, int(number));
        VARLUNE_DEBUGMSGTL("mibindex", "load: (%d) %s\n", int(number), line + 4);
    }
    closedir(listing);
}

void free_mib_index_table() {
    index_table &t = indexes();
    t.dirs.clear();
    t.count = 0;
    t.loaded = false;
}

// Returns modules, tree and replacement rows to the state before the first load. The index table
// is not touched; free_mib_index_table clears that. Pointers to modules, tree nodes or the error
// text obtained earlier are invalid afterwards.
void unload_all_mibs() {
    replacement_table &rt = replacements();
    for (mib_module_replacement *rp : rt.added) {
        varlune_free(rp->old_module);
        varlune_free(rp->new_module);
        varlune_free(rp->tag);
        varlune_free(rp);
    }
    rt.added.clear();
    // Drops the built-in rows from the list as well; ensure_parser_tables links them again,
    // because tables_ready is cleared below.
    rt.head = nullptr;

    // Every module and then the number -1 unloaded from the tree leaves
    // nothing of it.
    free_tree_and_orphans();
    module_registry &r = modules();
    for (mib_module *mp = r.head, *next; mp; mp = next) {
        // Read before the record is freed, as the loop step needs it afterwards.
        next = mp->next;
        free_imports(mp);
        varlune_free(mp->name);
        varlune_free(mp->file);
        varlune_free(mp);
    }
    r.head = nullptr;
    r.by_name.clear();
    r.by_id.clear();
    clear_tc_table();

    load_state &l = ls();
    for (mib_module_import &imp : l.root_imports) {
        varlune_free(imp.label);
        imp = mib_module_import{};
    }
    l.tables_ready = false;
    l.some_failed = false;
    l.failed_names.clear();
    varlune_free(l.error_text);
    l.error_text = nullptr;
    l.last_missing.clear();
    l.have_last_missing = false;

    parse_state &s = state();
    s.current_module = 0;
    s.load_error = 0;
    s.pending = pending_lists{};
}

} // namespace varlune::mib

using namespace varlune::mib;

namespace {

// The C functions are noexcept, so an exception leaving one would end the process; their bodies
// therefore run through vl_guarded. The value for failure is evaluated before f runs, so a
// fallback of tree_head is the head as it stood before the call.
template <typename F> auto guarded(F &&f, decltype(f()) failed) noexcept -> decltype(f()) {
    return vl_guarded(failed, [&] { return f(); });
}

} // namespace

extern "C" {

struct mib_module *find_module(int modid) noexcept {
    const auto &by_id = modules().by_id;
    return modid >= 0 && size_t(modid) < by_id.size() ? by_id[size_t(modid)] : nullptr;
}

// buf must have room for kMaxToken bytes, and a longer name is cut to fit. An unknown id is
// written as a number, for example "#-1", so the caller gets printable text either way.
char *module_name(int modid, char *buf) noexcept {
    if (!buf)
        return nullptr;
    if (const mib_module *mp = find_module(modid)) {
        std::snprintf(buf, kMaxToken, "%s", mp->name);
        return buf;
    }
    if (modid != -1)
        VARLUNE_DEBUGMSGTL("parse-mibs", "Module %d not found\n", modid);
    std::snprintf(buf, kMaxToken, "#%d", modid);
    return buf;
}

// Adds a row in front of all others, so it overrides a built-in or earlier row for the same old
// module. The three texts are copied, and a copy that fails gives back the whole row. tag may be
// null to match any label.
struct mib_module_replacement *add_module_replacement(const char *old_module,
                                                      const char *new_module, const char *tag,
                                                      size_t tag_len) noexcept {
    if (!old_module || !new_module)
        return nullptr;
    return guarded(
        [&]() -> mib_module_replacement * {
            auto *rp = static_cast<mib_module_replacement *>(
                varlune_calloc(1, sizeof(mib_module_replacement)));
            if (!rp)
                return nullptr;
            rp->old_module = dup_text(old_module);
            rp->new_module = dup_text(new_module);
            rp->tag = dup_text(tag);
            rp->tag_len = tag_len;
            if (!rp->old_module || !rp->new_module || (tag && !rp->tag)) {
                varlune_free(rp->old_module);
                varlune_free(rp->new_module);
                varlune_free(rp->tag);
                varlune_free(rp);
                return nullptr;
            }
            replacement_table &rt = replacements();
            rt.added.push_back(rp);
            rp->next = rt.head;
            rt.head = rp;
            return rp;
        },
        nullptr);
}

// Returns the head of the whole tree, not the module's node, and does so even if the module was
// not found; a null name only prepares the tables.
struct mib_tree_node *varlune_read_module(const char *name) noexcept {
    return guarded(
        [&]() {
            ensure_parser_tables();
            if (name)
                read_module_by_name(name, 0);
            return tree_head;
        },
        tree_head);
}

struct mib_tree_node *read_module(const char *name) noexcept {
    return varlune_read_module(name);
}

// Reads just the first token to learn the module's name, registers the file under it and then
// loads by name. If that module was loaded already, its new path is noted but nothing is parsed
// again.
struct mib_tree_node *read_mib(const char *filename) noexcept {
    if (!filename)
        return nullptr;
    return guarded(
        [&]() -> mib_tree_node * {
            ensure_parser_tables();
            file_ptr fp(std::fopen(filename, "r"));
            if (!fp) {
                snmp_log_perror(filename);
                return nullptr;
            }
            char token[kMaxToken];
            {
                saved_position saved;
                state().line = 1;
                state().file = filename;
                VARLUNE_DEBUGMSGTL("parse-mibs", "Parsing file:  %s...\n", filename);
                if (get_token(fp.get(), token, kMaxToken) != LABEL) {
                    snmp_log(LOG_ERR, "Failed to parse MIB file %s\n", filename);
                    return nullptr;
                }
            }
            // Closed here because read_module_internal opens the file again by its registered path
            // and parses it from the start.
            fp.reset();
            new_module(token, filename);
            read_module_by_name(token, 0);
            return tree_head;
        },
        nullptr);
}

// Loads the modules still marked -1; those pulled in earlier through imports are skipped. Failures
// collected on the way are turned into one message attached to the tree head.
struct mib_tree_node *read_all_mibs(void) noexcept {
    return guarded(
        [&]() {
            ensure_parser_tables();
            for (mib_module *mp = modules().head; mp; mp = mp->next)
                if (mp->import_count == -1)
                    read_module_by_name(mp->name, 0);
            adopt_orphans();
            load_state &l = ls();
            if (l.some_failed) {
                l.some_failed = false;
                varlune_free(l.error_text);
                l.error_text = static_cast<char *>(varlune_malloc(kErrorTextSize));
                if (!l.error_text) {
                    snmp_log(LOG_CRIT, "failed to allocated memory for gpMibErrorString\n");
                } else {
                    std::snprintf(l.error_text, kErrorTextSize,
                                  "Error in parsing MIB module(s): %s ! Unable to load "
                                  "corresponding MIB(s)",
                                  l.failed_names.c_str());
                }
                l.failed_names.clear();
                // Assigned even if the allocation failed, so the head gets null instead of keeping
                // a pointer to the text freed above.
                if (tree_head)
                    tree_head->parse_error_text = l.error_text;
            }
            return tree_head;
        },
        tree_head);
}

// Registers the modules found in one directory, without descending into subdirectories, and
// returns how many files were accepted, or -1 if the directory cannot be opened. Nothing is loaded
// yet; that is left to the read functions.
int add_mibdir(const char *dirname) noexcept {
    if (!dirname)
        return -1;
    return guarded(
        [&]() {
            VARLUNE_DEBUGMSGTL("parse-mibs", "Scanning directory %s\n", dirname);
            std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(dirname), &closedir);
            if (!dir) {
                VARLUNE_DEBUGMSGTL("parse-mibs", "cannot open MIB directory %s\n", dirname);
                return -1;
            }
            // Must run before index_file_for: it brings in the numbers used by earlier runs,
            // without which numbering would start at 0 and overwrite another directory's index
            // file.
            load_mib_index_table();
            file_ptr index = index_file_for(dirname);
            int count = 0;
            {
                saved_position saved;
                while (struct dirent *entry = readdir(dir.get())) {
                    const std::string_view name(entry->d_name);
                    // Skips hidden files and the backup or lock names editors leave, such as
                    // "IF-MIB.txt~" or "#IF-MIB.txt#", which could otherwise register the same
                    // module from a stale copy.
                    if (name.empty() || name.front() == '.' || name.front() == '#' ||
                        name.back() == '#' || name.back() == '~')
                        continue;
                    const std::string path = std::string(dirname) + "/" + entry->d_name;
                    if (path.size() > kMaxPath || is_directory(path))
                        continue;
                    if (check_file(path.c_str(), entry->d_name, index.get()) == 0)
                        ++count;
                }
            }
            return count;
        },
        -1);
}

} // extern "C"
