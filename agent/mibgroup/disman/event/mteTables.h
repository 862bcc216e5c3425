// What the nine event-MIB tables share: each is a tdata table over one of
// the three record containers, described by a list of columns, and one
// handler template runs the value pass and the SET passes for all of them.
// A module gives its columns and a traits struct saying which rows it
// shows, what an active row still accepts and, for the three tables that
// create rows, how a row is made, committed and removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <varlune/agent/agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_tdata.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/textual_conventions.h>
#include <varlune/varbind_checks.h>

#include "mibgroup/utilities/iquery.h"
#include "mteEvent.h"
#include "mteObjects.h"
#include "mteTrigger.h"

namespace varlune::agent::mte {

enum class Kind : uint8_t {
    text,        // OCTET STRING of at most `high` octets into a char field
    octet,       // OCTET STRING of exactly one octet
    integer,     // INTEGER, any value
    int_range,   // INTEGER from `low` to `high`
    gauge,       // Unsigned32 (Gauge32)
    truth,       // TruthValue as flag `bit`
    sample_type, // absoluteValue(1)/deltaValue(2) as flag `bit`
    object_id,   // OBJECT IDENTIFIER
    status,      // RowStatus; `bit` is the record's active flag
};

template <typename R> struct Column {
    uint32_t number = 0;
    Kind kind = Kind::integer;
    int32_t low = 0;
    int32_t high = 0;
    std::span<char> (*text)(R &) = nullptr;
    uint8_t R::*octet = nullptr;
    int32_t R::*integer = nullptr;
    uint32_t R::*gauge = nullptr;
    uint32_t bit = 0;
    oid (R::*oids)[MTE_MAX_OID_LEN] = nullptr;
    size_t R::*oid_len = nullptr;
};

// Column entries by kind, for the modules' constexpr column lists; R is the
// record type of the list.
#define MTE_TEXT_COLUMN(n, max, field)                                                             \
    {                                                                                              \
        .number = (n), .kind = ::varlune::agent::mte::Kind::text, .high = (max),                   \
        .text = [](R &rec) -> std::span<char> { return rec.field; }                                \
    }
#define MTE_OCTET_COLUMN(n, field)                                                                 \
    { .number = (n), .kind = ::varlune::agent::mte::Kind::octet, .octet = &R::field }
#define MTE_INT_COLUMN(n, field)                                                                   \
    { .number = (n), .kind = ::varlune::agent::mte::Kind::integer, .integer = &R::field }
#define MTE_RANGE_COLUMN(n, lo, hi, field)                                                         \
    {                                                                                              \
        .number = (n), .kind = ::varlune::agent::mte::Kind::int_range, .low = (lo), .high = (hi),  \
        .integer = &R::field                                                                       \
    }
#define MTE_FLAG_COLUMN(n, kind_, flag)                                                            \
    {                                                                                              \
        .number = (n), .kind = ::varlune::agent::mte::Kind::kind_, .low = 1, .high = 2,            \
        .bit = (flag)                                                                              \
    }
#define MTE_OID_COLUMN(n, field)                                                                   \
    {                                                                                              \
        .number = (n), .kind = ::varlune::agent::mte::Kind::object_id, .oids = &R::field,          \
        .oid_len = &R::field##_len                                                                 \
    }

template <typename R>
const Column<R> *find_column(std::span<const Column<R>> columns, uint32_t number) {
    for (const Column<R> &c : columns)
        if (c.number == number)
            return &c;
    return nullptr;
}

inline int32_t int_of(const varlune_varbind *vb) {
    int32_t v = 0;
    if (vb != nullptr && vb->val.string != nullptr && vb->val_len >= sizeof v)
        std::memcpy(&v, vb->val.string, sizeof v);
    return v;
}

// The value check of one column; 0 or the error status.
template <typename R> int check_value(const Column<R> &c, const varlune_varbind *vb, int old) {
    switch (c.kind) {
    case Kind::text:
        return varlune_check_vb_type_and_max_size(vb, ASN_OCTET_STR, size_t(c.high));
    case Kind::octet:
        return varlune_check_vb_type_and_size(vb, ASN_OCTET_STR, 1);
    case Kind::integer:
        return varlune_check_vb_int(vb);
    case Kind::int_range:
    case Kind::sample_type:
        return varlune_check_vb_int_range(vb, c.low, c.high);
    case Kind::gauge:
        return varlune_check_vb_uint(vb);
    case Kind::truth:
        return varlune_check_vb_truthvalue(vb);
    case Kind::object_id:
        return varlune_check_vb_oid(vb);
    case Kind::status:
        return varlune_check_vb_rowstatus(vb, old);
    }
    return SNMP_ERR_GENERR;
}

template <typename R> void store_value(const Column<R> &c, R &rec, const varlune_varbind *vb) {
    switch (c.kind) {
    case Kind::text: {
        std::span<char> field = c.text(rec);
        std::memset(field.data(), 0, field.size());
        // The last byte stays zero: the field is always terminated.
        const size_t n = vb->val_len < field.size() ? vb->val_len : field.size() - 1;
        if (n > 0)
            std::memcpy(field.data(), vb->val.string, n);
        break;
    }
    case Kind::octet:
        rec.*c.octet = vb->val.string[0];
        break;
    case Kind::integer:
    case Kind::int_range:
        rec.*c.integer = int_of(vb);
        break;
    case Kind::gauge: {
        uint32_t v = 0;
        std::memcpy(&v, vb->val.string, sizeof v);
        rec.*c.gauge = v;
        break;
    }
    case Kind::truth:
    case Kind::sample_type:
        // The flag stands for true(1) or for deltaValue(2).
        if (int_of(vb) == (c.kind == Kind::truth ? 1 : 2))
            rec.flags |= c.bit;
        else
            rec.flags &= ~c.bit;
        break;
    case Kind::object_id: {
        oid *field = rec.*c.oids;
        std::memset(field, 0, sizeof(oid) * MTE_MAX_OID_LEN);
        const size_t n = vb->val_len / sizeof(oid);
        if (n > 0)
            std::memcpy(field, vb->val.objid, n * sizeof(oid));
        rec.*c.oid_len = n;
        break;
    }
    case Kind::status: // the table's own SET road
        break;
    }
}

template <typename R> void answer_value(const Column<R> &c, R &rec, varlune_varbind *vb) {
    switch (c.kind) {
    case Kind::text: {
        std::span<char> field = c.text(rec);
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, field.data(),
                                 strnlen(field.data(), field.size()));
        break;
    }
    case Kind::octet:
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, &(rec.*c.octet), 1);
        break;
    case Kind::integer:
    case Kind::int_range:
        snmp_set_var_typed_value(vb, ASN_INTEGER, &(rec.*c.integer), sizeof(int32_t));
        break;
    case Kind::gauge:
        snmp_set_var_typed_value(vb, ASN_GAUGE, &(rec.*c.gauge), sizeof(uint32_t));
        break;
    case Kind::truth:
    case Kind::sample_type:
    case Kind::status: {
        // TruthValue true(1)/false(2), deltaValue(2)/absoluteValue(1),
        // active(1)/notInService(2).
        int32_t v = (rec.flags & c.bit) != 0 ? 1 : 2;
        if (c.kind == Kind::sample_type)
            v = 3 - v;
        snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof v);
        break;
    }
    case Kind::object_id:
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, rec.*c.oids, (rec.*c.oid_len) * sizeof(oid));
        break;
    }
}

