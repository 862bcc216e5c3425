// The receiver's output format language.
#include "brisold_format.h"

#include "crt.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#ifndef _WIN32
#include <netdb.h>
#endif

namespace {

// The separator holds 31 characters and its terminator.
constexpr size_t kSeparatorSize = 32;
// Widths and precisions come from the configuration; beyond this a field
// would only be a way to make the receiver allocate without end.
constexpr unsigned kMaxField = 65535;
constexpr size_t kMaxSecurityName = 63;
constexpr const char *kUnknown = "<UNKNOWN>";
// Communities are secrets: the receiver shows that one was there, never what
// it was, nor how long it was.
constexpr const char *kMaskedCommunity = "********";
// The generic trap number that says the real identity lies in the enterprise OID and the specific
// type.
constexpr oid kEnterpriseSpecific = 6;

// The caller's growable buffer.
class output {
  public:
    // Keeps the caller's pointers, not their values, so that a buffer moved or enlarged by put()
    // is seen by the caller at once. With allow at 0 the buffer keeps its size.
    output(u_char **buf, size_t *buf_len, size_t *out_len, int allow)
        : buf_(buf), buf_len_(buf_len), out_len_(out_len), allow_(allow) {}

    // Keeps the text terminated after every append, so a failure leaves
    // what was written before it readable.
    bool put(std::string_view text) {
        // The extra 1 reserves room for the terminator: with 10 bytes written, 5 more need a
        // buffer of 16. One growth may not be enough, hence the loop. A piece that cannot fit is
        // refused whole, before any byte of it is copied.
        while (*out_len_ + text.size() + 1 > *buf_len_) {
            if (!allow_ || snmp_realloc(buf_, buf_len_) == 0)
                return false;
        }
        std::memcpy(*buf_ + *out_len_, text.data(), text.size());
        *out_len_ += text.size();
        (*buf_)[*out_len_] = '\0';
        return true;
    }
    bool put(char c) { return put(std::string_view(&c, 1)); }
    bool pad(size_t count, char c) { return put(std::string(count, c)); }

    // Never grows the buffer: when the write position is already at or past the end, nothing is
    // touched.
    void terminate() {
        if (*out_len_ < *buf_len_)
            (*buf_)[*out_len_] = '\0';
    }

  private:
    u_char **buf_;
    size_t *buf_len_;
    size_t *out_len_;
    int allow_;
};

// What stands between a "%" and its letter. A precision of -1 means none was given, which differs
// from 0: that cuts the text to nothing.
struct format_options {
    char cmd = '*';
    unsigned width = 0;
    long precision = -1;
    bool left = false;
    bool alternate = false;
    bool zeroes = false;
};

// A library printer run into a temporary buffer of its own, which grows as
// the printer needs; false when it fails (memory).
template <typename Printer> bool library_text(std::string &out, Printer print) {
    size_t len = 64;
    size_t used = 0;
    auto *tmp = static_cast<u_char *>(std::malloc(len));
    if (tmp == nullptr)
        return false;
    // The printer may move the block as it grows, so it gets the addresses of pointer and length,
    // and tmp is read again only after it returns. On failure out keeps its former value.
    tmp[0] = '\0';
    const bool ok = print(&tmp, &len, &used) != 0;
    if (ok)
        out.assign(reinterpret_cast<const char *>(tmp), used);
    std::free(tmp);
    return ok;
}

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// compare as less than 0x20.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// A text from a peer kept to one line: a backslash doubled and every control
// byte as \xHH, so that nothing a sender puts in a value can start a line of
// its own in a log or in a program's input, and the text reads back exactly.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (is_control(c)) {
            // Backslash, "x", two digits and the terminator make exactly five bytes; a newline
            // becomes \x0A. Bytes from 0x80 up are no control bytes here and pass unchanged.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// A name from the message (community, user, context): one line, and bytes
// beyond ASCII as ".".
std::string name_text(const void *bytes, size_t length) {
    // A null pointer counts as an empty name, whatever length came with it.
    std::string raw(static_cast<const char *>(bytes), bytes ? length : 0);
    for (char &ch : raw)
        if (static_cast<unsigned char>(ch) >= 0x80)
            ch = '.';
    return one_line(raw);
}

// The longest prefix of at most limit characters that ends between two
// escapes: a cut never leaves half an escape for the reader to misread.
size_t cut_point(std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        size_t step = 1;
        // Relies on the form one_line() produces: "\x" opens a four-character escape and any other
        // backslash a pair. For a\x0Ab and a limit of 4, the "a" fits, the escape would end at 5,
        // and the cut falls at 1.
        if (text[at] == '\\' && at + 1 < text.size())
            step = text[at + 1] == 'x' ? 4 : 2;
        if (at + step > limit)
            break;
        at += step;
    }
    return at;
}

