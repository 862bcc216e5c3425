// The printers' stream forms, which write one line, and fixed-buffer forms,
// which never grow the caller's buffer.
#include <cstdio>
#include <cstdlib>

#include <varlune/mib.h>
#include <varlune/pdu.h>

#include "mib/mib_internal.h"

namespace {

// The stream forms start from a buffer of this size and let it grow.
constexpr size_t kStreamBufferSize = 256;

// Runs one growable-buffer printer and writes its text as a line, marked
// when the text could not be completed.
template <typename Print> void print_line(FILE *stream, Print &&print) {
    // A null stream is accepted and ignored before anything is allocated, so the stream forms that
    // forward here need no check of their own.
    if (!stream)
        return;
    // The printers take the buffer, its size and the text length by address, because a printer
    // that may grow the buffer has to hand back a new pointer and a new size. These three locals
    // must therefore stay in step.
    size_t buf_len = kStreamBufferSize;
    size_t out_len = 0;
    // Zero-filled memory makes the buffer an empty string from the start, so the "%s" below has a
    // terminator to stop at even when the printer fails before writing a character.
    auto *buf = static_cast<u_char *>(std::calloc(buf_len, 1));
    if (!buf) {
        // Without a buffer there is no text at all, yet the reader still gets a line: the marker
        // alone, without the leading space that follows partial text.
        fprintf(stream, "[TRUNCATED]\n");
        return;
    }
    // After this call buf may point to a different block than the one allocated above. Use only
    // buf from here on, and keep no copy of the old pointer across the call.
    const bool complete = print(&buf, &buf_len, &out_len);
    // Text that was cut short is still written, followed by the marker. If "sysDescr" was all that
    // fitted, the line reads "sysDescr [TRUNCATED]".
    fprintf(stream, complete ? "%s\n" : "%s [TRUNCATED]\n", reinterpret_cast<char *>(buf));
    // Frees the block that buf names now, grown or not. Printers used with this template must
    // therefore grow the buffer with the malloc family, as memory from new could not be released
    // here.
    std::free(buf);
}

// Runs one printer into the caller's buffer: the text length, or -1.
template <typename Print> int print_fixed(char *buf, size_t buf_len, Print &&print) {
    // A length of 0 leaves no room even for the terminator, so it is refused together with a null
    // buffer and nothing is written.
    if (!buf || buf_len == 0)
        return -1;
    // Terminating first means the caller finds an empty string, not old contents, if the printer
    // stops before its first character.
    buf[0] = '\0';
    // The printer gets the address of these local copies, not of the caller's variables. The forms
    // below also pass 0 for the reallocation flag, since the caller's memory may be an array on
    // the stack that cannot be reallocated.
    auto *text = reinterpret_cast<u_char *>(buf);
    size_t size = buf_len;
    size_t out_len = 0;
    // On failure the buffer keeps what the printer managed to write, but its length is not
    // reported: the caller sees -1 and cannot tell from the result how much text is there.
    if (!print(&text, &size, &out_len))
        return -1;
    // The length has to fit the int result. A length of 3000000000 exceeds 2147483647 and is
    // reported as -1, where a plain cast would give a misleading number.
    return out_len > size_t(INT32_MAX) ? -1 : int(out_len);
}

// One fixed-buffer form per typed printer.
template <auto Printer>
int typed_fixed(char *buf, size_t buf_len, const varlune_varbind *var,
                const struct mib_enum_list *enums, const char *hint, const char *units) {
    // The printer is a template argument, so each typed function below gets its own instance with
    // a direct call. It must accept exactly this parameter list; the 0 forbids growth, and any
    // result other than 1 counts as failure.
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return Printer(b, l, o, 0, var, enums, hint, units) == 1;
    });
}

} // namespace

extern "C" {

// The 1 in the call is the reallocation flag, so long values enlarge the buffer. The function is
// noexcept, as are all those with C linkage here, so an exception leaving a printer would end the
// program.
void fprint_variable(FILE *stream, const oid *objid, size_t objidlen,
                     const varlune_varbind *variable) noexcept {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_variable(b, l, o, 1, objid, objidlen, variable) == 1;
    });
}

void print_variable(const oid *objid, size_t objidlen, const varlune_varbind *variable) noexcept {
    fprint_variable(stdout, objid, objidlen, variable);
}

