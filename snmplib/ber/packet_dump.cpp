// The packet dump: the element lines under the dump debug tokens, and the
// hexadecimal dump of a whole packet that the message layer writes when
// packet dumping is on.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "ber/packet_dump.h"

namespace varlune::ber {

namespace {

// Traces packets in two forms: lines per element while it is coded, and rows of sixteen octets for
// a whole buffer. With all dump tokens on, an element's line is built up in call order:
// dump_header_lines writes the label, dump_element_lines adds the octets and starts the value
// part, and a value writer ends the line. Indentation comes from the debug library's counter,
// which dump_section raises and lowers around nested elements. While mask_depth is above zero,
// octets and strings show as asterisks. xdump uses neither counter and writes its rows to the log
// through a bounded buffer.
int mask_depth = 0;

// "dumpx_recv" and its kin, formed without allocating.
class token_name {
  public:
    token_name(const char *kind, const char *dir) noexcept {
        std::snprintf(text_, sizeof text_, "%s_%s", kind, dir);
    }
    const char *c_str() const noexcept { return text_; }

  private:
    char text_[16];
};

bool token_on(const token_name &name) noexcept {
    return debug_is_token_registered(name.c_str()) == 0;
}

} // namespace

secret_scope::secret_scope() noexcept {
    // A depth rather than a flag lets scopes nest: two scopes raise it to 2, and when the inner
    // one ends it is 1, so the outer field stays masked.
    ++mask_depth;
}
secret_scope::~secret_scope() {
    --mask_depth;
}
bool secrets_masked() noexcept {
    return mask_depth > 0;
}

void dump_element_lines(const char *dir, const u_char *bytes, size_t len) noexcept {
    const token_name x("dumpx", dir);
    const token_name v("dumpv", dir);
    if (token_on(x)) {
        debugmsg(x.c_str(), "dumpx_%s:%*s", dir, debug_indent_get(), "");
        if (secrets_masked())
            debugmsg(x.c_str(), "%s", "********");
        else
            debugmsg_hex(x.c_str(), bytes, len);
        // The value line continues the hex line when both are shown.
        debugmsg(x.c_str(), "%s", token_on(v) ? "  " : "\n");
    }
    // No newline here: the value writer called next completes this line. The empty string padded
    // to the indent width prints the leading blanks.
    debugmsg(v.c_str(), "dumpv_%s:%*s", dir, debug_indent_get(), "");
}

void dump_value_lines(const char *dir, const char *format, ...) noexcept {
    const token_name v("dumpv", dir);
    if (!token_on(v))
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in a value is not read as a
    // format again.
    debugmsg(v.c_str(), "%s", text);
}

void dump_string_lines(const char *dir, const u_char *bytes, size_t len) noexcept {
    if (secrets_masked()) {
        // The mask has a fixed width, so the length of the string stays hidden as well.
        dump_value_lines(dir, "  String:\t%s\n", "********");
        return;
    }
    // The value line stays one line: unprintable octets show as '.'. It is
    // written in chunks, however long the string.
    const token_name v("dumpv", dir);
    debugmsg(v.c_str(), "  String:\t");
    char chunk[65];
    for (size_t done = 0; done < len;) {
        size_t n = 0;
        // Each pass takes at most 64 octets, which leaves one byte for the terminator: 150 octets
        // go out as 64, 64 and 22.
        for (; n < sizeof chunk - 1 && done < len; ++n, ++done) {
            const u_char c = bytes[done];
            chunk[n] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        chunk[n] = 0;
        debugmsg(v.c_str(), "%s", chunk);
    }
    debugmsg(v.c_str(), "\n");
}

void dump_oid_value_lines(const char *dir, const oid *objid, size_t len) noexcept {
    const token_name v("dumpv", dir);
    debugmsg(v.c_str(), "  ObjID: ");
    debugmsg_oid(v.c_str(), objid, len);
    debugmsg(v.c_str(), "\n");
}

template <typename Real> void dump_real_lines(const char *dir, Real value) noexcept {
    if constexpr (sizeof(Real) == 4)
        dump_value_lines(dir, "Opaque float: %f\n", double(value));
    else
        dump_value_lines(dir, "Opaque double: %f\n", double(value));
}
template void dump_real_lines<float>(const char *, float) noexcept;
template void dump_real_lines<double>(const char *, double) noexcept;

void dump_header_lines(const char *dir, const char *label) noexcept {
    const token_name h("dumph", dir);
    debugmsg(h.c_str(), "dumph_%s:%*s", dir, debug_indent_get(), "");
    debugmsg(h.c_str(), "%s", label);
    // The element's own lines follow on the same line when they are shown.
    const bool details = token_on(token_name("dumpx", dir)) || token_on(token_name("dumpv", dir));
    debugmsg(h.c_str(), "%s", details ? "  " : "\n");
}

} // namespace varlune::ber

namespace varlune::msg {

void dump_section::open(const char *dir, const char *label) noexcept {
    const size_t n = std::strlen(label);
    if (n > 0 && label[n - 1] == '\n') {
        char token[16];
        std::snprintf(token, sizeof token, "dumph_%s", dir);
        debugmsg(token, "dumph_%s:%*s", dir, debug_indent_get(), "");
        debugmsg(token, "%s", label);
    } else {
        varlune::ber::dump_header_lines(dir, label);
    }
    // The indent grows after the label is written, so the label stands at the outer level and its
    // contents two columns further in.
    debug_indent_add(2);
}

void dump_section::close() noexcept {
    debug_indent_add(-2);
}

} // namespace varlune::msg

namespace {

// Room for the widest offset (20 digits) besides the 16 octets, their
// characters and the spacing, so that no line is ever cut.
constexpr size_t kLineRoom = 96;

// Appends to a line of fixed size, never past its end.
class line_writer {
  public:
    line_writer(char *buffer, size_t size) noexcept : buffer_(buffer), size_(size) {
        buffer_[0] = 0;
    }
    void text(const char *s) noexcept {
        // used_ never exceeds size_ - 1, so the subtraction cannot wrap and a byte remains for the
        // terminator; text that does not fit is cut.
        const size_t n = std::min(std::strlen(s), size_ - 1 - used_);
        std::memcpy(buffer_ + used_, s, n);
        used_ += n;
        buffer_[used_] = 0;
    }
    void character(char c) noexcept {
        const char s[2] = {c, 0};
        text(s);
    }
    const char *c_str() const noexcept { return buffer_; }

