// The command-line parser that every request tool and the trap sender share.
// It fills the caller's session record from the common options, sets the
// library switches, reads the configuration once every option was accepted
// (so that configured defaults count) and only then derives the keys and
// takes the agent.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/container.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/keytools.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/parse_args.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>
#include <varlune/usm.h>

#include "foundation/c_edge.h"
#include "engine/snmp_parse_args_internal.h"
#include "foundation/config_helpers.h"
#include "foundation/text_helpers.h"
#include "foundation/secure_memory.h"

namespace {

constexpr const char *trace_token = "snmp_parse_args";
constexpr const char *app_type = "snmpapp";
// What the trace shows in place of a secret.
constexpr std::string_view mask_text = "********";
// The defVersion directive keeps SNMPv1 as 128: 0 means "not configured".
constexpr int configured_v1 = 128;
// -T pairs: each side is cut to the configuration reader's word size.
constexpr size_t transport_config_text_max = VARLUNE_CONFIG_WORD_SIZE - 1;
// -e and -E: the hex buffer starts at the longest engine ID and may grow.
constexpr size_t engine_id_buffer = VARLUNE_ENGINEID_MAX_LEN;

// ---- copies of secret-bearing arguments -------------------------------

struct wiping_free {
    void operator()(char *p) const noexcept {
        varlune_secure_zero(p, std::strlen(p));
        varlune_free(p);
    }
};
using secret_copy = std::unique_ptr<char, wiping_free>;

// The session record and the pass-phrase pointers refer to these copies
// after the arguments were wiped, for as long as the process runs. A record
// has no place of its own for them, and a caller may give any number of
// such options, so the list grows with every copy rather than holding a
// fixed number.
std::vector<secret_copy> &secret_copies() {
    static std::vector<secret_copy> copies;
    return copies;
}

// Takes a copy of a secret argument and overwrites the argument with zero
// octets; null when memory runs out. With nozero the argument itself is
// used and left as it is.
char *keep_secret(char *argument, bool nozero) {
    if (nozero)
        return argument;
    const size_t length = std::strlen(argument);
    secret_copy copy(varlune_strdup(argument));
    if (!copy)
        return nullptr;
    char *kept = copy.get();
    secret_copies().push_back(std::move(copy));
    varlune_secure_zero(argument, length);
    return kept;
}

// ---- the argument trace -----------------------------------------------

bool takes_value(std::string_view options, char letter) {
    if (letter == ':')
        return false;
    const size_t at = options.find(letter);
    return at != std::string_view::npos && at + 1 < options.size() && options[at + 1] == ':';
}

// The -3 letters whose values are pass phrases or keys.
bool secret_v3_letter(char letter) {
    return letter != '\0' && std::strchr("AXkKmM", letter);
}

// The offset in a long-option text ("NAME=VALUE", "NAME VALUE") or a -Y line
// from which its value is a secret, npos when it carries none.
size_t secret_line_value(std::string_view text) {
    const size_t separator = text.find_first_of("= \t");
    if (separator == std::string_view::npos)
        return std::string_view::npos;
    std::string line(text.substr(0, separator));
    line += " x";
    if (vl_config::masked_line(line) == line)
        return std::string_view::npos;
    size_t value = separator + 1;
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t'))
        ++value;
    return value;
}

// Works out, before any option is handled, which parts of the arguments may
// hold secrets. It scans every argument that begins with "-" as an option
// cluster, also where the real parse would take it as a value or stop
// earlier, and marks the value of every secret-bearing option wherever it
// could come from: an option handler that consumes further arguments (-L,
// -I, -3, -Z) cannot then shift a secret out of sight.
std::vector<size_t> secret_offsets(int argc, char *const *argv, std::string_view options) {
    std::vector<size_t> from(static_cast<size_t>(std::max(argc, 0)), std::string_view::npos);
    auto arg = [&](int i) -> const char * { return i > 0 && i < argc ? argv[i] : nullptr; };
    auto mark = [&](int i, size_t offset) {
        const char *a = arg(i);
        if (a && offset < std::strlen(a))
            from[static_cast<size_t>(i)] = std::min(from[static_cast<size_t>(i)], offset);
    };
    auto long_text = [&](int i, size_t offset) {
        if (const char *a = arg(i)) {
            const size_t value = secret_line_value(std::string_view(a).substr(offset));
            if (value != std::string_view::npos)
                mark(i, offset + value);
        }
    };
    // The value of option letter at argument i, offset: the rest of the
    // argument, or the next argument when the rest is empty.
    auto value_of = [&](char letter, int i, size_t offset) {
        const char *a = arg(i);
        if (!a)
            return;
        switch (letter) {
        case 'c':
        case 'A':
        case 'X':
            mark(i, offset);
            break;
        case 'Y':
        case '-':
            long_text(i, offset);
            break;
        case '3': {
            const char sub = a[offset];
            if (!sub || !secret_v3_letter(sub))
                break;
            size_t v = offset + 1;
            if (a[v] == '=')
                ++v;
            while (a[v] == ' ' || a[v] == '\t')
                ++v;
            if (a[v])
                mark(i, v);
            else
                mark(i + 1, 0);
            break;
        }
        default:
            break;
        }
    };
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!a || a[0] != '-')
            continue;
        if (a[1] == '\0') {
            if (takes_value(options, '-'))
                value_of('-', i + 1, 0);
            continue;
        }
        if (a[1] == '-') {
            long_text(i, 2);
            continue;
        }
        for (size_t p = 1; a[p]; ++p) {
            if (!takes_value(options, a[p]))
                continue;
            if (a[p + 1])
                value_of(a[p], i, p + 1);
            else
                value_of(a[p], i + 1, 0);
            break;
        }
    }
    return from;
}

