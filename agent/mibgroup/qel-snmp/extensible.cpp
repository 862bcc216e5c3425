// exec and sh: configured commands run when their columns are read, their
// exit status and output served in extTable, or at an OID of their own (the
// relocatable form). sh lines run through /bin/sh; exec lines are split
// into words and started without a shell.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>

#include "mibgroup/mib_module_inits.h"

namespace {

constexpr uint16_t read_only = 1;
constexpr uint16_t read_write = 2;

enum column : u_char {
    col_index = 1,
    col_name = 2,
    col_command = 3,
    col_result = 100,
    col_output = 101,
    col_fix = 102,
    col_fix_command = 103,
};
constexpr oid column_ids[] = {col_index,  col_name, col_command,    col_result,
                              col_output, col_fix,  col_fix_command};
constexpr size_t relocatable_lines = 1000;

const oid ext_table[] = {1, 3, 6, 1, 4, 1, 2021, 8, 1};
constexpr size_t ext_table_len = sizeof ext_table / sizeof ext_table[0];

using entry_list = std::vector<std::unique_ptr<extensible_entry>>;
entry_list table_entries;
entry_list relocatable_entries;

u_char *var_extTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                     WriteMethod **write_method);
u_char *var_exec_relocatable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                             size_t *var_len, WriteMethod **write_method);
int exec_fix_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                   u_char *statP, oid *name, size_t name_len);

using column_var = VARLUNE_OLD_API_VAR_DECL(1);

#define EXT_COLUMNS(find)                                                                          \
    {                                                                                              \
        {col_index, ASN_INTEGER, read_only, find, 1, {col_index}},                                 \
            {col_name, ASN_OCTET_STR, read_only, find, 1, {col_name}},                             \
            {col_command, ASN_OCTET_STR, read_only, find, 1, {col_command}},                       \
            {col_result, ASN_INTEGER, read_only, find, 1, {col_result}},                           \
            {col_output, ASN_OCTET_STR, read_only, find, 1, {col_output}},                         \
            {col_fix, ASN_INTEGER, read_write, find, 1, {col_fix}}, {                              \
            col_fix_command, ASN_OCTET_STR, read_only, find, 1, {                                  \
                col_fix_command                                                                    \
            }                                                                                      \
        }                                                                                          \
    }

column_var table_columns[] = EXT_COLUMNS(var_extTable);
column_var relocatable_columns[] = EXT_COLUMNS(var_exec_relocatable);

// Values handed back point here until the next request.
int32_t long_return;
char text_return[EXTENSIBLE_TEXT_SIZE];

// A fresh run of the entry's command: its exit status kept in the entry,
// its output (at most 1023 bytes) there too.
void run_entry(extensible_entry &e) {
    int len = static_cast<int>(sizeof e.output);
    e.output[0] = '\0';
    e.result = e.type == EXTENSIBLE_SHPROC ? run_shell_command(e.command, nullptr, e.output, &len)
                                           : run_exec_via_shell(e.command, nullptr, e.output, &len);
    if (len < 0 || len >= static_cast<int>(sizeof e.output))
        e.output[0] = '\0';
}

u_char *string_value(const char *text, size_t *var_len) {
    std::snprintf(text_return, sizeof text_return, "%s", text);
    *var_len = std::strlen(text_return);
    return reinterpret_cast<u_char *>(text_return);
}

u_char *column_value(extensible_entry &e, int column, int32_t row, size_t *var_len,
                     WriteMethod **write_method) {
    switch (column) {
    case col_index:
        long_return = row;
        *var_len = sizeof long_return;
        return reinterpret_cast<u_char *>(&long_return);
    case col_name:
        return string_value(e.name, var_len);
    case col_command:
        return string_value(e.command, var_len);
    case col_result:
        run_entry(e);
        long_return = e.result;
        *var_len = sizeof long_return;
        return reinterpret_cast<u_char *>(&long_return);
    case col_output: {
        run_entry(e);
        u_char *v = string_value(e.output, var_len);
        if (*var_len > 0 && text_return[*var_len - 1] == '\n')
            text_return[--*var_len] = '\0';
        return v;
    }
    case col_fix:
        if (write_method)
            *write_method = exec_fix_write;
        long_return = 0;
        *var_len = sizeof long_return;
        return reinterpret_cast<u_char *>(&long_return);
    case col_fix_command:
        return string_value(e.fixcmd, var_len);
    default:
        return nullptr;
    }
}

u_char *var_extTable(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                     WriteMethod **write_method) {
    if (header_single_index_table(vp, name, length, exact, var_len, write_method,
                                  static_cast<int>(table_entries.size())) != 0)
        return nullptr;
    const oid row = name[*length - 1];
    if (row < 1 || row > table_entries.size())
        return nullptr;
    return column_value(*table_entries[row - 1], vp->magic, static_cast<int32_t>(row), var_len,
                        write_method);
}

