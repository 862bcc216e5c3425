// snmpTargetAddrTable of SNMP-TARGET-MIB and snmpTargetSpinLock: one row per
// notification target, from SETs, "targetAddr" lines and the trap sinks.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/varbind_checks.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/target/row_tables.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

using varlune::agent::RowSetState;

namespace {

namespace rows = varlune::agent::rows;

const oid addr_entry_oid[] = {1, 3, 6, 1, 6, 3, 12, 1, 2, 1};
const oid target_objects_oid[] = {1, 3, 6, 1, 6, 3, 12, 1};

std::map<std::string, std::unique_ptr<target_addr_entry>> &table() {
    static std::map<std::string, std::unique_ptr<target_addr_entry>> rows;
    return rows;
}
RowSetState<target_addr_entry, target_addr_values> set_state;
int32_t spin_lock = 0;

bool ready(const target_addr_values &v) {
    return !v.domain.empty() && v.has_address && v.has_params;
}

target_addr_entry *row_of(const oid *name, size_t length) {
    return rows::named_row(table(), name, length);
}

void close_session(target_addr_entry *row) {
    if (row->session != nullptr) {
        varlune::agent::target::retire_session(row->session);
        row->session = nullptr;
    }
}

void release(target_addr_entry *row) {
    rows::release_row(table(), row->v.name, row, close_session);
}

// RESERVE2 checks shared by the columns that change a row's values.
int reserve2_row(target_addr_entry *row, bool active_forbidden) {
    if (row == nullptr)
        return SNMP_ERR_INCONSISTENTNAME;
    if (row->v.storage == SNMP_STORAGE_READONLY)
        return SNMP_ERR_NOTWRITABLE;
    if (active_forbidden && row->v.status == RS_ACTIVE) {
        VARLUNE_DEBUGMSGTL("snmpTargetAddrEntry", "write: not allowed in active row.\n");
        return SNMP_ERR_INCONSISTENTVALUE;
    }
    return SNMP_ERR_NOERROR;
}

enum Column { TDOMAIN = 1, TADDRESS, TIMEOUT, RETRY, TAGLIST, PARAMS, STORAGE, ROWSTATUS };

int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    target_addr_entry *row = row_of(name, length);
    int err = SNMP_ERR_NOERROR;
    if (action == MODE_SET_RESERVE1) {
        switch (column) {
        case TDOMAIN:
            if (type != ASN_OBJECT_ID)
                return SNMP_ERR_WRONGTYPE;
            if (len > VARLUNE_MAX_OID_LEN * sizeof(oid) || len % sizeof(oid) != 0)
                return SNMP_ERR_WRONGLENGTH;
            return SNMP_ERR_NOERROR;
        case TADDRESS:
            return rows::string_column(type, len, 1, 255);
        case TIMEOUT:
            // The only column that takes an INTEGER shorter than four bytes.
            return rows::int_column(type, len, val, 0, INT32_MAX, true);
        case RETRY:
            return rows::int_column(type, len, val, 0, 255);
        case TAGLIST:
            if ((err = rows::string_column(type, len, 0, 255)) != SNMP_ERR_NOERROR)
                return err;
            if (!varlune::agent::target::tag_list_is_valid(val, len) ||
                varlune::agent::target::has_line_breaking_byte(val, len, true))
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        case PARAMS:
            if ((err = rows::string_column(type, len, 1, 32)) != SNMP_ERR_NOERROR)
                return err;
            // A 0 byte is one of the control bytes refused here.
            if (varlune::agent::target::has_line_breaking_byte(val, len, false))
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        case STORAGE:
            return rows::int_column(type, len, val, 1, 3);
        default:
            return SNMP_ERR_GENERR;
        }
    }
    if (action == MODE_SET_RESERVE2) {
        switch (column) {
        case TIMEOUT:
            if (row == nullptr)
                return SNMP_ERR_NOSUCHNAME;
            if (row->v.storage == SNMP_STORAGE_READONLY)
                return SNMP_ERR_NOTWRITABLE;
            break;
        case STORAGE:
            if (row == nullptr)
                return SNMP_ERR_INCONSISTENTNAME;
            if (row->v.storage == SNMP_STORAGE_PERMANENT || row->v.storage == SNMP_STORAGE_READONLY)
                return SNMP_ERR_WRONGVALUE;
            break;
        default:
            if ((err = reserve2_row(row, column == TDOMAIN || column == TADDRESS ||
                                             column == PARAMS)) != SNMP_ERR_NOERROR)
                return err;
        }
        set_state.keep(row);
        switch (column) {
        case TDOMAIN:
            row->v.domain.assign(reinterpret_cast<oid *>(val),
                                 reinterpret_cast<oid *>(val) + len / sizeof(oid));
            break;
        case TADDRESS:
            row->v.address.assign(reinterpret_cast<char *>(val), len);
            row->v.has_address = true;
            break;
        case TIMEOUT:
            rows::int_value(type, len, val, row->v.timeout, err, true);
            break;
        case RETRY:
            rows::int_value(type, len, val, row->v.retries, err);
            break;
        case TAGLIST:
            row->v.tags.assign(reinterpret_cast<char *>(val), len);
            break;
        case PARAMS:
            row->v.params.assign(reinterpret_cast<char *>(val), len);
            row->v.has_params = true;
            break;
        case STORAGE:
            rows::int_value(type, len, val, row->v.storage, err);
            break;
        default:
            break;
        }
        rows::note_ready(row, ready(row->v));
        return SNMP_ERR_NOERROR;
    }
    return rows::column_finish(set_state, action, row, release);
}

