// The view-based access control tables over SNMP: security-to-group, access
// and view tree families with their row status, and the view spin lock.
// The rows are the library's VACM entries, the same ones the access-control
// directives make; a SET that fails leaves every row as it found it.
#include <cstring>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/vacm.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/set_journal.h"
#include "mibgroup/spin_lock.h"
#include "mibgroup/write_column.h"

namespace {

using varlune::agent::integer_of;
using varlune::agent::read_spin_lock;
using varlune::agent::set_journal;
using varlune::agent::write_column;

set_journal journal;
int32_t view_spin_lock = 0;

constexpr oid kGroupEntry[] = {1, 3, 6, 1, 6, 3, 16, 1, 2, 1};
constexpr oid kAccessEntry[] = {1, 3, 6, 1, 6, 3, 16, 1, 4, 1};
constexpr oid kViews[] = {1, 3, 6, 1, 6, 3, 16, 1, 5};
constexpr oid kVacmMib[] = {1, 3, 6, 1, 6, 3, 16, 2, 2, 1};
constexpr size_t kEntryLen = 10;      // the entry OIDs of the group and access tables
constexpr size_t kViewColumnLen = 12; // vacmMIBViews.2.1.column

enum column : u_char {
    GROUP_NAME = 3,
    GROUP_STORAGE = 4,
    GROUP_STATUS = 5,
    ACCESS_MATCH = 4,
    ACCESS_READ = 5,
    ACCESS_WRITE = 6,
    ACCESS_NOTIFY = 7,
    ACCESS_STORAGE = 8,
    ACCESS_STATUS = 9,
    VIEW_SPINLOCK = 1,
    VIEW_MASK = 3,
    VIEW_TYPE = 4,
    VIEW_STORAGE = 5,
    VIEW_STATUS = 6,
};

// ---- index encoding ---------------------------------------------------------

// An OID being built, bounded by the largest OID the agent can name.
struct instance {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    bool ok = true;

    void put(oid v) {
        if (len < VARLUNE_MAX_OID_LEN)
            name[len++] = v;
        else
            ok = false;
    }
    void put(const oid *v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            put(v[i]);
    }
    // A length-prefixed stored name: the length, then one sub-identifier per byte.
    void put_prefixed(const char *stored) {
        const size_t n = static_cast<u_char>(stored[0]);
        put(static_cast<oid>(n));
        for (size_t i = 0; i < n && i < VACM_MAX_STRING; ++i)
            put(static_cast<u_char>(stored[1 + i]));
    }
    void put_plain(const char *text) {
        const size_t n = strnlen(text, VACM_MAX_STRING);
        put(static_cast<oid>(n));
        for (size_t i = 0; i < n; ++i)
            put(static_cast<u_char>(text[i]));
    }
};

void put_group_index(instance &o, const vacm_group_entry &g) {
    o.put(static_cast<oid>(static_cast<uint32_t>(g.securityModel)));
    o.put_prefixed(g.securityName);
}
void put_access_index(instance &o, const vacm_access_entry &a) {
    o.put_prefixed(a.groupName);
    o.put_prefixed(a.contextPrefix);
    o.put(static_cast<oid>(static_cast<uint32_t>(a.securityModel)));
    o.put(static_cast<oid>(static_cast<uint32_t>(a.securityLevel)));
}
void put_view_index(instance &o, const vacm_view_entry &v) {
    o.put_prefixed(v.viewName);
    o.put(v.viewSubtree, v.viewSubtreeLen);
}

// Reads a name (length, then bytes) of an index. The name is kept as text,
// so a zero byte, which no stored name can hold, fails the read as a
// sub-identifier above 255 does; a name longer than 32 bytes is read but
// reported by *too_long.
struct reader {
    const oid *p;
    const oid *end;

