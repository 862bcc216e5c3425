// The interface display: the interface table with addresses and counters,
// or the counter changes of one or all interfaces at an interval.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dorrimel.h"
#include "interval.h"

namespace dorrimel {

namespace {

// Shows a remote host's interfaces either as one table or as counters sampled at an interval.
// interface_display chooses: for 0 it calls table_display, otherwise it fills an interval_io with
// callbacks and leaves the loop to run_interval. The table takes two passes, since the walk must
// finish widening the columns before the heading can be printed. The samplers instead add counters
// into the interval_counters they are handed, for one interface or summed over all. A row is known
// by the last sub-identifier of its OIDs, the interface index.
const std::vector<oid> if_entry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const std::vector<oid> ifx_entry = {1, 3, 6, 1, 2, 1, 31, 1, 1, 1};
const std::vector<oid> ad_if_index = {1, 3, 6, 1, 2, 1, 4, 20, 1, 2};
const std::vector<oid> ad_net_mask = {1, 3, 6, 1, 2, 1, 4, 20, 1, 3};

// Adds the column number and no index, the form the walks expect: if_entry with 10 gives
// 1.3.6.1.2.1.2.2.1.10.
std::vector<oid> column(const std::vector<oid> &entry, oid c) {
    std::vector<oid> o(entry);
    o.push_back(c);
    return o;
}

// The most octets octets_text keeps of a value from the agent.
constexpr size_t max_text = 127;

// Most counters are kept as text, so a column the agent did not answer prints as blanks; mtu and
// drops are numbers and print 0 then.
struct interface_record {
    std::string name, description, address, network;
    int32_t mtu = 0;
    int32_t oper_status = 0;
    oid index = 0;
    int32_t drops = 0;
    uint32_t in_packets = 0, out_packets = 0;
    std::string ipkts, ierrs, opkts, oerrs, ibytes, obytes, queue;
};

// The starting values are the lengths of the headings, 4 for Name or 6 for Ibytes, and widen only
// raises them, so a heading is not cut.
struct widths {
    int name = 4, network = 7, address = 7, ipkts = 5, ierrs = 5, opkts = 5, oerrs = 5, queue = 5,
        ibytes = 6, obytes = 6;
};

void widen(int *w, size_t len) {
    if (static_cast<int>(len) > *w)
        *w = static_cast<int>(len);
}

struct address_entry {
    unsigned char address[4];
    uint32_t if_index;
    uint32_t mask;
};

// Joins the address and mask columns on first use and returns the same vector afterwards. The flag
// is set before the walks, so a failed walk is not repeated and its entries or masks stay absent
// for the rest of the run.
const std::vector<address_entry> &address_cache() {
    static std::vector<address_entry> cache;
    static bool read = false;
    if (read)
        return cache;
    read = true;
    std::vector<walked> indexes, masks;
    walk_column(ad_if_index, &indexes);
    walk_column(ad_net_mask, &masks);
    for (const auto &w : indexes) {
        if (w.index.size() != 4)
            continue;
        address_entry e{};
        for (int i = 0; i < 4; ++i)
            e.address[i] = static_cast<unsigned char>(w.index[static_cast<size_t>(i)]);
        e.if_index = static_cast<uint32_t>(w.integer);
        // Matched by index and not by position, since either walk may hold rows the other lacks.
        // Without a mask of 4 octets, e.mask stays 0 from the initialiser.
        for (const auto &m : masks)
            if (m.index == w.index && m.octets.size() == 4) {
                const auto *b = reinterpret_cast<const unsigned char *>(m.octets.data());
                e.mask =
                    (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
            }
        cache.push_back(e);
    }
    return cache;
}

std::string counter_text(const varlune_varbind *v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(as_unsigned(v)));
    return text;
}

// The length comes from val_len, so the value needs no terminator; a null pointer gives an empty
// text.
std::string octets_text(const varlune_varbind *v) {
    if (!v->val.string)
        return "";
    return std::string(reinterpret_cast<const char *>(v->val.string),
                       v->val_len > max_text ? max_text : v->val_len);
}

void table_display() {
    // The interface description leads the list because walk_columns stops where its first column
    // ends; that column decides which rows exist.
    std::vector<std::vector<oid>> cols = {column(if_entry, 2), column(if_entry, 4),
                                          column(if_entry, 8)};
    if (opt.bytes || opt.octets_only) {
        cols.push_back(column(if_entry, 10));
        cols.push_back(column(if_entry, 16));
    }
    if (!opt.octets_only)
        for (oid c : {11, 12, 14, 17, 18, 20, 21})
            cols.push_back(column(if_entry, c));
    if (opt.drops)
        cols.push_back(column(if_entry, 19));
    // Comes last so that, with answers in request order, the ifName text replaces the description
    // that case 2 put into name. A row without an ifName keeps the description.
    cols.push_back(column(ifx_entry, 1));

    std::vector<interface_record> records;
    widths w;
    walk_columns(cols, [&](varlune_varbind *answers) {
        interface_record r;
        r.index = answers->name[answers->name_length - 1];
        for (varlune_varbind *v = answers; v; v = v->next) {
            if (is_exception(v))
                continue;
            // The length must be the entry plus one column and one index: 9 + 2 = 11 here and 10 +
            // 2 = 12 for ifx_entry. That makes the last two positions read below the column and
            // the row.
            const bool in_if = v->name_length == if_entry.size() + 2 &&
                               has_prefix(v->name, v->name_length, if_entry);
            const bool in_ifx = v->name_length == ifx_entry.size() + 2 &&
                                has_prefix(v->name, v->name_length, ifx_entry);
            // A binding of another row (a column with holes) is not this row's.
            if ((!in_if && !in_ifx) || v->name[v->name_length - 1] != r.index)
                continue;
            const oid c = v->name[v->name_length - 2];
            if (in_ifx) {
                if (c == 1) {
                    r.name = octets_text(v);
                    // One more than the text, which leaves an extra blank after the longest name.
                    widen(&w.name, r.name.size() + 1);
                }
                continue;
            }
            switch (c) {
            case 2:
                // Stored twice because name may be replaced by ifName later, while the filter
                // below still needs the description.
                r.name = r.description = octets_text(v);
                widen(&w.name, r.name.size() + 1);
                break;
            case 4:
                r.mtu = static_cast<int32_t>(as_unsigned(v));
                break;
            case 8:
                r.oper_status = static_cast<int32_t>(as_unsigned(v));
                break;
            case 10:
                r.ibytes = counter_text(v);
                widen(&w.ibytes, r.ibytes.size());
                break;
            case 16:
                r.obytes = counter_text(v);
                widen(&w.obytes, r.obytes.size());
                break;
            case 11:
            case 12:
                // Columns 11 and 12 add up to one figure, and the text is rewritten after each:
                // 1000 and then 200 gives "1000", then "1200". If only one is answered, its value
                // stands alone. The sum has 32 bits and wraps.
                r.in_packets += as_unsigned(v);
                r.ipkts = std::to_string(static_cast<unsigned long>(r.in_packets));
                widen(&w.ipkts, r.ipkts.size());
                break;
            case 17:
            case 18:
                r.out_packets += as_unsigned(v);
                r.opkts = std::to_string(static_cast<unsigned long>(r.out_packets));
                widen(&w.opkts, r.opkts.size());
                break;
            case 14:
                r.ierrs = counter_text(v);
                widen(&w.ierrs, r.ierrs.size());
                break;
            case 20:
                r.oerrs = counter_text(v);
                widen(&w.oerrs, r.oerrs.size());
                break;
            case 21:
                r.queue = counter_text(v);
                widen(&w.queue, r.queue.size());
                break;
            case 19:
                r.drops = static_cast<int32_t>(as_unsigned(v));
                break;
            default:
                break;
            }
        }
        // Either name selects the row. The return leaves only this row's handler; the walk goes on
        // to the next row.
        if (opt.have_interface_name && r.name != opt.interface_name &&
            r.description != opt.interface_name)
            return;
        // Only the first address of the interface is shown, because the loop stops at its first
        // match. With none, address and network stay blank.
        for (const auto &e : address_cache()) {
            if (e.if_index != r.index)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", e.address[0], e.address[1],
                          e.address[2], e.address[3]);
            r.address = text;
            r.network = network_name(e.address, e.mask);
            widen(&w.address, r.address.size());
            widen(&w.network, r.network.size());
            break;
        }
        records.push_back(std::move(r));
    });

