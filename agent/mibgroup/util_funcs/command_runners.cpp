// The runners that start external commands for the extension modules. A
// command line from the configuration runs through /bin/sh only where its
// kind says so (sh lines); every other command is split into words by the
// configuration's word rule and started without a shell. Every read, write
// and wait keeps to one time limit per run, and a child still running when
// it is over is left to end on its own and reaped later from the main loop.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_alarm.h>
#include <varlune/system.h>

#include "files.h"
#include "mibgroup/util_funcs/util_funcs_internal.h"
#include "process.h"

namespace {

constexpr int wait_limit_ms = 5000;
// The interpreter's line of the temporary-file form, terminator included.
constexpr size_t shell_line_limit = 1024;

using clock_type = std::chrono::steady_clock;

int ms_left(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

std::vector<vl_child> pending;
uint32_t reaper_alarm = 0;

void reaper_tick(uint32_t, void *) {
    varlune::agent::reap_pending_children();
}

void keep_for_later(const vl_child &child) {
    try {
        pending.push_back(child);
    } catch (...) {
        // Without room to remember it the child stays unreaped; the record
        // at least goes.
        vl_child c = child;
        vl_child_release(&c);
        return;
    }
    if (reaper_alarm == 0)
        reaper_alarm = snmp_alarm_register(1, SA_FLAG_REPEAT, reaper_tick, nullptr);
}

// Waits for the child up to the limit and releases it: its exit code, or -1
// (a signal, or still running: then it waits in the pending list).
int finish_child(vl_child &child, int timeout_ms) {
    int status = -1;
    const int waited = vl_child_wait(child, timeout_ms, &status);
    if (waited == 0) {
        keep_for_later(child);
        child = {};
        return -1;
    }
    vl_child_release(&child);
    return waited == 1 ? status : -1;
}

// The words of a command line, as the configuration reader splits them
// (quotes group, a backslash escapes).
bool split_words(const char *command, std::vector<std::string> &words) {
    const size_t room = std::strlen(command) + 1;
    std::vector<char> word(room);
    const char *at = skip_white_const(command);
    while (at && *at) {
        at = copy_nword_const(at, word.data(), static_cast<int>(room));
        words.emplace_back(word.data());
    }
    return !words.empty();
}

struct argv_list {
    std::vector<std::string> words;
    std::vector<const char *> pointers;
    bool build(const char *command) {
        if (!split_words(command, words))
            return false;
        for (const auto &w : words)
            pointers.push_back(w.c_str());
        pointers.push_back(nullptr);
        return true;
    }
};

// Starts a command as a shell line or as words; false when it could not.
bool start_command(const char *command, bool shell, vl_child_start start, vl_child *child,
                   int *to_child, int *from_child) {
    argv_list argv;
    if (shell) {
        start.shell_line = command;
    } else {
        if (!argv.build(command))
            return false;
        start.argv = argv.pointers.data();
    }
    return vl_child_spawn(start, child, to_child, from_child) == 0;
}

// A new temporary file's name, or empty.
std::string temp_name() {
    const char *name = varlune_mktemp();
    return name ? name : "";
}

// Up to *len - 1 bytes of a file into buf, NUL-terminated, *len the count.
void read_file_into(const std::string &path, char *buf, int *len) {
    size_t got = 0;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(buf, 1, static_cast<size_t>(*len - 1), f);
        std::fclose(f);
    }
    buf[got] = '\0';
    *len = static_cast<int>(got);
}

// Input and output through temporary files: the one form that never has to
// write to and read from the same child at once.
int run_through_files(const char *command, const char *input, char *output, int *out_len,
                      bool shell, clock_type::time_point deadline) {
    const std::string in_name = temp_name();
    if (in_name.empty())
        return -1;
    FILE *in = std::fopen(in_name.c_str(), "w");
    if (!in) {
        snmp_log(LOG_ERR, "couldn't open temporary file %s\n", in_name.c_str());
        vl_files_remove(in_name.c_str());
        return -1;
    }
    std::fprintf(in, "%s", input);
    std::fclose(in);
    const std::string out_name = temp_name();
    if (out_name.empty()) {
        vl_files_remove(in_name.c_str());
        return -1;
    }
    auto remove_both = [&] {
        vl_files_remove(in_name.c_str());
        vl_files_remove(out_name.c_str());
    };

    vl_child child{};
    bool started = false;
    if (shell) {
        std::string line;
        line.reserve(std::strlen(command) + in_name.size() + out_name.size() + 16);
        line.append("(").append(command).append(") < \"").append(in_name);
        line.append("\" > \"").append(out_name).append("\"");
        // Cutting the line would cut off the redirections and leave the
        // command reading the agent's input and writing its output.
        if (line.size() >= shell_line_limit) {
            snmp_log(LOG_ERR, "shell command line too long (%lu bytes): not run\n",
                     static_cast<unsigned long>(line.size()));
            remove_both();
            return -1;
        }
        vl_child_start start{};
        start.input = vl_child_null;
        start.output = vl_child_inherit;
        started = start_command(line.c_str(), true, start, &child, nullptr, nullptr);
    } else {
        FILE *from = std::fopen(in_name.c_str(), "rb");
        FILE *to = from ? std::fopen(out_name.c_str(), "wb") : nullptr;
        if (!from || !to) {
            snmp_log(LOG_ERR, "couldn't open temporary file %s\n",
                     from ? out_name.c_str() : in_name.c_str());
            if (from)
                std::fclose(from);
            remove_both();
            return -1;
        }
        vl_child_start start{};
        start.input = fileno(from);
        start.output = fileno(to);
        started = start_command(command, false, start, &child, nullptr, nullptr);
        std::fclose(from);
        std::fclose(to);
    }
    int status = -1;
    if (started)
        status = finish_child(child, ms_left(deadline));
    if (out_len && *out_len > 0 && output)
        read_file_into(out_name, output, out_len);
    remove_both();
    return started ? status : -1;
}

int run_command(const char *command, const char *input, char *output, int *out_len, bool shell) {
    if (!command)
        return -1;
    const auto deadline = clock_type::now() + std::chrono::milliseconds(wait_limit_ms);
    const bool want_output = output && out_len;
    try {
        if (input && want_output)
            return run_through_files(command, input, output, out_len, shell, deadline);

        vl_child_start start{};
        start.input = input ? vl_child_pipe : vl_child_null;
        start.output = want_output ? vl_child_pipe : vl_child_inherit;
        vl_child child{};
        int to_child = -1, from_child = -1;
        if (!start_command(command, shell, start, &child, input ? &to_child : nullptr,
                           want_output ? &from_child : nullptr)) {
            if (want_output && *out_len > 0) {
                output[0] = '\0';
                *out_len = 0;
            }
            return -1;
        }
        if (input) {
            vl_pipe_write(to_child, input, std::strlen(input), ms_left(deadline));
            vl_pipe_close(to_child);
        }
        if (want_output) {
            long got = 0;
            if (*out_len > 0) {
                got = vl_pipe_read(from_child, output, static_cast<size_t>(*out_len - 1),
                                   ms_left(deadline));
                if (got < 0)
                    got = 0;
                output[got] = '\0';
            }
            *out_len = static_cast<int>(got);
            // Closed before the wait: a child with more to say gets EPIPE
            // instead of waiting on a reader that is gone.
            vl_pipe_close(from_child);
        }
        return finish_child(child, ms_left(deadline));
    } catch (...) {
        return -1;
    }
}

} // namespace

