// Library-internal helpers shared by the configuration reader, the value
// helpers and the persistent files.
#pragma once

#include <string>
#include <string_view>

#include <varlune/read_config.h>

#include "foundation/text_helpers.h"

namespace vl_config {

bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);

// A configuration line as it may appear in debug output: the value part of
// directives that carry pass phrases or keys is masked.
std::string masked_line(std::string_view line);
std::string masked_value(std::string_view token, std::string_view value);

// With SNMP_PERSISTENT_FILE set, one file holds the lines of every type;
// each stored directive line carries its type as a one-line section word so
// that the reader applies it to that type alone.
std::string persist_file_section(std::string_view type);

// An owner that could not store all its lines says so: the store then keeps
// the back-ups that still hold them.
void note_store_incomplete(const char *type) noexcept;

// The n-th back-up of the file SNMP_PERSISTENT_FILE names: NAME.N.conf for
// NAME.conf (as TYPE.N.conf is of TYPE.conf), FILE.N.conf for any other name.
std::string named_file_backup(std::string_view file, int n);

// Reads the files named FILE_TYPE.conf (and the rest of the search-path
// rules) with the directives of another type: the host-specific files
// "hosts/NAME" take the "snmp" directives.
int read_type_config_files_with(int phase, const char *file_type, const char *directives_type);

} // namespace vl_config
