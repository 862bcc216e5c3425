// What the agent's host checks read of the host: how many copies of a named
// process run, the load averages and the size of a file.
#pragma once

#include <cstdint>

// The longest process name the kernel keeps for a process (its "comm"):
// longer names are matched by the program's own name in its argument list.
constexpr unsigned vl_host_short_name_max = 15;

// Counts the processes of the process table whose name is `name`: their
// short name equals it, or, for a name longer than vl_host_short_name_max,
// the last path element of their first argument does. The table is the
// host's (/proc) when root is null, else the directory given, laid out the
// same way. -1 when the table cannot be read or lists no process at all.
int vl_host_count_processes(const char *name, const char *root) noexcept;

// The 1, 5 and 15 minute load averages into loads[0..2]: 0, or -1 when the
// host gives none.
int vl_host_load_averages(double loads[3]) noexcept;

// The size in bytes of the file at path (links followed), 64 bits wide on
// every target: 0, or -1 when it cannot be examined.
int vl_host_file_size(const char *path, uint64_t *bytes) noexcept;
