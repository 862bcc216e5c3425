// Reading a secret line from the user's terminal.
#pragma once

#include <cstddef>

// Whether standard input is a terminal (a console on Windows).
bool vl_console_is_terminal() noexcept;

// Writes prompt to the terminal, reads one line from standard input with
// echo off and the terminal's own line editing in force (erase and kill
// act on the line as typed), keeps at most size - 1 characters of it (the
// line end removed, NUL-terminated), then writes a line end to the
// terminal. The terminal's previous mode is restored before the return,
// and also when an interrupting signal ends the program during the read.
// 1 with a line, 0 at end of input, -1 when the terminal cannot be used.
int vl_console_read_secret(const char *prompt, char *buf, std::size_t size) noexcept;
