// Parsers of the notification directives, registered with the agent's own.
#pragma once

extern "C" {
void snmpd_parse_config_authtrap(const char *token, char *cptr) noexcept;
void snmpd_parse_config_trapsink(const char *token, char *cptr) noexcept;
void snmpd_parse_config_trap2sink(const char *token, char *cptr) noexcept;
void snmpd_parse_config_informsink(const char *token, char *cptr) noexcept;
void snmpd_parse_config_trapsess(const char *token, char *cptr) noexcept;
void snmpd_parse_config_trapcommunity(const char *token, char *cptr) noexcept;
void snmpd_free_trapsinks(void) noexcept;
void snmpd_free_trapcommunity(void) noexcept;
}

namespace varlune::agent {
// 1 enabled, 2 disabled.
int authtrap_setting();
// The switch itself, and its set-state: -1 once "authtrapenable" was read
// (read-only from then on), above 0 once set over SNMP or by a persistent
// line, else 0.
int *authtrap_switch();
int *authtrap_set_state();
} // namespace varlune::agent
