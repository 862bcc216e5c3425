// snmpNotifyTable of SNMP-NOTIFICATION-MIB, the trap-sink rows, and the send
// road: every notification the agent sends goes to the targets that the
// active rows' tags select, after each target's filter.
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/transport.h>

#include "agent_trap_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/notification/notify_tables.h"
#include "mibgroup/target/row_tables.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

namespace varlune::agent::notify {
int (*filter_check)(const char *, varlune_pdu *) = nullptr;
void (*log_notification)(varlune_pdu *) = nullptr;
bool (*profile_of)(const std::string &, std::string &) = nullptr;
} // namespace varlune::agent::notify

namespace {

namespace target = varlune::agent::target;
namespace rows = varlune::agent::rows;

struct notify_values {
    std::string name;
    std::string tag;
    int32_t type = 1;
    int32_t storage = SNMP_STORAGE_NONVOLATILE;
    int32_t status = 0;
};
struct notify_table_entry {
    notify_values v;
};

constexpr int kMaxSinks = 1024;
const oid notify_table_oid[] = {1, 3, 6, 1, 6, 3, 13, 1, 1};
const oid notify_mib_oid[] = {1, 3, 6, 1, 6, 3, 13, 3, 1, 3};

std::map<std::string, std::unique_ptr<notify_table_entry>> &table() {
    static std::map<std::string, std::unique_ptr<notify_table_entry>> rows;
    return rows;
}
// The names of the address and params rows made from trap sinks.
std::set<std::string> &sink_names() {
    static std::set<std::string> names;
    return names;
}
varlune::agent::RowSetState<notify_table_entry, notify_values> set_state;

bool tag_value_is_valid(const u_char *bytes, size_t len) {
    if (len > 255)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (target::is_tag_delimiter(bytes[i]) || bytes[i] < 32 || bytes[i] == 127)
            return false;
    return true;
}

notify_table_entry *row_of(const oid *name, size_t length) {
    return rows::named_row(table(), name, length);
}

void release(notify_table_entry *row) {
    rows::release_row(table(), row->v.name, row);
}

enum Column { TAG = 4, TYPE, STORAGE, ROWSTATUS };

int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    notify_table_entry *row = row_of(name, length);
    switch (action) {
    case MODE_SET_RESERVE1:
        if (column == TAG) {
            if (int err = rows::string_column(type, len, 0, 255))
                return err;
            return tag_value_is_valid(val, len) ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
        }
        return rows::int_column(type, len, val, 1, column == TYPE ? 2 : 3);
    case MODE_SET_RESERVE2:
        if (row == nullptr)
            return SNMP_ERR_NOSUCHNAME;
        set_state.keep(row);
        if (column == TAG)
            row->v.tag.assign(reinterpret_cast<char *>(val), len);
        else if (column == TYPE)
            std::memcpy(&row->v.type, val, sizeof(int32_t));
        else
            std::memcpy(&row->v.storage, val, sizeof(int32_t));
        return SNMP_ERR_NOERROR;
    default:
        return rows::column_finish(set_state, action, row, release);
    }
}

int reserve_status(int32_t value, notify_table_entry *row, const oid *name, size_t length) {
    std::string index;
    if (int err = rows::notify_status_reserve1(value, row != nullptr, name, length, index))
        return err;
    if (index.empty())
        return SNMP_ERR_NOERROR;
    notify_table_entry *fresh = rows::add_created_row(table(), index, set_state);
    if (fresh == nullptr)
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    fresh->v.name = index;
    fresh->v.status = value;
    return SNMP_ERR_NOERROR;
}

// Every notification row has the columns it needs.
const rows::status_rules<notify_table_entry> status_passes = {
    reserve_status, [](const notify_table_entry *) { return true; }, false, release, nullptr};

} // namespace

extern "C" {

VL_COLUMN_WRITER(write_snmpNotifyTag, TAG)
VL_COLUMN_WRITER(write_snmpNotifyType, TYPE)
VL_COLUMN_WRITER(write_snmpNotifyStorageType, STORAGE)

int write_snmpNotifyRowStatus(int action, u_char *val, u_char type, size_t len, u_char *, oid *name,
                              size_t length) {
    return rows::row_status_write(set_state, status_passes, action, val, type, len, name, length,
                                  row_of(name, length));
}

u_char *var_snmpNotifyTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                            size_t *var_len, WriteMethod **write_method) {
    static WriteMethod *const writers[] = {nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           write_snmpNotifyTag,
                                           write_snmpNotifyType,
                                           write_snmpNotifyStorageType,
                                           write_snmpNotifyRowStatus};
    notify_table_entry *found =
        rows::requested_row(table(), writers, vp, name, length, exact, write_method);
    if (found == nullptr)
        return nullptr;
    switch (vp->magic) {
    case TAG:
        return rows::text_answer(found->v.tag, var_len);
    case TYPE:
        return rows::int_answer(found->v.type, var_len);
    case STORAGE:
        return rows::int_answer(found->v.storage, var_len);
    case ROWSTATUS:
        return rows::int_answer(found->v.status, var_len);
    default:
        return nullptr;
    }
}

} // extern "C"

