// zembrant: OIDs translated between numbers and names, and the MIB tree
// printed, from the MIB modules alone: no session, nothing sent.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include <varlune/varlune.h>

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_bad_oid = 2;

enum print_mode { mode_none, mode_tree, mode_ascii, mode_report };

void usage() {
    std::fputs("USAGE: zembrant [OPTIONS] OID [OID]...\n\n", stderr);
    std::fprintf(stderr, "  Version:  %s\n", varlune_get_version());
    std::fputs("\nOPTIONS:\n"
               "  -h\t\t\tdisplay this help message\n"
               "  -V\t\t\tdisplay package version number\n"
               "  -m MIB[;...]\t\tload given list of MIBs (ALL loads everything)\n"
               "  -M DIR[;...]\t\tlook in given list of directories for MIBs\n"
               "  -D[TOKEN[,...]]\tturn on debugging output for the specified TOKENs\n"
               "\t\t\t   (ALL gives extremely verbose debugging output)\n"
               "  -w WIDTH\t\tset width of tree and detail output\n"
               "  -T TRANSOPTS\t\tSet various options controlling report produced:\n"
               "\t\t\t  B:  print all matching objects for a regex search\n"
               "\t\t\t  d:  print full details of the given OID\n"
               "\t\t\t  p:  print tree format symbol table\n"
               "\t\t\t  a:  print ASCII format symbol table\n"
               "\t\t\t  l:  enable labeled OID report\n"
               "\t\t\t  o:  enable OID report\n"
               "\t\t\t  s:  enable dotted symbolic report\n"
               "\t\t\t  z:  enable MIB child OID report\n"
               "\t\t\t  t:  enable alternate format symbolic suffix report\n"
               "  -P MIBOPTS\t\tToggle various defaults controlling mib parsing:\n",
               stderr);
    snmp_mib_toggle_options_usage("\t\t\t  ", stderr);
    std::fputs("  -O OUTOPTS\t\tToggle various defaults controlling output display:\n", stderr);
    snmp_out_toggle_options_usage("\t\t\t  ", stderr);
    std::fputs("  -I INOPTS\t\tToggle various defaults controlling input parsing:\n", stderr);
    snmp_in_toggle_options_usage("\t\t\t  ", stderr);
    std::fputs("  -L LOGOPTS\t\tToggle various defaults controlling logging:\n", stderr);
    snmp_log_options_usage("\t\t\t  ", stderr);
}

[[noreturn]] void usage_exit() {
    usage();
    std::exit(exit_failure);
}

// A letter of an -I, -O or -P argument that the MIB layer does not know.
void refuse_letter(const char *unknown, const char *format) {
    if (unknown) {
        std::fprintf(stderr, format, *unknown);
        usage_exit();
    }
}

// WIDTH as a positive 32-bit number, or 0 when it is none.
int32_t width_value(const char *text) {
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || v <= 0 || v > INT32_MAX)
        return 0;
    return static_cast<int32_t>(v);
}

struct report {
    int32_t width = 1000000;
    print_mode mode = mode_none;
    bool full_details = false;
    bool search = false;
};

void t_letters(const char *letters, report &r) {
    for (const char *p = letters; *p; ++p) {
        switch (*p) {
        case 'B':
            r.search = true;
            break;
        case 'd':
            r.full_details = true;
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SAVE_MIB_DESCRS, 1);
            break;
        case 'p':
            r.mode = mode_tree;
            break;
        case 'a':
            r.mode = mode_ascii;
            break;
        case 'l':
            print_oid_report_enable_labeledoid();
            r.mode = mode_report;
            break;
        case 'o':
            print_oid_report_enable_oid();
            r.mode = mode_report;
            break;
        case 's':
            print_oid_report_enable_symbolic();
            r.mode = mode_report;
            break;
        case 't':
            print_oid_report_enable_suffix();
            r.mode = mode_report;
            break;
        case 'z':
            print_oid_report_enable_mibchildoid();
            r.mode = mode_report;
            break;
        default:
            std::fprintf(stderr, "Invalid -T<lostpad> character: %c\n", *p);
            usage_exit();
        }
    }
}

bool lib_switch(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) > 0;
}

