// Typed value input: the value texts of the tools' command lines (SET
// values, notification payloads) become varbinds. Where the MIB knows the
// object, the text must also fit its syntax: its type, its enumerated labels
// or named bits, its value or size ranges and its DISPLAY-HINT.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/default_store.h>
#include <varlune/int64.h>
#include <varlune/mib.h>
#include <varlune/pdu.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/typed_input.h>

#include "foundation/c_edge.h"
#include "engine/snmp_typed_input_internal.h"
#include "net.h"

namespace varlune::typed_input {

namespace {

// A BITS value starts this large; bit numbers beyond it grow it.
constexpr size_t kBitsStartOctets = 256;
constexpr int kBitsPerOctet = 8;
// snmp_parse_oid fills a buffer of the protocol's longest OID.
constexpr size_t kOidBufferLength = VARLUNE_MAX_OID_LEN;

struct letter_rule {
    char letter;
    u_char asn_type;
    // The MIB types with which the letter passes the type check (0: none).
    int32_t mib_types[2];
    // What the mismatch text calls the letter's type; null: no type check.
    const char *expected;
};

constexpr letter_rule kLetters[] = {
    {'i', ASN_INTEGER, {MIB_TYPE_INTEGER, MIB_TYPE_INTEGER32}, "INTEGER"},
    {'u', ASN_GAUGE, {MIB_TYPE_GAUGE, MIB_TYPE_UNSIGNED32}, "Unsigned32"},
    {'c', ASN_COUNTER, {MIB_TYPE_COUNTER, 0}, "Counter32"},
    {'t', ASN_TIMETICKS, {MIB_TYPE_TIMETICKS, 0}, "Timeticks"},
    {'3', ASN_UINTEGER, {MIB_TYPE_UINTEGER, 0}, "UInteger32"},
    {'a', ASN_IPADDRESS, {MIB_TYPE_IPADDR, 0}, "IpAddress"},
    {'o', ASN_OBJECT_ID, {MIB_TYPE_OBJID, 0}, "OBJECT IDENTIFIER"},
    {'s', ASN_OCTET_STR, {MIB_TYPE_OCTETSTR, MIB_TYPE_BITSTRING}, "OCTET STRING"},
    {'x', ASN_OCTET_STR, {MIB_TYPE_OCTETSTR, MIB_TYPE_BITSTRING}, "OCTET STRING"},
    {'d', ASN_OCTET_STR, {MIB_TYPE_OCTETSTR, MIB_TYPE_BITSTRING}, "OCTET STRING"},
    {'b', ASN_OCTET_STR, {MIB_TYPE_BITSTRING, 0}, "BITS"},
    {'n', ASN_NULL, {0, 0}, nullptr},
    {'C', ASN_COUNTER64, {MIB_TYPE_COUNTER64, 0}, "Counter64"},
    {'I', ASN_OPAQUE_I64, {0, 0}, nullptr},
    {'U', ASN_OPAQUE_U64, {0, 0}, nullptr},
    {'F', ASN_OPAQUE_FLOAT, {0, 0}, nullptr},
    {'D', ASN_OPAQUE_DOUBLE, {0, 0}, nullptr},
};

// Names of the object's MIB type in the mismatch text, by type code.
constexpr const char *kMibTypeNames[] = {
    nullptr,     "OBJECT IDENTIFIER", "OCTET STRING", "INTEGER",    "NetworkAddress", "IpAddress",
    "Counter32", "Gauge32",           "Timeticks",    "Opaque",     "Null",           "Counter64",
    "BITS",      "NsapAddress",       "UInteger",     "Unsigned32", "Integer32",
};

struct free_deleter {
    void operator()(void *block) const { varlune_free(block); }
};
using owned_octets = std::unique_ptr<u_char, free_deleter>;

const letter_rule *find_rule(char letter) {
    for (const letter_rule &rule : kLetters)
        if (rule.letter == letter)
            return &rule;
    return nullptr;
}

// The letter that '=' stands for with an object of this MIB type; '='
// itself (no type letter) when the type has none.
char letter_of_mib_type(const struct mib_tree_node *node) {
    if (node == nullptr)
        return '=';
    switch (node->type) {
    case MIB_TYPE_OBJID:
        return 'o';
    case MIB_TYPE_OCTETSTR:
        return 's';
    case MIB_TYPE_INTEGER:
    case MIB_TYPE_INTEGER32:
        return 'i';
    case MIB_TYPE_IPADDR:
        return 'a';
    case MIB_TYPE_COUNTER:
        return 'c';
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UNSIGNED32:
        return 'u';
    case MIB_TYPE_TIMETICKS:
        return 't';
    case MIB_TYPE_COUNTER64:
        return 'C';
    case MIB_TYPE_BITSTRING:
        return 'b';
    case MIB_TYPE_UINTEGER:
        return '3';
    default:
        return '=';
    }
}

std::string mib_type_name(int32_t type) {
    if (type >= MIB_TYPE_OBJID && type <= MIB_TYPE_INTEGER32)
        return kMibTypeNames[type];
    return "TYPE_" + std::to_string(type);
}

bool passes_type_check(const letter_rule &rule, const struct mib_tree_node *node) {
    // BITS input needs the names of the bits as much as the type.
    if (rule.letter == 'b')
        return node->type == MIB_TYPE_BITSTRING && node->enums != nullptr;
    return node->type == rule.mib_types[0] || node->type == rule.mib_types[1];
}

int fail(int code, const std::string &detail) {
    snmp_set_detail(detail.c_str());
    return code;
}

// The range check of an integer value or a string length: -52 with the
// ranges listed after the lead when no range holds the value.
int range_check(const struct mib_tree_node *node, bool enabled, int64_t value,
                const std::string &lead) {
    if (!enabled || node == nullptr || node->ranges == nullptr)
        return SNMPERR_SUCCESS;
    for (const mib_range_list *r = node->ranges; r != nullptr; r = r->next)
        if (r->low <= value && value <= r->high)
            return SNMPERR_SUCCESS;
    try {
        std::string text = lead + " :: {";
        char item[48];
        for (const mib_range_list *r = node->ranges; r != nullptr; r = r->next) {
            if (r->low == r->high)
                std::snprintf(item, sizeof item, "(%" PRId32 "), ", r->low);
            else
                std::snprintf(item, sizeof item, "(%" PRId32 "..%" PRId32 "), ", r->low, r->high);
            text += item;
        }
        text.replace(text.size() - 2, 2, "}");
        snmp_set_detail(text.c_str());
    } catch (const std::bad_alloc &) {
        // The verdict stands without its text.
    }
    return SNMPERR_RANGE;
}

const mib_enum_list *find_label(const struct mib_tree_node *node, const char *text) {
    if (node == nullptr)
        return nullptr;
    for (const mib_enum_list *e = node->enums; e != nullptr; e = e->next)
        if (e->label != nullptr && std::strcmp(e->label, text) == 0)
            return e;
    return nullptr;
}

// The first named bit whose name starts the chunk.
const mib_enum_list *find_bit_name(const struct mib_tree_node *node, const std::string &chunk) {
    if (node == nullptr)
        return nullptr;
    for (const mib_enum_list *e = node->enums; e != nullptr; e = e->next)
        if (e->label != nullptr && chunk.compare(0, std::strlen(e->label), e->label) == 0)
            return e;
    return nullptr;
}

// The octets of a BITS value under construction, grown by the library's
// buffer rule and zero-filled as it grows.
class bits_buffer {
  public:
    bool start() {
        data_ = static_cast<u_char *>(varlune_calloc(1, kBitsStartOctets));
        size_ = data_ != nullptr ? kBitsStartOctets : 0;
        return data_ != nullptr;
    }
    ~bits_buffer() { varlune_free(data_); }
    bits_buffer() = default;
    bits_buffer(const bits_buffer &) = delete;
    bits_buffer &operator=(const bits_buffer &) = delete;

