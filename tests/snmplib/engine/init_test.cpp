// Library start-up and shut-down: the base set-up's defaults, the library
// directives and their bindings, the persistent store sequence, a clean
// shut-down (descriptors, leaks) and persistent state surviving into the
// next process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_v3.h>
#include <varlune/transport.h>

#include "engine/descriptor_count.h"
#include "engine/snmp_ids.h"
#include "test_support.h"
#include "engine/transport_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

using vltest_session::open_descriptors;

namespace {

constexpr const char *app = "vlinittest";

// Every path the library reads or writes points into a fresh directory.
class Init : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    std::string conf_ = dir_.file("conf");
    std::string persist_ = dir_.file("persist");
    vltest::ScopedEnv registry_{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    // The persistent directory is on the search path too: SNMPCONFPATH
    // replaces both.
    std::string search_ = conf_ + ";" + persist_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", search_.c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", persist_.c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};

    void SetUp() override { dir_.write("conf/.keep", ""); }
    void TearDown() override { snmp_shutdown(app); }

    std::string persistent_file() const { return persist_ + "/" + app + ".conf"; }
    std::vector<std::string> persist_entries() const {
        std::vector<std::string> names;
        if (DIR *d = opendir(persist_.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

TEST_F(Init, BaseSetUpGivesTheLibraryDefaultsWithoutReadingConfiguration) {
    dir_.write("conf/snmp.conf", "retries 9\n");
    varlune_session record;
    snmp_sess_init(&record);

    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES), 5);
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH), 16);
    EXPECT_EQ(varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE), 1);
    EXPECT_NE(varlune_id_counter_get(VARLUNE_ID_REQUEST), 0u);
    EXPECT_NE(varlune_id_counter_get(VARLUNE_ID_MESSAGE), 0u);
    vltest_transport::TransportPtr t(varlune_tdomain_transport("udp:127.0.0.1:161", 0, "udp"));
    EXPECT_NE(t, nullptr) << "transport domains are registered";

    const char *const *domains = varlune_lookup_default_domain("snmp");
    ASSERT_NE(domains, nullptr);
    EXPECT_STREQ(domains[0], "udp");
    EXPECT_STREQ(varlune_lookup_default_target("snmp", "tcp"), ":161");
    EXPECT_STREQ(varlune_lookup_default_target("galvesh", "udp"), ":162");
    EXPECT_STREQ(varlune_lookup_default_target("galvesh", "ipx"), "/36880");
}

TEST_F(Init, LibraryDirectivesSetTheirBindings) {
    const std::string pdir = dir_.file("elsewhere");
    struct Case {
        const char *line;
        int kind;
        int which;
        int number;
        const char *text;
    };
    const Case cases[] = {
        {"dumpPacket yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_DUMP_PACKET, 1, nullptr},
        {"reverseEncodeBER no", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_REVERSE_ENCODE, 0, nullptr},
        {"defaultPort 1161", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_DEFAULT_PORT, 1161, nullptr},
        {"defCommunity sesame", VARLUNE_DS_STRING, VARLUNE_DS_LIB_COMMUNITY, 0, "sesame"},
        {"noTokenWarnings yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_NO_TOKEN_WARNINGS, 1, nullptr},
        {"noRangeCheck yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_DONT_CHECK_RANGE, 1, nullptr},
        {"tempFilePattern /x/tXXXXXX", VARLUNE_DS_STRING, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, 0,
         "/x/tXXXXXX"},
        {"noDisplayHint yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_NO_DISPLAY_HINT, 1, nullptr},
        {"16bitIDs yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_16BIT_IDS, 1, nullptr},
        {"clientaddr 127.0.0.1", VARLUNE_DS_STRING, VARLUNE_DS_LIB_CLIENT_ADDR, 0, "127.0.0.1"},
        {"serverSendBuf 7001", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_SERVERSENDBUF, 7001, nullptr},
        {"serverRecvBuf 7002", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_SERVERRECVBUF, 7002, nullptr},
        {"clientSendBuf 7003", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_CLIENTSENDBUF, 7003, nullptr},
        {"clientRecvBuf 7004", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_CLIENTRECVBUF, 7004, nullptr},
        {"noPersistentLoad yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_DISABLE_PERSISTENT_LOAD, 1,
         nullptr},
        {"noPersistentSave yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE, 1,
         nullptr},
        {"noContextEngineIDDiscovery yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_NO_DISCOVERY, 1,
         nullptr},
        {"timeout 7", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_TIMEOUT, 7, nullptr},
        {"retries 2", VARLUNE_DS_INTEGER, VARLUNE_DS_LIB_RETRIES, 2, nullptr},
        {"dontLoadHostConfig yes", VARLUNE_DS_BOOLEAN, VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES, 1,
         nullptr},
    };
    std::string text;
    for (const auto &c : cases)
        text += std::string(c.line) + "\n";
    text += "persistentDir " + pdir + "\n";
    dir_.write("conf/snmp.conf", text);

    init_snmp(app);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        switch (c.kind) {
        case VARLUNE_DS_BOOLEAN:
            EXPECT_EQ(varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, c.which), c.number);
            break;
        case VARLUNE_DS_INTEGER:
            EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, c.which), c.number);
            break;
        default:
            EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, c.which), c.text);
        }
    }
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR),
                 pdir.c_str());

    // Booleans and integers outlive a shut-down; later tests in this
    // process must not store with saving switched off.
    for (const auto &c : cases) {
        if (c.kind == VARLUNE_DS_BOOLEAN)
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, c.which, 0);
        else if (c.kind == VARLUNE_DS_INTEGER)
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, c.which, 0);
    }
}