    size_t left() const { return static_cast<size_t>(end - p); }
    bool number(oid *v) {
        if (p == end)
            return false;
        *v = *p++;
        return true;
    }
    bool name(char *out, size_t *out_len, bool *too_long) {
        oid n = 0;
        if (!number(&n) || n > left())
            return false;
        *too_long = n > VACM_MAX_STRING;
        for (oid i = 0; i < n; ++i) {
            const oid c = *p++;
            if (c == 0 || c > 255)
                return false;
            if (i < VACM_MAX_STRING)
                out[i] = static_cast<char>(c);
        }
        *out_len = *too_long ? 0 : n;
        out[*out_len] = '\0';
        return true;
    }
};

struct group_key {
    int32_t model;
    char name[VACM_STRING_LEN];
    size_t name_len;
};
struct access_key {
    char group[VACM_STRING_LEN];
    size_t group_len;
    char context[VACM_STRING_LEN];
    size_t context_len;
    int32_t model;
    int32_t level;
};
struct view_key {
    char name[VACM_STRING_LEN];
    size_t name_len;
    oid subtree[VARLUNE_MAX_OID_LEN];
    size_t subtree_len;
};

// The index decoders of a SET: inconsistentName for an index that does not
// decode, noCreation for one that decodes but can name no row.
int decode_group_index(const oid *index, size_t len, group_key *key) {
    reader r{index, index + len};
    oid model = 0;
    bool too_long = false;
    if (!r.number(&model) || !r.name(key->name, &key->name_len, &too_long) || r.left() != 0)
        return SNMP_ERR_INCONSISTENTNAME;
    key->model = static_cast<int32_t>(static_cast<uint32_t>(model));
    if (key->model <= 0 || too_long || key->name_len == 0)
        return SNMP_ERR_NOCREATION;
    return SNMP_ERR_NOERROR;
}

int decode_access_index(const oid *index, size_t len, access_key *key) {
    reader r{index, index + len};
    oid model = 0, level = 0;
    bool group_long = false, context_long = false;
    if (!r.name(key->group, &key->group_len, &group_long) ||
        !r.name(key->context, &key->context_len, &context_long) || !r.number(&model) ||
        !r.number(&level) || r.left() != 0)
        return SNMP_ERR_INCONSISTENTNAME;
    key->model = static_cast<int32_t>(static_cast<uint32_t>(model));
    key->level = static_cast<int32_t>(static_cast<uint32_t>(level));
    if (key->model < 0 || key->group_len == 0 || group_long || context_long)
        return SNMP_ERR_NOCREATION;
    return SNMP_ERR_NOERROR;
}

int decode_view_index(const oid *index, size_t len, view_key *key) {
    reader r{index, index + len};
    bool too_long = false;
    if (!r.name(key->name, &key->name_len, &too_long))
        return SNMP_ERR_INCONSISTENTNAME;
    oid count = 0;
    if (!r.number(&count))
        return SNMP_ERR_NOCREATION;
    // The subtree's length must be the number of sub-identifiers after it:
    // any other index names a row that could never be read back.
    if (count != r.left() || count > VARLUNE_MAX_OID_LEN)
        return SNMP_ERR_INCONSISTENTNAME;
    key->subtree_len = count;
    std::memcpy(key->subtree, r.p, count * sizeof(oid));
    if (too_long || key->name_len == 0)
        return SNMP_ERR_NOCREATION;
    return SNMP_ERR_NOERROR;
}

// ---- row look-up ------------------------------------------------------------

// The row whose instance OID (column OID, then its index) is the name
// asked for (exact), or the first one after it; the name becomes the row's.
// Rows are compared by their OIDs, so a walk visits every row in OID order.
template <typename Entry, typename Init, typename Next, typename PutIndex>
Entry *find_row(const oid *column, size_t column_len, oid *name, size_t *length, int exact,
                Init init, Next next, PutIndex put_index) {
    Entry *best = nullptr;
    instance best_oid;
    init();
    while (Entry *e = next()) {
        instance o;
        o.put(column, column_len);
        put_index(o, *e);
        if (!o.ok)
            continue;
        const int c = snmp_oid_compare(o.name, o.len, name, *length);
        if (exact ? c != 0 : c <= 0)
            continue;
        if (best == nullptr || snmp_oid_compare(o.name, o.len, best_oid.name, best_oid.len) < 0) {
            best = e;
            best_oid = o;
        }
        if (exact)
            break;
    }
    if (best != nullptr) {
        std::memcpy(name, best_oid.name, best_oid.len * sizeof(oid));
        *length = best_oid.len;
    }
    return best;
}

vacm_group_entry *find_group(const oid *column, size_t column_len, oid *name, size_t *length,
                             int exact) {
    return find_row<vacm_group_entry>(column, column_len, name, length, exact, vacm_scanGroupInit,
                                      vacm_scanGroupNext, put_group_index);
}
vacm_access_entry *find_access(const oid *column, size_t column_len, oid *name, size_t *length,
                               int exact) {
    return find_row<vacm_access_entry>(column, column_len, name, length, exact, vacm_scanAccessInit,
                                       vacm_scanAccessNext, put_access_index);
}
vacm_view_entry *find_view(const oid *column, size_t column_len, oid *name, size_t *length,
                           int exact) {
    return find_row<vacm_view_entry>(column, column_len, name, length, exact, vacm_scanViewInit,
                                     vacm_scanViewNext, put_view_index);
}

// The row a SET names: its index is everything after the column OID.
template <size_t N> bool under_column(const oid (&entry)[N], const oid *name, size_t len) {
    return len > N && std::memcmp(name, entry, N * sizeof(oid)) == 0;
}

vacm_group_entry *set_group_row(const oid *name, size_t len, int *err = nullptr) {
    group_key key{};
    if (!under_column(kGroupEntry, name, len))
        return nullptr;
    const int r = decode_group_index(name + kEntryLen + 1, len - kEntryLen - 1, &key);
    if (err != nullptr)
        *err = r;
    if (r != SNMP_ERR_NOERROR)
        return nullptr;
    vacm_scanGroupInit();
    while (vacm_group_entry *g = vacm_scanGroupNext())
        if (g->securityModel == key.model &&
            static_cast<u_char>(g->securityName[0]) == key.name_len &&
            std::memcmp(g->securityName + 1, key.name, key.name_len) == 0)
            return g;
    return nullptr;
}

vacm_access_entry *set_access_row(const oid *name, size_t len, int *err = nullptr,
                                  access_key *out = nullptr) {
    access_key key{};
    if (!under_column(kAccessEntry, name, len))
        return nullptr;
    const int r = decode_access_index(name + kEntryLen + 1, len - kEntryLen - 1, &key);
    if (err != nullptr)
        *err = r;
    if (out != nullptr)
        *out = key;
    if (r != SNMP_ERR_NOERROR)
        return nullptr;
    vacm_scanAccessInit();
    while (vacm_access_entry *a = vacm_scanAccessNext())
        if (a->securityModel == key.model && a->securityLevel == key.level &&
            static_cast<u_char>(a->groupName[0]) == key.group_len &&
            std::memcmp(a->groupName + 1, key.group, key.group_len) == 0 &&
            static_cast<u_char>(a->contextPrefix[0]) == key.context_len &&
            std::memcmp(a->contextPrefix + 1, key.context, key.context_len) == 0)
            return a;
    return nullptr;
}

vacm_view_entry *set_view_row(const oid *name, size_t len, int *err = nullptr,
                              view_key *out = nullptr) {
    view_key key{};
    if (len <= kViewColumnLen || std::memcmp(name, kViews, sizeof kViews) != 0)
        return nullptr;
    const int r = decode_view_index(name + kViewColumnLen, len - kViewColumnLen, &key);
    if (err != nullptr)
        *err = r;
    if (out != nullptr)
        *out = key;
    if (r != SNMP_ERR_NOERROR)
        return nullptr;
    vacm_scanViewInit();
    while (vacm_view_entry *v = vacm_scanViewNext())
        if (static_cast<u_char>(v->viewName[0]) == key.name_len &&
            std::memcmp(v->viewName + 1, key.name, key.name_len) == 0 &&
            v->viewSubtreeLen == key.subtree_len + 1 && v->viewSubtree[0] == key.subtree_len &&
            std::memcmp(v->viewSubtree + 1, key.subtree, key.subtree_len * sizeof(oid)) == 0)
            return v;
    return nullptr;
}

// ---- value checks -----------------------------------------------------------

int check_integer(u_char type, size_t len, bool exact_size) {
    if (type != ASN_INTEGER)
        return SNMP_ERR_WRONGTYPE;
    if (exact_size ? len != sizeof(int32_t) : len > sizeof(int32_t))
        return SNMP_ERR_WRONGLENGTH;
    return SNMP_ERR_NOERROR;
}

int check_string(u_char type, size_t len, size_t min, size_t max) {
    if (type != ASN_OCTET_STR)
        return SNMP_ERR_WRONGTYPE;
    if (len < min || len > max)
        return SNMP_ERR_WRONGLENGTH;
    return SNMP_ERR_NOERROR;
}

// Names are kept as text: a zero byte inside one cannot be stored.
bool has_zero(const u_char *val, size_t len) {
    return len != 0 && val != nullptr && std::memchr(val, 0, len) != nullptr;
}

// Volatile and nonVolatile may replace each other; a row keeps any other
// storage type it has, and none can be given another.
bool storage_change_allowed(int32_t from, int32_t to) {
    if (from == to)
        return true;
    const auto movable = [](int32_t s) {
        return s == VACM_STORAGE_VOLATILE || s == VACM_STORAGE_NONVOLATILE;
    };
    return movable(from) && movable(to);
}

template <typename T> bool remember(T *field) {
    const T saved = *field;
    return journal.record([field, saved] { *field = saved; });
}

bool remember_text(char *field, size_t size) {
    try {
        std::string saved(field, size);
        return journal.record([field, saved, size] { std::memcpy(field, saved.data(), size); });
    } catch (...) {
        return false;
    }
}

// ---- row status -------------------------------------------------------------

int32_t &status_of(vacm_group_entry &e) {
    return e.status;
}
int32_t &status_of(vacm_access_entry &e) {
    return e.status;
}
int32_t &status_of(vacm_view_entry &e) {
    return e.viewStatus;
}
int32_t &storage_of(vacm_group_entry &e) {
    return e.storageType;
}
int32_t &storage_of(vacm_access_entry &e) {
    return e.storageType;
}
int32_t &storage_of(vacm_view_entry &e) {
    return e.viewStorageType;
}

// A storage-type column of the group and view tables: volatile and
// nonVolatile may replace each other (see storage_change_allowed).
template <typename Find>
int write_storage(int action, const u_char *var_val, u_char type, size_t len, bool exact_size,
                  Find find) {
    return write_column(
        journal, action, [&] { return check_integer(type, len, exact_size); }, find,
        [&](auto &row) {
            int32_t &storage = storage_of(row);
            const int32_t value = integer_of(var_val, len);
            if (!storage_change_allowed(storage, value))
                return SNMP_ERR_INCONSISTENTVALUE;
            if (!remember(&storage))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            storage = value;
            return SNMP_ERR_NOERROR;
        });
}

// The phases of a status column common to the three tables. `create`
// makes the row (null when it cannot), `destroy` removes it, `ready` says
// whether the row may become active.
template <typename Entry, typename Find, typename Create, typename Destroy, typename Ready>
int write_status(int action, const u_char *var_val, u_char type, size_t len, const oid *name,
                 size_t name_len, Find find, Create create, Destroy destroy, Ready ready) {
    if (journal.enter(action))
        return SNMP_ERR_NOERROR;
    const int32_t value = integer_of(var_val, len);
    int index_err = SNMP_ERR_NOERROR;
    Entry *row = find(name, name_len, &index_err);
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (const int e = check_integer(type, len, true))
            return e;
        if (value < VACM_ROW_ACTIVE || value > VACM_ROW_DESTROY || value == VACM_ROW_NOTREADY)
            return SNMP_ERR_WRONGVALUE;
        if (index_err != SNMP_ERR_NOERROR)
            return index_err;
        if (row != nullptr) {
            if (value == VACM_ROW_CREATEANDGO || value == VACM_ROW_CREATEANDWAIT)
                return SNMP_ERR_INCONSISTENTVALUE;
            if (value == VACM_ROW_DESTROY && (storage_of(*row) == VACM_STORAGE_PERMANENT ||
                                              storage_of(*row) == VACM_STORAGE_READONLY))
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        }
        if (value == VACM_ROW_ACTIVE || value == VACM_ROW_NOTINSERVICE)
            return SNMP_ERR_INCONSISTENTVALUE;
        if (value == VACM_ROW_DESTROY)
            return SNMP_ERR_NOERROR;
        Entry *made = create(name, name_len);
        if (made == nullptr)
            return SNMP_ERR_GENERR;
        if (!journal.mark_created(made) || !journal.record([made, destroy] { destroy(made); })) {
            destroy(made);
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        }
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_RESERVE2:
        return SNMP_ERR_NOERROR;
    case MODE_SET_ACTION: {
        if (row == nullptr)
            return value == VACM_ROW_DESTROY ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTNAME;
        int32_t *status = &status_of(*row);
        int32_t next = *status;
        switch (value) {
        case VACM_ROW_CREATEANDGO:
        case VACM_ROW_ACTIVE:
            if (!ready(*row))
                return SNMP_ERR_INCONSISTENTVALUE;
            next = VACM_ROW_ACTIVE;
            break;
        case VACM_ROW_CREATEANDWAIT:
            next = ready(*row) ? VACM_ROW_NOTINSERVICE : VACM_ROW_NOTREADY;
            break;
        case VACM_ROW_NOTINSERVICE:
            if (*status == VACM_ROW_NOTREADY)
                return SNMP_ERR_INCONSISTENTVALUE;
            next = VACM_ROW_NOTINSERVICE;
            break;
        default:
            return SNMP_ERR_NOERROR;
        }
        if (next != *status) {
            if (!remember(status))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            *status = next;
        }
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_COMMIT:
        if (value == VACM_ROW_DESTROY && row != nullptr)
            destroy(row);
        return SNMP_ERR_NOERROR;
    default:
        return SNMP_ERR_NOERROR;
    }
}

// ---- security-to-group table ------------------------------------------------

vacm_group_entry *create_group(const oid *name, size_t len) {
    group_key key{};
    if (decode_group_index(name + kEntryLen + 1, len - kEntryLen - 1, &key) != 0)
        return nullptr;
    vacm_group_entry *g = vacm_createGroupEntry(key.model, key.name);
    if (g != nullptr) {
        g->storageType = VACM_STORAGE_NONVOLATILE;
        g->status = VACM_ROW_NOTREADY;
    }
    return g;
}

void destroy_group(vacm_group_entry *g) {
    char name[VACM_STRING_LEN];
    const size_t n = static_cast<u_char>(g->securityName[0]);
    std::memcpy(name, g->securityName + 1, n);
    name[n] = '\0';
    vacm_destroyGroupEntry(g->securityModel, name);
}

int write_vacmSecurityToGroupStatus(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                    oid *name, size_t name_len) {
    return write_status<vacm_group_entry>(
        action, var_val, type, len, name, name_len,
        [](const oid *n, size_t l, int *err) { return set_group_row(n, l, err); }, create_group,
        destroy_group, [](const vacm_group_entry &g) { return g.groupName[0] != '\0'; });
}

int write_vacmGroupName(int action, u_char *var_val, u_char type, size_t len, u_char *, oid *name,
                        size_t name_len) {
    return write_column(
        journal, action,
        [&] {
            if (const int e = check_string(type, len, 1, VACM_MAX_STRING))
                return e;
            return has_zero(var_val, len) ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        },
        [&] { return set_group_row(name, name_len); },
        [&](vacm_group_entry &g) {
            if (!remember_text(g.groupName, sizeof g.groupName) || !remember(&g.status))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            std::memcpy(g.groupName, var_val, len);
            g.groupName[len] = '\0';
            if (g.status == VACM_ROW_NOTREADY)
                g.status = VACM_ROW_NOTINSERVICE;
            return SNMP_ERR_NOERROR;
        });
}

int write_vacmSecurityToGroupStorageType(int action, u_char *var_val, u_char type, size_t len,
                                         u_char *, oid *name, size_t name_len) {
    return write_storage(action, var_val, type, len, false,
                         [&] { return set_group_row(name, name_len); });
}

int32_t long_return;
char string_return[VACM_STRING_LEN];

u_char *var_vacm_sec2group(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                           size_t *var_len, WriteMethod **write_method) {
    switch (vp->magic) {
    case GROUP_NAME:
        *write_method = write_vacmGroupName;
        break;
    case GROUP_STORAGE:
        *write_method = write_vacmSecurityToGroupStorageType;
        break;
    case GROUP_STATUS:
        *write_method = write_vacmSecurityToGroupStatus;
        break;
    default:
        *write_method = nullptr;
    }
    vacm_group_entry *g = find_group(vp->name, vp->namelen, name, length, exact);
    if (g == nullptr)
        return nullptr;
    switch (vp->magic) {
    case GROUP_NAME:
        *var_len = strnlen(g->groupName, VACM_MAX_STRING);
        std::memcpy(string_return, g->groupName, *var_len);
        return reinterpret_cast<u_char *>(string_return);
    case GROUP_STORAGE:
        long_return = g->storageType;
        break;
    case GROUP_STATUS:
        long_return = g->status;
        break;
    default:
        return nullptr;
    }
    *var_len = sizeof long_return;
    return reinterpret_cast<u_char *>(&long_return);
}

// ---- access table -----------------------------------------------------------

vacm_access_entry *create_access(const oid *name, size_t len) {
    access_key key{};
    if (decode_access_index(name + kEntryLen + 1, len - kEntryLen - 1, &key) != 0)
        return nullptr;
    vacm_access_entry *a = vacm_createAccessEntry(key.group, key.context, key.model, key.level);
    if (a != nullptr) {
        a->storageType = VACM_STORAGE_NONVOLATILE;
        a->status = VACM_ROW_NOTREADY;
        a->contextMatch = VACM_CONTEXT_MATCH_EXACT;
    }
    return a;
}

void destroy_access(vacm_access_entry *a) {
    char group[VACM_STRING_LEN], context[VACM_STRING_LEN];
    const size_t g = static_cast<u_char>(a->groupName[0]);
    const size_t c = static_cast<u_char>(a->contextPrefix[0]);
    std::memcpy(group, a->groupName + 1, g);
    group[g] = '\0';
    std::memcpy(context, a->contextPrefix + 1, c);
    context[c] = '\0';
    vacm_destroyAccessEntry(group, context, a->securityModel, a->securityLevel);
}

int write_vacmAccessStatus(int action, u_char *var_val, u_char type, size_t len, u_char *,
                           oid *name, size_t name_len) {
    return write_status<vacm_access_entry>(
        action, var_val, type, len, name, name_len,
        [](const oid *n, size_t l, int *err) { return set_access_row(n, l, err); }, create_access,
        destroy_access, [](const vacm_access_entry &) { return true; });
}

int write_vacmAccessContextMatch(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                 oid *name, size_t name_len) {
    return write_column(
        journal, action,
        [&] {
            if (type != ASN_INTEGER) {
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars",
                                   "write to vacmAccessContextMatch not ASN_INTEGER\n");
                return SNMP_ERR_WRONGTYPE;
            }
            if (len > sizeof(int32_t)) {
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars",
                                   "write to vacmAccessContextMatch: bad length\n");
                return SNMP_ERR_WRONGLENGTH;
            }
            return SNMP_ERR_NOERROR;
        },
        [&] { return set_access_row(name, name_len); },
        [&](vacm_access_entry &a) {
            const int32_t value = integer_of(var_val, len);
            if (value != VACM_CONTEXT_MATCH_EXACT && value != VACM_CONTEXT_MATCH_PREFIX)
                return SNMP_ERR_WRONGVALUE;
            if (!remember(&a.contextMatch))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            a.contextMatch = value;
            return SNMP_ERR_NOERROR;
        });
}

