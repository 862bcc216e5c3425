// This build carries no AgentX roles yet: the agent starts without them,
// and the AgentX module replaces this file.
#include "agentx_roles.h"

extern "C" {

void init_agentx_config(void) noexcept {}
int subagent_init(void) noexcept {
    return 0;
}
void real_init_master(void) noexcept {}

} // extern "C"
