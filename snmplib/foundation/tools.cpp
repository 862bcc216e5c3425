// Allocation wrappers, growable buffers, hexadecimal and decimal conversions,
// time markers, the environment with its registry fallback and time texts.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "clock.h"
#include "registry.h"
#include "foundation/system_internal.h"
#include "foundation/time_diff.h"

namespace {

// Stores one byte at the used offset, growing the buffer first when it is full.
bool append_byte(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc, u_char byte) {
    // The capacity test comes first, so snmp_realloc runs only when the used offset has reached
    // the length. One growth is enough for one byte, since each successful call adds at least 256.
    // The offset moves only after the byte is stored, so a refusal leaves both text and offset as
    // they were.
    if (*out_len >= *buf_len && !(allow_realloc && snmp_realloc(buf, buf_len)))
        return false;
    // A null buffer whose length claims free room passes the test above without being allocated,
    // so it is refused here before the write.
    if (!*buf)
        return false;
    (*buf)[(*out_len)++] = byte;
    return true;
}

} // namespace

extern "C" {

void *varlune_malloc(size_t size) {
    return std::malloc(size);
}
void *varlune_calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}
void *varlune_realloc(void *block, size_t size) {
    return std::realloc(block, size);
}
void varlune_free(void *block) {
    std::free(block);
}

char *varlune_strdup(const char *text) {
    if (!text)
        return nullptr;
    // The extra one makes the memcpy carry the terminating NUL along with the text.
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void *varlune_memdup(const void *bytes, size_t size) {
    if (!bytes)
        return nullptr;
    // An empty block still gets one byte, so a null result for non-null input means that memory
    // ran out and not that the size was zero. The caller frees the copy.
    void *copy = std::malloc(size ? size : 1);
    if (copy && size)
        std::memcpy(copy, bytes, size);
    return copy;
}

// Copies bytes into an allocated C string and adds a terminator only when the last byte is not one
// already. Null bytes with length 0 give an empty string, while null bytes with a length are
// refused.
char *varlune_strdup_and_null(const u_char *bytes, size_t length) {
    if (!bytes && length > 0)
        return nullptr;
    bool has_nul = length > 0 && bytes[length - 1] == '\0';
    // The bytes "ab" with length 2 need 3 bytes, and "ab" with its NUL and length 3 also needs 3.
    // Length 0 gives size 1, which holds just the terminator.
    size_t size = has_nul ? length : length + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, bytes, length);
    copy[size - 1] = '\0';
    return copy;
}

// Grows a buffer by one step and returns 1, or returns 0 with pointer and length untouched, so the
// old block still belongs to the caller. A null *buf is allocated afresh. Code that needs a given
// size has to call again until the length is enough, as snmp_strcat does.
int snmp_realloc(u_char **buf, size_t *buf_len) {
    if (!buf || !buf_len)
        return 0;
    size_t size = *buf_len;
    size_t grown;
    // Small buffers gain 256, middle ones double, and large ones gain 8192: 0 becomes 256, 256
    // becomes 512, 8191 becomes 16382 and 8192 becomes 16384. The last bound refuses a length
    // whose sum would wrap.
    if (size <= 255)
        grown = size + 256;
    else if (size < 8192)
        grown = size * 2;
    else if (size <= SIZE_MAX - 8192)
        grown = size + 8192;
    else
        return 0;
    // The result goes to a local first, because a failed realloc returns null while the old block
    // stays allocated. Storing it directly would lose that block.
    u_char *p = static_cast<u_char *>(*buf ? std::realloc(*buf, grown) : std::malloc(grown));
    if (!p)
        return 0;
    *buf = p;
    *buf_len = grown;
    return 1;
}

int snmp_strcat(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                const u_char *text) {
    if (!buf || !buf_len || !out_len)
        return 0;
    // A null text counts as nothing to append and succeeds, unlike a null buffer or length
    // pointer.
    if (!text)
        return 1;
    size_t len = std::strlen(reinterpret_cast<const char *>(text));
    // Keeps one byte spare beyond the terminating NUL.
    while (*out_len + len + 1 >= *buf_len) {
        if (!(allow_realloc && snmp_realloc(buf, buf_len)))
            return 0;
    }
    if (!*buf)
        return 0;
    // The NUL is copied but not counted in *out_len, so the next append starts on it and
    // overwrites it.
    std::memcpy(*buf + *out_len, text, len + 1);
    *out_len += len;
    return 1;
}

