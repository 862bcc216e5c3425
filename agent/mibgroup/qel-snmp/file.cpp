// The file checks (fileTable, 1.3.6.1.4.1.2021.15): the sizes of up to 20
// configured files against their maximum, taken afresh on every read.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/system.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

namespace host = varlune::agent::host_checks;

constexpr oid kEntryOid[] = {1, 3, 6, 1, 4, 1, 2021, 15, 1};
constexpr size_t kMaxFiles = 20;
constexpr size_t kNameSize = 260;
// The longest path kept: one under the field, whose last place stays free.
constexpr size_t kNameMax = kNameSize - 2;
constexpr size_t kAnswerSize = 256;

enum : u_char {
    kIndex = 1,
    kName = 2,
    kSize = 3,
    kMax = 4,
    kErrorFlag = 100,
    kErrorMessage = 101,
};

struct file_entry {
    char name[kNameSize];
    int32_t size; // kilobytes at the last successful look
    int32_t max;  // kilobytes, -1 for none
};

file_entry files[kMaxFiles];
size_t file_count = 0;

char answer[kAnswerSize];
int32_t long_answer;

void file_free_config() {
    file_count = 0;
}

void file_parse_config(const char *, char *cptr) {
    if (file_count == kMaxFiles)
        return;
    // Room for more than the longest path kept, so that a longer one is
    // seen and refused rather than cut.
    char path[kNameSize + 2] = {};
    const char *rest = copy_nword_const(cptr, path, sizeof path);
    if (std::strlen(path) > kNameMax) {
        config_perror("file name too long");
        return;
    }
    file_entry &f = files[file_count];
    std::memset(&f, 0, sizeof f);
    varlune_strlcpy(f.name, path, sizeof f.name);
    f.max = rest && *rest ? static_cast<int32_t>(host::config_unsigned(rest)) : -1;
    ++file_count;
}

// The size in kilobytes now; the last one when the file cannot be examined.
void update_size(file_entry &f) {
    uint64_t bytes = 0;
    if (host::file_size(f.name, &bytes) != 0)
        return;
    const uint64_t kb = bytes >> 10;
    // A file of 2 TiB or more still reads as over any maximum.
    f.size = kb > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(kb);
}

bool too_big(const file_entry &f) {
    return f.max >= 0 && f.size > f.max;
}

u_char *var_file_table(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                       size_t *var_len, WriteMethod **write_method) {
    if (header_single_index_table(vp, name, length, exact, var_len, write_method,
                                  static_cast<int>(file_count)) != 0)
        return nullptr;
    const oid index = name[*length - 1];
    if (index == 0 || index > file_count)
        return nullptr;
    file_entry &f = files[index - 1];
    update_size(f);
    switch (vp->magic) {
    case kIndex:
        long_answer = static_cast<int32_t>(index);
        return reinterpret_cast<u_char *>(&long_answer);
    case kName:
        *var_len = std::strlen(f.name);
        return reinterpret_cast<u_char *>(f.name);
    case kSize:
        long_answer = f.size;
        return reinterpret_cast<u_char *>(&long_answer);
    case kMax:
        long_answer = f.max;
        return reinterpret_cast<u_char *>(&long_answer);
    case kErrorFlag:
        long_answer = too_big(f) ? 1 : 0;
        return reinterpret_cast<u_char *>(&long_answer);
    case kErrorMessage:
        answer[0] = '\0';
        if (too_big(f)) {
            // Formatted whole, then cut to the answer's 255 characters.
            char whole[kNameSize + 64];
            std::snprintf(whole, sizeof whole, "%s: size exceeds %dkb (= %dkb)", f.name,
                          static_cast<int>(f.max), static_cast<int>(f.size));
            varlune_strlcpy(answer, whole, sizeof answer);
        }
        *var_len = std::strlen(answer);
        return reinterpret_cast<u_char *>(answer);
    default:
        VARLUNE_DEBUGMSGTL("orvand", "unknown sub-id %d in var_file_table\n",
                           static_cast<int>(vp->magic));
        return nullptr;
    }
}

} // namespace

extern "C" {

void init_file(void) noexcept {
    file_count = 0;
    static VARLUNE_OLD_API_VAR_DECL(1) variables[] = {
        {kIndex, ASN_INTEGER, 1, var_file_table, 1, {kIndex}},
        {kName, ASN_OCTET_STR, 1, var_file_table, 1, {kName}},
        {kSize, ASN_INTEGER, 1, var_file_table, 1, {kSize}},
        {kMax, ASN_INTEGER, 1, var_file_table, 1, {kMax}},
        {kErrorFlag, ASN_INTEGER, 1, var_file_table, 1, {kErrorFlag}},
        {kErrorMessage, ASN_OCTET_STR, 1, var_file_table, 1, {kErrorMessage}},
    };
    if (register_mib_variables("qel-snmp/file", reinterpret_cast<varlune_old_api_var *>(variables),
                               sizeof variables[0], sizeof variables / sizeof variables[0],
                               kEntryOid,
                               sizeof kEntryOid / sizeof kEntryOid[0]) != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", "qel-snmp/file");
    orvand_register_config_handler("file", file_parse_config, file_free_config, "file [maxsize]");
}

} // extern "C"
