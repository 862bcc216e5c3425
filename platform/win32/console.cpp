#include "console.h"

#include <windows.h>

#include <cstring>

namespace {

// What the control handler needs to put the console back after Ctrl-C or
// Ctrl-Break, which end the program.
HANDLE saved_input = INVALID_HANDLE_VALUE;
DWORD saved_mode = 0;
volatile LONG mode_saved = 0;

BOOL WINAPI restore_on_control(DWORD) {
    if (mode_saved)
        SetConsoleMode(saved_input, saved_mode);
    return FALSE; // the next handler (the default one) ends the program
}

void write_console(const char *text) {
    HANDLE out =
        CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteConsoleA(out, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(out);
}

} // namespace

bool vl_console_is_terminal() noexcept {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

int vl_console_read_secret(const char *prompt, char *buf, std::size_t size) noexcept {
    if (buf == nullptr || size == 0)
        return -1;
    buf[0] = '\0';
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(in, &mode))
        return -1;
    saved_input = in;
    saved_mode = mode;
    mode_saved = 1;
    SetConsoleCtrlHandler(restore_on_control, TRUE);
    // Line input stays on: the console edits the line (backspace, Esc) and
    // hands over only what the user finally entered.
    const DWORD quiet = (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                        ENABLE_PROCESSED_INPUT;
    int result = -1;
    if (SetConsoleMode(in, quiet)) {
        if (prompt != nullptr)
            write_console(prompt);
        std::size_t kept = 0;
        bool line = false;
        for (;;) {
            char c;
            DWORD got = 0;
            if (!ReadConsoleA(in, &c, 1, &got, nullptr) || got == 0)
                break;
            if (c == '\r')
                continue;
            if (c == '\n') {
                line = true;
                break;
            }
            if (kept + 1 < size)
                buf[kept++] = c;
        }
        buf[kept] = '\0';
        result = line || kept > 0 ? 1 : 0;
        write_console("\r\n");
        SetConsoleMode(in, mode);
    }
    mode_saved = 0;
    SetConsoleCtrlHandler(restore_on_control, FALSE);
    return result;
}
