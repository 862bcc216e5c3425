#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.h"

#include "registry.h"

namespace {

constexpr auto user = vl_registry_hive::current_user;
constexpr auto machine = vl_registry_hive::local_machine;

struct RegistryDir {
    vltest::TempDir tmp;
    std::string dir = tmp.path() + "/nested/registry";
    vltest::ScopedEnv where{"VARLUNE_REGISTRY_DIR", dir.c_str()};
};

TEST(Registry, DirectoryComesFromTheEnvironment) {
    RegistryDir r;
    EXPECT_EQ(r.dir, vl_registry_dir());
    EXPECT_EQ(r.dir + "/current_user.txt", vl_registry_file(user));
    EXPECT_EQ(r.dir + "/local_machine.txt", vl_registry_file(machine));
    vltest::ScopedEnv unset("VARLUNE_REGISTRY_DIR", nullptr);
    EXPECT_EQ(std::string(VARLUNE_REGISTRY_DIR), vl_registry_dir());
}

TEST(Registry, ValuesRoundTripThroughTheFile) {
    RegistryDir r;
    EXPECT_FALSE(vl_registry_get(user, "SOFTWARE\\Varlune", "A"));
    const std::string odd = "back\\slash\nline\r\\n literal = sign";
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "A", "one"));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "Odd", odd));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "Empty", ""));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "a", "two"));

    EXPECT_EQ("two", vl_registry_get(user, "software\\VARLUNE", "A").value_or("-"));
    EXPECT_EQ(odd, vl_registry_get(user, "SOFTWARE\\Varlune", "Odd").value_or("-"));
    EXPECT_EQ("", vl_registry_get(user, "SOFTWARE\\Varlune", "Empty").value_or("-"));
    EXPECT_EQ((std::vector<std::string>{"A", "Odd", "Empty"}),
              vl_registry_value_names(user, "SOFTWARE\\Varlune"));
    EXPECT_FALSE(vl_registry_get(machine, "SOFTWARE\\Varlune", "A"));
    EXPECT_TRUE(vl_registry_key_exists(user, "SOFTWARE\\VARLUNE"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "SOFTWARE\\Varlune"));

    struct stat st {};
    ASSERT_EQ(0, stat(vl_registry_file(user).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(Registry, ReadsHandWrittenFiles) {
    RegistryDir r;
    r.tmp.write(
        "nested/registry/local_machine.txt",
        "# comment\r\n; another\r\norphan=ignored\r\n[SYSTEM\\Services\\Agent\\Parameters]\r\n"
        "Param1=-Lf\r\nParam2=c:\\logs\\agent.log\r\n\r\n=no name\r\nnot a value\r\n"
        "[system\\services\\agent\\parameters]\r\nParam3=x=y\r\n");
    const char *key = "SYSTEM\\Services\\Agent\\Parameters";
    EXPECT_EQ((std::vector<std::string>{"Param1", "Param2", "Param3"}),
              vl_registry_value_names(machine, key));
    EXPECT_EQ("c:\\logs\\agent.log", vl_registry_get(machine, key, "param2").value_or("-"));
    EXPECT_EQ("x=y", vl_registry_get(machine, key, "Param3").value_or("-"));
    EXPECT_FALSE(vl_registry_get(machine, key, "orphan"));
}

TEST(Registry, RefusesWhatTheFormatCannotHold) {
    RegistryDir r;
    for (const char *name : {"", "a=b", "a\nb", "[x", "#x", ";x"})
        EXPECT_FALSE(vl_registry_set(user, "K", name, "v")) << name;
    EXPECT_FALSE(vl_registry_set(user, "K\nL", "n", "v"));
    EXPECT_FALSE(vl_registry_set(user, "", "n", "v"));
    EXPECT_FALSE(vl_registry_key_exists(user, "K"));
}

TEST(Registry, DeletingValuesAndKeys) {
    RegistryDir r;
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent", "v1", "1"));
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent", "v2", "2"));
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent\\Parameters", "p", "3"));
    ASSERT_TRUE(vl_registry_set(machine, "S\\AgentX", "keep", "4"));

    EXPECT_TRUE(vl_registry_delete_value(machine, "S\\Agent", "V1"));
    EXPECT_FALSE(vl_registry_delete_value(machine, "S\\Agent", "V1"));
    EXPECT_EQ((std::vector<std::string>{"v2"}), vl_registry_value_names(machine, "S\\Agent"));

    EXPECT_TRUE(vl_registry_delete_key(machine, "s\\agent"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "S\\Agent"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "S\\Agent\\Parameters"));
    EXPECT_EQ("4", vl_registry_get(machine, "S\\AgentX", "keep").value_or("-"));
    EXPECT_FALSE(vl_registry_delete_key(machine, "S\\Agent"));
}

TEST(Registry, UnwritableDirectoryFails) {
    vltest::TempDir tmp;
    std::string file = tmp.write("file", "");
    vltest::ScopedEnv where("VARLUNE_REGISTRY_DIR", (file + "/registry").c_str());
    EXPECT_FALSE(vl_registry_set(user, "K", "n", "v"));
}

} // namespace
