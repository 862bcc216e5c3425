// The instance helper: a chain that answers for one fully qualified
// instance, the typed single-instance registrations and the number-file
// instance.
#include <varlune/agent/instance.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include <varlune/agent/watcher.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

using varlune::agent::helpers::drop_registration;

// Private data of "file_num_handler", shared by every clone of the handler.
struct num_file_instance_info {
    int ref_count;
    char *file_name;
    FILE *filep;
    u_char asn_type;
    // The SET in progress made the file: its failure takes it away again.
    bool created;
};

void *num_file_info_clone(void *data) {
    auto *nfi = static_cast<num_file_instance_info *>(data);
    ++nfi->ref_count;
    return nfi;
}

void num_file_info_free(void *data) {
    auto *nfi = static_cast<num_file_instance_info *>(data);
    if (nfi == nullptr || --nfi->ref_count > 0)
        return;
    if (nfi->filep != nullptr)
        std::fclose(nfi->filep);
    varlune_free(nfi->file_name);
    varlune_free(nfi);
}

// The file's whole content, as the undo of a SET must put it back.
bool read_all(FILE *f, std::string &out) {
    out.clear();
    std::rewind(f);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return std::ferror(f) == 0;
}

bool replace_content(FILE *f, const std::string &text) {
    std::rewind(f);
    if (std::fflush(f) != 0 || ftruncate(fileno(f), 0) != 0)
        return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size())
        return false;
    return std::fflush(f) == 0;
}

void close_file(num_file_instance_info *nfi) {
    if (nfi->filep != nullptr) {
        std::fclose(nfi->filep);
        nfi->filep = nullptr;
    }
}

// Ends a SET that did not go through: a file it made is removed.
void abandon_file(num_file_instance_info *nfi) {
    close_file(nfi);
    if (nfi->created)
        unlink(nfi->file_name);
    nfi->created = false;
}

void free_saved_content(void *data) {
    delete static_cast<std::string *>(data);
}

std::string format_number(u_char type, const varlune_varbind *vb) {
    char text[32];
    if (type == ASN_INTEGER)
        std::snprintf(text, sizeof text, "%" PRId32, *vb->val.integer);
    else
        std::snprintf(text, sizeof text, "%" PRIu32, *vb->val.uinteger);
    return text;
}

// Opens the number file for a SET without truncating it: until ACTION the
// file must still hold the old number, so that a SET that fails elsewhere
// leaves it as it was and UNDO can write the old content back.
FILE *open_for_update(const char *path, bool *created) {
    *created = false;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        *created = fd >= 0;
    }
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, "r+");
    if (f == nullptr) {
        close(fd);
        if (*created)
            unlink(path);
        *created = false;
    }
    return f;
}

int num_file_get(num_file_instance_info *nfi, varlune_request_info *request) {
    FILE *f = std::fopen(nfi->file_name, "re");
    int found = 0;
    int32_t sval = 0;
    uint32_t uval = 0;
    if (f != nullptr) {
        if (nfi->asn_type == ASN_INTEGER)
            found = std::fscanf(f, "%" SCNd32, &sval);
        else
            found = std::fscanf(f, "%" SCNu32, &uval);
        std::fclose(f);
    }
    if (found != 1) {
        varlune_request_set_error(request, SNMP_NOSUCHINSTANCE);
        return -1;
    }
    if (nfi->asn_type == ASN_INTEGER)
        snmp_set_var_typed_value(request->requestvb, nfi->asn_type, &sval, sizeof sval);
    else
        snmp_set_var_typed_value(request->requestvb, nfi->asn_type, &uval, sizeof uval);
    return 0;
}

