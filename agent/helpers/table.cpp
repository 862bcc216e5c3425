// The table helper: range and column checks, index decoding into a per-request
// table request info, and the sparse pass that lets GETNEXT requests that ran
// off a column go on with the next one.
#include <cstdarg>
#include <cstring>
#include <new>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

constexpr const char *kTableName = TABLE_HANDLER_NAME;

bool is_set_mode(int mode) {
    // Every SET phase, the baby-step modes below 128 and a SET PDU's own type.
    return mode < 128 || mode == MODE_SET_BEGIN || mode == SNMP_MSG_SET;
}

bool walks_forward(int mode) {
    return mode == MODE_GETNEXT || mode == MODE_GETBULK;
}

void free_reqinfo(void *data) {
    auto *t = static_cast<varlune_table_reqinfo *>(data);
    if (t == nullptr)
        return;
    snmp_free_varbind(t->indexes);
    varlune_free(t);
}

// An error for the request, and none of the data the helpers left on it.
void cleanup(varlune_request_info *request, int error) {
    if (error != SNMP_ERR_NOERROR)
        varlune_request_set_error(request, error);
    varlune_free_request_data_sets(request);
}

void *clone_reginfo(void *data) {
    const auto *from = static_cast<const varlune_table_reginfo *>(data);
    if (from == nullptr)
        return nullptr;
    auto *to = static_cast<varlune_table_reginfo *>(varlune_malloc(sizeof(varlune_table_reginfo)));
    if (to == nullptr)
        return nullptr;
    *to = *from;
    to->indexes = nullptr;
    if (from->indexes != nullptr) {
        to->indexes = snmp_clone_varbind(from->indexes);
        if (to->indexes == nullptr) {
            varlune_free(to);
            return nullptr;
        }
    }
    return to;
}

void free_reginfo(void *data) {
    varlune_table_reginfo_free(static_cast<varlune_table_reginfo *>(data));
}

// root.1.column into buf; false when it does not fit.
bool column_oid(const varlune_handler_registration *reg, uint32_t column, oid *buf, size_t *len) {
    if (reg->root_oid_len + 2 > VARLUNE_MAX_OID_LEN)
        return false;
    std::memcpy(buf, reg->root_oid, reg->root_oid_len * sizeof(oid));
    buf[reg->root_oid_len] = 1;
    buf[reg->root_oid_len + 1] = column;
    *len = reg->root_oid_len + 2;
    return true;
}

void cut_name(varlune_varbind *vb, size_t len) {
    if (vb->name_length > len)
        vb->name_length = len;
}

// Decodes the index suffix into the copy of the template; index_count counts
// the values decoded completely. Returns the sub-identifiers left over.
size_t decode_indexes(varlune_table_reqinfo *t) {
    t->index_count = 0;
    oid *cursor = t->index_oid;
    size_t remaining = t->index_oid_len;
    // Without a suffix every value is padded (zero) and none counts; once a
    // value fails or the suffix is used up, the later ones stay unfilled.
    const bool padded = remaining == 0;
    bool stop = false;
    for (varlune_varbind *vb = t->indexes; vb != nullptr; vb = vb->next) {
        if (stop)
            break;
        if (parse_one_oid_index(&cursor, &remaining, vb, 1) != 0) {
            stop = true;
            continue;
        }
        if (padded)
            continue;
        ++t->index_count;
        if (remaining == 0)
            stop = true;
    }
    return remaining;
}