// Letters whose padding on the left is zeroes by default. The terminator would match too, but a
// conversion letter is never '\0', since the format loop stops there.
bool is_time_conversion(char c) {
    return std::strchr("tymlhjkTYMLHJKw", c) != nullptr;
}

// Writes one rendered value: first cut to the precision, then padded to the width. Padding is
// reckoned from the length after the cut, and both limits count bytes of the escaped text, so an
// escape such as \x0A takes four.
bool fit(output &out, std::string_view text, const format_options &o) {
    size_t length = text.size();
    if (o.precision >= 0 && length > size_t(o.precision))
        length = cut_point(text, size_t(o.precision));
    text = text.substr(0, length);
    if (!o.left && length < o.width) {
        const size_t padding = o.width - length;
        // The "0" flag fills the whole gap with zeroes for any conversion, text included. With "-"
        // this branch is not reached, and the padding after the text is always spaces.
        if (o.zeroes) {
            if (!out.pad(padding, '0'))
                return false;
        } else if (is_time_conversion(o.cmd)) {
            size_t zeroes = padding;
            // Without a precision the whole gap becomes zeroes, so "%4h" shows hour 7 as 0007.
            // With one, only the digits it lacks do: "%.2h" has precision 2, the text has one
            // digit, and one zero gives 07.
            if (o.precision >= 0)
                zeroes = size_t(o.precision) > length ? size_t(o.precision) - length : 0;
            if (zeroes > padding)
                zeroes = padding;
            if (!out.pad(zeroes, '0') || !out.pad(padding - zeroes, ' '))
                return false;
        } else if (!out.pad(padding, ' ')) {
            return false;
        }
    }
    if (!out.put(text))
        return false;
    if (o.left && length < o.width)
        return out.pad(o.width - length, ' ');
    return true;
}

bool numeric_addresses() {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, BRISOLD_DS_NUMERIC_ADDRESSES) != 0;
}

std::string dotted(const u_char address[4]) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return text;
}

// The agent address's host name; empty when it has none or names are off.
std::string agent_host_name(const varlune_pdu *pdu) {
    // Checked before the lookup, so that numeric mode costs no name resolution.
    if (numeric_addresses())
        return {};
    const struct hostent *host = varlune_gethostbyaddr(pdu->agent_addr, 4, AF_INET);
    if (host == nullptr || host->h_name == nullptr || host->h_name[0] == '\0')
        return {};
    // A host name comes from a resolver and is escaped like any other outside text.
    return one_line(host->h_name);
}

// The transport's description of the PDU's source. The host-name flag is the
// transport's own; it is set for this one call and put back.
bool transport_text(std::string &out, varlune_transport *transport, const varlune_pdu *pdu,
                    bool host_name) {
    if (transport == nullptr || transport->f_format_address == nullptr)
        return false;
    // The flag is cleared as well as set, so the result depends on host_name and the numeric
    // setting and not on how the transport was configured.
    const uint32_t saved = transport->flags;
    if (host_name && !numeric_addresses())
        transport->flags |= TRANSPORT_FLAG_HOSTNAME;
    else
        transport->flags &= ~TRANSPORT_FLAG_HOSTNAME;
    char *text =
        transport->f_format_address(transport, pdu->transport_data, pdu->transport_data_length);
    transport->flags = saved;
    const bool found = text != nullptr && text[0] != '\0';
    // The text is copied before the transport's string is released; when nothing was found, out
    // stays as it was and the caller supplies a substitute.
    if (found)
        out = one_line(text);
    varlune_free(text);
    return found;
}

