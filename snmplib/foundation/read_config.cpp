// Configuration file types and their directives, the configuration search
// path, the pre-MIB and normal reading passes, lines given as text, the
// error and warning reports and the directive help.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/default_paths.h"
#include "files.h"
#include "foundation/libc_names.h"
#include "foundation/config_helpers.h"
#include "random.h"

namespace {

using vl_config::iequals;
using vl_config::istarts_with;

bool is_space(char c) {
    return vl_ascii_isspace(c);
}

constexpr size_t kLineStep = 256;        // the line buffer grows in these steps
constexpr size_t kTypeListSize = 1024;   // a colon list of file types is cut here
constexpr size_t kIncludeNameSize = 260; // names built by the include directives
constexpr size_t kSearchNameSize = 300;  // names built along the search path

// Kept in order of registration, which is also the order in which a reading pass goes through the
// types. Each record owns its name and its chain of handlers.
config_file_type *types_head = nullptr;
// Lines given through varlune_config_remember, oldest first. Both passes replay them, and the
// normal pass then frees them.
config_memory_line *memory_head = nullptr;

// The reader's position, reported in every error and warning. One set for
// the process: readings never interleave.
struct reader_state {
    // Borrowed from the read_one_file call now running, and null when no file is open; that call
    // puts the former value back when it ends.
    const char *file = nullptr;
    int line = 0;
    int depth = 0; // files open, the top-level one included
    int files = 0; // files read since the current top-level file began
    // Set to zero by a reading pass just before it reads the files of the registered types;
    // varlune_config_error adds to it.
    int errors = 0;
} reader;

// The directives a file is read with. A list that heads a registered type
// is followed through the type record, so that directives registered or
// removed while the file is read are seen as they are now.
struct directive_list {
    config_file_type *type = nullptr;
    config_token_handler *raw = nullptr;
    // Asked again for each directive: a parser may register or remove handlers, and a head
    // remembered from the start of the file could by then be freed.
    config_token_handler *head() const { return type ? type->start : raw; }
};

bool lib_boolean(int which) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, which) > 0;
}

// May be null while no application type is set, so the callers test the result or hand it to
// functions that accept null.
const char *app_type() {
    return varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
}

