// The steps the old-style row tables of the target and notification
// modules take alike: reading a name index, checking a column's value, the
// passes of a row-status SET, answering a GET, and the directive lines of
// the notification tables. Each table keeps only what is its own.
#pragma once

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/asn1.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>

#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

// The write function of one column, handing the pass to the table's
// write_column.
#define VL_COLUMN_WRITER(fn, column)                                                               \
    int fn(int action, u_char *val, u_char type, size_t len, u_char *, oid *name, size_t length) { \
        return write_column(column, action, val, type, len, name, length);                         \
    }

// A target directive that cannot be read is said under the table's debug
// token, and dropped.
#define VL_TARGET_CONFIG_FAIL(token, what)                                                         \
    do {                                                                                           \
        VARLUNE_DEBUGMSGTL(token, "ERROR " token ": " what " in config string\n");                 \
        return;                                                                                    \
    } while (0)

namespace varlune::agent::rows {

// Every one of these tables has its instances after an entry OID and the
// column, eleven sub-identifiers in all.
constexpr size_t kColumnPrefix = 11;

// The value of an INTEGER column a set carries; false with the error to
// give back when it is of another type or length. A column that takes a
// shorter encoding says so.
inline bool int_value(u_char type, size_t len, const u_char *val, int32_t &out, int &err,
                      bool shorter_allowed = false) {
    if (type != ASN_INTEGER || val == nullptr) {
        err = SNMP_ERR_WRONGTYPE;
        return false;
    }
    if (shorter_allowed ? len > sizeof(int32_t) : len != sizeof(int32_t)) {
        err = SNMP_ERR_WRONGLENGTH;
        return false;
    }
    int32_t v = 0;
    std::memcpy(&v, val, len);
    out = v;
    return true;
}

// RESERVE1 of an INTEGER column whose values run from lo to hi.
inline int int_column(u_char type, size_t len, const u_char *val, int32_t lo, int32_t hi,
                      bool shorter_allowed = false) {
    int32_t n = 0;
    int err = SNMP_ERR_NOERROR;
    if (!int_value(type, len, val, n, err, shorter_allowed))
        return err;
    return n < lo || n > hi ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
}

// RESERVE1's type and length check of a string column; the table judges
// the bytes after.
inline int string_column(u_char type, size_t len, size_t min, size_t max) {
    if (type != ASN_OCTET_STR)
        return SNMP_ERR_WRONGTYPE;
    return len < min || len > max ? SNMP_ERR_WRONGLENGTH : SNMP_ERR_NOERROR;
}

enum class index_result { ok, not_a_byte, bad_length };

// The row name an instance OID carries after the column: 1 to 32
// sub-identifiers, each a byte. Where the name ends up as a string of
// its own, a control byte or DEL cannot be in it either (printable).
inline index_result index_name(const oid *name, size_t length, std::string &out,
                               bool printable = false) {
    if (length <= kColumnPrefix || length > kColumnPrefix + 32)
        return index_result::bad_length;
    out.clear();
    for (size_t i = kColumnPrefix; i < length; ++i) {
        if (name[i] > 255 || (printable && (name[i] < 32 || name[i] == 127)))
            return index_result::not_a_byte;
        out.push_back(char(name[i]));
    }
    return index_result::ok;
}

// The row of this name, or null.
template <typename Row>
Row *find_named(std::map<std::string, std::unique_ptr<Row>> &rows, const std::string &name) {
    auto it = rows.find(name);
    return it == rows.end() ? nullptr : it->second.get();
}

// The row an instance OID names, or null.
template <typename Row>
Row *named_row(std::map<std::string, std::unique_ptr<Row>> &rows, const oid *name, size_t length,
               bool printable = false) {
    std::string n;
    if (index_name(name, length, n, printable) != index_result::ok)
        return nullptr;
    return find_named(rows, n);
}

// The rows in index order.
template <typename Row>
std::vector<Row *> rows_in_order(std::map<std::string, std::unique_ptr<Row>> &rows) {
    std::vector<Row *> out;
    for (auto &kv : rows)
        out.push_back(kv.second.get());
    return out;
}

// A row not ready that a SET gave its last missing column is in service
// now, ready to be made active.
template <typename Row> void note_ready(Row *row, bool ready) {
    if (row->v.status == RS_NOTREADY && ready)
        row->v.status = RS_NOTINSERVICE;
}

// Unlinks and frees a row when the table still holds this very row under
// its key (a directive may have replaced it since); first, when given,
// sees the row before it goes.
template <typename Map, typename Row>
void release_row(Map &rows, const typename Map::key_type &key, Row *row,
                 void (*first)(Row *) = nullptr) {
    auto it = rows.find(key);
    if (it == rows.end() || it->second.get() != row)
        return;
    if (first != nullptr)
        first(row);
    rows.erase(it);
}

// A row a row-status SET makes, in the table under its index and in the
// request's state; null when there is no memory for it.
template <typename Row, typename Values>
Row *add_created_row(std::map<std::string, std::unique_ptr<Row>> &rows, const std::string &index,
                     RowSetState<Row, Values> &state) {
    auto fresh = std::unique_ptr<Row>(new (std::nothrow) Row);
    if (fresh == nullptr)
        return nullptr;
    Row *made = fresh.get();
    rows[index] = std::move(fresh);
    state.created(made);
    return made;
}

// A name's bytes are unsigned sub-identifiers of the instance.
inline oid index_sub(char c) {
    return static_cast<unsigned char>(c);
}
inline oid index_sub(oid o) {
    return o;
}

// The row a request names in a table indexed by its key's bytes or
// sub-identifiers: the named row (exact) or the first after it, whose
// instance then goes into name. Null when there is none.
template <typename Map>
typename Map::mapped_type::element_type *indexed_row(Map &rows, const varlune_old_api_var *vp,
                                                     oid *name, size_t *length, int exact) {
    oid inst[VARLUNE_MAX_OID_LEN];
    size_t inst_len = 0;
    for (auto &kv : rows) {
        // A name (from a directive) too long for an instance OID has no
        // instance to answer for.
        if (vp->namelen + kv.first.size() > VARLUNE_MAX_OID_LEN)
            continue;
        std::memcpy(inst, vp->name, vp->namelen * sizeof(oid));
        inst_len = vp->namelen;
        for (auto sub : kv.first)
            inst[inst_len++] = index_sub(sub);
        const int cmp = snmp_oid_compare(inst, inst_len, name, *length);
        if (exact ? cmp == 0 : cmp > 0) {
            if (!exact) {
                std::memcpy(name, inst, inst_len * sizeof(oid));
                *length = inst_len;
            }
            return kv.second.get();
        }
    }
    return nullptr;
}

// The row a request asks for, as indexed_row finds it, with the column's
// write function handed to the agent.
template <typename Map, size_t N>
typename Map::mapped_type::element_type *
requested_row(Map &rows, WriteMethod *const (&writers)[N], const varlune_old_api_var *vp, oid *name,
              size_t *length, int exact, WriteMethod **write_method) {
    if (vp->magic < N)
        *write_method = writers[vp->magic];
    return indexed_row(rows, vp, name, length, exact);
}

// Registers a table's columns (or a scalar) below at; a failure is said
// under the table's name.
template <typename Var, size_t N, size_t M>
void register_columns(const char *registration, Var (&columns)[N], const oid (&at)[M],
                      const char *name) {
    if (register_mib_variables(registration, reinterpret_cast<varlune_old_api_var *>(columns),
                               sizeof columns[0], N, at, M) != 0)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", name);
}

// A GET's answer. The agent copies it into the response before it asks for
// the next column, so one place serves every table.
inline u_char *text_answer(const std::string &value, size_t *var_len) {
    static std::string text;
    text = value;
    *var_len = text.size();
    return reinterpret_cast<u_char *>(text.data());
}
inline u_char *int_answer(int32_t value, size_t *var_len) {
    static long_return_t long_ret;
    long_ret = value;
    *var_len = sizeof long_ret;
    return reinterpret_cast<u_char *>(&long_ret);
}

// COMMIT, FREE and UNDO of a column's write.
template <typename Row, typename Values>
int column_finish(RowSetState<Row, Values> &state, int action, Row *row, void (*release)(Row *)) {
    switch (action) {
    case MODE_SET_COMMIT:
        if (row != nullptr)
            state.commit(row);
        snmp_store_needed(nullptr);
        break;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        state.undo(row, release);
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

// What a table adds to the passes of a row-status write.
template <typename Row> struct status_rules {
    // RESERVE1 of a value that is one a SET may carry.
    int (*reserve1)(int32_t value, Row *row, const oid *name, size_t length);
    // Whether the row has every column it needs, for ACTION; and whether
    // the table keeps a row not ready from being made active or
    // notInService.
    bool (*ready)(const Row *row);
    bool not_ready_refused;
    void (*release)(Row *row);
    // COMMIT of a value other than destroy; may be null.
    void (*committed)(Row *row, int32_t value);
};

template <typename Row, typename Values>
int row_status_write(RowSetState<Row, Values> &state, const status_rules<Row> &rules, int action,
                     const u_char *val, u_char type, size_t len, const oid *name, size_t length,
                     Row *row) {
    state.pass(action);
    int32_t value = 0;
    int err = SNMP_ERR_NOERROR;
    if (!int_value(type, len, val, value, err))
        return action == MODE_SET_RESERVE1 ? err : SNMP_ERR_NOERROR;
    switch (action) {
    case MODE_SET_RESERVE1:
        if (value < RS_ACTIVE || value > RS_DESTROY || value == RS_NOTREADY)
            return SNMP_ERR_WRONGVALUE;
        return rules.reserve1(value, row, name, length);
    case MODE_SET_RESERVE2:
        if (row != nullptr)
            state.keep(row);
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION:
        if (row == nullptr)
            return SNMP_ERR_NOERROR;
        return varlune::agent::target::status_action(row, value, rules.ready(row),
                                                     rules.not_ready_refused);
    case MODE_SET_COMMIT:
        if (row != nullptr) {
            state.commit(row);
            if (value == RS_DESTROY)
                rules.release(row);
            else if (rules.committed != nullptr)
                rules.committed(row, value);
        }
        snmp_store_needed(nullptr);
        return SNMP_ERR_NOERROR;
    default:
        state.undo(row, rules.release);
        return SNMP_ERR_NOERROR;
    }
}

// RESERVE1 of a row status on a target table: an index that is no name
// creates nothing, an existing row refuses creation and, when it is
// read-only or permanent, change or destruction; a new row starts not
// ready. A table that says why it refuses gives its debug token.
template <typename Row, typename Values>
int target_status_reserve1(int32_t value, Row *row, const std::string &index,
                           std::map<std::string, std::unique_ptr<Row>> &rows,
                           RowSetState<Row, Values> &state, const char *token) {
    if (row != nullptr) {
        if (value == RS_CREATEANDGO || value == RS_CREATEANDWAIT)
            return SNMP_ERR_INCONSISTENTVALUE;
        if (row->v.storage == SNMP_STORAGE_READONLY) {
            if (token != nullptr)
                VARLUNE_DEBUGMSGTL(token, "row is read only\n");
            return SNMP_ERR_NOTWRITABLE;
        }
        if (value == RS_DESTROY && row->v.storage == SNMP_STORAGE_PERMANENT) {
            if (token != nullptr)
                VARLUNE_DEBUGMSGTL(token, "unable to destroy permanent row\n");
            return SNMP_ERR_INCONSISTENTVALUE;
        }
        return SNMP_ERR_NOERROR;
    }
    if (value == RS_ACTIVE || value == RS_NOTINSERVICE)
        return SNMP_ERR_INCONSISTENTVALUE;
    if (value == RS_DESTROY)
        return SNMP_ERR_NOERROR;
    Row *fresh = add_created_row(rows, index, state);
    if (fresh == nullptr) {
        if (token != nullptr)
            VARLUNE_DEBUGMSGTL(token, "couldn't malloc() new row\n");
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    }
    fresh->v.name = index;
    fresh->v.status = RS_NOTREADY;
    // A params row records when it changed, so that the send road opens
    // its targets' sessions again.
    if constexpr (requires(Row & r) { r.changed; })
        fresh->changed = std::time(nullptr);
    return SNMP_ERR_NOERROR;
}

// RESERVE1 of a row status on a notification table, whose rows only
// createAndGo and createAndWait make: the error; or none, with index the
// new row's name when one is to be made and empty when the row exists.
inline int notify_status_reserve1(int32_t value, bool exists, const oid *name, size_t length,
                                  std::string &index) {
    index.clear();
    const bool create = value == RS_CREATEANDGO || value == RS_CREATEANDWAIT;
    if (!exists && (value == RS_ACTIVE || value == RS_NOTINSERVICE))
        return SNMP_ERR_INCONSISTENTVALUE;
    if (exists && create)
        return SNMP_ERR_INCONSISTENTVALUE;
    if (exists || !create)
        return SNMP_ERR_NOERROR;
    switch (index_name(name, length, index)) {
    case index_result::not_a_byte:
        return SNMP_ERR_INCONSISTENTNAME;
    case index_result::bad_length:
        return SNMP_ERR_NOCREATION;
    default:
        return SNMP_ERR_NOERROR;
    }
}

// Rows of these storage types go to the persistent file.
inline bool stored(int32_t storage) {
    return storage == SNMP_STORAGE_NONVOLATILE || storage == SNMP_STORAGE_PERMANENT;
}

// A target row goes to the persistent file once it is active or in
// service.
inline bool stored(int32_t storage, int32_t status) {
    return stored(storage) && (status == RS_ACTIVE || status == RS_NOTINSERVICE);
}

// A table's directive, and the store callback that writes its lines.
inline void register_persistence(const char *directive, config_parse_fn *parse,
                                 SNMPCallback *store) {
    orvand_register_config_handler(directive, parse, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store, nullptr);
}

// The store callback of a target table: a line for each row the persistent
// file keeps.
template <typename Row, typename Line>
int store_target_rows(std::map<std::string, std::unique_ptr<Row>> &rows, Line line) {
    for (auto &kv : rows) {
        const auto &v = kv.second->v;
        if (stored(v.storage, v.status))
            orvand_store_config_line(line(v).c_str());
    }
    return 0;
}

// Reads the next word of a target directive line as a number from lo to
// hi; out stays as it was when it is none.
inline bool config_int(char *&cptr, int32_t &out, long lo, long hi) {
    long n = 0;
    if (!varlune::agent::target::config_number(cptr, n) || n < lo || n > hi)
        return false;
    out = int32_t(n);
    return true;
}

// Reads a string word of a notification table's directive line; false,
// with the complaint said, when the line ends first or the word's length
// is outside min to max.
inline bool config_string(char *&cptr, std::string &out, size_t min, size_t max,
                          const char *complaint) {
    char buf[256];
    size_t len = sizeof buf;
    char *dst = buf;
    if (cptr == nullptr) {
        config_perror(complaint);
        return false;
    }
    cptr = read_config_read_data(ASN_OCTET_STR, cptr, &dst, &len);
    if (dst == nullptr || len < min || len > max) {
        config_perror(complaint);
        return false;
    }
    out.assign(buf, len);
    return true;
}

// Reads the INTEGER words that end such a line; a missing one reads as 0.
inline void config_ints(char *&cptr, std::initializer_list<int32_t *> fields) {
    for (int32_t *f : fields) {
        *f = 0;
        if (cptr != nullptr) {
            size_t ilen = sizeof(int32_t);
            cptr = read_config_read_data(ASN_INTEGER, cptr, f, &ilen);
        }
    }
}

// Writes such a line: the directive, its strings, then its INTEGERs, in
// the forms the readers above take back.
inline void store_line(const char *directive, std::initializer_list<const std::string *> texts,
                       std::initializer_list<int32_t> ints) {
    char line[4096];
    std::strcpy(line, directive);
    char *cp = line + std::strlen(line);
    *cp++ = ' ';
    *cp = '\0';
    for (const std::string *t : texts) {
        const char *bytes = t->c_str();
        size_t len = t->size();
        cp = read_config_store_data(ASN_OCTET_STR, cp, const_cast<char **>(&bytes), &len);
    }
    for (int32_t i : ints) {
        size_t len = sizeof i;
        cp = read_config_store_data(ASN_INTEGER, cp, &i, &len);
    }
    orvand_store_config_line(line);
}

} // namespace varlune::agent::rows