// An owner or name index value as a terminated text of the record's width.
// A value that does not fit, or holds a zero octet, names no row a record
// can carry: cut or stopped at the zero, it would be filed under another
// row's index.
inline bool index_text(const varlune_varbind *idx, char (&out)[MTE_STR1_LEN + 1]) {
    std::memset(out, 0, sizeof out);
    if (idx == nullptr || idx->val_len > MTE_STR1_LEN)
        return false;
    if (idx->val_len == 0)
        return true;
    if (std::memchr(idx->val.string, 0, idx->val_len) != nullptr)
        return false;
    std::memcpy(out, idx->val.string, idx->val_len);
    return true;
}

// The owner and name of a trigger or event row's index.
inline bool owner_name_index(varlune_table_reqinfo *info, char (&owner)[MTE_STR1_LEN + 1],
                             char (&name)[MTE_STR1_LEN + 1]) {
    return info != nullptr && info->indexes != nullptr && index_text(info->indexes, owner) &&
           index_text(info->indexes->next, name);
}

inline bool creates(int32_t status) {
    return status == SNMP_ROW_CREATEANDGO || status == SNMP_ROW_CREATEANDWAIT;
}

// The row now holding the request's index. Later passes look it up again
// instead of trusting the row attached in RESERVE1 or RESERVE2: a destroy
// earlier in the same COMMIT (of this table or of the table sharing the
// rows) has freed that one.
inline varlune_tdata_row *current_row(varlune_tdata *table, varlune_request_info *r) {
    varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
    if (t == nullptr || table == nullptr)
        return nullptr;
    return varlune_tdata_row_get_by_oid(table, t->index_oid, t->index_oid_len);
}