// ---- option values ----------------------------------------------------

int usage_error(const char *format, const char *value = nullptr) {
    std::fprintf(stderr, format, value);
    return VARLUNE_PARSE_ARGS_ERROR_USAGE;
}

// A decimal number that fits 32 bits without sign; the digits must start
// the text and what follows them is ignored.
bool leading_u32(const char *text, uint32_t *value, const char **end = nullptr) {
    if (!text || !vl_ascii_isdigit(static_cast<unsigned char>(*text)))
        return false;
    const char *last = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, last, *value, 10);
    if (ec != std::errc())
        return false;
    if (end)
        *end = ptr;
    return true;
}

int parse_version(const char *value, varlune_session *session) {
    if (std::strcmp(value, "1") == 0)
        session->version = SNMP_VERSION_1;
    else if (varlune_strcasecmp(value, "2c") == 0)
        session->version = SNMP_VERSION_2c;
    else if (std::strcmp(value, "3") == 0)
        session->version = SNMP_VERSION_3;
    else
        return usage_error("Invalid version specified after -v flag: %s\n", value);
    return 0;
}

int parse_retries(const char *value, varlune_session *session) {
    uint32_t retries = 0;
    if (!leading_u32(value, &retries) || retries > INT32_MAX)
        return usage_error("Invalid number of retries after -r flag.\n");
    session->retries = static_cast<int32_t>(retries);
    return 0;
}

int parse_timeout(const char *value, varlune_session *session) {
    // from_chars reads the number in the "C" format whatever the locale.
    double seconds = 0;
    const char *last = value + std::strlen(value);
    auto [ptr, ec] = std::from_chars(value, last, seconds);
    (void)ptr;
    const double micro = ec == std::errc() ? seconds * 1000000.0 : 0;
    // The record holds microseconds in 32 bits: a longer time cannot be kept.
    if (!(micro >= 1) || micro > static_cast<double>(INT32_MAX))
        return usage_error("Invalid timeout in seconds after -t flag.\n");
    session->timeout = static_cast<int32_t>(micro);
    return 0;
}

