// The older single-switch entry points act on the same store entries as the
// directives and the tools' options.
#include <gtest/gtest.h>

#include <string>

#include <varlune/compat_setters.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/snmp_api.h>

#include "test_support.h"

namespace {

int lib_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id);
}
int lib_int(int id) {
    return varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, id);
}

class CompatSetters : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (int id = 0; id < VARLUNE_DS_MAX_SUBIDS; ++id) {
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
            varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, id, 0);
        }
    }
};

TEST_F(CompatSetters, BooleanSwitchesFollowTheStoreRule) {
    struct {
        const char *name;
        int (*set)(int);
        int (*get)(void); // null: read the store
        int id;
    } const switches[] = {
        {"dump packet", snmp_set_dump_packet, snmp_get_dump_packet, VARLUNE_DS_LIB_DUMP_PACKET},
        {"quick print", snmp_set_quick_print, snmp_get_quick_print, VARLUNE_DS_LIB_QUICK_PRINT},
        {"random access", snmp_set_random_access, snmp_get_random_access,
         VARLUNE_DS_LIB_RANDOM_ACCESS},
        {"mib errors", snmp_set_mib_errors, nullptr, VARLUNE_DS_LIB_MIB_ERRORS},
        {"save descriptions", snmp_set_save_descriptions, nullptr, VARLUNE_DS_LIB_SAVE_MIB_DESCRS},
    };
    for (const auto &s : switches) {
        SCOPED_TRACE(s.name);
        auto read = [&] { return s.get ? s.get() : lib_bool(s.id); };
        EXPECT_EQ(s.set(7), 0);
        EXPECT_EQ(lib_bool(s.id), 1);
        EXPECT_EQ(read(), 1);
        EXPECT_EQ(s.set(0), 0);
        EXPECT_EQ(lib_bool(s.id), 0);
        EXPECT_EQ(read(), 0);
        // The store's own setter shows through the getter too.
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, s.id, 1);
        EXPECT_EQ(read(), 1);
    }
}

TEST_F(CompatSetters, OidOutputFormatAndWarningLevel) {
    EXPECT_EQ(snmp_get_suffix_only(), 0);
    EXPECT_EQ(snmp_set_suffix_only(4), 0);
    EXPECT_EQ(snmp_get_suffix_only(), 4);
    EXPECT_EQ(lib_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT), VARLUNE_OID_OUTPUT_NUMERIC);
    EXPECT_EQ(snmp_set_full_objid(0), 0);
    EXPECT_EQ(snmp_get_suffix_only(), VARLUNE_OID_OUTPUT_FULL);
    char letters[] = "s";
    snmp_out_toggle_options(letters);
    EXPECT_EQ(snmp_get_suffix_only(), VARLUNE_OID_OUTPUT_SUFFIX);

    EXPECT_EQ(snmp_set_mib_warnings(2), 0);
    EXPECT_EQ(lib_int(VARLUNE_DS_LIB_MIB_WARNINGS), 2);
}

TEST_F(CompatSetters, SynchronousSetUpCallsDoNothing) {
    varlune_session record{};
    record.version = 3;
    snmp_synch_setup(&record);
    snmp_synch_reset(&record);
    snmp_synch_setup(nullptr);
    snmp_synch_reset(nullptr);
    EXPECT_EQ(record.version, 3);
    EXPECT_EQ(record.callback, nullptr);
}

TEST_F(CompatSetters, DirectiveAndSetterMeetInTheSameSwitch) {
    vltest::TempDir dir;
    dir.write("conf/snmp.conf", "dumpPacket yes\n");
    const std::string conf = dir.file("conf");
    const std::string persist = dir.file("persist");
    vltest::ScopedEnv registry("SNMP_IGNORE_WINDOWS_REGISTRY", "1");
    vltest::ScopedEnv confpath("SNMPCONFPATH", conf.c_str());
    vltest::ScopedEnv persistdir("SNMP_PERSISTENT_DIR", persist.c_str());
    vltest::ScopedEnv home("HOME", nullptr);
    init_snmp("vlcompat");
    EXPECT_EQ(snmp_get_dump_packet(), 1);
    snmp_set_dump_packet(0);
    EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_DUMP_PACKET), 0);
    snmp_shutdown("vlcompat");
}

} // namespace