// Appends the bytes that pairs of hexadecimal digits spell, after an optional "0x". Spaces may
// stand between pairs but not inside one: "0x0a 1F" appends 10 and 31. On a bad character it
// returns 0, and the bytes appended before it stay counted in *out_len.
int snmp_hex_to_binary(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                       const char *hex) {
    if (!buf || !buf_len || !out_len || !hex)
        return 0;
    const char *p = hex;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    while (*p) {
        int hi = vl_ascii_hex_value(static_cast<unsigned char>(p[0]));
        // The second character is read only when the first is a digit. After a lone last digit it
        // is the NUL, which is no digit, so an odd count ends in the refusal below and p never
        // steps past the end.
        int lo = hi < 0 ? -1 : vl_ascii_hex_value(static_cast<unsigned char>(p[1]));
        if (hi >= 0 && lo >= 0) {
            if (!append_byte(buf, buf_len, out_len, allow_realloc,
                             static_cast<u_char>(hi << 4 | lo)))
                return 0;
            p += 2;
        } else if (*p == ' ') {
            ++p;
        } else {
            return 0;
        }
    }
    return 1;
}

// Appends one byte for each decimal number, with spaces and dots as separators in any mix, so
// "1.20 3" appends 1, 20 and 3. vl_read_decimal_byte takes p by reference, and the loop relies on
// it to move past the digits.
int snmp_decimal_to_binary(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                           const char *decimal) {
    if (!buf || !buf_len || !out_len || !decimal)
        return 0;
    const char *p = decimal;
    while (*p) {
        if (vl_ascii_isspace(static_cast<unsigned char>(*p)) || *p == '.') {
            ++p;
            continue;
        }
        if (!vl_ascii_isdigit(*p))
            return 0;
        u_char value = 0;
        if (!vl_read_decimal_byte(p, value) ||
            !append_byte(buf, buf_len, out_len, allow_realloc, value))
            return 0;
    }
    return 1;
}

// Writes two lowercase digits per byte and a NUL, and returns the size including that NUL, so 3
// bytes return 7 and 0 is left to mean failure. A null *buf is allocated whatever allow_realloc
// says; the flag governs only the growth of an existing buffer.
uint32_t varlune_binary_to_hex(u_char **buf, size_t *buf_len, int allow_realloc,
                               const u_char *bytes, size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    if (!buf || !buf_len || !bytes)
        return 0;
    // The result is a 32-bit count: refuse what it cannot express instead of
    // letting the size wrap and the text overrun the buffer.
    if (length > (UINT32_MAX - 1) / 2)
        return 0;
    uint32_t needed = static_cast<uint32_t>(2 * length + 1);
    if (!*buf) {
        *buf = static_cast<u_char *>(std::calloc(needed, 1));
        if (!*buf)
            return 0;
        *buf_len = needed;
    }
    if (*buf_len < needed) {
        if (!allow_realloc)
            return 0;
        // Growth starts from the needed size and not from the old length, so one step is enough:
        // for 7 needed bytes snmp_realloc yields 263.
        size_t grown = needed;
        if (!snmp_realloc(buf, &grown))
            return 0;
        *buf_len = grown;
    }
    u_char *out = *buf;
    for (size_t i = 0; i < length; ++i) {
        *out++ = static_cast<u_char>(digits[bytes[i] >> 4]);
        *out++ = static_cast<u_char>(digits[bytes[i] & 0x0f]);
    }
    *out = '\0';
    *buf_len = needed;
    // By now *buf_len holds the size of the text with its NUL, which may be less than the block's
    // capacity.
    return needed;
}

uint32_t binary_to_hex(const u_char *bytes, size_t length, char **out) {
    if (!out)
        return 0;
    // Starting from a null buffer makes the call below allocate. On failure *out becomes null; on
    // success the caller frees the text with free.
    u_char *buf = nullptr;
    size_t size = 0;
    uint32_t n = varlune_binary_to_hex(&buf, &size, 1, bytes, length);
    *out = reinterpret_cast<char *>(buf);
    return n;
}

