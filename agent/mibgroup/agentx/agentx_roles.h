// What the agent engine calls of the AgentX roles: their directives, the
// subagent's start and the master's listening socket.
#pragma once

extern "C" {
void init_agentx_config(void) noexcept;
// 0 when the subagent started (it connects later), else non-zero.
int subagent_init(void) noexcept;
void real_init_master(void) noexcept;
void agentx_choose_subagent_role(void) noexcept;
void agentx_drop_app_config_handler(const char *token) noexcept;
}

struct varlune_transport_s;
// One master listening socket for an address text; null when it cannot be
// opened or its address is refused.
extern "C" struct varlune_transport_s *agentx_open_listener(const char *address) noexcept;
