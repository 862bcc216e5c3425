// The local SNMP engine (RFC 3411, RFC 3414 2.2): its engine ID, its boot
// counter kept across runs through the persistent file, its engine time from
// the monotonic clock; the SNMPv3 directives of the library and the tools'
// "-3" option letters.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include <varlune/callback.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "security/crypto_internal.h"
#include "security/snmp_v3_internal.h"
#include "net.h"
#include "sockets.h"

namespace {

// SNMP versions as VARLUNE_DS_LIB_SNMPVERSION keeps them: 0 means "not set", so
// SNMPv1 (wire value 0) is stood for by 128.
constexpr int defversion_v1 = 128;
constexpr int defversion_v2c = 1;
constexpr int defversion_v3 = 3;

// The host's own name, as gethostname gives it.
constexpr size_t hostname_size = 512;
// Where the persistent lines are formatted.
constexpr size_t store_line_size = 512;
// -3E, -3e, -3k, -3K start with a buffer of this size and grow it.
constexpr size_t option_hex_start = 32;

struct engine_state {
    u_char *engine_id = nullptr;
    size_t engine_id_len = 0;
    bool engine_id_set = false;
    int engine_id_type = VARLUNE_ENGINEID_TYPE_RANDOM;
    u_char *old_engine_id = nullptr;
    size_t old_engine_id_len = 0;
    char *engine_id_nic = nullptr;
    uint32_t boots = 1;
    struct timeval start {};
    uint32_t last_time = 0;
};

engine_state state;

varlune_snmpv3_clock_fn *clock_source = nullptr;
varlune_snmpv3_host_lookup_fn *host_lookup = nullptr;

void read_clock(struct timeval *now) {
    if (clock_source)
        clock_source(now);
    else
        varlune_get_monotonic_clock(now);
}

struct hostent *lookup_host(const char *name) {
    return host_lookup ? host_lookup(name) : varlune_gethostbyname(name);
}

// RFC 3414 2.2.2: snmpEngineBoots stays at 2147483647 once it gets there.
void bump_boots() {
    if (state.boots < VARLUNE_ENGINEBOOTS_MAX)
        ++state.boots;
}

bool engine_id_len_ok(size_t len) {
    return len >= VARLUNE_ENGINEID_MIN_LEN && len <= VARLUNE_ENGINEID_MAX_LEN;
}

void free_owned(u_char *&bytes, size_t &len) {
    varlune_free(bytes);
    bytes = nullptr;
    len = 0;
}

// Octets 5 on of an IPv4 or IPv6 engine ID: the first address of the host's
// own name, 127.0.0.1 when the look-up fails or is not of the family.
void fill_address(u_char *out, int type, const struct hostent *host) {
    if (type == VARLUNE_ENGINEID_TYPE_IPV6) {
        std::memcpy(out, host->h_addr_list[0], 16);
        return;
    }
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list &&
        host->h_addr_list[0]) {
        std::memcpy(out, host->h_addr_list[0], 4);
        return;
    }
    static constexpr u_char loopback[4] = {127, 0, 0, 1};
    std::memcpy(out, loopback, sizeof loopback);
}

// Octets 5 on of a random engine ID: 4 random octets, then the calendar time
// in seconds, both least significant octet first.
void fill_random(u_char *out) {
    uint32_t draw = 0;
    if (varlune_os_random(&draw, sizeof draw) != 0)
        draw = 0;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<u_char>(draw >> (8 * i));
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    for (int i = 0; i < 8; ++i)
        out[4 + i] = static_cast<u_char>(now >> (8 * i));
}

// ---- directives of the application type ----

void engineID_conf(const char *, char *line) {
    if (!line)
        return;
    const size_t len = std::strlen(line);
    if (len > VARLUNE_ENGINEID_TEXT_MAX_LEN) {
        // RFC 3411 allows at most 32 octets in an engine ID, prefix included.
        varlune_config_error("engineID '%s' too long; at most %d characters of text", line,
                             static_cast<int>(VARLUNE_ENGINEID_TEXT_MAX_LEN));
        return;
    }
    setup_engineID(nullptr, line);
}

