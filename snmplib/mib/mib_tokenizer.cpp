// The tokenizer of MIB module texts: keywords, labels, numbers, quoted
// strings and punctuation, and the error report that names the current
// file and line.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib_parse.h>

#include "crt.h"
#include "foundation/text_helpers.h"
#include "mib/mib_parse_internal.h"

namespace varlune::mib {

namespace {

// One spelling and the token code it yields. Matching is exact in case, so "Counter" is a keyword
// and "counter" is not.
struct keyword {
    const char *text;
    int code;
};

// Several spellings share one code; OBJECT IDENTIFIER (OBJID) is made by
// the parser from two keywords and has no entry.
constexpr keyword kKeywords[] = {
    {"OCTETSTRING", OCTETSTR},
    {"INTEGER", INTEGER},
    {"NetworkAddress", NETADDR},
    {"IpAddress", IPADDR},
    {"Counter", COUNTER},
    {"Counter32", COUNTER},
    {"Gauge", GAUGE},
    {"Gauge32", GAUGE},
    {"TimeTicks", TIMETICKS},
    {"Opaque", KW_OPAQUE},
    {"NULL", NUL},
    {"BITS", BITSTRING},
    {"BITSTRING", BITSTRING},
    {"NsapAddress", NSAPADDRESS},
    {"Counter64", COUNTER64},
    {"UInteger32", UINTEGER32},
    {"ApplicationSyntax", APPSYNTAX},
    {"ObjectSyntax", OBJSYNTAX},
    {"SimpleSyntax", SIMPLESYNTAX},
    {"ObjectName", OBJNAME},
    {"NotificationName", NOTIFNAME},
    {"Unsigned32", UNSIGNED32},
    {"Integer32", INTEGER32},
    {"BIT", CONTINUE},
    {"OCTET", CONTINUE},
    {"SYNTAX", SYNTAX},
    {"SEQUENCE", SEQUENCE},
    {"OF", OF},
    {"OBJECT-TYPE", OBJTYPE},
    {"ACCESS", ACCESS},
    {"MAX-ACCESS", ACCESS},
    {"read-only", READONLY},
    {"read-write", READWRITE},
    {"write-only", WRITEONLY},
    {"not-accessible", NOACCESS},
    {"STATUS", STATUS},
    {"mandatory", MANDATORY},
    {"optional", KW_OPTIONAL},
    {"obsolete", OBSOLETE},
    {"DESCRIPTION", DESCRIPTION},
    {"INDEX", INDEX},
    {"DEFVAL", DEFVAL},
    {"deprecated", DEPRECATED},
    {"SIZE", SIZE},
    {"OBJECT-GROUP", OBJGROUP},
    {"NOTIFICATION-TYPE", NOTIFTYPE},
    {"AUGMENTS", AUGMENTS},
    {"MODULE-COMPLIANCE", COMPLIANCE},
    {"read-create", READCREATE},
    {"UNITS", UNITS},
    {"REFERENCE", REFERENCE},
    {"NUM-ENTRIES", NUM_ENTRIES},
    {"MODULE-IDENTITY", MODULEIDENTITY},
    {"LAST-UPDATED", LASTUPDATED},
    {"ORGANIZATION", ORGANIZATION},
    {"CONTACT-INFO", CONTACTINFO},
    {"current", CURRENT},
    {"DEFINITIONS", DEFINITIONS},
    {"END", END},
    {"TRAP-TYPE", TRAPTYPE},
    {"ENTERPRISE", ENTERPRISE},
    {"BEGIN", BEGIN},
    {"IMPORTS", IMPORTS},
    {"EXPORTS", EXPORTS},
    {"accessible-for-notify", ACCNOTIFY},
    {"TEXTUAL-CONVENTION", CONVENTION},
    {"DISPLAY-HINT", DISPLAYHINT},
    {"FROM", FROM},
    {"AGENT-CAPABILITIES", AGENTCAP},
    {"MACRO", MACRO},
    {"IMPLIED", IMPLIED},
    {"SUPPORTS", SUPPORTS},
    {"INCLUDES", INCLUDES},
    {"VARIATION", VARIATION},
    {"REVISION", REVISION},
    {"not-implemented", NOTIMPL},
    {"OBJECTS", OBJECTS},
    {"NOTIFICATIONS", NOTIFICATIONS},
    {"MODULE", MODULE},
    {"MIN-ACCESS", MINACCESS},
    {"PRODUCT-RELEASE", PRODREL},
    {"WRITE-SYNTAX", WRSYNTAX},
    {"CREATION-REQUIRES", CREATEREQ},
    {"NOTIFICATION-GROUP", NOTIFGROUP},
    {"MANDATORY-GROUPS", MANDATORYGROUPS},
    {"GROUP", GROUP},
    {"OBJECT", OBJECT},
    {"IDENTIFIER", IDENTIFIER},
    {"CHOICE", CHOICE},
    {"IMPLICIT", IMPLICIT},
    {"VARIABLES", VARIABLES},
    {"OBJECT-IDENTITY", OBJIDENTITY},
};
// Adding or removing a keyword must be matched by a change here, which catches an entry lost or
// doubled by accident.
static_assert(std::size(kKeywords) == 92);

// A power of two, so the remainder is just the low bits of the sum.
constexpr unsigned kKeywordBuckets = 32;

// A plain sum of lower-cased characters, which lets read_word build it one character at a time.
// "OF" gives 111 + 102 = 213 and so bucket 21. Words with the same letters in another order or
// case collide, which is why find compares the text as well.
constexpr unsigned text_hash(std::string_view text) {
    unsigned sum = 0;
    for (char c : text) {
        // Without the cast, bytes above 127 could be negative on platforms where char is signed
        // and would change the sum.
        const auto u = static_cast<unsigned char>(c);
        sum += static_cast<unsigned>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    }
    return sum;
}

// The keyword table hashed by the low five bits of the sum; each entry
// keeps its full sum, compared before the text.
struct keyword_table {
    struct entry {
        const keyword *word;
        unsigned hash;
        size_t length;
        // An index is used for the link, so the chains stay valid if the table is copied.
        int next; // index of the next entry of the bucket, -1 at the end
    };
    std::array<entry, std::size(kKeywords)> entries{};
    std::array<int, kKeywordBuckets> buckets{};