int hex_to_binary2(const u_char *hex, size_t length, char **out) {
    if (!out)
        return -1;
    *out = nullptr;
    // The bound keeps the byte count within the int that is returned.
    if ((!hex && length) || length / 2 >= INT_MAX)
        return -1;
    size_t count = (length + 1) / 2;
    u_char *bytes = static_cast<u_char *>(std::calloc(count ? count : 1, 1));
    if (!bytes)
        return -1;
    size_t in = 0, at = 0;
    bool ok = true;
    // An odd count of digits is read as if a zero stood in front, so "abc" gives the bytes 0x0a
    // and 0xbc. After this step an even number of digits is left, which lets the loop read hex[in
    // + 1] without a check.
    if (length % 2) {
        int v = vl_ascii_hex_value(hex[in++]);
        ok = v >= 0;
        bytes[at++] = static_cast<u_char>(v);
    }
    while (ok && in < length) {
        int hi = vl_ascii_hex_value(hex[in]);
        int lo = vl_ascii_hex_value(hex[in + 1]);
        ok = hi >= 0 && lo >= 0;
        bytes[at++] = static_cast<u_char>(hi << 4 | lo);
        in += 2;
    }
    if (!ok) {
        std::memset(bytes, 0, count ? count : 1);
        std::free(bytes);
        return -1;
    }
    *out = reinterpret_cast<char *>(bytes);
    return static_cast<int>(count);
}

// Prints the title and then the bytes as hexadecimal, 64 characters or 32 bytes to a line: 40
// bytes give lines of 64 and 16 characters. It returns 0 on every path, so a failed conversion
// shows only as missing lines.
int dump_chunk(const char *token, const char *title, const u_char *bytes, int length) {
    static constexpr size_t line_chars = 64;
    if (title && *title)
        VARLUNE_DEBUGMSG(token, "%s\n", title);
    if (!snmp_get_do_debugging() || length < 0)
        return 0;
    char *hex = nullptr;
    if (binary_to_hex(bytes, static_cast<size_t>(length), &hex) == 0)
        return 0;
    size_t total = std::strlen(hex);
    for (size_t at = 0; at < total; at += line_chars) {
        int n = static_cast<int>(total - at < line_chars ? total - at : line_chars);
        VARLUNE_DEBUGMSG(token, "\t%.*s\n", n, hex + at);
    }
    std::free(hex);
    return 0;
}

// Returns an allocated struct timeval behind the opaque marker type, or null without memory. The
// caller releases it with free.
marker_t atime_newMarker(void) {
    auto *tv = static_cast<struct timeval *>(std::calloc(1, sizeof(struct timeval)));
    if (tv)
        varlune_gettimeofday(tv, nullptr);
    return tv;
}

void atime_setMarker(marker_t marker) {
    if (marker)
        varlune_gettimeofday(static_cast<struct timeval *>(marker), nullptr);
}

// The markers are handed on in reverse order, second before first. atime_ready relies on this when
// it passes its marker first and the current time second.
int32_t atime_diff(const_marker_t first, const_marker_t second) {
    if (!first || !second)
        return 0;
    return vl_diff_ms(vl_timeval_diff(*static_cast<const struct timeval *>(second),
                                      *static_cast<const struct timeval *>(first)));
}

int32_t uatime_hdiff(const_marker_t first, const_marker_t second) {
    if (!first || !second)
        return 0;
    return vl_diff_centis(vl_timeval_diff(*static_cast<const struct timeval *>(second),
                                          *static_cast<const struct timeval *>(first)));
}

int atime_ready(const_marker_t marker, int milliseconds) {
    if (!marker)
        return 0;
    struct timeval now {};
    varlune_gettimeofday(&now, nullptr);
    return atime_diff(marker, &now) >= milliseconds ? 1 : 0;
}

void varlune_get_monotonic_clock(struct timeval *tv) {
    // The clock object is built on the first call and shared by later ones. It is read even when
    // tv is null.
    static vl_monotonic_ms clock(&vl_clock_find_tick64, &vl_clock_tick32);
    uint64_t ms = clock.now();
    if (!tv)
        return;
    // A reading of 12345 ms becomes 12 seconds and 345000 microseconds.
    tv->tv_sec = static_cast<decltype(tv->tv_sec)>(ms / 1000);
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(ms % 1000 * 1000);
}

