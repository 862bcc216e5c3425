// The TCP connection table (1.3.6.1.2.1.6.13) and the UDP listener table
// (1.3.6.1.2.1.7.5) through the table iterator, each from a 5-second cache
// of the system's table.
#include <cstdint>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "mib_modules_internal.h"
#include "mibII_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "netinfo.h"
#include "netinfo_order.h"

namespace {

constexpr oid kTcpConnTable[] = {1, 3, 6, 1, 2, 1, 6, 13};
constexpr oid kUdpTable[] = {1, 3, 6, 1, 2, 1, 7, 5};

std::vector<vl_tcp_row> tcp_rows;
std::vector<vl_udp_row> udp_rows;

int load_tcp_table(varlune_cache *, void *) {
    try {
        if (vl_net_tcp_table(tcp_rows) == vl_netinfo_ok)
            return 0;
    } catch (...) {
    }
    tcp_rows.clear();
    return -1;
}
void free_tcp_table(varlune_cache *, void *) {
    std::vector<vl_tcp_row>().swap(tcp_rows);
}

int load_udp_table(varlune_cache *, void *) {
    try {
        if (vl_net_udp_table(udp_rows) == vl_netinfo_ok)
            return 0;
    } catch (...) {
    }
    udp_rows.clear();
    return -1;
}
void free_udp_table(varlune_cache *, void *) {
    std::vector<vl_udp_row>().swap(udp_rows);
}

// A port stored in network order, as its number.
int32_t port_number(uint32_t stored) {
    return int32_t(vl_netinfo_order::port(stored));
}

// The loop context is the position of the next row.
template <class Row, class Fill>
varlune_varbind *next_row(const std::vector<Row> &rows, void **loop_context, void **data_context,
                          varlune_varbind *index, Fill fill) {
    const auto pos = reinterpret_cast<uintptr_t>(*loop_context);
    if (pos >= rows.size())
        return nullptr;
    fill(rows[pos], index);
    *data_context = const_cast<Row *>(&rows[pos]);
    *loop_context = reinterpret_cast<void *>(pos + 1);
    return index;
}

void set_address(varlune_varbind *vb, uint32_t stored) {
    snmp_set_var_value(vb, &stored, sizeof stored);
}
void set_port(varlune_varbind *vb, uint32_t stored) {
    const int32_t p = port_number(stored);
    snmp_set_var_value(vb, &p, sizeof p);
}

void fill_tcp(const vl_tcp_row &r, varlune_varbind *index) {
    set_address(index, r.local_addr);
    set_port(index = index->next, r.local_port);
    set_address(index = index->next, r.remote_addr);
    set_port(index->next, r.remote_port);
}
void fill_udp(const vl_udp_row &r, varlune_varbind *index) {
    set_address(index, r.local_addr);
    set_port(index->next, r.local_port);
}

varlune_varbind *tcp_first(void **loop_context, void **data_context, varlune_varbind *index,
                           varlune_iterator_info *) {
    *loop_context = nullptr;
    return next_row(tcp_rows, loop_context, data_context, index, fill_tcp);
}
varlune_varbind *tcp_next(void **loop_context, void **data_context, varlune_varbind *index,
                          varlune_iterator_info *) {
    return next_row(tcp_rows, loop_context, data_context, index, fill_tcp);
}
varlune_varbind *udp_first(void **loop_context, void **data_context, varlune_varbind *index,
                           varlune_iterator_info *) {
    *loop_context = nullptr;
    return next_row(udp_rows, loop_context, data_context, index, fill_udp);
}
varlune_varbind *udp_next(void **loop_context, void **data_context, varlune_varbind *index,
                          varlune_iterator_info *) {
    return next_row(udp_rows, loop_context, data_context, index, fill_udp);
}

bool log_other_modes(const char *module, int mode) {
    if (mode == MODE_GET)
        return false;
    const bool known = (mode >= 0 && mode <= 5) || mode == MODE_GETNEXT || mode == MODE_GETBULK;
    snmp_log(LOG_WARNING, known ? "%s: Unsupported mode (%d)\n" : "%s: Unrecognised mode (%d)\n",
             module, mode);
    return true;
}

int tcpTable_handler(varlune_mib_handler *, varlune_handler_registration *,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    if (log_other_modes("mibII/tcpTable", reqinfo->mode))
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        auto *row = static_cast<vl_tcp_row *>(varlune_table_iterator_extract_context(r));
        varlune_table_reqinfo *ti = varlune_table_extract_reqinfo(r);
        if (row == nullptr || ti == nullptr)
            continue;
        int32_t v = 0;
        switch (ti->colnum) {
        case 1:
            v = int32_t(row->state);
            break;
        case 2:
            snmp_set_var_typed_value(r->requestvb, ASN_IPADDRESS, &row->local_addr, 4);
            continue;
        case 3:
            v = port_number(row->local_port);
            break;
        case 4:
            snmp_set_var_typed_value(r->requestvb, ASN_IPADDRESS, &row->remote_addr, 4);
            continue;
        case 5:
            v = port_number(row->remote_port);
            break;
        default:
            continue;
        }
        snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

int udpTable_handler(varlune_mib_handler *, varlune_handler_registration *,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    if (log_other_modes("mibII/udpTable", reqinfo->mode))
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        auto *row = static_cast<vl_udp_row *>(varlune_table_iterator_extract_context(r));
        varlune_table_reqinfo *ti = varlune_table_extract_reqinfo(r);
        if (row == nullptr || ti == nullptr)
            continue;
        if (ti->colnum == 1) {
            snmp_set_var_typed_value(r->requestvb, ASN_IPADDRESS, &row->local_addr, 4);
        } else if (ti->colnum == 2) {
            const int32_t v = port_number(row->local_port);
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &v, sizeof v);
        }
    }
    return SNMP_ERR_NOERROR;
}