int sparse_pass(varlune_handler_registration *reginfo, varlune_agent_request_info *reqinfo,
                varlune_request_info *requests) {
    if (reqinfo->mode != MODE_GETNEXT)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        if (r->delegated || vb == nullptr || (vb->type == ASN_NULL && r->processed))
            continue;
        if (vb->type == SNMP_NOSUCHINSTANCE) {
            VARLUNE_DEBUGMSGTL("helper:table", "retry of a request without instance\n");
            vb->type = ASN_PRIV_RETRY;
        } else if (vb->type == SNMP_NOSUCHOBJECT || vb->type == SNMP_ENDOFMIBVIEW) {
            varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
            if (t == nullptr)
                continue;
            t->colnum = varlune_table_next_column(t);
            oid next[VARLUNE_MAX_OID_LEN];
            size_t len = 0;
            if (t->colnum != 0 && column_oid(reginfo, t->colnum, next, &len)) {
                VARLUNE_DEBUGMSGTL("helper:table", "the column ended, on to column %u\n",
                                   t->colnum);
                snmp_set_var_objid(vb, next, len);
                vb->type = ASN_PRIV_RETRY;
            } else {
                vb->type = ASN_NULL;
            }
        }
    }
    return SNMP_ERR_NOERROR;
}

enum class Verdict { work, skip, stop };

