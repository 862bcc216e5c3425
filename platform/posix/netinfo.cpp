// The network information of Linux: links, addresses, IPv4 routes of the
// main table and neighbours through rtnetlink (which also carries the
// setters), the protocol statistics and the TCP and UDP tables from
// /proc/net, and link speeds from /sys/class/net.
#include "netinfo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "netinfo_order.h"

namespace {

std::string &file_root() {
    static std::string root;
    return root;
}
unsigned long route_reads = 0;

// Files of /proc and /sys are small; a larger one is cut here.
constexpr size_t kFileMax = 1u << 22;
constexpr size_t kLineMax = 4096;

bool read_file(const std::string &path, std::string &text) {
    const std::string full = file_root() + path;
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
        if (text.size() >= kFileMax) {
            text.resize(kFileMax);
            break;
        }
    }
    close(fd);
    return true;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.size() > kLineMax)
            line = line.substr(0, kLineMax);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// A decimal number, possibly negative, cut to 32 bits as the system's
// counters wrap; false for anything else.
bool number(std::string_view w, uint32_t &out) {
    if (w.empty() || w.size() > 24)
        return false;
    bool neg = false;
    size_t i = 0;
    if (w[0] == '-') {
        neg = true;
        i = 1;
    }
    if (i == w.size())
        return false;
    uint64_t v = 0;
    for (; i < w.size(); ++i) {
        if (w[i] < '0' || w[i] > '9')
            return false;
        v = v * 10 + uint64_t(w[i] - '0');
    }
    out = uint32_t(neg ? uint64_t(0) - v : v);
    return true;
}

bool hex(std::string_view w, uint32_t &out) {
    if (w.empty() || w.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : w) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    out = v;
    return true;
}

// The values of one protocol of /proc/net/snmp by column name: a header line
// "Tcp: RtoAlgorithm ..." and the values line after it.
using Named = std::map<std::string, uint32_t, std::less<>>;
bool snmp_protocol(std::string_view proto, Named &values) {
    std::string text;
    if (!read_file("/proc/net/snmp", text))
        return false;
    const std::string prefix = std::string(proto) + ":";
    auto lines = lines_of(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        auto head = words_of(lines[i]);
        auto vals = words_of(lines[i + 1]);
        if (head.empty() || vals.empty() || head[0] != prefix || vals[0] != prefix)
            continue;
        uint32_t v;
        if (head.size() > 1 && number(head[1], v))
            continue; // a values line: its header came before
        for (size_t k = 1; k < head.size() && k < vals.size(); ++k)
            if (number(vals[k], v))
                values.emplace(std::string(head[k]), v);
        return true;
    }
    return false;
}

uint32_t get(const Named &m, std::string_view name) {
    auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
}

// A counter of a statistics record and its column name in /proc/net/snmp.
template <class Stats> struct Counter {
    const char *name;
    uint32_t Stats::*field;
};

// Linux counts no routing discards: routing_discards has no column and
// stays 0.
constexpr Counter<vl_ip_stats> ip_counters[] = {
    {"Forwarding", &vl_ip_stats::forwarding},
    {"DefaultTTL", &vl_ip_stats::default_ttl},
    {"InReceives", &vl_ip_stats::in_receives},
    {"InHdrErrors", &vl_ip_stats::in_hdr_errors},
    {"InAddrErrors", &vl_ip_stats::in_addr_errors},
    {"ForwDatagrams", &vl_ip_stats::forw_datagrams},
    {"InUnknownProtos", &vl_ip_stats::in_unknown_protos},
    {"InDiscards", &vl_ip_stats::in_discards},
    {"InDelivers", &vl_ip_stats::in_delivers},
    {"OutRequests", &vl_ip_stats::out_requests},
    {"OutDiscards", &vl_ip_stats::out_discards},
    {"OutNoRoutes", &vl_ip_stats::out_no_routes},
    {"ReasmTimeout", &vl_ip_stats::reasm_timeout},
    {"ReasmReqds", &vl_ip_stats::reasm_reqds},
    {"ReasmOKs", &vl_ip_stats::reasm_oks},
    {"ReasmFails", &vl_ip_stats::reasm_fails},
    {"FragOKs", &vl_ip_stats::frag_oks},
    {"FragFails", &vl_ip_stats::frag_fails},
    {"FragCreates", &vl_ip_stats::frag_creates},
};

