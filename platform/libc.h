// The C-library headers whose names the library's own helpers stand in
// for (option parsing, directory listings, string compares, the time of
// day): included before the renaming macros so that a later inclusion of
// any of them is a no-op.
#pragma once

#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <dirent.h>
#include <getopt.h>
#include <strings.h>
#include <sys/time.h>
#include <unistd.h>
#endif
