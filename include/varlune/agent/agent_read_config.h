/*
 * Directives of the agent's own configuration file type (named by the
 * application, "orvand" for the daemon) and its persistent file.
 */
#ifndef VARLUNE_AGENT_AGENT_READ_CONFIG_H
#define VARLUNE_AGENT_AGENT_READ_CONFIG_H

#include <varlune/agent/agent_defs.h>
#include <varlune/read_config.h>

VARLUNE_BEGIN_DECLS

VARLUNE_AGENT_EXPORT struct config_token_handler *
orvand_register_config_handler(const char *token, config_parse_fn *parser,
                               config_release_fn *releaser, const char *help) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT struct config_token_handler *
orvand_register_const_config_handler(const char *token, void (*parser)(const char *, const char *),
                                     config_release_fn *releaser,
                                     const char *help) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT void orvand_unregister_config_handler(const char *token) VARLUNE_NOEXCEPT;
/* Appends one line to the agent's persistent file. */
VARLUNE_AGENT_EXPORT void orvand_store_config_line(const char *line) VARLUNE_NOEXCEPT;
/* Registers the agent's own directives; a null name is taken from library
 * string 6, a non-null one stored there. */
VARLUNE_AGENT_EXPORT void init_agent_read_config(const char *app) VARLUNE_NOEXCEPT;
/* Reads every configuration file again, after the modules freed theirs. */
VARLUNE_AGENT_EXPORT void agent_update_config(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
