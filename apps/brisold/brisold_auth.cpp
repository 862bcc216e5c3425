// Authorization of received notifications: the first handler of every
// notification asks the access-control views which uses (log, execute,
// net, ...) its trap OID is admitted for; every later handler runs only when
// all the uses it needs are among them.
#include "brisold_auth.h"

#include <cstring>
#include <memory>

#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/agent/vacm_conf.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_enum.h>
#include <varlune/vacm.h>

namespace {

// snmpTrapOID.0, the varbind in which an SNMPv2 notification carries its trap identifier.
constexpr oid snmptrap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
// View types run from 0 to 7 and type n owns bit n of the mask, so the shift in the handler's loop
// stays within an unsigned int.
constexpr int view_types = 8;

// Result of the last notification that brisold_auth_handler admitted, one bit per view type.
// check_auth_types is not given the PDU, so it depends on this being set first.
unsigned int current_mask = 0;

bool authorization_off() {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_APP_NO_AUTHORIZATION) == 1;
}

struct pdu_deleter {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};

} // namespace

void brisold_auth_reset() noexcept {
    current_mask = 0;
}

int brisold_auth_handler(varlune_pdu *pdu, varlune_transport *transport,
                         trap_handler_entry *handler) noexcept {
    // Tested before the arguments, so with authorization off even null pointers yield OK and no
    // mask is computed.
    if (authorization_off()) {
        VARLUNE_DEBUGMSGTL("brisold:auth", "authorization turned off: not checking\n");
        return BRISOLD_HANDLER_OK;
    }
    if (pdu == nullptr || transport == nullptr || handler == nullptr)
        return BRISOLD_HANDLER_FINISH;
    std::unique_ptr<varlune_pdu, pdu_deleter> v2;
    varlune_pdu *subject = pdu;
    // A v1 trap carries its identity in header fields instead of a varbind. It is checked through
    // a v2 copy, which v2 owns and frees on every return; subject only borrows one PDU or the
    // other.
    if (pdu->command == SNMP_MSG_TRAP) {
        v2.reset(trap_pdu_v1_to_v2(pdu));
        if (!v2) {
            snmp_log(LOG_ERR, "Failed to duplicate incoming PDU.  Refusing to authorize.\n");
            return BRISOLD_HANDLER_FINISH;
        }
        subject = v2.get();
    }
    // Without access rules nothing could be admitted, so the notification is dropped with a log
    // line that names the cause.
    if (vacm_is_configured() == 0) {
        snmp_log(LOG_WARNING, "No access configuration - dropping trap.\n");
        return BRISOLD_HANDLER_FINISH;
    }
    const varlune_varbind *trap = nullptr;
    for (const varlune_varbind *vb = subject->variables; vb != nullptr; vb = vb->next) {
        // The value is used as an OID only if its type says so, it is present and its length,
        // converted from bytes to sub-identifiers, is within the library's maximum.
        if (vb->type == ASN_OBJECT_ID && vb->val.objid != nullptr &&
            vb->val_len / sizeof(oid) <= VARLUNE_MAX_OID_LEN &&
            snmp_oid_compare(vb->name, vb->name_length, snmptrap_oid, std::size(snmptrap_oid)) ==
                0) {
            trap = vb;
            break;
        }
    }
    if (trap == nullptr) {
        snmp_log(LOG_ERR, "Can't determine trap identifier; refusing to authorize it\n");
        return BRISOLD_HANDLER_FINISH;
    }
    unsigned int mask = 0;
    for (int type = 0; type < view_types; ++type) {
        const char *label = se_find_label_in_slist(VACM_VIEW_ENUM_NAME, type);
        VARLUNE_DEBUGMSGTL("brisold:auth", "Calling VACM for checking phase %d:%s\n", type,
                           label != nullptr ? label : "");
        // Each admitted type adds its bit: types 0 and 2 give 1 | 4 = 5.
        if (vacm_in_view(subject, trap->val.objid, trap->val_len / sizeof(oid), 0, type, 0) ==
            VACM_SUCCESS) {
            VARLUNE_DEBUGMSGTL("brisold:auth", "  result: authorized\n");
            mask |= 1u << type;
        } else {
            VARLUNE_DEBUGMSGTL("brisold:auth", "  result: not authorized\n");
        }
    }
    VARLUNE_DEBUGMSGTL("brisold:auth", "Final bitmask auth: %x\n", mask);
    if (mask == 0) {
        VARLUNE_DEBUGMSGTL("brisold:auth", "Dropping unauthorized message\n");
        return BRISOLD_HANDLER_FINISH;
    }
    // Reached only with at least one bit set; a later handler may still be refused for lacking its
    // own bits.
    current_mask = mask;
    return BRISOLD_HANDLER_OK;
}

int check_auth_types(unsigned int authtypes) noexcept {
    if (authorization_off()) {
        VARLUNE_DEBUGMSGTL("brisold:auth", "authorization turned off\n");
        return 1;
    }
    // All requested bits must be present, not just one. With a mask of 5, a request for 4 passes,
    // a request for 6 fails because 5 & 6 is 4, and a request for 0 passes.
    const int result = (current_mask & authtypes) == authtypes ? 1 : 0;
    VARLUNE_DEBUGMSGTL("brisold:auth", "Comparing auth types: result=%d, request=%d, result=%d\n",
                       int(current_mask), int(authtypes), result);
    return result;
}

void init_brisold_auth() noexcept {
    trap_handler_entry *e = add_global_trap_handler(BRISOLD_AUTH_HANDLER, brisold_auth_handler);
    // Zero asks for no view type: this handler runs before the mask it computes exists, so it
    // cannot depend on one.
    if (e != nullptr)
        e->authtypes = 0;
    vacm_register_config_tokens();
    varlune_ds_register_config(ASN_BOOLEAN, "brisold", "disableAuthorization",
                               VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_APP_NO_AUTHORIZATION);
}
