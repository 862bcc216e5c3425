// The routing-table display: inetCidrRouteTable, ipCidrRouteTable,
// ipRouteTable and ip6RouteTable, with host, network and interface names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dorrimel.h"
#include "names.h"

namespace dorrimel {

namespace {

std::vector<oid> col(std::vector<oid> entry, oid c) {
    entry.push_back(c);
    return entry;
}

void column_header() {
    std::printf("%-*.*s ", 26, 26, "Destination");
    std::printf("%-*.*s %-6.6s  %s\n", 18, 18, "Gateway", "Flags", "Interface");
}

std::string interface_name(oid index) {
    static std::map<oid, std::string> cache;
    auto found = cache.find(index);
    if (found != cache.end())
        return found->second;
    std::string name;
    varlune_varbind *answer = nullptr;
    const std::vector<oid> if_name = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1, 1, index};
    const std::vector<oid> if_descr = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, index};
    if (get_one(if_name, &answer) || get_one(if_descr, &answer)) {
        if (answer->val.string)
            name.assign(reinterpret_cast<const char *>(answer->val.string),
                        answer->val_len > 63 ? 63 : answer->val_len);
    } else {
        name = "if" + std::to_string(static_cast<unsigned long>(index));
    }
    snmp_free_varbind(answer);
    cache[index] = name;
    return name;
}

std::string dotted(const unsigned char *a) {
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
}

// Host name of an IPv4 route field.
std::string host4(const unsigned char *a) {
    if (!opt.numeric) {
        std::string name = host_name_of(a, 4);
        if (!name.empty())
            return name.substr(0, 63);
    }
    return dotted(a);
}

std::string address_text(const unsigned char *a, size_t len) {
    char text[64];
    if ((len == 4 || len == 16) &&
        vl_names_address_text(len == 4 ? VL_NAMES_INET : VL_NAMES_INET6, a, text, sizeof text))
        return text;
    return "";
}

std::string host_any(const unsigned char *a, size_t len) {
    if (!opt.numeric && (len == 4 || len == 16)) {
        std::string name = host_name_of(a, len);
        if (!name.empty())
            return name.substr(0, 63);
    }
    return address_text(a, len);
}

std::string flags(bool host, int proto, int type) {
    std::string f = "<U";
    if (host)
        f += 'H';
    if (proto == 4)
        f += 'D';
    if (type == 4)
        f += 'G';
    return f + ">";
}

uint32_t host_order(const unsigned char *a) {
    return (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
}

void ipv4_row(const unsigned char *dest, uint32_t mask, const unsigned char *hop, oid if_index,
              int type, int proto) {
    std::string d;
    if (host_order(dest) == 0)
        d = "default";
    else if (mask == 0xFFFFFFFFu)
        d = host4(dest);
    else
        d = network_name(dest, mask);
    const std::string g = host_order(hop) == 0 ? "*" : host4(hop);
    std::printf("%-*.*s ", 26, 26, d.c_str());
    std::printf("%-*.*s %-6.6s  %s\n", 18, 18, g.c_str(),
                flags(mask == 0xFFFFFFFFu, proto, type).c_str(), interface_name(if_index).c_str());
}

bool octets_of(const std::vector<oid> &index, size_t at, size_t count, unsigned char *out) {
    if (index.size() < at + count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (index[at + i] > 255)
            return false;
        out[i] = static_cast<unsigned char>(index[at + i]);
    }
    return true;
}

// The value of a binding of the row `index` in column `c` of `entry`, or
// false when it is of another row or column.
bool row_value(const varlune_varbind *v, const std::vector<oid> &entry,
               const std::vector<oid> &index, oid *c) {
    if (is_exception(v) || v->name_length != entry.size() + 1 + index.size() ||
        !has_prefix(v->name, v->name_length, entry))
        return false;
    if (!std::equal(index.begin(), index.end(), v->name + entry.size() + 1))
        return false;
    *c = v->name[entry.size()];
    return true;
}

int ip_route_table() {
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 4, 21, 1};
    std::printf("Routing tables (ipRouteTable)\n");
    column_header();
    int printed = 0;
    walk_columns({col(entry, 2), col(entry, 7), col(entry, 8), col(entry, 9), col(entry, 11)},
                 [&](varlune_varbind *answers) {
                     const std::vector<oid> index = index_of(answers, entry.size() + 1);
                     unsigned char dest[4], hop[4];
                     if (!octets_of(index, 0, 4, dest) || index.size() != 4)
                         return;
                     oid if_index = 0;
                     int type = 0, proto = 0;
                     uint32_t mask = 0;
                     unsigned present = 0;
                     for (varlune_varbind *v = answers; v; v = v->next) {
                         oid c;
                         if (!row_value(v, entry, index, &c))
                             continue;
                         switch (c) {
                         case 2:
                             if_index = as_unsigned(v);
                             present |= 1;
                             break;
                         case 7:
                             if (v->val_len == 4 && v->val.string) {
                                 std::memcpy(hop, v->val.string, 4);
                                 present |= 2;
                             }
                             break;
                         case 8:
                             type = static_cast<int>(as_unsigned(v));
                             present |= 4;
                             break;
                         case 9:
                             proto = static_cast<int>(as_unsigned(v));
                             present |= 8;
                             break;
                         case 11:
                             if (v->val_len == 4 && v->val.string) {
                                 mask = host_order(v->val.string);
                                 present |= 16;
                             }
                             break;
                         default:
                             break;
                         }
                     }
                     if (present == 31) {
                         ipv4_row(dest, mask, hop, if_index, type, proto);
                         ++printed;
                     }
                 });
    return printed;
}

