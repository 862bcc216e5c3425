// The domain registry, the resolution of address texts into transports, and
// the operations on transport records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"

#include <cstdlib>
#include <string>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "test_support.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"
#include "transports/ipv4_internal.h"
#include "engine/transport_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;
using vltest_transport::is_tcp;
using vltest_transport::is_udp;
using vltest_transport::octets_text;
using vltest_transport::TransportPtr;

namespace {

class TransportRegistry : public vltest_transport::TransportFixture {};

TEST_F(TransportRegistry, PrefixesMatchIgnoringCase) {
    const struct {
        const char *name;
        const oid *domain;
    } cases[] = {
        {"udp", varluneUDPDomain},      {"UDP", varluneUDPDomain}, {"tcp", varlune_snmpTCPDomain},
        {"tCp", varlune_snmpTCPDomain}, {"udp6", nullptr},         {"", nullptr},
        {"unix", varlune_UnixDomain},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        varlune_tdomain *d = varlune_tdomain_find_by_prefix(c.name);
        if (c.domain == nullptr) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->domain, c.domain);
        }
    }
}

TEST_F(TransportRegistry, AddRefusesNullAndKnownOids) {
    EXPECT_EQ(varlune_tdomain_add(nullptr), 0);
    static const char *prefixes[] = {"other", nullptr};
    varlune_tdomain same_oid{};
    same_oid.domain = varluneUDPDomain;
    same_oid.domain_length = VARLUNE_UDP_DOMAIN_LEN;
    same_oid.prefixes = prefixes;
    EXPECT_EQ(varlune_tdomain_add(&same_oid), 0);
    EXPECT_EQ(varlune_tdomain_find_by_prefix("other"), nullptr);
    // A second start-up keeps one record per domain.
    varlune_tdomain_init();
    int count = 0;
    for (varlune_tdomain *d = varlune_tdomain_find_by_prefix("udp"); d != nullptr; d = d->next)
        ++count;
    EXPECT_EQ(count, 3); // udp, tcp, unix
}

TEST_F(TransportRegistry, SupportReportsTheRegisteredOid) {
    const oid *found = nullptr;
    size_t found_length = 0;
    const oid tcp[] = {1, 3, 6, 1, 2, 1, 100, 1, 5};
    EXPECT_EQ(varlune_tdomain_support(tcp, 9, &found, &found_length), 1);
    EXPECT_EQ(found, varlune_snmpTCPDomain);
    EXPECT_EQ(found_length, 9u);

    const oid *untouched = tcp;
    size_t untouched_length = 42;
    EXPECT_EQ(varlune_tdomain_support(varluneUDPDomain, 6, &untouched, &untouched_length), 0);
    EXPECT_EQ(untouched, tcp);
    EXPECT_EQ(untouched_length, 42u);
}

TEST_F(TransportRegistry, ClearEmptiesAndInitRefills) {
    varlune_clear_tdomain_list();
    EXPECT_EQ(varlune_tdomain_find_by_prefix("udp"), nullptr);
    EXPECT_EQ(varlune_tdomain_support(varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, nullptr, nullptr),
              0);
    varlune_tdomain_init();
    EXPECT_NE(varlune_tdomain_find_by_prefix("udp"), nullptr);
    EXPECT_NE(varlune_tdomain_find_by_prefix("tcp"), nullptr);
}

TEST_F(TransportRegistry, InitListsTheDomainsInOrder) {
    varlune_clear_tdomain_list();
    snmp_set_do_debugging(1);
    debug_register_tokens("tdomain");
    std::string text;
    {
        vltest::CaptureFd err(2);
        varlune_tdomain_init();
        text = err.text();
    }
    snmp_set_do_debugging(0);
    const size_t list = text.find("domain_list -> ");
    const size_t udp = text.find("\"udp\" } -> ");
    const size_t tcp = text.find("\"tcp\" } -> ");
    const size_t end = text.find("[NIL]\n");
    ASSERT_NE(list, std::string::npos) << text;
    EXPECT_LT(list, udp);
    EXPECT_LT(udp, tcp);
    EXPECT_LT(tcp, end);
    EXPECT_NE(end, std::string::npos);
}

