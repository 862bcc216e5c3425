// snmpNotifyFilterTable of SNMP-NOTIFICATION-MIB: the subtree families of
// the filter profiles, and the filter check of the send road built on them.
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/textual_conventions.h>
#include <varlune/vacm.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/notification/notify_tables.h"
#include "mibgroup/target/row_tables.h"
#include "mibgroup/target/target_tables.h"
#include "mibgroup/util_funcs/row_set_state.h"

namespace {

namespace rows = varlune::agent::rows;
using rows::kColumnPrefix;
using Index = std::vector<oid>;

// The changeable columns sit apart from the index so that one copy captures a row's state before a
// SET. Status starts at 0, which is no RowStatus value (those run from 1 to 6), until a write or a
// restored line sets it.
struct filter_values {
    std::string mask;
    int32_t type = 1;
    int32_t storage = SNMP_STORAGE_NONVOLATILE;
    int32_t status = 0;
};
// The index repeats the row's key in the table, so code holding only a row pointer can still find
// its map entry or cut out the subtree.
struct filter_entry {
    Index index;
    filter_values v;
};

// The two limits belong together: the shortest name takes two sub-identifiers, its length and one
// byte, which leaves 117 - 2 = 115 for the subtree. A 32-byte name leaves 117 - 33 = 84.
constexpr size_t kMaxIndex = 117;
constexpr size_t kMaxSubtree = 115;
const oid filter_table_oid[] = {1, 3, 6, 1, 6, 3, 13, 1, 3};
// The trailing 0 is the instance, needed because the check compares whole varbind names with this
// one.
const oid trap_oid_name[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// Vector keys sort element by element, so the rows of one profile lie together in subtree order.
// Holding entries by pointer keeps their addresses steady while the map changes, which the
// containers keyed by row pointer below rely on.
std::map<Index, std::unique_ptr<filter_entry>> &table() {
    static std::map<Index, std::unique_ptr<filter_entry>> rows;
    return rows;
}
// Told of each phase, of rows made in RESERVE1 and of rows about to change in RESERVE2. ACTION
// compares against what it kept, and FREE or UNDO goes back through it.
varlune::agent::RowSetState<filter_entry, filter_values> set_state;
// Per row of the current SET: the columns written (bit 1 << column) and
// whether the row's dependencies were checked in ACTION.
std::map<filter_entry *, unsigned> written;
std::set<filter_entry *> checked;
// True between init and shutdown; outside that span build_filter_view_list answers null.
bool initialised = false;

// The index of a valid row: profile name (length first, 1 to 32 bytes, no
// 0 byte) and a subtree of at most 115 sub-identifiers.
bool index_is_valid(const oid *index, size_t len) {
    if (len < 1 || len > kMaxIndex)
        return false;
    const oid n = index[0];
    // The test against n + 1 comes before the subtraction, which would otherwise wrap round in
    // unsigned arithmetic. Profile "ab" with subtree 1.3.6 is {2, 97, 98, 1, 3, 6}: length 6, n 2,
    // subtree 3.
    if (n < 1 || n > 32 || len < n + 1 || len - n - 1 > kMaxSubtree)
        return false;
    // Names are passed on as C strings later, so a 0 byte inside one would cut it short.
    for (size_t i = 1; i <= n; ++i)
        if (index[i] < 1 || index[i] > 255)
            return false;
    return true;
}

// Looked up afresh in each phase, so a row that an earlier varbind removed comes back as null and
// not as a stale pointer.
filter_entry *row_of(const oid *name, size_t length) {
    if (length <= kColumnPrefix)
        return nullptr;
    auto it = table().find(Index(name + kColumnPrefix, name + length));
    return it == table().end() ? nullptr : it->second.get();
}

// The row's entries go first: they are keyed by its address, which a later row could be given
// again.
void release(filter_entry *row) {
    written.erase(row);
    checked.erase(row);
    rows::release_row(table(), row->index, row);
}

enum Column { MASK = 2, TYPE, STORAGE, ROWSTATUS };

int check_value(int column, u_char *val, u_char type, size_t len) {
    switch (column) {
    case MASK:
        // Sixteen bytes hold 128 mask bits, one per sub-identifier, enough for the longest subtree
        // of 115.
        return rows::string_column(type, len, 0, 16);
    case TYPE:
        return rows::int_column(type, len, val, 1, 2);
    case STORAGE:
        return rows::int_column(type, len, val, 1, 5);
    default: {
        int32_t n = 0;
        int err = SNMP_ERR_NOERROR;
        if (!rows::int_value(type, len, val, n, err))
            return err;
        // notReady is a state the agent may report but a manager may not write.
        return n < 1 || n > 6 || n == RS_NOTREADY ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
    }
    }
}

// The row-status rules, once per row, after every column of the request
// has its new value.
int check_dependencies(filter_entry *row, const filter_values &before) {
    // Bit n stands for column n: a SET of mask and row status gives 4 + 32 = 36.
    const unsigned cols = written[row];
    const bool created = set_state.was_created(row);
    const int old_storage = (cols & (1u << STORAGE)) ? before.storage : 0;
    if (int r = check_storage_transition(old_storage, row->v.storage))
        return r;
    // The new storage value is tested, so an existing row that is, or is being made, permanent or
    // read-only refuses the SET. A row created by this request may take either value.
    if (!created &&
        (row->v.storage == SNMP_STORAGE_PERMANENT || row->v.storage == SNMP_STORAGE_READONLY))
        return SNMP_ERR_INCONSISTENTVALUE;
    if (!(cols & (1u << ROWSTATUS))) {
        if (created) {
            VARLUNE_DEBUGMSGTL("snmpNotifyFilterTable", "must use RowStatus to create rows\n");
            return SNMP_ERR_INCONSISTENTNAME;
        }
        return SNMP_ERR_NOERROR;
    }
    const int value = row->v.status;
    // A row made in this request counts as having had no status, hence the 0.
    if (int r = check_rowstatus_transition(created ? 0 : before.status, value))
        return r;
    // Destroy together with a mask gives 36, and clearing the status bit leaves 4, so the SET is
    // refused. Destroy alone leaves 0 and passes.
    if (value == RS_DESTROY && !created && (cols & ~(1u << ROWSTATUS)) != 0) {
        VARLUNE_DEBUGMSGTL("snmpNotifyFilterTable", "destroy must be only varbind for row\n");
        return SNMP_ERR_INCONSISTENTVALUE;
    }
    // The two create values are commands and not states, so the resulting state is stored; reads
    // and saved lines then show active or notInService.
    if (value == RS_CREATEANDGO)
        row->v.status = RS_ACTIVE;
    else if (value == RS_CREATEANDWAIT)
        row->v.status = RS_NOTINSERVICE;
    return SNMP_ERR_NOERROR;
}

// RESERVE1 checks values and creates missing rows, RESERVE2 keeps the old values and writes the
// new ones, ACTION checks each row as a whole, and COMMIT makes the result final. FREE and UNDO
// take the changes back.
int write_column(int column, int action, u_char *val, u_char type, size_t len, oid *name,
                 size_t length) {
    set_state.pass(action);
    // This happens for each varbind of the phase, which loses nothing, because both containers are
    // filled only from RESERVE2 on.
    if (action == MODE_SET_RESERVE1) {
        written.clear();
        checked.clear();
    }
    filter_entry *row = row_of(name, length);
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (int r = check_value(column, val, type, len))
            return r;
        // Another column may name a row that does not exist yet, since the row status varbind
        // creating it can come later in the request. RESERVE2 decides once creation is over.
        if (column != ROWSTATUS || row != nullptr)
            return SNMP_ERR_NOERROR;
        int32_t value = 0;
        std::memcpy(&value, val, sizeof value);
        // Only the two create values make a row. Destroying a missing one succeeds, and a value
        // such as active is inconsistent without a row.
        if (value != RS_CREATEANDGO && value != RS_CREATEANDWAIT)
            return value == RS_DESTROY ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
        if (length <= kColumnPrefix ||
            !index_is_valid(name + kColumnPrefix, length - kColumnPrefix))
            return SNMP_ERR_NOCREATION;
        auto fresh = std::unique_ptr<filter_entry>(new (std::nothrow) filter_entry);
        if (fresh == nullptr)
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        fresh->index.assign(name + kColumnPrefix, name + length);
        // Taken before the move, which leaves fresh empty.
        filter_entry *made = fresh.get();
        table()[made->index] = std::move(fresh);
        set_state.created(made);
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_RESERVE2:
        if (row == nullptr) {
            // Destroy of a missing row does nothing.
            if (column == ROWSTATUS)
                return SNMP_ERR_NOERROR;
            return SNMP_ERR_INCONSISTENTNAME;
        }
        // Must come before the first column is changed, or the old values would be lost to both
        // ACTION and UNDO.
        set_state.keep(row);
        written[row] |= 1u << column;
        switch (column) {
        case MASK:
            row->v.mask.assign(reinterpret_cast<char *>(val), len);
            break;
        case TYPE:
            std::memcpy(&row->v.type, val, sizeof(int32_t));
            break;
        case STORAGE:
            std::memcpy(&row->v.storage, val, sizeof(int32_t));
            break;
        default:
            std::memcpy(&row->v.status, val, sizeof(int32_t));
            break;
        }
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION: {
        // Several varbinds can address one row; the first to reach ACTION runs the check for them.
        // A second run would meet the status already turned from createAndGo into active.
        if (row == nullptr || checked.count(row) != 0)
            return SNMP_ERR_NOERROR;
        checked.insert(row);
        // Without kept values the row's current ones stand in for the old.
        const filter_values *kept = set_state.before(row);
        const filter_values before = kept != nullptr ? *kept : row->v;
        return check_dependencies(row, before);
    }
    case MODE_SET_COMMIT:
        if (row != nullptr) {
            // The bookkeeping for the row is closed before a destroyed row is released. Later
            // varbinds of that row then find null and skip this block.
            set_state.commit(row);
            written.erase(row);
            checked.erase(row);
            if (row->v.status == RS_DESTROY)
                release(row);
            snmp_store_needed(nullptr);
        }
        return SNMP_ERR_NOERROR;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        written.erase(row);
        checked.erase(row);
        // Passing release means that a row removed by the undo also leaves written and checked.
        set_state.undo(row, release);
        return SNMP_ERR_NOERROR;
    default:
        return SNMP_ERR_NOERROR;
    }
}

} // namespace

