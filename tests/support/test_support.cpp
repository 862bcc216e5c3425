#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "crt.h"
#include "random.h"

namespace vltest {

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/varlune-test-XXXXXX";
#ifdef _WIN32
    // No mkdtemp: random names until one is new.
    for (int attempt = 0;; ++attempt) {
        unsigned char octets[6];
        if (attempt == 100 || vl_random_octets(octets, sizeof octets) != 0)
            throw std::runtime_error("no temporary directory");
        for (size_t i = 0; i < sizeof octets; ++i)
            pattern[pattern.size() - 6 + i] =
                "abcdefghijklmnopqrstuvwxyz0123456789"[octets[i] % 36];
        if (std::filesystem::create_directory(pattern))
            break;
    }
#else
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
#endif
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &text) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    return p.string();
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_old_ = old != nullptr;
    if (old)
        old_ = old;
    vl_setenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    vl_setenv(name_.c_str(), had_old_ ? old_.c_str() : nullptr);
}

CaptureFd::CaptureFd(int fd) : fd_(fd), saved_(-1) {
    file_ = dir_.file("capture");
    std::fflush(nullptr);
    int out = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    saved_ = ::dup(fd_);
    ::dup2(out, fd_);
    ::close(out);
}

CaptureFd::~CaptureFd() {
    stop();
}

void CaptureFd::stop() {
    if (saved_ < 0)
        return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
}

std::string CaptureFd::text() {
    std::fflush(nullptr);
    return read_file(file_);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace vltest
