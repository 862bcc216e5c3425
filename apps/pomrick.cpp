// pomrick: SNMPv3 users of a remote agent managed through its usmUserTable,
// one SET request per run: create, clone, activate, deactivate and delete
// users, and change their keys from pass phrases or localized keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

constexpr const char *program = "pomrick";
constexpr size_t kKeyBuffer = 512;
constexpr int kMinPhrase = 8;
// DES keys are the first 16 octets of the localized key; the AES key of
// this build's AES-128 is as long.
constexpr size_t kPrivKeyLength = 16;

// usmUserEntry; a column number follows.
constexpr oid usm_user_entry[] = {1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1};
constexpr size_t usm_user_entry_len = sizeof usm_user_entry / sizeof usm_user_entry[0];
enum column : oid {
    col_security_name = 3,
    col_clone_from = 4,
    col_auth_key_change = 6,
    col_own_auth_key_change = 7,
    col_priv_key_change = 9,
    col_own_priv_key_change = 10,
    col_public = 11,
    col_status = 13,
};
enum row_status : long {
    status_active = 1,
    status_not_in_service = 2,
    status_create_and_go = 4,
    status_create_and_wait = 5,
    status_destroy = 6,
};

// Everything secret the run holds. It lives as long as the process and is
// zeroed when the process ends, by a return from main or by exit on any of
// the usage and refusal paths.
struct secrets {
    std::string old_text, new_text; // OLD and NEW as typed
    bool taken = false;             // copied out of the argument words
    int first_word = 0;             // the argument index of OLD
    unsigned char old_ku[kKeyBuffer] = {}, new_ku[kKeyBuffer] = {};
    unsigned char old_kul[kKeyBuffer] = {}, new_kul[kKeyBuffer] = {};
    unsigned char old_priv[kKeyBuffer] = {}, new_priv[kKeyBuffer] = {};
    unsigned char auth_change[kKeyBuffer] = {}, priv_change[kKeyBuffer] = {};

    ~secrets() {
        wipe(old_text);
        wipe(new_text);
        for (unsigned char *b :
             {old_ku, new_ku, old_kul, new_kul, old_priv, new_priv, auth_change, priv_change})
            wipe(b, kKeyBuffer);
    }
} held;

// The -C switches.
struct switches {
    bool change_auth = false, change_priv = false, local_keys = false, create_and_wait = false;
    bool have_public = false;
    std::string public_text;
    std::vector<u_char> engine; // -CE
    bool have_engine = false;
} sw;

void own_usage() {
    std::fprintf(stderr, "Usage: pomrick ");
    snmp_parse_args_usage(stderr);
    std::fprintf(stderr, " COMMAND\n\n");
    snmp_parse_args_descriptions(stderr);
    for (const char *line :
         {"\npomrick commands:\n", "  [options]               create     USER [CLONEFROM-USER]\n",
          "  [options]               delete     USER\n",
          "  [options]               activate   USER\n",
          "  [options]               deactivate USER\n",
          "  [options] [-Cw]         cloneFrom  USER CLONEFROM-USER\n",
          "  [options] [-Ca] [-Cx]   changekey  [USER]\n",
          "  [options] [-Ca] [-Cx]   passwd     OLD-PASSPHRASE NEW-PASSPHRASE [USER]\n",
          "  [options] (-Ca|-Cx) -Ck passwd     OLD-KEY-OR-PASS NEW-KEY-OR-PASS [USER]\n",
          "\npomrick options:\n",
          "\t-CE ENGINE-ID\tSet usmUserEngineID (e.g. 800000020109840301).\n",
          "\t-Cp STRING\tSet usmUserPublic value to STRING.\n",
          "\t-Cw\t\tCreate the user with createAndWait.\n",
          "\t\t\t(it won't be active until you active it)\n", "\t-Cx\t\tChange the privacy key.\n",
          "\t-Ca\t\tChange the authentication key.\n",
          "\t-Ck\t\tAllows to use localized key (must start with 0x)\n",
          "\t\t\tinstead of passphrase.\n"})
        std::fputs(line, stderr);
}

