// hobrin: the storage areas of an agent (host resources storage table, or
// the disk table) as a disk-free listing.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const char *const tool_name = "hobrin";

bool disk_table_only = false;
// 0: sizes in kilobytes; 1024 or 1000: human-readable with that base.
unsigned human_base = 0;

// Longest description kept, in octets.
constexpr size_t max_description = 2559;
// An agent that answers an endless index column cannot make the walk keep
// an endless list.
constexpr size_t max_entries = 100000;

void usage() {
    std::fputs("Usage: hobrin [-Cu] ", stderr);
    snmp_parse_args_usage(stderr);
    std::fputs("\n\n", stderr);
    snmp_parse_args_descriptions(stderr);
    std::fputs("\nhobrin options:\n", stderr);
    std::fputs("\t-Cu\tUse QEL-SNMP dskTable to do the calculations.\n", stderr);
    std::fputs("\t\t[Normally the HOST-RESOURCES-MIB is consulted first.]\n", stderr);
    std::fputs("\t-Ch\tPrint using human readable format (MiB, GiB, TiB)\n", stderr);
    std::fputs("\t-CH\tPrint using human readable SI format (MB, GB, TB)\n", stderr);
}

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        switch (*p) {
        case 'u':
            disk_table_only = true;
            break;
        case 'h':
            human_base = 1024;
            break;
        case 'H':
            human_base = 1000;
            break;
        default:
            unknown_c_flag(*p);
        }
    }
}

// The kilobytes of a row in at most 9 characters.
std::string human(uint64_t kb) {
    const double b = human_base;
    const char *infix = human_base == 1024 ? "i" : "";
    const double v = static_cast<double>(kb);
    char text[64];
    if (v < b)
        std::snprintf(text, sizeof text, "%4.2fkB", static_cast<double>(static_cast<float>(kb)));
    else if (v < b * b)
        std::snprintf(text, sizeof text, "%4.2fM%sB",
                      static_cast<double>(static_cast<float>(kb) / static_cast<float>(b)), infix);
    else if (v < b * b * b)
        std::snprintf(text, sizeof text, "%4.2fG%sB",
                      static_cast<double>(static_cast<float>(kb) / static_cast<float>(b * b)),
                      infix);
    else if (v < b * b * b * b)
        std::snprintf(text, sizeof text, "%4.2fT%sB",
                      static_cast<double>(static_cast<float>(kb) / static_cast<float>(b * b * b)),
                      infix);
    else
        std::snprintf(
            text, sizeof text, "%4.2fP%sB",
            static_cast<double>(static_cast<float>(kb) / static_cast<float>(b * b * b * b)), infix);
    text[9] = '\0';
    return text;
}

void print_header() {
    if (human_base)
        std::printf("%-18s %10s %10s %10s %5s\n", "Description", "Size", "Used", "Available",
                    "Used%");
    else
        std::printf("%-18s %15s %15s %15s %5s\n", "Description", "Size (kB)", "Used", "Available",
                    "Used%");
}

// Sizes in kilobytes. A used count above the size leaves nothing
// available rather than wrapping round.
void print_row(const std::string &description, uint64_t size, uint64_t used, uint64_t percent) {
    const uint64_t available = used < size ? size - used : 0;
    if (human_base)
        std::printf("%-18s %10s %10s %10s %4" PRIu64 "%%\n", description.c_str(),
                    human(size).c_str(), human(used).c_str(), human(available).c_str(), percent);
    else
        std::printf("%-18s %15" PRIu64 " %15" PRIu64 " %15" PRIu64 " %4" PRIu64 "%%\n",
                    description.c_str(), size, used, available, percent);
}

bool resolve(const char *name, oid_name *into) {
    if (into->parse(name))
        return true;
    snmp_perror(name);
    std::fprintf(stderr, "couldn't find mib node %s, giving up\n", name);
    return false;
}

// The outcome of one exchange: the response to read, or the exit status.
const varlune_pdu *answer_of(const exchange &answer, varlune_session *ss, int *status) {
    if (answer.status != STAT_SUCCESS) {
        snmp_sess_perror(tool_name, ss);
        *status = exit_failure;
        return nullptr;
    }
    if (answer.response->errstat != SNMP_ERR_NOERROR) {
        std::fprintf(stderr, "hobrin: Error in packet: %s\n",
                     snmp_errstring(answer.response->errstat));
        *status = exit_failure;
        return nullptr;
    }
    return answer.response.get();
}

// The index suffixes of the column's rows. The walk ends where the column
// does, and where the agent leads it back (an OID not above the one
// asked for).
bool walk_index(varlune_session *ss, const oid_name &column, std::vector<std::vector<oid>> *rows,
                int *status) {
    oid_name asked = column;
    for (;;) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETNEXT));
        snmp_add_null_var(request.get(), asked.ids, asked.len);
        exchange answer = send_request(ss, std::move(request));
        const varlune_pdu *response = answer_of(answer, ss, status);
        if (!response)
            return false;
        const varlune_varbind *v = response->variables;
        if (!v || is_exception(*v) || v->name_length <= column.len ||
            snmp_oid_compare(column.ids, column.len, v->name, column.len) != 0 ||
            snmp_oid_compare(v->name, v->name_length, asked.ids, asked.len) <= 0)
            return true;
        if (rows->size() >= max_entries) {
            std::fprintf(stderr, "hobrin: more than %zu entries, the rest left out\n", max_entries);
            return true;
        }
        rows->emplace_back(v->name + column.len, v->name + v->name_length);
        asked.assign(v->name, v->name_length);
    }
}

