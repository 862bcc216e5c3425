// The C interface with memory running out: every entry below is called with
// the n-th allocation and all after it failing, for n = 0, 1, ... until a
// call completes without meeting a failure. Each call must give its
// documented failure or a good result; an exception let out through the C
// interface ends the process (an entry is noexcept) and fails the binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/keytools.h>
#include <varlune/mib.h>
#include <varlune/parse_args.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/transport.h>
#include <varlune/typed_input.h>
#include <varlune/usm.h>

#include "test_support.h"

namespace {

// Allocations still granted before every later one fails; -1: no limit.
std::atomic<long> granted{-1};
std::atomic<bool> refused{false};
int last_rc;

void *allocate(std::size_t n) noexcept {
    long left = granted.load();
    if (left == 0) {
        refused = true;
        return nullptr;
    }
    if (left > 0)
        granted = left - 1;
    return std::malloc(n ? n : 1);
}

void *allocate_or_throw(std::size_t n) {
    if (void *p = allocate(n))
        return p;
    throw std::bad_alloc();
}

} // namespace

// The whole program's operators: the library's objects are linked in, so
// their containers and strings come through here as well.
void *operator new(std::size_t n) {
    return allocate_or_throw(n);
}
void *operator new[](std::size_t n) {
    return allocate_or_throw(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    return allocate(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    return allocate(n);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}

namespace {

enum class outcome { done, failed, wrong };

struct entry {
    const char *name;
    // Called once with memory to spare first: what the library sets up
    // once for good (the MIB roots, the transport domains) is then in
    // place, and the calls with memory running out meet the allocations
    // every call makes.
    bool warmed;
    std::function<outcome()> call; // runs with memory limited: allocates nothing itself
};

// A writable argument vector whose words were allocated before the limit.
struct argument_vector {
    explicit argument_vector(std::vector<std::string> words) : texts(std::move(words)) {
        for (std::string &t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
    }
    void reset(const std::vector<std::string> &words) {
        for (size_t i = 0; i < words.size(); ++i)
            std::memcpy(texts[i].data(), words[i].data(), words[i].size());
    }
    std::vector<std::string> texts;
    std::vector<char *> pointers;
};

class AllocationFailure : public ::testing::Test {
  protected:
    // The temporary files go into a folder whose name is too long for a
    // string's own room, so that finding it allocates; configuration and
    // persistent files are looked for there alone.
    vltest::TempDir dir_;
    std::string tmp_ = dir_.write("a-temporary-folder-with-a-long-name/.keep", "");
    std::string tmp_dir_ = tmp_.substr(0, tmp_.rfind('/'));
    vltest::ScopedEnv tmpdir_{"TMPDIR", tmp_dir_.c_str()};
    vltest::ScopedEnv registry_{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", dir_.path().c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", dir_.path().c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    vltest::ScopedEnv mibs_{"MIBS", ""};
    vltest::ScopedEnv mibdirs_{"MIBDIRS", nullptr};

    void SetUp() override { varlune_tdomain_init(); }
    void TearDown() override { snmp_shutdown("vltool"); }

    // Runs the entry with the n-th allocation on failing, for every n up to
    // the first call that meets no failure; that call must succeed.
    void exhaust(const entry &e) {
        SCOPED_TRACE(e.name);
        if (e.warmed && e.call() != outcome::done) {
            ADD_FAILURE() << e.name << " fails with memory to spare, rc " << last_rc;
            return;
        }
        constexpr long kMostAllocations = 20000;
        for (long n = 0; n <= kMostAllocations; ++n) {
            refused = false;
            granted = n;
            outcome got = outcome::wrong;
            bool threw = false;
            try {
                got = e.call();
            } catch (...) {
                threw = true;
            }
            granted = -1;
            if (threw) {
                ADD_FAILURE() << e.name << " lets an exception out with allocation " << n
                              << " failing";
                return;
            }
            const bool met_failure = refused;
            if (got == outcome::wrong) {
                ADD_FAILURE() << e.name << ": a wrong result with allocation " << n
                              << " failing (parser result " << last_rc << ")";
                return;
            }
            if (!met_failure) {
                EXPECT_EQ(got, outcome::done) << e.name << " fails with memory to spare";
                EXPECT_GT(n, 0) << e.name << " allocates nothing: the test shows nothing";
                return;
            }
        }
        ADD_FAILURE() << e.name << " allocates more than " << kMostAllocations << " times";
    }
};

TEST_F(AllocationFailure, TemporaryFileEntriesGiveTheirFailureResultNeverAnAbort) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows back end keeps its temporary files below the library's root, "
                    "not in a folder the test can give a long name";
#endif
    const std::vector<entry> entries = {
        // Each call starts with no pattern chosen, as the first does.
        {"get_temp_file_pattern", false,
         [] {
             varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN,
                                   nullptr);
             return get_temp_file_pattern() == nullptr ? outcome::wrong
                    : *get_temp_file_pattern()         ? outcome::done
                                                       : outcome::failed;
         }},
        {"varlune_mktemp", false,
         [] {
             varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN,
                                   nullptr);
             const char *made = varlune_mktemp();
             if (!made)
                 return outcome::failed;
             const bool there = access(made, F_OK) == 0;
             std::remove(made);
             return there ? outcome::done : outcome::wrong;
         }},
    };
    for (const entry &e : entries)
        exhaust(e);
}

TEST_F(AllocationFailure, EntriesGiveTheirFailureResultNeverAnAbort) {
    static const oid sysdescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    static char create_line[] = "alice MD5 \"pass phrase one\" DES";
    static char create_copy[sizeof create_line];
    const std::vector<std::string> words = {
        "vltool",           "-v",       "2c", "-c", "public", "-Y", "defVersion 2c",
        "--defCommunity=x", "localhost"};
    argument_vector args(words);
    varlune_session session{};
    char printed[256];
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = 0;

    const std::vector<entry> entries = {
        {"debug_register_tokens", false,
         [] {
             debug_register_tokens("alloc_token_one,alloc_token_two");
             return outcome::done;
         }},
        {"snmp_parse_oid", true,
         [&] {
             name_len = VARLUNE_MAX_OID_LEN;
             if (!snmp_parse_oid(".1.3.6.1.2.1.1.1.0", name, &name_len))
                 return outcome::failed;
             return name_len == 9 && std::memcmp(name, sysdescr, sizeof sysdescr) == 0
                        ? outcome::done
                        : outcome::wrong;
         }},
        {"snprint_objid", true,
         [&] {
             const int n = snprint_objid(printed, sizeof printed, sysdescr, 9);
             if (n <= 0)
                 return outcome::failed;
             return std::strstr(printed, "1.1.0") ? outcome::done : outcome::wrong;
         }},
        {"snmp_add_var", true,
         [] {
             varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_SET);
             if (!pdu)
                 return outcome::failed;
             const int rc = snmp_add_var(pdu, sysdescr, 9, 's', "a description");
             const bool added = pdu->variables != nullptr;
             snmp_free_pdu(pdu);
             if (rc == 0)
                 return added ? outcome::done : outcome::wrong;
             return !added ? outcome::failed : outcome::wrong;
         }},
        {"varlune_tdomain_transport", false,
         [] {
             varlune_transport *t = varlune_tdomain_transport("udp:127.0.0.1:0", 1, "udp");
             if (!t)
                 return outcome::failed;
             varlune_transport_free(t);
             return outcome::done;
         }},
        {"usm_parse_create_usmUser", false,
         [&] {
             std::memcpy(create_copy, create_line, sizeof create_line);
             usm_parse_create_usmUser("createUser", create_copy);
             return outcome::done;
         }},
        {"snmp_parse_args", true,
         [&] {
             args.reset(words);
             const int rc = snmp_parse_args(static_cast<int>(words.size()), args.pointers.data(),
                                            &session, nullptr, nullptr);
             last_rc = rc;
             if (rc > 0)
                 return outcome::done;
             return rc == VARLUNE_PARSE_ARGS_ERROR ? outcome::failed : outcome::wrong;
         }},
    };
    for (const entry &e : entries)
        exhaust(e);
}

} // namespace
