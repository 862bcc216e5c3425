// The com2sec directive read from a real configuration file, the entries it
// makes or refuses, and the look-up of (community, source address) pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <cstring>
#include <string>
#include <vector>

#include <varlune/community_map.h>
#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/transport.h>

#include "engine/snmp_community_map_internal.h"
#include "foundation/config_fixture.h"
#include "test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

uint32_t addr(const char *dotted) {
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
    return a.s_addr;
}

ipv4_address_pair from(const char *dotted) {
    ipv4_address_pair pair{};
    pair.remote.sin_family = AF_INET;
    pair.remote.sin_addr.s_addr = addr(dotted);
    pair.remote.sin_port = htons(40000);
    pair.local.sin_family = AF_INET;
    pair.local.sin_addr.s_addr = addr("127.0.0.1");
    return pair;
}

struct Lookup {
    int rc;
    std::string name;    // "(none)" when no name
    std::string context; // "(none)" when untouched
};

Lookup look_up(const char *community, const char *source) {
    ipv4_address_pair pair = from(source);
    const char *name = "stale";
    const char *context = nullptr;
    const int rc = varlune_udp_getSecName(&pair, VARLUNE_IPV4_PAIR_SIZE, community,
                                          std::strlen(community), &name, &context);
    return {rc, name ? name : "(none)", context ? context : "(none)"};
}

std::vector<const com2sec_entry *> entries() {
    std::vector<const com2sec_entry *> all;
    for (const com2sec_entry *e = com2sec_list_head(); e; e = e->next)
        all.push_back(e);
    return all;
}

class Com2Sec : public vltest_config::ConfigFixture {
  protected:
    void SetUp() override {
        ConfigFixture::SetUp();
        varlune_udp_agent_config_tokens_register();
    }
    void TearDown() override {
        com2sec_list_free();
        ConfigFixture::TearDown();
    }

    // Reads the lines as the file t.conf; returns what went to standard error.
    std::string read_lines(const std::string &lines) {
        const std::string file = write_conf("t.conf", lines);
        vltest::CaptureFd err(2);
        read_config_with_type(file.c_str(), "t");
        return err.text();
    }
};

TEST_F(Com2Sec, DirectiveIsRegisteredForTheApplicationWithItsHelp) {
    EXPECT_EQ(vltest_config::help_of("t", "com2sec"),
              "[-Cn CONTEXT] secName IPv4-network-address[/netmask] community");
}

struct BadLine {
    std::string line;
    const char *error;
};

const std::string n34(34, 'n');
const std::string c255(255, 'c');

const BadLine bad_lines[] = {
    {"-Cn", "missing CONTEXT_NAME parameter"},
    {"-Cn ctx", "missing NAME parameter"},
    {"-Cn " + n34 + " sec default public", "context name too long"},
    {"\"\" default public", "empty NAME parameter"},
    {n34 + " default public", "security name too long"},
    {"sec", "missing SOURCE parameter"},
    {"sec \"\" public", "empty SOURCE parameter"},
    {"sec NETWORK public", "example config NETWORK not properly configured"},
    {"sec NETWORK/24 public", "example config NETWORK not properly configured"},
    {"sec default", "missing COMMUNITY parameter"},
    {"sec default \"\"", "empty COMMUNITY parameter"},
    {"sec default " + c255, "community name too long"},
    {"sec default COMMUNITY", "example config COMMUNITY not properly configured"},
    {"sec nosuch.invalid public", "cannot resolve source hostname"},
    {"sec 10.0.0.0/33 public", "bad mask length"},
    {"sec 10.0.0.0/-1 public", "bad mask length"},
    {"sec 10.0.0.0/255.0.x.0 public", "bad mask"},
    {"sec 10.0.0.0/8x public", "bad mask"},
    {"sec 10.1.0.0/8 public", "source/mask mismatch"},
    {"sec 10.0.0.0/0 public", "source/mask mismatch"},
    {"sec 10.0.0.1/255.255.255.0 public", "source/mask mismatch"},
};

TEST_F(Com2Sec, BadLinesAreRefusedWithTheirErrorAndAddNothing) {
    for (const BadLine &b : bad_lines) {
        SCOPED_TRACE(b.line);
        const std::string err = read_lines("com2sec " + b.line + "\n");
        EXPECT_THAT(err, HasSubstr(conf_file("t.conf") + ": line 1: Error: " + b.error + "\n"));
        EXPECT_EQ(com2sec_list_head(), nullptr);
    }
}

struct GoodLine {
    std::string line;
    std::string sec;
    std::string context;
    const char *network;
    const char *mask;
    std::string community;
};

const std::string n33(33, 'n');
const std::string c254(254, 'c');

const GoodLine good_lines[] = {
    {"sec default public", "sec", "", "0.0.0.0", "0.0.0.0", "public"},
    {"sec 10.0.0.0/8 public", "sec", "", "10.0.0.0", "255.0.0.0", "public"},
    {"sec 10.1.0.0 public", "sec", "", "10.1.0.0", "255.255.255.255", "public"},
    {"sec 10.1.0.0/ public", "sec", "", "10.1.0.0", "255.255.255.255", "public"},
    {"sec 10.1.2.3/32 public", "sec", "", "10.1.2.3", "255.255.255.255", "public"},
    {"sec 10.1.2.0/23 public", "sec", "", "10.1.2.0", "255.255.254.0", "public"},
    {"sec 0.0.0.0/0 public", "sec", "", "0.0.0.0", "0.0.0.0", "public"},
    {"sec 172.16.0.0/255.255.0.0 public", "sec", "", "172.16.0.0", "255.255.0.0", "public"},
    {"sec localhost public", "sec", "", "127.0.0.1", "255.255.255.255", "public"},
    {"-Cn bridge1 sec 10.0.0.0/8 public", "sec", "bridge1", "10.0.0.0", "255.0.0.0", "public"},
    {n33 + " default public", n33, "", "0.0.0.0", "0.0.0.0", "public"},
    {"-Cn " + n33 + " sec default public", "sec", n33, "0.0.0.0", "0.0.0.0", "public"},
    {"sec default " + c254, "sec", "", "0.0.0.0", "0.0.0.0", c254},
    {"sec default \"two words\" ignored words", "sec", "", "0.0.0.0", "0.0.0.0", "two words"},
};