extensible_entry *relocatable_at(const oid *base, size_t base_len) {
    for (const auto &e : relocatable_entries)
        if (snmp_oid_compare(e->miboid, e->miblen, base, base_len) == 0)
            return e.get();
    return nullptr;
}

// The n-th line of an output (from 1), without its newline; empty when
// there is none.
std::string output_line(const char *output, size_t n) {
    const char *at = output;
    for (size_t i = 1; i < n; ++i) {
        at = std::strchr(at, '\n');
        if (!at)
            return "";
        ++at;
    }
    const size_t len = std::strcspn(at, "\n");
    return std::string(at, std::min<size_t>(len, EXTENSIBLE_TEXT_SIZE - 1));
}

u_char *var_exec_relocatable(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                             size_t *var_len, WriteMethod **write_method) {
    if (write_method)
        *write_method = nullptr;
    *var_len = 0;
    if (vp->namelen < 1)
        return nullptr;
    extensible_entry *e = relocatable_at(vp->name, vp->namelen - 1u);
    if (!e)
        return nullptr;
    const size_t base = vp->namelen;
    const int cmp = snmp_oidtree_compare(name, *length, vp->name, base);
    const size_t max_index = vp->magic == col_output ? relocatable_lines : 1;
    size_t first = 1;
    if (exact) {
        if (cmp != 0 || *length != base + 1 || name[base] < 1 || name[base] > max_index)
            return nullptr;
        first = name[base];
    } else {
        if (cmp > 0)
            return nullptr;
        if (cmp == 0 && *length > base)
            first = size_t{name[base]} + 1;
        if (first > max_index)
            return nullptr;
    }
    auto answer_at = [&](size_t index) {
        std::memcpy(name, vp->name, base * sizeof(oid));
        name[base] = static_cast<oid>(index);
        *length = base + 1;
    };
    if (vp->magic != col_output) {
        answer_at(1);
        return column_value(*e, vp->magic, 1, var_len, write_method);
    }
    run_entry(*e);
    size_t lines = 1;
    for (const char *c = e->output; *c; ++c)
        lines += *c == '\n';
    // An empty line has no value; GETNEXT passes over it.
    const size_t last = exact ? first : std::min(lines, max_index);
    for (size_t index = first; index <= last; ++index) {
        const std::string line = output_line(e->output, index);
        if (line.empty())
            continue;
        answer_at(index);
        std::snprintf(text_return, sizeof text_return, "%s", line.c_str());
        *var_len = line.size();
        return reinterpret_cast<u_char *>(text_return);
    }
    return nullptr;
}

// The entry a write to column 102 names: an extTable row, or the
// relocatable entry under whose OID the column lies.
extensible_entry *fix_target(const oid *name, size_t name_len) {
    if (name_len == ext_table_len + 2 &&
        snmp_oid_compare(name, ext_table_len, ext_table, ext_table_len) == 0) {
        const oid row = name[name_len - 1];
        return row >= 1 && row <= table_entries.size() ? table_entries[row - 1].get() : nullptr;
    }
    if (name_len < 2)
        return nullptr;
    return relocatable_at(name, name_len - 2);
}

int exec_fix_commit(int32_t value, extensible_entry &e);

int exec_fix_write(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                   oid *name, size_t name_len) {
    extensible_entry *e = fix_target(name, name_len);
    if (!e)
        return SNMP_ERR_WRONGTYPE;
    if (var_val_type != ASN_INTEGER) {
        snmp_log(LOG_ERR, "Wrong type != int\n");
        return SNMP_ERR_WRONGTYPE;
    }
    if (action != MODE_SET_COMMIT || var_val_len < sizeof(int32_t) || !var_val)
        return SNMP_ERR_NOERROR;
    int32_t value = 0;
    std::memcpy(&value, var_val, sizeof value);
    return exec_fix_commit(value, *e);
}

int exec_fix_commit(int32_t value, extensible_entry &e) {
    if (value != 1 || e.fixcmd[0] == '\0')
        return SNMP_ERR_NOERROR;
    // Its output is read (within the runners' limits) and dropped.
    char sink[EXTENSIBLE_TEXT_SIZE];
    int len = static_cast<int>(sizeof sink);
    if (e.type == EXTENSIBLE_SHPROC)
        run_shell_command(e.fixcmd, nullptr, sink, &len);
    else
        run_exec_via_shell(e.fixcmd, nullptr, sink, &len);
    return SNMP_ERR_NOERROR;
}

bool starts_with_sh(const char *word) {
    return word && (word[0] == 's' || word[0] == 'S') && (word[1] == 'h' || word[1] == 'H');
}

