// The runners of external commands: statuses, output limits, children that
// write without end or never end, what a child inherits, and reaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/logging.h>

#include "mibgroup/util_funcs/util_funcs_internal.h"
#include "process.h"
#include "test_support.h"

namespace {

// No child of this process is left unreaped.
bool no_children_left() {
    int status;
    // With WNOHANG, waitpid gives 0 while a child still runs and a pid when it collects a finished
    // one, so both a running child and a zombie fail the check. Only -1 with ECHILD means that no
    // child exists. A zombie met here is reaped by the check itself.
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Names of the open descriptors of a process, as text and sorted as text, so "10" comes before
// "2". A directory that cannot be opened, for example because the process is gone, gives an empty
// list.
std::vector<std::string> fd_entries(long pid) {
    std::vector<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Counts entries whose name has no leading dot. A directory that cannot be opened counts as 0, and
// so does one that holds nothing but dot files.
size_t entries_in(const std::string &dir) {
    size_t n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Gathers the text of the messages logged during its lifetime. Its address is the callback's
// client argument, so the object must stay where it was built until the destructor has
// unregistered it.
struct LogText {
    std::string text;
    varlune_log_handler *handler;
    LogText() {
        handler = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~LogText() {
        // Unregistered with the same function and client pointer that were registered, before text
        // is destroyed, so no later message is appended to a dead string.
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler);
    }
    static int record(int, int, void *server, void *client) {
        static_cast<LogText *>(client)->text += static_cast<const snmp_log_message *>(server)->msg;
        return 0;
    }
};

using Runner = int (*)(const char *, const char *, char *, int *);

// Each test of this fixture ends with the checks in TearDown: a runner that leaves a child or a
// temporary file behind fails the test even when the test's own expectations hold.
class Runners : public ::testing::Test {
  protected:
    // The order of these three members matters, as they are initialised from top to bottom: tmp_
    // is built from dir_, and TMPDIR is set from tmp_.
    vltest::TempDir dir_;
    // Temporary files of the runners go here, so the test sees them go.
    std::string tmp_ = dir_.path() + "/tmp";
    vltest::ScopedEnv tmpdir_{"TMPDIR", tmp_.c_str()};

    // TMPDIR already names this directory when SetUp creates it. A failed mkdir stops the test
    // here, before a runner would need the directory.
    void SetUp() override { ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0); }
    // The agent's own count is looked at first and the kernel's view second: waitpid also finds a
    // child that the agent has lost track of, and it may reap one as it looks.
    void TearDown() override {
        EXPECT_EQ(varlune::agent::pending_children(), 0u);
        EXPECT_TRUE(no_children_left());
        EXPECT_EQ(entries_in(tmp_), 0u) << "temporary files left";
    }
};

// Runs each command three ways: without buffers, with output alone, and with input and output. The
// status must not depend on which way was taken. A command that cannot be started gives -1, not
// the 127 that a shell would report.
TEST_F(Runners, StatusIsTheExitCode) {
    struct Case {
        const char *what;
        Runner run;
        const char *command;
        int status;
    };
    // In the signal case the shell replaces $$ with its own pid and so kills itself. It then has
    // no exit code, and the runner reports -1 rather than a number made from the signal.
    const std::vector<Case> cases = {
        {"sh exit 3", run_shell_command, "exit 3", 3},
        {"sh success", run_shell_command, "true", 0},
        {"sh killed by a signal", run_shell_command, "kill -9 $$", -1},
        {"exec false", run_exec_via_shell, "false", 1},
        {"exec of no such program", run_exec_via_shell, "/nonexistent/program -x", -1},
        {"exec of an empty line", run_exec_via_shell, "   ", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(c.command, nullptr, nullptr, nullptr), c.status);
        char out[64] = "stale";
        int len = sizeof out;
        EXPECT_EQ(c.run(c.command, nullptr, out, &len), c.status);
        // The length goes in as the buffer size and comes back as the count of bytes stored, so it
        // is set again before each call.
        len = sizeof out;
        EXPECT_EQ(c.run(c.command, "input\n", out, &len), c.status);
    }
    EXPECT_EQ(run_shell_command(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(run_exec_via_shell(nullptr, nullptr, nullptr, nullptr), -1);
}

// The commands print 3000 bytes into a buffer declared as 1024 bytes long. In the exec lines the
// command text holds two backslashes before the 0; word splitting has to leave one, or tr would
// not match the zero bytes.
TEST_F(Runners, OutputIsCutToTheBufferLessOne) {
    struct Case {
        const char *what;
        Runner run;
        const char *command;
        const char *input;
    };
    // Over 2 KiB of 'a', through a pipe and through temporary files.
    const std::vector<Case> cases = {
        {"sh, piped", run_shell_command, "head -c 3000 /dev/zero | tr '\\0' a", nullptr},
        {"sh, files", run_shell_command, "head -c 3000 /dev/zero | tr '\\0' a", "x"},
        {"exec, piped", run_exec_via_shell, "sh -c \"head -c 3000 /dev/zero | tr '\\\\0' a\"",
         nullptr},
        {"exec, files", run_exec_via_shell, "sh -c \"head -c 3000 /dev/zero | tr '\\\\0' a\"", "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The vector is larger than the length the runner is told: the bytes from index 1024 on
        // are a guard that must keep their 'z'.
        std::vector<char> out(1100, 'z');
        int len = 1024;
        // Cutting the output is no failure. 1023 bytes are kept, index 1023 holds the terminator,
        // and the status is still the command's 0.
        EXPECT_EQ(c.run(c.command, c.input, out.data(), &len), 0);
        ASSERT_EQ(len, 1023);
        EXPECT_EQ(std::string(out.data(), 1023), std::string(1023, 'a'));
        EXPECT_EQ(out[1023], '\0');
        EXPECT_EQ(out[1024], 'z') << "written past the buffer";
    }
}

TEST_F(Runners, InputReachesTheCommandAndItsOutputComesBack) {
    struct Case {
        const char *what;
        Runner run;
        int len;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"sh", run_shell_command, 64, "HELLO WORLD\n"},
        {"exec", run_exec_via_shell, 64, "HELLO WORLD\n"},
        {"sh cut at length - 1", run_shell_command, 6, "HELLO"},
        {"exec cut at length - 1", run_exec_via_shell, 6, "HELLO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char out[64];
        int len = c.len;
        // With a length of 6, five characters and the terminator fit, so "HELLO" comes back and
        // the length becomes 5. With 64 the whole line of 12 bytes comes back, newline included.
        EXPECT_EQ(c.run("tr a-z A-Z", "hello world\n", out, &len), 0);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.expected)));
    }
    // Input only: the command reads it from its standard input.
    const std::string got = dir_.file("got");
    // The path stands in single quotes because this line goes through a shell. The redirection
    // lets the test see what the command read although no output buffer is passed.
    const std::string line = "cat > '" + got + "'";
    EXPECT_EQ(run_shell_command(line.c_str(), "to the file\n", nullptr, nullptr), 0);
    EXPECT_EQ(vltest::read_file(got), "to the file\n");
}

// Quotes group words without a shell: "a b" arrives as one argument, and printf repeats its format
// for each argument, giving [a b][c]. Characters such as $, ; and | stay plain text, while the
// shell runner works out $((1+2)) as 3.
TEST_F(Runners, ExecCommandsAreWordsWithoutAShell) {
    char out[128];
    int len = sizeof out;
    EXPECT_EQ(run_exec_via_shell("printf [%s] \"a b\" c", nullptr, out, &len), 0);
    EXPECT_STREQ(out, "[a b][c]");
    len = sizeof out;
    EXPECT_EQ(run_exec_via_shell("printf %s $HOME;id|x", nullptr, out, &len), 0);
    EXPECT_STREQ(out, "$HOME;id|x");
    len = sizeof out;
    EXPECT_EQ(run_shell_command("printf %s \"$((1+2))\"", nullptr, out, &len), 0);
    EXPECT_STREQ(out, "3");
}

TEST_F(Runners, AnOverlongShellLineIsRefusedNotCut) {
    // The touch comes first in the line, so even a shortened version of the command would create
    // this file and give itself away.
    const std::string marker = dir_.file("ran");
    // Cut at 1024 bytes, the line would run without its redirections.
    std::string command = "touch '" + marker + "'; echo " + std::string(1000, 'x');
    // Listening starts before the call, since the refusal is logged while the runner is working.
    LogText log;
    char out[64] = "stale";
    int len = sizeof out;
    EXPECT_EQ(run_shell_command(command.c_str(), "in", out, &len), -1);
    EXPECT_NE(log.text.find("shell command line too long"), std::string::npos) << log.text;
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the command ran";
    // Short enough, the same command runs.
    command = "touch '" + marker + "'; echo short";
    // Same buffers and same input as before, so the length of the line is what made the
    // difference.
    len = sizeof out;
    EXPECT_EQ(run_shell_command(command.c_str(), "in", out, &len), 0);
    EXPECT_STREQ(out, "short\n");
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

// Both commands write more than a Linux pipe holds by default. A runner that waited for the exit
// while keeping the pipe open and unread would hang on them.
TEST_F(Runners, AChildWritingWithoutEndDoesNotHoldTheAgent) {
    struct Case {
        const char *what;
        Runner run;
        const char *command;
    };
    const std::vector<Case> cases = {
        {"1 MiB", run_shell_command, "head -c 1048576 /dev/zero"},
        {"endless", run_exec_via_shell, "yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> out(1024);
        int len = static_cast<int>(out.size());
        // The status is left unchecked: a writer whose pipe is closed may be killed by SIGPIPE or
        // end with an error of its own.
        c.run(c.command, nullptr, out.data(), &len);
        EXPECT_EQ(len, 1023);
        // The read end closed before the wait ends the writer at once.
        EXPECT_EQ(varlune::agent::pending_children(), 0u);
    }
}

TEST_F(Runners, AChildThatOutlivesTheWaitIsReapedLater) {
    const std::string pid_file = dir_.file("pid");
    // The shell writes its pid and then exec turns that same process into sleep, so the pid in the
    // file is that of the child the agent is left with.
    const std::string command = "echo $$ > '" + pid_file + "'; exec sleep 60";
    char out[16];
    int len = sizeof out;
    EXPECT_EQ(run_shell_command(command.c_str(), nullptr, out, &len), -1);
    EXPECT_EQ(len, 0);
    ASSERT_EQ(varlune::agent::pending_children(), 1u);
    // Reaping must not drop a child that is still running: the count stays at 1 until the process
    // has really ended.
    varlune::agent::reap_pending_children();
    ASSERT_EQ(varlune::agent::pending_children(), 1u) << "still running";

    const pid_t pid = static_cast<pid_t>(std::stol(vltest::read_file(pid_file)));
    // A process group of its own: a signal to the agent's group misses it.
    EXPECT_EQ(getpgid(pid), pid);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // The kill takes effect a little later, and the child leaves the list when a reap finds it
    // ended. The loop allows up to 500 rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && varlune::agent::pending_children() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        varlune::agent::reap_pending_children();
    }
    EXPECT_EQ(varlune::agent::pending_children(), 0u);
}

TEST_F(Runners, AChildHoldsOnlyItsStandardDescriptors) {
    // Opened without close-on-exec, as a careless module might.
    const int stray = open("/dev/null", O_RDONLY);
    // A result below 3 would mean that a standard descriptor was closed and open had taken its
    // place; the test would then prove nothing about strays.
    ASSERT_GE(stray, 3);
    extensible_entry ex{};
    ex.type = EXTENSIBLE_EXECPROC;
    std::strcpy(ex.command, "sleep 30");
    const int fd = get_exec_output(&ex);
    ASSERT_GE(fd, 0);
    ASSERT_NE(ex.process_handle, nullptr);
    ASSERT_NE(ex.thread_handle, nullptr);
    // Put together just to ask for the process id. The entry keeps its handles, and wait_on_exec
    // is what clears them at the end.
    const vl_child child{ex.process_handle, ex.thread_handle};
    const long pid = vl_child_id(child);
    // The program may open a file of its own for a moment as it starts (the
    // C library's locale data): a descriptor it inherited stays for good.
    const std::vector<std::string> standard{"0", "1", "2"};
    std::vector<std::string> held = fd_entries(pid);
    // Waits up to 200 rounds of 10 ms, about 2 seconds, for the set to settle. An inherited stray
    // would still be there after the last round and fail the comparison.
    for (int i = 0; i < 200 && held != standard; ++i) {
        usleep(10000);
        held = fd_entries(pid);
    }
    EXPECT_EQ(held, standard);
    // Killed before wait_on_exec, so that the wait meets a child that is ending and not one with
    // most of its 30 seconds left.
    kill(static_cast<pid_t>(pid), SIGKILL);
    close(fd);
    close(stray);
    wait_on_exec(&ex);
    EXPECT_EQ(ex.process_handle, nullptr);
    EXPECT_EQ(ex.thread_handle, nullptr);
}

// The result is set to 7 and the output to "stale" beforehand. A command that starts leaves the 7
// alone and replaces the output, even with an empty text; one that cannot start sets the result to
// 0 and also empties the output. The return value equals the stored result in both cases.
TEST_F(Runners, ExecEntryRunKeepsTheFirstLine) {
    struct Case {
        const char *what;
        int32_t type;
        const char *command;
        const char *output;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"two lines", EXTENSIBLE_EXECPROC, "printf first\\\\nsecond\\\\n", "first\n", 7},
        {"nothing printed", EXTENSIBLE_EXECPROC, "true", "", 7},
        {"error output joins", EXTENSIBLE_SHPROC, "echo oops >&2", "oops\n", 7},
        {"sh through the shell", EXTENSIBLE_SHPROC, "echo $((2+3))", "5\n", 7},
        {"exec without it", EXTENSIBLE_EXECPROC, "echo $((2+3))", "$((2+3))\n", 7},
        {"cannot start", EXTENSIBLE_EXECPROC, "/nonexistent/program", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        extensible_entry ex{};
        ex.type = c.type;
        ex.result = 7;
        std::strcpy(ex.output, "stale");
        std::strcpy(ex.command, c.command);
        EXPECT_EQ(exec_entry_run(&ex), c.result);
        EXPECT_STREQ(ex.output, c.output);
        EXPECT_EQ(ex.result, c.result);
        EXPECT_EQ(ex.process_handle, nullptr);
    }
    extensible_entry idle{};
    wait_on_exec(&idle); // no child: nothing to do
    wait_on_exec(nullptr);
}

// The child is cat, which sends back what it is given, so one line written to it must return
// unchanged through the other pipe.
TEST_F(Runners, BothPipesTalkToAPersistentChild) {
    int from = -1, to = -1;
    void *process = nullptr;
    ASSERT_EQ(get_exec_pipes("cat", &from, &to, &process), 1);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(vl_pipe_write(to, "PING\n", 5, 1000), 5);
    // Zeroed and larger than the 5 bytes read, so the text is terminated for the comparison.
    char buf[8] = {};
    EXPECT_EQ(vl_pipe_read(from, buf, 5, 5000), 5);
    EXPECT_STREQ(buf, "PING\n");
    // Closing the write end gives cat its end of input, which makes it exit. The loop further down
    // then reaps it if it is still pending.
    vl_pipe_close(to);
    vl_pipe_close(from);
    exec_pipes_release(process);
    for (int i = 0; i < 500 && varlune::agent::pending_children() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        varlune::agent::reap_pending_children();
    }
    // The variable still holds the old handle here, so the null expected after the failed start
    // must have been written by this call.
    EXPECT_EQ(get_exec_pipes("/nonexistent/program", &from, &to, &process), 0);
    EXPECT_EQ(process, nullptr);
}

TEST(ExtensibleList, NthCountsFromOne) {
    extensible_entry e[3]{};
    // The third entry's next stays null from the zero initialisation and ends the list, so
    // position 4 finds nothing. Positions 0 and -1 and an empty list give null as well.
    e[0].next = &e[1];
    e[1].next = &e[2];
    struct Case {
        int n;
        extensible_entry *entry;
    };
    for (const Case c : {Case{1, &e[0]}, Case{2, &e[1]}, Case{3, &e[2]}, Case{4, nullptr},
                         Case{0, nullptr}, Case{-1, nullptr}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(extensible_list_nth(e, c.n), c.entry);
    }
    EXPECT_EQ(extensible_list_nth(nullptr, 1), nullptr);
}

} // namespace
