// The agent daemon's main, shared by the program's entry, its service
// worker and the tests.
#pragma once

extern "C" {
// Runs the daemon: 0 after a clean run, 1 when the main loop failed; start-up
// failures end the process with status 1.
int orvand_daemon_main(int argc, char **argv) noexcept;
// Asks the daemon to stop and waits until its main has finished.
void orvand_stop_and_wait(void) noexcept;
}

namespace varlune::agent {
// Called once just before the main loop starts; null by default.
extern void (*before_main_loop)();
// Asks the main loop to read the configuration again, as SIGHUP does.
void request_reconfigure() noexcept;
// Whether such a request is waiting for the loop.
bool reconfigure_requested() noexcept;
} // namespace varlune::agent
