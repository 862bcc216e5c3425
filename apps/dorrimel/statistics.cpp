// The protocol statistics: the scalar groups of TCP, UDP, IP and ICMP, the
// IPv6 per-interface tables summed, and the family-independent IP and ICMP
// statistics tables.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dorrimel.h"

namespace dorrimel {

namespace {

struct counter_line {
    oid number;
    const char *format;
};

bool shown(uint64_t value) {
    return value > 0 || opt.statistics == 1;
}

// Counter32 and Gauge32 values are unsigned: 2^31 and above are counts
// like any other, not negative numbers.
void print_line(const char *format, uint32_t value) {
    std::printf(format, static_cast<unsigned>(value), plural(value));
    std::printf("\n");
}

void scalar_group(const char *title, const std::vector<oid> &group,
                  const std::vector<counter_line> &lines) {
    varlune_varbind *list = nullptr;
    for (const auto &l : lines) {
        std::vector<oid> name(group);
        name.push_back(l.number);
        name.push_back(0);
        snmp_varlist_add_variable(&list, name.data(), name.size(), ASN_NULL, nullptr, 0);
    }
    if (!list || varlune_query_get(list, session) != 0) {
        snmp_free_varbind(list);
        return;
    }
    std::printf("%s:\n", title);
    for (varlune_varbind *v = list; v; v = v->next) {
        if (is_exception(v) || v->name_length != group.size() + 2 ||
            !has_prefix(v->name, v->name_length, group))
            continue;
        const oid number = v->name[group.size()];
        for (const auto &l : lines)
            if (l.number == number && shown(as_unsigned(v)))
                print_line(l.format, as_unsigned(v));
    }
    snmp_free_varbind(list);
}

const char *const icmp_histogram[] = {"        Destination unreachable: %u",
                                      "        Time Exceeded: %u",
                                      "        Parameter Problem: %u",
                                      "        Source Quench: %u",
                                      "        Redirect: %u",
                                      "        Echo Request: %u",
                                      "        Echo Reply: %u",
                                      "        Timestamp Request: %u",
                                      "        Timestamp Reply: %u",
                                      "        Address Mask Request: %u",
                                      "        Address Mask Reply: %u"};

const char *const icmp6_histogram[] = {"        Destination unreachable: %u",
                                       "        Admin Prohibit: %u",
                                       "        Time Exceeded: %u",
                                       "        Parameter Problem: %u",
                                       "        Too Big: %u",
                                       "        Echo Request: %u",
                                       "        Echo Reply: %u",
                                       "        Router Solicit: %u",
                                       "        Router Advert: %u",
                                       "        Neighbor Solicit: %u",
                                       "        Neighbor Advert: %u",
                                       "        Redirect: %u",
                                       "        Group Member Request: %u",
                                       "        Group Member Reply: %u",
                                       "        Group Member Reduce: %u"};

std::vector<counter_line> histogram(oid first, const char *const *formats, size_t count) {
    std::vector<counter_line> lines;
    for (size_t i = 0; i < count; ++i)
        lines.push_back({first + static_cast<oid>(i), formats[i]});
    return lines;
}

// The columns of a per-interface table summed over its rows.
void interface_sums(const char *title, const std::vector<oid> &entry,
                    const std::vector<counter_line> &lines) {
    std::vector<std::vector<oid>> columns;
    for (const auto &l : lines) {
        std::vector<oid> c(entry);
        c.push_back(l.number);
        columns.push_back(c);
    }
    std::map<oid, uint32_t> sums;
    const int rows = walk_columns(columns, [&](varlune_varbind *answers) {
        for (varlune_varbind *v = answers; v; v = v->next)
            if (!is_exception(v) && v->name_length > entry.size() + 1 &&
                has_prefix(v->name, v->name_length, entry))
                sums[v->name[entry.size()]] += as_unsigned(v);
    });
    if (rows == 0)
        return;
    std::printf("%s:\n", title);
    for (const auto &l : lines)
        if (shown(sums[l.number]))
            print_line(l.format, sums[l.number]);
}

struct system_line {
    oid column;
    oid hc_column;
    const char *label;
};

void system_section(const char *title, const std::vector<oid> &entry, oid version,
                    const std::vector<system_line> &lines) {
    std::printf("%s:\n", title);
    for (const auto &l : lines) {
        varlune_varbind *answer = nullptr;
        bool have = false;
        int status = -1;
        if (l.hc_column) {
            std::vector<oid> name(entry);
            name.push_back(l.hc_column);
            name.push_back(version);
            snmp_varlist_add_variable(&answer, name.data(), name.size(), ASN_NULL, nullptr, 0);
            status = answer ? varlune_query_get(answer, session) : -1;
        }
        if (status != 0) {
            snmp_free_varbind(answer);
            answer = nullptr;
            std::vector<oid> name(entry);
            name.push_back(l.column);
            name.push_back(version);
            snmp_varlist_add_variable(&answer, name.data(), name.size(), ASN_NULL, nullptr, 0);
            status = answer ? varlune_query_get(answer, session) : -1;
        }
        have = status == 0 && answer;
        if (!have) {
            std::printf("%14s %s\n", "-", l.label);
        } else if (answer->type == ASN_COUNTER) {
            if (shown(as_unsigned(answer)))
                std::printf("%14lu %s\n", static_cast<unsigned long>(as_unsigned(answer)), l.label);
        } else if (answer->type == ASN_COUNTER64 && answer->val.counter64) {
            char text[VARLUNE_U64_TEXT_SIZE];
            printU64(text, answer->val.counter64);
            if (std::strcmp(text, "0") != 0 || opt.statistics == 1)
                std::printf("%14s %s\n", text, l.label);
        } else {
            std::printf("%14s %s\n", "-", l.label);
        }
        snmp_free_varbind(answer);
    }
}

const std::vector<system_line> ip_lines = {
    {3, 4, "datagrams input"},
    {5, 6, "octets received"},
    {7, 0, "hdr errors input"},
    {8, 0, "no routes input"},
    {9, 0, "address errors input"},
    {10, 0, "unknown protocol input"},
    {12, 13, "input datagrams forwarded"},
    {11, 0, "truncated datagrams input"},
    {14, 0, "input reassembly required"},
    {15, 0, "input reassemled OK"},
    {16, 0, "input reassembly failed"},
    {17, 0, "input datagrams discarded"},
    {18, 19, "input datagrams received"},
    {20, 21, "output datagram requests"},
    {22, 0, "output no route"},
    {23, 24, "datagrams forwarded"},
    {25, 0, "output datagrams discarded"},
    {26, 0, "output datagrams fragmentation required"},
    {27, 0, "output datagrams fragmented"},
    {28, 0, "output fragmentation failed"},
    {29, 0, "fragments created"},
    {30, 31, "datagrams transmitted"},
    {32, 33, "octets transmitted"},
};

const char *icmp_type_name(oid version, oid type) {
    static const std::map<oid, const char *> v1 = {
        {0, "Echo reply"},
        {3, "Destination unreachable"},
        {4, "Source quench"},
        {5, "Redirect"},
        {6, "Alternate host address"},
        {8, "Echo request"},
        {9, "Router advertisement"},
        {10, "Router selection"},
        {11, "Time exceeded"},
        {12, "Parameter problem"},
        {13, "Timestamp request"},
        {14, "Timestamp reply"},
        {15, "Information request"},
        {16, "Information reply"},
        {17, "Address mask request"},
        {18, "Address mask reply"},
    };
    static const std::map<oid, const char *> v2 = {
        {1, "Destination Unreachable"},
        {2, "Packet Too Big"},
        {3, "Time Exceeded"},
        {4, "Parameter Problem"},
        {100, "Private experimentation 100"},
        {101, "Private experimentation 101"},
        {127, "Reserved for expansion of ICMPv6 error messages"},
        {128, "Echo Request"},
        {129, "Echo Reply"},
        {130, "Multicast Listener Query"},
        {131, "Multicast Listener Report"},
        {132, "Multicast Listener Done"},
        {133, "Router Solicitation"},
        {134, "Router Advertisement"},
        {135, "Neighbor Solicitation"},
        {136, "Neighbor Advertisement"},
        {137, "Redirect Message"},
        {138, "Router Renumbering"},
        {139, "ICMP Node Information Query"},
        {140, "ICMP Node Information Response"},
        {141, "Inverse Neighbor Discovery Solicitation Message"},
        {142, "Inverse Neighbor Discovery Advertisement Message"},
        {143, "Version 2 Multicast Listener Report"},
        {144, "Home Agent Address Discovery Request Message"},
        {145, "Home Agent Address Discovery Reply Message"},
        {146, "Mobile Prefix Solicitation"},
        {147, "Mobile Prefix Advertisement"},
        {148, "Certification Path Solicitation Message"},
        {149, "Certification Path Advertisement Message"},
        {151, "Multicast Router Advertisement"},
        {152, "Multicast Router Solicitation"},
        {153, "Multicast Router Termination"},
        {154, "FMIPv6 Messages"},
        {155, "RPL Control Message"},
    };
    const auto &names = version == 1 ? v1 : v2;
    const auto found = names.find(type);
    return found == names.end() ? nullptr : found->second;
}

void icmp_section(const char *title, oid version) {
    system_section(title, {1, 3, 6, 1, 2, 1, 5, 29, 1}, version,
                   {{2, 0, "input messages"},
                    {3, 0, "input errors"},
                    {4, 0, "output messages"},
                    {5, 0, "output errors"}});
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 5, 30, 1};
    // (type) -> (input, output), and which of them had rows.
    std::map<oid, std::pair<uint32_t, uint32_t>> counts;
    const int rows = walk_columns(
        {{1, 3, 6, 1, 2, 1, 5, 30, 1}},
        [&](varlune_varbind *v) {
            // entry.column.version.type
            if (v->name_length != entry.size() + 3)
                return;
            const oid c = v->name[entry.size()];
            if (v->name[entry.size() + 1] != version || c < 3 || c > 4)
                return;
            const oid type = v->name[entry.size() + 2];
            if (type > 255)
                return;
            auto &pair = counts[type];
            (c == 3 ? pair.first : pair.second) = as_unsigned(v);
        },
        entry);
    if (rows == 0)
        return;
    std::printf("     %s histogram:\n", title);
    std::printf("     %10s %10s %s\n", "input", "output", "type");
    for (const auto &t : counts) {
        if (t.second.first == 0 && t.second.second == 0 && opt.statistics != 1)
            continue;
        std::printf("     %10lu %10lu ", static_cast<unsigned long>(t.second.first),
                    static_cast<unsigned long>(t.second.second));
        if (const char *n = icmp_type_name(version, t.first))
            std::printf("%s\n", n);
        else
            std::printf("type %d\n", static_cast<int>(t.first));
    }
}

bool ip_system_done = false;
bool icmp_system_done = false;

} // namespace

