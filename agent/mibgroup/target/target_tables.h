// The rows of the target address and parameters tables, shared by the
// target modules, the notification table (its trap-sink rows) and the send
// road.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/textual_conventions.h>

using long_return_t = int32_t;
constexpr int32_t RS_ACTIVE = SNMP_ROW_ACTIVE;
constexpr int32_t RS_NOTINSERVICE = SNMP_ROW_NOTINSERVICE;
constexpr int32_t RS_NOTREADY = 3;
constexpr int32_t RS_CREATEANDGO = SNMP_ROW_CREATEANDGO;
constexpr int32_t RS_CREATEANDWAIT = 5;
constexpr int32_t RS_DESTROY = 6;

struct target_addr_values {
    std::string name;
    std::vector<oid> domain;
    std::string address;
    bool has_address = false;
    int32_t timeout = 1500;
    int32_t retries = 3;
    std::string tags;
    std::string params;
    bool has_params = false;
    int32_t storage = 3;
    int32_t status = 0;
};

struct target_addr_entry {
    target_addr_values v;
    varlune_session *session = nullptr; // cached by the send road, or a sink's own
    std::time_t opened = 0;
};

struct target_params_values {
    std::string name;
    int32_t mp_model = -1;
    int32_t sec_model = -1;
    std::string sec_name;
    bool has_sec_name = false;
    int32_t sec_level = -1;
    int32_t storage = 3;
    int32_t status = 0;
};

struct target_params_entry {
    target_params_values v;
    std::time_t changed = 0;
};

namespace varlune::agent::target {

// Rows in index order (name bytes, unsigned, a prefix first).
std::vector<target_addr_entry *> addr_rows();
target_addr_entry *addr_find(const std::string &name);
// Inserts, replacing and releasing a row of the same name.
void addr_add(target_addr_entry *row);
void addr_release(target_addr_entry *row);
// Removes and releases a row (closing its session).
void addr_remove(const std::string &name);

std::vector<target_params_entry *> params_rows();
target_params_entry *params_find(const std::string &name);
void params_add(target_params_entry *row);
void params_remove(const std::string &name);

// RFC 3413 tag delimiters: space, tab, CR and LF.
bool is_tag_delimiter(unsigned char c);
bool tag_list_is_valid(const u_char *bytes, size_t length);
// Bytes that may not go into a persistent line: controls (tab only where
// allowed) and DEL.
bool has_line_breaking_byte(const u_char *bytes, size_t length, bool tab_allowed);
// A word for a persistent line that the directive reader gives back
// unchanged: double-quoted, with backslash before quote and backslash.
std::string quoted_word(const std::string &word);
// Reads the next word of a directive line as a number (any base strtol
// takes); false unless it starts with a digit and is a number throughout.
bool config_number(char *&cptr, long &out);
// Splits a tag list into tags as the send road does.
std::vector<std::string> split_tags(const char *list);

// Closes a session the send road replaced once no inform waits on it.
void retire_session(varlune_session *session);

} // namespace varlune::agent::target

// The send road's target selection.
varlune_session *target_get_sessions_by_tag(
    const char *tags, int (*veto)(target_addr_entry *, target_params_entry *, void *), void *arg);
// Informs waiting per session; the send road keeps their number bounded.
namespace varlune::agent::target {
bool inform_may_wait(varlune_session *session);
void inform_sent(varlune_session *session);
void inform_done(varlune_session *session);
// The ACTION pass of a row-status SET on the target and notification
// tables: a created row is active or in service only once every column it
// needs is set; where the table refuses it, a row still not ready can be
// made neither.
template <typename Row>
int status_action(Row *row, int32_t value, bool ready, bool not_ready_refused = true) {
    if (value == RS_CREATEANDGO)
        row->v.status = ready ? RS_ACTIVE : RS_NOTREADY;
    else if (value == RS_CREATEANDWAIT)
        row->v.status = ready ? RS_NOTINSERVICE : RS_NOTREADY;
    else if (value == RS_ACTIVE || value == RS_NOTINSERVICE) {
        if (not_ready_refused && row->v.status == RS_NOTREADY)
            return SNMP_ERR_INCONSISTENTVALUE;
        row->v.status = value;
    }
    return SNMP_ERR_NOERROR;
}

} // namespace varlune::agent::target
