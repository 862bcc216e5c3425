// velmisk: rows of a remote agent's view-based access control tables
// (security name to group, access, view families) and of its extended
// access table of authorization-type views, created and deleted with one
// SET request per run.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

constexpr const char *program = "velmisk";
constexpr size_t kMaxMask = 34;
constexpr long create_and_go = 4, destroy = 6;

void own_usage() {
    std::fprintf(stderr, "Usage: velmisk ");
    snmp_parse_args_usage(stderr);
    std::fprintf(stderr, " COMMAND\n\n");
    snmp_parse_args_descriptions(stderr);
    for (const char *line :
         {"\nvelmisk commands:\n",
          "        createAccess     GROUPNAME [CONTEXTPREFIX] SECURITYMODEL SECURITYLEVEL "
          "CONTEXTMATCH READVIEWNAME WRITEVIEWNAME NOTIFYVIEWNAME\n",
          "        deleteAccess     GROUPNAME [CONTEXTPREFIX] SECURITYMODEL SECURITYLEVEL\n",
          "        createSec2Group  MODEL SECURITYNAME  GROUPNAME\n",
          "        deleteSec2Group  MODEL SECURITYNAME\n",
          "  [-Ce] createView       NAME SUBTREE [MASK]\n",
          "        deleteView       NAME SUBTREE\n",
          "        createAuth       GROUPNAME [CONTEXTPREFIX] SECURITYMODEL SECURITYLEVEL AUTHTYPE "
          "CONTEXTMATCH VIEWNAME\n",
          "        deleteAuth       GROUPNAME [CONTEXTPREFIX] SECURITYMODEL SECURITYLEVEL "
          "AUTHTYPE\n"})
        std::fputs(line, stderr);
}

const tool_text tool = {program, "", {}, nullptr, false, own_usage};

long view_type = 1; // included; excluded after -Ce

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        if (*p == 'e')
            view_type = 2;
        else
            unknown_c_flag(*p);
    }
}

// A column OID and the index after it, built up to the system-wide OID
// length; an index that would pass it is refused before anything is sent.
struct row_oid {
    std::vector<oid> ids;

    row_oid &number(oid n) {
        ids.push_back(n);
        return *this;
    }
    row_oid &text(const std::string &s) {
        ids.push_back(static_cast<oid>(s.size()));
        for (unsigned char c : s)
            ids.push_back(c);
        return *this;
    }
    row_oid &subtree(const oid *name, size_t len) {
        ids.push_back(static_cast<oid>(len));
        ids.insert(ids.end(), name, name + len);
        return *this;
    }
    row_oid with_column(oid column) const {
        row_oid r = *this;
        r.ids[column_at] = column;
        return r;
    }
    size_t column_at = 0;
};

// The bindings of the request, in order.
struct binding {
    row_oid name;
    bool is_text;
    long number;
    std::string octets;
};

// The leading decimal number of a text; false when there is none (or it
// cannot be a sub-identifier).
bool leading_number(const char *text, long *value) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < 0 || v > INT_MAX)
        return false;
    *value = v;
    return true;
}

long number_or_refuse(const char *text, const char *message) {
    long v = 0;
    if (!leading_number(text, &v)) {
        std::printf("%s", message);
        std::fflush(stdout);
        usage_exit(tool);
    }
    return v;
}

void count_refused(const char *message) {
    std::fprintf(stderr, "%s", message);
    usage_exit(tool);
}

// The access index (group, context, model, level) after a column OID.
row_oid access_index(row_oid r, char **words, bool with_context) {
    int i = 0;
    const std::string group = words[i++];
    const std::string context = with_context ? words[i++] : "";
    const long model = number_or_refuse(words[i++], "invalid security model\n");
    const long level = number_or_refuse(words[i++], "invalid security level\n");
    r.text(group).text(context).number(static_cast<oid>(model)).number(static_cast<oid>(level));
    return r;
}

// The mask octets of MASK: hexadecimal numbers between "." and ":".
std::string mask_octets(const char *text) {
    std::string octets;
    const char *p = text;
    for (;;) {
        const size_t length = std::strcspn(p, ".:");
        const std::string part(p, length);
        char *end = nullptr;
        const unsigned long v = std::strtoul(part.c_str(), &end, 16);
        if (part.empty() || *end != '\0' || part[0] == '-' || part[0] == '+' ||
            std::strchr(" \t", part[0])) {
            std::printf("invalid MASK\n");
            std::exit(exit_failure);
        }
        if (octets.size() == kMaxMask) {
            std::printf("MASK too long\n");
            std::exit(exit_failure);
        }
        octets.push_back(static_cast<char>(v & 0xff));
        if (p[length] == '\0')
            break;
        p += length + 1;
    }
    return octets;
}

const oid vacm_group[] = {1, 3, 6, 1, 6, 3, 16, 1, 2, 1};
const oid vacm_access[] = {1, 3, 6, 1, 6, 3, 16, 1, 4, 1};
const oid vacm_view[] = {1, 3, 6, 1, 6, 3, 16, 1, 5, 2, 1};
const oid auth_access[] = {1, 3, 6, 1, 4, 1, 8072, 1, 9, 1, 1};

template <size_t N> row_oid column(const oid (&entry)[N], oid col) {
    row_oid r;
    r.ids.assign(entry, entry + N);
    r.ids.push_back(col);
    r.column_at = N;
    return r;
}

struct request_plan {
    int code = 0;
    std::vector<binding> bindings;
};

