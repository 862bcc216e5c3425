// The "update" handler of old-style and watched modules: a registration
// whose SETs mark persistent data for storing, and which a configuration
// directive can make read-only.
#pragma once

#include <varlune/agent/agent_handler.h>

extern "C" {

// A registration of the name at the OID with an "update" handler over *set:
// a negative *set refuses SETs with notWritable in RESERVE1, a committed SET
// sets it to 1 and asks for a store. Null when out of memory.
varlune_handler_registration *varlune_update_registration_create(const char *name,
                                                                 const oid *reg_oid,
                                                                 size_t reg_oid_len, uint32_t modes,
                                                                 int *set) noexcept;
}
