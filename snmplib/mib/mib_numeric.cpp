// MIB handling without a module parser: OIDs are read and written as dotted
// numbers, the tree is empty, and the option letters and directives set the
// same default-store switches that the full layer reads.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "foundation/libc_names.h"
#include "foundation/system_internal.h"
#include "mib/mib_internal.h"
#include "mib/mib_parse_internal.h"

namespace {

constexpr const char *kDefaultMibDirs = VARLUNE_PREFIX "/share/snmp/mibs";
constexpr const char *kDefaultOidPrefix = ".1.3.6.1.2.1";

std::string configured_mibdirs;
bool have_configured_mibdirs = false;
std::string configured_mibs;

// One numeric part with C base rules ("0x" hexadecimal, leading "0" octal).
// The whole part must be consumed and the value must fit a sub-identifier.
bool parse_subid(std::string_view part, oid &out) {
    if (part.empty() || !vl_ascii_isdigit(part[0]))
        return false;
    unsigned base = 10;
    size_t i = 0;
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        i = 2;
        if (i == part.size())
            return false;
    } else if (part[0] == '0' && part.size() > 1) {
        base = 8;
        i = 1;
    }
    uint64_t value = 0;
    for (; i < part.size(); ++i) {
        const int digit = vl_ascii_hex_value(part[i]);
        if (digit < 0)
            return false;
        const auto d = unsigned(digit);
        if (d >= base)
            return false;
        value = value * base + d;
        if (value > VARLUNE_MAX_SUBID)
            return false;
    }
    out = oid(value);
    return true;
}

void set_detail_for(std::string_view part) {
    std::string text(part.substr(0, 255));
    snmp_set_detail(text.c_str());
}

// Walks a dotted text into sub-identifiers. Quoted parts give one
// sub-identifier per character, a double-quoted one preceded by its length.
bool walk_numeric(std::string_view text, oid *output, size_t capacity, size_t &len) {
    len = 0;
    auto push = [&](oid v) {
        if (len >= capacity)
            return false;
        output[len++] = v;
        return true;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '"' || c == '\'') {
            size_t close = text.find(c, pos + 1);
            if (close == std::string_view::npos) {
                set_detail_for(text.substr(pos));
                return false;
            }
            std::string_view body = text.substr(pos + 1, close - pos - 1);
            if (c == '"' && !push(oid(body.size())))
                return false;
            for (unsigned char ch : body)
                if (!push(ch))
                    return false;
            pos = close + 1;
            if (pos < text.size()) {
                if (text[pos] != '.') {
                    set_detail_for(text.substr(pos));
                    return false;
                }
                ++pos;
            }
            continue;
        }
        size_t dot = text.find('.', pos);
        std::string_view part =
            text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        oid v;
        if (!parse_subid(part, v)) {
            set_detail_for(part);
            return false;
        }
        if (!push(v))
            return false;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
        if (pos == text.size()) {
            // A trailing dot leaves an empty last part.
            set_detail_for("");
            return false;
        }
    }
    return true;
}

std::string oid_prefix() {
    return varlune::mib::standard_prefix();
}

// Directive handlers run under the C configuration reader: nothing may
// escape them, and a failed copy leaves the previous setting.
void handle_mibdirs(const char *, char *line) {
    if (!line)
        return;
    try {
        configured_mibdirs = line;
    } catch (...) {
        return;
    }
    have_configured_mibdirs = true;
    if (varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS))
        varlune_update_mib_directory(line);
}

void handle_mibs(const char *, char *line) {
    try {
        if (line)
            configured_mibs = line;
    } catch (...) {
    }
}

void handle_mibfile(const char *, char *) {
    // Without the module parser there is nothing to read a module into.
}

void handle_print_numeric_oids(const char *, char *line) {
    int v = varlune_ds_parse_boolean(line);
    if (v == 1)
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                           VARLUNE_OID_OUTPUT_NUMERIC);
}

void toggle(int id) {
    varlune_ds_toggle_boolean(VARLUNE_DS_LIBRARY_ID, id);
}
void set_int(int id, int v) {
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, id, v);
}
bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

} // namespace

std::string varlune::mib::standard_prefix() {
    const char *env = varlune_getenv("PREFIX");
    std::string p = env && *env ? env : kDefaultOidPrefix;
    if (!p.empty() && p.back() == '.')
        p.pop_back();
    return p;
}