void register_relocatable(const char *label, extensible_entry &e) {
    (void)register_mib_variables(
        label, reinterpret_cast<varlune_old_api_var *>(relocatable_columns),
        sizeof relocatable_columns[0], sizeof relocatable_columns / sizeof relocatable_columns[0],
        e.miboid, e.miblen);
}

void exec_parse_directive(const char *token, char *line) try {
    auto entry = std::make_unique<extensible_entry>();
    std::memset(entry.get(), 0, sizeof *entry);
    char *cp = line ? skip_white(line) : nullptr;
    if (cp && *cp == '.')
        ++cp;
    const bool relocatable = cp && *cp >= '0' && *cp <= '9';
    if (relocatable)
        config_pwarn("WARNING: This output format is not valid, and is only retained for "
                     "backward compatibility - Please consider using the 'extend' directive "
                     "instead");
    entry->type = starts_with_sh(token) ? EXTENSIBLE_SHPROC : EXTENSIBLE_EXECPROC;
    bool have_oid = false;
    if (relocatable) {
        char *end = cp;
        while ((*end >= '0' && *end <= '9') || *end == '.')
            ++end;
        const std::string text(cp, end);
        const int n = parse_dotted_oid(text.c_str(), entry->miboid, EXTENSIBLE_MIBOID_MAX);
        if (n > 0) {
            entry->miblen = static_cast<size_t>(n);
            have_oid = true;
        }
        cp = skip_white(end);
    }
    if (cp)
        cp = copy_nword(cp, entry->name, sizeof entry->name);
    if (!cp || !*cp) {
        config_perror("No command specified on line");
    } else {
        size_t len = std::strcspn(cp, entry->type == EXTENSIBLE_EXECPROC ? "#;" : "#");
        while (len > 0 && (cp[len - 1] == ' ' || cp[len - 1] == '\t' || cp[len - 1] == '\n' ||
                           cp[len - 1] == '\r'))
            --len;
        len = std::min(len, sizeof entry->command - 1);
        std::memcpy(entry->command, cp, len);
        entry->command[len] = '\0';
    }
    entry_list &list = relocatable ? relocatable_entries : table_entries;
    extensible_entry &e = *entry;
    list.push_back(std::move(entry));
    if (relocatable && have_oid) {
        register_relocatable(token, e);
        std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
            return snmp_oid_compare(a->miboid, a->miblen, b->miboid, b->miblen) < 0;
        });
    }
} catch (...) {
    config_perror("out of memory");
}

void execfix_parse_directive(const char *, char *line) {
    char name[EXTENSIBLE_TEXT_SIZE] = "";
    char *rest = line ? copy_nword(skip_white(line), name, sizeof name) : nullptr;
    extensible_entry *found = nullptr;
    for (entry_list *list : {&table_entries, &relocatable_entries}) {
        for (const auto &e : *list)
            if (!found && std::strcmp(e->name, name) == 0)
                found = e.get();
    }
    if (!found) {
        config_perror("No exec entry registered for this exec name yet.");
        return;
    }
    const char *fix = rest ? rest : "";
    size_t len = std::strlen(fix);
    while (len > 0 && (fix[len - 1] == '\n' || fix[len - 1] == '\r'))
        --len;
    if (len > sizeof found->fixcmd) {
        config_perror("fix command too long.");
        return;
    }
    len = std::min(len, sizeof found->fixcmd - 1);
    std::memcpy(found->fixcmd, fix, len);
    found->fixcmd[len] = '\0';
}

void exec_free_config() {
    table_entries.clear();
    for (const auto &e : relocatable_entries) {
        oid name[VARLUNE_MAX_OID_LEN];
        std::memcpy(name, e->miboid, e->miblen * sizeof(oid));
        for (const oid column : column_ids) {
            name[e->miblen] = column;
            unregister_mib_subtree_priority(name, e->miblen + 1, VARLUNE_DEFAULT_PRIORITY);
        }
    }
    relocatable_entries.clear();
}

int exec_free_on_reread(int, int, void *, void *) {
    exec_free_config();
    return 0;
}

} // namespace

extern "C" {

void init_extensible(void) noexcept {
    (void)register_mib_variables(
        "qel-snmp/extensible", reinterpret_cast<varlune_old_api_var *>(table_columns),
        sizeof table_columns[0], sizeof table_columns / sizeof table_columns[0], ext_table,
        ext_table_len);
    orvand_register_config_handler("exec", exec_parse_directive, exec_free_config,
                                   "[miboid] name program arguments");
    orvand_register_config_handler("sh", exec_parse_directive, exec_free_config,
                                   "[miboid] name program-or-script arguments");
    orvand_register_config_handler("execfix", execfix_parse_directive, nullptr,
                                   "exec-or-sh-name program [arguments...]");
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG,
                           exec_free_on_reread, nullptr);
}

} // extern "C"
