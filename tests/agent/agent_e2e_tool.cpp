// The agent engine without the daemon, for the pysnmp checks: a UDP server
// session on 127.0.0.1 answers with handle_snmp_packet over the fixture
// module and the fixture tables. Arguments: the port, "allow" (a test
// access listener lets every request in), "deny" (no listener) or "conf"
// followed by a configuration file (the agent's own access control and user
// directives decide, as in the daemon), and optionally maxGetbulkResponses.
// Further configuration (the SNMPv3 user) comes from e2eagent.conf on
// SNMPCONFPATH.
// It prints "ready" once it listens, releases delegated requests after one
// second and ends when its standard input closes. A writable INTEGER
// instance 1.3.6.1.4.1.99990.1.0 (17) sits beside the fixture module.
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/community_map.h>
#include <varlune/default_store.h>
#include <varlune/snmp_api.h>
#include <varlune/usm.h>

#include "fixture_module.h"
#include "fixture_tables.h"

namespace {

double now() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s port allow|deny|conf FILE [maxGetbulkResponses]\n",
                     argv[0]);
        return 2;
    }
    const std::string peer = std::string("udp:127.0.0.1:") + argv[1];
    const bool allow = std::strcmp(argv[2], "allow") == 0;
    const bool configured = std::strcmp(argv[2], "conf") == 0;
    int next_arg = 3;
    if (configured) {
        if (argc < 4) {
            std::fprintf(stderr, "conf needs a configuration file\n");
            return 2;
        }
        // The daemon's order: the engine and its start-up modules register
        // their directives, the modules their subtrees, then the files are
        // read.
        init_agent("e2eagent");
        // init_agent registers the UDP, USM and access-control directives.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OPTIONALCONFIG, argv[3]);
        if (!vlfixture::register_module() || !vlfixture::register_tables()) {
            std::fprintf(stderr, "fixture registration failed\n");
            return 1;
        }
        init_snmp("e2eagent");
        next_arg = 4;
    } else {
        // The SNMPv3 user directives, which the agent daemon reads through
        // its own module.
        init_usm_conf("e2eagent");
        init_snmp("e2eagent");
        init_agent("e2eagent");
        if (!vlfixture::register_module() || !vlfixture::register_tables()) {
            std::fprintf(stderr, "fixture registration failed\n");
            return 1;
        }
    }
    if (argc > next_arg)
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_MAX_GETBULKRESPONSES,
                           std::atoi(argv[next_arg]));
    // A writable instance outside the fixture module's subtree, so that the
    // walks of that subtree stay as they are.
    static int32_t instance_value = 17;
    static const oid instance_oid[] = {1, 3, 6, 1, 4, 1, 99990, 1, 0};
    if (varlune_instance_register_int("e2e_instance", instance_oid,
                                      sizeof instance_oid / sizeof instance_oid[0], &instance_value,
                                      nullptr) != 0) {
        std::fprintf(stderr, "instance registration failed\n");
        return 1;
    }
    if (allow)
        vlfixture::listen_access(true);

    varlune_session s;
    snmp_sess_init(&s);
    s.peername = const_cast<char *>(peer.c_str());
    s.local_port = 1;
    s.isAuthoritative = 1;
    s.callback = handle_snmp_packet;
    varlune_session *server = snmp_open(&s);
    if (server == nullptr) {
        std::fprintf(stderr, "cannot listen on %s\n", peer.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    double held_since = 0;
    for (;;) {
        int numfds = 0, block = 0;
        fd_set set;
        FD_ZERO(&set);
        struct timeval tv {
            0, 50000
        };
        snmp_select_info(&numfds, &set, &tv, &block);
        FD_SET(STDIN_FILENO, &set);
        if (numfds <= STDIN_FILENO)
            numfds = STDIN_FILENO + 1;
        struct timeval wait {
            0, 50000
        };
        const int n = select(numfds, &set, nullptr, nullptr, &wait);
        if (n > 0 && FD_ISSET(STDIN_FILENO, &set)) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
            FD_CLR(STDIN_FILENO, &set);
        }
        if (n > 0)
            snmp_read(&set);
        else
            snmp_timeout();
        if (vlfixture::held.empty()) {
            held_since = 0;
        } else if (held_since == 0) {
            held_since = now();
        } else if (now() - held_since >= 1.0) {
            vlfixture::answer_held();
            held_since = 0;
        }
        agent_run_delegated_and_queued();
    }
    snmp_close(server);
    // The library stores its persistent data before the engine clears the
    // callbacks and security models that write it.
    snmp_shutdown("e2eagent");
    shutdown_agent_engine();
    return 0;
}
