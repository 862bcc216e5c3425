// Parsers of the notification directives, registered with the agent's own.
#pragma once

#include <varlune/session.h>
#include <varlune/pdu.h>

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
// Sends a copy of the notification with the session's version: TRAP only
// to SNMPv1 sessions, the SNMPv2 forms only to the others. An INFORM (or an
// AgentX Notify) goes asynchronously and calls on_response (or a logging
// default) with its answer or time-out. False when nothing went out.
// The SNMPv2 form of an SNMPv1 Trap, or null; the caller frees it.
varlune_pdu *notification_v2_form(varlune_pdu *v1);
bool send_notification_to_session(varlune_session *session, varlune_pdu *pdu,
                                  snmp_callback on_response, void *magic);
// 1 enabled, 2 disabled.
int authtrap_setting();
// The switch itself, and its set-state: -1 once "authtrapenable" was read
// (read-only from then on), above 0 once set over SNMP or by a persistent
// line, else 0.
int *authtrap_switch();
int *authtrap_set_state();
} // namespace varlune::agent
