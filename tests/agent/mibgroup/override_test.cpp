// The "override" directive: values served in place of a module, read-only
// or writable, and the lines it refuses with their texts.
#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using namespace vlagent;

Oid at(oid n) {
    return {1, 3, 6, 1, 4, 1, 99, n, 0};
}

class Override : public AgentTest {
  protected:
    // Reads the lines as the agent does at start-up; the configuration
    // reader's complaints.
    std::string start(const std::string &conf) {
        dir_.write("conf/" + std::string(kApp) + ".conf", conf);
        init_override();
        vltest::CaptureFd err(2);
        snmp_enable_stderrlog();
        read_configs();
        snmp_disable_stderrlog();
        return err.text();
    }
};

TEST_F(Override, ValuesByType) {
    const std::string err = start("override .1.3.6.1.4.1.99.4.0 octet_str hello\n"
                                  "override -rw .1.3.6.1.4.1.99.1.0 integer 42\n"
                                  "override .1.3.6.1.4.1.99.5.0 octet_str 0x4142\n"
                                  "override .1.3.6.1.4.1.99.6.0 null\n"
                                  "override .1.3.6.1.4.1.99.7.0 Integer 0x10\n"
                                  "override .1.3.6.1.4.1.99.8.0 timeticks 99999999999\n"
                                  "override .1.3.6.1.4.1.99.9.0 object_id .1.3.6.1.7\n");
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    const Answer a = get({at(4), at(1), at(5), at(6), at(7), at(8), at(9)});
    ASSERT_EQ(a.vbs.size(), 7u);
    EXPECT_EQ(as_text(a.vbs[0].value), "hello");
    EXPECT_EQ(as_int(a.vbs[1].value), 42);
    EXPECT_EQ(a.vbs[2].value.bytes, (std::vector<u_char>{0x41, 0x42}));
    // Registered, with a NULL value, which the agent answers to a GET as
    // an instance that is not there (not as an object that is not).
    EXPECT_EQ(a.vbs[3].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(as_int(a.vbs[4].value), 16);
    EXPECT_EQ(a.vbs[5].value.type, ASN_TIMETICKS);
    EXPECT_EQ(static_cast<uint32_t>(as_int(a.vbs[5].value)), 4294967295u);
    EXPECT_EQ(as_oid(a.vbs[6].value), (Oid{1, 3, 6, 1, 7}));
}

TEST_F(Override, WritableOnlyWithRwAndOnlyOfItsType) {
    start("override .1.3.6.1.4.1.99.4.0 octet_str hello\n"
          "override -rw .1.3.6.1.4.1.99.1.0 integer 42\n");
    EXPECT_EQ(set({{at(4), text("bye")}}).errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_text(get({at(4)}).vbs.at(0).value), "hello");
    EXPECT_EQ(set({{at(1), text("7")}}).errstat, SNMP_ERR_WRONGTYPE);
    EXPECT_EQ(as_int(get({at(1)}).vbs.at(0).value), 42);
    ASSERT_EQ(set({{at(1), integer(7)}}).errstat, 0);
    EXPECT_EQ(as_int(get({at(1)}).vbs.at(0).value), 7);
    // A SET that fails after ACTION (the fixture's .2.2.0 fails ACTION for
    // 15) and one that fails at RESERVE2 (for 14) leave the value as it was.
    for (int32_t fails : {15, 14}) {
        const Oid fixture = {1, 3, 6, 1, 4, 1, 99999, 2, 2, 0};
        EXPECT_NE(set({{at(1), integer(9)}, {fixture, integer(fails)}}).errstat, 0) << fails;
        EXPECT_EQ(as_int(get({at(1)}).vbs.at(0).value), 7) << fails;
    }
}

TEST_F(Override, RefusedLinesRegisterNothing) {
    struct Case {
        const char *line;
        const char *text;
        oid n;
    } cases[] = {
        {"override .1.3.6.1.4.1.99.10.0 ipaddress 1.2.3.4", "illegal/unsupported type specified",
         10},
        {"override .1.3.6.1.4.1.99.11.0 string x", "unknown type specified", 11},
        {"override -rw", "no oid specified", 12},
        {"override .1.3.6.1.4.1.99.13.0", "no oid specified", 13},
        {"override .1.3.6.1.4.1.99.14.0 integer", "no variable value specified", 14},
        {"override .1.3.6.1.4.1.99.15.0 octet_str 0x4", "memory allocation failure", 15},
        {"override .1.3.6.1.4.1.99.16.0 counter64 5", "illegal/unsupported type specified", 16},
    };
    for (const Case &c : cases) {
        const std::string err = start(std::string(c.line) + "\n");
        EXPECT_NE(err.find(c.text), std::string::npos) << c.line << ": " << err;
        EXPECT_EQ(get({at(c.n)}).vbs.at(0).value.type, SNMP_NOSUCHOBJECT) << c.line;
    }
}

} // namespace
