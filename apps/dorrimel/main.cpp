// dorrimel: the command line, the protocol tables, the dispatch to the
// displays, the protocol names file and what the displays share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "dorrimel.h"
#include "names.h"
#include "request_tool.h"

namespace dorrimel {

settings opt;
varlune_session *session = nullptr;
const char *program = "dorrimel";

namespace {

void usage() {
    std::fprintf(stderr, "usage: %s [snmp_opts] [-Canv] [-Cf address_family]\n", program);
    std::fprintf(stderr, "       %s [snmp_opts] [-Cibodnv] [-CI interface] [-Cw wait]\n", program);
    std::fprintf(stderr, "       %s [snmp_opts] [-Cs[s]] [-Cp protocol]\n", program);
    std::fprintf(stderr, "       %s [snmp_opts] [-Crnv] [-Cf address_family]\n", program);
}

[[noreturn]] void usage_exit() {
    usage();
    std::exit(1);
}

const vl_tool::tool_text tool{"dorrimel", "", {}, nullptr, false, usage};

using printer = void (*)(const char *);

struct protocol_row {
    int wanted;
    printer connections;
    printer statistics;
    const char *name;
};

const protocol_row ipv4_rows[] = {
    {1, tcp4, tcp_stats, "tcp"},      {1, udp4, udp_stats, "udp"},    {1, nullptr, ip_stats, "ip"},
    {1, nullptr, icmp_stats, "icmp"}, {0, nullptr, nullptr, nullptr},
};

const protocol_row ipv6_rows[] = {
    {1, tcp6, nullptr, "tcp6"},     {1, udp6, nullptr, "udp6"},
    {1, nullptr, ip6_stats, "ip6"}, {1, nullptr, icmp6_stats, "icmp6"},
    {0, nullptr, nullptr, nullptr},
};

const protocol_row any_rows[] = {
    {1, tcp_any, tcp_stats, "tcp"},          {1, udp_any, udp_stats, "udp"},
    {1, nullptr, ip_system_stats, "ip"},     {1, nullptr, ip_system_stats, "ip6"},
    {1, nullptr, icmp_system_stats, "icmp"}, {1, nullptr, icmp_system_stats, "icmp6"},
    {0, nullptr, nullptr, nullptr},
};

const protocol_row *find_row(const protocol_row *table, const char *name) {
    for (; table->name; ++table)
        if (std::strcmp(table->name, name) == 0)
            return table;
    return nullptr;
}

// -Cp: by name in the IPv4 and then the IPv6 table, else by an alias of
// the protocol names file.
bool select_protocol(const char *word) {
    const protocol_row *row = find_row(ipv4_rows, word);
    if (!row)
        row = find_row(ipv6_rows, word);
    if (!row) {
        protocols_reset();
        protocol_entry_db entry;
        while (!row && protocols_next(&entry)) {
            for (const auto &alias : entry.aliases) {
                if (alias == word) {
                    row = find_row(ipv4_rows, entry.name.c_str());
                    if (!row)
                        row = find_row(ipv6_rows, entry.name.c_str());
                    break;
                }
            }
        }
        protocols_close();
    }
    if (!row)
        return false;
    opt.protocol = row->name;
    opt.have_protocol = true;
    return true;
}

// The argument of a letter that ends the -C text: its rest, or the next
// word of the command line.
const char *letter_argument(const char *rest, int argc, char *const *argv) {
    if (*rest)
        return rest;
    if (varlune_optind < argc)
        return argv[varlune_optind++];
    usage_exit();
}

void c_option(int argc, char *const *argv, int letter) {
    switch (letter) {
    case 'i':
        opt.interface_mode = true;
        return;
    case 'R':
        opt.routes = true;
        return;
    case 's':
        ++opt.statistics;
        return;
    case 'C':
        break;
    default:
        return;
    }
    for (const char *p = varlune_optarg; *p; ++p) {
        switch (*p) {
        case 'a':
            opt.show_all = true;
            break;
        case 'b':
            opt.bytes = true;
            break;
        case 'd':
            opt.drops = true;
            break;
        case 'f': {
            const char *word = letter_argument(p + 1, argc, argv);
            if (std::strcmp(word, "inet") == 0)
                opt.family = family_inet;
            else if (std::strcmp(word, "inet6") == 0)
                opt.family = family_inet6;
            else {
                std::fprintf(stderr, "%s: %s: unknown address family\n", program, word);
                std::exit(1);
            }
            return;
        }
        case 'g':
        case 'm':
        case 'S':
            break;
        case 'I':
            opt.interface_mode = true;
            opt.interface_name = letter_argument(p + 1, argc, argv);
            opt.have_interface_name = true;
            return;
        case 'i':
            opt.interface_mode = true;
            break;
        case 'L':
            opt.legacy = true;
            break;
        case 'n':
            opt.numeric = true;
            break;
        case 'o':
            opt.octets_only = true;
            break;
        case 'p': {
            const char *word = letter_argument(p + 1, argc, argv);
            if (!select_protocol(word)) {
                std::fprintf(stderr, "%s: %s: unknown protocol\n", program, word);
                std::exit(1);
            }
            return;
        }
        case 'R': {
            if (varlune_optind >= argc) {
                usage();
                std::fputs("Bad -CR option: no argument given\n", stderr);
                std::exit(1);
            }
            const char *word = argv[varlune_optind++];
            const int n = std::atoi(word);
            if (n <= 0) {
                usage();
                std::fprintf(stderr, "Bad -CR option: %s\n", word);
                std::exit(1);
            }
            opt.max_repetitions = n;
            break;
        }
        case 'r':
            opt.routes = true;
            break;
        case 's':
            ++opt.statistics;
            break;
        case 'v':
            opt.verbose = true;
            break;
        case 'w': {
            const char *word = letter_argument(p + 1, argc, argv);
            opt.interval = std::atoi(word);
            opt.interface_mode = true;
            return;
        }
        default:
            usage_exit();
        }
    }
}

void show_row(const protocol_row &row, const char *name) {
    if (!row.wanted)
        return;
    const printer p = opt.statistics > 0 ? row.statistics : row.connections;
    if (p)
        p(name);
}

void dispatch_protocols() {
    if (opt.legacy) {
        if (opt.family == family_any) {
            protocols_reset();
            protocol_entry_db entry;
            while (protocols_next(&entry)) {
                for (const protocol_row *row = ipv4_rows; row->name; ++row)
                    if (entry.name == row->name)
                        show_row(*row, row->name);
            }
            protocols_close();
            return;
        }
        if (opt.family == family_inet)
            for (const protocol_row *row = ipv4_rows; row->name; ++row)
                show_row(*row, row->name);
        for (const protocol_row *row = ipv6_rows; row->name; ++row)
            show_row(*row, row->name);
        return;
    }
    const char *selected = opt.have_protocol ? opt.protocol.c_str() : nullptr;
    for (const protocol_row *row = any_rows; row->name; ++row)
        if (!selected || std::strcmp(row->name, selected) == 0)
            show_row(*row, selected);
}

} // namespace

// ---- The protocol names file ---------------------------------------------

namespace {
std::FILE *protocol_file = nullptr;
} // namespace

std::string protocol_file_path() {
    if (const char *root = std::getenv("SYSTEMROOT"))
        return std::string(root) + "/SYSTEM32/DRIVERS/ETC/protocol";
    return "/etc/protocols";
}

void protocols_reset() {
    protocols_close();
}

void protocols_close() {
    if (protocol_file)
        std::fclose(protocol_file);
    protocol_file = nullptr;
}

bool protocols_next(protocol_entry_db *entry) {
    if (!protocol_file) {
        protocol_file = std::fopen(protocol_file_path().c_str(), "r");
        if (!protocol_file)
            return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, protocol_file)) {
        const size_t len = std::strlen(line);
        // The rest of a line longer than the buffer is no line of its own.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int c;
            while ((c = std::fgetc(protocol_file)) != EOF && c != '\n') {
            }
        }
        if (line[0] == '#')
            continue;
        const char *blanks = " \t\r\n";
        char *save = nullptr;
        char *name = varlune_strtok_r(line, blanks, &save);
        if (!name)
            continue;
        char *number = varlune_strtok_r(nullptr, blanks, &save);
        if (!number)
            continue;
        entry->name = name;
        entry->number = std::atoi(number);
        entry->aliases.clear();
        while (char *alias = varlune_strtok_r(nullptr, blanks, &save)) {
            if (alias[0] == '#' || entry->aliases.size() == max_protocol_aliases)
                break;
            entry->aliases.emplace_back(alias);
        }
        return true;
    }
    return false;
}

