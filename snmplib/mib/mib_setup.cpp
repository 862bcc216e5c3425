// Bringing MIB handling up and down: the search path, the module list and
// the single files, the OID prefix of relative names, the MIB directives of
// the "snmp" file type and the "(top)" node that name resolution starts at.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "foundation/default_paths.h"
#include "foundation/libc_names.h"
#include "foundation/text_helpers.h"
#include "mib/mib_internal.h"
#include "mib/mib_parse_internal.h"

extern "C" {
// Doubles as the "set-up is done" flag: init_mib_or_throw returns at once while it is not null,
// and shutdown_mib resets it so that set-up can run again.
struct mib_tree_node *Mib = nullptr;
}

namespace {

// Used when PREFIX is not in the environment. It has a leading dot and no final one, the form in
// which prefixes are kept.
constexpr const char *kDefaultOidPrefix = ".1.3.6.1.2.1";
// Entries are separated by ";" and the literals are joined by the compiler, so each line except
// the last must end with ";" or two module names would merge. This text is also the base that a
// "+" or "-" list is joined to.
constexpr const char *kDefaultMibs =
    "IP-MIB;IF-MIB;TCP-MIB;UDP-MIB;HOST-RESOURCES-MIB;SNMPv2-MIB;RFC1213-MIB;"
    "NOTIFICATION-LOG-MIB;QEL-SNMP-MIB;QEL-DEMO-MIB;SNMP-TARGET-MIB;VARLUNE-AGENT-MIB;"
    "DISMAN-EVENT-MIB;SNMP-VIEW-BASED-ACM-MIB;SNMP-COMMUNITY-MIB;SNMP-FRAMEWORK-MIB;"
    "SNMP-MPD-MIB;SNMP-USER-BASED-SM-MIB;SNMP-NOTIFICATION-MIB;SNMPv2-TM";

// All set-up data that lasts between calls, except Mib and the tree itself. No lock guards it, so
// configuration, set-up and shutdown must not run at the same time.
struct setup_state {
    std::string configured_mibdirs;
    bool have_configured_mibdirs = false;
    std::string configured_mibs;
    bool have_configured_mibs = false;
    std::string oid_prefix; // set up, without a final "."
    bool have_prefix = false;
    // Owns the characters that prefix_table points at. Changing or clearing these strings while
    // the table is in use would leave it with dangling pointers.
    std::vector<std::string> prefix_texts;
    std::vector<varlune::mib::prefix_entry> prefix_table;
    // Allocated once by set-up and freed by shutdown_mib. Its children belong to the MIB tree and
    // are only linked here.
    mib_tree_node *top = nullptr;
};

// A function-local static is built at first use, so a handler or a query that runs before set-up
// still finds a valid, empty state.
setup_state &st() {
    static setup_state s;
    return s;
}

std::vector<std::string> split(std::string_view text, char sep = ';') {
    std::vector<std::string> out;
    size_t pos = 0;
    // The test is <= so that empty text gets one harmless pass; after the last piece pos becomes
    // size + 1 and the loop ends.
    while (pos <= text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string_view::npos)
            end = text.size();
        // Empty pieces are dropped: "a;;b;" yields "a" and "b", and a lone ";" yields nothing.
        // Callers need not check for empty names.
        if (end > pos)
            out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A list that begins with "+" goes after the base, one with "-" before it;
// any other text stands alone.
std::string joined(const std::string &base, const std::string &text) {
    // With base "A;B", the text "+X" gives "A;B;X" and "-X" gives "X;A;B". Position matters, since
    // the lists are worked through from left to right.
    if (!text.empty() && text[0] == '+')
        return base + ";" + text.substr(1);
    if (!text.empty() && text[0] == '-')
        return text.substr(1) + ";" + base;
    return text;
}

// mibdirs and mibs keep a first value as given and join later ones to it.
void configure(std::string &value, bool &have, const char *line, const char *token,
               const char *nomem) {
    if (!line)
        return;
    try {
        // The first value keeps its sign, because the default list it refers to is joined only
        // later. "+/a" followed by "+/b" becomes "+/a;/b", and its leading "+" still asks for the
        // defaults. The result is built apart and then moved in, so running out of memory leaves
        // the old value intact.
        std::string next = have ? joined(value, line) : std::string(line);
        value = std::move(next);
        have = true;
        VARLUNE_DEBUGMSGTL("read_config:initmib", "using %s: %s\n", token, value.c_str());
    } catch (...) {
        VARLUNE_DEBUGMSGTL("read_config:initmib", "%s\n", nomem);
    }
}

void handle_mibdirs(const char *, char *line) {
    setup_state &s = st();
    configure(s.configured_mibdirs, s.have_configured_mibdirs, line, "mibdirs",
              "mibdir conf malloc failed");
}

void handle_mibs(const char *, char *line) {
    setup_state &s = st();
    configure(s.configured_mibs, s.have_configured_mibs, line, "mibs", "mibs conf malloc failed");
}

// Reads the file at once instead of noting it for later, and ignores the result, so an unreadable
// file does not stop the remaining configuration.
void handle_mibfile(const char *, char *line) {
    if (!line)
        return;
    VARLUNE_DEBUGMSGTL("read_config:initmib", "reading mibfile: %s\n", line);
    (void)read_mib(line);
}

void handle_print_numeric_oids(const char *, char *line) {
    if (!line)
        return;
    // Only the first word counts. If no blank follows, find_first_of returns npos and substr keeps
    // the whole line.
    std::string_view word(line);
    word = word.substr(0, word.find_first_of(" \t\r\n"));
    // Only the configured word is lowered, so the text compared with must be given in lower case.
    auto is = [&](std::string_view w) {
        if (word.size() != w.size())
            return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (vl_ascii_tolower(word[i]) != w[i])
                return false;
        return true;
    };
    // Any word starting with "1" is accepted, "10" included. Every other word, "no" and "0" among
    // them, leaves the output format as it is and does not switch numeric output off.
    if (is("yes") || is("true") || (!word.empty() && word[0] == '1'))
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                           VARLUNE_OID_OUTPUT_NUMERIC);
}

// Every "$HOME" of the search path becomes the value of HOME.
void fixup_mib_directory() {
    const char *home = varlune_getenv("HOME");
    const char *path = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
    if (!home || !path)
        return;
    std::string text(path);
    const std::string_view key = "$HOME";
    bool changed = false;
    // The search resumes behind the inserted text. With HOME set to "/h", "$HOME/a" becomes "/h/a"
    // and the scan goes on at offset 2. Without that step, a HOME value that itself contains
    // "$HOME" would be expanded without end.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), home);
        at += std::strlen(home);
        changed = true;
    }
    // The store is written only after a real replacement, so a path without the key causes no new
    // string.
    if (!changed)
        return;
    VARLUNE_DEBUGMSGTL("fixup_mib_directory", "mib directories '%s'\n", text.c_str());
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, text.c_str());
}

