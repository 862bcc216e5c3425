// The process checks (prTable, 1.3.6.1.4.1.2021.2): configured process names
// with the number of copies that must run, counted afresh on every read, and
// a fix command per name that a manager starts by writing 1 to its row.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/system.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

namespace host = varlune::agent::host_checks;

constexpr oid kEntryOid[] = {1, 3, 6, 1, 4, 1, 2021, 2, 1};
constexpr size_t kEntryOidLen = sizeof kEntryOid / sizeof kEntryOid[0];
constexpr size_t kTextSize = 1024;
constexpr size_t kMessageSize = 300;

enum : u_char {
    kIndex = 1,
    kNames = 2,
    kMin = 3,
    kMax = 4,
    kCount = 5,
    kErrorFlag = 100,
    kErrorMessage = 101,
    kErrorFix = 102,
    kErrorFixCmd = 103,
};

struct proc_entry {
    std::string name;   // at most kTextSize - 1 characters
    std::string fixcmd; // empty when none
    int32_t min = 0;
    int32_t max = 0;
};

// In the order of the configuration lines; row n is entry n - 1.
std::vector<std::unique_ptr<proc_entry>> entries;

// The one fix entry every row's fix command runs in.
extensible_entry fix_entry;

char message[kMessageSize];
char answer[kTextSize];
int32_t long_answer;

proc_entry *find_entry(const char *name) {
    for (const auto &e : entries)
        if (e->name == name)
            return e.get();
    return nullptr;
}

proc_entry *row(oid index) {
    if (index == 0 || index > entries.size())
        return nullptr;
    return entries[index - 1].get();
}

void proc_free_config() {
    entries.clear();
}

void proc_parse_config(const char *, char *cptr) {
    char name[kTextSize] = {};
    const char *rest = copy_nword_const(cptr, name, sizeof name);
    if (find_entry(name)) {
        config_perror("Already have an entry for this process.");
        return;
    }
    std::unique_ptr<proc_entry> entry;
    try {
        entry = std::make_unique<proc_entry>();
        entry->name = name;
    } catch (const std::bad_alloc &) {
        return;
    }
    if (rest && *rest) {
        entry->max = host::config_int(rest);
        rest = skip_white_const(skip_not_white_const(rest));
        entry->min = rest && *rest ? host::config_int(rest) : 0;
    } else {
        // A name alone: at least one copy must run.
        entry->max = 0;
        entry->min = 1;
    }
    const proc_entry *added = entry.get();
    try {
        entries.push_back(std::move(entry));
    } catch (const std::bad_alloc &) {
        return;
    }
    VARLUNE_DEBUGMSGTL("qel-snmp/proc", "Read:  %s (%d) (%d)\n", added->name.c_str(), added->max,
                       added->min);
}

void procfix_parse_config(const char *, char *cptr) {
    char name[kTextSize] = {};
    const char *rest = copy_nword_const(cptr, name, sizeof name);
    proc_entry *entry = find_entry(name);
    if (!entry) {
        config_perror("No proc entry registered for this proc name yet.");
        return;
    }
    const size_t length = rest ? std::strlen(rest) : 0;
    if (length >= kTextSize) {
        config_perror("fix command too long.");
        return;
    }
    if (length == 0) {
        config_perror("No fix command given.");
        return;
    }
    try {
        entry->fixcmd.assign(rest, length);
    } catch (const std::bad_alloc &) {
    }
}

// The copies running now, or -1 when the process table cannot be read.
int32_t running_copies(const proc_entry &entry) {
    const int count = host::count_processes(entry.name.c_str(), host::process_table_root);
    if (count < 0) {
        errormib_set_error("process list unreasonable short (mem?)", 2);
        return -1;
    }
    return count;
}

bool breaks_limit(const proc_entry &e, int32_t count) {
    if (count < 0)
        return false;
    return (e.min != 0 && count < e.min) || (e.max != 0 && count > e.max) ||
           (e.min == 0 && e.max == 0 && count > 0);
}

void format_message(const proc_entry &e, int32_t count) {
    const char *name = e.name.c_str();
    // Formatted whole, then cut to the message's 299 characters.
    char whole[kTextSize + 64] = "";
    if (count >= 0) {
        if (e.min != 0 && count < e.min) {
            if (count < 1)
                std::snprintf(whole, sizeof whole, "No %s process running", name);
            else
                std::snprintf(whole, sizeof whole, "Too few %s running (# = %d)", name,
                              static_cast<int>(count));
        } else if (e.max != 0 && count > e.max) {
            std::snprintf(whole, sizeof whole, "Too many %s running (# = %d)", name,
                          static_cast<int>(count));
        } else if (e.min == 0 && e.max == 0 && count > 0) {
            std::snprintf(whole, sizeof whole, "%s process should not be running.", name);
        }
    }
    varlune_strlcpy(message, whole, sizeof message);
}

