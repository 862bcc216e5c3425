/*
 * The command-line parser that every request tool and the trap sender share:
 * it fills a session record from the common options, sets the library
 * switches of the debug, MIB, input, output and logging options, reads the
 * configuration and takes the next argument as the agent.
 */
#ifndef VARLUNE_PARSE_ARGS_H
#define VARLUNE_PARSE_ARGS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;

/* Results other than the index of the first argument after the agent. */
#define VARLUNE_PARSE_ARGS_ERROR_USAGE (-1)  /* the tool prints its usage */
#define VARLUNE_PARSE_ARGS_SUCCESS_EXIT (-2) /* version or directives printed: exit 0 */
#define VARLUNE_PARSE_ARGS_ERROR (-3)        /* allocation or key derivation failed */

/* Flags of varlune_parse_args: keep secret-bearing arguments in place (no
 * copies, nothing wiped). */
#define VARLUNE_PARSE_ARGS_NOZERO 0x0002

/* The shared option letters and the caller's together stay below this. */
#define VARLUNE_PARSE_ARGS_MAX_OPTS 512

/* The caller's handler of its own option letters; the value is in
 * varlune_optarg (system.h). */
typedef void (*varlune_parse_args_proc)(int argc, char *const *argv, int option);

VARLUNE_EXPORT int varlune_parse_args(int argc, char **argv, varlune_session *session,
                                      const char *localOpts, varlune_parse_args_proc proc,
                                      int flags) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_parse_args(int argc, char **argv, varlune_session *session,
                                   const char *localOpts,
                                   varlune_parse_args_proc proc) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_parse_args_usage(FILE *outf) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_parse_args_descriptions(FILE *outf) VARLUNE_NOEXCEPT;
/* "NAME=VALUE", "NAME VALUE" or "NAME" (taken as "NAME 1") becomes a
 * configuration line. */
VARLUNE_EXPORT void handle_long_opt(const char *myoptarg) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
