// dorrimel: the network state of a remote host (interfaces, routes,
// connections, protocol statistics) read from its agent. What the display
// sources share: the settings of the command line, the session, the walks
// and the name look-ups.
#ifndef VARLUNE_APPS_DORRIMEL_H
#define VARLUNE_APPS_DORRIMEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <varlune/varlune.h>

namespace dorrimel {

constexpr int family_any = 0;
constexpr int family_inet = 2;
constexpr int family_inet6 = 23;

struct settings {
    int family = family_any;
    bool show_all = false;
    bool bytes = false;
    bool drops = false;
    bool octets_only = false;
    bool numeric = false;
    bool verbose = false;
    bool interface_mode = false;
    std::string interface_name;
    bool have_interface_name = false;
    int interval = 0;
    bool routes = false;
    bool legacy = false;
    int statistics = 0;
    std::string protocol;
    bool have_protocol = false;
    int max_repetitions = 32;
};

extern settings opt;
extern varlune_session *session;
extern const char *program;

// The most rows a walk reads of one table: an agent that answers with
// ever-increasing OIDs cannot keep the tool reading for ever.
constexpr int max_walk_rows = 100000;

// One answered row of a GETNEXT walk over several columns.
using row_handler = std::function<void(varlune_varbind *answers)>;

// GETNEXT of the columns (OIDs without index) repeated, each request going
// on from the previous answers, while the request succeeds, the first
// binding holds no exception, stays below `within` (the first column when
// empty) and its OID increases. Returns the number of rows read.
int walk_columns(const std::vector<std::vector<oid>> &columns, const row_handler &row,
                 const std::vector<oid> &within = {});

// One binding of a walk of one column: its index (the sub-identifiers after
// the column) and a copy of the binding's value.
struct walked {
    std::vector<oid> index;
    u_char type;
    int64_t integer;
    std::string octets;
};
// A walk of one column; false when the first request failed or answered an
// exception (nothing walked).
bool walk_column(const std::vector<oid> &column, std::vector<walked> *rows);

bool is_exception(const varlune_varbind *v);
bool has_prefix(const oid *name, size_t len, const std::vector<oid> &prefix);
// The index of a binding below `column`: the sub-identifiers after it.
std::vector<oid> index_of(const varlune_varbind *v, size_t column_len);
uint32_t as_unsigned(const varlune_varbind *v);

// GET of one OID; true with the binding's value when it answered one.
bool get_one(const std::vector<oid> &name, varlune_varbind **answer);

// Name look-ups shared by the displays.
std::string local_domain();
// A reverse look-up of a 4- or 16-octet address with the local domain cut
// off; empty when nothing was found.
std::string host_name_of(const unsigned char *address, size_t length);
// The network text of an IPv4 address (network order) and a mask (host order).
std::string network_name(const unsigned char *address, uint32_t mask);
int lowest_set_bit(uint32_t value);
// An empty text for 1, "s" otherwise.
const char *plural(uint64_t n);
// The network part of an IPv4 address (host order) by its class.
uint32_t class_network(uint32_t address);

// The displays.
void interface_display(int interval);
void route_display();
void show_protocols();

// Connection printers.
void tcp_any(const char *name);
void udp_any(const char *name);
void tcp4(const char *name);
void udp4(const char *name);
void tcp6(const char *name);
void udp6(const char *name);
// Statistics printers.
void tcp_stats(const char *name);
void udp_stats(const char *name);
void ip_stats(const char *name);
void icmp_stats(const char *name);
void ip6_stats(const char *name);
void icmp6_stats(const char *name);
void ip_system_stats(const char *name);
void icmp_system_stats(const char *name);

// The protocol names file.
struct protocol_entry_db {
    std::string name;
    int number = 0;
    std::vector<std::string> aliases;
};
std::string protocol_file_path();
void protocols_reset();
bool protocols_next(protocol_entry_db *entry);
void protocols_close();
// Keeps at most this many aliases of one line.
constexpr size_t max_protocol_aliases = 9;

} // namespace dorrimel

#endif
