// Rules that USM's outgoing, incoming and discovery code share.
#ifndef VARLUNE_USM_MESSAGE_INTERNAL_H
#define VARLUNE_USM_MESSAGE_INTERNAL_H

#include <cstddef>

// An snmpEngineID is 5 to 32 octets (RFC 3411); the empty one of an
// engine-ID discovery is the only other length a message may carry.
bool usm_engine_id_length_ok(std::size_t len);

#endif