// The OID of a tree node, from its sub-identifier and its parents'.
size_t node_oid(const mib_tree_node *node, oid *name) {
    oid reversed[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    for (; node && len < VARLUNE_MAX_OID_LEN; node = node->parent)
        reversed[len++] = node->subid;
    for (size_t i = 0; i < len; ++i)
        name[i] = reversed[len - 1 - i];
    return len;
}

// Every object whose label matches the pattern, a regular expression
// (POSIX extended, either case), each once and in tree order. The
// best-match lookup would not do: every node it scores is marked as
// examined, so of the labels that match past their first character only
// the best one would ever be printed.
int search(const char *pattern, const report &r) {
    std::regex expression;
    try {
        expression.assign(pattern, std::regex::extended | std::regex::icase | std::regex::nosubs);
    } catch (const std::regex_error &) {
        std::fprintf(stderr, "Unable to find a matching object identifier for \"%s\"\n", pattern);
        return exit_failure;
    }
    bool found = false;
    // Depth first without recursion: a tree read from files may be deep.
    std::vector<const mib_tree_node *> pending;
    for (const mib_tree_node *root = get_tree_head(); root; root = root->next_peer)
        pending.push_back(root);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const mib_tree_node *node = pending.back();
        pending.pop_back();
        std::vector<const mib_tree_node *> children;
        for (const mib_tree_node *child = node->child_list; child; child = child->next_peer)
            children.push_back(child);
        pending.insert(pending.end(), children.rbegin(), children.rend());
        if (!node->label || !std::regex_search(node->label, expression))
            continue;
        oid name[VARLUNE_MAX_OID_LEN];
        const size_t len = node_oid(node, name);
        found = true;
        fprint_objid(stdout, name, len);
        if (r.full_details)
            fprint_description(stdout, name, len, r.width);
    }
    if (!found) {
        std::fprintf(stderr, "Unable to find a matching object identifier for \"%s\"\n", pattern);
        return exit_failure;
    }
    return exit_success;
}

} // namespace

int main(int argc, char **argv) {
    report r;
    int c;
    while ((c = varlune_getopt(argc, argv, "Vhm:M:w:D:P:T:O:I:L:")) != -1) {
        switch (c) {
        case 'D':
            debug_register_tokens(varlune_optarg);
            snmp_set_do_debugging(1);
            break;
        case 'I':
            refuse_letter(snmp_in_toggle_options(varlune_optarg),
                          "Unknown OID option to -I: %c.\n");
            break;
        case 'L':
            // The platform makes 255 of the -1 this path ends with.
            if (snmp_log_options(varlune_optarg, argc, argv) < 0)
                std::exit(-1);
            break;
        case 'M':
            varlune_setenv("MIBDIRS", varlune_optarg, 1);
            break;
        case 'O':
            refuse_letter(snmp_out_toggle_options(varlune_optarg),
                          "Unknown OID option to -O: %c.\n");
            break;
        case 'P':
            refuse_letter(snmp_mib_toggle_options(varlune_optarg),
                          "Unknown parser option to -P: %c.\n");
            break;
        case 'T':
            t_letters(varlune_optarg, r);
            break;
        case 'V':
            std::fprintf(stderr, "VARLUNE version: %s\n", varlune_get_version());
            return exit_success;
        case 'h':
            usage_exit();
        case 'm':
            varlune_setenv("MIBS", varlune_optarg, 1);
            break;
        case 'w':
            r.width = width_value(varlune_optarg);
            if (r.width == 0) {
                std::fprintf(stderr, "Invalid width: %s\n", varlune_optarg);
                return exit_failure;
            }
            break;
        default:
            std::fprintf(stderr, "invalid option: -%c\n", c);
            usage_exit();
        }
    }

    init_snmp("snmpapp");
    int status = exit_success;
    if (varlune_optind >= argc) {
        switch (r.mode) {
        case mode_tree:
            print_mib_tree(stdout, get_tree_head(), r.width);
            break;
        case mode_ascii:
            print_ascii_dump(stdout);
            break;
        case mode_report:
            print_oid_report(stdout);
            break;
        case mode_none:
            usage();
            status = exit_failure;
            break;
        }
        snmp_shutdown("snmpapp");
        return status;
    }

    for (int i = varlune_optind; i < argc && status == exit_success; ++i) {
        const char *text = argv[i];
        oid name[VARLUNE_MAX_OID_LEN];
        size_t len = VARLUNE_MAX_OID_LEN;
        if (lib_switch(VARLUNE_DS_LIB_RANDOM_ACCESS)) {
            if (get_node(text, name, &len) != 1) {
                std::fprintf(stderr, "Unknown object identifier: %s\n", text);
                status = exit_bad_oid;
                break;
            }
        } else if (r.search) {
            // A search answers for its pattern only: later arguments are
            // not looked at.
            status = search(text, r);
            break;
        } else if (lib_switch(VARLUNE_DS_LIB_REGEX_ACCESS)) {
            if (!get_wild_node(text, name, &len)) {
                std::fprintf(stderr, "Unable to find a matching object identifier for \"%s\"\n",
                             text);
                status = exit_failure;
                break;
            }
        } else if (!read_objid(text, name, &len)) {
            snmp_perror(text);
            status = exit_bad_oid;
            break;
        }

        if (r.mode == mode_tree) {
            mib_tree_node *node = get_tree(name, len, get_tree_head());
            if (!node) {
                snmp_log(LOG_ERR, "Unable to find a matching object identifier for \"%s\"\n", text);
                status = exit_failure;
                break;
            }
            print_mib_tree(stdout, node, r.width);
        } else {
            print_objid(name, len);
            if (r.full_details)
                print_description(name, len, r.width);
        }
        if (i + 1 < argc)
            std::fputs("\n", stdout);
    }
    snmp_shutdown("snmpapp");
    return status;
}
