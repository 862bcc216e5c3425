// The library as the fuzz targets run it: started with init_snmp for the
// application "vlfuzz", its configuration and persistent store in a
// temporary directory made here (and removed at exit), the local engine
// "fuzzengine", and USM users for every security level, for the local
// engine (what an agent or an inform receiver checks) and for the remote
// engine 80 00 aa aa 04 01 02 03 04 (whose answers and traps a manager or a
// notification receiver checks). make_v3_seeds.py builds its seeds for
// exactly these users and keys.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <varlune/varlune.h>

namespace fuzzlib {

inline std::string &work_dir() {
    static std::string dir;
    return dir;
}

inline std::string conf_file() {
    return work_dir() + "/vlfuzz.conf";
}

inline void remove_work_dir() {
    if (work_dir().empty())
        return;
    // The library may have written its persistent file beside the
    // configuration; nothing else lands here.
    unlink(conf_file().c_str());
    unlink((work_dir() + "/vlfuzz.conf.bak").c_str());
    rmdir(work_dir().c_str());
}

// Starts the library once; false when the temporary directory cannot be made.
inline bool start_library() {
    char dir[] = "/tmp/varlune-fuzz-conf.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    work_dir() = dir;
    std::atexit(remove_work_dir);
    if (FILE *f = std::fopen(conf_file().c_str(), "w")) {
        std::fputs("engineID fuzzengine\n", f);
        std::fclose(f);
    }
    setenv("SNMPCONFPATH", dir, 1);
    setenv("SNMP_PERSISTENT_DIR", dir, 1);
    setenv("SNMP_IGNORE_WINDOWS_REGISTRY", "1", 1);
    unsetenv("HOME");
    // Refused messages log a line each; keep the fuzzer's output readable.
    snmp_disable_log();
    init_snmp("vlfuzz");

    // The users, as createUser lines would make them.
    const char *const users[] = {
        "noauthuser",
        "md5user MD5 maplesyrup",
        "desuser MD5 maplesyrup DES privphrase1",
        "-e 8000aaaa0401020304 noauthuser",
        "-e 8000aaaa0401020304 md5user MD5 maplesyrup",
        "-e 8000aaaa0401020304 desuser MD5 maplesyrup DES privphrase1",
    };
    for (const char *user : users) {
        std::string line = user;
        usm_parse_create_usmUser("createUser", line.data());
    }
    return true;
}

} // namespace fuzzlib
