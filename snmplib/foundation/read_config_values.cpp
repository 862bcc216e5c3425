// Word and value helpers of directive parsers and of the writers of
// persistent lines: skipping and copying words, reading and writing values
// by their ASN type.

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/int64.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/config_helpers.h"
#include "foundation/oid_text.h"
#include "net.h"

namespace {

bool is_space(char c) {
    return vl_ascii_isspace(c);
}
bool is_digit(char c) {
    return vl_ascii_isdigit(c);
}
bool is_alpha(char c) {
    return vl_ascii_tolower(c) >= 'a' && vl_ascii_tolower(c) <= 'z';
}

// The implied-length forms used for INDEX objects flagged IMPLIED.
constexpr int kImpliedOctetStr = ASN_PRIVATE | ASN_OCTET_STR;
constexpr int kImpliedObjectId = ASN_PRIVATE | ASN_OBJECT_ID;

constexpr size_t kOctetScratchSize = 4096;

template <typename Char> Char *skip_white_t(Char *text) {
    if (!text)
        return nullptr;
    while (*text && is_space(*text))
        ++text;
    return *text && *text != '#' ? text : nullptr;
}

template <typename Char> Char *skip_not_white_t(Char *text) {
    if (!text)
        return nullptr;
    while (*text && !is_space(*text))
        ++text;
    return *text ? text : nullptr;
}

template <typename Char> Char *copy_nword_t(Char *from, char *to, int size) {
    if (!from || !to)
        return nullptr;
    const size_t room = size > 0 ? static_cast<size_t>(size) - 1 : 0;
    size_t used = 0;
    auto put = [&](char c) {
        if (used < room)
            to[used++] = c;
    };
    if (*from == '"' || *from == '\'') {
        const char quote = *from++;
        while (*from && *from != quote) {
            if (*from == '\\' && from[1])
                ++from;
            put(*from++);
        }
        if (*from == quote)
            ++from;
        else
            VARLUNE_DEBUGMSGTL("read_config_copy_word", "no end quote found in config string\n");
    } else {
        while (*from && !is_space(*from)) {
            if (*from == '\\' && from[1])
                ++from;
            put(*from++);
        }
    }
    if (size > 0)
        to[used] = '\0';
    return skip_white_t(from);
}

// Skips leading blanks and one sign, as the standard number readers do.
const char *skip_sign(const char *text, bool *negative) {
    while (*text && is_space(*text))
        ++text;
    *negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    return text;
}

// A leading decimal number as the 32-bit INTEGER it stands for: values
// beyond the range of 32 bits are held at its ends, on every platform.
int32_t read_int32(const char *text) {
    bool negative = false;
    text = skip_sign(text, &negative);
    int64_t magnitude = 0;
    for (; is_digit(*text); ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > static_cast<int64_t>(INT32_MAX) + 1)
            magnitude = static_cast<int64_t>(INT32_MAX) + 1;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// An unsigned number with a base prefix (0x hex, 0 octal), read as a
// platform with a 32-bit unsigned long reads it: an out-of-range magnitude
// gives the largest value, and a '-' negates modulo 2^32.
uint32_t read_uint32(const char *text) {
    bool negative = false;
    text = skip_sign(text, &negative);
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && vl_ascii_hex_value(text[2]) >= 0) {
        base = 16;
        text += 2;
    } else if (text[0] == '0') {
        base = 8;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (;; ++text) {
        const int digit = vl_ascii_hex_value(*text);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            break;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > UINT32_MAX) {
            overflow = true;
            magnitude = UINT32_MAX;
        }
    }
    if (overflow)
        return UINT32_MAX;
    const auto value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

// A dotted IPv4 address (in network order). The all-ones address is a
// valid value, not the failure that a look-up returning it would suggest.
bool read_ipv4(const char *word, uint32_t *address) {
    in_addr parsed{};
    if (vl_net_inet_aton(word, &parsed) == 0)
        return false;
    *address = parsed.s_addr;
    return true;
}

// Reads the first word as a 32-bit value into caller memory of at least
// four bytes; the size becomes 4.
template <typename Parse>
char *read_scalar_word(char *readfrom, char *dataptr, size_t *len, Parse parse) {
    if (*len < sizeof(uint32_t))
        return nullptr;
    char word[VARLUNE_CONFIG_BUFFER_SIZE];
    char *rest = copy_nword_t(readfrom, word, static_cast<int>(sizeof word));
    uint32_t bits = 0;
    if (!parse(word, &bits))
        return nullptr;
    memcpy(dataptr, &bits, sizeof bits);
    *len = sizeof bits;
    return rest;
}

template <typename Char> Char *read_octet_string_t(Char *readfrom, u_char **str, size_t *len) {
    if (!readfrom || !str || !len)
        return nullptr;
    if (readfrom[0] == '0' && (readfrom[1] == 'x' || readfrom[1] == 'X')) {
        Char *digits = readfrom + 2;
        Char *end = skip_not_white_t(digits);
        const size_t ndigits = end ? static_cast<size_t>(end - digits) : strlen(digits);
        if (ndigits % 2) {
            snmp_log(LOG_WARNING, "invalid hex string: wrong length\n");
            return nullptr;
        }
        const size_t n = ndigits / 2;
        u_char *out = *str;
        bool allocated = false;
        if (out) {
            if (*len <= n) {
                snmp_log(LOG_WARNING, "buffer too small to read octet string (%lu < %lu)\n",
                         static_cast<unsigned long>(*len), static_cast<unsigned long>(n));
                *len = 0;
                return skip_white_t(end);
            }
        } else {
            out = static_cast<u_char *>(varlune_malloc(n + 1));
            if (!out)
                return nullptr;
            allocated = true;
        }
        for (size_t i = 0; i < n; ++i) {
            const int hi = vl_ascii_hex_value(digits[2 * i]);
            const int lo = vl_ascii_hex_value(digits[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                // Only our own block goes; the caller's pointer keeps what it
                // held, so it never dangles.
                if (allocated)
                    varlune_free(out);
                return nullptr;
            }
            out[i] = static_cast<u_char>(hi << 4 | lo);
        }
        out[n] = '\0';
        *str = out;
        *len = n;
        return skip_white_t(end);
    }

    if (*str) {
        Char *rest = copy_nword_t(readfrom, reinterpret_cast<char *>(*str),
                                  *len > INT_MAX ? INT_MAX : static_cast<int>(*len));
        if (*len)
            *len = strlen(reinterpret_cast<char *>(*str));
        return rest;
    }
    char scratch[kOctetScratchSize];
    Char *rest = copy_nword_t(readfrom, scratch, static_cast<int>(sizeof scratch));
    const size_t n = strlen(scratch);
    auto *out = static_cast<u_char *>(varlune_malloc(n + 1));
    if (!out)
        return nullptr;
    memcpy(out, scratch, n + 1);
    *str = out;
    *len = n;
    return rest;
}

} // namespace

extern "C" {

char *skip_white(char *text) noexcept {
    return skip_white_t(text);
}
const char *skip_white_const(const char *text) noexcept {
    return skip_white_t(text);
}
char *skip_not_white(char *text) noexcept {
    return skip_not_white_t(text);
}
const char *skip_not_white_const(const char *text) noexcept {
    return skip_not_white_t(text);
}
char *skip_token(char *text) noexcept {
    return skip_white_t(skip_not_white_t(skip_white_t(text)));
}
const char *skip_token_const(const char *text) noexcept {
    return skip_white_t(skip_not_white_t(skip_white_t(text)));
}

char *copy_nword(char *from, char *to, int size) noexcept {
    return copy_nword_t(from, to, size);
}
const char *copy_nword_const(const char *from, char *to, int size) noexcept {
    return copy_nword_t(from, to, size);
}

char *copy_word(char *from, char *to) noexcept {
    static bool warned = false;
    if (!warned) {
        warned = true;
        snmp_log(LOG_INFO, "copy_word() called.  Use copy_nword() instead.\n");
    }
    return copy_nword_t(from, to, VARLUNE_CONFIG_BUFFER_SIZE);
}

char *read_config_read_octet_string(char *readfrom, u_char **str, size_t *len) noexcept {
    return read_octet_string_t(readfrom, str, len);
}

const char *read_config_read_octet_string_const(const char *readfrom, u_char **str,
                                                size_t *len) noexcept {
    return read_octet_string_t(readfrom, str, len);
}

char *read_config_read_objid(char *readfrom, oid **objid, size_t *len) noexcept {
    if (!readfrom || !objid || !len)
        return nullptr;
    if (!*objid) {
        *objid = static_cast<oid *>(varlune_calloc(VARLUNE_MAX_OID_LEN, sizeof(oid)));
        if (!*objid)
            return nullptr;
        *len = VARLUNE_MAX_OID_LEN;
    }
    if (strncmp(readfrom, "NULL", 4) == 0) {
        *len = 0;
        return skip_token(readfrom);
    }
    char word[VARLUNE_CONFIG_BUFFER_SIZE];
    char *rest = copy_nword(readfrom, word, static_cast<int>(sizeof word));
    // A name that cannot be looked up for want of memory is not read.
    if (!vl_guarded(0, [&] { return vl_oid_text().read_objid(word, *objid, len); })) {
        VARLUNE_DEBUGMSGTL("read_config_read_objid", "Invalid OID");
        *len = 0;
        return nullptr;
    }
    return rest;
}

char *read_config_read_data(int type, char *readfrom, void *dataptr, size_t *len) noexcept {
    if (!dataptr || !readfrom)
        return nullptr;
    switch (type) {
    case ASN_INTEGER: {
        const int32_t value = read_int32(readfrom);
        memcpy(dataptr, &value, sizeof value);
        return skip_token(readfrom);
    }
    case ASN_OCTET_STR:
    case ASN_BIT_STR:
        return read_config_read_octet_string(readfrom, static_cast<u_char **>(dataptr), len);
    case ASN_OBJECT_ID:
        return read_config_read_objid(readfrom, static_cast<oid **>(dataptr), len);
    case ASN_IPADDRESS: {
        char word[VARLUNE_CONFIG_BUFFER_SIZE];
        copy_nword(readfrom, word, static_cast<int>(sizeof word));
        uint32_t address = 0;
        if (!read_ipv4(word, &address))
            return nullptr;
        memcpy(dataptr, &address, sizeof address);
        return skip_token(readfrom);
    }
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        const uint32_t value = read_uint32(readfrom);
        memcpy(dataptr, &value, sizeof value);
        return skip_token(readfrom);
    }
    default:
        VARLUNE_DEBUGMSGTL("read_config_read_data", "Fail: Unknown type: %d", type);
        return nullptr;
    }
}

char *read_config_read_memory(int type, char *readfrom, char *dataptr, size_t *len) noexcept {
    if (!dataptr || !readfrom || !len)
        return nullptr;
    switch (type) {
    case ASN_INTEGER:
        return read_scalar_word(readfrom, dataptr, len, [](const char *word, uint32_t *bits) {
            *bits = static_cast<uint32_t>(read_int32(word));
            return true;
        });
    case ASN_OCTET_STR:
    case ASN_BIT_STR:
    case kImpliedOctetStr: {
        auto *buffer = reinterpret_cast<u_char *>(dataptr);
        return read_config_read_octet_string(readfrom, &buffer, len);
    }
    case ASN_OBJECT_ID:
    case kImpliedObjectId: {
        auto *buffer = reinterpret_cast<oid *>(dataptr);
        char *rest = read_config_read_objid(readfrom, &buffer, len);
        *len *= sizeof(oid);
        return rest;
    }
    case ASN_IPADDRESS:
        return read_scalar_word(readfrom, dataptr, len, read_ipv4);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        return read_scalar_word(readfrom, dataptr, len, [](const char *word, uint32_t *bits) {
            *bits = read_uint32(word);
            return true;
        });
    case ASN_COUNTER64: {
        if (*len < sizeof(U64))
            return nullptr;
        U64 value{};
        parseU64(&value, readfrom);
        memcpy(dataptr, &value, sizeof value);
        *len = sizeof value;
        return skip_token(readfrom);
    }
    default:
        VARLUNE_DEBUGMSGTL("read_config_read_memory", "Fail: Unknown type: %d", type);
        return nullptr;
    }
}

char *read_config_save_octet_string(char *saveto, const u_char *str, size_t len) noexcept {
    if (!saveto)
        return nullptr;
    if (!str) {
        memcpy(saveto, "\"\"", 3);
        return saveto + 2;
    }
    bool printable = len > 0;
    for (size_t i = 0; i < len && printable; ++i) {
        const char c = static_cast<char>(str[i]);
        printable = is_alpha(c) || is_digit(c) || c == ' ';
    }
    if (printable) {
        *saveto++ = '"';
        memcpy(saveto, str, len);
        saveto += len;
        *saveto++ = '"';
    } else {
        static constexpr char digits[] = "0123456789abcdef";
        *saveto++ = '0';
        *saveto++ = 'x';
        for (size_t i = 0; i < len; ++i) {
            *saveto++ = digits[str[i] >> 4];
            *saveto++ = digits[str[i] & 0x0f];
        }
    }
    *saveto = '\0';
    return saveto;
}

char *read_config_save_objid(char *saveto, const oid *objid, size_t len) noexcept {
    if (!saveto)
        return nullptr;
    if (len == 0 || !objid) {
        memcpy(saveto, "NULL", 5);
        return saveto + 4;
    }
    for (size_t i = 0; i < len; ++i)
        saveto += sprintf(saveto, ".%" PRIu32, objid[i]);
    return saveto;
}

char *read_config_store_data(int type, char *storeto, void *dataptr, size_t *len) noexcept {
    return read_config_store_data_prefix(' ', type, storeto, dataptr, len ? *len : 0);
}

char *read_config_store_data_prefix(char prefix, int type, char *storeto, void *dataptr,
                                    size_t len) noexcept {
    if (!dataptr || !storeto)
        return nullptr;
    switch (type) {
    case ASN_INTEGER: {
        int32_t value = 0;
        memcpy(&value, dataptr, sizeof value);
        return storeto + sprintf(storeto, "%c%" PRId32, prefix, value);
    }
    case ASN_OCTET_STR:
    case ASN_BIT_STR:
        *storeto++ = prefix;
        return read_config_save_octet_string(storeto, *static_cast<u_char **>(dataptr), len);
    case ASN_OBJECT_ID:
        *storeto++ = prefix;
        return read_config_save_objid(storeto, *static_cast<oid **>(dataptr), len);
    case ASN_IPADDRESS: {
        in_addr address{};
        memcpy(&address.s_addr, dataptr, sizeof address.s_addr);
        char dotted[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address, dotted, sizeof dotted);
        return storeto + sprintf(storeto, "%c%s", prefix, dotted);
    }
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        uint32_t value = 0;
        memcpy(&value, dataptr, sizeof value);
        return storeto + sprintf(storeto, "%c%" PRIu32, prefix, value);
    }
    default:
        VARLUNE_DEBUGMSGTL("read_config_store_data_prefix", "Fail: Unknown type: %d", type);
        return nullptr;
    }
}

} // extern "C"