void set_prefix_table() {
    setup_state &s = st();
    const char *env = varlune_getenv("PREFIX");
    VARLUNE_DEBUGMSGTL("init_mib", "Seen PREFIX: Looking in '%s' for prefix ...\n", env ? env : "");
    // A PREFIX that is set but empty is taken as given and yields an empty prefix; the default
    // applies only when the variable is absent.
    s.oid_prefix = env ? env : kDefaultOidPrefix;
    // One final dot is removed, so ".1.3.6." is kept as ".1.3.6". The table lengths below rely on
    // this form.
    if (!s.oid_prefix.empty() && s.oid_prefix.back() == '.')
        s.oid_prefix.pop_back();
    s.have_prefix = true;
    // The chosen prefix comes first, ahead of the fixed names. The vector must be complete before
    // the table is built, because growing it afterwards could move the strings.
    s.prefix_texts = {s.oid_prefix,
                      ".iso.org.dod.internet.mgmt.mib-2",
                      ".iso.org.dod.internet.experimental",
                      ".iso.org.dod.internet.private",
                      ".iso.org.dod.internet.snmpParties",
                      ".iso.org.dod.internet.snmpSecrets"};
    // The table is rebuilt from nothing, as its old pointers died with the previous texts.
    s.prefix_table.clear();
    for (const std::string &t : s.prefix_texts)
        s.prefix_table.push_back({t.c_str(), t.size()});
    // The null entry marks the end for readers, who receive a bare pointer and no count.
    s.prefix_table.push_back({nullptr, 0});
}