int parse_security_level(const char *value, varlune_session *session) {
    struct level_word {
        const char *word;
        int level;
    };
    static constexpr level_word words[] = {
        {"noAuthNoPriv", SNMP_SEC_LEVEL_NOAUTH}, {"noauth", SNMP_SEC_LEVEL_NOAUTH},
        {"nanp", SNMP_SEC_LEVEL_NOAUTH},         {"authNoPriv", SNMP_SEC_LEVEL_AUTHNOPRIV},
        {"auth", SNMP_SEC_LEVEL_AUTHNOPRIV},     {"anp", SNMP_SEC_LEVEL_AUTHNOPRIV},
        {"authPriv", SNMP_SEC_LEVEL_AUTHPRIV},   {"priv", SNMP_SEC_LEVEL_AUTHPRIV},
        {"ap", SNMP_SEC_LEVEL_AUTHPRIV},
    };
    static constexpr level_word digits[] = {
        {"1", SNMP_SEC_LEVEL_NOAUTH},
        {"2", SNMP_SEC_LEVEL_AUTHNOPRIV},
        {"3", SNMP_SEC_LEVEL_AUTHPRIV},
    };
    for (const level_word &w : digits)
        if (std::strcmp(value, w.word) == 0) {
            session->securityLevel = w.level;
            return 0;
        }
    for (const level_word &w : words)
        if (varlune_strcasecmp(value, w.word) == 0) {
            session->securityLevel = w.level;
            return 0;
        }
    return usage_error("Invalid security level specified after -l flag: %s\n", value);
}

// -e and -E. owned tells whether the field holds a buffer of this parse,
// which a repeated option then replaces.
// The buffer the field held before is the caller's to release.
int parse_engine_id(char letter, const char *value, u_char **field, size_t *field_len) {
    size_t size = engine_id_buffer;
    size_t used = 0;
    auto *buf = static_cast<u_char *>(varlune_malloc(size));
    if (!buf) {
        std::fprintf(stderr, "malloc failure processing -%c flag.\n", letter);
        return VARLUNE_PARSE_ARGS_ERROR;
    }
    if (!snmp_hex_to_binary(&buf, &size, &used, 1, value)) {
        varlune_free(buf);
        std::fprintf(stderr, "Bad engine ID value after -%c flag.\n", letter);
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    }
    if (used < VARLUNE_ENGINEID_MIN_LEN || used > VARLUNE_ENGINEID_MAX_LEN) {
        varlune_free(buf);
        std::fprintf(stderr, "Invalid engine ID value after -%c flag.\n", letter);
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    }
    *field = buf;
    *field_len = used;
    return 0;
}

// -Z BOOTS,TIME, or the older form -Z BOOTS TIME.
int parse_boots_time(const char *value, int argc, char *const *argv, varlune_session *session) {
    uint32_t boots = 0;
    const char *rest = nullptr;
    if (!leading_u32(value, &boots, &rest))
        return usage_error("Need engine boots value after -Z flag.\n");
    uint32_t engine_time = 0;
    if (*rest == ',') {
        if (!leading_u32(rest + 1, &engine_time))
            return usage_error("Need engine time after \"-Z engineBoot,\".\n");
    } else {
        if (varlune_optind >= argc || !leading_u32(argv[varlune_optind], &engine_time))
            return usage_error("Need engine time after \"-Z engineBoot\".\n");
        // The time was an argument of its own: it is used up, not the agent.
        ++varlune_optind;
    }
    session->engineBoots = boots;
    session->engineTime = engine_time;
    return 0;
}

int parse_transport_config(const char *value, varlune_session *session) {
    const char *equals = std::strchr(value, '=');
    if (!equals)
        return usage_error("-T expects a NAME=VALUE pair.\n");
    if (!session->transport_configuration) {
        // The tools parse their options before start-up builds the factory
        // registry; building it here is harmless, start-up keeps it.
        varlune_container_init_list();
        session->transport_configuration = varlune_container_find("transport_configuration:fifo");
        if (!session->transport_configuration) {
            std::fprintf(stderr, "failed to initialize the transport configuration container\n");
            return VARLUNE_PARSE_ARGS_ERROR;
        }
        session->transport_configuration->compare = varlune_transport_config_compare;
    }
    const std::string key(value,
                          std::min(static_cast<size_t>(equals - value), transport_config_text_max));
    const std::string text(equals + 1,
                           std::min(std::strlen(equals + 1), transport_config_text_max));
    varlune_transport_config *pair = varlune_transport_create_config(key.c_str(), text.c_str());
    if (!pair || CONTAINER_INSERT(session->transport_configuration, pair) != 0) {
        if (pair) {
            varlune_free(pair->key);
            varlune_free(pair->value);
            varlune_free(pair);
        }
        std::fprintf(stderr, "malloc failure processing -T flag.\n");
        return VARLUNE_PARSE_ARGS_ERROR;
    }
    return 0;
}

// ---- one parse ----------------------------------------------------------

