// Child processes on Windows: CreateProcess with inherited standard handles
// (only those three, through the attribute list), a hidden window and a
// console of its own; the parent's pipe ends as C descriptors.
#include "process.h"
#include "process_start.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

DWORD remaining_ms(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 1 << 30));
}

void close_handle(HANDLE &h) {
    if (h && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = nullptr;
}

// One word of a command line as the C runtime's argument splitter reads it
// back: quoted when it holds blanks or quotes, backslashes doubled before a
// quote.
void append_quoted(std::string &line, const char *word) {
    if (*word && !std::strpbrk(word, " \t\n\v\"")) {
        line += word;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char *p = word;; ++p) {
        if (*p == '\\') {
            ++backslashes;
            continue;
        }
        if (*p == '\0') {
            line.append(backslashes * 2, '\\');
            break;
        }
        if (*p == '"')
            line.append(backslashes * 2 + 1, '\\');
        else
            line.append(backslashes, '\\');
        line += *p;
        backslashes = 0;
    }
    line += '"';
}

// An inheritable duplicate of a handle of this process.
HANDLE inheritable_copy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE open_null(bool for_reading) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileA("NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// A pipe whose child end is inheritable and whose parent end is not.
bool make_pipe(HANDLE *read_end, HANDLE *write_end, bool child_reads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(read_end, write_end, &sa, 0))
        return false;
    HANDLE parent_end = child_reads ? *write_end : *read_end;
    if (!SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0)) {
        CloseHandle(*read_end);
        CloseHandle(*write_end);
        return false;
    }
    return true;
}

struct child_record {
    HANDLE process;
    HANDLE thread;
};

} // namespace

int vl_child_spawn(const vl_child_start &start, vl_child *child, int *to_child,
                   int *from_child) noexcept {
    if (!vl_child_start_usable(start, child, to_child, from_child))
        return -1;

    std::string line;
    try {
        if (start.shell_line) {
            // cmd.exe reads the rest of its line itself: no quoting of ours.
            line = "cmd.exe /c ";
            line += start.shell_line;
        } else {
            for (const char *const *w = start.argv; *w; ++w) {
                if (w != start.argv)
                    line += ' ';
                append_quoted(line, *w);
            }
        }
    } catch (...) {
        return -1;
    }

    HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
    HANDLE parent_in = nullptr, parent_out = nullptr;
    auto fail = [&] {
        close_handle(child_in);
        close_handle(child_out);
        close_handle(child_err);
        close_handle(parent_in);
        close_handle(parent_out);
        return -1;
    };

    if (start.input == vl_child_null)
        child_in = open_null(true);
    else if (start.input == vl_child_pipe) {
        if (!make_pipe(&child_in, &parent_in, true))
            return fail();
    } else
        child_in = inheritable_copy(reinterpret_cast<HANDLE>(_get_osfhandle(start.input)));
    if (!child_in)
        return fail();

    if (start.output == vl_child_null)
        child_out = open_null(false);
    else if (start.output == vl_child_pipe) {
        if (!make_pipe(&parent_out, &child_out, false))
            return fail();
    } else if (start.output == vl_child_inherit)
        child_out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    else
        child_out = inheritable_copy(reinterpret_cast<HANDLE>(_get_osfhandle(start.output)));
    if (!child_out)
        child_out = open_null(false);
    if (!child_out)
        return fail();
    child_err = start.error_to_output ? inheritable_copy(child_out)
                                      : inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    if (!child_err)
        child_err = open_null(false);
    if (!child_err)
        return fail();

    // Only the three standard handles pass to the child, whatever else this
    // process holds inheritable.
    HANDLE inherited[3] = {child_in, child_out, child_err};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<unsigned char> attr_buf;
    try {
        attr_buf.resize(attr_size);
    } catch (...) {
        return fail();
    }
    auto *attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        return fail();
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        DeleteProcThreadAttributeList(attrs);
        return fail();
    }

    STARTUPINFOEXA si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = child_in;
    si.StartupInfo.hStdOutput = child_out;
    si.StartupInfo.hStdError = child_err;
    si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    std::vector<char> mutable_line(line.begin(), line.end());
    mutable_line.push_back('\0');
    const BOOL created =
        CreateProcessA(nullptr, mutable_line.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &si.StartupInfo, &pi);
    DeleteProcThreadAttributeList(attrs);
    if (!created)
        return fail();
    close_handle(child_in);
    close_handle(child_out);
    close_handle(child_err);

    auto *record = new (std::nothrow) child_record{pi.hProcess, pi.hThread};
    if (!record) {
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return fail();
    }
    if (parent_in) {
        *to_child = _open_osfhandle(reinterpret_cast<intptr_t>(parent_in), _O_WRONLY | _O_BINARY);
        if (*to_child < 0)
            CloseHandle(parent_in);
        parent_in = nullptr;
    }
    if (parent_out) {
        *from_child =
            _open_osfhandle(reinterpret_cast<intptr_t>(parent_out), _O_RDONLY | _O_BINARY);
        if (*from_child < 0)
            CloseHandle(parent_out);
        parent_out = nullptr;
    }
    child->process = record;
    child->thread = pi.hThread;
    return 0;
}

