// The system group module's state that its neighbours share.
#pragma once

// Counted up by the system group, the sysORTable module and the SNMP group
// statistics as each initialises; the one that brings it to 3 adds the
// sysORTable entry of the SNMPv2 entity MIB.
extern int system_module_count;
