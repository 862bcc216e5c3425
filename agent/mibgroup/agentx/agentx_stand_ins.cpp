// The subagent role is not built yet: the agent starts as a master or
// alone, and the subagent module replaces this file.
#include "mibgroup/agentx/agentx_roles.h"

extern "C" {

int subagent_init(void) noexcept {
    return 0;
}

} // extern "C"
