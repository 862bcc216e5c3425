// snmpTargetParamsTable of SNMP-TARGET-MIB: the message version and
// security with which the send road opens a session to a target.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

using varlune::agent::RowSetState;

namespace {

constexpr size_t kColumnPrefix = 11;
const oid params_entry_oid[] = {1, 3, 6, 1, 6, 3, 12, 1, 3, 1};

std::map<std::string, std::unique_ptr<target_params_entry>> &table() {
    static std::map<std::string, std::unique_ptr<target_params_entry>> rows;
    return rows;
}
RowSetState<target_params_entry, target_params_values> set_state;
long_return_t long_ret;

bool ready(const target_params_values &v) {
    return v.mp_model >= 0 && v.sec_model >= 0 && v.sec_level >= 0 && v.has_sec_name;
}

// A params name is a string: a 0 byte, a control byte or a sub-identifier
// that is no byte cannot be a name, so such an index names no row.
bool name_of(const oid *name, size_t length, std::string &out) {
    if (length <= kColumnPrefix || length > kColumnPrefix + 32)
        return false;
    out.clear();
    for (size_t i = kColumnPrefix; i < length; ++i) {
        if (name[i] > 255 || name[i] < 32 || name[i] == 127)
            return false;
        out.push_back(char(name[i]));
    }
    return true;
}

target_params_entry *row_of(const oid *name, size_t length) {
    std::string n;
    return name_of(name, length, n) ? varlune::agent::target::params_find(n) : nullptr;
}

void release(target_params_entry *row) {
    auto &rows = table();
    auto it = rows.find(row->v.name);
    if (it != rows.end() && it->second.get() == row)
        rows.erase(it);
}

bool int_value(u_char type, size_t len, u_char *val, int32_t &out, int &err) {
    if (type != ASN_INTEGER) {
        err = SNMP_ERR_WRONGTYPE;
        return false;
    }
    if (len != sizeof(int32_t)) {
        err = SNMP_ERR_WRONGLENGTH;
        return false;
    }
    std::memcpy(&out, val, sizeof out);
    return true;
}

enum Column { MPMODEL = 1, SECMODEL, SECNAME, SECLEVEL, STORAGE, ROWSTATUS };

int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    target_params_entry *row = row_of(name, length);
    int err = SNMP_ERR_NOERROR;
    int32_t n = 0;
    switch (action) {
    case MODE_SET_RESERVE1:
        switch (column) {
        case MPMODEL:
            if (!int_value(type, len, val, n, err))
                return err;
            return n < 0 ? SNMP_ERR_INCONSISTENTVALUE : SNMP_ERR_NOERROR;
        case SECMODEL:
            if (!int_value(type, len, val, n, err))
                return err;
            if (n < 1)
                return SNMP_ERR_WRONGVALUE;
            if (n >= 3 && find_sec_mod(n) == nullptr)
                return SNMP_ERR_INCONSISTENTVALUE;
            return SNMP_ERR_NOERROR;
        case SECNAME:
            if (type != ASN_OCTET_STR)
                return SNMP_ERR_WRONGTYPE;
            if (len > 255)
                return SNMP_ERR_WRONGLENGTH;
            if (std::memchr(val, 0, len) != nullptr ||
                varlune::agent::target::has_line_breaking_byte(val, len, false))
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        case SECLEVEL:
            if (!int_value(type, len, val, n, err))
                return err;
            return n < 1 || n > 3 ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        case STORAGE:
            if (!int_value(type, len, val, n, err))
                return err;
            return n < 1 || n > 3 ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        }
        return SNMP_ERR_GENERR;
    case MODE_SET_RESERVE2:
        if (row == nullptr)
            return SNMP_ERR_INCONSISTENTNAME;
        if (column == STORAGE) {
            if (row->v.storage == SNMP_STORAGE_PERMANENT || row->v.storage == SNMP_STORAGE_READONLY)
                return SNMP_ERR_INCONSISTENTVALUE;
        } else {
            if (row->v.storage == SNMP_STORAGE_READONLY)
                return SNMP_ERR_NOTWRITABLE;
            if (row->v.status == RS_ACTIVE) {
                VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry",
                                   "write: this change not allowed in active row.\n");
                return SNMP_ERR_INCONSISTENTVALUE;
            }
        }
        set_state.keep(row);
        switch (column) {
        case MPMODEL:
            std::memcpy(&row->v.mp_model, val, sizeof(int32_t));
            break;
        case SECMODEL:
            std::memcpy(&row->v.sec_model, val, sizeof(int32_t));
            break;
        case SECNAME:
            row->v.sec_name.assign(reinterpret_cast<char *>(val), len);
            row->v.has_sec_name = true;
            break;
        case SECLEVEL:
            std::memcpy(&row->v.sec_level, val, sizeof(int32_t));
            break;
        case STORAGE:
            std::memcpy(&row->v.storage, val, sizeof(int32_t));
            break;
        }
        if (row->v.status == RS_NOTREADY && ready(row->v))
            row->v.status = RS_NOTINSERVICE;
        return SNMP_ERR_NOERROR;
    case MODE_SET_COMMIT:
        if (row != nullptr) {
            set_state.commit(row);
            if (column != STORAGE)
                row->changed = std::time(nullptr);
        }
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

#define VL_COLUMN_WRITER(fn, column)                                                               \
    int fn(int action, u_char *val, u_char type, size_t len, u_char *, oid *name, size_t length) { \
        return write_column(column, action, val, type, len, name, length);                         \
    }

} // namespace

