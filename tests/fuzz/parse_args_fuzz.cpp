// Feeds argument vectors to the tools' command-line parser: the input is a
// list of words separated by NUL octets, each word in a buffer of exactly its
// size so that a read past a word shows. The first octet picks the flags.
// Everything the parser allocated into the record is released again, so that
// a leak the parser makes is one the fuzzer sees.
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/varlune.h>

namespace {

std::string &work_dir() {
    static std::string dir;
    return dir;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return ::remove(path);
}

void remove_work_dir() {
    if (!work_dir().empty())
        nftw(work_dir().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void free_config_pair(void *item, void *) {
    auto *pair = static_cast<varlune_transport_config *>(item);
    varlune_free(pair->key);
    varlune_free(pair->value);
    varlune_free(pair);
}

bool is_library_protocol(const oid *p) {
    return p == usmHMACMD5AuthProtocol || p == usmHMACSHA1AuthProtocol || p == usmDESPrivProtocol;
}

void release(varlune_session &s) {
    VARLUNE_FREE(s.securityEngineID);
    VARLUNE_FREE(s.contextEngineID);
    VARLUNE_FREE(s.securityAuthLocalKey);
    VARLUNE_FREE(s.securityPrivLocalKey);
    if (!is_library_protocol(s.securityAuthProto))
        VARLUNE_FREE(s.securityAuthProto);
    if (!is_library_protocol(s.securityPrivProto))
        VARLUNE_FREE(s.securityPrivProto);
    if (s.transport_configuration) {
        CONTAINER_CLEAR(s.transport_configuration, free_config_pair, nullptr);
        CONTAINER_FREE(s.transport_configuration);
    }
}

void tool_option(int, char *const *, int) {}

// Arguments are bounded so that one input stays quick (every pass phrase
// costs a key derivation).
constexpr size_t max_words = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/varlune-fuzz-args.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 0;
    work_dir() = dir;
    std::atexit(remove_work_dir);
    // Files an option names (a log file, a MIB) can only be relative to
    // here: inputs with a "/" are not run.
    if (chdir(dir) != 0)
        return 0;
    setenv("SNMPCONFPATH", dir, 1);
    setenv("SNMP_PERSISTENT_DIR", dir, 1);
    setenv("SNMP_IGNORE_WINDOWS_REGISTRY", "1", 1);
    setenv("MIBDIRS", dir, 1);
    setenv("MIBS", "", 1);
    unsetenv("HOME");
    snmp_disable_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || std::memchr(data, '/', size) != nullptr)
        return 0;
    const int flags = (data[0] & 1) ? VARLUNE_PARSE_ARGS_NOZERO : 0;
    std::vector<std::unique_ptr<char[]>> words;
    words.push_back(std::unique_ptr<char[]>(new char[7]{'v', 'l', 't', 'o', 'o', 'l', '\0'}));
    const char *p = reinterpret_cast<const char *>(data) + 1;
    const char *end = reinterpret_cast<const char *>(data) + size;
    while (p <= end && words.size() < max_words) {
        const char *nul = static_cast<const char *>(std::memchr(p, '\0', size_t(end - p)));
        const char *stop = nul ? nul : end;
        auto word = std::make_unique<char[]>(size_t(stop - p) + 1);
        std::memcpy(word.get(), p, size_t(stop - p));
        words.push_back(std::move(word));
        p = stop + 1;
    }
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.get());
    argv.push_back(nullptr);

    varlune_session session{};
    if (flags == 0)
        snmp_parse_args(int(words.size()), argv.data(), &session, "C:f", tool_option);
    else
        varlune_parse_args(int(words.size()), argv.data(), &session, "C:f", tool_option, flags);
    release(session);
    // Debugging switched on by -D stays off for the next input.
    snmp_set_do_debugging(0);
    return 0;
}