struct parse_state {
    int argc;
    char **argv;
    varlune_session *session;
    bool nozero;
    char *community = nullptr;
    char *auth_pass = nullptr;
    char *priv_pass = nullptr;
    // The engine IDs and keys this parse put into the record: one given
    // again replaces the buffer of the earlier one, which goes.
    std::vector<u_char *> buffers;
};

// The record's field that an engine ID or key letter fills, or null.
u_char **buffer_field(varlune_session *session, char letter) {
    switch (letter) {
    case 'e':
        return &session->securityEngineID;
    case 'E':
        return &session->contextEngineID;
    case 'k':
        return &session->securityAuthLocalKey;
    case 'K':
        return &session->securityPrivLocalKey;
    default:
        return nullptr;
    }
}

// After a letter filled its field: the buffer it replaced goes when this
// parse made it (one the caller put there stays the caller's).
void note_replaced_buffer(parse_state &st, u_char **field, u_char *before) {
    if (field == nullptr || *field == before)
        return;
    const auto earlier = std::find(st.buffers.begin(), st.buffers.end(), before);
    if (before != nullptr && earlier != st.buffers.end()) {
        st.buffers.erase(earlier);
        varlune_free(before);
    }
    if (*field != nullptr)
        st.buffers.push_back(*field);
}

int print_version() {
    std::fprintf(stderr, "VARLUNE version: %s\n", varlune_get_version());
    return VARLUNE_PARSE_ARGS_SUCCESS_EXIT;
}

// A configuration line from -Y or a long option has been copied where the
// library keeps it; a pass phrase or community in it leaves the arguments
// as that of -c or -A does.
void wipe_line_secret(const parse_state &st, char *line) {
    if (st.nozero)
        return;
    const size_t from = secret_line_value(line);
    if (from != std::string_view::npos)
        varlune_secure_zero(line + from, std::strlen(line + from));
}

int long_option(const parse_state &st, char *text) {
    if (varlune_strcasecmp(text, "help") == 0)
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    if (varlune_strcasecmp(text, "version") == 0)
        return print_version();
    handle_long_opt(text);
    wipe_line_secret(st, text);
    return 0;
}

int secret_option(parse_state &st, char letter, char *value, char **target) {
    char *kept = keep_secret(value, st.nozero);
    if (!kept) {
        std::fprintf(stderr, "malloc failure processing -%c flag.\n", letter);
        return VARLUNE_PARSE_ARGS_ERROR;
    }
    *target = kept;
    return 0;
}

// -3: one SNMPv3 letter. Its value may sit in the option text or be the next
// argument; the pass phrases, keys and the user name are copied and wiped
// just as their one-letter forms are.
int v3_option(parse_state &st, char *text) {
    const char letter = *text;
    // An empty word names no letter, and there is nothing after it to read.
    if (!letter)
        return usage_error("Missing SNMPv3 option letter after -3 flag.\n");
    char *inline_value = text + 1;
    if (*inline_value == '=')
        ++inline_value;
    while (*inline_value == ' ' || *inline_value == '\t')
        ++inline_value;
    const int before = varlune_optind;
    char *phrase_a = nullptr;
    char *phrase_x = nullptr;
    u_char **field = buffer_field(st.session, letter);
    u_char *const field_before = field != nullptr ? *field : nullptr;
    const int rc = snmpv3_options(text, st.session, &phrase_a, &phrase_x, st.argc, st.argv);
    note_replaced_buffer(st, field, field_before);
    char *value = *inline_value             ? inline_value
                  : varlune_optind > before ? st.argv[before]
                                            : nullptr;
    if (!value)
        return rc < 0 ? VARLUNE_PARSE_ARGS_ERROR_USAGE : 0;
    if (rc < 0) {
        // Nothing points at a refused value; a key still goes out of sight.
        if (!st.nozero && secret_v3_letter(letter))
            varlune_secure_zero(value, std::strlen(value));
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    }
    switch (letter) {
    case 'A':
        return secret_option(st, '3', phrase_a, &st.auth_pass);
    case 'X':
        return secret_option(st, '3', phrase_x, &st.priv_pass);
    case 'u': {
        char *name = nullptr;
        if (int r = secret_option(st, '3', value, &name); r != 0)
            return r;
        st.session->securityName = name;
        st.session->securityNameLen = std::strlen(name);
        return 0;
    }
    default:
        // Keys are already converted into the record.
        if (!st.nozero && secret_v3_letter(letter))
            varlune_secure_zero(value, std::strlen(value));
        return 0;
    }
}

