// The initialisers and shut-downs of the agent's MIB modules, declared from
// the module list (module_list.def): init_<name> for every module,
// shutdown_<name> for those that have one.
#ifndef VARLUNE_AGENT_MIBGROUP_MIB_MODULE_INITS_H
#define VARLUNE_AGENT_MIBGROUP_MIB_MODULE_INITS_H

extern "C" {

#define VL_DECLARE_INIT(name) void init_##name(void) noexcept;
#define VL_STARTUP_MODULE(name, state) VL_DECLARE_INIT(name)
#define VL_MODULE(name, state) VL_DECLARE_INIT(name)
#define VL_MODULE_WITH_SHUTDOWN(name, state, rank)                                                 \
    VL_DECLARE_INIT(name) void shutdown_##name(void) noexcept;
#include "module_list.def"
#undef VL_DECLARE_INIT

} // extern "C"

#endif
