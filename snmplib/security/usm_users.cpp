// USM users: the sorted process-wide user list and its look-ups, the
// nameless template user that answers engine-ID discovery, and the user made
// from a session's USM parameters. The directives and the persistent lines
// that fill the list are in usm_config.cpp.
//
// Keys and pass phrases never reach the log or the debug output, and every
// buffer that held one is zero-filled before it goes.
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "foundation/c_edge.h"
#include "security/crypto_internal.h"
#include "security/usm_users_internal.h"

namespace varlune::usm {

// Keeps users as records that own their strings, OIDs and keys, linked in one sorted list, with
// the nameless user held beside it. Small replace-and-free helpers maintain each pointer with its
// length, and the list functions build on them. A look-up tries the list first and falls back to
// the nameless user for an empty name. A user made from a session is filled completely, protocols
// before keys, and only then handed to usm_add_user, which owns it from then on. List, nameless
// user and salt counter are process-wide and take no lock here.
static oid *dup_oid(const oid *source, size_t len) {
    if (!source || len == 0)
        return nullptr;
    return static_cast<oid *>(varlune_memdup(source, len * sizeof(oid)));
}

// The old OID is freed before the copy is made, so source must not be the target itself. False
// means that a copy was wanted and failed; an empty source is a success that leaves the field null
// with length 0.
bool set_oid(oid *&target, size_t &target_len, const oid *source, size_t len) {
    varlune_free(target);
    target = dup_oid(source, len);
    target_len = target ? len : 0;
    return target || !source || len == 0;
}

// Relies on len being the true size of the block, as the wipe covers just that much. Null is
// accepted, and the pair is reset so that the key can be freed again.
void free_key(u_char *&key, size_t &len) {
    if (key)
        varlune_secure_zero(key, len);
    varlune_free(key);
    key = nullptr;
    len = 0;
}

// Same contract as set_oid, with the old key wiped: source must not be the old key, and an empty
// source clears it and returns true.
bool set_key(u_char *&key, size_t &key_len, const u_char *source, size_t len) {
    free_key(key, key_len);
    if (!source || len == 0)
        return true;
    key = static_cast<u_char *>(varlune_memdup(source, len));
    if (!key)
        return false;
    key_len = len;
    return true;
}

bool is_protocol(const oid *proto, size_t len, const oid *known) {
    return proto && snmp_oid_compare(proto, len, known, VARLUNE_USM_PROTO_OID_LEN) == 0;
}

// Unlike usm_engine_id_length_ok, this refuses length 0.
bool engine_id_in_bounds(size_t len) {
    return len >= VARLUNE_ENGINEID_MIN_LEN && len <= VARLUNE_ENGINEID_MAX_LEN;
}

// The 0 forbids the decoder to replace the buffer, so the key bytes stay in the secret buffer and
// a string too long for it fails. An empty string fails as well.
bool read_hex_key(const char *hex, varlune_secret_buffer &key, size_t &len) {
    u_char *buf = key.data();
    size_t buf_len = key.size();
    len = 0;
    return *hex && snmp_hex_to_binary(&buf, &buf_len, &len, 0, hex) == 1;
}

} // namespace varlune::usm

