// Allocation wrappers, heap copies and the growable output buffer with its
// one growth rule.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <varlune/tools.h>

extern "C" {

void *varlune_malloc(size_t size) noexcept {
    return std::malloc(size);
}
void *varlune_calloc(size_t count, size_t size) noexcept {
    return std::calloc(count, size);
}
void *varlune_realloc(void *block, size_t size) noexcept {
    return std::realloc(block, size);
}
void varlune_free(void *block) noexcept {
    std::free(block);
}

char *varlune_strdup(const char *text) noexcept {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void *varlune_memdup(const void *bytes, size_t size) noexcept {
    if (!bytes)
        return nullptr;
    void *copy = std::malloc(size ? size : 1);
    if (copy && size)
        std::memcpy(copy, bytes, size);
    return copy;
}

char *varlune_strdup_and_null(const u_char *bytes, size_t length) noexcept {
    if (!bytes && length > 0)
        return nullptr;
    bool has_nul = length > 0 && bytes[length - 1] == '\0';
    size_t size = has_nul ? length : length + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, bytes, length);
    copy[size - 1] = '\0';
    return copy;
}

int snmp_realloc(u_char **buf, size_t *buf_len) noexcept {
    if (!buf || !buf_len)
        return 0;
    size_t size = *buf_len;
    size_t grown;
    if (size <= 255)
        grown = size + 256;
    else if (size < 8192)
        grown = size * 2;
    else if (size <= SIZE_MAX - 8192)
        grown = size + 8192;
    else
        return 0;
    u_char *p = static_cast<u_char *>(*buf ? std::realloc(*buf, grown) : std::malloc(grown));
    if (!p)
        return 0;
    *buf = p;
    *buf_len = grown;
    return 1;
}

int snmp_strcat(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                const u_char *text) noexcept {
    if (!buf || !buf_len || !out_len)
        return 0;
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
    std::memcpy(*buf + *out_len, text, len + 1);
    *out_len += len;
    return 1;
}

} // extern "C"