int write_view_name(int action, u_char *var_val, u_char type, size_t len, oid *name,
                    size_t name_len, int slot, const char *column) {
    return write_column(
        journal, action,
        [&] {
            if (type != ASN_OCTET_STR) {
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "write to %s not ASN_OCTET_STR\n", column);
                return SNMP_ERR_WRONGTYPE;
            }
            if (len > VACM_MAX_STRING) {
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "write to %s: bad length\n", column);
                return SNMP_ERR_WRONGLENGTH;
            }
            return has_zero(var_val, len) ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        },
        [&] { return set_access_row(name, name_len); },
        [&](vacm_access_entry &a) {
            if (!remember_text(a.views[slot], sizeof a.views[slot]))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            if (len != 0)
                std::memcpy(a.views[slot], var_val, len);
            a.views[slot][len] = '\0';
            return SNMP_ERR_NOERROR;
        });
}

int write_vacmAccessReadViewName(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                 oid *name, size_t name_len) {
    return write_view_name(action, var_val, type, len, name, name_len, VACM_VIEW_READ,
                           "vacmAccessReadViewName");
}
int write_vacmAccessWriteViewName(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                  oid *name, size_t name_len) {
    return write_view_name(action, var_val, type, len, name, name_len, VACM_VIEW_WRITE,
                           "vacmAccessWriteViewName");
}
int write_vacmAccessNotifyViewName(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                   oid *name, size_t name_len) {
    return write_view_name(action, var_val, type, len, name, name_len, VACM_VIEW_NOTIFY,
                           "vacmAccessNotifyViewName");
}