namespace {

using namespace varlune::usm;

usm_user *user_list = nullptr;
// Lives outside the list, so walking or clearing the list does not reach it. It is made by
// usm_post_premib_setup and freed by deinit_usm_post_config.
usm_user *nameless_user = nullptr;

// An engine ID of length 0 counts as absent, whether or not a block is
// behind it: both compare and match the same.
bool same_engine_id(const usm_user *user, const u_char *engineID, size_t len) {
    if (user->engineIDLen != len)
        return false;
    if (len == 0)
        return true;
    return user->engineID && engineID && std::memcmp(user->engineID, engineID, len) == 0;
}

// A null name reads as an empty one, so ordering and duplicate checks treat the two alike.
std::string_view name_of(const usm_user *user) {
    return user->name ? std::string_view(user->name) : std::string_view();
}

// The list order: engine-ID length, engine-ID octets, name length, name.
int compare_users(const usm_user *a, const usm_user *b) {
    // Length decides before content, for engine IDs and names alike: a 5-octet engine ID sorts
    // before any 12-octet one, and for the same engine "bob" comes before "alice".
    if (a->engineIDLen != b->engineIDLen)
        return a->engineIDLen < b->engineIDLen ? -1 : 1;
    if (a->engineIDLen) {
        const int by_octets = std::memcmp(a->engineID, b->engineID, a->engineIDLen);
        if (by_octets)
            return by_octets;
    }
    const std::string_view an = name_of(a), bn = name_of(b);
    if (an.size() != bn.size())
        return an.size() < bn.size() ? -1 : 1;
    return an.compare(bn) < 0 ? -1 : an.compare(bn) > 0 ? 1 : 0;
}

void debug_engine_id(const char *token, const u_char *engineID, size_t len) {
    if (engineID && len)
        VARLUNE_DEBUGMSGHEX(token, engineID, len);
    else
        VARLUNE_DEBUGMSG(token, "Empty EngineID");
}

// Unlinks a listed user; false when it is not in the list.
bool unlink_user(usm_user *user) {
    // Walks the list to prove membership first, so a user that was never added is left untouched,
    // links included.
    usm_user *found = user_list;
    while (found && found != user)
        found = found->next;
    if (!found)
        return false;
    // Without a predecessor the user is the head, and the list must start at its successor.
    if (user->prev)
        user->prev->next = user->next;
    else
        user_list = user->next;
    if (user->next)
        user->next->prev = user->prev;
    user->next = user->prev = nullptr;
    return true;
}

// ---- users from sessions ----

// The session's localised key, or its master key localised to the security
// engine ID, or the default localised key (hex). False on a failed copy or
// a default key that is not hex.
bool session_key(usm_user *user, const varlune_session *session, const u_char *local,
                 size_t local_len, const u_char *master, size_t master_len, int default_id,
                 u_char *&key, size_t &key_len) {
    // True means "no failure", not "there is a key". An existing key is kept, so a session cannot
    // change the key of a user already configured.
    if (key)
        return true;
    if (local && local_len)
        return set_key(key, key_len, local, local_len);
    if (master_len) {
        varlune_secret_buffer kul(USM_SESSION_LOCAL_KEY_LEN);
        size_t kul_len = kul.size();
        // The user's authentication protocol does the hashing for the privacy key too, so it must
        // be set before either key is derived.
        if (generate_kul(user->authProtocol, user->authProtocolLen, session->securityEngineID,
                         session->securityEngineIDLen, master, master_len, kul.data(),
                         &kul_len) != SNMPERR_SUCCESS)
            return true; // no key can be had: the user stays without one
        return set_key(key, key_len, kul.data(), kul_len);
    }
    const char *hex = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, default_id);
    if (!hex)
        return true;
    // The decoded key lives in a secret buffer only until set_key has made the user's own copy.
    varlune_secret_buffer decoded(USM_DEFAULT_LOCAL_KEY_LEN);
    size_t len = 0;
    if (!read_hex_key(hex, decoded, len))
        return false;
    return set_key(key, key_len, decoded.data(), len);
}

} // namespace

// ---- library-internal ----

usm_user *usm_find_user(const u_char *engineID, size_t engineIDLen, const char *name) {
    // A null name searches for the empty one. Listed users without a name are passed over, so they
    // are not found this way.
    if (!name)
        name = "";
    for (usm_user *user = user_list; user; user = user->next) {
        if (!user->name || std::strcmp(user->name, name) != 0)
            continue;
        VARLUNE_DEBUGMSGTL("usm", "match on user %s\n", user->name);
        if (same_engine_id(user, engineID, engineIDLen))
            return user;
        VARLUNE_DEBUGMSGTL("usm", "no match on engineID (");
        debug_engine_id("usm", engineID, engineIDLen);
        VARLUNE_DEBUGMSG("usm", ")\n");
    }
    return nullptr;
}

