// MD5 throughput: a whole 1 MiB message through MDdigest, and the 1,048,576
// octets that turning a pass phrase into a key hashes, fed block by block
// through MDupdate as the key derivation does.
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>

#include <varlune/crypto.h>

namespace {

constexpr size_t one_mib = 1048576;

std::vector<u_char> message(size_t len) {
    std::vector<u_char> out(len);
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<u_char>(i * 131 + 7);
    return out;
}

void BM_MDdigest_1MiB(benchmark::State &state) {
    const std::vector<u_char> data = message(one_mib);
    u_char out[VARLUNE_MD5_DIGEST_LEN];
    for (auto _ : state) {
        MDdigest(data.data(), data.size(), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(one_mib));
}
BENCHMARK(BM_MDdigest_1MiB)->Unit(benchmark::kMillisecond);

// A pass phrase repeated over 1,048,576 octets in 64-octet blocks, then an
// empty final piece.
void BM_MDupdate_KeyDerivationSize(benchmark::State &state) {
    const char phrase[] = "maplesyrup";
    const size_t phrase_len = sizeof phrase - 1;
    u_char block[VARLUNE_MD5_BLOCK_LEN];
    u_char out[VARLUNE_MD5_DIGEST_LEN];
    for (auto _ : state) {
        md5_context ctx;
        MDbegin(&ctx);
        size_t at = 0;
        for (size_t fed = 0; fed < one_mib; fed += sizeof block) {
            for (u_char &octet : block)
                octet = static_cast<u_char>(phrase[at++ % phrase_len]);
            MDupdate(&ctx, block, VARLUNE_MD5_BLOCK_BITS);
        }
        MDupdate(&ctx, block, 0);
        MDresult(&ctx, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(one_mib));
}
BENCHMARK(BM_MDupdate_KeyDerivationSize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