// Forgets a removed row in every request of the list that holds it.
inline void forget_row(varlune_request_info *requests, varlune_tdata_row *row) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (varlune_tdata_extract_row(r) == row)
            varlune_tdata_detach_row(r, row);
}

// What the tables know of each record kind: its container, how a row is
// made and removed, and its active and valid flags.
template <typename R> struct Records;
template <> struct Records<mteTrigger> {
    static constexpr uint32_t active = MTE_TRIGGER_FLAG_ACTIVE;
    static constexpr uint32_t valid = MTE_TRIGGER_FLAG_VALID;
    static constexpr bool objects_index = false;
    static void init() { mte_trigger_container_init(); }
    static varlune_tdata *table() { return trigger_table_data; }
    static varlune_tdata_row *make(const char *owner, const char *name) {
        return mte_trigger_new(owner, name, 0);
    }
    static void remove(varlune_tdata_row *row) { mte_trigger_delete(row); }
};
template <> struct Records<mteEvent> {
    static constexpr uint32_t active = MTE_EVENT_FLAG_ACTIVE;
    static constexpr uint32_t valid = MTE_EVENT_FLAG_VALID;
    static constexpr bool objects_index = false;
    static void init() { mte_event_container_init(); }
    static varlune_tdata *table() { return event_table_data; }
    static varlune_tdata_row *make(const char *owner, const char *name) {
        return mte_event_new(owner, name, 0);
    }
    static void remove(varlune_tdata_row *row) { mte_event_delete(row); }
};
template <> struct Records<mteObject> {
    static constexpr uint32_t active = MTE_OBJECT_FLAG_ACTIVE;
    static constexpr uint32_t valid = MTE_OBJECT_FLAG_VALID;
    static constexpr bool objects_index = true;
    static void init() { mte_objects_container_init(); }
    static varlune_tdata *table() { return objects_table_data; }
    static void remove(varlune_tdata_row *row) { mte_object_delete_row(row); }
};

// A status committed to a row; true when it made the row active.
template <typename R> bool commit_flags(R &rec, int32_t status) {
    switch (status) {
    case SNMP_ROW_ACTIVE:
        rec.flags |= Records<R>::active;
        return true;
    case SNMP_ROW_CREATEANDGO:
        rec.flags |= Records<R>::active | Records<R>::valid;
        return true;
    case SNMP_ROW_CREATEANDWAIT:
        rec.flags |= Records<R>::valid;
        return false;
    default: // notInService changes nothing
        return false;
    }
}

// An active row takes a status other than notInService, and nothing else
// but the columns its table names.
inline bool status_keeps_active(uint32_t column, uint32_t status_column, int32_t value) {
    return column == status_column && value != SNMP_ROW_NOTINSERVICE;
}

// A new trigger or event row of the request's index. Its actions run with
// the creator's access, never the agent's own: a session that cannot be
// had fails the SET here, in RESERVE2.
template <typename R>
varlune_tdata_row *create_with_session(varlune_table_reqinfo *info, varlune_pdu *pdu) {
    char owner[MTE_STR1_LEN + 1], name[MTE_STR1_LEN + 1];
    if (!owner_name_index(info, owner, name))
        return nullptr;
    varlune_tdata_row *row = Records<R>::make(owner, name);
    if (row == nullptr)
        return nullptr;
    auto *rec = static_cast<R *>(row->data);
    rec->session = iquery_open_pdu_session(pdu);
    if (rec->session == nullptr) {
        Records<R>::remove(row);
        return nullptr;
    }
    return row;
}

/*
 * Traits of a table (static members):
 *   using Record;
 *   static constexpr const char *trace;      handler debug line, "%d" the mode
 *   static constexpr bool done_trace;         "Table handler, done\n" after each pass
 *   static constexpr bool creates_rows;       RESERVE2 and FREE/UNDO
 *   static constexpr bool missing_is_nosuch;  hidden rows answer noSuchInstance
 *   static constexpr bool store_after_commit; ask for a save after COMMIT
 *   static varlune_tdata *table();
 *   static std::span<const Column<Record>> columns();
 *   static bool shown(const Record &);        the row belongs to this table
 *   static bool is_active(const Record &);
 *   static bool accepts_on_active(uint32_t column, int32_t value);
 *   static void store(const Column<Record> &, Record &, const varlune_varbind *);
 * and for creating tables:
 *   static bool is_valid(const Record &);
 *   static bool index_fits(varlune_table_reqinfo *);        the index can name a new row
 *   static varlune_tdata_row *create(varlune_table_reqinfo *, varlune_pdu *);
 *   static void commit_status(varlune_tdata_row *, int32_t status);  not destroy
 *   static void remove(varlune_tdata_row *);
 */

