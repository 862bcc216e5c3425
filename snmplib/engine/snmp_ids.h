// The identifier counters behind snmp_next_reqid, snmp_next_msgid,
// snmp_get_next_sessid and snmp_get_next_transid.
#pragma once

#include <cstdint>

#include <varlune/types.h>

enum varlune_id_counter {
    VARLUNE_ID_REQUEST = 0,
    VARLUNE_ID_MESSAGE = 1,
    VARLUNE_ID_SESSION = 2,
    VARLUNE_ID_TRANSACTION = 3,
};

// Seeds the request-id and message-id counters from the operating system's
// generator (a draw of 0 becomes 1); the library's base set-up calls it.
void varlune_seed_identifiers();

// Direct access to a counter, for the library's tests; an unknown counter
// reads as 0 and is not written.
extern "C" VARLUNE_EXPORT uint32_t varlune_id_counter_get(int which) VARLUNE_NOEXCEPT;
extern "C" VARLUNE_EXPORT void varlune_id_counter_set(int which, uint32_t value) VARLUNE_NOEXCEPT;
