// How the foundation layer reads and prints object identifiers and values
// in configuration lines and traces without depending on the MIB layer:
// through hooks that the MIB layer installs when it sets up its tables.
// Until then (a program that never sets up the MIB layer, or the first
// steps of the library's set-up), OIDs are read and printed as dotted
// numbers, octets as hexadecimal, and a varbind not at all.
#pragma once

#include <cstddef>

#include <varlune/types.h>

typedef struct varlune_varbind_s varlune_varbind;

// The signatures are those of read_objid, sprint_realloc_objid,
// varlune_sprint_realloc_objid, sprint_realloc_variable and
// sprint_realloc_hexstring in the public mib.h.
struct vl_oid_text_hooks {
    int (*read_objid)(const char *text, oid *out, size_t *out_len);
    int (*print_objid)(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                       const oid *name, size_t name_len);
    void (*print_numeric)(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                          int *overflow, const oid *name, size_t name_len);
    // sprint_realloc_variable of the varbind's own name.
    int (*print_variable)(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                          const varlune_varbind *var);
    int (*print_hex)(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                     const u_char *bytes, size_t len);
};

// Installs the hooks (a copy is kept); null puts the numeric forms back.
void vl_set_oid_text_hooks(const vl_oid_text_hooks *hooks) noexcept;
// The hooks in force: every member is set.
const vl_oid_text_hooks &vl_oid_text() noexcept;
