// The example module (1.3.6.1.4.1.2021.254): one scalar of each common type,
// a writable integer, and two objects that send a notification when set to
// 1, an SNMPv1 trap and an SNMPv2 notification.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/agent/old_api.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "mibgroup/examples/old_style_scalars.h"
#include "mibgroup/mib_module_inits.h"

namespace {

constexpr size_t kStringSize = 300;
constexpr oid kExampleOid[] = {1, 3, 6, 1, 4, 1, 2021, 254};
constexpr size_t kExampleOidLen = sizeof kExampleOid / sizeof(oid);
constexpr oid kSubOid[] = {1, 3, 6, 1, 4, 42, 42, 42};
constexpr oid kTrapOidName[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr oid kDemoTrapOid[] = {1, 3, 6, 1, 4, 1, 2021, 13, 990};
constexpr oid kExampleStringOid[] = {1, 3, 6, 1, 4, 1, 2021, 254, 1, 0};
constexpr int32_t kMaxExampleInt = 100;
constexpr int kSpecificType = 99;

enum {
    EXAMPLESTRING = 1,
    EXAMPLEINTEGER,
    EXAMPLEOBJECTID,
    EXAMPLETIMETICKS,
    EXAMPLEIPADDRESS,
    EXAMPLECOUNTER,
    EXAMPLEGAUGE,
    EXAMPLETRIGGERTRAP,
    EXAMPLETRIGGERTRAP2
};

char example_str[kStringSize];
int32_t example_int = 42;
int32_t old_int = 0;
int32_t new_int = 0;
int32_t long_ret = 0;
uint32_t ulong_ret = 0;
u_char ip_ret[4];

void set_example_string(const char *text) {
    const size_t n = std::strlen(text);
    if (n < kStringSize)
        std::memcpy(example_str, text, n + 1);
    else
        std::snprintf(example_str, sizeof example_str, "%.296s...", text);
}

void example_parse_config_exampleint(const char *, char *line) {
    example_int = static_cast<int32_t>(std::atoi(line));
}

void example_parse_config_examplestr(const char *, char *line) {
    set_example_string(line != nullptr ? line : "");
}

void example_free_config() {}

// The value checks of every writable example object.
int check_integer(u_char type, size_t len) {
    if (type != ASN_INTEGER) {
        VARLUNE_DEBUGMSGTL("example", "%x not integer type", type);
        return SNMP_ERR_WRONGTYPE;
    }
    if (len > sizeof(int32_t)) {
        VARLUNE_DEBUGMSGTL("example", "wrong length %llu", static_cast<unsigned long long>(len));
        return SNMP_ERR_WRONGLENGTH;
    }
    return SNMP_ERR_NOERROR;
}

int32_t integer_of(const u_char *val, size_t len) {
    int32_t v = 0;
    if (val != nullptr && len == sizeof v)
        std::memcpy(&v, val, sizeof v);
    return v;
}

int write_exampleint(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                     oid *, size_t) {
    switch (action) {
    case MODE_SET_RESERVE1: {
        if (int err = check_integer(var_val_type, var_val_len); err != SNMP_ERR_NOERROR)
            return err;
        new_int = integer_of(var_val, var_val_len);
        if (new_int > kMaxExampleInt) {
            VARLUNE_DEBUGMSGTL("example", "wrong value %lx", static_cast<unsigned long>(new_int));
            return SNMP_ERR_WRONGVALUE;
        }
        break;
    }
    case MODE_SET_ACTION:
        old_int = example_int;
        example_int = new_int;
        break;
    case MODE_SET_UNDO:
        example_int = old_int;
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

int trap_checks(int action, u_char *var_val, u_char var_val_type, size_t var_val_len) {
    if (action != MODE_SET_RESERVE1)
        return SNMP_ERR_NOERROR;
    if (int err = check_integer(var_val_type, var_val_len); err != SNMP_ERR_NOERROR)
        return err;
    if (integer_of(var_val, var_val_len) != 1) {
        VARLUNE_DEBUGMSGTL("example", "wrong value %lx",
                           static_cast<unsigned long>(integer_of(var_val, var_val_len)));
        return SNMP_ERR_WRONGVALUE;
    }
    return SNMP_ERR_NOERROR;
}

int write_exampletrap(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                      u_char *, oid *, size_t) {
    VARLUNE_DEBUGMSGTL("example", "write_exampletrap entered: action=%d\n", action);
    if (int err = trap_checks(action, var_val, var_val_type, var_val_len); err != 0)
        return err;
    if (action == MODE_SET_COMMIT) {
        VARLUNE_DEBUGMSGTL("example", "write_exampletrap sending the trap\n");
        send_trap_generic(6, kSpecificType);
        VARLUNE_DEBUGMSGTL("example", "write_exampletrap trap sent\n");
    }
    return SNMP_ERR_NOERROR;
}

int write_exampletrap2(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                       u_char *, oid *, size_t) {
    VARLUNE_DEBUGMSGTL("example", "write_exampletrap2 entered: action=%d\n", action);
    if (int err = trap_checks(action, var_val, var_val_type, var_val_len); err != 0)
        return err;
    if (action == MODE_SET_COMMIT) {
        varlune_varbind *vars = nullptr;
        snmp_varlist_add_variable(&vars, kTrapOidName, sizeof kTrapOidName / sizeof(oid),
                                  ASN_OBJECT_ID, kDemoTrapOid, sizeof kDemoTrapOid);
        snmp_varlist_add_variable(&vars, kExampleStringOid, sizeof kExampleStringOid / sizeof(oid),
                                  ASN_OCTET_STR, example_str, std::strlen(example_str));
        VARLUNE_DEBUGMSGTL("example", "write_exampletrap2 sending the v2 trap\n");
        send_trap_varbinds(vars);
        VARLUNE_DEBUGMSGTL("example", "write_exampletrap2 v2 trap sent\n");
        snmp_free_varbind(vars);
    }
    return SNMP_ERR_NOERROR;
}

u_char *var_example(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                    WriteMethod **write_method) {
    VARLUNE_DEBUGMSGTL("example", "var_example entered\n");
    if (!vl_examples::scalar_matches(vp, name, length, exact, var_len, write_method))
        return nullptr;
    switch (vp->magic) {
    case EXAMPLESTRING:
        *var_len = std::strlen(example_str);
        return reinterpret_cast<u_char *>(example_str);
    case EXAMPLEINTEGER:
        *write_method = write_exampleint;
        long_ret = example_int;
        return reinterpret_cast<u_char *>(&long_ret);
    case EXAMPLEOBJECTID:
        *var_len = sizeof kSubOid;
        return reinterpret_cast<u_char *>(const_cast<oid *>(kSubOid));
    case EXAMPLETIMETICKS:
        ulong_ret = 363136200;
        return reinterpret_cast<u_char *>(&ulong_ret);
    case EXAMPLEIPADDRESS:
        ip_ret[0] = 127;
        ip_ret[1] = 0;
        ip_ret[2] = 0;
        ip_ret[3] = 1;
        *var_len = sizeof ip_ret;
        return ip_ret;
    case EXAMPLECOUNTER:
    case EXAMPLEGAUGE:
        ulong_ret = 42;
        return reinterpret_cast<u_char *>(&ulong_ret);
    case EXAMPLETRIGGERTRAP:
        *write_method = write_exampletrap;
        long_ret = 0;
        return reinterpret_cast<u_char *>(&long_ret);
    case EXAMPLETRIGGERTRAP2:
        *write_method = write_exampletrap2;
        long_ret = 0;
        return reinterpret_cast<u_char *>(&long_ret);
    default:
        VARLUNE_DEBUGMSGTL("orvand", "unknown sub-id %d in examples/var_example\n", vp->magic);
        return nullptr;
    }
}

constexpr uint16_t kReadOnly = 1;
constexpr uint16_t kReadWrite = 2;

VARLUNE_OLD_API_VAR_DECL(2)
example_variables[] = {
    {EXAMPLESTRING, ASN_OCTET_STR, kReadOnly, var_example, 1, {1}},
    {EXAMPLEINTEGER, ASN_INTEGER, kReadWrite, var_example, 2, {2, 1}},
    {EXAMPLEOBJECTID, ASN_OBJECT_ID, kReadOnly, var_example, 2, {2, 2}},
    {EXAMPLETIMETICKS, ASN_TIMETICKS, kReadOnly, var_example, 1, {3}},
    {EXAMPLEIPADDRESS, ASN_IPADDRESS, kReadOnly, var_example, 1, {4}},
    {EXAMPLECOUNTER, ASN_COUNTER, kReadOnly, var_example, 1, {5}},
    {EXAMPLEGAUGE, ASN_GAUGE, kReadOnly, var_example, 1, {6}},
    {EXAMPLETRIGGERTRAP, ASN_INTEGER, kReadWrite, var_example, 1, {7}},
    {EXAMPLETRIGGERTRAP2, ASN_INTEGER, kReadWrite, var_example, 1, {8}},
};

} // namespace

extern "C" {

void init_example(void) noexcept {
    example_int = 42;
    if (register_mib_variables(
            "example", reinterpret_cast<varlune_old_api_var *>(example_variables),
            sizeof example_variables[0], sizeof example_variables / sizeof example_variables[0],
            kExampleOid, kExampleOidLen) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "example");
    set_example_string("life the universe and everything");
    orvand_register_config_handler("exampleint", example_parse_config_exampleint,
                                   example_free_config, "exampleint value");
    orvand_register_config_handler("examplestr", example_parse_config_examplestr,
                                   example_free_config, "examplestr value");
    orvand_register_config_handler("examplestring", example_parse_config_examplestr,
                                   example_free_config, "examplestring value");
}

} // extern "C"
