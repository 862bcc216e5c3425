// What the host-check modules share: the error group's recorder, and the
// sources each module reads the host through, which tests replace with
// fixtures where the live host would give a different answer at each look.
#pragma once

#include <cstdint>
#include <ctime>

extern "C" {
// Records an error for the error group: kept unless a recent one (600
// seconds) has a greater priority.
void errormib_set_error(const char *text, int priority) noexcept;
// Logs the current system error under the prefix and records it with
// priority 5.
void errormib_set_perror(const char *prefix) noexcept;
}

namespace varlune::agent::host_checks {

// Seconds since the epoch: the error group's clock and the version group's
// current time.
extern time_t (*now)();
// The process table the process checks count in: the host's when null.
extern const char *process_table_root;
extern int (*count_processes)(const char *name, const char *root);
// The three load averages: 0, or -1 when none is known.
extern int (*load_average_source)(double loads[3]);
// A file's size in bytes: 0, or -1 when it cannot be examined.
extern int (*file_size)(const char *path, uint64_t *bytes);

// Puts every source back to the host's.
void use_host_sources() noexcept;

// Reads a decimal word as a 32-bit number the way the configuration always
// has: a sign, then digits up to the first other character; signed values
// stop at the ends of the 32-bit range, unsigned ones wrap a negative sign
// and stop at 4294967295. 0 without digits.
int32_t config_int(const char *word) noexcept;
uint32_t config_unsigned(const char *word) noexcept;

} // namespace varlune::agent::host_checks