    keyword_table() {
        // Must come before the loop: index 0 is a real entry, so a zero-filled bucket would look
        // like a chain starting at the first keyword.
        buckets.fill(-1);
        for (size_t i = 0; i < std::size(kKeywords); ++i) {
            const unsigned h = text_hash(kKeywords[i].text);
            // The new entry takes over the old head of the bucket as its successor, and the next
            // line makes it the head. Later keywords are therefore found first.
            entries[i] = {&kKeywords[i], h, std::strlen(kKeywords[i].text),
                          buckets[h % kKeywordBuckets]};
            buckets[h % kKeywordBuckets] = int(i);
        }
    }

    // The hash must cover the same text with the same lower-casing as text_hash, or an existing
    // keyword is missed.
    const keyword *find(const char *text, size_t length, unsigned hash) const {
        for (int i = buckets[hash % kKeywordBuckets]; i >= 0; i = entries[size_t(i)].next) {
            const entry &e = entries[size_t(i)];
            // Equal lengths are required before memcmp, which keeps the comparison inside both
            // strings and stops a prefix from matching.
            if (e.hash == hash && e.length == length &&
                std::memcmp(e.word->text, text, length) == 0)
                return e.word;
        }
        return nullptr;
    }
};

const keyword_table &keywords() {
    static const keyword_table table;
    return table;
}

// Fixed ASCII ranges keep the result independent of the locale. EOF is negative and falls outside
// them.
bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_alnum(int c) {
    return is_alpha(c) || vl_ascii_isdigit(c);
}

bool is_label_char(int c) {
    if (is_alnum(c) || c == '-')
        return true;
    // The setting is looked up only when an underscore turns up, so ordinary characters cost no
    // store access. With it off, "my_name" is split at the underscore.
    return c == '_' &&
           varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_PARSE_LABEL) == 1;
}

// The caller's buffer, written with the bounds checked on every store.
class token_buffer {
  public:
    // A size of zero or less becomes capacity 0. Every store is then refused and text() returns an
    // empty literal, so the pointer is not touched.
    token_buffer(char *buf, int size) : buf_(buf), cap_(size > 0 ? size_t(size) : 0) { clear(); }
    void clear() {
        len_ = 0;
        if (cap_)
            buf_[0] = '\0';
    }
    // Stores one character while size - 1 characters are not reached.
    bool put(int c) {
        // The last place is kept for the terminator: a size of 4 takes three characters and
        // refuses the fourth. The text is terminated after each store and can be used at any time.
        if (len_ + 1 >= cap_)
            return false;
        buf_[len_++] = char(c);
        buf_[len_] = '\0';
        return true;
    }
    // Text that does not fit is cut at the buffer's end without notice.
    void set(std::string_view text) {
        clear();
        for (char c : text)
            if (!put(c))
                break;
    }
    size_t length() const { return len_; }
    const char *text() const { return cap_ ? buf_ : ""; }
    size_t capacity() const { return cap_; }