// ---- Walks -----------------------------------------------------------------

bool is_exception(const varlune_varbind *v) {
    return v->type == SNMP_NOSUCHOBJECT || v->type == SNMP_NOSUCHINSTANCE ||
           v->type == SNMP_ENDOFMIBVIEW;
}

bool has_prefix(const oid *name, size_t len, const std::vector<oid> &prefix) {
    return len > prefix.size() && std::equal(prefix.begin(), prefix.end(), name);
}

std::vector<oid> index_of(const varlune_varbind *v, size_t column_len) {
    if (v->name_length <= column_len)
        return {};
    return std::vector<oid>(v->name + column_len, v->name + v->name_length);
}

uint32_t as_unsigned(const varlune_varbind *v) {
    if (!v->val.integer || v->val_len < sizeof(uint32_t))
        return 0;
    return *v->val.uinteger;
}

namespace {
struct list_freer {
    varlune_varbind *list = nullptr;
    ~list_freer() { snmp_free_varbind(list); }
};
} // namespace

int walk_columns(const std::vector<std::vector<oid>> &columns, const row_handler &row,
                 const std::vector<oid> &within) {
    list_freer l;
    for (const auto &c : columns)
        if (!snmp_varlist_add_variable(&l.list, c.data(), c.size(), ASN_NULL, nullptr, 0))
            return 0;
    if (!l.list)
        return 0;
    const std::vector<oid> &bound = within.empty() ? columns.front() : within;
    std::vector<oid> last(columns.front());
    int rows = 0;
    while (rows < max_walk_rows) {
        if (varlune_query_getnext(l.list, session) != 0)
            break;
        varlune_varbind *first = l.list;
        if (!first || is_exception(first) || !has_prefix(first->name, first->name_length, bound))
            break;
        // An agent that leads the walk back, or keeps it in place, ends it.
        if (snmp_oid_compare(first->name, first->name_length, last.data(), last.size()) <= 0)
            break;
        last.assign(first->name, first->name + first->name_length);
        ++rows;
        row(l.list);
        // Every column goes on from the first binding's row: a column with
        // a hole at this row would otherwise skip over the next row's value.
        if (count_varbinds(l.list) != static_cast<int>(columns.size()) ||
            first->name_length <= columns.front().size())
            continue;
        const std::vector<oid> index(first->name + columns.front().size(),
                                     first->name + first->name_length);
        size_t i = 0;
        for (varlune_varbind *v = l.list; v; v = v->next, ++i) {
            std::vector<oid> name(columns[i]);
            name.insert(name.end(), index.begin(), index.end());
            if (name.size() > VARLUNE_MAX_OID_LEN ||
                snmp_set_var_objid(v, name.data(), name.size()) != 0 ||
                snmp_set_var_typed_value(v, ASN_NULL, nullptr, 0) != 0)
                return rows;
        }
    }
    return rows;
}

