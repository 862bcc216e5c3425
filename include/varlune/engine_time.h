/*
 * The engine-time cache: for every SNMP engine USM talks to, the boots and
 * engine time last learned and the local engine time at which they were
 * learned, so that the remote engine's current time can be estimated.
 */
#ifndef VARLUNE_ENGINE_TIME_H
#define VARLUNE_ENGINE_TIME_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Buckets of the cache; never resized. */
#define ETIMELIST_SIZE 23
/* The most engines the cache holds. A new engine beyond it takes the place
 * of the entry learned longest ago, an unauthenticated one first; the local
 * engine's entry always stays. */
#define VARLUNE_ENGINETIME_CACHE_MAX 4096
/* Largest engine time and boots value (RFC 3414 2.2.1). */
#define ENGINETIME_MAX 2147483647u
#define ENGINEBOOT_MAX 2147483647u

typedef struct enginetime_entry_s enginetime_entry;
struct enginetime_entry_s {
    u_char *engineID; /* owned copy */
    uint32_t engineID_len;
    uint32_t engineTime;
    uint32_t engineBoot;
    uint64_t lastReceivedEngineTime; /* local engine time when learned */
    uint32_t authenticatedFlag;      /* 1: from an authenticated message or the local engine */
    enginetime_entry *next;          /* next entry of the bucket */
};

/* 0, or -1 (missing pointer, null or empty engine ID, unknown engine); the
 * outputs are 0 whenever the values were not taken. */
VARLUNE_EXPORT int lcd_get_enginetime(const u_char *engineID, size_t engineID_len,
                                      uint32_t *engineboot, uint32_t *engine_time,
                                      uint32_t authenticated) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int lcd_get_enginetime_ex(const u_char *engineID, size_t engineID_len,
                                         uint32_t *engineboot, uint32_t *engine_time,
                                         uint32_t *last_engine_time,
                                         uint32_t authenticated) VARLUNE_NOEXCEPT;
/* 0; -1 when the engine ID has no bucket or memory runs out. An empty engine
 * ID stores nothing and succeeds. A full cache makes room first (see
 * VARLUNE_ENGINETIME_CACHE_MAX). */
VARLUNE_EXPORT int lcd_set_enginetime(const u_char *engineID, size_t engineID_len,
                                      uint32_t engineboot, uint32_t engine_time,
                                      uint32_t authenticated) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT enginetime_entry *lcd_find_entry(const u_char *engineID,
                                                size_t engineID_len) VARLUNE_NOEXCEPT;
/* 0..ETIMELIST_SIZE-1, or -1. */
VARLUNE_EXPORT int lcd_hash_engine_id(const u_char *engineID, size_t engineID_len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void lcd_clear_cache(void) VARLUNE_NOEXCEPT;
/* Frees every entry of the engine ID's bucket, whichever engine it holds. */
VARLUNE_EXPORT void lcd_free_bucket(const u_char *engineID, size_t engineID_len) VARLUNE_NOEXCEPT;

/* (LIB, SHUTDOWN) callback: frees the local engine's bucket; returns 0. */
VARLUNE_EXPORT int usm_free_local_enginetime(int majorID, int minorID, void *serverarg,
                                             void *clientarg) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
