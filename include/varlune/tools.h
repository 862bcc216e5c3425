/*
 * Memory, growable-buffer, conversion, time-marker and environment helpers.
 *
 * The growable buffer convention: (u_char **buf, size_t *buf_len,
 * size_t *out_len, int allow_realloc) — the buffer, its allocated size,
 * the bytes used so far and whether it may grow.
 */
#ifndef VARLUNE_TOOLS_H
#define VARLUNE_TOOLS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_EXPORT void *varlune_malloc(size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void *varlune_calloc(size_t count, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void *varlune_realloc(void *block, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_free(void *block) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *varlune_strdup(const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void *varlune_memdup(const void *bytes, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *varlune_strdup_and_null(const u_char *bytes, size_t length) VARLUNE_NOEXCEPT;

/* Frees a block and sets the pointer to null. */
#define VARLUNE_FREE(p)                                                                            \
    do {                                                                                           \
        varlune_free((void *)(p));                                                                 \
        (p) = NULL;                                                                                \
    } while (0)

VARLUNE_EXPORT int snmp_realloc(u_char **buf, size_t *buf_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_strcat(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const u_char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_hex_to_binary(u_char **buf, size_t *buf_len, size_t *out_len,
                                      int allow_realloc, const char *hex) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_decimal_to_binary(u_char **buf, size_t *buf_len, size_t *out_len,
                                          int allow_realloc, const char *decimal) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t varlune_binary_to_hex(u_char **buf, size_t *buf_len, int allow_realloc,
                                              const u_char *bytes, size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t binary_to_hex(const u_char *bytes, size_t length,
                                      char **out) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int hex_to_binary2(const u_char *hex, size_t length, char **out) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int dump_chunk(const char *token, const char *title, const u_char *bytes,
                              int length) VARLUNE_NOEXCEPT;

typedef void *marker_t;
typedef const void *const_marker_t;

VARLUNE_EXPORT marker_t atime_newMarker(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void atime_setMarker(marker_t marker) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t atime_diff(const_marker_t first, const_marker_t second) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t uatime_hdiff(const_marker_t first, const_marker_t second) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int atime_ready(const_marker_t marker, int milliseconds) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_get_monotonic_clock(struct timeval *tv) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_set_monotonic_marker(marker_t *marker) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ready_monotonic(const_marker_t marker,
                                           int milliseconds) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT char *varlune_getenv(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_setenv(const char *name, const char *value,
                                  int overwrite) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_string_time_to_secs(const char *text) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