// Formats twice, first to learn the length and then to write. The first run uses up its argument
// list, hence the copy.
std::string vformat(const char *format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error (negative) and an empty result both give an empty string.
    if (needed <= 0)
        return {};
    std::string text(static_cast<size_t>(needed), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another null.
    vsnprintf(text.data(), text.size() + 1, format, ap);
    return text;
}

// snprintf into a fixed-size name, cut as the fixed buffers cut it.
template <size_t N, typename... Args> std::string bounded_name(const char *format, Args... args) {
    // At most N - 1 characters are kept; snprintf terminates the name even when it cuts it.
    std::array<char, N> name{};
    snprintf(name.data(), name.size(), format, args...);
    return name.data();
}

// The non-empty parts of a separated list.
std::vector<std::string> split_list(std::string_view text, char separator) {
    // With ';' as separator, "a;;b;" gives "a" and "b": empty parts are dropped.
    std::vector<std::string> parts;
    while (!text.empty()) {
        // Without a further separator, find returns npos and the minimum turns that into the end
        // of the text.
        const size_t end = std::min(text.find(separator), text.size());
        if (end > 0)
            parts.emplace_back(text.substr(0, end));
        // Steps over the part and its separator. After the last part there is no separator, so the
        // step is held to what is left.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parts;
}

void report(int priority, const char *word, const std::string &message) {
    snmp_log(priority, "%s: line %d: %s: %s\n", reader.file ? reader.file : "(null)", reader.line,
             word, message.c_str());
}

// Type names are compared exactly, case included, unlike the directive tokens in a file. A null
// name finds nothing.
config_file_type *find_type(const char *name) {
    if (!name)
        return nullptr;
    for (config_file_type *t = types_head; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}

// A caller hands over only the head of a handler chain. If it is the first handler of a registered
// type, the list is tied to that type; any other chain, null included, is walked as it stands.
directive_list list_of(config_token_handler *handlers) {
    if (handlers)
        for (config_file_type *t = types_head; t; t = t->next)
            if (t->start == handlers)
                return {t, nullptr};
    return {nullptr, handlers};
}

// An unknown name gives a list without handlers, so that every directive read with it counts as
// unknown.
directive_list list_of_type(const char *name) {
    return {find_type(name), nullptr};
}

// Applies fn to every file type a registration names: the application's own
// for a null or empty name, each part of a colon list (an empty part again
// meaning the application's type).
template <typename Fn> void for_each_named_type(const char *type, Fn fn) {
    // With a colon list such as "a::b", fn is called for "a", for the application's type and for
    // "b", in that order.
    if (type && strchr(type, ':')) {
        std::array<char, kTypeListSize> copy{};
        snprintf(copy.data(), copy.size(), "%s", type);
        std::string_view rest(copy.data());
        for (;;) {
            const size_t colon = rest.find(':');
            std::string part(rest.substr(0, colon));
            // The name is valid only during the call, since part is rebuilt for every element; fn
            // has to copy what it keeps. It may also be null when no application type is set.
            fn(part.empty() ? app_type() : part.c_str());
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        return;
    }
    fn(type && *type ? type : app_type());
}

// Finds or creates the type, then the token in it. Registering a token again replaces its parser
// and releaser in place, while the help text and the phase of the first registration stay.
config_token_handler *register_one(const char *type, const char *token, config_parse_fn *parser,
                                   config_release_fn *releaser, const char *help, uint8_t phase) {
    if (!type || !token)
        return nullptr;
    config_file_type *t = find_type(type);
    if (!t) {
        // Zeroed memory gives the new record a null next and an empty handler chain, so it can be
        // linked at the tail as it is.
        t = static_cast<config_file_type *>(varlune_calloc(1, sizeof *t));
        if (!t)
            return nullptr;
        t->name = varlune_strdup(type);
        if (!t->name) {
            varlune_free(t);
            return nullptr;
        }
        // Appending at the end keeps the reading order equal to the registration order.
        config_file_type **tail = &types_head;
        while (*tail)
            tail = &(*tail)->next;
        *tail = t;
        VARLUNE_DEBUGMSGTL("9:read_config:type", "new type %s\n", type);
    }
    // The slot is the link that leads to a handler, not the handler: the loop stops at the link of
    // the matching token or at the null link at the end, where a new handler is hung. The match is
    // exact, so tokens that differ in case are separate entries.
    config_token_handler **slot = &t->start;
    while (*slot && strcmp((*slot)->token, token) != 0)
        slot = &(*slot)->next;
    config_token_handler *h = *slot;
    if (!h) {
        h = static_cast<config_token_handler *>(varlune_calloc(1, sizeof *h));
        // A type created by this same call stays registered, without directives.
        if (!h)
            return nullptr;
        h->token = varlune_strdup(token);
        h->help = help ? varlune_strdup(help) : nullptr;
        // The handler is linked in only after all its copies succeeded, so the chain holds no
        // half-built entry.
        if (!h->token || (help && !h->help)) {
            varlune_free(h->token);
            varlune_free(h->help);
            varlune_free(h);
            return nullptr;
        }
        h->phase = phase;
        *slot = h;
    }
    h->parse = parser;
    h->release = releaser;
    VARLUNE_DEBUGMSGTL("9:read_config:register_handler", "registering %s %s\n", type, token);
    return h;
}

// Every register entry comes here: out of memory, the result is null.
config_token_handler *register_worker(const char *type, const char *token, config_parse_fn *parser,
                                      config_release_fn *releaser, const char *help,
                                      uint8_t phase) noexcept {
    return vl_guarded(nullptr, [&] {
        // For a colon list the caller gets the handler of the last name. Null therefore does not
        // show that the earlier names failed too.
        config_token_handler *result = nullptr;
        for_each_named_type(type, [&](const char *one) {
            result = register_one(one, token, parser, releaser, help, phase);
        });
        return result;
    });
}

// Takes the handler out of the chain before its releaser runs, so a releaser that walks the chain
// no longer meets it. The strings and the record are freed after that.
void remove_handler(config_file_type *t, config_token_handler *h) {
    for (config_token_handler **slot = &t->start; *slot; slot = &(*slot)->next) {
        if (*slot == h) {
            *slot = h->next;
            break;
        }
    }
    if (h->release)
        h->release();
    varlune_free(h->token);
    varlune_free(h->help);
    varlune_free(h);
}

// Removes one token from one type, matched by exact case. An unknown type or token is ignored, and
// the type's record stays even when its chain becomes empty.
void unregister_one(const char *type, const char *token) {
    config_file_type *t = find_type(type);
    if (!t || !token)
        return;
    for (config_token_handler *h = t->start; h; h = h->next) {
        if (strcmp(h->token, token) == 0) {
            remove_handler(t, h);
            // The handler is freed by now; going on to h->next would read freed memory.
            return;
        }
    }
}

// Runs one directive. Unknown tokens are warned about outside the pre-MIB
// pass: there they may belong to a directive that registers only later.
int run_directive(const directive_list &list, const char *token, char *value, int phase) {
    // Case is ignored here, so of two tokens that differ only in case the one registered first
    // answers for both.
    config_token_handler *h = list.head();
    while (h && !iequals(h->token, token))
        h = h->next;
    if (!h) {
        // -1 is returned only together with a warning; in the pre-MIB pass, or with the warnings
        // switched off, an unknown token yields 0 like a known one.
        if (phase != VARLUNE_CONFIG_PHASE_PREMIB &&
            !lib_boolean(VARLUNE_DS_LIB_NO_TOKEN_WARNINGS)) {
            config_warn_printf("Unknown token: %s.", token);
            return -1;
        }
        return 0;
    }
    // Both passes read the same files, and each directive must act in only one of them. A handler
    // of the other phase is passed over quietly, unless the caller asked for either phase.
    if (phase != VARLUNE_CONFIG_PHASE_EITHER && h->phase != phase) {
        VARLUNE_DEBUGMSGTL("9:read_config:parser", "%s handler not registered for this time\n",
                           token);
        return 0;
    }
    // Parsers take a writable string, so a missing value becomes an empty buffer and not a
    // literal.
    char empty[1] = {'\0'};
    if (!value)
        value = empty;
    size_t len = strlen(value);
    // Trailing blanks are cut in place, but the first character is kept even if it is blank: "abc
    // " becomes "abc", while a lone space stays.
    while (len > 1 && is_space(value[len - 1]))
        value[--len] = '\0';
    VARLUNE_DEBUGMSGTL("read_config:parser", "Found a parser.  Calling it: %s / %s\n", token,
                       vl_config::masked_value(token, value).c_str());
    // A handler without a parser makes its token known, so no warning appears, and does nothing
    // else.
    if (h->parse)
        h->parse(token, value);
    // Zero says that the token was recognised, not that the parser liked its value; complaints
    // about values go through the error count.
    return 0;
}

int read_one_file(const char *filename, directive_list list, int phase, const char *only_type);
int read_type_files(int phase, const char *file_type, const directive_list &list,
                    bool with_persistent_file);

enum class include_kind { none, dir, file, search };

// The caller has already matched a lower-case 'i' at the start, so only the rest is compared, in
// any case: "includeDir" and "includedir" mean the same.
include_kind include_directive(const char *token) {
    const std::string_view rest(token + 1);
    if (iequals(rest, "ncludedir"))
        return include_kind::dir;
    if (iequals(rest, "ncludefile"))
        return include_kind::file;
    if (iequals(rest, "ncludesearch"))
        return include_kind::search;
    return include_kind::none;
}

// Reads the ".conf" files of one directory in the order in which the system lists them, each with
// the directives of the including file. The outcome of a single file is not passed on.
void read_include_dir(const char *dirname, const directive_list &list, int phase) {
    DIR *dir = opendir(dirname);
    if (!dir) {
        if (phase != VARLUNE_CONFIG_PHASE_PREMIB)
            varlune_config_error("Can't open include dir '%s'.", dirname);
        return;
    }
    // The names are gathered and the directory closed before any file is read, so nested includes
    // do not pile up open directories.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        // Hidden entries are left out, and ".conf" itself, with its five characters, has no stem.
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.' || name.size() < 6 || !name.ends_with(".conf"))
            continue;
        names.emplace_back(name);
    }
    closedir(dir);
    for (const std::string &name : names) {
        const std::string path = bounded_name<kIncludeNameSize>("%s/%s", dirname, name.c_str());
        read_one_file(path.c_str(), list, phase, nullptr);
    }
}

void read_include_file(const char *name, const directive_list &list, int phase) {
    std::string path;
    // An absolute name is taken as it is. Otherwise "b.conf" asked for by "/x/a.conf" becomes
    // "/x/b.conf"; if the current file has no slash in its name, or no file is being read, the
    // name is relative to the working directory.
    if (name[0] == '/') {
        path = bounded_name<kIncludeNameSize>("%s", name);
    } else {
        // Relative to the directory of the file that asks for it.
        std::string_view current(reader.file ? reader.file : "");
        const size_t slash = current.rfind('/');
        // Keeps the slash, so the directory and the name can be joined without adding one, and an
        // empty directory adds nothing.
        const std::string dir(slash == std::string_view::npos ? std::string_view{}
                                                              : current.substr(0, slash + 1));
        path = bounded_name<kIncludeNameSize>("%s%s", dir.c_str(), name);
    }
    // The pre-MIB pass stays silent, because the normal pass meets the same line again and reports
    // it then.
    if (read_one_file(path.c_str(), list, phase, nullptr) != 0 &&
        phase != VARLUNE_CONFIG_PHASE_PREMIB)
        varlune_config_error("Included file '%s' not found.", path.c_str());
}

void read_include_search(const char *name, const directive_list &list, int phase) {
    // The search adds ".conf" and ".local.conf" itself, so a suffix written by the user has to go:
    // both "x" and "x.conf" look for x.conf and x.local.conf.
    std::string base(name);
    if (base.ends_with(".conf"))
        base.resize(base.size() - 5);
    // The name is searched for along the configuration path with the including file's directives.
    // The shared persistent file is left out, as it belongs to registered types and not to
    // included names.
    if (read_type_files(phase, base.c_str(), list, false) != 0 &&
        phase != VARLUNE_CONFIG_PHASE_PREMIB)
        varlune_config_error("Included config '%s' not found.", name);
}

// Handles one line of a file. `only_type` is set while the shared persistent
// file is read for one type: then a line counts only when it is sectioned
// for that type, or, unsectioned, when that type is the application's.
void process_line(char *line, directive_list &list, int phase, const char *only_type) {
    char *cptr = line;
    while (*cptr && is_space(*cptr))
        ++cptr;
    if (!*cptr || *cptr == '#')
        return;
    char token[VARLUNE_CONFIG_WORD_SIZE];
    // Null in rest means that nothing follows the first word; the checks below tell a bare section
    // line from a one-line section by it.
    char *rest = copy_nword(cptr, token, static_cast<int>(sizeof token));

    // "[x]" alone switches the rest of the file to type x, while "[x] token value" applies to that
    // one line and leaves the current list as it was.
    if (token[0] == '[') {
        const size_t len = strlen(token);
        // A lone "[" has length one and would otherwise pass for a bracket that closes itself.
        if (len < 2 || token[len - 1] != ']') {
            if (!only_type)
                varlune_config_error("no matching ']' for type %s.", token + 1);
            return;
        }
        token[len - 1] = '\0';
        const char *type_name = token + 1;
        // In the shared file a section counts only on the line it stands on, so a bare "[x]"
        // switches nothing and lines of other types are skipped without an error.
        if (only_type && (!rest || strcmp(type_name, only_type) != 0))
            return;
        config_file_type *t = find_type(type_name);
        if (!t) {
            varlune_config_error("No handlers regestered for type %s.", type_name);
            return;
        }
        VARLUNE_DEBUGMSGTL("read_config:context", "Switching to new context: %s%s\n",
                           rest ? "(this line only) " : "", type_name);
        if (!rest) {
            // This changes the list of the file being read. read_one_file holds its own copy, so
            // the switch ends with that file and an including file keeps its former section.
            list = {t, nullptr};
            return;
        }
        char inner[VARLUNE_CONFIG_WORD_SIZE];
        char *value = copy_nword(rest, inner, static_cast<int>(sizeof inner));
        // Here the section has a token but the token has no value.
        if (!value) {
            varlune_config_error("Blank line following %s token.", inner);
            return;
        }
        run_directive({t, nullptr}, inner, value, phase);
        return;
    }
    // Unsectioned lines of the shared file belong to the application's type and are dropped while
    // the file is read for another one.
    if (only_type) {
        const char *app = app_type();
        if (!app || strcmp(app, only_type) != 0)
            return;
    }

    if (token[0] == 'i' && istarts_with(token, "include")) {
        // Plain "include" could mean more than one of the forms, so it reads nothing in either
        // pass.
        if (iequals(token + 1, "nclude")) {
            if (phase != VARLUNE_CONFIG_PHASE_PREMIB &&
                !lib_boolean(VARLUNE_DS_LIB_NO_TOKEN_WARNINGS))
                config_warn_printf(
                    "Ambiguous token '%s' - use 'includeSearch' (or 'includeFile') instead.",
                    token);
            return;
        }
        const include_kind kind = include_directive(token);
        // Other words that begin with "include" are ordinary directives and fall through to the
        // handlers.
        if (kind != include_kind::none) {
            if (!rest) {
                if (phase != VARLUNE_CONFIG_PHASE_PREMIB)
                    varlune_config_error("Blank line following %s token.", token);
                return;
            }
            // The name is the rest of the line as it stands, trailing blanks
            // included.
            switch (kind) {
            case include_kind::dir:
                read_include_dir(rest, list, phase);
                break;
            case include_kind::file:
                read_include_file(rest, list, phase);
                break;
            case include_kind::search:
                read_include_search(rest, list, phase);
                break;
            case include_kind::none:
                break;
            }
            return;
        }
    }
    // A directive in a file needs a value. This differs from apply_line, which hands an empty
    // value to the parser.
    if (!rest) {
        varlune_config_error("Blank line following %s token.", token);
        return;
    }
    run_directive(list, token, rest, phase);
}

// unique_ptr calls this only for a pointer that is not null, so a failed fopen does not reach
// fclose.
struct file_closer {
    void operator()(FILE *f) const { fclose(f); }
};

// Reads one file line by line and hands each line to process_line, which may come back here for an
// include. The list is taken by value so that a section switch stays within the file. Zero means
// the file was read to its end, even if some of its lines were reported as errors.
int read_one_file(const char *filename, directive_list list, int phase, const char *only_type) {
    if (!filename)
        return -1;
    // No file is open, so this one is top-level and the count of files starts again.
    if (reader.depth == 0)
        reader.files = 0;
    // The "e" asks for close-on-exec, which keeps the descriptor out of programs started while the
    // file is open.
    std::unique_ptr<FILE, file_closer> file(fopen(filename, "re"));
    if (!file) {
        // Saved at once, since the debug output may change errno before it is used.
        const int error = errno;
        // Most names tried along the search path do not exist, so a missing or unreadable file is
        // only traced; other failures are logged.
        if (error == ENOENT || error == EACCES) {
            VARLUNE_DEBUGMSGTL("read_config", "%s: %s\n", filename, strerror(error));
        } else {
            errno = error;
            snmp_log_perror(filename);
        }
        return -1;
    }
    // Limits the files reached from one top-level file, including those read one after another,
    // which the depth limit does not bound.
    if (reader.files > VARLUNE_CONFIG_MAX_FILES) {
        // The reader's position has not moved yet, so this error names the including file and the
        // line that asked for the file.
        file.reset();
        varlune_config_error("maximum conf file count (%d) exceeded\n", VARLUNE_CONFIG_MAX_FILES);
        return -1;
    }
    // This is what ends a file that includes itself; every open level holds a stream and a line
    // buffer of its own.
    if (reader.depth > VARLUNE_CONFIG_MAX_INCLUDE_DEPTH) {
        file.reset();
        varlune_config_error("nested include depth > %d\n", VARLUNE_CONFIG_MAX_INCLUDE_DEPTH);
        return -1;
    }

    // reader.file points into this copy, which is declared before the scope below and so is
    // destroyed after the position has been put back.
    const std::string name(filename);
    // The reader's position is put back however the file ends, a parser that
    // throws included: the caller's file name must not point into this one.
    struct position_scope {
        // The old values are taken when the scope object is built, which has to happen before the
        // assignments below it.
        const char *saved_file = reader.file;
        int saved_line = reader.line;
        ~position_scope() {
            reader.file = saved_file;
            reader.line = saved_line;
            --reader.depth;
        }
    } scope;
    reader.file = name.c_str();
    reader.line = 0;
    ++reader.files;
    // Paired with the decrement in the destructor above; the two must stay together, or the depth
    // drifts and the file count is no longer reset.
    ++reader.depth;
    VARLUNE_DEBUGMSGTL("read_config:file", "Reading configuration %s (%d)\n", filename, phase);

    // Frees the line buffer on every way out, also when a parser throws.
    struct line_buffer {
        char *text = nullptr;
        ~line_buffer() { varlune_free(text); }
    } line;
    // An alias of the owned pointer, so that the pointer renewed by the reallocation is the one
    // the destructor frees.
    char *&buffer = line.text;
    size_t size = 0;
    size_t used = 0;
    int result = 0;
    for (;;) {
        // fgets needs room for one character and its terminator. On the first round both sizes are
        // zero, which makes this the initial allocation too.
        if (size - used < 2) {
            auto *grown = static_cast<char *>(varlune_realloc(buffer, size + kLineStep));
            if (!grown) {
                varlune_config_error("Failed to allocate memory\n");
                // Lines already handled stay applied although the file is reported as failed.
                result = -1;
                break;
            }
            buffer = grown;
            size += kLineStep;
        }
        const bool got = fgets(buffer + used, static_cast<int>(size - used), file.get()) != nullptr;
        if (got)
            used += strlen(buffer + used);
        const bool complete = used > 0 && buffer[used - 1] == '\n';
        // The line did not fit, so it is read on after growing. For 300 characters and a newline,
        // the first call stores 255, the buffer grows to 512, and the second call adds the other
        // 45 and the newline.
        if (got && !complete && !feof(file.get()))
            continue;
        // The input ended with nothing pending, which is how a file that closes with a newline
        // finishes.
        if (!got && used == 0)
            break;
        if (complete)
            buffer[--used] = '\0';
        ++reader.line;
        VARLUNE_DEBUGMSGTL("9:read_config:line", "%s:%d examining: %s\n", filename, reader.line,
                           vl_config::masked_line(buffer).c_str());
        // Parsers get a pointer into this buffer and may write to it; the next line overwrites it,
        // so they must copy what they keep.
        process_line(buffer, list, phase, only_type);
        used = 0;
        buffer[0] = '\0';
        // Reached when the file ends without a newline just as the buffer was full: the pending
        // text was handled above, and no input is left.
        if (!got)
            break;
    }
    return result;
}

using file_identity = vl_file_identity;

// Remembers which files were really read, so that the shared persistent file is not read a second
// time when it also lies on the search path.
int read_and_note(const std::string &name, const directive_list &list, int phase,
                  std::vector<file_identity> &seen) {
    if (read_one_file(name.c_str(), list, phase, nullptr) != 0)
        return -1;
    file_identity id{};
    // A file whose identity cannot be obtained has still been read; it just cannot be recognised
    // later.
    if (vl_files_identity(name.c_str(), &id))
        seen.push_back(id);
    return 0;
}

int read_type_files_on_path(const std::string &path, const char *file_type,
                            const directive_list &list, int phase, const std::string &persist_dir,
                            std::vector<file_identity> &seen) {
    // Becomes 0 as soon as one file in any directory was read; -1 means that none was.
    int result = -1;
    for (const std::string &dir : split_list(path, ';')) {
        VARLUNE_DEBUGMSGTL("read_config:dir", " config dir: %s\n", dir.c_str());
        if (vl_files_kind(dir.c_str()) == vl_file_kind::missing) {
            VARLUNE_DEBUGMSGTL("read_config:dir", " Directory not present: %s\n", dir.c_str());
            continue;
        }
        // A comparison of text, so directories below the persistent one count as well.
        if (!persist_dir.empty() && dir.starts_with(persist_dir)) {
            VARLUNE_DEBUGMSGTL("read_config:persist", " persist dir: %s\n", dir.c_str());
            // A store moves the current file to the first free number, so lower numbers hold older
            // data. Reading them in rising order, and the current file after them, applies the
            // newest lines last. The first missing number ends the search.
            for (int n = 0; n < VARLUNE_PERSIST_MAX_BACKUPS; ++n) {
                const std::string name =
                    bounded_name<kSearchNameSize>("%s/%s.%d.conf", dir.c_str(), file_type, n);
                if (vl_files_kind(name.c_str()) == vl_file_kind::missing)
                    break;
                VARLUNE_DEBUGMSGTL("read_config_files", "old config file found: %s, parsing\n",
                                   name.c_str());
                if (read_and_note(name, list, phase, seen) == 0)
                    result = 0;
            }
        }
        // The local file comes second, so its lines are applied after those of the plain one.
        for (const char *format : {"%s/%s.conf", "%s/%s.local.conf"}) {
            const std::string name = bounded_name<kSearchNameSize>(format, dir.c_str(), file_type);
            if (read_and_note(name, list, phase, seen) == 0)
                result = 0;
        }
    }
    return result;
}

int read_type_files(int phase, const char *file_type, const directive_list &list,
                    bool with_persistent_file) {
    // With either switch set nothing is opened, and the caller sees the same -1 as when no file
    // was found.
    if (lib_boolean(VARLUNE_DS_LIB_DISABLE_CONFIG_LOAD) ||
        lib_boolean(VARLUNE_DS_LIB_DONT_READ_CONFIGS) || !file_type)
        return -1;
    // Copies: a directive may change any of these while the files are read.
    const char *search = get_configuration_directory();
    const std::string search_path = search ? search : "";
    const char *env_file = varlune_getenv("SNMP_PERSISTENT_FILE");
    const std::string persist_file = env_file ? env_file : "";
    const char *env_path = varlune_getenv("SNMPCONFPATH");
    // Being set is what counts: an empty SNMPCONFPATH still replaces both the search path and the
    // persistent directory, and then no file is read.
    const bool have_env_path = env_path != nullptr;
    const std::string conf_path = env_path ? env_path : "";
    const char *dir = get_persistent_dir();
    const std::string persist_dir = dir ? dir : "";

    std::vector<file_identity> seen;
    int result = -1;
    if (!have_env_path) {
        if (read_type_files_on_path(search_path, file_type, list, phase, persist_dir, seen) == 0)
            result = 0;
        // The persistent directory comes after the search path, so stored state is applied later
        // than the administrator's configuration.
        if (read_type_files_on_path(persist_dir, file_type, list, phase, persist_dir, seen) == 0)
            result = 0;
    } else if (read_type_files_on_path(conf_path, file_type, list, phase, persist_dir, seen) == 0) {
        result = 0;
    }

    // What the store wrote into the file SNMP_PERSISTENT_FILE names is read
    // back from there, the lines sectioned for this type: the back-ups an
    // interrupted store left first, as in the persistent directory. An
    // explicit SNMPCONFPATH names every folder that is read, and nothing else.
    if (with_persistent_file && !have_env_path && !persist_file.empty()) {
        std::vector<std::string> names;
        for (int n = 0; n < VARLUNE_PERSIST_MAX_BACKUPS; ++n) {
            std::string backup = vl_config::named_file_backup(persist_file, n);
            // Numbering has no gaps after a plain rotation, so the first missing back-up ends the
            // list.
            if (vl_files_kind(backup.c_str()) == vl_file_kind::missing)
                break;
            names.push_back(std::move(backup));
        }
        // The current file goes last, after the older back-ups, so that its lines are applied
        // last.
        names.push_back(persist_file);
        for (const std::string &name : names) {
            file_identity identity{};
            // Compared by file identity and not by name, so another path to the same file is
            // recognised. If the identity is not available the file is read.
            bool already = false;
            if (vl_files_identity(name.c_str(), &identity))
                for (const file_identity &id : seen)
                    already = already || id == identity;
            // Passing file_type turns on the filter in process_line, which drops the lines stored
            // for other types.
            if (!already && read_one_file(name.c_str(), list, phase, file_type) == 0)
                result = 0;
        }
    }
    return result;
}

// Wipes and frees each line. The head moves on before the record is freed, so the list does not
// point at freed memory.
void free_memory_lines() {
    while (config_memory_line *m = memory_head) {
        memory_head = m->next;
        // A remembered line may carry a pass phrase from the command line.
        vl_secure_zero(m->line, std::strlen(m->line));
        varlune_free(m->line);
        varlune_free(m);
    }
}

// One pass runs in a fixed order: the callbacks before it, optional files marked to come first,
// the files of every type, the remaining optional files, the remembered lines, the flag, and the
// callbacks after it. Later steps can thus override earlier ones where a parser replaces its
// value.
int read_pass_unguarded(int phase) {
    const bool premib = phase == VARLUNE_CONFIG_PHASE_PREMIB;
    const char *optional_value =
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OPTIONALCONFIG);
    const bool have_optional = optional_value != nullptr;
    const std::string optional = optional_value ? optional_value : "";

    snmp_call_callbacks(
        SNMP_CALLBACK_LIBRARY,
        premib ? SNMP_CALLBACK_PRE_PREMIB_READ_CONFIG : SNMP_CALLBACK_PRE_READ_CONFIG, nullptr);
    VARLUNE_DEBUGMSGTL("read_config", premib ? "reading premib configuration tokens\n"
                                             : "reading normal configuration tokens\n");

    // A leading '-' belongs to the whole list: "-a,b" reads both a and b before the normal files,
    // and "a,b" reads them after.
    const bool optional_first = have_optional && optional[0] == '-';
    if (optional_first)
        read_configs_optional(optional.c_str() + 1, phase);

    // The total logged below covers only the type files; errors in optional files that were read
    // earlier were reported singly and are dropped from the count.
    reader.errors = 0;
    // The releasers clear the former configuration once, before the first pass. Doing so again in
    // the normal pass would throw away what the pre-MIB directives have just set.
    if (premib)
        free_config();
    // A type that a directive registers during this loop is added at the tail, so its files are
    // still read in the same pass.
    for (config_file_type *t = types_head; t; t = t->next)
        read_type_files(phase, t->name, {t, nullptr}, true);
    if (reader.errors)
        snmp_log(LOG_ERR, "varlune: %d error(s) in config file(s)\n", reader.errors);

    if (have_optional && !optional_first)
        read_configs_optional(optional.c_str(), phase);

    // Remembered lines come after all files. Each one is offered in both passes and acts in the
    // one its handler was registered for.
    for (config_memory_line *m = memory_head; m; m = m->next) {
        VARLUNE_DEBUGMSGTL("read_config:mem", "processing memory: %s\n",
                           vl_config::masked_line(m->line).c_str());
        snmp_config(m->line, phase);
    }
    // The pre-MIB pass must leave the lines in place, because the normal pass still has to replay
    // them.
    if (!premib)
        free_memory_lines();

    // Set only after the replay. From the normal pass on, varlune_config uses the flag to apply a
    // new line at once.
    varlune_ds_set_boolean(
        VARLUNE_DS_LIBRARY_ID,
        premib ? VARLUNE_DS_LIB_HAVE_READ_PREMIB_CONFIG : VARLUNE_DS_LIB_HAVE_READ_CONFIG, 1);
    // The result is that of the closing callbacks; errors in the files do not show in it.
    return snmp_call_callbacks(
        SNMP_CALLBACK_LIBRARY,
        premib ? SNMP_CALLBACK_POST_PREMIB_READ_CONFIG : SNMP_CALLBACK_POST_READ_CONFIG, nullptr);
}

// Reads a comma list of files with the application type's directives. Missing files are logged and
// passed over, and 0 means that at least one file was read.
int read_optional_files(const char *optional_config, int phase) {
    const char *app = app_type();
    if (!optional_config || !app)
        return -1;
    // A copy, because a directive in one of the files may change the stored application type.
    const std::string type(app);
    VARLUNE_DEBUGMSGTL("read_configs_optional", "reading optional configuration tokens for %s\n",
                       type.c_str());
    int result = -1;
    for (const std::string &name : split_list(optional_config, ',')) {
        if (vl_files_kind(name.c_str()) == vl_file_kind::missing) {
            snmp_log_perror(name.c_str());
            VARLUNE_DEBUGMSGTL("read_config", "Optional File \"%s\" does not exist.\n",
                               name.c_str());
            continue;
        }
        VARLUNE_DEBUGMSGTL("read_config:opt", "Reading optional config file: \"%s\"\n",
                           name.c_str());
        if (config_read_file_of_type(name.c_str(), type.c_str(), phase) == 0)
            result = 0;
    }
    return result;
}

// Builds the path on first use, the default followed by ";HOME/.snmp", and keeps it in the default
// store. Later calls return the stored text, so a change of HOME no longer matters.
const char *configuration_directory() {
    const char *dir =
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONFIGURATION_DIR);
    if (dir)
        return dir;
    std::string path = vl_default_config_path();
    if (const char *home = varlune_getenv("HOME")) {
        path += ';';
        path += home;
        path += "/.snmp";
    }
    if (path.size() > VARLUNE_CONFIG_PATH_SIZE - 1)
        path.resize(VARLUNE_CONFIG_PATH_SIZE - 1);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONFIGURATION_DIR, path.c_str());
    // Fetched back because the local string ends with this call, while the stored one stays. If
    // the store did not keep it, the default path without the home directory is returned.
    dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONFIGURATION_DIR);
    return dir ? dir : vl_default_config_path();
}

