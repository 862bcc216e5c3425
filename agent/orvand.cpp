// The agent daemon's entry: a service verb, or the daemon on the console.
#include "agent_daemon.h"
#include "winservice.h"

int main(int argc, char **argv) {
    return winservice_daemon_entry("Varlune Agent",
                                   "SNMPv2c / SNMPv3 command responder from Varlune",
                                   orvand_daemon_main, orvand_stop_and_wait, argc, argv);
}