namespace {

void notify_table_parse_config(const char *, char *cptr) noexcept {
    auto row = std::make_unique<notify_table_entry>();
    if (!rows::config_string(cptr, row->v.name, 1, 32, "invalid value for snmpNotifyName") ||
        !rows::config_string(cptr, row->v.tag, 0, 255, "invalid value for snmpNotifyTag"))
        return;
    rows::config_ints(cptr, {&row->v.type, &row->v.storage, &row->v.status});
    if (row->v.storage == 0)
        row->v.storage = SNMP_STORAGE_READONLY;
    if (row->v.status == 0)
        row->v.status = RS_ACTIVE;
    // A later line for the same name (the persistent file is read last)
    // replaces the row, so a SET change of a configured row survives.
    table()[row->v.name] = std::move(row);
}

int notify_table_store(int, int, void *, void *) noexcept {
    for (auto &kv : table()) {
        const notify_values &v = kv.second->v;
        if (rows::stored(v.storage))
            rows::store_line("snmpNotifyTable", {&v.name, &v.tag}, {v.type, v.storage, v.status});
    }
    return 0;
}

int inform_answered(int, varlune_session *, int, varlune_pdu *, void *magic) noexcept {
    target::inform_done(static_cast<varlune_session *>(magic));
    return 1;
}

int notify_send_to_targets(int, int minor, void *server, void *) noexcept {
    auto *pdu = static_cast<varlune_pdu *>(server);
    if (pdu == nullptr)
        return 0;
    VARLUNE_DEBUGMSGTL("send_notifications", "starting: pdu=%p, vars=%p\n",
                       static_cast<void *>(pdu), static_cast<void *>(pdu->variables));
    int count = 0;
    for (auto &kv : table()) {
        const notify_values &row = kv.second->v;
        if (row.status != RS_ACTIVE || row.tag.empty())
            continue;
        for (varlune_session *s = target_get_sessions_by_tag(row.tag.c_str(), nullptr, nullptr);
             s != nullptr; s = s->next) {
            if (minor == SNMPD_CALLBACK_SEND_TRAP1) {
                if (s->version != SNMP_VERSION_1)
                    continue;
            } else if (s->version == SNMP_VERSION_2c || s->version == SNMP_VERSION_3) {
                pdu->command = row.type == 2 ? SNMP_MSG_INFORM : SNMP_MSG_TRAP2;
            } else if (s->version == 0xC1) {
                pdu->command = 12;
            } else {
                continue;
            }
            if (s->paramName != nullptr && varlune::agent::notify::filter_check != nullptr &&
                varlune::agent::notify::filter_check(s->paramName, pdu) == 1)
                continue;
            const bool awaits = pdu->command == SNMP_MSG_INFORM || pdu->command == 12;
            if (awaits && !target::inform_may_wait(s)) {
                snmp_log(LOG_WARNING, "notification target %s: too many unanswered informs\n",
                         s->paramName != nullptr ? s->paramName : "");
                continue;
            }
            if (!varlune::agent::send_notification_to_session(
                    s, pdu, awaits ? inform_answered : nullptr, s))
                continue;
            if (awaits)
                target::inform_sent(s);
            ++count;
        }
    }
    VARLUNE_DEBUGMSGTL("send_notifications", "sent %d notifications\n", count);
    if (count > 0 && varlune::agent::notify::log_notification != nullptr)
        varlune::agent::notify::log_notification(pdu);
    return 0;
}

int notify_add_trap_sink_rows(int, int, void *server, void *) noexcept {
    auto *args = static_cast<agent_add_trap_args *>(server);
    if (args == nullptr || args->ss == nullptr)
        return 0;
    varlune_session *ss = args->ss;
    std::string name;
    for (int i = 0; i < kMaxSinks && name.empty(); ++i) {
        std::string candidate = "internal" + std::to_string(i);
        if (target::addr_find(candidate) == nullptr && target::params_find(candidate) == nullptr)
            name = candidate;
    }
    if (name.empty()) {
        snmp_log(LOG_ERR, "Can't register new trap destination: max limit reached: %d", kMaxSinks);
        snmp_close(ss);
        return 0;
    }
    varlune_transport *t = snmp_sess_transport(snmp_sess_pointer(ss));
    if (t == nullptr) {
        snmp_log(LOG_ERR, "Cannot add new trap destination, transport is closed.");
        snmp_close(ss);
        return 0;
    }
    auto addr = std::make_unique<target_addr_entry>();
    addr->v.name = name;
    if (t->domain != nullptr)
        addr->v.domain.assign(t->domain, t->domain + t->domain_length);
    // The row keeps its own copy: the transport's bytes go with the session.
    if (t->remote != nullptr)
        addr->v.address.assign(reinterpret_cast<const char *>(t->remote), size_t(t->remote_length));
    addr->v.has_address = true;
    addr->v.timeout = ss->timeout / 10000;
    addr->v.retries = ss->retries;
    addr->v.tags = name;
    addr->v.params = name;
    addr->v.has_params = true;
    addr->v.storage = SNMP_STORAGE_READONLY;
    addr->v.status = RS_ACTIVE;
    addr->session = ss;
    addr->opened = std::time(nullptr);
    auto params = std::make_unique<target_params_entry>();
    params->v.name = name;
    params->v.mp_model = ss->version;
    if (ss->version == SNMP_VERSION_3) {
        params->v.sec_model = ss->securityModel;
        params->v.sec_level = ss->securityLevel;
        params->v.sec_name = ss->securityName != nullptr ? ss->securityName : "";
        params->v.has_sec_name = ss->securityName != nullptr;
    } else {
        params->v.sec_model = ss->version == SNMP_VERSION_1 ? 1 : 2;
        params->v.sec_level = 1;
        if (ss->community != nullptr && ss->community_len > 0) {
            params->v.sec_name.assign(reinterpret_cast<char *>(ss->community), ss->community_len);
            params->v.has_sec_name = true;
        }
    }
    params->v.storage = SNMP_STORAGE_READONLY;
    params->v.status = RS_ACTIVE;
    params->changed = std::time(nullptr);
    VARLUNE_DEBUGMSGTL("trapsess", "adding to trap table\n");
    target::addr_add(addr.release());
    target::params_add(params.release());
    sink_names().insert(name);
    auto row = std::make_unique<notify_table_entry>();
    row->v.name = name;
    row->v.tag = name;
    row->v.type = args->confirm ? 2 : 1;
    row->v.storage = SNMP_STORAGE_READONLY;
    row->v.status = RS_ACTIVE;
    table()[name] = std::move(row);
    return 0;
}

int notify_drop_rows_before_reconfig(int, int, void *, void *) noexcept {
    table().clear();
    // The sink directives are read again and make new rows; the old ones
    // go with their sessions, so each sink is there once.
    for (const std::string &name : sink_names()) {
        target::addr_remove(name);
        target::params_remove(name);
    }
    sink_names().clear();
    return 0;
}

} // namespace