std::tm broken_down(std::time_t when, bool utc) {
    // The reentrant forms also spare the C library's look at the zone
    // files that localtime makes at every call.
    std::tm t{};
    // A failed conversion yields an all-zero structure instead of a partly filled one; its year
    // then prints as 1900.
    if (!(utc ? vl_gmtime(&when, &t) : vl_localtime(&when, &t)))
        return std::tm{};
    return t;
}

std::string number(long long value) {
    return std::to_string(value);
}

// Takes lower-case letters only; the caller folds the upper-case ones. Years are stored from 1900
// and months from 0, hence the offsets. The default serves the seconds.
std::string date_part(char which, const std::tm &t) {
    switch (which) {
    case 'y':
        return number(t.tm_year + 1900LL);
    case 'm':
        return number(t.tm_mon + 1LL);
    case 'l':
        return number(t.tm_mday);
    case 'h':
        return number(t.tm_hour);
    case 'j':
        return number(t.tm_min);
    default:
        return number(t.tm_sec);
    }
}

// The short form is the raw count in hundredths of a second. The long form splits it: 9006105
// ticks are 1 day, 1 hour, 1 minute, 1 second and 5 hundredths, printed as "1 day, 1:01:01.05".
std::string uptime_text(uint32_t ticks, bool long_form) {
    if (!long_form)
        return std::to_string(ticks);
    const unsigned days = ticks / 8640000u;
    const unsigned hours = ticks / 360000u % 24u;
    const unsigned minutes = ticks / 6000u % 60u;
    const unsigned seconds = ticks / 100u % 60u;
    const unsigned centi = ticks % 100u;
    char text[64];
    if (days == 0)
        std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", hours, minutes, seconds, centi);
    else if (days == 1)
        std::snprintf(text, sizeof text, "1 day, %u:%02u:%02u.%02u", hours, minutes, seconds,
                      centi);
    else
        std::snprintf(text, sizeof text, "%u days, %u:%02u:%02u.%02u", days, hours, minutes,
                      seconds, centi);
    return text;
}

const char *generic_name(long type) {
    static const char *const names[] = {
        "Cold Start",        "Warm Start",         "Link Down", "Link Up", "Authentication Failure",
        "EGP Neighbor Loss", "Enterprise Specific"};
    // The range test guards the seven-entry table, since the number is taken from the message.
    return type >= 0 && type <= 6 ? names[type] : "Unknown Type";
}

bool print_objid(std::string &out, const oid *name, size_t length) {
    if (!library_text(out, [&](u_char **b, size_t *bl, size_t *ol) {
            return sprint_realloc_objid(b, bl, ol, 1, name, length);
        }))
        return false;
    out = one_line(out);
    return true;
}

// The specific type of a v1 trap. An enterpriseSpecific trap names its OID
// as enterprise.0.specific (the 0 only when the enterprise does not already
// end in it); with_dot keeps the "." before the last part, as %q shows it.
bool specific_text(std::string &out, const varlune_pdu *pdu, bool with_dot) {
    // For the other generic types the specific number stands alone, without an enterprise in
    // front.
    if (pdu->trap_type != int32_t(kEnterpriseSpecific)) {
        out = number(pdu->specific_type);
        return true;
    }
    std::vector<oid> name;
    if (pdu->enterprise != nullptr)
        name.assign(pdu->enterprise, pdu->enterprise + pdu->enterprise_length);
    // Leaves room for the two parts appended below, so that the finished OID stays within the
    // library's maximum.
    if (name.size() > VARLUNE_MAX_OID_LEN - 2)
        name.resize(VARLUNE_MAX_OID_LEN - 2);
    if (name.empty() || name.back() != 0)
        name.push_back(0);
    name.push_back(static_cast<oid>(pdu->specific_type));
    std::string printed;
    if (!print_objid(printed, name.data(), name.size()))
        return false;
    // Only the last part of the printed OID is wanted. For enterprise 1.3.6.1.4.1.5 and specific
    // type 7 the name ends in 5.0.7, which gives ".7" with the dot and "7" without. Text that has
    // no dot is kept whole.
    const size_t dot = printed.rfind('.');
    out = dot == std::string::npos ? printed : printed.substr(with_dot ? dot : dot + 1);
    return true;
}

