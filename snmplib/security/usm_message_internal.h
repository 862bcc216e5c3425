// Rules that USM's outgoing, incoming and discovery code share.
#ifndef VARLUNE_USM_MESSAGE_INTERNAL_H
#define VARLUNE_USM_MESSAGE_INTERNAL_H

#include <cstddef>

typedef struct varlune_session_s varlune_session;

// An snmpEngineID is 5 to 32 octets (RFC 3411); the empty one of an
// engine-ID discovery is the only other length a message may carry.
bool usm_engine_id_length_ok(std::size_t len);

// Whether the receiving session is the authoritative engine of a message:
// an agent's listening session for everything, a notification receiver for
// informs (reportable) only, a manager never; without a session the
// reportable bit alone decides.
bool usm_is_authoritative(const varlune_session *session, bool reportable);

// Whether an unauthenticated message on session may enter the engine it
// names into the engine-time cache: only while the session waits for the
// answer to an engine-ID discovery it started, and only once for each such
// discovery (usm_discovery_learned marks that).
bool usm_discovery_may_learn(const varlune_session *session);
void usm_discovery_learned(const varlune_session *session);

#endif