// One direction's counters: the columns are these names after "In" or
// "Out".
constexpr Counter<vl_icmp_dir_stats> icmp_counters[] = {
    {"Msgs", &vl_icmp_dir_stats::msgs},
    {"Errors", &vl_icmp_dir_stats::errors},
    {"DestUnreachs", &vl_icmp_dir_stats::dest_unreachs},
    {"TimeExcds", &vl_icmp_dir_stats::time_excds},
    {"ParmProbs", &vl_icmp_dir_stats::parm_probs},
    {"SrcQuenchs", &vl_icmp_dir_stats::src_quenchs},
    {"Redirects", &vl_icmp_dir_stats::redirects},
    {"Echos", &vl_icmp_dir_stats::echos},
    {"EchoReps", &vl_icmp_dir_stats::echo_reps},
    {"Timestamps", &vl_icmp_dir_stats::timestamps},
    {"TimestampReps", &vl_icmp_dir_stats::timestamp_reps},
    {"AddrMasks", &vl_icmp_dir_stats::addr_masks},
    {"AddrMaskReps", &vl_icmp_dir_stats::addr_mask_reps},
};

constexpr Counter<vl_tcp_stats> tcp_counters[] = {
    {"RtoAlgorithm", &vl_tcp_stats::rto_algorithm},
    {"RtoMin", &vl_tcp_stats::rto_min},
    {"RtoMax", &vl_tcp_stats::rto_max},
    {"MaxConn", &vl_tcp_stats::max_conn},
    {"ActiveOpens", &vl_tcp_stats::active_opens},
    {"PassiveOpens", &vl_tcp_stats::passive_opens},
    {"AttemptFails", &vl_tcp_stats::attempt_fails},
    {"EstabResets", &vl_tcp_stats::estab_resets},
    {"CurrEstab", &vl_tcp_stats::curr_estab},
    {"InSegs", &vl_tcp_stats::in_segs},
    {"OutSegs", &vl_tcp_stats::out_segs},
    {"RetransSegs", &vl_tcp_stats::retrans_segs},
    {"InErrs", &vl_tcp_stats::in_errs},
    {"OutRsts", &vl_tcp_stats::out_rsts},
};

constexpr Counter<vl_udp_stats> udp_counters[] = {
    {"InDatagrams", &vl_udp_stats::in_datagrams},
    {"NoPorts", &vl_udp_stats::no_ports},
    {"InErrors", &vl_udp_stats::in_errors},
    {"OutDatagrams", &vl_udp_stats::out_datagrams},
};

// Each counter from the column of its name after prefix; 0 where the
// system has no such column.
template <class Stats, size_t N>
void fill(const Named &v, std::string_view prefix, const Counter<Stats> (&counters)[N],
          Stats &out) {
    for (const Counter<Stats> &c : counters)
        out.*c.field = get(v, std::string(prefix) + c.name);
}

// A statistics record from one protocol's lines of /proc/net/snmp; the
// counters the system does not keep read 0, and on failure the caller's
// record stays as it was.
template <class Stats, class Fill>
uint32_t snmp_stats(std::string_view proto, Stats &s, Fill fill_in) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        Named v;
        if (!snmp_protocol(proto, v))
            return vl_netinfo_unreadable;
        Stats out{};
        fill_in(v, out);
        s = out;
        return 0;
    });
}

// Linux numbers the TCP states its own way.
uint32_t mib_tcp_state(uint32_t linux_state) {
    switch (linux_state) {
    case 1:
        return 5; // established
    case 2:
        return 3; // syn-sent
    case 3:
        return 4; // syn-received
    case 4:
        return 6; // fin-wait-1
    case 5:
        return 7; // fin-wait-2
    case 6:
        return 11; // time-wait
    case 7:
        return 1; // closed
    case 8:
        return 8; // close-wait
    case 9:
        return 9; // last-ack
    case 10:
        return 2; // listen
    case 11:
        return 10; // closing
    case 12:
        return 4; // new-syn-recv: a request not yet a socket
    default:
        return 1;
    }
}

// One endpoint "0100007F:0016": the address as the kernel printed the stored
// word, the port as a number.
bool endpoint(std::string_view w, uint32_t &addr, uint32_t &port) {
    const size_t colon = w.find(':');
    if (colon != 8 || w.size() != 13)
        return false; // IPv6 rows have 32 digits
    uint32_t a, p;
    if (!hex(w.substr(0, 8), a) || !hex(w.substr(9), p) || p > 0xffff)
        return false;
    addr = a; // already the stored (network-order) word on this host
    port = htons(uint16_t(p));
    return true;
}

