/*
 * Helpers that give a test temporary files, environment changes and captured output, and undo them
 * when the owning object is destroyed. CaptureFd builds on TempDir: it points a descriptor at a
 * file in its own directory, and reads that file back through read_file. The stream helpers share
 * temp_stream and need no named file from the caller. Setup failures surface as an exception in
 * TempDir and stream_written, but as a null stream in temp_stream and stream_reading.
 */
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

#ifdef _WIN32
#include <windows.h>
#endif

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
        // Overwrites the six trailing X's; an octet of 40, say, gives 40 % 36 = 4, the letter e.
        // create_directory returns false for a name already there, which leads to another draw.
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
    // The error_code overload reports failure without throwing, as a destructor must.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &text) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    // The stream closes on return, so the caller finds the text fully written.
    return p.generic_string();
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    // Tells a variable that was set but empty from one that was unset. The old value is copied
    // before the change, which may invalidate getenv's pointer.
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
    // Text buffered earlier must reach the old target, or it would land in the capture.
    std::fflush(nullptr);
#ifdef _WIN32
    // Binary, so that the capture holds the very octets written.
    int out = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_BINARY, 0600);
#else
    int out = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
#endif
    saved_ = ::dup(fd_);
    ::dup2(out, fd_);
    ::close(out);
}

CaptureFd::~CaptureFd() {
    // Runs before the members are destroyed, so the descriptor is restored before dir_ removes the
    // capture file.
    stop();
}

void CaptureFd::stop() {
    if (saved_ < 0)
        return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    // Marks the capture as ended, making a second call harmless; text() still works afterwards.
    saved_ = -1;
}

std::string CaptureFd::text() {
    std::fflush(nullptr);
    return read_file(file_);
}

std::string read_file(const std::string &path) {
#ifdef _WIN32
    // Text files written on Windows end their lines in CR LF.
    std::ifstream in(path);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::FILE *temp_stream() {
#ifdef _WIN32
    // tmpfile() would use the root of the drive; "D" removes the file on close.
    const char *base = std::getenv("TMPDIR");
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char octets[6];
        if (vl_random_octets(octets, sizeof octets) != 0)
            return nullptr;
        std::string name = std::string(base && *base ? base : "/tmp") + "/varlune-stream-";
        for (unsigned char o : octets)
            name += "abcdefghijklmnopqrstuvwxyz0123456789"[o % 36];
        // The x makes fopen fail if the name exists, so a collision only costs one attempt.
        if (std::FILE *f = std::fopen(name.c_str(), "wxb+D"))
            return f;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

std::FILE *stream_reading(const std::string &text) {
    std::FILE *f = temp_stream();
    if (f && (std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
              std::fseek(f, 0, SEEK_SET) != 0)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::string stream_written(const std::function<void(std::FILE *)> &writer) {
    std::FILE *f = temp_stream();
    if (!f)
        throw std::runtime_error("no temporary stream");
    writer(f);
    std::string out;
    std::fflush(f);
    // C requires repositioning between writing and reading one stream; the writer must leave it
    // open.
    std::fseek(f, 0, SEEK_SET);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

bool under_wine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace vltest
