// galvesh: one notification to a manager: an SNMPv1 Trap, an SNMPv2 Trap,
// or (started as quenlark, or with -Ci) an Inform that the manager
// acknowledges.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <varlune/varlune.h>

#include "request_tool.h"

namespace {

using namespace vl_tool;

constexpr const char *inform_name = "quenlark";
constexpr const char *trap_name = "galvesh";

// Not const: -Ci turns the name in the usage text into the inform one.
tool_text tool = {
    trap_name,
    " TRAP-PARAMETERS\n\n",
    {"\t\t\t  i:  send an INFORM instead of a TRAP\n",
     "\n  -v 1 TRAP-PARAMETERS:\n\t enterprise-oid agent trap-type specific-type uptime "
     "[OID TYPE VALUE]...\n",
     "  or\n", "  -v 2 TRAP-PARAMETERS:\n\t uptime trapoid [OID TYPE VALUE] ...\n"},
    "  -C APPOPTS\t\tSet various application specific behaviour:\n",
};

bool inform = false;

void c_option(int, char *const *, int letter) {
    if (letter != 'C')
        return;
    for (const char *p = varlune_optarg; *p; ++p) {
        if (*p == 'i') {
            inform = true;
            tool.name = inform_name;
        } else
            unknown_c_flag(*p);
    }
}

// Anything that arrives outside a synchronous exchange is taken and
// dropped: a late acknowledgement, or whatever a receiver sends unasked.
int drop_message(int, varlune_session *, int, varlune_pdu *, void *) {
    return 1;
}

const char *program_name(const char *argv0) {
    const char *slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

// The SNMPv1 Trap from ENTERPRISE-OID AGENT-ADDRESS GENERIC SPECIFIC
// UPTIME; *arg is left on the first binding argument.
pdu_ptr v1_trap(int argc, char **argv, int *arg) {
    static const oid default_enterprise[] = {1, 3, 6, 1, 4, 1, 3, 1, 1};
    pdu_ptr pdu(snmp_pdu_create(SNMP_MSG_TRAP));
    if (!pdu) {
        std::fprintf(stderr, "Failed to create trap PDU\n");
        std::exit(exit_failure);
    }
    int i = *arg;
    if (i >= argc) {
        std::fprintf(stderr, "No enterprise oid\n");
        usage_exit(tool);
    }
    oid_name enterprise;
    if (argv[i][0] == '\0')
        enterprise.assign(default_enterprise, sizeof default_enterprise / sizeof(oid));
    else if (!enterprise.parse(argv[i])) {
        snmp_perror(argv[i]);
        usage_exit(tool);
    }
    pdu->enterprise = snmp_duplicate_objid(enterprise.ids, enterprise.len);
    if (!pdu->enterprise) {
        std::fprintf(stderr, "Failed to create trap PDU\n");
        std::exit(exit_failure);
    }
    pdu->enterprise_length = enterprise.len;

    if (++i >= argc) {
        std::fprintf(stderr, "Missing agent parameter\n");
        usage_exit(tool);
    }
    uint32_t address = 0;
    if (argv[i][0] != '\0') {
        if (varlune_gethostbyname_v4(argv[i], &address) != 0) {
            std::fprintf(stderr, "unknown host: %s\n", argv[i]);
            std::exit(exit_failure);
        }
    } else
        address = get_myaddr();
    std::memcpy(pdu->agent_addr, &address, sizeof pdu->agent_addr);

    if (++i >= argc) {
        std::fprintf(stderr, "Missing generic-trap parameter\n");
        usage_exit(tool);
    }
    pdu->trap_type = leading_int32(argv[i]);
    if (++i >= argc) {
        std::fprintf(stderr, "Missing specific-trap parameter\n");
        usage_exit(tool);
    }
    pdu->specific_type = leading_int32(argv[i]);
    if (++i >= argc) {
        std::fprintf(stderr, "Missing uptime parameter\n");
        usage_exit(tool);
    }
    pdu->time = argv[i][0] != '\0' ? static_cast<uint32_t>(leading_number(argv[i]))
                                   : static_cast<uint32_t>(get_uptime());
    *arg = i + 1;
    return pdu;
}

// The SNMPv2 Trap or Inform from UPTIME TRAP-OID: sysUpTime.0 and
// snmpTrapOID.0 first, as every SNMPv2 notification carries them.
pdu_ptr v2_notification(int argc, char **argv, int *arg) {
    static const oid sys_up_time[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    static const oid snmp_trap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
    pdu_ptr pdu(snmp_pdu_create(inform ? SNMP_MSG_INFORM : SNMP_MSG_TRAP2));
    if (!pdu) {
        std::fprintf(stderr, "Failed to create notification PDU\n");
        std::exit(exit_failure);
    }
    int i = *arg;
    if (i >= argc) {
        std::fprintf(stderr, "Missing up-time parameter\n");
        usage_exit(tool);
    }
    char now[16];
    const char *uptime = argv[i];
    if (uptime[0] == '\0') {
        std::snprintf(now, sizeof now, "%" PRIu32, static_cast<uint32_t>(get_uptime()));
        uptime = now;
    }
    // A notification without its sysUpTime.0 first is malformed: an
    // UPTIME that is no TimeTicks value ends the run.
    if (snmp_add_var(pdu.get(), sys_up_time, sizeof sys_up_time / sizeof(oid), 't', uptime) != 0) {
        snmp_perror(argv[i]);
        std::exit(exit_failure);
    }
    if (++i >= argc) {
        std::fprintf(stderr, "Missing trap-oid parameter\n");
        usage_exit(tool);
    }
    if (snmp_add_var(pdu.get(), snmp_trap_oid, sizeof snmp_trap_oid / sizeof(oid), 'o', argv[i]) !=
        0) {
        snmp_perror(argv[i]);
        std::exit(exit_failure);
    }
    *arg = i + 1;
    return pdu;
}

// The template's engine IDs, from -e and -E (the parser's buffers are the
// caller's) or made by this run; released however the run ends (std::exit
// runs this destructor too).
struct made_engine_ids {
    u_char *context = nullptr;
    u_char *security = nullptr;
    ~made_engine_ids() {
        varlune_free(context);
        varlune_free(security);
    }
} made_ids;

// The sender of a v3 trap is the authoritative engine: its boots and time
// go into the engine-time cache under the security engine ID, where the
// message security takes them from.
void complete_template(varlune_session &templ) {
    made_ids.context = templ.contextEngineID;
    made_ids.security = templ.securityEngineID;
    templ.callback = drop_message;
    setup_engineID(nullptr, nullptr);
    if (templ.contextEngineIDLen == 0 || !templ.contextEngineID)
        templ.contextEngineID = made_ids.context =
            snmpv3_generate_engineID(&templ.contextEngineIDLen);
    if (templ.version == SNMP_VERSION_3 && !inform) {
        if (templ.securityEngineIDLen == 0 || !templ.securityEngineID)
            templ.securityEngineID = made_ids.security =
                snmpv3_generate_engineID(&templ.securityEngineIDLen);
        if (templ.engineBoots == 0)
            templ.engineBoots = 1;
        // snmpEngineTime counts seconds (RFC 3414); the uptime is in
        // hundredths.
        if (templ.engineTime == 0)
            templ.engineTime = static_cast<uint32_t>(get_uptime()) / 100;
    }
}

} // namespace

int main(int argc, char **argv) {
    if (std::strcmp(program_name(argv[0]), inform_name) == 0) {
        inform = true;
        tool.name = inform_name;
    }
    // Option parsing stops at AGENT, so that a value beginning with "-"
    // is a value.
    varlune_setenv("POSIXLY_CORRECT", "1", 1);
    varlune_session templ;
    int arg = parse_command_line(tool, argc, argv, &templ, "C:", c_option);

    winsock_startup();
    complete_template(templ);
    varlune_transport *transport = varlune_transport_open_client(trap_name, templ.peername);
    varlune_session *ss = transport ? snmp_add(&templ, transport, nullptr, nullptr) : nullptr;
    if (!ss) {
        snmp_sess_perror(trap_name, &templ);
        winsock_cleanup();
        return exit_failure;
    }
    session_ptr session(ss);
    if (templ.version == SNMP_VERSION_3 && !inform)
        lcd_set_enginetime(ss->securityEngineID, ss->securityEngineIDLen, templ.engineBoots,
                           templ.engineTime, 1);

    pdu_ptr pdu;
    if (templ.version == SNMP_VERSION_1) {
        if (inform) {
            std::fprintf(stderr, "Cannot send INFORM as SNMPv1 PDU\n");
            std::exit(exit_failure);
        }
        pdu = v1_trap(argc, argv, &arg);
    } else
        pdu = v2_notification(argc, argv, &arg);

    for (; arg < argc; arg += 3) {
        if (arg + 2 >= argc) {
            std::fprintf(stderr, "%s: Missing type/value for variable\n", argv[arg]);
            std::exit(exit_failure);
        }
        oid_name name;
        if (!name.parse(argv[arg]) ||
            snmp_add_var(pdu.get(), name.ids, name.len, argv[arg + 1][0], argv[arg + 2]) != 0) {
            snmp_perror(argv[arg]);
            std::exit(exit_failure);
        }
    }

    int status = exit_success;
    const char *prefix = inform ? inform_name : trap_name;
    if (inform) {
        exchange answer = send_request(ss, std::move(pdu));
        if (answer.status != STAT_SUCCESS) {
            snmp_sess_perror(prefix, ss);
            status = exit_failure;
        } else if (answer.response->errstat != SNMP_ERR_NOERROR) {
            // A receiver that refuses the notification has not taken it.
            report_packet_error("Error in packet.\nReason: %s\n", *answer.response);
            status = exit_packet_error;
        }
    } else if (snmp_send(ss, pdu.get()) == 0) {
        snmp_sess_perror(prefix, ss);
        status = exit_failure;
    } else
        (void)pdu.release(); // the library frees a sent request
    session.reset();
    winsock_cleanup();
    return status;
}