// The rows of /proc/net/tcp or udp: the header names the columns.
template <class Fn> bool socket_rows(const char *path, Fn row) {
    std::string text;
    if (!read_file(path, text))
        return false;
    auto lines = lines_of(text);
    if (lines.empty())
        return false;
    auto head = words_of(lines[0]);
    size_t local = SIZE_MAX, remote = SIZE_MAX, state = SIZE_MAX;
    for (size_t k = 0; k < head.size(); ++k) {
        if (head[k] == "local_address")
            local = k;
        else if (head[k] == "rem_address")
            remote = k;
        else if (head[k] == "st")
            state = k;
    }
    if (local == SIZE_MAX || remote == SIZE_MAX || state == SIZE_MAX)
        return false;
    size_t count = 0;
    for (size_t i = 1; i < lines.size() && count < vl_netinfo_rows_max; ++i) {
        auto w = words_of(lines[i]);
        if (w.size() <= std::max({local, remote, state}))
            continue;
        uint32_t la, lp, ra, rp, st;
        if (!endpoint(w[local], la, lp) || !endpoint(w[remote], ra, rp) || !hex(w[state], st))
            continue;
        row(la, lp, ra, rp, st);
        ++count;
    }
    return true;
}

// A socket table from /proc/net/tcp or udp, each row made by row_of from
// its endpoints and state, in index order.
template <class Row, class RowOf>
uint32_t socket_table(const char *path, std::vector<Row> &rows, RowOf row_of) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        std::vector<Row> out;
        if (!socket_rows(path, [&](uint32_t la, uint32_t lp, uint32_t ra, uint32_t rp,
                                   uint32_t st) { out.push_back(row_of(la, lp, ra, rp, st)); }))
            return vl_netinfo_unreadable;
        return vl_netinfo_order::give(out, rows);
    });
}

// ---- rtnetlink -------------------------------------------------------------

constexpr size_t kNlBuffer = 65536;

struct Netlink {
    int fd = -1;
    uint32_t seq = 0;
    Netlink() {
        fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0)
            return;
        // A kernel that stops answering must not hold the agent.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close(fd);
            fd = -1;
        }
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        seq = uint32_t(ts.tv_nsec);
    }
    ~Netlink() {
        if (fd >= 0)
            close(fd);
    }
    Netlink(const Netlink &) = delete;
    Netlink &operator=(const Netlink &) = delete;

    bool send(std::vector<char> &msg) {
        auto *h = reinterpret_cast<nlmsghdr *>(msg.data());
        h->nlmsg_len = uint32_t(msg.size());
        h->nlmsg_seq = ++seq;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&kernel),
                      sizeof kernel) == ssize_t(msg.size());
    }

    // Reads the answers to the last request: each message to fn; 0 at the
    // end of a dump or on a zero acknowledgement, else an errno value.
    template <class Fn> uint32_t receive(Fn fn) {
        std::vector<char> buf(kNlBuffer);
        size_t messages = 0;
        for (;;) {
            sockaddr_nl from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? uint32_t(errno) : vl_netinfo_unreadable;
            if (from.nl_pid != 0)
                continue; // only the kernel speaks here
            size_t len = size_t(n);
            for (auto *h = reinterpret_cast<nlmsghdr *>(buf.data()); NLMSG_OK(h, len);
                 h = NLMSG_NEXT(h, len)) {
                if (h->nlmsg_seq != seq)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return 0;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                        return vl_netinfo_unreadable;
                    const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
                    return e->error == 0 ? 0 : uint32_t(-e->error);
                }
                if (++messages > vl_netinfo_rows_max * 4)
                    return vl_netinfo_unreadable;
                fn(h);
            }
        }
    }
};

void add_attr(std::vector<char> &msg, uint16_t type, const void *data, size_t len) {
    const size_t at = NLMSG_ALIGN(msg.size());
    msg.resize(at + RTA_SPACE(len));
    auto *a = reinterpret_cast<rtattr *>(msg.data() + at);
    a->rta_type = type;
    a->rta_len = uint16_t(RTA_LENGTH(len));
    std::memcpy(RTA_DATA(a), data, len);
}

template <class Body> std::vector<char> request(uint16_t type, uint16_t flags, const Body &body) {
    std::vector<char> msg(NLMSG_SPACE(sizeof(Body)));
    auto *h = reinterpret_cast<nlmsghdr *>(msg.data());
    h->nlmsg_type = type;
    h->nlmsg_flags = uint16_t(NLM_F_REQUEST | flags);
    std::memcpy(NLMSG_DATA(h), &body, sizeof body);
    return msg;
}

