// extend: configured commands published in vlExtendConfigTable,
// vlExtendOut1Table, vlExtendOut2Table and vlExtendNumEntries under a base
// OID, their output kept in a timed cache per command. Commands come from
// the configuration only: a SET may run, re-time or destroy an entry, never
// create one or change what it runs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/cache_handler.h>
#include <varlune/agent/snmp_agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_data.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/agent/watcher.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "mibgroup/mib_module_inits.h"

namespace {

constexpr unsigned flag_active = 0x1;
constexpr unsigned flag_shell = 0x2;
constexpr unsigned flag_run_on_set = 0x4;
constexpr unsigned flag_configured = 0x8;

constexpr size_t output_size = 102400;
constexpr size_t base_max = 126;

const oid default_base[] = {1, 3, 6, 1, 4, 1, 8072, 1, 3, 2};

enum config_column : uint32_t {
    col_command = 2,
    col_args = 3,
    col_input = 4,
    col_cache_time = 5,
    col_exec_type = 6,
    col_run_type = 7,
    col_storage = 20,
    col_status = 21,
};

struct extend_registration;

struct extend_entry {
    std::string token;
    std::string command;
    std::string args;
    std::string input;
    std::string output;
    std::vector<size_t> line_starts;
    int32_t result = 0;
    unsigned flags = 0;
    varlune_cache *cache = nullptr;
    varlune_table_row *row = nullptr;
    extend_registration *reg = nullptr;
};

struct extend_registration {
    varlune_table_data *dinfo = nullptr;
    std::vector<oid> base;
    int32_t num_entries = 0;
    std::vector<extend_entry *> entries; // row order
    std::vector<varlune_handler_registration *> registrations;
};

// Newest first. Never destroyed: the registry's handlers point into these
// tables until the process ends, and no destructor would free their rows.
std::vector<std::unique_ptr<extend_registration>> &registrations =
    *new std::vector<std::unique_ptr<extend_registration>>();

// Row order: shorter tokens first, equal lengths by bytes (the OID order of
// a length-prefixed string index).
bool row_before(const extend_entry *a, const extend_entry *b) {
    if (a->token.size() != b->token.size())
        return a->token.size() < b->token.size();
    return a->token < b->token;
}

int extend_load_cache(varlune_cache *, void *magic) {
    auto *e = static_cast<extend_entry *>(magic);
    if (!e)
        return -1;
    std::string line = e->command;
    if (!e->args.empty())
        line += " " + e->args;
    std::vector<char> out(output_size);
    int len = static_cast<int>(out.size());
    const char *input = e->input.empty() ? nullptr : e->input.c_str();
    const int rc = (e->flags & flag_shell)
                       ? run_shell_command(line.c_str(), input, out.data(), &len)
                       : run_exec_via_shell(line.c_str(), input, out.data(), &len);
    VARLUNE_DEBUGMSGTL("vlExtendTable:cache", ": %s : %d\n", line.c_str(), rc);
    e->result = rc;
    e->output.clear();
    e->line_starts.clear();
    if (rc < 0)
        return rc;
    size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    if (n > 0 && out[n - 1] == '\n')
        --n;
    e->output.assign(out.data(), n);
    e->line_starts.push_back(0);
    for (size_t i = 0; i < n; ++i)
        if (e->output[i] == '\n')
            e->line_starts.push_back(i + 1);
    return rc;
}

void extend_free_cache(varlune_cache *, void *magic) {
    auto *e = static_cast<extend_entry *>(magic);
    if (!e)
        return;
    e->output.clear();
    e->line_starts.clear();
}

std::string line_text(const extend_entry &e, size_t line) {
    const size_t start = e.line_starts[line - 1];
    const size_t end = e.output.find('\n', start);
    return e.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether an entry has output to show. A run-on-SET entry runs only when
// a SET says so: a read shows its last run while that is fresh, and never
// starts it.
bool usable(extend_entry &e) {
    if (!(e.flags & flag_active) || !e.cache)
        return false;
    if (e.flags & flag_run_on_set)
        return e.cache->valid && !varlune_cache_is_expired(e.cache) && !e.line_starts.empty();
    return varlune_cache_reload_if_expired(e.cache) >= 0 && !e.line_starts.empty();
}

varlune_table_reginfo *make_tinfo(uint32_t min, uint32_t max, bool two_indexes) {
    auto *t =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    if (!t)
        return nullptr;
    snmp_varlist_add_variable(&t->indexes, nullptr, 0, ASN_OCTET_STR, nullptr, 0);
    if (two_indexes)
        snmp_varlist_add_variable(&t->indexes, nullptr, 0, ASN_INTEGER, nullptr, 0);
    t->min_column = min;
    t->max_column = max;
    return t;
}

extend_registration *registration_for(const oid *name, size_t len) {
    for (const auto &r : registrations)
        if (len >= r->base.size() &&
            snmp_oid_compare(name, r->base.size(), r->base.data(), r->base.size()) == 0)
            return r.get();
    return nullptr;
}

void destroy_entry(extend_entry *e) {
    extend_registration *reg = e->reg;
    auto &list = reg->entries;
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
    if (e->row)
        varlune_table_data_remove_and_delete_row(reg->dinfo, e->row);
    if (e->cache) {
        varlune_cache_remove(e->cache);
        varlune_cache_free(e->cache);
    }
    // The count is the number of rows there are.
    --reg->num_entries;
    delete e;
}

void set_integer(varlune_request_info *r, int32_t v) {
    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, v);
}

void set_text(varlune_request_info *r, const std::string &text) {
    snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, text.data(), text.size());
}