// A TCP listener of the test's own, for the client transports to reach.
class Listener {
  public:
    Listener() : port_(vltest_transport::free_port(SOCK_STREAM)) {
        sock_ = vl_net_socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = vltest_transport::loopback("127.0.0.1", port_);
        const int on = 1;
        vl_net_setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        EXPECT_EQ(vl_net_bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(vl_net_listen(sock_, 8), 0);
    }
    ~Listener() { vl_net_close(sock_); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    uint16_t port() const { return port_; }

  private:
    uint16_t port_;
    int sock_ = -1;
};

class TransportResolution : public vltest_transport::TransportFixture {
  protected:
    Listener listener_;
    uint16_t udp_port_ = vltest_transport::free_port(SOCK_DGRAM);
    uint16_t closed_port_ = vltest_transport::free_port(SOCK_STREAM);

    std::string fill(const std::string &pattern) const {
        std::string s = pattern;
        auto replace = [&s](const std::string &key, uint16_t port) {
            for (size_t at = s.find(key); at != std::string::npos; at = s.find(key))
                s.replace(at, key.size(), std::to_string(port));
        };
        replace("$U", udp_port_);
        replace("$T", listener_.port());
        replace("$C", closed_port_);
        return s;
    }
};

TEST_F(TransportResolution, AddressTextsResolveOrFail) {
    enum kind { none, udp, tcp };
    const struct {
        const char *text; // $U free UDP port, $T listening TCP port, $C closed TCP port
        int local;
        const char *default_domain;
        kind expect;
        const char *address; // remote (client) or local (server) octets
    } cases[] = {
        {"udp:127.0.0.1:$U", 0, nullptr, udp, "127.0.0.1:$U"},
        {"UDP:127.0.0.1:$U", 0, nullptr, udp, "127.0.0.1:$U"},
        {"tcp:localhost:$T", 0, nullptr, tcp, "127.0.0.1:$T"},
        {"TCP:127.0.0.1:$T", 0, nullptr, tcp, "127.0.0.1:$T"},
        {"$U", 1, nullptr, udp, "0.0.0.0:$U"},
        {"localhost", 0, nullptr, udp, "127.0.0.1:161"},
        {nullptr, 0, nullptr, udp, "0.0.0.0:161"},
        {"127.0.0.1:$T", 0, "tcp", tcp, "127.0.0.1:$T"},
        {"127.0.0.1:$T", 0, "udp6,,tcp", tcp, "127.0.0.1:$T"},
        // The part before the colon names no domain: all of it is the address.
        {"127.0.0.1:$U", 0, nullptr, udp, "127.0.0.1:$U"},
        {"nosuch.invalid:$U", 0, nullptr, none, nullptr},
        {"udp:127.0.0.1:99999", 0, nullptr, none, nullptr},
        {"udp:127.0.0.1:abc", 0, nullptr, none, nullptr},
        {"tcp:127.0.0.1:65536", 0, nullptr, none, nullptr},
        // A refused connection is final: the udp domain is not tried instead.
        {"tcp:127.0.0.1:$C", 0, "udp", none, nullptr},
    };
    for (const auto &c : cases) {
        const std::string text = c.text != nullptr ? fill(c.text) : "";
        SCOPED_TRACE(c.text != nullptr ? text : "(null)");
        TransportPtr t(varlune_tdomain_transport(c.text != nullptr ? text.c_str() : nullptr,
                                                 c.local, c.default_domain));
        switch (c.expect) {
        case none:
            EXPECT_EQ(t, nullptr);
            continue;
        case udp:
            EXPECT_TRUE(is_udp(t.get()));
            break;
        case tcp:
            EXPECT_TRUE(is_tcp(t.get()));
            break;
        }
        ASSERT_NE(t, nullptr);
        if (c.local)
            EXPECT_EQ(octets_text(t->local, t->local_length), fill(c.address));
        else
            EXPECT_EQ(octets_text(t->remote, t->remote_length), fill(c.address));
    }
}

TEST_F(TransportResolution, MissingDomainsAreReportedOnlyWhenNoneWasTried) {
    const struct {
        const char *text;
        const char *default_domain;
        bool reported;
    } cases[] = {
        // A path tries the unix domain, which finds no socket there.
        {"/nonexistent-varlune-dir/master", nullptr, false},
        {"127.0.0.1:abc", "udp6", true},
        {"127.0.0.1:abc", "udp,udp6", false},
        {"127.0.0.1:abc", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + (c.default_domain ? c.default_domain : "-"));
        vltest::CaptureFd err(2);
        EXPECT_EQ(varlune_tdomain_transport(c.text, 0, c.default_domain), nullptr);
        const std::string line = "No support for any checked transport domain\n";
        if (c.reported)
            EXPECT_THAT(err.text(), HasSubstr(line));
        else
            EXPECT_THAT(err.text(), Not(HasSubstr(line)));
    }
}

TEST_F(TransportResolution, ApplicationDefaultsChooseDomainAndPort) {
    varlune_register_default_domain("poller", "tcp");
    varlune_register_default_target("poller", "tcp", fill(":$T").c_str());
    TransportPtr t(varlune_transport_open_client("poller", "127.0.0.1"));
    ASSERT_TRUE(is_tcp(t.get()));
    EXPECT_EQ(octets_text(t->remote, t->remote_length), fill("127.0.0.1:$T"));

    // The caller's default target wins over the application's.
    TransportPtr u(
        varlune_tdomain_transport_full("snmp", "127.0.0.1", 0, nullptr, fill(":$U").c_str()));
    ASSERT_TRUE(is_udp(u.get()));
    EXPECT_EQ(octets_text(u->remote, u->remote_length), fill("127.0.0.1:$U"));

    TransportPtr s(varlune_transport_open_server("snmp", fill("127.0.0.1:$U").c_str()));
    ASSERT_TRUE(is_udp(s.get()));
    EXPECT_EQ(octets_text(s->local, s->local_length), fill("127.0.0.1:$U"));
}

TEST_F(TransportResolution, HostFilesCanRedirectAPlainHostName) {
    // Digits and dots make a host name too, and need no name service.
    conf_dir_.write("hosts/127.0.0.2.conf", fill("transport tcp:127.0.0.1:$T\n"));
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME, "kept");

    TransportPtr redirected(varlune_tdomain_transport("127.0.0.2", 0, nullptr));
    ASSERT_TRUE(is_tcp(redirected.get()));
    EXPECT_EQ(octets_text(redirected->remote, redirected->remote_length), fill("127.0.0.1:$T"));
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME), "kept");

    // With a colon the text is no plain host name: no host files are read.
    TransportPtr with_port(varlune_tdomain_transport(fill("127.0.0.2:$U").c_str(), 0, nullptr));
    ASSERT_TRUE(is_udp(with_port.get()));
    EXPECT_EQ(octets_text(with_port->remote, with_port->remote_length), fill("127.0.0.2:$U"));

    varlune_transport_register_directives();
    snmp_config("dontLoadHostConfig yes", VARLUNE_CONFIG_PHASE_NORMAL);
    unregister_config_handler("snmp", "dontLoadHostConfig");
    TransportPtr ignored(varlune_tdomain_transport("127.0.0.2", 0, nullptr));
    ASSERT_TRUE(is_udp(ignored.get()));
    EXPECT_EQ(octets_text(ignored->remote, ignored->remote_length), "127.0.0.2:161");
}

