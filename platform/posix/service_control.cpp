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
#include <unistd.h>

#include "registry.h"

namespace {

thread_local uint32_t last_error = 0;

// The service being dispatched: its control handler and its status channel.
std::mutex control_lock;
void (*control_handler)(uint32_t) = nullptr;
bool dispatching = false;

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

void deliver(uint32_t control) {
    void (*handler)(uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> hold(control_lock);
        handler = control_handler;
    }
    if (handler != nullptr)
        handler(control);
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
// control FIFO become controls, until the end pipe says the main is done.
void control_loop(int signals, int fifo, int end) {
    std::string pending;
    for (;;) {
        pollfd fds[3] = {{signals, POLLIN, 0}, {end, POLLIN, 0}, {fifo, POLLIN, 0}};
        const nfds_t count = fifo >= 0 ? 3 : 2;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == ssize_t(sizeof info))
                deliver(VL_SERVICE_CONTROL_STOP);
        }
        if (count == 3 && (fds[2].revents & POLLIN) != 0) {
            char chunk[256];
            const ssize_t n = read(fifo, chunk, sizeof chunk);
            if (n > 0)
                pending.append(chunk, size_t(n));
            // A word longer than any control is nobody's control.
            if (pending.size() > 4096)
                pending.clear();
            for (size_t at; (at = pending.find('\n')) != std::string::npos;) {
                const std::string word = pending.substr(0, at);
                pending.erase(0, at + 1);
                if (const uint32_t control = control_of(word))
                    deliver(control);
            }
        }
    }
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
    if (const char *path = std::getenv("VARLUNE_SERVICE_CONTROL"); path != nullptr && *path != '\0')
        // Read and write: the FIFO stays open when a writer goes.
        fifo = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    int end[2] = {-1, -1};
    if (signals < 0 || pipe2(end, O_CLOEXEC) != 0) {
        if (signals >= 0)
            close(signals);
        if (fifo >= 0)
            close(fifo);
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return fail(uint32_t(errno));
    }
    {
        std::lock_guard<std::mutex> hold(control_lock);
        dispatching = true;
    }
    bool ok = true;
    try {
        std::thread manager(control_loop, signals, fifo, end[0]);
        service_main(argc, argv);
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(end[1], &byte, 1);
        manager.join();
    } catch (const std::system_error &) {
        ok = fail(VL_SERVICE_ERROR_WRITE_FAILED);
    }
    {
        std::lock_guard<std::mutex> hold(control_lock);
        dispatching = false;
        control_handler = nullptr;
    }
    close(end[0]);
    close(end[1]);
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
    const char *path = std::getenv("VARLUNE_SERVICE_STATUS");
    if (path == nullptr || *path == '\0')
        return true;
    FILE *f = std::fopen(path, "a");
    if (f == nullptr)
        return fail(uint32_t(errno));
    std::fprintf(f, "%s exit=%u/%u checkpoint=%u waithint=%u controls=%u\n",
                 state_name(status.current_state), unsigned(status.win32_exit_code),
                 unsigned(status.service_specific_exit_code), unsigned(status.check_point),
                 unsigned(status.wait_hint), unsigned(status.controls_accepted));
    const bool ok = std::fclose(f) == 0;
    return ok ? true : fail(uint32_t(errno));
}