// The attributes of a message after its fixed body, by type.
using Attrs = std::map<uint16_t, std::string_view>;
template <class Body> Attrs attrs(const nlmsghdr *h) {
    Attrs out;
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(Body)))
        return out;
    const char *p = static_cast<const char *>(NLMSG_DATA(h)) + NLMSG_ALIGN(sizeof(Body));
    size_t len = h->nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(sizeof(Body)));
    while (len >= sizeof(rtattr)) {
        rtattr a{};
        std::memcpy(&a, p, sizeof a);
        if (a.rta_len < sizeof a || a.rta_len > len)
            break;
        out.emplace(uint16_t(a.rta_type & ~NLA_F_NESTED),
                    std::string_view(p + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0)));
        const size_t step = std::min<size_t>(RTA_ALIGN(a.rta_len), len);
        p += step;
        len -= step;
    }
    return out;
}

bool u32_of(const Attrs &a, uint16_t type, uint32_t &out) {
    auto it = a.find(type);
    if (it == a.end() || it->second.size() < 4)
        return false;
    std::memcpy(&out, it->second.data(), 4);
    return true;
}

// A link-layer address attribute, cut to what a row holds.
void phys_of(const Attrs &a, uint16_t type, uint8_t (&phys)[vl_phys_addr_max], uint32_t &phys_len) {
    if (auto it = a.find(type); it != a.end()) {
        const size_t len = std::min(it->second.size(), vl_phys_addr_max);
        std::memcpy(phys, it->second.data(), len);
        phys_len = uint32_t(len);
    }
}

// Dumps one kind of object into out: each answer of its type, long enough
// for its fixed body, goes to row_of with that body and its attributes to
// fill in a row, kept when row_of says so, while out stays within the
// bound of rows.
template <class Body, class Row, class RowOf>
uint32_t dump(uint16_t type, const Body &body, uint16_t answer, std::vector<Row> &out,
              RowOf row_of) {
    Netlink nl;
    if (nl.fd < 0)
        return uint32_t(errno);
    auto msg = request(type, NLM_F_DUMP, body);
    if (!nl.send(msg))
        return uint32_t(errno);
    return nl.receive([&](const nlmsghdr *h) {
        if (h->nlmsg_type != answer || h->nlmsg_len < NLMSG_LENGTH(sizeof(Body)) ||
            out.size() >= vl_netinfo_rows_max)
            return;
        Row r{};
        if (row_of(static_cast<const Body *>(NLMSG_DATA(h)), attrs<Body>(h), r))
            out.push_back(r);
    });
}

uint32_t link_type(uint16_t arphrd) {
    switch (arphrd) {
    case ARPHRD_ETHER:
        return 6;
    case ARPHRD_LOOPBACK:
        return 24;
    case ARPHRD_PPP:
        return 23;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
        return 131;
    default:
        return 1;
    }
}

uint32_t link_speed(const char *name) {
    if (std::strchr(name, '/') != nullptr || name[0] == '.' || name[0] == 0)
        return 0;
    std::string text;
    if (!read_file(std::string("/sys/class/net/") + name + "/speed", text))
        return 0;
    char *end = nullptr;
    const long long mbit = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || mbit <= 0)
        return 0;
    if (mbit >= 4295)
        return 0xffffffffu;
    const unsigned long long bits = (unsigned long long)mbit * 1000000ull;
    return bits > 0xffffffffull ? 0xffffffffu : uint32_t(bits);
}

