// The host checks' sources: process counts over a table laid out as /proc
// is and over the host's own, load averages beside /proc/loadavg, and file
// sizes beside stat.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "host_status.h"
#include "test_support.h"

namespace {

// One directory per process id with its short name and its argument list.
struct ProcessTable {
    vltest::TempDir dir;
    int next = 100;
    void add(const std::string &comm, const std::string &argv0, int copies = 1) {
        for (int i = 0; i < copies; ++i) {
            const std::string pid = std::to_string(next++);
            dir.write(pid + "/comm", comm + "\n");
            dir.write(pid + "/cmdline", argv0 + std::string(1, '\0') + "60" + std::string(1, '\0'));
        }
    }
};

TEST(HostProcesses, ShortNamesByTheKernelsNameLongOnesByTheProgramName) {
    ProcessTable t;
#ifdef _WIN32
    // No process table is read on Windows: every count is unknown.
    t.add("sleep", "sleep");
    EXPECT_EQ(vl_host_count_processes("sleep", t.dir.path().c_str()), -1);
    return;
#endif
    const std::string long_name = "a-rather-long-daemon-name";
    const std::string cut = long_name.substr(0, vl_host_short_name_max);
    t.add("sleep", "/bin/sleep", 2);
    t.add("sleep", "/usr/bin/not-sleep");           // renamed program, same kernel name
    t.add("sleeper", "sleep");                      // the argument list does not count
    t.add(cut, "/opt/bin/" + long_name, 3);         // the long name, by its path
    t.add(cut, long_name);                          // and without a path
    t.add(cut, "/opt/bin/" + long_name + "-other"); // same short name, another program
    t.add(cut, "/opt/" + std::string(5000, 'z') + "/" + long_name);       // a long path
    t.add(cut, "/opt/" + std::string(140 * 1024, 'z') + "/" + long_name); // past the bound
    t.dir.write("self/comm", "sleep\n");                                  // not a process id
    t.dir.write("200/cmdline", ""); // a process gone between the looks
    struct Case {
        std::string name;
        int count;
    } cases[] = {
        {"sleep", 3}, {"sleeper", 1}, {long_name, 5}, {cut, 7}, {"slee", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vl_host_count_processes(c.name.c_str(), t.dir.path().c_str()), c.count);
    }
    vltest::TempDir empty;
    EXPECT_EQ(vl_host_count_processes("sleep", empty.path().c_str()), -1);
    EXPECT_EQ(vl_host_count_processes("sleep", (empty.path() + "/none").c_str()), -1);
}

TEST(HostProcesses, TheHostsTableCountsThisProcess) {
#ifdef _WIN32
    EXPECT_EQ(vl_host_count_processes("platform_tests.exe", nullptr), -1);
    return;
#endif
    std::string comm;
    std::ifstream("/proc/self/comm") >> comm;
    ASSERT_FALSE(comm.empty());
    EXPECT_GE(vl_host_count_processes(comm.c_str(), nullptr), 1);
}

TEST(HostLoad, AgreesWithProcLoadavg) {
    double loads[3] = {-1, -1, -1};
#ifdef _WIN32
    // Windows has no load averages.
    EXPECT_EQ(vl_host_load_averages(loads), -1);
    return;
#endif
    ASSERT_EQ(vl_host_load_averages(loads), 0);
    double seen[3] = {};
    std::ifstream("/proc/loadavg") >> seen[0] >> seen[1] >> seen[2];
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(loads[i], seen[i], 0.05) << i;
}

TEST(HostFiles, SizesInSixtyFourBits) {
    vltest::TempDir dir;
    const std::string path = dir.write("f", std::string(5000, 'x'));
    uint64_t bytes = 0;
    ASSERT_EQ(vl_host_file_size(path.c_str(), &bytes), 0);
    EXPECT_EQ(bytes, 5000u);
    // A sparse file past 4 GiB keeps its size whole.
    const std::string big = dir.file("big");
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp((int64_t{5} << 30) - 1);
        out.put('x');
    }
    bytes = 0;
    ASSERT_EQ(vl_host_file_size(big.c_str(), &bytes), 0);
    EXPECT_EQ(bytes, uint64_t{5} << 30);
    EXPECT_EQ(vl_host_file_size(dir.file("missing").c_str(), &bytes), -1);
}

} // namespace