const tool_text tool = {program, "", {}, nullptr, false, own_usage};

void c_option(int argc, char *const *argv, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        switch (*p) {
        case 'a':
            sw.change_auth = true;
            break;
        case 'x':
            sw.change_priv = true;
            break;
        case 'k':
            sw.local_keys = true;
            break;
        case 'w':
            sw.create_and_wait = true;
            break;
        case 'p':
            if (varlune_optind >= argc) {
                std::fprintf(stderr, "Bad -Cp option: no argument given\n");
                std::exit(exit_failure);
            }
            sw.public_text = argv[varlune_optind++];
            sw.have_public = true;
            break;
        case 'E': {
            if (varlune_optind >= argc) {
                std::fprintf(stderr, "Bad -CE option: no argument given\n");
                std::exit(exit_failure);
            }
            size_t size = 32, length = 0;
            auto *buf = static_cast<u_char *>(varlune_malloc(size));
            if (buf == nullptr) {
                std::fprintf(stderr, "malloc failure processing -CE option.\n");
                std::exit(exit_failure);
            }
            if (!snmp_hex_to_binary(&buf, &size, &length, 1, argv[varlune_optind++])) {
                std::fprintf(stderr, "Bad usmUserEngineID value after -CE option.\n");
                varlune_free(buf);
                std::exit(exit_failure);
            }
            sw.engine.assign(buf, buf + length);
            sw.have_engine = true;
            varlune_free(buf);
            break;
        }
        default:
            unknown_c_flag(*p);
        }
    }
}

// ---- the pass phrases out of the argument words ------------------------

// The option letters of the common parser and this tool's -C.
constexpr const char *option_letters = "Y:VhHm:M:O:I:P:D:dv:r:t:c:Z:e:E:n:u:l:x:X:a:A:p:T:-:3:L:C:";

bool takes_value(char letter) {
    const char *at = letter == ':' ? nullptr : std::strchr(option_letters, letter);
    return at != nullptr && at[1] == ':';
}

// How many further words an option with this value uses up beyond the
// value itself: the options whose handlers read on along the command line.
int words_after_value(char letter, const char *value) {
    auto rest_after = [](const char *v) {
        if (*v == '=')
            ++v;
        while (*v == ' ' || *v == '\t')
            ++v;
        return v;
    };
    switch (letter) {
    case 'Z':
        return std::strchr(value, ',') ? 0 : 1;
    case '3':
        return *value != '\0' && *rest_after(value + 1) == '\0' ? 1 : 0;
    case 'L': {
        const char l = *value ? *value : 'e';
        const bool inline_value = *value && *rest_after(value + 1) != '\0';
        switch (l) {
        case 'E':
        case 'O':
        case 'N':
        case 'f':
        case 's':
            return inline_value ? 0 : 1;
        case 'F':
        case 'S':
            return inline_value ? 1 : 2;
        default:
            return 0;
        }
    }
    case 'I':
        for (const char *p = value; *p; ++p)
            if (*p == 's' || *p == 'S')
                return p[1] == '\0' ? 1 : 0;
        return 0;
    case 'C': {
        int n = 0;
        for (const char *p = value; *p; ++p)
            n += *p == 'E' || *p == 'p';
        return n;
    }
    default:
        return 0;
    }
}

// The argument index of AGENT as the parser will find it, read ahead of
// the parser; argc when there is none.
int agent_index(int argc, char **argv) {
    int i = 1;
    while (i < argc) {
        const char *a = argv[i];
        if (a[0] != '-')
            return i;
        if (a[1] == '-') {
            ++i; // "--NAME..." is one word; "--" alone ends the options
            if (a[2] == '\0')
                return i;
            continue;
        }
        int next = i + 1;
        for (const char *p = a + 1; *p; ++p) {
            if (!takes_value(*p))
                continue;
            const char *value = p[1] ? p + 1 : (next < argc ? argv[next++] : "");
            next += words_after_value(*p, value);
            break;
        }
        if (a[1] == '\0' && takes_value('-'))
            next += next < argc ? 1 : 0; // a lone "-" is the option "-" with a value
        i = next;
    }
    return argc;
}

