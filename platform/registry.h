// Registry values: on Windows the registry itself, elsewhere a small
// file-backed store of our own.
//
// In the file-backed store each hive is one text file in the registry directory (set at build time,
// VARLUNE_REGISTRY_DIR in the environment overrides it):
//
//     # comment
//     [SOFTWARE\Varlune]
//     SNMPCONFPATH=/etc/snmp
//
// A "[key]" line opens a key; the "name=value" lines below it are its
// values, split at the first '='. In values a backslash escapes itself, "\n"
// stands for a line feed and "\r" for a carriage return; any other backslash
// is taken literally, so hand-written Windows-style paths read as written.
// Key and value names compare without regard to ASCII case, as the Windows
// registry does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class vl_registry_hive { current_user, local_machine };

#ifndef _WIN32
// The directory that holds the hive files.
std::string vl_registry_dir();
// The file of one hive inside that directory.
std::string vl_registry_file(vl_registry_hive hive);
#endif

// A value's data as text, whatever was stored; nothing when the key or the
// value is missing.
std::optional<std::string> vl_registry_get(vl_registry_hive hive, std::string_view key,
                                           std::string_view name);
// The names of a key's values in the order stored; empty for a missing key.
std::vector<std::string> vl_registry_value_names(vl_registry_hive hive, std::string_view key);
bool vl_registry_key_exists(vl_registry_hive hive, std::string_view key);

// Value types, with the numbers of the native registry.
enum : uint32_t { VL_REGISTRY_SZ = 1, VL_REGISTRY_EXPAND_SZ = 2, VL_REGISTRY_DWORD = 4 };
enum : uint32_t {
    VL_REGISTRY_NOT_FOUND = 2,
    VL_REGISTRY_NOT_ENOUGH_MEMORY = 8,
    VL_REGISTRY_OUT_OF_MEMORY = 14,
};
// A value's type and data: 0, or the system's error code (VL_REGISTRY_NOT_FOUND for
// a missing key or value). The file-backed store holds text values only.
uint32_t vl_registry_query(vl_registry_hive hive, std::string_view key, std::string_view name,
                           uint32_t *type, std::string *data);

// Values are written as text (REG_SZ). In the file-backed store writers
// rewrite the whole hive file through a temporary file and a rename, so that
// readers never see half a file. They give false when the value cannot be
// written, or for a name that the file format cannot hold (empty, or holding
// '=' or a line break), or a key holding a line break; the registry itself
// refuses only an empty name or key.
bool vl_registry_set(vl_registry_hive hive, std::string_view key, std::string_view name,
                     std::string_view value);
bool vl_registry_delete_value(vl_registry_hive hive, std::string_view key, std::string_view name);
// Removes the key with every key below it.
bool vl_registry_delete_key(vl_registry_hive hive, std::string_view key);
