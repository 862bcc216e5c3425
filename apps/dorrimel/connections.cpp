// The connection display: TCP connections and listeners and UDP endpoints
// from the family-independent tables, or with -CL from the IPv4 and IPv6
// tables of their own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorrimel.h"
#include "names.h"
#include "request_tool.h"

namespace dorrimel {

namespace {

// Prints a remote host's TCP and UDP tables, one function per table. Rows are walked into a vector
// first; addresses and ports are then decoded from the row index, while the walked value supplies
// the state or the process number. Text passes through port_text and host4_text into
// print_address, which lines up the columns. The functions read the global opt and session, so
// both must be set up before a call. tcp_any and udp_any also share two flags that are not reset
// here, so each prints once per run.
const char *const tcp_states[] = {"CLOSED",      "LISTEN",   "SYNSENT",  "SYNRECEIVED",
                                  "ESTABLISHED", "FINWAIT1", "FINWAIT2", "CLOSEWAIT",
                                  "LASTACK",     "CLOSING",  "TIMEWAIT"};

// States count from 1 and the array from 0: 5 gives tcp_states[4], ESTABLISHED. Outside 1 to 11
// the result is null and callers print the number instead.
const char *state_name(int64_t s) {
    return s >= 1 && s <= 11 ? tcp_states[s - 1] : nullptr;
}

// Room for 18 characters of host, a dot and 8 of service name: 18 + 1 + 8 = 27. Several headings
// spell the same width out as %-27.27s and must change with it.
constexpr int address_width = 27;

// Port 0 shows as *. A name is looked up only when service is set and numeric output is off; when
// there is none, the number is printed.
std::string port_text(unsigned port, const char *protocol, bool service) {
    if (port == 0)
        return "*";
    char text[64];
    if (service && !opt.numeric && vl_names_service(port, protocol, text, sizeof text)) {
        // Cuts the name to the 8 characters print_address has room for. A shorter name keeps its
        // own earlier terminator.
        if (!opt.verbose)
            text[8] = '\0';
        return text;
    }
    std::snprintf(text, sizeof text, "%u", port);
    return text;
}

// Takes four octets in network order. The all-zero address shows as * even with numeric output,
// because that test comes before the option is looked at.
std::string host4_text(const unsigned char *a) {
    char dotted[20];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0)
        return "*";
    if (!opt.numeric) {
        if (std::strcmp(dotted, "127.0.0.1") == 0)
            return "localhost";
        // No network names: the network database finds nothing.
        std::string name = host_name_of(a, 4);
        // An empty name means nothing was found, and the dotted text is returned. The cap of 49
        // matters for verbose output; otherwise print_address cuts the host to 18.
        if (!name.empty())
            return name.substr(0, 49);
    }
    return dotted;
}

void print_address(const std::string &host, const std::string &port) {
    std::string text = (opt.verbose ? host : host.substr(0, 18)) + "." + port;
    int width = address_width;
    // Verbose output widens this one field rather than cut it, so the rest of its line moves
    // right. Without this the precision, equal to the width, would drop the end of the port.
    if (opt.verbose && static_cast<int>(text.size()) > width)
        width = static_cast<int>(text.size());
    std::printf(" %-*.*s", width, width, text.c_str());
}

void inet4(const unsigned char *a, unsigned port, const char *protocol, bool service) {
    print_address(host4_text(a), port_text(port, protocol, service));
}

void inet6(unsigned port, const char *protocol, bool service) {
    print_address("[[XXX - inet6 address]]", port_text(port, protocol, service));
}

// One address and port of a family-independent index at *at: type, length
// and octets, then the port. False when the index is too short for it.
struct any_address {
    // Carries the index's own numbering, 1 for IPv4 and 2 for IPv6. The family constants differ:
    // there 2 is IPv4, so the two must not be compared directly.
    oid type = 0;
    unsigned char octets[16] = {};
    // The length stated by the index, which can be more than the 16 octets kept.
    size_t length = 0;
    unsigned port = 0;
};

bool read_address(const std::vector<oid> &index, size_t *at, bool with_port, any_address *out) {
    if (index.size() < *at + 2)
        return false;
    out->type = index[(*at)++];
    const oid len = index[(*at)++];
    // *at is at most the size here, so the subtraction cannot wrap, whereas adding a huge len from
    // the agent to *at could.
    if (len > index.size() - *at)
        return false;
    for (oid i = 0; i < len; ++i) {
        const oid b = index[(*at)++];
        // Octets past the sixteenth are consumed but not stored, which keeps *at in step for the
        // port.
        if (i < sizeof out->octets)
            out->octets[i] = static_cast<unsigned char>(b);
    }
    out->length = len;
    if (with_port) {
        if (*at >= index.size())
            return false;
        out->port = static_cast<unsigned>(index[(*at)++]);
    }
    return true;
}

void print_any(const any_address &a, const char *protocol, bool service) {
    if (a.type == 1 && a.length == 4)
        inet4(a.octets, a.port, protocol, service);
    else if (a.type == 2)
        inet6(a.port, protocol, service);
    else
        // Unknown, and any type beyond those: the address of any host.
        print_address("*", "*");
}

// The two choices are not mirror images: asking for IPv4 still lets type 0 through, while asking
// for IPv6 keeps type 2 alone.
bool family_skips(oid type) {
    return (opt.family == family_inet && type == 2) || (opt.family == family_inet6 && type != 2);
}

bool tcp_any_done = false;
bool udp_any_done = false;

// Walks a column of the address-indexed tables once: both names of a table
// on the command line must not print it twice.
bool walk_once(bool *done, const std::vector<oid> &column, std::vector<walked> *rows) {
    // The flag is set before the walk, so a walk that failed is not tried again either.
    if (*done)
        return false;
    *done = true;
    return walk_column(column, rows);
}

// The local (and remote, when asked) address of a row, or false for a row
// left out: unreadable, or of the family not asked for.
bool row_addresses(const walked &r, any_address *local, any_address *remote) {
    // One position runs through both reads: the remote address begins right after the local port.
    // A null remote suits an index that holds a local address only. The local address alone
    // decides the family.
    size_t at = 0;
    if (!read_address(r.index, &at, true, local) ||
        (remote && !read_address(r.index, &at, true, remote)))
        return false;
    return !family_skips(local->type);
}

// The protocol with its family ("tcp6", "udp4") and the local address.
void print_local(const char *protocol, const any_address &local) {
    const std::string proto = std::string(protocol) + (local.type == 2 ? "6" : "4");
    std::printf("%-5.5s", proto.c_str());
    print_any(local, protocol, true);
}

} // namespace

