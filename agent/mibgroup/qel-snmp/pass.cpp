// pass: a MIB subtree answered by a configured program, started once per
// request with the request on its command line. Nothing a peer sends goes
// through a shell: the OID and a SET's type word and value are argument
// words of their own.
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
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/pass_common.h"

namespace {

using namespace varlune::agent::pass;

constexpr uint16_t read_write = 2;

std::vector<std::unique_ptr<extensible_entry>> entries;

u_char *pass_value(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                   WriteMethod **write_method);
int pass_set(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *statP,
             oid *name, size_t name_len);

VARLUNE_OLD_API_VAR_DECL(1)
pass_variable = {0, ASN_INTEGER, read_write, pass_value, 0, {0}};

// One run of the program: its answer lines, read within the time limit.
struct run_result {
    bool started = false;
    std::vector<std::string> lines;
    bool last_had_newline = false;
};

run_result run_program(const extensible_entry &entry, const std::vector<std::string> &extra,
                       size_t want_lines, bool setting) {
    run_result r;
    vl_child child{};
    int to_child = -1, from_child = -1;
    std::string shown;
    if (!start_program(entry.name, extra, false, child, to_child, from_child, shown)) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass", "pass-running:  %s\n", entry.name);
        return r;
    }
    if (setting)
        VARLUNE_DEBUGMSGTL("qel-snmp/pass", "pass-running:  %s", shown.c_str());
    else
        VARLUNE_DEBUGMSGTL("qel-snmp/pass", "pass-running:  %s\n", shown.c_str());
    r.started = true;
    const auto deadline = line_reader::deadline_in(reply_limit_ms);
    line_reader reader(from_child);
    std::string line;
    bool nl = false;
    while (r.lines.size() < want_lines && reader.next(line, nl, deadline)) {
        r.lines.push_back(line);
        r.last_had_newline = nl;
    }
    vl_pipe_close(from_child);
    // A program that stays on after its answer (or never gives one) has the
    // rest of the limit to end, then is ended.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    end_child(child, reader.timed_out() || left < 0 ? 0 : static_cast<int>(left));
    if (setting && !r.lines.empty())
        VARLUNE_DEBUGMSG("qel-snmp/pass", "pass-running returned: %s\n", r.lines[0].c_str());
    return r;
}

u_char *pass_value(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                   WriteMethod **write_method) {
    if (write_method)
        *write_method = nullptr;
    if (var_len)
        *var_len = 0;
    for (const auto &e : entries) {
        // Each entry has a registration of its own, and the dispatcher asks
        // the next one when this one has no answer: only this
        // registration's entry runs, so that a request starts each program
        // once.
        if (snmp_oid_compare(vp->name, vp->namelen, e->miboid, e->miblen) != 0)
            continue;
        const int cmp = snmp_oidtree_compare(name, *length, e->miboid, e->miblen);
        if (exact ? cmp != 0 : cmp > 0)
            continue;
        const std::string oid_text = request_oid_text(*e, name, *length);
        const run_result r = run_program(*e, {exact ? "-g" : "-n", oid_text}, 3, false);
        if (!r.started) {
            if (exact)
                return nullptr;
            continue;
        }
        if (exact && write_method)
            *write_method = pass_set;
        oid got[VARLUNE_MAX_OID_LEN];
        size_t got_len = 0;
        if (r.lines.size() < 3 || !parse_answer_oid(r.lines[0], got, &got_len) ||
            !answer_fits(*e, name, *length, exact != 0, got, got_len)) {
            if (exact)
                return nullptr;
            continue;
        }
        u_char type = 0;
        size_t len = 0;
        u_char *value =
            pass_parse_typed_value(r.lines[1], r.lines[2], r.last_had_newline, &len, &type);
        if (!value) {
            if (exact)
                return nullptr;
            continue;
        }
        std::memcpy(name, got, got_len * sizeof(oid));
        *length = got_len;
        vp->type = type;
        if (var_len)
            *var_len = len;
        if (write_method)
            *write_method = pass_set;
        return value;
    }
    if (write_method)
        *write_method = nullptr;
    return nullptr;
}

int pass_set(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
             oid *name, size_t name_len) {
    const extensible_entry *entry = nullptr;
    for (const auto &e : entries) {
        if (snmp_oidtree_compare(name, name_len, e->miboid, e->miblen) <= 0) {
            entry = e.get();
            break;
        }
    }
    if (!entry) {
        VARLUNE_DEBUGMSGTL("qel-snmp/pass", "pass-notfound:  ");
        VARLUNE_DEBUGMSGOID("qel-snmp/pass", name, name_len);
        VARLUNE_DEBUGMSG("qel-snmp/pass", "\n");
        return SNMP_ERR_NOSUCHNAME;
    }
    if (action != MODE_SET_RESERVE1 && action != MODE_SET_ACTION)
        return SNMP_ERR_NOERROR;
    // A value is refused whole, never cut: a cut value would be a different
    // value, and a type without a line form would leave nothing to send.
    set_value v;
    if (!pass_format_set_value(var_val, var_val_type, var_val_len, v))
        return SNMP_ERR_WRONGTYPE;
    if (set_value_line(v).size() > value_line_max)
        return SNMP_ERR_WRONGLENGTH;
    if (action != MODE_SET_ACTION)
        return SNMP_ERR_NOERROR;
    const std::string oid_text = request_oid_text(*entry, name, name_len);
    const run_result r = run_program(*entry, {"-s", oid_text, v.word, v.text}, 1, true);
    // No answer is no success: the program did not say it took the value.
    if (!r.started || r.lines.empty())
        return SNMP_ERR_NOTWRITABLE;
    return pass_error_status_from_name(r.lines[0]);
}

void pass_parse_directive(const char *, char *line) try {
    auto entry = std::make_unique<extensible_entry>();
    std::memset(entry.get(), 0, sizeof *entry);
    entry->type = EXTENSIBLE_PASSTHRU;
    if (!parse_directive(line, *entry, "No command specified on pass line"))
        return;
    const int rc = register_mib_variables_priority(
        "pass", reinterpret_cast<varlune_old_api_var *>(&pass_variable), sizeof pass_variable, 1,
        entry->miboid, entry->miblen, entry->priority);
    (void)rc; // a failure is logged by the registry
    entries.push_back(std::move(entry));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return entry_before(a.get(), b.get()); });
} catch (...) {
    config_perror("out of memory");
}

void pass_free_config() {
    for (const auto &e : entries)
        unregister_mib_subtree_priority(e->miboid, e->miblen, e->priority);
    entries.clear();
}

} // namespace

extern "C" {

void init_pass(void) noexcept {
    orvand_register_config_handler("pass", pass_parse_directive, pass_free_config,
                                   "miboid command");
}

} // extern "C"
