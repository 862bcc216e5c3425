// The access-control directives and the request access check, read from a
// real configuration file into the library's tables and asked by requests
// over loopback UDP against the fixture module.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/vacm_conf.h>
#include <varlune/callback.h>
#include <varlune/community_map.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/transport.h>
#include <varlune/vacm.h>

#include "../fixture_module.h"
#include "../loopback_support.h"
#include "engine/transport_test_support.h"
#include "mibgroup/mib_module_inits.h"
#include "test_support.h"

namespace {

using namespace vlfixture;

// Each test hands configuration text to start(), which writes it to a file and runs the agent's
// start-up over it. The outcome is then seen in one of three ways: as rows scanned from the
// library's access tables, as answers to requests that ask() sends over loopback, or as result
// codes of the check run on hand-built PDUs. File and application share the name below, which is
// how init_snmp finds the file. The tables, counters and debug switches belong to the library, not
// to a test, so the tests clear them, compare against a snapshot or reset them in TearDown.
constexpr const char *kApp = "vacmtest";

// The -1 defaults are no valid status, so a request without an answer cannot pass for one that
// succeeded with 0.
struct Answer {
    bool answered = false;
    int errstat = -1;
    int errindex = -1;
    u_char type = 0;
    int32_t integer = 0;
};

// The name a length-prefixed VACM name holds.
std::string prefixed(const char *name) {
    // The first byte is the length and the text follows it. Going through u_char keeps a length
    // above 127 from turning negative and then into a huge size.
    return std::string(name + 1, static_cast<size_t>(static_cast<u_char>(name[0])));
}

class AccessConf : public vlloop::LoopbackTest {
  protected:
    std::string conf_path_;
    std::string log_; // what reading the configuration logged
    // Set once init_snmp has run, so that TearDown does not shut down a library that start() never
    // brought up.
    bool started_ = false;

    // The agent's start-up, as far as access control goes, over the given
    // configuration file; debug tokens are switched on before it is read.
    void start(const std::string &conf, const char *debug_tokens = nullptr) {
        // The file has to exist before init_snmp below, which reads it.
        conf_path_ = dir_.write(std::string(kApp) + ".conf", conf);
        init_agent(kApp);
        // init_agent registers the UDP, USM and access-control directives.
        ASSERT_TRUE(register_module());
        if (debug_tokens != nullptr) {
            debug_register_tokens(debug_tokens);
            snmp_set_do_debugging(1);
        }
        {
            // Standard error is captured just while the configuration is read, so log_ holds the
            // reader's messages and none from later requests.
            vltest::CaptureFd err(2);
            init_snmp(kApp);
            log_ = err.text();
        }
        started_ = true;
        server_ = listen_on_own_port();
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        // Debugging goes off first, which keeps the shutdown quiet and the setting from reaching
        // the next test.
        snmp_set_do_debugging(0);
        shutdown_agent_engine();
        if (started_)
            snmp_shutdown(kApp);
    }

    // The error line the reader writes for line `line` of the file.
    std::string error_at(int line, const std::string &message) const {
        // The closing newline is part of the text, so a message that merely begins with the
        // expected words does not match.
        return conf_path_ + ": line " + std::to_string(line) + ": Error: " + message + "\n";
    }

