// The spin lock of a row table as the old API reads it: a writable integer
// scalar whose write method is the table's own.
#pragma once
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>

namespace varlune::agent {

// The value is copied into `out`, from which the agent reads the answer
// after the call returns.
inline u_char *read_spin_lock(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                              size_t *var_len, WriteMethod **write_method, WriteMethod *writer,
                              int32_t lock, int32_t *out) {
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    *write_method = writer;
    *out = lock;
    *var_len = sizeof *out;
    return reinterpret_cast<u_char *>(out);
}

} // namespace varlune::agent
