// Persistent files: the state that the programs change at run time, kept as
// configuration lines in one file per configuration file type and read back
// by the normal reading pass at the next start.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "files.h"
#include "foundation/c_edge.h"
#include "foundation/config_helpers.h"
#include "foundation/default_paths.h"

namespace {

constexpr size_t kPersistentNameSize = 512; // names are cut at 511 characters
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// Types whose current store lost a line: their back-ups are the only full
// copy of the data until a later store completes. When even the note cannot
// be kept, every store counts as incomplete until the next one starts.
std::set<std::string, std::less<>> incomplete_stores;
bool every_store_incomplete = false;

void note_incomplete(const char *type) noexcept {
    const bool noted = vl_guarded(false, [&] {
        incomplete_stores.emplace(type);
        return true;
    });
    if (!noted)
        every_store_incomplete = true;
}

bool store_incomplete(const char *type) noexcept {
    return every_store_incomplete || incomplete_stores.count(std::string_view(type)) > 0;
}

void forget_incomplete(const char *type) noexcept {
    every_store_incomplete = false;
    if (auto found = incomplete_stores.find(std::string_view(type));
        found != incomplete_stores.end())
        incomplete_stores.erase(found);
}

bool saving_disabled() {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DISABLE_CONFIG_LOAD) > 0 ||
           varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE) >
               0;
}

std::string persistent_name(const char *format, const char *dir, const char *type, int n = 0) {
    std::array<char, kPersistentNameSize> name{};
    snprintf(name.data(), name.size(), format, dir, type, n);
    return name.data();
}

bool exists(const std::string &name) {
    return vl_files_kind(name.c_str()) != vl_file_kind::missing;
}

const char *shared_persistent_file() {
    const char *file = varlune_getenv("SNMP_PERSISTENT_FILE");
    return file && *file ? file : nullptr;
}

// One current persistent file and the numbered back-ups a store moves it to.
struct persistent_files {
    std::string current;
    std::string dir;  // the default layout: DIR/TYPE.conf, DIR/TYPE.N.conf
    std::string type; // unset for the file SNMP_PERSISTENT_FILE names

    std::string backup(int n) const {
        if (type.empty())
            return vl_config::named_file_backup(current, n);
        return persistent_name("%s/%s.%d.conf", dir.c_str(), type.c_str(), n);
    }
};

persistent_files default_files(const char *type) {
    const std::string dir = get_persistent_dir();
    return {persistent_name("%s/%s.conf", dir.c_str(), type), dir, type};
}

// The file a store writes to: the named one when SNMP_PERSISTENT_FILE is
// set (one file for every type), else the type's file in the directory.
persistent_files target_files(const char *type) {
    if (const char *shared = shared_persistent_file())
        return {shared, {}, {}};
    return default_files(type);
}

// What a store of the type rotates and cleans: the file it writes to, and,
// with a named file, also the type's file in the directory. That one is read
// at start as before, so its lines are part of what the store writes again;
// left in place, a record removed since would come back at every start.
std::vector<persistent_files> rotated_files(const char *type) {
    std::vector<persistent_files> all{target_files(type)};
    persistent_files in_dir = default_files(type);
    if (in_dir.current != all.front().current)
        all.push_back(std::move(in_dir));
    return all;
}

// Moves the current file to the first free back-up; when every back-up is
// taken it stays where it is.
void rotate(const persistent_files &files) {
    if (!exists(files.current))
        return;
    for (int n = 0; n < VARLUNE_PERSIST_MAX_BACKUPS; ++n) {
        const std::string backup = files.backup(n);
        if (exists(backup))
            continue;
        VARLUNE_DEBUGMSGTL("snmp_save_persistent", " saving old config file: %s -> %s.\n",
                           files.current.c_str(), backup.c_str());
        if (rename(files.current.c_str(), backup.c_str()) != 0) {
            snmp_log(LOG_ERR, "Cannot rename %s to %s\n", files.current.c_str(), backup.c_str());
            if (vl_files_remove(files.current.c_str()) != 0)
                snmp_log(LOG_ERR, "Cannot unlink %s\n", files.current.c_str());
        }
        return;
    }
}

void remove_backups(const persistent_files &files) {
    for (int n = 0; n < VARLUNE_PERSIST_MAX_BACKUPS; ++n) {
        const std::string backup = files.backup(n);
        if (!exists(backup))
            continue;
        VARLUNE_DEBUGMSGTL("snmp_clean_persistent", " removing old config file: %s\n",
                           backup.c_str());
        if (vl_files_remove(backup.c_str()) != 0)
            snmp_log(LOG_ERR, "Cannot unlink %s\n", backup.c_str());
    }
}