extern "C" {

VL_COLUMN_WRITER(write_snmpTargetParamsMPModel, MPMODEL)
VL_COLUMN_WRITER(write_snmpTargetParamsSecModel, SECMODEL)
VL_COLUMN_WRITER(write_snmpTargetParamsSecName, SECNAME)
VL_COLUMN_WRITER(write_snmpTargetParamsSecLevel, SECLEVEL)
VL_COLUMN_WRITER(write_snmpTargetParamsStorageType, STORAGE)

int write_snmpTargetParamsRowStatus(int action, u_char *val, u_char type, size_t len, u_char *,
                                    oid *name, size_t length) {
    set_state.pass(action);
    int32_t value = 0;
    int err = SNMP_ERR_NOERROR;
    if (!int_value(type, len, val, value, err))
        return action == MODE_SET_RESERVE1 ? err : SNMP_ERR_NOERROR;
    target_params_entry *row = row_of(name, length);
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (value < RS_ACTIVE || value > RS_DESTROY || value == RS_NOTREADY)
            return SNMP_ERR_WRONGVALUE;
        std::string index;
        if (!name_of(name, length, index)) {
            VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry", "bad index length %d\n", int(length));
            return SNMP_ERR_NOCREATION;
        }
        if (row != nullptr) {
            if (value == RS_CREATEANDGO || value == RS_CREATEANDWAIT)
                return SNMP_ERR_INCONSISTENTVALUE;
            if (row->v.storage == SNMP_STORAGE_READONLY) {
                VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry", "row is read only\n");
                return SNMP_ERR_NOTWRITABLE;
            }
            if (value == RS_DESTROY && row->v.storage == SNMP_STORAGE_PERMANENT) {
                VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry", "unable to destroy permanent row\n");
                return SNMP_ERR_INCONSISTENTVALUE;
            }
            return SNMP_ERR_NOERROR;
        }
        if (value == RS_ACTIVE || value == RS_NOTINSERVICE)
            return SNMP_ERR_INCONSISTENTVALUE;
        if (value == RS_DESTROY)
            return SNMP_ERR_NOERROR;
        auto *fresh = new (std::nothrow) target_params_entry;
        if (fresh == nullptr) {
            VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry", "couldn't malloc() new row\n");
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        }
        fresh->v.name = index;
        fresh->v.status = RS_NOTREADY;
        fresh->changed = std::time(nullptr);
        varlune::agent::target::params_add(fresh);
        set_state.created(fresh);
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_RESERVE2:
        if (row != nullptr)
            set_state.keep(row);
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        if (row == nullptr)
            return SNMP_ERR_NOERROR;
        return varlune::agent::target::status_action(row, value, ready(row->v));
    case MODE_SET_COMMIT:
        if (row != nullptr) {
            set_state.commit(row);
            if (value == RS_DESTROY)
                release(row);
            else if (value == RS_ACTIVE || value == RS_NOTINSERVICE)
                row->changed = std::time(nullptr);
        }
        snmp_store_needed(nullptr);
        return SNMP_ERR_NOERROR;
    default:
        set_state.undo(row, release);
        return SNMP_ERR_NOERROR;
    }
}