    // The negative widths left-justify the text columns, while the counter columns use positive
    // widths and line up on the right. The row loop below must keep the same order and the same
    // option tests as this heading.
    std::printf("%*.*s %5.5s %*.*s %*.*s", -w.name, w.name, "Name", "Mtu", -w.network, w.network,
                "Network", -w.address, w.address, "Address");
    if (opt.octets_only) {
        std::printf(" %*s %*s", w.ibytes, "Ibytes", w.obytes, "Obytes");
    } else {
        std::printf(" %*s %*s", w.ipkts, "Ipkts", w.ierrs, "Ierrs");
        if (opt.bytes)
            std::printf(" %*s", w.ibytes, "Ibytes");
        std::printf(" %*s %*s", w.opkts, "Opkts", w.oerrs, "Oerrs");
        if (opt.bytes)
            std::printf(" %*s", w.obytes, "Obytes");
        std::printf(" %*s", w.queue, "Queue");
    }
    if (opt.drops)
        std::printf(" %s", "Drop");
    std::printf("\n");
    for (const auto &r : records) {
        // A row that ended up without a name is not printed.
        if (r.name.empty())
            continue;
        std::printf("%*.*s %5d", -w.name, w.name, r.name.c_str(), r.mtu);
        std::printf(" %*.*s", -w.network, w.network, r.network.c_str());
        std::printf(" %*.*s", -w.address, w.address, r.address.c_str());
        if (opt.octets_only) {
            std::printf(" %*s %*s", w.ibytes, r.ibytes.c_str(), w.obytes, r.obytes.c_str());
        } else {
            std::printf(" %*s %*s", w.ipkts, r.ipkts.c_str(), w.ierrs, r.ierrs.c_str());
            if (opt.bytes)
                std::printf(" %*s", w.ibytes, r.ibytes.c_str());
            std::printf(" %*s %*s", w.opkts, r.opkts.c_str(), w.oerrs, r.oerrs.c_str());
            if (opt.bytes)
                std::printf(" %*s", w.obytes, r.obytes.c_str());
            std::printf(" %*s", w.queue, r.queue.c_str());
        }
        if (opt.drops)
            std::printf(" %4d", r.drops);
        std::printf("\n");
    }
}

// The row of ifDescr, ifName or ifAlias whose value is the name; 0 for none.
oid find_interface(const std::string &name) {
    // The columns are tried in this order and the first match wins, so a description beats an
    // equal alias of another interface. A walk that fails leaves rows empty and the next column is
    // tried.
    for (const auto &c : {column(if_entry, 2), column(ifx_entry, 1), column(ifx_entry, 18)}) {
        std::vector<walked> rows;
        walk_column(c, &rows);
        for (const auto &r : rows)
            if (r.octets == name && r.index.size() == 1)
                return r.index[0];
    }
    // Usable as "none" because interface indexes start at 1.
    return 0;
}

// Adds rather than assigns, since columns 11 and 12, like 17 and 18, share one total and
// sample_all calls this for many rows. An unknown column changes nothing.
void add_counter(interval_counters &s, oid c, uint32_t v) {
    switch (c) {
    case 10:
        s.in_bytes += v;
        break;
    case 16:
        s.out_bytes += v;
        break;
    case 11:
    case 12:
        s.in_packets += v;
        break;
    case 17:
    case 18:
        s.out_packets += v;
        break;
    case 14:
        s.in_errors += v;
        break;
    case 20:
        s.out_errors += v;
        break;
    case 21:
        s.out_queue += v;
        break;
    case 19:
        s.drops += v;
        break;
    default:
        break;
    }
}

// Asks for all counters of one interface in a single GET, so they come from the same answer.
void sample_one(interval_counters &s, oid index) {
    std::vector<oid> cols = {10, 16, 11, 12, 14, 17, 18, 20, 21};
    if (opt.drops)
        cols.push_back(19);
    varlune_varbind *list = nullptr;
    for (oid c : cols) {
        std::vector<oid> o = column(if_entry, c);
        o.push_back(index);
        snmp_varlist_add_variable(&list, o.data(), o.size(), ASN_NULL, nullptr, 0);
    }
    // When the GET fails, s is left as it was. The column is taken from the answered OID, and
    // bindings with an exception add nothing.
    if (list && varlune_query_get(list, session) == 0)
        for (varlune_varbind *v = list; v; v = v->next)
            if (!is_exception(v) && v->name_length == if_entry.size() + 2 &&
                has_prefix(v->name, v->name_length, if_entry))
                add_counter(s, v->name[v->name_length - 2], as_unsigned(v));
    // Outside the test above, so the list is freed after a failed GET as well.
    snmp_free_varbind(list);
}

void sample_all(interval_counters &s) {
    std::vector<std::vector<oid>> cols;
    for (oid c : {11, 12, 14, 17, 18, 20, 21, 10, 16})
        cols.push_back(column(if_entry, c));
    if (opt.drops)
        cols.push_back(column(if_entry, 19));
    // The walk ends when its first binding leaves its own column: the
    // columns after it in the table are no counters of this list.
    walk_columns(cols, [&](varlune_varbind *answers) {
        // Each binding counts as the column it was asked for, when it is of
        // the first binding's row.
        const oid row = answers->name[answers->name_length - 1];
        // Moves on with skipped bindings too, which keeps each answer paired with the column at
        // the same place in cols.
        size_t i = 0;
        for (varlune_varbind *v = answers; v && i < cols.size(); v = v->next, ++i)
            if (!is_exception(v) && v->name_length == if_entry.size() + 2 &&
                has_prefix(v->name, v->name_length, if_entry) && v->name[v->name_length - 1] == row)
                add_counter(s, cols[i].back(), as_unsigned(v));
    });
}

} // namespace

// An interval of 0 prints the table once and returns; any other value goes to run_interval.
void interface_display(int interval) {
    if (interval == 0) {
        table_display();
        return;
    }
    oid index = 0;
    if (opt.have_interface_name) {
        // The name is resolved once, before sampling begins, and the index found is used for the
        // whole run. An unknown name ends the program with status 1.
        index = find_interface(opt.interface_name);
        if (index == 0) {
            std::fprintf(stderr, "%s: unknown interface\n", opt.interface_name.c_str());
            std::exit(1);
        }
    }
    interval_io io;
    // The index is captured by value, so the callback does not depend on the local variable.
    if (opt.have_interface_name)
        io.sample = [index](interval_counters &s) { sample_one(s, index); };
    else
        io.sample = sample_all;
    // A steady clock does not jump when the system time is set, so differences between two
    // readings remain true elapsed time.
    io.now_ms = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
    };
    io.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // This callback does not ask for an end, so the display is meant to run until the program is
    // stopped.
    io.go_on = [] { return true; };
    // A null name stands for the sum over all interfaces, matching the choice of sampler above.
    run_interval(stdout, opt.have_interface_name ? opt.interface_name.c_str() : nullptr, interval,
                 opt.drops, io);
}

} // namespace dorrimel
