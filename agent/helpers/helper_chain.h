// The two steps every instance and scalar registration puts in front of its
// chain: "serialize" hands the rest of the chain one request at a time, and
// "read_only" refuses every write; and what the helpers answer when they
// cannot register.
#pragma once

#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/read_only.h>
#include <varlune/agent/serialize.h>

#include "mib_modules_internal.h"

namespace varlune::agent::helpers {

// A new "read_only" step; null when out of memory.
inline varlune_mib_handler *read_only_step() noexcept {
    return varlune_get_read_only_handler();
}
// Puts a "serialize" step at the head of the chain and registers it; the
// registration result (MIB_REGISTRATION_FAILED when the step cannot be made:
// the registration is freed, as a failed registration is).
inline int register_serialized(varlune_handler_registration *reginfo) noexcept {
    return varlune_register_serialize(reginfo);
}

// What the table registrations answer for arguments they refuse before
// registering anything: the registration is left to the caller. Callers have
// always been given -1 here, the value of MIB_DUPLICATE_REGISTRATION.
inline constexpr int kRefusedArguments = -1;

// A registration that could not be registered because a step in front of it
// could not be made: reported as the registry reports the failures it meets
// while a module starts, freed, and answered as the registry would.
inline int drop_registration(varlune_handler_registration *reginfo) noexcept {
    const int result = reginfo != nullptr
                           ? varlune::agent::registration_not_made(
                                 reginfo->handler_name, reginfo->root_oid, reginfo->root_oid_len)
                           : MIB_REGISTRATION_FAILED;
    varlune_registration_free(reginfo);
    return result;
}

} // namespace varlune::agent::helpers
