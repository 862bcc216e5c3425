// One synchronous SNMPv3 GET through the library, for the script that holds
// it against an independent agent:
//
//   usm_v3_tool PORT USER LEVEL PASSPHRASE CONTEXT OID [ENGINEID]
//
// LEVEL is noAuthNoPriv, authNoPriv or authPriv; PASSPHRASE "-" for none
// (HMAC-MD5, and DES for authPriv, both keys from the one phrase); ENGINEID
// in hex skips the discovery. Writes key=value lines: status, error (the
// session's library error code and its text), engine (the security engine
// ID the session ended with, hex), boots and time (the engine-time cache
// for it, unauthenticated and authenticated), wrong_digests (the messages
// that failed their digest check here), value (an OCTET STRING answer). Exits 0 once the request
// ran, 2 on bad arguments or set-up.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "interop_tool_support.h"

namespace {

using interop::parse_hex;
using interop::parse_oid;
using interop::to_hex;

int level_of(const std::string &word) {
    if (word == "noAuthNoPriv")
        return SNMP_SEC_LEVEL_NOAUTH;
    if (word == "authNoPriv")
        return SNMP_SEC_LEVEL_AUTHNOPRIV;
    if (word == "authPriv")
        return SNMP_SEC_LEVEL_AUTHPRIV;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 7 || argc > 8) {
        std::fprintf(stderr, "usage: %s PORT USER LEVEL PASSPHRASE CONTEXT OID [ENGINEID]\n",
                     argv[0]);
        return 2;
    }
    const std::string peer = std::string("udp:127.0.0.1:") + argv[1];
    const std::string user = argv[2];
    const int level = level_of(argv[3]);
    const std::string phrase = argv[4];
    const std::string context = argv[5];
    std::vector<oid> name;
    std::vector<u_char> engine;
    if (level == 0 || !parse_oid(argv[6], name) || (argc == 8 && !parse_hex(argv[7], engine))) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }

    init_snmp("usmv3tool");
    varlune_session record;
    interop::usm_record(record, peer, user, level, 1, 1000000);
    record.contextName = const_cast<char *>(context.c_str());
    record.contextNameLen = context.size();
    if (!engine.empty()) {
        record.securityEngineID = engine.data();
        record.securityEngineIDLen = engine.size();
    }
    if (phrase != "-") {
        record.securityPrivProto = const_cast<oid *>(usmDESPrivProtocol);
        record.securityPrivProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        record.securityPrivKeyLen = sizeof record.securityPrivKey;
        if (!interop::md5_auth(record, phrase) ||
            generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                        reinterpret_cast<const u_char *>(phrase.data()), phrase.size(),
                        record.securityPrivKey, &record.securityPrivKeyLen) != 0) {
            std::fprintf(stderr, "no key from the pass phrase\n");
            return 2;
        }
    }

    varlune_session *session = snmp_open(&record);
    if (session == nullptr) {
        std::printf("status=open-failed\nerror=%d %s\n", record.s_snmp_errno,
                    snmp_api_errstring(record.s_snmp_errno));
        snmp_shutdown("usmv3tool");
        return 0;
    }

    varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name.data(), name.size());
    varlune_pdu *response = nullptr;
    const int status = snmp_synch_response(session, pdu, &response);
    std::printf("status=%d\n", status);
    std::printf("error=%d %s\n", session->s_snmp_errno, snmp_api_errstring(session->s_snmp_errno));
    std::printf("engine=%s\n",
                to_hex(session->securityEngineID, session->securityEngineIDLen).c_str());
    for (const int authenticated : {0, 1}) {
        uint32_t boots = 0, time = 0;
        const int found = lcd_get_enginetime(session->securityEngineID,
                                             static_cast<uint32_t>(session->securityEngineIDLen),
                                             &boots, &time, static_cast<uint32_t>(authenticated));
        std::printf("%s=%d %" PRIu32 " %" PRIu32 "\n",
                    authenticated ? "authenticated_times" : "times", found, boots, time);
    }
    // Messages that failed their digest here: a wrong-digest REPORT that
    // its agent signed with the key this side lacks counts too.
    std::printf("wrong_digests=%" PRIu32 "\n", snmp_get_statistic(STAT_USMSTATSWRONGDIGESTS));
    if (response != nullptr) {
        std::printf("command=%d errstat=%d\n", response->command, response->errstat);
        for (varlune_varbind *v = response->variables; v != nullptr; v = v->next)
            if (v->type == ASN_OCTET_STR)
                std::printf("value=%.*s\n", static_cast<int>(v->val_len),
                            reinterpret_cast<const char *>(v->val.string));
        snmp_free_pdu(response);
    }
    std::fflush(stdout);
    snmp_close(session);
    snmp_shutdown("usmv3tool");
    return 0;
}