    bool hold(size_t octets) {
        while (size_ < octets) {
            const size_t old = size_;
            if (snmp_realloc(&data_, &size_) == 0)
                return false;
            std::memset(data_ + old, 0, size_ - old);
        }
        return true;
    }
    u_char *data() const { return data_; }

  private:
    u_char *data_ = nullptr;
    size_t size_ = 0;
};

bool is_bits_separator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

// Bit numbers or bit names, separated by blanks, commas or tabs.
int read_bits(const struct mib_tree_node *node, const char *text, bits_buffer &bits,
              size_t *length) {
    if (!bits.start())
        return SNMPERR_MALLOC;
    size_t used = 0;
    if (node != nullptr) {
        // The value reaches at least to the octet of the highest named bit.
        for (const mib_enum_list *e = node->enums; e != nullptr; e = e->next) {
            if (e->value < 0 || e->value >= VARLUNE_ADD_VAR_MAX_BITS)
                continue;
            const size_t octets = size_t(e->value / kBitsPerOctet) + 1;
            if (octets > used)
                used = octets;
        }
    }
    if (!bits.hold(used))
        return SNMPERR_MALLOC;

    const std::string copy(text);
    size_t pos = 0;
    while (pos < copy.size()) {
        if (is_bits_separator(copy[pos])) {
            ++pos;
            continue;
        }
        size_t stop = pos;
        while (stop < copy.size() && !is_bits_separator(copy[stop]))
            ++stop;
        const std::string chunk = copy.substr(pos, stop - pos);
        pos = stop;

        const char *end = nullptr;
        int64_t bit = strtoul32(chunk.c_str(), &end, 0);
        if (*end != '\0') {
            const mib_enum_list *named = find_bit_name(node, chunk);
            if (named == nullptr)
                return fail(SNMPERR_RANGE, chunk);
            bit = named->value;
        }
        // A BITS value is an OCTET STRING: it cannot be longer than one.
        if (bit < 0 || bit >= VARLUNE_ADD_VAR_MAX_BITS)
            return fail(SNMPERR_RANGE, chunk);
        const size_t octet = size_t(bit / kBitsPerOctet);
        if (!bits.hold(octet + 1))
            return SNMPERR_MALLOC;
        // The first bit is the most significant bit of the first octet.
        const auto mask = u_char(0x80u >> (bit % kBitsPerOctet));
        bits.data()[octet] = u_char(bits.data()[octet] | mask);
        if (octet + 1 > used)
            used = octet + 1;
    }
    *length = used;
    return SNMPERR_SUCCESS;
}

bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

struct scanned {
    uint64_t magnitude;
    bool negative;
    bool overflow; // beyond 32 bits
    const char *end;
};

scanned scan_number(const char *text, int base) {
    const char *p = text;
    while (ascii_space(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        digit_value(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char *digits = p;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; digit_value(*p) < base; ++p) {
        if (overflow)
            continue;
        magnitude = magnitude * uint64_t(base) + uint64_t(digit_value(*p));
        overflow = magnitude > UINT32_MAX;
    }
    if (p == digits)
        return {0, false, false, text};
    return {magnitude, negative, overflow, p};
}

int add_var_core(varlune_pdu *pdu, const oid *name, size_t name_length, char type,
                 const char *value, const mib_source &mib) {
    const char *text = value != nullptr ? value : "";
    const struct mib_tree_node *node =
        mib.tree != nullptr ? get_tree(name, name_length, mib.tree) : nullptr;

    const bool checks_on =
        varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_CHECK_RANGE) == 0;
    const bool check_type = checks_on && node != nullptr && node->type >= MIB_TYPE_OBJID &&
                            node->type <= MIB_TYPE_INTEGER32;
    const bool use_hint =
        varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_NO_DISPLAY_HINT) == 0 &&
        node != nullptr && node->hint != nullptr && mib.parse_hint != nullptr;

    if (type == '=')
        type = letter_of_mib_type(node);
    const letter_rule *rule = find_rule(type);
    if (rule == nullptr)
        return fail(SNMPERR_VAR_TYPE, std::string("\"") + type + "\"");
    if (check_type && rule->expected != nullptr && !passes_type_check(*rule, node))
        return fail(SNMPERR_VAR_TYPE, "Type of attribute is " + mib_type_name(node->type) +
                                          ", not " + rule->expected);

    // The value handed to the append, and the storage behind it.
    const void *data = nullptr;
    size_t length = 0;
    uint32_t unsigned_value = 0;
    int32_t integer_value = 0;
    uint32_t address = 0;
    std::vector<oid> objid;
    owned_octets octets;
    bits_buffer bits;
    U64 counter64{};
    float float_value = 0;
    double double_value = 0;

    switch (rule->letter) {
    case 'u':
    case 'c':
    case 't':
    case '3': {
        const char *end = nullptr;
        unsigned_value = strtoul32(text, &end, 10);
        if (*text == '\0' || *end != '\0')
            return fail(SNMPERR_VALUE, text);
        data = &unsigned_value;
        length = sizeof unsigned_value;
        break;
    }
    case 'i': {
        if (*text == '\0')
            return SNMPERR_VALUE;
        const char *end = nullptr;
        integer_value = strtol32(text, &end, 10);
        if (*end != '\0') {
            const mib_enum_list *label = find_label(node, text);
            if (label == nullptr)
                return fail(SNMPERR_RANGE, text);
            integer_value = label->value;
        }
        if (int rc = range_check(node, checks_on, integer_value, text); rc != SNMPERR_SUCCESS)
            return rc;
        data = &integer_value;
        length = sizeof integer_value;
        break;
    }
    case 'a':
        // The one address whose form is also the failure value of the
        // conversion is taken as written.
        address = inet_addr(text);
        if (address == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0)
            return fail(SNMPERR_VALUE, text);
        data = &address;
        length = sizeof address;
        break;
    case 'o': {
        objid.resize(kOidBufferLength);
        size_t count = objid.size();
        if (snmp_parse_oid(text, objid.data(), &count) == nullptr)
            return fail(SNMPERR_UNKNOWN_OBJID, text);
        data = objid.data();
        length = count * sizeof(oid);
        break;
    }
    case 's': {
        if (use_hint) {
            u_char *converted = nullptr;
            int converted_length = 0;
            if (mib.parse_hint(node->hint, text, &converted, &converted_length) == nullptr) {
                octets.reset(converted);
                const size_t count = converted_length > 0 ? size_t(converted_length) : 0;
                if (int rc = range_check(node, checks_on, int64_t(count),
                                         "Value does not match DISPLAY-HINT");
                    rc != SNMPERR_SUCCESS)
                    return rc;
                data = octets.get();
                length = count;
                break;
            }
            varlune_free(converted);
        }
        // The text itself, without its terminator.
        length = std::strlen(text);
        if (int rc = range_check(node, checks_on, int64_t(length), "Bad string length");
            rc != SNMPERR_SUCCESS)
            return rc;
        data = text;
        break;
    }
    case 'x':
    case 'd': {
        u_char *buffer = nullptr;
        size_t buffer_length = 0;
        size_t count = 0;
        const int converted =
            rule->letter == 'x' ? snmp_hex_to_binary(&buffer, &buffer_length, &count, 1, text)
                                : snmp_decimal_to_binary(&buffer, &buffer_length, &count, 1, text);
        octets.reset(buffer);
        if (converted == 0)
            return fail(SNMPERR_VALUE, text);
        if (int rc = range_check(node, checks_on, int64_t(count), "Bad string length");
            rc != SNMPERR_SUCCESS)
            return rc;
        data = octets.get();
        length = count;
        break;
    }
    case 'b': {
        if (int rc = read_bits(node, text, bits, &length); rc != SNMPERR_SUCCESS)
            return rc;
        data = bits.data();
        break;
    }
    case 'n':
        break;
    case 'C':
    case 'I':
    case 'U':
        if (parseU64(&counter64, text) == 0)
            return fail(SNMPERR_VALUE, text);
        data = &counter64;
        length = sizeof counter64;
        break;
    case 'F':
        if (std::sscanf(text, "%f", &float_value) != 1)
            return fail(SNMPERR_VALUE, text);
        data = &float_value;
        length = sizeof float_value;
        break;
    case 'D':
        if (std::sscanf(text, "%lf", &double_value) != 1)
            return fail(SNMPERR_VALUE, text);
        data = &double_value;
        length = sizeof double_value;
        break;
    default:
        return fail(SNMPERR_VAR_TYPE, std::string("\"") + type + "\"");
    }

    // A value that was read but could not be appended is not a success: the
    // caller would send a PDU without it.
    if (snmp_pdu_add_variable(pdu, name, name_length, rule->asn_type, data, length) == nullptr)
        return SNMPERR_MALLOC;
    return SNMPERR_SUCCESS;
}

} // namespace

uint32_t strtoul32(const char *text, const char **end, int base) {
    const scanned s = scan_number(text, base);
    *end = s.end;
    if (s.overflow)
        return UINT32_MAX;
    const auto value = uint32_t(s.magnitude);
    return s.negative ? 0u - value : value;
}

int32_t strtol32(const char *text, const char **end, int base) {
    const scanned s = scan_number(text, base);
    *end = s.end;
    constexpr uint64_t kMostNegative = uint64_t(INT32_MAX) + 1;
    if (s.negative)
        return s.overflow || s.magnitude >= kMostNegative ? INT32_MIN
                                                          : int32_t(-int64_t(s.magnitude));
    return s.overflow || s.magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(s.magnitude);
}

int add_var(varlune_pdu *pdu, const oid *name, size_t name_length, char type, const char *value,
            const mib_source &mib) {
    return vl_guarded(SNMPERR_MALLOC,
                      [&] { return add_var_core(pdu, name, name_length, type, value, mib); });
}

} // namespace varlune::typed_input

extern "C" {

int snmp_add_var(varlune_pdu *pdu, const oid *name, size_t name_length, char type,
                 const char *value) noexcept {
    const varlune::typed_input::mib_source mib{get_tree_head(), &parse_octet_hint_value};
    return varlune::typed_input::add_var(pdu, name, name_length, type, value, mib);
}

} // extern "C"