// A stored line is one directive line: a CR, LF or other control character
// inside it could plant a further directive in the file. One newline at its
// end is the line's own; a tab is white space to the reader.
bool acceptable_line(std::string_view line) {
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// Appends text to the type's persistent file; false when it was not written.
bool append(const char *type, std::string_view text) {
    const char *shared = shared_persistent_file();
    const std::string file = target_files(type).current;

    if (mkdirhier(file.c_str(), kDirectoryMode, 1) != 0)
        snmp_log(LOG_ERR, "Failed to create the persistent directory for %s\n", file.c_str());

    std::string line(text);
    if (!line.ends_with('\n'))
        line += '\n';
    // The shared file holds every type: a directive line names its own.
    if (shared) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#' && line[first] != '[' &&
            line[first] != '\n')
            line = vl_config::persist_file_section(type) + " " + line;
    }

    const int appended = vl_files_append(file.c_str(), line, kFileMode);
    if (appended == -1) {
        snmp_log(LOG_ERR, "read_config_store open failure on %s\n", file.c_str());
        return false;
    }
    if (appended != 0) {
        snmp_log(LOG_ERR, "read_config_store write failure on %s\n", file.c_str());
        return false;
    }
    VARLUNE_DEBUGMSGTL("read_config:store", "storing: %s\n", vl_config::masked_line(text).c_str());
    return true;
}

std::string banner(const char *type) {
    static constexpr const char *stop = "# STOP STOP STOP STOP STOP STOP STOP STOP STOP \n";
    const std::string rule = std::string(76, '#') + "\n";
    std::array<char, VARLUNE_CONFIG_BUFFER_SIZE> text{};
    snprintf(text.data(), text.size(),
             "#\n"
             "# varlune (or qel-snmp) persistent data file.\n"
             "#\n"
             "%s%s"
             "#\n"
             "#          **** DO NOT EDIT THIS FILE ****\n"
             "#\n"
             "%s%s"
             "#\n"
             "# DO NOT STORE CONFIGURATION ENTRIES HERE.\n"
             "# Please save normal configuration tokens for %s in SNMPCONFPATH/%s.conf.\n"
             "# Only \"createUser\" tokens should be placed here by %s administrators.\n"
             "# (Did I mention: do not edit this file?)\n"
             "#\n"
             "%s",
             rule.c_str(), stop, stop, rule.c_str(), type, type, type,
             std::string(14, '\n').c_str());
    return text.data();
}

} // namespace

namespace vl_config {

void note_store_incomplete(const char *type) noexcept {
    note_incomplete(type);
}

std::string named_file_backup(std::string_view file, int n) {
    std::string_view stem = file;
    if (stem.ends_with(".conf"))
        stem.remove_suffix(5);
    std::array<char, kPersistentNameSize> name{};
    snprintf(name.data(), name.size(), "%.*s.%d.conf", static_cast<int>(stem.size()), stem.data(),
             n);
    return name.data();
}

} // namespace vl_config

extern "C" {

const char *get_persistent_dir(void) noexcept {
    const char *dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR);
    if (dir)
        return dir;
    const char *env = varlune_getenv("SNMP_PERSISTENT_DIR");
    const char *chosen = env ? env : vl_default_persistent_dir();
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, chosen);
    dir = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR);
    return dir ? dir : vl_default_persistent_dir();
}

void read_config_store(const char *type, const char *line) noexcept {
    if (saving_disabled() || !type || !line)
        return;
    if (!acceptable_line(line)) {
        snmp_log(LOG_ERR, "read_config_store: refused a line with a control character for %s\n",
                 type);
        note_incomplete(type);
        return;
    }
    if (!vl_guarded(false, [&] { return append(type, line); }))
        note_incomplete(type);
}

void read_app_config_store(const char *line) noexcept {
    read_config_store(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE), line);
}

void snmp_save_persistent(const char *type) noexcept {
    if (saving_disabled() || !type)
        return;
    VARLUNE_DEBUGMSGTL("snmp_save_persistent", "saving %s files...\n", type);
    forget_incomplete(type);
    const bool started = vl_guarded(false, [&] {
        for (const persistent_files &files : rotated_files(type))
            rotate(files);
        return append(type, banner(type));
    });
    if (!started)
        note_incomplete(type);
}

int snmp_clean_persistent(const char *type) noexcept {
    if (saving_disabled() || !type)
        return 0;
    VARLUNE_DEBUGMSGTL("snmp_clean_persistent", "cleaning %s files...\n", type);
    // Out of memory on the way, the back-ups stay: they may be the only copy.
    return vl_guarded(-1, [&] {
        // Without the file the store wrote, the back-ups are the only copy.
        if (!exists(target_files(type).current))
            return 0;
        if (store_incomplete(type)) {
            snmp_log(LOG_WARNING, "keeping the old %s files: the last store was incomplete\n",
                     type);
            return -1;
        }
        for (const persistent_files &files : rotated_files(type))
            remove_backups(files);
        return 0;
    });
}

} // extern "C"
