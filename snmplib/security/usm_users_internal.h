// What the rest of USM needs of the user list beyond the public interface,
// and the field helpers that the list and the configuration share.
#ifndef VARLUNE_USM_USERS_INTERNAL_H
#define VARLUNE_USM_USERS_INTERNAL_H

#include <cstdint>
#include <memory>

#include <varlune/usm.h>

#include "security/crypto_internal.h"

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

namespace varlune::usm {

struct user_deleter {
    void operator()(usm_user *user) const { usm_free_user(user); }
};
using user_ptr = std::unique_ptr<usm_user, user_deleter>;

// Replaces an owned OID by a copy; false when the copy failed.
bool set_oid(oid *&target, size_t &target_len, const oid *source, size_t len);

// Zero-fills and frees an owned key.
void free_key(u_char *&key, size_t &len);

// Replaces an owned key by a copy of len octets (absent for 0); false when
// the copy failed.
bool set_key(u_char *&key, size_t &key_len, const u_char *source, size_t len);

bool is_protocol(const oid *proto, size_t len, const oid *known);

// An snmpEngineID of RFC 3411's 5 to 32 octets: what keys can be
// localised to.
bool engine_id_in_bounds(size_t len);

// Decodes a hex key of at most the buffer's size; false when it is not hex
// or does not fit.
bool read_hex_key(const char *hex, varlune_secret_buffer &key, size_t &len);

} // namespace varlune::usm

#endif
