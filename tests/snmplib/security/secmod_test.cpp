// The security-model registry: registration by number, duplicate refusal,
// the model names in "snmp_secmods", USM's registration and the default
// model that opening sessions get.
#include <string>

#include <gtest/gtest.h>

#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "test_support.h"

namespace {

// Model numbers no real model uses, so that these tests stay out of USM's
// way. Names stay in "snmp_secmods" until the enum lists are cleared, which
// each test does first.
constexpr int32_t test_model = 1001;
constexpr int32_t other_model = 1002;
constexpr int32_t renamed_model = 1003;

sec_mod_definition *new_definition() {
    return static_cast<sec_mod_definition *>(varlune_calloc(1, sizeof(sec_mod_definition)));
}

class SecmodRegistry : public ::testing::Test {
  protected:
    void SetUp() override { clear_snmp_enum(); }
    void TearDown() override {
        for (int32_t model : {test_model, other_model, renamed_model})
            secmod_unregister(model);
    }
};

TEST_F(SecmodRegistry, RegisterFindUnregister) {
    sec_mod_definition *def = new_definition();
    ASSERT_EQ(secmod_register(test_model, "testsm", def), SNMPERR_SUCCESS);
    EXPECT_EQ(find_sec_mod(test_model), def);
    EXPECT_EQ(find_sec_mod(other_model), nullptr);
    EXPECT_STREQ(se_find_label_in_slist("snmp_secmods", test_model), "testsm");
    EXPECT_EQ(se_find_value_in_slist("snmp_secmods", "testsm"), test_model);

    EXPECT_EQ(secmod_unregister(test_model), SNMPERR_SUCCESS);
    EXPECT_EQ(find_sec_mod(test_model), nullptr);
    EXPECT_EQ(secmod_unregister(test_model), SNMPERR_GENERR);
    // The name stays known after the model went.
    EXPECT_STREQ(se_find_label_in_slist("snmp_secmods", test_model), "testsm");
}

TEST_F(SecmodRegistry, DuplicateNumberIsRefusedSilently) {
    sec_mod_definition *first = new_definition();
    sec_mod_definition *second = new_definition();
    ASSERT_EQ(secmod_register(test_model, "testsm", first), SNMPERR_SUCCESS);
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(secmod_register(test_model, "testsm", second), SNMPERR_GENERR);
        EXPECT_EQ(secmod_register(test_model, "another", second), SNMPERR_GENERR);
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(find_sec_mod(test_model), first);
    // A refused definition stays the caller's.
    varlune_free(second);
}

TEST_F(SecmodRegistry, NumberKnownUnderAnotherName) {
    ASSERT_EQ(secmod_register(renamed_model, "firstname", new_definition()), SNMPERR_SUCCESS);
    ASSERT_EQ(secmod_unregister(renamed_model), SNMPERR_SUCCESS);

    // The same model coming back under its own name: its number is still
    // in the name list, so the registration reports -1, silently, and the
    // entry is the registry's all the same.
    sec_mod_definition *again = new_definition();
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(secmod_register(renamed_model, "firstname", again), SNMPERR_GENERR);
        EXPECT_EQ(err.text(), "");
    }
    EXPECT_EQ(find_sec_mod(renamed_model), again);
    ASSERT_EQ(secmod_unregister(renamed_model), SNMPERR_SUCCESS);

    // Another name for the number is logged and reported, but the entry
    // stays registered (and is the registry's).
    sec_mod_definition *clash = new_definition();
    vltest::CaptureFd err(2);
    EXPECT_EQ(secmod_register(renamed_model, "secondname", clash), SNMPERR_GENERR);
    EXPECT_NE(err.text().find("snmp_secmod: two security modules secondname and firstname "
                              "registered with the same security number\n"),
              std::string::npos);
    EXPECT_EQ(find_sec_mod(renamed_model), clash);
}

TEST_F(SecmodRegistry, MissingNameOrDefinition) {
    sec_mod_definition *def = new_definition();
    EXPECT_EQ(secmod_register(test_model, nullptr, def), SNMPERR_GENERR);
    EXPECT_EQ(secmod_register(test_model, "testsm", nullptr), SNMPERR_GENERR);
    EXPECT_EQ(find_sec_mod(test_model), nullptr);
    varlune_free(def);
}

TEST_F(SecmodRegistry, ClearEmptiesTheRegistry) {
    ASSERT_EQ(secmod_register(test_model, "testsm", new_definition()), SNMPERR_SUCCESS);
    ASSERT_EQ(secmod_register(other_model, "othersm", new_definition()), SNMPERR_SUCCESS);
    clear_sec_mod();
    EXPECT_EQ(find_sec_mod(test_model), nullptr);
    EXPECT_EQ(find_sec_mod(other_model), nullptr);
    EXPECT_EQ(find_sec_mod(SNMP_SEC_MODEL_USM), nullptr);
    EXPECT_EQ(secmod_unregister(test_model), SNMPERR_GENERR);
    // The registry works again after a clear; the name is still known.
    sec_mod_definition *again = new_definition();
    EXPECT_EQ(secmod_register(test_model, "testsm", again), SNMPERR_GENERR);
    EXPECT_EQ(find_sec_mod(test_model), again);
}

