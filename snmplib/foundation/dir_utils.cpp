// Directory listings read whole when opened. The names are handed out
// sorted, with "." and "..", so that a directory reads the same on every
// file system.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <varlune/system.h>

namespace {

// Numbers the entries handed out, across all listings of the process.
uint32_t next_entry_number = 0;

bool list_names(const char *path, std::vector<std::string> &names) {
    ::DIR *d = ::opendir(path);
    if (!d)
        return false;
    while (struct ::dirent *e = ::readdir(d))
        names.emplace_back(e->d_name);
    ::closedir(d);
    for (const char *dot : {".", ".."})
        if (std::find(names.begin(), names.end(), dot) == names.end())
            names.emplace_back(dot);
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace

extern "C" {

varlune_DIR *varlune_opendir(const char *path) {
    if (!path)
        return nullptr;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    size_t len = std::strlen(path);
    bool ends_in_separator = len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\');
    // The length of the search pattern (path and wildcard) the listing is
    // limited to.
    if (len + (ends_in_separator ? 1 : 2) > VARLUNE_DIR_PATTERN_MAX)
        return nullptr;
    std::vector<std::string> names;
    try {
        if (!list_names(path, names))
            return nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    size_t bytes = 0;
    for (const auto &n : names)
        bytes += n.size() + 1;
    auto *dir = static_cast<varlune_DIR *>(std::calloc(1, sizeof(varlune_DIR)));
    char *start = static_cast<char *>(std::malloc(bytes));
    if (!dir || !start) {
        std::free(dir);
        std::free(start);
        return nullptr;
    }
    char *at = start;
    for (const auto &n : names) {
        std::memcpy(at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    dir->start = start;
    dir->curr = start;
    dir->size = static_cast<int32_t>(bytes);
    dir->nfiles = static_cast<int32_t>(names.size() - 1);
    return dir;
}

struct varlune_dirent *varlune_readdir(varlune_DIR *dir) {
    if (!dir || !dir->curr)
        return nullptr;
    size_t len = std::strlen(dir->curr);
    size_t copy = len < VARLUNE_DIRENT_NAME_SIZE - 1 ? len : VARLUNE_DIRENT_NAME_SIZE - 1;
    std::memcpy(dir->dirstr.d_name, dir->curr, copy);
    dir->dirstr.d_name[copy] = '\0';
    dir->dirstr.d_namlen = static_cast<uint32_t>(copy);
    dir->dirstr.d_ino = next_entry_number++;
    dir->curr += len + 1;
    if (dir->curr >= dir->start + dir->size)
        dir->curr = nullptr;
    return &dir->dirstr;
}

int varlune_closedir(varlune_DIR *dir) {
    if (dir) {
        std::free(dir->start);
        std::free(dir);
    }
    return 1;
}

} // extern "C"