extern "C" {

VL_COLUMN_WRITER(snmpNotifyFilterMask_set, MASK)
VL_COLUMN_WRITER(snmpNotifyFilterType_set, TYPE)
VL_COLUMN_WRITER(snmpNotifyFilterStorageType_set, STORAGE)
VL_COLUMN_WRITER(snmpNotifyFilterRowStatus_set, ROWSTATUS)

u_char *var_snmpNotifyFilterTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                                  size_t *var_len, WriteMethod **write_method) {
    // The slots line up with the Column values 2 to 5, so the first two stay empty.
    static WriteMethod *const writers[] = {nullptr,
                                           nullptr,
                                           snmpNotifyFilterMask_set,
                                           snmpNotifyFilterType_set,
                                           snmpNotifyFilterStorageType_set,
                                           snmpNotifyFilterRowStatus_set};
    filter_entry *found =
        rows::requested_row(table(), writers, vp, name, length, exact, write_method);
    if (found == nullptr)
        return nullptr;
    switch (vp->magic) {
    case MASK:
        return rows::text_answer(found->v.mask, var_len);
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

// The rows of a profile as one block of chained view entries, in subtree
// order; null when the profile has none (or no memory). The caller frees
// the block with one release of the first entry.
struct vacm_view_entry *build_filter_view_list(const char *profile) {
    if (profile == nullptr || !initialised)
        return nullptr;
    const size_t n = std::strlen(profile);
    if (n < 1 || n > 32)
        return nullptr;
    std::vector<filter_entry *> rows;
    for (auto &kv : table()) {
        const Index &ix = kv.first;
        // Comparing the length first keeps the byte loop inside the index and stops "ab" from
        // matching the rows of "abc".
        if (ix[0] != n)
            continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = ix[i + 1] == static_cast<unsigned char>(profile[i]);
        if (same)
            rows.push_back(kv.second.get());
    }
    if (rows.empty())
        return nullptr;
    // One block holds the entries, which is why a single free is enough, and it starts zeroed, so
    // fields not set below stay 0.
    auto *list =
        static_cast<vacm_view_entry *>(varlune_calloc(rows.size() + 1, sizeof(vacm_view_entry)));
    if (list == nullptr)
        return nullptr;
    for (size_t k = 0; k < rows.size(); ++k) {
        vacm_view_entry &e = list[k];
        const filter_entry *row = rows[k];
        // Name and subtree carry their length in front: "ab" becomes {2, 'a', 'b'}, and 1.3.6
        // becomes {3, 1, 3, 6} with a viewSubtreeLen of 4.
        e.viewName[0] = char(n);
        std::memcpy(e.viewName + 1, profile, n);
        const size_t sub = row->index.size() - n - 1;
        e.viewSubtree[0] = oid(sub);
        std::memcpy(e.viewSubtree + 1, row->index.data() + n + 1, sub * sizeof(oid));
        e.viewSubtreeLen = sub + 1;
        std::memcpy(e.viewMask, row->v.mask.data(), row->v.mask.size());
        e.viewMaskLen = row->v.mask.size();
        e.viewType = row->v.type;
        e.next = k + 1 < rows.size() ? &list[k + 1] : nullptr;
    }
    return list;
}

} // extern "C"

namespace {

// 1 when the notification must not go to targets of this params name.
int notify_filter_check(const char *params, varlune_pdu *pdu) {
    VARLUNE_DEBUGMSGTL("send_notifications", "checking filters...\n");
    std::string profile;
    // A target without a filter profile is not filtered, and neither is one whose profile has no
    // rows below.
    if (varlune::agent::notify::profile_of == nullptr ||
        !varlune::agent::notify::profile_of(params != nullptr ? params : "", profile)) {
        VARLUNE_DEBUGMSGTL("send_notifications", "  no matching profile\n");
        return 0;
    }
    // Looked for separately because build_filter_view_list answers null both for no rows and for
    // no memory, and the two need opposite results here.
    bool has_rows = false;
    for (auto &kv : table())
        if (kv.first[0] == profile.size() &&
            std::equal(profile.begin(), profile.end(), kv.first.begin() + 1,
                       [](char c, oid o) { return static_cast<unsigned char>(c) == o; })) {
            has_rows = true;
            break;
        }
    if (!has_rows) {
        VARLUNE_DEBUGMSGTL("send_notifications", "  no matching filters\n");
        return 0;
    }
    // A profile whose filters exist but cannot be built is no licence to
    // send unfiltered: this target is skipped.
    vacm_view_entry *filters = build_filter_view_list(profile.c_str());
    if (filters == nullptr)
        return 1;
    int result = 0;
    const varlune_varbind *trap_oid = nullptr;
    for (varlune_varbind *vb = pdu->variables; vb != nullptr; vb = vb->next)
        if (snmp_oid_compare(vb->name, vb->name_length, trap_oid_name, std::size(trap_oid_name)) ==
            0) {
            trap_oid = vb;
            break;
        }
    if (trap_oid != nullptr) {
        // The type is checked before the value is read as an object identifier. val_len counts
        // bytes, so it is divided to get the number of sub-identifiers.
        vacm_view_entry *e = trap_oid->type == ASN_OBJECT_ID
                                 ? varlune_view_get(filters, profile.c_str(), trap_oid->val.objid,
                                                    trap_oid->val_len / sizeof(oid), VACM_MODE_FIND)
                                 : nullptr;
        // The notification's own name must be included explicitly: finding no family filters it
        // just as an excluded one does.
        if (e == nullptr || e->viewType != 1) {
            VARLUNE_DEBUGMSGTL("send_notifications", "  filtered (snmpTrapOID.0 not included)\n");
            varlune_free(filters);
            return 1;
        }
    }
    for (varlune_varbind *vb = pdu->variables; vb != nullptr && result == 0; vb = vb->next) {
        if (vb == trap_oid)
            continue;
        vacm_view_entry *e =
            varlune_view_get(filters, profile.c_str(), vb->name, vb->name_length, VACM_MODE_FIND);
        // For the other varbinds only an explicit exclusion counts. With 1.3.6.1.6 included and
        // 1.3.6.1.2.1.2 excluded, a linkDown trap (1.3.6.1.6.3.1.1.5.3) passes the first test,
        // sysUpTime.0 matches no family and passes, and an ifIndex varbind stops the notification.
        if (e != nullptr && e->viewType == 2) {
            VARLUNE_DEBUGMSGTL("send_notifications", "  filtered (varbind excluded)\n");
            result = 1;
        }
    }
    varlune_free(filters);
    return result;
}

// Persistence: one block of row lines at each store.
int save_rows(int, int, void *, void *) noexcept {
    const std::string rule(62, '#');
    orvand_store_config_line(rule.c_str());
    orvand_store_config_line("#");
    orvand_store_config_line("# snmpNotifyFilterTable persistent data");
    orvand_store_config_line("#");
    for (auto &kv : table()) {
        const filter_entry &row = *kv.second;
        // Volatile rows are meant to be lost at a restart, so they are not written.
        if (row.v.storage == SNMP_STORAGE_VOLATILE)
            continue;
        // An included, nonvolatile, active row for "ab" and 1.3.6 becomes "snmpNotifyFilterTable
        // .2.97.98.1.3.6 2:(mask) 3:1 4:3 5:1 $". The numbers before the colons are the Column
        // values, and restore_row needs the closing $.
        std::string line = "snmpNotifyFilterTable ";
        for (oid o : row.index)
            line += "." + std::to_string(o);
        char mask[64];
        char *end = read_config_save_octet_string(
            mask, reinterpret_cast<const u_char *>(row.v.mask.data()), row.v.mask.size());
        line += " 2:" + std::string(mask, end) + " 3:" + std::to_string(row.v.type) +
                " 4:" + std::to_string(row.v.storage) + " 5:" + std::to_string(row.v.status) + " $";
        orvand_store_config_line(line.c_str());
    }
    orvand_store_config_line(rule.c_str());
    return 0;
}

void restore_row(const char *token, char *cptr) noexcept {
    if (std::strcmp(token, "snmpNotifyFilterTable") != 0) {
        snmp_log(LOG_ERR, "unknown token in _snmpNotifyFilterTable_container_row_restore\n");
        return;
    }
    oid index[VARLUNE_MAX_OID_LEN];
    oid *ip = index;
    // Goes in as the room allowed for the index and comes back as the number of sub-identifiers
    // read.
    size_t len = kMaxIndex;
    cptr = cptr != nullptr ? read_config_read_objid(cptr, &ip, &len) : nullptr;
    if (cptr == nullptr || len == 0) {
        snmp_log(LOG_ERR,
                 "error reading row index in _snmpNotifyFilterTable_container_row_restore\n");
        return;
    }
    if (!index_is_valid(index, len)) {
        snmp_log(LOG_ERR,
                 "error creating row index in _snmpNotifyFilterTable_container_row_restore\n");
        return;
    }
    // Filled apart from the table and moved in only after the whole line has been read, so a
    // broken line leaves an existing row untouched.
    auto row = std::make_unique<filter_entry>();
    row->index.assign(index, index + len);
    int columns = 0;
    int last = 0;
    cptr = skip_white(cptr);
    // Reads number:value pairs until something other than a digit follows. A column left out keeps
    // its default from filter_values.
    while (cptr != nullptr && std::isdigit(static_cast<unsigned char>(*cptr))) {
        char *end = nullptr;
        last = int(std::strtol(cptr, &end, 10));
        if (end == nullptr || *end != ':') {
            cptr = nullptr;
            break;
        }
        cptr = end + 1;
        if (last == MASK) {
            char buf[17];
            u_char *bp = reinterpret_cast<u_char *>(buf);
            size_t blen = sizeof buf;
            cptr = read_config_read_octet_string(cptr, &bp, &blen);
            // The buffer has one byte more than a mask may have, so a length of 17 reveals one
            // that is too long.
            if (blen >= sizeof buf) {
                cptr = nullptr;
                break;
            }
            row->v.mask.assign(buf, blen);
        } else if (last >= TYPE && last <= ROWSTATUS) {
            int32_t value = 0;
            size_t ilen = sizeof value;
            cptr = read_config_read_data(ASN_INTEGER, cptr, &value, &ilen);
            (last == TYPE ? row->v.type : last == STORAGE ? row->v.storage : row->v.status) = value;
        } else {
            snmp_log(LOG_ERR, "unknown column %d in _snmpNotifyFilterTable_container_col_restore\n",
                     last);
            cptr = nullptr;
            break;
        }
        ++columns;
    }
    if (columns == 0) {
        snmp_log(LOG_ERR, "error parsing snmpNotifyFilterTable row; no columns found");
        return;
    }
    // Catches both a value that failed to parse, which left cptr null, and a line that ends or
    // strays before the closing $.
    if (cptr == nullptr || *cptr != '$') {
        snmp_log(LOG_ERR, "error parsing snmpNotifyFilterTable row around column %d", last);
        return;
    }
    VARLUNE_DEBUGMSGTL("snmpNotifyFilterTable", "inserting row\n");
    // A later line for the same index replaces the row: the persistent
    // file, read last, wins over the configuration.
    table()[row->index] = std::move(row);
}

} // namespace

extern "C" {

void init_snmpNotifyFilterTable(void) noexcept {
    static VARLUNE_OLD_API_VAR_DECL(2) columns[] = {
        {MASK, ASN_OCTET_STR, 0, var_snmpNotifyFilterTable, 2, {1, 2}},
        {TYPE, ASN_INTEGER, 0, var_snmpNotifyFilterTable, 2, {1, 3}},
        {STORAGE, ASN_INTEGER, 0, var_snmpNotifyFilterTable, 2, {1, 4}},
        {ROWSTATUS, ASN_INTEGER, 0, var_snmpNotifyFilterTable, 2, {1, 5}},
    };
    // Starts from an empty table; configuration lines fill it only after the handler below is
    // registered.
    table().clear();
    rows::register_columns("snmpNotifyFilterTable", columns, filter_table_oid,
                           "snmpNotifyFilterTable");
    orvand_register_config_handler("snmpNotifyFilterTable", restore_row, nullptr, nullptr);
    if (snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, save_rows,
                               nullptr) != 0)
        snmp_log(LOG_ERR, "error registering for STORE_DATA callback in "
                          "_snmpNotifyFilterTable_container_init_persistence\n");
    // From here on the send road consults the filters through this pointer.
    varlune::agent::notify::filter_check = notify_filter_check;
    initialised = true;
}

void shutdown_snmpNotifyFilterTable(void) noexcept {
    if (!initialised)
        return;
    // The hook is taken away before the table is emptied; otherwise a check in between would find
    // no rows and let notifications through unfiltered.
    varlune::agent::notify::filter_check = nullptr;
    // Removed before the rows are cleared, so that a later store does not write an empty block.
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, save_rows, nullptr,
                             0);
    table().clear();
    initialised = false;
}

} // extern "C"
