// pass_persist: a MIB subtree answered by a configured program that keeps
// running, spoken to over its standard input and output a line at a time.
// Every read keeps to one time limit: a child that hangs, floods or stops
// is ended and started again at the next request, and the agent goes on.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_errors.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/pass_common.h"

namespace {

using namespace varlune::agent::pass;

constexpr uint16_t read_write = 2;
// The longest request text: the line form's buffer, its terminator excluded.
constexpr size_t request_max = 1023;
// How long a child whose input was closed has to end before it is ended.
constexpr int close_grace_ms = 200;
constexpr unsigned check_interval_s = 10;

struct persist_slot {
    vl_child child{};
    int to_child = -1;
    int from_child = -1;
    line_reader reader{-1};
};

std::vector<std::unique_ptr<extensible_entry>> entries;
// Indexed by entry number (1 to the count); slot 0 never holds a child.
std::vector<persist_slot> slots;
uint32_t check_alarm = 0;

u_char *pass_persist_value(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                           size_t *var_len, WriteMethod **write_method);
int pass_persist_set(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                     u_char *statP, oid *name, size_t name_len);

VARLUNE_OLD_API_VAR_DECL(1)
persist_variable = {0, ASN_INTEGER, read_write, pass_persist_value, 0, {0}};

// Entries added by a later reading of the configuration get slots too.
bool grow_slots() {
    try {
        if (slots.size() < entries.size() + 1)
            slots.resize(entries.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

void close_persist_pipe(size_t n) {
    if (n >= slots.size())
        return;
    persist_slot &s = slots[n];
    if (s.to_child >= 0 && vl_pipe_close(s.to_child) != 0)
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "close_persist_pipe pid: close error\n");
    if (s.from_child >= 0)
        vl_pipe_close(s.from_child);
    s.to_child = s.from_child = -1;
    s.reader.set_fd(-1);
    // The child sees the end of its input; one that does not end then is
    // ended, so that none outlives its slot.
    end_child(s.child, close_grace_ms);
}

bool write_persist_pipe(size_t n, const std::string &text) {
    persist_slot &s = slots[n];
    if (s.to_child < 0)
        return false;
    const long wrote = vl_pipe_write(s.to_child, text.data(), text.size(), reply_limit_ms);
    if (wrote != static_cast<long>(text.size())) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist",
                           "write_persist_pipe: write returned unknown error %ld\n", wrote);
        close_persist_pipe(n);
        return false;
    }
    return true;
}

bool read_persist_line(size_t n, std::string &line, bool &had_newline,
                       line_reader::deadline_type deadline) {
    return slots[n].reader.next(line, had_newline, deadline);
}

bool open_persist_pipe(size_t n, const extensible_entry &entry, bool retry = false) {
    VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe(%d,'%s') recurse=%d\n",
                       static_cast<int>(n), entry.name, retry ? 1 : 0);
    persist_slot &s = slots[n];
    if (!s.child.process) {
        std::string shown;
        if (!start_program(entry.name, {}, true, s.child, s.to_child, s.from_child, shown)) {
            VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: pid == -1\n");
            return false;
        }
        s.reader.set_fd(s.from_child);
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: opened the pipes\n");
    }
    static const std::string ping = "PING\n";
    if (vl_pipe_write(s.to_child, ping.data(), ping.size(), reply_limit_ms) !=
        static_cast<long>(ping.size())) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: Error writing PING\n");
        close_persist_pipe(n);
        if (retry)
            return false;
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: recursing to reopen\n");
        return open_persist_pipe(n, entry, true);
    }
    std::string line;
    bool nl = false;
    if (!read_persist_line(n, line, nl, line_reader::deadline_in(reply_limit_ms))) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: Error reading for PONG\n");
        close_persist_pipe(n);
        return false;
    }
    if (line.compare(0, 4, "PONG") != 0) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "open_persist_pipe: Got %s instead of PONG!\n",
                           line.c_str());
        close_persist_pipe(n);
        return false;
    }
    return true;
}

// This registration's entry and its number, or 0.
size_t entry_of(const varlune_old_api_var *vp) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (snmp_oid_compare(vp->name, vp->namelen, entries[i]->miboid, entries[i]->miblen) == 0)
            return i + 1;
    return 0;
}