TEST_F(TransportResolution, HostFileWithoutTransportLineLeavesTheText) {
    // A value left in the setting by other configuration redirects nothing.
    conf_dir_.write("hosts/127.0.0.3.conf", "# nothing for this host\n");
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME, "tcp:127.0.0.1:1");
    TransportPtr t(varlune_tdomain_transport("127.0.0.3", 0, nullptr));
    ASSERT_TRUE(is_udp(t.get()));
    EXPECT_EQ(octets_text(t->remote, t->remote_length), "127.0.0.3:161");
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME),
                 "tcp:127.0.0.1:1");
}

TEST_F(TransportResolution, OidAndOctetsMakeATransport) {
    const u_char octets[] = {127, 0, 0, 1, u_char(udp_port_ >> 8), u_char(udp_port_ & 0xff)};
    TransportPtr t(varlune_tdomain_transport_oid(varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, octets,
                                                 sizeof octets, 1));
    ASSERT_TRUE(is_udp(t.get()));
    EXPECT_EQ(octets_text(t->local, t->local_length), fill("127.0.0.1:$U"));

    EXPECT_EQ(varlune_tdomain_transport_oid(varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, octets, 5, 0),
              nullptr);

    const oid unknown[] = {1, 3, 6, 1, 6, 1, 2};
    vltest::CaptureFd err(2);
    EXPECT_EQ(varlune_tdomain_transport_oid(unknown, 7, octets, sizeof octets, 0), nullptr);
    EXPECT_THAT(err.text(), HasSubstr("No support for requested transport domain\n"));
}

// Records built by hand, to see what the record operations do with every
// field.
int copies_made = 0;
void count_copy(const varlune_transport *, varlune_transport *) {
    ++copies_made;
}
int fake_send(varlune_transport *, const void *, size_t size, void **, int32_t *) {
    return int(size);
}
char *fake_format(varlune_transport *, const void *, int32_t) {
    return varlune_strdup("peer");
}
varlune_transport *fake_open(varlune_transport *t) {
    return t;
}