int vl_child_wait(const vl_child &child, int timeout_ms, int *status) noexcept {
    auto *record = static_cast<child_record *>(child.process);
    if (!record)
        return -1;
    const DWORD waited =
        WaitForSingleObject(record->process, static_cast<DWORD>(std::max(timeout_ms, 0)));
    if (waited == WAIT_TIMEOUT)
        return 0;
    if (waited != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    if (!GetExitCodeProcess(record->process, &code))
        return -1;
    if (status)
        *status = static_cast<int>(code);
    return 1;
}

int vl_child_terminate(const vl_child &child) noexcept {
    const auto *record = static_cast<const child_record *>(child.process);
    if (!record || !record->process)
        return -1;
    return TerminateProcess(record->process, 1) ? 0 : -1;
}

long vl_child_id(const vl_child &child) noexcept {
    const auto *record = static_cast<const child_record *>(child.process);
    return record ? static_cast<long>(GetProcessId(record->process)) : 0;
}

void vl_child_release(vl_child *child) noexcept {
    auto *record = static_cast<child_record *>(child->process);
    if (record) {
        close_handle(record->process);
        close_handle(record->thread);
        delete record;
    }
    child->process = child->thread = nullptr;
}

long vl_pipe_read(int fd, char *buf, size_t size, int timeout_ms) noexcept {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    const bool is_pipe = GetFileType(h) == FILE_TYPE_PIPE;
    size_t got = 0;
    while (got < size) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 20));
        if (is_pipe) {
            // Anonymous pipes have no time-limited read: look, then nap.
            DWORD avail = 0;
            if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr))
                break; // the writer closed it
            if (avail == 0) {
                const DWORD left = remaining_ms(deadline);
                if (left == 0)
                    break;
                Sleep(std::min<DWORD>(left, 5));
                continue;
            }
            want = std::min(want, avail);
        }
        DWORD n = 0;
        if (!ReadFile(h, buf + got, want, &n, nullptr) || n == 0) {
            if (got == 0 && GetLastError() != ERROR_BROKEN_PIPE &&
                GetLastError() != ERROR_HANDLE_EOF)
                return -1;
            break;
        }
        got += n;
    }
    return static_cast<long>(got);
}

long vl_pipe_write(int fd, const char *data, size_t size, int timeout_ms) noexcept {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    // Non-blocking mode makes a full pipe return at once instead of holding
    // the caller past the limit.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    const bool nowait =
        GetFileType(h) == FILE_TYPE_PIPE && SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    size_t put = 0;
    while (put < size) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - put, 4096));
        if (!WriteFile(h, data + put, want, &n, nullptr))
            break; // the reader closed it
        put += n;
        if (n == 0) {
            const DWORD left = remaining_ms(deadline);
            if (left == 0)
                break;
            Sleep(std::min<DWORD>(left, 5));
        }
    }
    if (nowait) {
        mode = PIPE_READMODE_BYTE | PIPE_WAIT;
        SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    }
    return put == 0 && size != 0 ? -1 : static_cast<long>(put);
}

int vl_pipe_close(int fd) noexcept {
    return fd >= 0 ? _close(fd) : -1;
}
