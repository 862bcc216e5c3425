// Library start-up and shut-down: the base set-up that every session-opening
// path runs, init_snmp's fixed order of layers, the library's own
// directives, the persistent store and snmp_shutdown's reverse order.
#include <clocale>

#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>
#include <varlune/system.h>
#include <varlune/transport.h>
#include <varlune/vacm.h>

#include "engine/snmp_ids.h"
#include "engine/snmp_session_internal.h"
#include "engine/tdomain_internal.h"

namespace {

bool library_initialised = false;
bool base_initialised = false;
bool store_needed = false;

// Hex-output line length that the value printers use until "hexOutputLength"
// says otherwise.
constexpr int default_hex_output_length = 16;

struct default_target {
    const char *domain;
    const char *target;
};

// The order is kept: a lookup of an application's default target walks the
// registrations in this order.
constexpr default_target snmp_targets[] = {
    {"udp", ":161"},       {"tcp", ":161"},      {"udp6", ":161"},  {"tcp6", ":161"},
    {"dtlsudp", ":10161"}, {"tlstcp", ":10161"}, {"ipx", "/36879"},
};
constexpr default_target trap_targets[] = {
    {"udp", ":162"},       {"tcp", ":162"},      {"udp6", ":162"},  {"tcp6", ":162"},
    {"dtlsudp", ":10162"}, {"tlstcp", ":10162"}, {"ipx", "/36880"},
};

struct library_directive {
    const char *token;
    u_char kind;
    int which;
    bool premib;
};

// Pre-MIB directives are read before the MIB loads: the persistent directory
// and the client address must be known before anything opens or stores.
constexpr library_directive library_directives[] = {
    {"dumpPacket", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_DUMP_PACKET, false},
    {"reverseEncodeBER", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_REVERSE_ENCODE, false},
    {"defaultPort", ASN_INTEGER_DS, VARLUNE_DS_LIB_DEFAULT_PORT, false},
    {"defCommunity", ASN_OCTET_STR_DS, VARLUNE_DS_LIB_COMMUNITY, false},
    {"noTokenWarnings", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_NO_TOKEN_WARNINGS, true},
    {"noRangeCheck", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_DONT_CHECK_RANGE, false},
    {"persistentDir", ASN_OCTET_STR_DS, VARLUNE_DS_LIB_PERSISTENT_DIR, true},
    {"tempFilePattern", ASN_OCTET_STR_DS, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, false},
    {"noDisplayHint", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_NO_DISPLAY_HINT, false},
    {"16bitIDs", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_16BIT_IDS, false},
    {"clientaddr", ASN_OCTET_STR_DS, VARLUNE_DS_LIB_CLIENT_ADDR, true},
    {"serverSendBuf", ASN_INTEGER_DS, VARLUNE_DS_LIB_SERVERSENDBUF, false},
    {"serverRecvBuf", ASN_INTEGER_DS, VARLUNE_DS_LIB_SERVERRECVBUF, false},
    {"clientSendBuf", ASN_INTEGER_DS, VARLUNE_DS_LIB_CLIENTSENDBUF, false},
    {"clientRecvBuf", ASN_INTEGER_DS, VARLUNE_DS_LIB_CLIENTRECVBUF, false},
    {"noPersistentLoad", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_DISABLE_PERSISTENT_LOAD, false},
    {"noPersistentSave", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE, false},
    {"noContextEngineIDDiscovery", ASN_BOOLEAN_DS, VARLUNE_DS_LIB_NO_DISCOVERY, false},
    {"timeout", ASN_INTEGER_DS, VARLUNE_DS_LIB_TIMEOUT, false},
    {"retries", ASN_INTEGER_DS, VARLUNE_DS_LIB_RETRIES, false},
};

constexpr const char *library_file_type = "snmp";
constexpr const char *trap_file_type = "galvesh";

void snmp_register_library_directives() {
    for (const auto &d : library_directives) {
        if (d.premib)
            varlune_ds_register_premib(d.kind, library_file_type, d.token, VARLUNE_DS_LIBRARY_ID,
                                       d.which);
        else
            varlune_ds_register_config(d.kind, library_file_type, d.token, VARLUNE_DS_LIBRARY_ID,
                                       d.which);
    }
    varlune_register_service_handlers();
}

} // namespace

extern "C" {

void snmp_base_init(void) VARLUNE_NOEXCEPT {
    if (base_initialised)
        return;
    base_initialised = true;
    // The socket library comes first: every socket and host call needs it.
    if (const char *failure = winsock_startup())
        snmp_log(LOG_ERR, "%s\n", failure);
    varlune_id_counter_set(VARLUNE_ID_REQUEST, 1);

    snmp_res_init();
    mib_init_parser_tables();
    varlune_tdomain_init();

    // Identifiers come from the operating system's generator rather than a
    // time-seeded one, so that a peer cannot predict them.
    varlune_seed_identifiers();

    varlune_register_default_domain(library_file_type, "udp udp6");
    varlune_register_default_domain(trap_file_type, "udp udp6");
    for (const auto &t : snmp_targets)
        varlune_register_default_target(library_file_type, t.domain, t.target);
    for (const auto &t : trap_targets)
        varlune_register_default_target(trap_file_type, t.domain, t.target);

    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH,
                       default_hex_output_length);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_RETRIES, SNMP_DEFAULT_RETRY_COUNT);
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, 1);
}

void init_snmp(const char *type) VARLUNE_NOEXCEPT {
    if (library_initialised)
        return;
    library_initialised = true;

    // An application type a program set before init_snmp wins.
    if (type && !varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE))
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE, type);

    snmp_base_init();
    std::setlocale(LC_CTYPE, "");

    debug_init_config_tokens();
    varlune_container_init_list();
    init_callbacks();
    snmp_logging_register_config();
    snmp_clear_statistics();
    // The MIB directives come before the library's, and every directive is
    // registered before the first configuration file is read.
    mib_register_config_handlers();
    snmp_register_library_directives();
    varlune_transport_register_directives();

    init_snmpv3(type);
    init_snmp_alarm();
    se_init_enum_table(type);
    vacm_register_view_types();

    read_premib_configs();
    varlune_init_mib();
    read_configs();
}

int snmp_store(const char *type) VARLUNE_NOEXCEPT {
    VARLUNE_DEBUGMSGTL("snmp_store", "storing stuff...\n");
    snmp_save_persistent(type);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, nullptr);
    return snmp_clean_persistent(type);
}

int snmp_store_needed(const char *) VARLUNE_NOEXCEPT {
    store_needed = true;
    return 0;
}

void snmp_store_if_needed(void) VARLUNE_NOEXCEPT {
    if (!store_needed)
        return;
    snmp_store(varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE));
    store_needed = false;
}

void snmp_shutdown(const char *type) VARLUNE_NOEXCEPT {
    snmp_store(type);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, nullptr);
    shutdown_snmp_logging();
    snmp_alarm_clear_all();
    // Sessions go before the layers they lean on: closing one still calls
    // its security model and frees PDUs.
    snmp_close_sessions();
    shutdown_mib();
    free_all_config_handlers();
    varlune_container_free_list();
    clear_sec_mod();
    clear_snmp_enum();
    varlune_clear_tdomain_list();
    clear_callback();
    varlune_ds_shutdown();
    varlune_clear_default_targets();
    varlune_clear_default_domains();
    shutdown_secmod();
    if (base_initialised)
        winsock_cleanup();

    library_initialised = false;
    base_initialised = false;
}

} // extern "C"
