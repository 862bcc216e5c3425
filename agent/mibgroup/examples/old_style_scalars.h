// Scalar matching for the example modules' old-style variables: the
// instance of each variable is its OID and .0.
#pragma once

#include <cstring>

#include <varlune/agent/old_api.h>
#include <varlune/oid.h>

namespace vl_examples {

// True when the request names the instance (exact) or comes before it
// (next); the name becomes the instance, the length 4 bytes and no write
// method, as a value function expects before it fills in its own.
inline bool scalar_matches(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                           size_t *var_len, WriteMethod **write_method) {
    oid instance[VARLUNE_MAX_OID_LEN];
    if (vp->namelen + 1u > VARLUNE_MAX_OID_LEN)
        return false;
    std::memcpy(instance, vp->name, vp->namelen * sizeof(oid));
    instance[vp->namelen] = 0;
    const size_t ilen = vp->namelen + 1u;
    const int cmp = snmp_oid_compare(name, *length, instance, ilen);
    if ((exact && cmp != 0) || (!exact && cmp >= 0))
        return false;
    std::memcpy(name, instance, ilen * sizeof(oid));
    *length = ilen;
    *write_method = nullptr;
    *var_len = sizeof(int32_t);
    return true;
}

} // namespace vl_examples