bool walk_column(const std::vector<oid> &column, std::vector<walked> *rows) {
    bool any = false;
    bool failed_first = true;
    list_freer l;
    if (!snmp_varlist_add_variable(&l.list, column.data(), column.size(), ASN_NULL, nullptr, 0))
        return false;
    std::vector<oid> last(column);
    int count = 0;
    while (count < max_walk_rows) {
        if (varlune_query_getnext(l.list, session) != 0)
            break;
        varlune_varbind *v = l.list;
        if (!v || is_exception(v) || !has_prefix(v->name, v->name_length, column))
            break;
        if (snmp_oid_compare(v->name, v->name_length, last.data(), last.size()) <= 0)
            break;
        failed_first = false;
        last.assign(v->name, v->name + v->name_length);
        walked w;
        w.index = index_of(v, column.size());
        w.type = v->type;
        w.integer = 0;
        if (v->type == ASN_OCTET_STR || v->type == ASN_IPADDRESS || v->type == ASN_OPAQUE) {
            if (v->val.string)
                w.octets.assign(reinterpret_cast<const char *>(v->val.string), v->val_len);
        } else if (v->type == ASN_COUNTER64) {
            if (v->val.counter64)
                w.integer = static_cast<int64_t>(
                    (static_cast<uint64_t>(v->val.counter64->high) << 32) | v->val.counter64->low);
        } else if (v->type == ASN_INTEGER) {
            if (v->val.integer)
                w.integer = *v->val.integer;
        } else {
            w.integer = as_unsigned(v);
        }
        rows->push_back(std::move(w));
        ++count;
        any = true;
    }
    (void)failed_first;
    return any;
}

