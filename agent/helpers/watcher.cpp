// The watcher helpers: objects answered straight from a variable of the
// agent, the timestamp watcher and the test-and-increment spinlock.
#include <varlune/agent/watcher.h>

#include <algorithm>
#include <cstring>

#include <varlune/agent/instance.h>
#include <varlune/agent/scalar.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

using varlune::agent::helpers::drop_registration;

// The value as it was before a SET, kept on the request for UNDO.
struct watcher_undo {
    size_t length;
    u_char bytes[1];
};

size_t unit_bytes(const varlune_watcher_info *info) {
    return (info->flags & WATCHER_FLAG_OID_UNITS) != 0 ? sizeof(oid) : 1;
}

// The most bytes the target can take. A string target holds one byte more,
// for its NUL.
size_t capacity(const varlune_watcher_info *info) {
    return std::max(info->size, info->max_size) * unit_bytes(info);
}

size_t current_length(const varlune_watcher_info *info) {
    if ((info->flags & WATCHER_FLAG_STRING) != 0) {
        const size_t bound = capacity(info);
        const char *text = static_cast<const char *>(info->target);
        return bound != 0 ? strnlen(text, bound) : std::strlen(text);
    }
    const size_t size = (info->flags & WATCHER_FLAG_SIZE_POINTER) != 0 && info->size_ptr != nullptr
                            ? *info->size_ptr
                            : info->size;
    return size * unit_bytes(info);
}

void store(varlune_watcher_info *info, const u_char *bytes, size_t length) {
    if (length != 0)
        std::memcpy(info->target, bytes, length);
    if ((info->flags & WATCHER_FLAG_STRING) != 0) {
        static_cast<char *>(info->target)[length] = '\0';
        return;
    }
    const size_t size = length / unit_bytes(info);
    if ((info->flags & WATCHER_FLAG_SIZE_POINTER) != 0 && info->size_ptr != nullptr)
        *info->size_ptr = size;
    else
        info->size = size;
}

int check_set(const varlune_watcher_info *info, const varlune_varbind *vb) {
    if (vb->type != info->asn_type)
        return SNMP_ERR_WRONGTYPE;
    if ((info->flags & WATCHER_FLAG_MAX) != 0) {
        if (vb->val_len > info->max_size * unit_bytes(info))
            return SNMP_ERR_WRONGLENGTH;
    } else if ((info->flags & WATCHER_FLAG_FIXED) != 0 && vb->val_len != current_length(info)) {
        return SNMP_ERR_WRONGLENGTH;
    }
    // Whatever the flags say, the value must fit the variable.
    if (vb->val_len > capacity(info))
        return SNMP_ERR_WRONGLENGTH;
    if ((info->flags & WATCHER_FLAG_STRING) != 0 && vb->val_len != 0 &&
        std::memchr(vb->val.string, '\0', vb->val_len) != nullptr)
        return SNMP_ERR_WRONGVALUE;
    return SNMP_ERR_NOERROR;
}

int fail(varlune_mib_handler *handler, varlune_request_info *request, int error) {
    varlune_request_set_error(request, error);
    handler->flags |= HANDLER_FLAG_STOP_ONCE;
    return SNMP_ERR_NOERROR;
}

void *clone_info(void *data) {
    return varlune_memdup(data, sizeof(varlune_watcher_info));
}

void free_info(void *data) {
    varlune_free(data);
}

// A handler over `data` that passes every request on down the chain.
varlune_mib_handler *auto_next_handler(const char *name, Varlune_Node_Handler *method, void *data) {
    varlune_mib_handler *h = varlune_handler_create(name, method);
    if (h != nullptr) {
        h->myvoid = data;
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
    }
    return h;
}

varlune_mib_handler *owning_handler(varlune_watcher_info *info) {
    varlune_mib_handler *h = varlune_watcher_handler_create(info);
    if (h != nullptr) {
        h->data_clone = clone_info;
        h->data_free = free_info;
    }
    return h;
}

int register_with(varlune_handler_registration *reginfo, varlune_mib_handler *h,
                  int (*registrar)(varlune_handler_registration *)) {
    if (h == nullptr || reginfo == nullptr) {
        varlune_handler_free(h);
        return drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, h, nullptr);
    return registrar(reginfo);
}

// Registers a handler that owns `info`; `info` is freed when no handler can
// be made for it.
int register_owned(varlune_handler_registration *reginfo, varlune_watcher_info *info,
                   int (*registrar)(varlune_handler_registration *)) {
    varlune_mib_handler *h = owning_handler(info);
    if (h == nullptr)
        varlune_free(info);
    return register_with(reginfo, h, registrar);
}