int ip_cidr_route_table() {
    if (opt.family != family_any && opt.family != family_inet)
        return 0;
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 4, 24, 4, 1};
    int printed = 0;
    walk_columns({col(entry, 5), col(entry, 6), col(entry, 7)}, [&](varlune_varbind *answers) {
        const std::vector<oid> index = index_of(answers, entry.size() + 1);
        unsigned char dest[4], mask[4], hop[4];
        if (index.size() != 13 || !octets_of(index, 0, 4, dest) || !octets_of(index, 4, 4, mask) ||
            !octets_of(index, 9, 4, hop))
            return;
        oid if_index = 0;
        int type = 0, proto = 0;
        unsigned present = 0;
        for (varlune_varbind *v = answers; v; v = v->next) {
            oid c;
            if (!row_value(v, entry, index, &c))
                continue;
            if (c == 5) {
                if_index = as_unsigned(v);
                present |= 1;
            } else if (c == 6) {
                type = static_cast<int>(as_unsigned(v));
                present |= 2;
            } else if (c == 7) {
                proto = static_cast<int>(as_unsigned(v));
                present |= 4;
            }
        }
        if (present != 7)
            return;
        if (printed == 0) {
            std::printf("Routing tables (ipCidrRouteTable)\n");
            column_header();
        }
        ipv4_row(dest, host_order(mask), hop, if_index, type, proto);
        ++printed;
    });
    return printed;
}

void any_row(const unsigned char *dest, size_t len, unsigned prefix, const unsigned char *hop,
             oid if_index, int type, int proto, bool have_as, uint32_t as) {
    bool zero = true;
    for (size_t i = 0; i < len; ++i)
        zero = zero && dest[i] == 0;
    const bool host = prefix == len * 8;
    std::string d;
    if (zero)
        d = "default";
    else if (host)
        d = host_any(dest, len);
    else
        d = address_text(dest, len) + "/" + std::to_string(prefix);
    std::printf("%-*s ", 26, d.c_str());
    std::printf("%-*s %-6.6s  %s", 18, host_any(hop, len).c_str(), flags(host, proto, type).c_str(),
                interface_name(if_index).c_str());
    if (have_as && as != 0)
        std::printf(" (AS %d)", static_cast<int>(as));
    std::printf("\n");
}

