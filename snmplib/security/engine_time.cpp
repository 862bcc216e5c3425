// The engine-time cache: per remote engine the boots and time last learned,
// and the local engine time at that moment, from which the remote engine's
// current time is estimated. Local engine time follows the monotonic clock
// (snmpv3_local_snmpEngineTime), so wall-clock changes never move it.
#include <array>
#include <cstdint>
#include <cstring>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/engine_time.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>

#include "security/crypto_internal.h"

namespace {

std::array<enginetime_entry *, ETIMELIST_SIZE> etimelist{};
// Entries across all buckets, held at VARLUNE_ENGINETIME_CACHE_MAX at most.
size_t entry_count = 0;

// sc_digest writes into this much room; it is wiped after every use.
constexpr size_t hash_scratch_len = 4096;

uint64_t local_engine_time() {
    return snmpv3_local_snmpEngineTime();
}

void free_entry(enginetime_entry *entry) {
    varlune_free(entry->engineID);
    varlune_free(entry);
    --entry_count;
}

bool same_id(const enginetime_entry *entry, const u_char *engineID, size_t len) {
    return entry->engineID_len == len && std::memcmp(entry->engineID, engineID, len) == 0;
}

void debug_values(const char *token, const u_char *engineID, size_t len, uint32_t boots,
                  uint32_t time) {
    VARLUNE_DEBUGMSGTL(token, "engineID ");
    VARLUNE_DEBUGMSGHEX(token, engineID, len);
    VARLUNE_DEBUGMSG(token, ": boots=%d, time=%d\n", static_cast<int>(boots),
                     static_cast<int>(time));
}

// The shared body of both get operations; last is the stored time before
// the estimate (0 when the values were not taken).
int get_enginetime(const char *token, const u_char *engineID, size_t len, uint32_t *boots,
                   uint32_t *time, uint32_t *last, uint32_t authenticated) {
    *boots = 0;
    *time = 0;
    if (last)
        *last = 0;
    if (!engineID || len == 0)
        return SNMPERR_GENERR;
    const enginetime_entry *entry = lcd_find_entry(engineID, len);
    if (!entry)
        return SNMPERR_GENERR;

    int64_t elapsed = 0;
    int64_t estimate = 0;
    uint32_t engine_boots = 0;
    if (!authenticated || entry->authenticatedFlag) {
        estimate = entry->engineTime;
        engine_boots = entry->engineBoot;
        if (last)
            *last = entry->engineTime;
        // Local engine time is 31 bits wide; the difference is taken the
        // same way, so one wrap between learning and reading still counts.
        elapsed = static_cast<int32_t>(
            static_cast<uint32_t>(local_engine_time() - entry->lastReceivedEngineTime));
    }

    const int64_t room = static_cast<int64_t>(ENGINETIME_MAX) - estimate;
    if (elapsed > room) {
        // The remote engine time wrapped: that engine has rebooted.
        estimate = elapsed - room;
        if (engine_boots < ENGINEBOOT_MAX)
            ++engine_boots;
    } else {
        estimate += elapsed;
        // A local clock that went back never makes the estimate negative.
        if (estimate < 0)
            estimate = 0;
    }
    *boots = engine_boots;
    *time = static_cast<uint32_t>(estimate);
    debug_values(token, engineID, len, *boots, *time);
    return SNMPERR_SUCCESS;
}

bool is_local_engine(const enginetime_entry *entry) {
    u_char local[VARLUNE_ENGINEID_MAX_LEN];
    const size_t len = snmpv3_get_engineID(local, sizeof local);
    return len != 0 && same_id(entry, local, len);
}

// Whether candidate is to go before best: an unauthenticated entry before
// any authenticated one, then the one learned longest ago.
bool evicts_first(const enginetime_entry *candidate, const enginetime_entry *best) {
    if (best == nullptr)
        return true;
    if ((candidate->authenticatedFlag != 0) != (best->authenticatedFlag != 0))
        return candidate->authenticatedFlag == 0;
    return candidate->lastReceivedEngineTime < best->lastReceivedEngineTime;
}

// Makes room for one more entry in a full cache. Only engines this side
// authenticated or discovered itself get in, so a full cache is a busy
// manager's: what goes is what it has not heard from for longest, which at
// worst costs that engine one time-window REPORT to learn it again.
void make_room() {
    while (entry_count >= VARLUNE_ENGINETIME_CACHE_MAX) {
        enginetime_entry **victim = nullptr;
        for (enginetime_entry *&head : etimelist)
            for (enginetime_entry **link = &head; *link; link = &(*link)->next)
                if (!is_local_engine(*link) && evicts_first(*link, victim ? *victim : nullptr))
                    victim = link;
        if (victim == nullptr)
            return;
        enginetime_entry *gone = *victim;
        *victim = gone->next;
        free_entry(gone);
    }
}

} // namespace

