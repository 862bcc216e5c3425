/*
 * Configuration file types, directives and the file reader; the word and
 * value helpers of directive parsers; the persistent files.
 */
#ifndef VARLUNE_READ_CONFIG_H
#define VARLUNE_READ_CONFIG_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Reading phases; a directive runs when the phase is EITHER or its own. */
#define VARLUNE_CONFIG_PHASE_NORMAL 0
#define VARLUNE_CONFIG_PHASE_PREMIB 1
#define VARLUNE_CONFIG_PHASE_EITHER 2

/* Reader limits. */
#define VARLUNE_CONFIG_WORD_SIZE 1024       /* token buffer: 1023 characters */
#define VARLUNE_CONFIG_MAX_INCLUDE_DEPTH 16 /* nested include levels below a top-level file */
#define VARLUNE_CONFIG_MAX_FILES 4096       /* included files read during one top-level file */
#define VARLUNE_CONFIG_PATH_SIZE 2560       /* the search path, 2559 characters */
#define VARLUNE_CONFIG_BUFFER_SIZE 2560     /* copy_word's implied buffer, banner */

/* Persistent files: back-ups TYPE.0.conf to TYPE.10.conf. */
#define VARLUNE_PERSIST_MAX_BACKUPS 11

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

/* Remembered configuration lines, in arrival order. */
struct config_memory_line {
    char *line;
    struct config_memory_line *next;
};

/*
 * Registration. A null or empty file type is the application's own (library
 * string 6); a type holding ':' is split at every ':' and each part
 * registered, the result being that of the last part.
 */
VARLUNE_EXPORT struct config_token_handler *
register_config_handler(const char *type, const char *token, config_parse_fn *parser,
                        config_release_fn *releaser, const char *help) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct config_token_handler *
register_const_config_handler(const char *type, const char *token,
                              void (*parser)(const char *, const char *),
                              config_release_fn *releaser, const char *help) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct config_token_handler *
register_prevarlune_mib_handler(const char *type, const char *token, config_parse_fn *parser,
                                config_release_fn *releaser, const char *help) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct config_token_handler *
register_app_config_handler(const char *token, config_parse_fn *parser, config_release_fn *releaser,
                            const char *help) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct config_token_handler *
register_app_prevarlune_mib_handler(const char *token, config_parse_fn *parser,
                                    config_release_fn *releaser, const char *help) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void unregister_config_handler(const char *type, const char *token) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void unregister_app_config_handler(const char *token) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void free_all_config_handlers(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void free_config(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct config_token_handler *
config_find_handler_list(const char *type) VARLUNE_NOEXCEPT;

/* Reading. Results are 0, or -1 when nothing could be read. */
VARLUNE_EXPORT int read_premib_configs(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int read_configs(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int read_config_with_type(const char *filename, const char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int config_read_file_of_type(const char *filename, const char *type,
                                            int phase) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int config_read_file(const char *filename, struct config_token_handler *handlers,
                                    int phase) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int read_type_config_files(int phase, const char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int read_configs_optional(const char *optional_config, int phase) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *get_configuration_directory(void) VARLUNE_NOEXCEPT;

/* Lines given as text. */
VARLUNE_EXPORT int varlune_config(const char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_config_remember(const char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_config(const char *line, int phase) VARLUNE_NOEXCEPT;

/* Reports: "<file>: line N: Error: ..." (counted) and "...: Warning: ...". */
VARLUNE_EXPORT void config_perror(const char *message) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void config_pwarn(const char *message) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_config_error(const char *format, ...) VARLUNE_NOEXCEPT
    VARLUNE_PRINTF(1, 2);
VARLUNE_EXPORT int config_warn_printf(const char *format, ...) VARLUNE_NOEXCEPT
    VARLUNE_PRINTF(1, 2);
VARLUNE_EXPORT void read_config_print_usage(const char *lead) VARLUNE_NOEXCEPT;

/*
 * Words. The skip functions give null for a null text, at its end, and
 * (skip_white, skip_token) at a '#'. copy_nword stores at most size-1
 * characters, always terminated, and returns the start of the next word.
 */
VARLUNE_EXPORT char *skip_white(char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *skip_white_const(const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *skip_not_white(char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *skip_not_white_const(const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *skip_token(char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *skip_token_const(const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *copy_nword(char *from, char *to, int size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *copy_nword_const(const char *from, char *to, int size) VARLUNE_NOEXCEPT;
/* Obsolete: copies into a buffer of VARLUNE_CONFIG_BUFFER_SIZE characters. */
VARLUNE_EXPORT char *copy_word(char *from, char *to) VARLUNE_NOEXCEPT;

/*
 * Values by ASN type tag. The readers return the rest of the line, null on
 * failure; the writers return the new end of the (terminated) output.
 */
VARLUNE_EXPORT char *read_config_read_data(int type, char *readfrom, void *dataptr,
                                           size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_read_memory(int type, char *readfrom, char *dataptr,
                                             size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_read_octet_string(char *readfrom, u_char **str,
                                                   size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *read_config_read_octet_string_const(const char *readfrom, u_char **str,
                                                               size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_read_objid(char *readfrom, oid **objid,
                                            size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_save_octet_string(char *saveto, const u_char *str,
                                                   size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_save_objid(char *saveto, const oid *objid,
                                            size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_store_data(int type, char *storeto, void *dataptr,
                                            size_t *len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *read_config_store_data_prefix(char prefix, int type, char *storeto,
                                                   void *dataptr, size_t len) VARLUNE_NOEXCEPT;

/*
 * Persistent files: DIR/TYPE.conf in the persistent directory, rotated to
 * DIR/TYPE.N.conf by each store; or the one file SNMP_PERSISTENT_FILE names
 * (NAME.conf, rotated to NAME.N.conf the same way), read back unless
 * SNMPCONFPATH is set.
 */
VARLUNE_EXPORT const char *get_persistent_dir(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *get_temp_file_pattern(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void read_config_store(const char *type, const char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void read_app_config_store(const char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_save_persistent(const char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_clean_persistent(const char *type) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
