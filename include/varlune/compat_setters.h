/*
 * Older entry points that set or read single library switches; each
 * forwards to the default store, so that they, the directives and the tools'
 * options have the same effect.
 */
#ifndef VARLUNE_COMPAT_SETTERS_H
#define VARLUNE_COMPAT_SETTERS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;

VARLUNE_EXPORT int snmp_set_dump_packet(int flag) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_dump_packet(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_quick_print(int flag) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_quick_print(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_suffix_only(int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_suffix_only(void) VARLUNE_NOEXCEPT;
/* Sets the full-OID output format whatever the argument. */
VARLUNE_EXPORT int snmp_set_full_objid(int ignored) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_random_access(int flag) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_random_access(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_mib_warnings(int level) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_mib_errors(int flag) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_set_save_descriptions(int flag) VARLUNE_NOEXCEPT;

/* Of an older synchronous interface; they do nothing. */
VARLUNE_EXPORT void snmp_synch_reset(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_synch_setup(varlune_session *session) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
