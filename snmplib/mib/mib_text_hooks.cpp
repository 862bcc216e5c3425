// The MIB layer's readers and printers behind the foundation layer's OID
// text hooks: configuration lines and traces then take and show names.
#include <varlune/mib.h>
#include <varlune/pdu.h>

#include "foundation/oid_text.h"
#include "mib/mib_parse_internal.h"

namespace {

int print_variable(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                   const varlune_varbind *var) {
    return sprint_realloc_variable(buf, buf_len, out_len, allow_realloc, var->name,
                                   var->name_length, var);
}

} // namespace

namespace varlune::mib {

void install_text_hooks() noexcept {
    static constexpr vl_oid_text_hooks hooks = {read_objid, sprint_realloc_objid,
                                                varlune_sprint_realloc_objid, print_variable,
                                                sprint_realloc_hexstring};
    vl_set_oid_text_hooks(&hooks);
}

} // namespace varlune::mib

namespace {

// Whatever links the MIB layer has its names in traces from the start, set-up
// or not: the foundation's table starts out constant-initialised, so this
// runs after it. The table set-up installs them again (and keeps this unit
// linked into programs that use the static library).
const bool installed_at_load = (varlune::mib::install_text_hooks(), true);

} // namespace