    // Sends one request with one variable and waits for the outcome. The value is used for a SET
    // alone, and the other commands ignore it.
    Answer ask(int version, const char *community, int command, const Oid &name,
               int32_t value = 0) {
        vlloop::Client client;
        client.version = version;
        client.community = community;
        client.rcv_max = 0;
        varlune_pdu *pdu = command == SNMP_MSG_SET ? vlloop::integer_pdu(command, {name}, {value})
                                                   : vlloop::integer_pdu(command, {name});
        Answer a;
        // The lambda fills in the answer from the response. If the agent drops the request, the
        // fields keep their defaults.
        a.answered = vlloop::exchange(peer_, client, pdu, [&a](const varlune_pdu &response) {
            a.errstat = response.errstat;
            a.errindex = response.errindex;
            if (response.variables != nullptr) {
                a.type = response.variables->type;
                // An exception such as noSuchObject carries no number, so the value is read for an
                // integer alone.
                if (a.type == ASN_INTEGER)
                    a.integer = *response.variables->val.integer;
            }
        });
        return a;
    }
};

// ---- what the shortcuts make ----------------------------------------------------

struct GroupSeen {
    int model;
    std::string security;
    std::string group;
};

// Copies the rows out, so the result survives a later clearing of the table. The scan uses a
// position kept by the library, which the init call rewinds, so two scans of one table must not be
// nested.
std::vector<GroupSeen> groups() {
    std::vector<GroupSeen> all;
    vacm_scanGroupInit();
    // In a group row the security name has a length byte but the group name is plain text. In an
    // access row the group name has the length byte too.
    while (vacm_group_entry *g = vacm_scanGroupNext())
        all.push_back({g->securityModel, prefixed(g->securityName), g->groupName});
    return all;
}

std::vector<vacm_access_entry> accesses() {
    std::vector<vacm_access_entry> all;
    vacm_scanAccessInit();
    while (vacm_access_entry *a = vacm_scanAccessNext())
        all.push_back(*a);
    return all;
}

// A view has one row for each of its subtrees, so a name can appear several times.
std::vector<std::string> view_names() {
    std::vector<std::string> all;
    vacm_scanViewInit();
    while (vacm_view_entry *v = vacm_scanViewNext())
        all.push_back(prefixed(v->viewName));
    return all;
}

TEST_F(AccessConf, ShortcutsExpandIntoGroupViewAndAccessRows) {
    struct Case {
        const char *line;
        // 1 is SNMPv1, 2 is SNMPv2c and 3 is USM. A community shortcut without -v makes a row for
        // each of the first two.
        std::vector<int> models;  // of the group entries, in their order
        std::string group_prefix; // "grpcomm": "grp" and the generated commN
        std::string context;
        // 1 is an exact and 2 a prefix match. "ctx" gives 1, while "ctx*" and no context at all
        // give 2, the latter with an empty prefix that fits any context.
        int match;
        // 1 is noAuthNoPriv, 2 authNoPriv and 3 authPriv. A user line without a level gets 2.
        int level;
        // 0 stands for any model, which lets a single access row serve the v1 and the v2c group
        // row.
        int access_model;
        const char *read;  // "view" for the generated view
        const char *write; // idem
        // Expected in both the log and the execute slot.
        const char *log;
    };
    // An OID on the line makes the shortcut generate a view, so the second case expects "view"
    // where a line without one has _all_. Characters such as the dot and hyphen of "ali.ce-b"
    // become underscores in the group name.
    const Case cases[] = {
        {"rocommunity public", {1, 2}, "grpcomm", "", 2, 1, 0, "_all_", "none", ""},
        {"rwcommunity private 127.0.0.0/8 .1.3.6.1.4.1.99999.2",
         {1, 2},
         "grpcomm",
         "",
         2,
         1,
         0,
         "view",
         "view",
         ""},
        {"rocommunity -v 1 v1only default -V _none_ ctx",
         {1},
         "grpcomm",
         "ctx",
         1,
         1,
         1,
         "_none_",
         "none",
         ""},
        {"rouser -s usm ali.ce-b authpriv -V _all_ ctx*",
         {3},
         "grpali_ce_b",
         "ctx",
         2,
         3,
         3,
         "_all_",
         "none",
         ""},
        {"rwuser bob", {3}, "grpbob", "", 2, 2, 3, "_all_", "_all_", ""},
        {"authcommunity log,execute pub", {1, 2}, "grpcomm", "", 2, 1, 0, "", "", "_all_"},
    };
    // The empty file brings the agent up, and the lines under test are then fed in one at a time.
    start("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Without the clearing, rows of the previous case would spoil the size checks and the
        // search for the generated view.
        vacm_destroyAllGroupEntries();
        vacm_destroyAllAccessEntries();
        vacm_destroyAllViewEntries();
        ASSERT_EQ(snmp_config(c.line, VARLUNE_CONFIG_PHASE_NORMAL), 0);

        const std::vector<GroupSeen> g = groups();
        ASSERT_EQ(g.size(), c.models.size());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].model, c.models[i]);
            // The number in a generated name is not known beforehand, so the check is on its form:
            // with comm7 as security name, all rows must share it and the group must be grpcomm7.
            if (c.group_prefix == "grpcomm") {
                EXPECT_EQ(g[i].security.rfind("comm", 0), 0u) << g[i].security;
                EXPECT_EQ(g[i].security, g[0].security);
                EXPECT_EQ(g[i].group, "grp" + g[i].security);
            } else {
                EXPECT_EQ(g[i].group, c.group_prefix);
            }
        }
        const std::vector<vacm_access_entry> a = accesses();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(prefixed(a[0].groupName), g[0].group);
        EXPECT_EQ(prefixed(a[0].contextPrefix), c.context);
        EXPECT_EQ(a[0].contextMatch, c.match);
        EXPECT_EQ(a[0].securityLevel, c.level);
        EXPECT_EQ(a[0].securityModel, c.access_model);
        EXPECT_EQ(a[0].storageType, VACM_STORAGE_PERMANENT);
        EXPECT_EQ(a[0].status, VACM_ROW_ACTIVE);
        // A generated view carries the shortcut's number.
        std::string generated;
        // Stays empty when the line generated no view. The standard views do not match either
        // prefix.
        for (const std::string &v : view_names())
            if (v.rfind("viewComm", 0) == 0 || v.rfind("viewUSM", 0) == 0)
                generated = v;
        // Replaces the word "view" in the table by the name found above and takes any other entry
        // literally.
        auto expect_view = [&](int slot, const char *want) {
            const std::string w = std::strcmp(want, "view") == 0 ? generated : want;
            EXPECT_EQ(std::string(a[0].views[slot]), w) << "slot " << slot;
        };
        expect_view(VACM_VIEW_READ, c.read);
        expect_view(VACM_VIEW_WRITE, c.write);
        // The shortcuts give the notify slot the same view as the write slot, so the table has no
        // column for it.
        expect_view(VACM_VIEW_NOTIFY, c.write);
        expect_view(VACM_VIEW_LOG, c.log);
        expect_view(VACM_VIEW_EXECUTE, c.log);
        if (std::strcmp(c.read, "view") == 0) {
            EXPECT_FALSE(generated.empty());
            // Dropping "comm" (4 characters) and "viewComm" (8) leaves the numbers: comm7 belongs
            // with viewComm7.
            EXPECT_EQ(g[0].security.substr(4), generated.substr(8)) << "same number";
        }
    }
}

