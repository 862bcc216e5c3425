// The identifier generators: request, message, session and transaction ids,
// each from its own counter. The request and message counters start from the
// operating system's generator, so that a peer cannot predict them.
#include <array>

#include <varlune/default_store.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>

#include "engine/snmp_ids.h"
#include "foundation/secure_memory.h"

namespace {

std::array<uint32_t, 4> id_counters{};

constexpr uint32_t id_mask_16bit = 0x7fff;
constexpr uint32_t id_mask_32bit = 0x7fffffff;
// What a counter restarts at when it comes out 0: 1 is left to the seeds.
constexpr uint32_t id_restart = 2;

int32_t next_identifier(uint32_t &counter) {
    uint32_t next = counter + 1;
    if (next == 0)
        next = id_restart;
    counter = next;
    // VARLUNE_DS_LIB_16BIT_IDS is read on every call; the counter itself
    // stays unmasked.
    const uint32_t mask = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_16BIT_IDS)
                              ? id_mask_16bit
                              : id_mask_32bit;
    uint32_t result = next & mask;
    if (result == 0) {
        result = id_restart;
        counter = id_restart;
    }
    return static_cast<int32_t>(result);
}

} // namespace

void varlune_seed_identifiers() {
    for (auto which : {VARLUNE_ID_REQUEST, VARLUNE_ID_MESSAGE}) {
        uint32_t seed = 0;
        if (varlune_os_random(&seed, sizeof seed) != 0)
            seed = 0;
        id_counters[which] = seed == 0 ? 1 : seed;
    }
}

extern "C" {

uint32_t varlune_id_counter_get(int which) VARLUNE_NOEXCEPT {
    if (which < 0 || which >= static_cast<int>(id_counters.size()))
        return 0;
    return id_counters[static_cast<size_t>(which)];
}

void varlune_id_counter_set(int which, uint32_t value) VARLUNE_NOEXCEPT {
    if (which >= 0 && which < static_cast<int>(id_counters.size()))
        id_counters[static_cast<size_t>(which)] = value;
}

int32_t snmp_next_reqid(void) VARLUNE_NOEXCEPT {
    return next_identifier(id_counters[VARLUNE_ID_REQUEST]);
}
int32_t snmp_next_msgid(void) VARLUNE_NOEXCEPT {
    return next_identifier(id_counters[VARLUNE_ID_MESSAGE]);
}
int32_t snmp_get_next_sessid(void) VARLUNE_NOEXCEPT {
    return next_identifier(id_counters[VARLUNE_ID_SESSION]);
}
int32_t snmp_get_next_transid(void) VARLUNE_NOEXCEPT {
    return next_identifier(id_counters[VARLUNE_ID_TRANSACTION]);
}

} // extern "C"
