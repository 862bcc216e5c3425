// A registration that fails while a module starts is logged with the
// module's name, the registration's label and its OID, whichever layer
// refused it; and the system group, which others copy, checks each of its
// registrations.
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>

#include "helpers/agent_harness.h"
#include "mib_modules_internal.h"

namespace {

using namespace vlagent;

// Provokes refused registrations, captures what reaches stderr and compares it with expected text.
// A table of cases goes through run(), which calls each one inside or outside a module start; the
// case leaves its return code in the shared result. The fixture occupies kHeld first, so that a
// second registration there collides. The two system group tests start system_mib through the
// module list, with and without its sysDescr OID occupied, then examine the log, the sysORTable
// and a GET.
const Oid kHeld = {1, 3, 6, 1, 4, 1, 99990, 1};
const Oid kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1};
const Oid kSnmpv2Entity = {1, 3, 6, 1, 6, 3, 1};

int answer(varlune_mib_handler *, varlune_handler_registration *, varlune_agent_request_info *,
           varlune_request_info *) {
    return SNMP_ERR_NOERROR;
}

// Callers pass the new registration straight to a register call and do not touch it afterwards,
// even when it is refused. The label is what the log lines are searched for.
varlune_handler_registration *registration(const char *label, const Oid &at) {
    return varlune_registration_create_for_method(label, answer, at.data(), at.size(), REG_CAN_GET);
}

std::string oid_text(const Oid &o) {
    // Eleven characters cover one sub-identifier: a dot and the ten digits of 4294967295. The
    // extra one is for the terminating NUL.
    char text[VARLUNE_MAX_OID_LEN * 11 + 1] = "";
    snprint_objid(text, sizeof text, o.data(), o.size());
    return text;
}

// A scalar's instance is its OID and .0: one at the longest OID has none.
Oid longest() {
    // The parentheses matter: they ask for a count and a value, so every sub-identifier is 1.
    // Braces would make an OID of just two numbers.
    return Oid(VARLUNE_MAX_OID_LEN, 1);
}

// The cases are plain function pointers that take and return nothing, so their return code has to
// travel through this variable.
int result = 0;

struct report_case {
    const char *what;
    void (*start)() noexcept;
    // True starts the case through run_module, which supplies the "fake_module" prefix; false
    // calls it directly.
    bool in_module;
    int result;
    std::vector<std::string> lines;  // each must appear
    std::vector<std::string> absent; // none may appear
};

size_t entity_rows() {
    size_t rows = 0;
    // The callback captures nothing, so the counter reaches it through arg.
    agent_sysORTable_foreach(
        [](const agent_sysORTable_entry *e, void *arg) {
            if (snmp_oid_compare(e->or_id, e->or_id_len, kSnmpv2Entity.data(),
                                 kSnmpv2Entity.size()) == 0)
                ++*static_cast<size_t *>(arg);
        },
        &rows);
    return rows;
}

class RegistrationReport : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_EQ(varlune_register_handler(registration("holder", kHeld)), MIB_REGISTERED_OK);
    }
    void TearDown() override {
        varlune::agent::reset_module_lists_for_tests();
        AgentTest::TearDown();
    }
    std::string run(const report_case &c) {
        // Logging is on only while this capture is in place, and it is turned off before the text
        // is read, so the returned string covers this one start and nothing from SetUp.
        vltest::CaptureFd err(2);
        snmp_enable_stderrlog();
        result = 0;
        if (c.in_module)
            varlune::agent::run_module("fake_module", c.start);
        else
            c.start();
        snmp_disable_stderrlog();
        return err.text();
    }
    // The system group started by the module list: a failed registration is
    // logged and the others still made; the SNMPv2 entity MIB is claimed only
    // by a group that registered every object, and then once.
    void start_system_group(bool squatted) {
        if (squatted) {
            // The squatter has to be in place before init_mib_modules runs, so that the group's
            // own sysDescr is the one refused.
            ASSERT_EQ(varlune_register_handler(registration("squatter", kSysDescr)),
                      MIB_REGISTERED_OK);
        }
        varlune::agent::reset_module_lists_for_tests();
        mib_init_list_add("system_mib");
        std::string text;
        {
            vltest::CaptureFd err(2);
            snmp_enable_stderrlog();
            init_mib_modules();
            snmp_disable_stderrlog();
            text = err.text();
        }
        const std::string line = "system_mib: could not register mibII/sysDescr at " +
                                 oid_text(kSysDescr) + " (duplicate registration)";
        // Comparing with squatted checks both directions: the line must appear when sysDescr was
        // taken and must be missing when it was free.
        EXPECT_EQ(text.find(line) != std::string::npos, squatted) << text;
        EXPECT_EQ(entity_rows(), squatted ? 0u : 1u);
        // sysName is a different object from the contested sysDescr, so an answer here shows that
        // the group carried on after the refusal.
        const Answer a = get({{1, 3, 6, 1, 2, 1, 1, 5, 0}});
        ASSERT_TRUE(a.answered);
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].value.type, ASN_OCTET_STR) << "sysName.0 is registered";
    }
};

TEST_F(RegistrationReport, NamesTheModuleTheLabelAndTheOid) {
    const std::string held = oid_text(kHeld);
    const std::string lng = oid_text(longest());
    // Used by two cases that differ only in in_module, which shows that the "could not register"
    // line depends on the module start.
    const auto duplicate = []() noexcept {
        result = varlune_register_handler(registration("second", kHeld));
    };
    const report_case cases[] = {
        {"a duplicate while a module starts",
         duplicate,
         true,
         MIB_DUPLICATE_REGISTRATION,
         {"duplicate registration: MIB modules holder and second (oid " + held + ").",
          "fake_module: could not register second at " + held + " (duplicate registration)"},
         {}},
        {"a duplicate outside a module start: the registry's message alone",
         duplicate,
         false,
         MIB_DUPLICATE_REGISTRATION,
         {"duplicate registration: MIB modules holder and second"},
         {"could not register"}},
        {"a helper that cannot build its chain",
         []() noexcept { result = varlune_scalar_register(registration("long", longest())); },
         true,
         MIB_REGISTRATION_FAILED,
         {"fake_module: could not register long at " + lng + " (registration failed)"},
         {}},
        {"an old-style variable whose OID would pass the longest",
         []() noexcept {
             static varlune_old_api_var one[1] = {};
             one[0].type = ASN_INTEGER;
             one[0].acl = 1;
             // One sub-identifier is added to a base that already has VARLUNE_MAX_OID_LEN of them,
             // so the full name is one too long.
             one[0].namelen = 1;
             one[0].name[0] = 1;
             const Oid at = longest();
             // This call still returns MIB_REGISTERED_OK although the variable was refused, so the
             // log line is the only sign of the failure.
             result =
                 register_mib_variables("oldstyle", one, sizeof one[0], 1, at.data(), at.size());
         },
         true,
         MIB_REGISTERED_OK,
         {"fake_module: could not register oldstyle at " + lng + " (registration failed)"},
         {}},
    };
    // The cases share one fixture: a refused duplicate leaves "holder" in place, so the next case
    // can collide with it again.
    for (const report_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = run(c);
        EXPECT_EQ(result, c.result);
        for (const std::string &line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        for (const std::string &line : c.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(RegistrationReport, SystemGroupWithSysDescrTaken) {
    start_system_group(true);
}

TEST_F(RegistrationReport, SystemGroupWithEverythingFree) {
    start_system_group(false);
}

} // namespace