TEST_F(AccessConf, LongAndOddUserNamesMakeSafeGroupNames) {
    start("");
    const std::string user(40, 'u');
    const std::string line = "rouser " + user;
    ASSERT_EQ(snmp_config(line.c_str(), VARLUNE_CONFIG_PHASE_NORMAL), 0);
    const std::vector<GroupSeen> g = groups();
    ASSERT_EQ(g.size(), 1u);
    // The 40 letters are cut to 28, which with "grp" makes a group name of 31 characters.
    EXPECT_EQ(g[0].group, "grp" + user.substr(0, 28));
}

// ---- requests against a configuration ---------------------------------------------

TEST_F(AccessConf, CommunityShortcutsDecideRequests) {
    start("# communities\n"
          "rocommunity public 127.0.0.1\n"
          "rwcommunity private 127.0.0.1 .1.3.6.1.4.1.99999.2\n"
          "rocommunity elsewhere 10.1.2.3\n"
          "com2sec fullsec default full\n"
          "group fullgrp v2c fullsec\n"
          "view fullview included .1.3.6.1.4.1.99999.1\n"
          "view fullview excluded .1.3.6.1.4.1.99999.1.3\n"
          "access fullgrp \"\" any noauth exact fullview fullview none\n");
    // A line that failed to parse could make a refusal below look right for the wrong reason.
    EXPECT_EQ(log_.find("Error"), std::string::npos) << log_;
    struct Case {
        const char *what;
        int version;
        const char *community;
        int command;
        Oid name;
        bool answered;
        int errstat;
        int errindex;
        u_char type;
    };
    // Refusals take three forms. A source, community or version without access gets no answer at
    // all, a v2c GET outside the view gets status 0 with noSuchObject as the value, and a SET
    // without a writable view gets noAccess with index 1.
    const Case cases[] = {
        {"GET with rocommunity", SNMP_VERSION_2c, "public", SNMP_MSG_GET, under({1, 1, 0}), true, 0,
         0, ASN_INTEGER},
        {"SNMPv1 GET with rocommunity", SNMP_VERSION_1, "public", SNMP_MSG_GET, under({1, 1, 0}),
         true, 0, 0, ASN_INTEGER},
        {"SET with rocommunity", SNMP_VERSION_2c, "public", SNMP_MSG_SET, under({2, 1, 0}), true,
         SNMP_ERR_NOACCESS, 1, ASN_INTEGER},
        {"SET with rwcommunity inside its view", SNMP_VERSION_2c, "private", SNMP_MSG_SET,
         under({2, 1, 0}), true, 0, 0, ASN_INTEGER},
        {"GET with rwcommunity outside its view", SNMP_VERSION_2c, "private", SNMP_MSG_GET,
         under({1, 1, 0}), true, 0, 0, SNMP_NOSUCHOBJECT},
        {"rocommunity for another source", SNMP_VERSION_2c, "elsewhere", SNMP_MSG_GET,
         under({1, 1, 0}), false, 0, 0, 0},
        {"unknown community", SNMP_VERSION_2c, "nobody", SNMP_MSG_GET, under({1, 1, 0}), false, 0,
         0, 0},
        {"full form, included family", SNMP_VERSION_2c, "full", SNMP_MSG_GET, under({1, 1, 0}),
         true, 0, 0, ASN_INTEGER},
        {"full form, excluded family", SNMP_VERSION_2c, "full", SNMP_MSG_GET, under({1, 3, 0}),
         true, 0, 0, SNMP_NOSUCHOBJECT},
        {"full form, group only for v2c", SNMP_VERSION_1, "full", SNMP_MSG_GET, under({1, 1, 0}),
         false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(c.version, c.community, c.command, c.name, 5);
        ASSERT_EQ(a.answered, c.answered);
        // The zeros in the table's unanswered rows are fillers, since such an answer still holds
        // its -1 defaults.
        if (!c.answered)
            continue;
        EXPECT_EQ(a.errstat, c.errstat);
        EXPECT_EQ(a.errindex, c.errindex);
        EXPECT_EQ(a.type, c.type);
    }
}

TEST_F(AccessConf, WithoutAccessDirectivesEveryRequestIsDroppedWithAWarning) {
    // A user alone grants nothing, so the file is read without error and the agent still has no
    // access rule.
    start("createUser someone MD5 \"a pass phrase\"\n");
    // The message is matched in two pieces because the search path between them depends on the
    // machine.
    EXPECT_NE(log_.find("Warning: no access control information configured.\n  (Config search "
                        "path: "),
              std::string::npos)
        << log_;
    EXPECT_NE(log_.find("to help you configure the vacmtest.conf file for this agent.\n"),
              std::string::npos)
        << log_;
    for (int version : {SNMP_VERSION_1, SNMP_VERSION_2c})
        EXPECT_FALSE(ask(version, "public", SNMP_MSG_GET, under({1, 1, 0})).answered);
}

// A community or a source holding quotes or blanks stays one word when the
// shortcut hands it on: neither a shorter community nor a word of the source
// may open the agent.
TEST_F(AccessConf, ShortcutWordsStayWhole) {
    // The third line reaches the file with two backslashes, which the reader turns into one, so
    // the community is back\slash.
    start("rocommunity \"ab'cd\" 127.0.0.1\n"
          "rocommunity pub \"127.0.0.1 evil\"\n"
          "rocommunity back\\\\slash 127.0.0.1\n");
    struct Case {
        const char *community;
        bool answered;
    };
    // The short words are what a split would yield. If the quoted source broke at its blank,
    // "evil" would land where com2sec expects the community.
    const Case cases[] = {
        {"ab'cd", true}, {"ab", false}, {"evil", false}, {"back\\slash", true}, {"back", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.community);
        EXPECT_EQ(ask(SNMP_VERSION_2c, c.community, SNMP_MSG_GET, under({1, 1, 0})).answered,
                  c.answered);
    }
}

// Hostile or broken lines: each is reported with the file and its line, and
// everything else of the file still applies.
TEST_F(AccessConf, BadLinesAreReportedWithFileAndLineAndTheRestApplies) {
    // Forty characters are too many for a view, group or access name, which gives three of the
    // create failures and the readView error below.
    const std::string long_name(40, 'n');
    std::string mask35;
    // One octet more than a view mask can take would do; 35 is past the limit.
    for (int i = 0; i < 35; ++i)
        mask35 += " ff";
    struct Bad {
        std::string line;
        const char *error;
    };
    // The order matters, because the position in this list gives the line number that the message
    // must carry.
    const std::vector<Bad> bad = {
        {"view v included", "missing SUBTREE parameter"},
        {"view v", "missing TYPE parameter"},
        {"view v sorta .1", "TYPE must be included/excluded?"},
        {"view v included .1.3.6.x.y", "bad SUBTREE object id"},
        {"view v included .1" + mask35, "MASK too long"},
        {"view v included .1 ff:zz", "invalid MASK"},
        {"view " + long_name + " included .1", "failed to create view entry"},
        {"group g", "missing MODEL parameter"},
        {"group g bogus sec", "bad security model, should be: v1, v2c or usm or a registered "
                              "security plugin name"},
        {"access g", "missing CONTEXT parameter"},
        {"access g \"\" any noauth exact", "missing readView parameter"},
        {"access g \"\" any noauth exact " + long_name + " none none", "readView too long"},
        {"access g \"\" any sideways exact r w n",
         "bad security level (noauthnopriv, authnopriv, authpriv)"},
        {"access g \"\" any noauth fuzzy r w n",
         "bad prefix match parameter, should be: exact or prefix"},
        {"access " + long_name + " \"\" any noauth exact r w n", "failed to create access entry"},
        {"setaccess g \"\" any noauth exact bogus v", "Illegal view name"},
        {"setaccess g \"\" any noauth exact read", "missing viewval parameter"},
        {"authaccess read", "Illegal configuration line: missing fields"},
        {"authaccess read -s", "missing SECMODEL parameter"},
        {"authaccess read g", "missing VIEW parameter"},
        {"authcommunity read", "Illegal configuration line: missing fields"},
        {"rouser -s", "illegal line"},
        {"rocommunity -v", "illegal line"},
        {"rocommunity pub default .1 \"two words\"", "illegal line"},
    };
    std::string conf = "# first line\n";
    for (const Bad &b : bad)
        conf += b.line + "\n";
    // Placed after all the bad lines, so it takes effect only if the reader carries on past each
    // of them.
    conf += "rocommunity public 127.0.0.1\n";
    start(conf);
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].line);
        EXPECT_NE(log_.find(error_at(int(i) + 2, bad[i].error)), std::string::npos) << log_;
    }
    const Answer a = ask(SNMP_VERSION_2c, "public", SNMP_MSG_GET, under({1, 1, 0}));
    EXPECT_TRUE(a.answered);
    // 42 is what the fixture's scalar holds, which shows that the good line led to a real read.
    EXPECT_EQ(a.integer, 42);
}