int write_vacmAccessStorageType(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                oid *name, size_t name_len) {
    return write_column(
        journal, action, [&] { return check_integer(type, len, false); },
        [&] { return set_access_row(name, name_len); },
        [&](vacm_access_entry &a) {
            // The storage type of an access row cannot change.
            return integer_of(var_val, len) == a.storageType ? SNMP_ERR_NOERROR
                                                             : SNMP_ERR_INCONSISTENTVALUE;
        });
}

u_char *var_vacm_access(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                        size_t *var_len, WriteMethod **write_method) {
    switch (vp->magic) {
    case ACCESS_MATCH:
        *write_method = write_vacmAccessContextMatch;
        break;
    case ACCESS_READ:
        *write_method = write_vacmAccessReadViewName;
        break;
    case ACCESS_WRITE:
        *write_method = write_vacmAccessWriteViewName;
        break;
    case ACCESS_NOTIFY:
        *write_method = write_vacmAccessNotifyViewName;
        break;
    case ACCESS_STORAGE:
        *write_method = write_vacmAccessStorageType;
        break;
    case ACCESS_STATUS:
        *write_method = write_vacmAccessStatus;
        break;
    default:
        *write_method = nullptr;
    }
    vacm_access_entry *a = find_access(vp->name, vp->namelen, name, length, exact);
    if (a == nullptr)
        return nullptr;
    switch (vp->magic) {
    case ACCESS_MATCH:
        long_return = a->contextMatch;
        break;
    case ACCESS_READ:
    case ACCESS_WRITE:
    case ACCESS_NOTIFY: {
        const char *view = a->views[vp->magic - ACCESS_READ];
        *var_len = strnlen(view, VACM_MAX_STRING);
        std::memcpy(string_return, view, *var_len);
        return reinterpret_cast<u_char *>(string_return);
    }
    case ACCESS_STORAGE:
        long_return = a->storageType;
        break;
    case ACCESS_STATUS:
        long_return = a->status;
        break;
    default:
        return nullptr;
    }
    *var_len = sizeof long_return;
    return reinterpret_cast<u_char *>(&long_return);
}