// The walked column holds the state. The process number is in column 8 under the same index and
// takes one GET per row.
void tcp_any(const char *) {
    std::vector<walked> rows;
    if (!walk_once(&tcp_any_done, {1, 3, 6, 1, 2, 1, 6, 19, 1, 7}, &rows))
        return;
    bool header = false;
    varlune_varbind *answer = nullptr;
    for (const auto &r : rows) {
        std::vector<oid> process = {1, 3, 6, 1, 2, 1, 6, 19, 1, 8};
        process.insert(process.end(), r.index.begin(), r.index.end());
        // The previous row's list is freed and the pointer cleared before a new binding is added;
        // otherwise the add would work on a freed list.
        snmp_free_varbind(answer);
        answer = nullptr;
        snmp_varlist_add_variable(&answer, process.data(), process.size(), ASN_NULL, nullptr, 0);
        // A failed GET ends this table only: lines already printed stand, and the listeners are
        // still tried when asked for.
        if (!answer || varlune_query_get(answer, session) != 0)
            break;
        // A row without a process number shows 0: unknown.
        const uint32_t pid = is_exception(answer) ? 0 : as_unsigned(answer);
        any_address local, remote;
        if (!row_addresses(r, &local, &remote))
            continue;
        // Printed with the first row that passes the filter, so a table with no such row shows no
        // heading.
        if (!header) {
            std::printf("Active Internet (%s) Connections", "tcp");
            std::printf("\n");
            std::printf("%-5.5s %-27.27s %-27.27s %11.11s %5.5s\n", "Proto", "Local Address",
                        "Remote Address", "State", "PID");
            header = true;
        }
        print_local("tcp", local);
        print_any(remote, "tcp", false);
        if (const char *s = state_name(r.integer))
            std::printf(" %11s %5d\n", s, static_cast<int>(pid));
        else
            std::printf(" %11d %5d\n", static_cast<int>(r.integer), static_cast<int>(pid));
    }
    snmp_free_varbind(answer);
    if (!opt.show_all)
        return;
    // Here the walked value is itself the process number and the index ends with the local port,
    // so no GET per row is needed.
    const std::vector<oid> listener = {1, 3, 6, 1, 2, 1, 6, 20, 1, 4};
    rows.clear();
    if (!walk_column(listener, &rows))
        return;
    std::printf("Listening Internet (%s) Connections\n", "tcp");
    std::printf("%-5.5s %-27.27s %5s\n", "Proto", "Local Address", "PID");
    for (const auto &r : rows) {
        any_address local;
        if (!row_addresses(r, &local, nullptr))
            continue;
        print_local("tcp", local);
        std::printf(" %5d\n", static_cast<int>(r.integer));
    }
}

