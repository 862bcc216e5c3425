// Internal query sessions: their directives, and requests to the agent
// itself that pass its access control like any other.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/snmp_api.h>

#include "../loopback_support.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"
#include "test_support.h"

namespace {

constexpr const char *kApp = "iquerytest";

class Iquery : public vlloop::LoopbackTest {
  protected:
    std::string log_;
    bool started_ = false;

    void start(const std::string &conf) {
        dir_.write(std::string(kApp) + ".conf", conf);
        init_agent(kApp);
        {
            vltest::CaptureFd err(2);
            init_snmp(kApp);
            log_ = err.text();
        }
        started_ = true;
    }
    void TearDown() override {
        shutdown_agent_engine();
        if (started_)
            snmp_shutdown(kApp);
    }
};

TEST_F(Iquery, DirectiveErrorsLeaveTheSettings) {
    start("iqueryVersion 2C\niqueryVersion 4\niquerySecLevel authNoPriv\niquerySecLevel "
          "sideways\n");
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_VERSION),
              SNMP_VERSION_2c);
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_INTERNAL_SECLEVEL), 2);
    EXPECT_NE(log_.find("Unknown version: 4"), std::string::npos) << log_;
    EXPECT_NE(log_.find("Unknown security level: sideways"), std::string::npos) << log_;
    // No security name: no default session.
    EXPECT_EQ(varlune_query_get_default_session_unchecked(), nullptr);
}

TEST_F(Iquery, DefaultSessionGetsTheEngineIdAfterTheConfiguration) {
    start("iquerySecName internal\n");
    varlune_session *s = varlune_query_get_default_session_unchecked();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->version, SNMP_VERSION_3);
    EXPECT_EQ(std::string(s->securityName, s->securityNameLen), "internal");
    EXPECT_NE(s->securityEngineIDLen, 0u);
}

} // namespace