// ---- view tree family table -------------------------------------------------

vacm_view_entry *create_view(const oid *name, size_t len) {
    view_key key{};
    if (decode_view_index(name + kViewColumnLen, len - kViewColumnLen, &key) != 0)
        return nullptr;
    vacm_view_entry *v = vacm_createViewEntry(key.name, key.subtree, key.subtree_len);
    if (v != nullptr) {
        v->viewStorageType = VACM_STORAGE_NONVOLATILE;
        v->viewStatus = VACM_ROW_NOTREADY;
        v->viewType = VACM_VIEW_INCLUDED;
    }
    return v;
}

void destroy_view(vacm_view_entry *v) {
    char view_name[VACM_STRING_LEN];
    const size_t n = static_cast<u_char>(v->viewName[0]);
    std::memcpy(view_name, v->viewName + 1, n);
    view_name[n] = '\0';
    oid subtree[VACM_SUBTREE_STORE_LEN];
    const size_t stored = v->viewSubtreeLen;
    std::memcpy(subtree, v->viewSubtree, stored * sizeof(oid));
    vacm_destroyViewEntry(view_name, subtree, stored);
}

int write_vacmViewTreeFamilyStatus(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                   oid *name, size_t name_len) {
    return write_status<vacm_view_entry>(
        action, var_val, type, len, name, name_len,
        [](const oid *n, size_t l, int *err) { return set_view_row(n, l, err); }, create_view,
        destroy_view, [](const vacm_view_entry &) { return true; });
}

