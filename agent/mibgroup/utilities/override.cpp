// The "override" directive: one fixed value at one OID, read-only or, with
// "-rw", writable, in place of whatever module would answer there.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/instance.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "mibgroup/mib_module_inits.h"

namespace {

constexpr int kWordSize = 4096; // 4095 characters and the terminator
constexpr int kOverridePriority = 255;

struct override_data {
    int type = ASN_NULL;
    void *value = nullptr;
    size_t value_len = 0;
    void *set_space = nullptr;
    size_t set_len = 0;
};

struct type_name {
    const char *name;
    int type;
    bool accepted;
};

// In the order of their names: the search stops at the first name that
// is not below the word.
constexpr type_name kTypes[] = {
    {"counter", ASN_COUNTER, true},
    {"counter64", ASN_COUNTER64, false},
    {"integer", ASN_INTEGER, true},
    {"ipaddress", ASN_IPADDRESS, false},
    {"nsap", ASN_NSAP, false},
    {"null", ASN_NULL, true},
    {"object_id", ASN_OBJECT_ID, true},
    {"octet_str", ASN_OCTET_STR, true},
    {"opaque", ASN_OPAQUE, false},
    {"opaque_counter64", ASN_OPAQUE_COUNTER64, false},
    {"opaque_double", ASN_OPAQUE_DOUBLE, false},
    {"opaque_float", ASN_OPAQUE_FLOAT, false},
    {"opaque_i64", ASN_OPAQUE_I64, false},
    {"opaque_u64", ASN_OPAQUE_U64, false},
    {"timeticks", ASN_TIMETICKS, true},
    {"uinteger", ASN_UINTEGER, true},
    {"unsigned", ASN_UNSIGNED, true},
};

const type_name *find_type(const char *word) {
    for (const type_name &t : kTypes) {
        const int cmp = varlune_strcasecmp(t.name, word);
        if (cmp == 0)
            return &t;
        if (cmp > 0)
            return nullptr;
    }
    return nullptr;
}

void free_data(override_data *d) {
    if (d == nullptr)
        return;
    varlune_free(d->value);
    varlune_free(d->set_space);
    delete d;
}

void free_data_void(void *d) {
    free_data(static_cast<override_data *>(d));
}

// A copy for a cloned handler, which owns its own value.
void *clone_data_void(void *from) {
    auto *d = static_cast<override_data *>(from);
    auto *c = new (std::nothrow) override_data;
    if (c == nullptr)
        return nullptr;
    c->type = d->type;
    c->value_len = d->value_len;
    if (d->value != nullptr) {
        c->value = varlune_memdup(d->value, d->value_len > 0 ? d->value_len : 1);
        if (c->value == nullptr) {
            delete c;
            return nullptr;
        }
    }
    return c;
}

void *copy_int32(int32_t v) {
    return varlune_memdup(&v, sizeof v);
}

void *copy_uint32(uint32_t v) {
    return varlune_memdup(&v, sizeof v);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of the hexadecimal digits, two to a byte; null when they are
// not pairs of digits.
void *from_hex(const char *digits, size_t *len) {
    const size_t n = std::strlen(digits);
    if (n % 2 != 0)
        return nullptr;
    std::vector<u_char> bytes;
    for (size_t i = 0; i < n; i += 2) {
        const int hi = hex_digit(digits[i]);
        const int lo = hex_digit(digits[i + 1]);
        if (hi < 0 || lo < 0)
            return nullptr;
        bytes.push_back(static_cast<u_char>(hi * 16 + lo));
    }
    *len = bytes.size();
    // An empty value still needs a block, so that it counts as made.
    return varlune_memdup(bytes.empty() ? reinterpret_cast<const u_char *>("") : bytes.data(),
                          bytes.empty() ? 1 : bytes.size());
}

extern "C" int override_handler(varlune_mib_handler *handler, varlune_handler_registration *,
                                varlune_agent_request_info *reqinfo,
                                varlune_request_info *requests) noexcept {
    auto *data = static_cast<override_data *>(handler->myvoid);
    varlune_varbind *vb = requests->requestvb;
    if (data == nullptr) {
        varlune_request_set_error(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
    switch (reqinfo->mode) {
    case MODE_GET:
        VARLUNE_DEBUGMSGTL("override", "overriding oid ");
        VARLUNE_DEBUGMSGOID("override", vb->name, vb->name_length);
        VARLUNE_DEBUGMSG("override", "\n");
        snmp_set_var_typed_value(vb, static_cast<u_char>(data->type), data->value, data->value_len);
        break;
    case MODE_SET_RESERVE1:
        if (vb->type != data->type)
            varlune_request_set_error(requests, SNMP_ERR_WRONGTYPE);
        break;
    case MODE_SET_RESERVE2:
        varlune_free(data->set_space);
        data->set_space = nullptr;
        if (vb->val_len > 0) {
            data->set_space = varlune_memdup(vb->val.string, vb->val_len);
            if (data->set_space == nullptr)
                varlune_request_set_error(requests, SNMP_ERR_RESOURCEUNAVAILABLE);
        }
        break;
    case MODE_SET_ACTION: {
        void *old = data->value;
        data->value = data->set_space;
        data->set_space = old;
        data->set_len = data->value_len;
        data->value_len = vb->val_len;
        break;
    }
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
        varlune_free(data->set_space);
        data->set_space = nullptr;
        break;
    case MODE_SET_UNDO:
        varlune_free(data->value);
        data->value = data->set_space;
        data->value_len = data->set_len;
        data->set_space = nullptr;
        break;
    default:
        snmp_log(LOG_ERR, "unsupported mode in override handler\n");
        varlune_request_set_error(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_GENERR;
    }
    return SNMP_ERR_NOERROR;
}

void override_parse_config(const char *, char *line) {
    std::vector<char> word(kWordSize);
    char *cp = copy_nword(line, word.data(), kWordSize);
    bool readwrite = false;
    if (std::strcmp(word.data(), "-rw") == 0) {
        readwrite = true;
        cp = copy_nword(cp, word.data(), kWordSize);
    }
    if (cp == nullptr) {
        config_perror("no oid specified");
        return;
    }
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = VARLUNE_MAX_OID_LEN;
    if (snmp_parse_oid(word.data(), name, &name_len) == nullptr) {
        config_perror("illegal oid");
        return;
    }
    const std::vector<char> node(word);

    cp = copy_nword(cp, word.data(), kWordSize);
    if (cp == nullptr && varlune_strcasecmp(word.data(), "null") != 0) {
        config_perror("no variable value specified");
        return;
    }
    const type_name *type = find_type(word.data());
    if (type == nullptr) {
        config_perror("unknown type specified");
        return;
    }
    std::vector<char> value(kWordSize, '\0');
    if (cp != nullptr)
        copy_nword(cp, value.data(), kWordSize);

    auto *data = new (std::nothrow) override_data;
    if (data == nullptr) {
        config_perror("memory allocation failure");
        return;
    }
    data->type = type->type;
    switch (type->accepted ? type->type : -1) {
    case ASN_INTEGER: {
        // A 32-bit value: beyond it, the nearest one.
        long long v = std::strtoll(value.data(), nullptr, 0);
        if (v > INT32_MAX)
            v = INT32_MAX;
        if (v < INT32_MIN)
            v = INT32_MIN;
        data->value = copy_int32(static_cast<int32_t>(v));
        data->value_len = sizeof(int32_t);
        break;
    }
    case ASN_COUNTER:
    case ASN_TIMETICKS:
    case ASN_UNSIGNED: {
        unsigned long long v = std::strtoull(value.data(), nullptr, 0);
        if (v > UINT32_MAX)
            v = UINT32_MAX;
        data->value = copy_uint32(static_cast<uint32_t>(v));
        data->value_len = sizeof(uint32_t);
        break;
    }
    case ASN_OCTET_STR:
        if (value[0] == '0' && value[1] == 'x') {
            data->value = from_hex(value.data() + 2, &data->value_len);
        } else {
            data->value_len = std::strlen(value.data());
            data->value = varlune_memdup(value.data(), data->value_len + 1);
        }
        break;
    case ASN_OBJECT_ID: {
        oid *parsed = nullptr;
        size_t parsed_len = 0;
        read_config_read_objid(value.data(), &parsed, &parsed_len);
        data->value = parsed;
        data->value_len = parsed_len * sizeof(oid);
        break;
    }
    case ASN_NULL:
        data->value_len = 0;
        break;
    default:
        free_data(data);
        config_perror("illegal/unsupported type specified");
        return;
    }
    if (data->value == nullptr && data->type != ASN_NULL) {
        free_data(data);
        config_perror("memory allocation failure");
        return;
    }

    varlune_mib_handler *h = varlune_handler_create("override", override_handler);
    if (h == nullptr) {
        free_data(data);
        config_perror("memory allocation failure");
        return;
    }
    h->myvoid = data;
    h->data_free = free_data_void;
    h->data_clone = clone_data_void;
    varlune_handler_registration *reg = varlune_registration_create(
        node.data(), h, name, name_len, readwrite ? REG_READ_WRITE : REG_CAN_GET);
    if (reg == nullptr) {
        varlune_handler_free(h);
        config_perror("memory allocation failure");
        return;
    }
    reg->priority = kOverridePriority;
    if (varlune_instance_register(reg) != MIB_REGISTERED_OK)
        config_perror("oid registration failed within the agent");
}

} // namespace

extern "C" {

void init_override(void) noexcept {
    orvand_register_config_handler("override", override_parse_config, nullptr,
                                   "[-rw] mibnode type value");
}

} // extern "C"
