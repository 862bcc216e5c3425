// What the agent daemon and the notification receiver do alike with their
// command lines.
#pragma once

#include <vector>

namespace varlune::agent {

// How a daemon's command line reads before its option parser sees it.
struct daemon_long_options {
    // The letters whose argument may stand in the next word.
    const char *argument_letters;
    // --help and --version: neither returns. help gets the program's name.
    void (*help)(const char *prog);
    void (*version)();
    // Whether a lone -D switches every debug token on here, so that the
    // parser does not take the next word for its tokens.
    bool lone_debug;
};

// Takes the long options from the front of the command line (the library's
// option parser ends at "--"): --help, --version, and any other for
// handle_long_opt. The words up to the first one that is no option, and
// the rest, come back for the parser. -D's tokens are only ever attached,
// so its letters never make a cluster take the next word.
std::vector<char *> take_long_options(int argc, char **argv, const char *prog,
                                      const daemon_long_options &how);

// The option letters both daemons read the same way (-A, -c, -C, -d, -D,
// -I, -m, -M and a long option behind "--"), applied with their argument:
// true when letter was one of them. dumps counts the -d seen so far, each
// one raising the packet-dump level.
bool daemon_common_option(int letter, const char *arg, int &dumps) noexcept;

} // namespace varlune::agent