void udp_any(const char *) {
    std::vector<walked> rows;
    // The value of this column is the process number. The index goes on with an instance number
    // after the remote port, which row_addresses leaves unread.
    if (!walk_once(&udp_any_done, {1, 3, 6, 1, 2, 1, 7, 7, 1, 8}, &rows))
        return;
    std::printf("Active Internet (%s) Connections\n", "udp");
    std::printf("%-5.5s %-27.27s %-27.27s %5s\n", "Proto", "Local Address", "Remote Address",
                "PID");
    for (const auto &r : rows) {
        any_address local, remote;
        if (!row_addresses(r, &local, &remote))
            continue;
        print_local("udp", local);
        print_any(remote, "udp", true);
        std::printf(" %5d\n", static_cast<int>(r.integer));
    }
}

namespace {

// tcpConnState by GETBULK (by GETNEXT on SNMPv1), bounded as every walk.
bool walk_tcp_conn_state(std::vector<walked> *rows) {
    const std::vector<oid> column = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
    if (session->version == SNMP_VERSION_1)
        return walk_column(column, rows);
    // The last accepted OID; each request asks for what follows it.
    std::vector<oid> last(column);
    // The limit is tested between requests, so the last response can carry the count somewhat past
    // it.
    while (rows->size() < static_cast<size_t>(max_walk_rows)) {
        vl_tool::pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETBULK));
        if (!request)
            return !rows->empty();
        // In a GETBULK these two fields carry the non-repeaters and the max-repetitions: none of
        // the former, and up to opt.max_repetitions rows per response.
        request->errstat = 0;
        request->errindex = opt.max_repetitions;
        snmp_add_null_var(request.get(), last.data(), last.size());
        varlune_pdu *response = nullptr;
        const int status = snmp_synch_response(session, request.release(), &response);
        vl_tool::pdu_ptr answer(response);
        // An error or timeout ends the walk but keeps the rows already read, and the result is
        // then still true.
        if (status != STAT_SUCCESS || !answer || answer->errstat != SNMP_ERR_NOERROR)
            break;
        bool go_on = answer->variables != nullptr;
        for (varlune_varbind *v = answer->variables; v; v = v->next) {
            // A response can run past the end of the column, so its first foreign binding ends the
            // walk. An OID that does not increase ends it too, since going on from it could loop.
            if (is_exception(v) || !has_prefix(v->name, v->name_length, column) ||
                snmp_oid_compare(v->name, v->name_length, last.data(), last.size()) <= 0) {
                go_on = false;
                break;
            }
            last.assign(v->name, v->name + v->name_length);
            walked w;
            // The octets member stays empty: tcp4 needs only the index and the integer.
            w.index = index_of(v, column.size());
            w.type = v->type;
            w.integer = static_cast<int32_t>(as_unsigned(v));
            rows->push_back(std::move(w));
        }
        if (!go_on)
            break;
    }
    return !rows->empty();
}

unsigned char octet(const std::vector<oid> &index, size_t i) {
    return i < index.size() ? static_cast<unsigned char>(index[i]) : 0;
}

} // namespace

