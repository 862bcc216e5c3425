#include "daemon_options.h"

#include <cstdlib>
#include <cstring>

#include <varlune/agent/mib_modules.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/parse_args.h>

namespace varlune::agent {

bool daemon_common_option(int letter, const char *arg, int &dumps) noexcept {
    switch (letter) {
    case 'A':
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES, 1);
        return true;
    case 'c':
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OPTIONALCONFIG, arg);
        return true;
    case 'C':
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_READ_CONFIGS, 1);
        return true;
    case 'd':
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET, ++dumps);
        return true;
    case 'D':
        debug_register_tokens(arg != nullptr ? arg : "");
        snmp_set_do_debugging(1);
        return true;
    case 'I':
        mib_init_list_add(arg);
        return true;
    case 'm':
        setenv("MIBS", arg, 1);
        return true;
    case 'M':
        setenv("MIBDIRS", arg, 1);
        return true;
    case '-':
        handle_long_opt(arg);
        return true;
    default:
        return false;
    }
}

std::vector<char *> take_long_options(int argc, char **argv, const char *prog,
                                      const daemon_long_options &how) {
    std::vector<char *> kept{argv[0]};
    int i = 1;
    for (; i < argc; ++i) {
        char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0' || std::strcmp(arg, "--") == 0)
            break;
        if (how.lone_debug && std::strcmp(arg, "-D") == 0) {
            snmp_set_do_debugging(1);
            continue;
        }
        if (arg[1] == '-') {
            if (std::strcmp(arg, "--help") == 0)
                how.help(prog);
            if (std::strcmp(arg, "--version") == 0)
                how.version();
            handle_long_opt(arg + 2);
            continue;
        }
        kept.push_back(arg);
        // A cluster that ends in a letter taking an argument eats the next word.
        const size_t len = std::strlen(arg);
        for (size_t k = 1; k < len; ++k) {
            if (arg[k] == 'D')
                break;
            if (std::strchr(how.argument_letters, arg[k]) != nullptr) {
                if (k == len - 1 && i + 1 < argc)
                    kept.push_back(argv[++i]);
                break;
            }
        }
    }
    for (; i < argc; ++i)
        kept.push_back(argv[i]);
    return kept;
}

} // namespace varlune::agent
