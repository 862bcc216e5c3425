// A clean configuration reader for each test: every path points into a
// temporary directory, a directive "rec" of the file type "t" records what
// it was handed, and the reader's switches and settled paths are reset.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>

#include "test_support.h"

namespace vltest_config {

inline std::vector<std::string> &calls() {
    static std::vector<std::string> recorded;
    return recorded;
}

// Records "token=value".
inline void record(const char *token, char *value) {
    calls().push_back(std::string(token) + "=" + value);
}

inline size_t count_of(const std::string &text, const std::string &wanted) {
    size_t n = 0;
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++n;
    return n;
}

// The directive registered for a token of a file type, or null.
inline const config_token_handler *find_directive(const char *type, const char *token) {
    for (const config_token_handler *h = config_find_handler_list(type); h; h = h->next)
        if (h->token && std::strcmp(h->token, token) == 0)
            return h;
    return nullptr;
}

// A directive's help text: "" when it has none, "(none)" when it is not
// registered.
inline std::string help_of(const char *type, const char *token) {
    const config_token_handler *h = find_directive(type, token);
    if (h == nullptr)
        return "(none)";
    return h->help ? h->help : "";
}

inline void reset_library_state() {
    free_all_config_handlers();
    constexpr int strings[] = {VARLUNE_DS_LIB_OPTIONALCONFIG, VARLUNE_DS_LIB_APPTYPE,
                               VARLUNE_DS_LIB_PERSISTENT_DIR, VARLUNE_DS_LIB_CONFIGURATION_DIR,
                               VARLUNE_DS_LIB_TEMP_FILE_PATTERN};
    for (int id : strings)
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, id, nullptr);
    constexpr int booleans[] = {
        VARLUNE_DS_LIB_DONT_READ_CONFIGS,       VARLUNE_DS_LIB_NO_TOKEN_WARNINGS,
        VARLUNE_DS_LIB_HAVE_READ_PREMIB_CONFIG, VARLUNE_DS_LIB_HAVE_READ_CONFIG,
        VARLUNE_DS_LIB_DISABLE_CONFIG_LOAD,     VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE};
    for (int id : booleans)
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
    snmp_set_do_debugging(0);
    calls().clear();
}

class ConfigFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_library_state();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, "t");
        register_config_handler("t", "rec", record, nullptr, "value to record");
    }
    void TearDown() override { reset_library_state(); }

    // Where a test's files go; every search path points below it.
    vltest::TempDir root;
    vltest::ScopedEnv no_registry{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    vltest::ScopedEnv home{"HOME", nullptr};
    vltest::ScopedEnv persist_file{"SNMP_PERSISTENT_FILE", nullptr};
    vltest::ScopedEnv persist_dir{"SNMP_PERSISTENT_DIR", (root.path() + "/persist").c_str()};
    vltest::ScopedEnv conf_path{"SNMPCONFPATH", (root.path() + "/conf").c_str()};

    std::string conf_file(const std::string &name) const { return root.path() + "/conf/" + name; }
    std::string write_conf(const std::string &name, const std::string &text) const {
        return root.write("conf/" + name, text);
    }

    // The next start: the normal pass along the default path, which ends in
    // the persistent directory; returns what was logged.
    std::string read_back() {
        vltest::ScopedEnv no_conf_path("SNMPCONFPATH", nullptr);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CONFIGURATION_DIR,
                              (root.path() + "/conf").c_str());
        vltest::CaptureFd err(2);
        read_configs();
        return err.text();
    }
};

} // namespace vltest_config
