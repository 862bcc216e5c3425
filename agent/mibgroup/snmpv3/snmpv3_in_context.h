// The SNMPv3 engine variables and usmUserTable registered again in a named
// context, as the trap receiver does for its own engine when it runs as an
// AgentX subagent. Each returns the registry's result.
#pragma once

extern "C" {
int register_snmpEngine_in_context(const char *context) noexcept;
int register_usmUser_in_context(const char *context) noexcept;
}