bool get_one(const std::vector<oid> &name, varlune_varbind **answer) {
    snmp_free_varbind(*answer);
    *answer = nullptr;
    if (!snmp_varlist_add_variable(answer, name.data(), name.size(), ASN_NULL, nullptr, 0))
        return false;
    if (varlune_query_get(*answer, session) != 0 || !*answer)
        return false;
    return !is_exception(*answer);
}

// ---- Names -----------------------------------------------------------------

std::string local_domain() {
    char host[256];
    if (!vl_names_local_host(host, sizeof host))
        return "";
    const char *dot = std::strchr(host, '.');
    return dot ? dot + 1 : "";
}

std::string host_name_of(const unsigned char *address, size_t length) {
    static const std::string domain = local_domain();
    struct hostent *h =
        varlune_gethostbyaddr(address, length, length == 4 ? VL_NAMES_INET : VL_NAMES_INET6);
    if (!h || !h->h_name)
        return "";
    std::string name = h->h_name;
    if (!domain.empty() && name.size() > domain.size() &&
        name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
        name[name.size() - domain.size() - 1] == '.')
        name.resize(name.size() - domain.size() - 1);
    return name;
}

int lowest_set_bit(uint32_t value) {
    static const int nibble[16] = {0, 1, 2, 1, 3, 1, 2, 1, 4, 1, 2, 1, 3, 1, 2, 1};
    if (value == 0)
        return 0;
    int base = 0;
    while ((value & 0xF) == 0) {
        value >>= 4;
        base += 4;
    }
    return base + nibble[value & 0xF];
}

std::string network_name(const unsigned char *a, uint32_t mask) {
    // Network names are always numeric: the network database is never read.
    const int prefix = mask == 0 ? 0 : 33 - lowest_set_bit(mask);
    char text[64];
    if (prefix > 24)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u/%d", a[0], a[1], a[2], a[3], prefix);
    else if (prefix > 16)
        std::snprintf(text, sizeof text, "%u.%u.%u/%d", a[0], a[1], a[2], prefix);
    else if (prefix > 8)
        std::snprintf(text, sizeof text, "%u.%u/%d", a[0], a[1], prefix);
    else
        std::snprintf(text, sizeof text, "%u/%d", a[0], prefix);
    return text;
}

const char *plural(uint64_t n) {
    return n == 1 ? "" : "s";
}

uint32_t class_network(uint32_t address) {
    if ((address & 0x80000000u) == 0)
        return address >> 24;
    if ((address & 0xC0000000u) == 0x80000000u)
        return address >> 16;
    return address >> 8;
}

} // namespace dorrimel

int main(int argc, char **argv) {
    using namespace dorrimel;
    if (const char *slash = std::strrchr(argv[0], '/'))
        program = slash + 1;
    else
        program = argv[0];
    vl_tool::session_template templ;
    vl_tool::parse_command_line(tool, argc, argv, &templ, "C:iRs", c_option);
    winsock_startup();
    vl_tool::session_ptr ss(snmp_open(&templ));
    if (!ss) {
        snmp_sess_perror("dorrimel", &templ);
        winsock_cleanup();
        return 1;
    }
    session = ss.get();
    if (opt.interface_mode)
        interface_display(opt.interval);
    else if (opt.routes)
        route_display();
    else
        show_protocols();
    (void)dispatch_protocols;
    session = nullptr;
    ss.reset();
    winsock_cleanup();
    return 0;
}

namespace dorrimel {
void show_protocols() {
    dispatch_protocols();
}
} // namespace dorrimel