// Reads an octet-string value; 0 octets when it cannot be read. The reader
// gives null for the rest of the line at its end too, so only the value
// tells success.
size_t read_engine_id_value(char *line, u_char **out) {
    *out = nullptr;
    size_t len = 0;
    if (line)
        read_config_read_octet_string(line, out, &len);
    if (!*out)
        return 0;
    return len;
}

void oldEngineID_conf(const char *, char *line) {
    u_char *value = nullptr;
    const size_t len = read_engine_id_value(line, &value);
    if (!engine_id_len_ok(len)) {
        // Such a value would become the local engine ID of a random-type
        // engine; refuse it like any other engine ID out of bounds.
        varlune_config_error("oldEngineID '%s' is not an engine ID of 5 to %d octets",
                             line ? line : "", VARLUNE_ENGINEID_MAX_LEN);
        varlune_free(value);
        return;
    }
    free_owned(state.old_engine_id, state.old_engine_id_len);
    state.old_engine_id = value;
    state.old_engine_id_len = len;
}

void exactEngineID_conf(const char *, char *line) {
    u_char *value = nullptr;
    size_t len = read_engine_id_value(line, &value);
    if (len > VARLUNE_ENGINEID_MAX_LEN) {
        varlune_config_error("exactEngineID '%s' too long; truncating to %d bytes", line,
                             VARLUNE_ENGINEID_MAX_LEN);
        len = VARLUNE_ENGINEID_MAX_LEN;
    }
    if (len < VARLUNE_ENGINEID_MIN_LEN) {
        varlune_config_error("exactEngineID '%s' too short; at least %d bytes", line ? line : "",
                             VARLUNE_ENGINEID_MIN_LEN);
        varlune_free(value);
        return;
    }
    varlune_free(state.engine_id);
    state.engine_id = value;
    state.engine_id_len = len;
    state.engine_id_set = true;
    state.engine_id_type = VARLUNE_ENGINEID_TYPE_EXACT;
}

void engineIDType_conf(const char *, char *line) {
    const int type = line ? std::atoi(line) : 0;
    if (type < VARLUNE_ENGINEID_TYPE_IPV4 || type > VARLUNE_ENGINEID_TYPE_IPV6) {
        config_perror("Unsupported enginedIDType, forcing IPv4");
        state.engine_id_type = VARLUNE_ENGINEID_TYPE_IPV4;
        return;
    }
    state.engine_id_type = type;
}

void engineIDNic_conf(const char *, char *line) {
    if (state.engine_id_set) {
        VARLUNE_DEBUGMSGTL("snmpv3", "NOT setting engineIDNic, engineID already set\n");
        return;
    }
    varlune_free(state.engine_id_nic);
    state.engine_id_nic = varlune_strdup(line ? line : "");
}

void engineBoots_conf(const char *, char *line) {
    // The stored counter counts this start too. A counter that reached the
    // RFC 3414 limit stays there.
    const long long stored = line ? std::strtoll(line, nullptr, 10) : 0;
    if (stored < 0)
        state.boots = 1;
    else if (stored >= static_cast<long long>(VARLUNE_ENGINEBOOTS_MAX))
        state.boots = VARLUNE_ENGINEBOOTS_MAX;
    else
        state.boots = static_cast<uint32_t>(stored) + 1;
    VARLUNE_DEBUGMSGTL("snmpv3", "engineBoots: %" PRIu32 "\n", state.boots);
}

// ---- directives of the "snmp" type ----

