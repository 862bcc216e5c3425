// quillop: a short health summary of one agent: what it is and how long it
// has been up, its interfaces and packet counts, and how many interfaces
// are down.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

const tool_text tool = {
    "quillop",
    "\n\n",
    {"\t\t\t  f:  do not fix errors and retry the request\n"},
};

const oid sys_descr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const oid sys_uptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid ip_in_receives[] = {1, 3, 6, 1, 2, 1, 4, 3, 0};
const oid ip_out_requests[] = {1, 3, 6, 1, 2, 1, 4, 10, 0};
constexpr size_t scalar_len = 9;

// ifEntry columns: ifOperStatus, the two receive and the two transmit
// packet counters.
constexpr size_t column_len = 10;
const oid columns[5][column_len] = {
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 8},  {1, 3, 6, 1, 2, 1, 2, 2, 1, 11},
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 12}, {1, 3, 6, 1, 2, 1, 2, 2, 1, 17},
    {1, 3, 6, 1, 2, 1, 2, 2, 1, 18},
};
enum column_role { oper_status, in_ucast, in_nucast, out_ucast, out_nucast };

bool same_oid(const varlune_varbind &v, const oid *name, size_t len) {
    return snmp_oid_compare(v.name, v.name_length, name, len) == 0;
}

bool in_column(const varlune_varbind &v, const oid *column) {
    return v.name_length > column_len &&
           snmp_oid_compare(v.name, column_len, column, column_len) == 0;
}

uint32_t number_of(const varlune_varbind &v) {
    return v.val.integer ? static_cast<uint32_t>(*v.val.integer) : 0;
}

struct summary {
    std::string description;
    uint32_t uptime = 0;
    uint32_t ip_in = 0;
    uint32_t ip_out = 0;
    std::string address = "<UNKNOWN>";
};

// The agent's address as the session's transport writes the source of a
// response; "<UNKNOWN>" when it has no way to.
std::string address_of(varlune_session *ss, const varlune_pdu &response) {
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(ss));
    if (!t || !t->f_format_address)
        return "<UNKNOWN>";
    char *text = t->f_format_address(t, response.transport_data, response.transport_data_length);
    if (!text)
        return "<UNKNOWN>";
    std::string result = text;
    varlune_free(text);
    return result;
}

// The four scalars, resent without a failed one unless -Cf. Returns -1 to
// go on, or the exit status.
int read_scalars(varlune_session *ss, const varlune_session &templ, summary *s) {
    pdu_ptr request(snmp_pdu_create(SNMP_MSG_GET));
    snmp_add_null_var(request.get(), sys_descr, scalar_len);
    snmp_add_null_var(request.get(), sys_uptime, scalar_len);
    snmp_add_null_var(request.get(), ip_in_receives, scalar_len);
    snmp_add_null_var(request.get(), ip_out_requests, scalar_len);
    while (request) {
        exchange answer = send_request(ss, std::move(request));
        if (exchange_failed(answer, ss, templ, tool.name, "Timeout: No Response from %s\n"))
            // A session failure other than a time-out is a packet error here.
            return answer.status == STAT_TIMEOUT ? exit_failure : exit_packet_error;
        const varlune_pdu &response = *answer.response;
        s->address = address_of(ss, response);
        if (response.errstat != SNMP_ERR_NOERROR) {
            report_packet_error("Error in packet.\nReason: %s\n", response);
            if (app_switch_on(switch_dont_fix))
                break;
            request.reset(snmp_fix_pdu(answer.response.get(), SNMP_MSG_GET));
            continue;
        }
        for (const varlune_varbind *v = response.variables; v; v = v->next) {
            if (is_exception(*v) || v->type == ASN_NULL)
                continue;
            if (same_oid(*v, sys_descr, scalar_len) && v->val.string)
                s->description.assign(reinterpret_cast<const char *>(v->val.string), v->val_len);
            else if (same_oid(*v, sys_uptime, scalar_len))
                s->uptime = number_of(*v);
            else if (same_oid(*v, ip_in_receives, scalar_len))
                s->ip_in = number_of(*v);
            else if (same_oid(*v, ip_out_requests, scalar_len))
                s->ip_out = number_of(*v);
        }
        break;
    }
    return -1;
}

struct interface_counts {
    uint32_t interfaces = 0;
    uint32_t down = 0;
    uint32_t received = 0;
    uint32_t transmitted = 0;
};

// The interface columns walked row by row. A binding counts only in the
// column it was asked for, and only when it stands past the OID asked
// for: a column that has ended answers from the next one, and an agent
// that leads the walk back cannot keep it going.
int walk_interfaces(varlune_session *ss, const varlune_session &templ, interface_counts *counts) {
    oid_name asked[5];
    for (int i = 0; i < 5; ++i)
        asked[i].assign(columns[i], column_len);
    for (;;) {
        pdu_ptr request(snmp_pdu_create(SNMP_MSG_GETNEXT));
        for (const oid_name &a : asked)
            snmp_add_null_var(request.get(), a.ids, a.len);
        exchange answer = send_request(ss, std::move(request));
        if (exchange_failed(answer, ss, templ, tool.name, "Timeout: No Response from %s\n"))
            return exit_failure;
        const varlune_pdu &response = *answer.response;
        if (response.errstat != SNMP_ERR_NOERROR) {
            report_packet_error("Error in packet.\nReason: %s\n", response);
            return exit_packet_error;
        }
        int good = 0;
        interface_counts row;
        oid_name next[5];
        int position = 0;
        for (const varlune_varbind *v = response.variables; v && position < 5;
             v = v->next, ++position) {
            if (is_exception(*v)) {
                print_variable(v->name, v->name_length, v);
                continue;
            }
            const oid_name &was = asked[position];
            if (!in_column(*v, columns[position]) ||
                snmp_oid_compare(v->name, v->name_length, was.ids, was.len) <= 0)
                continue;
            const uint32_t value = number_of(*v);
            switch (position) {
            case oper_status:
                if (value != 1)
                    ++row.down;
                break;
            case in_ucast:
            case in_nucast:
                row.received += value;
                break;
            default:
                row.transmitted += value;
                break;
            }
            next[position].assign(v->name, v->name_length);
            ++good;
        }
        if (good != 5)
            return exit_success;
        counts->interfaces += 1;
        counts->down += row.down;
        counts->received += row.received;
        counts->transmitted += row.transmitted;
        for (int i = 0; i < 5; ++i)
            asked[i] = next[i];
    }
}

} // namespace

int main(int argc, char **argv) {
    varlune_session templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", fix_c_option);
    if (arg != argc)
        usage_exit(tool);
    winsock_startup();
    session_ptr ss = open_session(tool.name, &templ);
    if (!ss) {
        winsock_cleanup();
        return exit_failure;
    }
    summary s;
    const int first = read_scalars(ss.get(), templ, &s);
    if (first >= 0) {
        ss.reset();
        winsock_cleanup();
        return first;
    }
    char uptime[40];
    std::printf("[%s]=>[%s] Up: %s\n", s.address.c_str(), s.description.c_str(),
                uptime_string(s.uptime, uptime));

    interface_counts counts;
    const int status = walk_interfaces(ss.get(), templ, &counts);
    std::printf("Interfaces: %u, Recv/Trans packets: %u/%u | IP: %u/%u\n", counts.interfaces,
                counts.received, counts.transmitted, s.ip_in, s.ip_out);
    if (counts.down > 0)
        std::printf("%u interface%s down!\n", counts.down, counts.down == 1 ? " is" : "s are");
    ss.reset();
    winsock_cleanup();
    return status;
}
