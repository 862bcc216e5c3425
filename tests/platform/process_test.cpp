// Child processes through the platform layer: exit codes, pipes both ways,
// waits and reads that keep to their time limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "process.h"

namespace {

#ifdef _WIN32
// A shell line that prints nothing and runs until its input delivers a line, which keeps the child
// alive for as long as a test needs.
constexpr const char *kReadsALine = "set /p x=";
#else
constexpr const char *kReadsALine = "read x";
#endif

// Owns a child and the parent's ends of its pipes, -1 meaning none. The destructor closes the
// pipes first, so a child still waiting for input sees its end and can exit before the wait of up
// to 5 seconds.
struct Child {
    vl_child c{};
    int to = -1;
    int from = -1;
    ~Child() {
        vl_pipe_close(to);
        vl_pipe_close(from);
        // Null when nothing was spawned, in which case there is nothing to wait for.
        if (c.process) {
            vl_child_wait(c, 5000, nullptr);
            vl_child_release(&c);
        }
    }
    int spawn(const char *line, int input, int output) {
        vl_child_start s{};
        s.shell_line = line;
        s.input = input;
        s.output = output;
        s.error_to_output = true;
        // A place for a pipe's end is handed over only for a stream that asks for a pipe.
        return vl_child_spawn(s, &c, input == vl_child_pipe ? &to : nullptr,
                              output == vl_child_pipe ? &from : nullptr);
    }
};

TEST(ChildProcess, TheExitCodeStaysAvailableAfterTheWait) {
    for (int code : {0, 3, 255}) {
        SCOPED_TRACE(code);
        Child ch;
        const std::string line = "exit " + std::to_string(code);
        ASSERT_EQ(ch.spawn(line.c_str(), vl_child_null, vl_child_null), 0);
        EXPECT_NE(ch.c.process, nullptr);
        EXPECT_NE(ch.c.thread, nullptr);
        EXPECT_GT(vl_child_id(ch.c), 0);
        // No tested exit code is -99, so a status left unwritten shows.
        int status = -99;
        ASSERT_EQ(vl_child_wait(ch.c, 5000, &status), 1);
        EXPECT_EQ(status, code);
        status = -99;
        // The second wait has no time to spend: the code has to be remembered from the first.
        EXPECT_EQ(vl_child_wait(ch.c, 0, &status), 1);
        EXPECT_EQ(status, code);
    }
}

TEST(ChildProcess, OutputComesBackThroughThePipe) {
    Child ch;
    ASSERT_EQ(ch.spawn("echo hello", vl_child_null, vl_child_pipe), 0);
    ASSERT_GE(ch.from, 0);
    char buf[64] = {};
    const long n = vl_pipe_read(ch.from, buf, sizeof buf - 1, 5000);
    // Only the first 5 bytes are compared, as the line end after them differs between systems.
    ASSERT_GE(n, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST(ChildProcess, WaitsAndReadsStopAtTheirLimitWhileTheChildRuns) {
    Child ch;
    ASSERT_EQ(ch.spawn(kReadsALine, vl_child_pipe, vl_child_pipe), 0);
    int status = -99;
    // 0 means still running at the limit, 1 means ended.
    EXPECT_EQ(vl_child_wait(ch.c, 0, &status), 0);
    EXPECT_EQ(vl_child_wait(ch.c, 50, &status), 0);
    char buf[8];
    EXPECT_EQ(vl_pipe_read(ch.from, buf, sizeof buf, 50), 0);
    // The line it waits for ends it.
    EXPECT_EQ(vl_pipe_write(ch.to, "x\n", 2, 1000), 2);
    vl_pipe_close(ch.to);
    // Keeps the destructor from closing the same descriptor number again, which may by then belong
    // to something else.
    ch.to = -1;
    EXPECT_EQ(vl_child_wait(ch.c, 5000, &status), 1);
#ifndef _WIN32
    EXPECT_EQ(status, 0);
#endif
}

TEST(ChildProcess, AProgramThatIsNotThereLeavesNothingBehind) {
    const char *const argv[] = {"/nonexistent/program", nullptr};
    vl_child_start s{};
    s.argv = argv;
    s.input = vl_child_null;
    s.output = vl_child_pipe;
    vl_child c{};
    // Starts as a plausible descriptor, so the -1 below proves that the failed spawn reset it.
    int from = 7;
    EXPECT_EQ(vl_child_spawn(s, &c, nullptr, &from), -1);
    EXPECT_EQ(c.process, nullptr);
    EXPECT_EQ(c.thread, nullptr);
    EXPECT_EQ(from, -1);
    // A pipe asked for without a place for its end is refused.
    s.argv = argv;
    EXPECT_EQ(vl_child_spawn(s, &c, nullptr, nullptr), -1);
}

} // namespace