TEST(SecmodUsm, InitRegistersUsmAsModelThree) {
    init_usm();
    sec_mod_definition *usm = find_sec_mod(SNMP_SEC_MODEL_USM);
    ASSERT_NE(usm, nullptr);
    EXPECT_STREQ(se_find_label_in_slist("snmp_secmods", SNMP_SEC_MODEL_USM), "usm");
    // The community models and "any" have no definition.
    EXPECT_EQ(find_sec_mod(SNMP_SEC_MODEL_SNMPv1), nullptr);
    EXPECT_EQ(find_sec_mod(SNMP_SEC_MODEL_SNMPv2c), nullptr);
    EXPECT_EQ(find_sec_mod(SNMP_SEC_MODEL_ANY), nullptr);
    // USM leaves these slots empty.
    EXPECT_EQ(usm->session_opened, nullptr);
    EXPECT_EQ(usm->session_closing, nullptr);
    EXPECT_EQ(usm->pdu_freeing, nullptr);
    EXPECT_EQ(usm->pdu_cloned, nullptr);
    EXPECT_EQ(usm->pdu_timed_out, nullptr);

    // A second start-up keeps the first definition (and leaks nothing).
    init_usm();
    EXPECT_EQ(find_sec_mod(SNMP_SEC_MODEL_USM), usm);
    clear_sec_mod();
}

class SecmodDefaultModel : public ::testing::Test {
  protected:
    void SetUp() override {
        clear_snmp_enum();
        init_usm();
        session.securityModel = SNMP_DEFAULT_SECMODEL;
    }
    void TearDown() override {
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL, nullptr);
        clear_sec_mod();
    }
    static void set_default(const char *name) {
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL, name);
    }
    int run() {
        return secmod_session_init(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, &session,
                                   nullptr);
    }

    varlune_session session{};
};

TEST_F(SecmodDefaultModel, ChosenByName) {
    struct {
        const char *setting;
        int result;
        int32_t model;
    } const cases[] = {
        {nullptr, 0, SNMP_SEC_MODEL_USM},
        {"usm", 0, SNMP_SEC_MODEL_USM},
        {"testsm", 0, test_model},
        {"USM", -1, SNMP_SEC_MODEL_USM}, // names match exactly
    };
    ASSERT_EQ(secmod_register(test_model, "testsm", new_definition()), SNMPERR_SUCCESS);
    for (const auto &c : cases) {
        set_default(c.setting);
        session.securityModel = SNMP_DEFAULT_SECMODEL;
        vltest::CaptureFd err(2);
        EXPECT_EQ(run(), c.result) << (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(session.securityModel, c.model) << (c.setting ? c.setting : "(unset)");
    }
}

TEST_F(SecmodDefaultModel, UnknownNameForcesUsm) {
    set_default("kerberos");
    vltest::CaptureFd err(2);
    EXPECT_EQ(run(), SNMPERR_GENERR);
    EXPECT_EQ(session.securityModel, SNMP_SEC_MODEL_USM);
    EXPECT_NE(err.text().find("unknown security model name: kerberos.  Forcing USM instead.\n"),
              std::string::npos);
}

TEST_F(SecmodDefaultModel, GivenModelIsKept) {
    set_default("kerberos");
    session.securityModel = SNMP_SEC_MODEL_SNMPv2c;
    vltest::CaptureFd err(2);
    EXPECT_EQ(run(), SNMPERR_SUCCESS);
    EXPECT_EQ(session.securityModel, SNMP_SEC_MODEL_SNMPv2c);
    EXPECT_EQ(err.text(), "");

    EXPECT_EQ(
        secmod_session_init(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, nullptr, nullptr),
        SNMPERR_GENERR);
}

// secmod_init wires the choice into session opening and registers the
// directive that names the default.
TEST(SecmodInit, DirectiveAndSessionCallback) {
    secmod_init();
    ASSERT_NE(find_sec_mod(SNMP_SEC_MODEL_USM), nullptr);

    vltest::TempDir dir;
    std::string file = dir.write("snmp.conf", "defSecurityModel usm\n");
    read_config_with_type(file.c_str(), "snmp");
    EXPECT_STREQ(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL), "usm");

    varlune_session session{};
    session.securityModel = SNMP_DEFAULT_SECMODEL;
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, &session);
    EXPECT_EQ(session.securityModel, SNMP_SEC_MODEL_USM);

    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, secmod_session_init,
                             nullptr, 1);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL, nullptr);
    clear_sec_mod();
}

} // namespace
