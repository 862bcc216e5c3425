// The null handler for unregistered OID space and the bridge that serves
// arrays of old-style variables through handler chains.
#include <cstddef>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"

namespace {

constexpr size_t kFixedPart = offsetof(varlune_old_api_var, name);

size_t element_size(const varlune_old_api_var *v) {
    return kFixedPart + size_t(v->namelen) * sizeof(oid);
}

void *clone_element(void *p) {
    auto *v = static_cast<varlune_old_api_var *>(p);
    return varlune_memdup(v, element_size(v));
}

void free_element(void *p) {
    varlune_free(p);
}

void free_old_api_cache(void *p) {
    varlune_free(p);
}

} // namespace

extern "C" {

int varlune_null_handler(varlune_mib_handler *, varlune_handler_registration *,
                         varlune_agent_request_info *reqinfo,
                         varlune_request_info *requests) noexcept {
    switch (reqinfo->mode) {
    case MODE_GETNEXT:
    case MODE_GETBULK:
        return SNMP_ERR_NOERROR;
    case MODE_GET:
        varlune_request_set_error_all(requests, SNMP_NOSUCHOBJECT);
        return SNMP_ERR_NOERROR;
    default:
        varlune_request_set_error_all(requests, SNMP_ERR_NOSUCHNAME);
        return SNMP_ERR_NOERROR;
    }
}

int varlune_register_null_context(oid *loc, size_t loc_len, const char *context) noexcept {
    varlune_mib_handler *h = varlune_handler_create("null", varlune_null_handler);
    if (h == nullptr) {
        varlune_free(loc);
        return SNMP_ERR_GENERR;
    }
    varlune_handler_registration *reg = varlune_registration_create(
        "", h, nullptr, 0, REG_CAN_GET | REG_CAN_GETBULK | REG_NO_CREATE);
    if (reg == nullptr) {
        varlune_handler_free(h);
        varlune_free(loc);
        return SNMP_ERR_GENERR;
    }
    reg->root_oid = loc;
    reg->root_oid_len = loc_len;
    if (context != nullptr)
        reg->contextName = varlune_strdup(context);
    return varlune_register_handler(reg);
}

int varlune_register_null(oid *loc, size_t loc_len) noexcept {
    return varlune_register_null_context(loc, loc_len, nullptr);
}

varlune_mib_handler *varlune_old_api_handler_create(void) noexcept {
    return varlune_handler_create("old_api", varlune_old_api_handler);
}

int register_old_api_variables(const char *moduleName, varlune_old_api_var *var, size_t varsize,
                               size_t numvars, const oid *mibloc, size_t mibloclen, int priority,
                               int range_position, uint32_t range_upper_bound, varlune_session *,
                               const char *context, int timeout) noexcept {
    auto *bytes = reinterpret_cast<u_char *>(var);
    for (size_t i = 0; i < numvars; ++i) {
        auto *v = reinterpret_cast<varlune_old_api_var *>(bytes + i * varsize);
        if (mibloclen + v->namelen > VARLUNE_MAX_OID_LEN) {
            // No OID can name it; the variables after it are still tried.
            varlune::agent::registration_not_made(moduleName, mibloc, mibloclen);
            continue;
        }
        varlune_mib_handler *h = varlune_old_api_handler_create();
        auto *copy = static_cast<varlune_old_api_var *>(clone_element(v));
        varlune_handler_registration *reg =
            h != nullptr ? varlune_registration_create(moduleName, h, nullptr, 0, REG_CAN_GET)
                         : nullptr;
        oid *root = static_cast<oid *>(varlune_malloc((mibloclen + v->namelen) * sizeof(oid)));
        if (h == nullptr || copy == nullptr || reg == nullptr || root == nullptr) {
            varlune_free(copy);
            varlune_free(root);
            if (reg != nullptr)
                varlune_registration_free(reg);
            else
                varlune_handler_free(h);
            varlune::agent::registration_not_made(moduleName, mibloc, mibloclen);
            return SNMP_ERR_GENERR;
        }
        h->myvoid = copy;
        h->data_clone = clone_element;
        h->data_free = free_element;
        std::memcpy(root, mibloc, mibloclen * sizeof(oid));
        std::memcpy(root + mibloclen, v->name, v->namelen * sizeof(oid));
        reg->root_oid = root;
        reg->root_oid_len = mibloclen + v->namelen;
        reg->priority = priority;
        reg->range_position = range_position;
        reg->range_upper_bound = range_upper_bound;
        reg->timeout = timeout;
        if (context != nullptr)
            reg->contextName = varlune_strdup(context);
        reg->modes = v->acl == 1 ? REG_CAN_GET : (REG_CAN_GET | REG_CAN_SET);
        (void)varlune_register_handler(reg);
    }
    return SNMP_ERR_NOERROR;
}

int varlune_register_mib_table_row(const char *moduleName, varlune_old_api_var *var, size_t varsize,
                                   size_t numvars, oid *mibloc, size_t mibloclen, int priority,
                                   int var_subid, varlune_session *, const char *context,
                                   int timeout, int flags) noexcept {
    auto *bytes = reinterpret_cast<u_char *>(var);
    uint32_t ubound = 0;
    int rc = 0;
    for (size_t i = 0; i < numvars && mibloclen >= size_t(var_subid); ++i) {
        auto *v = reinterpret_cast<varlune_old_api_var *>(bytes + i * varsize);
        varlune_mib_handler *h = varlune_old_api_handler_create();
        auto *copy = static_cast<varlune_old_api_var *>(clone_element(v));
        varlune_handler_registration *reg =
            h != nullptr
                ? varlune_registration_create(moduleName, h, mibloc, mibloclen, REG_READ_WRITE)
                : nullptr;
        if (h == nullptr || copy == nullptr || reg == nullptr) {
            varlune_free(copy);
            if (reg != nullptr)
                varlune_registration_free(reg);
            else
                varlune_handler_free(h);
            return SNMP_ERR_GENERR;
        }
        h->myvoid = copy;
        h->data_clone = clone_element;
        h->data_free = free_element;
        const size_t first = size_t(var_subid) - v->namelen;
        for (size_t k = 0; k < v->namelen; ++k)
            reg->root_oid[first + k] = v->name[k];
        if (v->namelen > 0 && v->name[v->namelen - 1] > ubound)
            ubound = v->name[v->namelen - 1];
        reg->priority = priority;
        reg->timeout = timeout;
        if (context != nullptr)
            reg->contextName = varlune_strdup(context);
        const int r = varlune_register_handler_nocallback(reg);
        if (r != MIB_REGISTERED_OK && rc == MIB_REGISTERED_OK)
            rc = r;
    }
    if (rc != 0)
        return rc;
    registry_callback_params p{};
    p.name = mibloc;
    p.name_len = mibloclen;
    p.priority = priority;
    p.range_position = var_subid;
    p.range_upper_bound = int(ubound);
    p.timeout = timeout;
    p.flags = uint8_t(flags);
    p.contextName = context;
    return snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID, &p);
}