// Appends to out instead of replacing it, so callers can put a separator or a tab in front. The
// printed value is escaped as a whole, which keeps each varbind on one line.
bool one_varbind(std::string &out, const varlune_varbind *vb) {
    std::string printed;
    if (!library_text(printed, [&](u_char **b, size_t *bl, size_t *ol) {
            return sprint_realloc_variable(b, bl, ol, 1, vb->name, vb->name_length, vb);
        }))
        return false;
    out += one_line(printed);
    return true;
}

std::string security_name(const varlune_pdu *pdu) {
    size_t length = pdu->securityName != nullptr ? pdu->securityNameLen : 0;
    // The limit applies to the raw bytes, before escaping, so the returned text can be longer than
    // 63 characters.
    if (length > kMaxSecurityName)
        length = kMaxSecurityName;
    return name_text(pdu->securityName, length);
}

// These versions authenticate by community, and this test decides where the mask is shown instead
// of a name.
bool is_community_version(const varlune_pdu *pdu) {
    return pdu->version == SNMP_VERSION_1 || pdu->version == SNMP_VERSION_2c;
}

std::string description(const varlune_pdu *pdu) {
    std::string text;
    switch (pdu->command) {
    case SNMP_MSG_TRAP:
        text = "TRAP";
        break;
    case SNMP_MSG_INFORM:
        text = "INFORM";
        break;
    case SNMP_MSG_TRAP2:
        text = "TRAP2";
        break;
    default:
        break;
    }
    if (pdu->version == SNMP_VERSION_1)
        text += ", SNMP v1";
    else if (pdu->version == SNMP_VERSION_2c)
        text += ", SNMP v2c";
    else if (pdu->version == SNMP_VERSION_3)
        text += ", SNMP v3";
    // The community is never read here; a fixed mask takes its place. Version 3 has no community
    // and names its user and context, both escaped by name_text().
    if (is_community_version(pdu)) {
        text += ", community ";
        text += kMaskedCommunity;
    } else if (pdu->version == SNMP_VERSION_3) {
        text += ", user ";
        text += name_text(pdu->securityName, pdu->securityName ? pdu->securityNameLen : 0);
        text += ", context ";
        text += name_text(pdu->contextName, pdu->contextName ? pdu->contextNameLen : 0);
    }
    return text;
}

// Hexadecimal values print on one line however long they are; the library
// setting that wraps them is put back when the rendering ends.
class unwrapped_hex {
  public:
    // The old value is read in the initializer, before the body overwrites it. The setting belongs
    // to the whole library, so an object of this class should live no longer than one rendering.
    unwrapped_hex()
        : saved_(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH)) {
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH, 0);
    }
    ~unwrapped_hex() {
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH, saved_);
    }
    // A copy would restore the setting a second time, possibly over a newer value.
    unwrapped_hex(const unwrapped_hex &) = delete;
    unwrapped_hex &operator=(const unwrapped_hex &) = delete;

  private:
    int saved_;
};

// Interprets one format for one PDU. run() reads the format a character at a time, conversion()
// turns a letter into text, and fit() writes it. The separator set by "%V" lives in the object, so
// it lasts for later "%v" conversions of the same rendering and no longer.
class renderer {
  public:
    renderer(output &out, varlune_pdu *pdu, varlune_transport *transport)
        : out_(out), pdu_(pdu), transport_(transport) {}

    bool run(const char *format);

  private:
    static bool is_conversion(char c) {
        // strchr() also finds the terminator of its string, so '\0' has to be excluded first.
        return c != '\0' && std::strchr("tymlhjkTYMLHJKaAbBNEwWqvsSuP", c) != nullptr;
    }
    static bool escape(char c, std::string &out);
    bool add_to_separator(std::string_view text);
    bool conversion(const format_options &o);
    bool varbinds(std::string &text, const format_options &o);

    output &out_;
    varlune_pdu *pdu_;
    varlune_transport *transport_;
    char separator_[kSeparatorSize] = {};
    size_t separator_length_ = 0;
};

// The text a backslash and c stand for.
bool renderer::escape(char c, std::string &out) {
    switch (c) {
    case '"':
    case '%':
    case '\'':
    case '?':
    case '\\':
        out = std::string(1, c);
        break;
    case 'a':
        out = "\a";
        break;
    case 'b':
        out = "\b";
        break;
    case 'f':
        out = "\f";
        break;
    case 'n':
        out = "\n";
        break;
    case 'r':
        out = "\r";
        break;
    case 't':
        out = "\t";
        break;
    case 'v':
        out = "\v";
        break;
    default:
        // An unknown escape is kept with its backslash, so "\d" prints as it was written.
        out = std::string{'\\', c};
        break;
    }
    return true;
}

