// String helpers: case-insensitive comparison, bounded copies and the
// reentrant tokenizer, by the names the library links them under.
#include <cstdint>
#include <cstring>

#include <varlune/system.h>

#include "foundation/text_helpers.h"

extern "C" {

int varlune_strncasecmp(const char *a, const char *b, size_t limit) noexcept {
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    if (limit == 0)
        return 0;
    for (; *a && *b; ++a, ++b) {
        int ca = vl_ascii_tolower(static_cast<unsigned char>(*a));
        int cb = vl_ascii_tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca - cb;
        if (--limit == 0)
            return 0;
    }
    if (!*a && !*b)
        return 0;
    return !*a ? -1 : 1;
}

// Bounded like any other comparison of the library: texts that agree on
// their first vl_strcasecmp_limit characters compare equal, whatever follows.
int varlune_strcasecmp(const char *a, const char *b) noexcept {
    return varlune_strncasecmp(a, b, vl_strcasecmp_limit);
}

size_t varlune_strlcpy(char *dest, const char *src, size_t size) noexcept {
    size_t len = src ? std::strlen(src) : 0;
    if (dest && size) {
        size_t n = len < size - 1 ? len : size - 1;
        if (n)
            std::memcpy(dest, src, n);
        dest[n] = '\0';
    }
    return len;
}

size_t varlune_strlcat(char *dest, const char *src, size_t size) noexcept {
    size_t slen = src ? std::strlen(src) : 0;
    size_t dlen = dest ? strnlen(dest, size) : size;
    if (dlen == size)
        return size + slen;
    size_t room = size - dlen - 1;
    size_t n = slen < room ? slen : room;
    if (n)
        std::memcpy(dest + dlen, src, n);
    dest[dlen + n] = '\0';
    return dlen + slen;
}

char *varlune_strtok_r(char *text, const char *delimiters, char **saved) noexcept {
    if (!saved || !delimiters)
        return nullptr;
    if (!text)
        text = *saved;
    if (!text)
        return nullptr;
    text += std::strspn(text, delimiters);
    if (!*text) {
        *saved = nullptr;
        return nullptr;
    }
    char *token = text;
    text += std::strcspn(text, delimiters);
    if (*text) {
        *text = '\0';
        *saved = text + 1;
    } else {
        *saved = nullptr;
    }
    return token;
}

} // extern "C"
