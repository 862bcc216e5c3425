// One start of an application "vltest" in a temporary directory, as the
// library's start-up and shut-down drive the SNMPv3 layer: directives
// registered, both configuration phases read, then STORE_DATA at the stop.
// Below root, conf/ holds the configuration files and persist/ the
// persistent store; persist/ is on the search path too, so what one start
// stored is read at the next.
#pragma once

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/snmp_v3.h>

#include "test_support.h"

namespace sectest {

inline constexpr char app[] = "vltest";

class V3StartFixture : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Forgets what a start left behind: engine IDs, directives, callbacks,
    // security models and the library's paths and read-config marks.
    virtual void reset() {
        snmpv3_free_engine_ids(0, 0, nullptr, nullptr);
        free_all_config_handlers();
        clear_callback();
        clear_sec_mod();
        constexpr int strings[] = {VARLUNE_DS_LIB_APPTYPE, VARLUNE_DS_LIB_PERSISTENT_DIR,
                                   VARLUNE_DS_LIB_CONFIGURATION_DIR};
        for (int id : strings)
            varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, id, nullptr);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HAVE_READ_PREMIB_CONFIG, 0);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HAVE_READ_CONFIG, 0);
        snmp_set_do_debugging(0);
    }

    // Writes conf/<name> with this text, or removes it for an empty text.
    void configure(const std::string &name, const std::string &text) {
        if (!text.empty())
            root.write("conf/" + name, text);
        else
            unlink(root.file("conf/" + name).c_str());
    }

    // init_snmpv3 for "vltest", then whatever further start-up the test
    // needs, then both configuration phases; returns what was written to
    // standard error meanwhile.
    template <class Further> std::string start_app(Further further) {
        vltest::CaptureFd err(2);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, app);
        init_snmpv3(app);
        further();
        read_premib_configs();
        read_configs();
        return err.text();
    }
    std::string start_app() {
        return start_app([] {});
    }

    // The persistent store written as at a stop.
    void store() {
        snmp_save_persistent(app);
        snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, nullptr);
        snmp_clean_persistent(app);
    }

    std::string persistent_file() { return vltest::read_file(root.file("persist/vltest.conf")); }

    vltest::TempDir root;
    vltest::ScopedEnv no_registry{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    vltest::ScopedEnv home{"HOME", nullptr};
    vltest::ScopedEnv persist_file{"SNMP_PERSISTENT_FILE", nullptr};
    vltest::ScopedEnv persist_dir{"SNMP_PERSISTENT_DIR", (root.path() + "/persist").c_str()};
    vltest::ScopedEnv conf_path{"SNMPCONFPATH",
                                (root.path() + "/conf;" + root.path() + "/persist").c_str()};
};

} // namespace sectest
