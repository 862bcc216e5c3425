// The two steps every instance and scalar registration puts in front of its
// chain: "serialize" hands the rest of the chain one request at a time, and
// "read_only" refuses every write.
#pragma once

#include <varlune/agent/agent_handler.h>
#include <varlune/agent/read_only.h>
#include <varlune/agent/serialize.h>

namespace varlune::agent::helpers {

// A new "read_only" step; null when out of memory.
inline varlune_mib_handler *read_only_step() noexcept {
    return varlune_get_read_only_handler();
}
// Puts a "serialize" step at the head of the chain and registers it; the
// registration result (-2 when the step cannot be made: the registration is
// freed, as a failed registration is).
inline int register_serialized(varlune_handler_registration *reginfo) noexcept {
    return varlune_register_serialize(reginfo);
}

// The result the registry gives for a registration it could not make.
inline constexpr int kRegistrationFailed = -2;

} // namespace varlune::agent::helpers
