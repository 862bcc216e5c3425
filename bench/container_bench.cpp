// The binary array's costs: a batch of inserts pays one sort at the first
// ordered operation, and lookups are logarithmic once sorted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <varlune/container.h>

namespace {

int compare_ints(const void *lhs, const void *rhs) {
    int l = *static_cast<const int *>(lhs);
    int r = *static_cast<const int *>(rhs);
    return (l > r) - (l < r);
}

std::vector<int> shuffled(size_t n) {
    std::vector<int> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int>(i);
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}

varlune_container *new_array() {
    varlune_container *c = binary_array_new();
    c->compare = compare_ints;
    return c;
}

// Appends with duplicates allowed (no look-up per insert), then one sort.
void BM_ArrayBatchInsertThenSort(benchmark::State &state) {
    std::vector<int> v = shuffled(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        varlune_container *c = new_array();
        c->options(c, 1, CONTAINER_OPT_DUPLICATES);
        for (int &x : v)
            c->insert(c, &x);
        benchmark::DoNotOptimize(c->find_next(c, nullptr));
        c->cfree(c);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ArrayBatchInsertThenSort)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oNLogN);

void BM_ArrayFind(benchmark::State &state) {
    std::vector<int> v = shuffled(static_cast<size_t>(state.range(0)));
    varlune_container *c = new_array();
    c->options(c, 1, CONTAINER_OPT_DUPLICATES);
    for (int &x : v)
        c->insert(c, &x);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->find(c, &v[i]));
        i = (i + 1) % v.size();
    }
    c->cfree(c);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ArrayFind)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oLogN);

// Unique keys: every insert first looks the key up in the sorted array.
void BM_ArrayUniqueInsert(benchmark::State &state) {
    std::vector<int> v = shuffled(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        varlune_container *c = new_array();
        for (int &x : v)
            c->insert(c, &x);
        c->cfree(c);
    }
}
BENCHMARK(BM_ArrayUniqueInsert)->Range(1 << 10, 1 << 14);

} // namespace

BENCHMARK_MAIN();