// The checks of one GET, GETNEXT, GETBULK or RESERVE1 request.
Verdict examine(varlune_handler_registration *reginfo, varlune_table_reginfo *tabreg,
                varlune_agent_request_info *reqinfo, varlune_request_info *request,
                varlune_request_info *requests) {
    const int mode = reqinfo->mode;
    const bool forward = walks_forward(mode);
    varlune_varbind *vb = request->requestvb;
    const size_t L = reginfo->root_oid_len;
    if (vb == nullptr)
        return Verdict::skip;
    if (mode == MODE_GET && vb->type != ASN_NULL) {
        varlune_request_set_error(request, SNMP_ERR_WRONGTYPE);
        return Verdict::skip;
    }
    const int out_error = mode == MODE_SET_RESERVE1 ? SNMP_ERR_NOTWRITABLE
                          : mode == MODE_GET        ? SNMP_NOSUCHOBJECT
                                                    : SNMP_ERR_NOERROR;

    // Inside the table at all?
    const size_t common = vb->name_length < L ? vb->name_length : L;
    const int cmp = snmp_oid_compare(reginfo->root_oid, common, vb->name, common);
    bool out = false;
    if (cmp > 0) {
        if (forward)
            snmp_set_var_objid(vb, reginfo->root_oid, L);
        else
            out = true;
    } else if (cmp < 0) {
        out = true;
    } else if (vb->name_length > L && vb->name[L] != 1) {
        if (forward && vb->name[L] == 0) {
            vb->name[L] = 1;
            cut_name(vb, L + 1);
        } else {
            out = true;
        }
    }
    if (out) {
        VARLUNE_DEBUGMSGTL("helper:table", "request outside the table\n");
        cleanup(request, out_error);
        return Verdict::skip;
    }

    auto *t = static_cast<varlune_table_reqinfo *>(varlune_request_get_data(request, kTableName));
    if (t == nullptr) {
        t = static_cast<varlune_table_reqinfo *>(varlune_calloc(1, sizeof(varlune_table_reqinfo)));
        varlune_data_list *node =
            t != nullptr ? varlune_create_data_list(kTableName, t, free_reqinfo) : nullptr;
        if (t != nullptr && tabreg->indexes != nullptr)
            t->indexes = snmp_clone_varbind(tabreg->indexes);
        if (node == nullptr || (tabreg->indexes != nullptr && t->indexes == nullptr)) {
            if (node != nullptr)
                varlune_free_list_data(node), varlune_free(node);
            else
                free_reqinfo(t);
            cleanup(request, SNMP_ERR_GENERR);
            return Verdict::skip;
        }
        t->reg_info = tabreg;
        varlune_request_add_list_data(request, node);
    }

    // The column.
    if (vb->name_length > L + 1) {
        const uint32_t asked = vb->name[L + 1];
        t->colnum = asked;
        if (asked < tabreg->min_column) {
            if (!forward) {
                cleanup(request, out_error);
                return Verdict::skip;
            }
            cut_name(vb, L + 1);
            t->colnum = tabreg->min_column;
        } else if (asked > tabreg->max_column) {
            cleanup(request, out_error);
            return Verdict::skip;
        }
        if (tabreg->valid_columns != nullptr) {
            const uint32_t closest = varlune_closest_column(t->colnum, tabreg->valid_columns);
            if (closest == 0) {
                VARLUNE_DEBUGMSGTL("helper:table", "no valid column from %u on\n", t->colnum);
                return Verdict::skip;
            }
            if (closest != t->colnum) {
                if (vb->name_length > L + 1 && forward)
                    vb->name[L + 1] = closest;
                cut_name(vb, L + 2);
            }
            t->colnum = closest;
        }
    } else if (forward) {
        t->colnum = tabreg->valid_columns != nullptr
                        ? varlune_closest_column(tabreg->min_column, tabreg->valid_columns)
                        : tabreg->min_column;
        if (t->colnum == 0)
            return Verdict::skip;
    } else {
        if (mode == MODE_GET || mode == MODE_SET_RESERVE1)
            cleanup(request, out_error);
        return Verdict::skip;
    }

    // The index suffix: a request name holds at most 128 sub-identifiers, of
    // which the root, the entry and the column are not part of it.
    if (vb->name_length > L + 2) {
        const size_t len = vb->name_length - L - 2;
        varlune_assert(len < VARLUNE_MAX_OID_LEN);
        if (len >= VARLUNE_MAX_OID_LEN) {
            cleanup(request, out_error);
            return Verdict::skip;
        }
        std::memcpy(t->index_oid, vb->name + L + 2, len * sizeof(oid));
        t->index_oid_len = len;
    } else {
        t->index_oid_len = 0;
    }
    const size_t left = decode_indexes(t);
    if (forward)
        return Verdict::work;
    if (t->index_count == tabreg->index_count && left == 0)
        return Verdict::work;
    VARLUNE_DEBUGMSGTL("helper:table", "index of %u values not complete (%u)\n",
                       tabreg->index_count, t->index_count);
    if (mode == MODE_SET_RESERVE1) {
        for (varlune_request_info *r = requests; r != nullptr; r = r->next)
            varlune_free_request_data_sets(r);
        cleanup(request, SNMP_ERR_NOCREATION);
        return Verdict::stop;
    }
    cleanup(request, SNMP_NOSUCHINSTANCE);
    return Verdict::skip;
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_get_table_handler(varlune_table_reginfo *tabreq) noexcept {
    if (tabreq == nullptr) {
        snmp_log(LOG_INFO, "varlune_get_table_handler(NULL) called\n");
        return nullptr;
    }
    varlune_mib_handler *h = varlune_handler_create(kTableName, varlune_table_helper_handler);
    if (h != nullptr) {
        h->myvoid = tabreq;
        tabreq->index_count = static_cast<uint32_t>(count_varbinds(tabreq->indexes));
    }
    return h;
}

int varlune_table_register(varlune_handler_registration *reginfo,
                           varlune_table_reginfo *tabreq) noexcept {
    const int injected =
        varlune_inject_handler(reginfo, varlune_get_table_handler(tabreq), nullptr);
    const int registered = varlune_register_handler(reginfo);
    return injected != 0 ? injected : registered;
}

int varlune_table_unregister(varlune_handler_registration *reginfo) noexcept {
    return varlune_unregister_handler(reginfo);
}

varlune_mib_handler *varlune_sparse_table_handler_get(void) noexcept {
    return varlune_handler_create(SPARSE_TABLE_HANDLER_NAME, varlune_sparse_table_helper_handler);
}

int varlune_sparse_table_register(varlune_handler_registration *reginfo,
                                  varlune_table_reginfo *tabreq) noexcept {
    varlune_mib_handler *sparse = varlune_sparse_table_handler_get();
    varlune_mib_handler *table = varlune_get_table_handler(tabreq);
    if (sparse == nullptr || table == nullptr) {
        varlune_handler_free(sparse);
        varlune_handler_free(table);
        return SNMP_ERR_GENERR;
    }
    int rc = varlune_inject_handler(reginfo, sparse, nullptr);
    if (rc != 0) {
        varlune_handler_free(sparse);
        varlune_handler_free(table);
        return rc;
    }
    rc = varlune_inject_handler(reginfo, table, nullptr);
    if (rc != 0) {
        varlune_handler_free(table);
        return rc;
    }
    return varlune_register_handler(reginfo);
}

int varlune_sparse_table_helper_handler(varlune_mib_handler *handler,
                                        varlune_handler_registration *reginfo,
                                        varlune_agent_request_info *reqinfo,
                                        varlune_request_info *requests) noexcept {
    if (handler == nullptr || reginfo == nullptr || reqinfo == nullptr)
        return SNMP_ERR_GENERR;
    if (handler->next != nullptr && (handler->flags & SPARSE_TABLE_FLAG_WARNED) == 0) {
        snmp_log(LOG_WARNING,
                 "handler (%s) registered after sparse table hander will not be called\n",
                 handler->next->handler_name != nullptr ? handler->next->handler_name : "");
        handler->flags |= SPARSE_TABLE_FLAG_WARNED;
    }
    return sparse_pass(reginfo, reqinfo, requests);
}

int varlune_table_helper_handler(varlune_mib_handler *handler,
                                 varlune_handler_registration *reginfo,
                                 varlune_agent_request_info *reqinfo,
                                 varlune_request_info *requests) noexcept {
    if (handler == nullptr || reginfo == nullptr || reqinfo == nullptr)
        return SNMP_ERR_GENERR;
    auto *tabreg = static_cast<varlune_table_reginfo *>(handler->myvoid);
    if (tabreg == nullptr || tabreg->indexes == nullptr) {
        snmp_log(LOG_ERR, "improperly registered table found\n");
        snmp_log(LOG_ERR, "name: %s, table info: %p, indexes: %p\n",
                 handler->handler_name != nullptr ? handler->handler_name : "(null)",
                 static_cast<void *>(tabreg),
                 static_cast<void *>(tabreg != nullptr ? tabreg->indexes : nullptr));
        return SNMP_ERR_GENERR;
    }
    // A helper behind this one that left its own state on the PDU (a row
    // store between SET phases) takes the SET on from there.
    if (handler->next != nullptr && handler->next->handler_name != nullptr &&
        agent_reqinfo_get_data(reqinfo, handler->next->handler_name) != nullptr) {
        if (is_set_mode(reqinfo->mode))
            return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
        agent_reqinfo_free_all_data(reqinfo);
    }
    const int mode = reqinfo->mode;
    const bool parsed = mode == MODE_SET_RESERVE1 || mode == MODE_GET || mode == MODE_GETNEXT ||
                        mode == MODE_GETBULK;
    // Modes that only chains use (the stash mode) go to the helpers behind.
    if (!parsed && !is_set_mode(mode))
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    if (!parsed) {
        if (requests == nullptr || varlune_table_extract_reqinfo(requests) == nullptr) {
            VARLUNE_DEBUGMSGTL("helper:table", "no table info for set - skipping\n");
            return SNMP_ERR_NOERROR;
        }
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    }
    bool work = false;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        const Verdict v = examine(reginfo, tabreg, reqinfo, r, requests);
        if (v == Verdict::stop)
            return SNMP_ERR_NOERROR;
        if (v == Verdict::work)
            work = true;
    }
    if (!work)
        return SNMP_ERR_NOERROR;
    const int rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    if (reqinfo->mode == MODE_GETNEXT)
        sparse_pass(reginfo, reqinfo, requests);
    return rc;
}