// Notes the modules of the MIBFILES list so that their names resolve.
void note_mibfiles(const char *files) {
    std::string_view list(files);
    if (!list.empty() && list[0] == '+')
        list.remove_prefix(1);
    // check_file works with the parser's current position, so file and line are put back after the
    // loop. Later error reports then name the place they would have named without this pass.
    const std::string saved_file = varlune::mib::state().file;
    const int saved_line = varlune::mib::state().line;
    for (const std::string &f : split(list))
        (void)varlune::mib::check_file(f.c_str(), f.c_str(), nullptr);
    varlune::mib::state().file = saved_file;
    varlune::mib::state().line = saved_line;
}

void init_mib_or_throw() {
    using namespace varlune::mib;
    // A second call is harmless once a tree exists. If set-up ended with an empty tree, Mib stayed
    // null and the next call goes through all steps again.
    if (Mib)
        return;
    // The tables come first because everything below may parse module text.
    ensure_parser_tables();
    (void)varlune_get_mib_directory();
    // Runs after varlune_get_mib_directory, which makes sure a search path is stored, and before
    // the path is split, so that the directories added are the expanded ones.
    fixup_mib_directory();
    // The index table is loaded by the first directory scanned, so that a
    // path without directories leaves the persistent directory alone.

    const char *path = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
    // A private copy, so the loop does not depend on the stored string staying in place while
    // directories are scanned.
    const std::string dirs = path ? path : "";
    VARLUNE_DEBUGMSGTL("init_mib", "Seen MIBDIRS: Looking in '%s' for mib dirs ...\n",
                       dirs.c_str());
    for (const std::string &d : split(dirs))
        (void)add_mibdir(d.c_str());

    const char *mibfiles = varlune_getenv("MIBFILES");
    const std::string files = mibfiles ? mibfiles : "";
    // Done before any module is read, so that a name in the MIBS list can refer to a module held
    // in one of these files. The files themselves are read further down.
    if (mibfiles)
        note_mibfiles(files.c_str());

    setup_state &s = st();
    const char *env_mibs = varlune_getenv("MIBS");
    // The environment wins over the configuration, which wins over the built-in list. The
    // configured text may still carry its sign here.
    std::string list = env_mibs                 ? std::string(env_mibs)
                       : s.have_configured_mibs ? s.configured_mibs
                                                : std::string(kDefaultMibs);
    // Resolves that sign against the built-in list. "+MY-MIB" gives the defaults followed by
    // MY-MIB, while a plain "MY-MIB" stands alone; the built-in list itself has no sign and passes
    // unchanged.
    list = joined(kDefaultMibs, list);
    VARLUNE_DEBUGMSGTL("init_mib", "Seen MIBS: Looking in '%s' for mib files ...\n", list.c_str());
    for (const std::string &entry : split(list)) {
        // "all" is matched in any case, an entry with a "/" is taken as a file path, and the rest
        // are module names. A failed read is ignored and the next entry is tried.
        if (strcasecmp(entry.c_str(), "all") == 0)
            (void)read_all_mibs();
        else if (entry.find('/') != std::string::npos)
            (void)read_mib(entry.c_str());
        else
            (void)varlune_read_module(entry.c_str());
    }
    adopt_orphans();

    if (mibfiles) {
        VARLUNE_DEBUGMSGTL("init_mib", "Seen MIBFILES: Looking in '%s' for mib files ...\n",
                           files.c_str());
        std::string_view rest(files);
        if (!rest.empty() && (rest[0] == '+' || rest[0] == '-'))
            rest.remove_prefix(1);
        for (const std::string &f : split(rest))
            (void)read_mib(f.c_str());
    }

    set_prefix_table();

    // The node is kept if it already exists, so an earlier attempt that left Mib null does not
    // leak it.
    if (!s.top) {
        auto *top = static_cast<mib_tree_node *>(varlune_calloc(1, sizeof(mib_tree_node)));
        if (top) {
            top->label = dup_text("(top)");
            top->tc_index = -1;
            // The module list points into the node itself, so the node must not be copied to
            // another address or have this list freed separately.
            top->module_list = &top->module_id;
        }
        s.top = top;
    }
    // Set on each pass, since tree_head may differ from the value it had when the node was made. A
    // failed allocation leaves top null and set-up carries on without it.
    if (s.top)
        s.top->child_list = tree_head;
    // Publishing comes last: an exception in any earlier step leaves Mib null, and a later call
    // can try again.
    Mib = tree_head;
}

} // namespace

