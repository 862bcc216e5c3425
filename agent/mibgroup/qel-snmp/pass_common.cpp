// The parts of pass and pass_persist that are the same for both: what the
// directive says, how an answer is checked and read, and how a SET value is
// put to the program.
#include "mibgroup/qel-snmp/pass_common.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <varlune/asn1_types.h>
#include <varlune/int64.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>

#include "mibgroup/util_funcs/util_funcs_internal.h"

namespace varlune::agent::pass {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Case-insensitive: does the text begin with the word?
bool starts_with_word(const std::string &text, const char *word) {
    const size_t n = std::strlen(word);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// The reply storage: a returned value points here until the next request.
struct reply_storage {
    char line[value_line_max];
    int32_t integer;
    uint32_t unsigned_value;
    U64 c64;
    oid objid[VARLUNE_MAX_OID_LEN];
    u_char ipaddr[4];
};
reply_storage storage;

uint64_t read_u64(const std::string &text) {
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Hex byte values one after another, the low byte of each, up to the first
// text that is no number.
size_t hex_bytes(const std::string &text, u_char *out, size_t room) {
    const char *at = text.c_str();
    size_t n = 0;
    while (n < room) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(at, &end, 16);
        if (end == at)
            break;
        out[n++] = static_cast<u_char>(v & 0xffu);
        at = end;
    }
    return n;
}

bool printable(const u_char *value, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (value[i] < 0x20 || value[i] > 0x7e)
            return false;
    return true;
}

} // namespace

bool parse_directive(char *line, extensible_entry &entry, const char *no_command) {
    int32_t priority = 127;
    char *cp = line ? skip_white(line) : nullptr;
    while (cp && *cp == '-') {
        ++cp;
        if (*cp != 'p') {
            config_perror("unknown option for pass directive");
            return false;
        }
        cp = skip_white(cp + 1);
        if (!cp || !is_digit(*cp)) {
            config_perror("priority must be an integer");
            return false;
        }
        char *end = nullptr;
        const long long p = std::strtoll(cp, &end, 0);
        if (p <= INT32_MIN || p >= INT32_MAX) {
            config_perror("priority under/overflow");
            return false;
        }
        priority = static_cast<int32_t>(p);
        cp = skip_white(end);
    }
    if (cp && *cp == '.')
        ++cp;
    if (!cp || !is_digit(*cp)) {
        config_perror("second token is not a OID");
        return false;
    }
    char *oid_end = cp;
    while (is_digit(*oid_end) || *oid_end == '.')
        ++oid_end;
    const std::string oid_text(cp, oid_end);
    const int n = parse_dotted_oid(oid_text.c_str(), entry.miboid, EXTENSIBLE_MIBOID_MAX);
    if (n <= 0) {
        config_perror("second token is not a OID");
        return false;
    }
    entry.miblen = static_cast<size_t>(n);
    entry.priority = priority;

    const char *command = skip_white(oid_end);
    size_t len = 0;
    if (command) {
        len = std::strcspn(command, "#;");
        while (len > 0 && is_blank(command[len - 1]))
            --len;
    }
    if (len == 0) {
        config_perror(no_command);
        entry.command[0] = '\0';
    } else {
        if (len >= sizeof entry.command)
            len = sizeof entry.command - 1;
        std::memcpy(entry.command, command, len);
        entry.command[len] = '\0';
    }
    std::snprintf(entry.name, sizeof entry.name, "%s", entry.command);
    return true;
}

bool entry_before(const extensible_entry *a, const extensible_entry *b) {
    return snmp_oid_compare(a->miboid, a->miblen, b->miboid, b->miblen) < 0;
}

std::string request_oid_text(const extensible_entry &entry, const oid *name, size_t len) {
    const bool own =
        entry.miblen >= len || snmp_oid_compare(name, len, entry.miboid, entry.miblen) < 0;
    const oid *use = own ? entry.miboid : name;
    const size_t use_len = own ? entry.miblen : len;
    std::string text;
    char part[16];
    for (size_t i = 0; i < use_len; ++i) {
        std::snprintf(part, sizeof part, ".%" PRIu32, static_cast<uint32_t>(use[i]));
        text += part;
    }
    return text;
}

bool parse_answer_oid(const std::string &line, oid *out, size_t *out_len) {
    size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1]))
        --end;
    size_t at = 0;
    if (at < end && line[at] == '.')
        ++at;
    size_t count = 0;
    while (at < end) {
        if (!is_digit(line[at]) || count == VARLUNE_MAX_OID_LEN)
            return false;
        uint64_t v = 0;
        while (at < end && is_digit(line[at])) {
            v = v * 10 + static_cast<uint64_t>(line[at] - '0');
            if (v > UINT32_MAX)
                return false;
            ++at;
        }
        out[count++] = static_cast<oid>(v);
        if (at < end) {
            if (line[at] != '.' || at + 1 == end)
                return false;
            ++at;
        }
    }
    *out_len = count;
    return count > 0;
}