uint32_t read_links(std::vector<vl_if_row> &rows) {
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    std::vector<vl_if_row> out;
    const uint32_t rc =
        dump(RTM_GETLINK, body, RTM_NEWLINK, out,
             [&](const ifinfomsg *ifi, const Attrs &a, vl_if_row &r) {
                 r.index = uint32_t(ifi->ifi_index);
                 r.type = link_type(ifi->ifi_type);
                 u32_of(a, IFLA_MTU, r.mtu);
                 if (auto it = a.find(IFLA_IFNAME); it != a.end()) {
                     std::string_view n = it->second;
                     n = n.substr(0, n.find('\0'));
                     n = n.substr(0, vl_if_descr_max - 1);
                     std::memcpy(r.descr, n.data(), n.size());
                     r.descr_len = uint32_t(n.size());
                 }
                 phys_of(a, IFLA_ADDRESS, r.phys, r.phys_len);
                 const bool up = (ifi->ifi_flags & IFF_UP) != 0;
                 const bool running = (ifi->ifi_flags & IFF_RUNNING) != 0;
                 r.admin_status = up ? 1 : 2;
                 uint8_t oper = IF_OPER_UNKNOWN;
                 if (auto it = a.find(IFLA_OPERSTATE); it != a.end() && !it->second.empty())
                     oper = uint8_t(it->second[0]);
                 if (oper == IF_OPER_UP || (oper == IF_OPER_UNKNOWN && up && running))
                     r.oper_status = vl_if_oper_operational;
                 else if (oper == IF_OPER_DORMANT)
                     r.oper_status = vl_if_oper_connected;
                 else if (oper == IF_OPER_NOTPRESENT)
                     r.oper_status = vl_if_oper_non_operational;
                 else
                     r.oper_status = vl_if_oper_disconnected;
                 if (auto it = a.find(IFLA_STATS64); it != a.end()) {
                     rtnl_link_stats64 s{};
                     std::memcpy(&s, it->second.data(), std::min(it->second.size(), sizeof s));
                     r.in_octets = uint32_t(s.rx_bytes);
                     r.in_nucast = uint32_t(s.multicast);
                     r.in_ucast = uint32_t(s.rx_packets - s.multicast);
                     r.in_discards = uint32_t(s.rx_dropped);
                     r.in_errors = uint32_t(s.rx_errors);
                     r.in_unknown_protos = uint32_t(s.rx_nohandler);
                     r.out_octets = uint32_t(s.tx_bytes);
                     r.out_ucast = uint32_t(s.tx_packets);
                     r.out_discards = uint32_t(s.tx_dropped);
                     r.out_errors = uint32_t(s.tx_errors);
                 }
                 return true;
             });
    if (rc != 0)
        return rc;
    for (auto &r : out) {
        char name[vl_if_descr_max + 1] = {};
        std::memcpy(name, r.descr, r.descr_len);
        r.speed = link_speed(name);
    }
    return vl_netinfo_order::give(out, rows);
}

uint32_t mask_of(unsigned prefix) {
    const uint32_t host = prefix == 0    ? 0
                          : prefix >= 32 ? 0xffffffffu
                                         : ~((1u << (32 - prefix)) - 1);
    return htonl(host);
}
// The prefix length of a contiguous mask, or -1.
int prefix_of(uint32_t mask) {
    const uint32_t host = ntohl(mask);
    int n = 0;
    while (n < 32 && (host & (0x80000000u >> n)) != 0)
        ++n;
    return (n == 32 || (host << n) == 0) ? n : -1;
}

uint32_t read_addrs(std::vector<vl_ipaddr_row> &rows) {
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    std::vector<vl_ipaddr_row> out;
    const uint32_t rc =
        dump(RTM_GETADDR, body, RTM_NEWADDR, out,
             [&](const ifaddrmsg *ifa, const Attrs &a, vl_ipaddr_row &r) {
                 if (ifa->ifa_family != AF_INET)
                     return false;
                 if (!u32_of(a, IFA_LOCAL, r.addr) && !u32_of(a, IFA_ADDRESS, r.addr))
                     return false;
                 r.if_index = ifa->ifa_index;
                 r.mask = mask_of(ifa->ifa_prefixlen);
                 uint32_t b;
                 // The MIB's broadcast value is the low bit of the broadcast address.
                 r.bcast = u32_of(a, IFA_BROADCAST, b) ? (ntohl(b) & 1u) : 0;
                 r.reasm_size = 65535;
                 return true;
             });
    return rc != 0 ? rc : vl_netinfo_order::give(out, rows);
}

struct RawRoute {
    vl_route_row row;
    bool has_gateway;
    bool has_priority;
};