// OLD and NEW of passwd leave the argument words before anything reads
// them, so that no other user of the machine finds them in the process's
// command line and the parser's trace of its arguments shows them empty.
void take_secret_words(int argc, char **argv) {
    const int agent = agent_index(argc, argv);
    if (agent + 1 >= argc || std::strcmp(argv[agent + 1], "passwd") != 0)
        return;
    held.first_word = agent + 2;
    held.taken = true;
    for (int i = agent + 2; i < agent + 4 && i < argc; ++i) {
        (i == agent + 2 ? held.old_text : held.new_text) = argv[i];
        wipe(argv[i], std::strlen(argv[i]));
    }
}

// ---- rows and their indexes --------------------------------------------

// A column OID with its row index, refused when it would pass the
// system-wide OID length.
struct row_oid {
    oid ids[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
};

size_t index_length(size_t engine_len, size_t name_len) {
    return usm_user_entry_len + 1 + 1 + engine_len + 1 + name_len;
}

bool fits(size_t engine_len, const std::string &name) {
    return index_length(engine_len, name.size()) <= VARLUNE_MAX_OID_LEN;
}

void refuse_long_index(const std::string &name) {
    std::fprintf(stderr,
                 "The user name \"%s\" makes the row index longer than %d sub-identifiers.\n",
                 name.c_str(), VARLUNE_MAX_OID_LEN);
    std::exit(exit_failure);
}

row_oid user_column(oid col, const std::vector<u_char> &engine, const std::string &name) {
    row_oid r;
    for (oid o : usm_user_entry)
        r.ids[r.len++] = o;
    r.ids[r.len++] = col;
    r.ids[r.len++] = static_cast<oid>(engine.size());
    for (u_char b : engine)
        r.ids[r.len++] = b;
    r.ids[r.len++] = static_cast<oid>(name.size());
    for (unsigned char c : name)
        r.ids[r.len++] = c;
    return r;
}

void add_integer(varlune_pdu *pdu, const row_oid &name, long value) {
    snmp_pdu_add_variable(pdu, name.ids, name.len, ASN_INTEGER, &value, sizeof value);
}

void add_octets(varlune_pdu *pdu, const row_oid &name, const void *value, size_t len) {
    snmp_pdu_add_variable(pdu, name.ids, name.len, ASN_OCTET_STR, value, len);
}

void add_clone_from(varlune_pdu *pdu, const std::vector<u_char> &engine, const std::string &user,
                    const std::string &clone) {
    const row_oid from = user_column(col_security_name, engine, clone);
    snmp_pdu_add_variable(pdu, user_column(col_clone_from, engine, user).ids,
                          user_column(col_clone_from, engine, user).len, ASN_OBJECT_ID, from.ids,
                          from.len * sizeof(oid));
}

// ---- the commands ------------------------------------------------------

enum command_code {
    cmd_passwd = 1,
    cmd_create,
    cmd_delete,
    cmd_clone_from,
    cmd_activate,
    cmd_deactivate,
};

const char *success_text(int code) {
    switch (code) {
    case cmd_passwd:
        return "SNMPv3 Key(s) successfully changed.";
    case cmd_create:
        return "User successfully created.";
    case cmd_delete:
        return "User successfully deleted.";
    case cmd_clone_from:
        return "User successfully cloned.";
    case cmd_activate:
        return "User successfully activated.";
    default:
        return "User successfully deactivated.";
    }
}

// What the run is to do, checked before anything is sent.
struct plan {
    int code = 0;
    std::string user, clone;
    bool own = false; // passwd of the requesting user itself
    std::string public_row;
};

std::string word(int argc, char **argv, int i) {
    return i < argc ? argv[i] : "";
}

// The security name of the session, or the configured default one.
std::string security_name(const varlune_session &templ) {
    if (templ.securityName != nullptr && templ.securityNameLen > 0)
        return std::string(templ.securityName, templ.securityNameLen);
    if (const char *name = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECNAME))
        return name;
    return "";
}

