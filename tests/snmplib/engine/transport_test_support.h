// Shared chunks of the transport tests: a registry with the built-in domains
// and the library's defaults for "snmp", owned transports, free loopback
// ports and the IPv4 octet form.
#pragma once

#include <gtest/gtest.h>

#include "net.h"
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/transport.h>

#include "test_support.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"
#include "transports/ipv4_internal.h"

namespace vltest_transport {

struct TransportCloser {
    void operator()(varlune_transport *t) const {
        if (t == nullptr)
            return;
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
    }
};
using TransportPtr = std::unique_ptr<varlune_transport, TransportCloser>;

// A port on 127.0.0.1 that nothing used a moment ago (kernel's choice).
inline uint16_t free_port(int type) {
    const int s = vl_net_socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || vl_net_bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        vl_net_getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ADD_FAILURE() << "no free port";
        if (s >= 0)
            vl_net_close(s);
        return 0;
    }
    vl_net_close(s);
    return ntohs(a.sin_port);
}

inline sockaddr_in loopback(const char *address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

// "A.B.C.D:PORT" of a 6-octet address, or "(none)".
inline std::string octets_text(const u_char *o, int32_t length) {
    if (o == nullptr || length != VARLUNE_IPV4_ADDRESS_OCTETS)
        return "(none)";
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", o[0], o[1], o[2], o[3],
                  unsigned(o[4]) << 8 | o[5]);
    return text;
}

inline std::string sockaddr_text(const sockaddr_in &a) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

inline bool is_udp(const varlune_transport *t) {
    return t != nullptr && t->domain == varluneUDPDomain;
}
inline bool is_tcp(const varlune_transport *t) {
    return t != nullptr && t->domain == varlune_snmpTCPDomain;
}

// The domains registered and "snmp" given the defaults the library's
// start-up registers; configuration files come from a temporary directory
// only, and the settings the transports read are cleared afterwards.
class TransportFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        varlune_tdomain_init();
        varlune_register_default_domain("snmp", "udp udp6");
        varlune_register_default_target("snmp", "udp", ":161");
        varlune_register_default_target("snmp", "tcp", ":161");
    }
    void TearDown() override {
        varlune_clear_default_targets();
        varlune_clear_default_domains();
        varlune_clear_tdomain_list();
        for (int id : {VARLUNE_DS_LIB_DEFAULT_PORT, VARLUNE_DS_LIB_SERVERSENDBUF,
                       VARLUNE_DS_LIB_SERVERRECVBUF, VARLUNE_DS_LIB_CLIENTSENDBUF,
                       VARLUNE_DS_LIB_CLIENTRECVBUF})
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, id, 0);
        for (int id : {VARLUNE_DS_LIB_CLIENT_ADDR, VARLUNE_DS_LIB_HOSTNAME})
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, id, nullptr);
        for (int id : {VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES, VARLUNE_DS_LIB_DUMP_PACKET})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        unregister_config_handler("snmp", "transport");
    }

    vltest::TempDir conf_dir_;
    vltest::ScopedEnv conf_path_{"SNMPCONFPATH", conf_dir_.path().c_str()};
    vltest::ScopedEnv persistent_{"SNMP_PERSISTENT_DIR", conf_dir_.path().c_str()};
};

} // namespace vltest_transport
