// Internals of the tools' command-line parser that its tests look at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl_parse_args {

// The shared option letters; the caller's own follow them.
inline constexpr std::string_view base_options =
    "Y:VhHm:M:O:I:P:D:dv:r:t:c:Z:e:E:n:u:l:x:X:a:A:p:T:-:3:L:";

// Each argument as the debug trace shows it: values that carry a community,
// a pass phrase or a key are masked, wherever an option might take them from.
std::vector<std::string> traced_arguments(int argc, char *const *argv, std::string_view options);

// How many secret-bearing arguments have been copied (and wiped) so far in
// this process; the copies live as long as the process.
size_t secret_copy_count();

} // namespace vl_parse_args
