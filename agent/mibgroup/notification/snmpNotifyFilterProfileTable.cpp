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
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

namespace {

struct profile_values {
    std::string params;
    std::string profile;
    int32_t storage = SNMP_STORAGE_NONVOLATILE;
    int32_t status = RS_NOTREADY;
};
struct profile_entry {
    profile_values v;
};

constexpr size_t kColumnPrefix = 11;
const oid profile_table_oid[] = {1, 3, 6, 1, 6, 3, 13, 1, 2};

std::map<std::string, std::unique_ptr<profile_entry>> &table() {
    static std::map<std::string, std::unique_ptr<profile_entry>> rows;
    return rows;
}
varlune::agent::RowSetState<profile_entry, profile_values> set_state;
long_return_t long_ret;

int name_of(const oid *name, size_t length, std::string &out) {
    if (length <= kColumnPrefix || length > kColumnPrefix + 32)
        return -2;
    out.clear();
    for (size_t i = kColumnPrefix; i < length; ++i) {
        if (name[i] > 255)
            return -1;
        out.push_back(char(name[i]));
    }
    return 0;
}

profile_entry *row_of(const oid *name, size_t length) {
    std::string n;
    if (name_of(name, length, n) != 0)
        return nullptr;
    auto it = table().find(n);
    return it == table().end() ? nullptr : it->second.get();
}

void release(profile_entry *row) {
    auto it = table().find(row->v.params);
    if (it != table().end() && it->second.get() == row)
        table().erase(it);
}

using varlune::agent::notify::int_value;

enum Column { NAME = 3, STORAGE, ROWSTATUS };

int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    profile_entry *row = row_of(name, length);
    int err = SNMP_ERR_NOERROR;
    int32_t n = 0;
    switch (action) {
    case MODE_SET_RESERVE1:
        if (column == NAME) {
            if (type != ASN_OCTET_STR)
                return SNMP_ERR_WRONGTYPE;
            if (len < 1 || len > 32)
                return SNMP_ERR_WRONGLENGTH;
            // The name becomes a view name, a string: no 0 byte in it.
            return std::memchr(val, 0, len) != nullptr ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        }
        if (!int_value(type, len, val, n, err))
            return err;
        return n >= 1 && n <= 3 ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
    case MODE_SET_RESERVE2:
        if (row == nullptr)
            return SNMP_ERR_NOSUCHNAME;
        set_state.keep(row);
        if (column == NAME)
            row->v.profile.assign(reinterpret_cast<char *>(val), len);
        else
            std::memcpy(&row->v.storage, val, sizeof(int32_t));
        return SNMP_ERR_NOERROR;
    case MODE_SET_COMMIT:
        if (row != nullptr)
            set_state.commit(row);
        snmp_store_needed(nullptr);
        return SNMP_ERR_NOERROR;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        set_state.undo(row, release);
        return SNMP_ERR_NOERROR;
    default:
        return SNMP_ERR_NOERROR;
    }
}

} // namespace

extern "C" {

int write_snmpNotifyFilterProfileName(int action, u_char *val, u_char type, size_t len, u_char *,
                                      oid *name, size_t length) {
    return write_column(NAME, action, val, type, len, name, length);
}
int write_snmpNotifyFilterProfileStorType(int action, u_char *val, u_char type, size_t len,
                                          u_char *, oid *name, size_t length) {
    return write_column(STORAGE, action, val, type, len, name, length);
}

int write_snmpNotifyFilterProfileRowStatus(int action, u_char *val, u_char type, size_t len,
                                           u_char *, oid *name, size_t length) {
    set_state.pass(action);
    VARLUNE_DEBUGMSGTL("snmpNotifyFilterProfileTable",
                       "write_snmpNotifyFilterProfileRowStatus entering action=%d...  \n", action);
    int32_t value = 0;
    int err = SNMP_ERR_NOERROR;
    if (!int_value(type, len, val, value, err))
        return action == MODE_SET_RESERVE1 ? err : SNMP_ERR_NOERROR;
    profile_entry *row = row_of(name, length);
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (value < RS_ACTIVE || value > RS_DESTROY || value == RS_NOTREADY)
            return SNMP_ERR_WRONGVALUE;
        const bool create = value == RS_CREATEANDGO || value == RS_CREATEANDWAIT;
        if (row == nullptr && (value == RS_ACTIVE || value == RS_NOTINSERVICE))
            return SNMP_ERR_INCONSISTENTVALUE;
        if (row != nullptr && create)
            return SNMP_ERR_INCONSISTENTVALUE;
        // Judged on the name the row has before this request.
        if (row != nullptr && (value == RS_ACTIVE || value == RS_NOTINSERVICE) &&
            row->v.profile.empty())
            return SNMP_ERR_INCONSISTENTVALUE;
        if (row != nullptr || !create)
            return SNMP_ERR_NOERROR;
        std::string index;
        const int bad = name_of(name, length, index);
        if (bad == -1)
            return SNMP_ERR_INCONSISTENTNAME;
        if (bad == -2)
            return SNMP_ERR_NOCREATION;
        auto fresh = std::unique_ptr<profile_entry>(new (std::nothrow) profile_entry);
        if (fresh == nullptr)
            return SNMP_ERR_GENERR;
        fresh->v.params = index;
        profile_entry *made = fresh.get();
        table()[index] = std::move(fresh);
        set_state.created(made);
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_RESERVE2:
        if (row != nullptr)
            set_state.keep(row);
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        if (row == nullptr || value == RS_DESTROY)
            return SNMP_ERR_NOERROR;
        if (value == RS_CREATEANDGO)
            row->v.status = row->v.profile.empty() ? RS_NOTREADY : RS_ACTIVE;
        else if (value == RS_CREATEANDWAIT)
            row->v.status = row->v.profile.empty() ? RS_NOTREADY : RS_NOTINSERVICE;
        else
            row->v.status = value;
        return SNMP_ERR_NOERROR;
    case MODE_SET_COMMIT:
        if (row != nullptr) {
            set_state.commit(row);
            if (value == RS_DESTROY)
                release(row);
        }
        snmp_store_needed(nullptr);
        return SNMP_ERR_NOERROR;
    default:
        set_state.undo(row, release);
        return SNMP_ERR_NOERROR;
    }
}

