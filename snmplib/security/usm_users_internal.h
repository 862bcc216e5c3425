// What the rest of USM needs of the user list beyond the public interface.
#ifndef VARLUNE_USM_USERS_INTERNAL_H
#define VARLUNE_USM_USERS_INTERNAL_H

#include <cstdint>

#include <varlune/usm.h>

// The DES salt counter, defined with the outgoing-message code that
// advances it after every salt; seeded here after the pre-MIB configuration.
extern "C" uint32_t salt_counter;

// The exact search of usm_get_user, without the nameless-user fallback.
usm_user *usm_find_user(const u_char *engineID, size_t engineIDLen, const char *name);

// Steps of init_usm that belong to the user side, in their order: the
// start-up and shut-down callbacks, the default-protocol directives, the
// local engine's engine-time release and the userSet directives under the
// application's file type.
void usm_register_user_setup();

#endif