extern "C" {

void mib_init_parser_tables(void) {}

void mib_register_config_handlers(void) {
    struct Binding {
        u_char kind;
        const char *token;
        int id;
    };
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
    register_prevarlune_mib_handler("snmp", "mibdirs", handle_mibdirs, nullptr,
                                    "[mib-dirs|+mib-dirs|-mib-dirs]");
    register_prevarlune_mib_handler("snmp", "mibs", handle_mibs, nullptr,
                                    "[mib-tokens|+mib-tokens|-mib-tokens]");
    register_config_handler("snmp", "mibfile", handle_mibfile, nullptr, "mibfile-to-read");
    register_prevarlune_mib_handler("snmp", "printNumericOids", handle_print_numeric_oids, nullptr,
                                    "(1|yes|true|0|no|false)");
}

void varlune_init_mib(void) {
    // Settles the search path as the full layer would before scanning it.
    (void)varlune_get_mib_directory();
}

int shutdown_mib(void) {
    try {
        varlune::mib::unload_all_mibs();
        varlune::mib::free_mib_index_table();
    } catch (...) {
    }
    configured_mibdirs.clear();
    have_configured_mibdirs = false;
    configured_mibs.clear();
    return 0;
}

int read_objid(const char *input, oid *output, size_t *out_len) {
    try {
        if (!input || !output || !out_len)
            return 0;
        size_t capacity = *out_len;
        std::string_view text(input);
        // A name before a colon is a module name: no modules in this build.
        size_t n = 0;
        while (n < text.size() &&
               ((vl_ascii_isdigit(text[n]) || (text[n] >= 'a' && text[n] <= 'z') ||
                 (text[n] >= 'A' && text[n] <= 'Z')) ||
                text[n] == '-'))
            ++n;
        if (n < text.size() && text[n] == ':') {
            *out_len = 0;
            return 0;
        }
        std::string walked;
        if (!text.empty() && text[0] == '.') {
            walked = std::string(text.substr(1));
        } else if (get_bool(VARLUNE_DS_LIB_READ_UCD_STYLE_OID)) {
            std::string prefix = oid_prefix();
            if (!prefix.empty() && prefix[0] == '.')
                prefix.erase(0, 1);
            walked = prefix + "." + std::string(text);
        } else {
            walked = std::string(text);
        }
        size_t len = 0;
        if (walked.empty() || !walk_numeric(walked, output, capacity, len)) {
            *out_len = 0;
            return 0;
        }
        *out_len = len;
        return 1;
    } catch (...) {
        return 0;
    }
}

oid *snmp_parse_oid(const char *argv, oid *root, size_t *rootlen) {
    try {
        if (!argv || !root || !rootlen)
            return nullptr;
        const char *suffix = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX);
        const char *prefix = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX);
        std::string text = argv;
        if ((suffix && *suffix) || (prefix && *prefix)) {
            std::string built = prefix ? prefix : "";
            built += text;
            if (suffix && *suffix) {
                if (suffix[0] != '.')
                    built += ".";
                built += suffix;
            }
            text = built;
            VARLUNE_DEBUGMSGTL("snmp_parse_oid", "Parsing: %s\n", text.c_str());
        }
        size_t capacity = *rootlen;
        if (get_bool(VARLUNE_DS_LIB_RANDOM_ACCESS) || text.find(':') != std::string::npos)
            return nullptr; // only a name look-up could serve
        if (!get_bool(VARLUNE_DS_LIB_REGEX_ACCESS)) {
            *rootlen = capacity;
            if (read_objid(text.c_str(), root, rootlen))
                return root;
        }
        VARLUNE_DEBUGMSGTL("parse_oid", "wildly parsing\n");
        *rootlen = capacity;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

struct mib_tree_node *get_tree_head(void) {
    return tree_head;
}

struct mib_tree_node *get_tree(const oid *objid, size_t objidlen, struct mib_tree_node *subtree) {
    if (!objid || objidlen == 0)
        return nullptr;
    struct mib_tree_node *found = nullptr;
    for (struct mib_tree_node *n = subtree; n; n = n->next_peer)
        if (n->subid == objid[0])
            found = n; // of several peers with one sub-identifier, the last
    if (!found)
        return nullptr;
    if (objidlen > 1 && found->child_list) {
        struct mib_tree_node *deeper = get_tree(objid + 1, objidlen - 1, found->child_list);
        if (deeper)
            return deeper;
    }
    return found;
}

char *varlune_get_mib_directory(void) {
    try {
        char *dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
        if (dir)
            return dir;
        const char *env = varlune_getenv("MIBDIRS");
        std::string source = env ? env : (have_configured_mibdirs ? configured_mibdirs : "");
        if (!env && !have_configured_mibdirs) {
            varlune_update_mib_directory(kDefaultMibDirs);
        } else if (!source.empty() && (source[0] == '+' || source[0] == '-')) {
            varlune_update_mib_directory(kDefaultMibDirs);
            varlune_update_mib_directory(source.c_str());
        } else {
            varlune_update_mib_directory(source.c_str());
        }
        return varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
    } catch (...) {
        return nullptr;
    }
}

void varlune_update_mib_directory(const char *dir) {
    try {
        if (!dir)
            return;
        const char *cur = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS);
        std::string next;
        if (dir[0] == '+') {
            next = cur ? std::string(cur) + ";" + (dir + 1) : std::string(dir + 1);
        } else if (dir[0] == '-') {
            next = cur ? std::string(dir + 1) + ";" + cur : std::string(dir + 1);
        } else {
            next = dir;
        }
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIBDIRS, next.c_str());
    } catch (...) {
        // a failed allocation leaves things as they were
    }
}

