/*
 * Exercises the registry calls over two back ends, chosen when the tests are compiled: the real
 * registry on Windows, and one text file per hive elsewhere. Each half has a small fixture that
 * gives a test its own storage, and it must be built before the first registry call, since it
 * clears the key or points the environment at a fresh directory. The halves check largely the same
 * behaviour, but the file half adds the format, its limits and its permissions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <varlune/tools.h>

#include "test_support.h"

#include "registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// On Windows the tests write to the user's hive alone and only read the machine's; the file tests
// write to both.
constexpr auto user = vl_registry_hive::current_user;
constexpr auto machine = vl_registry_hive::local_machine;

#ifdef _WIN32

// The real registry: each test works below a key of its own under
// HKEY_CURRENT_USER and removes it again.
struct RegistryKey {
    // The process id keeps test programs that run at the same time out of each other's keys.
    std::string base = "SOFTWARE\\VarluneTest\\" + std::to_string(GetCurrentProcessId());
    std::string key(const char *below) const { return base + "\\" + below; }
    // Clears what an earlier process with the same id may have left behind. The destructor's
    // removal also happens when a failed ASSERT leaves the test early.
    RegistryKey() { vl_registry_delete_key(user, base); }
    ~RegistryKey() { vl_registry_delete_key(user, base); }
};

TEST(Registry, ValuesRoundTripThroughTheRegistry) {
    RegistryKey r;
    const std::string k = r.key("Varlune");
    EXPECT_FALSE(vl_registry_get(user, k, "A"));
    EXPECT_FALSE(vl_registry_key_exists(user, k));
    // Holds a real line feed and carriage return as well as a backslash followed by the letter n,
    // so storage that confuses the escaped form with the character itself fails.
    const std::string odd = "back\\slash\nline\r\\n literal = sign";
    ASSERT_TRUE(vl_registry_set(user, k, "A", "one"));
    ASSERT_TRUE(vl_registry_set(user, k, "Odd", odd));
    ASSERT_TRUE(vl_registry_set(user, k, "Empty", ""));
    // Names ignore case, so this overwrites A; the list below therefore has three names, and A
    // keeps its first spelling.
    ASSERT_TRUE(vl_registry_set(user, k, "a", "two"));

    EXPECT_EQ("two", vl_registry_get(user, r.key("VARLUNE"), "A").value_or("-"));
    EXPECT_EQ(odd, vl_registry_get(user, k, "Odd").value_or("-"));
    EXPECT_EQ("", vl_registry_get(user, k, "Empty").value_or("-"));
    // The registry keeps no order of its own that a caller could rely on.
    std::vector<std::string> names = vl_registry_value_names(user, k);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"A", "Empty", "Odd"}), names);
    // The hives are separate: a value set for the user is not seen in the machine's.
    EXPECT_FALSE(vl_registry_get(machine, k, "A"));
    EXPECT_TRUE(vl_registry_key_exists(user, r.key("varlune")));

    // What was written is in the registry itself, as a text value.
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, k.c_str(), 0, KEY_READ, &handle));
    // Zero-filled and longer than the value, so the text compared below is terminated in any case.
    char data[16] = {};
    DWORD type = 0;
    DWORD size = sizeof data;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(handle, "A", nullptr, &type, reinterpret_cast<BYTE *>(data), &size));
    RegCloseKey(handle);
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_STREQ("two", data);
}

TEST(Registry, ValuesOfOtherTypesReadAsTheirData) {
    RegistryKey r;
    const std::string k = r.key("Types");
    // Creates the key, which the open call below requires to exist.
    ASSERT_TRUE(vl_registry_set(user, k, "first", "x"));
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, k.c_str(), 0, KEY_SET_VALUE, &handle));
    // Stored with its terminating zero, as sizeof counts it. Reading must drop that zero and must
    // leave %TEMP% unexpanded.
    const char expand[] = "%TEMP%\\snmp";
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(handle, "Expand", 0, REG_EXPAND_SZ,
                                            reinterpret_cast<const BYTE *>(expand), sizeof expand));
    // Three bytes without a terminator: the text read back has to take its length from the stored
    // size.
    const BYTE binary[3] = {'a', 'b', 'c'};
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(handle, "Binary", 0, REG_BINARY, binary, 3));
    RegCloseKey(handle);
    EXPECT_EQ("%TEMP%\\snmp", vl_registry_get(user, k, "expand").value_or("-"));
    EXPECT_EQ("abc", vl_registry_get(user, k, "Binary").value_or("-"));

    // The service's start parameters are read with their type.
    uint32_t type = 0;
    std::string data;
    // Unlike the other calls, the query returns a system error code, where 0 is success.
    EXPECT_EQ(0u, vl_registry_query(user, k, "Expand", &type, &data));
    EXPECT_EQ(uint32_t(VL_REGISTRY_EXPAND_SZ), type);
    EXPECT_EQ("%TEMP%\\snmp", data);
    EXPECT_EQ(0u, vl_registry_query(user, k, "Binary", &type, &data));
    EXPECT_EQ(uint32_t(REG_BINARY), type);
    // A missing value and a missing key give the same code.
    EXPECT_EQ(uint32_t(VL_REGISTRY_NOT_FOUND), vl_registry_query(user, k, "none", &type, &data));
    EXPECT_EQ(uint32_t(VL_REGISTRY_NOT_FOUND),
              vl_registry_query(user, r.key("NoKey"), "first", &type, &data));
}

TEST(Registry, DeletingValuesAndKeys) {
    RegistryKey r;
    const std::string agent = r.key("Agent");
    ASSERT_TRUE(vl_registry_set(user, agent, "v1", "1"));
    ASSERT_TRUE(vl_registry_set(user, agent, "v2", "2"));
    ASSERT_TRUE(vl_registry_set(user, r.key("Agent\\Parameters"), "p", "3"));
    // Shares its first letters with Agent but is a sibling, not a subkey, so it must outlive the
    // deletion of Agent.
    ASSERT_TRUE(vl_registry_set(user, r.key("AgentX"), "keep", "4"));

    EXPECT_TRUE(vl_registry_delete_value(user, agent, "V1"));
    // False the second time: deleting reports whether there was something to delete.
    EXPECT_FALSE(vl_registry_delete_value(user, agent, "V1"));
    EXPECT_EQ((std::vector<std::string>{"v2"}), vl_registry_value_names(user, agent));

    EXPECT_TRUE(vl_registry_delete_key(user, r.key("agent")));
    EXPECT_FALSE(vl_registry_key_exists(user, agent));
    EXPECT_FALSE(vl_registry_key_exists(user, r.key("Agent\\Parameters")));
    EXPECT_EQ("4", vl_registry_get(user, r.key("AgentX"), "keep").value_or("-"));
    EXPECT_FALSE(vl_registry_delete_key(user, agent));
}

// The library's environment look-up falls back to the documented key of the
// current user when the variable is unset.
TEST(Registry, EnvironmentFallsBackToTheUsersKey) {
    const std::string name = "VARLUNE_TEST_" + std::to_string(GetCurrentProcessId());
    vltest::ScopedEnv unset(name.c_str(), nullptr);
    // Unset, so that the look-up is not told to pass over the registry.
    vltest::ScopedEnv consult("SNMP_IGNORE_WINDOWS_REGISTRY", nullptr);
    // This is the library's real key and not the fixture's, hence a value name with the process id
    // and the removal below.
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", name, "c:/usr/etc/snmp"));
    const char *value = varlune_getenv(name.c_str());
    // Comes before the ASSERT, which would leave the test and the value behind on failure.
    EXPECT_TRUE(vl_registry_delete_value(user, "SOFTWARE\\Varlune", name));
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("c:/usr/etc/snmp", value);
}

#else

// The order of the members matters: dir is made from tmp, and where from dir. They go in reverse,
// so the variable is restored before the directory object ends. Neither nested nor registry exists
// at first, so the first write has to create both.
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
    // Hides the fixture's setting until the test ends; the directory built into the library, a
    // macro of the same name, then applies.
    vltest::ScopedEnv unset("VARLUNE_REGISTRY_DIR", nullptr);
    EXPECT_EQ(std::string(VARLUNE_REGISTRY_DIR), vl_registry_dir());
}

TEST(Registry, ValuesRoundTripThroughTheFile) {
    RegistryDir r;
    EXPECT_FALSE(vl_registry_get(user, "SOFTWARE\\Varlune", "A"));
    // The file keeps one value per line, so the line feed and carriage return in this text must be
    // escaped, and the backslash before the n must be too, or it would read back as a line feed.
    const std::string odd = "back\\slash\nline\r\\n literal = sign";
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "A", "one"));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "Odd", odd));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "Empty", ""));
    ASSERT_TRUE(vl_registry_set(user, "SOFTWARE\\Varlune", "a", "two"));

    EXPECT_EQ("two", vl_registry_get(user, "software\\VARLUNE", "A").value_or("-"));
    EXPECT_EQ(odd, vl_registry_get(user, "SOFTWARE\\Varlune", "Odd").value_or("-"));
    EXPECT_EQ("", vl_registry_get(user, "SOFTWARE\\Varlune", "Empty").value_or("-"));
    // The file keeps the order of first writing. Setting a changed the value of A in place, so A
    // stays first and keeps its spelling.
    EXPECT_EQ((std::vector<std::string>{"A", "Odd", "Empty"}),
              vl_registry_value_names(user, "SOFTWARE\\Varlune"));
    EXPECT_FALSE(vl_registry_get(machine, "SOFTWARE\\Varlune", "A"));
    EXPECT_TRUE(vl_registry_key_exists(user, "SOFTWARE\\VARLUNE"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "SOFTWARE\\Varlune"));

    struct stat st {};
    ASSERT_EQ(0, stat(vl_registry_file(user).c_str(), &st));
    // The file is readable and writable by its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(Registry, ReadsHandWrittenFiles) {
    RegistryDir r;
    // Lines end in CR LF, and the CR must not end up in a value. Comments, the value before any
    // key, the line with no name and the line with no equals sign are skipped. The second heading
    // differs only in case, so Param3 joins the same key. A line splits at its first equals sign,
    // giving Param3 the value x=y.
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

// The file holds text values only: each reads as REG_SZ; a missing value or
// key is the system's "not found".
TEST(Registry, QueryGivesTypeAndData) {
    RegistryDir r;
    // Blanks at both ends belong to the value and must survive the file.
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent\\Parameters", "Param1", " -a "));
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(0u, vl_registry_query(machine, "s\\agent\\parameters", "param1", &type, &data));
    EXPECT_EQ(uint32_t(VL_REGISTRY_SZ), type);
    EXPECT_EQ(" -a ", data);
    EXPECT_EQ(uint32_t(VL_REGISTRY_NOT_FOUND),
              vl_registry_query(machine, "S\\Agent\\Parameters", "Param2", &type, &data));
    EXPECT_EQ(uint32_t(VL_REGISTRY_NOT_FOUND),
              vl_registry_query(machine, "S\\Other", "Param1", &type, &data));
}

TEST(Registry, RefusesWhatTheFormatCannotHold) {
    RegistryDir r;
    // Each name would read back as something else: a=b with value v makes the line a=b=v, which is
    // name a with value b=v; a line feed splits the line; a leading [, # or ; looks like a heading
    // or a comment.
    for (const char *name : {"", "a=b", "a\nb", "[x", "#x", ";x"})
        EXPECT_FALSE(vl_registry_set(user, "K", name, "v")) << name;
    EXPECT_FALSE(vl_registry_set(user, "K\nL", "n", "v"));
    EXPECT_FALSE(vl_registry_set(user, "", "n", "v"));
    // A refused value must not leave its key behind.
    EXPECT_FALSE(vl_registry_key_exists(user, "K"));
}

TEST(Registry, DeletingValuesAndKeys) {
    RegistryDir r;
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent", "v1", "1"));
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent", "v2", "2"));
    ASSERT_TRUE(vl_registry_set(machine, "S\\Agent\\Parameters", "p", "3"));
    // Starts with the same text as S\Agent, so a deletion that compared prefixes without the
    // separator would take it too.
    ASSERT_TRUE(vl_registry_set(machine, "S\\AgentX", "keep", "4"));

    EXPECT_TRUE(vl_registry_delete_value(machine, "S\\Agent", "V1"));
    EXPECT_FALSE(vl_registry_delete_value(machine, "S\\Agent", "V1"));
    EXPECT_EQ((std::vector<std::string>{"v2"}), vl_registry_value_names(machine, "S\\Agent"));

    // Takes the subkeys along and, like the look-ups, ignores case.
    EXPECT_TRUE(vl_registry_delete_key(machine, "s\\agent"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "S\\Agent"));
    EXPECT_FALSE(vl_registry_key_exists(machine, "S\\Agent\\Parameters"));
    EXPECT_EQ("4", vl_registry_get(machine, "S\\AgentX", "keep").value_or("-"));
    EXPECT_FALSE(vl_registry_delete_key(machine, "S\\Agent"));
}

TEST(Registry, UnwritableDirectoryFails) {
    vltest::TempDir tmp;
    // A plain file stands where a directory is needed, so creating the path fails even for a user
    // whom permissions would not stop.
    std::string file = tmp.write("file", "");
    vltest::ScopedEnv where("VARLUNE_REGISTRY_DIR", (file + "/registry").c_str());
    EXPECT_FALSE(vl_registry_set(user, "K", "n", "v"));
}

#endif

} // namespace
