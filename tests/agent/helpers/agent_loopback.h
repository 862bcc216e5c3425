// A listening agent session on loopback inside the test process and a
// manager session that asks it, for helpers that must be seen through the
// dispatcher (SET phases, error status and index of the response).
#pragma once

#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "engine/transport_test_support.h"
#include "../fixture_module.h"
#include "test_support.h"

namespace vlloopback {

using Oid = std::vector<oid>;

struct Answer {
    bool answered = false;
    int errstat = -100;
    int errindex = -100;
    struct Vb {
        Oid name;
        u_char type;
        int32_t integer;
    };
    std::vector<Vb> vbs;
};

// Starts the agent engine (no module registered) and a listening session;
// the test registers what it needs after SetUp.
class AgentOnLoopback : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", dir_.path().c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", dir_.path().c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    uint16_t port_ = vltest_transport::free_port(SOCK_DGRAM);
    std::string peer_ = "udp:127.0.0.1:" + std::to_string(port_);
    varlune_session *server_ = nullptr;

    void SetUp() override {
        init_agent("helpers_test");
        vlfixture::listen_access(true);
        varlune_session s;
        snmp_sess_init(&s);
        s.peername = const_cast<char *>(peer_.c_str());
        s.local_port = 1;
        s.callback = handle_snmp_packet;
        server_ = snmp_open(&s);
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        vlfixture::listen_access(false);
        shutdown_agent_engine();
        snmp_shutdown(nullptr);
    }

    // A v2c request; a value is given for each name of a SET.
    Answer ask(int command, const std::vector<Oid> &names,
               const std::vector<int32_t> &values = {}) {
        varlune_session s;
        snmp_sess_init(&s);
        s.peername = const_cast<char *>(peer_.c_str());
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
        s.community_len = 6;
        s.timeout = 1000000;
        s.rcvMsgMaxSize = 65000;
        s.retries = 0;
        varlune_session *client = snmp_open(&s);
        Answer a;
        if (client == nullptr) {
            ADD_FAILURE() << "no client session";
            return a;
        }
        varlune_pdu *pdu = snmp_pdu_create(command);
        for (size_t i = 0; i < names.size(); ++i) {
            if (i < values.size())
                snmp_pdu_add_variable(pdu, names[i].data(), names[i].size(), ASN_INTEGER,
                                      &values[i], sizeof(int32_t));
            else
                snmp_add_null_var(pdu, names[i].data(), names[i].size());
        }
        varlune_pdu *response = nullptr;
        if (snmp_synch_response(client, pdu, &response) == 0 && response != nullptr) {
            a.answered = true;
            a.errstat = response->errstat;
            a.errindex = response->errindex;
            for (varlune_varbind *vb = response->variables; vb != nullptr; vb = vb->next) {
                Answer::Vb v{Oid(vb->name, vb->name + vb->name_length), vb->type, 0};
                if (vb->type == ASN_INTEGER)
                    v.integer = *vb->val.integer;
                a.vbs.push_back(v);
            }
        }
        snmp_free_pdu(response);
        snmp_close(client);
        return a;
    }
};

} // namespace vlloopback
