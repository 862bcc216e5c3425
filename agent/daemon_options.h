// What the agent daemon and the notification receiver do alike with their
// command lines.
#pragma once

namespace varlune::agent {

// The option letters both daemons read the same way (-A, -c, -C, -d, -D,
// -I, -m, -M and a long option behind "--"), applied with their argument:
// true when letter was one of them. dumps counts the -d seen so far, each
// one raising the packet-dump level.
bool daemon_common_option(int letter, const char *arg, int &dumps) noexcept;

} // namespace varlune::agent
