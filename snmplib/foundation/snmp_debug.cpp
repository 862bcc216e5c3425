// Debug tokens: a process-wide switch, a registry of token prefixes that
// select (or exclude) lines, and the writers that print debug lines at
// LOG_DEBUG through the logging handlers.
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/debug_switch.h"
#include "foundation/oid_text.h"

extern "C" {
struct varlune_debug_token dbg_tokens[VARLUNE_DEBUG_MAX_TOKENS];
int32_t debug_num_tokens = 0;
}

namespace varlune::debug {
int32_t switch_value = 0;
} // namespace varlune::debug

namespace {

constexpr int max_indent = 80;
constexpr size_t hextli_piece = 16;
constexpr size_t print_buffer_start = 256;
constexpr const char *truncated_mark = " [TRUNCATED]";

bool print_everything = false;
int32_t indent_level = 0;

bool ascii_iequal(const char *a, const char *b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

// A growing text buffer for the MIB printers; what they produce is taken
// by length, so a printer that stopped part-way still yields its text.
class PrintBuffer {
  public:
    PrintBuffer()
        : buf_(static_cast<u_char *>(varlune_calloc(1, print_buffer_start))),
          len_(buf_ ? print_buffer_start : 0) {}
    ~PrintBuffer() { varlune_free(buf_); }
    PrintBuffer(const PrintBuffer &) = delete;
    PrintBuffer &operator=(const PrintBuffer &) = delete;

    bool ok() const { return buf_ != nullptr; }
    u_char **buf() { return &buf_; }
    size_t *len() { return &len_; }
    size_t *out() { return &out_; }
    void clear() { out_ = 0; }
    std::string text() const {
        if (!buf_)
            return {};
        size_t n = out_ < len_ ? out_ : len_;
        return std::string(reinterpret_cast<const char *>(buf_),
                           strnlen(reinterpret_cast<const char *>(buf_), n));
    }

  private:
    u_char *buf_;
    size_t len_;
    size_t out_ = 0;
};

// Writes what a printer produced, marked when it did not finish; nothing
// when it produced nothing.
void write_printed(const char *token, const std::string &text, bool finished) {
    if (text.empty())
        return;
    if (finished)
        debugmsg(token, "%s", text.c_str());
    else
        debugmsg(token, "%s [TRUNCATED]", text.c_str());
}

bool token_selected(const char *token) {
    return debug_is_token_registered(token) == 0;
}

// Runs a printer into a fresh buffer when the token is selected and writes
// its text; the printer tells whether it finished.
// A printer that runs out of memory writes nothing.
template <typename Printer> void print_under(const char *token, Printer print) noexcept {
    if (!token_selected(token))
        return;
    vl_guarded([&] {
        PrintBuffer out;
        if (!out.ok())
            return;
        const bool finished = print(out);
        write_printed(token, out.text(), finished);
    });
}

void register_tokens(const char *tokens) {
    if (!tokens || !*tokens)
        return;
    std::string list(tokens);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string chunk = list.substr(start, end - start);
        start = end + 1;
        // Empty chunks (",,", a trailing ',') name nothing; an empty
        // prefix would otherwise select every token.
        if (chunk.empty())
            continue;
        if (chunk.size() > VARLUNE_DEBUG_MAX_TOKEN_LEN) {
            snmp_log(LOG_NOTICE, "Debug token %s over length\n", chunk.c_str());
            continue;
        }
        if (ascii_iequal(chunk.c_str(), "all")) {
            print_everything = true;
            continue;
        }
        if (debug_num_tokens >= VARLUNE_DEBUG_MAX_TOKENS) {
            snmp_log(LOG_NOTICE, "Unable to register debug token %s\n", chunk.c_str());
            continue;
        }
        uint8_t state = VARLUNE_DEBUG_TOKEN_ENABLED;
        const char *name = chunk.c_str();
        if (*name == '-') {
            state = VARLUNE_DEBUG_TOKEN_EXCLUDED;
            ++name;
        }
        char *copy = varlune_strdup(name);
        if (!copy)
            continue;
        dbg_tokens[debug_num_tokens].token_name = copy;
        dbg_tokens[debug_num_tokens].enabled = state;
        ++debug_num_tokens;
        snmp_log(LOG_NOTICE, "registered debug token %s, %d\n", copy, state);
    }
}

} // namespace

