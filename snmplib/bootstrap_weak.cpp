// Temporary weak fallbacks so that the library links while its foundation
// units are written side by side; every definition here is overridden by the
// real one and this file goes away once they all exist.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <varlune/varlune.h>

// Gives logging, allocation and buffer growth small working bodies on top of the C library, while
// debug output, the default store, callbacks and config registration become stubs that keep
// nothing and return fixed values. Log text from the assertion and config reporters goes through
// snmp_log to snmp_vlog, so a strong snmp_vlog alone redirects it all.
#define VL_WEAK __attribute__((weak))

extern "C" {
// The priority is ignored: every message goes to stderr, and only a failed write gives -1.
VL_WEAK int snmp_vlog(int, const char *format, va_list ap) { return vfprintf(stderr, format, ap) < 0 ? -1 : 0; }
VL_WEAK int snmp_log(int priority, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = snmp_vlog(priority, format, ap);
    va_end(ap);
    return r;
}
// Returns after logging, so execution carries on past the failed assertion.
VL_WEAK void varlune_assert_failed(const char *c, const char *f, int l) { snmp_log(LOG_ERR, "varlune_assert %s failed %s:%d%c", c, f, l, '\n'); }
VL_WEAK int snmp_get_do_debugging(void) { return 0; }
VL_WEAK int debug_is_token_registered(const char *) { return -1; }
VL_WEAK int debugmsg(const char *, const char *, ...) { return 0; }
VL_WEAK int debugmsgtoken(const char *, const char *, ...) { return 0; }
VL_WEAK int debugmsg_unchecked(const char *, const char *, ...) { return 0; }
VL_WEAK void debugmsg_oid(const char *, const oid *, size_t) {}
VL_WEAK void debugmsg_hex(const char *, const u_char *, size_t) {}
VL_WEAK void *varlune_malloc(size_t n) { return malloc(n); }
VL_WEAK void *varlune_calloc(size_t c, size_t n) { return calloc(c, n); }
VL_WEAK void *varlune_realloc(void *p, size_t n) { return realloc(p, n); }
// Takes blocks from the four allocators around it, strdup's included, since all of them draw on
// the C heap.
VL_WEAK void varlune_free(void *p) { free(p); }
VL_WEAK char *varlune_strdup(const char *s) { return s ? strdup(s) : nullptr; }
VL_WEAK int varlune_ds_get_boolean(int, int) { return 0; }
VL_WEAK int varlune_ds_set_boolean(int, int, int) { return 0; }
VL_WEAK int varlune_ds_get_int(int, int) { return 0; }
// The value is dropped although 0 comes back; a later get still yields 0.
VL_WEAK int varlune_ds_set_int(int, int, int) { return 0; }
VL_WEAK char *varlune_ds_get_string(int, int) { return nullptr; }
VL_WEAK int varlune_ds_set_string(int, int, const char *) { return 0; }
VL_WEAK int varlune_ds_register_config(u_char, const char *, const char *, int, int) { return 0; }
VL_WEAK int varlune_ds_register_premib(u_char, const char *, const char *, int, int) { return 0; }
// Runs no callback, matching the registrations below, which discard theirs.
VL_WEAK int snmp_call_callbacks(int, int, void *) { return 0; }
VL_WEAK int snmp_register_callback(int, int, SNMPCallback *, void *) { return 0; }
VL_WEAK int varlune_register_callback(int, int, SNMPCallback *, void *, int) { return 0; }
VL_WEAK struct config_token_handler *register_config_handler(const char *, const char *, config_parse_fn *, config_release_fn *, const char *) { return nullptr; }
VL_WEAK struct config_token_handler *register_prevarlune_mib_handler(const char *, const char *, config_parse_fn *, config_release_fn *, const char *) { return nullptr; }
VL_WEAK void unregister_config_handler(const char *, const char *) {}
VL_WEAK void config_perror(const char *m) { snmp_log(LOG_ERR, "%s\n", m); }
VL_WEAK void config_pwarn(const char *m) { snmp_log(LOG_WARNING, "%s\n", m); }
// Grows a heap buffer by one step, with *len as its capacity; 1 on success, 0 on failure.
VL_WEAK int snmp_realloc(u_char **buf, size_t *len) {
    if (!buf || !len) return 0;
    // Adds 256 up to 255, doubles below 8192, then adds 8192: 0 gives 256, 256 gives 512, 8192
    // gives 16384.
    size_t n = *len <= 255 ? *len + 256 : *len < 8192 ? *len * 2 : *len + 8192;
    u_char *p = static_cast<u_char *>(realloc(*buf, n));
    // The old block and its length stay valid here, still owned by the caller.
    if (!p) return 0;
    *buf = p;
    *len = n;
    return 1;
}
}