TEST_F(AccessConf, WarningsThatInstallAnyway) {
    start("group g any sec\n"
          "access g \"\" v2c noauth 0 r w n\n");
    EXPECT_NE(log_.find(error_at(1, "bad security model \"any\" should be: v1, v2c, usm or a "
                                    "registered security plugin name - installing anyway")),
              std::string::npos)
        << log_;
    EXPECT_NE(log_.find(error_at(2, "bad prefix match parameter \"0\", should be: exact or "
                                    "prefix - installing anyway")),
              std::string::npos)
        << log_;
    // The lookup asks for SNMPv1 and still finds the row, since a row stored for any model serves
    // each of them. The next check shows that the stored model stays "any".
    const vacm_group_entry *g = vacm_getGroupEntry(SNMP_SEC_MODEL_SNMPv1, "sec");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->securityModel, SNMP_SEC_MODEL_ANY);
    const std::vector<vacm_access_entry> a = accesses();
    ASSERT_EQ(a.size(), 1u);
    // The odd "0" is installed as an exact match, not as a prefix.
    EXPECT_EQ(a[0].contextMatch, VACM_CONTEXT_MATCH_EXACT);
}

TEST_F(AccessConf, ViewMaskAndStandardViews) {
    start("view masked included .1.3.6.1.4.1.99999.1 ff.80\n");
    vacm_scanViewInit();
    int standard = 0;
    const vacm_view_entry *masked = nullptr;
    // Keeps a pointer to the library's own row, which is good as long as no view is removed before
    // the checks.
    while (vacm_view_entry *v = vacm_scanViewNext()) {
        const std::string n = prefixed(v->viewName);
        if (n == "_all_" || n == "_none_")
            ++standard;
        if (n == "masked")
            masked = v;
    }
    // Counts the rows of both standard views together, one row for each subtree they cover.
    EXPECT_EQ(standard, 6);
    ASSERT_NE(masked, nullptr);
    // "ff.80" is two hex octets, nine set bits from the left. The subtree has eight
    // sub-identifiers, so all of them have to match.
    EXPECT_EQ(masked->viewMaskLen, 2u);
    EXPECT_EQ(masked->viewMask[0], 0xff);
    EXPECT_EQ(masked->viewMask[1], 0x80);
}

