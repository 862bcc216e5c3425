/*
 * Index allocation: central hand-out of index values of shared tables.
 */
#ifndef VARLUNE_AGENT_INDEX_H
#define VARLUNE_AGENT_INDEX_H

#include <varlune/agent/agent_defs.h>
#include <varlune/pdu.h>
#include <varlune/session.h>

VARLUNE_BEGIN_DECLS

#define ALLOCATE_THIS_INDEX 0x0
#define ALLOCATE_ANY_INDEX 0x1
#define ALLOCATE_NEW_INDEX 0x3

#define INDEX_ERR_GENERR (-1)
#define INDEX_ERR_WRONG_TYPE (-2)
#define INDEX_ERR_NOT_ALLOCATED (-3)
#define INDEX_ERR_WRONG_SESSION (-4)

typedef struct agent_index_entry_s {
    varlune_varbind *varbind;
    int allocated;
    varlune_session *session;
    struct agent_index_entry_s *next_oid;
    struct agent_index_entry_s *next_value;
} agent_index_entry;

VARLUNE_AGENT_EXPORT varlune_varbind *register_index(varlune_varbind *varbind, int flags,
                                                     varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT char *register_index_string(const oid *name, size_t name_len,
                                                 const char *value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int register_index_int(const oid *name, size_t name_len,
                                            int value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT varlune_varbind *register_index_oid(const oid *name, size_t name_len,
                                                         const oid *value,
                                                         size_t value_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_index(varlune_varbind *varbind, int remember,
                                          varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_index_string(const oid *name, size_t name_len,
                                                 const char *value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_index_int(const oid *name, size_t name_len,
                                              int value) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_index_oid(const oid *name, size_t name_len, const oid *value,
                                              size_t value_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int unregister_index_keep(varlune_varbind *varbind) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int remove_index(varlune_varbind *varbind,
                                      varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void unregister_index_by_session(varlune_session *session) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int index_count(const oid *name, size_t name_len,
                                     int include_released) VARLUNE_NOEXCEPT;
/* Frees every index value (agent shut-down). */
VARLUNE_AGENT_EXPORT void clear_index_registry(void) VARLUNE_NOEXCEPT;

/* AgentX index requests (answered by the AgentX subagent role). */
VARLUNE_AGENT_EXPORT varlune_varbind *agentx_allocate_index(varlune_session *session,
                                                            varlune_varbind *varbind,
                                                            int flags) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agentx_release_index(varlune_session *session,
                                              varlune_varbind *varbind) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