int write_vacmViewTreeFamilyMask(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                 oid *name, size_t name_len) {
    return write_column(
        journal, action, [&] { return check_string(type, len, 0, 16); },
        [&] { return set_view_row(name, name_len); },
        [&](vacm_view_entry &v) {
            if (!remember_text(reinterpret_cast<char *>(v.viewMask), sizeof v.viewMask) ||
                !remember(&v.viewMaskLen))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            std::memset(v.viewMask, 0, sizeof v.viewMask);
            if (len != 0)
                std::memcpy(v.viewMask, var_val, len);
            v.viewMaskLen = len;
            return SNMP_ERR_NOERROR;
        });
}

int write_vacmViewTreeFamilyType(int action, u_char *var_val, u_char type, size_t len, u_char *,
                                 oid *name, size_t name_len) {
    return write_column(
        journal, action,
        [&] {
            if (const int e = check_integer(type, len, true))
                return e;
            const int32_t value = integer_of(var_val, len);
            return value == VACM_VIEW_INCLUDED || value == VACM_VIEW_EXCLUDED ? SNMP_ERR_NOERROR
                                                                              : SNMP_ERR_WRONGVALUE;
        },
        [&] { return set_view_row(name, name_len); },
        [&](vacm_view_entry &v) {
            if (!remember(&v.viewType))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            v.viewType = integer_of(var_val, len);
            return SNMP_ERR_NOERROR;
        });
}