const char *success_text(int code) {
    static const char *const texts[] = {
        "",
        "Sec2group successfully created.",
        "Sec2group successfully deleted.",
        "Access successfully created.",
        "Access successfully deleted.",
        "View successfully created.",
        "View successfully deleted.",
        "AuthAccess successfully created.",
        "AuthAccess successfully deleted.",
    };
    return texts[code];
}

request_plan read_command(int argc, char **argv, int arg) {
    request_plan plan;
    const std::string command = argv[arg];
    char **w = argv + arg + 1;
    const int n = argc - arg - 1;
    auto integer = [&](const row_oid &name, long v) {
        plan.bindings.push_back({name, false, v, ""});
    };
    auto text = [&](const row_oid &name, const std::string &v) {
        plan.bindings.push_back({name, true, 0, v});
    };
    if (command == "createSec2Group" || command == "deleteSec2Group") {
        const bool create = command[0] == 'c';
        plan.code = create ? 1 : 2;
        if (n != (create ? 3 : 2))
            count_refused(create ? "You must specify model, security name and group name\n"
                                 : "You must specify the sec2group to delete\n");
        row_oid status = column(vacm_group, 5);
        status.number(static_cast<oid>(number_or_refuse(w[0], "invalid security model\n")))
            .text(w[1]);
        integer(status, create ? create_and_go : destroy);
        if (create)
            text(status.with_column(3), w[2]);
    } else if (command == "createAccess" || command == "deleteAccess") {
        const bool create = command[0] == 'c';
        plan.code = create ? 3 : 4;
        if (n < (create ? 7 : 3))
            count_refused(create ? "You must specify the access entry to create\n"
                                 : "You must specify the access entry to delete\n");
        const bool with_context = n == (create ? 8 : 4);
        const row_oid status = access_index(column(vacm_access, 9), w, with_context);
        integer(status, create ? create_and_go : destroy);
        if (create) {
            char **rest = w + (with_context ? 4 : 3);
            integer(status.with_column(4), number_or_refuse(rest[0], "invalid contextMatch\n"));
            text(status.with_column(5), rest[1]);
            text(status.with_column(6), rest[2]);
            text(status.with_column(7), rest[3]);
        }
    } else if (command == "createView" || command == "deleteView") {
        const bool create = command[0] == 'c';
        plan.code = create ? 5 : 6;
        if (create ? n < 2 : n != 2)
            count_refused(create ? "You must specify name, subtree and mask\n"
                                 : "You must specify the view to delete\n");
        oid_name subtree;
        if (!subtree.parse(w[1])) {
            std::printf("Error parsing subtree (%s)\n", w[1]);
            std::exit(exit_failure);
        }
        row_oid status = column(vacm_view, 6);
        status.text(w[0]).subtree(subtree.ids, subtree.len);
        integer(status, create ? create_and_go : destroy);
        if (create) {
            const std::string mask =
                n == 3 ? mask_octets(w[2]) : std::string((status.ids.size() + 7) / 8, '\xff');
            text(status.with_column(3), mask);
            integer(status.with_column(4), view_type);
        }
    } else if (command == "createAuth" || command == "deleteAuth") {
        const bool create = command[0] == 'c';
        plan.code = create ? 7 : 8;
        if (n < (create ? 6 : 4))
            count_refused(create ? "You must specify the authAccess entry to create\n"
                                 : "You must specify the authAccess entry to delete\n");
        const bool with_context = n == (create ? 7 : 5);
        row_oid status = access_index(column(auth_access, 5), w, with_context);
        char **rest = w + (with_context ? 4 : 3);
        status.text(rest[0]);
        integer(status, create ? create_and_go : destroy);
        if (create) {
            integer(status.with_column(2), number_or_refuse(rest[1], "invalid contextMatch\n"));
            text(status.with_column(3), rest[2]);
        }
    } else {
        std::printf("Unknown command\n");
        std::fflush(stdout);
        usage_exit(tool);
    }
    for (const binding &b : plan.bindings)
        if (b.name.ids.size() > VARLUNE_MAX_OID_LEN) {
            std::fprintf(stderr,
                         "The row index is longer than %d sub-identifiers: the names "
                         "given are too long.\n",
                         VARLUNE_MAX_OID_LEN);
            std::exit(exit_failure);
        }
    return plan;
}

} // namespace

int main(int argc, char **argv) {
    // Option parsing stops at AGENT, so that arguments after it are taken
    // as they are.
    varlune_setenv("POSIXLY_CORRECT", "1", 1);
    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    if (arg >= argc) {
        std::fprintf(stderr, "Please specify a operation to perform.\n");
        usage_exit(tool);
    }
    // Every argument is checked before the session opens: a refused command
    // line sends nothing.
    const request_plan plan = read_command(argc, argv, arg);

    winsock_startup();
    int status = exit_failure;
    if (session_ptr ss = open_session(program, &templ)) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_SET));
        for (const binding &b : plan.bindings) {
            if (b.is_text)
                snmp_pdu_add_variable(request.get(), b.name.ids.data(), b.name.ids.size(),
                                      ASN_OCTET_STR, b.octets.data(), b.octets.size());
            else
                snmp_pdu_add_variable(request.get(), b.name.ids.data(), b.name.ids.size(),
                                      ASN_INTEGER, &b.number, sizeof b.number);
        }
        status =
            send_and_report(ss.get(), templ, program, std::move(request), [&](const varlune_pdu &) {
                std::fprintf(stderr, "%s\n", success_text(plan.code));
            });
    }
    winsock_cleanup();
    return status;
}