u_char *var_snmpNotifyFilterProfileTable(varlune_old_api_var *vp, oid *name, size_t *length,
                                         int exact, size_t *var_len, WriteMethod **write_method) {
    if (vp->magic == NAME)
        *write_method = write_snmpNotifyFilterProfileName;
    else if (vp->magic == STORAGE)
        *write_method = write_snmpNotifyFilterProfileStorType;
    else if (vp->magic == ROWSTATUS)
        *write_method = write_snmpNotifyFilterProfileRowStatus;
    profile_entry *found =
        varlune::agent::notify::name_indexed_row(table(), vp, name, length, exact);
    if (found == nullptr)
        return nullptr;
    static std::string text;
    switch (vp->magic) {
    case NAME:
        text = found->v.profile;
        *var_len = text.size();
        return reinterpret_cast<u_char *>(text.data());
    case STORAGE:
        long_ret = found->v.storage;
        break;
    case ROWSTATUS:
        long_ret = found->v.status;
        break;
    default:
        return nullptr;
    }
    *var_len = sizeof long_ret;
    return reinterpret_cast<u_char *>(&long_ret);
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
    char buf[256];
    size_t len = sizeof buf;
    char *dst = buf;
    if (cptr == nullptr) {
        config_perror("invalid specification for snmpTargetParamsName");
        return;
    }
    cptr = read_config_read_data(ASN_OCTET_STR, cptr, &dst, &len);
    if (dst == nullptr || len == 0 || len > 32) {
        config_perror("invalid specification for snmpTargetParamsName");
        return;
    }
    row->v.params.assign(buf, len);
    if (cptr == nullptr) {
        config_perror("invalid specification for snmpNotifyFilterProfileName");
        return;
    }
    len = sizeof buf;
    dst = buf;
    cptr = read_config_read_data(ASN_OCTET_STR, cptr, &dst, &len);
    if (len > 32) {
        config_perror("invalid specification for snmpNotifyFilterProfileName");
        return;
    }
    row->v.profile.assign(buf, len);
    int32_t *fields[] = {&row->v.storage, &row->v.status};
    for (int32_t *f : fields) {
        *f = 0;
        if (cptr != nullptr) {
            size_t ilen = sizeof(int32_t);
            cptr = read_config_read_data(ASN_INTEGER, cptr, f, &ilen);
        }
    }
    // A later line replaces the row: the persistent file, read last, keeps
    // a SET change of a configured nonVolatile row.
    table()[row->v.params] = std::move(row);
}

int store_snmpNotifyFilterProfileTable(int, int, void *, void *) noexcept {
    for (auto &kv : table()) {
        const profile_values &v = kv.second->v;
        if (v.storage != SNMP_STORAGE_NONVOLATILE && v.storage != SNMP_STORAGE_PERMANENT)
            continue;
        char line[4096];
        std::strcpy(line, "snmpNotifyFilterProfileTable ");
        char *cp = line + std::strlen(line);
        const char *params = v.params.c_str();
        size_t len = v.params.size();
        cp = read_config_store_data(ASN_OCTET_STR, cp, const_cast<char **>(&params), &len);
        const char *profile = v.profile.c_str();
        len = v.profile.size();
        cp = read_config_store_data(ASN_OCTET_STR, cp, const_cast<char **>(&profile), &len);
        int32_t ints[] = {v.storage, v.status};
        for (int32_t &i : ints) {
            len = sizeof i;
            cp = read_config_store_data(ASN_INTEGER, cp, &i, &len);
        }
        orvand_store_config_line(line);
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
    if (register_mib_variables("snmpNotifyFilterProfileTable",
                               reinterpret_cast<varlune_old_api_var *>(columns), sizeof columns[0],
                               std::size(columns), profile_table_oid,
                               std::size(profile_table_oid)) != 0)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n",
                           "snmpNotifyFilterProfileTable");
    orvand_register_config_handler("snmpNotifyFilterProfileTable",
                                   parse_snmpNotifyFilterProfileTable, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA,
                           store_snmpNotifyFilterProfileTable, nullptr);
    varlune::agent::notify::profile_of = profile_of;
}
