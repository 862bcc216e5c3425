// The agent daemon's entry: a service verb, or the daemon on the console.
#include "agent_daemon.h"
#include "winservice.h"

namespace {

int daemon_main(int argc, char **argv) {
    return orvand_daemon_main(argc, argv);
}

} // namespace

int main(int argc, char **argv) {
    int quiet = 0;
    switch (winservice_parse_command_line(argc, argv, &quiet)) {
    case RUN_AS_REGISTER:
        return winservice_register("Varlune Agent", "Varlune Agent",
                                   "SNMPv2c / SNMPv3 command responder from Varlune", argc, argv,
                                   quiet);
    case RUN_AS_UNREGISTER:
        return winservice_unregister("Varlune Agent", quiet);
    case RUN_AS_SERVICE:
        winservice_set_stop_function(orvand_stop_and_wait);
        return winservice_run(daemon_main, argc, argv);
    default:
        return orvand_daemon_main(argc, argv);
    }
}