bool answer_fits(const extensible_entry &entry, const oid *asked, size_t asked_len, bool exact,
                 const oid *got, size_t got_len) {
    if (exact)
        return snmp_oid_compare(got, got_len, asked, asked_len) == 0;
    if (got_len < entry.miblen ||
        snmp_oid_compare(got, entry.miblen, entry.miboid, entry.miblen) != 0)
        return false;
    return snmp_oid_compare(got, got_len, asked, asked_len) > 0;
}

u_char *pass_parse_typed_value(const std::string &type_line, const std::string &value_line,
                               bool had_newline, size_t *var_len, u_char *type) {
    if (value_line.size() >= value_line_max)
        return nullptr;
    if (starts_with_word(type_line, "string")) {
        // Only a real line end goes: a value line that ends without one
        // keeps its last character.
        size_t n = value_line.size();
        if (had_newline && n > 0 && value_line[n - 1] == '\r')
            --n;
        std::memcpy(storage.line, value_line.data(), n);
        storage.line[n] = '\0';
        *type = ASN_OCTET_STR;
        *var_len = n;
        return reinterpret_cast<u_char *>(storage.line);
    }
    struct numeric {
        const char *word;
        u_char type;
        int kind; // 0 signed 32, 1 unsigned 32, 2 64 bits
    };
    static constexpr numeric numbers[] = {
        {"integer64", ASN_INTEGER64, 2}, {"integer", ASN_INTEGER, 0}, {"unsigned", ASN_UNSIGNED, 1},
        {"counter64", ASN_COUNTER64, 2}, {"counter", ASN_COUNTER, 1},
    };
    for (const auto &num : numbers) {
        if (!starts_with_word(type_line, num.word))
            continue;
        *type = num.type;
        return [&]() -> u_char * {
            if (num.kind == 0) {
                storage.integer =
                    static_cast<int32_t>(std::strtoll(value_line.c_str(), nullptr, 10));
                *var_len = sizeof storage.integer;
                return reinterpret_cast<u_char *>(&storage.integer);
            }
            if (num.kind == 1) {
                storage.unsigned_value = static_cast<uint32_t>(read_u64(value_line));
                *var_len = sizeof storage.unsigned_value;
                return reinterpret_cast<u_char *>(&storage.unsigned_value);
            }
            const uint64_t v = read_u64(value_line);
            storage.c64.high = static_cast<uint32_t>(v >> 32);
            storage.c64.low = static_cast<uint32_t>(v & 0xffffffffu);
            *var_len = sizeof storage.c64;
            return reinterpret_cast<u_char *>(&storage.c64);
        }();
    }
    if (starts_with_word(type_line, "octet") || starts_with_word(type_line, "opaque")) {
        *type = starts_with_word(type_line, "octet") ? ASN_OCTET_STR : ASN_OPAQUE;
        *var_len =
            hex_bytes(value_line, reinterpret_cast<u_char *>(storage.line), sizeof storage.line);
        return reinterpret_cast<u_char *>(storage.line);
    }
    if (starts_with_word(type_line, "gauge") || starts_with_word(type_line, "timetick")) {
        *type = starts_with_word(type_line, "gauge") ? ASN_GAUGE : ASN_TIMETICKS;
        storage.unsigned_value = static_cast<uint32_t>(read_u64(value_line));
        *var_len = sizeof storage.unsigned_value;
        return reinterpret_cast<u_char *>(&storage.unsigned_value);
    }
    if (starts_with_word(type_line, "objectid")) {
        size_t n = 0;
        if (!parse_answer_oid(value_line, storage.objid, &n))
            return nullptr;
        *type = ASN_OBJECT_ID;
        *var_len = n * sizeof(oid);
        return reinterpret_cast<u_char *>(storage.objid);
    }
    if (starts_with_word(type_line, "ipaddress")) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        char extra = 0;
        if (std::sscanf(value_line.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 ||
            a > 255 || b > 255 || c > 255 || d > 255) {
            snmp_log(LOG_ERR, "invalid ipaddress returned:  %s\n", value_line.c_str());
            return nullptr;
        }
        storage.ipaddr[0] = static_cast<u_char>(a);
        storage.ipaddr[1] = static_cast<u_char>(b);
        storage.ipaddr[2] = static_cast<u_char>(c);
        storage.ipaddr[3] = static_cast<u_char>(d);
        *type = ASN_IPADDRESS;
        *var_len = 4;
        return storage.ipaddr;
    }
    return nullptr;
}