uint32_t read_routes(std::vector<RawRoute> &rows, const std::vector<vl_ipaddr_row> &addrs) {
    rtmsg body{};
    body.rtm_family = AF_INET;
    std::vector<RawRoute> out;
    const uint32_t rc = dump(
        RTM_GETROUTE, body, RTM_NEWROUTE, out, [&](const rtmsg *rt, const Attrs &a, RawRoute &r) {
            uint32_t table = rt->rtm_table;
            u32_of(a, RTA_TABLE, table);
            if (rt->rtm_family != AF_INET || table != RT_TABLE_MAIN ||
                (rt->rtm_flags & RTM_F_CLONED))
                return false;
            u32_of(a, RTA_DST, r.row.dest);
            r.row.mask = mask_of(rt->rtm_dst_len);
            r.has_gateway = u32_of(a, RTA_GATEWAY, r.row.next_hop);
            u32_of(a, RTA_OIF, r.row.if_index);
            if (auto it = a.find(RTA_MULTIPATH);
                it != a.end() && it->second.size() >= sizeof(rtnexthop)) {
                // Of a multipath route the first hop stands for it.
                rtnexthop nh{};
                std::memcpy(&nh, it->second.data(), sizeof nh);
                r.row.if_index = uint32_t(nh.rtnh_ifindex);
                const size_t hop_len = std::min<size_t>(nh.rtnh_len, it->second.size());
                if (hop_len > sizeof nh) {
                    std::string_view rest =
                        it->second.substr(RTNH_ALIGN(sizeof nh), hop_len - RTNH_ALIGN(sizeof nh));
                    while (rest.size() >= sizeof(rtattr)) {
                        rtattr ha{};
                        std::memcpy(&ha, rest.data(), sizeof ha);
                        if (ha.rta_len < sizeof ha || ha.rta_len > rest.size())
                            break;
                        if (ha.rta_type == RTA_GATEWAY && ha.rta_len >= RTA_LENGTH(4)) {
                            std::memcpy(&r.row.next_hop, rest.data() + RTA_LENGTH(0), 4);
                            r.has_gateway = true;
                        }
                        rest.remove_prefix(std::min<size_t>(RTA_ALIGN(ha.rta_len), rest.size()));
                    }
                }
            }
            uint32_t prio = 0;
            r.has_priority = u32_of(a, RTA_PRIORITY, prio);
            r.row.metric1 = int32_t(prio);
            r.row.metric2 = r.row.metric3 = r.row.metric4 = r.row.metric5 = -1;
            r.row.type = r.has_gateway ? 4 : 3;
            r.row.proto = (rt->rtm_protocol == RTPROT_KERNEL || rt->rtm_protocol == RTPROT_BOOT) ? 2
                          : rt->rtm_protocol == RTPROT_STATIC                                    ? 3
                                                              : 1;
            if (!r.has_gateway) {
                // A direct route leads through the interface's own address.
                uint32_t src;
                if (u32_of(a, RTA_PREFSRC, src))
                    r.row.next_hop = src;
                else
                    for (const auto &ad : addrs)
                        if (ad.if_index == r.row.if_index) {
                            r.row.next_hop = ad.addr;
                            break;
                        }
            }
            return true;
        });
    if (rc != 0)
        return rc;
    rows.swap(out);
    return 0;
}

uint32_t read_neighbours(std::vector<vl_ipnet_row> &rows) {
    ndmsg body{};
    body.ndm_family = AF_INET;
    std::vector<vl_ipnet_row> out;
    const uint32_t rc = dump(RTM_GETNEIGH, body, RTM_NEWNEIGH, out,
                             [&](const ndmsg *nd, const Attrs &a, vl_ipnet_row &r) {
                                 if (nd->ndm_family != AF_INET)
                                     return false;
                                 if (!u32_of(a, NDA_DST, r.addr))
                                     return false;
                                 r.if_index = uint32_t(nd->ndm_ifindex);
                                 const uint16_t st = nd->ndm_state;
                                 if (st & NUD_PERMANENT)
                                     r.type = 4;
                                 else if (st & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE))
                                     r.type = 3;
                                 else if (st & (NUD_INCOMPLETE | NUD_FAILED))
                                     r.type = 2;
                                 else if (st & NUD_NOARP)
                                     r.type = 1;
                                 else
                                     return false; // NUD_NONE: no entry to speak of
                                 phys_of(a, NDA_LLADDR, r.phys, r.phys_len);
                                 return true;
                             });
    return rc != 0 ? rc : vl_netinfo_order::give(out, rows);
}

uint32_t transact(std::vector<char> &msg) {
    Netlink nl;
    if (nl.fd < 0)
        return uint32_t(errno);
    reinterpret_cast<nlmsghdr *>(msg.data())->nlmsg_flags |= NLM_F_ACK;
    if (!nl.send(msg))
        return uint32_t(errno);
    return nl.receive([](const nlmsghdr *) {});
}

