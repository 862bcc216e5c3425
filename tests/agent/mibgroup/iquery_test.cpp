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
        init_system_mib();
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

// sysName.0 through a session, or its error text.
std::string sys_name(varlune_session *s) {
    if (s == nullptr)
        return "no session";
    static const oid name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    varlune_varbind *list = nullptr;
    snmp_varlist_add_variable(&list, name, std::size(name), ASN_NULL, nullptr, 0);
    const int rc = varlune_query_get(list, s);
    std::string out;
    if (rc != SNMP_ERR_NOERROR)
        out = "error " + std::to_string(rc);
    else if (list->type != ASN_OCTET_STR)
        out = "type " + std::to_string(list->type);
    else
        out.assign(reinterpret_cast<const char *>(list->val.string), list->val_len);
    snmp_free_varbind(list);
    snmp_close(s);
    return out;
}

varlune_pdu *received_v3(const char *user) {
    varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    pdu->version = SNMP_VERSION_3;
    pdu->securityModel = 3;
    pdu->securityLevel = 1;
    pdu->securityName = varlune_strdup(user);
    pdu->securityNameLen = std::strlen(user);
    return pdu;
}

// Each kind of internal session is checked by the access control as the
// identity it carries, over the callback transport into the agent itself.
TEST_F(Iquery, SessionsReadAsTheAccessControlAllows) {
    start("sysName here\n"
          "rouser insider noauth .1.3.6.1.2.1.1\n"
          "rouser nosy noauth .1.3.6.1.2.1.2\n"
          "rocommunity friends default .1.3.6.1.2.1.1\n"
          "rocommunity locals 127.0.0.1 .1.3.6.1.2.1.1\n");
    varlune_pdu *insider = received_v3("insider");
    varlune_pdu *nosy = received_v3("nosy");
    struct Case {
        const char *what;
        varlune_session *session;
        const char *expect;
    };
    const Case cases[] = {
        {"a user allowed the subtree",
         iquery_open_session("insider", SNMP_VERSION_3, 3, 1, nullptr, 0), "here"},
        {"a user with another view", iquery_open_session("nosy", SNMP_VERSION_3, 3, 1, nullptr, 0),
         "type 128"},
        {"an unknown user", iquery_open_session("outsider", SNMP_VERSION_3, 3, 1, nullptr, 0),
         "error 16"},
        {"the identity of a received request", iquery_open_pdu_session(insider), "here"},
        {"and of another", iquery_open_pdu_session(nosy), "type 128"},
        {"a community valid from anywhere",
         iquery_open_community_session("friends", SNMP_VERSION_2c), "here"},
        // A request of the agent's own comes from no address: a community
        // bound to one gives it nothing, and it is told so at once rather
        // than left to wait out its time-out with the whole agent.
        {"a community bound to an address",
         iquery_open_community_session("locals", SNMP_VERSION_2c), "error 16"},
        {"an unknown community", iquery_open_community_session("nobody", SNMP_VERSION_2c),
         "error 16"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sys_name(c.session), c.expect) << c.what;
    snmp_free_pdu(insider);
    snmp_free_pdu(nosy);
}

} // namespace
