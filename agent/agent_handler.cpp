// Handler chains: building, injecting, walking and cloning them, the data
// handlers leave on requests, delegation, and helpers known by name.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/tools.h>

#include "agent_internal.h"

namespace {

varlune_data_list *handler_reg = nullptr;
bool config_done = false;

void free_template(void *data) {
    varlune_handler_free(static_cast<varlune_mib_handler *>(data));
}

int config_read_done(int, int, void *, void *) {
    config_done = true;
    return 0;
}

bool same_name(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_handler_create(const char *name,
                                            Varlune_Node_Handler *handler_access_method) noexcept {
    auto *h = static_cast<varlune_mib_handler *>(varlune_calloc(1, sizeof(varlune_mib_handler)));
    if (h == nullptr)
        return nullptr;
    h->access_method = handler_access_method;
    if (name != nullptr) {
        h->handler_name = varlune_strdup(name);
        if (h->handler_name == nullptr) {
            varlune_free(h);
            return nullptr;
        }
    }
    return h;
}

varlune_handler_registration *varlune_registration_create(const char *name,
                                                          varlune_mib_handler *handler,
                                                          const oid *reg_oid, size_t reg_oid_len,
                                                          uint32_t modes) noexcept {
    auto *r = static_cast<varlune_handler_registration *>(
        varlune_calloc(1, sizeof(varlune_handler_registration)));
    if (r == nullptr)
        return nullptr;
    r->modes = modes != 0 ? modes : REG_DEFAULT_MODES;
    r->handler = handler;
    r->priority = VARLUNE_DEFAULT_PRIORITY;
    if (name != nullptr)
        r->handler_name = varlune_strdup(name);
    if (reg_oid != nullptr && reg_oid_len != 0) {
        r->root_oid = snmp_duplicate_objid(reg_oid, reg_oid_len);
        r->root_oid_len = reg_oid_len;
    }
    if ((name != nullptr && r->handler_name == nullptr) ||
        (reg_oid != nullptr && reg_oid_len != 0 && r->root_oid == nullptr)) {
        varlune_free(r->handler_name);
        varlune_free(r->root_oid);
        varlune_free(r);
        return nullptr;
    }
    return r;
}

varlune_handler_registration *varlune_registration_create_for_method(const char *name,
                                                                     Varlune_Node_Handler *handler,
                                                                     const oid *reg_oid,
                                                                     size_t reg_oid_len,
                                                                     uint32_t modes) noexcept {
    varlune_mib_handler *h = varlune_handler_create(name, handler);
    if (h == nullptr)
        return nullptr;
    varlune_handler_registration *r =
        varlune_registration_create(name, h, reg_oid, reg_oid_len, modes);
    if (r == nullptr)
        varlune_handler_free(h);
    return r;
}

void varlune_handler_free(varlune_mib_handler *handler) noexcept {
    while (handler != nullptr) {
        varlune_mib_handler *next = handler->next;
        if (handler->myvoid != nullptr && handler->data_free != nullptr)
            handler->data_free(handler->myvoid);
        varlune_free(handler->handler_name);
        varlune_free(handler);
        handler = next;
    }
}

void varlune_registration_free(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return;
    varlune_handler_free(reginfo->handler);
    varlune_free(reginfo->handler_name);
    varlune_free(reginfo->contextName);
    varlune_free(reginfo->root_oid);
    varlune_free(reginfo);
}

varlune_mib_handler *varlune_handler_clone(varlune_mib_handler *handler) noexcept {
    if (handler == nullptr)
        return nullptr;
    varlune_mib_handler *h = varlune_handler_create(handler->handler_name, handler->access_method);
    if (h == nullptr)
        return nullptr;
    h->flags = handler->flags;
    if ((handler->data_clone == nullptr) != (handler->data_free == nullptr))
        snmp_log(LOG_WARNING, "data_clone / data_free inconsistent (%s)\n",
                 handler->handler_name != nullptr ? handler->handler_name : "(null)");
    if (handler->myvoid != nullptr && handler->data_clone != nullptr) {
        h->myvoid = handler->data_clone(handler->myvoid);
        if (h->myvoid == nullptr) {
            varlune_handler_free(h);
            return nullptr;
        }
    } else {
        h->myvoid = handler->myvoid;
    }
    h->data_clone = handler->data_clone;
    h->data_free = handler->data_free;
    if (handler->next != nullptr) {
        h->next = varlune_handler_clone(handler->next);
        if (h->next == nullptr) {
            varlune_handler_free(h);
            return nullptr;
        }
        h->next->prev = h;
    }
    h->prev = nullptr;
    return h;
}

varlune_handler_registration *
varlune_registration_clone(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return nullptr;
    auto *r = static_cast<varlune_handler_registration *>(
        varlune_calloc(1, sizeof(varlune_handler_registration)));
    if (r == nullptr)
        return nullptr;
    r->modes = reginfo->modes;
    r->priority = reginfo->priority;
    r->range_position = reginfo->range_position;
    r->timeout = reginfo->timeout;
    r->range_upper_bound = reginfo->range_upper_bound;
    r->root_oid_len = reginfo->root_oid_len;
    bool ok = true;
    if (reginfo->handler_name != nullptr)
        ok = ok && (r->handler_name = varlune_strdup(reginfo->handler_name)) != nullptr;
    if (reginfo->contextName != nullptr)
        ok = ok && (r->contextName = varlune_strdup(reginfo->contextName)) != nullptr;
    if (reginfo->root_oid != nullptr)
        ok = ok && (r->root_oid = snmp_duplicate_objid(reginfo->root_oid, reginfo->root_oid_len)) !=
                       nullptr;
    if (ok && reginfo->handler != nullptr)
        ok = (r->handler = varlune_handler_clone(reginfo->handler)) != nullptr;
    if (!ok) {
        varlune_registration_free(r);
        return nullptr;
    }
    return r;
}

varlune_mib_handler *varlune_handler_copy_method(varlune_mib_handler *handler) noexcept {
    if (handler == nullptr)
        return nullptr;
    varlune_mib_handler *h = varlune_handler_create(handler->handler_name, handler->access_method);
    if (h != nullptr)
        h->flags = handler->flags;
    return h;
}

int varlune_inject_handler(varlune_handler_registration *reginfo, varlune_mib_handler *handler,
                           const char *before_what) noexcept {
    if (reginfo == nullptr || handler == nullptr) {
        snmp_log(LOG_ERR, "varlune_inject_handler() called illegally\n");
        varlune_assert(reginfo != nullptr);
        varlune_assert(handler != nullptr);
        return SNMP_ERR_GENERR;
    }
    varlune_mib_handler *last = handler;
    while (last->next != nullptr)
        last = last->next;
    if (before_what != nullptr) {
        if (reginfo->handler == nullptr) {
            snmp_log(LOG_ERR, "no handler to inject before\n");
            return SNMP_ERR_GENERR;
        }
        varlune_mib_handler *found = reginfo->handler;
        while (found != nullptr && !same_name(found->handler_name, before_what))
            found = found->next;
        if (found == nullptr)
            return SNMP_ERR_GENERR;
        if (found->prev != nullptr) {
            found->prev->next = handler;
            handler->prev = found->prev;
            last->next = found;
            found->prev = last;
            return SNMP_ERR_NOERROR;
        }
    }
    last->next = reginfo->handler;
    if (reginfo->handler != nullptr)
        reginfo->handler->prev = last;
    handler->prev = nullptr;
    reginfo->handler = handler;
    return SNMP_ERR_NOERROR;
}

int varlune_inject_handler_at_head(varlune_handler_registration *reginfo,
                                   varlune_mib_handler *handler) noexcept {
    return varlune_inject_handler(reginfo, handler, nullptr);
}

varlune_mib_handler *varlune_find_handler_by_name(varlune_handler_registration *reginfo,
                                                  const char *name) noexcept {
    if (reginfo == nullptr || name == nullptr)
        return nullptr;
    for (varlune_mib_handler *h = reginfo->handler; h != nullptr; h = h->next)
        if (same_name(h->handler_name, name))
            return h;
    return nullptr;
}

void *varlune_find_handler_data_by_name(varlune_handler_registration *reginfo,
                                        const char *name) noexcept {
    varlune_mib_handler *h = varlune_find_handler_by_name(reginfo, name);
    return h != nullptr ? h->myvoid : nullptr;
}

int varlune_register_handler(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr) {
        snmp_log(LOG_ERR, "varlune_register_handler() called illegally\n");
        varlune_assert(reginfo != nullptr);
        return SNMP_ERR_GENERR;
    }
    if (reginfo->modes == 0) {
        reginfo->modes = REG_DEFAULT_MODES;
        snmp_log(LOG_WARNING, "no registration modes specified for %s. Defaulting to 0x%x\n",
                 reginfo->handler_name != nullptr ? reginfo->handler_name : "(null)",
                 REG_DEFAULT_MODES);
    }
    if ((reginfo->modes & REG_CAN_GETBULK) == 0) {
        varlune_mib_handler *bulk = varlune_get_bulk_to_next_handler();
        if (bulk != nullptr)
            varlune_inject_handler(reginfo, bulk, nullptr);
    }
    int flags = 0;
    for (varlune_mib_handler *h = reginfo->handler; h != nullptr; h = h->next)
        if ((h->flags & HANDLER_FLAG_INSTANCE) != 0)
            flags = SUBTREE_FLAG_INSTANCE;
    return register_mib_subtree(reginfo->handler_name, nullptr, 0, 0, reginfo->root_oid,
                                reginfo->root_oid_len, reginfo->priority, reginfo->range_position,
                                reginfo->range_upper_bound, nullptr, reginfo->contextName,
                                reginfo->timeout, flags, reginfo, 1);
}

int varlune_register_handler_nocallback(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr) {
        snmp_log(LOG_ERR, "varlune_register_handler_nocallback() called illegally\n");
        varlune_assert(reginfo != nullptr);
        return SNMP_ERR_GENERR;
    }
    if (reginfo->modes == 0)
        reginfo->modes = REG_DEFAULT_MODES;
    const char *label = reginfo->handler != nullptr ? reginfo->handler->handler_name : nullptr;
    return register_mib_subtree(label != nullptr ? label : "", nullptr, 0, 0, reginfo->root_oid,
                                reginfo->root_oid_len, reginfo->priority, reginfo->range_position,
                                reginfo->range_upper_bound, nullptr, reginfo->contextName,
                                reginfo->timeout, 0, reginfo, 0);
}

