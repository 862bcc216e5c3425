// The pending error detail, for a caller that retries a failed attempt in
// another way: when the retry succeeds, the first attempt's detail would
// otherwise be tacked onto some later, unrelated error text.
#pragma once

#include <optional>
#include <string>

namespace varlune {

// The pending detail, or nothing when none is pending.
std::optional<std::string> pending_error_detail();
// Makes the detail pending again as it was (nothing: none pending).
void restore_error_detail(const std::optional<std::string> &detail) noexcept;

} // namespace varlune