bool pass_format_set_value(const u_char *value, u_char type, size_t len, set_value &out) {
    char buf[32];
    out.quoted = false;
    out.text.clear();
    if (!value && len > 0)
        return false;
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        if (len < 4)
            return false;
        uint32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        if (type == ASN_INTEGER)
            std::snprintf(buf, sizeof buf, "%" PRId32, static_cast<int32_t>(v));
        else
            std::snprintf(buf, sizeof buf, "%" PRIu32, v);
        out.word = type == ASN_INTEGER   ? "integer"
                   : type == ASN_COUNTER ? "counter"
                   : type == ASN_GAUGE   ? "gauge"
                                         : "timeticks";
        out.text = buf;
        return true;
    }
    case ASN_IPADDRESS:
        if (len != 4)
            return false;
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", value[0], value[1], value[2], value[3]);
        out.word = "ipaddress";
        out.text = buf;
        return true;
    case ASN_OCTET_STR:
        out.quoted = true;
        if (printable(value, len)) {
            out.word = "string";
            out.text.assign(reinterpret_cast<const char *>(value), len);
        } else {
            out.word = "octet";
            for (size_t i = 0; i < len; ++i) {
                std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", value[i]);
                out.text += buf;
            }
        }
        return true;
    case ASN_OBJECT_ID: {
        out.word = "objectid";
        out.quoted = true;
        const size_t n = len / sizeof(oid);
        for (size_t i = 0; i < n; ++i) {
            oid sub = 0;
            std::memcpy(&sub, value + i * sizeof(oid), sizeof sub);
            std::snprintf(buf, sizeof buf, ".%" PRIu32, static_cast<uint32_t>(sub));
            out.text += buf;
        }
        return true;
    }
    default:
        return false;
    }
}

std::string set_value_line(const set_value &v) {
    std::string line = v.word;
    line += ' ';
    if (v.quoted)
        line += '"';
    line += v.text;
    if (v.quoted)
        line += '"';
    line += '\n';
    return line;
}

int pass_error_status_from_name(const std::string &line) {
    static constexpr const char *words[] = {
        "too-big",
        "no-such-name",
        "bad-value",
        "read-only",
        "gen-error",
        "no-access",
        "wrong-type",
        "wrong-length",
        "wrong-encoding",
        "wrong-value",
        "no-creation",
        "inconsistent-value",
        "resource-unavailable",
        "commit-failed",
        "undo-failed",
        "authorization-error",
        "not-writable",
        "inconsistent-name",
    };
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        if (starts_with_word(line, words[i]))
            return static_cast<int>(i + 1);
    return SNMP_ERR_NOERROR;
}

bool line_reader::next(std::string &line, bool &had_newline, deadline_type deadline) {
    line.clear();
    had_newline = false;
    if (fd_ < 0 || eof_ || timed_out_ || too_long_)
        return false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timed_out_ = true;
            return false;
        }
        char c = 0;
        // One byte at a time: a program that wrote its lines and stays on
        // must not hold the read until the limit.
        if (vl_pipe_read(fd_, &c, 1, static_cast<int>(left)) != 1) {
            if (std::chrono::steady_clock::now() >= deadline)
                timed_out_ = true;
            else
                eof_ = true;
            return !timed_out_ && !line.empty();
        }
        if (c == '\n') {
            had_newline = true;
            return true;
        }
        if (line.size() + 1 >= value_line_max) {
            too_long_ = true;
            return false;
        }
        line += c;
    }
}

bool start_program(const char *command, const std::vector<std::string> &extra, bool pipe_input,
                   vl_child &child, int &to_child, int &from_child, std::string &shown) {
    to_child = from_child = -1;
    child = {};
    try {
        std::vector<std::string> words;
        const size_t room = std::strlen(command) + 1;
        std::vector<char> word(room);
        const char *at = skip_white_const(command);
        while (at && *at) {
            at = copy_nword_const(at, word.data(), static_cast<int>(room));
            words.emplace_back(word.data());
        }
        if (words.empty())
            return false;
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<const char *> argv;
        shown.clear();
        for (const auto &w : words) {
            argv.push_back(w.c_str());
            if (!shown.empty())
                shown += ' ';
            shown += w;
        }
        argv.push_back(nullptr);
        vl_child_start start{};
        start.argv = argv.data();
        start.input = pipe_input ? vl_child_pipe : vl_child_null;
        start.output = vl_child_pipe;
        return vl_child_spawn(start, &child, pipe_input ? &to_child : nullptr, &from_child) == 0;
    } catch (...) {
        return false;
    }
}

void end_child(vl_child &child, int grace_ms) {
    if (!child.process)
        return;
    int status = 0;
    if (vl_child_wait(child, grace_ms, &status) == 0)
        vl_child_terminate(child);
    finish_or_keep_child(child, 500);
}

} // namespace varlune::agent::pass
