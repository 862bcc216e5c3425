// Files and directories: listings, directory creation, new temporary files
// and appends, with the owner-only modes of the library's files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The names in a directory as the system lists them; false when it cannot
// be read.
bool vl_files_list(const char *path, std::vector<std::string> &names);

// Makes one directory with the mode given (where the platform has modes):
// 0, or -1 with errno set (EEXIST when it is there already).
int vl_files_make_dir(const char *path, unsigned mode) noexcept;

// Creates a new file, exclusively and readable by its owner only, from a
// name that ends in "XXXXXX", which is replaced in place: 0, or -1.
int vl_files_make_temp(char *name) noexcept;

// Appends text to a file, creating it with the mode given: 0, -1 when it
// could not be opened, -2 when it was not written whole or not closed.
int vl_files_append(const char *path, std::string_view text, unsigned mode) noexcept;

// Opens a file for writing, emptied or new, readable by its owner only and
// never through a symbolic link: the stream, or null.
std::FILE *vl_files_create_private(const char *path) noexcept;

// What tells one file from another whatever name it is reached by: the
// device and inode on POSIX, the volume and file index on Windows (whose
// stat has no inode numbers).
struct vl_file_identity {
    unsigned long long volume;
    unsigned long long index;
    bool operator==(const vl_file_identity &) const = default;
};
// The identity of an existing file: false when it cannot be had.
bool vl_files_identity(const char *path, vl_file_identity *id) noexcept;

// What a path names, following symbolic links: nothing (errno says why),
// a directory, or something else (a file, a device, ...).
enum class vl_file_kind { missing, directory, other };
vl_file_kind vl_files_kind(const char *path) noexcept;

// Removes a file: 0, or -1.
int vl_files_remove(const char *path) noexcept;

// The folder for temporary files: TMPDIR when set, else the platform's own.
std::string vl_files_temp_dir();

// The full name of the loaded module's file (shared library, DLL or program)
// that holds the address, with no links or "." and ".." parts; empty when it
// cannot be told.
std::string vl_files_module_path(const void *address);
