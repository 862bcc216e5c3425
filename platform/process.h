// Child processes: started from a word list without a shell (the program
// looked up on the search path) or from a line that the platform's command
// interpreter reads, with pipes or given descriptors as their standard
// streams; waited for with a time limit. And the pipe reads and writes that
// keep to a time limit, so that a child that neither ends nor writes, or
// one that never reads, cannot hold the caller.
#pragma once

#include <cstddef>

// The handles of a started child; both null when none was started. The
// process handle is what the wait and the release take; the thread handle is
// the child's main thread where the system has one (elsewhere it repeats the
// process handle, so callers that test both see a child).
struct vl_child {
    void *process;
    void *thread;
};

// What a child's standard input or output is connected to: the null device,
// a new pipe whose other end the parent gets, or (a value of 0 or more) a
// descriptor of the parent's.
constexpr int vl_child_null = -1;
constexpr int vl_child_pipe = -2;
// For output only: the parent's own standard output and error.
constexpr int vl_child_inherit = -3;

struct vl_child_start {
    const char *const *argv; // program first, null-terminated; unused with a shell line
    const char *shell_line;  // when not null: run by /bin/sh -c (cmd.exe /c on Windows)
    int input;               // vl_child_null, vl_child_pipe or a descriptor
    int output;              // vl_child_null, vl_child_pipe, vl_child_inherit or a descriptor
    bool error_to_output;    // standard error joins the output (else the parent's)
};

// Starts the child in a process group of its own, with only its three
// standard descriptors (handles on Windows) and the default signal
// dispositions; on Windows with a hidden window and a console of its own.
// The parent's pipe ends are close-on-exec and go to *to_child and
// *from_child (-1 when not asked for). SIGPIPE is ignored in the parent from
// the first start on, so that a child that stops reading turns a write into
// an error. 0, or -1 with nothing left open.
int vl_child_spawn(const vl_child_start &start, vl_child *child, int *to_child,
                   int *from_child) noexcept;

// Waits up to timeout_ms (0: only looks) for the child to end: 1 with *status
// its exit code (-1 when a signal ended it), 0 while it still runs, -1 when
// it cannot be waited for. Once it has ended the status stays available.
int vl_child_wait(const vl_child &child, int timeout_ms, int *status) noexcept;

// Ends a child that is still running, with every process of its group on
// POSIX (a script's own children with it): 0, or -1 when it had already
// ended or cannot be ended. The child is still to be waited for.
int vl_child_terminate(const vl_child &child) noexcept;

// The child's process id (for diagnostics and tests), 0 for none.
long vl_child_id(const vl_child &child) noexcept;

// Releases the handles and clears the record. On POSIX a child released
// before vl_child_wait saw it end is never reaped: keep it and look again.
void vl_child_release(vl_child *child) noexcept;

// Reads from a pipe into buf until size bytes came, the writer closed it, or
// timeout_ms passed: the count read (a short count at the end or the time
// limit), or -1 when the first read failed.
long vl_pipe_read(int fd, char *buf, size_t size, int timeout_ms) noexcept;

// Writes size bytes to a pipe unless the reader closed it or timeout_ms
// passed: the count written, or -1 when nothing could be written.
long vl_pipe_write(int fd, const char *data, size_t size, int timeout_ms) noexcept;

// Closes a descriptor that a spawn handed out: 0, or -1.
int vl_pipe_close(int fd) noexcept;