int varlune_unregister_handler(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return SNMP_ERR_GENERR;
    // The registry frees the registration on the way: keep what names it.
    oid root[VARLUNE_MAX_OID_LEN];
    const size_t root_len = reginfo->root_oid_len;
    if (root_len > VARLUNE_MAX_OID_LEN)
        return SNMP_ERR_GENERR;
    if (root_len != 0)
        std::memcpy(root, reginfo->root_oid, root_len * sizeof(oid));
    char *context = nullptr;
    if (reginfo->contextName != nullptr &&
        (context = varlune_strdup(reginfo->contextName)) == nullptr)
        return SNMP_ERR_GENERR;
    const int rc =
        unregister_mib_subtree_context(root, root_len, reginfo->priority, reginfo->range_position,
                                       reginfo->range_upper_bound, context);
    varlune_free(context);
    return rc;
}

int varlune_call_handler(varlune_mib_handler *next_handler, varlune_handler_registration *reginfo,
                         varlune_agent_request_info *reqinfo,
                         varlune_request_info *requests) noexcept {
    if (next_handler == nullptr || reginfo == nullptr || reqinfo == nullptr ||
        requests == nullptr) {
        snmp_log(LOG_ERR, "varlune_call_handler() called illegally\n");
        varlune_assert(next_handler != nullptr);
        varlune_assert(reqinfo != nullptr);
        return SNMP_ERR_GENERR;
    }
    int status = SNMP_ERR_NOERROR;
    for (varlune_mib_handler *h = next_handler; h != nullptr;) {
        if (h->access_method == nullptr) {
            if (h->next == nullptr)
                return SNMP_ERR_NOERROR;
            snmp_log(LOG_ERR, "no access method specified in handler %s.",
                     h->handler_name != nullptr ? h->handler_name : "(null)");
            return SNMP_ERR_GENERR;
        }
        VARLUNE_DEBUGMSGTL("handler:calling", "calling handler %s for mode %s\n",
                           h->handler_name != nullptr ? h->handler_name : "(null)",
                           se_find_label_in_slist("agent_mode", reqinfo->mode));
        status = h->access_method(h, reginfo, reqinfo, requests);
        if ((h->flags & HANDLER_FLAG_AUTO_NEXT) == 0)
            return status;
        if ((h->flags & HANDLER_FLAG_STOP_ONCE) != 0) {
            h->flags &= ~HANDLER_FLAG_STOP_ONCE;
            return status;
        }
        h = h->next;
    }
    return status;
}

