// The agent engine inside the test process, seen over loopback UDP: a
// listening session answers with handle_snmp_packet, and a fresh client
// session of the library asks one PDU and hands its answer back. Every
// agent test fixture that asks by request builds on these.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "engine/transport_test_support.h"
#include "test_support.h"

namespace vlloop {

using Oid = std::vector<oid>;

// The listening session of the agent on `peer`; nullptr when it cannot open.
varlune_session *listen_on(const std::string &peer);

// How the asking session talks to the agent.
struct Client {
    int version = SNMP_VERSION_2c;
    std::string community = "public";
    int32_t timeout = 300000; // microseconds, no retries
    size_t rcv_max = 65000;   // 0 keeps the library's default
};

// A fresh client session to `peer`; nullptr (and a test failure) when it
// cannot open.
varlune_session *open_client(const std::string &peer, const Client &client);

// Sends `pdu` (taken over) from a fresh client session and, when a response
// comes, hands it to `read` before it is freed. False when not answered.
bool exchange(const std::string &peer, const Client &client, varlune_pdu *pdu,
              const std::function<void(const varlune_pdu &)> &read);

// A request of `command` for `names`; the first values.size() names carry an
// INTEGER, the others NULL. A GETBULK takes the two counts.
varlune_pdu *integer_pdu(int command, const std::vector<Oid> &names,
                         const std::vector<int32_t> &values = {}, int32_t non_repeaters = 0,
                         int32_t max_repetitions = 0);

struct IntVb {
    Oid name;
    u_char type;
    int32_t integer;
};

// An answer whose values are read as INTEGERs where they are one.
struct Answer {
    using Vb = IntVb;
    bool answered = false;
    int errstat = -100;
    int errindex = -100;
    std::vector<Vb> vbs;
};

Answer ask(const std::string &peer, const Client &client, varlune_pdu *pdu);

// Shuts access, the agent engine and the library down again.
void close_agent();

// A test with its own configuration and persistent directory, no home, and a
// free loopback port for the agent to listen on.
class LoopbackTest : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", dir_.path().c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", dir_.path().c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    uint16_t port_ = vltest_transport::free_port(SOCK_DGRAM);
    std::string peer_ = "udp:127.0.0.1:" + std::to_string(port_);
    varlune_session *server_ = nullptr;

    // Lets every request in and opens the listening session.
    void open_agent();
    // The listening session on port_, or on another free port (port_ and
    // peer_ follow) when another test took this one after it was chosen.
    varlune_session *listen_on_own_port();
    static void close_agent() { vlloop::close_agent(); }
};

} // namespace vlloop
