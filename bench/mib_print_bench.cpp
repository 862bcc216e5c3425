// Printing one response of ten variables the way the request tools do:
// each OID by name with its index decoded, each value by its node's type,
// enumeration, display hint and units. The rate is in responses a second;
// the numeric and the extended-index forms run beside the default one.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <varlune/varlune.h>

namespace {

// Measures how fast one fixed response is turned into text. set_up loads the MIB modules and fills
// the shared response() vector once; each bound in it holds a name, a type and the value's bytes.
// print_response then selects the output form through the library's global options, points
// varbinds at the stored values and prints them over and over into one growing buffer. The three
// benchmarks differ only in the option letters they pass.
struct bound {
    std::vector<oid> name;
    u_char type;
    std::vector<uint64_t> store; // aligned for every view of the value
    size_t len;
};

// Copies the value's bytes into 64-bit words, rounding up with a spare: four bytes take one word,
// eight take two. The len member keeps the true size.
template <typename T> bound make(std::vector<oid> name, u_char type, const T &value) {
    bound b{std::move(name), type, std::vector<uint64_t>(sizeof(T) / 8 + 1), sizeof(T)};
    std::memcpy(b.store.data(), &value, sizeof(T));
    return b;
}

// The word count is never zero, so even an empty string has storage to point at. The 11 characters
// of "eth0 uplink" take two words.
bound text(std::vector<oid> name, const std::string &s) {
    bound b{std::move(name), ASN_OCTET_STR, std::vector<uint64_t>(s.size() / 8 + 1), s.size()};
    std::memcpy(b.store.data(), s.data(), s.size());
    return b;
}

std::vector<bound> &response() {
    static std::vector<bound> r;
    return r;
}

void set_up() {
    // Every benchmark calls set_up, possibly several times; without this flag each call would
    // append the same ten values again.
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::string data = std::string(VARLUNE_SOURCE_DIR) + "/tests/data/mibs/";
    add_mibdir((data + "oids").c_str());
    add_mibdir((data + "print").c_str());
    read_module("VL-IF-MIB");
    read_module("VL-PRINT-VALUES");

    const std::vector<oid> if_descr = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};
    const std::vector<oid> print = {1, 3, 6, 1, 4, 1, 99998};
    auto at = [](std::vector<oid> base, std::initializer_list<oid> more) {
        base.insert(base.end(), more);
        return base;
    };
    counter64 octets{};
    // The high word counts in units of 2^32, so the value is 3 * 4294967296 + 12345 = 12884914233.
    octets.high = 3;
    octets.low = 12345;
    auto &r = response();
    r.push_back(text(at(if_descr, {3}), "eth0 uplink"));
    // The index is a length followed by that many characters: 5, then "alpha".
    r.push_back(make(at({1, 3, 6, 1, 4, 1, 99997, 1, 1, 2}, {5, 'a', 'l', 'p', 'h', 'a'}),
                     ASN_INTEGER, int32_t(5)));
    r.push_back(make(
        at({1, 3, 6, 1, 4, 1, 99997, 3, 1, 7}, {1, 192, 0, 2, 1, 100, 2, 1, 3, 97, 98, 120, 121}),
        ASN_INTEGER, int32_t(7)));
    r.push_back(make(at(print, {1, 0}), ASN_INTEGER, int32_t(1)));
    // The explicit length is needed because the first byte is zero, which would otherwise end the
    // string at once.
    r.push_back(text(at(print, {2, 0}), std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6)));
    r.push_back(make(at(print, {4, 0}), ASN_INTEGER, int32_t(2155)));
    r.push_back(make(at(print, {5, 0}), ASN_COUNTER64, octets));
    r.push_back(make(at(print, {7, 0}), ASN_GAUGE, uint32_t(4000000000u)));
    // Ticks are hundredths of a second: 8640100 is one day and one second.
    r.push_back(make(at(print, {9, 0}), ASN_TIMETICKS, uint32_t(8640100)));
    r.push_back(text(at(print, {10, 0}), "rack 4, row 2"));
}

void print_response(benchmark::State &state, const char *letters) {
    set_up();
    // The options are global, so the previous benchmark's choice is cleared before the new letters
    // are applied.
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_EXTENDED_INDEX, 0);
    // A writable copy, since the option parser is handed a non-const pointer.
    std::string l = letters;
    snmp_out_toggle_options(l.data());
    std::vector<varlune_varbind> vars(response().size());
    for (size_t i = 0; i < vars.size(); ++i) {
        vars[i].type = response()[i].type;
        // Borrowed from response(), which must not change while vars is in use.
        vars[i].val.ptr = response()[i].store.data();
        vars[i].val_len = response()[i].len;
    }
    size_t size = 256;
    auto *buf = static_cast<u_char *>(std::malloc(size));
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < vars.size(); ++i) {
            // Starting at zero makes each variable overwrite the one before it, while buf and size
            // carry any growth over to later calls.
            size_t len = 0;
            const bound &b = response()[i];
            if (!sprint_realloc_variable(&buf, &size, &len, 1, b.name.data(), b.name.size(),
                                         &vars[i])) {
                state.SkipWithError("print failed");
                break;
            }
            bytes += len;
            benchmark::DoNotOptimize(buf);
        }
    }
    std::free(buf);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel("responses of 10 varbinds");
}

void BM_PrintResponseNames(benchmark::State &state) {
    print_response(state, "");
}
void BM_PrintResponseExtendedIndex(benchmark::State &state) {
    print_response(state, "X");
}
void BM_PrintResponseNumeric(benchmark::State &state) {
    print_response(state, "n");
}

BENCHMARK(BM_PrintResponseNames);
BENCHMARK(BM_PrintResponseExtendedIndex);
BENCHMARK(BM_PrintResponseNumeric);

} // namespace

BENCHMARK_MAIN();