int varlune_call_handlers(varlune_handler_registration *reginfo,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    if (reginfo == nullptr || reqinfo == nullptr || requests == nullptr) {
        snmp_log(LOG_ERR, "varlune_call_handlers() called illegally\n");
        varlune_assert(reginfo != nullptr);
        varlune_assert(reqinfo != nullptr);
        varlune_assert(requests != nullptr);
        return SNMP_ERR_GENERR;
    }
    if (reginfo->handler == nullptr) {
        snmp_log(LOG_ERR, "no handler specified.");
        return SNMP_ERR_GENERR;
    }
    switch (reqinfo->mode) {
    case MODE_GET:
    case MODE_GETNEXT:
    case MODE_GETBULK:
        if ((reginfo->modes & REG_CAN_GET) == 0)
            return SNMP_ERR_NOERROR;
        break;
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        if ((reginfo->modes & REG_CAN_SET) == 0) {
            for (varlune_request_info *r = requests; r != nullptr; r = r->next)
                varlune_request_set_error(r, SNMP_ERR_NOTWRITABLE);
            return SNMP_ERR_NOERROR;
        }
        break;
    default:
        snmp_log(LOG_ERR, "unknown mode in varlune_call_handlers! bug!\n");
        return SNMP_ERR_GENERR;
    }
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        r->processed = 0;
    return varlune_call_handler(reginfo->handler, reginfo, reqinfo, requests);
}