  private:
    char *buf_;
    size_t cap_;
    size_t len_ = 0;
};

int next_char(FILE *fp) {
    return vl_getc_unlocked(fp);
}

// Hands the character back so that it can be wrapped around a read. Characters pushed back with
// ungetc must not have been counted, or a newline would count twice.
int count_line(int c) {
    if (c == '\n')
        ++state().line;
    return c;
}

// A double-quoted string: CRs dropped, LFs kept and counted, the rest cut
// beyond the buffer.
int read_quoted_string(FILE *fp, token_buffer &out) {
    // Removes the opening quote that get_token stored, so the token holds only the contents.
    out.clear();
    bool dropped = false;
    int c;
    while ((c = next_char(fp)) != EOF) {
        if (c == '\r')
            continue;
        count_line(c);
        if (c == '"') {
            // Reported at the closing quote, so the line named is where the string ends. At most
            // 50 characters are shown.
            if (dropped && warning_level() > 1) {
                std::string cut(out.text(), out.length() < 50 ? out.length() : 50);
                print_error("Warning: string too long", cut.c_str(), QUOTESTRING);
            }
            return QUOTESTRING;
        }
        // Reading goes on after the buffer is full. Stopping early would leave the rest of the
        // string to be read as separate tokens.
        if (!out.put(c))
            dropped = true;
    }
    return ENDOFFILE;
}

// A quoted binary ('0101'B) or hexadecimal ('ff'H) constant. A suffix that
// does not fit the digits leaves the quoted text as a label.
int read_quoted_constant(FILE *fp, token_buffer &out) {
    std::string body;
    // Leaves room for two quotes and the terminator, so the label form fits: a capacity of 10
    // keeps seven characters.
    const size_t keep = out.capacity() >= 3 ? out.capacity() - 3 : 0;
    bool binary = true, hex = true;
    uint32_t bin_value = 0, hex_value = 0;
    int c;
    while ((c = next_char(fp)) != EOF && c != '\'') {
        if (body.size() < keep)
            body.push_back(char(c));
        // The flags and values follow every character read, including those beyond keep, so a
        // small buffer does not alter the number.
        if (c != '0' && c != '1')
            binary = false;
        const int digit = vl_ascii_hex_value(c);
        if (digit < 0)
            hex = binary = false;
        if (binary)
            bin_value = (bin_value << 1) | uint32_t(c - '0');
        // '0101' builds up 5 in binary and 'ff' builds up 255 in hexadecimal. Digits beyond 32
        // bits push the oldest ones out at the top.
        if (hex)
            hex_value = (hex_value << 4) | uint32_t(digit);
    }
    // The closing quote is added only if it was read, so a constant cut off by the end of the file
    // is recognisable.
    auto as_label = [&]() {
        out.set("'" + body + (c == '\'' ? "'" : ""));
        return LABEL;
    };
    if (c == EOF)
        return as_label();
    const int suffix = next_char(fp);
    if (suffix == EOF)
        return ENDOFFILE;
    char number[16];
    if ((suffix == 'B' || suffix == 'b') && binary) {
        // Printed as a signed number, so 'ffffffff'H becomes "-1". The longest result,
        // "-2147483648", fits the 16 bytes with its terminator.
        std::snprintf(number, sizeof number, "%d", int32_t(bin_value));
    } else if ((suffix == 'H' || suffix == 'h') && hex) {
        std::snprintf(number, sizeof number, "%d", int32_t(hex_value));
    } else {
        return as_label();
    }
    out.set(number);
    return NUMBER;
}

// Skips a comment after its "--": to the end of the line, or also to the
// next "--" unless comments must run to the end of the line.
bool skip_comment(FILE *fp) {
    const bool to_eol =
        varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_COMMENT_TERM) == 1;
    int c;
    // Newlines inside the comment run through count_line here, so the line numbers after it stay
    // right.
    while ((c = count_line(next_char(fp))) != EOF) {
        if (c == '\n')
            return true;
        if (!to_eol && c == '-') {
            // The dash's successor is read and counted too: a second dash closes the comment, and
            // a newline ends it even when it directly follows a single dash.
            const int c2 = count_line(next_char(fp));
            if (c2 == EOF)
                return false;
            if (c2 == '-' || c2 == '\n')
                return true;
        }
    }
    return false;
}