u_char *var_snmpTargetParamsEntry(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                                  size_t *var_len, WriteMethod **write_method) {
    static WriteMethod *const writers[] = {
        nullptr,
        write_snmpTargetParamsMPModel,
        write_snmpTargetParamsSecModel,
        write_snmpTargetParamsSecName,
        write_snmpTargetParamsSecLevel,
        write_snmpTargetParamsStorageType,
        write_snmpTargetParamsRowStatus,
    };
    if (vp->magic < std::size(writers))
        *write_method = writers[vp->magic];
    target_params_entry *found = nullptr;
    oid inst[VARLUNE_MAX_OID_LEN];
    size_t inst_len = 0;
    for (auto *row : varlune::agent::target::params_rows()) {
        std::memcpy(inst, vp->name, vp->namelen * sizeof(oid));
        inst_len = vp->namelen;
        for (unsigned char c : row->v.name)
            inst[inst_len++] = c;
        const int cmp = snmp_oid_compare(inst, inst_len, name, *length);
        if (exact ? cmp == 0 : cmp > 0) {
            found = row;
            break;
        }
    }
    if (found == nullptr)
        return nullptr;
    if (!exact) {
        std::memcpy(name, inst, inst_len * sizeof(oid));
        *length = inst_len;
    }
    const target_params_values &v = found->v;
    static std::string text;
    switch (vp->magic) {
    case MPMODEL:
        long_ret = v.mp_model;
        break;
    case SECMODEL:
        long_ret = v.sec_model;
        break;
    case SECNAME:
        if (!v.has_sec_name)
            return nullptr;
        text = v.sec_name;
        *var_len = text.size();
        return reinterpret_cast<u_char *>(text.data());
    case SECLEVEL:
        long_ret = v.sec_level;
        break;
    case STORAGE:
        long_ret = v.storage;
        break;
    case ROWSTATUS:
        long_ret = v.status;
        break;
    default:
        return nullptr;
    }
    if (long_ret < 0 && vp->magic <= SECLEVEL)
        return nullptr;
    *var_len = sizeof long_ret;
    return reinterpret_cast<u_char *>(&long_ret);
}

} // extern "C"

