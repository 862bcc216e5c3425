// The C-library names of the library's own helpers.
//
// The library never exports a symbol under a C-library name: the dynamic
// linker would hand it to every caller in the process, the C library's own
// users included. Its helpers are therefore linked as varlune_<name>, and
// library sources that want the usual names include this header.
//
// Include it after every system header: the macros would otherwise rename
// the C library's own declarations. It pulls in the usual headers of these
// names itself, so that their later inclusion is a no-op.
#pragma once

#include "libc.h"

#include <varlune/system.h>
#include <varlune/tools.h>

#define strlcpy varlune_strlcpy
#define strlcat varlune_strlcat
#define strtok_r varlune_strtok_r
#define strcasecmp varlune_strcasecmp
#define strncasecmp varlune_strncasecmp

// The option parser keeps the BSD rules (no permutation, optreset).
#define getopt varlune_getopt
#define optind varlune_optind
#define opterr varlune_opterr
#define optopt varlune_optopt
#define optreset varlune_optreset
#define optarg varlune_optarg

#define setenv varlune_setenv
#define gettimeofday varlune_gettimeofday

// Listings sorted by name, "." and ".." included.
#define DIR varlune_DIR
#define dirent varlune_dirent
#define opendir varlune_opendir
#define readdir varlune_readdir
#define closedir varlune_closedir
