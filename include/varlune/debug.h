/*
 * Debug tokens and trace output at priority 7.
 */
#ifndef VARLUNE_DEBUG_H
#define VARLUNE_DEBUG_H

#include <varlune/types.h>

/* Prints trace text behind two gates: one process-wide switch, then the state of the token that
   each message names. The macros at the end test the switch and call the writer functions, which
   check the token themselves, so a message appears only when both gates let it through. The
   switch, the token table and the indent level are shared by the whole process, and the two
   directive functions let configuration lines change the settings. */
VARLUNE_BEGIN_DECLS

#define VARLUNE_DEBUG_MAX_TOKENS 256
#define VARLUNE_DEBUG_MAX_TOKEN_LEN 127
#define VARLUNE_DEBUG_TOKEN_INACTIVE 0
#define VARLUNE_DEBUG_TOKEN_ENABLED 1
#define VARLUNE_DEBUG_TOKEN_EXCLUDED 2

struct varlune_debug_token {
    char *token_name;
    /* Holds one of the three VARLUNE_DEBUG_TOKEN_ values and is not a boolean. Excluded is 2, so a
       plain non-zero test would take an excluded token for an enabled one; compare with
       VARLUNE_DEBUG_TOKEN_ENABLED. */
    uint8_t enabled;
};

/* Only a pointer to this type is used here, so the incomplete declaration is enough and the header
   that defines the record need not be included. */
typedef struct varlune_varbind_s varlune_varbind;

/* A fixed table of 256 entries, with valid indexes 0 to 255; it doesn't grow. */
VARLUNE_EXPORT_DATA extern struct varlune_debug_token dbg_tokens[VARLUNE_DEBUG_MAX_TOKENS];
VARLUNE_EXPORT_DATA extern int32_t debug_num_tokens;

VARLUNE_EXPORT int snmp_set_do_debugging(int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_do_debugging(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debug_register_tokens(const char *tokens) VARLUNE_NOEXCEPT;
/* Returns 0 for a token whose output is wanted, as VARLUNE_DEBUGIF shows. Used directly as a
   condition, the result would read the wrong way round. */
VARLUNE_EXPORT int debug_is_token_registered(const char *token) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT int debugmsg(const char *token, const char *format, ...) VARLUNE_NOEXCEPT
    VARLUNE_PRINTF(2, 3);
/* Has no VARLUNE_PRINTF mark, unlike debugmsg. In the macros that call both with the same
   arguments, the marked debugmsg call covers the format. */
VARLUNE_EXPORT int debugmsgtoken(const char *token, const char *format, ...) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int debugmsg_unchecked(const char *token, const char *format, ...) VARLUNE_NOEXCEPT
    VARLUNE_PRINTF(2, 3);
VARLUNE_EXPORT void debugmsg_oid(const char *token, const oid *name, size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debugmsg_suboid(const char *token, const oid *name,
                                    size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debugmsg_var(const char *token, varlune_varbind *var) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debugmsg_oidrange(const char *token, const oid *name, size_t len,
                                      size_t range_subid, oid range_ubound) VARLUNE_NOEXCEPT;
/* The length is passed separately because the data may contain zero octets, which are printed as
   data and don't end it. */
VARLUNE_EXPORT void debugmsg_hex(const char *token, const u_char *bytes,
                                 size_t len) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debugmsg_hextli(const char *token, const u_char *bytes,
                                    size_t len) VARLUNE_NOEXCEPT;

/* The amount is signed and the level is shared, so code that adds 2 on entry has to add -2 on each
   way out, early returns included, or later output stays shifted. */
VARLUNE_EXPORT int debug_indent_add(int amount) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int debug_indent_get(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *debug_indent(void) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT void debug_init_config_tokens(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debug_config_turn_on_debugging(const char *token, char *line) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void debug_config_register_tokens(const char *token, char *line) VARLUNE_NOEXCEPT;

/*
 * Writers for code that emits debug output. Each checks the switch first so
 * that with debugging off a debug line costs one test; the token check then
 * happens inside the writer. The _TL forms put the "trace" line (source file
 * and line) first.
 */
#define VARLUNE_DEBUGMSG(token, ...)                                                               \
    do {                                                                                           \
        if (snmp_get_do_debugging())                                                               \
            debugmsg(token, __VA_ARGS__);                                                          \
    } while (0)
/* Expands its arguments twice, once for the prefix and once for the text, and not at all with
   debugging off. Arguments must have no side effects: passing n++ with n at 4 would leave 6 with
   debugging on and 4 with it off. */
#define VARLUNE_DEBUGMSGT(token, ...)                                                              \
    do {                                                                                           \
        if (snmp_get_do_debugging()) {                                                             \
            debugmsgtoken(token, __VA_ARGS__);                                                     \
            debugmsg(token, __VA_ARGS__);                                                          \
        }                                                                                          \
    } while (0)
/* Has to be a macro, since __FILE__ and __LINE__ then name the place of use; inside a function
   they would name that function's own source. It is written without parentheses. */
#define VARLUNE_DEBUGTRACE                                                                         \
    do {                                                                                           \
        if (snmp_get_do_debugging()) {                                                             \
            debugmsgtoken("trace", "%s", "");                                                      \
            debugmsg("trace", " %s, %d:\n", __FILE__, __LINE__);                                   \
        }                                                                                          \
    } while (0)
/* The location is printed under the token "trace" and the message under its own token, so either
   can appear without the other. The message arguments are expanded twice here too. */
#define VARLUNE_DEBUGMSGTL(token, ...)                                                             \
    do {                                                                                           \
        if (snmp_get_do_debugging()) {                                                             \
            debugmsgtoken("trace", "%s", "");                                                      \
            debugmsg("trace", " %s, %d:\n", __FILE__, __LINE__);                                   \
            debugmsgtoken(token, __VA_ARGS__);                                                     \
            debugmsg(token, __VA_ARGS__);                                                          \
        }                                                                                          \
    } while (0)
/* The do and while (0) wrapper makes the expansion a single statement, so the macro followed by a
   semicolon can stand between an if and its else. */
#define VARLUNE_DEBUGMSGOID(token, name, len)                                                      \
    do {                                                                                           \
        if (snmp_get_do_debugging())                                                               \
            debugmsg_oid(token, name, len);                                                        \
    } while (0)
#define VARLUNE_DEBUGMSGHEX(token, bytes, len)                                                     \
    do {                                                                                           \
        if (snmp_get_do_debugging())                                                               \
            debugmsg_hex(token, bytes, len);                                                       \
    } while (0)
/* Guards a following statement or block, for output whose preparation is itself costly. The switch
   comes first, so with debugging off the token isn't looked up. As this is a bare if, an else
   placed after the guarded statement binds to it and not to an enclosing if; use braces around it
   there. */
#define VARLUNE_DEBUGIF(token) if (snmp_get_do_debugging() && debug_is_token_registered(token) == 0)

VARLUNE_END_DECLS

#endif
