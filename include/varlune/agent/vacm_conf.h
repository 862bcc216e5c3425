/*
 * Access control of the agent and the trap receiver: the directives that
 * fill the view-based access control tables, and the check of a request or
 * notification against them.
 */
#ifndef VARLUNE_AGENT_VACM_CONF_H
#define VARLUNE_AGENT_VACM_CONF_H

#include <varlune/agent/agent_defs.h>
#include <varlune/pdu.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Shortcut kinds of vacm_create_shortcut. */
#define VACM_CREATE_SIMPLE_COM 1
#define VACM_CREATE_SIMPLE_USER 2

/* View-type sets: bit (1 << type) for each view type. */
#define VACM_VIEW_READ_BIT (1 << VACM_VIEW_READ)
#define VACM_VIEW_WRITE_BIT (1 << VACM_VIEW_WRITE)
#define VACM_VIEW_NOTIFY_BIT (1 << VACM_VIEW_NOTIFY)
#define VACM_VIEW_LOG_BIT (1 << VACM_VIEW_LOG)
#define VACM_VIEW_EXECUTE_BIT (1 << VACM_VIEW_EXECUTE)
#define VACM_VIEW_NET_BIT (1 << VACM_VIEW_NET)

/* Flags of vacm_in_view: the context need not be known to the registry. */
#define VACM_CHECK_VIEW_CONTENTS_NO_FLAGS 0
#define VACM_CHECK_VIEW_CONTENTS_DNE_CONTEXT_OK 1

/* Directive registration. */
VARLUNE_AGENT_EXPORT void vacm_register_config_tokens(void) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_register_shortcut_tokens(void) VARLUNE_NOEXCEPT;

/* Directive parsers: the token and the rest of the line. */
VARLUNE_AGENT_EXPORT void vacm_conf_group(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_access(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_setaccess(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_view(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_authaccess(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_authcommunity(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_authuser(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_rocommunity(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_rwcommunity(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_rouser(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void vacm_conf_rwuser(const char *token, char *line) VARLUNE_NOEXCEPT;

/* The view-type set of an auth* line's first word; the line moves past it.
 * -1 (after the error) when nothing follows the list. */
VARLUNE_AGENT_EXPORT int vacm_parse_authtokens(const char *token, char **line) VARLUNE_NOEXCEPT;
/* Expands a shortcut line of the given kind and view-type set into
 * com2sec, group, view and access lines. */
VARLUNE_AGENT_EXPORT void vacm_create_shortcut(const char *token, char *line, int kind,
                                               int viewtypes) VARLUNE_NOEXCEPT;

/* Library callbacks: the standard views before each reading, the warning
 * after it. Both return 0. */
VARLUNE_AGENT_EXPORT int vacm_create_standard_views(int majorID, int minorID, void *serverarg,
                                                    void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int vacm_warn_if_unconfigured(int majorID, int minorID, void *serverarg,
                                                   void *clientarg) VARLUNE_NOEXCEPT;

/* The access checks: the application callback of minors 0, 5 and 12 (its
 * server argument a view_check_params), the check by PDU command, and the
 * check by view type. Results are the VACM_* codes of <varlune/vacm.h>. */
VARLUNE_AGENT_EXPORT int vacm_access_callback(int majorID, int minorID, void *serverarg,
                                              void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int vacm_pdu_in_view(varlune_pdu *pdu, oid *name, size_t namelen,
                                          int check_subtree) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int vacm_in_view(varlune_pdu *pdu, oid *name, size_t namelen,
                                      int check_subtree, int viewtype, int flags) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
