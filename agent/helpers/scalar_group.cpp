// The scalar-group helper: the scalars first..last under one parent OID,
// each answered as parent.column.0 by the chain behind.
#include <varlune/agent/scalar_group.h>

#include <algorithm>
#include <cstring>

#include <varlune/agent/instance.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

using varlune::agent::helpers::drop_registration;

void *clone_bounds(void *data) {
    return varlune_memdup(data, sizeof(varlune_scalar_group));
}

void free_bounds(void *data) {
    varlune_free(data);
}

// Calls the chain behind with the root replaced by root.column.0.
int call_for_column(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                    varlune_agent_request_info *reqinfo, varlune_request_info *requests,
                    oid column) {
    const size_t n = reginfo->root_oid_len;
    oid instance[VARLUNE_MAX_OID_LEN];
    std::memcpy(instance, reginfo->root_oid, n * sizeof(oid));
    instance[n] = column;
    instance[n + 1] = 0;
    oid *saved = reginfo->root_oid;
    reginfo->root_oid = instance;
    reginfo->root_oid_len = n + 2;
    const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    reginfo->root_oid = saved;
    reginfo->root_oid_len = n;
    return ret;
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_scalar_group_handler_create(oid first, oid last) noexcept {
    varlune_mib_handler *h =
        varlune_handler_create("scalar_group", varlune_scalar_group_helper_handler);
    if (h == nullptr)
        return nullptr;
    auto *sg = static_cast<varlune_scalar_group *>(varlune_malloc(sizeof(varlune_scalar_group)));
    if (sg == nullptr) {
        varlune_handler_free(h);
        return nullptr;
    }
    sg->lbound = first;
    sg->ubound = last;
    h->myvoid = sg;
    h->data_clone = clone_bounds;
    h->data_free = free_bounds;
    return h;
}

int varlune_scalar_group_register(varlune_handler_registration *reginfo, oid first,
                                  oid last) noexcept {
    if (reginfo == nullptr)
        return MIB_REGISTRATION_FAILED;
    if (reginfo->root_oid_len + 2 > VARLUNE_MAX_OID_LEN) {
        return drop_registration(reginfo);
    }
    varlune_mib_handler *instance = varlune_instance_handler_create();
    varlune_mib_handler *group = varlune_scalar_group_handler_create(first, last);
    if (instance == nullptr || group == nullptr) {
        varlune_handler_free(instance);
        varlune_handler_free(group);
        return drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, instance, nullptr);
    varlune_inject_handler(reginfo, group, nullptr);
    return varlune::agent::helpers::register_serialized(reginfo);
}

int varlune_scalar_group_helper_handler(varlune_mib_handler *handler,
                                        varlune_handler_registration *reginfo,
                                        varlune_agent_request_info *reqinfo,
                                        varlune_request_info *requests) noexcept {
    const auto *sg = static_cast<const varlune_scalar_group *>(handler->myvoid);
    const size_t n = reginfo->root_oid_len;
    if (reqinfo->mode < 0 || sg == nullptr || n + 2 > VARLUNE_MAX_OID_LEN)
        return SNMP_ERR_GENERR;
    varlune_varbind *vb = requests->requestvb;
    const size_t common = std::min(vb->name_length, n);
    const bool match =
        snmp_oid_compare(vb->name, common, reginfo->root_oid, common) == 0 && vb->name_length >= n;
    VARLUNE_DEBUGMSGTL("helper:scalar_group", "Got request:\n");
    switch (reqinfo->mode) {
    case MODE_GET:
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO: {
        if (match && vb->name_length > n) {
            const oid column = vb->name[n];
            if (column >= sg->lbound && column <= sg->ubound)
                return call_for_column(handler, reginfo, reqinfo, requests, column);
        }
        varlune_request_set_error(requests, reqinfo->mode == MODE_GET ? SNMP_NOSUCHOBJECT
                                                                      : SNMP_ERR_NOCREATION);
        return SNMP_ERR_NOERROR;
    }
    case MODE_GETNEXT: {
        const int cmp = snmp_oid_compare(vb->name, vb->name_length, reginfo->root_oid, n);
        oid column;
        if (cmp < 0 || vb->name_length <= n) {
            column = sg->lbound;
        } else if (!match) {
            return SNMP_ERR_NOERROR; // past the group
        } else if (vb->name_length == n + 1) {
            column = vb->name[n];
        } else {
            if (vb->name[n] == VARLUNE_MAX_SUBID)
                return SNMP_ERR_NOERROR;
            column = vb->name[n] + 1;
        }
        if (column < sg->lbound)
            column = sg->lbound;
        if (column > sg->ubound)
            return SNMP_ERR_NOERROR;
        const int ret = call_for_column(handler, reginfo, reqinfo, requests, column);
        // A column the module leaves unanswered is skipped: the dispatcher
        // searches again from the next column.
        if (requests->delegated == 0 && column < VARLUNE_MAX_SUBID &&
            (vb->type == ASN_NULL || vb->type == SNMP_NOSUCHOBJECT ||
             vb->type == SNMP_NOSUCHINSTANCE)) {
            oid next[VARLUNE_MAX_OID_LEN];
            std::memcpy(next, reginfo->root_oid, n * sizeof(oid));
            next[n] = column + 1;
            snmp_set_var_objid(vb, next, n + 1);
            vb->type = ASN_PRIV_RETRY;
        }
        return ret;
    }
    default:
        return SNMP_ERR_GENERR;
    }
}

} // extern "C"