// Every character of the separator counts against its room, escapes and
// plain characters alike; one that does not fit fails the rendering.
bool renderer::add_to_separator(std::string_view text) {
    // One byte of the array stays reserved for the terminator, which leaves 31 for text. The test
    // comes before the copy, so a refused piece changes nothing.
    if (separator_length_ + text.size() > kSeparatorSize - 1)
        return false;
    std::memcpy(separator_ + separator_length_, text.data(), text.size());
    separator_length_ += text.size();
    separator_[separator_length_] = '\0';
    return true;
}

bool renderer::varbinds(std::string &text, const format_options &o) {
    // An empty separator, as after "%V%v", falls back to the default: a tab, or ", " with "#".
    const std::string separator = separator_length_ > 0 ? std::string(separator_, separator_length_)
                                                        : std::string(o.alternate ? ", " : "\t");
    bool first = true;
    for (const varlune_varbind *vb = pdu_->variables; vb != nullptr; vb = vb->next) {
        // The "#" flag also puts a separator before the first varbind. With "|" as separator,
        // varbinds a and b give "a|b", or "|a|b" with the flag.
        if (!first || o.alternate)
            text += separator;
        first = false;
        if (!one_varbind(text, vb))
            return false;
    }
    return true;
}

// Renders the letter into text and hands it to fit(). False means that the output or a library
// printer failed, and it ends the whole rendering. Missing data is not a failure: it gives an
// empty text or a substitute.
bool renderer::conversion(const format_options &o) {
    std::string text;
    switch (o.cmd) {
    case 't':
        text = number(static_cast<long long>(std::time(nullptr)));
        break;
    case 'y':
    case 'm':
    case 'l':
    case 'h':
    case 'j':
    case 'k':
        // For the calendar letters "#" selects UTC instead of local time.
        text = date_part(o.cmd, broken_down(std::time(nullptr), o.alternate));
        break;
    case 'T':
        text = uptime_text(pdu_->time, o.alternate);
        break;
    case 'Y':
    case 'M':
    case 'L':
    case 'H':
    case 'J':
    case 'K':
        // The upper-case letter is folded to its lower-case twin, so one date_part() serves both
        // sets.
        text = date_part(static_cast<char>(o.cmd - 'A' + 'a'),
                         broken_down(static_cast<std::time_t>(pdu_->time), o.alternate));
        break;
    case 'a':
        text = dotted(pdu_->agent_addr);
        break;
    case 'A':
        text = agent_host_name(pdu_);
        // The address stands in for a host name that is missing or switched off, so "%A" is never
        // empty.
        if (text.empty())
            text = dotted(pdu_->agent_addr);
        break;
    case 'b':
    case 'B':
        if (!transport_text(text, transport_, pdu_, o.cmd == 'B'))
            text = kUnknown;
        break;
    case 'N':
        // A null enterprise is passed with length 0, so that the printer has no element to read.
        if (!print_objid(text, pdu_->enterprise, pdu_->enterprise ? pdu_->enterprise_length : 0))
            return false;
        break;
    case 'E':
        if (!library_text(text, [&](u_char **b, size_t *bl, size_t *ol) {
                return sprint_realloc_hexstring(b, bl, ol, 1, pdu_->contextEngineID,
                                                pdu_->contextEngineID ? pdu_->contextEngineIDLen
                                                                      : 0);
            }))
            return false;
        break;
    case 'w':
        text = number(pdu_->trap_type);
        break;
    case 'W':
        text = generic_name(pdu_->trap_type);
        break;
    case 'q':
        if (!specific_text(text, pdu_, true))
            return false;
        break;
    case 'v':
        if (!varbinds(text, o))
            return false;
        break;
    case 's':
        text = number(pdu_->version);
        break;
    case 'S':
        text = number(pdu_->securityModel);
        break;
    case 'u':
        // The same mask as in description(), so that "%u" does not reveal a community either.
        text = is_community_version(pdu_) ? std::string(kMaskedCommunity) : security_name(pdu_);
        break;
    case 'P':
        // Written directly and not through fit(), so width, precision and flags have no effect on
        // "%P".
        return out_.put(description(pdu_));
    default:
        return true;
    }
    return fit(out_, text, o);
}