uint32_t neighbour_change(const vl_ipnet_row &row, bool create) {
    if (row.type < 1 || row.type > 4 || row.phys_len > vl_phys_addr_max)
        return vl_netinfo_invalid;
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = int(row.if_index);
    uint16_t type = RTM_NEWNEIGH;
    uint16_t flags =
        create ? uint16_t(NLM_F_CREATE | NLM_F_EXCL) : uint16_t(NLM_F_CREATE | NLM_F_REPLACE);
    switch (row.type) {
    case 2:
        type = RTM_DELNEIGH;
        flags = 0;
        break;
    case 4:
        body.ndm_state = NUD_PERMANENT;
        break;
    case 3:
        body.ndm_state = NUD_REACHABLE;
        break;
    default:
        body.ndm_state = NUD_NOARP;
        break;
    }
    auto msg = request(type, flags, body);
    add_attr(msg, NDA_DST, &row.addr, 4);
    if (type == RTM_NEWNEIGH && row.phys_len > 0)
        add_attr(msg, NDA_LLADDR, row.phys, row.phys_len);
    return transact(msg);
}

bool own_address(uint32_t addr, uint32_t if_index) {
    std::vector<vl_ipaddr_row> addrs;
    if (read_addrs(addrs) != 0)
        return false;
    for (const auto &a : addrs)
        if (a.addr == addr && (if_index == 0 || a.if_index == if_index))
            return true;
    return false;
}

// A route passes through a gateway unless it is direct: no next hop, or the
// interface's own address.
bool needs_gateway(const vl_route_row &row) {
    if (row.type == 3 || row.next_hop == 0)
        return false;
    return !own_address(row.next_hop, row.if_index);
}

uint32_t route_message(const vl_route_row &row, uint16_t type, uint16_t flags, bool gateway,
                       bool with_priority) {
    const int prefix = prefix_of(row.mask);
    if (prefix < 0 || (row.dest & ~row.mask) != 0)
        return vl_netinfo_invalid;
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = uint8_t(prefix);
    body.rtm_table = RT_TABLE_MAIN;
    if (type == RTM_NEWROUTE) {
        body.rtm_protocol = row.proto == 2 ? RTPROT_BOOT : RTPROT_STATIC;
        body.rtm_scope = gateway ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
        body.rtm_type = RTN_UNICAST;
    } else {
        body.rtm_scope = RT_SCOPE_NOWHERE;
    }
    auto msg = request(type, flags, body);
    if (prefix > 0)
        add_attr(msg, RTA_DST, &row.dest, 4);
    if (row.if_index != 0)
        add_attr(msg, RTA_OIF, &row.if_index, 4);
    if (gateway)
        add_attr(msg, RTA_GATEWAY, &row.next_hop, 4);
    if (with_priority && row.metric1 >= 0) {
        const uint32_t prio = uint32_t(row.metric1);
        add_attr(msg, RTA_PRIORITY, &prio, 4);
    }
    return transact(msg);
}

} // namespace

void vl_net_set_file_root(const std::string &root) noexcept {
    try {
        file_root() = root;
    } catch (...) {
    }
}

unsigned long vl_net_route_reads() noexcept {
    return route_reads;
}

uint32_t vl_net_if_count(uint32_t *count) noexcept {
    std::vector<vl_if_row> rows;
    const uint32_t rc = vl_net_if_table(rows);
    if (rc == 0 && count != nullptr)
        *count = uint32_t(rows.size());
    return rc;
}

uint32_t vl_net_if_table(std::vector<vl_if_row> &rows) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t { return read_links(rows); });
}

uint32_t vl_net_if_entry(uint32_t index, vl_if_row &row) noexcept {
    std::vector<vl_if_row> rows;
    const uint32_t rc = vl_net_if_table(rows);
    if (rc != 0)
        return rc;
    for (const auto &r : rows)
        if (r.index == index) {
            row = r;
            return 0;
        }
    return vl_netinfo_not_found;
}

uint32_t vl_net_if_set(const vl_if_row &row) noexcept {
    if (row.admin_status != 1 && row.admin_status != 2)
        return vl_netinfo_invalid;
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        ifinfomsg body{};
        body.ifi_family = AF_UNSPEC;
        body.ifi_index = int(row.index);
        body.ifi_flags = row.admin_status == 1 ? IFF_UP : 0;
        body.ifi_change = IFF_UP;
        auto msg = request(RTM_NEWLINK, 0, body);
        return transact(msg);
    });
}

uint32_t vl_net_arp_table(std::vector<vl_ipnet_row> &rows) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t { return read_neighbours(rows); });
}