// Applies one line that does not come from a file. It may begin with a section word, and include
// directives get no special treatment here.
int apply_line(const char *line, int phase) {
    if (!line) {
        config_perror("snmp_config() called with a null string.");
        return -1;
    }
    char copy[VARLUNE_CONFIG_WORD_SIZE];
    // strtok_r writes into its input, so the caller's constant line is split in a copy.
    snprintf(copy, sizeof copy, "%s", line);
    // '=' separates as well, so "token=value" from a command line works like "token value".
    static constexpr const char *separators = " \t=";
    char *save = nullptr;
    char *token = strtok_r(copy, separators, &save);
    if (!token) {
        config_warn_printf("Wrong format: %s", line);
        return -1;
    }
    directive_list list;
    if (token[0] == '[') {
        const size_t len = strlen(token);
        if (len < 2 || token[len - 1] != ']') {
            varlune_config_error("no matching ']' for type %s.", token + 1);
            return -1;
        }
        token[len - 1] = '\0';
        // The section names the type to use for this line only.
        list = list_of_type(token + 1);
        if (!list.type) {
            varlune_config_error("No handlers regestered for type %s.", token + 1);
            return -1;
        }
        token = strtok_r(nullptr, separators, &save);
        if (!token) {
            config_warn_printf("Wrong format: %s", line);
            return -1;
        }
    } else {
        // Without a section the first type, in order of registration, that knows the token takes
        // the line. If none does, the list stays empty and run_directive treats the token as
        // unknown.
        for (config_file_type *t = types_head; t && !list.type; t = t->next)
            for (config_token_handler *h = t->start; h; h = h->next)
                if (iequals(h->token, token)) {
                    list = {t, nullptr};
                    break;
                }
    }
    // The value comes from the given line, one character past the token.
    const size_t after = static_cast<size_t>(token - copy) + strlen(token) + 1;
    // For "[x] foo bar" the token starts at 4, so 4 + 3 + 1 = 8 is where "bar" begins. For "foo"
    // alone, 0 + 3 + 1 = 4 lies past the length 3, and the value is empty.
    const char *value = after <= strlen(line) ? skip_white_const(line + after) : nullptr;
    // A writable copy for the parser that is gone when this function returns, so the parser may
    // alter it but not keep a pointer to it.
    std::string writable(value ? value : "");
    return run_directive(list, token, writable.data(), phase);
}

