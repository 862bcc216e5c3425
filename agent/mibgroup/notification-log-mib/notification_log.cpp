// NOTIFICATION-LOG-MIB: every notification the agent sent, with one row
// per varbind, within an entry limit and an age limit.
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/int64.h>
#include <varlune/oid.h>
#include <varlune/snmp_alarm.h>
#include <varlune/textual_conventions.h>
#include <varlune/transport.h>

#include "agent_trap_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/notification-log-mib/notification_log.h"
#include "mibgroup/notification/notify_tables.h"

namespace {

using Index = std::vector<oid>;

struct Cell {
    u_char type;
    std::vector<u_char> bytes;
};
using Row = std::map<int, Cell>;

// Entries kept whatever the entry limit says: a limit raised to 2^32 - 1
// and a flood of notifications may not take the agent's memory.
constexpr uint32_t kMaxEntries = 10000;
constexpr uint32_t kCheckSeconds = 300;
const oid nlm_oid[] = {1, 3, 6, 1, 2, 1, 92};
const oid nlm_objects_oid[] = {1, 3, 6, 1, 2, 1, 92, 1};
const oid trap_oid_name[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid snmp_trap_community[] = {1, 3, 6, 1, 6, 3, 18, 1, 4, 0};

struct Log {
    bool ready = false;
    uint32_t entry_limit = 1000;
    uint32_t age_out = 1440;
    uint32_t logged = 0;
    uint32_t bumped = 0;
    uint32_t index = 0;
    std::map<Index, Row> entries;   // nlmLogTable, by name then index
    std::map<Index, Row> variables; // nlmLogVariableTable
    unsigned alarm = 0;
} state;

uint32_t long_ret;
uint32_t pending_limit;

Index entry_index(uint32_t n) {
    Index ix = {7, 'd', 'e', 'f', 'a', 'u', 'l', 't'};
    ix.push_back(n);
    return ix;
}

template <typename T> Cell cell(u_char type, const T &value) {
    Cell c{type, std::vector<u_char>(sizeof value)};
    std::memcpy(c.bytes.data(), &value, sizeof value);
    return c;
}
Cell bytes_cell(u_char type, const void *data, size_t len) {
    const auto *p = static_cast<const u_char *>(data);
    return Cell{type, std::vector<u_char>(p, p + len)};
}

uint32_t ticks_of(const Row &row) {
    auto it = row.find(2);
    uint32_t t = 0;
    if (it != row.end() && it->second.bytes.size() == sizeof t)
        std::memcpy(&t, it->second.bytes.data(), sizeof t);
    return t;
}

void delete_oldest(size_t count) {
    while (count-- > 0 && !state.entries.empty()) {
        auto oldest = state.entries.begin();
        const Index &ix = oldest->first;
        auto v = state.variables.lower_bound(ix);
        while (v != state.variables.end() && v->first.size() == ix.size() + 1 &&
               std::equal(ix.begin(), ix.end(), v->first.begin()))
            v = state.variables.erase(v);
        state.entries.erase(oldest);
        ++state.bumped;
    }
}

} // namespace

namespace varlune::agent::nlm {

void check_limits() {
    const uint32_t limit = state.entry_limit < kMaxEntries ? state.entry_limit : kMaxEntries;
    if (state.entries.size() > limit)
        delete_oldest(state.entries.size() - limit);
    if (state.age_out == 0)
        return;
    // In 64 bits: an age-out above 715,827 minutes overflows 32.
    const uint64_t now = agent_uptime_ticks();
    const uint64_t age = uint64_t(state.age_out) * 6000;
    size_t old = 0;
    for (auto &kv : state.entries) {
        if (now < ticks_of(kv.second) + age)
            break;
        ++old;
    }
    delete_oldest(old);
}

} // namespace varlune::agent::nlm

extern "C" void nlm_log_notification(varlune_pdu *pdu, varlune_transport *transport) noexcept {
    if (!state.ready || pdu == nullptr ||
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_DONT_RETAIN_NOTIFICATIONS) == 1)
        return;
    ++state.logged;
    ++state.index;
    const Index ix = entry_index(state.index);
    Row row;
    row[2] = cell(ASN_TIMETICKS, agent_uptime_ticks());
    const time_t now = time(nullptr);
    size_t dlen = 0;
    u_char *date = date_n_time(&now, &dlen);
    row[3] = bytes_cell(ASN_OCTET_STR, date, dlen);
    row[4] = bytes_cell(ASN_OCTET_STR, pdu->securityEngineID, pdu->securityEngineIDLen);
    if (transport != nullptr && transport->domain != nullptr) {
        row[6] = bytes_cell(ASN_OBJECT_ID, transport->domain,
                            size_t(transport->domain_length) * sizeof(oid));
        if (transport->remote != nullptr && transport->remote_length == 6)
            row[5] = bytes_cell(ASN_OCTET_STR, transport->remote, 6);
    }
    row[7] = bytes_cell(ASN_OCTET_STR, pdu->contextEngineID, pdu->contextEngineIDLen);
    row[8] = bytes_cell(ASN_OCTET_STR, pdu->contextName, pdu->contextNameLen);
    varlune_pdu *v2 =
        pdu->command == SNMP_MSG_TRAP ? varlune::agent::notification_v2_form(pdu) : nullptr;
    uint32_t var_index = 0;
    for (varlune_varbind *vb = (v2 != nullptr ? v2 : pdu)->variables; vb != nullptr;
         vb = vb->next) {
        if (snmp_oid_compare(vb->name, vb->name_length, trap_oid_name, std::size(trap_oid_name)) ==
            0) {
            row[9] = bytes_cell(ASN_OBJECT_ID, vb->val.string, vb->val_len);
            continue;
        }
        // The community a v1 trap came with is no one's to read back.
        if (snmp_oid_compare(vb->name, vb->name_length, snmp_trap_community,
                             std::size(snmp_trap_community)) == 0)
            continue;
        ++var_index;
        int value_type = 0;
        int column = 0;
        switch (vb->type) {
        case ASN_INTEGER:
            value_type = 4, column = 7;
            break;
        case ASN_OCTET_STR:
            value_type = 6, column = 8;
            break;
        case ASN_OBJECT_ID:
            value_type = 7, column = 10;
            break;
        case ASN_IPADDRESS:
            value_type = 5, column = 9;
            break;
        case ASN_COUNTER:
            value_type = 1, column = 4;
            break;
        case ASN_GAUGE:
            value_type = 2, column = 5;
            break;
        case ASN_TIMETICKS:
            value_type = 3, column = 6;
            break;
        case ASN_OPAQUE:
            value_type = 9, column = 12;
            break;
        case ASN_COUNTER64:
            value_type = 8, column = 11;
            break;
        default:
            VARLUNE_DEBUGMSGTL("notification_log", "skipping type %d\n", vb->type);
            continue;
        }
        Index vix = ix;
        vix.push_back(var_index);
        Row var;
        var[2] = bytes_cell(ASN_OBJECT_ID, vb->name, vb->name_length * sizeof(oid));
        var[3] = cell(ASN_INTEGER, int32_t(value_type));
        var[column] = bytes_cell(vb->type, vb->val.string, vb->val_len);
        state.variables[vix] = std::move(var);
    }
    if (v2 != nullptr)
        snmp_free_pdu(v2);
    state.entries[ix] = std::move(row);
    varlune::agent::nlm::check_limits();
}

