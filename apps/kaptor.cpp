// kaptor: one conceptual table of an agent as rows and columns, its
// columns taken from the loaded MIB modules.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {
    "kaptor",
    " TABLE-OID\n\n",
    {"\t\t\t  b:       brief field names\n", "\t\t\t  B:       do not use GETBULK requests\n",
     "\t\t\t  c<NUM>:  print table in columns of <NUM> chars width\n",
     "\t\t\t  f<STR>:  print table delimitied with <STR>\n",
     "\t\t\t  h:       print only the column headers\n",
     "\t\t\t  H:       print no column headers\n", "\t\t\t  i:       print index values\n",
     "\t\t\t  l:       left justify output\n",
     "\t\t\t  r<NUM>:  for GETBULK: set max-repeaters to <NUM>\n",
     "\t\t\t           for GETNEXT: retrieve <NUM> entries at a time\n",
     "\t\t\t  w<NUM>:  print table in parts of <NUM> chars width\n"},
};

// Settings of the -C letters.
bool brief = false;
bool use_getbulk = true;
int column_width = 0; // -Cc
const char *separator = nullptr;
bool headers_only = false;
bool no_headers = false;
bool show_index = false;
bool left_justify = false;
int max_repeaters = 10;
int max_width = 0; // -Cw
bool diagnostics = false;

// A batch holds at most this many rows: an agent that answers an endless
// table cannot make the tool keep an endless store.
constexpr size_t max_batch_rows = 100000;
// Nor can values of the largest size fill the memory: a batch keeps at
// most this many octets of value texts.
constexpr size_t max_batch_octets = 64u << 20;

[[noreturn]] void bad_c_value(char letter, const char *word) {
    print_usage(tool);
    if (word)
        std::fprintf(stderr, "Bad -C%c option: %s\n", letter, word);
    else
        std::fprintf(stderr, "Bad -C%c option: no argument given\n", letter);
    std::exit(exit_failure);
}

void c_option(int argc, char *const *argv, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        const char c = *p;
        const char *word = nullptr;
        if (std::strchr("cfrw", c)) {
            if (varlune_optind >= argc)
                bad_c_value(c, nullptr);
            word = argv[varlune_optind++];
        }
        switch (c) {
        case 'b':
            brief = true;
            break;
        case 'B':
            use_getbulk = false;
            break;
        case 'c':
            column_width = std::atoi(word);
            if (column_width <= 2)
                bad_c_value(c, word);
            break;
        case 'f':
            separator = word;
            break;
        case 'h':
            headers_only = true;
            break;
        case 'H':
            no_headers = true;
            break;
        case 'i':
            show_index = true;
            break;
        case 'l':
            left_justify = true;
            break;
        case 'r':
            max_repeaters = std::atoi(word);
            if (max_repeaters <= 0)
                bad_c_value(c, word);
            break;
        case 'w':
            max_width = std::atoi(word);
            if (max_width <= 0)
                bad_c_value(c, word);
            break;
        default:
            std::fprintf(stderr, "Bad option after -C: %c\n", c);
            usage_exit(tool);
        }
    }
}

struct table_column {
    std::string label;
    int width = 0;
    oid subid = 0;
};

std::vector<table_column> columns;
oid_name entry; // the table's entry OID
std::string table_name;
int index_width = 6;
bool extra_columns = false;
bool first_batch = true;

struct row {
    std::string index;
    std::vector<std::string> cells;
    std::vector<bool> present;
};

struct batch {
    std::vector<row> rows;
    size_t octets = 0;

    bool full() const { return rows.size() >= max_batch_rows || octets >= max_batch_octets; }
    std::unordered_map<std::string, size_t> by_index;

    row &add(const std::string &index) {
        rows.push_back({index, std::vector<std::string>(columns.size()),
                        std::vector<bool>(columns.size(), false)});
        if (!index.empty())
            by_index.emplace(index, rows.size() - 1);
        if (static_cast<int>(index.size()) > index_width)
            index_width = static_cast<int>(index.size());
        return rows.back();
    }
};

