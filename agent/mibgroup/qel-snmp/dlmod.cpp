// Dynamically loaded modules: MIB modules in libraries named by "dlmod"
// lines, loaded at start-up through their init_NAME entry point, listed in
// dlmodTable (1.3.6.1.4.1.2021.13.14), and unloaded or loaded again there.
//
// Loading a library runs its code inside the agent, so only the
// configuration chooses what is loaded: the name and path columns are not
// writable and no row is created over SNMP. A manager with write access may
// unload, reload or delete the rows the configuration made.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "dynlib.h"
#include "mibgroup/mib_module_inits.h"

#ifndef VARLUNE_DLMOD_DIR
#define VARLUNE_DLMOD_DIR "/usr/local/lib/dlmod"
#endif

namespace {

constexpr size_t kNameSize = 64 + 1;
constexpr size_t kPathSize = 255 + 1;
constexpr size_t kErrorSize = 255 + 1;
constexpr size_t kSearchSize = 1024;

enum { DLMOD_LOADED = 1, DLMOD_UNLOADED = 2, DLMOD_ERROR = 3 };
enum { DLMOD_LOAD = 4, DLMOD_UNLOAD = 5, DLMOD_CREATE = 6, DLMOD_DELETE = 7 };

struct dlmod_module {
    dlmod_module *next = nullptr;
    int index = 0;
    char name[kNameSize] = {};
    char path[kPathSize] = {};
    char error[kErrorSize] = {};
    vl_dynlib *handle = nullptr;
    int status = DLMOD_UNLOADED;
};

dlmod_module *modules = nullptr;
int next_index = 1;
char dlmod_path[kSearchSize] = {};

constexpr oid kDlmodOid[] = {1, 3, 6, 1, 4, 1, 2021, 13, 14};
constexpr size_t kDlmodOidLen = sizeof kDlmodOid / sizeof kDlmodOid[0];

enum { DLMODNEXTINDEX = 1, DLMODNAME = 2, DLMODPATH = 3, DLMODERROR = 4, DLMODSTATUS = 5 };

void copy_text(char *to, size_t size, const char *from) {
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

void set_error(dlmod_module *m, const char *format, const char *a, const char *b = nullptr) {
    std::snprintf(m->error, sizeof m->error, format, a, b);
}

dlmod_module *dlmod_create_module() {
    auto *m = new (std::nothrow) dlmod_module;
    if (m == nullptr)
        return nullptr;
    m->index = next_index++;
    dlmod_module **p = &modules;
    while (*p != nullptr)
        p = &(*p)->next;
    *p = m;
    VARLUNE_DEBUGMSGTL("dlmod", "dlmod_create_module\n");
    return m;
}

void dlmod_delete_module(dlmod_module *m) {
    VARLUNE_DEBUGMSGTL("dlmod", "dlmod_delete_module\n");
    for (dlmod_module **p = &modules; *p != nullptr; p = &(*p)->next)
        if (*p == m) {
            *p = m->next;
            delete m;
            return;
        }
}

// The directories of the search path that may hold modules: an empty or a
// relative entry would load from wherever the agent's working folder is.
std::vector<std::string> search_dirs() {
    std::vector<std::string> dirs;
    std::string all(dlmod_path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        std::string d = all.substr(start, end - start);
        if (!d.empty() && vl_dynlib_path_is_absolute(d.c_str()))
            dirs.push_back(d);
        start = end + 1;
    }
    return dirs;
}

void dlmod_load_module(dlmod_module *m) {
    if (m == nullptr || m->name[0] == '\0' ||
        (m->status != DLMOD_UNLOADED && m->status != DLMOD_ERROR))
        return;
    VARLUNE_DEBUGMSGTL("dlmod", "dlmod_load_module %s: %s\n", m->name, m->path);
    std::string error;
    if (vl_dynlib_path_is_absolute(m->path)) {
        m->handle = vl_dynlib_open(m->path, error);
        if (m->handle == nullptr) {
            set_error(m, "dlopen(%s) failed: %s", m->path, error.c_str());
            m->status = DLMOD_ERROR;
            return;
        }
    } else {
        const std::string wanted(m->path);
        std::string tried;
        for (const std::string &dir : search_dirs()) {
            tried = dir + "/" + wanted + "." + vl_dynlib_suffix();
            VARLUNE_DEBUGMSGTL("dlmod", "p: %s\n", tried.c_str());
            m->handle = vl_dynlib_open(tried.c_str(), error);
            if (m->handle != nullptr)
                break;
        }
        if (!tried.empty())
            copy_text(m->path, sizeof m->path, tried.c_str());
        if (m->handle == nullptr) {
            if (tried.empty())
                error = "no module directory";
            set_error(m, "dlopen(%s) failed: %s", m->path, error.c_str());
            m->status = DLMOD_ERROR;
            return;
        }
    }
    char sym[kNameSize + 16];
    std::snprintf(sym, sizeof sym, "init_%s", m->name);
    auto *init = reinterpret_cast<void (*)(void)>(vl_dynlib_symbol(m->handle, sym));
    if (init == nullptr) {
        vl_dynlib_close(m->handle);
        m->handle = nullptr;
        set_error(m, "dlsym failed: can't find '%s'", sym);
        m->status = DLMOD_ERROR;
        return;
    }
    init();
    m->error[0] = '\0';
    m->status = DLMOD_LOADED;
}

void dlmod_unload_module(dlmod_module *m) {
    if (m == nullptr || m->status != DLMOD_LOADED)
        return;
    char sym[kNameSize + 16];
    std::snprintf(sym, sizeof sym, "deinit_%s", m->name);
    auto *fini = reinterpret_cast<void (*)(void)>(vl_dynlib_symbol(m->handle, sym));
    if (fini == nullptr) {
        std::snprintf(sym, sizeof sym, "shutdown_%s", m->name);
        fini = reinterpret_cast<void (*)(void)>(vl_dynlib_symbol(m->handle, sym));
    }
    if (fini != nullptr) {
        VARLUNE_DEBUGMSGTL("dlmod", "Calling %s()\n", sym);
        fini();
    } else {
        VARLUNE_DEBUGMSGTL("dlmod", "No destructor for %s\n", m->name);
    }
    vl_dynlib_close(m->handle);
    m->handle = nullptr;
    m->status = DLMOD_UNLOADED;
    VARLUNE_DEBUGMSGTL("dlmod", "Module %s unloaded\n", m->name);
}

dlmod_module *find_module(int index) {
    for (dlmod_module *m = modules; m != nullptr; m = m->next)
        if (m->index == index)
            return m;
    return nullptr;
}

void dlmod_parse_config(const char *, char *line) {
    if (line == nullptr)
        return;
    line[std::strcspn(line, "#;\r\n")] = '\0';
    dlmod_module *m = dlmod_create_module();
    if (m == nullptr)
        return;
    char *cp = line;
    while (*cp == ' ' || *cp == '\t')
        ++cp;
    const size_t name_len = std::strcspn(cp, " \t");
    if (name_len == 0) {
        config_perror("Bad dlmod line");
        dlmod_delete_module(m);
        return;
    }
    if (name_len >= kNameSize) {
        config_perror("dlmod name too long");
        dlmod_delete_module(m);
        return;
    }
    std::memcpy(m->name, cp, name_len);
    m->name[name_len] = '\0';
    cp += name_len;
    while (*cp == ' ' || *cp == '\t')
        ++cp;
    const size_t path_len = std::strcspn(cp, " \t");
    if (path_len >= kPathSize) {
        config_perror("dlmod path too long");
        dlmod_delete_module(m);
        return;
    }
    if (path_len == 0)
        copy_text(m->path, sizeof m->path, m->name);
    else
        std::snprintf(m->path, sizeof m->path, "%.*s", static_cast<int>(path_len), cp);
    dlmod_load_module(m);
    if (m->status == DLMOD_ERROR)
        snmp_log(LOG_ERR, "%s\n", m->error);
}

void dlmod_free_config() {
    VARLUNE_DEBUGMSGTL("dlmod", "dlmod_free_config\n");
    while (modules != nullptr) {
        dlmod_module *m = modules;
        dlmod_unload_module(m);
        modules = m->next;
        delete m;
    }
}

// ---- dlmodTable -----------------------------------------------------------

int32_t long_return = 0;

bool prefix_match(const oid *name, size_t len, const oid *prefix, size_t plen) {
    return len >= plen && snmp_oid_compare(name, plen, prefix, plen) == 0;
}

u_char *var_dlmod(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                  WriteMethod **write_method) {
    // The scalar's instance is its OID and .0.
    oid instance[VARLUNE_MAX_OID_LEN];
    std::memcpy(instance, vp->name, vp->namelen * sizeof(oid));
    instance[vp->namelen] = 0;
    const size_t ilen = vp->namelen + 1u;
    const int cmp = snmp_oid_compare(name, *length, instance, ilen);
    if ((exact && cmp != 0) || (!exact && cmp >= 0))
        return nullptr;
    std::memcpy(name, instance, ilen * sizeof(oid));
    *length = ilen;
    *write_method = nullptr;
    *var_len = sizeof long_return;
    if (vp->magic == DLMODNEXTINDEX) {
        long_return = next_index;
        return reinterpret_cast<u_char *>(&long_return);
    }
    return nullptr;
}

int write_dlmodStatus(int, u_char *, u_char, size_t, u_char *, oid *, size_t);

// The row of a table request: exact, or the first after the request.
dlmod_module *header_dlmodEntry(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                                int *missing_index) {
    const size_t plen = vp->namelen;
    *missing_index = 0;
    if (exact) {
        if (*length != plen + 1 || !prefix_match(name, *length, vp->name, plen))
            return nullptr;
        dlmod_module *m = find_module(static_cast<int>(name[plen]));
        if (m == nullptr && name[plen] == static_cast<oid>(next_index))
            *missing_index = next_index;
        return m;
    }
    int64_t after = 0;
    if (prefix_match(name, *length, vp->name, plen) && *length > plen)
        after = static_cast<int64_t>(name[plen]);
    else if (snmp_oid_compare(name, *length, vp->name, plen) > 0)
        return nullptr;
    dlmod_module *best = nullptr;
    for (dlmod_module *m = modules; m != nullptr; m = m->next)
        if (m->index > after && (best == nullptr || m->index < best->index))
            best = m;
    if (best == nullptr)
        return nullptr;
    std::memcpy(name, vp->name, plen * sizeof(oid));
    name[plen] = static_cast<oid>(best->index);
    *length = plen + 1;
    return best;
}

u_char *var_dlmodEntry(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                       size_t *var_len, WriteMethod **write_method) {
    int missing = 0;
    dlmod_module *m = header_dlmodEntry(vp, name, length, exact, &missing);
    // Name and path have no write method: the bridge answers notWritable.
    *write_method = nullptr;
    if (vp->magic == DLMODSTATUS && (m != nullptr || missing != 0))
        *write_method = write_dlmodStatus;
    if (m == nullptr)
        return nullptr;
    switch (vp->magic) {
    case DLMODNAME:
        *var_len = std::strlen(m->name);
        return reinterpret_cast<u_char *>(m->name);
    case DLMODPATH:
        *var_len = std::strlen(m->path);
        return reinterpret_cast<u_char *>(m->path);
    case DLMODERROR:
        *var_len = std::strlen(m->error);
        return reinterpret_cast<u_char *>(m->error);
    case DLMODSTATUS:
        long_return = m->status;
        *var_len = sizeof long_return;
        return reinterpret_cast<u_char *>(&long_return);
    default:
        return nullptr;
    }
}

int write_dlmodStatus(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                      u_char *, oid *name, size_t name_len) {
    if (var_val_type != ASN_INTEGER) {
        VARLUNE_DEBUGMSGTL("dlmod", "write to dlmodStatus not ASN_INTEGER\n");
        return SNMP_ERR_WRONGTYPE;
    }
    if (var_val_len > sizeof(int32_t) || var_val == nullptr) {
        VARLUNE_DEBUGMSGTL("dlmod", "write to dlmodStatus: bad length\n");
        return SNMP_ERR_WRONGLENGTH;
    }
    if (name_len != kDlmodOidLen + 4)
        return SNMP_ERR_NOCREATION;
    int32_t value = 0;
    std::memcpy(&value, var_val, sizeof value);
    dlmod_module *m = find_module(static_cast<int>(name[name_len - 1]));
    switch (value) {
    case DLMOD_CREATE:
        // Rows come from the configuration only.
        return SNMP_ERR_NOCREATION;
    case DLMOD_LOAD:
        if (m == nullptr || m->status == DLMOD_LOADED)
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        break;
    case DLMOD_UNLOAD:
    case DLMOD_DELETE:
        if (m == nullptr || (value == DLMOD_UNLOAD) != (m->status == DLMOD_LOADED))
            return SNMP_ERR_RESOURCEUNAVAILABLE;
        break;
    default:
        return SNMP_ERR_WRONGVALUE;
    }
    if (action != MODE_SET_COMMIT)
        return SNMP_ERR_NOERROR;
    switch (value) {
    case DLMOD_LOAD:
        dlmod_load_module(m);
        break;
    case DLMOD_UNLOAD:
        dlmod_unload_module(m);
        break;
    case DLMOD_DELETE:
        dlmod_delete_module(m);
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

constexpr uint16_t kReadOnly = 1;
constexpr uint16_t kReadWrite = 2;

VARLUNE_OLD_API_VAR_DECL(3)
dlmod_variables[] = {
    {DLMODNEXTINDEX, ASN_INTEGER, kReadOnly, var_dlmod, 1, {1}},
    {DLMODNAME, ASN_OCTET_STR, kReadWrite, var_dlmodEntry, 3, {2, 1, 2}},
    {DLMODPATH, ASN_OCTET_STR, kReadWrite, var_dlmodEntry, 3, {2, 1, 3}},
    {DLMODERROR, ASN_OCTET_STR, kReadOnly, var_dlmodEntry, 3, {2, 1, 4}},
    {DLMODSTATUS, ASN_INTEGER, kReadWrite, var_dlmodEntry, 3, {2, 1, 5}},
};

void set_search_path() {
    const char *env = std::getenv("SNMPDLMODPATH");
    if (env == nullptr) {
        copy_text(dlmod_path, sizeof dlmod_path, VARLUNE_DLMOD_DIR);
    } else if (env[0] == ':') {
        // Appended to the default, as one more entry of the ";" list.
        std::snprintf(dlmod_path, sizeof dlmod_path, "%s;%s", VARLUNE_DLMOD_DIR, env + 1);
    } else {
        copy_text(dlmod_path, sizeof dlmod_path, env);
    }
    VARLUNE_DEBUGMSGTL("dlmod", "dlmod_path: %s\n", dlmod_path);
}

} // namespace

extern "C" {

void init_dlmod(void) noexcept {
    register_mib_variables("dlmod", reinterpret_cast<varlune_old_api_var *>(dlmod_variables),
                           sizeof dlmod_variables[0],
                           sizeof dlmod_variables / sizeof dlmod_variables[0], kDlmodOid,
                           kDlmodOidLen);
    orvand_register_config_handler("dlmod", dlmod_parse_config, dlmod_free_config,
                                   "module-name module-path");
    set_search_path();
}

void shutdown_dlmod(void) noexcept {
    orvand_unregister_config_handler("dlmod");
    unregister_mib_subtree(kDlmodOid, kDlmodOidLen);
}

} // extern "C"
