// The roots of the library's default paths: configuration, persistent data
// and MIB modules.
#pragma once

// ROOT, which stands for PREFIX, is the build tree when this copy of the
// library is the build tree's own, the prefix it is installed under when it
// lies in PREFIX's library folder (wherever the installed tree was put),
// else the prefix it was built for.

// ROOT/etc/snmp;ROOT/share/snmp;ROOT/lib: where configuration files are read.
const char *vl_default_config_path() noexcept;
// ROOT/snmp/persist
const char *vl_default_persistent_dir() noexcept;
// ROOT/share/snmp/mibs
const char *vl_default_mib_dirs() noexcept;