int write_vacmViewTreeFamilyStorageType(int action, u_char *var_val, u_char type, size_t len,
                                        u_char *, oid *name, size_t name_len) {
    return write_storage(action, var_val, type, len, true,
                         [&] { return set_view_row(name, name_len); });
}

int write_vacmViewSpinLock(int action, u_char *var_val, u_char type, size_t len, u_char *, oid *,
                           size_t) {
    if (action == MODE_SET_RESERVE1) {
        if (type != ASN_INTEGER) {
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "write to vacmViewSpinLock not ASN_INTEGER\n");
            return SNMP_ERR_WRONGTYPE;
        }
        if (len != sizeof(int32_t)) {
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "write to vacmViewSpinLock: bad length\n");
            return SNMP_ERR_WRONGLENGTH;
        }
        return integer_of(var_val, len) == view_spin_lock ? SNMP_ERR_NOERROR
                                                          : SNMP_ERR_INCONSISTENTVALUE;
    }
    if (action == MODE_SET_COMMIT)
        view_spin_lock = view_spin_lock == 2147483647 ? 0 : view_spin_lock + 1;
    return SNMP_ERR_NOERROR;
}

u_char *var_vacm_view(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                      size_t *var_len, WriteMethod **write_method) {
    if (vp->magic == VIEW_SPINLOCK) {
        return read_spin_lock(vp, name, length, exact, var_len, write_method,
                              write_vacmViewSpinLock, view_spin_lock, &long_return);
    }
    switch (vp->magic) {
    case VIEW_MASK:
        *write_method = write_vacmViewTreeFamilyMask;
        break;
    case VIEW_TYPE:
        *write_method = write_vacmViewTreeFamilyType;
        break;
    case VIEW_STORAGE:
        *write_method = write_vacmViewTreeFamilyStorageType;
        break;
    case VIEW_STATUS:
        *write_method = write_vacmViewTreeFamilyStatus;
        break;
    default:
        *write_method = nullptr;
    }
    vacm_view_entry *v = find_view(vp->name, vp->namelen, name, length, exact);
    if (v == nullptr)
        return nullptr;
    switch (vp->magic) {
    case VIEW_MASK:
        *var_len = v->viewMaskLen > 16 ? 16 : v->viewMaskLen;
        std::memcpy(string_return, v->viewMask, *var_len);
        return reinterpret_cast<u_char *>(string_return);
    case VIEW_TYPE:
        long_return = v->viewType;
        break;
    case VIEW_STORAGE:
        long_return = v->viewStorageType;
        break;
    case VIEW_STATUS:
        long_return = v->viewStatus;
        break;
    default:
        return nullptr;
    }
    *var_len = sizeof long_return;
    return reinterpret_cast<u_char *>(&long_return);
}