int varlune_call_next_handler(varlune_mib_handler *current, varlune_handler_registration *reginfo,
                              varlune_agent_request_info *reqinfo,
                              varlune_request_info *requests) noexcept {
    if (current == nullptr || reginfo == nullptr || reqinfo == nullptr || requests == nullptr) {
        snmp_log(LOG_ERR, "varlune_call_next_handler() called illegally\n");
        varlune_assert(current != nullptr);
        return SNMP_ERR_GENERR;
    }
    return varlune_call_handler(current->next, reginfo, reqinfo, requests);
}

int varlune_call_next_handler_one_request(varlune_mib_handler *current,
                                          varlune_handler_registration *reginfo,
                                          varlune_agent_request_info *reqinfo,
                                          varlune_request_info *requests) noexcept {
    if (requests == nullptr)
        return varlune_call_next_handler(current, reginfo, reqinfo, requests);
    varlune_request_info *saved = requests->next;
    requests->next = nullptr;
    const int ret = varlune_call_next_handler(current, reginfo, reqinfo, requests);
    requests->next = saved;
    return ret;
}

void varlune_request_add_list_data(varlune_request_info *request,
                                   varlune_data_list *node) noexcept {
    if (request == nullptr)
        return;
    if (request->parent_data == nullptr)
        request->parent_data = node;
    else
        varlune_add_list_data(&request->parent_data, node);
}

