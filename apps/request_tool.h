// What the request tools share: option parsing and usage texts, the -C
// switches they keep in the default store, the session and PDU ownership,
// and the reports of time-outs, error responses and walks that went wrong.
#ifndef VARLUNE_APPS_REQUEST_TOOL_H
#define VARLUNE_APPS_REQUEST_TOOL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <varlune/varlune.h>

namespace vl_tool {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_packet_error = 2;

// The most OIDs (or assignments) one request carries.
constexpr int max_request_oids = 128;

// Application booleans of the default store set by -C letters and, for the
// walks, by directives of the "rendovar" configuration file type.
enum app_switch : int {
    switch_dont_fix = 0,
    switch_include_requested = 1,
    switch_print_statistics = 2,
    switch_dont_check_ordering = 3,
    switch_time_results = 4,
    switch_exclude_requested = 5,
    switch_time_results_single = 6,
};

bool app_switch_on(app_switch which);
void toggle_app_switch(app_switch which);

// A tool's name, the synopsis after the parser's "[OPTIONS] AGENT" and the
// lines that follow the "-C APPOPTS" line of its usage text.
struct tool_text {
    const char *name;
    const char *synopsis;
    std::initializer_list<const char *> c_lines;
    // The line that heads the -C letters; null for the common one.
    const char *c_head = nullptr;
    // No "-C APPOPTS" part at all: a tool without -C letters.
    bool no_c_option = false;
    // A usage text of the tool's own layout in place of the common one.
    void (*own_usage)() = nullptr;
};

void print_usage(const tool_text &tool);
[[noreturn]] void usage_exit(const tool_text &tool);
[[noreturn]] void unknown_c_flag(char letter);

// The session record the parser fills and the tool opens its session from.
// The parser allocates into it (engine IDs, local keys, the copy of a
// default protocol, the -T pairs); they go with the template.
struct session_template : varlune_session {
    session_template() : varlune_session{} {}
    ~session_template();
    session_template(const session_template &) = delete;
    session_template &operator=(const session_template &) = delete;
};

// snmp_parse_args with the tool's own letters; returns the index of the
// first argument after AGENT, or exits with the status the parser's result
// calls for (after the usage text where it asks for it).
int parse_command_line(const tool_text &tool, int argc, char **argv, varlune_session *session,
                       const char *local_opts, varlune_parse_args_proc proc);

// One OID of at most VARLUNE_MAX_OID_LEN sub-identifiers.
struct oid_name {
    oid ids[VARLUNE_MAX_OID_LEN];
    size_t len = 0;