u_char *pass_persist_value(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                           size_t *var_len, WriteMethod **write_method) {
    if (write_method)
        *write_method = nullptr;
    if (var_len)
        *var_len = 0;
    if (!grow_slots())
        return nullptr;
    // As with pass, the dispatcher asks the next entry's registration
    // itself: only this registration's program is asked.
    const size_t n = entry_of(vp);
    if (n == 0)
        return nullptr;
    const extensible_entry &e = *entries[n - 1];
    const int cmp = snmp_oidtree_compare(name, *length, e.miboid, e.miblen);
    if (exact ? cmp != 0 : cmp > 0)
        return nullptr;
    const std::string request =
        std::string(exact ? "get\n" : "getnext\n") + request_oid_text(e, name, *length) + "\n";
    // A cut request would ask for another OID.
    if (request.size() > request_max)
        return nullptr;
    if (!open_persist_pipe(n, e))
        return nullptr;
    VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "persistpass-sending:\n%s", request.c_str());
    if (!write_persist_pipe(n, request))
        return nullptr;
    const auto deadline = line_reader::deadline_in(reply_limit_ms);
    std::string lines[3];
    bool nl = false;
    if (!read_persist_line(n, lines[0], nl, deadline)) {
        close_persist_pipe(n);
        return nullptr;
    }
    if (lines[0].compare(0, 4, "NONE") == 0)
        return nullptr;
    if (!read_persist_line(n, lines[1], nl, deadline) ||
        !read_persist_line(n, lines[2], nl, deadline)) {
        close_persist_pipe(n);
        return nullptr;
    }
    oid got[VARLUNE_MAX_OID_LEN];
    size_t got_len = 0;
    if (!parse_answer_oid(lines[0], got, &got_len) ||
        !answer_fits(e, name, *length, exact != 0, got, got_len))
        return nullptr;
    u_char type = 0;
    size_t len = 0;
    u_char *value = pass_parse_typed_value(lines[1], lines[2], nl, &len, &type);
    if (write_method)
        *write_method = pass_persist_set;
    if (!value)
        return nullptr;
    std::memcpy(name, got, got_len * sizeof(oid));
    *length = got_len;
    vp->type = type;
    if (var_len)
        *var_len = len;
    return value;
}

int pass_persist_set(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                     oid *name, size_t name_len) {
    if (!grow_slots())
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    size_t n = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (snmp_oidtree_compare(name, name_len, entries[i]->miboid, entries[i]->miblen) <= 0) {
            n = i + 1;
            break;
        }
    }
    if (n == 0) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "persistpass-notfound:  ");
        VARLUNE_DEBUGMSGOID("qel-snmp/pass_persist", name, name_len);
        VARLUNE_DEBUGMSG("qel-snmp/pass_persist", "\n");
        return SNMP_ERR_NOSUCHNAME;
    }
    if (action != MODE_SET_RESERVE1 && action != MODE_SET_ACTION)
        return SNMP_ERR_NOERROR;
    const extensible_entry &e = *entries[n - 1];
    // Refused whole, never cut: a cut line would set another value, or
    // leave the program waiting for the rest of its request.
    set_value v;
    if (!pass_format_set_value(var_val, var_val_type, var_val_len, v))
        return SNMP_ERR_WRONGTYPE;
    const std::string request =
        "set\n" + request_oid_text(e, name, name_len) + "\n" + set_value_line(v);
    if (request.size() > request_max)
        return SNMP_ERR_WRONGLENGTH;
    if (action != MODE_SET_ACTION)
        return SNMP_ERR_NOERROR;
    if (!open_persist_pipe(n, e))
        return SNMP_ERR_NOTWRITABLE;
    VARLUNE_DEBUGMSGTL("qel-snmp/pass_persist", "persistpass-writing:  %s\n", request.c_str());
    if (!write_persist_pipe(n, request))
        return SNMP_ERR_NOTWRITABLE;
    std::string line;
    bool nl = false;
    if (!read_persist_line(n, line, nl, line_reader::deadline_in(reply_limit_ms))) {
        close_persist_pipe(n);
        return SNMP_ERR_NOTWRITABLE;
    }
    return pass_error_status_from_name(line);
}

void pass_persist_check_children(uint32_t, void *) {
    for (size_t n = 1; n < slots.size(); ++n) {
        int status = 0;
        if (slots[n].child.process && vl_child_wait(slots[n].child, 0, &status) == 1) {
            snmp_log(LOG_INFO, "pass_persist[%d]: child process stopped - closing pipe\n",
                     static_cast<int>(n));
            close_persist_pipe(n);
        }
    }
}

void pass_persist_parse_directive(const char *, char *line) try {
    auto entry = std::make_unique<extensible_entry>();
    std::memset(entry.get(), 0, sizeof *entry);
    entry->type = EXTENSIBLE_PASSTHRU_PERSIST;
    if (!parse_directive(line, *entry, "No command specified on pass_persist line"))
        return;
    (void)register_mib_variables_priority(
        "pass_persist", reinterpret_cast<varlune_old_api_var *>(&persist_variable),
        sizeof persist_variable, 1, entry->miboid, entry->miblen, entry->priority);
    entries.push_back(std::move(entry));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return entry_before(a.get(), b.get()); });
} catch (...) {
    config_perror("out of memory");
}

void close_all_slots() {
    for (size_t n = 1; n < slots.size(); ++n)
        close_persist_pipe(n);
}

void pass_persist_free_config() {
    close_all_slots();
    for (const auto &e : entries)
        unregister_mib_subtree_priority(e->miboid, e->miblen, e->priority);
    entries.clear();
}

} // namespace

extern "C" {

void init_pass_persist(void) noexcept {
    orvand_register_config_handler("pass_persist", pass_persist_parse_directive,
                                   pass_persist_free_config, "miboid program");
    if (check_alarm == 0)
        check_alarm = snmp_alarm_register(check_interval_s, SA_FLAG_REPEAT,
                                          pass_persist_check_children, nullptr);
}

void shutdown_pass_persist(void) noexcept {
    if (check_alarm != 0) {
        snmp_alarm_unregister(check_alarm);
        check_alarm = 0;
    }
    close_all_slots();
    std::vector<persist_slot>().swap(slots);
}

} // extern "C"