struct row_values {
    std::string description;
    uint64_t numbers[3] = {0, 0, 0};
    bool absent = false;
};

// One GET of the columns at a row's index; the values are taken by their
// names, so that an answer in another order cannot mix them up.
bool get_row(varlune_session *ss, const std::vector<oid_name> &columns,
             const std::vector<oid> &index, row_values *row, int *status) {
    pdu_ptr request(snmp_pdu_create(SNMP_MSG_GET));
    std::vector<oid_name> names(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        oid_name &n = names[i];
        n = columns[i];
        const size_t room = VARLUNE_MAX_OID_LEN - n.len;
        const size_t count = index.size() < room ? index.size() : room;
        std::memcpy(n.ids + n.len, index.data(), count * sizeof(oid));
        n.len += count;
        snmp_add_null_var(request.get(), n.ids, n.len);
    }
    exchange answer = send_request(ss, std::move(request));
    const varlune_pdu *response = answer_of(answer, ss, status);
    if (!response)
        return false;
    for (const varlune_varbind *v = response->variables; v; v = v->next) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (snmp_oid_compare(v->name, v->name_length, names[i].ids, names[i].len) != 0)
                continue;
            if (v->type == SNMP_NOSUCHINSTANCE)
                row->absent = true;
            else if (i == 0 && v->type == ASN_OCTET_STR && v->val.string)
                row->description.assign(reinterpret_cast<const char *>(v->val.string),
                                        v->val_len < max_description ? v->val_len
                                                                     : max_description);
            else if (i > 0 && v->val.integer && v->val_len >= sizeof(uint32_t) &&
                     v->type != ASN_OCTET_STR && !is_exception(*v))
                row->numbers[i - 1] = static_cast<uint32_t>(*v->val.integer);
        }
    }
    return true;
}

uint64_t kilobytes(uint64_t count, uint64_t units) {
    return units == 0 ? count : count * units / 1024;
}

uint64_t percent_of(uint64_t used, uint64_t size) {
    return size == 0 ? used : used * 100 / size;
}

// The rows of one table; false (with *status) when the agent failed.
bool report_table(varlune_session *ss, const char *const names[], size_t name_count,
                  bool with_units, int *found, int *status) {
    std::vector<oid_name> columns(name_count);
    for (size_t i = 0; i < name_count; ++i)
        if (!resolve(names[i], &columns[i])) {
            *status = exit_failure;
            return false;
        }
    std::vector<std::vector<oid>> rows;
    if (!walk_index(ss, columns[0], &rows, status))
        return false;
    // The index column is not asked for again.
    const std::vector<oid_name> values(columns.begin() + 1, columns.end());
    for (const std::vector<oid> &index : rows) {
        ++*found;
        row_values row;
        if (!get_row(ss, values, index, &row, status))
            return false;
        if (row.absent)
            continue;
        if (with_units) {
            const uint64_t units = row.numbers[0], size = row.numbers[1], used = row.numbers[2];
            print_row(row.description, kilobytes(size, units), kilobytes(used, units),
                      percent_of(used, size));
        } else {
            const uint64_t size = row.numbers[0], used = row.numbers[1];
            print_row(row.description, size, used, percent_of(used, size));
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    static const tool_text tool = {tool_name, "", {}, nullptr, false, usage};
    varlune_session templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    if (arg < argc) {
        std::fprintf(stderr, "hobrin: extra argument: %s\n", argv[arg]);
        return exit_failure;
    }

    winsock_startup();
    int status = exit_success;
    int found = 0;
    session_ptr ss = open_session(tool_name, &templ);
    if (!ss) {
        winsock_cleanup();
        return exit_failure;
    }
    print_header();
    static const char *const host_resources[] = {
        "HOST-RESOURCES-MIB:hrStorageIndex", "HOST-RESOURCES-MIB:hrStorageDescr",
        "HOST-RESOURCES-MIB:hrStorageAllocationUnits", "HOST-RESOURCES-MIB:hrStorageSize",
        "HOST-RESOURCES-MIB:hrStorageUsed"};
    static const char *const disk_table[] = {"QEL-SNMP-MIB:dskIndex", "QEL-SNMP-MIB:dskPath",
                                             "QEL-SNMP-MIB:dskTotal", "QEL-SNMP-MIB:dskUsed"};
    bool ok = true;
    if (!disk_table_only)
        ok = report_table(ss.get(), host_resources, 5, true, &found, &status);
    if (ok && found == 0)
        ok = report_table(ss.get(), disk_table, 4, false, &found, &status);
    ss.reset();
    winsock_cleanup();
    if (!ok)
        return status;
    if (found == 0) {
        std::fputs("Failed to locate any partitions.\n", stderr);
        return exit_failure;
    }
    return exit_success;
}