int32_t integer_of(const varlune_varbind *vb) {
    return vb->val.integer ? static_cast<int32_t>(*vb->val.integer) : 0;
}

int reserve_check(const varlune_request_info *r, uint32_t column, const extend_entry *e) {
    const varlune_varbind *vb = r->requestvb;
    const bool is_int = vb->type == ASN_INTEGER;
    const int32_t v = is_int ? integer_of(vb) : 0;
    switch (column) {
    case col_command:
    case col_args:
    case col_input:
        if (vb->type != ASN_OCTET_STR)
            return SNMP_ERR_WRONGTYPE;
        // What runs is the configuration's to say.
        return e ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOCREATION;
    case col_cache_time:
        if (!is_int)
            return SNMP_ERR_WRONGTYPE;
        if (v < -1)
            return SNMP_ERR_WRONGVALUE;
        return e ? SNMP_ERR_NOERROR : SNMP_ERR_NOCREATION;
    case col_exec_type:
        if (!is_int)
            return SNMP_ERR_WRONGTYPE;
        if (v != 1 && v != 2)
            return SNMP_ERR_WRONGVALUE;
        return e ? SNMP_ERR_NOTWRITABLE : SNMP_ERR_NOCREATION;
    case col_run_type:
        if (!is_int)
            return SNMP_ERR_WRONGTYPE;
        if (v < 1 || v > 3)
            return SNMP_ERR_WRONGVALUE;
        if (!e)
            return SNMP_ERR_NOCREATION;
        if (v == 3)
            return (e->flags & flag_run_on_set) ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
        return (e->flags & flag_configured) ? SNMP_ERR_INCONSISTENTVALUE : SNMP_ERR_NOERROR;
    case col_status:
        if (!is_int)
            return SNMP_ERR_WRONGTYPE;
        switch (v) {
        case 1:
        case 2:
            return e ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
        case 4:
        case 5:
            // Rows come from the configuration only.
            return SNMP_ERR_NOCREATION;
        case 6:
            return SNMP_ERR_NOERROR;
        default:
            return SNMP_ERR_WRONGVALUE;
        }
    default:
        return SNMP_ERR_NOTWRITABLE;
    }
}

int handle_vlExtendConfigTable(varlune_mib_handler *, varlune_handler_registration *,
                               varlune_agent_request_info *reqinfo,
                               varlune_request_info *requests) noexcept {
    std::vector<extend_entry *> doomed;
    for (varlune_request_info *r = requests; r; r = r->next) {
        if (r->processed)
            continue;
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        auto *e = static_cast<extend_entry *>(varlune_table_data_extract_row_data(r));
        if (!t)
            continue;
        switch (reqinfo->mode) {
        case MODE_GET:
            if (!e) {
                varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
                break;
            }
            switch (t->colnum) {
            case col_command:
                set_text(r, e->command);
                break;
            case col_args:
                set_text(r, e->args);
                break;
            case col_input:
                set_text(r, e->input);
                break;
            case col_cache_time:
                set_integer(r, e->cache ? e->cache->timeout : 0);
                break;
            case col_exec_type:
                set_integer(r, (e->flags & flag_shell) ? 2 : 1);
                break;
            case col_run_type:
                set_integer(r, (e->flags & flag_run_on_set) ? 2 : 1);
                break;
            case col_storage:
                set_integer(r, (e->flags & flag_configured) ? 4 : 2);
                break;
            case col_status:
                set_integer(r, (e->flags & flag_active) ? 1 : 2);
                break;
            default:
                varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
            }
            break;
        case MODE_SET_RESERVE1: {
            const int rc = reserve_check(r, t->colnum, e);
            if (rc != SNMP_ERR_NOERROR) {
                varlune_request_set_error(r, rc);
                return SNMP_ERR_NOERROR;
            }
            break;
        }
        case MODE_SET_RESERVE2:
        case MODE_SET_ACTION:
        case MODE_SET_FREE:
        case MODE_SET_UNDO:
            break;
        case MODE_SET_COMMIT: {
            if (!e)
                break;
            const int32_t v = integer_of(r->requestvb);
            switch (t->colnum) {
            case col_cache_time:
                if (e->cache)
                    e->cache->timeout = v;
                break;
            case col_run_type:
                if (v == 1)
                    e->flags &= ~flag_run_on_set;
                else if (v == 2)
                    e->flags |= flag_run_on_set;
                else if (v == 3 && e->cache)
                    varlune_cache_reload_if_expired(e->cache);
                break;
            case col_status:
                if (v == 1)
                    e->flags |= flag_active;
                else if (v == 2)
                    e->flags &= ~flag_active;
                else if (v == 6 && std::find(doomed.begin(), doomed.end(), e) == doomed.end())
                    doomed.push_back(e);
                break;
            default:
                break;
            }
            break;
        }
        default:
            varlune_request_set_error(r, SNMP_ERR_GENERR);
            return SNMP_ERR_GENERR;
        }
    }
    // After the loop: a later varbind of the same row still reads its entry.
    for (extend_entry *e : doomed)
        destroy_entry(e);
    return SNMP_ERR_NOERROR;
}