int watch_typed(const char *name, const oid *reg_oid, size_t reg_oid_len, void *it,
                Varlune_Node_Handler *subhandler, u_char type, uint32_t modes) {
    varlune_watcher_info *info =
        varlune_watcher_info_create(it, sizeof(int32_t), type, WATCHER_FLAG_FIXED);
    varlune_mib_handler *h = info != nullptr ? owning_handler(info) : nullptr;
    varlune_handler_registration *reg =
        h != nullptr
            ? varlune_registration_create_for_method(name, subhandler, reg_oid, reg_oid_len, modes)
            : nullptr;
    if (reg == nullptr) {
        if (h != nullptr)
            varlune_handler_free(h); // frees the info it owns
        else
            varlune_free(info);
        return SNMP_ERR_RESOURCEUNAVAILABLE;
    }
    varlune_inject_handler(reg, h, nullptr);
    return varlune_scalar_register(reg);
}

} // namespace

extern "C" {

varlune_watcher_info *varlune_watcher_info_init(varlune_watcher_info *info, void *data, size_t size,
                                                u_char type, int flags) noexcept {
    return varlune_watcher_info_init_full(info, data, size, type,
                                          flags != 0 ? flags : WATCHER_FLAG_FIXED, size, nullptr);
}

varlune_watcher_info *varlune_watcher_info_init_full(varlune_watcher_info *info, void *data,
                                                     size_t size, u_char type, int flags,
                                                     size_t max_size, size_t *size_ptr) noexcept {
    if (info == nullptr)
        return nullptr;
    info->target = data;
    info->size = size;
    info->max_size = max_size;
    info->asn_type = type;
    info->flags = flags;
    info->size_ptr = size_ptr;
    return info;
}

varlune_watcher_info *varlune_watcher_info_create(void *data, size_t size, u_char type,
                                                  int flags) noexcept {
    auto *info =
        static_cast<varlune_watcher_info *>(varlune_calloc(1, sizeof(varlune_watcher_info)));
    return varlune_watcher_info_init(info, data, size, type, flags);
}

varlune_watcher_info *varlune_watcher_info_create_full(void *data, size_t size, u_char type,
                                                       int flags, size_t max_size,
                                                       size_t *size_ptr) noexcept {
    auto *info =
        static_cast<varlune_watcher_info *>(varlune_calloc(1, sizeof(varlune_watcher_info)));
    return varlune_watcher_info_init_full(info, data, size, type, flags, max_size, size_ptr);
}

varlune_mib_handler *varlune_watcher_handler_create(varlune_watcher_info *info) noexcept {
    return auto_next_handler("watcher", varlune_watcher_helper_handler, info);
}

varlune_mib_handler *varlune_watcher_timestamp_handler_create(void *timestamp) noexcept {
    return auto_next_handler("watcher-timestamp", varlune_watcher_timestamp_handler, timestamp);
}

varlune_mib_handler *varlune_watcher_spinlock_handler_create(int32_t *lock) noexcept {
    return auto_next_handler("watcher-spinlock", varlune_watcher_spinlock_handler, lock);
}

int varlune_watcher_register_instance(varlune_handler_registration *reginfo,
                                      varlune_watcher_info *info) noexcept {
    return register_with(reginfo, varlune_watcher_handler_create(info), varlune_instance_register);
}

int varlune_watcher_register_instance_owned(varlune_handler_registration *reginfo,
                                            varlune_watcher_info *info) noexcept {
    return register_owned(reginfo, info, varlune_instance_register);
}

int varlune_watcher_register_scalar(varlune_handler_registration *reginfo,
                                    varlune_watcher_info *info) noexcept {
    return register_with(reginfo, varlune_watcher_handler_create(info), varlune_scalar_register);
}

int varlune_watcher_register_scalar_owned(varlune_handler_registration *reginfo,
                                          varlune_watcher_info *info) noexcept {
    return register_owned(reginfo, info, varlune_scalar_register);
}

int varlune_watcher_register_timestamp(varlune_handler_registration *reginfo,
                                       void *timestamp) noexcept {
    return register_with(reginfo, varlune_watcher_timestamp_handler_create(timestamp),
                         varlune_scalar_register);
}

int varlune_watcher_register_timestamp_handler(varlune_mib_handler *handler,
                                               varlune_handler_registration *reginfo,
                                               void *timestamp) noexcept {
    if (handler != nullptr)
        handler->myvoid = timestamp;
    return register_with(reginfo, handler, varlune_scalar_register);
}

int varlune_watcher_register_spinlock(varlune_handler_registration *reginfo,
                                      int32_t *lock) noexcept {
    varlune_mib_handler *spin = varlune_watcher_spinlock_handler_create(lock);
    varlune_watcher_info *info =
        varlune_watcher_info_create(lock, sizeof(int32_t), ASN_INTEGER, WATCHER_FLAG_FIXED);
    if (spin == nullptr || info == nullptr) {
        varlune_handler_free(spin);
        varlune_free(info);
        return drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, spin, nullptr);
    return varlune_watcher_register_scalar_owned(reginfo, info);
}

int varlune_watch_ulong_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len,
                               uint32_t *it, Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_UNSIGNED, REG_READ_WRITE);
}