// A state machine over the format: each character is copied, extends the options or separator, or
// ends a conversion. The first failed write stops it, leaving earlier text in place. A format that
// ends inside an escape or a conversion prints nothing for that unfinished part.
bool renderer::run(const char *format) {
    enum class state { normal, escape, conversion, width, precision, separator, separator_escape };
    state s = state::normal;
    format_options o;
    std::string translated;
    // Adds one decimal digit to a width or precision: for "12" the field goes from 1 to 1 * 10 +
    // 2. The cap is applied at every digit, so the field is at most 65535 beforehand and the
    // product cannot overflow, however many digits follow.
    const auto accumulate = [](auto &field, char digit) {
        const unsigned value = unsigned(field) * 10u + unsigned(digit - '0');
        field = static_cast<std::remove_reference_t<decltype(field)>>(value > kMaxField ? kMaxField
                                                                                        : value);
    };
    // The letter that ends a conversion: a known one renders with the
    // options gathered, any other stands for itself.
    const auto finish = [&](char letter) {
        // The state is reset before rendering, so that the text after the letter is read as plain
        // text again.
        s = state::normal;
        if (!is_conversion(letter))
            return out_.put(letter);
        o.cmd = letter;
        return conversion(o);
    };
    for (const char *p = format; *p != '\0'; ++p) {
        const char c = *p;
        switch (s) {
        case state::normal:
            if (c == '\\') {
                s = state::escape;
            } else if (c == '%') {
                // Every "%" starts from fresh options, so that no flag or width leaks in from the
                // previous conversion.
                o = format_options{};
                s = state::conversion;
            } else if (!out_.put(c)) {
                return false;
            }
            break;
        case state::escape:
            escape(c, translated);
            if (!out_.put(translated))
                return false;
            s = state::normal;
            break;
        case state::conversion:
            if (c == '-') {
                o.left = true;
            } else if (c == '0') {
                // A "0" directly after "%" or another flag is the zero flag; once a digit from 1
                // to 9 has started the width, "0" is a digit of it. "%05a" thus means zero flag
                // and width 5.
                o.zeroes = true;
            } else if (c == '#') {
                o.alternate = true;
            } else if (c == '.') {
                // Replaces the -1 so that digits accumulate from 0. A point without digits leaves
                // a precision of 0.
                o.precision = 0;
                s = state::precision;
            } else if (c >= '1' && c <= '9') {
                o.width = unsigned(c - '0');
                s = state::width;
            } else if (c == 'V') {
                // Begins a new separator and forgets the old one. The text up to the next "%"
                // belongs to it and is not printed.
                separator_length_ = 0;
                separator_[0] = '\0';
                s = state::separator;
            } else if (!finish(c)) {
                return false;
            }
            break;
        case state::width:
            if (c >= '0' && c <= '9') {
                accumulate(o.width, c);
            } else if (c == '.') {
                o.precision = 0;
                s = state::precision;
            } else if (!finish(c)) {
                return false;
            }
            break;
        case state::precision:
            if (c >= '0' && c <= '9') {
                accumulate(o.precision, c);
            } else {
                // The precision is also the least width (a letter that is no
                // conversion leaves the options unused).
                if (o.width < unsigned(o.precision))
                    o.width = unsigned(o.precision);
                if (!finish(c))
                    return false;
            }
            break;
        case state::separator:
            // The "%" that ends the separator also opens the next conversion, so in "%V|%v" the
            // separator is "|" and the varbinds follow directly. A literal percent sign in a
            // separator has to be written as "\%".
            if (c == '%') {
                o = format_options{};
                s = state::conversion;
            } else if (c == '\\') {
                s = state::separator_escape;
            } else if (!add_to_separator(std::string_view(&c, 1))) {
                return false;
            }
            break;
        case state::separator_escape:
            // An escape is translated before it is stored, so "\n" takes one byte of the
            // separator's room, not two.
            escape(c, translated);
            if (!add_to_separator(translated))
                return false;
            s = state::separator;
            break;
        }
    }
    return true;
}