std::string oid_text(const oid *name, size_t len) {
    char buf[4096];
    const int n = snprint_objid(buf, sizeof buf, name, len);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string value_text(const varlune_varbind &v) {
    u_char *buf = nullptr;
    size_t buf_len = 0, out_len = 0;
    sprint_realloc_value(&buf, &buf_len, &out_len, 1, v.name, v.name_length, &v);
    std::string text = buf ? std::string(reinterpret_cast<char *>(buf), out_len) : std::string();
    varlune_free(buf);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The index part of a printed name, by the OID output format; false when
// it cannot be found.
bool index_of(const std::string &printed, std::string *index) {
    if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_EXTENDED_INDEX)) {
        const size_t bracket = printed.find('[');
        if (bracket == std::string::npos)
            return false;
        *index = printed.substr(bracket);
        return true;
    }
    size_t at = 0;
    switch (varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT)) {
    case 0:
    case VARLUNE_OID_OUTPUT_MODULE:
        at = printed.find(':');
        if (at == std::string::npos)
            return false;
        break;
    case VARLUNE_OID_OUTPUT_SUFFIX:
        break;
    case VARLUNE_OID_OUTPUT_FULL:
    case VARLUNE_OID_OUTPUT_NUMERIC:
    case VARLUNE_OID_OUTPUT_UCD:
        at = table_name.size() + 1;
        if (at > printed.size())
            return false;
        at = printed.find('.', at);
        if (at == std::string::npos)
            return false;
        ++at;
        break;
    default:
        std::fprintf(stderr, "Unrecognized -O option: %d\n",
                     varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT));
        std::exit(exit_failure);
    }
    at = printed.find('.', at);
    if (at == std::string::npos)
        return false;
    *index = printed.substr(at + 1);
    return true;
}

// The node of exactly this OID, or null.
mib_tree_node *exact_node(const oid_name &name) {
    mib_tree_node *node = get_tree(name.ids, name.len, get_tree_head());
    size_t depth = 0;
    for (mib_tree_node *n = node; n; n = n->parent)
        ++depth;
    return node && depth == name.len && node->subid == name.ids[name.len - 1] ? node : nullptr;
}

void collect_columns(oid_name table) {
    mib_tree_node *node = exact_node(table);
    mib_tree_node *candidates = nullptr;
    bool numbered = false;
    if (node && node->child_list && table.len < VARLUNE_MAX_OID_LEN) {
        table.ids[table.len++] = node->child_list->subid;
        candidates = node->child_list->child_list;
    } else if (node && table.len < VARLUNE_MAX_OID_LEN) {
        table.ids[table.len++] = 1;
    } else {
        numbered = !node;
    }
    table_name = oid_text(table.ids, table.len - 1);
    if (table_name.empty())
        table_name = "[TRUNCATED]";
    entry = table;

    std::vector<mib_tree_node *> nodes;
    for (mib_tree_node *n = candidates; n; n = n->next_peer)
        nodes.push_back(n);
    // Columns in ascending number, whatever order the tree keeps them in.
    std::sort(nodes.begin(), nodes.end(),
              [](const mib_tree_node *a, const mib_tree_node *b) { return a->subid < b->subid; });
    for (size_t i = 0;; ++i) {
        oid subid = 0;
        if (numbered) {
            subid = static_cast<oid>(i + 1);
        } else {
            if (i >= nodes.size())
                break;
            if (nodes[i]->type == MIB_TYPE_NOTIFTYPE)
                continue;
            subid = nodes[i]->subid;
        }
        if (entry.len >= VARLUNE_MAX_OID_LEN)
            break;
        oid_name column = entry;
        column.ids[column.len++] = subid;
        const std::string printed = oid_text(column.ids, column.len);
        size_t cut = printed.rfind('.');
        if (cut == std::string::npos)
            cut = printed.rfind(':');
        const std::string label = cut == std::string::npos ? printed : printed.substr(cut + 1);
        if (diagnostics)
            std::printf("%s %c\n", printed.c_str(), label.empty() ? ' ' : label[0]);
        if (label.empty() || (label[0] >= '0' && label[0] <= '9'))
            break;
        columns.push_back({label, static_cast<int>(label.size()), subid});
    }
    if (columns.empty()) {
        std::fprintf(stderr, "Was that a table? %s\n", table_name.c_str());
        std::exit(exit_failure);
    }
    if (brief && columns.size() > 1) {
        size_t common = columns[0].label.size();
        for (size_t i = 0; i + 1 < columns.size(); ++i) {
            const std::string &a = columns[i].label, &b = columns[i + 1].label;
            size_t n = 0;
            while (n < a.size() && n < b.size() && a[n] == b[n])
                ++n;
            if (n == a.size())
                n = a.size() - 1;
            common = std::min(common, n);
        }
        if (common > 0)
            for (table_column &c : columns) {
                c.label.erase(0, common);
                c.width -= static_cast<int>(common);
            }
    }
}