namespace {

void log_sent(varlune_pdu *pdu) {
    nlm_log_notification(pdu, nullptr);
}

int write_limit(int action, u_char *val, u_char type, size_t len, u_char *, oid *name,
                size_t length) {
    if (action == MODE_SET_RESERVE1) {
        if (type != ASN_UNSIGNED)
            return SNMP_ERR_WRONGTYPE;
        if (len != sizeof(uint32_t))
            return SNMP_ERR_WRONGLENGTH;
        return SNMP_ERR_NOERROR;
    }
    if (action == MODE_SET_COMMIT) {
        std::memcpy(&pending_limit, val, sizeof pending_limit);
        (name[length - 2] == 1 ? state.entry_limit : state.age_out) = pending_limit;
        varlune::agent::nlm::check_limits();
    }
    return SNMP_ERR_NOERROR;
}

u_char *var_nlm_scalars(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                        size_t *var_len, WriteMethod **write_method) {
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    switch (vp->magic) {
    case 1:
        *write_method = write_limit;
        long_ret = state.entry_limit;
        break;
    case 2:
        *write_method = write_limit;
        long_ret = state.age_out;
        break;
    case 3:
        long_ret = state.logged;
        break;
    default:
        long_ret = state.bumped;
        break;
    }
    *var_len = sizeof long_ret;
    return reinterpret_cast<u_char *>(&long_ret);
}

u_char *table_value(const std::map<Index, Row> &rows, int column, varlune_old_api_var *vp,
                    oid *name, size_t *length, int exact, size_t *var_len) {
    oid inst[VARLUNE_MAX_OID_LEN];
    for (auto &kv : rows) {
        auto c = kv.second.find(column);
        if (c == kv.second.end() || vp->namelen + kv.first.size() > VARLUNE_MAX_OID_LEN)
            continue;
        std::memcpy(inst, vp->name, vp->namelen * sizeof(oid));
        std::memcpy(inst + vp->namelen, kv.first.data(), kv.first.size() * sizeof(oid));
        const size_t inst_len = vp->namelen + kv.first.size();
        const int cmp = snmp_oid_compare(inst, inst_len, name, *length);
        if (exact ? cmp != 0 : cmp <= 0)
            continue;
        if (!exact) {
            std::memcpy(name, inst, inst_len * sizeof(oid));
            *length = inst_len;
        }
        static std::vector<u_char> value;
        value = c->second.bytes;
        *var_len = value.size();
        static u_char empty = 0;
        return value.empty() ? &empty : value.data();
    }
    return nullptr;
}

u_char *var_nlmLogTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                        size_t *var_len, WriteMethod **) {
    return table_value(state.entries, vp->magic, vp, name, length, exact, var_len);
}
u_char *var_nlmLogVariableTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                                size_t *var_len, WriteMethod **) {
    return table_value(state.variables, vp->magic, vp, name, length, exact, var_len);
}