// ---- the check itself, on PDUs as the message engine hands them over ----------------

struct PduDeleter {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<varlune_pdu, PduDeleter>;

// Builds a v1 or v2c PDU as if it had come in by UDP. The security model follows from the version,
// and the level is noAuth because a community authenticates nobody.
PduPtr community_pdu(int version, int command, const char *community) {
    PduPtr pdu(snmp_pdu_create(command));
    pdu->version = version;
    pdu->securityModel = version == SNMP_VERSION_1 ? SNMP_SEC_MODEL_SNMPv1 : SNMP_SEC_MODEL_SNMPv2c;
    pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    // Copied without a terminator, so the length set below is what bounds it.
    pdu->community = static_cast<u_char *>(varlune_memdup(community, std::strlen(community)));
    pdu->community_len = std::strlen(community);
    pdu->transport_domain = varluneUDPDomain;
    pdu->transport_domain_length = varluneUDPDomain_len;
    auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
    pair->remote.sin_family = AF_INET;
    pair->remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    pdu->transport_data = pair;
    pdu->transport_data_length = VARLUNE_IPV4_PAIR_SIZE;
    return pdu;
}

// A v3 PDU needs neither community nor address, because the user name selects the group. The level
// is simply claimed here: no message is authenticated, so the test can pick any level.
PduPtr usm_pdu(int command, const char *user, int level, const std::string &context = "") {
    PduPtr pdu(snmp_pdu_create(command));
    pdu->version = SNMP_VERSION_3;
    pdu->securityModel = SNMP_SEC_MODEL_USM;
    pdu->securityLevel = level;
    pdu->securityName = varlune_strdup(user);
    pdu->securityNameLen = std::strlen(user);
    pdu->contextName = varlune_strdup(context.c_str());
    pdu->contextNameLen = context.size();
    return pdu;
}

TEST_F(AccessConf, CheckResults) {
    // The lines stop the check at different stages: "lonely" has no group, "othersec" has a
    // context that no module registered, "noscalar" leaves out one branch, and "reader" may read
    // but not write.
    start("rocommunity public 127.0.0.1\n"
          "com2sec lonely default lonelycomm\n"
          "com2sec -Cn other othersec default othercomm\n"
          "group og v2c othersec\n"
          "access og other any noauth exact _all_ none none\n"
          "rwcommunity private 127.0.0.1 .1.3.6.1.4.1.99999\n"
          "view noscalar included .1.3.6.1.4.1.99999\n"
          "view noscalar excluded .1.3.6.1.4.1.99999.2\n"
          "com2sec nssec default nscomm\n"
          "group nsgrp v2c nssec\n"
          "access nsgrp \"\" any noauth exact noscalar noscalar none\n"
          "createUser reader MD5 \"reader pass phrase\"\n"
          "rouser reader\n"
          "rwuser writer\n");
    Oid scalar = under({1, 1, 0});
    Oid writable_oid = under({2, 1, 0});
    struct Case {
        const char *what;
        PduPtr pdu;
        bool with_name;
        Oid name;
        int subtree;
        int want;
    };
    // A case owns its PDU and cannot be copied. Initialising the vector from a braced list would
    // need copies, so the cases are moved in one by one.
    std::vector<Case> cases;
    cases.push_back({"unknown community", community_pdu(SNMP_VERSION_2c, SNMP_MSG_GET, "nope"),
                     true, scalar, 0, VACM_NOSECNAME});
    cases.push_back({"security name without a group",
                     community_pdu(SNMP_VERSION_1, SNMP_MSG_GET, "lonelycomm"), true, scalar, 0,
                     VACM_NOGROUP});
    cases.push_back({"com2sec context without a registry",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_GET, "othercomm"), true, scalar, 0,
                     VACM_NOSUCHCONTEXT});
    // Without a name the check asks merely whether the sender has any access, so a SET under a
    // read-only community passes here. The next case fails it once a name is given.
    cases.push_back({"initial check",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_SET, "public"),
                     false,
                     {},
                     0,
                     VACM_SUCCESS});
    // VACM_NOVIEW means that the access row names no usable view for writing. VACM_NOTINVIEW,
    // further down, means that the view exists but leaves the name out.
    cases.push_back({"SET under rocommunity",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_SET, "public"), true, writable_oid, 0,
                     VACM_NOVIEW});
    cases.push_back({"SET under rwcommunity",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_SET, "private"), true, writable_oid, 0,
                     VACM_SUCCESS});
    cases.push_back({"SET on an excluded family",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_SET, "nscomm"), true, writable_oid, 0,
                     VACM_NOTINVIEW});
    // The base covers the included branch and the excluded .2 below it, so no single answer holds
    // for the whole subtree. Under .2 alone the answer is a plain refusal.
    cases.push_back({"subtree partly in view",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_GETNEXT, "nscomm"), true, Oid(kBase),
                     1, VACM_SUBTREE_UNKNOWN});
    cases.push_back({"subtree wholly out of view",
                     community_pdu(SNMP_VERSION_2c, SNMP_MSG_GETNEXT, "nscomm"), true, under({2}),
                     1, VACM_NOTINVIEW});
    // "rouser reader" gives no level and so demands 2: a request at 2 passes and one at 1 has no
    // access row to match.
    cases.push_back({"rouser at authNoPriv", usm_pdu(SNMP_MSG_GET, "reader", 2), true, scalar, 0,
                     VACM_SUCCESS});
    cases.push_back({"rouser at noAuthNoPriv", usm_pdu(SNMP_MSG_GET, "reader", 1), true, scalar, 0,
                     VACM_NOACCESS});
    cases.push_back(
        {"rouser SET", usm_pdu(SNMP_MSG_SET, "reader", 2), true, writable_oid, 0, VACM_NOVIEW});
    // The user "writer" has no createUser line, yet passes, because the check looks at the name
    // and level and not at keys.
    cases.push_back(
        {"rwuser SET", usm_pdu(SNMP_MSG_SET, "writer", 2), true, writable_oid, 0, VACM_SUCCESS});
    // One character more than the 32 that a context name may have.
    cases.push_back({"context of 33 characters",
                     usm_pdu(SNMP_MSG_GET, "reader", 2, std::string(33, 'c')), true, scalar, 0,
                     VACM_NOSUCHCONTEXT});
    cases.push_back({"unregistered context", usm_pdu(SNMP_MSG_GET, "reader", 2, "nowhere"), true,
                     scalar, 0, VACM_NOSUCHCONTEXT});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        view_check_params p{};
        p.pdu = c.pdu.get();
        p.name = c.with_name ? c.name.data() : nullptr;
        p.namelen = c.with_name ? c.name.size() : 0;
        p.check_subtree = c.subtree;
        // No name selects the initial check, the subtree flag selects the subtree check, and
        // anything else the check of a single name.
        const int minor = !c.with_name ? SNMPD_CALLBACK_ACM_CHECK_INITIAL
                          : c.subtree  ? SNMPD_CALLBACK_ACM_CHECK_SUBTREE
                                       : SNMPD_CALLBACK_ACM_CHECK;
        // Goes through the application callbacks, as the agent's own check does, and so also tests
        // that the access-control callback is registered. The verdict comes back in the record.
        snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, minor, &p);
        EXPECT_EQ(p.errorcode, c.want);
    }

    // The trap receiver's flag lets an unknown context through to the
    // access rows, where the user's empty prefix serves every context.
    PduPtr nowhere = usm_pdu(SNMP_MSG_GET, "reader", 2, "nowhere");
    EXPECT_EQ(vacm_in_view(nowhere.get(), scalar.data(), scalar.size(), 0, VACM_VIEW_READ,
                           VACM_CHECK_VIEW_CONTENTS_DNE_CONTEXT_OK),
              VACM_SUCCESS);
    // A v1/v2c PDU takes the context its community stands for.
    PduPtr other = community_pdu(SNMP_VERSION_2c, SNMP_MSG_GET, "othercomm");
    // The result does not matter here. The call is made for its side effect: it fills in the PDU's
    // context, which the builder left unset, from the -Cn option of the com2sec line.
    vacm_in_view(other.get(), nullptr, 0, 0, VACM_VIEW_READ,
                 VACM_CHECK_VIEW_CONTENTS_DNE_CONTEXT_OK);
    ASSERT_NE(other->contextName, nullptr);
    EXPECT_EQ(std::string(other->contextName, other->contextNameLen), "other");
    // No record at all.
    EXPECT_EQ(
        vacm_access_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK, nullptr, nullptr),
        VACM_NOSECNAME);
}