// ---- printing -------------------------------------------------------

// The text in a field: padded to width (left or right), cut to precision
// when that is not negative. The text is data, never a format.
void put_field(const std::string &text, int width, int precision) {
    std::string shown = precision >= 0 && text.size() > static_cast<size_t>(precision)
                            ? text.substr(0, precision)
                            : text;
    const size_t pad = width > static_cast<int>(shown.size()) ? width - shown.size() : 0;
    if (!left_justify)
        std::fputs(std::string(pad, ' ').c_str(), stdout);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (left_justify)
        std::fputs(std::string(pad, ' ').c_str(), stdout);
}

void put_cell(size_t column, const std::string &text, bool first_of_line) {
    if (column_width)
        put_field(text, column_width, column_width - 1);
    else if (!separator)
        put_field(text, columns[column].width + 1, -1);
    else {
        if (!(first_of_line && !show_index))
            std::fputs(separator, stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void put_index(const std::string &text) {
    if (column_width)
        std::printf("\nindex: %s\n", text.c_str());
    else if (separator)
        std::fwrite(text.data(), 1, text.size(), stdout);
    else
        put_field(text, index_width, -1);
}

// One line of a part: the cells of columns [from, to), wrapped under -Cc
// with -Cw.
template <typename Cell> void put_line(size_t from, size_t to, Cell cell) {
    int running = 0;
    for (size_t i = from; i < to; ++i) {
        if (column_width && max_width) {
            if (i > from && running + column_width > max_width) {
                std::fputs("\n", stdout);
                running = 0;
            }
            running += column_width;
        }
        put_cell(i, cell(i), i == 0);
    }
    std::fputs("\n", stdout);
}

void print_batch(const batch &b) {
    if (!no_headers && !headers_only && first_batch)
        std::printf("SNMP table: %s\n\n", table_name.c_str());
    const bool index_header = show_index && !no_headers && !column_width && first_batch;
    size_t start = 0;
    for (int part = 1; start < columns.size(); ++part) {
        size_t end = columns.size();
        if (max_width && !column_width) {
            int running = index_header ? index_width : 0;
            end = start;
            while (end < columns.size()) {
                running += columns[end].width + 1;
                if (end > start && running > max_width)
                    break;
                ++end;
            }
        }
        if (part > 1 && !no_headers)
            std::printf("\nSNMP table %s, part %d\n\n", table_name.c_str(), part);
        if (first_batch && !no_headers) {
            if (show_index && !column_width)
                put_index("index");
            put_line(start, end, [](size_t i) { return columns[i].label; });
        }
        for (const row &r : b.rows) {
            if (show_index)
                put_index(r.index);
            put_line(start, end, [&r](size_t i) { return r.present[i] ? r.cells[i] : "?"; });
        }
        start = end;
    }
    first_batch = false;
}

// ---- retrieval ------------------------------------------------------

struct run_state {
    varlune_session *ss;
    const varlune_session *templ;
    oid_name position;
    bool end_of_table = true;
    int status = exit_success;
};

void store(batch &b, row &r, size_t column, const varlune_varbind &v) {
    r.cells[column] = value_text(v);
    b.octets += r.cells[column].size();
    r.present[column] = true;
    if (static_cast<int>(r.cells[column].size()) > columns[column].width)
        columns[column].width = static_cast<int>(r.cells[column].size());
}

// The response to read, or null with the state's status set.
const varlune_pdu *answer_of(run_state &st, const exchange &answer, bool getbulk) {
    if (answer.status == STAT_TIMEOUT) {
        std::fprintf(stderr, "Timeout: No Response from %s\n",
                     st.ss->peername ? st.ss->peername : "");
        st.status = exit_failure;
        return nullptr;
    }
    if (answer.status != STAT_SUCCESS) {
        snmp_sess_perror(tool.name, st.ss);
        st.status = exit_failure;
        return nullptr;
    }
    const varlune_pdu &response = *answer.response;
    if (response.errstat == SNMP_ERR_NOERROR)
        return &response;
    if (response.errstat == SNMP_ERR_NOSUCHNAME) {
        std::fputs("End of MIB\n", stdout);
        st.end_of_table = true;
        return nullptr;
    }
    std::fprintf(stderr, "Error in packet.\nReason: %s\n", snmp_errstring(response.errstat));
    if (response.errindex != 0) {
        std::fputs(getbulk ? "The request for this object identifier failed: " : "Failed object: ",
                   stderr);
        if (const varlune_varbind *failed = varbind_at(response.variables, response.errindex))
            fprint_objid(stderr, failed->name, failed->name_length);
        std::fputs("\n", stderr);
    }
    st.status = exit_packet_error;
    return nullptr;
}

// Rows by GETNEXT until the batch is full or the table ends. False after a
// failure.
bool fetch_getnext(run_state &st, batch &b) {
    const size_t el = entry.len;
    st.end_of_table = true;
    while ((max_width && !column_width) || b.rows.size() < static_cast<size_t>(max_repeaters)) {
        if (b.full())
            return true;
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETNEXT));
        for (const table_column &c : columns) {
            oid_name asked = st.position;
            asked.ids[el] = c.subid;
            snmp_add_null_var(request.get(), asked.ids, asked.len);
        }
        exchange answer = send_request(st.ss, std::move(request));
        const varlune_pdu *response = answer_of(st, answer, false);
        if (!response)
            return st.status == exit_success;
        row *r = nullptr;
        size_t compare_len = el + 1;
        const oid_name before = st.position;
        size_t i = 0;
        for (const varlune_varbind *v = response->variables; v && i < columns.size();
             v = v->next, ++i) {
            st.position.ids[el] = columns[i].subid;
            const bool taken =
                v->type != SNMP_ENDOFMIBVIEW && v->name_length >= compare_len &&
                v->name[el] == columns[i].subid &&
                snmp_oid_compare(v->name, compare_len, st.position.ids, compare_len) == 0;
            if (!taken) {
                if (diagnostics) {
                    fprint_variable(stderr, v->name, v->name_length, v);
                    std::fputs(" => ignored\n", stderr);
                }
                continue;
            }
            if (!r) {
                // The row's index must lie past the one before: an agent
                // that leads the walk back ends the table.
                if (snmp_oid_compare(v->name + el + 1, v->name_length - el - 1, before.ids + el + 1,
                                     before.len - el - 1) <= 0)
                    break;
                std::string index;
                if (diagnostics || show_index) {
                    const std::string printed = oid_text(v->name, v->name_length);
                    if (!index_of(printed, &index))
                        index = printed;
                    if (diagnostics)
                        std::printf("Name: %s Index: %s\n", printed.c_str(), index.c_str());
                }
                r = &b.add(show_index ? index : std::string());
                st.position.assign(v->name, v->name_length);
                compare_len = v->name_length;
            }
            if (diagnostics)
                std::printf("%s => taken\n", oid_text(v->name, v->name_length).c_str());
            store(b, *r, i, *v);
        }
        if (!r) {
            if (diagnostics)
                std::printf("End of table: %s\n", "[NIL]");
            st.end_of_table = true;
            return true;
        }
        st.end_of_table = false;
    }
    return true;
}

// Every row by GETBULK, in one batch.
bool fetch_getbulk(run_state &st, batch &b) {
    const size_t el = entry.len;
    for (;;) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETBULK));
        request->errstat = 0;
        request->errindex = max_repeaters;
        snmp_add_null_var(request.get(), st.position.ids, st.position.len);
        exchange answer = send_request(st.ss, std::move(request));
        const varlune_pdu *response = answer_of(st, answer, true);
        if (!response)
            return st.status == exit_success;
        const varlune_varbind *last = nullptr;
        for (const varlune_varbind *v = response->variables; v; v = v->next) {
            const std::string printed = oid_text(v->name, v->name_length);
            if (v->type == SNMP_ENDOFMIBVIEW || v->name_length <= el ||
                snmp_oid_compare(v->name, el, entry.ids, el) != 0) {
                if (diagnostics)
                    std::printf("%s => end of table\n",
                                printed.empty() ? "[NIL]" : printed.c_str());
                return true;
            }
            if (diagnostics)
                std::printf("%s => taken\n", printed.c_str());
            last = v;
            size_t column = 0;
            while (column < columns.size() && columns[column].subid != v->name[el])
                ++column;
            if (column == columns.size()) {
                extra_columns = true;
                continue;
            }
            if (b.octets >= max_batch_octets)
                return true;
            std::string index;
            if (!index_of(printed, &index))
                return true;
            auto found = b.by_index.find(index);
            row *r = nullptr;
            if (found != b.by_index.end()) {
                r = &b.rows[found->second];
            } else {
                if (b.full())
                    return true;
                r = &b.add(index);
            }
            store(b, *r, column, *v);
        }
        // An empty answer, or one that leads back, would be asked for
        // again and again.
        if (!last ||
            snmp_oid_compare(last->name, last->name_length, st.position.ids, st.position.len) <= 0)
            return true;
        st.position.assign(last->name, last->name_length);
    }
}

} // namespace

