#include "daemon_options.h"

#include <cstdlib>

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

} // namespace varlune::agent
