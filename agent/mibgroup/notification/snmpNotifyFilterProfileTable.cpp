// snmpNotifyFilterProfileTable of SNMP-NOTIFICATION-MIB: which filter
// profile the targets of a params name use.
#include <cstring>
#include <map>
#include <memory>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/notification/notify_tables.h"
#include "mibgroup/target/row_tables.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

namespace {

namespace rows = varlune::agent::rows;

struct profile_values {
    std::string params;
    std::string profile;
    int32_t storage = SNMP_STORAGE_NONVOLATILE;
    int32_t status = RS_NOTREADY;
};
struct profile_entry {
    profile_values v;
};

const oid profile_table_oid[] = {1, 3, 6, 1, 6, 3, 13, 1, 2};

std::map<std::string, std::unique_ptr<profile_entry>> &table() {
    static std::map<std::string, std::unique_ptr<profile_entry>> rows;
    return rows;
}
varlune::agent::RowSetState<profile_entry, profile_values> set_state;

profile_entry *row_of(const oid *name, size_t length) {
    return rows::named_row(table(), name, length);
}

void release(profile_entry *row) {
    rows::release_row(table(), row->v.params, row);
}

enum Column { NAME = 3, STORAGE, ROWSTATUS };

int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    profile_entry *row = row_of(name, length);
    switch (action) {
    case MODE_SET_RESERVE1:
        if (column == NAME) {
            if (int err = rows::string_column(type, len, 1, 32))
                return err;
            // The name becomes a view name, a string: no 0 byte in it.
            return std::memchr(val, 0, len) != nullptr ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        }
        return rows::int_column(type, len, val, 1, 3);
    case MODE_SET_RESERVE2:
        if (row == nullptr)
            return SNMP_ERR_NOSUCHNAME;
        set_state.keep(row);
        if (column == NAME)
            row->v.profile.assign(reinterpret_cast<char *>(val), len);
        else
            std::memcpy(&row->v.storage, val, sizeof(int32_t));
        return SNMP_ERR_NOERROR;
    default:
        return rows::column_finish(set_state, action, row, release);
    }
}

int reserve_status(int32_t value, profile_entry *row, const oid *name, size_t length) {
    std::string index;
    if (int err = rows::notify_status_reserve1(value, row != nullptr, name, length, index))
        return err;
    if (index.empty()) {
        // Judged on the name the row has before this request.
        if (row != nullptr && (value == RS_ACTIVE || value == RS_NOTINSERVICE) &&
            row->v.profile.empty())
            return SNMP_ERR_INCONSISTENTVALUE;
        return SNMP_ERR_NOERROR;
    }
    profile_entry *fresh = rows::add_created_row(table(), index, set_state);
    if (fresh == nullptr)
        return SNMP_ERR_GENERR;
    fresh->v.params = index;
    return SNMP_ERR_NOERROR;
}

// A row is ready once it names a profile; active and notInService are
// judged in RESERVE1, on the name the row had before.
const rows::status_rules<profile_entry> status_passes = {
    reserve_status, [](const profile_entry *row) { return !row->v.profile.empty(); }, false,
    release, nullptr};

} // namespace

extern "C" {

VL_COLUMN_WRITER(write_snmpNotifyFilterProfileName, NAME)
VL_COLUMN_WRITER(write_snmpNotifyFilterProfileStorType, STORAGE)

int write_snmpNotifyFilterProfileRowStatus(int action, u_char *val, u_char type, size_t len,
                                           u_char *, oid *name, size_t length) {
    VARLUNE_DEBUGMSGTL("snmpNotifyFilterProfileTable",
                       "write_snmpNotifyFilterProfileRowStatus entering action=%d...  \n", action);
    return rows::row_status_write(set_state, status_passes, action, val, type, len, name, length,
                                  row_of(name, length));
}

u_char *var_snmpNotifyFilterProfileTable(varlune_old_api_var *vp, oid *name, size_t *length,
                                         int exact, size_t *var_len, WriteMethod **write_method) {
    static WriteMethod *const writers[] = {nullptr,
                                           nullptr,
                                           nullptr,
                                           write_snmpNotifyFilterProfileName,
                                           write_snmpNotifyFilterProfileStorType,
                                           write_snmpNotifyFilterProfileRowStatus};
    profile_entry *found =
        rows::requested_row(table(), writers, vp, name, length, exact, write_method);
    if (found == nullptr)
        return nullptr;
    switch (vp->magic) {
    case NAME:
        return rows::text_answer(found->v.profile, var_len);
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

bool profile_of(const std::string &params, std::string &profile) {
    auto it = table().find(params);
    if (it == table().end() || it->second->v.status != RS_ACTIVE)
        return false;
    profile = it->second->v.profile;
    return true;
}

void parse_snmpNotifyFilterProfileTable(const char *, char *cptr) noexcept {
    auto row = std::make_unique<profile_entry>();
    if (!rows::config_string(cptr, row->v.params, 1, 32,
                             "invalid value for snmpTargetParamsName") ||
        !rows::config_string(cptr, row->v.profile, 0, 32,
                             "invalid value for snmpNotifyFilterProfileName"))
        return;
    rows::config_ints(cptr, {&row->v.storage, &row->v.status});
    // A later line replaces the row: the persistent file, read last, keeps
    // a SET change of a configured nonVolatile row.
    table()[row->v.params] = std::move(row);
}

int store_snmpNotifyFilterProfileTable(int, int, void *, void *) noexcept {
    for (auto &kv : table()) {
        const profile_values &v = kv.second->v;
        if (rows::stored(v.storage))
            rows::store_line("snmpNotifyFilterProfileTable", {&v.params, &v.profile},
                             {v.storage, v.status});
    }
    return 0;
}

} // namespace

extern "C" void init_snmpNotifyFilterProfileTable(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(2) columns[] = {
        {NAME, ASN_OCTET_STR, 0, var_snmpNotifyFilterProfileTable, 2, {1, 1}},
        {STORAGE, ASN_INTEGER, 0, var_snmpNotifyFilterProfileTable, 2, {1, 2}},
        {ROWSTATUS, ASN_INTEGER, 0, var_snmpNotifyFilterProfileTable, 2, {1, 3}},
    };
    table().clear();
    rows::register_columns("snmpNotifyFilterProfileTable", columns, profile_table_oid,
                           "snmpNotifyFilterProfileTable");
    rows::register_persistence("snmpNotifyFilterProfileTable", parse_snmpNotifyFilterProfileTable,
                               store_snmpNotifyFilterProfileTable);
    varlune::agent::notify::profile_of = profile_of;
}
