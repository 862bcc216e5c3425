// MD5 throughput and the pass-phrase key derivation beside it.
//   BM_MD5_Digest_1MiB     a whole 1 MiB message through MDdigest
//   BM_MD5_Blocks_1MiB     the same octets fed as 16,384 blocks through
//                          MDupdate: the block rate the derivation can reach
//   BM_KeyDerivation       generate_Ku, which hashes 1,048,576 octets of the
//                          repeated pass phrase
// The phrase comes from the command line (--phrase=TEXT, default
// "maplesyrup") so that neither it nor its length is known when this is
// compiled.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <varlune/crypto.h>
#include <varlune/keytools.h>
#include <varlune/session.h>
#include <varlune/snmp_v3.h>

namespace {

constexpr size_t one_mib = 1048576;
std::string phrase = "maplesyrup";

std::vector<u_char> message(size_t len) {
    std::vector<u_char> out(len);
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<u_char>(i * 131 + 7);
    return out;
}

void per_mib(benchmark::State &state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(one_mib));
}

void BM_MD5_Digest_1MiB(benchmark::State &state) {
    const std::vector<u_char> data = message(one_mib);
    u_char out[VARLUNE_MD5_DIGEST_LEN];
    for (auto _ : state) {
        MDdigest(data.data(), data.size(), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    per_mib(state);
}
BENCHMARK(BM_MD5_Digest_1MiB)->Unit(benchmark::kMillisecond);

void BM_MD5_Blocks_1MiB(benchmark::State &state) {
    const std::vector<u_char> data = message(one_mib);
    u_char out[VARLUNE_MD5_DIGEST_LEN];
    for (auto _ : state) {
        md5_context ctx;
        MDbegin(&ctx);
        for (size_t at = 0; at < one_mib; at += VARLUNE_MD5_BLOCK_LEN)
            MDupdate(&ctx, data.data() + at, VARLUNE_MD5_BLOCK_BITS);
        MDupdate(&ctx, nullptr, 0);
        MDresult(&ctx, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    per_mib(state);
}
BENCHMARK(BM_MD5_Blocks_1MiB)->Unit(benchmark::kMillisecond);

void BM_KeyDerivation(benchmark::State &state) {
    u_char ku[USM_AUTH_KU_LEN];
    for (auto _ : state) {
        size_t ku_len = sizeof ku;
        if (generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                        reinterpret_cast<const u_char *>(phrase.data()), phrase.size(), ku,
                        &ku_len) != 0)
            state.SkipWithError("generate_Ku failed");
        benchmark::DoNotOptimize(ku);
    }
    per_mib(state);
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--phrase=", 9) == 0)
            phrase = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