void varlune_set_monotonic_marker(marker_t *marker) {
    if (!marker)
        return;
    // A block is allocated only for a null marker and reused on later calls, so the caller frees
    // it once. If memory runs out the marker stays null, which varlune_ready_monotonic reports as
    // not ready.
    if (!*marker)
        *marker = std::calloc(1, sizeof(struct timeval));
    if (*marker)
        varlune_get_monotonic_clock(static_cast<struct timeval *>(*marker));
}

int varlune_ready_monotonic(const_marker_t marker, int delta_ms) {
    varlune_assert(delta_ms >= 0);
    if (!marker)
        return 0;
    struct timeval now {};
    varlune_get_monotonic_clock(&now);
    return vl_ready_after(*static_cast<const struct timeval *>(marker), now, delta_ms) ? 1 : 0;
}

// Looks in the environment first, then under the current user's registry key, then under the
// machine's. A registry value is copied into the environment, so later calls find it there at
// once.
char *varlune_getenv(const char *name) {
    if (!name)
        return nullptr;
    VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv called with name: %s\n", name);
    char *value = std::getenv(name);
    if (value) {
        // The mere presence of SNMP_IGNORE_WINDOWS_REGISTRY turns the fallback off, whatever its
        // value.
        VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from ENV: %s\n", value);
    } else if (!std::getenv("SNMP_IGNORE_WINDOWS_REGISTRY")) {
        static constexpr const char *key = "SOFTWARE\\Varlune";
        try {
            std::optional<std::string> found =
                vl_registry_get(vl_registry_hive::current_user, key, name);
            if (found) {
                VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from HKCU: %s\n",
                                   found->c_str());
            } else if ((found = vl_registry_get(vl_registry_hive::local_machine, key, name))) {
                VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from HKLM: %s\n",
                                   found->c_str());
            }
            if (found)
                varlune_setenv(name, found->c_str(), 1);
        } catch (const std::bad_alloc &) {
            // Out of memory reads as a value that is not there.
        }
        // The value is read again from the environment because the string found in the registry is
        // gone at this point, and a pointer into it would dangle.
        value = std::getenv(name);
    }
    VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv returning: %s\n", value ? value : "(null)");
    return value;
}

int varlune_setenv(const char *name, const char *value, int overwrite) {
    if (!name || !value) {
        errno = EINVAL;
        return -1;
    }
    // Without overwrite, an existing variable is kept and the call still reports success.
    if (!overwrite && std::getenv(name))
        return 0;
    return ::setenv(name, value, 1);
}

int varlune_string_time_to_secs(const char *text) {
    if (!text || !*text)
        return -1;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise look
    // like a failure of this text.
    errno = 0;
    long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE)
        return -1;
    // The last character alone selects the unit, and a digit there means seconds: "90" gives 90,
    // "5m" gives 300 and "2H" gives 7200.
    char unit = text[std::strlen(text) - 1];
    long long factor = 1;
    if (!vl_ascii_isdigit(unit)) {
        switch (vl_ascii_tolower(static_cast<unsigned char>(unit))) {
        case 's':
            factor = 1;
            break;
        case 'm':
            factor = 60;
            break;
        case 'h':
            factor = 3600;
            break;
        case 'd':
            factor = 86400;
            break;
        case 'w':
            factor = 604800;
            break;
        default:
            snmp_log(LOG_ERR, "time string %s contains an invalid suffix letter\n", text);
            return -1;
        }
    }
    // The product is kept in a long long so that the range test sees the full value: "4000w" is
    // 2419200000 seconds, above INT_MAX, and returns -1.
    long long secs = value * factor;
    // A count of seconds that an int cannot hold is as unusable as a bad unit.
    if (secs > INT_MAX || secs < INT_MIN)
        return -1;
    VARLUNE_DEBUGMSGTL("string_time_to_secs", "Converted time string %s to %d\n", text,
                       static_cast<int>(secs));
    return static_cast<int>(secs);
}

} // extern "C"
