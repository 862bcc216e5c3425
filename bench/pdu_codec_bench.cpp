// Encode and decode rates of a typical SNMPv2c GET response: ten varbinds
// of the system and interface groups (strings, an OID, counters, gauges,
// time ticks and integers), as an agent answers a poller.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

namespace {

// Builds one SNMPv2c response of ten varbinds and times the codec on it in both directions.
// BM_EncodeReverse and BM_EncodeForward encode the same PDU with the library's two encoders, while
// BM_Decode encodes it once outside the loop and then parses that message repeatedly. Which
// encoder runs is a global library switch, so each benchmark sets it through Encoding before it
// builds anything. The caller owns the returned PDU and frees it with snmp_free_pdu.
varlune_pdu *typical_response() {
    varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_2c;
    pdu->errstat = 0;
    pdu->errindex = 0;
    pdu->community = static_cast<u_char *>(varlune_memdup("public", 6));
    pdu->community_len = 6;
    auto add = [pdu](std::vector<oid> name, u_char type, const void *value, size_t length) {
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, value, length);
    };
    const std::string descr = "Varlune agent on x86-64, kernel 6.1.0";
    const oid object_id[] = {1, 3, 6, 1, 4, 1, 99999, 1, 1};
    const uint32_t uptime = 123456789;
    const std::string name = "gateway-01.example.net";
    const int32_t if_number = 4;
    const int32_t up = 1;
    const uint32_t in_octets = 3000000000u;
    const uint32_t out_octets = 1234567890u;
    const uint32_t speed = 1000000000u;
    const uint32_t errors = 17;
    add({1, 3, 6, 1, 2, 1, 1, 1, 0}, ASN_OCTET_STR, descr.data(), descr.size());
    add({1, 3, 6, 1, 2, 1, 1, 2, 0}, ASN_OBJECT_ID, object_id, sizeof object_id);
    add({1, 3, 6, 1, 2, 1, 1, 3, 0}, ASN_TIMETICKS, &uptime, 4);
    add({1, 3, 6, 1, 2, 1, 1, 5, 0}, ASN_OCTET_STR, name.data(), name.size());
    add({1, 3, 6, 1, 2, 1, 2, 1, 0}, ASN_INTEGER, &if_number, 4);
    add({1, 3, 6, 1, 2, 1, 2, 2, 1, 5, 2}, ASN_GAUGE, &speed, 4);
    add({1, 3, 6, 1, 2, 1, 2, 2, 1, 8, 2}, ASN_INTEGER, &up, 4);
    add({1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 2}, ASN_COUNTER, &in_octets, 4);
    add({1, 3, 6, 1, 2, 1, 2, 2, 1, 14, 2}, ASN_COUNTER, &errors, 4);
    add({1, 3, 6, 1, 2, 1, 2, 2, 1, 16, 2}, ASN_COUNTER, &out_octets, 4);
    return pdu;
}

// Sets the switch and does not restore it on destruction, so a benchmark that relied on the
// default would inherit the choice of the one before it.
struct Encoding {
    explicit Encoding(bool reverse) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, reverse);
    }
};

void BM_EncodeReverse(benchmark::State &state) {
    Encoding e(true);
    varlune_session session{};
    session.version = SNMP_VERSION_2c;
    varlune_pdu *pdu = typical_response();
    // The sending path starts from a fresh block per message.
    size_t bytes = 0;
    for (auto _ : state) {
        // The reverse encoder fills the block from its end; offset starts at zero and grows to the
        // length of the message.
        size_t len = 2048, offset = 0;
        auto *pkt = static_cast<u_char *>(varlune_malloc(len));
        // The block is passed by address, so pkt and len are read again after the call and it is
        // the current pkt that is freed.
        if (snmp_build(&pkt, &len, &offset, &session, pdu) != 0)
            state.SkipWithError("build failed");
        bytes = offset;
        benchmark::DoNotOptimize(pkt);
        varlune_free(pkt);
    }
    state.SetItemsProcessed(state.iterations());
    // Multiplies the last message's length by the iterations, which holds because each iteration
    // encodes the same PDU.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    snmp_free_pdu(pdu);
}
BENCHMARK(BM_EncodeReverse);

void BM_EncodeForward(benchmark::State &state) {
    Encoding e(false);
    varlune_session session{};
    session.version = SNMP_VERSION_2c;
    varlune_pdu *pdu = typical_response();
    std::vector<u_char> buf(2048);
    size_t bytes = 0;
    for (auto _ : state) {
        // The forward encoder gets the address of a pointer and of the room left, so both are set
        // afresh for each message; buf itself keeps its start.
        u_char *p = buf.data();
        size_t len = buf.size(), unused = 0;
        if (snmp_build(&p, &len, &unused, &session, pdu) != 0)
            state.SkipWithError("build failed");
        // Here the message length comes back in len, where the reverse form reports it in offset.
        bytes = len;
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    snmp_free_pdu(pdu);
}
BENCHMARK(BM_EncodeForward);

void BM_Decode(benchmark::State &state) {
    // The slice taken below counts from the end of the block, so it depends on the reverse encoder
    // being selected.
    Encoding e(true);
    varlune_session out{};
    out.version = SNMP_VERSION_2c;
    varlune_pdu *pdu = typical_response();
    size_t len = 2048, offset = 0;
    auto *pkt = static_cast<u_char *>(varlune_malloc(len));
    snmp_build(&pkt, &len, &offset, &out, pdu);
    // The message occupies the last offset bytes: with len 2048 and offset 300 it is bytes 1748 to
    // 2047. It is copied out so that the block and the PDU can be freed before timing.
    std::vector<u_char> message(pkt + len - offset, pkt + len);
    varlune_free(pkt);
    snmp_free_pdu(pdu);

    varlune_session in{};
    in.version = SNMP_DEFAULT_VERSION;
    for (auto _ : state) {
        // Parsing fills a PDU, so each iteration needs an empty one; creating and freeing it is
        // part of the measured time.
        varlune_pdu *got = snmp_pdu_create(0);
        if (snmp_parse(nullptr, &in, got, message.data(), message.size()) != 0)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(got->variables);
        snmp_free_pdu(got);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * message.size()));
}
BENCHMARK(BM_Decode);

} // namespace

BENCHMARK_MAIN();