char *snmp_out_toggle_options(char *options) {
    if (!options)
        return nullptr;
    for (; *options; ++options) {
        switch (*options) {
        case '0':
            toggle(VARLUNE_DS_LIB_2DIGIT_HEX_OUTPUT);
            break;
        case 'a':
            set_int(VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT, VARLUNE_STRING_OUTPUT_ASCII);
            break;
        case 'b':
            toggle(VARLUNE_DS_LIB_DONT_BREAKDOWN_OIDS);
            break;
        case 'e':
            toggle(VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM);
            break;
        case 'E':
            toggle(VARLUNE_DS_LIB_ESCAPE_QUOTES);
            break;
        case 'f':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_FULL);
            break;
        case 'n':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_NUMERIC);
            break;
        case 'q':
            toggle(VARLUNE_DS_LIB_QUICK_PRINT);
            break;
        case 'Q':
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICKE_PRINT, 1);
            toggle(VARLUNE_DS_LIB_QUICK_PRINT);
            break;
        case 's':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_SUFFIX);
            break;
        case 'S':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_MODULE);
            break;
        case 't':
            toggle(VARLUNE_DS_LIB_NUMERIC_TIMETICKS);
            break;
        case 'T':
            toggle(VARLUNE_DS_LIB_PRINT_HEX_TEXT);
            break;
        case 'u':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_UCD);
            break;
        case 'U':
            toggle(VARLUNE_DS_LIB_DONT_PRINT_UNITS);
            break;
        case 'v':
            toggle(VARLUNE_DS_LIB_PRINT_BARE_VALUE);
            break;
        case 'x':
            set_int(VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT, VARLUNE_STRING_OUTPUT_HEX);
            break;
        case 'X':
            toggle(VARLUNE_DS_LIB_EXTENDED_INDEX);
            break;
        default:
            return options;
        }
    }
    return nullptr;
}

char *snmp_in_toggle_options_argv(char *options, int argc, char *const *argv) {
    if (!options)
        return nullptr;
    for (; *options; ++options) {
        switch (*options) {
        case 'b':
            toggle(VARLUNE_DS_LIB_REGEX_ACCESS);
            break;
        case 'h':
            toggle(VARLUNE_DS_LIB_NO_DISPLAY_HINT);
            break;
        case 'r':
            toggle(VARLUNE_DS_LIB_DONT_CHECK_RANGE);
            break;
        case 'R':
            toggle(VARLUNE_DS_LIB_RANDOM_ACCESS);
            break;
        case 'u':
            toggle(VARLUNE_DS_LIB_READ_UCD_STYLE_OID);
            break;
        case 's':
        case 'S': {
            int which = *options == 's' ? VARLUNE_DS_LIB_OIDSUFFIX : VARLUNE_DS_LIB_OIDPREFIX;
            const char *value = options + 1;
            if (!*value) {
                // The value is the next command-line argument when the letters end here.
                if (!argv || optind >= argc)
                    return options;
                value = argv[optind++];
            }
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, which, value);
            return nullptr;
        }
        default:
            return options;
        }
    }
    return nullptr;
}

