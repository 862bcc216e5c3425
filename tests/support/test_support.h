// Shared fixtures for the suite's tests: temporary directories that clean up
// after themselves, scoped environment changes and captured output streams.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace vltest {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away, even when the test failed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes text into a file below the directory (creating parents) and
    // returns its full path.
    std::string write(const std::string &name, const std::string &text) const;

  private:
    std::string path_;
};

// Sets (or, with a null value, unsets) an environment variable and puts the
// old state back on destruction.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_old_;
};

// Redirects a descriptor (1 or 2) into a temporary file; text() flushes the
// C streams and returns what was written since the capture began.
class CaptureFd {
  public:
    explicit CaptureFd(int fd);
    ~CaptureFd();
    CaptureFd(const CaptureFd &) = delete;
    CaptureFd &operator=(const CaptureFd &) = delete;

    std::string text();
    void stop();

  private:
    int fd_;
    int saved_;
    std::string file_;
    TempDir dir_;
};

std::string read_file(const std::string &path);

// A read-write stream on a temporary file that goes when it is closed.
std::FILE *temp_stream();
// A stream that reads the text given (for fmemopen), and the text that a
// writer puts into a stream (for open_memstream).
std::FILE *stream_reading(const std::string &text);
std::string stream_written(const std::function<void(std::FILE *)> &writer);

// Whether the Windows program runs under wine, whose socket layer differs
// from Windows in a few documented ways; always false elsewhere.
bool under_wine();

} // namespace vltest
