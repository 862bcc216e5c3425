#include "service_control.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "registry.h"

namespace {

thread_local uint32_t last_error = 0;

// The service being dispatched: its control handler, the controls its last
// status accepts, and a STOP signalled before it accepted one.
std::mutex control_lock;
void (*control_handler)(uint32_t) = nullptr;
bool dispatching = false;
uint32_t controls_accepted = 0;
uint32_t service_state = 0;
bool stop_waiting = false;
// Written when a status lets a waiting STOP through.
int wake_write = -1;

const char *state_name(uint32_t state) {
    switch (state) {
    case VL_SERVICE_STOPPED:
        return "STOPPED";
    case VL_SERVICE_START_PENDING:
        return "START_PENDING";
    case VL_SERVICE_STOP_PENDING:
        return "STOP_PENDING";
    case VL_SERVICE_RUNNING:
        return "RUNNING";
    case VL_SERVICE_CONTINUE_PENDING:
        return "CONTINUE_PENDING";
    case VL_SERVICE_PAUSE_PENDING:
        return "PAUSE_PENDING";
    case VL_SERVICE_PAUSED:
        return "PAUSED";
    default:
        return "UNKNOWN";
    }
}

// As the native manager does: nothing reaches a stopped service; INTERROGATE
// always reaches the handler, any other control only when the last status
// accepts it.
bool accepts(uint32_t control) {
    if (service_state == VL_SERVICE_STOPPED)
        return false;
    switch (control) {
    case VL_SERVICE_CONTROL_INTERROGATE:
        return true;
    case VL_SERVICE_CONTROL_STOP:
        return (controls_accepted & VL_SERVICE_ACCEPT_STOP) != 0;
    case VL_SERVICE_CONTROL_PAUSE:
    case VL_SERVICE_CONTROL_CONTINUE:
        return (controls_accepted & VL_SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    default:
        return false;
    }
}

void deliver(uint32_t control) {
    void (*handler)(uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> hold(control_lock);
        if (accepts(control))
            handler = control_handler;
    }
    if (handler != nullptr)
        handler(control);
}

// SIGTERM and SIGINT stand for a STOP that the service cannot refuse: one
// that comes while it is still starting waits until it accepts STOP.
void deliver_stop_signal() {
    {
        std::lock_guard<std::mutex> hold(control_lock);
        if (control_handler == nullptr || !accepts(VL_SERVICE_CONTROL_STOP)) {
            stop_waiting = true;
            return;
        }
        stop_waiting = false;
    }
    deliver(VL_SERVICE_CONTROL_STOP);
}

void deliver_waiting_stop() {
    {
        std::lock_guard<std::mutex> hold(control_lock);
        if (!stop_waiting)
            return;
    }
    deliver_stop_signal();
}

uint32_t control_of(const std::string &word) {
    if (word == "stop")
        return VL_SERVICE_CONTROL_STOP;
    if (word == "pause")
        return VL_SERVICE_CONTROL_PAUSE;
    if (word == "continue")
        return VL_SERVICE_CONTROL_CONTINUE;
    if (word == "interrogate")
        return VL_SERVICE_CONTROL_INTERROGATE;
    return 0;
}

// The manager's side while the service main runs: SIGTERM and SIGINT (taken
// off every thread of the process and read here) and the words of the
// control FIFO become controls. The wake pipe carries 's' when a status
// came and 'e' when the service main is done.
void control_loop(int signals, int fifo, int wake) {
    constexpr size_t longest_word = 64;
    std::string pending;
    for (;;) {
        pollfd fds[3] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}, {fifo, POLLIN, 0}};
        const nfds_t count = fifo >= 0 ? 3 : 2;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char bytes[64];
            const ssize_t n = read(wake, bytes, sizeof bytes);
            if (n > 0 && std::memchr(bytes, 'e', size_t(n)) != nullptr)
                return;
            deliver_waiting_stop();
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == ssize_t(sizeof info))
                deliver_stop_signal();
        }
        if (count == 3 && (fds[2].revents & (POLLIN | POLLHUP)) != 0) {
            char chunk[256];
            const ssize_t n = read(fifo, chunk, sizeof chunk);
            if (n > 0)
                pending.append(chunk, size_t(n));
            for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
                const std::string word = pending.substr(0, at);
                pending.erase(0, at + 1);
                if (const uint32_t control = control_of(word))
                    deliver(control);
            }
            // What runs on past any control's length without a line end is
            // nobody's control: it is not kept.
            if (pending.size() > longest_word)
                pending.clear();
        }
    }
}

void wake_manager(char why) {
    if (wake_write >= 0) [[maybe_unused]]
        const ssize_t n = write(wake_write, &why, 1);
}

bool fail(uint32_t code) {
    last_error = code;
    return false;
}

} // namespace

std::string vl_service_key(const std::string &name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

bool vl_service_manager_open() {
    last_error = 0;
    return true;
}

bool vl_service_create(const std::string &name, const std::string &display_name,
                       const std::string &command_line, int start_type) {
    const std::string key = vl_service_key(name);
    if (vl_registry_get(vl_registry_hive::local_machine, key, "ImagePath"))
        return fail(VL_SERVICE_ERROR_EXISTS);
    // Own process (16), normal error control (1).
    const bool ok =
        vl_registry_set(vl_registry_hive::local_machine, key, "ImagePath", command_line) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "DisplayName", display_name) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "Start",
                        std::to_string(start_type)) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "Type", "16") &&
        vl_registry_set(vl_registry_hive::local_machine, key, "ErrorControl", "1");
    if (!ok) {
        vl_registry_delete_key(vl_registry_hive::local_machine, key);
        return fail(VL_SERVICE_ERROR_WRITE_FAILED);
    }
    last_error = 0;
    return true;
}