namespace varlune::mib {

// Gives the same answer before and after set-up. Until the prefix has been stored it is worked out
// from the environment on each call, with the same removal of one final dot.
std::string standard_prefix() {
    const setup_state &s = st();
    if (s.have_prefix)
        return s.oid_prefix;
    const char *env = varlune_getenv("PREFIX");
    std::string p = env ? env : kDefaultOidPrefix;
    if (!p.empty() && p.back() == '.')
        p.pop_back();
    return p;
}

// Null until set-up has built the table. The pointer is valid until shutdown_mib clears the table
// or it is built again, so callers should not keep it.
const prefix_entry *standard_prefix_table() {
    const setup_state &s = st();
    return s.prefix_table.empty() ? nullptr : s.prefix_table.data();
}

mib_tree_node *top_node() {
    return st().top;
}

} // namespace varlune::mib

extern "C" {

void mib_init_parser_tables(void) noexcept {
    // An exception leaving a noexcept function would end the program, so failures stop here and
    // are not reported to the caller.
    try {
        varlune::mib::ensure_parser_tables();
    } catch (...) {
    }
}

void init_mib_internals(void) noexcept {
    mib_init_parser_tables();
}

void mib_register_config_handlers(void) noexcept {
    struct Binding {
        u_char kind;
        const char *token;
        int id;
    };
    // Several directives share a setting: commentToEOL with strictCommentTerm, and oidOutputFormat
    // with suffixPrinting. A new plain option needs only a row here; one whose text must be
    // interpreted needs a handler below.
    static constexpr Binding premib[] = {
        {VARLUNE_DS_BOOLEAN, "showMibErrors", VARLUNE_DS_LIB_MIB_ERRORS},
        {VARLUNE_DS_BOOLEAN, "commentToEOL", VARLUNE_DS_LIB_MIB_COMMENT_TERM},
        {VARLUNE_DS_BOOLEAN, "strictCommentTerm", VARLUNE_DS_LIB_MIB_COMMENT_TERM},
        {VARLUNE_DS_BOOLEAN, "mibAllowUnderline", VARLUNE_DS_LIB_MIB_PARSE_LABEL},
        {VARLUNE_DS_BOOLEAN, "mibReplaceWithLatest", VARLUNE_DS_LIB_MIB_REPLACE},
        {VARLUNE_DS_BOOLEAN, "printNumericEnums", VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM},
        {VARLUNE_DS_BOOLEAN, "dontBreakdownOids", VARLUNE_DS_LIB_DONT_BREAKDOWN_OIDS},
        {VARLUNE_DS_BOOLEAN, "quickPrinting", VARLUNE_DS_LIB_QUICK_PRINT},
        {VARLUNE_DS_BOOLEAN, "numericTimeticks", VARLUNE_DS_LIB_NUMERIC_TIMETICKS},
        {VARLUNE_DS_BOOLEAN, "escapeQuotes", VARLUNE_DS_LIB_ESCAPE_QUOTES},
        {VARLUNE_DS_BOOLEAN, "printValueOnly", VARLUNE_DS_LIB_PRINT_BARE_VALUE},
        {VARLUNE_DS_BOOLEAN, "extendedIndex", VARLUNE_DS_LIB_EXTENDED_INDEX},
        {VARLUNE_DS_BOOLEAN, "printHexText", VARLUNE_DS_LIB_PRINT_HEX_TEXT},
        {VARLUNE_DS_BOOLEAN, "dontPrintUnits", VARLUNE_DS_LIB_DONT_PRINT_UNITS},
        {VARLUNE_DS_INTEGER, "mibWarningLevel", VARLUNE_DS_LIB_MIB_WARNINGS},
        {VARLUNE_DS_INTEGER, "oidOutputFormat", VARLUNE_DS_LIB_OID_OUTPUT_FORMAT},
        {VARLUNE_DS_INTEGER, "suffixPrinting", VARLUNE_DS_LIB_OID_OUTPUT_FORMAT},
        {VARLUNE_DS_INTEGER, "hexOutputLength", VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH},
    };
    for (const Binding &b : premib)
        varlune_ds_register_premib(b.kind, "snmp", b.token, VARLUNE_DS_LIBRARY_ID, b.id);
    // These lists are only collected by their handlers and used later by set-up, so they must be
    // read before init_mib to have an effect.
    register_prevarlune_mib_handler("snmp", "mibdirs", handle_mibdirs, nullptr,
                                    "[mib-dirs|+mib-dirs|-mib-dirs]");
    register_prevarlune_mib_handler("snmp", "mibs", handle_mibs, nullptr,
                                    "[mib-tokens|+mib-tokens]");
    register_config_handler("snmp", "mibfile", handle_mibfile, nullptr, "mibfile-to-read");
    register_prevarlune_mib_handler("snmp", "printNumericOids", handle_print_numeric_oids, nullptr,
                                    "(1|yes|true|0|no|false)");
}

void varlune_init_mib(void) noexcept {
    try {
        init_mib_or_throw();
    } catch (...) {
        // Memory ran out while building the lists: set-up stops unpublished.
        VARLUNE_DEBUGMSGTL("init_mib", "env mibs malloc failed\n");
    }
}

void init_mib(void) noexcept {
    varlune_init_mib();
}

int shutdown_mib(void) noexcept {
    // A failure while unloading is swallowed so that the resets below still run and the state is
    // left ready for a new set-up.
    try {
        varlune::mib::unload_all_mibs();
        varlune::mib::free_mib_index_table();
    } catch (...) {
    }
    setup_state &s = st();
    // Only the label and the node are freed, as module_list points into the node and child_list
    // was the tree's. Runs before tree_head is cleared, though it does not read it.
    if (s.top) {
        varlune_free(s.top->label);
        varlune_free(s.top);
        s.top = nullptr;
    }
    tree_head = nullptr;
    Mib = nullptr;
    s.have_prefix = false;
    s.oid_prefix.clear();
    // The table goes before the texts it points into, so it holds no dangling pointers at any
    // moment.
    s.prefix_table.clear();
    s.prefix_texts.clear();
    // Configured lists are forgotten too. Otherwise a "+" directive read again after a restart
    // would be joined to the value of the previous run.
    s.configured_mibdirs.clear();
    s.have_configured_mibdirs = false;
    s.configured_mibs.clear();
    s.have_configured_mibs = false;
    return 0;
}

char *varlune_get_mib_directory(void) noexcept {
    try {
        char *dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
        // A path that is already stored wins, so MIBDIRS and the configured value count only the
        // first time a path is needed.
        if (dir)
            return dir;
        VARLUNE_DEBUGMSGTL("get_mib_directory", "no mib directories set\n");
        const setup_state &s = st();
        auto apply = [](const std::string &source, const char *added, const char *plain) {
            if (!source.empty() && (source[0] == '+' || source[0] == '-')) {
                VARLUNE_DEBUGMSGTL("get_mib_directory", "%s", added);
                // With a sign, the defaults are stored first and the signed text is then joined to
                // them: "+/x" ends as the defaults followed by "/x", "-/x" as "/x" followed by the
                // defaults.
                varlune_update_mib_directory(vl_default_mib_dirs());
                varlune_update_mib_directory(source.c_str());
            } else {
                VARLUNE_DEBUGMSGTL("get_mib_directory", "%s", plain);
                varlune_update_mib_directory(source.c_str());
            }
        };
        if (const char *env = varlune_getenv("MIBDIRS")) {
            apply(env, "mib directories set by environment (but added)\n",
                  "mib directories set by environment\n");
        } else {
            VARLUNE_DEBUGMSGTL("get_mib_directory", "no mib directories set by environment\n");
            if (s.have_configured_mibdirs) {
                apply(s.configured_mibdirs, "mib directories set by config (but added)\n",
                      "mib directories set by config\n");
            } else {
                VARLUNE_DEBUGMSGTL("get_mib_directory", "no mib directories set by config\n");
                varlune_update_mib_directory(vl_default_mib_dirs());
            }
        }
        // Read again from the store, because the calls above return nothing; a failed update shows
        // up here as a null or unchanged path.
        dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
        VARLUNE_DEBUGMSGTL("get_mib_directory", "mib directories set '%s'\n", dir ? dir : "");
        return dir;
    } catch (...) {
        return nullptr;
    }
}

void varlune_update_mib_directory(const char *dir) noexcept {
    try {
        if (!dir)
            return;
        const char *cur = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
        std::string next;
        // Text without a sign replaces the current path entirely; only "+" and "-" extend it.
        if (cur)
            next = joined(cur, dir);
        else
            next = dir[0] == '+' ? dir + 1 : dir;
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, next.c_str());
    } catch (...) {
        // a failed allocation leaves things as they were
    }
}

} // extern "C"
