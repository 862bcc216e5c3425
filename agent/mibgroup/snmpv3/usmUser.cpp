// usmUserTable: the library's USM users as rows. Users are made by
// cloning an active one, keyed through key-change values, and guarded by
// usmUserSpinLock. Every change a SET makes is journalled, so that a SET
// that fails leaves each user exactly as it was.
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/keytools.h>
#include <varlune/oid.h>
#include <varlune/secmod.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/set_journal.h"
#include "mibgroup/spin_lock.h"
#include "mibgroup/write_column.h"
#include "mibgroup/snmpv3/snmpv3_in_context.h"
#include "mibgroup/snmpv3/usmUser_internal.h"

namespace varlune::agent::usm_user_table {

// Tells whether the request was sent by the very user the row describes, which the own-key columns
// require. The name in the PDU carries a length, so the lengths are compared first and then the
// bytes; a name that is merely a prefix, such as "bob" against "bobby", does not match.
bool requester_owns(const varlune_pdu *pdu, const usm_user *row) noexcept {
    if (pdu == nullptr || row == nullptr || row->name == nullptr)
        return false;
    // A security name proves who is asking only when the message was authenticated, so a request
    // by another security model or at noAuthNoPriv owns no row, whatever name it gives.
    if (pdu->securityModel != SNMP_SEC_MODEL_USM || pdu->securityLevel < SNMP_SEC_LEVEL_AUTHNOPRIV)
        return false;
    const size_t len = std::strlen(row->name);
    return pdu->securityName != nullptr && pdu->securityNameLen == len &&
           std::memcmp(pdu->securityName, row->name, len) == 0;
}

} // namespace varlune::agent::usm_user_table