plan read_command(int argc, char **argv, int arg, const varlune_session &templ) {
    plan p;
    const std::string command = argv[arg];
    const int count = argc - arg - 1;
    auto need_user = [&](const char *text, bool with_usage) {
        if (count < 1 || argv[arg + 1][0] == '\0') {
            std::fprintf(stderr, "%s", text);
            if (with_usage)
                usage_exit(tool);
            std::exit(exit_failure);
        }
        p.user = argv[arg + 1];
    };
    if (command == "passwd") {
        p.code = cmd_passwd;
        if (!held.taken) {
            held.old_text = word(argc, argv, arg + 1);
            held.new_text = word(argc, argv, arg + 2);
        }
        if (count < 2 || held.new_text.size() < static_cast<size_t>(kMinPhrase)) {
            std::fprintf(stderr, "New passphrase must be greater than %d characters in length.\n",
                         kMinPhrase);
            std::exit(exit_failure);
        }
        if (held.old_text.size() < static_cast<size_t>(kMinPhrase)) {
            std::fprintf(stderr, "Old passphrase must be greater than %d characters in length.\n",
                         kMinPhrase);
            std::exit(exit_failure);
        }
        p.user = word(argc, argv, arg + 3);
        p.own = p.user.empty();
        if (p.own)
            p.user = security_name(templ);
        if (p.user.empty()) {
            std::fprintf(stderr, "No user to change the keys of: give USER or -u NAME.\n");
            std::exit(exit_failure);
        }
        // Without -Ca or -Cx both keys change, the privacy key only where
        // the session has a privacy protocol: a user at authNoPriv changes
        // its one key with the command that names no switch.
        const bool priv_protocol =
            templ.securityPrivProto != nullptr && templ.securityPrivProtoLen != 0;
        if (!sw.change_auth && !sw.change_priv) {
            sw.change_auth = true;
            sw.change_priv = priv_protocol;
        }
        if (sw.change_priv && !priv_protocol) {
            snmp_log(LOG_ERR, "no encryption type specified, which I need in order to know to "
                              "change the key\n");
            std::exit(exit_failure);
        }
        p.public_row = p.user;
    } else if (command == "create") {
        p.code = cmd_create;
        need_user("You must specify the user name to create\n", true);
        p.clone = word(argc, argv, arg + 2);
    } else if (command == "delete") {
        p.code = cmd_delete;
        need_user("You must specify the user name to delete\n", false);
    } else if (command == "cloneFrom") {
        p.code = cmd_clone_from;
        need_user("You must specify the user name to operate on\n", true);
        if (count < 2 || argv[arg + 2][0] == '\0') {
            std::fprintf(stderr, "You must specify the user name to clone from\n");
            usage_exit(tool);
        }
        p.clone = argv[arg + 2];
    } else if (command == "activate") {
        p.code = cmd_activate;
        need_user("You must specify the user name to activate\n", false);
    } else if (command == "deactivate") {
        p.code = cmd_deactivate;
        need_user("You must specify the user name to deactivate\n", false);
    } else {
        std::fprintf(stderr, "Unknown command\n");
        usage_exit(tool);
    }
    if (p.code != cmd_passwd)
        p.public_row = security_name(templ);
    if (sw.have_public && p.public_row.empty()) {
        std::fprintf(stderr, "No user to set usmUserPublic of: give -u NAME.\n");
        std::exit(exit_failure);
    }
    return p;
}

// Every row the plan names fits an OID with an engine ID of this length.
void check_index_lengths(const plan &p, size_t engine_len) {
    for (const std::string *name : {&p.user, &p.clone, &p.public_row})
        if (!name->empty() && !fits(engine_len, *name))
            refuse_long_index(*name);
}

