// What the agent engine calls of the AgentX roles: their directives, the
// subagent's start and the master's listening socket.
#pragma once

extern "C" {
void init_agentx_config(void) noexcept;
// The subagent's start, once: 0 (it connects once the configuration is
// read), or -1 when its in-process session cannot be opened.
int init_subagent(void) noexcept;
// Opens the in-process session of the replay when there is none: 0 or -1.
int subagent_init(void) noexcept;
// One connection attempt to the master: 0, or -1.
int subagent_connect_master(void) noexcept;
void real_init_master(void) noexcept;
void agentx_choose_subagent_role(void) noexcept;
void agentx_drop_app_config_handler(const char *token) noexcept;
}

struct varlune_transport_s;
// One master listening socket for an address text; null when it cannot be
// opened or its address is refused.
extern "C" struct varlune_transport_s *agentx_open_listener(const char *address) noexcept;