namespace {

using varlune::agent::integer_of;
using varlune::agent::read_spin_lock;
using varlune::agent::set_journal;
using varlune::agent::write_column;
using varlune::agent::usm_user_table::requester_owns;

// One journal is shared by the write methods of the table's columns, so the changes of several
// columns in one SET are taken back together. The spin lock does not use it.
set_journal journal;
int32_t usm_spin_lock = 0;

constexpr oid kUsmUser[] = {1, 3, 6, 1, 6, 3, 15, 1, 2};
constexpr size_t kUsmUserLen = sizeof kUsmUser / sizeof kUsmUser[0];
// The entry OID has 11 sub-identifiers. In a full instance name the column number is therefore
// name[11] and the index starts at name[12], which is kColumnLen.
constexpr oid kUsmUserEntry[] = {1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1};
constexpr size_t kEntryLen = sizeof kUsmUserEntry / sizeof kUsmUserEntry[0];
constexpr size_t kColumnLen = kEntryLen + 1;
constexpr size_t kMaxName = 32;
constexpr size_t kMaxProtocolLen = 66;

// These are the standard RowStatus and StorageType numbers as they travel in requests, so they
// cannot be renumbered.
constexpr int kActive = 1, kNotInService = 2, kNotReady = 3, kCreateAndGo = 4, kCreateAndWait = 5,
              kDestroy = 6;
constexpr int kVolatile = 2, kNonVolatile = 3, kReadOnly = 5;

// Apart from SPINLOCK, which is a scalar beside the table, these are column numbers. They serve as
// magic numbers in var_usmUser, as the last sub-identifier in usm_user_vars and, in
// write_key_change, to tell an own-key column from the plain one.
enum column : u_char {
    SPINLOCK = 1,
    SECURITY_NAME = 3,
    CLONE_FROM = 4,
    AUTH_PROTOCOL = 5,
    AUTH_KEY_CHANGE = 6,
    OWN_AUTH_KEY_CHANGE = 7,
    PRIV_PROTOCOL = 8,
    PRIV_KEY_CHANGE = 9,
    OWN_PRIV_KEY_CHANGE = 10,
    PUBLIC = 11,
    STORAGE_TYPE = 12,
    STATUS = 13,
};

// Key material is cleared through a volatile pointer, so the stores stay.
void wipe(void *p, size_t n) {
    volatile u_char *b = static_cast<volatile u_char *>(p);
    for (size_t i = 0; i < n; ++i)
        b[i] = 0;
}

// The first OID may be null, as a user's protocol field can be, and then equals nothing, not even
// an empty OID.
bool same_oid(const oid *a, size_t a_len, const oid *b, size_t b_len) {
    return a != nullptr && snmp_oid_compare(a, a_len, b, b_len) == 0;
}
bool is(const oid *p, size_t len, const oid (&protocol)[VARLUNE_USM_PROTO_OID_LEN]) {
    return same_oid(p, len, protocol, VARLUNE_USM_PROTO_OID_LEN);
}

// ---- index ------------------------------------------------------------------

struct user_key {
    u_char engine[kMaxName];
    size_t engine_len = 0;
    // One byte more than the longest name leaves room for the closing zero, since
    // write_usmUserStatus duplicates this as a C string.
    char name[kMaxName + 1];
    size_t name_len = 0;
};

// Engine ID length L, L bytes, name length N, N bytes, and nothing more;
// 0 on success, 1 when the index does not decode. A name holding a zero
// byte cannot be a stored name. Lengths beyond 32 decode but are reported.
int parse_oid(const oid *index, size_t len, user_key *key, bool *too_long) {
    *too_long = false;
    if (index == nullptr || len == 0) {
        VARLUNE_DEBUGMSGTL("usmUser", "parse_oid: null oid or zero length oid passed in\n");
        return 1;
    }
    // For a five-byte engine ID and the user "bob" the index is 5, the five bytes, 3, 98, 111, 98.
    // The name length is then index[6], and the whole is 5 + 3 + 2 = 10 sub-identifiers long.
    const oid engine_len = index[0];
    // This has to come before the name length is read, as it guarantees that index[engine_len + 1]
    // lies inside the index.
    if (len < size_t(engine_len) + 2) {
        VARLUNE_DEBUGMSGTL("usmUser", "parse_oid: invalid oid length: less than the engineIDLen\n");
        return 1;
    }
    const oid name_len = index[engine_len + 1];
    // An exact match is needed: trailing sub-identifiers would otherwise let several different
    // names lead to the same user.
    if (len != size_t(engine_len) + size_t(name_len) + 2) {
        VARLUNE_DEBUGMSGTL("usmUser", "parse_oid: invalid oid length: length is not exact\n");
        return 1;
    }
    *too_long = engine_len > kMaxName || name_len > kMaxName;
    // Sub-identifiers past the 32nd are still checked to be bytes but not stored, so an overlong
    // index is told apart from a malformed one without overrunning the key.
    for (oid i = 0; i < engine_len; ++i) {
        if (index[1 + i] > 255)
            return 1;
        if (i < kMaxName)
            key->engine[i] = static_cast<u_char>(index[1 + i]);
    }
    for (oid i = 0; i < name_len; ++i) {
        const oid c = index[engine_len + 2 + i];
        if (c == 0 || c > 255)
            return 1;
        if (i < kMaxName)
            key->name[i] = static_cast<char>(c);
    }
    // An overlong index still returns 0 but leaves an empty key, so a caller has to look at
    // too_long before it uses the key.
    key->engine_len = *too_long ? 0 : engine_len;
    key->name_len = *too_long ? 0 : name_len;
    key->name[key->name_len] = '\0';
    return 0;
}

// Users without an engine ID or with an empty name are no rows: find_user does not match them and
// var_usmUser passes over them.
bool named_row(const usm_user *u) {
    return u->engineID != nullptr && u->name != nullptr && u->name[0] != '\0';
}

// Engine ID and name must both match in length and content, because the same name may exist under
// several engines.
usm_user *find_user(const user_key &key) {
    for (usm_user *u = usm_get_userList(); u != nullptr; u = u->next)
        if (named_row(u) && u->engineIDLen == key.engine_len &&
            std::memcmp(u->engineID, key.engine, key.engine_len) == 0 &&
            std::strlen(u->name) == key.name_len &&
            std::memcmp(u->name, key.name, key.name_len) == 0)
            return u;
    return nullptr;
}

// The user a column instance names (the name a SET writes to, or the value
// of cloneFrom): its index is everything after the column OID.
usm_user *user_at(const oid *name, size_t len) {
    // The length test comes first so that the comparison never reads past a short name. The
    // comparison covers the entry OID but not the column number, so a cloneFrom value may name its
    // source row through any column.
    if (len <= kColumnLen || std::memcmp(name, kUsmUserEntry, sizeof kUsmUserEntry) != 0)
        return nullptr;
    user_key key;
    bool too_long = false;
    if (parse_oid(name + kColumnLen, len - kColumnLen, &key, &too_long) != 0 || too_long)
        return nullptr;
    return find_user(key);
}

// The instance OID of a user under a column; false when it does not fit.
bool instance_of(const usm_user *u, const oid *column, size_t column_len, oid *out,
                 size_t *out_len) {
    const size_t name_len = std::strlen(u->name);
    // The total is worked out before anything is written, so out is never overrun. With a column
    // OID of 12, a five-byte engine ID and the name "bob" it is 12 + 2 + 5 + 3 = 22.
    const size_t total = column_len + 2 + u->engineIDLen + name_len;
    if (total > VARLUNE_MAX_OID_LEN)
        return false;
    size_t n = 0;
    for (size_t i = 0; i < column_len; ++i)
        out[n++] = column[i];
    out[n++] = static_cast<oid>(u->engineIDLen);
    for (size_t i = 0; i < u->engineIDLen; ++i)
        out[n++] = u->engineID[i];
    out[n++] = static_cast<oid>(name_len);
    // The cast through u_char keeps a character above 127 from being sign-extended into a huge
    // sub-identifier where char is signed. It yields the same 1 to 255 that parse_oid accepts.
    for (size_t i = 0; i < name_len; ++i)
        out[n++] = static_cast<u_char>(u->name[i]);
    *out_len = n;
    return true;
}

// ---- saving a user for undo ---------------------------------------------------

// Copies of every field a SET may change, put back whole when it fails.
// Keys are wiped when the copy goes.
struct user_fields {
    std::vector<oid> clone_from, auth_protocol, priv_protocol;
    std::vector<u_char> auth_key, priv_key, public_string;
    bool cloned = false;
    int32_t status = 0, storage = 0;

