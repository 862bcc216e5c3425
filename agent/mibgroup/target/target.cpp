// Target selection for the send road: the address rows whose tag lists
// hold a tag, each with one cached session, and the helpers the target and
// notification tables share.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_api.h>
#include <varlune/transport.h>

#include "mibgroup/target/target_tables.h"

namespace {

// Informs a session may have waiting at once: a target that never answers
// holds no more than this many copies in the request list.
constexpr int kMaxWaitingInforms = 32;
// And all target sessions together, the replaced ones included.
constexpr int kMaxWaitingInTotal = 1024;
int waiting_in_total = 0;

std::map<varlune_session *, int> &waiting() {
    static std::map<varlune_session *, int> counts;
    return counts;
}
std::vector<varlune_session *> &retired() {
    static std::vector<varlune_session *> sessions;
    return sessions;
}
unsigned retire_alarm = 0;

int waiting_on(varlune_session *s) {
    auto it = waiting().find(s);
    return it == waiting().end() ? 0 : it->second;
}

void close_idle_retired(unsigned, void *) noexcept {
    auto &list = retired();
    for (auto it = list.begin(); it != list.end();) {
        if (waiting_on(*it) == 0) {
            snmp_close(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    if (list.empty() && retire_alarm != 0) {
        snmp_alarm_unregister(retire_alarm);
        retire_alarm = 0;
    }
}

} // namespace

namespace varlune::agent::target {

bool is_tag_delimiter(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool tag_list_is_valid(const u_char *bytes, size_t length) {
    if (length == 0)
        return true;
    if (is_tag_delimiter(bytes[0]) || is_tag_delimiter(bytes[length - 1]))
        return false;
    for (size_t i = 1; i < length; ++i)
        if (is_tag_delimiter(bytes[i]) && is_tag_delimiter(bytes[i - 1]))
            return false;
    return true;
}

bool has_line_breaking_byte(const u_char *bytes, size_t length, bool tab_allowed) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (c == '\t' && tab_allowed)
            continue;
        if (c < 32 || c == 127)
            return true;
    }
    return false;
}

bool config_number(char *&cptr, long &out) {
    char word[1024];
    if (cptr == nullptr || !std::isdigit(static_cast<unsigned char>(*cptr)))
        return false;
    cptr = copy_nword(cptr, word, sizeof word);
    char *end = nullptr;
    out = std::strtol(word, &end, 0);
    return end != word && *end == '\0';
}

std::string quoted_word(const std::string &word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::vector<std::string> split_tags(const char *list) {
    std::vector<std::string> tags;
    if (list == nullptr)
        return tags;
    // copy_nword stops at blanks; the other delimiters become blanks first.
    std::string text(list);
    for (char &c : text)
        if (is_tag_delimiter(static_cast<unsigned char>(c)))
            c = ' ';
    char word[2560];
    char *cp = skip_white(text.data());
    while (cp != nullptr && tags.size() < 128) {
        cp = copy_nword(cp, word, sizeof word);
        if (word[0] != '\0')
            tags.emplace_back(word);
    }
    return tags;
}

void retire_session(varlune_session *session) {
    if (session == nullptr)
        return;
    if (waiting_on(session) == 0) {
        waiting().erase(session);
        snmp_close(session);
        return;
    }
    retired().push_back(session);
    if (retire_alarm == 0)
        retire_alarm = snmp_alarm_register(1, 1, close_idle_retired, nullptr);
}

bool inform_may_wait(varlune_session *session) {
    return waiting_on(session) < kMaxWaitingInforms && waiting_in_total < kMaxWaitingInTotal;
}
void inform_sent(varlune_session *session) {
    ++waiting()[session];
    ++waiting_in_total;
}
void inform_done(varlune_session *session) {
    auto it = waiting().find(session);
    if (it == waiting().end())
        return;
    --waiting_in_total;
    if (--it->second <= 0)
        waiting().erase(it);
}

} // namespace varlune::agent::target

namespace {

using namespace varlune::agent::target;

varlune_session *open_target_session(target_addr_entry *row, target_params_entry *params) {
    varlune_transport *t = varlune_tdomain_transport_oid(
        row->v.domain.data(), row->v.domain.size(),
        reinterpret_cast<const u_char *>(row->v.address.data()), row->v.address.size(), 0);
    if (t == nullptr) {
        VARLUNE_DEBUGMSGTL("target_sessions", "bad dest \"");
        VARLUNE_DEBUGMSGOID("target_sessions", row->v.domain.data(), row->v.domain.size());
        VARLUNE_DEBUGMSG("target_sessions", "\", \"");
        VARLUNE_DEBUGMSGHEX("target_sessions",
                            reinterpret_cast<const u_char *>(row->v.address.data()),
                            row->v.address.size());
        VARLUNE_DEBUGMSG("target_sessions", "\"\n");
        return nullptr;
    }
    if (t->f_format_address != nullptr && snmp_get_do_debugging()) {
        char *text = t->f_format_address(t, nullptr, 0);
        VARLUNE_DEBUGMSGTL("target_sessions", "  to: %s\n", text != nullptr ? text : "");
        varlune_free(text);
    }
    varlune_session p;
    snmp_sess_init(&p);
    p.version = params->v.mp_model;
    // Hundredths of a second to microseconds, held to the 32-bit field.
    const long long us = (long long)row->v.timeout * 10000;
    p.timeout = us > INT32_MAX ? INT32_MAX : int32_t(us);
    p.retries = row->v.retries;
    VARLUNE_DEBUGMSGTL("target_sessions", "timeout: %d -> %ld\n", row->v.timeout, long(p.timeout));
    // The opened session takes over the record's params name.
    p.paramName = varlune_strdup(params->v.name.c_str());
    if (p.version == SNMP_VERSION_3) {
        if (params->v.sec_model != 3 && params->v.sec_model != 4) {
            snmp_log(LOG_ERR, "unsupported mpModel/secModel combo %d/%d for target %s\n",
                     params->v.mp_model, params->v.sec_model, row->v.name.c_str());
            if (t->f_close != nullptr)
                t->f_close(t);
            varlune_transport_free(t);
            return nullptr;
        }
        p.securityName = const_cast<char *>(params->v.sec_name.c_str());
        p.securityNameLen = params->v.sec_name.size();
        p.securityLevel = params->v.sec_level;
        p.securityModel = params->v.sec_model;
    } else {
        p.community = reinterpret_cast<u_char *>(const_cast<char *>(params->v.sec_name.c_str()));
        p.community_len = params->v.sec_name.size();
    }
    p.flags |= SNMP_FLAGS_DONT_PROBE;
    varlune_session *s = snmp_add(&p, t, nullptr, nullptr);
    if (s == nullptr)
        snmp_sess_perror("target session", &p);
    return s;
}

} // namespace

varlune_session *target_get_sessions_by_tag(
    const char *tags, int (*veto)(target_addr_entry *, target_params_entry *, void *), void *arg) {
    const std::vector<std::string> wanted = split_tags(tags);
    VARLUNE_DEBUGMSGTL("target_sessions", "looking for: %s\n", tags != nullptr ? tags : "");
    varlune_session *head = nullptr;
    for (target_addr_entry *row : addr_rows()) {
        if (!row->v.has_address || row->v.status != RS_ACTIVE) {
            VARLUNE_DEBUGMSGTL("target_sessions", "  which is not ready yet\n");
            continue;
        }
        if (varlune_tdomain_support(row->v.domain.data(), row->v.domain.size(), nullptr, nullptr) ==
            0)
            snmp_log(LOG_ERR, "unsupported domain for target address table entry %s\n",
                     row->v.name.c_str());
        target_params_entry *params = nullptr;
        bool taken = false;
        for (const std::string &tag : split_tags(row->v.tags.c_str())) {
            if (std::find(wanted.begin(), wanted.end(), tag) == wanted.end())
                continue;
            VARLUNE_DEBUGMSGTL("target_sessions", "found one: %s\n", tag.c_str());
            params = params_find(row->v.params);
            if (params == nullptr || params->v.status != RS_ACTIVE)
                continue;
            if (veto != nullptr && veto(row, params, arg) != 0)
                continue;
            taken = true;
            break;
        }
        if (!taken)
            continue;
        if (row->session != nullptr && row->v.storage != SNMP_STORAGE_READONLY &&
            params->changed >= row->opened) {
            retire_session(row->session);
            row->session = nullptr;
        }
        if (row->session == nullptr) {
            row->session = open_target_session(row, params);
            row->opened = std::time(nullptr);
            if (row->session == nullptr)
                continue;
        }
        if (row->session->paramName == nullptr)
            row->session->paramName = varlune_strdup(params->v.name.c_str());
        row->session->next = head;
        head = row->session;
    }
    return head;
}