int handle_option(parse_state &st, int letter, char *value, const char *local_opts,
                  varlune_parse_args_proc proc) {
    varlune_session *session = st.session;
    switch (letter) {
    case '-':
        return long_option(st, value);
    case 'V':
        return print_version();
    case 'h':
    case '?':
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    case 'H':
        init_snmp(app_type);
        std::fprintf(stderr, "Configuration directives understood:\n");
        read_config_print_usage("  ");
        return VARLUNE_PARSE_ARGS_SUCCESS_EXIT;
    case 'Y':
        varlune_config_remember(value);
        wipe_line_secret(st, value);
        return 0;
    case 'm':
        varlune_setenv("MIBS", value, 1);
        return 0;
    case 'M':
        // Settle the default first, so that "+DIR" and "-DIR" extend it.
        varlune_get_mib_directory();
        varlune_update_mib_directory(value);
        return 0;
    case 'O':
        if (char *bad = snmp_out_toggle_options(value)) {
            std::fprintf(stderr, "Unknown output option passed to -O: %c.\n", *bad);
            return VARLUNE_PARSE_ARGS_ERROR_USAGE;
        }
        return 0;
    case 'I':
        if (char *bad = snmp_in_toggle_options_argv(value, st.argc, st.argv)) {
            std::fprintf(stderr, "Unknown input option passed to -I: %c.\n", *bad);
            return VARLUNE_PARSE_ARGS_ERROR_USAGE;
        }
        return 0;
    case 'P':
        if (char *bad = snmp_mib_toggle_options(value)) {
            std::fprintf(stderr, "Unknown parsing option passed to -P: %c.\n", *bad);
            return VARLUNE_PARSE_ARGS_ERROR_USAGE;
        }
        return 0;
    case 'D':
        debug_register_tokens(value);
        snmp_set_do_debugging(1);
        return 0;
    case 'd':
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 1);
        return 0;
    case 'L':
        return snmp_log_options(value, st.argc, st.argv) < 0 ? VARLUNE_PARSE_ARGS_ERROR_USAGE : 0;
    case 'v':
        return parse_version(value, session);
    case 'r':
        return parse_retries(value, session);
    case 't':
        return parse_timeout(value, session);
    case 'c':
        return secret_option(st, 'c', value, &st.community);
    case 'A':
        return secret_option(st, 'A', value, &st.auth_pass);
    case 'X':
        return secret_option(st, 'X', value, &st.priv_pass);
    case 'u': {
        char *name = nullptr;
        if (int r = secret_option(st, 'u', value, &name); r != 0)
            return r;
        session->securityName = name;
        session->securityNameLen = std::strlen(name);
        return 0;
    }
    case 'n':
        session->contextName = value;
        session->contextNameLen = std::strlen(value);
        return 0;
    case 'a':
        // The record points at the library's constant identifiers; opening
        // the session copies them.
        if (varlune_strcasecmp(value, "MD5") == 0)
            session->securityAuthProto = const_cast<oid *>(usmHMACMD5AuthProtocol);
        else if (varlune_strcasecmp(value, "SHA") == 0)
            session->securityAuthProto = const_cast<oid *>(usmHMACSHA1AuthProtocol);
        else
            return usage_error("Invalid authentication protocol specified after -a flag: %s\n",
                               value);
        session->securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        return 0;
    case 'x':
        if (varlune_strcasecmp(value, "DES") != 0)
            return usage_error("Invalid privacy protocol specified after -x flag: %s\n", value);
        session->securityPrivProto = const_cast<oid *>(usmDESPrivProtocol);
        session->securityPrivProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        return 0;
    case 'l':
        return parse_security_level(value, session);
    case 'e':
    case 'E': {
        u_char **field = buffer_field(session, static_cast<char>(letter));
        u_char *const before = *field;
        const int rc = parse_engine_id(static_cast<char>(letter), value, field,
                                       letter == 'e' ? &session->securityEngineIDLen
                                                     : &session->contextEngineIDLen);
        note_replaced_buffer(st, field, before);
        return rc;
    }
    case 'Z':
        return parse_boots_time(value, st.argc, st.argv, session);
    case '3':
        return v3_option(st, value);
    case 'T':
        return parse_transport_config(value, session);
    case 'p':
        std::fprintf(stderr, "Warning: -p option is no longer used - ");
        std::fprintf(stderr, "specify the remote host as HOST:PORT\n");
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    default:
        if (proc && local_opts && std::strchr(local_opts, letter))
            proc(st.argc, st.argv, letter);
        return 0;
    }
}

