// The cache of recent peers that decides when "Received SNMP packet(s)
// from" is logged: a sender it knows by its transport data is found without
// formatting its address, with the same answers as the walk by text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "agent_transports_internal.h"

namespace {

int formatted = 0;

// The address text of a pair: the if_index is not part of it, so two
// different transport data can name one sender.
char *format_pair(varlune_transport *, const void *data, int32_t length) {
    ++formatted;
    if (data == nullptr || length != VARLUNE_IPV4_PAIR_SIZE)
        return varlune_strdup("UDP: unknown");
    ipv4_address_pair pair;
    std::memcpy(&pair, data, sizeof pair);
    char text[64];
    std::snprintf(text, sizeof text, "UDP: [127.0.0.1]:%u->[127.0.0.1]:161",
                  unsigned(ntohs(pair.remote.sin_port)));
    return varlune_strdup(text);
}

struct Packet {
    ipv4_address_pair pair;
    int64_t at_ms;
};

// A few regular senders and, now and then, one of more others (together
// more than the cache holds), with pauses past the expiry now and then and
// a sender's interface changing once in a while.
std::vector<Packet> traffic() {
    std::vector<Packet> packets;
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int64_t now = 1000000;
    for (int i = 0; i < 600; ++i) {
        const uint32_t r = next();
        Packet p{};
        p.pair.remote.sin_family = AF_INET;
        const uint32_t sender = r % 10 == 0 ? 6 + (r >> 4) % 6 : (r >> 4) % 6;
        p.pair.remote.sin_port = htons(uint16_t(40000 + sender));
        p.pair.remote.sin_addr.s_addr = htonl(0x7f000001);
        p.pair.local = p.pair.remote;
        p.pair.local.sin_port = htons(161);
        p.pair.if_index = (r >> 12) % 20 == 0 ? 2 : 1;
        now += (r >> 7) % 97 == 0 ? 310000 : int64_t((r >> 7) % 40000);
        p.at_ms = now;
        packets.push_back(p);
    }
    return packets;
}

TEST(AddressCache, KnownSendersAnswerAsTheirTextWouldWithoutFormatting) {
    varlune_transport transport{};
    transport.f_format_address = format_pair;
    const std::vector<Packet> packets = traffic();

    agent_free_address_cache();
    std::vector<int> by_text;
    for (const Packet &p : packets) {
        char *text = format_pair(&transport, &p.pair, VARLUNE_IPV4_PAIR_SIZE);
        by_text.push_back(varlune::agent::address_cache_update(text, p.at_ms));
        varlune_free(text);
    }

    struct Case {
        const char *what;
        uint32_t flags;
        bool formats_every_packet;
    };
    const Case cases[] = {
        {"addresses", 0, false},
        {"host names, which may change: formatted every time", TRANSPORT_FLAG_HOSTNAME, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        transport.flags = c.flags;
        agent_free_address_cache();
        formatted = 0;
        std::vector<int> by_data;
        for (const Packet &p : packets) {
            char *text = nullptr;
            by_data.push_back(varlune::agent::address_cache_check(
                &transport, &p.pair, VARLUNE_IPV4_PAIR_SIZE, p.at_ms, &text));
            varlune_free(text);
        }
        EXPECT_EQ(by_data, by_text);
        if (c.formats_every_packet)
            EXPECT_EQ(formatted, int(packets.size()));
        else
            EXPECT_LT(formatted, int(packets.size()) / 4);
    }
    agent_free_address_cache();
}

int record_log(int, int, void *server, void *client) {
    static_cast<std::vector<std::string> *>(client)->emplace_back(
        static_cast<snmp_log_message *>(server)->msg);
    return 0;
}

// What the packet check logs for a few packets (a sender, a repeat, a
// second sender, the first again), with and without -a; every packet is
// counted either way, and without anything to log no sender is formatted.
TEST(AddressCache, PacketCheckLogsEachNewSenderOnlyWhenAsked) {
    varlune_log_handler *handler =
        varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
    ASSERT_NE(handler, nullptr);
    std::vector<std::string> lines;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_log, &lines);
    varlune_transport transport{};
    transport.f_format_address = format_pair;
    std::vector<ipv4_address_pair> senders(2);
    for (size_t i = 0; i < senders.size(); ++i) {
        senders[i].remote.sin_family = AF_INET;
        senders[i].remote.sin_port = htons(uint16_t(5000 + i));
    }
    const size_t order[] = {0, 0, 1, 0};

    struct Case {
        int log_addresses;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {0, {}},
        {1,
         {"Received SNMP packet(s) from UDP: [127.0.0.1]:5000->[127.0.0.1]:161\n",
          "Received SNMP packet(s) from UDP: [127.0.0.1]:5001->[127.0.0.1]:161\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log_addresses);
        agent_free_address_cache();
        varlune::agent::log_addresses = c.log_addresses;
        lines.clear();
        formatted = 0;
        const uint32_t packets = snmp_get_statistic(STAT_SNMPINPKTS);
        for (size_t i : order)
            EXPECT_EQ(agent_check_packet(nullptr, &transport, &senders[i], VARLUNE_IPV4_PAIR_SIZE),
                      1);
        EXPECT_EQ(lines, c.logged);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINPKTS) - packets, 4u);
        if (c.log_addresses == 0) {
            EXPECT_EQ(formatted, 0);
        }
    }
    varlune::agent::log_addresses = 0;
    agent_free_address_cache();
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_log, &lines, 1);
    varlune_remove_loghandler(handler);
}

} // namespace