namespace varlune::agent {

size_t pending_children() noexcept {
    return pending.size();
}

int finish_or_keep_child(vl_child &child, int timeout_ms) noexcept {
    return finish_child(child, timeout_ms);
}

void reap_pending_children() noexcept {
    for (size_t i = 0; i < pending.size();) {
        int status = 0;
        if (vl_child_wait(pending[i], 0, &status) != 0) {
            vl_child_release(&pending[i]);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (pending.empty() && reaper_alarm != 0) {
        snmp_alarm_unregister(reaper_alarm);
        reaper_alarm = 0;
    }
}

} // namespace varlune::agent

extern "C" {

extensible_entry *extensible_list_nth(extensible_entry *list, int n) noexcept {
    if (n < 1)
        return nullptr;
    for (int i = 1; list && i < n; ++i)
        list = list->next;
    return list;
}

int get_exec_output(extensible_entry *ex) noexcept {
    if (!ex)
        return -1;
    if (ex->process_handle) {
        // The last run's child was never waited for: it ends on its own.
        vl_child earlier{ex->process_handle, ex->thread_handle};
        finish_child(earlier, 0);
        ex->process_handle = ex->thread_handle = nullptr;
    }
    VARLUNE_DEBUGMSGTL("exec:get_exec_output", "calling %s\n", ex->command);
    vl_child_start start{};
    start.input = vl_child_null;
    start.output = vl_child_pipe;
    start.error_to_output = true;
    vl_child child{};
    int fd = -1;
    bool started = false;
    try {
        started =
            start_command(ex->command, ex->type == EXTENSIBLE_SHPROC, start, &child, nullptr, &fd);
    } catch (...) {
    }
    if (!started) {
        VARLUNE_DEBUGMSGTL("util_funcs", "get_exec_output CreateProcess:'%s' %lu\n", ex->command,
                           static_cast<unsigned long>(errno));
        return -1;
    }
    ex->process_handle = child.process;
    ex->thread_handle = child.thread;
    return fd;
}

int get_exec_pipes(const char *command, int *fd_out, int *fd_in, void **process) noexcept {
    if (!command || !fd_out || !fd_in || !process)
        return 0;
    vl_child_start start{};
    start.input = vl_child_pipe;
    start.output = vl_child_pipe;
    start.error_to_output = true;
    vl_child child{};
    bool started = false;
    try {
        started = start_command(command, false, start, &child, fd_in, fd_out);
    } catch (...) {
    }
    if (!started) {
        VARLUNE_DEBUGMSGTL("util_funcs", "get_exec_pipes CreateProcess:'%s' %lu\n", command,
                           static_cast<unsigned long>(errno));
        *process = nullptr;
        return 0;
    }
    *process = child.process;
    return 1;
}

void exec_pipes_release(void *process) noexcept {
    if (!process)
        return;
    vl_child child{process, process};
    finish_child(child, 0);
}

void wait_on_exec(extensible_entry *ex) noexcept {
    if (!ex || !ex->process_handle || !ex->thread_handle)
        return;
    vl_child child{ex->process_handle, ex->thread_handle};
    finish_child(child, wait_limit_ms);
    ex->process_handle = ex->thread_handle = nullptr;
}

int exec_entry_run(extensible_entry *ex) noexcept {
    if (!ex)
        return 0;
    ex->output[0] = '\0';
    const int fd = get_exec_output(ex);
    if (fd < 0) {
        ex->result = 0;
        return 0;
    }
    // A byte at a time up to the first newline: a child that printed its
    // line and stays on does not hold the read until the time limit.
    const auto deadline = clock_type::now() + std::chrono::milliseconds(wait_limit_ms);
    size_t got = 0;
    while (got < sizeof ex->output - 1) {
        if (vl_pipe_read(fd, ex->output + got, 1, ms_left(deadline)) != 1)
            break;
        if (ex->output[got++] == '\n')
            break;
    }
    ex->output[got] = '\0';
    vl_pipe_close(fd);
    wait_on_exec(ex);
    return ex->result;
}

int run_shell_command(const char *command, const char *input, char *output, int *out_len) noexcept {
    if (!command)
        return -1;
    VARLUNE_DEBUGMSGTL("run_shell_command", "running %s\n", command);
    VARLUNE_DEBUGMSGTL("run:shell", "running '%s'\n", command);
    return run_command(command, input, output, out_len, true);
}

int run_exec_via_shell(const char *command, const char *input, char *output,
                       int *out_len) noexcept {
    if (!command)
        return -1;
    VARLUNE_DEBUGMSGTL("run:exec", "running shell command '%s'\n", command);
    return run_command(command, input, output, out_len, false);
}

} // extern "C"
