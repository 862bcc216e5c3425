// norrith: one SET request of OID TYPE VALUE assignments, and the answer
// printed.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {
    "norrith",
    " OID TYPE VALUE [OID TYPE VALUE]...\n\n",
    {"\t\t\t  q:  don't print results on success\n", "\n  TYPE: one of i, u, t, a, o, s, x, d, b\n",
     "\ti: INTEGER, u: unsigned INTEGER, t: TIMETICKS, a: IPADDRESS\n",
     "\to: OBJID, s: STRING, x: HEX STRING, d: DECIMAL STRING, b: BITS\n",
     "\tU: unsigned int64, I: signed int64, F: float, D: double\n"},
};

// The library knows c, C and n as well; this tool does not send them.
constexpr const char *accepted_types = "=3DFIUabdiostux";

bool quiet = false;

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        if (*p == 'q')
            quiet = true;
        else
            unknown_c_flag(*p);
    }
}

struct assignment {
    const char *oid_text;
    char type;
    const char *value;
};

// The decimal number a whole text holds (blanks before it and a sign
// allowed, as the library's reading takes it): false when the text is not
// such a number, which is then the library's to judge.
struct decimal {
    bool negative = false;
    bool overflow = false; // beyond 64 bits
    uint64_t magnitude = 0;
};

bool whole_decimal(const char *text, decimal *d) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '-' || *p == '+')
        d->negative = *p++ == '-';
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (d->magnitude > (UINT64_MAX - digit) / 10)
            d->overflow = true;
        else
            d->magnitude = d->magnitude * 10 + digit;
    }
    return p != digits && *p == '\0';
}

// Whether a value the library would read for this type letter stays what was
// typed. The library reads numbers as the C conversions do, saturating or
// wrapping what does not fit; a SET must never send another number than
// the one on the command line.
bool fits_its_type(char type, const char *text) {
    decimal d;
    switch (type) {
    case 'i':
        if (!whole_decimal(text, &d))
            return true; // a label, or the library's error
        return !d.overflow && d.magnitude <= (d.negative ? uint64_t(INT32_MAX) + 1 : INT32_MAX);
    case 'u':
    case 't':
    case '3':
        if (!whole_decimal(text, &d))
            return true;
        return !d.overflow && d.magnitude <= UINT32_MAX && !(d.negative && d.magnitude != 0);
    case 'U':
        if (!whole_decimal(text, &d))
            return true;
        return !d.overflow && !(d.negative && d.magnitude != 0);
    case 'I':
        if (!whole_decimal(text, &d))
            return true;
        return !d.overflow &&
               d.magnitude <= (d.negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
    case 'F': {
        // What overflows the type reads as an infinity; an infinity typed as
        // such is taken as it is.
        errno = 0;
        const float f = std::strtof(text, nullptr);
        return !(errno == ERANGE && std::isinf(f));
    }
    case 'D': {
        errno = 0;
        const double v = std::strtod(text, nullptr);
        return !(errno == ERANGE && std::isinf(v));
    }
    default:
        return true;
    }
}

} // namespace

int main(int argc, char **argv) {
    // Option parsing stops at AGENT whatever the C library's getopt would
    // do, so that a VALUE beginning with "-" is a value.
    varlune_setenv("POSIXLY_CORRECT", "1", 1);
    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    const int count = argc - arg;
    if (count <= 0) {
        std::fprintf(stderr, "Missing object name\n");
        usage_exit(tool);
    }
    if (count > 3 * max_request_oids) {
        std::fprintf(stderr, "Too many assignments specified. ");
        std::fprintf(stderr, "Only %d allowed in one request.\n", max_request_oids);
        usage_exit(tool);
    }
    std::vector<assignment> assignments;
    for (int i = arg; i < argc; i += 3) {
        const char *oid_text = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: Needs type and value\n", oid_text);
            return exit_failure;
        }
        const char type = argv[i + 1][0];
        if (type == '\0') {
            // An empty word: the message has no letter to show.
            std::fprintf(stderr, "%s: Bad object type: \n", oid_text);
            return exit_failure;
        }
        if (!std::strchr(accepted_types, type)) {
            std::fprintf(stderr, "%s: Bad object type: %c\n", oid_text, type);
            return exit_failure;
        }
        if (i + 2 >= argc) {
            std::fprintf(stderr, "%s: Needs value\n", oid_text);
            return exit_failure;
        }
        if (!fits_its_type(type, argv[i + 2])) {
            std::fprintf(stderr, "%s: Value out of range: %s\n", oid_text, argv[i + 2]);
            return exit_failure;
        }
        assignments.push_back({oid_text, type, argv[i + 2]});
    }

    winsock_startup();
    int status = exit_failure;
    if (session_ptr ss = open_session(tool.name, &templ)) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_SET));
        int failures = 0;
        for (const assignment &a : assignments) {
            oid_name name;
            if (!name.parse(a.oid_text) ||
                snmp_add_var(request.get(), name.ids, name.len, a.type, a.value) != 0) {
                snmp_perror(a.oid_text);
                ++failures;
            }
        }
        if (failures == 0) {
            status = send_and_report(
                ss.get(), templ, tool.name, std::move(request), [&](const varlune_pdu &response) {
                    if (!quiet)
                        for (const varlune_varbind *v = response.variables; v; v = v->next)
                            print_variable(v->name, v->name_length, v);
                });
        }
    }
    winsock_cleanup();
    return status;
}
