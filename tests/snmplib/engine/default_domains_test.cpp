// Default domains and targets per application: registered values, the
// defDomain and defTarget directives that override them, and their release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/transport.h>

#include "test_support.h"
#include "engine/tdomain_internal.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

std::vector<std::string> names(const char *const *list) {
    std::vector<std::string> out;
    for (const char *const *p = list; p != nullptr && *p != nullptr; ++p)
        out.emplace_back(*p);
    return out;
}

std::string target(const char *application, const char *domain) {
    const char *t = varlune_lookup_default_target(application, domain);
    return t != nullptr ? t : "(null)";
}

class DefaultDomains : public ::testing::Test {
  protected:
    void SetUp() override {
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, "dd-test");
        varlune_register_service_handlers();
    }
    void TearDown() override {
        for (const char *type : {"snmp", "dd-test"}) {
            unregister_config_handler(type, "defDomain");
            unregister_config_handler(type, "defTarget");
        }
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, nullptr);
        varlune_clear_default_targets();
        varlune_clear_default_domains();
    }
    // Applies a directive line as a configuration file would; the reports
    // written meanwhile.
    std::string apply(const char *line) {
        vltest::CaptureFd err(2);
        snmp_config(line, VARLUNE_CONFIG_PHASE_NORMAL);
        return err.text();
    }
};

TEST_F(DefaultDomains, RegisteredListsAreReplacedAndRemoved) {
    EXPECT_EQ(varlune_lookup_default_domain("snmp"), nullptr);
    EXPECT_EQ(varlune_register_default_domain("snmp", "udp udp6"), 0);
    EXPECT_THAT(names(varlune_lookup_default_domain("snmp")), ElementsAre("udp", "udp6"));
    EXPECT_EQ(varlune_register_default_domain("snmp", "tcp"), 1);
    EXPECT_THAT(names(varlune_lookup_default_domain("snmp")), ElementsAre("tcp"));
    EXPECT_EQ(varlune_register_default_domain("snmp", nullptr), 1);
    EXPECT_EQ(varlune_lookup_default_domain("snmp"), nullptr);
    EXPECT_EQ(varlune_register_default_domain("snmp", nullptr), 0);
    EXPECT_EQ(varlune_lookup_default_domain(nullptr), nullptr);
    // Names sorting before and after every entry find nothing.
    varlune_register_default_domain("m", "udp");
    EXPECT_EQ(varlune_lookup_default_domain("a"), nullptr);
    EXPECT_EQ(varlune_lookup_default_domain("z"), nullptr);
    EXPECT_NE(varlune_lookup_default_domain("m"), nullptr);
}

TEST_F(DefaultDomains, RegisteredTargetsAreKeptPerApplicationAndDomain) {
    EXPECT_EQ(varlune_register_default_target("snmp", "udp", ":161"), 0);
    EXPECT_EQ(varlune_register_default_target("galvesh", "udp", ":162"), 0);
    EXPECT_EQ(varlune_register_default_target("snmp", "tcp", ":1161"), 0);
    EXPECT_EQ(target("snmp", "udp"), ":161");
    EXPECT_EQ(target("galvesh", "udp"), ":162");
    EXPECT_EQ(target("snmp", "tcp"), ":1161");
    EXPECT_EQ(target("galvesh", "tcp"), "(null)");
    EXPECT_EQ(target(nullptr, "udp"), "(null)");
    EXPECT_EQ(target("snmp", nullptr), "(null)");
    EXPECT_EQ(varlune_register_default_target("snmp", "udp", ":10161"), 1);
    EXPECT_EQ(target("snmp", "udp"), ":10161");
    EXPECT_EQ(varlune_register_default_target("snmp", "udp", nullptr), 1);
    EXPECT_EQ(target("snmp", "udp"), "(null)");
    EXPECT_EQ(varlune_register_default_target("snmp", "udp", nullptr), 0);
}

TEST_F(DefaultDomains, ConfiguredValuesWinUntilReleased) {
    varlune_register_default_domain("snmp", "udp udp6");
    varlune_register_default_target("snmp", "tcp", ":161");
    EXPECT_THAT(apply("defDomain snmp tcp udp"), IsEmpty());
    EXPECT_THAT(apply("defTarget snmp tcp :1161"), IsEmpty());
    EXPECT_THAT(names(varlune_lookup_default_domain("snmp")), ElementsAre("tcp", "udp"));
    EXPECT_EQ(target("snmp", "tcp"), ":1161");

    // Removing the registered value leaves the configured one in place.
    EXPECT_EQ(varlune_register_default_target("snmp", "tcp", nullptr), 1);
    EXPECT_EQ(target("snmp", "tcp"), ":1161");
    varlune_register_default_target("snmp", "tcp", ":161");

    free_config();
    EXPECT_THAT(names(varlune_lookup_default_domain("snmp")), ElementsAre("udp", "udp6"));
    EXPECT_EQ(target("snmp", "tcp"), ":161");
}

TEST_F(DefaultDomains, ConfiguredOnlyEntriesGoWithTheRelease) {
    apply("defDomain agentx tcp");
    apply("defTarget agentx tcp :705");
    EXPECT_EQ(varlune_register_default_domain("agentx", nullptr), 0);
    EXPECT_THAT(names(varlune_lookup_default_domain("agentx")), ElementsAre("tcp"));
    free_config();
    EXPECT_EQ(varlune_lookup_default_domain("agentx"), nullptr);
    EXPECT_EQ(target("agentx", "tcp"), "(null)");
}

TEST_F(DefaultDomains, DirectiveErrorsAreReported) {
    const struct {
        const char *lines[2];
        const char *report;
    } cases[] = {
        {{"defDomain lonely", nullptr}, "No domain(s) in registration of defDomain \"lonely\""},
        {{"defDomain twice tcp", "defDomain twice udp"},
         "Default transport already registered for this application"},
        {{"defTarget lonely", nullptr},
         "No domain and target in registration of defTarget \"lonely\""},
        {{"defTarget app udp", nullptr}, "No target in registration of defTarget \"app\" \"udp\""},
        {{"defTarget app udp :1 :2", nullptr}, "Trailing junk found"},
        {{"defTarget pair udp :1", "defTarget pair udp :2"},
         "Default target already registered for this application-domain combination"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        std::string reports;
        for (const char *line : c.lines)
            if (line != nullptr)
                reports += apply(line);
        EXPECT_THAT(reports, HasSubstr(c.report));
        free_config();
    }
}

TEST_F(DefaultDomains, FirstConfiguredValueStays) {
    apply("defDomain twice tcp");
    apply("defDomain twice udp");
    EXPECT_THAT(names(varlune_lookup_default_domain("twice")), ElementsAre("tcp"));
    apply("defTarget pair udp :1");
    apply("defTarget pair udp :2");
    EXPECT_EQ(target("pair", "udp"), ":1");
    // Trailing junk is reported, but the line is still taken.
    EXPECT_THAT(apply("defTarget junk udp :3 more"), HasSubstr("Trailing junk found"));
    EXPECT_EQ(target("junk", "udp"), ":3");
}

TEST_F(DefaultDomains, DomainNamesSplitLikeConfigurationWords) {
    EXPECT_THAT(apply("defDomain quoted \"tcp udp\" udp6"), Not(HasSubstr("Error")));
    EXPECT_THAT(names(varlune_lookup_default_domain("quoted")), ElementsAre("tcp udp", "udp6"));
    varlune_register_default_domain("spaced", "  udp\t tcp  ");
    EXPECT_THAT(names(varlune_lookup_default_domain("spaced")), ElementsAre("udp", "tcp"));
}

} // namespace
