// orvand with a fixture of 50 read-only INTEGER instances,
// 1.3.6.1.4.1.99999.50.1.0 to .50.50.0, added once its configuration is
// read: what the GETNEXT and GETBULK figures of orvand_get_rate.py walk.
// Everything else is the daemon itself.
#include <cstdio>

#include <varlune/agent/instance.h>
#include <varlune/callback.h>

#include "agent_daemon.h"

namespace {

constexpr int kObjects = 50;
int32_t values[kObjects];

int add_fixture(int, int, void *, void *) noexcept {
    static bool added = false;
    if (added)
        return 0;
    added = true;
    for (int i = 0; i < kObjects; ++i) {
        const oid name[] = {1, 3, 6, 1, 4, 1, 99999, 50, oid(i + 1), 0};
        char label[32];
        std::snprintf(label, sizeof label, "benchFixture%d", i + 1);
        values[i] = i + 1;
        varlune_instance_register_int_ro(label, name, sizeof name / sizeof name[0], &values[i],
                                         nullptr);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, add_fixture,
                           nullptr);
    return orvand_daemon_main(argc, argv);
}
