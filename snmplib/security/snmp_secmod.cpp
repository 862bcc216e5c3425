// The security-model registry: operation tables by model number, the model
// names in the "snmp_secmods" enum list, and the default model that every
// opening session gets when it names none.
#include <cstring>
#include <new>

#include <varlune/callback.h>
#include <varlune/crypto.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "security/usm_users_internal.h"

namespace {

struct secmod_entry {
    int32_t model;
    sec_mod_definition *definition;
    secmod_entry *next;
};

secmod_entry *secmod_list = nullptr;

constexpr const char *usm_name = "usm";

secmod_entry *find_entry(int32_t model) {
    for (secmod_entry *entry = secmod_list; entry; entry = entry->next)
        if (entry->model == model)
            return entry;
    return nullptr;
}

// USM's operation table, kept in this one place: session_prepare,
// state_ref_free, out_msg_reverse, out_msg_forward, in_msg, report_error,
// discover_engine_id and after_engine_discovery are USM's; session_opened,
// session_closing, pdu_freeing, pdu_cloned and pdu_timed_out stay empty.
// A slot is set here once its operation is part of the library; the engine
// skips an empty slot.
void fill_usm_operations(sec_mod_definition &def) {
    def.session_prepare = usm_session_prepare;
    def.state_ref_free = usm_free_state_reference;
    def.out_msg_reverse = usm_secmod_out_reverse;
    def.out_msg_forward = usm_secmod_out_forward;
    def.in_msg = usm_secmod_in;
    def.report_error = usm_report_error;
    def.discover_engine_id = usm_discover_engine_id;
    def.after_engine_discovery = usm_after_discovery;
}

} // namespace

extern "C" {

int secmod_register(int32_t model, const char *name, sec_mod_definition *def) noexcept {
    if (!name || !def)
        return SNMPERR_GENERR;
    if (find_entry(model))
        return SNMPERR_GENERR;

    auto *entry = new (std::nothrow) secmod_entry{model, def, secmod_list};
    if (!entry)
        return SNMPERR_MALLOC;
    secmod_list = entry;

    char *label = varlune_strdup(name);
    int result = label ? se_add_pair_to_slist(VARLUNE_SECMOD_ENUM_LIST, label, model) : SE_NOMEM;
    switch (result) {
    case SE_OK:
        return SNMPERR_SUCCESS;
    case SE_NOMEM:
        snmp_log(LOG_CRIT, "snmp_secmod: no memory\n");
        return SNMPERR_GENERR;
    case SE_ALREADY_THERE: {
        // Unregistering leaves the name in the list, so a model that comes
        // back finds its number there: the registration stands, but the
        // caller hears that the name was not added. Only another name for
        // the number is worth a log line.
        const char *existing = se_find_label_in_slist(VARLUNE_SECMOD_ENUM_LIST, model);
        if (!existing || std::strcmp(existing, name) != 0)
            snmp_log(LOG_ERR,
                     "snmp_secmod: two security modules %s and %s registered with the same "
                     "security number\n",
                     name, existing ? existing : "");
        return SNMPERR_GENERR;
    }
    default:
        snmp_log(LOG_ERR, "snmp_secmod: unknown error trying to register a new security module\n");
        return SNMPERR_GENERR;
    }
}

sec_mod_definition *find_sec_mod(int32_t model) noexcept {
    secmod_entry *entry = find_entry(model);
    return entry ? entry->definition : nullptr;
}

int secmod_unregister(int32_t model) noexcept {
    for (secmod_entry **link = &secmod_list; *link; link = &(*link)->next) {
        secmod_entry *entry = *link;
        if (entry->model != model)
            continue;
        *link = entry->next;
        varlune_free(entry->definition);
        delete entry;
        return SNMPERR_SUCCESS;
    }
    return SNMPERR_GENERR;
}

void clear_sec_mod(void) noexcept {
    while (secmod_entry *entry = secmod_list) {
        secmod_list = entry->next;
        varlune_free(entry->definition);
        delete entry;
    }
}

void shutdown_secmod(void) noexcept {
    // The definitions themselves go with clear_sec_mod; this releases what
    // the models keep beside them (USM: its engine-time cache and users).
    shutdown_usm();
}

void secmod_init(void) noexcept {
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SESSION_INIT, secmod_session_init,
                           nullptr);
    varlune_ds_register_config(ASN_OCTET_STR_DS, "snmp", "defSecurityModel", VARLUNE_DS_LIBRARY_ID,
                               VARLUNE_DS_LIB_SECMODEL);
    init_usm();
}

int secmod_session_init(int, int, void *serverarg, void *) noexcept {
    auto *session = static_cast<varlune_session *>(serverarg);
    if (!session)
        return SNMPERR_GENERR;
    if (session->securityModel != SNMP_DEFAULT_SECMODEL)
        return SNMPERR_SUCCESS;

    const char *name = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SECMODEL);
    if (!name) {
        session->securityModel = SNMP_SEC_MODEL_USM;
        return SNMPERR_SUCCESS;
    }
    int model = se_find_value_in_slist(VARLUNE_SECMOD_ENUM_LIST, name);
    if (model == SE_DNE) {
        snmp_log(LOG_ERR, "unknown security model name: %s.  Forcing USM instead.\n", name);
        session->securityModel = SNMP_SEC_MODEL_USM;
        return SNMPERR_GENERR;
    }
    session->securityModel = model;
    return SNMPERR_SUCCESS;
}

void init_usm(void) noexcept {
    sc_init();
    auto *def = static_cast<sec_mod_definition *>(varlune_calloc(1, sizeof(sec_mod_definition)));
    if (!def)
        return;
    fill_usm_operations(*def);
    // A second registration (init_usm called again) is refused and leaves
    // the first definition in place; this one is then not the registry's.
    if (secmod_register(SNMP_SEC_MODEL_USM, usm_name, def) != SNMPERR_SUCCESS &&
        find_sec_mod(SNMP_SEC_MODEL_USM) != def)
        varlune_free(def);
    usm_register_user_setup();
}

} // extern "C"