// Differs from fprint_variable only in the printer it runs. The OID is still needed, as it is
// passed on together with the value.
void fprint_value(FILE *stream, const oid *objid, size_t objidlen,
                  const varlune_varbind *variable) noexcept {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_value(b, l, o, 1, objid, objidlen, variable) == 1;
    });
}

void print_value(const oid *objid, size_t objidlen, const varlune_varbind *variable) noexcept {
    fprint_value(stdout, objid, objidlen, variable);
}

// Success is judged differently here: the tree printer reports missing room through its overflow
// argument, and its return value is not used. Testing the result against 1, as the neighbours do,
// would be wrong for this call.
void fprint_objid(FILE *stream, const oid *objid, size_t objidlen) noexcept {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        int overflow = 0;
        varlune_sprint_realloc_objid_tree(b, l, o, 1, &overflow, objid, objidlen);
        return overflow == 0;
    });
}

void print_objid(const oid *objid, size_t objidlen) noexcept {
    fprint_objid(stdout, objid, objidlen);
}

// Fixed counterpart of fprint_variable: the same printer, but with the flag at 0 and no newline or
// marker added. A caller learns of cut text only from the -1.
int snprint_variable(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                     const varlune_varbind *variable) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_variable(b, l, o, 0, objid, objidlen, variable) == 1;
    });
}

int snprint_value(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                  const varlune_varbind *variable) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_value(b, l, o, 0, objid, objidlen, variable) == 1;
    });
}

// Goes through sprint_realloc_objid, which signals success with 1, and not through the tree
// printer and overflow flag that fprint_objid uses. A change to OID output may need both routes
// checked.
int snprint_objid(char *buf, size_t buf_len, const oid *objid, size_t objidlen) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_objid(b, l, o, 0, objid, objidlen) == 1;
    });
}

// Like the typed forms after it, this one passes enums, hint and units on untouched and leaves
// their meaning, and the handling of nulls, to the printer named in the template argument.
int snprint_by_type(char *buf, size_t buf_len, const varlune_varbind *var,
                    const struct mib_enum_list *enums, const char *hint,
                    const char *units) noexcept {
    return typed_fixed<&sprint_realloc_by_type>(buf, buf_len, var, enums, hint, units);
}

int snprint_octet_string(char *buf, size_t buf_len, const varlune_varbind *var,
                         const struct mib_enum_list *enums, const char *hint,
                         const char *units) noexcept {
    return typed_fixed<&sprint_realloc_octet_string>(buf, buf_len, var, enums, hint, units);
}

int snprint_opaque(char *buf, size_t buf_len, const varlune_varbind *var,
                   const struct mib_enum_list *enums, const char *hint,
                   const char *units) noexcept {
    return typed_fixed<&sprint_realloc_opaque>(buf, buf_len, var, enums, hint, units);
}

int snprint_object_identifier(char *buf, size_t buf_len, const varlune_varbind *var,
                              const struct mib_enum_list *enums, const char *hint,
                              const char *units) noexcept {
    return typed_fixed<&sprint_realloc_object_identifier>(buf, buf_len, var, enums, hint, units);
}

int snprint_timeticks(char *buf, size_t buf_len, const varlune_varbind *var,
                      const struct mib_enum_list *enums, const char *hint,
                      const char *units) noexcept {
    return typed_fixed<&sprint_realloc_timeticks>(buf, buf_len, var, enums, hint, units);
}

int snprint_integer(char *buf, size_t buf_len, const varlune_varbind *var,
                    const struct mib_enum_list *enums, const char *hint,
                    const char *units) noexcept {
    return typed_fixed<&sprint_realloc_integer>(buf, buf_len, var, enums, hint, units);
}

int snprint_uinteger(char *buf, size_t buf_len, const varlune_varbind *var,
                     const struct mib_enum_list *enums, const char *hint,
                     const char *units) noexcept {
    return typed_fixed<&sprint_realloc_uinteger>(buf, buf_len, var, enums, hint, units);
}

int snprint_gauge(char *buf, size_t buf_len, const varlune_varbind *var,
                  const struct mib_enum_list *enums, const char *hint, const char *units) noexcept {
    return typed_fixed<&sprint_realloc_gauge>(buf, buf_len, var, enums, hint, units);
}

int snprint_counter(char *buf, size_t buf_len, const varlune_varbind *var,
                    const struct mib_enum_list *enums, const char *hint,
                    const char *units) noexcept {
    return typed_fixed<&sprint_realloc_counter>(buf, buf_len, var, enums, hint, units);
}