TEST_F(Init, RegistersEveryLayersDirectivesInTheirPhases) {
    init_snmp(app);
    struct Expect {
        const char *token;
        int phase;
    };
    const Expect expected[] = {
        {"doDebugging", -1},
        {"debugTokens", -1},
        {"logTimestamp", -1},
        {"logOption", -1},
        {"mibdirs", -1},
        {"dontLoadHostConfig", VARLUNE_CONFIG_PHASE_NORMAL},
        {"defDomain", -1},
        {"defTarget", -1},
        {"timeout", VARLUNE_CONFIG_PHASE_NORMAL},
        {"retries", VARLUNE_CONFIG_PHASE_NORMAL},
        {"persistentDir", VARLUNE_CONFIG_PHASE_PREMIB},
        {"clientaddr", VARLUNE_CONFIG_PHASE_PREMIB},
        {"noTokenWarnings", VARLUNE_CONFIG_PHASE_PREMIB},
        {"defCommunity", VARLUNE_CONFIG_PHASE_NORMAL},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.token);
        const config_token_handler *found = nullptr;
        for (auto *h = config_find_handler_list("snmp"); h; h = h->next)
            if (std::strcmp(h->token, e.token) == 0)
                found = h;
        ASSERT_NE(found, nullptr);
        if (e.phase >= 0) {
            EXPECT_EQ(found->phase, e.phase);
        }
    }
}

TEST_F(Init, SecondCallChangesNothingAndShutdownAllowsAFreshStart) {
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, "chosen-early");
    init_snmp(app);
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE),
                 "chosen-early");

    dir_.write("conf/snmp.conf", "retries 3\n");
    init_snmp("other");
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES), 5)
        << "a second init_snmp read configuration again";

    snmp_shutdown(app);
    EXPECT_EQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE), nullptr);
    init_snmp(nullptr);
    EXPECT_EQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE), nullptr);
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES), 3)
        << "all steps run again after a shut-down";
}

// The registry frees client arguments at shut-down, so the line is kept here.
std::string store_line;
int store_lines(int, int, void *, void *) {
    read_config_store(app, store_line.c_str());
    return 0;
}

TEST_F(Init, StoreRotatesRunsTheWritersAndCleansTheBackups) {
    init_snmp(app);
    store_line = "marker one\n";
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_lines, nullptr);

    EXPECT_EQ(snmp_store(app), 0);
    EXPECT_THAT(vltest::read_file(persistent_file()), HasSubstr("marker one"));

    store_line = "marker two\n";
    EXPECT_EQ(snmp_store(app), 0);
    const std::string second = vltest::read_file(persistent_file());
    EXPECT_THAT(second, HasSubstr("marker two"));
    EXPECT_THAT(second, Not(HasSubstr("marker one")));
    EXPECT_THAT(persist_entries(), ::testing::ElementsAre(std::string(app) + ".conf"))
        << "the rotated copy is cleaned away";
}

TEST_F(Init, StoreIfNeededStoresOnlyAfterStoreNeeded) {
    init_snmp(app);
    snmp_store_if_needed();
    EXPECT_TRUE(persist_entries().empty());

    EXPECT_EQ(snmp_store_needed("ignored"), 0);
    snmp_store_if_needed();
    EXPECT_EQ(persist_entries().size(), 1u);

    std::remove(persistent_file().c_str());
    snmp_store_if_needed();
    EXPECT_TRUE(persist_entries().empty()) << "the flag is cleared after storing";
}

int shutdown_calls = 0;
int count_shutdown(int, int, void *, void *) {
    ++shutdown_calls;
    return 0;
}

TEST_F(Init, ShutdownClosesEverythingAndLeavesNoDescriptorOpen) {
    const int before = open_descriptors();
    init_snmp(app);

    varlune_session record;
    snmp_sess_init(&record);
    const std::string peer = "udp:127.0.0.1:161";
    record.peername = const_cast<char *>(peer.c_str());
    ASSERT_NE(snmp_open(&record), nullptr);
    shutdown_calls = 0;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, count_shutdown, nullptr);
    EXPECT_GT(open_descriptors(), before);

    snmp_shutdown(app);
    EXPECT_EQ(shutdown_calls, 1);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(config_find_handler_list("snmp"), nullptr);
    EXPECT_EQ(snmp_count_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN), 0);
    EXPECT_EQ(varlune_lookup_default_domain("snmp"), nullptr);
}

// Runs one start-up and shut-down in a child process and hands back the
// engine boots it saw.
uint32_t boots_in_child() {
#ifdef _WIN32
    return 0;
#else
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        init_snmp(app);
        const uint32_t boots = snmpv3_local_snmpEngineBoots();
        snmp_shutdown(app);
        const bool written = write(fds[1], &boots, sizeof boots) == sizeof boots;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    uint32_t boots = 0;
    if (pid < 0 || read(fds[0], &boots, sizeof boots) != sizeof boots)
        boots = 0;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? boots : 0;
#endif
}

TEST_F(Init, PersistentStateIsReadBackByTheNextProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "starts the next process with fork(), which Windows lacks";
#endif
    const uint32_t first = boots_in_child();
    ASSERT_NE(first, 0u);
    EXPECT_THAT(vltest::read_file(persistent_file()), HasSubstr("engineBoots"));
    const uint32_t second = boots_in_child();
    EXPECT_EQ(second, first + 1);
}

} // namespace