// The fixed layout used without a format: a line with time, agent, transport and description, a
// line with the trap's identity and uptime, then one line per varbind and an empty line. Width,
// precision and separators play no part here.
bool plain_trap(output &out, varlune_pdu *pdu, varlune_transport *transport) {
    // Always local time, unlike the calendar conversions, which can be switched to UTC.
    const std::tm now = broken_down(std::time(nullptr), false);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d ", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    if (!out.put(stamp))
        return false;

    const std::string host = agent_host_name(pdu);
    const std::string address = dotted(pdu->agent_addr);
    if (!(host.empty() ? out.put(address)
                       : out.put(host) && out.put(" [") && out.put(address) && out.put("] ")))
        return false;

    if (transport != nullptr && transport->f_format_address != nullptr) {
        char *via =
            transport->f_format_address(transport, pdu->transport_data, pdu->transport_data_length);
        // Copied and escaped before the transport's string is released; a null result leaves the
        // parentheses with an empty address.
        const std::string text = via != nullptr ? one_line(via) : std::string();
        varlune_free(via);
        if (!out.put("(via ") || !out.put(text) || !out.put(") "))
            return false;
    }

    if (!out.put(description(pdu)))
        return false;

    std::string enterprise;
    std::string specific;
    char uptime[VARLUNE_UPTIME_STRING_SIZE] = "";
    // Both texts are produced before the second line is begun, so a printer failure does not leave
    // half of that line behind.
    if (!print_objid(enterprise, pdu->enterprise, pdu->enterprise ? pdu->enterprise_length : 0) ||
        !specific_text(specific, pdu, false))
        return false;
    uptime_string(pdu->time, uptime);
    if (!out.put("\n\t") || !out.put(enterprise) || !out.put(" ") ||
        !out.put(generic_name(pdu->trap_type)) || !out.put(" Trap (") || !out.put(specific) ||
        !out.put(") Uptime: ") || !out.put(uptime) || !out.put("\n"))
        return false;

    for (const varlune_varbind *vb = pdu->variables; vb != nullptr; vb = vb->next) {
        // Each varbind is built in a string of its own and written in one piece, so a full buffer
        // ends the output between varbinds and not inside one.
        std::string line = "\t";
        if (!one_varbind(line, vb) || !out.put(line))
            return false;
    }
    return out.put("\n");
}

// Each outer pointer is tested before it is followed. The buffer itself must exist already, since
// the first step writes a terminator into it.
bool usable(u_char **buf, size_t *buf_len, size_t *out_len) {
    return buf != nullptr && *buf != nullptr && buf_len != nullptr && out_len != nullptr;
}

} // namespace

// Appends the rendering after the *out_len bytes already in the buffer. It returns 1 when the
// whole format was rendered and 0 otherwise; after 0 the buffer can still hold the part written
// before the failure.
int realloc_format_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const char *format, varlune_pdu *pdu,
                        varlune_transport *transport) noexcept {
    if (!usable(buf, buf_len, out_len) || format == nullptr || pdu == nullptr)
        return 0;
    output out(buf, buf_len, out_len, allow_realloc);
    // Done before anything can fail, so the buffer holds a terminated string even if the rendering
    // writes nothing.
    out.terminate();
    try {
        // Declared inside the try block, so its destructor restores the library's setting on
        // return and also when an exception leaves the block.
        const unwrapped_hex hex;
        renderer r(out, pdu, transport);
        // Strings and vectors used on the way can throw when memory runs out. The function is
        // noexcept, so an exception that got past the handler would end the process; it is turned
        // into a result of 0.
        return r.run(format) ? 1 : 0;
    } catch (const std::exception &) {
        out.terminate();
        return 0;
    }
}

// Same contract as realloc_format_trap(): it appends, returns 1 or 0, lets no standard exception
// out and prints hexadecimal values unwrapped. Only the layout is fixed.
int realloc_format_plain_trap(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                              varlune_pdu *pdu, varlune_transport *transport) noexcept {
    if (!usable(buf, buf_len, out_len) || pdu == nullptr)
        return 0;
    output out(buf, buf_len, out_len, allow_realloc);
    out.terminate();
    try {
        const unwrapped_hex hex;
        return plain_trap(out, pdu, transport) ? 1 : 0;
    } catch (const std::exception &) {
        out.terminate();
        return 0;
    }
}