TEST_F(AccessConf, CheckCountsBadCommunities) {
    start("rocommunity public 127.0.0.1\n"
          "com2sec nssec default nscomm\n"
          "group nsgrp any nssec\n"
          "view noscalar included .1.3.6.1.4.1.99999\n"
          "view noscalar excluded .1.3.6.1.4.1.99999.2\n"
          "access nsgrp \"\" any noauth exact noscalar noscalar none\n"
          "rwuser writer noauth -V noscalar\n");
    Oid writable_oid = under({2, 1, 0});
    // Both counters run on for the whole process, so the test compares with these starting values
    // and not with fixed numbers.
    const uint32_t names = snmp_get_statistic(STAT_SNMPINBADCOMMUNITYNAMES);
    const uint32_t uses = snmp_get_statistic(STAT_SNMPINBADCOMMUNITYUSES);
    PduPtr unknown = community_pdu(SNMP_VERSION_2c, SNMP_MSG_GET, "nope");
    EXPECT_EQ(vacm_pdu_in_view(unknown.get(), writable_oid.data(), writable_oid.size(), 0),
              VACM_NOSECNAME);
    EXPECT_EQ(snmp_get_statistic(STAT_SNMPINBADCOMMUNITYNAMES), names + 1);
    // The community is known but the name lies in the excluded branch, which counts as a bad use
    // and not as a bad name.
    PduPtr excluded = community_pdu(SNMP_VERSION_2c, SNMP_MSG_SET, "nscomm");
    EXPECT_EQ(vacm_pdu_in_view(excluded.get(), writable_oid.data(), writable_oid.size(), 0),
              VACM_NOTINVIEW);
    EXPECT_EQ(snmp_get_statistic(STAT_SNMPINBADCOMMUNITYUSES), uses + 1);
    // The user line allows noAuth with the same view, so the refusal has the same code as the one
    // before and differs just in the SNMP version. The counter must stay where it was.
    PduPtr v3 = usm_pdu(SNMP_MSG_SET, "writer", 1);
    EXPECT_EQ(vacm_pdu_in_view(v3.get(), writable_oid.data(), writable_oid.size(), 0),
              VACM_NOTINVIEW);
    EXPECT_EQ(snmp_get_statistic(STAT_SNMPINBADCOMMUNITYUSES), uses + 1) << "not for SNMPv3";

    // A RESPONSE is checked against the read view, with an error line.
    PduPtr response = community_pdu(SNMP_VERSION_2c, SNMP_MSG_RESPONSE, "public");
    Oid scalar = under({1, 1, 0});
    vltest::CaptureFd err(2);
    EXPECT_EQ(vacm_pdu_in_view(response.get(), scalar.data(), scalar.size(), 0), VACM_SUCCESS);
    // 162 is 0xa2, the PDU type of a response. The line is logged even though the check itself
    // succeeds.
    EXPECT_NE(err.text().find("bad msg type in vacm_in_view: 162\n"), std::string::npos);
}