extern "C" {

int lcd_hash_engine_id(const u_char *engineID, size_t engineID_len) noexcept {
    if (!engineID || engineID_len == 0)
        return -1;
    std::array<u_char, hash_scratch_len> scratch{};
    size_t digest_len = scratch.size();
    int rc = sc_digest(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN, engineID, engineID_len,
                       scratch.data(), &digest_len);
    if (rc == SNMPERR_SC_NOT_CONFIGURED) {
        digest_len = scratch.size();
        rc = sc_digest(usmHMACSHA1AuthProtocol, VARLUNE_USM_PROTO_OID_LEN, engineID, engineID_len,
                       scratch.data(), &digest_len);
    }
    int bucket = -1;
    if (rc == SNMPERR_SUCCESS && digest_len >= VARLUNE_MD5_DIGEST_LEN) {
        const unsigned sum = 0u + scratch[0] + scratch[4] + scratch[8] + scratch[12];
        bucket = static_cast<int>(sum % ETIMELIST_SIZE);
    }
    varlune_secure_zero(scratch.data(), scratch.size());
    return bucket;
}

enginetime_entry *lcd_find_entry(const u_char *engineID, size_t engineID_len) noexcept {
    const int bucket = lcd_hash_engine_id(engineID, engineID_len);
    if (bucket < 0)
        return nullptr;
    for (enginetime_entry *entry = etimelist[static_cast<size_t>(bucket)]; entry;
         entry = entry->next)
        if (same_id(entry, engineID, engineID_len))
            return entry;
    return nullptr;
}

int lcd_get_enginetime(const u_char *engineID, size_t engineID_len, uint32_t *engineboot,
                       uint32_t *engine_time, uint32_t authenticated) noexcept {
    if (!engineboot || !engine_time)
        return SNMPERR_GENERR;
    return get_enginetime("lcd_get_enginetime", engineID, engineID_len, engineboot, engine_time,
                          nullptr, authenticated);
}

int lcd_get_enginetime_ex(const u_char *engineID, size_t engineID_len, uint32_t *engineboot,
                          uint32_t *engine_time, uint32_t *last_engine_time,
                          uint32_t authenticated) noexcept {
    if (!engineboot || !engine_time || !last_engine_time)
        return SNMPERR_GENERR;
    return get_enginetime("lcd_get_enginetime_ex", engineID, engineID_len, engineboot, engine_time,
                          last_engine_time, authenticated);
}

int lcd_set_enginetime(const u_char *engineID, size_t engineID_len, uint32_t engineboot,
                       uint32_t engine_time, uint32_t authenticated) noexcept {
    if (!engineID || engineID_len == 0)
        return SNMPERR_SUCCESS;
    if (engineID_len > UINT32_MAX)
        return SNMPERR_GENERR;

    enginetime_entry *entry = lcd_find_entry(engineID, engineID_len);
    if (!entry) {
        const int bucket = lcd_hash_engine_id(engineID, engineID_len);
        if (bucket < 0)
            return SNMPERR_GENERR;
        entry = static_cast<enginetime_entry *>(varlune_calloc(1, sizeof(enginetime_entry)));
        if (!entry)
            return SNMPERR_GENERR;
        entry->engineID = static_cast<u_char *>(varlune_memdup(engineID, engineID_len));
        if (!entry->engineID) {
            varlune_free(entry);
            return SNMPERR_GENERR;
        }
        entry->engineID_len = static_cast<uint32_t>(engineID_len);
        make_room();
        entry->next = etimelist[static_cast<size_t>(bucket)];
        etimelist[static_cast<size_t>(bucket)] = entry;
        ++entry_count;
    }

    // Values from an unauthenticated message never replace authenticated ones.
    if (authenticated || !entry->authenticatedFlag) {
        entry->authenticatedFlag = authenticated;
        entry->engineTime = engine_time;
        entry->engineBoot = engineboot;
        entry->lastReceivedEngineTime = local_engine_time();
    }
    debug_values("lcd_set_enginetime", engineID, engineID_len, entry->engineBoot,
                 entry->engineTime);
    return SNMPERR_SUCCESS;
}

void lcd_free_bucket(const u_char *engineID, size_t engineID_len) noexcept {
    const int bucket = lcd_hash_engine_id(engineID, engineID_len);
    if (bucket < 0)
        return;
    enginetime_entry *entry = etimelist[static_cast<size_t>(bucket)];
    etimelist[static_cast<size_t>(bucket)] = nullptr;
    while (entry) {
        enginetime_entry *next = entry->next;
        free_entry(entry);
        entry = next;
    }
}

void lcd_clear_cache(void) noexcept {
    for (enginetime_entry *&head : etimelist) {
        while (enginetime_entry *entry = head) {
            head = entry->next;
            free_entry(entry);
        }
    }
}

int usm_free_local_enginetime(int, int, void *, void *) noexcept {
    VARLUNE_DEBUGMSGTL("snmpv3", "free enginetime callback called\n");
    std::array<u_char, VARLUNE_ENGINEID_MAX_LEN> engine_id{};
    const size_t len = snmpv3_get_engineID(engine_id.data(), engine_id.size());
    if (len != 0)
        lcd_free_bucket(engine_id.data(), len);
    return 0;
}

} // extern "C"