bool vl_service_exists(const std::string &name) {
    if (!vl_registry_get(vl_registry_hive::local_machine, vl_service_key(name), "ImagePath"))
        return fail(VL_SERVICE_ERROR_DOES_NOT_EXIST);
    last_error = 0;
    return true;
}

bool vl_service_delete(const std::string &name) {
    const std::string key = vl_service_key(name);
    if (!vl_service_exists(name))
        return false;
    if (vl_registry_get(vl_registry_hive::local_machine, key, "DeleteFlag") == "1")
        return fail(VL_SERVICE_ERROR_MARKED_FOR_DELETE);
    if (!vl_registry_delete_key(vl_registry_hive::local_machine, key))
        return fail(VL_SERVICE_ERROR_WRITE_FAILED);
    last_error = 0;
    return true;
}

uint32_t vl_service_last_error() {
    return last_error;
}

std::string vl_service_error_text(uint32_t code) {
    switch (code) {
    case VL_SERVICE_ERROR_MARKED_FOR_DELETE:
        return "The specified service has been marked for deletion.";
    case VL_SERVICE_ERROR_EXISTS:
        return "The specified service already exists.";
    case VL_SERVICE_ERROR_DOES_NOT_EXIST:
        return "The specified service does not exist as an installed service.";
    case VL_SERVICE_ERROR_WRITE_FAILED:
        return "The configuration registry key could not be written.";
    case VL_SERVICE_ERROR_NOT_DISPATCHING:
        return "The service process could not connect to the service controller.";
    default:
        return std::strerror(int(code));
    }
}

bool vl_service_dispatch(const std::string &name, void (*service_main)(int, char **), int argc,
                         char **argv) {
    if (!vl_service_exists(name))
        return false;
    sigset_t stops, saved;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Blocked before any thread of the service starts, so that every one
    // inherits it and the signals reach the control loop alone.
    pthread_sigmask(SIG_BLOCK, &stops, &saved);
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);
    int fifo = -1;
    if (const char *path = std::getenv("VARLUNE_SERVICE_CONTROL");
        path != nullptr && *path != '\0') {
        // Read and write: the FIFO stays open when a writer goes. Anything
        // but a FIFO would read as always ready and is not a channel.
        fifo = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fifo >= 0 && (fstat(fifo, &st) != 0 || !S_ISFIFO(st.st_mode))) {
            close(fifo);
            fifo = -1;
        }
    }
    int wake[2] = {-1, -1};
    if (signals < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const uint32_t code = uint32_t(errno);
        if (signals >= 0)
            close(signals);
        if (fifo >= 0)
            close(fifo);
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return fail(code);
    }
    {
        std::lock_guard<std::mutex> hold(control_lock);
        dispatching = true;
        controls_accepted = 0;
        service_state = 0;
        stop_waiting = false;
        wake_write = wake[1];
    }
    std::thread manager;
    bool ok = true;
    try {
        manager = std::thread(control_loop, signals, fifo, wake[0]);
    } catch (const std::system_error &) {
        ok = fail(VL_SERVICE_ERROR_NOT_DISPATCHING);
    }
    if (ok) {
        service_main(argc, argv);
        wake_manager('e');
        manager.join();
    }
    {
        std::lock_guard<std::mutex> hold(control_lock);
        dispatching = false;
        control_handler = nullptr;
        wake_write = -1;
    }
    close(wake[0]);
    close(wake[1]);
    close(signals);
    if (fifo >= 0)
        close(fifo);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (ok)
        last_error = 0;
    return ok;
}

bool vl_service_register_handler(const std::string &, void (*handler)(uint32_t)) {
    std::lock_guard<std::mutex> hold(control_lock);
    // Only a service main that the dispatcher runs has a manager to talk to.
    if (!dispatching || handler == nullptr) {
        last_error = VL_SERVICE_ERROR_NOT_DISPATCHING;
        return false;
    }
    control_handler = handler;
    last_error = 0;
    return true;
}

bool vl_service_set_status(const vl_service_status &status) {
    bool wake_for_stop = false;
    bool ok = true;
    {
        // Under the lock: statuses told from two threads reach the file in
        // the order the accepted controls change.
        std::lock_guard<std::mutex> hold(control_lock);
        if (!dispatching || control_handler == nullptr) {
            last_error = VL_SERVICE_ERROR_NOT_DISPATCHING;
            return false;
        }
        if (const char *path = std::getenv("VARLUNE_SERVICE_STATUS");
            path != nullptr && *path != '\0') {
            FILE *f = std::fopen(path, "ae");
            if (f == nullptr) {
                ok = fail(uint32_t(errno));
            } else {
                std::fprintf(f, "%s exit=%u/%u checkpoint=%u waithint=%u controls=%u\n",
                             state_name(status.current_state), unsigned(status.win32_exit_code),
                             unsigned(status.service_specific_exit_code),
                             unsigned(status.check_point), unsigned(status.wait_hint),
                             unsigned(status.controls_accepted));
                ok = std::fclose(f) == 0 || fail(uint32_t(errno));
            }
        }
        controls_accepted = status.controls_accepted;
        service_state = status.current_state;
        wake_for_stop = stop_waiting && (controls_accepted & VL_SERVICE_ACCEPT_STOP) != 0;
    }
    if (wake_for_stop)
        wake_manager('s');
    if (ok)
        last_error = 0;
    return ok;
}