void defVersion_conf(const char *, char *line) {
    const char *word = line ? line : "";
    int version = 0;
    if (std::strcmp(word, "1") == 0 || std::strcmp(word, "v1") == 0)
        version = defversion_v1;
    else if (varlune_strcasecmp(word, "2c") == 0 || varlune_strcasecmp(word, "v2c") == 0)
        version = defversion_v2c;
    else if (varlune_strcasecmp(word, "3") == 0 || varlune_strcasecmp(word, "v3") == 0)
        version = defversion_v3;
    else {
        config_perror("Unknown version name");
        return;
    }
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SNMPVERSION, version);
}

void defSecurityLevel_conf(const char *word, char *line) {
    const int level = parse_secLevel_conf(word, line);
    if (level == -1) {
        varlune_config_error("Unknown security level: %s", line ? line : "");
        return;
    }
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECLEVEL, level);
}

// ---- the "-3" letters ----

// Decodes a hex value into a growing buffer, handed over on success and
// freed otherwise.
enum class hex_result { ok, bad, no_memory };

hex_result read_hex_value(const char *value, u_char **out, size_t *out_len) {
    size_t buf_len = option_hex_start;
    size_t used = 0;
    auto *buf = static_cast<u_char *>(varlune_malloc(buf_len));
    if (!buf)
        return hex_result::no_memory;
    if (!snmp_hex_to_binary(&buf, &buf_len, &used, 1, value)) {
        varlune_free(buf);
        return hex_result::bad;
    }
    *out = buf;
    *out_len = used;
    return hex_result::ok;
}

int hex_option(char letter, const char *what, const char *value, u_char **field, size_t *field_len,
               bool engine_id) {
    u_char *buf = nullptr;
    size_t len = 0;
    switch (read_hex_value(value, &buf, &len)) {
    case hex_result::no_memory:
        std::fprintf(stderr, "malloc failure processing -3%c flag.\n", letter);
        return -1;
    case hex_result::bad:
        std::fprintf(stderr, "Bad %s value after -3%c flag.\n", what, letter);
        return -1;
    case hex_result::ok:
        break;
    }
    // An engine ID outside the RFC 3411 bounds would later be localised to
    // and copied into fixed-size places; refuse it here.
    if (engine_id && !engine_id_len_ok(len)) {
        varlune_free(buf);
        std::fprintf(stderr, "Bad %s value after -3%c flag.\n", what, letter);
        return -1;
    }
    *field = buf;
    *field_len = len;
    return 0;
}

int master_key_option(char letter, const char *value, u_char *key, size_t *key_len) {
    size_t buf_len = USM_AUTH_KU_LEN;
    size_t used = 0;
    u_char *buf = key;
    if (!snmp_hex_to_binary(&buf, &buf_len, &used, 0, value)) {
        std::fprintf(stderr, "Bad key value after -3%c flag.\n", letter);
        return -1;
    }
    *key_len = used;
    return 0;
}

int boots_time_option(const char *value, varlune_session *session) {
    char *end = nullptr;
    const unsigned long boots = std::strtoul(value, &end, 10);
    if (end == value) {
        std::fprintf(stderr, "Need engine boots value after -3Z flag.\n");
        return -1;
    }
    if (*end != ',' || !std::strchr("0123456789", end[1]) || end[1] == '\0') {
        std::fprintf(stderr, "Need engine time after \"-3Z engineBoot,\".\n");
        return -1;
    }
    const char *time_text = end + 1;
    const unsigned long engine_time = std::strtoul(time_text, &end, 10);
    session->engineBoots = static_cast<uint32_t>(boots);
    session->engineTime = static_cast<uint32_t>(engine_time);
    return 0;
}

} // namespace