int fix_proc_error(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
                   oid *name, size_t name_len) {
    // The row follows the column in the written name.
    const proc_entry *entry =
        name && name_len > kEntryOidLen + 1 ? row(name[kEntryOidLen + 1]) : nullptr;
    if (!entry)
        return SNMP_ERR_WRONGTYPE;
    if (var_val_type != ASN_INTEGER) {
        snmp_log(LOG_ERR, "Wrong type != int\n");
        return SNMP_ERR_WRONGTYPE;
    }
    if (!var_val || var_val_len != sizeof(int32_t))
        return SNMP_ERR_WRONGLENGTH;
    int32_t value = 0;
    std::memcpy(&value, var_val, sizeof value);
    // Only the command the configuration gave runs: the SET carries nothing
    // but the trigger.
    if (action == MODE_SET_COMMIT && value == 1 && !entry->fixcmd.empty()) {
        varlune_strlcpy(fix_entry.command, entry->fixcmd.c_str(), sizeof fix_entry.command);
        exec_entry_run(&fix_entry);
    }
    return SNMP_ERR_NOERROR;
}

u_char *text_answer(const std::string &text, size_t *var_len) {
    varlune_strlcpy(answer, text.c_str(), sizeof answer);
    *var_len = std::strlen(answer);
    return reinterpret_cast<u_char *>(answer);
}

u_char *integer_answer(int32_t value) {
    long_answer = value;
    return reinterpret_cast<u_char *>(&long_answer);
}

u_char *var_extensible_proc(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                            size_t *var_len, WriteMethod **write_method) {
    if (header_single_index_table(vp, name, length, exact, var_len, write_method,
                                  static_cast<int>(entries.size())) != 0)
        return nullptr;
    const oid index = name[*length - 1];
    const proc_entry *entry = row(index);
    if (!entry)
        return nullptr;
    switch (vp->magic) {
    case kIndex:
        return integer_answer(static_cast<int32_t>(index));
    case kNames:
        return text_answer(entry->name, var_len);
    case kMin:
        return integer_answer(entry->min);
    case kMax:
        return integer_answer(entry->max);
    case kCount:
        return integer_answer(running_copies(*entry));
    case kErrorFlag:
        return integer_answer(breaks_limit(*entry, running_copies(*entry)) ? 1 : 0);
    case kErrorMessage:
        format_message(*entry, running_copies(*entry));
        *var_len = std::strlen(message);
        return reinterpret_cast<u_char *>(message);
    case kErrorFix:
        *write_method = fix_proc_error;
        return integer_answer(fix_entry.result);
    case kErrorFixCmd:
        return text_answer(entry->fixcmd, var_len);
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

void init_proc(void) noexcept {
    entries.clear();
    fix_entry = extensible_entry{};
    static VARLUNE_OLD_API_VAR_DECL(1) variables[] = {
        {kIndex, ASN_INTEGER, 1, var_extensible_proc, 1, {kIndex}},
        {kNames, ASN_OCTET_STR, 1, var_extensible_proc, 1, {kNames}},
        {kMin, ASN_INTEGER, 1, var_extensible_proc, 1, {kMin}},
        {kMax, ASN_INTEGER, 1, var_extensible_proc, 1, {kMax}},
        {kCount, ASN_INTEGER, 1, var_extensible_proc, 1, {kCount}},
        {kErrorFlag, ASN_INTEGER, 1, var_extensible_proc, 1, {kErrorFlag}},
        {kErrorMessage, ASN_OCTET_STR, 1, var_extensible_proc, 1, {kErrorMessage}},
        {kErrorFix, ASN_INTEGER, 2, var_extensible_proc, 1, {kErrorFix}},
        {kErrorFixCmd, ASN_OCTET_STR, 1, var_extensible_proc, 1, {kErrorFixCmd}},
    };
    if (register_mib_variables("qel-snmp/proc", reinterpret_cast<varlune_old_api_var *>(variables),
                               sizeof variables[0], sizeof variables / sizeof variables[0],
                               kEntryOid, kEntryOidLen) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "qel-snmp/proc");
    orvand_register_config_handler("proc", proc_parse_config, proc_free_config,
                                   "process-name [max-num] [min-num]");
    orvand_register_config_handler("procfix", procfix_parse_config, nullptr,
                                   "process-name program [arguments...]");
}

} // extern "C"