void check_alarm(unsigned, void *) noexcept {
    varlune::agent::nlm::check_limits();
}

} // namespace

extern "C" {

void init_notification_log(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(2) scalars[] = {
        {1, ASN_UNSIGNED, 0, var_nlm_scalars, 2, {1, 1}},
        {2, ASN_UNSIGNED, 0, var_nlm_scalars, 2, {1, 2}},
        {3, ASN_COUNTER, 0, var_nlm_scalars, 2, {2, 1}},
        {4, ASN_COUNTER, 0, var_nlm_scalars, 2, {2, 2}},
    };
    static VARLUNE_OLD_API_VAR_DECL(4) log_columns[] = {
        {2, ASN_TIMETICKS, 0, var_nlmLogTable, 4, {3, 1, 1, 2}},
        {3, ASN_OCTET_STR, 0, var_nlmLogTable, 4, {3, 1, 1, 3}},
        {4, ASN_OCTET_STR, 0, var_nlmLogTable, 4, {3, 1, 1, 4}},
        {5, ASN_OCTET_STR, 0, var_nlmLogTable, 4, {3, 1, 1, 5}},
        {6, ASN_OBJECT_ID, 0, var_nlmLogTable, 4, {3, 1, 1, 6}},
        {7, ASN_OCTET_STR, 0, var_nlmLogTable, 4, {3, 1, 1, 7}},
        {8, ASN_OCTET_STR, 0, var_nlmLogTable, 4, {3, 1, 1, 8}},
        {9, ASN_OBJECT_ID, 0, var_nlmLogTable, 4, {3, 1, 1, 9}},
    };
    static VARLUNE_OLD_API_VAR_DECL(4) var_columns[] = {
        {2, ASN_OBJECT_ID, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 2}},
        {3, ASN_INTEGER, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 3}},
        {4, ASN_COUNTER, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 4}},
        {5, ASN_UNSIGNED, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 5}},
        {6, ASN_TIMETICKS, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 6}},
        {7, ASN_INTEGER, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 7}},
        {8, ASN_OCTET_STR, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 8}},
        {9, ASN_IPADDRESS, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 9}},
        {10, ASN_OBJECT_ID, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 10}},
        {11, ASN_COUNTER64, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 11}},
        {12, ASN_OPAQUE, 0, var_nlmLogVariableTable, 4, {3, 2, 1, 12}},
    };
    state = Log{};
    const char *context = varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, 6);
    if (context != nullptr)
        VARLUNE_DEBUGMSGTL("notification_log", "registering with '%s' context\n", context);
    auto reg = [context](const char *label, varlune_old_api_var *vars, size_t width, size_t count) {
        if (register_mib_variables_context(label, vars, width, count, nlm_objects_oid,
                                           std::size(nlm_objects_oid), 127, 0, 0, nullptr, context,
                                           -1) != 0)
            VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", label);
    };
    reg("nlmConfig", reinterpret_cast<varlune_old_api_var *>(scalars), sizeof scalars[0],
        std::size(scalars));
    reg("nlmLogVariableTable", reinterpret_cast<varlune_old_api_var *>(var_columns),
        sizeof var_columns[0], std::size(var_columns));
    reg("nlmLogTable", reinterpret_cast<varlune_old_api_var *>(log_columns), sizeof log_columns[0],
        std::size(log_columns));
    state.alarm = snmp_alarm_register(kCheckSeconds, 1, check_alarm, nullptr);
    const char *type = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    varlune_ds_register_config(ASN_BOOLEAN, type, "dontRetainLogs", VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_DONT_RETAIN_NOTIFICATIONS);
    varlune_ds_register_config(ASN_BOOLEAN, type, "doNotRetainNotificationLogs",
                               VARLUNE_DS_APPLICATION_ID,
                               VARLUNE_DS_AGENT_DONT_RETAIN_NOTIFICATIONS);
    agent_sysORTable_register_local(nlm_oid, std::size(nlm_oid),
                                    "The MIB module for logging SNMP Notifications.");
    varlune::agent::notify::log_notification = log_sent;
    state.ready = true;
}

void shutdown_notification_log(void) noexcept {
    if (!state.ready)
        return;
    state.entry_limit = 0;
    varlune::agent::nlm::check_limits();
    if (state.alarm != 0)
        snmp_alarm_unregister(state.alarm);
    varlune::agent::notify::log_notification = nullptr;
    agent_sysORTable_unregister_local(nlm_oid, std::size(nlm_oid));
    state = Log{};
}

} // extern "C"