varlune_transport *hand_made() {
    auto *t = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
    t->domain = varluneUDPDomain;
    t->domain_length = VARLUNE_UDP_DOMAIN_LEN;
    t->remote = static_cast<u_char *>(varlune_memdup("\x7f\0\0\1\0\xa1", 6));
    t->remote_length = 6;
    t->sock = 42;
    t->flags = TRANSPORT_FLAG_STREAM;
    t->msg_max_size = 1234;
    t->f_send = fake_send;
    t->f_format_address = fake_format;
    t->f_copy = count_copy;
    t->f_open = fake_open;
    return t;
}

TEST(TransportRecord, DuplicateCopiesBuffersAndOperations) {
    copies_made = 0;
    varlune_transport *t = hand_made();
    t->base_transport = hand_made();
    // The data pointer alone does not make data: its length says there is none.
    t->data = varlune_memdup("xyz", 3);
    t->data_length = 0;

    varlune_transport *copy = varlune_transport_duplicate(t);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->domain, t->domain);
    EXPECT_NE(copy->remote, t->remote);
    EXPECT_EQ(octets_text(copy->remote, copy->remote_length), "127.0.0.1:161");
    EXPECT_EQ(copy->data, nullptr);
    EXPECT_EQ(copy->data_length, 0);
    EXPECT_EQ(copy->sock, 42);
    EXPECT_EQ(copy->flags, TRANSPORT_FLAG_STREAM);
    EXPECT_EQ(copy->msg_max_size, 1234u);
    EXPECT_EQ(copy->f_send, fake_send);
    EXPECT_EQ(copy->f_open, nullptr);
    EXPECT_EQ(copy->f_setup_session, nullptr);
    ASSERT_NE(copy->base_transport, nullptr);
    EXPECT_NE(copy->base_transport, t->base_transport);
    // Once for the base transport, once for the outer one.
    EXPECT_EQ(copies_made, 2);

    varlune_transport_free(copy);
    varlune_transport_free(t);
    varlune_transport_free(nullptr);
}

TEST(TransportRecord, DescribePeerFallsBackToUnknown) {
    EXPECT_EQ(varlune_transport_describe_peer(nullptr, nullptr, 0), nullptr);
    varlune_transport *t = hand_made();
    char *text = varlune_transport_describe_peer(t, nullptr, 0);
    EXPECT_STREQ(text, "peer");
    varlune_free(text);
    t->f_format_address = nullptr;
    text = varlune_transport_describe_peer(t, nullptr, 0);
    EXPECT_STREQ(text, "<UNKNOWN>");
    varlune_free(text);
    varlune_transport_free(t);
}

TEST(TransportRecord, TracedSendAndReceiveNeedTheirOperations) {
    u_char buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(varlune_transport_send_packet(nullptr, buf, 4, nullptr, nullptr), -1);
    EXPECT_EQ(varlune_transport_recv_packet(nullptr, buf, 4, nullptr, nullptr), -1);
    varlune_transport *t = hand_made();
    EXPECT_EQ(varlune_transport_recv_packet(t, buf, 4, nullptr, nullptr), -1);

    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 1);
    std::string text;
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(varlune_transport_send_packet(t, buf, 3, nullptr, nullptr), 3);
        text = err.text();
    }
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, 0);
    EXPECT_THAT(text, HasSubstr("\nSending 3 bytes to peer\n"));
    EXPECT_THAT(text, HasSubstr("01 02 03"));
    t->f_send = nullptr;
    EXPECT_EQ(varlune_transport_send_packet(t, buf, 3, nullptr, nullptr), -1);
    varlune_transport_free(t);
}

TEST(TransportConfig, PairsHoldCopiesAndOrderByKey) {
    std::string key = "tls";
    varlune_transport_config *a = varlune_transport_create_config(key.c_str(), "on");
    varlune_transport_config *b = varlune_transport_create_config("cert", "x");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    key[0] = 'X';
    EXPECT_STREQ(a->key, "tls");
    EXPECT_STREQ(a->value, "on");
    EXPECT_GT(varlune_transport_config_compare(a, b), 0);
    EXPECT_LT(varlune_transport_config_compare(b, a), 0);
    EXPECT_EQ(varlune_transport_config_compare(a, a), 0);
    for (varlune_transport_config *p : {a, b}) {
        varlune_free(p->key);
        varlune_free(p->value);
        varlune_free(p);
    }
}

} // namespace
