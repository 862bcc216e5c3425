// USM's configuration: the usmUser persistent lines (written at every
// store, read back as directives), the createUser and userSet directives,
// and the default authentication and privacy protocols with their
// directives.
//
// Keys and pass phrases never reach the log or the debug output, and every
// buffer that held one is zero-filled before it goes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/callback.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "foundation/c_edge.h"
#include "security/crypto_internal.h"
#include "security/usm_users_internal.h"

namespace {

using namespace varlune::usm;

const oid *default_auth_type = nullptr;
const oid *default_priv_type = nullptr;

constexpr const char *create_user_help =
    "username [-e ENGINEID] (MD5|SHA) authpassphrase [DES [privpassphrase]]";

// Room in which a -e engine ID starts before it grows.
constexpr size_t engine_id_start_len = 32;
// Room of the userSet directives' name word.
constexpr int userset_name_size = 4096;

// ---- reading values of a line ----

// Reads one octet-string value into an owned block; a length of 0 leaves
// the field absent. Returns the rest of the line (null at its end), and
// false in ok when the value could not be read.
char *read_octets(char *line, u_char *&field, size_t &field_len, bool &ok) {
    u_char *value = nullptr;
    size_t len = 0;
    char *rest = read_config_read_octet_string(line, &value, &len);
    ok = value != nullptr;
    if (value && len == 0)
        VARLUNE_FREE(value);
    field = value;
    field_len = value ? len : 0;
    return rest;
}

// An octet-string value that names a user: always a text, possibly empty.
char *read_name(char *line, char *&field, bool &ok) {
    u_char *value = nullptr;
    size_t len = 0;
    char *rest = read_config_read_octet_string(line, &value, &len);
    ok = value != nullptr;
    if (ok) {
        field = varlune_strdup_and_null(value, len);
        varlune_free(value);
        ok = field != nullptr;
    }
    return rest;
}

// An OID value; one that cannot be read leaves the field absent.
char *read_oid_value(char *line, oid *&field, size_t &field_len) {
    varlune_free(field);
    field = nullptr;
    field_len = 0;
    char *rest = read_config_read_objid(line, &field, &field_len);
    if (field_len == 0)
        VARLUNE_FREE(field);
    return rest;
}

// ---- createUser ----

// One word of a directive line; an empty word at the end of the line.
char *next_word(char *line, varlune_secret_buffer &word) {
    word.chars()[0] = '\0';
    return line ? copy_nword(line, word.chars(), static_cast<int>(word.size())) : nullptr;
}

struct key_texts {
    const char *bad_master;
    const char *bad_phrase;
    const char *bad_length;
    const char *bad_localize;
};

constexpr key_texts auth_texts = {
    "invalid key value argument to -m",
    "could not generate the authentication key from the supplied pass phrase.",
    "Could not get proper authentication protocol key length",
    "could not generate localized authentication key (Kul) from the master key (Ku).",
};
constexpr key_texts priv_texts = {
    "invalid key value argument to -m",
    "could not generate the privacy key from the supplied pass phrase.",
    "could not get proper key length to use for the privacy algorithm.",
    "could not generate localized privacy key (Kul) from the master key (Ku).",
};

// AUTHVALUE or PRIVVALUE of createUser: a pass phrase, -m and a master key
// or -l and the localised key. The key is always derived with the
// authentication hash. Returns false after a configuration error.
bool create_user_key(usm_user *user, char *&line, const key_texts &texts, bool auth, u_char *&key,
                     size_t &key_len) {
    varlune_secret_buffer word(VARLUNE_CONFIG_WORD_SIZE);
    line = next_word(line, word);

    varlune_secret_buffer ku(USM_KU_BUFFER_LEN);
    size_t ku_len = ku.size();
    const bool local = std::strcmp(word.chars(), "-l") == 0;
    if (std::strcmp(word.chars(), "-m") == 0) {
        line = next_word(line, word);
        if (!read_hex_key(word.chars(), ku, ku_len)) {
            config_perror(texts.bad_master);
            return false;
        }
    } else if (!local) {
        if (generate_Ku(user->authProtocol, user->authProtocolLen,
                        reinterpret_cast<const u_char *>(word.chars()), std::strlen(word.chars()),
                        ku.data(), &ku_len) != SNMPERR_SUCCESS) {
            config_perror(texts.bad_phrase);
            return false;
        }
    }

    const int proper = sc_key_length(user->authProtocol, user->authProtocolLen);
    if (proper < 0) {
        config_perror(texts.bad_length);
        return false;
    }
    const auto key_room = static_cast<size_t>(proper);

    if (local) {
        line = next_word(line, word);
        varlune_secret_buffer localized(USM_KU_BUFFER_LEN);
        size_t len = 0;
        if (!read_hex_key(word.chars(), localized, len)) {
            config_perror("invalid key value argument to -l");
            return false;
        }
        if (auth && len != key_room) {
            config_perror("improper key length to -l");
            return false;
        }
        if (!set_key(key, key_len, localized.data(), len)) {
            config_perror(texts.bad_localize);
            return false;
        }
        return true;
    }

    varlune_secret_buffer kul(std::max(key_room, static_cast<size_t>(VARLUNE_MD5_DIGEST_LEN)));
    size_t kul_len = key_room;
    if (generate_kul(user->authProtocol, user->authProtocolLen, user->engineID, user->engineIDLen,
                     ku.data(), ku_len, kul.data(), &kul_len) != SNMPERR_SUCCESS ||
        !set_key(key, key_len, kul.data(), kul_len)) {
        config_perror(texts.bad_localize);
        return false;
    }
    return true;
}

// Everything of createUser after the user record exists; false when the
// user is to be dropped.
bool parse_create_user(usm_user *user, char *line) {
    varlune_secret_buffer word(VARLUNE_CONFIG_WORD_SIZE);
    line = next_word(line, word);

    if (std::strcmp(word.chars(), "-e") == 0) {
        line = next_word(line, word);
        size_t buf_len = engine_id_start_len;
        size_t len = 0;
        auto *buf = static_cast<u_char *>(varlune_malloc(buf_len));
        if (!buf) {
            config_perror("malloc failure processing -e flag");
            return false;
        }
        // Keys are localised to this ID: it must be an snmpEngineID of
        // RFC 3411's 5 to 32 octets, or localisation could not use it.
        if (!word.chars()[0] || snmp_hex_to_binary(&buf, &buf_len, &len, 1, word.chars()) != 1 ||
            !engine_id_in_bounds(len)) {
            varlune_free(buf);
            config_perror("invalid EngineID argument to -e");
            return false;
        }
        user->engineID = buf;
        user->engineIDLen = len;
        line = next_word(line, word);
    } else {
        user->engineID = snmpv3_generate_engineID(&user->engineIDLen);
        if (!user->engineID)
            return false;
    }

    if (!word.chars()[0]) {
        config_perror("invalid name specifier");
        return false;
    }
    user->name = varlune_strdup(word.chars());
    user->secName = varlune_strdup(word.chars());
    if (!user->name || !user->secName)
        return false;
    if (!line)
        return true;

    line = next_word(line, word);
    if (std::strncmp(word.chars(), "MD5", 3) == 0) {
        set_oid(user->authProtocol, user->authProtocolLen, usmHMACMD5AuthProtocol,
                VARLUNE_USM_PROTO_OID_LEN);
    } else if (std::strncmp(word.chars(), "SHA", 3) == 0) {
        set_oid(user->authProtocol, user->authProtocolLen, usmHMACSHA1AuthProtocol,
                VARLUNE_USM_PROTO_OID_LEN);
    } else {
        config_perror("Unknown authentication protocol");
        return false;
    }
    if (!user->authProtocol)
        return false;
    if (!line) {
        config_perror("no authentication pass phrase");
        return false;
    }
    if (!create_user_key(user, line, auth_texts, true, user->authKey, user->authKeyLen))
        return false;
    if (!line)
        return true;

    line = next_word(line, word);
    if (std::strncmp(word.chars(), "DES", 3) != 0) {
        config_perror("Unknown privacy protocol");
        return false;
    }
    if (!set_oid(user->privProtocol, user->privProtocolLen, usmDESPrivProtocol,
                 VARLUNE_USM_PROTO_OID_LEN))
        return false;
    if (line) {
        if (!create_user_key(user, line, priv_texts, false, user->privKey, user->privKeyLen))
            return false;
    } else if (!set_key(user->privKey, user->privKeyLen, user->authKey, user->authKeyLen)) {
        return false;
    }

    // DES needs 16 octets: the key and the pre-IV.
    if (user->privKeyLen < USM_DES_PRIV_KEY_LEN)
        return false;
    varlune_secure_zero(user->privKey + USM_DES_PRIV_KEY_LEN,
                        user->privKeyLen - USM_DES_PRIV_KEY_LEN);
    user->privKeyLen = USM_DES_PRIV_KEY_LEN;
    return true;
}

// ---- the persistent line ----

// Room for an octet-string value in its longest (hex) form.
size_t octets_room(size_t len) {
    return 2 + 2 * len;
}
// Room for an OID value: a dot and up to 10 digits a sub-identifier.
size_t oid_room(size_t len) {
    return 4 + 11 * len;
}

void save_user(const usm_user *user, const char *token, const char *type) {
    const size_t name_len = user->name ? std::strlen(user->name) : 0;
    const size_t sec_len = user->secName ? std::strlen(user->secName) : 0;
    // Names from the agent's table or a configuration word may be long: the
    // line gets the room it needs beyond the usual buffer.
    const size_t room = std::strlen(token) + 32 + octets_room(user->engineIDLen) +
                        octets_room(name_len) + octets_room(sec_len) +
                        oid_room(user->cloneFromLen) + oid_room(user->authProtocolLen) +
                        octets_room(user->authKeyLen) + oid_room(user->privProtocolLen) +
                        octets_room(user->privKeyLen) + octets_room(user->userPublicStringLen);
    varlune_secret_buffer line(std::max(room, static_cast<size_t>(USM_USER_LINE_SIZE)));

    char *out = line.chars();
    out += std::snprintf(out, line.size(), "%s %d %d ", token, static_cast<int>(user->userStatus),
                         static_cast<int>(user->userStorageType));
    out = read_config_save_octet_string(out, user->engineID, user->engineIDLen);
    *out++ = ' ';
    out =
        read_config_save_octet_string(out, reinterpret_cast<const u_char *>(user->name), name_len);
    *out++ = ' ';
    out = read_config_save_octet_string(out, reinterpret_cast<const u_char *>(user->secName),
                                        sec_len);
    *out++ = ' ';
    out = read_config_save_objid(out, user->cloneFrom, user->cloneFromLen);
    *out++ = ' ';
    out = read_config_save_objid(out, user->authProtocol, user->authProtocolLen);
    *out++ = ' ';
    out = read_config_save_octet_string(out, user->authKey, user->authKeyLen);
    *out++ = ' ';
    out = read_config_save_objid(out, user->privProtocol, user->privProtocolLen);
    *out++ = ' ';
    out = read_config_save_octet_string(out, user->privKey, user->privKeyLen);
    *out++ = ' ';
    read_config_save_octet_string(out, user->userPublicString, user->userPublicStringLen);
    read_config_store(type, line.chars());
}

// ---- userSet ----

enum class key_source { pass_phrase, master_key, local_key };

struct userset_token {
    const char *token;
    bool auth;
    key_source source;
};

constexpr userset_token userset_tokens[] = {
    {"userSetAuthPass", true, key_source::pass_phrase},
    {"userSetPrivPass", false, key_source::pass_phrase},
    {"userSetAuthKey", true, key_source::master_key},
    {"userSetPrivKey", false, key_source::master_key},
    {"userSetAuthLocalKey", true, key_source::local_key},
    {"userSetPrivLocalKey", false, key_source::local_key},
};

const userset_token *find_userset_token(const char *token) {
    if (!token)
        return nullptr;
    for (const userset_token &entry : userset_tokens)
        if (std::strcmp(entry.token, token) == 0)
            return &entry;
    return nullptr;
}

// ---- default protocols ----

void parse_def_auth_type(const char *, char *line) {
    if (line && varlune_strcasecmp(line, "MD5") == 0)
        default_auth_type = usmHMACMD5AuthProtocol;
    else if (line && varlune_strcasecmp(line, "SHA") == 0)
        default_auth_type = usmHMACSHA1AuthProtocol;
    else
        config_perror("Unknown authentication type");
}

void parse_def_priv_type(const char *, char *line) {
    if (line && varlune_strcasecmp(line, "DES") == 0)
        default_priv_type = usmDESPrivProtocol;
    else
        config_perror("Unknown privacy type");
}

} // namespace