void tcp_stats(const char *) {
    scalar_group("tcp", {1, 3, 6, 1, 2, 1, 6},
                 {{5, "%14u active open%s"},
                  {6, "%14u passive open%s"},
                  {7, "%14u failed attempt%s"},
                  {8, "%14u reset%s of established connections"},
                  {9, "%14u currently established connection%s"},
                  {10, "%14u segment%s received"},
                  {11, "%14u segment%s sent"},
                  {12, "%14u segment%s retransmitted"},
                  {14, "%14u invalid segment%s received"},
                  {15, "%14u reset%s sent"}});
}

void udp_stats(const char *) {
    scalar_group("udp", {1, 3, 6, 1, 2, 1, 7},
                 {{1, "%14u total datagram%s received"},
                  {2, "%14u datagram%s to invalid port"},
                  {3, "%14u datagram%s dropped due to errors"},
                  {4, "%14u output datagram request%s"}});
}

void ip_stats(const char *name) {
    scalar_group(name ? name : "ip", {1, 3, 6, 1, 2, 1, 4},
                 {{3, "%14u total datagram%s received"},
                  {4, "%14u datagram%s with header errors"},
                  {5, "%14u datagram%s with an invalid destination address"},
                  {6, "%14u datagram%s forwarded"},
                  {7, "%14u datagram%s with unknown protocol"},
                  {8, "%14u datagram%s discarded"},
                  {9, "%14u datagram%s delivered"},
                  {10, "%14u output datagram request%s"},
                  {11, "%14u output datagram%s discarded"},
                  {12, "%14u datagram%s with no route"},
                  {14, "%14u fragment%s received"},
                  {15, "%14u datagram%s reassembled"},
                  {16, "%14u reassembly failure%s"},
                  {17, "%14u datagram%s fragmented"},
                  {18, "%14u fragmentation failure%s"},
                  {19, "%14u fragment%s created"},
                  {23, "%14u route%s discarded"}});
}