// A copy of a protocol identifier for the record; the fallback when the
// default cannot be copied.
oid *copy_protocol(const oid *wanted, size_t wanted_len, const oid *fallback, size_t *len) {
    if (wanted) {
        if (auto *copy = static_cast<oid *>(varlune_memdup(wanted, wanted_len * sizeof(oid)))) {
            *len = wanted_len;
            return copy;
        }
    }
    auto *copy =
        static_cast<oid *>(varlune_memdup(fallback, VARLUNE_USM_PROTO_OID_LEN * sizeof(oid)));
    *len = copy ? VARLUNE_USM_PROTO_OID_LEN : 0;
    return copy;
}

int derive_keys(parse_state &st) {
    varlune_session *session = st.session;
    if (st.auth_pass) {
        session->securityAuthKeyLen = USM_AUTH_KU_LEN;
        if (!session->securityAuthProto) {
            size_t len = 0;
            const oid *def = get_default_authtype(&len);
            session->securityAuthProto =
                copy_protocol(def, len, usmHMACMD5AuthProtocol, &session->securityAuthProtoLen);
        }
        if (generate_Ku(session->securityAuthProto, session->securityAuthProtoLen,
                        reinterpret_cast<const u_char *>(st.auth_pass), std::strlen(st.auth_pass),
                        session->securityAuthKey, &session->securityAuthKeyLen) != 0) {
            snmp_perror(st.argv[0]);
            std::fprintf(stderr, "Error generating a key (Ku) from the supplied authentication "
                                 "pass phrase. \n");
            return VARLUNE_PARSE_ARGS_ERROR;
        }
    }
    if (st.priv_pass) {
        session->securityPrivKeyLen = USM_PRIV_KU_LEN;
        if (!session->securityPrivProto) {
            size_t len = 0;
            const oid *def = get_default_privtype(&len);
            session->securityPrivProto =
                copy_protocol(def, len, usmDESPrivProtocol, &session->securityPrivProtoLen);
        }
        if (generate_Ku(session->securityAuthProto, session->securityAuthProtoLen,
                        reinterpret_cast<const u_char *>(st.priv_pass), std::strlen(st.priv_pass),
                        session->securityPrivKey, &session->securityPrivKeyLen) != 0) {
            snmp_perror(st.argv[0]);
            std::fprintf(stderr, "Error generating a key (Ku) from the supplied privacy "
                                 "pass phrase. \n");
            return VARLUNE_PARSE_ARGS_ERROR;
        }
    }
    return 0;
}

int finish(parse_state &st) {
    varlune_session *session = st.session;
    init_snmp(app_type);

    if (session->version == SNMP_DEFAULT_VERSION) {
        const int configured =
            varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SNMPVERSION);
        session->version = configured == 0               ? SNMP_VERSION_3
                           : configured == configured_v1 ? SNMP_VERSION_1
                                                         : configured;
    }
    if (int rc = derive_keys(st); rc != 0)
        return rc;

    if (varlune_optind >= st.argc || !st.argv[varlune_optind]) {
        std::fprintf(stderr, "No hostname specified.\n");
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    }
    session->peername = st.argv[varlune_optind++];

    if (session->version == SNMP_VERSION_1 || session->version == SNMP_VERSION_2c) {
        if (st.community) {
            session->community = reinterpret_cast<u_char *>(st.community);
            session->community_len = std::strlen(st.community);
        } else if (!varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_COMMUNITY)) {
            // With a configured default the open supplies the community.
            if (!varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID,
                                        VARLUNE_DS_LIB_IGNORE_NO_COMMUNITY)) {
                std::fprintf(stderr, "No community name specified.\n");
                return VARLUNE_PARSE_ARGS_ERROR_USAGE;
            }
            VARLUNE_DEBUGMSGTL(trace_token, "ignoring that the community string is not present\n");
        }
    }
    return varlune_optind;
}