namespace {

#define PARAMS_FAIL(what)                                                                          \
    do {                                                                                           \
        VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry",                                                \
                           "ERROR snmpTargetParamsEntry: " what " in config string\n");            \
        return;                                                                                    \
    } while (0)

void target_params_parse_config(const char *, char *cptr) noexcept {
    auto row = std::make_unique<target_params_entry>();
    target_params_values &v = row->v;
    char buf[1024];
    if (cptr == nullptr)
        PARAMS_FAIL("no param name");
    cptr = copy_nword(cptr, buf, sizeof buf);
    if (std::strlen(buf) < 1 || std::strlen(buf) > 32)
        PARAMS_FAIL("param name out of range");
    v.name = buf;
    long n = 0;
    if (!varlune::agent::target::config_number(cptr, n) || n < 0 || n > 2147483647)
        PARAMS_FAIL("mp model out of range");
    v.mp_model = int32_t(n);
    if (!varlune::agent::target::config_number(cptr, n) || n < 1 || n > 2147483647)
        PARAMS_FAIL("security model out of range");
    v.sec_model = int32_t(n);
    if (cptr == nullptr)
        PARAMS_FAIL("no security name");
    cptr = copy_nword(cptr, buf, sizeof buf);
    v.sec_name = buf;
    v.has_sec_name = true;
    if (!varlune::agent::target::config_number(cptr, n) || n < 1 || n > 2147483647)
        PARAMS_FAIL("security level out of range");
    v.sec_level = int32_t(n);
    if (!varlune::agent::target::config_number(cptr, n) || n < 1 || n > 5)
        PARAMS_FAIL("storage type out of range");
    v.storage = int32_t(n);
    if (!varlune::agent::target::config_number(cptr, n) || n < 1 || n > 3)
        PARAMS_FAIL("row status out of range");
    v.status = int32_t(n);
    VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry",
                       "snmp_parse_config_targetParams, read: %s %d %d %s %d %d %d\n",
                       v.name.c_str(), v.mp_model, v.sec_model, v.sec_name.c_str(), v.sec_level,
                       v.storage, v.status);
    row->changed = std::time(nullptr);
    varlune::agent::target::params_add(row.release());
}

int target_params_store(int, int, void *, void *) noexcept {
    using varlune::agent::target::quoted_word;
    for (auto *row : varlune::agent::target::params_rows()) {
        const target_params_values &v = row->v;
        if ((v.storage != SNMP_STORAGE_NONVOLATILE && v.storage != SNMP_STORAGE_PERMANENT) ||
            (v.status != RS_ACTIVE && v.status != RS_NOTINSERVICE))
            continue;
        const std::string line = "targetParams " + quoted_word(v.name) + " " +
                                 std::to_string(v.mp_model) + " " + std::to_string(v.sec_model) +
                                 " " + quoted_word(v.sec_name) + " " + std::to_string(v.sec_level) +
                                 " " + std::to_string(v.storage) + " " + std::to_string(v.status);
        orvand_store_config_line(line.c_str());
    }
    return 0;
}

} // namespace

namespace varlune::agent::target {

std::vector<target_params_entry *> params_rows() {
    std::vector<target_params_entry *> out;
    for (auto &kv : table())
        out.push_back(kv.second.get());
    return out;
}

target_params_entry *params_find(const std::string &name) {
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

void params_add(target_params_entry *row) {
    table()[row->v.name].reset(row);
}

void params_remove(const std::string &name) {
    table().erase(name);
}

} // namespace varlune::agent::target

extern "C" {

void init_snmpTargetParamsEntry(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(1) columns[] = {
        {MPMODEL, ASN_INTEGER, 0, var_snmpTargetParamsEntry, 1, {2}},
        {SECMODEL, ASN_INTEGER, 0, var_snmpTargetParamsEntry, 1, {3}},
        {SECNAME, ASN_OCTET_STR, 0, var_snmpTargetParamsEntry, 1, {4}},
        {SECLEVEL, ASN_INTEGER, 0, var_snmpTargetParamsEntry, 1, {5}},
        {STORAGE, ASN_INTEGER, 0, var_snmpTargetParamsEntry, 1, {6}},
        {ROWSTATUS, ASN_INTEGER, 0, var_snmpTargetParamsEntry, 1, {7}},
    };
    table().clear();
    if (register_mib_variables("target/snmpTargetParamsEntry",
                               reinterpret_cast<varlune_old_api_var *>(columns), sizeof columns[0],
                               std::size(columns), params_entry_oid,
                               std::size(params_entry_oid)) != 0)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "snmpTargetParamsEntry");
    orvand_register_config_handler("targetParams", target_params_parse_config, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, target_params_store,
                           nullptr);
}

} // extern "C"
