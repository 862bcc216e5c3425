/*
 * Utilities of old-style modules: scalar and one-index matchers, dotted
 * OIDs and words of a line, two write methods of the version group, and the
 * runners that start external commands for the extension modules.
 */
#ifndef VARLUNE_AGENT_UTIL_FUNCS_H
#define VARLUNE_AGENT_UTIL_FUNCS_H

#include <varlune/agent/old_api.h>

VARLUNE_BEGIN_DECLS

#define EXTENSIBLE_TEXT_SIZE 1024
#define EXTENSIBLE_MIBOID_MAX 30

/* Kinds of external command. */
#define EXTENSIBLE_SHPROC 1
#define EXTENSIBLE_EXECPROC 2
#define EXTENSIBLE_PASSTHRU 3
#define EXTENSIBLE_PASSTHRU_PERSIST 4

/* One external command. The handles are null while no child runs. */
typedef struct extensible_entry_s {
    char name[EXTENSIBLE_TEXT_SIZE];
    char command[EXTENSIBLE_TEXT_SIZE];
    char fixcmd[EXTENSIBLE_TEXT_SIZE];
    int32_t type;
    int32_t result;
    char output[EXTENSIBLE_TEXT_SIZE];
    struct extensible_entry_s *next;
    oid miboid[EXTENSIBLE_MIBOID_MAX];
    size_t miblen;
    int32_t priority;
    void *process_handle;
    void *thread_handle;
} extensible_entry;

/* The n-th entry of a list, counting from 1; null when it is shorter. */
VARLUNE_AGENT_EXPORT extensible_entry *extensible_list_nth(extensible_entry *list,
                                                           int n) VARLUNE_NOEXCEPT;

/*
 * Starts the entry's command (an sh entry through /bin/sh, any other split
 * into words and started without a shell) with standard output and error on
 * one pipe: the descriptor to read, or -1. wait_on_exec takes the child.
 */
VARLUNE_AGENT_EXPORT int get_exec_output(extensible_entry *ex) VARLUNE_NOEXCEPT;
/*
 * Starts a command split into words, without a shell, with its standard
 * input and output on pipes (standard error joins the output): 1 with the
 * descriptor to read in *fd_out, the one to write in *fd_in and the child in
 * *process, else 0. exec_pipes_release takes the child back.
 */
VARLUNE_AGENT_EXPORT int get_exec_pipes(const char *command, int *fd_out, int *fd_in,
                                        void **process) VARLUNE_NOEXCEPT;
/* Gives up a child of get_exec_pipes: it is reaped once it has ended. */
VARLUNE_AGENT_EXPORT void exec_pipes_release(void *process) VARLUNE_NOEXCEPT;
/* Waits up to 5000 ms for the entry's child, then clears its handles; a
 * child still running is reaped later from the main loop. */
VARLUNE_AGENT_EXPORT void wait_on_exec(extensible_entry *ex) VARLUNE_NOEXCEPT;
/* Runs the command, keeps its first output line in output and returns the
 * result field (0, with output empty, when it could not start). */
VARLUNE_AGENT_EXPORT int exec_entry_run(extensible_entry *ex) VARLUNE_NOEXCEPT;

/*
 * Runs a command line through /bin/sh (run_shell_command) or split into words
 * without a shell (run_exec_via_shell), with the input text (or nothing) on
 * its standard input and, when an output buffer is given, up to *out_len - 1
 * bytes of its output there, NUL-terminated, *out_len set to the count: the
 * command's exit code (-1 after a signal, when it could not start, or when it
 * still ran after 5000 ms).
 */
VARLUNE_AGENT_EXPORT int run_shell_command(const char *command, const char *input, char *output,
                                           int *out_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int run_exec_via_shell(const char *command, const char *input, char *output,
                                            int *out_len) VARLUNE_NOEXCEPT;

/* Scalar matching: the variable's OID followed by 0. 0 on a match, else -1. */
VARLUNE_AGENT_EXPORT int header_generic(struct varlune_old_api_var_s *vp, oid *name, size_t *length,
                                        int exact, size_t *var_len,
                                        WriteMethod **write_method) VARLUNE_NOEXCEPT;
/* One integer index under the variable's OID, 1 to max (no bound when max is
 * negative). 0 on a match, else -1. */
VARLUNE_AGENT_EXPORT int header_single_index_table(struct varlune_old_api_var_s *vp, oid *name,
                                                   size_t *length, int exact, size_t *var_len,
                                                   WriteMethod **write_method,
                                                   int max) VARLUNE_NOEXCEPT;

/* Each sub-identifier as ".N" into text (at least 11 bytes each plus one). */
VARLUNE_AGENT_EXPORT void format_oid_dotted(char *text, const oid *name,
                                            size_t length) VARLUNE_NOEXCEPT;
/* A dotted decimal OID (a leading dot allowed) into at most capacity
 * sub-identifiers: their count, 0 for a null text, -1 when it is longer. */
VARLUNE_AGENT_EXPORT int parse_dotted_oid(const char *text, oid *name,
                                          size_t capacity) VARLUNE_NOEXCEPT;
/* The n-th blank-separated word of a line (from 1; -1 the last): its start
 * within the line, or null. */
VARLUNE_AGENT_EXPORT const char *line_field_at(const char *line, int n) VARLUNE_NOEXCEPT;

/* Write methods of the version group: 1 committed clears the exec output
 * cache's time stamp, or asks the daemon to read its configuration again. */
VARLUNE_AGENT_EXPORT int exec_cache_clear_write(int action, u_char *var_val, u_char var_val_type,
                                                size_t var_val_len, u_char *statP, oid *name,
                                                size_t name_len) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int agent_restart_write(int action, u_char *var_val, u_char var_val_type,
                                             size_t var_val_len, u_char *statP, oid *name,
                                             size_t name_len) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
