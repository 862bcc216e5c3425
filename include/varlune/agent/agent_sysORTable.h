/*
 * The sysORTable registry: the capabilities the agent implements.
 */
#ifndef VARLUNE_AGENT_SYSORTABLE_H
#define VARLUNE_AGENT_SYSORTABLE_H

#include <varlune/agent/agent_defs.h>
#include <varlune/session.h>

VARLUNE_BEGIN_DECLS

typedef struct agent_sysORTable_entry_s {
    char *description;
    oid *or_id;
    size_t or_id_len;
    varlune_session *session;
    uint32_t last_change;
    struct agent_sysORTable_entry_s *next;
    struct agent_sysORTable_entry_s *prev;
} agent_sysORTable_entry;

/* The request record of minors 13 and 14: the entry's first four fields. */
typedef struct register_sysor_parameters_s {
    char *description;
    oid *or_id;
    size_t or_id_len;
    varlune_session *session;
} register_sysor_parameters;

VARLUNE_AGENT_EXPORT void init_agent_sysORTable(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void shutdown_sysORTable(void) VARLUNE_NOEXCEPT;
/*
 * An OID is held once per session: asking again for an entry the session
 * holds adds a user to it (0, nothing announced, the first description
 * kept), and unregistering takes one user away; the entry is removed and
 * announced when the last one goes. Removing a session's entries removes
 * them whatever their users.
 */
VARLUNE_AGENT_EXPORT int agent_sysORTable_register(const oid *or_id, size_t or_id_len,
                                                   const char *description,
                                                   varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_sysORTable_register_local(const oid *or_id, size_t or_id_len,
                                                         const char *description) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_sysORTable_unregister(const oid *or_id, size_t or_id_len,
                                                     varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_sysORTable_unregister_local(const oid *or_id,
                                                           size_t or_id_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void
agent_sysORTable_unregister_session(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void agent_sysORTable_foreach(void (*fn)(const agent_sysORTable_entry *entry,
                                                              void *arg),
                                                   void *arg) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
