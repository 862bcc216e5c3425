// The agent engine in one process for the table helper tests: a UDP server
// session on loopback answers with handle_snmp_packet, a client session of
// the library asks, and the fixture tables answer.
#pragma once

#include <gtest/gtest.h>

#include <sys/select.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "../fixture_tables.h"
#include "engine/transport_test_support.h"
#include "test_support.h"

namespace tabletest {

using vlfixture::Oid;

struct Vb {
    Oid name;
    u_char type;
    int32_t integer;
};

struct Answer {
    bool answered = false;
    int errstat = -100;
    int errindex = -100;
    std::vector<Vb> vbs;
};

// Log lines of one priority range as the callback handler sees them.
class LogLines {
  public:
    LogLines() {
        handler_ = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~LogLines() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler_);
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    int count(const std::string &text) const {
        int n = 0;
        for (const auto &l : lines)
            n += l == text ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines;

  private:
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        static_cast<LogLines *>(client)->lines.emplace_back(m->msg);
        return 0;
    }
    varlune_log_handler *handler_;
};

class Agent : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", dir_.path().c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", dir_.path().c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    uint16_t port_ = vltest_transport::free_port(SOCK_DGRAM);
    std::string peer_ = "udp:127.0.0.1:" + std::to_string(port_);
    varlune_session *server_ = nullptr;

    void SetUp() override {
        // The container kinds, which the library's start-up registers.
        varlune_container_init_list();
        init_agent("table_test");
        ASSERT_TRUE(vlfixture::register_tables());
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

    // One request and its answer (none within 0.3 s: not answered).
    Answer ask(int command, const std::vector<Oid> &names, std::vector<int32_t> values = {},
               int32_t non_repeaters = 0, int32_t max_repetitions = 0) {
        varlune_session s;
        snmp_sess_init(&s);
        s.peername = const_cast<char *>(peer_.c_str());
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
        s.community_len = 6;
        s.timeout = 300000;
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
        if (command == SNMP_MSG_GETBULK) {
            pdu->errstat = non_repeaters;
            pdu->errindex = max_repetitions;
        }
        varlune_pdu *response = nullptr;
        if (snmp_synch_response(client, pdu, &response) == 0 && response != nullptr) {
            a.answered = true;
            a.errstat = response->errstat;
            a.errindex = response->errindex;
            for (varlune_varbind *vb = response->variables; vb != nullptr; vb = vb->next) {
                Vb v{Oid(vb->name, vb->name + vb->name_length), vb->type, 0};
                if (vb->type == ASN_INTEGER)
                    v.integer = *vb->val.integer;
                a.vbs.push_back(v);
            }
        }
        snmp_free_pdu(response);
        snmp_close(client);
        return a;
    }

    // GETNEXT from the root while answers stay under it (bounded).
    std::vector<Vb> walk(const Oid &root) {
        std::vector<Vb> got;
        Oid at = root;
        for (int i = 0; i < 200; ++i) {
            const Answer a = ask(SNMP_MSG_GETNEXT, {at});
            if (!a.answered || a.errstat != 0 || a.vbs.size() != 1)
                break;
            const Vb &v = a.vbs[0];
            if (v.type == SNMP_ENDOFMIBVIEW ||
                snmp_oidtree_compare(root.data(), root.size(), v.name.data(), v.name.size()) != 0 ||
                v.name.size() < root.size())
                break;
            got.push_back(v);
            at = v.name;
        }
        return got;
    }
};

inline bool strictly_increasing(const std::vector<Vb> &vbs) {
    for (size_t i = 1; i < vbs.size(); ++i)
        if (snmp_oid_compare(vbs[i - 1].name.data(), vbs[i - 1].name.size(), vbs[i].name.data(),
                             vbs[i].name.size()) >= 0)
            return false;
    return true;
}

inline std::vector<Oid> names_of(const std::vector<Vb> &vbs) {
    std::vector<Oid> n;
    for (const Vb &v : vbs)
        n.push_back(v.name);
    return n;
}

} // namespace tabletest
