// A listening agent session on loopback inside the test process and a
// manager session that asks it, for helpers that must be seen through the
// dispatcher (SET phases, error status and index of the response).
#pragma once

#include <cstdint>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "../fixture_module.h"
#include "../loopback_support.h"

namespace vlloopback {

using Oid = vlloop::Oid;
using Answer = vlloop::Answer;

// Starts the agent engine (no module registered) and a listening session;
// the test registers what it needs after SetUp.
class AgentOnLoopback : public vlloop::LoopbackTest {
  protected:
    void SetUp() override {
        init_agent("helpers_test");
        open_agent();
    }
    void TearDown() override { close_agent(); }

    // A v2c request; a value is given for each name of a SET.
    Answer ask(int command, const std::vector<Oid> &names,
               const std::vector<int32_t> &values = {}) {
        vlloop::Client client;
        client.timeout = 1000000;
        return vlloop::ask(peer_, client, vlloop::integer_pdu(command, names, values));
    }
};

} // namespace vlloopback