int skip_white(FILE *fp) {
    int c;
    // Returns the first character that is not white space, already consumed, and counts the lines
    // passed on the way.
    do
        c = count_line(next_char(fp));
    while (c != EOF && vl_ascii_isspace(c));
    return c;
}

int classify_word(const token_buffer &word) {
    const char *t = word.text();
    // A number starts with a digit or a minus and continues with digits only: "12" and "-5"
    // qualify, "12ab" and "1-2" are labels.
    if (!(t[0] == '-' || vl_ascii_isdigit(t[0])))
        return LABEL;
    for (const char *p = t + 1; *p; ++p)
        if (!vl_ascii_isdigit(*p))
            return LABEL;
    return NUMBER;
}

int read_word(FILE *fp, int first, token_buffer &out) {
    out.clear();
    out.put(first);
    unsigned hash = text_hash(std::string_view(out.text(), out.length()));
    bool too_long = false;
    int c = first;
    for (;;) {
        while ((c = next_char(fp)) != EOF && is_label_char(c)) {
            // Characters that no longer fit are still added to the sum. The cut text then cannot
            // be mistaken for a keyword it happens to begin with, as the sum is larger than that
            // keyword's.
            hash += unsigned(vl_ascii_tolower(c));
            if (!out.put(c))
                too_long = true;
        }
        // The character that ended the word belongs to the next token. It has not been counted as
        // a line yet, so skip_white can count it when it is read again.
        if (c != EOF)
            ungetc(c, fp);
        if (too_long) {
            print_error("Warning: token too long", out.text(), CONTINUE);
            too_long = false;
        }
        const keyword *kw = keywords().find(out.text(), out.length(), hash);
        if (!kw)
            return classify_word(out);
        if (kw->code != CONTINUE)
            return kw->code;
        // OCTET and BIT join the next word: "OCTET STRING" is one keyword.
        c = skip_white(fp);
        // White space between the two words is dropped, so "OCTET STRING" collects as
        // "OCTETSTRING" and "BIT STRING" as "BITSTRING", the spellings in the table.
        if (c == EOF)
            return ENDOFFILE;
        if (!is_alnum(c))
            return classify_word(out);
        // The first character of the second word goes into both the sum and the buffer before the
        // loop reads the rest; leaving it out of either would make the joined lookup fail.
        hash += unsigned(vl_ascii_tolower(c));
        if (!out.put(c))
            too_long = true;
    }
}

} // namespace

// One position is shared by the tokenizer, the error report and the set-up code, so only one text
// can be parsed at a time. Whoever opens a file has to set file and line first.
parse_state &state() {
    static parse_state s;
    return s;
}

// Uses the same sum as the keyword table, ignoring ASCII case. Null gives 0, as does an empty
// name.
unsigned name_hash(const char *text) {
    return text ? text_hash(text) : 0;
}

int warning_level() {
    return varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_WARNINGS);
}

bool save_descriptions() {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SAVE_MIB_DESCRS) == 1;
}

void print_error(const char *message, const char *token, int code) {
    const parse_state &s = state();
    // The code only selects the wording. For ENDOFFILE the token is left out, since its text would
    // say nothing about the cause.
    if (code == ENDOFFILE)
        snmp_log(LOG_ERR, "%s (EOF): At line %d in %s\n", message, s.line, s.file.c_str());
    else if (token && *token)
        snmp_log(LOG_ERR, "%s (%s): At line %d in %s\n", message, token, s.line, s.file.c_str());
    else
        snmp_log(LOG_ERR, "%s: At line %d in %s\n", message, s.line, s.file.c_str());
    VARLUNE_DEBUGMSGTL("parse-mibs", "\n");
}