void tcp4(const char *name) {
    std::vector<walked> rows;
    if (!walk_tcp_conn_state(&rows))
        return;
    bool header = false;
    for (const auto &r : rows) {
        // The index is 4 local octets, the local port, 4 remote octets and the remote port, at
        // positions 0-3, 4, 5-8 and 9. The fixed positions below rely on this length.
        if (r.index.size() != 10)
            continue;
        // State 2 is LISTEN; listeners show only when all sockets are asked for.
        if (r.integer == 2 && !opt.show_all)
            continue;
        if (!header) {
            std::printf("Active Internet (%s) Connections", name);
            if (opt.show_all)
                std::printf(" (including servers)");
            std::printf("\n");
            // A negative width passed for * means left-justified, so this matches %-27.27s.
            std::printf("%-5.5s %*.*s %*.*s %s\n", "Proto", -address_width, address_width,
                        "Local Address", -address_width, address_width, "Remote Address",
                        "(state)");
            header = true;
        }
        unsigned char local[4], remote[4];
        for (size_t i = 0; i < 4; ++i) {
            local[i] = octet(r.index, i);
            remote[i] = octet(r.index, 5 + i);
        }
        std::printf("%-5.5s", name);
        inet4(local, static_cast<unsigned>(r.index[4]), name, true);
        inet4(remote, static_cast<unsigned>(r.index[9]), name, true);
        if (const char *s = state_name(r.integer))
            std::printf(" %s\n", s);
        else
            std::printf(" %d\n", static_cast<int>(r.integer));
    }
}

void udp4(const char *name) {
    std::vector<walked> rows;
    if (!walk_column({1, 3, 6, 1, 2, 1, 7, 5, 1, 1}, &rows))
        return;
    std::printf("Active Internet (%s) Connections\n", name);
    std::printf("%-5.5s %-27.27s\n", "Proto", "Local Address");
    for (const auto &r : rows) {
        // Four address octets and the port, at position 4.
        if (r.index.size() != 5)
            continue;
        unsigned char local[4];
        for (size_t i = 0; i < 4; ++i)
            local[i] = octet(r.index, i);
        std::printf("%-5.5s", name);
        inet4(local, static_cast<unsigned>(r.index[4]), name, true);
        std::printf("\n");
    }
}

void tcp6(const char *name) {
    std::vector<walked> rows;
    if (!walk_column({1, 3, 6, 1, 2, 1, 6, 16, 1, 6}, &rows))
        return;
    bool header = false;
    for (const auto &r : rows) {
        // Two 16-octet addresses, each followed by its port, then the interface index: the ports
        // are at 16 and 33 and the interface at 34.
        if (r.index.size() != 35)
            continue;
        if (r.integer == 2 && !opt.show_all)
            continue;
        if (!header) {
            std::printf("Active Internet Connections");
            if (opt.show_all)
                std::printf(" (including servers)");
            std::printf("\n");
            std::printf("%-5.5s %-27.27s %-27.27s %4s %s\n", "Proto", "Local Address",
                        "Remote Address", "I/F", "(state)");
            header = true;
        }
        std::printf("%-5.5s", name);
        inet6(static_cast<unsigned>(r.index[16]), "tcp", true);
        inet6(static_cast<unsigned>(r.index[33]), "tcp", false);
        if (const char *s = state_name(r.integer))
            std::printf(" %4d %s\n", static_cast<int>(r.index[34]), s);
        else
            std::printf(" %4d %d\n", static_cast<int>(r.index[34]), static_cast<int>(r.integer));
    }
}

void udp6(const char *name) {
    std::vector<walked> rows;
    if (!walk_column({1, 3, 6, 1, 2, 1, 7, 6, 1, 1}, &rows))
        return;
    std::printf("Active Internet Connections\n");
    std::printf("%-5.5s %-27.27s %4s\n", "Proto", "Local Address", "I/F");
    for (const auto &r : rows) {
        if (r.index.size() < 2)
            continue;
        std::printf("%-5.5s", name);
        // Port and interface index are the last two sub-identifiers, so they are read from the
        // end, whatever length the address before them has.
        inet6(static_cast<unsigned>(r.index[r.index.size() - 2]), "udp", true);
        std::printf(" %4d\n", static_cast<int>(r.index.back()));
    }
}

} // namespace dorrimel