extern "C" void init_snmpNotifyTable(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(2) columns[] = {
        {TAG, ASN_OCTET_STR, 0, var_snmpNotifyTable, 2, {1, 2}},
        {TYPE, ASN_INTEGER, 0, var_snmpNotifyTable, 2, {1, 3}},
        {STORAGE, ASN_INTEGER, 0, var_snmpNotifyTable, 2, {1, 4}},
        {ROWSTATUS, ASN_INTEGER, 0, var_snmpNotifyTable, 2, {1, 5}},
    };
    VARLUNE_DEBUGMSGTL("snmpNotifyTable", "initializing...  ");
    table().clear();
    sink_names().clear();
    rows::register_columns("snmpNotifyTable", columns, notify_table_oid, "snmpNotifyTable");
    rows::register_persistence("snmpNotifyTable", notify_table_parse_config, notify_table_store);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP1,
                           notify_send_to_targets, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_SEND_TRAP2,
                           notify_send_to_targets, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_NOTIFICATIONS,
                           notify_add_trap_sink_rows, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG,
                           notify_drop_rows_before_reconfig, nullptr);
    agent_sysORTable_register_local(notify_mib_oid, std::size(notify_mib_oid),
                                    "The MIB modules for managing SNMP Notification, plus "
                                    "filtering.");
    VARLUNE_DEBUGMSGTL("snmpNotifyTable", "done.\n");
}