const oid *auth_protocol(const varlune_session &templ) {
    if (templ.securityAuthProto != nullptr &&
        templ.securityAuthProtoLen == VARLUNE_USM_PROTO_OID_LEN)
        return templ.securityAuthProto;
    size_t len = 0;
    if (const oid *configured = get_default_authtype(&len))
        if (len == VARLUNE_USM_PROTO_OID_LEN)
            return configured;
    return usmHMACMD5AuthProtocol;
}

// The localized key of OLD or NEW: the octets of a "0x" key under -Ck,
// else derived from the pass phrase for the engine. False after the
// message.
bool localized_key(const oid *proto, const std::string &text, const std::vector<u_char> &engine,
                   unsigned char *ku, unsigned char *kul, size_t *kul_len, const char *which) {
    if (sw.local_keys && text.compare(0, 2, "0x") == 0) {
        size_t size = kKeyBuffer, length = 0;
        u_char *buf = kul;
        // No reallocation: the key stays in the buffer that is wiped.
        if (!snmp_hex_to_binary(&buf, &size, &length, 0, text.c_str() + 2) || length == 0) {
            snmp_perror(program);
            std::fprintf(stderr, "generating the %s Kul from localized key failed\n", which);
            return false;
        }
        *kul_len = length;
        return true;
    }
    size_t ku_len = kKeyBuffer;
    if (generate_Ku(proto, VARLUNE_USM_PROTO_OID_LEN, reinterpret_cast<const u_char *>(text.data()),
                    text.size(), ku, &ku_len) != 0) {
        snmp_perror(program);
        std::fprintf(stderr, "generating the %s Ku failed\n", which);
        return false;
    }
    *kul_len = kKeyBuffer;
    if (generate_kul(proto, VARLUNE_USM_PROTO_OID_LEN, engine.data(), engine.size(), ku, ku_len,
                     kul, kul_len) != 0) {
        snmp_perror(program);
        std::fprintf(stderr, "generating the %s Kul failed\n", which);
        return false;
    }
    return true;
}

// The key-change bindings of passwd; the exit status when they cannot be
// made, else 0.
int add_key_changes(varlune_pdu *pdu, const plan &p, const varlune_session &templ,
                    const std::vector<u_char> &engine) {
    const oid *proto = auth_protocol(templ);
    size_t old_len = 0, new_len = 0;
    if (!localized_key(proto, held.old_text, engine, held.old_ku, held.old_kul, &old_len, "old") ||
        !localized_key(proto, held.new_text, engine, held.new_ku, held.new_kul, &new_len, "new"))
        return exit_failure;
    if (sw.change_auth) {
        size_t len = kKeyBuffer;
        if (lathmoor(proto, VARLUNE_USM_PROTO_OID_LEN, held.old_kul, old_len, held.new_kul, new_len,
                     held.auth_change, &len) != 0) {
            snmp_perror(program);
            std::fprintf(stderr, "encoding the keychange failed\n");
            usage_exit(tool);
        }
        add_octets(
            pdu, user_column(p.own ? col_own_auth_key_change : col_auth_key_change, engine, p.user),
            held.auth_change, len);
    }
    if (sw.change_priv) {
        const size_t old_priv = old_len < kPrivKeyLength ? old_len : kPrivKeyLength;
        const size_t new_priv = new_len < kPrivKeyLength ? new_len : kPrivKeyLength;
        std::memcpy(held.old_priv, held.old_kul, old_priv);
        std::memcpy(held.new_priv, held.new_kul, new_priv);
        size_t len = kKeyBuffer;
        if (lathmoor(proto, VARLUNE_USM_PROTO_OID_LEN, held.old_priv, old_priv, held.new_priv,
                     new_priv, held.priv_change, &len) != 0) {
            snmp_perror(program);
            std::fprintf(stderr, "encoding the keychange failed\n");
            usage_exit(tool);
        }
        add_octets(
            pdu, user_column(p.own ? col_own_priv_key_change : col_priv_key_change, engine, p.user),
            held.priv_change, len);
    }
    return 0;
}