int reserve_status(int32_t value, target_addr_entry *row, const oid *name, size_t length) {
    std::string index;
    if (rows::index_name(name, length, index) != rows::index_result::ok) {
        VARLUNE_DEBUGMSGTL("snmpTargetAddrEntry", "bad index\n");
        return SNMP_ERR_NOCREATION;
    }
    return rows::target_status_reserve1(value, row, index, table(), set_state, nullptr);
}

// A row taken out of service gives up its session; the send road opens a
// new one when the row is active again.
void committed(target_addr_entry *row, int32_t value) {
    if (value == RS_NOTINSERVICE)
        close_session(row);
}

const rows::status_rules<target_addr_entry> status_passes = {
    reserve_status, [](const target_addr_entry *row) { return ready(row->v); }, true, release,
    committed};

} // namespace

extern "C" {

VL_COLUMN_WRITER(write_snmpTargetAddrTDomain, TDOMAIN)
VL_COLUMN_WRITER(write_snmpTargetAddrTAddress, TADDRESS)
VL_COLUMN_WRITER(write_snmpTargetAddrTimeout, TIMEOUT)
VL_COLUMN_WRITER(write_snmpTargetAddrRetryCount, RETRY)
VL_COLUMN_WRITER(write_snmpTargetAddrTagList, TAGLIST)
VL_COLUMN_WRITER(write_snmpTargetAddrParams, PARAMS)
VL_COLUMN_WRITER(write_snmpTargetAddrStorageType, STORAGE)

int write_snmpTargetAddrRowStatus(int action, u_char *val, u_char type, size_t len, u_char *,
                                  oid *name, size_t length) {
    return rows::row_status_write(set_state, status_passes, action, val, type, len, name, length,
                                  row_of(name, length));
}

int write_snmpTargetSpinLock(int action, u_char *val, u_char type, size_t len, u_char *, oid *,
                             size_t) {
    int32_t value = 0;
    int err = SNMP_ERR_NOERROR;
    if (action == MODE_SET_RESERVE1) {
        if (!rows::int_value(type, len, val, value, err))
            return err;
        return value == spin_lock ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
    }
    if (action == MODE_SET_COMMIT)
        spin_lock = spin_lock == 2147483647 ? 0 : spin_lock + 1;
    return SNMP_ERR_NOERROR;
}

u_char *var_snmpTargetSpinLock(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                               size_t *var_len, WriteMethod **write_method) {
    // Only the instance .0 is the lock; header_generic refuses the others.
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    *write_method = write_snmpTargetSpinLock;
    return rows::int_answer(spin_lock, var_len);
}

u_char *var_snmpTargetAddrEntry(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                                size_t *var_len, WriteMethod **write_method) {
    static WriteMethod *const writers[] = {
        nullptr,
        write_snmpTargetAddrTDomain,
        write_snmpTargetAddrTAddress,
        write_snmpTargetAddrTimeout,
        write_snmpTargetAddrRetryCount,
        write_snmpTargetAddrTagList,
        write_snmpTargetAddrParams,
        write_snmpTargetAddrStorageType,
        write_snmpTargetAddrRowStatus,
    };
    target_addr_entry *found =
        rows::requested_row(table(), writers, vp, name, length, exact, write_method);
    if (found == nullptr)
        return nullptr;
    const target_addr_values &v = found->v;
    switch (vp->magic) {
    case TDOMAIN:
        if (v.domain.empty())
            return nullptr;
        *var_len = v.domain.size() * sizeof(oid);
        return reinterpret_cast<u_char *>(const_cast<oid *>(v.domain.data()));
    case TADDRESS:
        return v.has_address ? rows::text_answer(v.address, var_len) : nullptr;
    case TIMEOUT:
        return rows::int_answer(v.timeout, var_len);
    case RETRY:
        return rows::int_answer(v.retries, var_len);
    case TAGLIST:
        return rows::text_answer(v.tags, var_len);
    case PARAMS:
        return v.has_params ? rows::text_answer(v.params, var_len) : nullptr;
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

#define ADDR_FAIL(what) VL_TARGET_CONFIG_FAIL("snmpTargetAddrEntry", what)

void target_addr_parse_config(const char *, char *cptr) noexcept {
    auto row = std::make_unique<target_addr_entry>();
    target_addr_values &v = row->v;
    char buf[1024];
    u_char *bytes = reinterpret_cast<u_char *>(buf);
    size_t len = 0;
    if (cptr == nullptr)
        ADDR_FAIL("no name");
    len = sizeof buf;
    cptr = read_config_read_octet_string(cptr, &bytes, &len);
    if (len < 1 || len > 32)
        ADDR_FAIL("name out of range");
    v.name.assign(buf, len);
    if (cptr == nullptr)
        ADDR_FAIL("no tDomain");
    cptr = copy_nword(cptr, buf, sizeof buf);
    oid dom[VARLUNE_MAX_OID_LEN];
    size_t dom_len = VARLUNE_MAX_OID_LEN;
    if (read_objid(buf, dom, &dom_len) == 0 || dom_len < 1)
        ADDR_FAIL("tDomain out of range");
    v.domain.assign(dom, dom + dom_len);
    if (cptr == nullptr)
        ADDR_FAIL("no tAddress");
    len = sizeof buf;
    cptr = read_config_read_octet_string(cptr, &bytes, &len);
    if (len < 1 || len >= sizeof buf)
        ADDR_FAIL("tAddress out of range");
    v.address.assign(buf, len);
    v.has_address = true;
    if (!rows::config_int(cptr, v.timeout, 0, 2147483647))
        ADDR_FAIL("timeout out of range");
    if (!rows::config_int(cptr, v.retries, 0, 255))
        ADDR_FAIL("retry count out of range");
    if (cptr == nullptr)
        ADDR_FAIL("no tag list");
    cptr = copy_nword(cptr, buf, sizeof buf);
    if (std::strlen(buf) > 255)
        ADDR_FAIL("tag list out of range");
    v.tags = buf;
    if (cptr == nullptr)
        ADDR_FAIL("no params");
    cptr = copy_nword(cptr, buf, sizeof buf);
    if (std::strlen(buf) < 1 || std::strlen(buf) > 32)
        ADDR_FAIL("params out of range");
    v.params = buf;
    v.has_params = true;
    if (!rows::config_int(cptr, v.storage, 1, 5))
        ADDR_FAIL("storage type out of range");
    if (!rows::config_int(cptr, v.status, 1, 3))
        ADDR_FAIL("row status out of range");
    VARLUNE_DEBUGMSGTL("snmpTargetAddrEntry", "snmp_parse_config_targetAddr, read: %s\n",
                       v.name.c_str());
    varlune::agent::target::addr_add(row.release());
}

std::string octets(const std::string &s) {
    std::vector<char> out(s.size() * 2 + 8);
    char *end = reinterpret_cast<char *>(read_config_save_octet_string(
        out.data(), reinterpret_cast<const u_char *>(s.data()), s.size()));
    return std::string(out.data(), end);
}

int target_addr_store(int, int, void *, void *) noexcept {
    return rows::store_target_rows(table(), [](const target_addr_values &v) {
        std::string line = "targetAddr " + octets(v.name) + " ";
        for (oid o : v.domain)
            line += "." + std::to_string(o);
        line += " " + octets(v.address) + " " + std::to_string(v.timeout) + " " +
                std::to_string(v.retries) + " " + varlune::agent::target::quoted_word(v.tags) +
                " " + varlune::agent::target::quoted_word(v.params) + " " +
                std::to_string(v.storage) + " " + std::to_string(v.status);
        return line;
    });
}

} // namespace

namespace varlune::agent::target {

std::vector<target_addr_entry *> addr_rows() {
    return rows::rows_in_order(table());
}

target_addr_entry *addr_find(const std::string &name) {
    return rows::find_named(table(), name);
}

void addr_add(target_addr_entry *row) {
    auto &slot = table()[row->v.name];
    if (slot != nullptr)
        close_session(slot.get());
    slot.reset(row);
}

void addr_release(target_addr_entry *row) {
    release(row);
}

void addr_remove(const std::string &name) {
    if (auto *row = addr_find(name))
        release(row);
}

} // namespace varlune::agent::target

extern "C" {

void init_snmpTargetAddrEntry(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(1) columns[] = {
        {TDOMAIN, ASN_OBJECT_ID, 0, var_snmpTargetAddrEntry, 1, {2}},
        {TADDRESS, ASN_OCTET_STR, 0, var_snmpTargetAddrEntry, 1, {3}},
        {TIMEOUT, ASN_INTEGER, 0, var_snmpTargetAddrEntry, 1, {4}},
        {RETRY, ASN_INTEGER, 0, var_snmpTargetAddrEntry, 1, {5}},
        {TAGLIST, ASN_OCTET_STR, 0, var_snmpTargetAddrEntry, 1, {6}},
        {PARAMS, ASN_OCTET_STR, 0, var_snmpTargetAddrEntry, 1, {7}},
        {STORAGE, ASN_INTEGER, 0, var_snmpTargetAddrEntry, 1, {8}},
        {ROWSTATUS, ASN_INTEGER, 0, var_snmpTargetAddrEntry, 1, {9}},
    };
    static VARLUNE_OLD_API_VAR_DECL(1) lock[] = {
        {99, ASN_INTEGER, 0, var_snmpTargetSpinLock, 1, {1}},
    };
    table().clear();
    rows::register_columns("target/snmpTargetAddrEntry", columns, addr_entry_oid,
                           "snmpTargetAddrEntry");
    // The lock is the object itself; its value function takes instance .0.
    rows::register_columns("target/snmpTargetSpinLock", lock, target_objects_oid,
                           "snmpTargetSpinLock");
    rows::register_persistence("targetAddr", target_addr_parse_config, target_addr_store);
}

} // extern "C"
