// The packet dump: the element lines of the "dumph_", "dumpx_" and "dumpv_"
// debug tokens that the codecs and the message framers write while they
// work, and the masking of secrets in them. None of it allocates or throws:
// the dump is written from inside every parser and builder.
#pragma once

#include <cstddef>

#include <varlune/types.h>

#include "foundation/debug_switch.h"

namespace varlune::ber {

// Every writer below is an inline test of the debug switch in front of the
// out-of-line writer (the _lines forms): the codecs call them for every
// element, and with debugging off that must cost no call.
inline bool dump_enabled() noexcept {
    return varlune::debug::on();
}

// dir is "recv" or "send" throughout.
void dump_element_lines(const char *dir, const u_char *bytes, size_t len) noexcept;
void dump_value_lines(const char *dir, const char *format, ...) noexcept VARLUNE_PRINTF(2, 3);
void dump_string_lines(const char *dir, const u_char *bytes, size_t len) noexcept;
void dump_oid_value_lines(const char *dir, const oid *objid, size_t len) noexcept;
template <typename Real> void dump_real_lines(const char *dir, Real value) noexcept;
void dump_header_lines(const char *dir, const char *label) noexcept;

// The element's octets under dumpx_, then the start of its value line.
inline void dump_element(const char *dir, const u_char *bytes, size_t len) noexcept {
    if (dump_enabled())
        dump_element_lines(dir, bytes, len);
}
inline void dump_string(const char *dir, const u_char *bytes, size_t len) noexcept {
    if (dump_enabled())
        dump_string_lines(dir, bytes, len);
}
inline void dump_oid_value(const char *dir, const oid *objid, size_t len) noexcept {
    if (dump_enabled())
        dump_oid_value_lines(dir, objid, len);
}
template <typename Real> inline void dump_real(const char *dir, Real value) noexcept {
    if (dump_enabled())
        dump_real_lines(dir, value);
}
// The label of an element under dumph_.
inline void dump_header(const char *dir, const char *label) noexcept {
    if (dump_enabled())
        dump_header_lines(dir, label);
}

// While one of these exists, string and hex dump lines show a mask instead
// of the octets: the message layers wrap community and key fields in it.
class secret_scope {
  public:
    secret_scope() noexcept;
    ~secret_scope();
    secret_scope(const secret_scope &) = delete;
    secret_scope &operator=(const secret_scope &) = delete;
};
bool secrets_masked() noexcept;

} // namespace varlune::ber

// The rest of a value line, printf style: a macro, so that the test comes
// first and the format is still checked against its arguments.
#define VARLUNE_DUMP_VALUE(dir, ...)                                                               \
    do {                                                                                           \
        if (::varlune::ber::dump_enabled())                                                        \
            ::varlune::ber::dump_value_lines(dir, __VA_ARGS__);                                    \
    } while (0)

namespace varlune::msg {

// Announces one element under "dumph_send" or "dumph_recv" and indents what
// is written inside it. A label that ends in a newline opens a section: it
// is written as it is.
class dump_section {
  public:
    dump_section(const char *dir, const char *label) noexcept
        : active_(varlune::ber::dump_enabled()) {
        if (active_)
            open(dir, label);
    }
    ~dump_section() {
        if (active_)
            close();
    }
    dump_section(const dump_section &) = delete;
    dump_section &operator=(const dump_section &) = delete;

  private:
    static void open(const char *dir, const char *label) noexcept;
    static void close() noexcept;
    bool active_;
};

} // namespace varlune::msg