// Both passes: when anything fails to allocate on the way, what was read
// stays applied and the pass reports a general error.
int read_pass(int phase) noexcept {
    // The only way into a pass: exceptions stop here, because the public entries are noexcept and
    // an escaping one would end the program.
    return vl_guarded(SNMPERR_GENERR, [&] { return read_pass_unguarded(phase); });
}

// Tokens whose values are pass phrases, keys or communities.
bool is_secret_token(std::string_view token) {
    // "proxy" lines carry the remote agent's community or pass phrases,
    // "demoPass" the phrase users' keys are reset to.
    static constexpr std::array<std::string_view, 8> exact = {
        "createUser", "usmUser",    "com2sec", "trapsink",
        "trap2sink",  "informsink", "proxy",   "demoPass"};
    for (std::string_view name : exact)
        if (iequals(token, name))
            return true;
    // Lower-cased once, so that the pattern tests below ignore case like the exact names above.
    std::string lower(token);
    for (char &c : lower)
        c = static_cast<char>(vl_ascii_tolower(c));
    if (lower.find("community") != std::string::npos)
        return true;
    // userSetAuthPass, userSetPrivLocalKey and the like carry pass phrases and keys too.
    if (lower.starts_with("userset"))
        return true;
    // Both ends must match: "defAuthPassphrase" is hidden, while a "def" token with another ending
    // is shown.
    return lower.starts_with("def") && (lower.ends_with("passphrase") || lower.ends_with("key"));
}

} // namespace