void *varlune_request_get_data(varlune_request_info *request, const char *name) noexcept {
    return request != nullptr ? varlune_get_list_data(request->parent_data, name) : nullptr;
}

int varlune_request_remove_list_data(varlune_request_info *request, const char *name) noexcept {
    if (request == nullptr || request->parent_data == nullptr)
        return 1;
    return varlune_remove_list_node(&request->parent_data, name);
}

void varlune_free_request_data_set(varlune_request_info *request) noexcept {
    if (request != nullptr && request->parent_data != nullptr)
        varlune_free_list_data(request->parent_data);
}

void varlune_free_request_data_sets(varlune_request_info *request) noexcept {
    if (request == nullptr)
        return;
    varlune_data_list *node = request->parent_data;
    while (node != nullptr) {
        varlune_data_list *next = node->next;
        varlune_free_list_data(node);
        varlune_free(node);
        node = next;
    }
    request->parent_data = nullptr;
}

varlune_delegated_cache *varlune_delegated_cache_create(varlune_mib_handler *handler,
                                                        varlune_handler_registration *reginfo,
                                                        varlune_agent_request_info *reqinfo,
                                                        varlune_request_info *requests,
                                                        void *localinfo) noexcept {
    auto *d =
        static_cast<varlune_delegated_cache *>(varlune_calloc(1, sizeof(varlune_delegated_cache)));
    if (d == nullptr)
        return nullptr;
    d->transaction_id = (reqinfo != nullptr && reqinfo->asp != nullptr && reqinfo->asp->pdu)
                            ? reqinfo->asp->pdu->transid
                            : 0;
    d->handler = handler;
    d->reginfo = reginfo;
    d->reqinfo = reqinfo;
    d->requests = requests;
    d->localinfo = localinfo;
    return d;
}

void varlune_delegated_cache_free(varlune_delegated_cache *dcache) noexcept {
    varlune_free(dcache);
}

varlune_delegated_cache *varlune_delegated_cache_check(varlune_delegated_cache *dcache) noexcept {
    if (dcache == nullptr)
        return nullptr;
    return agent_session_pending_in_transaction(dcache->transaction_id) == 0 ? dcache : nullptr;
}

void varlune_requests_mark_delegated(varlune_request_info *requests, int isdelegated) noexcept {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        r->delegated = isdelegated;
}

void varlune_register_handler_by_name(const char *name, varlune_mib_handler *handler) noexcept {
    varlune_data_list *node = varlune_create_data_list(name, handler, free_template);
    if (node == nullptr) {
        varlune_handler_free(handler);
        return;
    }
    if (handler_reg == nullptr)
        handler_reg = node;
    else
        varlune_add_list_data(&handler_reg, node);
}

void varlune_clear_handler_list(void) noexcept {
    varlune_data_list *node = handler_reg;
    while (node != nullptr) {
        varlune_data_list *next = node->next;
        varlune_free_list_data(node);
        varlune_free(node);
        node = next;
    }
    handler_reg = nullptr;
}

void varlune_init_helpers(void) noexcept {
    varlune_init_debug_helper();
    varlune_init_serialize();
    varlune_init_read_only_helper();
    varlune_init_bulk_to_next_helper();
    varlune_init_row_merge();
    varlune_init_stash_cache_helper();
    varlune_dataset_register_directives();
}