// ---- registration -----------------------------------------------------------

constexpr uint16_t RW = 2;

VARLUNE_OLD_API_VAR_DECL(1)
sec2group_vars[] = {
    {GROUP_NAME, ASN_OCTET_STR, RW, var_vacm_sec2group, 1, {GROUP_NAME}},
    {GROUP_STORAGE, ASN_INTEGER, RW, var_vacm_sec2group, 1, {GROUP_STORAGE}},
    {GROUP_STATUS, ASN_INTEGER, RW, var_vacm_sec2group, 1, {GROUP_STATUS}},
};

VARLUNE_OLD_API_VAR_DECL(1)
access_vars[] = {
    {ACCESS_MATCH, ASN_INTEGER, RW, var_vacm_access, 1, {ACCESS_MATCH}},
    {ACCESS_READ, ASN_OCTET_STR, RW, var_vacm_access, 1, {ACCESS_READ}},
    {ACCESS_WRITE, ASN_OCTET_STR, RW, var_vacm_access, 1, {ACCESS_WRITE}},
    {ACCESS_NOTIFY, ASN_OCTET_STR, RW, var_vacm_access, 1, {ACCESS_NOTIFY}},
    {ACCESS_STORAGE, ASN_INTEGER, RW, var_vacm_access, 1, {ACCESS_STORAGE}},
    {ACCESS_STATUS, ASN_INTEGER, RW, var_vacm_access, 1, {ACCESS_STATUS}},
};

VARLUNE_OLD_API_VAR_DECL(3)
view_vars[] = {
    {VIEW_SPINLOCK, ASN_INTEGER, RW, var_vacm_view, 1, {VIEW_SPINLOCK}},
    {VIEW_MASK, ASN_OCTET_STR, RW, var_vacm_view, 3, {2, 1, VIEW_MASK}},
    {VIEW_TYPE, ASN_INTEGER, RW, var_vacm_view, 3, {2, 1, VIEW_TYPE}},
    {VIEW_STORAGE, ASN_INTEGER, RW, var_vacm_view, 3, {2, 1, VIEW_STORAGE}},
    {VIEW_STATUS, ASN_INTEGER, RW, var_vacm_view, 3, {2, 1, VIEW_STATUS}},
};

template <typename Vars, size_t N>
bool register_vars(const char *label, Vars (&vars)[N], const oid *root, size_t root_len) {
    const int r = register_mib_variables(label, reinterpret_cast<varlune_old_api_var *>(vars),
                                         sizeof vars[0], N, root, root_len);
    if (r != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", label);
    return r == MIB_REGISTERED_OK;
}

} // namespace

extern "C" {

void init_vacm_vars(void) noexcept {
    view_spin_lock = 0;
    journal.forget();
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_vacm, nullptr);
    const bool groups = register_vars("mibII/vacm:sec2group", sec2group_vars, kGroupEntry,
                                      sizeof kGroupEntry / sizeof kGroupEntry[0]);
    const bool access = register_vars("mibII/vacm:access", access_vars, kAccessEntry,
                                      sizeof kAccessEntry / sizeof kAccessEntry[0]);
    const bool views =
        register_vars("mibII/vacm:view", view_vars, kViews, sizeof kViews / sizeof kViews[0]);
    if (groups && access && views)
        agent_sysORTable_register_local(kVacmMib, sizeof kVacmMib / sizeof kVacmMib[0],
                                        "View-based Access Control Model for SNMP.");
}

} // extern "C"
