/*
 * The mapping of (community, source address) of community-based messages
 * to a security name and a context name, filled by the "com2sec" directive.
 */
#ifndef VARLUNE_COMMUNITY_MAP_H
#define VARLUNE_COMMUNITY_MAP_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Longest security and context names, and the longest community. */
#define VARLUNE_COM2SEC_NAME_MAX 33
#define VARLUNE_COM2SEC_COMMUNITY_MAX 254

/* Registers "com2sec" for the application's own file type. */
VARLUNE_EXPORT void varlune_udp_agent_config_tokens_register(void) VARLUNE_NOEXCEPT;
/* The directive's parser: [-Cn CONTEXT] secName source community. */
VARLUNE_EXPORT void varlune_udp_parse_security(const char *token, char *param) VARLUNE_NOEXCEPT;
/*
 * Looks the pair up; *secName is null when no line matches. The names point
 * into the table and stay valid until the configuration is dropped. 0 when
 * the table is empty, else 1.
 */
VARLUNE_EXPORT int varlune_udp_getSecName(void *opaque, int olength, const char *community,
                                          size_t community_len, const char **secName,
                                          const char **contextName) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
