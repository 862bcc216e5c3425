// The loaded module's file that holds an address: what the library's
// default paths are rooted by.
#include <string>

#include <gtest/gtest.h>

#include "files.h"

namespace {

const char kInsideThisProgram = 0;

TEST(FilesModulePath, NamesTheProgramThatHoldsTheAddress) {
    const std::string self = vl_files_module_path(&kInsideThisProgram);
    ASSERT_FALSE(self.empty());
    // A full name without "." or ".." parts.
    EXPECT_TRUE(self[0] == '/' || (self.size() > 2 && self[1] == ':')) << self;
    EXPECT_EQ(std::string::npos, self.find("/./")) << self;
    EXPECT_EQ(std::string::npos, self.find("/../")) << self;
    vl_file_identity found{}, program{};
    ASSERT_TRUE(vl_files_identity(self.c_str(), &found)) << self;
#ifndef _WIN32
    ASSERT_TRUE(vl_files_identity("/proc/self/exe", &program));
    EXPECT_EQ(program, found) << self;
#else
    (void)program;
#endif
}

TEST(FilesModulePath, AnAddressOutsideEveryModuleHasNone) {
    EXPECT_EQ("", vl_files_module_path(nullptr));
}

} // namespace