extern "C" {

int snmp_set_do_debugging(int value) noexcept {
    varlune::debug::switch_value = value;
    return value;
}

int snmp_get_do_debugging(void) noexcept {
    return varlune::debug::switch_value;
}

// Out of memory part-way, the tokens registered so far stay.
void debug_register_tokens(const char *tokens) noexcept {
    vl_guarded([&] { register_tokens(tokens); });
}

// The first registered prefix of the token decides, so a token named with
// "9:" in front is selected only by a prefix that spells the "9:" too.
int debug_is_token_registered(const char *token) noexcept {
    if (!varlune::debug::switch_value || !token)
        return -1;
    if (debug_num_tokens == 0 || print_everything)
        return 0;
    for (int32_t i = 0; i < debug_num_tokens && i < VARLUNE_DEBUG_MAX_TOKENS; ++i) {
        const varlune_debug_token &entry = dbg_tokens[i];
        if (entry.enabled == VARLUNE_DEBUG_TOKEN_INACTIVE || !entry.token_name)
            continue;
        if (std::strncmp(entry.token_name, token, std::strlen(entry.token_name)) == 0)
            return entry.enabled == VARLUNE_DEBUG_TOKEN_ENABLED ? 0 : -1;
    }
    return -1;
}

int debugmsg(const char *token, const char *format, ...) noexcept {
    int check = debug_is_token_registered(token);
    if (check != 0)
        return check;
    va_list ap;
    va_start(ap, format);
    int result = snmp_vlog(LOG_DEBUG, format, ap);
    va_end(ap);
    return result;
}

int debugmsgtoken(const char *token, const char *, ...) noexcept {
    return debugmsg(token, "%s: ", token);
}

int debugmsg_unchecked(const char *token, const char *format, ...) noexcept {
    snmp_log(LOG_DEBUG, "%s: ", token ? token : "");
    va_list ap;
    va_start(ap, format);
    int result = snmp_vlog(LOG_DEBUG, format, ap);
    va_end(ap);
    return result;
}

void debugmsg_oid(const char *token, const oid *name, size_t len) noexcept {
    print_under(token, [&](PrintBuffer &out) {
        return vl_oid_text().print_objid(out.buf(), out.len(), out.out(), 1, name, len) != 0;
    });
}

void debugmsg_suboid(const char *token, const oid *name, size_t len) noexcept {
    print_under(token, [&](PrintBuffer &out) {
        int overflow = 0;
        vl_oid_text().print_numeric(out.buf(), out.len(), out.out(), 1, &overflow, name, len);
        return overflow == 0;
    });
}

void debugmsg_var(const char *token, varlune_varbind *var) noexcept {
    if (!token || !var)
        return;
    print_under(token, [&](PrintBuffer &out) {
        return vl_oid_text().print_variable(out.buf(), out.len(), out.out(), 1, var) != 0;
    });
}

void debugmsg_oidrange(const char *token, const oid *name, size_t len, size_t range_subid,
                       oid range_ubound) noexcept {
    if (!token_selected(token))
        return;
    PrintBuffer out;
    if (!out.ok())
        return;
    // A range position past the OID's end has no sub-identifier to show as
    // a range: the OID is printed whole rather than read beyond its end.
    if (!name)
        len = 0;
    if (range_subid > len)
        range_subid = 0;
    bool finished = true;
    std::string text;
    try {
        if (range_subid == 0) {
            finished =
                vl_oid_text().print_objid(out.buf(), out.len(), out.out(), 1, name, len) != 0;
            text = out.text();
        } else {
            finished = vl_oid_text().print_objid(out.buf(), out.len(), out.out(), 1, name,
                                                 range_subid - 1) != 0;
            text = out.text();
            if (finished) {
                char chunk[32];
                std::snprintf(chunk, sizeof chunk, ".%" PRIu32 "--%" PRIu32, name[range_subid - 1],
                              range_ubound);
                text += chunk;
                for (size_t i = range_subid; i < len; ++i) {
                    std::snprintf(chunk, sizeof chunk, ".%" PRIu32, name[i]);
                    text += chunk;
                }
            }
        }
    } catch (...) {
        finished = false;
    }
    if (text.empty())
        return;
    debugmsg(token, "%s%s", text.c_str(), finished ? "" : truncated_mark);
}

void debugmsg_hex(const char *token, const u_char *bytes, size_t len) noexcept {
    print_under(token, [&](PrintBuffer &out) {
        return vl_oid_text().print_hex(out.buf(), out.len(), out.out(), 1, bytes, len) != 0;
    });
}

void debugmsg_hextli(const char *token, const u_char *bytes, size_t len) noexcept {
    if (!varlune::debug::switch_value || !token)
        return;
    // Out of memory, the dump stops where it is.
    vl_guarded([&] {
        std::string dump_token("dumpx_");
        dump_token += token;
        const char *dump = dump_token.c_str();
        if (!token_selected(dump))
            return;
        PrintBuffer out;
        if (!out.ok())
            return;
        for (size_t offset = 0; offset < len; offset += hextli_piece) {
            size_t chunk = len - offset < hextli_piece ? len - offset : hextli_piece;
            debugmsg(dump, "%s: %*s", dump, indent_level, "");
            out.clear();
            int finished =
                vl_oid_text().print_hex(out.buf(), out.len(), out.out(), 1, bytes + offset, chunk);
            write_printed(dump, out.text(), finished != 0);
        }
    });
}

int debug_indent_add(int amount) noexcept {
    int64_t next = static_cast<int64_t>(indent_level) + amount;
    if (next >= 0 && next <= INT32_MAX)
        indent_level = static_cast<int32_t>(next);
    return indent_level;
}

int debug_indent_get(void) noexcept {
    return indent_level;
}

const char *debug_indent(void) noexcept {
    static char blanks[max_indent + 1];
    if (blanks[0] != ' ') {
        std::memset(blanks, ' ', max_indent);
        blanks[max_indent] = '\0';
    }
    if (indent_level > max_indent) {
        snmp_log(LOG_ERR, "Too deep indentation for debug_indent. Consider using \"%%*s\", "
                          "debug_indent_get(), \"\" instead.");
        return blanks;
    }
    return blanks + (max_indent - indent_level);
}

void debug_config_turn_on_debugging(const char *, char *line) noexcept {
    long value = line ? std::strtol(line, nullptr, 10) : 0;
    if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    snmp_set_do_debugging(static_cast<int>(value));
}

void debug_config_register_tokens(const char *, char *line) noexcept {
    debug_register_tokens(line);
}

void debug_init_config_tokens(void) noexcept {
    register_prevarlune_mib_handler("snmp", "doDebugging", debug_config_turn_on_debugging, nullptr,
                                    "(1|0)");
    register_prevarlune_mib_handler("snmp", "debugTokens", debug_config_register_tokens, nullptr,
                                    "token[,token...]");
}

} // extern "C"