int register_typed(const char *name, const oid *reg_oid, size_t reg_oid_len, void *it,
                   Varlune_Node_Handler *subhandler, u_char type, uint32_t modes,
                   const char *context) {
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(name, subhandler, reg_oid, reg_oid_len, modes);
    if (reg == nullptr)
        return varlune::agent::registration_not_made(name, reg_oid, reg_oid_len);
    if (context != nullptr) {
        reg->contextName = varlune_strdup(context);
        if (reg->contextName == nullptr) {
            return drop_registration(reg);
        }
    }
    varlune_watcher_info *info =
        varlune_watcher_info_create(it, sizeof(int32_t), type, WATCHER_FLAG_FIXED);
    if (info == nullptr) {
        return drop_registration(reg);
    }
    return varlune_watcher_register_instance_owned(reg, info);
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_instance_handler_create(void) noexcept {
    return varlune_handler_create("instance", varlune_instance_helper_handler);
}

int varlune_instance_register(varlune_handler_registration *reginfo) noexcept {
    varlune_mib_handler *h = varlune_instance_handler_create();
    if (h == nullptr) {
        return drop_registration(reginfo);
    }
    h->flags |= HANDLER_FLAG_INSTANCE;
    varlune_inject_handler(reginfo, h, nullptr);
    return varlune::agent::helpers::register_serialized(reginfo);
}

int varlune_instance_register_read_only(varlune_handler_registration *reginfo) noexcept {
    varlune_mib_handler *h = varlune_instance_handler_create();
    varlune_mib_handler *ro = varlune::agent::helpers::read_only_step();
    if (h == nullptr || ro == nullptr) {
        varlune_handler_free(h);
        varlune_handler_free(ro);
        return drop_registration(reginfo);
    }
    varlune_inject_handler(reginfo, h, nullptr);
    varlune_inject_handler(reginfo, ro, nullptr);
    return varlune::agent::helpers::register_serialized(reginfo);
}

int varlune_instance_helper_handler(varlune_mib_handler *handler,
                                    varlune_handler_registration *reginfo,
                                    varlune_agent_request_info *reqinfo,
                                    varlune_request_info *requests) noexcept {
    varlune_varbind *vb = requests->requestvb;
    const int cmp =
        snmp_oid_compare(vb->name, vb->name_length, reginfo->root_oid, reginfo->root_oid_len);
    VARLUNE_DEBUGMSGTL("helper:instance", "Got request:\n");
    switch (reqinfo->mode) {
    case MODE_GET:
        if (cmp != 0) {
            varlune_request_set_error(requests, SNMP_NOSUCHINSTANCE);
            return SNMP_ERR_NOERROR;
        }
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    case MODE_SET_RESERVE1:
    case MODE_SET_RESERVE2:
    case MODE_SET_ACTION:
    case MODE_SET_COMMIT:
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        if (cmp != 0) {
            varlune_request_set_error(requests, SNMP_ERR_NOCREATION);
            return SNMP_ERR_NOERROR;
        }
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    case MODE_GETNEXT: {
        if (cmp > 0 || (cmp == 0 && requests->inclusive == 0))
            return SNMP_ERR_NOERROR;
        reqinfo->mode = MODE_GET;
        snmp_set_var_objid(vb, reginfo->root_oid, reginfo->root_oid_len);
        const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
        reqinfo->mode = MODE_GETNEXT;
        // An exception from the GET would end the walk here; NULL lets the
        // dispatcher go on past this registration instead.
        if (requests->delegated == 0 &&
            (vb->type == SNMP_NOSUCHOBJECT || vb->type == SNMP_NOSUCHINSTANCE))
            vb->type = ASN_NULL;
        return ret;
    }
    default:
        snmp_log(LOG_ERR, "varlune_instance_helper_handler: illegal mode\n");
        varlune_request_set_error(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
}

#define VL_TYPED(fn, ctype, type, modes)                                                           \
    int fn(const char *name, const oid *reg_oid, size_t reg_oid_len, ctype *it,                    \
           Varlune_Node_Handler *subhandler) noexcept {                                            \
        return register_typed(name, reg_oid, reg_oid_len, it, subhandler, type, modes, nullptr);   \
    }
#define VL_TYPED_CTX(fn, ctype, type, modes)                                                       \
    int fn(const char *name, const oid *reg_oid, size_t reg_oid_len, ctype *it,                    \
           Varlune_Node_Handler *subhandler, const char *contextName) noexcept {                   \
        return register_typed(name, reg_oid, reg_oid_len, it, subhandler, type, modes,             \
                              contextName);                                                        \
    }

VL_TYPED(varlune_instance_register_ulong_ro, uint32_t, ASN_UNSIGNED, REG_CAN_GET)
VL_TYPED(varlune_instance_register_ulong, uint32_t, ASN_UNSIGNED, REG_READ_WRITE)
VL_TYPED(varlune_instance_register_uint_ro, uint32_t, ASN_UNSIGNED, REG_CAN_GET)
VL_TYPED(varlune_instance_register_uint, uint32_t, ASN_UNSIGNED, REG_READ_WRITE)
VL_TYPED(varlune_instance_register_counter_ro, uint32_t, ASN_COUNTER, REG_CAN_GET)
VL_TYPED(varlune_instance_register_long_ro, int32_t, ASN_INTEGER, REG_CAN_GET)
VL_TYPED(varlune_instance_register_long, int32_t, ASN_INTEGER, REG_READ_WRITE)
VL_TYPED(varlune_instance_register_int_ro, int32_t, ASN_INTEGER, REG_CAN_GET)
VL_TYPED(varlune_instance_register_int, int32_t, ASN_INTEGER, REG_READ_WRITE)
VL_TYPED_CTX(varlune_instance_register_uint_ro_ctx, uint32_t, ASN_UNSIGNED, REG_CAN_GET)
VL_TYPED_CTX(varlune_instance_register_uint_ctx, uint32_t, ASN_UNSIGNED, REG_READ_WRITE)
VL_TYPED_CTX(varlune_instance_register_counter_ro_ctx, uint32_t, ASN_COUNTER, REG_CAN_GET)
VL_TYPED_CTX(varlune_instance_register_long_ro_ctx, int32_t, ASN_INTEGER, REG_CAN_GET)
VL_TYPED_CTX(varlune_instance_register_long_ctx, int32_t, ASN_INTEGER, REG_READ_WRITE)
VL_TYPED_CTX(varlune_instance_register_int_ro_ctx, int32_t, ASN_INTEGER, REG_CAN_GET)
VL_TYPED_CTX(varlune_instance_register_int_ctx, int32_t, ASN_INTEGER, REG_READ_WRITE)

#undef VL_TYPED
#undef VL_TYPED_CTX

int varlune_register_read_only_int_instance(const char *name, const oid *reg_oid,
                                            size_t reg_oid_len, int32_t *it,
                                            Varlune_Node_Handler *subhandler) noexcept {
    return varlune_instance_register_int_ro(name, reg_oid, reg_oid_len, it, subhandler);
}

int varlune_register_read_only_int_instance_context(const char *name, const oid *reg_oid,
                                                    size_t reg_oid_len, int32_t *it,
                                                    Varlune_Node_Handler *subhandler,
                                                    const char *contextName) noexcept {
    return varlune_instance_register_int_ro_ctx(name, reg_oid, reg_oid_len, it, subhandler,
                                                contextName);
}

int varlune_register_num_file_instance(const char *name, const oid *reg_oid, size_t reg_oid_len,
                                       const char *file_name, int asn_type, int mode,
                                       Varlune_Node_Handler *subhandler,
                                       const char *contextName) noexcept {
    if (name == nullptr || reg_oid == nullptr || file_name == nullptr) {
        snmp_log(LOG_ERR, "bad parameter to varlune_register_num_file_instance\n");
        return MIB_REGISTRATION_FAILED;
    }
    auto *nfi =
        static_cast<num_file_instance_info *>(varlune_calloc(1, sizeof(num_file_instance_info)));
    if (nfi != nullptr && (nfi->file_name = varlune_strdup(file_name)) == nullptr) {
        varlune_free(nfi);
        nfi = nullptr;
    }
    if (nfi == nullptr) {
        snmp_log(LOG_ERR, "could not not allocate memory\n");
        return varlune::agent::registration_not_made(name, reg_oid, reg_oid_len);
    }
    nfi->ref_count = 1;
    nfi->asn_type = static_cast<u_char>(asn_type);

    varlune_mib_handler *fh =
        varlune_handler_create("file_num_handler", varlune_instance_num_file_handler);
    if (fh == nullptr) {
        num_file_info_free(nfi);
        return varlune::agent::registration_not_made(name, reg_oid, reg_oid_len);
    }
    fh->myvoid = nfi;
    fh->data_clone = num_file_info_clone;
    fh->data_free = num_file_info_free;

    const uint32_t modes = mode == 0 ? REG_DEFAULT_MODES : static_cast<uint32_t>(mode);
    varlune_handler_registration *reg = nullptr;
    if (subhandler != nullptr) {
        reg = varlune_registration_create_for_method(name, subhandler, reg_oid, reg_oid_len, modes);
        if (reg != nullptr)
            varlune_inject_handler(reg, fh, nullptr);
    } else {
        reg = varlune_registration_create(name, fh, reg_oid, reg_oid_len, modes);
    }
    if (reg == nullptr) {
        varlune_handler_free(fh);
        return varlune::agent::registration_not_made(name, reg_oid, reg_oid_len);
    }
    if (contextName != nullptr && (reg->contextName = varlune_strdup(contextName)) == nullptr) {
        return drop_registration(reg);
    }
    return mode == 1 ? varlune_instance_register_read_only(reg) : varlune_instance_register(reg);
}

int varlune_instance_num_file_handler(varlune_mib_handler *handler,
                                      varlune_handler_registration *reginfo,
                                      varlune_agent_request_info *reqinfo,
                                      varlune_request_info *requests) noexcept {
    auto *nfi = static_cast<num_file_instance_info *>(handler->myvoid);
    VARLUNE_DEBUGMSGTL("num_file_instance", "Got request:  %d\n", reqinfo->mode);
    switch (reqinfo->mode) {
    case MODE_GET:
        if (num_file_get(nfi, requests) != 0)
            return SNMP_ERR_NOERROR;
        break;
    case MODE_SET_RESERVE1:
        if (requests->requestvb->type != nfi->asn_type) {
            varlune_request_set_error(requests, SNMP_ERR_WRONGTYPE);
            return SNMP_ERR_NOERROR;
        }
        break;
    case MODE_SET_RESERVE2: {
        abandon_file(nfi);
        nfi->filep = open_for_update(nfi->file_name, &nfi->created);
        if (nfi->filep == nullptr) {
            varlune_request_set_error(requests, SNMP_ERR_NOTWRITABLE);
            return SNMP_ERR_NOERROR;
        }
        std::string *old = new (std::nothrow) std::string;
        varlune_data_list *node =
            old != nullptr ? varlune_create_data_list("instance", old, free_saved_content)
                           : nullptr;
        bool ok = node != nullptr;
        try {
            ok = ok && read_all(nfi->filep, *old);
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            if (node != nullptr) {
                varlune_free_list_data(node);
                varlune_free(node);
            } else {
                delete old;
            }
            abandon_file(nfi);
            varlune_request_set_error(requests, SNMP_ERR_RESOURCEUNAVAILABLE);
            return SNMP_ERR_NOERROR;
        }
        varlune_request_add_list_data(requests, node);
        break;
    }
    case MODE_SET_ACTION: {
        bool ok = nfi->filep != nullptr;
        try {
            ok = ok &&
                 replace_content(nfi->filep, format_number(nfi->asn_type, requests->requestvb));
        } catch (...) {
            ok = false;
        }
        if (!ok) {
            varlune_request_set_error(requests, SNMP_ERR_GENERR);
            return SNMP_ERR_NOERROR;
        }
        break;
    }
    case MODE_SET_COMMIT:
        close_file(nfi);
        nfi->created = false;
        break;
    case MODE_SET_FREE:
        abandon_file(nfi);
        break;
    case MODE_SET_UNDO: {
        auto *old = static_cast<std::string *>(varlune_request_get_data(requests, "instance"));
        if (!nfi->created &&
            (nfi->filep == nullptr || old == nullptr || !replace_content(nfi->filep, *old)))
            varlune_request_set_error(requests, SNMP_ERR_UNDOFAILED);
        abandon_file(nfi);
        break;
    }
    default:
        snmp_log(LOG_ERR, "varlune_instance_num_file_handler: illegal mode\n");
        varlune_request_set_error(requests, SNMP_ERR_GENERR);
        return SNMP_ERR_NOERROR;
    }
    if (handler->next != nullptr && handler->next->access_method != nullptr)
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    return SNMP_ERR_NOERROR;
}

} // extern "C"
