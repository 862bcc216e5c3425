// The daemons' stop and reconfigure requests, and the channel that wakes
// their select loop when one comes.
//
// A request only runs the daemon's function for it, which sets a flag and
// calls vl_daemon_wake; the loop sees the wake channel readable and the
// main thread does the work. On POSIX the requests are signals: SIGTERM
// and SIGINT stop, SIGHUP reconfigures, and the channel is a non-blocking,
// close-on-exec pipe. On Windows they are console controls (Ctrl-C,
// Ctrl-Break, the console closing, log-off and shut-down stop; nothing
// reconfigures), and the channel is a pair of loopback UDP sockets, since
// select there waits on sockets only.
#pragma once

#include <atomic>

#include <varlune/platform_types.h>

// Runs in a signal handler or on the console's control thread: it may only
// set flags of type sig_atomic_t or atomics and call vl_daemon_wake.
using vl_daemon_request = void (*)();

// Opens the wake channel (once per process) and sends the stop requests to
// stop and, when reconfigure is not null, the reconfigure requests to
// reconfigure; without it they keep the system's default. Ignores SIGPIPE
// for the process, so that a peer or a child that stops reading cannot end
// the daemon. False when the channel could not be opened (errno says why):
// the requests still reach their functions, the loop only wakes later.
bool vl_daemon_signals_install(vl_daemon_request stop, vl_daemon_request reconfigure) noexcept;

// Makes the wake channel readable; from any thread and in a signal handler.
// A channel already full still wakes the loop, so the call never blocks.
void vl_daemon_wake() noexcept;

// Adds the wake channel to a select's read set and raises *numfds to cover it.
void vl_daemon_wake_watch(varlune_large_fd_set *readfds, int *numfds) noexcept;

// After the select: true when the wake channel was ready, which it empties
// and takes out of the set, so the caller counts one ready descriptor fewer.
bool vl_daemon_wake_taken(varlune_large_fd_set *readfds) noexcept;

// Waits in steps of a tenth of a second while active is not 0: a service's
// STOP returns only once the daemon main has finished its clean-up.
void vl_daemon_wait_while(const std::atomic<int> &active) noexcept;