int parse(int argc, char **argv, varlune_session *session, const char *local_opts,
          varlune_parse_args_proc proc, int flags) {
    snmp_sess_init(session);

    std::string options(vl_parse_args::base_options);
    if (local_opts)
        options += local_opts;
    if (options.size() >= VARLUNE_PARSE_ARGS_MAX_OPTS) {
        snmp_log(LOG_ERR, "Too many localOpts in snmp_parse_args()\n");
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    }

    if (snmp_get_do_debugging()) {
        VARLUNE_DEBUGMSGTL(trace_token, "starting: %d/%d\n", varlune_optind, argc);
        const std::vector<std::string> shown = vl_parse_args::traced_arguments(argc, argv, options);
        for (int i = 0; i < argc; ++i)
            VARLUNE_DEBUGMSGTL(trace_token, " arg %d = %s\n", i,
                               shown[static_cast<size_t>(i)].c_str());
    }

    parse_state st{argc,    argv,    session, (flags & VARLUNE_PARSE_ARGS_NOZERO) != 0,
                   nullptr, nullptr, nullptr, {}};
    varlune_optind = 1;
    varlune_optreset = 1;
    // Whether the scan stands at the start of an argument: only there can an
    // argument be a long option "--NAME[=VALUE]". The option parser ends its
    // options at any argument that begins with "--", so those are taken
    // here, before it sees them; a lone "--" still ends the options.
    bool at_argument_start = true;
    for (;;) {
        int letter = 0;
        char *value = nullptr;
        const char *next = varlune_optind < argc ? argv[varlune_optind] : nullptr;
        if (at_argument_start && next && next[0] == '-' && next[1] == '-' && next[2]) {
            letter = '-';
            value = argv[varlune_optind++] + 2;
        } else {
            const int before = varlune_optind;
            letter = varlune_getopt(argc, argv, options.c_str());
            if (letter == -1)
                break;
            at_argument_start = varlune_optind != before;
            value = varlune_optarg;
        }
        VARLUNE_DEBUGMSGTL(trace_token, "handling (#%d): %c\n", varlune_optind, letter);
        if (int rc = handle_option(st, letter, value, local_opts, proc); rc != 0)
            return rc;
    }
    VARLUNE_DEBUGMSGTL(trace_token, "finished: %d/%d\n", varlune_optind, argc);
    return finish(st);
}

} // namespace

namespace vl_parse_args {

std::vector<std::string> traced_arguments(int argc, char *const *argv, std::string_view options) {
    const std::vector<size_t> from = secret_offsets(argc, argv, options);
    std::vector<std::string> shown;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i] ? argv[i] : "(null)";
        const size_t cut = from[static_cast<size_t>(i)];
        if (cut < a.size())
            shown.push_back(std::string(a.substr(0, cut)) + std::string(mask_text));
        else
            shown.emplace_back(a);
    }
    return shown;
}

size_t secret_copy_count() {
    return secret_copies().size();
}

} // namespace vl_parse_args

