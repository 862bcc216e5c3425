// Reads every module of the given directories and prints the node tree,
// one node a line, so that a script can hold it against another parser's
// view of the same files:
//
//   OID  label  modules  type  access  status  enums  ranges  index  augments  hint  units
//
// separated by tabs; lists are comma-separated, an implied index is
// marked "*", an empty field is "-". Messages of the parser go to
// standard error. With -m only the named modules and what they import
// are read, so that their messages are not lost among those of others.
//
//   mib_tree_dump [-w LEVEL] [-f FILE]... [-m MODULE]... DIRECTORY...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/read_config.h>

namespace {

std::string or_dash(const std::string &s) {
    return s.empty() ? "-" : s;
}
std::string or_dash(const char *s) {
    return s && *s ? s : "-";
}

std::string modules_of(const mib_tree_node *n) {
    std::string out;
    char name[MIB_MAX_TOKEN + 16];
    for (int32_t i = 0; i < n->module_count; ++i) {
        if (!out.empty())
            out += ",";
        out += module_name(n->module_list[i], name);
    }
    return out;
}

std::string enums_of(const mib_enum_list *e) {
    std::string out;
    for (; e; e = e->next) {
        if (!out.empty())
            out += ",";
        out += std::string(e->label ? e->label : "") + "(" + std::to_string(e->value) + ")";
    }
    return out;
}

std::string ranges_of(const mib_range_list *r) {
    std::string out;
    for (; r; r = r->next) {
        if (!out.empty())
            out += ",";
        out += std::to_string(r->low) + ".." + std::to_string(r->high);
    }
    return out;
}

std::string indexes_of(const mib_index_list *i) {
    std::string out;
    for (; i; i = i->next) {
        if (!out.empty())
            out += ",";
        out += std::string(i->implied ? "*" : "") + (i->label ? i->label : "");
    }
    return out;
}

void dump(const mib_tree_node *n, std::string prefix) {
    for (; n; n = n->next_peer) {
        const std::string oid = prefix + (prefix.empty() ? "" : ".") + std::to_string(n->subid);
        std::printf("%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n", oid.c_str(),
                    or_dash(n->label).c_str(), or_dash(modules_of(n)).c_str(), n->type, n->access,
                    n->status, or_dash(enums_of(n->enums)).c_str(),
                    or_dash(ranges_of(n->ranges)).c_str(), or_dash(indexes_of(n->indexes)).c_str(),
                    or_dash(n->augments).c_str(), or_dash(n->hint).c_str(),
                    or_dash(n->units).c_str());
        dump(n->child_list, oid);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::vector<const char *> files;
    std::vector<const char *> modules;
    int level = 0;
    int opt;
    while ((opt = getopt(argc, argv, "w:f:m:")) != -1) {
        switch (opt) {
        case 'w':
            level = std::atoi(optarg);
            break;
        case 'f':
            files.push_back(optarg);
            break;
        case 'm':
            modules.push_back(optarg);
            break;
        default:
            std::fprintf(stderr, "usage: %s [-w LEVEL] [-f FILE]... [-m MODULE]... DIRECTORY...\n",
                         argv[0]);
            return 2;
        }
    }
    // The index files of the scan go to a directory of our own.
    char persist[] = "/tmp/mib-tree-dump.XXXXXX";
    const bool made_persist = !getenv("SNMP_PERSISTENT_DIR") && mkdtemp(persist);
    if (made_persist)
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, persist);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_WARNINGS, level);
    for (int i = optind; i < argc; ++i)
        if (add_mibdir(argv[i]) < 0)
            std::fprintf(stderr, "cannot scan %s\n", argv[i]);
    for (const char *f : files)
        read_mib(f);
    for (const char *m : modules)
        read_module(m);
    if (modules.empty())
        read_all_mibs();
    dump(tree_head, "");
    if (tree_head && tree_head->parse_error_text)
        std::fprintf(stderr, "%s\n", tree_head->parse_error_text);
    shutdown_mib();
    if (made_persist) {
        std::error_code ignored;
        std::filesystem::remove_all(persist, ignored);
    }
    return 0;
}
