// What pass and pass_persist share: the directive's words, the checks on a
// program's answer, the reply grammar, the value line of a SET and the
// error words, and a child whose output is read line by line within a time
// limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <varlune/agent/util_funcs.h>

#include "process.h"

namespace varlune::agent::pass {

// A program silent for this long is ended.
constexpr int reply_limit_ms = 5000;
// A value line, its newline included.
constexpr size_t value_line_max = 4096;

// The directive line after its word: -p options, the OID, the command.
// Reports the configuration error and gives false when the line is to be
// ignored; a missing command reports `no_command` and leaves it empty.
bool parse_directive(char *line, extensible_entry &entry, const char *no_command);

// The entry list in OID order, and what a request name makes of it.
bool entry_before(const extensible_entry *a, const extensible_entry *b);
// The OID text a request sends to an entry: the entry's own OID when the
// request lies before it or is no longer than it, else the request name.
std::string request_oid_text(const extensible_entry &entry, const oid *name, size_t len);

// An answer's OID line: digits and dots only (a leading dot, trailing
// blanks allowed), at most VARLUNE_MAX_OID_LEN sub-identifiers, each within
// 32 bits; false for anything else.
bool parse_answer_oid(const std::string &line, oid *out, size_t *out_len);
// Whether an answer's OID may answer the request: a GET must get the name it
// asked for; a GETNEXT an OID within the entry's subtree after the name.
bool answer_fits(const extensible_entry &entry, const oid *asked, size_t asked_len, bool exact,
                 const oid *got, size_t got_len);

// The reply grammar: the value of a type line and a value line in the
// shared reply storage, the ASN type in *type; null for no value.
// `had_newline` says whether the value line ended in a newline.
u_char *pass_parse_typed_value(const std::string &type_line, const std::string &value_line,
                               bool had_newline, size_t *var_len, u_char *type);

// A SET value as the type word and the value text; false for a type that
// has no line form.
struct set_value {
    std::string word;
    std::string text; // without quotes
    bool quoted;      // the line form quotes it
};
bool pass_format_set_value(const u_char *value, u_char type, size_t len, set_value &out);
// The line form: "word value\n", the value quoted where the type says so.
std::string set_value_line(const set_value &v);

// The error word at the start of a reply line: its status, 0 for any other.
int pass_error_status_from_name(const std::string &line);

// Reads a child's output a line at a time, each at most value_line_max bytes
// with its newline, all within one deadline.
class line_reader {
  public:
    using deadline_type = std::chrono::steady_clock::time_point;
    static deadline_type deadline_in(int ms) {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    explicit line_reader(int fd) : fd_(fd) {}
    void set_fd(int fd) {
        fd_ = fd;
        eof_ = timed_out_ = too_long_ = false;
    }
    // A line without its newline; false at the end of the output, after the
    // time limit or when a line is too long. `had_newline` tells whether
    // the line ended in one (the last line may not).
    bool next(std::string &line, bool &had_newline, deadline_type deadline);
    bool timed_out() const { return timed_out_; }
    bool too_long() const { return too_long_; }

  private:
    int fd_;
    bool eof_ = false;
    bool timed_out_ = false;
    bool too_long_ = false;
};

// Starts the configured command's words (the configuration's word rule,
// no shell) followed by the extra words, one element each, with its output
// on a pipe and, when asked, its input on another. `shown` gets the words
// for debug lines. False when nothing could be started.
bool start_program(const char *command, const std::vector<std::string> &extra, bool pipe_input,
                   vl_child &child, int &to_child, int &from_child, std::string &shown);

// Ends a child: it is terminated unless it has ended within grace_ms, then
// reaped (now or, if it lingers, from the main loop).
void end_child(vl_child &child, int grace_ms);

} // namespace varlune::agent::pass