TEST_F(Com2Sec, GoodLinesMakeOneEntryEach) {
    for (const GoodLine &g : good_lines) {
        SCOPED_TRACE(g.line);
        const std::string err = read_lines("com2sec " + g.line + "\n");
        EXPECT_EQ(err, "");
        const auto all = entries();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0]->secName, g.sec);
        EXPECT_EQ(all[0]->contextName, g.context);
        EXPECT_EQ(all[0]->network, addr(g.network));
        EXPECT_EQ(all[0]->mask, addr(g.mask));
        EXPECT_EQ(all[0]->community, g.community);
        com2sec_list_free();
    }
}

TEST_F(Com2Sec, FirstMatchingLineWinsInFileOrder) {
    read_lines("com2sec tenNet 10.0.0.0/8 public\n"
               "com2sec -Cn ctxAll anyone default public\n"
               "com2sec admin 127.0.0.1 Secret\n");
    struct {
        const char *community;
        const char *source;
        Lookup want;
    } const cases[] = {
        {"public", "10.1.2.3", {1, "tenNet", ""}},
        {"public", "192.0.2.1", {1, "anyone", "ctxAll"}},
        {"Secret", "127.0.0.1", {1, "admin", ""}},
        {"secret", "127.0.0.1", {1, "(none)", "(none)"}}, // letter case matters
        {"Secret", "127.0.0.2", {1, "(none)", "(none)"}},
        {"publi", "10.1.2.3", {1, "(none)", "(none)"}},
        {"public1", "10.1.2.3", {1, "(none)", "(none)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.community) + " from " + c.source);
        const Lookup got = look_up(c.community, c.source);
        EXPECT_EQ(got.rc, c.want.rc);
        EXPECT_EQ(got.name, c.want.name);
        EXPECT_EQ(got.context, c.want.context);
    }

    // The other way round, "default" takes every message.
    com2sec_list_free();
    read_lines("com2sec anyone default public\n"
               "com2sec tenNet 10.0.0.0/8 public\n");
    EXPECT_EQ(look_up("public", "10.1.2.3").name, "anyone");
    EXPECT_EQ(look_up("public", "192.0.2.1").name, "anyone");
}

TEST_F(Com2Sec, LookUpWithoutEntriesOrWithoutAnIPv4PairFindsNoName) {
    ipv4_address_pair pair = from("10.1.2.3");
    const char *name = "stale";
    const char *context = nullptr;
    EXPECT_EQ(varlune_udp_getSecName(&pair, VARLUNE_IPV4_PAIR_SIZE, "public", 6, &name, &context),
              0);
    EXPECT_EQ(name, nullptr);

    read_lines("com2sec anyone default public\n");
    struct {
        void *data;
        int length;
    } const refused[] = {
        {&pair, VARLUNE_SOCKADDR_IN_SIZE}, // a bare socket address, as the callback domain has
        {&pair, VARLUNE_IPV4_PAIR_SIZE + 1},
        {nullptr, VARLUNE_IPV4_PAIR_SIZE},
    };
    for (const auto &r : refused) {
        name = "stale";
        EXPECT_EQ(varlune_udp_getSecName(r.data, r.length, "public", 6, &name, &context), 1);
        EXPECT_EQ(name, nullptr);
    }
    ipv4_address_pair v6 = pair;
    v6.remote.sin_family = AF_INET6;
    name = "stale";
    EXPECT_EQ(varlune_udp_getSecName(&v6, VARLUNE_IPV4_PAIR_SIZE, "public", 6, &name, &context), 1);
    EXPECT_EQ(name, nullptr);

    // A community holding a NUL octet is compared on its full length.
    name = "stale";
    EXPECT_EQ(
        varlune_udp_getSecName(&pair, VARLUNE_IPV4_PAIR_SIZE, "public\0x", 8, &name, &context), 1);
    EXPECT_EQ(name, nullptr);
}

TEST_F(Com2Sec, DroppingTheConfigurationEmptiesTheTable) {
    read_lines("com2sec anyone default public\n");
    ASSERT_NE(com2sec_list_head(), nullptr);
    free_config();
    EXPECT_EQ(com2sec_list_head(), nullptr);
    EXPECT_EQ(look_up("public", "10.1.2.3").rc, 0);
}

TEST_F(Com2Sec, TraceNeverShowsTheCommunity) {
    snmp_set_do_debugging(1);
    debug_register_tokens("varlune_udp_parse_security,varlune_udp_getSecName");
    vltest::CaptureFd err(2);
    read_config_with_type(write_conf("t.conf", "com2sec tenNet 10.0.0.0/8 h1dden\n").c_str(), "t");
    look_up("h1dden", "10.1.2.3");
    const std::string text = err.text();
    EXPECT_THAT(text, Not(HasSubstr("h1dden")));
    EXPECT_THAT(text, HasSubstr("<\"****\", 10.0.0.0/255.0.0.0> => \"tenNet\"\n"));
    EXPECT_THAT(text, HasSubstr("... SUCCESS\n"));
}

} // namespace