namespace vl_config {

// Compares ASCII letters without regard to case; texts of different length differ at once, which
// also keeps the index within both.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (vl_ascii_tolower(a[i]) != vl_ascii_tolower(b[i]))
            return false;
    return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

// Used for debug output; the text shown in place of a secret has a fixed length, so it does not
// give away the length of the value.
std::string masked_value(std::string_view token, std::string_view value) {
    return is_secret_token(token) ? std::string("****") : std::string(value);
}

// Finds the directive's token and hides what follows it if the token is secret: "[x] createUser a
// b" becomes "[x] createUser ****". Other lines, blank ones included, come back unchanged.
std::string masked_line(std::string_view line) {
    size_t pos = 0;
    // Gives the bounds of the next word and moves on past it; at the end of the line both bounds
    // are equal.
    auto next_word = [&](size_t &begin, size_t &end) {
        begin = pos;
        while (begin < line.size() && is_space(line[begin]))
            ++begin;
        end = begin;
        while (end < line.size() && !is_space(line[end]))
            ++end;
        pos = end;
    };
    size_t begin = 0;
    size_t end = 0;
    next_word(begin, end);
    // A one-line section word comes before the token.
    if (end > begin + 1 && line[begin] == '[' && line[end - 1] == ']')
        next_word(begin, end);
    if (end == begin || !is_secret_token(line.substr(begin, end - begin)))
        return std::string(line);
    // Everything up to the end of the token is kept, section word and leading blanks included; the
    // mask is added only when something follows.
    std::string masked(line.substr(0, end));
    if (end < line.size())
        masked += " ****";
    return masked;
}

// The store puts this word before a line in the shared file, and process_line matches it on
// reading; both have to agree on the form.
std::string persist_file_section(std::string_view type) {
    std::string section("[");
    section += type;
    section += ']';
    return section;
}

// Reads files named after one type with the directives registered for another, without the shared
// persistent file.
int read_type_config_files_with(int phase, const char *file_type, const char *directives_type) {
    return read_type_files(phase, file_type, list_of_type(directives_type), false);
}

} // namespace vl_config