void parse_injectHandler_conf(const char *, char *cptr) noexcept {
    if (config_done || cptr == nullptr)
        return;
    char name[256];
    char into[256];
    cptr = copy_nword(cptr, name, sizeof name);
    auto *tmpl = static_cast<varlune_mib_handler *>(varlune_get_list_data(handler_reg, name));
    if (tmpl == nullptr) {
        varlune_config_error("no \"%s\" handler registered.", name);
        return;
    }
    if (cptr == nullptr) {
        config_perror("no INTONAME specified.  Can't do insertion.");
        return;
    }
    cptr = copy_nword(cptr, into, sizeof into);
    const char *before = cptr;
    for (subtree_context_cache *ctx = subtree_context_list_head(); ctx != nullptr;
         ctx = ctx->next) {
        for (varlune_subtree *tp = ctx->first_subtree; tp != nullptr; tp = tp->next) {
            varlune_handler_registration *reg = tp->registration;
            if (reg == nullptr)
                continue;
            if (same_name(tp->label, into) || same_name(reg->handler_name, into) ||
                varlune_find_handler_by_name(reg, into) != nullptr) {
                varlune_mib_handler *copy = varlune_handler_copy_method(tmpl);
                if (copy != nullptr && varlune_inject_handler(reg, copy, before) != 0)
                    varlune_handler_free(copy);
            }
        }
    }
}

void varlune_handler_init_conf(void) noexcept {
    register_app_config_handler("injectHandler", parse_injectHandler_conf, nullptr,
                                "injectHandler NAME INTONAME [BEFORE_OTHER_NAME]");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, config_read_done,
                           nullptr);
    struct label {
        const char *list;
        const char *text;
        int value;
    };
    static constexpr label labels[] = {
        {"agent_mode", "GET", MODE_GET},
        {"agent_mode", "GETNEXT", MODE_GETNEXT},
        {"agent_mode", "GETBULK", MODE_GETBULK},
        {"agent_mode", "SET_BEGIN", MODE_SET_BEGIN},
        {"agent_mode", "SET_RESERVE1", MODE_SET_RESERVE1},
        {"agent_mode", "SET_RESERVE2", MODE_SET_RESERVE2},
        {"agent_mode", "SET_ACTION", MODE_SET_ACTION},
        {"agent_mode", "SET_COMMIT", MODE_SET_COMMIT},
        {"agent_mode", "SET_FREE", MODE_SET_FREE},
        {"agent_mode", "SET_UNDO", MODE_SET_UNDO},
        {"handler_can_mode", "GET/GETNEXT", 1},
        {"handler_can_mode", "SET", 2},
        {"handler_can_mode", "GETBULK", 4},
        {"handler_can_mode", "BABY_STEP", 16},
        {"babystep_mode", "pre-request", MODE_BSTEP_PRE_REQUEST},
        {"babystep_mode", "object_lookup", MODE_BSTEP_OBJECT_LOOKUP},
        {"babystep_mode", "check_value", MODE_BSTEP_CHECK_VALUE},
        {"babystep_mode", "row_create", MODE_BSTEP_ROW_CREATE},
        {"babystep_mode", "undo_setup", MODE_BSTEP_UNDO_SETUP},
        {"babystep_mode", "set_value", MODE_BSTEP_SET_VALUE},
        {"babystep_mode", "check_consistency", MODE_BSTEP_CHECK_CONSISTENCY},
        {"babystep_mode", "undo_set", MODE_BSTEP_UNDO_SET},
        {"babystep_mode", "commit", MODE_BSTEP_COMMIT},
        {"babystep_mode", "undo_commit", MODE_BSTEP_UNDO_COMMIT},
        {"babystep_mode", "irreversible_commit", MODE_BSTEP_IRREVERSIBLE_COMMIT},
        {"babystep_mode", "undo_cleanup", MODE_BSTEP_UNDO_CLEANUP},
        {"babystep_mode", "post_request", MODE_BSTEP_POST_REQUEST},
        {"babystep_mode", "original", MODE_BSTEP_ORIGINAL},
    };
    for (const label &l : labels)
        se_add_pair_to_slist(l.list, varlune_strdup(l.text), l.value);
}

} // extern "C"

namespace varlune::agent {
bool injectHandler_config_done() {
    return config_done;
}
void reset_handler_config_for_tests() {
    config_done = false;
}
} // namespace varlune::agent
