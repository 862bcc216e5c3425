// Directories: listings and the creation of a path's directories.
//
// Listings are read whole when opened. The names are handed out sorted, with
// "." and "..", so that a directory reads the same on every file system.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <varlune/logging.h>
#include <varlune/system.h>

#include "files.h"
#include "foundation/c_edge.h"

namespace {

// Numbers the entries handed out, across all listings of the process.
uint32_t next_entry_number = 0;

bool list_names(const char *path, std::vector<std::string> &names) {
    if (!vl_files_list(path, names))
        return false;
    for (const char *dot : {".", ".."})
        if (std::find(names.begin(), names.end(), dot) == names.end())
            names.emplace_back(dot);
    std::sort(names.begin(), names.end());
    return true;
}

// mkdirhier's work; the caller turns an allocation failure into -1.
int make_dir_hierarchy(const char *path, mode_t mode, int skip_last) {
    std::string copy(path);
    for (char &c : copy)
        if (c == '\\')
            c = '/';
    std::vector<std::string> parts;
    for (size_t at = 0; at < copy.size();) {
        size_t end = copy.find('/', at);
        if (end == std::string::npos)
            end = copy.size();
        if (end > at)
            parts.push_back(copy.substr(at, end - at));
        at = end + 1;
    }
    // A rooted path is built rooted and a relative one relative; a drive
    // ("c:") can only begin a relative path and is taken as it stands.
    bool rooted = !copy.empty() && copy[0] == '/';
    std::string built;
    size_t first = 0;
    if (!rooted && !parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') {
        built = parts[0];
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i) {
        if (built.empty() && !rooted)
            built = parts[i];
        else
            built += "/" + parts[i];
        if (skip_last && i + 1 == parts.size())
            break;
        const vl_file_kind kind = vl_files_kind(built.c_str());
        if (kind != vl_file_kind::missing) {
            if (kind != vl_file_kind::directory)
                return -1;
            continue;
        }
        if (vl_files_make_dir(built.c_str(), mode) != 0) {
            // Someone else may have made it in the meantime.
            if (errno != EEXIST || vl_files_kind(built.c_str()) != vl_file_kind::directory)
                return -1;
            continue;
        }
        snmp_log(LOG_INFO, "Created directory: %s\n", built.c_str());
    }
    return 0;
}

} // namespace

extern "C" {

varlune_DIR *varlune_opendir(const char *path) noexcept {
    if (!path)
        return nullptr;
    if (vl_files_kind(path) != vl_file_kind::directory)
        return nullptr;
    size_t len = std::strlen(path);
    bool ends_in_separator = len > 0 && (path[len - 1] == '/' || path[len - 1] == '\\');
    // The length of the search pattern (path and wildcard) the listing is
    // limited to.
    if (len + (ends_in_separator ? 1 : 2) > VARLUNE_DIR_PATTERN_MAX)
        return nullptr;
    std::vector<std::string> names;
    if (!vl_guarded(false, [&] { return list_names(path, names); }))
        return nullptr;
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

struct varlune_dirent *varlune_readdir(varlune_DIR *dir) noexcept {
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

int varlune_closedir(varlune_DIR *dir) noexcept {
    if (dir) {
        std::free(dir->start);
        std::free(dir);
    }
    return 1;
}

int mkdirhier(const char *path, mode_t mode, int skip_last) noexcept {
    if (!path)
        return -1;
    return vl_guarded(-1, [&] { return make_dir_hierarchy(path, mode, skip_last); });
}

} // extern "C"
