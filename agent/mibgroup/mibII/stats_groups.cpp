// What the ip, icmp, tcp and udp scalar groups share: a 5-second cache of
// the system's statistics in front of a handler that answers each varbind
// with its own column's type.
#include <varlune/agent/agent.h>
#include <varlune/agent/scalar_group.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "mib_modules_internal.h"
#include "mibII_internal.h"

namespace mibII {

// Serves a group of scalars from statistics that a cache keeps fresh. register_stats_group puts
// the cache handler in front of the group's own handler. That handler passes its valid flag and
// column function to answer_stats, which walks the request list and writes one value or exception
// per varbind. The flag and the figures stay with the group, which sets them in its load and free
// functions.
int answer_stats(const char *module, varlune_agent_request_info *reqinfo,
                 varlune_request_info *requests, size_t group_len, bool valid, StatsValue value) {
    const int mode = reqinfo->mode;
    if (mode != MODE_GET) {
        const bool known = (mode >= 0 && mode <= 5) || mode == MODE_GETNEXT || mode == MODE_GETBULK;
        snmp_log(LOG_WARNING,
                 known ? "%s: Unsupported mode (%d)\n" : "%s: Unrecognised mode (%d)\n", module,
                 mode);
        return SNMP_ERR_NOERROR;
    }
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        u_char type = ASN_NULL;
        uint32_t v = 0;
        // The sub-identifier right after the group's prefix is the column: with a prefix of 7 it
        // is vb->name[7]. The length test must come first, since a name no longer than the prefix
        // has no such element.
        if (vb->name_length <= group_len || !value(vb->name[group_len], type, v)) {
            snmp_set_var_typed_value(vb, SNMP_NOSUCHOBJECT, nullptr, 0);
            continue;
        }
        if (!valid) {
            snmp_set_var_typed_value(vb, SNMP_NOSUCHINSTANCE, nullptr, 0);
            continue;
        }
        snmp_set_var_typed_value(vb, type, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

int register_stats_group(const char *label, const oid *root, size_t root_len, oid first, oid last,
                         Varlune_Node_Handler *handler, VarluneCacheLoad *load,
                         VarluneCacheFree *free) {
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(label, handler, root, root_len, REG_READ_ONLY);
    if (reg == nullptr)
        return varlune::agent::registration_not_made(label, root, root_len);
    varlune_mib_handler *cache = varlune_cache_handler_create(5, load, free, root, root_len);
    // Until the injection succeeds the cache handler belongs to no registration, so freeing the
    // registration would not reach it.
    if (cache == nullptr || varlune_inject_handler(reg, cache, nullptr) != SNMPERR_SUCCESS) {
        if (cache != nullptr)
            varlune_handler_free(cache);
        varlune_registration_free(reg);
        return varlune::agent::registration_not_made(label, root, root_len);
    }
    return varlune_scalar_group_register(reg, first, last);
}

} // namespace mibII