int handle_vlExtendOut1Table(varlune_mib_handler *, varlune_handler_registration *,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept {
    for (varlune_request_info *r = requests; r; r = r->next) {
        if (r->processed)
            continue;
        if (reqinfo->mode != MODE_GET) {
            varlune_request_set_error(r, SNMP_ERR_GENERR);
            continue;
        }
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        auto *e = static_cast<extend_entry *>(varlune_table_data_extract_row_data(r));
        if (!t || !e)
            continue;
        if (!usable(*e)) {
            varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        switch (t->colnum) {
        case 1:
            set_text(r, line_text(*e, 1));
            break;
        case 2:
            set_text(r, e->output);
            break;
        case 3:
            set_integer(r, static_cast<int32_t>(e->line_starts.size()));
            break;
        case 4:
            set_integer(r, e->result);
            break;
        default:
            varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
        }
    }
    return SNMP_ERR_NOERROR;
}

// The index of an Out2 instance: the token's length, its bytes, the line.
std::vector<oid> out2_index(const extend_entry &e, size_t line) {
    std::vector<oid> idx;
    idx.push_back(static_cast<oid>(e.token.size()));
    for (const unsigned char c : e.token)
        idx.push_back(c);
    if (line)
        idx.push_back(static_cast<oid>(line));
    return idx;
}

int handle_vlExtendOut2Table(varlune_mib_handler *, varlune_handler_registration *reginfo,
                             varlune_agent_request_info *reqinfo,
                             varlune_request_info *requests) noexcept {
    extend_registration *reg = registration_for(reginfo->root_oid, reginfo->root_oid_len);
    for (varlune_request_info *r = requests; r; r = r->next) {
        if (r->processed)
            continue;
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (!t || !reg)
            continue;
        const oid *req = t->index_oid;
        const size_t req_len = t->index_oid_len;
        if (reqinfo->mode == MODE_GET) {
            extend_entry *found = nullptr;
            size_t line = 0;
            for (extend_entry *e : reg->entries) {
                const std::vector<oid> prefix = out2_index(*e, 0);
                if (req_len == prefix.size() + 1 &&
                    snmp_oid_compare(req, prefix.size(), prefix.data(), prefix.size()) == 0) {
                    found = e;
                    line = req[prefix.size()];
                    break;
                }
            }
            if (!found || t->colnum != 2 || !usable(*found) || line < 1 ||
                line > found->line_starts.size()) {
                varlune_request_set_error(r,
                                          t->colnum != 2 ? SNMP_NOSUCHOBJECT : SNMP_NOSUCHINSTANCE);
                continue;
            }
            set_text(r, line_text(*found, line));
            continue;
        }
        if (reqinfo->mode != MODE_GETNEXT) {
            varlune_request_set_error(r, SNMP_ERR_GENERR);
            continue;
        }
        // The first (entry, line) after the requested index, entries in
        // row order, unusable ones passed over.
        bool answered = false;
        for (extend_entry *e : reg->entries) {
            const std::vector<oid> prefix = out2_index(*e, 0);
            size_t first = 1;
            if (req_len > 0) {
                const size_t common = std::min(req_len, prefix.size());
                const int c = snmp_oid_compare(prefix.data(), common, req, common);
                if (c < 0)
                    continue;
                if (c == 0 && req_len < prefix.size() &&
                    snmp_oid_compare(prefix.data(), prefix.size(), req, req_len) < 0)
                    continue;
                if (c == 0 && req_len >= prefix.size())
                    first = req_len == prefix.size() ? 1 : size_t{req[prefix.size()]} + 1;
            }
            if (!usable(*e) || first > e->line_starts.size())
                continue;
            std::vector<oid> name(reginfo->root_oid, reginfo->root_oid + reginfo->root_oid_len);
            name.push_back(1);
            name.push_back(2);
            const std::vector<oid> idx = out2_index(*e, first);
            if (name.size() + idx.size() > VARLUNE_MAX_OID_LEN)
                continue;
            name.insert(name.end(), idx.begin(), idx.end());
            snmp_set_var_objid(r->requestvb, name.data(), name.size());
            set_text(r, line_text(*e, first));
            answered = true;
            break;
        }
        if (!answered)
            varlune_request_set_error(r, SNMP_ENDOFMIBVIEW);
    }
    return SNMP_ERR_NOERROR;
}

void unregister_all(extend_registration &reg) {
    for (varlune_handler_registration *h : reg.registrations)
        varlune_unregister_handler(h);
    reg.registrations.clear();
}

// vlExtendNumEntries, whichever of its OIDs the scalar helper registered.
void unregister_scalar(const std::vector<oid> &base) {
    std::vector<oid> name = base;
    name.push_back(1);
    if (unregister_mib_subtree(name.data(), name.size()) != MIB_UNREGISTERED_OK) {
        name.push_back(0);
        unregister_mib_subtree(name.data(), name.size());
    }
}

varlune_handler_registration *make_registration(const char *label, Varlune_Node_Handler *fn,
                                                const std::vector<oid> &base, oid sub,
                                                uint32_t modes) {
    std::vector<oid> name = base;
    name.push_back(sub);
    return varlune_registration_create_for_method(label, fn, name.data(), name.size(), modes);
}

extend_registration *extend_find_registration(const oid *base, size_t len) {
    for (const auto &r : registrations)
        if (snmp_oid_compare(r->base.data(), r->base.size(), base, len) == 0)
            return r.get();
    auto reg = std::make_unique<extend_registration>();
    reg->base.assign(base, base + len);
    reg->dinfo = varlune_table_data_create("vlExtendTable");
    if (!reg->dinfo)
        return nullptr;
    snmp_varlist_add_variable(&reg->dinfo->indexes, nullptr, 0, ASN_OCTET_STR, nullptr, 0);
    bool ok = true;
    auto keep = [&](varlune_handler_registration *h, int rc) {
        if (rc != MIB_REGISTERED_OK) {
            ok = false;
            return;
        }
        reg->registrations.push_back(h);
        // The table description goes with the registration.
        varlune_mib_handler *table = varlune_find_handler_by_name(h, TABLE_HANDLER_NAME);
        if (table && table->myvoid)
            varlune_table_own_reginfo(table);
    };
    varlune_handler_registration *h = make_registration(
        "vlExtendConfigTable", handle_vlExtendConfigTable, reg->base, 2, REG_READ_WRITE);
    if (ok && h)
        keep(h, varlune_table_data_register(h, reg->dinfo, make_tinfo(2, 21, false)));
    else
        ok = false;
    h = ok ? make_registration("vlExtendOut1Table", handle_vlExtendOut1Table, reg->base, 3,
                               REG_READ_ONLY)
           : nullptr;
    if (ok && h)
        keep(h, varlune_table_data_register(h, reg->dinfo, make_tinfo(1, 4, false)));
    else
        ok = false;
    h = ok ? make_registration("vlExtendOut2Table", handle_vlExtendOut2Table, reg->base, 4,
                               REG_READ_ONLY)
           : nullptr;
    if (ok && h)
        keep(h, varlune_table_register(h, make_tinfo(2, 2, true)));
    else
        ok = false;
    if (ok) {
        std::vector<oid> name = reg->base;
        name.push_back(1);
        if (varlune_watch_int_scalar_ro("vlExtendNumEntries", name.data(), name.size(),
                                        &reg->num_entries, nullptr) != MIB_REGISTERED_OK)
            ok = false;
    }
    if (!ok) {
        unregister_all(*reg);
        unregister_scalar(reg->base);
        varlune_table_data_free(reg->dinfo);
        return nullptr;
    }
    registrations.insert(registrations.begin(), std::move(reg));
    return registrations.front().get();
}

extend_entry *extend_new_entry(const std::string &token, unsigned flags, extend_registration *reg) {
    for (const extend_entry *e : reg->entries)
        if (e->token == token)
            return nullptr;
    auto e = std::make_unique<extend_entry>();
    e->token = token;
    e->flags = flags;
    e->reg = reg;
    e->cache = varlune_cache_create(0, extend_load_cache, extend_free_cache, reg->base.data(),
                                    reg->base.size());
    if (!e->cache)
        return nullptr;
    e->cache->magic = e.get();
    e->row = varlune_table_row_create_with_data(e.get());
    if (!e->row ||
        !snmp_varlist_add_variable(&e->row->indexes, nullptr, 0, ASN_OCTET_STR, token.data(),
                                   token.size()) ||
        table_data_add_data(reg->dinfo, e->row) != 0) {
        if (e->row)
            varlune_table_row_free(e->row);
        varlune_cache_free(e->cache);
        return nullptr;
    }
    ++reg->num_entries;
    extend_entry *raw = e.release();
    auto at = std::lower_bound(reg->entries.begin(), reg->entries.end(), raw, row_before);
    reg->entries.insert(at, raw);
    return raw;
}

void extend_parse_directive(const char *token, char *line) try {
    // Words as long as the line: nothing of a command is cut.
    const size_t room = (line ? std::strlen(line) : 0) + 1;
    std::vector<char> word_buf(room, '\0'), program_buf(room, '\0');
    char *word = word_buf.data();
    const int size = static_cast<int>(room);
    char *cp = line ? copy_nword(skip_white(line), word, size) : nullptr;
    std::vector<oid> base(default_base, default_base + sizeof default_base / sizeof(oid));
    if (word[0] == '.') {
        oid parsed[base_max];
        const int n = parse_dotted_oid(word, parsed, base_max);
        bool digits = word[1] != '\0';
        for (const char *c = word; *c; ++c)
            digits = digits && ((*c >= '0' && *c <= '9') || *c == '.');
        if (n <= 0 || !digits) {
            config_perror("ERROR: Unrecognised OID");
            return;
        }
        base.assign(parsed, parsed + n);
        word[0] = '\0';
        cp = cp ? copy_nword(cp, word, size) : nullptr;
    }
    std::string name = word;
    char *program = program_buf.data();
    cp = cp ? copy_nword(cp, program, size) : nullptr;
    if (name.empty() || program[0] == '\0') {
        config_perror("No command specified on line");
        return;
    }
    unsigned flags = flag_active | flag_configured;
    const std::string directive = token ? token : "";
    if (directive == "extend-sh" || directive == "sh2")
        flags |= flag_shell;
    if (directive == "extendfix" || directive == "execFix2") {
        name += "Fix";
        flags |= flag_run_on_set;
    }
    // B.4.1.2, the length, the bytes and the line number must make one OID.
    if (base.size() + 4 + 1 + name.size() > VARLUNE_MAX_OID_LEN) {
        config_perror("extend name too long for its output table");
        return;
    }
    extend_registration *reg = extend_find_registration(base.data(), base.size());
    extend_entry *e = reg ? extend_new_entry(name, flags, reg) : nullptr;
    if (!e) {
        snmp_log(LOG_ERR, "Failed to register extend entry '%s' - possibly duplicate name.\n",
                 name.c_str());
        return;
    }
    e->command = program;
    if (cp && *cp) {
        std::string args = cp;
        while (!args.empty() && (args.back() == '\n' || args.back() == '\r' || args.back() == ' ' ||
                                 args.back() == '\t'))
            args.pop_back();
        e->args = args;
    }
} catch (...) {
    config_perror("out of memory");
}

void extend_free_registrations() {
    for (const auto &reg : registrations) {
        unregister_all(*reg);
        unregister_scalar(reg->base);
        while (!reg->entries.empty())
            destroy_entry(reg->entries.front());
        varlune_table_data_free(reg->dinfo);
    }
    registrations.clear();
}

int extend_free_on_reread(int, int, void *, void *) {
    try {
        extend_free_registrations();
        // The default base is always there.
        extend_find_registration(default_base, sizeof default_base / sizeof(oid));
    } catch (...) {
    }
    return 0;
}

} // namespace

extern "C" {

void init_extend(void) noexcept {
    for (const char *word : {"extend", "extend-sh", "extendfix", "exec2", "sh2", "execFix2"})
        orvand_register_config_handler(word, extend_parse_directive, nullptr, nullptr);
    try {
        extend_find_registration(default_base, sizeof default_base / sizeof(oid));
    } catch (...) {
    }
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG,
                           extend_free_on_reread, nullptr);
}

} // extern "C"
