// The option letters of the tools that set the output, input and MIB parser
// switches of the default store, and their usage lines.
#include <cstdio>

#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/system.h>

#include "foundation/libc_names.h"

namespace {

// Flips the stored value rather than setting it, so a letter given twice cancels itself: "ee"
// leaves the numeric enum switch as it was, within one string or over two calls.
void toggle(int id) {
    varlune_ds_toggle_boolean(VARLUNE_DS_LIBRARY_ID, id);
}
void set_int(int id, int v) {
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, id, v);
}
// Maps the stored integer to a bool; the MIB usage text uses it to word a line by the current
// setting.
bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

} // namespace

extern "C" {

// Applies the letters from left to right and returns null when all of them are known, or when
// options is null. Otherwise it returns a pointer to the first unknown letter, so the caller can
// name it; the letters before it have already taken effect and are not undone. With "nz" the OID
// format becomes numeric and the result points at "z".
char *snmp_out_toggle_options(char *options) noexcept {
    if (!options)
        return nullptr;
    for (; *options; ++options) {
        switch (*options) {
        case '0':
            toggle(VARLUNE_DS_LIB_2DIGIT_HEX_OUTPUT);
            break;
        case 'a':
            // 'a' and 'x' write the same setting, so the later one wins: "ax" ends in hex.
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
            // f, n, s, S and u share one OID format setting. They overwrite instead of toggling,
            // so "fn" ends numeric and "nn" is the same as "n".
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_FULL);
            break;
        case 'n':
            set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_NUMERIC);
            break;
        case 'q':
            toggle(VARLUNE_DS_LIB_QUICK_PRINT);
            break;
        case 'Q':
            // Two switches change in different ways here: the first is forced on, the second is
            // flipped. After "QQ" the first is still on, while the second is back at its old
            // value.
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

// Works like the output letters, but 's' and 'S' take a value and so end the string. The value is
// the rest of the string, or argv[optind] when nothing follows the letter. A missing value gives
// back a pointer to the letter itself, just as an unknown letter does.
char *snmp_in_toggle_options_argv(char *options, int argc, char *const *argv) noexcept {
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
            // The letter has to be read before the value is looked for, as both letters share the
            // code below.
            int which = *options == 's' ? VARLUNE_DS_LIB_OIDSUFFIX : VARLUNE_DS_LIB_OIDPREFIX;
            // Everything after the letter is the value, even characters that are option letters
            // themselves: "Sbr" sets the prefix to "br" and toggles nothing.
            const char *value = options + 1;
            if (!*value) {
                // The value is the next command-line argument when the letters end here.
                if (!argv || optind >= argc)
                    return options;
                // Moving optind past the value keeps the caller's getopt loop from taking it as an
                // argument of its own.
                value = argv[optind++];
            }
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, which, value);
            // The rest of the string was the value, so no letters are left to scan.
            return nullptr;
        }
        default:
            return options;
        }
    }
    return nullptr;
}

// For callers without an argument vector. With argc 0 and a null argv, the value of 's' or 'S'
// must stand in the same string; a bare "s" comes back as rejected.
char *snmp_in_toggle_options(char *options) noexcept {
    return snmp_in_toggle_options_argv(options, 0, nullptr);
}

// Same contract as the other letter readers: null when every letter was taken, otherwise a pointer
// to the first unknown one, with the earlier ones applied.
char *snmp_mib_toggle_options(char *options) noexcept {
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
            // The two warning letters set a level instead of toggling, so the last one given wins
            // and repeating one changes nothing. No letter here sets the level back to 0.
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

// Prints one line per letter with lead in front of each; a null lead counts as empty. The table is
// separate from the switch that reads the letters, so a new letter has to be added in both places.
void snmp_out_toggle_options_usage(const char *lead, FILE *outf) noexcept {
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

// The lines for 's' and 'S' show a value after the letter, as these are the two input letters that
// take one.
void snmp_in_toggle_options_usage(const char *lead, FILE *outf) noexcept {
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

// Unlike the other two usage printers, this one reads the current switches: the u, c and d lines
// are worded by the state at the time of the call, so their text can differ before and after
// options are applied.
void snmp_mib_toggle_options_usage(const char *lead, FILE *outf) noexcept {
    const char *l = lead ? lead : "";
    // The wording tells what the letter would do now: with the switch on, the line says
    // "disallow".
    fprintf(outf, "%su:  %sallow the use of underlines in MIB symbols\n", l,
            get_bool(VARLUNE_DS_LIB_MIB_PARSE_LABEL) ? "dis" : "");
    // The sense is the reverse of the line above: the switch being on prints "allow", off prints
    // "disallow".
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