// Communities are secrets: neither the check's trace nor the shortcut's
// trace of the lines it hands on shows them.
TEST_F(AccessConf, TracesMaskTheCommunity) {
    const std::string secret = "s3cret-community-word";
    start("rocommunity " + secret + " 127.0.0.1\n", "mibII/vacm_vars,rocommunity");
    // Shows first that the trace was written at all, because a missing secret in an empty log
    // would prove nothing.
    EXPECT_NE(log_.find("passing: com2sec"), std::string::npos) << log_;
    EXPECT_EQ(log_.find(secret), std::string::npos) << log_;
    PduPtr pdu = community_pdu(SNMP_VERSION_2c, SNMP_MSG_GET, secret.c_str());
    Oid scalar = under({1, 1, 0});
    std::string trace;
    {
        vltest::CaptureFd err(2);
        // The request must succeed, so the secret was truly compared and still does not appear in
        // the trace.
        EXPECT_EQ(vacm_pdu_in_view(pdu.get(), scalar.data(), scalar.size(), 0), VACM_SUCCESS);
        trace = err.text();
    }
    // The version appears as on the wire, where SNMPv2c is 1.
    EXPECT_NE(trace.find("vacm_in_view: ver=1, community="), std::string::npos) << trace;
    EXPECT_EQ(trace.find(secret), std::string::npos) << trace;
}

} // namespace
