// Older single-switch entry points. They hold no state of their own: each
// reads or writes the library store, so a program may mix them with the
// directives and the tools' options freely.
#include <varlune/compat_setters.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>

namespace {

// All the entry points below go through these four helpers, which fix the store to
// VARLUNE_DS_LIBRARY_ID. A new switch therefore needs only its key and the helper of the right
// type. The int returned is the store's own result, passed on unchanged.
int set_bool(int which, int value) {
    return varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, which, value);
}
int get_bool(int which) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, which);
}
int set_int(int which, int value) {
    return varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, which, value);
}
int get_int(int which) {
    return varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, which);
}

} // namespace

extern "C" {

int snmp_set_dump_packet(int flag) noexcept {
    return set_bool(VARLUNE_DS_LIB_DUMP_PACKET, flag);
}
int snmp_get_dump_packet(void) noexcept {
    return get_bool(VARLUNE_DS_LIB_DUMP_PACKET);
}

int snmp_set_quick_print(int flag) noexcept {
    return set_bool(VARLUNE_DS_LIB_QUICK_PRINT, flag);
}
int snmp_get_quick_print(void) noexcept {
    return get_bool(VARLUNE_DS_LIB_QUICK_PRINT);
}

// Despite the flag-like name, the value goes into the integer OID output format, the same slot
// that snmp_set_full_objid writes. The later of the two calls wins, and snmp_get_suffix_only
// returns whatever format was stored last.
int snmp_set_suffix_only(int value) noexcept {
    return set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, value);
}
int snmp_get_suffix_only(void) noexcept {
    return get_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT);
}

// The argument is unnamed and has no effect: 0 and 1 both store VARLUNE_OID_OUTPUT_FULL.
int snmp_set_full_objid(int) noexcept {
    return set_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, VARLUNE_OID_OUTPUT_FULL);
}

int snmp_set_random_access(int flag) noexcept {
    return set_bool(VARLUNE_DS_LIB_RANDOM_ACCESS, flag);
}
int snmp_get_random_access(void) noexcept {
    return get_bool(VARLUNE_DS_LIB_RANDOM_ACCESS);
}

int snmp_set_mib_warnings(int level) noexcept {
    return set_int(VARLUNE_DS_LIB_MIB_WARNINGS, level);
}
int snmp_set_mib_errors(int flag) noexcept {
    return set_bool(VARLUNE_DS_LIB_MIB_ERRORS, flag);
}
int snmp_set_save_descriptions(int flag) noexcept {
    return set_bool(VARLUNE_DS_LIB_SAVE_MIB_DESCRS, flag);
}

// Both calls do nothing and ignore the session, so null is accepted here.
void snmp_synch_reset(varlune_session *) noexcept {}
void snmp_synch_setup(varlune_session *) noexcept {}

} // extern "C"