int inet_cidr_route_table() {
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 4, 24, 7, 1};
    int printed = 0;
    int printed_family = 0;
    walk_columns({col(entry, 7), col(entry, 8), col(entry, 9), col(entry, 10), col(entry, 11),
                  col(entry, 12)},
                 [&](varlune_varbind *answers) {
                     const std::vector<oid> index = index_of(answers, entry.size() + 1);
                     if (index.empty())
                         return;
                     const oid dtype = index[0];
                     if (dtype != 1 && dtype != 2) {
                         std::fprintf(stderr, "Bad address type: %d\n", static_cast<int>(dtype));
                         std::exit(1);
                     }
                     const int family = dtype == 1 ? family_inet : family_inet6;
                     const size_t alen = dtype == 1 ? 4 : 16;
                     unsigned char dest[16], hop[16];
                     size_t at = 1;
                     if (index.size() < at + 1 || index[at] != alen ||
                         !octets_of(index, at + 1, alen, dest))
                         return;
                     at += 1 + alen;
                     if (index.size() < at + 2)
                         return;
                     const unsigned prefix = static_cast<unsigned>(index[at++]);
                     const oid policy_len = index[at++];
                     if (policy_len > index.size() - at)
                         return;
                     at += policy_len;
                     // Next-hop type and length, then the next hop's octets.
                     if (index.size() < at + 2)
                         return;
                     at += 2;
                     if (!octets_of(index, at, alen, hop))
                         return;
                     oid if_index = 0;
                     int type = 0, proto = 0;
                     uint32_t as = 0;
                     unsigned present = 0;
                     for (varlune_varbind *v = answers; v; v = v->next) {
                         oid c;
                         if (!row_value(v, entry, index, &c) || c < 7 || c > 12)
                             continue;
                         const uint32_t value = as_unsigned(v);
                         present |= 1u << (c - 7);
                         if (c == 7)
                             if_index = value;
                         else if (c == 8)
                             type = static_cast<int>(value);
                         else if (c == 9)
                             proto = static_cast<int>(value);
                         else if (c == 11)
                             as = value;
                     }
                     if (present != 63 || (opt.family != family_any && opt.family != family))
                         return;
                     if (printed_family != family) {
                         if (printed_family != 0)
                             std::printf("\n");
                         if (family == family_inet)
                             std::printf("IPv4 Routing tables (inetCidrRouteTable)\n");
                         else
                             std::printf("IPv6 Routing tables (%s)\n", "inetCidrRouteTable");
                         column_header();
                         printed_family = family;
                     }
                     any_row(dest, alen, prefix, hop, if_index, type, proto, true, as);
                     ++printed;
                 });
    return printed;
}

int ip6_route_table() {
    if (opt.family != family_any && opt.family != family_inet6)
        return 0;
    const std::vector<oid> entry = {1, 3, 6, 1, 2, 1, 55, 1, 11, 1};
    int printed = 0;
    walk_columns({col(entry, 4), col(entry, 5), col(entry, 6), col(entry, 7), col(entry, 11),
                  col(entry, 14)},
                 [&](varlune_varbind *answers) {
                     const std::vector<oid> index = index_of(answers, entry.size() + 1);
                     unsigned char dest[16], hop[16];
                     if (index.size() != 18 || !octets_of(index, 0, 16, dest))
                         return;
                     const unsigned prefix = static_cast<unsigned>(index[16]);
                     oid if_index = 0;
                     int type = 0, proto = 0;
                     bool valid = true;
                     unsigned present = 0;
                     for (varlune_varbind *v = answers; v; v = v->next) {
                         oid c;
                         if (!row_value(v, entry, index, &c))
                             continue;
                         const uint32_t value = as_unsigned(v);
                         if (c == 4) {
                             if_index = value;
                             present |= 1;
                         } else if (c == 5) {
                             if (v->val_len == 16 && v->val.string) {
                                 std::memcpy(hop, v->val.string, 16);
                                 present |= 2;
                             }
                         } else if (c == 6) {
                             type = static_cast<int>(value);
                             present |= 4;
                         } else if (c == 7) {
                             proto = static_cast<int>(value);
                             present |= 8;
                         } else if (c == 11) {
                             present |= 16;
                         } else if (c == 14) {
                             valid = value != 2;
                         }
                     }
                     if (present != 31 || !valid)
                         return;
                     if (printed == 0) {
                         std::printf("IPv6 Routing tables (%s)\n", "ip6RouteTable");
                         column_header();
                     }
                     any_row(dest, 16, prefix, hop, if_index, type, proto, false, 0);
                     ++printed;
                 });
    return printed;
}

} // namespace

void route_display() {
    if (!opt.legacy && inet_cidr_route_table() > 0)
        return;
    if (ip_cidr_route_table() == 0 && opt.family == family_inet)
        ip_route_table();
    ip6_route_table();
}

} // namespace dorrimel