int snprint_networkaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                           const struct mib_enum_list *enums, const char *hint,
                           const char *units) noexcept {
    return typed_fixed<&sprint_realloc_networkaddress>(buf, buf_len, var, enums, hint, units);
}

int snprint_ipaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                      const struct mib_enum_list *enums, const char *hint,
                      const char *units) noexcept {
    return typed_fixed<&sprint_realloc_ipaddress>(buf, buf_len, var, enums, hint, units);
}

int snprint_null(char *buf, size_t buf_len, const varlune_varbind *var,
                 const struct mib_enum_list *enums, const char *hint, const char *units) noexcept {
    return typed_fixed<&sprint_realloc_null>(buf, buf_len, var, enums, hint, units);
}

int snprint_bitstring(char *buf, size_t buf_len, const varlune_varbind *var,
                      const struct mib_enum_list *enums, const char *hint,
                      const char *units) noexcept {
    return typed_fixed<&sprint_realloc_bitstring>(buf, buf_len, var, enums, hint, units);
}

int snprint_nsapaddress(char *buf, size_t buf_len, const varlune_varbind *var,
                        const struct mib_enum_list *enums, const char *hint,
                        const char *units) noexcept {
    return typed_fixed<&sprint_realloc_nsapaddress>(buf, buf_len, var, enums, hint, units);
}

int snprint_counter64(char *buf, size_t buf_len, const varlune_varbind *var,
                      const struct mib_enum_list *enums, const char *hint,
                      const char *units) noexcept {
    return typed_fixed<&sprint_realloc_counter64>(buf, buf_len, var, enums, hint, units);
}

// The fallback type keeps the same signature as the others, so all typed forms can be swapped for
// one another through one function pointer type.
int snprint_badtype(char *buf, size_t buf_len, const varlune_varbind *var,
                    const struct mib_enum_list *enums, const char *hint,
                    const char *units) noexcept {
    return typed_fixed<&sprint_realloc_badtype>(buf, buf_len, var, enums, hint, units);
}

int snprint_float(char *buf, size_t buf_len, const varlune_varbind *var,
                  const struct mib_enum_list *enums, const char *hint, const char *units) noexcept {
    return typed_fixed<&sprint_realloc_float>(buf, buf_len, var, enums, hint, units);
}

int snprint_double(char *buf, size_t buf_len, const varlune_varbind *var,
                   const struct mib_enum_list *enums, const char *hint,
                   const char *units) noexcept {
    return typed_fixed<&sprint_realloc_double>(buf, buf_len, var, enums, hint, units);
}

// Works on a plain byte range instead of a varbind, so it cannot use typed_fixed and wraps its
// printer by hand. len counts the bytes at cp, while buf_len limits the text; the two are
// unrelated.
int snprint_hexstring(char *buf, size_t buf_len, const u_char *cp, size_t len) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_hexstring(b, l, o, 0, cp, len) == 1;
    });
}

int snprint_asciistring(char *buf, size_t buf_len, const u_char *cp, size_t len) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_asciistring(b, l, o, 0, cp, len) == 1;
    });
}

// The value arrives as a plain number, so there is no varbind or enum list. decimaltype is handed
// on to the printer next to the hint and is not checked here.
int snprint_hinted_integer(char *buf, size_t buf_len, int32_t val, char decimaltype,
                           const char *hint, const char *units) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_hinted_integer(b, l, o, 0, val, decimaltype, hint, units) == 1;
    });
}

// The printer called here lives in varlune::mib and not among the C functions, but it follows the
// same rule of 1 for complete text. width is passed through unchecked.
int snprint_description(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                        int width) noexcept {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return varlune::mib::sprint_realloc_description(b, l, o, 0, objid, objidlen, width) == 1;
    });
}

// Shares its printer with snprint_description and differs in the reallocation flag, so a long
// description grows the buffer instead of failing at the first 256 bytes.
void fprint_description(FILE *stream, const oid *objid, size_t objidlen, int width) noexcept {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        return varlune::mib::sprint_realloc_description(b, l, o, 1, objid, objidlen, width) == 1;
    });
}

void print_description(const oid *objid, size_t objidlen, int width) noexcept {
    fprint_description(stdout, objid, objidlen, width);
}

} // extern "C"