extern "C" {

void varlune_snmpv3_set_clock(varlune_snmpv3_clock_fn *fn) noexcept {
    clock_source = fn;
}

void varlune_snmpv3_set_host_lookup(varlune_snmpv3_host_lookup_fn *fn) noexcept {
    host_lookup = fn;
}

int setup_engineID(u_char **eidp, const char *text) noexcept {
    const bool have_text = text && *text;
    if (have_text && std::strlen(text) > VARLUNE_ENGINEID_TEXT_MAX_LEN) {
        snmp_log(LOG_ERR, "Can't set up engineID of type text: more than %d characters.\n",
                 static_cast<int>(VARLUNE_ENGINEID_TEXT_MAX_LEN));
        return -1;
    }

    state.engine_id_set = true;
    int type = state.engine_id_type;
    struct hostent *host = nullptr;
    if (!have_text && (type == VARLUNE_ENGINEID_TYPE_IPV4 || type == VARLUNE_ENGINEID_TYPE_IPV6)) {
        char name[hostname_size + 1] = {};
        if (vl_sockets_host_name(name, hostname_size + 1) != 0)
            name[0] = '\0';
        host = lookup_host(name);
        type = host && host->h_addrtype == AF_INET6 && host->h_length == 16 && host->h_addr_list &&
                       host->h_addr_list[0]
                   ? VARLUNE_ENGINEID_TYPE_IPV6
                   : VARLUNE_ENGINEID_TYPE_IPV4;
    }
    if (have_text) {
        type = VARLUNE_ENGINEID_TYPE_TEXT;
        state.engine_id_type = VARLUNE_ENGINEID_TYPE_TEXT;
    }

    size_t len = 0;
    switch (type) {
    case VARLUNE_ENGINEID_TYPE_IPV4:
        len = VARLUNE_ENGINEID_IPV4_LEN;
        break;
    case VARLUNE_ENGINEID_TYPE_IPV6:
        len = VARLUNE_ENGINEID_IPV6_LEN;
        break;
    case VARLUNE_ENGINEID_TYPE_TEXT:
        if (!have_text) {
            snmp_log(LOG_ERR, "Can't set up engineID of type text from an empty string.\n");
            return -1;
        }
        len = VARLUNE_ENGINEID_PREFIX_LEN + std::strlen(text);
        break;
    case VARLUNE_ENGINEID_TYPE_RANDOM:
    case VARLUNE_ENGINEID_TYPE_EXACT:
        // An engine ID once made (or configured exactly) is the engine's
        // identity: keep it.
        if (state.engine_id)
            return static_cast<int>(state.engine_id_len);
        if (type == VARLUNE_ENGINEID_TYPE_EXACT) {
            snmp_log(LOG_ERR, "Unknown EngineID type requested for setup (%d).  Using IPv4.\n",
                     type);
            type = VARLUNE_ENGINEID_TYPE_IPV4;
            len = VARLUNE_ENGINEID_IPV4_LEN;
            break;
        }
        len = state.old_engine_id ? state.old_engine_id_len : VARLUNE_ENGINEID_RANDOM_LEN;
        break;
    default:
        snmp_log(LOG_ERR, "Unknown EngineID type requested for setup (%d).  Using IPv4.\n", type);
        type = VARLUNE_ENGINEID_TYPE_IPV4;
        len = VARLUNE_ENGINEID_IPV4_LEN;
        break;
    }

    auto *bufp = static_cast<u_char *>(varlune_calloc(1, len));
    if (!bufp) {
        snmp_log_perror("setup_engineID malloc");
        return -1;
    }

    // The enterprise number in network order, top bit set: the RFC 3411
    // format whose fifth octet names the layout.
    bufp[0] = static_cast<u_char>((VARLUNE_ENGINEID_ENTERPRISE >> 24) | 0x80);
    bufp[1] = static_cast<u_char>(VARLUNE_ENGINEID_ENTERPRISE >> 16);
    bufp[2] = static_cast<u_char>(VARLUNE_ENGINEID_ENTERPRISE >> 8);
    bufp[3] = static_cast<u_char>(VARLUNE_ENGINEID_ENTERPRISE);
    bufp[4] = static_cast<u_char>(type);

    switch (type) {
    case VARLUNE_ENGINEID_TYPE_TEXT:
        std::memcpy(bufp + VARLUNE_ENGINEID_PREFIX_LEN, text, std::strlen(text));
        break;
    case VARLUNE_ENGINEID_TYPE_RANDOM:
        if (state.old_engine_id)
            std::memcpy(bufp, state.old_engine_id, len);
        else
            fill_random(bufp + VARLUNE_ENGINEID_PREFIX_LEN);
        break;
    default:
        fill_address(bufp + VARLUNE_ENGINEID_PREFIX_LEN, type, host);
        break;
    }

    if (eidp) {
        *eidp = bufp;
    } else {
        varlune_free(state.engine_id);
        state.engine_id = bufp;
        state.engine_id_len = len;
    }
    VARLUNE_DEBUGMSGTL("snmpv3", "engineID of type %d, %zu octets\n", type, len);
    return static_cast<int>(len);
}

size_t snmpv3_get_engineID(u_char *buf, size_t buflen) noexcept {
    if (!buf || !state.engine_id || buflen < state.engine_id_len)
        return 0;
    std::memcpy(buf, state.engine_id, state.engine_id_len);
    return state.engine_id_len;
}

u_char *snmpv3_generate_engineID(size_t *length) noexcept {
    u_char *copy = nullptr;
    size_t len = 0;
    if (state.engine_id && state.engine_id_len > 0) {
        copy = static_cast<u_char *>(varlune_memdup(state.engine_id, state.engine_id_len));
        if (copy)
            len = state.engine_id_len;
    }
    if (length)
        *length = len;
    return copy;
}

size_t snmpv3_dup_engineID(u_char **buf, size_t *len, const u_char *src, size_t src_len) noexcept {
    if (!buf || !len)
        return 0;
    varlune_free(*buf);
    *buf = nullptr;
    *len = 0;
    if (!src || src_len == 0)
        return 0;
    *buf = static_cast<u_char *>(varlune_memdup(src, src_len));
    if (!*buf)
        return 0;
    *len = src_len;
    return src_len;
}

uint32_t snmpv3_local_snmpEngineBoots(void) noexcept {
    return state.boots;
}

uint32_t snmpv3_local_snmpEngineTime(void) noexcept {
    struct timeval now {};
    read_clock(&now);
    int64_t micros = (static_cast<int64_t>(now.tv_sec) - state.start.tv_sec) * 1000000 +
                     (static_cast<int64_t>(now.tv_usec) - state.start.tv_usec);
    if (micros < 0)
        micros = 0;
    int64_t seconds = micros / 1000000;
    if (micros % 1000000 >= 500000)
        ++seconds;
    // snmpEngineTime is 31 bits; wrapping counts as a new boot.
    const auto engine_time = static_cast<uint32_t>(seconds & 0x7fffffff);
    if (engine_time < state.last_time)
        bump_boots();
    state.last_time = engine_time;
    return engine_time;
}

int parse_secLevel_conf(const char *, const char *text) noexcept {
    if (!text)
        return -1;
    if (varlune_strcasecmp(text, "noAuthNoPriv") == 0 || std::strcmp(text, "1") == 0 ||
        varlune_strcasecmp(text, "nanp") == 0)
        return SNMP_SEC_LEVEL_NOAUTH;
    if (varlune_strcasecmp(text, "authNoPriv") == 0 || std::strcmp(text, "2") == 0 ||
        varlune_strcasecmp(text, "anp") == 0)
        return SNMP_SEC_LEVEL_AUTHNOPRIV;
    if (varlune_strcasecmp(text, "authPriv") == 0 || std::strcmp(text, "3") == 0 ||
        varlune_strcasecmp(text, "ap") == 0)
        return SNMP_SEC_LEVEL_AUTHPRIV;
    return -1;
}

int snmpv3_options(char *option_text, varlune_session *session, char **Apsz, char **Xpsz, int argc,
                   char *const *argv) noexcept {
    if (!option_text || !*option_text || !session)
        return -1;
    const char letter = *option_text;
    char *value = option_text + 1;
    if (*value == '=')
        ++value;
    while (*value == ' ' || *value == '\t')
        ++value;
    if (!*value) {
        if (argv && varlune_optind < argc && argv[varlune_optind]) {
            value = argv[varlune_optind++];
        } else {
            std::fprintf(stderr, "Missing argument after SNMPv3 '-3%c' option.\n", letter);
            return -1;
        }
    }

    switch (letter) {
    case 'A':
        if (Apsz)
            *Apsz = value;
        return 0;
    case 'X':
        if (Xpsz)
            *Xpsz = value;
        return 0;
    case 'E':
        return hex_option('E', "engine ID", value, &session->contextEngineID,
                          &session->contextEngineIDLen, true);
    case 'e':
        return hex_option('e', "engine ID", value, &session->securityEngineID,
                          &session->securityEngineIDLen, true);
    case 'k':
        return hex_option('k', "key", value, &session->securityAuthLocalKey,
                          &session->securityAuthLocalKeyLen, false);
    case 'K':
        return hex_option('K', "key", value, &session->securityPrivLocalKey,
                          &session->securityPrivLocalKeyLen, false);
    case 'm':
        return master_key_option('m', value, session->securityAuthKey,
                                 &session->securityAuthKeyLen);
    case 'M':
        return master_key_option('M', value, session->securityPrivKey,
                                 &session->securityPrivKeyLen);
    case 'Z':
        return boots_time_option(value, session);
    case 'a':
        // The session points at the library's protocol identifiers; the
        // library copies them when the session opens and never writes them.
        if (varlune_strcasecmp(value, "MD5") == 0) {
            session->securityAuthProto = const_cast<oid *>(usmHMACMD5AuthProtocol);
        } else if (varlune_strcasecmp(value, "SHA") == 0) {
            session->securityAuthProto = const_cast<oid *>(usmHMACSHA1AuthProtocol);
        } else {
            std::fprintf(stderr, "Invalid authentication protocol specified after -3a flag: %s\n",
                         value);
            return -1;
        }
        session->securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        return 0;
    case 'x':
        if (varlune_strcasecmp(value, "DES") != 0) {
            std::fprintf(stderr, "Invalid privacy protocol specified after -3x flag: %s\n", value);
            return -1;
        }
        session->securityPrivProto = const_cast<oid *>(usmDESPrivProtocol);
        session->securityPrivProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        return 0;
    case 'l': {
        const int level = parse_secLevel_conf(nullptr, value);
        if (level == -1) {
            std::fprintf(stderr, "Invalid security level specified after -3l flag: %s\n", value);
            return -1;
        }
        session->securityLevel = level;
        return 0;
    }
    case 'n':
        session->contextName = value;
        session->contextNameLen = std::strlen(value);
        return 0;
    case 'u':
        session->securityName = value;
        session->securityNameLen = std::strlen(value);
        return 0;
    default:
        std::fprintf(stderr, "Unknown SNMPv3 option passed to -3: %c.\n", letter);
        return -1;
    }
}

int snmpv3_post_premib_setup(int, int, void *, void *) noexcept {
    if (!state.engine_id_set)
        setup_engineID(nullptr, nullptr);
    return 0;
}

int snmpv3_post_config_check(int, int, void *, void *) noexcept {
    if (!state.engine_id)
        return -1;
    // A different engine ID is a different engine: its boots start anew.
    if (!state.old_engine_id || state.old_engine_id_len != state.engine_id_len ||
        std::memcmp(state.old_engine_id, state.engine_id, state.engine_id_len) != 0)
        state.boots = 1;
    // Time first: a wrap it notices is counted in the boots taken after it.
    const uint32_t engine_time = snmpv3_local_snmpEngineTime();
    const uint32_t boots = snmpv3_local_snmpEngineBoots();
    lcd_set_enginetime(state.engine_id, state.engine_id_len, boots, engine_time, 1);
    return 0;
}

int snmpv3_store_state(int, int, void *, void *clientarg) noexcept {
    const char *type = clientarg ? static_cast<const char *>(clientarg) : "unknown";
    char line[store_line_size];
    std::snprintf(line, sizeof line, "engineBoots %" PRIu32, state.boots);
    read_config_store(type, line);

    static constexpr std::string_view keyword = "oldEngineID ";
    // The hex form is the longest one: "0x" and two digits an octet.
    if (state.engine_id && keyword.size() + 2 + 2 * state.engine_id_len < sizeof line) {
        std::memcpy(line, keyword.data(), keyword.size());
        read_config_save_octet_string(line + keyword.size(), state.engine_id, state.engine_id_len);
        read_config_store(type, line);
    }
    return 0;
}

int snmpv3_free_engine_ids(int, int, void *, void *) noexcept {
    free_owned(state.engine_id, state.engine_id_len);
    free_owned(state.old_engine_id, state.old_engine_id_len);
    varlune_free(state.engine_id_nic);
    state.engine_id_nic = nullptr;
    state.engine_id_set = false;
    // A later start in the same process begins as a new process would.
    state.engine_id_type = VARLUNE_ENGINEID_TYPE_RANDOM;
    state.boots = 1;
    state.last_time = 0;
    return 0;
}

void init_snmpv3(const char *type) noexcept {
    read_clock(&state.start);
    state.last_time = 0;
    if (!type)
        type = VARLUNE_SNMPV3_DEFAULT_APPTYPE;

    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                           snmpv3_post_config_check, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_PREMIB_READ_CONFIG,
                           snmpv3_post_premib_setup, nullptr);
    // The callback registry owns and frees the copy of the type.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, snmpv3_store_state,
                           varlune_strdup(type));

    secmod_init();

    register_prevarlune_mib_handler(type, "engineID", engineID_conf, nullptr, "string");
    register_prevarlune_mib_handler(type, "oldEngineID", oldEngineID_conf, nullptr, nullptr);
    register_prevarlune_mib_handler(type, "exactEngineID", exactEngineID_conf, nullptr, nullptr);
    register_prevarlune_mib_handler(type, "engineIDType", engineIDType_conf, nullptr, "num");
    register_prevarlune_mib_handler(type, "engineIDNic", engineIDNic_conf, nullptr, "string");
    register_config_handler(type, "engineBoots", engineBoots_conf, nullptr, nullptr);

    register_config_handler("snmp", "defVersion", defVersion_conf, nullptr, "1|2c|3");
    register_config_handler("snmp", "defSecurityLevel", defSecurityLevel_conf, nullptr,
                            "noAuthNoPriv|authNoPriv|authPriv");

    struct string_binding {
        const char *token;
        int which;
    };
    static constexpr string_binding strings[] = {
        {"defSecurityName", VARLUNE_DS_LIB_SECNAME},
        {"defContext", VARLUNE_DS_LIB_CONTEXT},
        {"defPassphrase", VARLUNE_DS_LIB_PASSPHRASE},
        {"defAuthPassphrase", VARLUNE_DS_LIB_AUTHPASSPHRASE},
        {"defPrivPassphrase", VARLUNE_DS_LIB_PRIVPASSPHRASE},
        {"defAuthMasterKey", VARLUNE_DS_LIB_AUTHMASTERKEY},
        {"defPrivMasterKey", VARLUNE_DS_LIB_PRIVMASTERKEY},
        {"defAuthLocalizedKey", VARLUNE_DS_LIB_AUTHLOCALIZEDKEY},
        {"defPrivLocalizedKey", VARLUNE_DS_LIB_PRIVLOCALIZEDKEY},
    };
    for (const string_binding &b : strings)
        varlune_ds_register_config(ASN_OCTET_STR_DS, "snmp", b.token, VARLUNE_DS_LIBRARY_ID,
                                   b.which);
}

} // extern "C"