void usm_register_user_setup() {
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG,
                           usm_post_premib_setup, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, deinit_usm_post_config,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, snmpv3_free_engine_ids,
                           nullptr);
    register_config_handler("snmp", "defAuthType", parse_def_auth_type, nullptr, "MD5|SHA");
    register_config_handler("snmp", "defPrivType", parse_def_priv_type, nullptr,
                            "DES (AES support not available)");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, usm_free_local_enginetime,
                           nullptr);
    for (const userset_token &entry : userset_tokens)
        register_config_handler(nullptr, entry.token, usm_parse_userset_directive, nullptr,
                                nullptr);
}

extern "C" {

void usm_save_users(const char *token, const char *type) noexcept {
    vl_guarded([&] {
        if (!token || !type)
            return;
        for (const usm_user *user = usm_get_userList(); user; user = user->next)
            if (user->userStorageType == USM_STORAGE_NONVOLATILE)
                save_user(user, token, type);
    });
}

int usm_store_users(int, int, void *, void *clientarg) noexcept {
    const char *type = clientarg
                           ? static_cast<const char *>(clientarg)
                           : varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    usm_save_users(USM_USER_LINE_TOKEN, type);
    return SNMPERR_SUCCESS;
}

void usm_parse_config_usmUser(const char *, char *line) noexcept {
    user_ptr user(usm_create_user());
    if (!user)
        return;
    user->userStatus = 0;
    user->userStorageType = 0;
    if (line)
        line = read_config_read_data(ASN_INTEGER, line, &user->userStatus, nullptr);
    if (line)
        line = read_config_read_data(ASN_INTEGER, line, &user->userStorageType, nullptr);

    bool ok = false;
    line = line ? read_octets(line, user->engineID, user->engineIDLen, ok) : nullptr;
    // Keys are localised to this engine: anything but an snmpEngineID of
    // 5 to 32 octets would overrun the localisation.
    if (!ok || !engine_id_in_bounds(user->engineIDLen)) {
        config_perror("invalid engineID specifier");
        return;
    }
    // The list's order and its look-ups need every listed user to have a
    // name; an empty one would stand in front of the nameless template
    // user that answers discovery, so it is no name either.
    ok = false;
    line = line ? read_name(line, user->name, ok) : nullptr;
    if (!ok || user->name[0] == '\0') {
        config_perror("invalid name specifier");
        return;
    }
    // The engine is not entered into the engine-time cache: only an
    // authenticated message or a discovery teaches it an engine, and an
    // agent's own engine is the only one it answers for.

    // Fields missing at the end of the line stay as they are; a protocol
    // read replaces the default one.
    if (line)
        line = read_name(line, user->secName, ok);
    if (line)
        line = read_oid_value(line, user->cloneFrom, user->cloneFromLen);
    if (line)
        line = read_oid_value(line, user->authProtocol, user->authProtocolLen);
    if (line)
        line = read_octets(line, user->authKey, user->authKeyLen, ok);
    if (line)
        line = read_oid_value(line, user->privProtocol, user->privProtocolLen);
    if (line)
        line = read_octets(line, user->privKey, user->privKeyLen, ok);
    if (line)
        read_octets(line, user->userPublicString, user->userPublicStringLen, ok);

    if (is_protocol(user->privProtocol, user->privProtocolLen, usmDESPrivProtocol)) {
        if (user->privKeyLen > USM_DES_PRIV_KEY_LEN) {
            varlune_secure_zero(user->privKey + USM_DES_PRIV_KEY_LEN,
                                user->privKeyLen - USM_DES_PRIV_KEY_LEN);
            user->privKeyLen = USM_DES_PRIV_KEY_LEN;
        }
    } else {
        free_key(user->privKey, user->privKeyLen);
    }
    usm_add_user(user.release());
}

void usm_parse_create_usmUser(const char *, char *line) noexcept {
    vl_guarded([&] {
        user_ptr user(usm_create_user());
        if (!user || !parse_create_user(user.get(), line))
            return;
        // The user has its keys from the directive: it counts as cloned
        // (usmUserCloneFrom 0.0), so that its keys may be changed over SNMP
        // as those of a user cloned over SNMP may.
        if (!user->cloneFrom) {
            static constexpr oid zero_dot_zero[] = {0, 0};
            user->cloneFrom =
                static_cast<oid *>(varlune_memdup(zero_dot_zero, sizeof zero_dot_zero));
            if (!user->cloneFrom)
                return;
            user->cloneFromLen = 2;
        }
        VARLUNE_DEBUGMSGTL("usmUser", "created a new user %s at ", user->secName);
        VARLUNE_DEBUGMSGHEX("usmUser", user->engineID, user->engineIDLen);
        VARLUNE_DEBUGMSG("usmUser", "\n");
        usm_add_user(user.release());
    });
}

void usm_parse_userset_directive(const char *token, char *line) noexcept {
    vl_guarded([&] {
        std::vector<char> name(userset_name_size, '\0');
        if (line)
            line = copy_nword(line, name.data(), userset_name_size);
        if (!name[0]) {
            config_perror("invalid name specifier");
            return;
        }
        if (line && line[0] == '*') {
            char *value = skip_token(line);
            for (usm_user *user = usm_get_userList(); user; user = user->next)
                if (user->secName && std::strcmp(user->secName, name.data()) == 0)
                    usm_set_user_password(user, token, value);
            return;
        }
        u_char *engine_id = nullptr;
        size_t engine_id_len = 0;
        char *value =
            line ? read_config_read_octet_string(line, &engine_id, &engine_id_len) : nullptr;
        if (!engine_id) {
            config_perror("invalid engineID specifier");
            return;
        }
        usm_user *user = usm_get_user(engine_id, engine_id_len, name.data());
        varlune_free(engine_id);
        if (!user) {
            config_perror("not a valid user/engineID pair");
            return;
        }
        usm_set_user_password(user, token, value);
    });
}

void usm_set_user_password(usm_user *user, const char *token, char *line) noexcept {
    vl_guarded([&] {
        const userset_token *kind = find_userset_token(token);
        if (!user || !kind)
            return;
        u_char *&key = kind->auth ? user->authKey : user->privKey;
        size_t &key_len = kind->auth ? user->authKeyLen : user->privKeyLen;
        free_key(key, key_len);

        if (kind->source == key_source::local_key) {
            u_char *local = nullptr;
            size_t len = 0;
            // The reader's result is null at the end of the line too: only the
            // block tells whether a value was read.
            if (line)
                read_config_read_octet_string(line, &local, &len);
            if (!local) {
                config_perror("invalid localized user key");
                return;
            }
            key = local;
            key_len = len;
            return;
        }

        varlune_secret_buffer ku(USM_KU_BUFFER_LEN);
        size_t ku_len = ku.size();
        if (kind->source == key_source::pass_phrase) {
            if (!line || !*line) {
                config_perror("missing user password");
                return;
            }
            if (generate_Ku(user->authProtocol, user->authProtocolLen,
                            reinterpret_cast<const u_char *>(line), std::strlen(line), ku.data(),
                            &ku_len) != SNMPERR_SUCCESS) {
                config_perror("setting key failed (in sc_genKu())");
                return;
            }
        } else {
            u_char *master = nullptr;
            size_t master_len = 0;
            if (line)
                read_config_read_octet_string(line, &master, &master_len);
            const bool fits = master && master_len <= ku.size();
            if (fits)
                std::memcpy(ku.data(), master, master_len);
            ku_len = fits ? master_len : 0;
            if (master)
                varlune_secure_zero(master, master_len);
            varlune_free(master);
            if (!fits) {
                config_perror("invalid user key");
                return;
            }
        }

        auto *localized = static_cast<u_char *>(varlune_calloc(1, USM_KU_BUFFER_LEN));
        size_t localized_len = USM_KU_BUFFER_LEN;
        if (!localized || generate_kul(user->authProtocol, user->authProtocolLen, user->engineID,
                                       user->engineIDLen, ku.data(), ku_len, localized,
                                       &localized_len) != SNMPERR_SUCCESS) {
            if (localized)
                varlune_secure_zero(localized, USM_KU_BUFFER_LEN);
            varlune_free(localized);
            config_perror("setting key failed (in generate_kul())");
            return;
        }
        key = localized;
        key_len = localized_len;
    });
}

void init_usm_conf(const char *type) noexcept {
    register_config_handler(type, USM_USER_LINE_TOKEN, usm_parse_config_usmUser, nullptr, nullptr);
    register_config_handler(type, "createUser", usm_parse_create_usmUser, nullptr,
                            create_user_help);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, usm_store_users,
                           nullptr);
}

const oid *get_default_authtype(size_t *len) noexcept {
    if (!default_auth_type)
        default_auth_type = usmHMACMD5AuthProtocol;
    if (len)
        *len = VARLUNE_USM_PROTO_OID_LEN;
    return default_auth_type;
}

const oid *get_default_privtype(size_t *len) noexcept {
    if (!default_priv_type)
        default_priv_type = usmDESPrivProtocol;
    if (len)
        *len = VARLUNE_USM_PROTO_OID_LEN;
    return default_priv_type;
}

} // extern "C"
