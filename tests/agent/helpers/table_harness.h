// The agent engine in one process for the table helper tests: a UDP server
// session on loopback answers with handle_snmp_packet, a client session of
// the library asks, and the fixture tables answer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "../fixture_module.h"
#include "../fixture_tables.h"
#include "../loopback_support.h"

namespace tabletest {

using vlfixture::Oid;

using Vb = vlloop::IntVb;
using Answer = vlloop::Answer;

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

class Agent : public vlloop::LoopbackTest {
  protected:
    void SetUp() override {
        // The container kinds, which the library's start-up registers.
        varlune_container_init_list();
        init_agent("table_test");
        ASSERT_TRUE(vlfixture::register_tables());
        open_agent();
    }
    void TearDown() override { close_agent(); }

    // One request and its answer (none within 0.3 s: not answered).
    Answer ask(int command, const std::vector<Oid> &names, std::vector<int32_t> values = {},
               int32_t non_repeaters = 0, int32_t max_repetitions = 0) {
        return vlloop::ask(
            peer_, vlloop::Client{},
            vlloop::integer_pdu(command, names, values, non_repeaters, max_repetitions));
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