void varlune_table_own_reginfo(varlune_mib_handler *handler) noexcept {
    if (handler == nullptr) {
        varlune_assert_failed("handler", __FILE__, __LINE__);
        return;
    }
    if (handler->myvoid == nullptr) {
        varlune_assert_failed("handler->myvoid", __FILE__, __LINE__);
        return;
    }
    handler->data_clone = clone_reginfo;
    handler->data_free = free_reginfo;
}

void varlune_table_registration_own_reginfo(varlune_handler_registration *reginfo) noexcept {
    varlune_table_own_reginfo(reginfo != nullptr ? reginfo->handler : nullptr);
}

void varlune_table_reginfo_free(varlune_table_reginfo *tabreq) noexcept {
    if (tabreq == nullptr)
        return;
    snmp_free_varbind(tabreq->indexes);
    varlune_free(tabreq);
}

void varlune_table_add_indexes(varlune_table_reginfo *tabreq, ...) noexcept {
    if (tabreq == nullptr)
        return;
    va_list ap;
    va_start(ap, tabreq);
    for (int type = va_arg(ap, int); type != 0; type = va_arg(ap, int))
        snmp_varlist_add_variable(&tabreq->indexes, nullptr, 0, static_cast<u_char>(type & 0xff),
                                  nullptr, 0);
    va_end(ap);
}