// Decimal text as the C library's strtoul reads it on a 32-bit long: a
// leading minus negates modulo 2^32, a value beyond 32 bits saturates.
uint32_t parse_unsigned32(const char *text, bool *overflow) {
    // Cleared before any return, so the flag is valid even for null text. Callers that do not care
    // may pass null.
    if (overflow)
        *overflow = false;
    if (!text)
        return 0;
    const char *p = text;
    while (vl_ascii_isspace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint64_t value = 0;
    bool over = false;
    for (; vl_ascii_isdigit(*p); ++p) {
        value = value * 10 + uint64_t(*p - '0');
        // Clamping at every digit keeps value small enough that the next multiplication by ten
        // cannot overflow 64 bits, however long the text is. Once over the limit it stays over.
        if (value > 0xFFFFFFFFull) {
            over = true;
            value = 0xFFFFFFFFull;
        }
    }
    // Saturation takes precedence over the sign: "-4294967296" gives 0xFFFFFFFF with the flag set,
    // not a negated value.
    if (over) {
        if (overflow)
            *overflow = true;
        return 0xFFFFFFFFu;
    }
    const auto v = uint32_t(value);
    // "-1" becomes 4294967295 without setting the flag. Text with no digits gives 0.
    return negative ? uint32_t(0u - v) : v;
}

int get_token(FILE *fp, char *token, int size) {
    // Building the wrapper empties the caller's buffer, so at the end of the file the token is an
    // empty string and not the previous one.
    token_buffer out(token, size);
    for (;;) {
        const int c = skip_white(fp);
        if (c == EOF)
            return ENDOFFILE;
        out.clear();
        // Punctuation is stored before it is classified, so single-character tokens need only
        // return their code.
        out.put(c);
        switch (c) {
        case '"':
            return read_quoted_string(fp, out);
        case '\'':
            return read_quoted_constant(fp, out);
        case '(':
            return LEFTPAREN;
        case ')':
            return RIGHTPAREN;
        case ',':
            return COMMA;
        case ';':
            return SEMI;
        case '[':
            return LEFTSQBRACK;
        case ']':
            return RIGHTSQBRACK;
        case '{':
            return LEFTBRACKET;
        case '|':
            return BAR;
        case '}':
            return RIGHTBRACKET;
        // In "1..10" the word reader stops at the first dot and pushes it back. The pair is then
        // read here as RANGE, and "10" follows as its own token.
        case '.': {
            const int c2 = next_char(fp);
            if (c2 == '.') {
                out.put('.');
                return RANGE;
            }
            if (c2 != EOF)
                ungetc(c2, fp);
            return LABEL;
        }
        case ':': {
            // Only the full "::=" gives EQUALS. Any other text after the colon yields a LABEL
            // whose text is ":".
            int c2 = next_char(fp);
            if (c2 == ':') {
                c2 = next_char(fp);
                if (c2 == '=') {
                    out.set("::=");
                    return EQUALS;
                }
            }
            if (c2 != EOF)
                ungetc(c2, fp);
            return LABEL;
        }
        case '-': {
            const int c2 = next_char(fp);
            if (c2 == '-') {
                if (!skip_comment(fp))
                    return ENDOFFILE;
                // Continues the outer loop, so a comment produces no token and the next one is
                // read in the same call.
                continue;
            }
            if (c2 != EOF)
                ungetc(c2, fp);
            // A single dash begins a word, which is how negative numbers such as "-5" arrive as
            // one NUMBER token.
            return read_word(fp, c, out);
        }
        default:
            if (is_label_char(c))
                return read_word(fp, c, out);
            return LABEL;
        }
    }
}

} // namespace varlune::mib

extern "C" {

int snmp_get_token(FILE *fp, char *token, int size) noexcept {
    // Rejecting a size of 0 or less here also guarantees that the write to token[0] in the handler
    // below has room.
    if (!fp || !token || size <= 0)
        return varlune::mib::ENDOFFILE;
    try {
        return varlune::mib::get_token(fp, token, size);
    } catch (...) {
        // Callers see a failure as the end of the file with an empty token, so a reading loop ends
        // instead of going on with half a token.
        token[0] = '\0';
        return varlune::mib::ENDOFFILE;
    }
}

} // extern "C"
