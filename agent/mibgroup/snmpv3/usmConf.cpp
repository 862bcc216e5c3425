// The SNMPv3 user directives of the agent: createUser, and the usmUser
// lines of the persistent file with the store that writes them, all in the
// agent's own file type.
#include <varlune/usm.h>

#include "mibgroup/mib_module_inits.h"

extern "C" {

void init_usmConf(void) noexcept {
    init_usm_conf(nullptr);
}

} // extern "C"