char *snmp_in_toggle_options(char *options) {
    return snmp_in_toggle_options_argv(options, 0, nullptr);
}

char *snmp_mib_toggle_options(char *options) {
    if (!options)
        return nullptr;
    for (; *options; ++options) {
        switch (*options) {
        case 'u':
            toggle(VARLUNE_DS_LIB_MIB_PARSE_LABEL);
            break;
        case 'c':
            toggle(VARLUNE_DS_LIB_MIB_COMMENT_TERM);
            break;
        case 'd':
            toggle(VARLUNE_DS_LIB_SAVE_MIB_DESCRS);
            break;
        case 'e':
            toggle(VARLUNE_DS_LIB_MIB_ERRORS);
            break;
        case 'w':
            set_int(VARLUNE_DS_LIB_MIB_WARNINGS, 1);
            break;
        case 'W':
            set_int(VARLUNE_DS_LIB_MIB_WARNINGS, 2);
            break;
        case 'R':
            toggle(VARLUNE_DS_LIB_MIB_REPLACE);
            break;
        default:
            return options;
        }
    }
    return nullptr;
}

void snmp_out_toggle_options_usage(const char *lead, FILE *outf) {
    static constexpr const char *lines[] = {
        "0:  print leading 0 for single-digit hex characters",
        "a:  print all strings in ascii format",
        "b:  do not break OID indexes down",
        "e:  print enums numerically",
        "E:  escape quotes in string indices",
        "f:  print full OIDs on output",
        "n:  print OIDs numerically",
        "q:  quick print for easier parsing",
        "Q:  quick print with equal-signs",
        "s:  print only last symbolic element of OID",
        "S:  print MIB module-id plus last element",
        "t:  print timeticks unparsed as numeric integers",
        "T:  print human-readable text along with hex strings",
        "u:  print OIDs using QEL-style prefix suppression",
        "U:  don't print units",
        "v:  print values only (not OID = value)",
        "x:  print all strings in hex format",
        "X:  extended index format",
    };
    for (const char *l : lines)
        fprintf(outf, "%s%s\n", lead ? lead : "", l);
}

void snmp_in_toggle_options_usage(const char *lead, FILE *outf) {
    static constexpr const char *lines[] = {
        "b:  do best/regex matching to find a MIB node",
        "h:  don't apply DISPLAY-HINTs",
        "r:  do not check values for range/type legality",
        "R:  do random access to OID labels",
        "u:  top-level OIDs must have '.' prefix (QEL-style)",
        "s SUFFIX:  Append all textual OIDs with SUFFIX before parsing",
        "S PREFIX:  Prepend all textual OIDs with PREFIX before parsing",
    };
    for (const char *l : lines)
        fprintf(outf, "%s%s\n", lead ? lead : "", l);
}

void snmp_mib_toggle_options_usage(const char *lead, FILE *outf) {
    const char *l = lead ? lead : "";
    fprintf(outf, "%su:  %sallow the use of underlines in MIB symbols\n", l,
            get_bool(VARLUNE_DS_LIB_MIB_PARSE_LABEL) ? "dis" : "");
    fprintf(outf, "%sc:  %sallow the use of \"--\" to terminate comments\n", l,
            get_bool(VARLUNE_DS_LIB_MIB_COMMENT_TERM) ? "" : "dis");
    fprintf(outf, "%sd:  %ssave the DESCRIPTIONs of the MIB objects\n", l,
            get_bool(VARLUNE_DS_LIB_SAVE_MIB_DESCRS) ? "do not " : "");
    fprintf(outf, "%se:  disable errors when MIB symbols conflict\n", l);
    fprintf(outf, "%sw:  enable warnings when MIB symbols conflict\n", l);
    fprintf(outf, "%sW:  enable detailed warnings when MIB symbols conflict\n", l);
    fprintf(outf, "%sR:  replace MIB symbols from latest module\n", l);
}

} // extern "C"