int main(int argc, char **argv) {
    varlune_set_line_buffering(stdout);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 1);
    varlune_session templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    if (argc - arg != 1) {
        std::fputs("Must have exactly one table name\n", stderr);
        usage_exit(tool);
    }
    oid_name table;
    if (!table.parse(argv[arg])) {
        snmp_perror(argv[arg]);
        return exit_failure;
    }
    diagnostics = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET) > 0;
    collect_columns(table);

    winsock_startup();
    session_ptr ss = open_session(tool.name, &templ);
    if (!ss) {
        winsock_cleanup();
        return exit_failure;
    }
    if (templ.version == SNMP_VERSION_1)
        use_getbulk = false;
    run_state st{ss.get(), &templ, entry};
    st.position.ids[st.position.len++] = 0;
    size_t total = 0;
    do {
        batch b;
        if (!headers_only) {
            const bool ok = use_getbulk ? fetch_getbulk(st, b) : fetch_getnext(st, b);
            if (!ok) {
                ss.reset();
                winsock_cleanup();
                return st.status;
            }
            if (use_getbulk)
                st.end_of_table = true;
        }
        if (!b.rows.empty() || headers_only)
            print_batch(b);
        total += b.rows.size();
        if (b.full()) {
            std::fprintf(stderr, "%s: more than %zu rows or %zu octets, the rest left out\n",
                         table_name.c_str(), max_batch_rows, max_batch_octets);
            break;
        }
    } while (!st.end_of_table);
    ss.reset();
    winsock_cleanup();
    if (total == 0)
        std::printf("%s: No entries\n", table_name.c_str());
    if (extra_columns)
        std::printf("%s: WARNING: More columns on agent than in MIB\n", table_name.c_str());
    return st.status;
}