    // Recording an undo step copies this object, keys included. Each copy owns its vectors and
    // wipes them in its own destructor, so no duplicate of a key is left behind in freed memory.
    user_fields() = default;
    user_fields(const user_fields &) = default;
    user_fields &operator=(const user_fields &) = default;
    ~user_fields() {
        if (!auth_key.empty())
            wipe(auth_key.data(), auth_key.size());
        if (!priv_key.empty())
            wipe(priv_key.data(), priv_key.size());
    }
};

// A null field becomes an empty vector, which put_back turns into null again.
template <typename T> std::vector<T> copy_of(const T *p, size_t n) {
    return p != nullptr ? std::vector<T>(p, p + n) : std::vector<T>();
}

// Frees what the field holds now and gives it a fresh copy of the saved value, so the journal's
// copy and the user never share memory. With secret set, the present value is wiped before it is
// freed, since a key written by the failed SET is key material too.
template <typename T>
void put_back(T *&field, size_t &len, const std::vector<T> &saved, bool secret) {
    if (field != nullptr && secret)
        wipe(field, len * sizeof(T));
    varlune_free(field);
    field = nullptr;
    len = 0;
    if (saved.empty())
        return;
    // If memory runs out here the field stays null with length 0, so pointer and length still
    // agree.
    field = static_cast<T *>(varlune_memdup(saved.data(), saved.size() * sizeof(T)));
    len = field != nullptr ? saved.size() : 0;
}

// Journals the user's current fields; false when memory ran out.
bool save_user(usm_user *u) {
    // Copying the vectors and building the undo step can throw. The exception is caught here, and
    // callers see false and answer resourceUnavailable.
    try {
        user_fields f;
        f.cloned = u->cloneFrom != nullptr;
        f.clone_from = copy_of(u->cloneFrom, u->cloneFromLen);
        f.auth_protocol = copy_of(u->authProtocol, u->authProtocolLen);
        f.priv_protocol = copy_of(u->privProtocol, u->privProtocolLen);
        f.auth_key = copy_of(u->authKey, u->authKeyLen);
        f.priv_key = copy_of(u->privKey, u->privKeyLen);
        f.public_string = copy_of(u->userPublicString, u->userPublicStringLen);
        f.status = u->userStatus;
        f.storage = u->userStorageType;
        // The saved fields are captured by value, so the undo step holds them after f is gone.
        // Callers save first and change the user afterwards; the other way round, the undo would
        // bring back the new value.
        return journal.record([u, f] {
            put_back(u->cloneFrom, u->cloneFromLen, f.clone_from, false);
            put_back(u->authProtocol, u->authProtocolLen, f.auth_protocol, false);
            put_back(u->privProtocol, u->privProtocolLen, f.priv_protocol, false);
            put_back(u->authKey, u->authKeyLen, f.auth_key, true);
            put_back(u->privKey, u->privKeyLen, f.priv_key, true);
            put_back(u->userPublicString, u->userPublicStringLen, f.public_string, false);
            u->userStatus = f.status;
            u->userStorageType = f.storage;
        });
    } catch (...) {
        return false;
    }
}

// The copy is made before the old value is freed, so a failure leaves the field as it was. A null
// copy counts as failure only when there was something to copy.
bool set_oid_field(oid *&field, size_t &len, const oid *value, size_t n) {
    oid *copy = static_cast<oid *>(varlune_memdup(value, n * sizeof(oid)));
    if (copy == nullptr && n != 0)
        return false;
    varlune_free(field);
    field = copy;
    len = n;
    return true;
}

// A row made by write_usmUserStatus carries the requested create value as its status until the
// ACTION phase replaces it. In RESERVE2 this therefore tells a row made by the SET in progress
// from one that existed before.
bool being_created(const usm_user *u) {
    return u->userStatus == kCreateAndGo || u->userStatus == kCreateAndWait;
}

// ---- write methods ------------------------------------------------------------

// The columns whose value is an INTEGER.
int check_integer_value(u_char type, size_t len, const char *column) {
    if (type != ASN_INTEGER) {
        VARLUNE_DEBUGMSGTL("usmUser", "write to %s not ASN_INTEGER\n", column);
        return SNMP_ERR_WRONGTYPE;
    }
    // The fixed-size copy in write_usmUserSpinLock depends on this check.
    if (len != sizeof(int32_t)) {
        VARLUNE_DEBUGMSGTL("usmUser", "write to %s: bad length\n", column);
        return SNMP_ERR_WRONGLENGTH;
    }
    return SNMP_ERR_NOERROR;
}

// A plain column of the user the SET names: check() answers RESERVE1,
// apply(user) changes it in RESERVE2.
template <typename Check, typename Apply>
int write_user_column(int action, const oid *name, size_t name_len, Check check, Apply apply) {
    // The lookup is handed over as a function, not as a result, so that it can run after RESERVE1,
    // when the status column of the same SET may have just made the row.
    return write_column(
        journal, action, check, [&] { return user_at(name, name_len); }, apply);
}

int write_usmUserSpinLock(int action, u_char *var_val, u_char type, size_t len, u_char *, oid *,
                          size_t) {
    // A value that is not there has no length.
    if (const int err = check_integer_value(type, var_val != nullptr ? len : 0, "usmUserSpinLock");
        err != SNMP_ERR_NOERROR)
        return err;
    int32_t value = 0;
    std::memcpy(&value, var_val, sizeof value);
    // Freeing and undoing must not fail on the value, so these phases leave before it is compared
    // with the lock.
    if (action == MODE_SET_FREE || action == MODE_SET_UNDO)
        return SNMP_ERR_NOERROR;
    // The written value must equal the present one, which shows that nobody else has committed a
    // write since the manager read it. If two managers both read 7, the first SET moves the lock
    // to 8 and the second, still sending 7, gets inconsistentValue.
    if (value != usm_spin_lock)
        return SNMP_ERR_INCONSISTENTVALUE;
    // The lock moves on only at COMMIT, so a SET that fails earlier leaves it alone. After
    // 2147483647 it starts again at 0, since adding 1 would overflow the signed integer.
    if (action == MODE_SET_COMMIT)
        usm_spin_lock = usm_spin_lock == 2147483647 ? 0 : usm_spin_lock + 1;
    return SNMP_ERR_NOERROR;
}

// Carries a row through the phases of a SET: RESERVE1 checks the request and makes a missing row,
// ACTION settles its final status, and COMMIT removes a row that is to be destroyed. Between the
// first two, the other columns can fill in the new row during RESERVE2.
int write_usmUserStatus(int action, u_char *var_val, u_char type, size_t len, u_char *, oid *name,
                        size_t name_len) {
    if (journal.enter(action))
        return SNMP_ERR_NOERROR;
    const int32_t value = integer_of(var_val, len);
    usm_user *u = user_at(name, name_len);
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (const int err = check_integer_value(type, len, "usmUserStatus");
            err != SNMP_ERR_NOERROR)
            return err;
        // notReady is a state that the agent reports and a manager may not ask for, so of 1 to 6
        // the value 3 is refused.
        if (value < kActive || value > kDestroy || value == kNotReady)
            return SNMP_ERR_WRONGVALUE;
        user_key key;
        bool too_long = false;
        if (name_len <= kColumnLen ||
            parse_oid(name + kColumnLen, name_len - kColumnLen, &key, &too_long) != 0) {
            VARLUNE_DEBUGMSGTL("usmUser", "can't parse the OID for engineID or name\n");
            return SNMP_ERR_INCONSISTENTNAME;
        }
        // A new row needs an engine ID of 5 to 32 bytes and a name of 1 to 32. An index that
        // decodes but breaks these limits gets noCreation, while one that does not decode gets
        // inconsistentName above.
        if (too_long || key.engine_len < 5 || key.name_len == 0)
            return SNMP_ERR_NOCREATION;
        if (u != nullptr) {
            // The two create values demand that the row be absent, just as active and notInService
            // below demand that it exist.
            if (value == kCreateAndGo || value == kCreateAndWait)
                return SNMP_ERR_INCONSISTENTVALUE;
            if (value == kDestroy && u->userStorageType == kReadOnly)
                return SNMP_ERR_WRONGVALUE;
            return SNMP_ERR_NOERROR;
        }
        if (value == kActive || value == kNotInService)
            return SNMP_ERR_INCONSISTENTVALUE;
        // Destroying a row that does not exist succeeds and makes nothing, and the ACTION phase
        // gives the same answer.
        if (value == kDestroy)
            return SNMP_ERR_NOERROR;
        // The row has to be in the user list already in RESERVE1, because the other columns of the
        // same SET look it up there in RESERVE2.
        usm_user *made = usm_create_user();
        if (made != nullptr) {
            made->engineID = static_cast<u_char *>(varlune_memdup(key.engine, key.engine_len));
            made->engineIDLen = key.engine_len;
            // The security name of a new user is its user name. Both are separate copies, owned by
            // the user.
            made->name = varlune_strdup(key.name);
            made->secName = varlune_strdup(key.name);
        }
        // The engine ID and both names are required, so a half-built user is freed before it ever
        // enters the list.
        if (made == nullptr || made->engineID == nullptr || made->name == nullptr ||
            made->secName == nullptr) {
            usm_free_user(made);
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        }
        // The create value itself is stored for now; being_created reads it, and ACTION replaces
        // it.
        made->userStatus = value;
        usm_add_user(made);
        // The recorded step takes the user out of the list and frees it should the SET fail later.
        // When the journal cannot take the row, the same is done at once, as nothing would remove
        // it afterwards.
        if (!journal.mark_created(made) || !journal.record([made] {
                usm_remove_user(made);
                usm_free_user(made);
            })) {
            usm_remove_user(made);
            usm_free_user(made);
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        }
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_ACTION: {
        // A missing row is fine for destroy alone; for the other values the row should have
        // existed or been made in RESERVE1.
        if (u == nullptr)
            return value == kDestroy ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTNAME;
        const bool cloned = u->cloneFrom != nullptr;
        int32_t next = u->userStatus;
        switch (value) {
        case kCreateAndGo:
        case kActive:
            // A user may become active only after it has been cloned, since cloning gives it its
            // protocols and keys. A createAndGo without cloneFrom in the same SET therefore fails
            // here, and the journal takes the new row away again.
            if (!cloned)
                return SNMP_ERR_INCONSISTENTVALUE;
            next = kActive;
            break;
        case kCreateAndWait:
            // With cloneFrom in the same SET, the clone was made in RESERVE2 and the row rests at
            // notInService. Without it the row is notReady until a later write to cloneFrom.
            next = cloned ? kNotInService : kNotReady;
            break;
        case kNotInService:
            // A row that is notReady cannot be moved to notInService by hand;
            // write_usmUserCloneFrom does that when it supplies what is missing.
            if (u->userStatus != kActive && u->userStatus != kNotInService)
                return SNMP_ERR_INCONSISTENTVALUE;
            next = kNotInService;
            break;
        // Destroy ends up here and waits for COMMIT.
        default:
            return SNMP_ERR_NOERROR;
        }
        // A status that stays the same needs no undo step, so repeating active on an active row
        // allocates nothing.
        if (next != u->userStatus) {
            if (!save_user(u))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            u->userStatus = next;
        }
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_COMMIT:
        // Removal waits for the last phase because a freed user cannot be brought back by the
        // journal.
        if (value == kDestroy && u != nullptr) {
            usm_remove_user(u);
            usm_free_user(u);
        }
        return SNMP_ERR_NOERROR;
    default:
        return SNMP_ERR_NOERROR;
    }
}

// The columns whose value is an OID: cloneFrom and the two protocols.
int check_oid_value(u_char type, size_t len, const char *column) {
    if (type != ASN_OBJECT_ID) {
        VARLUNE_DEBUGMSGTL("usmUser", "write to %s not ASN_OBJECT_ID\n", column);
        return SNMP_ERR_WRONGTYPE;
    }
    // The value arrives as an array of oid, so its length is in bytes. It must be a whole number
    // of sub-identifiers, or the division in write_oid_column would cut off the rest.
    if (len > kMaxProtocolLen * sizeof(oid) || len % sizeof(oid) != 0) {
        VARLUNE_DEBUGMSGTL("usmUser", "write to %s: bad length\n", column);
        return SNMP_ERR_WRONGLENGTH;
    }
    return SNMP_ERR_NOERROR;
}

// An OID column: change(user, value, length) makes the checked value the
// user's.
template <typename Change>
int write_oid_column(int action, const u_char *var_val, u_char type, size_t len, const oid *name,
                     size_t name_len, const char *column, Change change) {
    return write_user_column(
        action, name, name_len, [&] { return check_oid_value(type, len, column); },
        [&](usm_user &u) {
            return change(&u, reinterpret_cast<const oid *>(var_val), len / sizeof(oid));
        });
}

// Journals the user, then gives the OID field its new value.
int store_oid(usm_user *u, oid *&field, size_t &field_len, const oid *value, size_t n) {
    // The user is saved before the field is replaced. If the replacement then runs out of memory,
    // the old value is still in place.
    if (!save_user(u) || !set_oid_field(field, field_len, value, n))
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    return SNMP_ERR_NOERROR;
}

int write_usmUserCloneFrom(int action, u_char *var_val, u_char type, size_t len, u_char *,
                           oid *name, size_t name_len) {
    return write_oid_column(
        action, var_val, type, len, name, name_len, "usmUserCloneFrom",
        [](usm_user *u, const oid *value, size_t value_len) {
            if (u->cloneFrom != nullptr)
                return SNMP_ERR_NOERROR; // cloned once: later writes change nothing
            // The value names a row of this table: a column instance of its entry.
            usm_user *from = user_at(value, value_len);
            // The source must be another row and must be active. A row being made by the same SET
            // is not active yet and so cannot serve as a source either.
            if (from == nullptr || from == u || from->userStatus != kActive)
                return SNMP_ERR_INCONSISTENTNAME;
            // A cloneFrom that is not null marks the user as cloned, which the status and
            // key-change columns test. The save inside store_oid covers the protocols and keys as
            // well, so it has to come before usm_cloneFrom_user overwrites them.
            if (const int err = store_oid(u, u->cloneFrom, u->cloneFromLen, value, value_len);
                err != SNMP_ERR_NOERROR)
                return err;
            usm_cloneFrom_user(from, u);
            // Completes a row left notReady by an earlier createAndWait. A row made in this SET
            // still has its create value and gets its status in ACTION.
            if (u->userStatus == kNotReady)
                u->userStatus = kNotInService;
            return SNMP_ERR_NOERROR;
        });
}

int write_usmUserAuthProtocol(int action, u_char *var_val, u_char type, size_t len, u_char *,
                              oid *name, size_t name_len) {
    return write_oid_column(
        action, var_val, type, len, name, name_len, "usmUserAuthProtocol",
        [](usm_user *u, const oid *value, size_t n) {
            // On an existing row the protocol can be switched off but not changed to another:
            // writing the present value succeeds without effect, and a different one is
            // inconsistent.
            if (!being_created(u)) {
                if (is(value, n, usmNoAuthProtocol)) {
                    // Privacy needs authentication, so authentication can be dropped only once
                    // privacy is off. A SET that drops both must have the privacy protocol handled
                    // first.
                    if (!is(u->privProtocol, u->privProtocolLen, usmNoPrivProtocol))
                        return SNMP_ERR_INCONSISTENTVALUE;
                } else {
                    return same_oid(u->authProtocol, u->authProtocolLen, value, n)
                               ? SNMP_ERR_NOERROR
                               : SNMP_ERR_INCONSISTENTVALUE;
                }
            } else {
                // During creation a protocol other than these three is a wrong value.
                if (!is(value, n, usmNoAuthProtocol) && !is(value, n, usmHMACMD5AuthProtocol) &&
                    !is(value, n, usmHMACSHA1AuthProtocol))
                    return SNMP_ERR_WRONGVALUE;
                if (u->cloneFrom == nullptr)
                    return SNMP_ERR_NOERROR;
            }
            return store_oid(u, u->authProtocol, u->authProtocolLen, value, n);
        });
}

int write_usmUserPrivProtocol(int action, u_char *var_val, u_char type, size_t len, u_char *,
                              oid *name, size_t name_len) {
    return write_oid_column(
        action, var_val, type, len, name, name_len, "usmUserPrivProtocol",
        [](usm_user *u, const oid *value, size_t n) {
            // As with authentication, an existing row may drop privacy or repeat its present
            // protocol, nothing else.
            if (!being_created(u)) {
                if (!is(value, n, usmNoPrivProtocol))
                    return same_oid(u->privProtocol, u->privProtocolLen, value, n)
                               ? SNMP_ERR_NOERROR
                               : SNMP_ERR_INCONSISTENTVALUE;
            } else if (!is(u->authProtocol, u->authProtocolLen, usmNoAuthProtocol)) {
                if (!is(value, n, usmNoPrivProtocol) && !is(value, n, usmDESPrivProtocol) &&
                    !is(value, n, usmAESPrivProtocol))
                    return SNMP_ERR_WRONGVALUE;
            } else if (!is(value, n, usmNoPrivProtocol)) {
                return SNMP_ERR_INCONSISTENTVALUE;
            }
            return store_oid(u, u->privProtocol, u->privProtocolLen, value, n);
        });
}

// Gives 0, which is no column of this table, when the name is too short to hold one.
int column_of(const oid *name, size_t len) {
    return len > kEntryLen ? static_cast<int>(name[kEntryLen]) : 0;
}

// The four key-change columns: the authentication key or, with privacy,
// the privacy key, each with an own-key column that only its owner may
// write.
int write_key_change(int action, const u_char *var_val, u_char type, size_t len, const oid *name,
                     size_t name_len, bool privacy) {
    // The plain and the own-key column share a write method, so the column number in the name
    // decides whether ownership is checked.
    const bool own =
        column_of(name, name_len) == (privacy ? OWN_PRIV_KEY_CHANGE : OWN_AUTH_KEY_CHANGE);
    const char *label =
        privacy ? (own ? "write_usmUserOwnPrivKeyChange" : "write_usmUserPrivKeyChange")
                : (own ? "write_usmUserOwnAuthKeyChange" : "write_usmUserAuthKeyChange");
    if (journal.enter(action))
        return SNMP_ERR_NOERROR;
    if (action == MODE_SET_RESERVE1) {
        if (type != ASN_OCTET_STR) {
            VARLUNE_DEBUGMSGTL("usmUser", "write to %s not ASN_OCTET_STR\n", label);
            return SNMP_ERR_WRONGTYPE;
        }
        // The exact length depends on the user's protocol, so RESERVE1 refuses just an empty value
        // and RESERVE2, where the user is known, does the rest.
        return len == 0 ? SNMP_ERR_WRONGLENGTH : SNMP_ERR_NOERROR;
    }
    usm_user *u = user_at(name, name_len);
    if (action == MODE_SET_RESERVE2) {
        if (u == nullptr)
            return SNMP_ERR_INCONSISTENTNAME;
        if (!privacy) {
            // A key-change value holds a random part and a delta, each as long as the key: 2 x 16
            // = 32 bytes for MD5 and 2 x 20 = 40 for SHA-1. The privacy keys are 16 bytes long,
            // hence 32 below. With no protocol any length passes, as the value is ignored in
            // ACTION.
            if (is(u->authProtocol, u->authProtocolLen, usmHMACMD5AuthProtocol) && len != 32)
                return SNMP_ERR_WRONGLENGTH;
            if (is(u->authProtocol, u->authProtocolLen, usmHMACSHA1AuthProtocol) && len != 40)
                return SNMP_ERR_WRONGLENGTH;
        } else if ((is(u->privProtocol, u->privProtocolLen, usmDESPrivProtocol) ||
                    is(u->privProtocol, u->privProtocolLen, usmAESPrivProtocol)) &&
                   len != 32) {
            return SNMP_ERR_WRONGLENGTH;
        }
        if (own) {
            // The requester is known through the PDU of the current agent session. Without a
            // session or a PDU requester_owns gets null and answers false, so access is denied.
            const varlune_agent_session *asp = agent_current_session();
            if (!requester_owns(asp != nullptr ? asp->pdu : nullptr, u))
                return SNMP_ERR_NOACCESS;
        }
        return SNMP_ERR_NOERROR;
    }
    if (action != MODE_SET_ACTION)
        return SNMP_ERR_NOERROR;
    // The key change runs in ACTION, after a clone made by the same SET in RESERVE2 has supplied
    // the old key that it starts from.
    if (u == nullptr || u->cloneFrom == nullptr)
        return SNMP_ERR_INCONSISTENTNAME;
    const bool none = privacy ? is(u->privProtocol, u->privProtocolLen, usmNoPrivProtocol)
                              : is(u->authProtocol, u->authProtocolLen, usmNoAuthProtocol);
    // A user without the protocol has no key to change; the write succeeds and stores nothing.
    if (none) {
        VARLUNE_DEBUGMSGTL(label,
                           privacy ? "%s: noPrivProtocol keyChange... success!\n"
                                   : "%s: noAuthProtocol keyChange... success!\n",
                           label);
        return SNMP_ERR_NOERROR;
    }
    VARLUNE_DEBUGMSGTL(label,
                       privacy ? "%s: changing priv key for user %s\n"
                               : "%s: changing auth key for user %s\n",
                       label, u->secName != nullptr ? u->secName : "");
    u_char fresh[512];
    size_t fresh_len = sizeof fresh;
    const u_char *old_key = privacy ? u->privKey : u->authKey;
    const size_t old_len = privacy ? u->privKeyLen : u->authKeyLen;
    // The authentication protocol is passed for the privacy key too, because its hash function
    // drives both key changes. The new key is derived from the old one, so a manager that does not
    // know the old key cannot tell what the new one is.
    if (decode_keychange(u->authProtocol, u->authProtocolLen, old_key, old_len, var_val, len, fresh,
                         &fresh_len) != 0) {
        VARLUNE_DEBUGMSGTL(label, "%s: ... failed\n", label);
        wipe(fresh, sizeof fresh);
        return SNMP_ERR_GENERR;
    }
    VARLUNE_DEBUGMSGTL(label, "%s: ... succeeded\n", label);
    // The new key is copied to the heap and the user saved before the old key is touched, so
    // running out of memory changes nothing. The stack buffer is wiped on success and failure
    // alike, as it has held the key in clear.
    u_char *copy = static_cast<u_char *>(varlune_memdup(fresh, fresh_len));
    wipe(fresh, sizeof fresh);
    if (copy == nullptr || !save_user(u)) {
        if (copy != nullptr)
            wipe(copy, fresh_len);
        varlune_free(copy);
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    }
    // References let one piece of code replace either key together with its length. The old key is
    // wiped before its memory goes back to the allocator.
    u_char *&key = privacy ? u->privKey : u->authKey;
    size_t &key_len = privacy ? u->privKeyLen : u->authKeyLen;
    if (key != nullptr)
        wipe(key, key_len);
    varlune_free(key);
    key = copy;
    key_len = fresh_len;
    return SNMP_ERR_NOERROR;
}

int write_usmUserAuthKeyChange(int action, u_char *var_val, u_char type, size_t len, u_char *,
                               oid *name, size_t name_len) {
    return write_key_change(action, var_val, type, len, name, name_len, false);
}

int write_usmUserPrivKeyChange(int action, u_char *var_val, u_char type, size_t len, u_char *,
                               oid *name, size_t name_len) {
    return write_key_change(action, var_val, type, len, name, name_len, true);
}

int write_usmUserPublic(int action, u_char *var_val, u_char type, size_t len, u_char *, oid *name,
                        size_t name_len) {
    return write_user_column(
        action, name, name_len,
        [&] {
            if (type != ASN_OCTET_STR) {
                VARLUNE_DEBUGMSGTL("usmUser", "write to usmUserPublic not ASN_OCTET_STR\n");
                return SNMP_ERR_WRONGTYPE;
            }
            if (len > kMaxName) {
                VARLUNE_DEBUGMSGTL("usmUser", "write to usmUserPublic: bad length\n");
                return SNMP_ERR_WRONGLENGTH;
            }
            return SNMP_ERR_NOERROR;
        },
        [&](usm_user &u) {
            if (!save_user(&u))
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            // The extra byte holds a closing zero that the stored length does not count, and it
            // also makes an empty string a real allocation. Three bytes of text take four here,
            // with length 3.
            u_char *copy = static_cast<u_char *>(varlune_malloc(len + 1));
            if (copy == nullptr)
                return SNMP_ERR_GENERR;
            if (len != 0)
                std::memcpy(copy, var_val, len);
            copy[len] = 0;
            // The old string goes only after the new one is complete, so a failed allocation
            // leaves it in place.
            varlune_free(u.userPublicString);
            u.userPublicString = copy;
            u.userPublicStringLen = len;
            VARLUNE_DEBUGMSGTL("usmUser", "setting public string: %d - ", static_cast<int>(len));
            VARLUNE_DEBUGMSGHEX("usmUser", copy, len);
            VARLUNE_DEBUGMSG("usmUser", "\n");
            return SNMP_ERR_NOERROR;
        });
}

int write_usmUserStorageType(int action, u_char *var_val, u_char type, size_t len, u_char *,
                             oid *name, size_t name_len) {
    const int32_t value = integer_of(var_val, len);
    return write_user_column(
        action, name, name_len,
        [&] {
            if (const int err = check_integer_value(type, len, "usmUserStorageType");
                err != SNMP_ERR_NOERROR)
                return err;
            return value < 1 || value > 5 ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
        },
        [&](usm_user &u) {
            // A row can move between volatile and nonVolatile and between no other types.
            // Everything after this branch refuses the write and just picks the error.
            const auto movable = [](int32_t s) { return s == kVolatile || s == kNonVolatile; };
            if (movable(value) && movable(u.userStorageType)) {
                if (!save_user(&u))
                    return SNMP_ERR_RESOURCEUNAVAILABLE;
                u.userStorageType = value;
                return SNMP_ERR_NOERROR;
            }
            VARLUNE_DEBUGMSGTL("usmUser", "long_ret %ld uptr->st %d uptr->status %d\n",
                               static_cast<long>(value), u.userStorageType, u.userStatus);
            const bool keyed = !is(u.authProtocol, u.authProtocolLen, usmNoAuthProtocol) ||
                               !is(u.privProtocol, u.privProtocolLen, usmNoPrivProtocol);
            if (value == kReadOnly && keyed &&
                (u.userStorageType == kReadOnly ||
                 (u.userStatus != kActive && u.userStatus != kNotInService)))
                return SNMP_ERR_INCONSISTENTVALUE;
            return SNMP_ERR_WRONGVALUE;
        });
}

// ---- value function -------------------------------------------------------------

int32_t long_return;
// Holds the longest OID the agent handles, the largest kind of value returned through it. The next
// read overwrites it, as it does long_return.
u_char string_return[VARLUNE_MAX_OID_LEN * sizeof(oid)];
// Reading cloneFrom gives this fixed value instead of the source row, even for a cloned user.
constexpr oid kZeroDotZero[] = {0, 0};

u_char *var_usmUser(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                    WriteMethod **write_method) {
    *write_method = nullptr;
    *var_len = 0;
    // The spin lock is a scalar with no user behind it, so it is answered before the search
    // through the rows.
    if (vp->magic == SPINLOCK) {
        return read_spin_lock(vp, name, length, exact, var_len, write_method, write_usmUserSpinLock,
                              usm_spin_lock, &long_return);
    }
    // The write method is chosen before the search, so it is set even when the function then
    // returns null. Creating a row depends on that, since its status column is written while no
    // such user exists.
    switch (vp->magic) {
    case CLONE_FROM:
        *write_method = write_usmUserCloneFrom;
        break;
    case AUTH_PROTOCOL:
        *write_method = write_usmUserAuthProtocol;
        break;
    case AUTH_KEY_CHANGE:
    case OWN_AUTH_KEY_CHANGE:
        *write_method = write_usmUserAuthKeyChange;
        break;
    case PRIV_PROTOCOL:
        *write_method = write_usmUserPrivProtocol;
        break;
    case PRIV_KEY_CHANGE:
    case OWN_PRIV_KEY_CHANGE:
        *write_method = write_usmUserPrivKeyChange;
        break;
    case PUBLIC:
        *write_method = write_usmUserPublic;
        break;
    case STORAGE_TYPE:
        *write_method = write_usmUserStorageType;
        break;
    case STATUS:
        *write_method = write_usmUserStatus;
        break;
    default:
        break;
    }
    // The user whose instance is the name asked for, or the first after it.
    usm_user *best = nullptr;
    oid best_oid[VARLUNE_MAX_OID_LEN];
    size_t best_len = 0;
    for (usm_user *u = usm_get_userList(); u != nullptr; u = u->next) {
        if (!named_row(u))
            continue;
        oid o[VARLUNE_MAX_OID_LEN];
        size_t o_len = 0;
        // A user whose instance name would be too long has no OID to answer under and is left out.
        if (!instance_of(u, vp->name, vp->namelen, o, &o_len))
            continue;
        VARLUNE_DEBUGMSGTL("usmUser", "Checking user: %s - ", u->name);
        VARLUNE_DEBUGMSGHEX("usmUser", u->engineID, u->engineIDLen);
        VARLUNE_DEBUGMSG("usmUser", " - %d \n  -> OID: ", exact);
        VARLUNE_DEBUGMSGOID("usmUser", o, o_len);
        VARLUNE_DEBUGMSG("usmUser", "\n");
        // An exact request takes the row with the same OID, a GETNEXT one that comes strictly
        // later. Equal must be skipped there, or a walk would get the same row again and never
        // advance.
        const int c = snmp_oid_compare(o, o_len, name, *length);
        if (exact ? c != 0 : c <= 0)
            continue;
        // The user list need not be in OID order, so a GETNEXT looks at all users and keeps the
        // smallest OID that qualifies. Lengths come before the bytes in the index, so under one
        // engine "zz" is returned before "abc".
        if (best == nullptr || snmp_oid_compare(o, o_len, best_oid, best_len) < 0) {
            best = u;
            std::memcpy(best_oid, o, o_len * sizeof(oid));
            best_len = o_len;
        }
        if (exact)
            break;
    }
    if (best == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSGTL("usmUser", "Found user: %s - ", best->name);
    VARLUNE_DEBUGMSGHEX("usmUser", best->engineID, best->engineIDLen);
    VARLUNE_DEBUGMSG("usmUser", "\n");
    // The name found is written back, since a GETNEXT must report which instance its value belongs
    // to.
    std::memcpy(name, best_oid, best_len * sizeof(oid));
    *length = best_len;
    // Copies the value out of the user, so the answer does not point into memory that a later SET
    // may free. A value longer than the buffer is cut, and one of length 0 is never read, which
    // allows a null pointer with it.
    const auto give = [&](const void *p, size_t n) {
        if (n > sizeof string_return)
            n = sizeof string_return;
        if (n != 0)
            std::memcpy(string_return, p, n);
        *var_len = n;
        return string_return;
    };
    switch (vp->magic) {
    case SECURITY_NAME: {
        const char *s = best->secName != nullptr ? best->secName : "";
        return give(s, std::strlen(s));
    }
    case CLONE_FROM:
        return give(kZeroDotZero, sizeof kZeroDotZero);
    case AUTH_PROTOCOL:
        return give(best->authProtocol, best->authProtocolLen * sizeof(oid));
    case PRIV_PROTOCOL:
        return give(best->privProtocol, best->privProtocolLen * sizeof(oid));
    // The key-change columns can be read but give an empty string, so no key material leaves
    // through a GET.
    case AUTH_KEY_CHANGE:
    case OWN_AUTH_KEY_CHANGE:
    case PRIV_KEY_CHANGE:
    case OWN_PRIV_KEY_CHANGE:
        return give(nullptr, 0);
    case PUBLIC:
        return give(best->userPublicString, best->userPublicStringLen);
    case STORAGE_TYPE:
        long_return = best->userStorageType;
        break;
    case STATUS:
        long_return = best->userStatus;
        break;
    default:
        VARLUNE_DEBUGMSGTL("orvand", "unknown sub-id %d in var_usmUser\n", vp->magic);
        return nullptr;
    }
    *var_len = sizeof long_return;
    return reinterpret_cast<u_char *>(&long_return);
}

constexpr uint16_t RO = 1, RW = 2;
constexpr int kDefaultTimeout = -1;

// The OIDs are relative to kUsmUser: the spin lock is 1, and a column is table 2, entry 1, then
// its number. var_usmUser appends the index to that full column OID, so AUTH_PROTOCOL has 9 + 3 =
// 12 sub-identifiers before it, as kColumnLen says.
VARLUNE_OLD_API_VAR_DECL(3)
usm_user_vars[] = {
    {SPINLOCK, ASN_INTEGER, RW, var_usmUser, 1, {1}},
    {SECURITY_NAME, ASN_OCTET_STR, RO, var_usmUser, 3, {2, 1, SECURITY_NAME}},
    {CLONE_FROM, ASN_OBJECT_ID, RW, var_usmUser, 3, {2, 1, CLONE_FROM}},
    {AUTH_PROTOCOL, ASN_OBJECT_ID, RW, var_usmUser, 3, {2, 1, AUTH_PROTOCOL}},
    {AUTH_KEY_CHANGE, ASN_OCTET_STR, RW, var_usmUser, 3, {2, 1, AUTH_KEY_CHANGE}},
    {OWN_AUTH_KEY_CHANGE, ASN_OCTET_STR, RW, var_usmUser, 3, {2, 1, OWN_AUTH_KEY_CHANGE}},
    {PRIV_PROTOCOL, ASN_OBJECT_ID, RW, var_usmUser, 3, {2, 1, PRIV_PROTOCOL}},
    {PRIV_KEY_CHANGE, ASN_OCTET_STR, RW, var_usmUser, 3, {2, 1, PRIV_KEY_CHANGE}},
    {OWN_PRIV_KEY_CHANGE, ASN_OCTET_STR, RW, var_usmUser, 3, {2, 1, OWN_PRIV_KEY_CHANGE}},
    {PUBLIC, ASN_OCTET_STR, RW, var_usmUser, 3, {2, 1, PUBLIC}},
    {STORAGE_TYPE, ASN_INTEGER, RW, var_usmUser, 3, {2, 1, STORAGE_TYPE}},
    {STATUS, ASN_INTEGER, RW, var_usmUser, 3, {2, 1, STATUS}},
};

// Registers usm_user_vars in the given context. A failure is logged and returned; init_usmUser
// drops the result and register_usmUser_in_context hands it on.
int register_in(const char *context) {
    const int r = register_mib_variables_context(
        "snmpv3/usmUser", reinterpret_cast<varlune_old_api_var *>(usm_user_vars),
        sizeof usm_user_vars[0], sizeof usm_user_vars / sizeof usm_user_vars[0], kUsmUser,
        kUsmUserLen, VARLUNE_DEFAULT_PRIORITY, 0, 0, nullptr, context, kDefaultTimeout);
    if (r != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "snmpv3/usmUser");
    return r;
}

} // namespace

extern "C" {

void init_usmUser(void) noexcept {
    // The lock and the journal are static, so they are reset here before the table is registered
    // and can receive a SET.
    usm_spin_lock = 0;
    journal.forget();
    (void)register_in("");
}

} // extern "C"

// The lock, the journal and the user list are shared with the default context, so a SET through
// either context changes the same rows.
extern "C" int register_usmUser_in_context(const char *context) noexcept {
    return register_in(context);
}