uint32_t vl_net_arp_create(const vl_ipnet_row &row) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        return row.type == 2 ? vl_netinfo_invalid : neighbour_change(row, true);
    });
}

uint32_t vl_net_arp_set(const vl_ipnet_row &row) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t { return neighbour_change(row, false); });
}

uint32_t vl_net_addr_table(std::vector<vl_ipaddr_row> &rows) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t { return read_addrs(rows); });
}

uint32_t vl_net_route_table(std::vector<vl_route_row> &rows) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        ++route_reads;
        std::vector<vl_ipaddr_row> addrs;
        (void)read_addrs(addrs);
        std::vector<RawRoute> raw;
        const uint32_t rc = read_routes(raw, addrs);
        if (rc != 0)
            return rc;
        std::vector<vl_route_row> out;
        out.reserve(raw.size());
        for (const auto &r : raw)
            out.push_back(r.row);
        return vl_netinfo_order::give(out, rows);
    });
}

uint32_t vl_net_route_create(const vl_route_row &row) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        if (row.type == 2)
            return vl_netinfo_invalid;
        return route_message(row, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, needs_gateway(row),
                             true);
    });
}

uint32_t vl_net_route_set(const vl_route_row &row) noexcept {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        const bool gateway = needs_gateway(row);
        if (row.type == 2)
            return route_message(row, RTM_DELROUTE, 0, gateway, true);
        // The route as the system has it: the same destination, mask, next
        // hop and interface, whatever its metric.
        std::vector<RawRoute> raw;
        std::vector<vl_ipaddr_row> addrs;
        (void)read_addrs(addrs);
        uint32_t rc = read_routes(raw, addrs);
        if (rc != 0)
            return rc;
        const RawRoute *same = nullptr;
        for (const auto &r : raw)
            if (r.row.dest == row.dest && r.row.mask == row.mask && r.has_gateway == gateway &&
                (!gateway || r.row.next_hop == row.next_hop) &&
                (row.if_index == 0 || r.row.if_index == row.if_index)) {
                same = &r;
                break;
            }
        if (same == nullptr)
            // A new hop beside the old one; the caller removes the old.
            return route_message(row, RTM_NEWROUTE, NLM_F_CREATE, gateway, true);
        if (same->row.metric1 == row.metric1 || row.metric1 < 0)
            return route_message(row, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE, gateway, true);
        // The metric is part of a Linux route's key: add the new, then drop
        // the old, and take the new back when the old cannot go.
        rc = route_message(row, RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, gateway, true);
        if (rc != 0)
            return rc;
        vl_route_row old = same->row;
        rc = route_message(old, RTM_DELROUTE, 0, gateway, same->has_priority);
        if (rc != 0)
            (void)route_message(row, RTM_DELROUTE, 0, gateway, true);
        return rc;
    });
}

uint32_t vl_net_ip_stats(vl_ip_stats &s) noexcept {
    return snmp_stats("Ip", s,
                      [](const Named &v, vl_ip_stats &out) { fill(v, "", ip_counters, out); });
}

uint32_t vl_net_icmp_stats(vl_icmp_stats &s) noexcept {
    return snmp_stats("Icmp", s, [](const Named &v, vl_icmp_stats &out) {
        fill(v, "In", icmp_counters, out.in);
        fill(v, "Out", icmp_counters, out.out);
    });
}

uint32_t vl_net_tcp_stats(vl_tcp_stats &s) noexcept {
    return snmp_stats("Tcp", s,
                      [](const Named &v, vl_tcp_stats &out) { fill(v, "", tcp_counters, out); });
}

uint32_t vl_net_udp_stats(vl_udp_stats &s) noexcept {
    return snmp_stats("Udp", s,
                      [](const Named &v, vl_udp_stats &out) { fill(v, "", udp_counters, out); });
}

uint32_t vl_net_tcp_table(std::vector<vl_tcp_row> &rows) noexcept {
    return socket_table("/proc/net/tcp", rows,
                        [](uint32_t la, uint32_t lp, uint32_t ra, uint32_t rp, uint32_t st) {
                            return vl_tcp_row{mib_tcp_state(st), la, lp, ra, rp};
                        });
}

uint32_t vl_net_udp_table(std::vector<vl_udp_row> &rows) noexcept {
    return socket_table("/proc/net/udp", rows,
                        [](uint32_t la, uint32_t lp, uint32_t, uint32_t, uint32_t) {
                            return vl_udp_row{la, lp};
                        });
}