  private:
    char *buffer_;
    size_t size_;
    size_t used_ = 0;
};

} // namespace

extern "C" {

void xdump(const void *data, size_t length, const char *prefix) noexcept {
    const auto *bytes = static_cast<const u_char *>(data);
    if (prefix == nullptr)
        prefix = "";
    // The widest row needs 20 digits, 2 for the colon and blank, 48 for the octets, 4 group
    // blanks, 2 more blanks, 16 characters, the newline and the terminator: 94 bytes besides the
    // prefix.
    const size_t size = std::strlen(prefix) + kLineRoom;
    auto *buffer = static_cast<char *>(varlune_malloc(size));
    if (buffer == nullptr) {
        snmp_log(LOG_NOTICE, "xdump: malloc failed. packet-dump skipped\n");
        return;
    }
    // Null data or zero length gives no rows, only the closing newline. 20 octets give rows
    // labelled 0000 and 0016, since offsets are decimal.
    for (size_t count = 0; bytes != nullptr && count < length; count += 16) {
        line_writer line(buffer, size);
        char chunk[32];
        line.text(prefix);
        std::snprintf(chunk, sizeof chunk, "%.4zu: ", count);
        line.text(chunk);
        size_t col = 0;
        for (; col < 16 && count + col < length; ++col) {
            std::snprintf(chunk, sizeof chunk, "%02X ", unsigned(bytes[count + col]));
            line.text(chunk);
            if (col % 4 == 3)
                line.character(' ');
        }
        // Blanks stand in for absent octets so that the character column lines up on a short last
        // row.
        for (; col < 16; ++col) {
            line.text("   ");
            if (col % 4 == 3)
                line.character(' ');
        }
        line.text("  ");
        for (col = 0; col < 16 && count + col < length; ++col) {
            const u_char c = bytes[count + col];
            line.character((c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.');
        }
        line.character('\n');
        snmp_log(LOG_DEBUG, "%s", line.c_str());
    }
    varlune_free(buffer);
    snmp_log(LOG_DEBUG, "\n");
}

} // extern "C"
