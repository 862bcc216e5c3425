// What the agent engine calls of the AgentX roles: their directives, the
// subagent's start and the master's listening socket.
#pragma once

extern "C" {
void init_agentx_config(void) noexcept;
// 0 when the subagent started (it connects later), else non-zero.
int subagent_init(void) noexcept;
void real_init_master(void) noexcept;
}