extern "C" {

int varlune_parse_args(int argc, char **argv, varlune_session *session, const char *localOpts,
                       varlune_parse_args_proc proc, int flags) noexcept {
    if (!session || !argv || argc < 1)
        return VARLUNE_PARSE_ARGS_ERROR_USAGE;
    bool failed = true;
    const int rc = vl_guarded(VARLUNE_PARSE_ARGS_ERROR, [&] {
        const int result = parse(argc, argv, session, localOpts, proc, flags);
        failed = false;
        return result;
    });
    if (failed)
        std::fprintf(stderr, "malloc failure processing the options.\n");
    return rc;
}

int snmp_parse_args(int argc, char **argv, varlune_session *session, const char *localOpts,
                    varlune_parse_args_proc proc) noexcept {
    return varlune_parse_args(argc, argv, session, localOpts, proc, 0);
}

void snmp_parse_args_usage(FILE *outf) noexcept {
    std::fprintf(outf, "[OPTIONS] AGENT");
}

void snmp_parse_args_descriptions(FILE *outf) noexcept {
    constexpr const char *lead = "\t\t\t  ";
    std::fprintf(outf, "  Version:  %s\n", varlune_get_version());
    std::fprintf(outf, "\n");
    std::fprintf(outf, "OPTIONS:\n");
    std::fprintf(outf, "  -h, --help\t\tdisplay this help message\n");
    std::fprintf(outf, "  -H\t\t\tdisplay configuration file directives understood\n");
    std::fprintf(outf, "  -v 1|2c|3\t\tspecifies SNMP version to use\n");
    std::fprintf(outf, "  -V, --version\t\tdisplay package version number\n");
    std::fprintf(outf, "SNMP Version 1 or 2c specific\n");
    std::fprintf(outf, "  -c COMMUNITY\t\tset the community string\n");
    std::fprintf(outf, "SNMP Version 3 specific\n");
    std::fprintf(outf, "  -a PROTOCOL\t\tset authentication protocol (MD5|SHA)\n");
    std::fprintf(outf, "  -A PASSPHRASE\t\tset authentication protocol pass phrase\n");
    std::fprintf(outf, "  -e ENGINE-ID\t\tset security engine ID (e.g. 800000020109840301)\n");
    std::fprintf(outf, "  -E ENGINE-ID\t\tset context engine ID (e.g. 800000020109840301)\n");
    std::fprintf(outf, "  -l LEVEL\t\tset security level (noAuthNoPriv|authNoPriv|authPriv)\n");
    std::fprintf(outf, "  -n CONTEXT\t\tset context name (e.g. bridge1)\n");
    std::fprintf(outf, "  -u USER-NAME\t\tset security name (e.g. zelk)\n");
    std::fprintf(outf, "  -x PROTOCOL\t\tset privacy protocol (DES)\n");
    std::fprintf(outf, "  -X PASSPHRASE\t\tset privacy protocol pass phrase\n");
    std::fprintf(outf, "  -Z BOOTS,TIME\t\tset destination engine boots/time\n");
    std::fprintf(outf, "General communication options\n");
    std::fprintf(outf, "  -r RETRIES\t\tset the number of retries\n");
    std::fprintf(outf, "  -t TIMEOUT\t\tset the request timeout (in seconds)\n");
    std::fprintf(outf, "Debugging\n");
    std::fprintf(outf, "  -d\t\t\tdump input/output packets in hexadecimal\n");
    std::fprintf(outf, "  -D[TOKEN[,...]]\tturn on debugging output for the specified TOKENs\n"
                       "\t\t\t   (ALL gives extremely verbose debugging output)\n");
    std::fprintf(outf, "General options\n");
    std::fprintf(outf, "  -m MIB[;...]\t\tload given list of MIBs (ALL loads everything)\n");
    std::fprintf(outf, "  -M DIR[;...]\t\tlook in given list of directories for MIBs\n");
    std::fprintf(outf, "    (default: %s)\n", varlune_get_mib_directory());
    std::fprintf(outf, "  -P MIBOPTS\t\tToggle various defaults controlling MIB parsing:\n");
    snmp_mib_toggle_options_usage(lead, outf);
    std::fprintf(outf, "  -O OUTOPTS\t\tToggle various defaults controlling output display:\n");
    snmp_out_toggle_options_usage(lead, outf);
    std::fprintf(outf, "  -I INOPTS\t\tToggle various defaults controlling input parsing:\n");
    snmp_in_toggle_options_usage(lead, outf);
    std::fprintf(outf, "  -L LOGOPTS\t\tToggle various defaults controlling logging:\n");
    snmp_log_options_usage(lead, outf);
    std::fflush(outf);
}

void handle_long_opt(const char *myoptarg) noexcept {
    if (!myoptarg)
        return;
    // Out of memory, the option is dropped, as a failed copy would be.
    vl_guarded([&] {
        // The line may carry a pass phrase: the copy is wiped before it goes.
        // Room for " 1" up front: a reallocation would leave an unwiped copy.
        std::string line;
        line.reserve(std::strlen(myoptarg) + 2);
        line = myoptarg;
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            line[equals] = ' ';
        else if (line.find(' ') == std::string::npos)
            line += " 1";
        varlune_config(line.c_str());
        varlune_secure_zero(line.data(), line.size());
    });
}

} // extern "C"