varlune_table_reginfo *varlune_table_find_reginfo(varlune_handler_registration *reginfo) noexcept {
    return static_cast<varlune_table_reginfo *>(
        varlune_find_handler_data_by_name(reginfo, kTableName));
}

varlune_table_reqinfo *varlune_table_extract_reqinfo(varlune_request_info *request) noexcept {
    return static_cast<varlune_table_reqinfo *>(varlune_request_get_data(request, kTableName));
}

int varlune_table_build_result_oid(varlune_handler_registration *reginfo,
                                   varlune_request_info *request,
                                   varlune_table_reqinfo *table_info) noexcept {
    if (reginfo == nullptr || request == nullptr || request->requestvb == nullptr ||
        table_info == nullptr)
        return -1;
    oid prefix[VARLUNE_MAX_OID_LEN];
    size_t prefix_len = 0;
    if (!column_oid(reginfo, table_info->colnum, prefix, &prefix_len))
        return -1;
    oid built[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (build_oid_noalloc(built, VARLUNE_MAX_OID_LEN, &len, prefix, prefix_len,
                          table_info->indexes) != 0)
        return -1;
    return snmp_set_var_objid(request->requestvb, built, len) == 0 ? 0 : -1;
}

int varlune_table_build_result(varlune_handler_registration *reginfo, varlune_request_info *request,
                               varlune_table_reqinfo *table_info, u_char type, const void *result,
                               size_t result_len) noexcept {
    if (varlune_table_build_result_oid(reginfo, request, table_info) != 0)
        return -1;
    return snmp_set_var_typed_value(request->requestvb, type, result, result_len) == 0 ? 0 : -1;
}

int varlune_table_build_oid_from_index(varlune_handler_registration *reginfo,
                                       varlune_request_info *request,
                                       varlune_table_reqinfo *table_info) noexcept {
    if (reginfo == nullptr || request == nullptr || request->requestvb == nullptr ||
        table_info == nullptr)
        return -1;
    oid built[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (!column_oid(reginfo, table_info->colnum, built, &len) ||
        table_info->index_oid_len > VARLUNE_MAX_OID_LEN - len)
        return -1;
    std::memcpy(built + len, table_info->index_oid, table_info->index_oid_len * sizeof(oid));
    len += table_info->index_oid_len;
    return snmp_set_var_objid(request->requestvb, built, len) == 0 ? 0 : -1;
}

int varlune_table_index_to_values(varlune_table_reqinfo *table_info) noexcept {
    if (table_info == nullptr || table_info->index_oid_len > VARLUNE_MAX_OID_LEN)
        return -1;
    for (varlune_varbind *vb = table_info->indexes; vb != nullptr; vb = vb->next)
        snmp_set_var_value(vb, nullptr, 0);
    return parse_oid_indexes(table_info->index_oid, table_info->index_oid_len, table_info->indexes);
}

int varlune_table_values_to_index(varlune_table_reqinfo *table_info) noexcept {
    if (table_info == nullptr)
        return -1;
    size_t len = 0;
    if (build_oid_noalloc(table_info->index_oid, VARLUNE_MAX_OID_LEN, &len, nullptr, 0,
                          table_info->indexes) != 0)
        return -1;
    table_info->index_oid_len = len;
    return 0;
}

int varlune_table_check_getnext_reply(varlune_request_info *request, const oid *prefix,
                                      size_t prefix_len, varlune_varbind *newvar,
                                      varlune_varbind **outvar) noexcept {
    if (request == nullptr || request->requestvb == nullptr || newvar == nullptr ||
        outvar == nullptr)
        return 0;
    oid built[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (build_oid_noalloc(built, VARLUNE_MAX_OID_LEN, &len, prefix, prefix_len, newvar) != 0)
        return 0;
    if (*outvar != nullptr) {
        const varlune_varbind *best = *outvar;
        const size_t best_tail =
            best->name_length > prefix_len ? best->name_length - prefix_len : 0;
        const size_t tail = len - prefix_len;
        if (best->name_length >= prefix_len &&
            snmp_oid_compare(built + prefix_len, tail, best->name + prefix_len, best_tail) >= 0)
            return 0;
    }
    const varlune_varbind *vb = request->requestvb;
    if (snmp_oid_compare(built, len, vb->name, vb->name_length) <= 0)
        return 0;
    varlune_varbind *copy = snmp_clone_varbind(newvar);
    if (copy == nullptr)
        return 0;
    if (snmp_set_var_objid(copy, built, len) != 0) {
        snmp_free_varbind(copy);
        return 0;
    }
    snmp_free_varbind(*outvar);
    *outvar = copy;
    return 1;
}

uint32_t varlune_closest_column(uint32_t current, varlune_column_info *valid_columns) noexcept {
    uint32_t best = 0;
    auto offer = [&best](uint32_t c) {
        if (best == 0 || c < best)
            best = c;
    };
    for (varlune_column_info *ci = valid_columns; ci != nullptr; ci = ci->next) {
        if (ci->is_range) {
            const uint32_t a = ci->details.range[0];
            const uint32_t b = ci->details.range[1];
            if (a <= current && current <= b)
                return current;
            if (current < a)
                offer(a);
        } else if (ci->list_count > 0 && ci->details.list != nullptr) {
            const uint32_t *list = ci->details.list;
            const unsigned n = ci->list_count;
            if (current < list[0]) {
                offer(list[0]);
                continue;
            }
            if (current > list[n - 1])
                continue;
            for (unsigned i = 0; i < n; ++i) {
                if (list[i] == current)
                    return current;
                if (list[i] > current) {
                    offer(list[i]);
                    break;
                }
            }
        }
    }
    return best;
}

uint32_t varlune_table_next_column(varlune_table_reqinfo *table_info) noexcept {
    if (table_info == nullptr || table_info->reg_info == nullptr)
        return 0;
    const varlune_table_reginfo *reg = table_info->reg_info;
    if (reg->valid_columns != nullptr)
        return varlune_closest_column(table_info->colnum + 1, reg->valid_columns);
    return table_info->colnum < reg->max_column ? table_info->colnum + 1 : 0;
}

} // extern "C"

namespace {

void free_row_stash(void *data) {
    auto **slot = static_cast<varlune_oid_stash_node **>(data);
    if (slot == nullptr)
        return;
    varlune_oid_stash_free(slot, nullptr);
    varlune_free(slot);
}

} // namespace

extern "C" varlune_oid_stash_node **
varlune_table_get_or_create_row_stash(varlune_agent_request_info *reqinfo,
                                      const char *storage_name) noexcept {
    if (reqinfo == nullptr || storage_name == nullptr)
        return nullptr;
    auto **slot =
        static_cast<varlune_oid_stash_node **>(agent_reqinfo_get_data(reqinfo, storage_name));
    if (slot != nullptr)
        return slot;
    slot = static_cast<varlune_oid_stash_node **>(varlune_calloc(1, sizeof(*slot)));
    if (slot == nullptr)
        return nullptr;
    varlune_data_list *node = varlune_create_data_list(storage_name, slot, free_row_stash);
    if (node == nullptr) {
        varlune_free(slot);
        return nullptr;
    }
    agent_reqinfo_add_data(reqinfo, node);
    return slot;
}
