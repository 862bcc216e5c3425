// The module list inside the agent: the start-up modules init_agent runs,
// the report of a registration that fails while a module starts, and the
// seams of its tests.
#pragma once

#include <cstddef>

#include <varlune/types.h>

namespace varlune::agent {
// The start-up modules of the list that the include and exclude lists allow.
void init_startup_modules();
// Runs a module's initialiser or shut-down under the module's name.
void run_module(const char *name, void (*fn)() noexcept);
// The module whose initialiser or shut-down runs now, or null.
const char *running_module_name();
// Logs a registration that could not be made, with the running module, the
// registration's label, its OID and what the registry answered.
void log_registration_failure(const char *label, const oid *name, size_t name_len, int result);
// For a registration that failed before it reached the registry (a step or
// the record itself could not be made): reported as above while a module
// runs; answers MIB_REGISTRATION_FAILED.
int registration_not_made(const char *label, const oid *name, size_t name_len);

// The master end of the agent's callback transport: internal query
// sessions attach to it. Null before init_agent.
struct varlune_session_s *callback_master();

size_t module_table_size();
// The module name at a position of the list, or null past its end.
const char *module_table_name(size_t index);
// What the shutdown callback of the module list does.
void shutdown_mib_modules_for_tests();
void reset_module_lists_for_tests();
} // namespace varlune::agent