// What the six tables that only show and change rows of another table
// (the trigger and event sub-tables) have in common: they never create or
// remove rows, accept nothing on an active row and ask for no save.
template <typename R> struct SubTable {
    using Record = R;
    static constexpr bool done_trace = false;
    static constexpr bool creates_rows = false;
    static constexpr bool store_after_commit = false;
    static varlune_tdata *table() { return Records<R>::table(); }
    static bool is_active(const R &rec) { return (rec.flags & Records<R>::active) != 0; }
    static bool accepts_on_active(uint32_t, int32_t) { return false; }
    static void store(const Column<R> &c, R &rec, const varlune_varbind *vb) {
        store_value(c, rec, vb);
    }
};

// What the three tables that create and remove rows (the trigger, event
// and object tables) have in common.
template <typename R> struct RowTable {
    using Record = R;
    static constexpr bool creates_rows = true;
    static constexpr bool missing_is_nosuch = false;
    static varlune_tdata *table() { return Records<R>::table(); }
    static bool is_active(const R &rec) { return (rec.flags & Records<R>::active) != 0; }
    static bool is_valid(const R &rec) { return (rec.flags & Records<R>::valid) != 0; }
    static void store(const Column<R> &c, R &rec, const varlune_varbind *vb) {
        store_value(c, rec, vb);
    }
    static void commit_status(varlune_tdata_row *row, int32_t status) {
        (void)commit_flags(*static_cast<R *>(row->data), status);
    }
    static void remove(varlune_tdata_row *row) { Records<R>::remove(row); }
};

template <typename T> void value_pass(varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        auto *rec = static_cast<typename T::Record *>(varlune_tdata_extract_row_data(r));
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (rec == nullptr || t == nullptr)
            continue;
        if (!T::shown(*rec)) {
            if (T::missing_is_nosuch)
                varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        const auto *c = find_column(T::columns(), t->colnum);
        if (c != nullptr)
            answer_value(*c, *rec, r->requestvb);
    }
}

template <typename T>
void reserve1(varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        auto *rec = static_cast<typename T::Record *>(varlune_tdata_extract_row_data(r));
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        const auto *c = t != nullptr ? find_column(T::columns(), t->colnum) : nullptr;
        int err = SNMP_ERR_NOERROR;
        if (c == nullptr) {
            err = SNMP_ERR_NOTWRITABLE;
        } else {
            err = check_value(*c, r->requestvb,
                              rec != nullptr ? SNMP_ROW_ACTIVE : SNMP_ROW_NONEXISTENT);
            const int32_t value = c->kind == Kind::status ? int_of(r->requestvb) : 0;
            if (err == SNMP_ERR_NOERROR && c->kind == Kind::status && creates(value)) {
                if constexpr (T::creates_rows) {
                    if (!T::index_fits(t))
                        err = SNMP_ERR_NOCREATION;
                }
            }
            if (err == SNMP_ERR_NOERROR && rec != nullptr && T::is_active(*rec) &&
                !T::accepts_on_active(c->number, value))
                err = SNMP_ERR_INCONSISTENTVALUE;
        }
        if (err != SNMP_ERR_NOERROR) {
            varlune_reqinfo_set_request_error(reqinfo, r, err);
            return;
        }
    }
}

template <typename T> bool is_status_request(varlune_request_info *r, int32_t *value) {
    varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
    const auto *c = t != nullptr ? find_column(T::columns(), t->colnum) : nullptr;
    if (c == nullptr || c->kind != Kind::status)
        return false;
    *value = int_of(r->requestvb);
    return true;
}

template <typename T>
void reserve2(varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        int32_t value = 0;
        if (r->processed || !is_status_request<T>(r, &value) || !creates(value))
            continue;
        // A second status varbind for the same new row finds it made.
        if (varlune_tdata_extract_row(r) != nullptr)
            continue;
        varlune_tdata_row *row = T::create(varlune_table_extract_reqinfo(r),
                                           reqinfo->asp != nullptr ? reqinfo->asp->pdu : nullptr);
        if (row == nullptr) {
            varlune_reqinfo_set_request_error(reqinfo, r, SNMP_ERR_RESOURCEUNAVAILABLE);
            return;
        }
        varlune_tdata_attach_row(r, row);
    }
}