    bool parse(const char *text);
    void assign(const oid *from, size_t count);
};

struct session_closer {
    void operator()(varlune_session *s) const noexcept { snmp_close(s); }
};
using session_ptr = std::unique_ptr<varlune_session, session_closer>;

struct pdu_freer {
    void operator()(varlune_pdu *p) const noexcept { snmp_free_pdu(p); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_freer>;

// snmp_open of the template; on failure the error is logged under the
// tool's name and the result is null.
session_ptr open_session(const char *tool_name, varlune_session *templ);

// The outcome of one synchronous request: the library's status and, when
// it succeeded, the response.
struct exchange {
    int status = STAT_ERROR;
    pdu_ptr response;
};
exchange send_request(varlune_session *ss, pdu_ptr request);

// "Timeout: No Response from %s..." with the peer name as typed.
void report_timeout(const char *format, const varlune_session &templ);

// True when the request got no response: a time-out (reported in
// `timeout_format`) or another failure of the session (reported under the
// tool's name).
bool exchange_failed(const exchange &answer, varlune_session *ss, const varlune_session &templ,
                     const char *tool_name, const char *timeout_format);

// The error report of a response with a non-zero error status: the
// packet-error message, then the failed object when the error index names
// one.
void report_packet_error(const char *format, const varlune_pdu &response);

// A SET (or other request) sent and its answer judged, for the exit status:
// a time-out or a session failure is a failure, an error status a packet
// error (reported); otherwise `answered` sees the response, and success.
int send_and_report(varlune_session *ss, const varlune_session &templ, const char *tool_name,
                    pdu_ptr request, const std::function<void(const varlune_pdu &)> &answered);

// The response of a GETBULK or of one step of a walk when its bindings are
// to be read; otherwise null and *status the exit status: a time-out or a
// session failure is a failure, noSuchName the end of the MIB (`end_of_mib`
// printed, success) and any other error status a packet error.
const varlune_pdu *bindings_to_read(const exchange &answer, varlune_session *ss,
                                    const varlune_session &templ, const char *tool_name,
                                    const char *end_of_mib, int *status);

// A GET or GETNEXT of the request's bindings, resent without the failed
// binding after each error response unless -Cf; prints the bindings of the
// answers. error_status_when_unnamed tells whether an error response with
// error index 0 sets the packet-error status.
struct request_texts {
    const char *tool_name;
    const char *timeout_format;
    const char *packet_error_format;
    bool error_status_when_unnamed;
};
int request_with_fixes(varlune_session *ss, const varlune_session &templ, pdu_ptr request,
                       int command, const request_texts &texts);

// The whole of wexmor and tovremen after the command line was parsed: the
// OID arguments checked, the session opened, the request of those OIDs sent
// with fixes, and the exit status.
int oid_list_tool(const tool_text &tool, int argc, char **argv, int arg, varlune_session &templ,
                  int command, const request_texts &texts);

// The -C letters of wexmor and tovremen.
void fix_c_option(int argc, char *const *argv, int letter);

// The varbind at a 1-based position of a list, or null.
const varlune_varbind *varbind_at(const varlune_varbind *list, int32_t position);

bool is_exception(const varlune_varbind &v);

// "Error: OID not increasing: ASKED >= RETURNED".
void report_not_increasing(const oid_name &asked, const varlune_varbind &returned);

// The OIDs a walk has already asked for: a walk never asks for the same OID
// twice, so an agent that leads it back to an earlier OID cannot keep it
// going when the ordering check is switched off.
class asked_oids {
  public:
    void add(const oid_name &name);
    bool seen(const oid *name, size_t len) const;

  private:
    std::set<std::vector<oid>> seen_;
};

// The counts of a walk.
struct walk_result {
    int status = exit_success;
    int count = 0;
    bool last_request_answered = false;
};

// The bindings of one step of a walk, or null when the walk ends with this
// answer: whether it was answered is noted, the answer is checked as
// bindings_to_read does, and an answer without a binding (max-repetitions 0,
// or an agent that sends none) ends the walk too, as it would be asked again
// and again.
const varlune_varbind *walk_step_bindings(const exchange &answer, varlune_session *ss,
                                          const varlune_session &templ, const char *tool_name,
                                          walk_result &result);

// The root a walk starts from: the argument at `arg`, or mib-2 when there is
// none. False (after the parser's message) when the argument is no OID; a
// further argument prints "TOOL: extra argument: WORD", the usage, and exits.
bool walk_root(const tool_text &tool, int argc, char **argv, int arg, oid_name *root);

// The frame of a walk: the session opened, under -Ci the root itself asked
// first, the walk, the root asked when the walk found nothing although its
// last request was answered (unless `ask_root_when_empty` is false),
// "Variables found" under -Cp once the session is closed, then `after`.
// Returns the walk's exit status.
int run_walk(const char *tool_name, varlune_session &templ, const oid_name &root,
             bool ask_root_when_empty,
             const std::function<void(varlune_session *, walk_result &)> &walk,
             const std::function<void()> &after = {});

// A GET of the root whose bindings are counted and printed when the answer
// carries no error status; time-outs, failures and errors stay silent.
int get_and_print(varlune_session *ss, const oid_name &root);

// A C-style integer (decimal, 0x hexadecimal, leading-0 octal) read from
// *text, which then points after it; false when no digits stand there or
// the value does not fit 32 bits.
bool read_c_number(const char **text, int32_t *value);

// The number of an n<NUM> or r<NUM> letter at *p read into *target; *p then
// stands on its last digit. The usage text and exit when no number stands
// there; false when a blank after it ends the -C text.
bool read_c_count(const tool_text &tool, const char **p, int32_t *target);

// The number the leading characters make (blanks and a sign allowed, as
// atol reads them), 0 when there are none; saturated instead of wrapping,
// since the text is the user's and may be any length.
int64_t leading_number(const char *text);

// The same saturated at the ends of 32 bits, as atoi reads them.
int32_t leading_int32(const char *text);

// Overwritten in a way the optimiser may not drop: for pass phrases and keys.
void wipe(void *p, size_t n);
void wipe(std::string &s);

} // namespace vl_tool

#endif
