// The two steps every instance and scalar registration puts in front of its
// chain: "serialize" hands the rest of the chain one request at a time, and
// "read_only" refuses every write. Kept behind one seam so that the
// registrations name the steps in one place.
#pragma once

#include <varlune/agent/agent_handler.h>

namespace varlune::agent::helpers {

// A new "serialize" step; null when out of memory.
varlune_mib_handler *serialize_step() noexcept;
// A new "read_only" step; null when out of memory.
varlune_mib_handler *read_only_step() noexcept;
// Puts a "serialize" step at the head of the chain and registers it; the
// registration result (-2 when the step cannot be made: the registration is
// freed, as a failed registration is).
int register_serialized(varlune_handler_registration *reginfo) noexcept;

// The result the registry gives for a registration it could not make.
inline constexpr int kRegistrationFailed = -2;

} // namespace varlune::agent::helpers
