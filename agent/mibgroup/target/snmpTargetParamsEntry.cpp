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
#include "mibgroup/target/row_tables.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

using varlune::agent::RowSetState;

namespace {

namespace rows = varlune::agent::rows;

const oid params_entry_oid[] = {1, 3, 6, 1, 6, 3, 12, 1, 3, 1};

std::map<std::string, std::unique_ptr<target_params_entry>> &table() {
    static std::map<std::string, std::unique_ptr<target_params_entry>> rows;
    return rows;
}
RowSetState<target_params_entry, target_params_values> set_state;

bool ready(const target_params_values &v) {
    return v.mp_model >= 0 && v.sec_model >= 0 && v.sec_level >= 0 && v.has_sec_name;
}

// A params name is a string: a 0 byte, a control byte or a sub-identifier
// that is no byte cannot be a name, so such an index names no row.
constexpr bool kPrintableIndex = true;

target_params_entry *row_of(const oid *name, size_t length) {
    return rows::named_row(table(), name, length, kPrintableIndex);
}

void release(target_params_entry *row) {
    rows::release_row(table(), row->v.name, row);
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
            if (!rows::int_value(type, len, val, n, err))
                return err;
            return n < 0 ? SNMP_ERR_INCONSISTENTVALUE : SNMP_ERR_NOERROR;
        case SECMODEL:
            if (!rows::int_value(type, len, val, n, err))
                return err;
            if (n < 1)
                return SNMP_ERR_WRONGVALUE;
            if (n >= 3 && find_sec_mod(n) == nullptr)
                return SNMP_ERR_INCONSISTENTVALUE;
            return SNMP_ERR_NOERROR;
        case SECNAME:
            if ((err = rows::string_column(type, len, 0, 255)) != SNMP_ERR_NOERROR)
                return err;
            // A 0 byte is one of the control bytes refused here.
            if (varlune::agent::target::has_line_breaking_byte(val, len, false))
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        case SECLEVEL:
        case STORAGE:
            return rows::int_column(type, len, val, 1, 3);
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
        rows::note_ready(row, ready(row->v));
        return SNMP_ERR_NOERROR;
    default:
        // A new security or version makes the send road open the targets'
        // sessions again; a storage type does not.
        if (action == MODE_SET_COMMIT && row != nullptr && column != STORAGE)
            row->changed = std::time(nullptr);
        return rows::column_finish(set_state, action, row, release);
    }
}

int reserve_status(int32_t value, target_params_entry *row, const oid *name, size_t length) {
    std::string index;
    if (rows::index_name(name, length, index, kPrintableIndex) != rows::index_result::ok) {
        VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry", "bad index length %d\n", int(length));
        return SNMP_ERR_NOCREATION;
    }
    return rows::target_status_reserve1(value, row, index, table(), set_state,
                                        "snmpTargetParamsEntry");
}

void committed(target_params_entry *row, int32_t value) {
    if (value == RS_ACTIVE || value == RS_NOTINSERVICE)
        row->changed = std::time(nullptr);
}

const rows::status_rules<target_params_entry> status_passes = {
    reserve_status, [](const target_params_entry *row) { return ready(row->v); }, true, release,
    committed};

// A column no SET or directive gave a value yet has none to answer.
u_char *known_int_answer(int32_t value, size_t *var_len) {
    return value < 0 ? nullptr : rows::int_answer(value, var_len);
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
    return rows::row_status_write(set_state, status_passes, action, val, type, len, name, length,
                                  row_of(name, length));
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
    target_params_entry *found =
        rows::requested_row(table(), writers, vp, name, length, exact, write_method);
    if (found == nullptr)
        return nullptr;
    const target_params_values &v = found->v;
    switch (vp->magic) {
    case MPMODEL:
        return known_int_answer(v.mp_model, var_len);
    case SECMODEL:
        return known_int_answer(v.sec_model, var_len);
    case SECNAME:
        return v.has_sec_name ? rows::text_answer(v.sec_name, var_len) : nullptr;
    case SECLEVEL:
        return known_int_answer(v.sec_level, var_len);
    case STORAGE:
        return rows::int_answer(v.storage, var_len);
    case ROWSTATUS:
        return rows::int_answer(v.status, var_len);
    default:
        return nullptr;
    }
}

} // extern "C"

namespace {

#define PARAMS_FAIL(what) VL_TARGET_CONFIG_FAIL("snmpTargetParamsEntry", what)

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
    if (!rows::config_int(cptr, v.mp_model, 0, 2147483647))
        PARAMS_FAIL("mp model out of range");
    if (!rows::config_int(cptr, v.sec_model, 1, 2147483647))
        PARAMS_FAIL("security model out of range");
    if (cptr == nullptr)
        PARAMS_FAIL("no security name");
    cptr = copy_nword(cptr, buf, sizeof buf);
    v.sec_name = buf;
    v.has_sec_name = true;
    if (!rows::config_int(cptr, v.sec_level, 1, 2147483647))
        PARAMS_FAIL("security level out of range");
    if (!rows::config_int(cptr, v.storage, 1, 5))
        PARAMS_FAIL("storage type out of range");
    if (!rows::config_int(cptr, v.status, 1, 3))
        PARAMS_FAIL("row status out of range");
    VARLUNE_DEBUGMSGTL("snmpTargetParamsEntry",
                       "snmp_parse_config_targetParams, read: %s %d %d %s %d %d %d\n",
                       v.name.c_str(), v.mp_model, v.sec_model, v.sec_name.c_str(), v.sec_level,
                       v.storage, v.status);
    row->changed = std::time(nullptr);
    varlune::agent::target::params_add(row.release());
}

int target_params_store(int, int, void *, void *) noexcept {
    using varlune::agent::target::quoted_word;
    return rows::store_target_rows(table(), [](const target_params_values &v) {
        return "targetParams " + quoted_word(v.name) + " " + std::to_string(v.mp_model) + " " +
               std::to_string(v.sec_model) + " " + quoted_word(v.sec_name) + " " +
               std::to_string(v.sec_level) + " " + std::to_string(v.storage) + " " +
               std::to_string(v.status);
    });
}

} // namespace

namespace varlune::agent::target {

std::vector<target_params_entry *> params_rows() {
    return rows::rows_in_order(table());
}

target_params_entry *params_find(const std::string &name) {
    return rows::find_named(table(), name);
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
    rows::register_columns("target/snmpTargetParamsEntry", columns, params_entry_oid,
                           "snmpTargetParamsEntry");
    rows::register_persistence("targetParams", target_params_parse_config, target_params_store);
}

} // extern "C"