template <typename T>
void action(varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        if (varlune_tdata_extract_row(r) == nullptr) {
            varlune_reqinfo_set_request_error(reqinfo, r, SNMP_ERR_NOCREATION);
            return;
        }
    }
}

template <typename T> void commit(varlune_request_info *requests) {
    // Values first, the status after them: a trigger made active in this
    // SET is scheduled with the frequency the same SET gives it.
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        const auto *c = t != nullptr ? find_column(T::columns(), t->colnum) : nullptr;
        varlune_tdata_row *row = current_row(T::table(), r);
        if (c == nullptr || c->kind == Kind::status || row == nullptr)
            continue;
        T::store(*c, *static_cast<typename T::Record *>(row->data), r->requestvb);
    }
    if constexpr (T::creates_rows) {
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            int32_t value = 0;
            if (r->processed || !is_status_request<T>(r, &value))
                continue;
            varlune_tdata_row *row = current_row(T::table(), r);
            if (row == nullptr)
                continue;
            if (value == SNMP_ROW_DESTROY) {
                forget_row(requests, row);
                T::remove(row);
            } else {
                T::commit_status(row, value);
            }
        }
    }
    if constexpr (T::store_after_commit)
        snmp_store_needed(nullptr);
}

// FREE and UNDO: a row this SET created and did not commit goes again, so
// that its index is free for the next SET.
template <typename T> void drop_uncommitted(varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        int32_t value = 0;
        if (r->processed || !is_status_request<T>(r, &value) || !creates(value))
            continue;
        varlune_tdata_row *row = current_row(T::table(), r);
        if (row == nullptr || T::is_valid(*static_cast<typename T::Record *>(row->data)))
            continue;
        forget_row(requests, row);
        T::remove(row);
    }
}

template <typename T>
int table_handler(varlune_mib_handler *, varlune_handler_registration *,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    VARLUNE_DEBUGMSGTL("disman:event:mib", T::trace, reqinfo->mode);
    switch (reqinfo->mode) {
    case MODE_GET:
        value_pass<T>(requests);
        break;
    case MODE_SET_RESERVE1:
        reserve1<T>(reqinfo, requests);
        break;
    case MODE_SET_RESERVE2:
        if constexpr (T::creates_rows)
            reserve2<T>(reqinfo, requests);
        break;
    case MODE_SET_ACTION:
        action<T>(reqinfo, requests);
        break;
    case MODE_SET_COMMIT:
        commit<T>(requests);
        break;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        if constexpr (T::creates_rows)
            drop_uncommitted<T>(requests);
        break;
    default:
        break;
    }
    if constexpr (T::done_trace)
        VARLUNE_DEBUGMSGTL("disman:event:mib", "Table handler, done\n");
    return SNMP_ERR_NOERROR;
}

// Who keeps a table's registration info: a pointer held for the life of
// the agent, or the table handler, which frees it with itself.
enum class Reginfo : uint8_t { kept, handler_owns };

// Registers a table over its container: GET and SET, the index template
// given, columns low to high. Returns the table handler holding the table
// registration info (for the modules that hand it over), or null when the
// registration failed (already reported).
varlune_mib_handler *register_table(const char *name, Varlune_Node_Handler *handler,
                                    const oid *root, size_t root_len, varlune_tdata *table,
                                    bool objects_index, uint32_t low, uint32_t high,
                                    varlune_table_reginfo **kept);

// Registers table T at `root` over its records' container, made first when
// missing, with the columns of its list.
template <typename T, size_t N>
void register_rows(const char *name, const oid (&root)[N], Reginfo who) {
    using R = typename T::Record;
    Records<R>::init();
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (const Column<R> &c : T::columns()) {
        low = c.number < low ? c.number : low;
        high = c.number > high ? c.number : high;
    }
    static varlune_table_reginfo *kept = nullptr;
    varlune_mib_handler *h =
        register_table(name, table_handler<T>, root, N, T::table(), Records<R>::objects_index, low,
                       high, who == Reginfo::kept ? &kept : nullptr);
    if (h != nullptr && who == Reginfo::handler_owns)
        varlune_table_own_reginfo(h);
}

} // namespace varlune::agent::mte