int register_table(const char *label, const oid *root, size_t root_len,
                   Varlune_Node_Handler *handler, Varlune_First_Data_Point *first,
                   Varlune_Next_Data_Point *next, bool tcp, VarluneCacheLoad *load,
                   VarluneCacheFree *free) {
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(label, handler, root, root_len, REG_READ_ONLY);
    varlune_iterator_info *ii =
        reg != nullptr ? varlune_iterator_create_info(first, next, nullptr, nullptr) : nullptr;
    varlune_mib_handler *cache =
        ii != nullptr ? varlune_cache_handler_create(5, load, free, root, root_len) : nullptr;
    auto *treg =
        cache != nullptr
            ? static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)))
            : nullptr;
    if (treg == nullptr) {
        if (cache != nullptr)
            varlune_handler_free(cache);
        varlune_iterator_info_free(ii);
        if (reg != nullptr)
            varlune_registration_free(reg);
        return varlune::agent::registration_not_made(label, root, root_len);
    }
    if (tcp) {
        varlune_table_add_indexes(treg, ASN_IPADDRESS, ASN_INTEGER, ASN_IPADDRESS, ASN_INTEGER, 0);
        treg->min_column = 1;
        treg->max_column = 5;
    } else {
        varlune_table_add_indexes(treg, ASN_IPADDRESS, ASN_INTEGER, 0);
        treg->min_column = 1;
        treg->max_column = 2;
    }
    ii->table_reginfo = treg;
    ii->flags |= VARLUNE_ITERATOR_FLAG_SORTED | VARLUNE_HANDLER_OWNS_IINFO;
    const int rc = varlune_table_iterator_register(reg, ii);
    if (rc != MIB_REGISTERED_OK) {
        varlune_handler_free(cache);
        return rc;
    }
    // The cache goes in front of the table's own helpers, so that the rows
    // are loaded before the iterator walks them.
    if (varlune_inject_handler(reg, cache, nullptr) != SNMPERR_SUCCESS)
        varlune_handler_free(cache);
    return rc;
}

} // namespace

extern "C" {

void init_tcpTable(void) noexcept {
    const int rc =
        register_table("tcpTable", kTcpConnTable, sizeof kTcpConnTable / sizeof(oid),
                       tcpTable_handler, tcp_first, tcp_next, true, load_tcp_table, free_tcp_table);
    mibII::registration_failed("tcpTable", rc);
}

void init_udpTable(void) noexcept {
    const int rc =
        register_table("udpTable", kUdpTable, sizeof kUdpTable / sizeof(oid), udpTable_handler,
                       udp_first, udp_next, false, load_udp_table, free_udp_table);
    mibII::registration_failed("udpTable", rc);
}

} // extern "C"