void refuse_without_engine() {
    std::fprintf(stderr, "No engine ID for the user rows: give -CE ENGINE-ID (SNMPv1 and "
                         "SNMPv2c sessions learn none).\n");
    std::exit(exit_failure);
}

int run(int argc, char **argv) {
    session_template templ;
    const int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);
    if (held.taken && held.first_word != arg + 1) {
        // The words wiped were not OLD and NEW after all: nothing is sent
        // on a command line read another way than the parser read it.
        std::fprintf(stderr,
                     "%s: could not tell the pass phrases on the command line apart "
                     "from the options.\n",
                     program);
        return exit_failure;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "Please specify an operation to perform.\n");
        usage_exit(tool);
    }
    if (!held.taken && std::strcmp(argv[arg], "passwd") == 0) {
        // Read ahead differently: take them now all the same.
        held.taken = true;
        for (int i = arg + 1; i < arg + 3 && i < argc; ++i) {
            (i == arg + 1 ? held.old_text : held.new_text) = argv[i];
            wipe(argv[i], std::strlen(argv[i]));
        }
    }
    const plan p = read_command(argc, argv, arg, templ);
    const bool v3 = templ.version == SNMP_VERSION_3;
    if (!sw.have_engine && !v3)
        refuse_without_engine();
    check_index_lengths(p, sw.have_engine ? sw.engine.size() : VARLUNE_ENGINEID_MIN_LEN);

    winsock_startup();
    // Opening the session discovers the agent's engine ID.
    templ.flags &= ~SNMP_FLAGS_DONT_PROBE;
    session_ptr ss = open_session(program, &templ);
    if (!ss)
        return exit_failure;
    std::vector<u_char> engine = sw.engine;
    if (!sw.have_engine) {
        if (ss->contextEngineID == nullptr || ss->contextEngineIDLen == 0)
            refuse_without_engine();
        engine.assign(ss->contextEngineID, ss->contextEngineID + ss->contextEngineIDLen);
    }
    check_index_lengths(p, engine.size());

    pdu_ptr request(snmp_pdu_create(SNMP_MSG_SET));
    if (!request) {
        std::fprintf(stderr, "Failed to create request\n");
        return exit_failure;
    }
    varlune_pdu *pdu = request.get();
    switch (p.code) {
    case cmd_passwd:
        if (int status = add_key_changes(pdu, p, *ss, engine); status != 0)
            return status;
        break;
    case cmd_create:
        if (p.clone.empty()) {
            add_integer(pdu, user_column(col_status, engine, p.user), status_create_and_wait);
        } else {
            add_integer(pdu, user_column(col_status, engine, p.user),
                        sw.create_and_wait ? status_create_and_wait : status_create_and_go);
            add_clone_from(pdu, engine, p.user, p.clone);
        }
        break;
    case cmd_delete:
        add_integer(pdu, user_column(col_status, engine, p.user), status_destroy);
        break;
    case cmd_clone_from:
        add_integer(pdu, user_column(col_status, engine, p.user), status_active);
        add_clone_from(pdu, engine, p.user, p.clone);
        break;
    case cmd_activate:
        add_integer(pdu, user_column(col_status, engine, p.user), status_active);
        break;
    case cmd_deactivate:
        add_integer(pdu, user_column(col_status, engine, p.user), status_not_in_service);
        break;
    }
    if (sw.have_public)
        add_octets(pdu, user_column(col_public, engine, p.public_row), sw.public_text.data(),
                   sw.public_text.size());

    const int status =
        send_and_report(ss.get(), templ, program, std::move(request),
                        [&](const varlune_pdu &) { std::printf("%s\n", success_text(p.code)); });
    ss.reset();
    winsock_cleanup();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    take_secret_words(argc, argv);
    return run(argc, argv);
}
