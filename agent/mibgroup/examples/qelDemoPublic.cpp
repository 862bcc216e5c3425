// The demonstration group (1.3.6.1.4.1.2021.14.1.1): a public string anyone
// may write, the configured users, and qelDemoResetKeys, which gives every
// configured user of the local engine keys made from the configured pass
// phrase.
//
// The pass phrase is the secret the users' keys come from: its object
// answers an empty string, and it appears in no trace.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/pdu.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "mibgroup/examples/old_style_scalars.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr size_t kMaxUsers = 10;
constexpr size_t kMaxText = 1024;
constexpr oid kDemoOid[] = {1, 3, 6, 1, 4, 1, 2021, 14, 1, 1};
constexpr size_t kDemoOidLen = sizeof kDemoOid / sizeof(oid);

enum { DEMO_RESET_KEYS = 1, DEMO_PUBLIC_STRING, DEMO_USERS, DEMO_PASSPHRASE };

std::vector<std::string> demo_users;
std::string demo_passphrase;
char public_string[kMaxText + 1];
char user_list[kMaxText + 1];
int32_t reset_keys_value = 0;
int32_t long_ret = 0;
char empty_text[1] = {'\0'};

// Overwrites a copy of the pass phrase before its memory is let go.
void wipe(char *p, size_t n) {
    volatile char *v = p;
    for (size_t i = 0; i < n; ++i)
        v[i] = 0;
}

void parse_demoUser(const char *, char *line) {
    if (line == nullptr || demo_users.size() >= kMaxUsers || std::strlen(line) > kMaxText)
        return;
    demo_users.emplace_back(line);
}

void parse_demoPass(const char *, char *line) {
    if (line == nullptr || std::strlen(line) > kMaxText)
        return;
    wipe(demo_passphrase.data(), demo_passphrase.size());
    demo_passphrase = line;
}

void build_user_list() {
    size_t used = 0;
    user_list[0] = '\0';
    for (const std::string &u : demo_users) {
        if (used + 1 + u.size() > kMaxText)
            break;
        user_list[used++] = ' ';
        std::memcpy(user_list + used, u.data(), u.size());
        used += u.size();
        user_list[used] = '\0';
    }
}

int32_t integer_of(const u_char *val, size_t len) {
    int32_t v = 0;
    if (val != nullptr && len == sizeof v)
        std::memcpy(&v, val, sizeof v);
    return v;
}

void reset_keys() {
    // Without a pass phrase there is nothing to make keys from.
    if (demo_passphrase.empty())
        return;
    size_t engine_len = 0;
    u_char *engine = snmpv3_generate_engineID(&engine_len);
    if (engine == nullptr)
        return;
    for (const std::string &name : demo_users) {
        usm_user *user = usm_get_user(engine, engine_len, name.c_str());
        if (user == nullptr)
            continue;
        std::vector<char> phrase(demo_passphrase.begin(), demo_passphrase.end());
        phrase.push_back('\0');
        usm_set_user_password(user, "userSetAuthPass", phrase.data());
        usm_set_user_password(user, "userSetPrivPass", phrase.data());
        wipe(phrase.data(), phrase.size());
    }
    varlune_free(engine);
}

int write_qelDemoResetKeys(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                           u_char *, oid *, size_t) {
    if (var_val_type != ASN_INTEGER) {
        VARLUNE_DEBUGMSGTL("qelDemoPublic", "write to qelDemoResetKeys not ASN_INTEGER\n");
        return SNMP_ERR_WRONGTYPE;
    }
    if (var_val_len > sizeof(int32_t)) {
        VARLUNE_DEBUGMSGTL("qelDemoPublic", "write to qelDemoResetKeys: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
    }
    if (action == MODE_SET_COMMIT) {
        reset_keys_value = integer_of(var_val, var_val_len);
        if (reset_keys_value == 1)
            reset_keys();
    }
    return SNMP_ERR_NOERROR;
}

int write_qelDemoPublicString(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                              u_char *, oid *, size_t) {
    if (var_val_type != ASN_OCTET_STR) {
        VARLUNE_DEBUGMSGTL("qelDemoPublic", "write to qelDemoPublicString not ASN_OCTET_STR\n");
        return SNMP_ERR_WRONGTYPE;
    }
    if (var_val_len > kMaxText) {
        VARLUNE_DEBUGMSGTL("qelDemoPublic", "write to qelDemoPublicString: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
    }
    if (action == MODE_SET_COMMIT) {
        size_t n = 0;
        while (n < var_val_len && var_val[n] != 0)
            ++n;
        if (n > 0)
            std::memcpy(public_string, var_val, n);
        public_string[n] = '\0';
    }
    return SNMP_ERR_NOERROR;
}

u_char *var_qelDemoPublic(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                          size_t *var_len, WriteMethod **write_method) {
    if (!vl_examples::scalar_matches(vp, name, length, exact, var_len, write_method))
        return nullptr;
    switch (vp->magic) {
    case DEMO_RESET_KEYS:
        *write_method = write_qelDemoResetKeys;
        long_ret = 0;
        return reinterpret_cast<u_char *>(&long_ret);
    case DEMO_PUBLIC_STRING:
        *write_method = write_qelDemoPublicString;
        *var_len = std::strlen(public_string);
        return reinterpret_cast<u_char *>(public_string);
    case DEMO_USERS:
        build_user_list();
        *var_len = std::strlen(user_list);
        return reinterpret_cast<u_char *>(user_list);
    case DEMO_PASSPHRASE:
        *var_len = 0;
        return reinterpret_cast<u_char *>(empty_text);
    default:
        VARLUNE_DEBUGMSGTL("orvand", "unknown sub-id %d in var_qelDemoPublic\n", vp->magic);
        return nullptr;
    }
}

constexpr uint16_t kReadWrite = 2;

VARLUNE_OLD_API_VAR_DECL(1)
demo_variables[] = {
    {DEMO_RESET_KEYS, ASN_INTEGER, kReadWrite, var_qelDemoPublic, 1, {1}},
    {DEMO_PUBLIC_STRING, ASN_OCTET_STR, kReadWrite, var_qelDemoPublic, 1, {2}},
    {DEMO_USERS, ASN_OCTET_STR, kReadWrite, var_qelDemoPublic, 1, {3}},
    {DEMO_PASSPHRASE, ASN_OCTET_STR, kReadWrite, var_qelDemoPublic, 1, {4}},
};

} // namespace

extern "C" {

void init_qelDemoPublic(void) noexcept {
    if (register_mib_variables(
            "examples/qelDemoPublic", reinterpret_cast<varlune_old_api_var *>(demo_variables),
            sizeof demo_variables[0], sizeof demo_variables / sizeof demo_variables[0], kDemoOid,
            kDemoOidLen) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "examples/qelDemoPublic");
    orvand_register_config_handler("demoUser", parse_demoUser, nullptr, "USER");
    orvand_register_config_handler("demoPass", parse_demoPass, nullptr, "PASSPHASE");
}

} // extern "C"
