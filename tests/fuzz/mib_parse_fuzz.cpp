// Feeds arbitrary text to the MIB module parser as a module file next to a
// small module it may import from, links what it defines, adopts orphans
// and unloads everything again. The parser switches follow from the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <varlune/varlune.h>

namespace {

// A module of the tests' own that inputs may import from.
constexpr char kBaseModule[] = R"(VL-FUZZ-BASE DEFINITIONS ::= BEGIN
vlFuzz OBJECT IDENTIFIER ::= { iso org(3) dod(6) internet(1) private(4) 99 }
VlText ::= TEXTUAL-CONVENTION
    DISPLAY-HINT "255a"
    STATUS current
    DESCRIPTION "Text."
    SYNTAX OCTET STRING (SIZE (0..255))
VlOnOff ::= TEXTUAL-CONVENTION
    STATUS current
    DESCRIPTION "On or off."
    SYNTAX INTEGER { on(1), off(2) }
END
)";

// A file that lives in memory, reached by its /proc path.
struct memory_file {
    int fd = -1;
    std::string path;
    explicit memory_file(const char *name) {
        fd = memfd_create(name, 0);
        if (fd >= 0)
            path = "/proc/self/fd/" + std::to_string(fd);
    }
    bool set(const uint8_t *data, size_t size) {
        if (fd < 0 || ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
            return false;
        while (size > 0) {
            const ssize_t n = write(fd, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
};

memory_file *base;
memory_file *input;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Reports of broken inputs go nowhere: writing them would be most of the work.
    varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, LOG_EMERG);
    base = new memory_file("base");
    input = new memory_file("input");
    base->set(reinterpret_cast<const uint8_t *>(kBaseModule), sizeof kBaseModule - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!input->set(data, size))
        return 0;
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += data[i];
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SAVE_MIB_DESCRS, sum & 1);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_COMMENT_TERM, (sum >> 1) & 1);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_PARSE_LABEL, (sum >> 2) & 1);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_REPLACE, (sum >> 3) & 1);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_WARNINGS, int((sum >> 4) % 3));

    read_mib(base->path.c_str());
    read_mib(input->path.c_str());
    read_all_mibs();
    clear_tree_flags(tree_head);
    shutdown_mib();
    return 0;
}
