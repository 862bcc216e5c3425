// The printers' stream forms, which write one line, and fixed-buffer forms,
// which never grow the caller's buffer.
#include <cstdio>
#include <cstdlib>

#include <varlune/mib.h>
#include <varlune/pdu.h>

namespace {

// The stream forms start from a buffer of this size and let it grow.
constexpr size_t kStreamBufferSize = 256;

// Runs one growable-buffer printer and writes its text as a line, marked
// when the text could not be completed.
template <typename Print> void print_line(FILE *stream, Print &&print) {
    if (!stream)
        return;
    size_t buf_len = kStreamBufferSize;
    size_t out_len = 0;
    auto *buf = static_cast<u_char *>(std::calloc(buf_len, 1));
    if (!buf) {
        fprintf(stream, "[TRUNCATED]\n");
        return;
    }
    const bool complete = print(&buf, &buf_len, &out_len);
    fprintf(stream, complete ? "%s\n" : "%s [TRUNCATED]\n", reinterpret_cast<char *>(buf));
    std::free(buf);
}

// Runs one printer into the caller's buffer: the text length, or -1.
template <typename Print> int print_fixed(char *buf, size_t buf_len, Print &&print) {
    if (!buf || buf_len == 0)
        return -1;
    buf[0] = '\0';
    auto *text = reinterpret_cast<u_char *>(buf);
    size_t size = buf_len;
    size_t out_len = 0;
    if (!print(&text, &size, &out_len))
        return -1;
    return out_len > size_t(INT32_MAX) ? -1 : int(out_len);
}

} // namespace

extern "C" {

void fprint_variable(FILE *stream, const oid *objid, size_t objidlen,
                     const varlune_varbind *variable) {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_variable(b, l, o, 1, objid, objidlen, variable) == 1;
    });
}

void print_variable(const oid *objid, size_t objidlen, const varlune_varbind *variable) {
    fprint_variable(stdout, objid, objidlen, variable);
}

void fprint_value(FILE *stream, const oid *objid, size_t objidlen,
                  const varlune_varbind *variable) {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_value(b, l, o, 1, objid, objidlen, variable) == 1;
    });
}

void print_value(const oid *objid, size_t objidlen, const varlune_varbind *variable) {
    fprint_value(stdout, objid, objidlen, variable);
}

void fprint_objid(FILE *stream, const oid *objid, size_t objidlen) {
    print_line(stream, [&](u_char **b, size_t *l, size_t *o) {
        int overflow = 0;
        varlune_sprint_realloc_objid_tree(b, l, o, 1, &overflow, objid, objidlen);
        return overflow == 0;
    });
}

void print_objid(const oid *objid, size_t objidlen) {
    fprint_objid(stdout, objid, objidlen);
}

int snprint_variable(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                     const varlune_varbind *variable) {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_variable(b, l, o, 0, objid, objidlen, variable) == 1;
    });
}

int snprint_value(char *buf, size_t buf_len, const oid *objid, size_t objidlen,
                  const varlune_varbind *variable) {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_value(b, l, o, 0, objid, objidlen, variable) == 1;
    });
}

int snprint_objid(char *buf, size_t buf_len, const oid *objid, size_t objidlen) {
    return print_fixed(buf, buf_len, [&](u_char **b, size_t *l, size_t *o) {
        return sprint_realloc_objid(b, l, o, 0, objid, objidlen) == 1;
    });
}

} // extern "C"
