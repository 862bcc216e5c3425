// Empty initialisers and shut-downs for the modules the list marks as
// stand-ins: the module list calls every name, and a module that is built
// turns its line to BUILT, which drops its stand-in here. A line that
// disagrees with the sources fails the link (a symbol missing or defined
// twice).
#include "mib_module_inits.h"

#define VL_STAND_IN_BUILT(name)
#define VL_STAND_IN_STAND_IN(name)                                                                 \
    void init_##name(void) noexcept {}
#define VL_STAND_IN_SHUTDOWN_BUILT(name)
#define VL_STAND_IN_SHUTDOWN_STAND_IN(name)                                                        \
    void shutdown_##name(void) noexcept {}

extern "C" {

#define VL_STARTUP_MODULE(name, state) VL_STAND_IN_##state(name)
#define VL_MODULE(name, state) VL_STAND_IN_##state(name)
#define VL_MODULE_WITH_SHUTDOWN(name, state, rank)                                                 \
    VL_STAND_IN_##state(name) VL_STAND_IN_SHUTDOWN_##state(name)
#include "module_list.def"

} // extern "C"