int varlune_watch_ulong_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                  uint32_t *it, Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_UNSIGNED, REG_CAN_GET);
}

int varlune_watch_long_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                              Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_INTEGER, REG_READ_WRITE);
}

int varlune_watch_long_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                 int32_t *it, Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_INTEGER, REG_CAN_GET);
}

int varlune_watch_int_scalar(const char *name, const oid *reg_oid, size_t reg_oid_len, int32_t *it,
                             Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_INTEGER, REG_READ_WRITE);
}

int varlune_watch_int_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                int32_t *it, Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_INTEGER, REG_CAN_GET);
}

int varlune_watch_counter_scalar_ro(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                    uint32_t *it, Varlune_Node_Handler *subhandler) noexcept {
    return watch_typed(name, reg_oid, reg_oid_len, it, subhandler, ASN_COUNTER, REG_CAN_GET);
}

int varlune_watcher_helper_handler(varlune_mib_handler *handler, varlune_handler_registration *,
                                   varlune_agent_request_info *reqinfo,
                                   varlune_request_info *requests) noexcept {
    auto *info = static_cast<varlune_watcher_info *>(handler->myvoid);
    varlune_varbind *vb = requests->requestvb;
    VARLUNE_DEBUGMSGTL("helper:watcher", "Got request:  %d\n", reqinfo->mode);
    switch (reqinfo->mode) {
    case MODE_GET:
        snmp_set_var_typed_value(vb, info->asn_type, info->target, current_length(info));
        break;
    case MODE_SET_RESERVE1: {
        const int error = check_set(info, vb);
        if (error != SNMP_ERR_NOERROR)
            return fail(handler, requests, error);
        break;
    }
    case MODE_SET_RESERVE2: {
        const size_t length = current_length(info);
        auto *undo = static_cast<watcher_undo *>(
            varlune_malloc(offsetof(watcher_undo, bytes) + std::max<size_t>(length, 1)));
        varlune_data_list *node =
            undo != nullptr ? varlune_create_data_list("watcher", undo, varlune_free) : nullptr;
        if (node == nullptr) {
            varlune_free(undo);
            return fail(handler, requests, SNMP_ERR_RESOURCEUNAVAILABLE);
        }
        undo->length = length;
        if (length != 0)
            std::memcpy(undo->bytes, info->target, length);
        varlune_request_add_list_data(requests, node);
        break;
    }
    case MODE_SET_ACTION:
        store(info, vb->val.string, vb->val_len);
        break;
    case MODE_SET_UNDO: {
        const auto *undo =
            static_cast<const watcher_undo *>(varlune_request_get_data(requests, "watcher"));
        if (undo != nullptr)
            store(info, undo->bytes, undo->length);
        break;
    }
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
        break;
    default:
        snmp_log(LOG_ERR, "watcher handler called with an unknown mode: %d\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    return SNMP_ERR_NOERROR;
}

int varlune_watcher_timestamp_handler(varlune_mib_handler *handler, varlune_handler_registration *,
                                      varlune_agent_request_info *reqinfo,
                                      varlune_request_info *requests) noexcept {
    switch (reqinfo->mode) {
    case MODE_GET: {
        uint32_t ticks = 0;
        if ((handler->flags & WATCHER_TIMESTAMP_READY_TICKS) != 0)
            ticks = *static_cast<const uint32_t *>(handler->myvoid);
        else
            ticks = agent_uptime_since(static_cast<const struct timeval *>(handler->myvoid));
        snmp_set_var_typed_value(requests->requestvb, ASN_TIMETICKS, &ticks, sizeof ticks);
        break;
    }
    case MODE_SET_RESERVE1:
        varlune_request_set_error(requests, SNMP_ERR_NOTWRITABLE);
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
        return SNMP_ERR_NOTWRITABLE;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

int varlune_watcher_spinlock_handler(varlune_mib_handler *handler, varlune_handler_registration *,
                                     varlune_agent_request_info *reqinfo,
                                     varlune_request_info *requests) noexcept {
    auto *lock = static_cast<int32_t *>(handler->myvoid);
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            if (r->processed != 0)
                continue;
            const varlune_varbind *vb = r->requestvb;
            // Test-and-increment: the error names the varbind whose value
            // is not the lock's.
            if (vb->type != ASN_INTEGER || vb->val_len != sizeof(int32_t) ||
                *vb->val.integer != *lock) {
                varlune_request_set_error(r, SNMP_ERR_INCONSISTENTVALUE);
                handler->flags |= HANDLER_FLAG_STOP_ONCE;
                return SNMP_ERR_INCONSISTENTVALUE;
            }
        }
        break;
    case MODE_SET_COMMIT:
        *lock = *lock == INT32_MAX ? 0 : *lock + 1;
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

} // extern "C"