extern "C" {

usm_user *usm_get_userList(void) noexcept {
    return user_list;
}

usm_user *usm_get_user(const u_char *engineID, size_t engineIDLen, const char *name) noexcept {
    VARLUNE_DEBUGMSGTL("usm", "getting user %s\n", name ? name : "");
    usm_user *user = usm_find_user(engineID, engineIDLen, name);
    // Only an empty name falls back to the nameless user, whatever the engine ID was. A named user
    // that is unknown gives null, as does an empty name before setup has run.
    if (!user && (!name || !*name))
        return nameless_user;
    return user;
}

// Takes ownership of user and inserts it in list order. Pointers to a user with the same engine ID
// and name become invalid, as that one is freed. Null adds nothing and returns the head.
usm_user *usm_add_user(usm_user *user) noexcept {
    if (!user)
        return user_list;
    usm_user *prev = nullptr;
    usm_user *at = user_list;
    while (at) {
        if (same_engine_id(at, user->engineID, user->engineIDLen) && name_of(at) == name_of(user)) {
            // The new user takes the place of the one it replaces.
            usm_user *replaced = at;
            // Step on before the old user is unlinked and freed. prev stays valid, since it lies
            // before the freed one, and the new user fits between the two.
            at = at->next;
            unlink_user(replaced);
            usm_free_user(replaced);
            break;
        }
        // The first listed user that sorts after the new one marks the place: "dave" goes between
        // "bob" and "carol" of the same engine, because lengths 3, 4 and 5 decide.
        if (compare_users(user, at) < 0)
            break;
        prev = at;
        at = at->next;
    }
    user->prev = prev;
    user->next = at;
    if (prev)
        prev->next = user;
    else
        user_list = user;
    if (at)
        at->prev = user;
    return user_list;
}

// Only unlinks; the caller owns the user afterwards and has to free it. Null is returned for a
// user not in the list, and also when the removed user was the last one.
usm_user *usm_remove_user(usm_user *user) noexcept {
    if (!user || !unlink_user(user))
        return nullptr;
    return user_list;
}

// Always returns null, so a caller can clear its pointer in the same statement.
usm_user *usm_free_user(usm_user *user) noexcept {
    if (!user)
        return nullptr;
    free_key(user->authKey, user->authKeyLen);
    free_key(user->privKey, user->privKeyLen);
    varlune_free(user->engineID);
    varlune_free(user->name);
    varlune_free(user->secName);
    varlune_free(user->cloneFrom);
    varlune_free(user->authProtocol);
    varlune_free(user->privProtocol);
    varlune_free(user->userPublicString);
    // A user that is still linked is taken out by joining its neighbours, so freeing it without
    // usm_remove_user keeps the list whole.
    if (user->prev)
        user->prev->next = user->next;
    if (user->next)
        user->next->prev = user->prev;
    // A listed head must not leave the list pointing at freed memory.
    if (user_list == user)
        user_list = user->next;
    // Keeps setup and deinit from freeing the same block again through this pointer.
    if (nameless_user == user)
        nameless_user = nullptr;
    varlune_secure_zero(user, sizeof *user);
    varlune_free(user);
    return nullptr;
}

usm_user *usm_create_user(void) noexcept {
    auto *user = static_cast<usm_user *>(varlune_calloc(1, sizeof(usm_user)));
    if (!user)
        return nullptr;
    // The guard frees the half-made user on the early return below; release hands it over only
    // when both protocols are set.
    user_ptr guard(user);
    if (!set_oid(user->authProtocol, user->authProtocolLen, usmNoAuthProtocol,
                 VARLUNE_USM_PROTO_OID_LEN) ||
        !set_oid(user->privProtocol, user->privProtocolLen, usmNoPrivProtocol,
                 VARLUNE_USM_PROTO_OID_LEN))
        return nullptr;
    user->userStatus = USM_ROW_STATUS_ACTIVE;
    user->userStorageType = USM_STORAGE_NONVOLATILE;
    return guard.release();
}

usm_user *usm_create_initial_user(const char *name, const oid *authProtocol, size_t authProtocolLen,
                                  const oid *privProtocol, size_t privProtocolLen) noexcept {
    user_ptr user(usm_create_user());
    if (!user)
        return nullptr;
    if (!name)
        name = "";
    user->name = varlune_strdup(name);
    user->secName = varlune_strdup(name);
    // The local engine's ID, with its length stored directly in the user. usm_post_premib_setup
    // removes it again for the nameless user.
    user->engineID = snmpv3_generate_engineID(&user->engineIDLen);
    static constexpr oid zero_dot_zero[] = {0, 0};
    if (!user->name || !user->secName || !user->engineID ||
        !set_oid(user->cloneFrom, user->cloneFromLen, zero_dot_zero, 2) ||
        !set_oid(user->privProtocol, user->privProtocolLen, privProtocol, privProtocolLen) ||
        !set_oid(user->authProtocol, user->authProtocolLen, authProtocol, authProtocolLen))
        return nullptr;
    user->userStatus = USM_ROW_STATUS_ACTIVE;
    user->userStorageType = USM_STORAGE_READONLY;
    return user.release();
}

// Copies protocols and keys only; name, engine ID, status and storage type of the target stay. The
// two must be different users, since each old value is freed before its replacement is copied.
usm_user *usm_cloneFrom_user(const usm_user *from, usm_user *to) noexcept {
    if (!from || !to)
        return to;
    // A failed copy leaves the field absent; the rest still goes over.
    set_oid(to->authProtocol, to->authProtocolLen, from->authProtocol, from->authProtocolLen);
    set_key(to->authKey, to->authKeyLen, from->authKey, from->authKeyLen);
    set_oid(to->privProtocol, to->privProtocolLen, from->privProtocol, from->privProtocolLen);
    set_key(to->privKey, to->privKeyLen, from->privKey, from->privKeyLen);
    return to;
}

void clear_user_list(void) noexcept {
    while (usm_user *user = user_list) {
        // The head is detached before it is freed, so usm_free_user finds no neighbours to relink
        // and the list is consistent at each step.
        user_list = user->next;
        user->next = user->prev = nullptr;
        if (user_list)
            user_list->prev = nullptr;
        usm_free_user(user);
    }
}
int usm_create_user_from_session(varlune_session *session) noexcept {
    // Nothing to do counts as success. While the engine ID is still unknown the flag below is not
    // set, so a later call, once it is known, can still create the user.
    if (!session || (session->flags & SNMP_FLAGS_USER_CREATED) ||
        session->securityModel != SNMP_SEC_MODEL_USM || session->version != SNMP_VERSION_3 ||
        !session->securityName || session->securityNameLen == 0 || !session->securityEngineID ||
        session->securityEngineIDLen == 0)
        return SNMPERR_SUCCESS;

    // Set before the work starts, so there is one attempt per session: a later call returns
    // success at once, whatever this one gave.
    session->flags |= SNMP_FLAGS_USER_CREATED;
    // std::string may throw, and an exception must not leave this noexcept function.
    return vl_guarded(SNMPERR_GENERR, [session] {
        // The session's name is counted octets, while the search and the copies need terminated
        // text.
        const std::string sec_name(session->securityName, session->securityNameLen);
        usm_user *user = usm_find_user(session->securityEngineID, session->securityEngineIDLen,
                                       sec_name.c_str());
        // Owns a new user until it is listed, so each error return frees it. It stays empty when
        // the user was found, and then only that user's missing fields are filled in.
        user_ptr fresh;
        if (!user) {
            fresh.reset(static_cast<usm_user *>(varlune_calloc(1, sizeof(usm_user))));
            if (!fresh)
                return SNMPERR_GENERR;
            fresh->name = varlune_strdup(sec_name.c_str());
            fresh->secName = varlune_strdup(sec_name.c_str());
            fresh->engineID = static_cast<u_char *>(
                varlune_memdup(session->securityEngineID, session->securityEngineIDLen));
            if (!fresh->name || !fresh->secName || !fresh->engineID)
                return SNMPERR_GENERR;
            fresh->engineIDLen = session->securityEngineIDLen;
            user = fresh.get();
        }

        // Protocols already set win over the session's. They are settled before the keys because
        // session_key localises with them.
        if (!user->authProtocol && session->securityAuthProto &&
            !set_oid(user->authProtocol, user->authProtocolLen, session->securityAuthProto,
                     session->securityAuthProtoLen))
            return SNMPERR_GENERR;
        if (!user->privProtocol && session->securityPrivProto &&
            !set_oid(user->privProtocol, user->privProtocolLen, session->securityPrivProto,
                     session->securityPrivProtoLen))
            return SNMPERR_GENERR;

        if (!session_key(user, session, session->securityAuthLocalKey,
                         session->securityAuthLocalKeyLen, session->securityAuthKey,
                         session->securityAuthKeyLen, VARLUNE_DS_LIB_AUTHLOCALIZEDKEY,
                         user->authKey, user->authKeyLen) ||
            !session_key(user, session, session->securityPrivLocalKey,
                         session->securityPrivLocalKeyLen, session->securityPrivKey,
                         session->securityPrivKeyLen, VARLUNE_DS_LIB_PRIVLOCALIZEDKEY,
                         user->privKey, user->privKeyLen))
            return SNMPERR_GENERR;

        // A new user enters the list only when complete, so look-ups never see one whose keys are
        // still missing by failure. A found user is already listed and must not be added again.
        if (fresh) {
            fresh->userStatus = USM_ROW_STATUS_ACTIVE;
            fresh->userStorageType = USM_STORAGE_READONLY;
            usm_add_user(fresh.release());
        }
        return SNMPERR_SUCCESS;
    });
}

int usm_post_premib_setup(int, int, void *, void *) noexcept {
    u_char seed[sizeof salt_counter] = {};
    size_t seed_len = sizeof seed;
    // A random start makes it unlikely that a restarted process repeats salts it used before. Too
    // few random octets count as a failure, and the clock is used.
    if (sc_random(seed, &seed_len) == SNMPERR_SUCCESS && seed_len == sizeof seed) {
        std::memcpy(&salt_counter, seed, sizeof salt_counter);
    } else {
        VARLUNE_DEBUGMSGTL("usm", "sc_random() failed: using time() as salt.\n");
        salt_counter = static_cast<uint32_t>(std::time(nullptr));
    }
    varlune_secure_zero(seed, sizeof seed);

    // Makes setup repeatable: a nameless user from an earlier run is freed first, and null is
    // accepted on the first run.
    usm_free_user(nameless_user);
    nameless_user = usm_create_initial_user("", usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                                            usmDESPrivProtocol, VARLUNE_USM_PROTO_OID_LEN);
    if (nameless_user) {
        VARLUNE_FREE(nameless_user->engineID);
        // Length 0 is what marks the engine ID as absent for same_engine_id and for the message
        // layout.
        nameless_user->engineIDLen = 0;
    }
    return SNMPERR_SUCCESS;
}

int deinit_usm_post_config(int, int, void *, void *) noexcept {
    usm_free_user(nameless_user);
    nameless_user = nullptr;
    VARLUNE_DEBUGMSGTL("deinit_usm_post_config", "initial user removed\n");
    return SNMPERR_SUCCESS;
}

// Empties the engine-time cache and the user list. The nameless user is not in that list and is
// freed by deinit_usm_post_config.
void shutdown_usm(void) noexcept {
    lcd_clear_cache();
    clear_user_list();
}

} // extern "C"