void icmp_stats(const char *name) {
    const std::vector<oid> group = {1, 3, 6, 1, 2, 1, 5};
    scalar_group(name ? name : "icmp", group,
                 {{1, "%14u total message%s received"},
                  {2, "%14u message%s dropped due to errors"},
                  {14, "%14u ouput message request%s"},
                  {15, "%14u output message%s discarded"}});
    scalar_group("    Input Histogram", group, histogram(3, icmp_histogram, 11));
    scalar_group("    Output Histogram", group, histogram(16, icmp_histogram, 11));
}

void ip6_stats(const char *name) {
    static const char *const formats[] = {"%14u total datagram%s received",
                                          "%14u datagram%s with header errors",
                                          "%14u oversized datagram%s",
                                          "%14u datagram%s with no route",
                                          "%14u datagram%s with an invalid destination address",
                                          "%14u datagram%s with unknown protocol",
                                          "%14u short datagram%s discarded",
                                          "%14u datagram%s discarded",
                                          "%14u datagram%s delivered",
                                          "%14u datagram%s forwarded",
                                          "%14u output datagram request%s",
                                          "%14u output datagram%s discarded",
                                          "%14u datagram%s fragmented",
                                          "%14u fragmentation failure%s",
                                          "%14u fragment%s created",
                                          "%14u fragment%s received",
                                          "%14u datagram%s reassembled",
                                          "%14u reassembly failure%s",
                                          "%14u multicast datagram%s received",
                                          "%14u multicast datagram%s transmitted"};
    interface_sums(name ? name : "ip6", {1, 3, 6, 1, 2, 1, 55, 1, 6, 1}, histogram(1, formats, 20));
}

void icmp6_stats(const char *name) {
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 56, 1, 1, 1};
    interface_sums(name ? name : "icmp6", entry,
                   {{1, "%14u total message%s received"},
                    {2, "%14u message%s dropped due to errors"},
                    {18, "%14u ouput message request%s"},
                    {19, "%14u output message%s discarded"}});
    interface_sums("    Input Histogram", entry, histogram(3, icmp6_histogram, 15));
    interface_sums("    Output Histogram", entry, histogram(20, icmp6_histogram, 15));
}

void ip_system_stats(const char *name) {
    if (ip_system_done)
        return;
    ip_system_done = true;
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 4, 31, 1, 1};
    if (!name || std::strcmp(name, "ip") == 0)
        system_section("ip", entry, 1, ip_lines);
    if (!name || std::strcmp(name, "ip6") == 0)
        system_section("ip6", entry, 2, ip_lines);
}

void icmp_system_stats(const char *name) {
    if (icmp_system_done)
        return;
    icmp_system_done = true;
    if (!name || std::strcmp(name, "icmp") == 0)
        icmp_section("icmp", 1);
    if (!name || std::strcmp(name, "icmp6") == 0)
        icmp_section("icmp6", 2);
}

} // namespace dorrimel