extern "C" {

config_token_handler *register_config_handler(const char *type, const char *token,
                                              config_parse_fn *parser, config_release_fn *releaser,
                                              const char *help) noexcept {
    return register_worker(type, token, parser, releaser, help, VARLUNE_CONFIG_PHASE_NORMAL);
}

config_token_handler *register_const_config_handler(const char *type, const char *token,
                                                    void (*parser)(const char *, const char *),
                                                    config_release_fn *releaser,
                                                    const char *help) noexcept {
    // A parser of a constant line is called as any other: both take two
    // pointers, and the reader's buffer outlives the call.
    return register_worker(type, token, reinterpret_cast<config_parse_fn *>(parser), releaser, help,
                           VARLUNE_CONFIG_PHASE_NORMAL);
}

config_token_handler *register_prevarlune_mib_handler(const char *type, const char *token,
                                                      config_parse_fn *parser,
                                                      config_release_fn *releaser,
                                                      const char *help) noexcept {
    return register_worker(type, token, parser, releaser, help, VARLUNE_CONFIG_PHASE_PREMIB);
}

config_token_handler *register_app_config_handler(const char *token, config_parse_fn *parser,
                                                  config_release_fn *releaser,
                                                  const char *help) noexcept {
    // A null type stands for the application's own type, which is looked up at the time of the
    // call.
    return register_config_handler(nullptr, token, parser, releaser, help);
}

config_token_handler *register_app_prevarlune_mib_handler(const char *token,
                                                          config_parse_fn *parser,
                                                          config_release_fn *releaser,
                                                          const char *help) noexcept {
    return register_prevarlune_mib_handler(nullptr, token, parser, releaser, help);
}

// Accepts the same names as registration, colon lists included; the releaser of each removed
// directive runs on the way.
void unregister_config_handler(const char *type, const char *token) noexcept {
    vl_guarded(
        [&] { for_each_named_type(type, [&](const char *one) { unregister_one(one, token); }); });
}

void unregister_app_config_handler(const char *token) noexcept {
    unregister_config_handler(nullptr, token);
}

// Takes the first entry off until none is left, reading the heads anew each time because a
// releaser may change the lists. Handler pointers that callers still hold are invalid afterwards.
void free_all_config_handlers(void) noexcept {
    while (config_file_type *t = types_head) {
        while (t->start)
            remove_handler(t, t->start);
        types_head = t->next;
        varlune_free(t->name);
        varlune_free(t);
    }
}

// Runs the releasers but keeps all registrations, so the files can be read again afterwards.
void free_config(void) noexcept {
    for (config_file_type *t = types_head; t; t = t->next) {
        for (config_token_handler *h = t->start; h;) {
            // Taken before the call, because a releaser may unregister its own directive and so
            // free h.
            config_token_handler *next = h->next;
            if (h->release)
                h->release();
            h = next;
        }
    }
}

// The returned head can be handed to config_read_file, which finds the type again through it.
config_token_handler *config_find_handler_list(const char *type) noexcept {
    config_file_type *t = find_type(type);
    return t ? t->start : nullptr;
}

int read_premib_configs(void) noexcept {
    return read_pass(VARLUNE_CONFIG_PHASE_PREMIB);
}

int read_configs(void) noexcept {
    return read_pass(VARLUNE_CONFIG_PHASE_NORMAL);
}

// Runs every handler of the type, whichever pass it was registered for.
int read_config_with_type(const char *filename, const char *type) noexcept {
    return config_read_file_of_type(filename, type, VARLUNE_CONFIG_PHASE_EITHER);
}

int config_read_file_of_type(const char *filename, const char *type, int phase) noexcept {
    config_file_type *t = find_type(type);
    // Without a registered type there is no handler to call, so the file is not even opened.
    if (!t) {
        VARLUNE_DEBUGMSGTL("read_config",
                           "read_config: I have no registrations for type:%s,file:%s\n",
                           type ? type : "(null)", filename ? filename : "(null)");
        return -1;
    }
    return vl_guarded(-1, [&] { return read_one_file(filename, {t, nullptr}, phase, nullptr); });
}

// The handlers are usually the head of a type's list; list_of then follows that type, so changes
// made during reading are seen.
int config_read_file(const char *filename, config_token_handler *handlers, int phase) noexcept {
    return vl_guarded(-1,
                      [&] { return read_one_file(filename, list_of(handlers), phase, nullptr); });
}

int read_type_config_files(int phase, const char *type) noexcept {
    return vl_guarded(-1, [&] { return read_type_files(phase, type, list_of_type(type), true); });
}

int read_configs_optional(const char *optional_config, int phase) noexcept {
    return vl_guarded(-1, [&] { return read_optional_files(optional_config, phase); });
}

const char *get_configuration_directory(void) noexcept {
    // Without the memory to build it, the search path is the default one.
    return vl_guarded(vl_default_config_path(), [&] { return configuration_directory(); });
}

// Adds a copy at the end, so lines are replayed in the order they were given. A null line is
// ignored, and without memory the line is dropped.
void varlune_config_remember(const char *line) noexcept {
    if (!line)
        return;
    auto *m = static_cast<config_memory_line *>(varlune_calloc(1, sizeof(config_memory_line)));
    if (!m)
        return;
    m->line = varlune_strdup(line);
    if (!m->line) {
        varlune_free(m);
        return;
    }
    config_memory_line **tail = &memory_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m;
}

// Before the normal pass has run, the line only waits for the replay and the result is 0.
// Afterwards it is also applied at once, and it stays remembered for a further pass.
int varlune_config(const char *line) noexcept {
    varlune_config_remember(line);
    if (lib_boolean(VARLUNE_DS_LIB_HAVE_READ_CONFIG))
        return snmp_config(line, VARLUNE_CONFIG_PHASE_NORMAL);
    return 0;
}

int snmp_config(const char *line, int phase) noexcept {
    return vl_guarded(-1, [&] { return apply_line(line, phase); });
}

void config_perror(const char *message) noexcept {
    // Going through "%s" keeps a percent sign in the message from being read as a conversion.
    varlune_config_error("%s", message ? message : "");
}

void config_pwarn(const char *message) noexcept {
    config_warn_printf("%s", message ? message : "");
}

// A message that cannot be formatted for want of memory is reported empty;
// an error is counted all the same.
int varlune_config_error(const char *format, ...) noexcept {
    va_list ap;
    va_start(ap, format);
    // The guard covers only the formatting, so va_end below is reached even when memory runs out.
    const std::string message = vl_guarded(std::string(), [&] { return vformat(format, ap); });
    va_end(ap);
    report(LOG_ERR, "Error", message);
    // Returns the running count, this error included.
    return ++reader.errors;
}

int config_warn_printf(const char *format, ...) noexcept {
    va_list ap;
    va_start(ap, format);
    const std::string message = vl_guarded(std::string(), [&] { return vformat(format, ap); });
    va_end(ap);
    report(LOG_WARNING, "Warning", message);
    // A warning leaves the count as it is.
    return reader.errors;
}

// Lists the directives by type through the log, each line starting with the caller's lead text;
// null counts as an empty lead.
void read_config_print_usage(const char *lead) noexcept {
    const char *s = lead ? lead : "";
    // When this holds, directives registered without help are listed too, and a "*" marks those of
    // the pre-MIB pass.
    const bool all = snmp_get_do_debugging() && debug_is_token_registered("read_config_usage") == 0;
    for (config_file_type *t = types_head; t; t = t->next) {
        snmp_log(LOG_INFO, "%sIn %s.conf and %s.local.conf:\n", s, t->name, t->name);
        for (config_token_handler *h = t->start; h; h = h->next) {
            if (all)
                VARLUNE_DEBUGMSGTL("read_config_usage", "%s",
                                   h->phase == VARLUNE_CONFIG_PHASE_PREMIB ? "*" : " ");
            if (h->help)
                snmp_log(LOG_INFO, "%s%s%-24s %s\n", s, s, h->token, h->help);
            else if (all)
                snmp_log(LOG_INFO, "%s%s%-24s [NO HELP]\n", s, s, h->token);
        }
    }
}

} // extern "C"