int varlune_old_api_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                            varlune_agent_request_info *reqinfo,
                            varlune_request_info *requests) noexcept {
    auto *stored = static_cast<varlune_old_api_var *>(handler->myvoid);
    if (stored == nullptr)
        return SNMP_ERR_GENERR;
    varlune_old_api_var vp{};
    vp.magic = stored->magic;
    vp.type = stored->type;
    vp.acl = stored->acl;
    vp.findVar = stored->findVar;
    vp.namelen = u_char(reginfo->root_oid_len);
    std::memcpy(vp.name, reginfo->root_oid, reginfo->root_oid_len * sizeof(oid));
    const int exact = (reqinfo->mode == MODE_GETNEXT || reqinfo->mode == MODE_GETBULK) ? 0 : 1;

    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        oid kept[VARLUNE_MAX_OID_LEN];
        const size_t kept_len = vb->name_length;
        std::memcpy(kept, vb->name, kept_len * sizeof(oid));
        WriteMethod *write_method = nullptr;
        u_char *access = nullptr;
        if (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT ||
            reqinfo->mode == MODE_SET_RESERVE1) {
            oid buf[VARLUNE_MAX_OID_LEN];
            size_t len = vb->name_length;
            std::memcpy(buf, vb->name, len * sizeof(oid));
            size_t var_len = 0;
            if (vp.findVar != nullptr)
                access = vp.findVar(&vp, buf, &len, exact, &var_len, &write_method);
            snmp_set_var_objid(vb, buf, len);
            if (access != nullptr) {
                if (reqinfo->mode != MODE_SET_RESERVE1)
                    snmp_set_var_typed_value(vb, vp.type, access, var_len);
            } else if (snmp_oid_compare(kept, kept_len, buf, len) != 0) {
                VARLUNE_DEBUGMSGTL("old_api", "evil_client: %s\n", reginfo->handler_name);
                snmp_set_var_objid(vb, kept, kept_len);
            }
            if (reqinfo->mode != MODE_SET_RESERVE1)
                continue;
            auto *cache = static_cast<varlune_old_api_cache *>(
                varlune_calloc(1, sizeof(varlune_old_api_cache)));
            varlune_data_list *node =
                cache != nullptr ? varlune_create_data_list("old_api", cache, free_old_api_cache)
                                 : nullptr;
            if (node == nullptr) {
                varlune_free(cache);
                varlune_request_set_error(r, SNMP_ERR_RESOURCEUNAVAILABLE);
                return SNMP_ERR_RESOURCEUNAVAILABLE;
            }
            cache->data = access;
            cache->write_method = write_method;
            varlune_request_add_list_data(r, node);
        }
        if (MODE_IS_SET(reqinfo->mode)) {
            auto *cache =
                static_cast<varlune_old_api_cache *>(varlune_request_get_data(r, "old_api"));
            if (cache == nullptr || cache->write_method == nullptr) {
                varlune_request_set_error(r, SNMP_ERR_NOTWRITABLE);
                return SNMP_ERR_NOTWRITABLE;
            }
            // The write method may read the requesting PDU through the
            // current agent session, which the dispatcher keeps set.
            const int ret =
                cache->write_method(reqinfo->mode, vb->val.string, vb->type, vb->val_len,
                                    cache->data, vb->name, vb->name_length);
            if (ret != 0)
                varlune_request_set_error(r, ret);
        }
    }
    return SNMP_ERR_NOERROR;
}

} // extern "C"
