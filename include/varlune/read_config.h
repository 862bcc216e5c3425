/*
 * Configuration file types, directives and the file reader.
 */
#ifndef VARLUNE_READ_CONFIG_H
#define VARLUNE_READ_CONFIG_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

#define VARLUNE_CONFIG_PHASE_NORMAL 0
#define VARLUNE_CONFIG_PHASE_PREMIB 1
#define VARLUNE_CONFIG_PHASE_EITHER 2

typedef void(config_parse_fn)(const char *token, char *line);
typedef void(config_release_fn)(void);

struct config_token_handler {
    char *token;
    config_parse_fn *parse;
    config_release_fn *release;
    struct config_token_handler *next;
    uint8_t phase;
    char *help;
};

struct config_file_type {
    char *name;
    struct config_token_handler *start;
    struct config_file_type *next;
};

VARLUNE_EXPORT struct config_token_handler *
register_config_handler(const char *type, const char *token, config_parse_fn *parser,
                        config_release_fn *releaser, const char *help);
VARLUNE_EXPORT struct config_token_handler *
register_const_config_handler(const char *type, const char *token,
                              void (*parser)(const char *, const char *),
                              config_release_fn *releaser, const char *help);
VARLUNE_EXPORT struct config_token_handler *
register_prevarlune_mib_handler(const char *type, const char *token, config_parse_fn *parser,
                                config_release_fn *releaser, const char *help);
VARLUNE_EXPORT struct config_token_handler *
register_app_config_handler(const char *token, config_parse_fn *parser,
                            config_release_fn *releaser, const char *help);
VARLUNE_EXPORT struct config_token_handler *
register_app_prevarlune_mib_handler(const char *token, config_parse_fn *parser,
                                    config_release_fn *releaser, const char *help);
VARLUNE_EXPORT void unregister_config_handler(const char *type, const char *token);
VARLUNE_EXPORT void unregister_app_config_handler(const char *token);

VARLUNE_EXPORT void config_perror(const char *message);
VARLUNE_EXPORT void config_pwarn(const char *message);
VARLUNE_EXPORT int varlune_config_error(const char *format, ...) VARLUNE_PRINTF(1, 2);
VARLUNE_EXPORT int config_warn_printf(const char *format, ...) VARLUNE_PRINTF(1, 2);

VARLUNE_END_DECLS

#endif
