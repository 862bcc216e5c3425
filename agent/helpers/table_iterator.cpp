// The table iterator helper: one walk over the module's rows serves every
// request of a registration; GETNEXT keeps the lowest row above each
// request, moving on column by column, and the stash mode hands every value
// of the table to a stash cache.
#include <cstring>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/oid_stash.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

// The per-request note of the best row so far ("ti_cache").
struct ti_cache {
    oid best_oid[VARLUNE_MAX_OID_LEN];
    size_t best_oid_len;
    void *data_context;
    Varlune_Free_Data_Context *free_context;
    varlune_iterator_info *iinfo;
    varlune_varbind *results; // the best row's index values
};

void free_ti_cache(void *data) {
    auto *c = static_cast<ti_cache *>(data);
    if (c == nullptr)
        return;
    if (c->data_context != nullptr && c->free_context != nullptr)
        c->free_context(c->data_context, c->iinfo);
    snmp_free_varbind(c->results);
    varlune_free(c);
}

ti_cache *get_ti_cache(varlune_request_info *r) {
    return static_cast<ti_cache *>(varlune_request_get_data(r, TI_REQUEST_CACHE));
}

ti_cache *make_ti_cache(varlune_request_info *r) {
    ti_cache *c = get_ti_cache(r);
    if (c != nullptr)
        return c;
    c = static_cast<ti_cache *>(varlune_calloc(1, sizeof(ti_cache)));
    if (c == nullptr)
        return nullptr;
    varlune_data_list *node = varlune_create_data_list(TI_REQUEST_CACHE, c, free_ti_cache);
    if (node == nullptr) {
        varlune_free(c);
        return nullptr;
    }
    varlune_request_add_list_data(r, node);
    return c;
}

void *ref_iinfo(void *data) {
    auto *ii = static_cast<varlune_iterator_info *>(data);
    if (ii != nullptr)
        ++ii->refcount;
    return ii;
}

void unref_iinfo(void *data) {
    auto *ii = static_cast<varlune_iterator_info *>(data);
    if (ii != nullptr && --ii->refcount <= 0)
        varlune_iterator_info_free(ii);
}

// root.1.column, then the index values, into buf.
bool row_oid(const varlune_handler_registration *reg, uint32_t column, varlune_varbind *values,
             oid *buf, size_t *len) {
    const size_t L = reg->root_oid_len;
    if (L + 2 > VARLUNE_MAX_OID_LEN)
        return false;
    oid prefix[VARLUNE_MAX_OID_LEN];
    std::memcpy(prefix, reg->root_oid, L * sizeof(oid));
    prefix[L] = 1;
    prefix[L + 1] = column;
    return build_oid_noalloc(buf, VARLUNE_MAX_OID_LEN, len, prefix, L + 2, values) == 0;
}

// The loop contexts the module hands the walk, and which of them requests
// still hold as their data contexts: those are never freed under them.
class Walk {
  public:
    Walk(varlune_iterator_info *ii, varlune_request_info *requests)
        : ii_(ii), requests_(requests) {}

    varlune_varbind *first(void *start, varlune_varbind *search) {
        loop_ = start;
        start_ = start;
        data_ = nullptr;
        return ii_->first_row_hook(&loop_, &data_, search, ii_);
    }
    varlune_varbind *next(varlune_varbind *search) {
        void *previous = loop_;
        data_ = nullptr;
        varlune_varbind *vb = ii_->next_row_hook(&loop_, &data_, search, ii_);
        if (ii_->loop_free_hook != nullptr && previous != nullptr && previous != loop_ &&
            previous != data_ && previous != start_ && !held(previous))
            ii_->loop_free_hook(previous, ii_);
        return vb;
    }
    void end() {
        if (ii_->loop_end_free_hook != nullptr && loop_ != nullptr && loop_ != start_ &&
            !held(loop_))
            ii_->loop_end_free_hook(loop_, ii_);
        loop_ = nullptr;
    }
    // The row's data context: the walk's, or one made from the loop context.
    void *context(bool *made) {
        *made = false;
        if (data_ == nullptr && ii_->row_context_hook != nullptr) {
            *made = true;
            return ii_->row_context_hook(loop_, ii_);
        }
        return data_;
    }
    void *loop() const { return loop_; }

    // Whether a request other than the one noted holds p as its context.
    bool held(void *p, const ti_cache *except = nullptr) const {
        for (varlune_request_info *r = requests_; r != nullptr; r = r->next) {
            const ti_cache *c = get_ti_cache(r);
            if (c != nullptr && c != except && c->data_context == p)
                return true;
        }
        return false;
    }

  private:
    varlune_iterator_info *ii_;
    varlune_request_info *requests_;
    void *loop_ = nullptr;
    void *start_ = nullptr;
    void *data_ = nullptr;
};

// Notes the row for the request; false when memory ran out.
bool note_row(varlune_request_info *r, Walk &walk, varlune_iterator_info *ii, const oid *name,
              size_t len, varlune_varbind *values, bool keep_values) {
    ti_cache *c = make_ti_cache(r);
    if (c == nullptr || len > VARLUNE_MAX_OID_LEN)
        return false;
    bool made = false;
    void *ctx = walk.context(&made);
    // Several requests may have chosen the same row: a context goes only
    // when no other request still holds it.
    if (c->data_context != nullptr && c->data_context != ctx && c->free_context != nullptr &&
        !walk.held(c->data_context, c))
        c->free_context(c->data_context, c->iinfo);
    c->data_context = ctx;
    c->free_context = ii->row_context_free_hook;
    c->iinfo = ii;
    std::memcpy(c->best_oid, name, len * sizeof(oid));
    c->best_oid_len = len;
    if (keep_values) {
        snmp_free_varbind(c->results);
        c->results = snmp_clone_varbind(values);
        if (values != nullptr && c->results == nullptr)
            return false;
    }
    return true;
}

void attach_context(varlune_request_info *r, void *ctx) {
    varlune_request_remove_list_data(r, TABLE_ITERATOR_NAME);
    varlune_data_list *node = varlune_create_data_list(TABLE_ITERATOR_NAME, ctx, nullptr);
    if (node != nullptr)
        varlune_request_add_list_data(r, node);
}

// Every value of every row into the stash cache of the PDU.
int stash_rows(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
               varlune_agent_request_info *reqinfo, varlune_request_info *requests,
               varlune_iterator_info *ii, varlune_varbind *search) {
    varlune_table_reqinfo *first_t = varlune_table_extract_reqinfo(requests);
    varlune_table_reginfo *tabreg = first_t != nullptr ? first_t->reg_info : ii->table_reginfo;
    if (tabreg == nullptr)
        return SNMP_ERR_GENERR;
    auto **stash =
        static_cast<varlune_oid_stash_node **>(agent_reqinfo_get_data(reqinfo, "stash_cache"));
    Walk walk(ii, nullptr);
    int rc = SNMP_ERR_NOERROR;
    for (varlune_varbind *vb = walk.first(nullptr, search); vb != nullptr; vb = walk.next(search)) {
        bool made = false;
        void *ctx = walk.context(&made);
        varlune_table_reqinfo t{};
        t.reg_info = tabreg;
        t.indexes = snmp_clone_varbind(vb);
        size_t index_len = 0;
        if (t.indexes == nullptr ||
            build_oid_noalloc(t.index_oid, VARLUNE_MAX_OID_LEN, &index_len, nullptr, 0, vb) != 0) {
            snmp_free_varbind(t.indexes);
            if (made && ii->row_context_free_hook != nullptr)
                ii->row_context_free_hook(ctx, ii);
            continue;
        }
        t.index_oid_len = index_len;
        t.index_count = static_cast<uint32_t>(count_varbinds(t.indexes));
        reqinfo->mode = MODE_GET;
        for (uint32_t col = tabreg->min_column; col != 0 && col <= tabreg->max_column; ++col) {
            if (tabreg->valid_columns != nullptr &&
                varlune_closest_column(col, tabreg->valid_columns) != col)
                continue;
            t.colnum = col;
            oid name[VARLUNE_MAX_OID_LEN];
            size_t len = 0;
            if (!row_oid(reginfo, col, vb, name, &len))
                continue;
            varlune_varbind work_vb{};
            snmp_set_var_objid(&work_vb, name, len);
            work_vb.type = ASN_NULL;
            varlune_request_info work{};
            work.requestvb = &work_vb;
            work.agent_req_info = reqinfo;
            varlune_data_list *tnode = varlune_create_data_list(TABLE_HANDLER_NAME, &t, nullptr);
            varlune_data_list *cnode = varlune_create_data_list(TABLE_ITERATOR_NAME, ctx, nullptr);
            if (tnode != nullptr)
                varlune_request_add_list_data(&work, tnode);
            if (cnode != nullptr)
                varlune_request_add_list_data(&work, cnode);
            rc = varlune_call_next_handler(handler, reginfo, reqinfo, &work);
            if (work_vb.type != ASN_NULL) {
                varlune_varbind *copy = snmp_clone_varbind(&work_vb);
                if (copy != nullptr &&
                    (stash == nullptr ||
                     varlune_oid_stash_add_data(stash, copy->name, copy->name_length, copy) != 0))
                    snmp_free_varbind(copy);
            }
            varlune_free_request_data_sets(&work);
            snmp_free_var_internals(&work_vb);
        }
        reqinfo->mode = MODE_GET_STASH;
        snmp_free_varbind(t.indexes);
        if (made && ii->row_context_free_hook != nullptr)
            ii->row_context_free_hook(ctx, ii);
    }
    walk.end();
    (void)rc;
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_get_table_iterator_handler(varlune_iterator_info *iinfo) noexcept {
    if (iinfo == nullptr)
        return nullptr;
    varlune_mib_handler *h =
        varlune_handler_create(TABLE_ITERATOR_NAME, varlune_table_iterator_helper_handler);
    if (h == nullptr)
        return nullptr;
    h->myvoid = iinfo;
    if ((iinfo->flags & VARLUNE_HANDLER_OWNS_IINFO) != 0) {
        h->data_clone = ref_iinfo;
        h->data_free = unref_iinfo;
        ++iinfo->refcount;
    }
    return h;
}

int varlune_table_iterator_register(varlune_handler_registration *reginfo,
                                    varlune_iterator_info *iinfo) noexcept {
    if (reginfo == nullptr || iinfo == nullptr)
        return varlune::agent::helpers::kRefusedArguments;
    reginfo->modes |= REG_CAN_STASH;
    varlune_mib_handler *h = varlune_get_table_iterator_handler(iinfo);
    if (varlune_inject_handler(reginfo, h, nullptr) != 0)
        varlune_handler_free(h);
    if (iinfo->indexes == nullptr && iinfo->table_reginfo != nullptr &&
        iinfo->table_reginfo->indexes != nullptr)
        iinfo->indexes = snmp_clone_varbind(iinfo->table_reginfo->indexes);
    return varlune_table_register(reginfo, iinfo->table_reginfo);
}

void varlune_iterator_info_free(varlune_iterator_info *iinfo) noexcept {
    if (iinfo == nullptr)
        return;
    snmp_free_varbind(iinfo->indexes);
    varlune_table_reginfo_free(iinfo->table_reginfo);
    varlune_free(iinfo);
}

varlune_iterator_info *varlune_iterator_create_info(
    Varlune_First_Data_Point *get_first_data_point, Varlune_Next_Data_Point *get_next_data_point,
    Varlune_Free_Loop_Context *free_loop_context_at_end, varlune_varbind *indexes) noexcept {
    auto *ii =
        static_cast<varlune_iterator_info *>(varlune_calloc(1, sizeof(varlune_iterator_info)));
    if (ii == nullptr)
        return nullptr;
    ii->first_row_hook = get_first_data_point;
    ii->next_row_hook = get_next_data_point;
    ii->loop_end_free_hook = free_loop_context_at_end;
    if (indexes != nullptr) {
        ii->indexes = snmp_clone_varbind(indexes);
        if (ii->indexes == nullptr) {
            varlune_free(ii);
            return nullptr;
        }
    }
    return ii;
}

void *varlune_table_iterator_extract_context(varlune_request_info *request) noexcept {
    return varlune_request_get_data(request, TABLE_ITERATOR_NAME);
}

void varlune_table_iterator_attach_context(varlune_request_info *request,
                                           void *data_context) noexcept {
    if (request == nullptr)
        return;
    varlune_table_reqinfo *mine = varlune_table_extract_reqinfo(request);
    if (mine == nullptr) {
        attach_context(request, data_context);
        return;
    }
    varlune_request_info *head = request;
    while (head->prev != nullptr)
        head = head->prev;
    for (varlune_request_info *r = head; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (t != nullptr && snmp_oid_compare(t->index_oid, t->index_oid_len, mine->index_oid,
                                             mine->index_oid_len) == 0)
            attach_context(r, data_context);
    }
}

int varlune_table_iterator_helper_handler(varlune_mib_handler *handler,
                                          varlune_handler_registration *reginfo,
                                          varlune_agent_request_info *reqinfo,
                                          varlune_request_info *requests) noexcept {
    if (handler == nullptr || handler->myvoid == nullptr || reginfo == nullptr ||
        reqinfo == nullptr)
        return SNMP_ERR_GENERR;
    auto *ii = static_cast<varlune_iterator_info *>(handler->myvoid);
    if (ii->first_row_hook == nullptr || ii->next_row_hook == nullptr) {
        snmp_log(LOG_ERR, "table_iterator helper called without data accessor functions\n");
        return SNMP_ERR_GENERR;
    }
    const int mode = reqinfo->mode;
    const char *name = reginfo->handler_name != nullptr ? reginfo->handler_name : "";

    if (mode == MODE_GETNEXT) {
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            if (r->processed)
                continue;
            varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
            if (t == nullptr || t->reg_info == nullptr)
                return SNMP_ERR_GENERR;
            if (t->colnum > t->reg_info->max_column) {
                r->processed = 1;
                continue;
            }
            if (make_ti_cache(r) == nullptr)
                return SNMP_ERR_GENERR;
        }
    }

    if (mode != MODE_GET && mode != MODE_GETNEXT && mode != MODE_SET_RESERVE1 &&
        mode != MODE_GET_STASH) {
        // The later SET phases find the rows that RESERVE1 attached.
        if (mode != MODE_GETBULK && !MODE_IS_SET(mode))
            snmp_log(LOG_ERR, "table_iterator called with unsupported mode\n");
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    }

    // The search list the hooks fill with each row's index values.
    varlune_table_reqinfo *first_t = nullptr;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        if (first_t == nullptr)
            first_t = varlune_table_extract_reqinfo(r);
    }
    // The stash mode may come before any table request info was made.
    varlune_varbind *tmpl = first_t != nullptr       ? first_t->indexes
                            : mode == MODE_GET_STASH ? ii->indexes
                                                     : nullptr;
    if (tmpl == nullptr) {
        snmp_log(LOG_WARNING, "no valid requests for iterator table %s\n", name);
        return SNMP_ERR_NOERROR;
    }
    varlune_varbind *search = snmp_clone_varbind(tmpl);
    if (search == nullptr) {
        snmp_log(LOG_WARNING, "invalid index list or failed malloc for table %s\n", name);
        return SNMP_ERR_NOERROR;
    }

    if (mode == MODE_GET_STASH) {
        const int rc = stash_rows(handler, reginfo, reqinfo, requests, ii, search);
        snmp_free_varbind(search);
        return rc;
    }

    // Requests still looking for their row in this walk.
    std::vector<varlune_request_info *> open;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (!r->processed && varlune_table_extract_reqinfo(r) != nullptr)
            open.push_back(r);
    const bool sorted = (ii->flags & VARLUNE_ITERATOR_FLAG_SORTED) != 0;
    bool first_walk = true;
    while (!open.empty()) {
        Walk walk(ii, requests);
        std::vector<bool> done(open.size(), false);
        size_t left = open.size();
        void *start = sorted && first_walk ? static_cast<void *>(first_t) : nullptr;
        first_walk = false;
        VARLUNE_DEBUGMSGTL("table:iterator:get", "walking the rows of %s for %zu requests\n", name,
                           left);
        for (varlune_varbind *vb = walk.first(start, search); vb != nullptr && left > 0;
             vb = walk.next(search)) {
            for (size_t i = 0; i < open.size(); ++i) {
                if (done[i])
                    continue;
                varlune_request_info *r = open[i];
                varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
                oid row[VARLUNE_MAX_OID_LEN];
                size_t len = 0;
                if (!row_oid(reginfo, t->colnum, vb, row, &len))
                    continue;
                if (mode == MODE_GET || mode == MODE_SET_RESERVE1) {
                    if (snmp_oid_compare(row, len, r->requestvb->name, r->requestvb->name_length) ==
                        0) {
                        if (!note_row(r, walk, ii, row, len, vb, true)) {
                            walk.end();
                            snmp_free_varbind(search);
                            return SNMP_ERR_GENERR;
                        }
                        done[i] = true;
                        --left;
                    }
                } else {
                    ti_cache *c = get_ti_cache(r);
                    if (c == nullptr) {
                        walk.end();
                        snmp_free_varbind(search);
                        return SNMP_ERR_GENERR;
                    }
                    if (varlune_table_check_getnext_reply(r, row, reginfo->root_oid_len + 2, vb,
                                                          &c->results) != 0) {
                        if (!note_row(r, walk, ii, row, len, vb, false)) {
                            walk.end();
                            snmp_free_varbind(search);
                            return SNMP_ERR_GENERR;
                        }
                        if (sorted) {
                            done[i] = true;
                            --left;
                        }
                    }
                }
            }
        }
        walk.end();
        if (mode != MODE_GETNEXT)
            break;
        // Requests whose column had nothing above them go on with the next.
        std::vector<varlune_request_info *> again;
        for (varlune_request_info *r : open) {
            ti_cache *c = get_ti_cache(r);
            if (c != nullptr && c->best_oid_len != 0)
                continue;
            varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
            const uint32_t next = varlune_table_next_column(t);
            oid col[VARLUNE_MAX_OID_LEN];
            size_t len = 0;
            if (next != 0 && row_oid(reginfo, next, nullptr, col, &len)) {
                t->colnum = next;
                snmp_set_var_objid(r->requestvb, col, len);
                again.push_back(r);
            } else {
                if (row_oid(reginfo, t->colnum + 1, nullptr, col, &len))
                    snmp_set_var_objid(r->requestvb, col, len);
                r->processed = 1;
            }
        }
        open.swap(again);
    }
    snmp_free_varbind(search);

    // Hand the module the rows found. A context that several requests
    // share is freed with the first of them only.
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        ti_cache *c = get_ti_cache(r);
        if (c != nullptr && c->data_context != nullptr)
            for (varlune_request_info *q = requests; q != r; q = q->next) {
                const ti_cache *e = get_ti_cache(q);
                if (e != nullptr && e->data_context == c->data_context && e->free_context)
                    c->free_context = nullptr;
            }
        if (r->processed || c == nullptr || c->best_oid_len == 0)
            continue;
        if (mode == MODE_GETNEXT) {
            snmp_set_var_objid(r->requestvb, c->best_oid, c->best_oid_len);
            varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
            if (t != nullptr && c->results != nullptr) {
                varlune_varbind *copy = snmp_clone_varbind(c->results);
                if (copy != nullptr) {
                    snmp_free_varbind(t->indexes);
                    t->indexes = copy;
                    t->index_count = static_cast<uint32_t>(count_varbinds(copy));
                }
                const size_t skip = reginfo->root_oid_len + 2;
                if (c->best_oid_len >= skip) {
                    t->index_oid_len = c->best_oid_len - skip;
                    std::memcpy(t->index_oid, c->best_oid + skip, t->index_oid_len * sizeof(oid));
                }
            }
        }
        attach_context(r, c->data_context);
    }
    if (mode == MODE_GETNEXT) {
        reqinfo->mode = MODE_GET;
        const int rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
        reqinfo->mode = mode;
        return rc;
    }
    return varlune_call_next_handler(handler, reginfo, reqinfo, requests);
}

} // extern "C"

namespace {

// Walks every row; visit returns true to stop. The data context of the
// row it stopped at is returned (made from the loop context when needed).
template <typename Visit> void *walk_rows(varlune_iterator_info *ii, Visit visit) {
    if (ii == nullptr || ii->first_row_hook == nullptr || ii->next_row_hook == nullptr)
        return nullptr;
    varlune_varbind *tmpl = ii->indexes != nullptr         ? ii->indexes
                            : ii->table_reginfo != nullptr ? ii->table_reginfo->indexes
                                                           : nullptr;
    if (tmpl == nullptr)
        return nullptr;
    varlune_varbind *search = snmp_clone_varbind(tmpl);
    if (search == nullptr)
        return nullptr;
    Walk walk(ii, nullptr);
    void *found = nullptr;
    for (varlune_varbind *vb = walk.first(nullptr, search); vb != nullptr; vb = walk.next(search)) {
        if (visit(vb)) {
            bool made = false;
            found = walk.context(&made);
            break;
        }
    }
    if (found != walk.loop())
        walk.end();
    snmp_free_varbind(search);
    return found;
}

bool index_of(varlune_varbind *vb, oid *buf, size_t *len) {
    return build_oid_noalloc(buf, VARLUNE_MAX_OID_LEN, len, nullptr, 0, vb) == 0;
}

} // namespace

extern "C" {

void *varlune_table_iterator_first_row(varlune_iterator_info *iinfo) noexcept {
    return walk_rows(iinfo, [](varlune_varbind *) { return true; });
}

void *varlune_table_iterator_row_by_index(varlune_iterator_info *iinfo, const oid *index,
                                          size_t index_len) noexcept {
    if (index == nullptr && index_len != 0)
        return nullptr;
    return walk_rows(iinfo, [&](varlune_varbind *vb) {
        oid row[VARLUNE_MAX_OID_LEN];
        size_t len = 0;
        return index_of(vb, row, &len) && snmp_oid_compare(row, len, index, index_len) == 0;
    });
}

void *varlune_table_iterator_next_row_by_index(varlune_iterator_info *iinfo, const oid *index,
                                               size_t index_len) noexcept {
    if (iinfo == nullptr || (index == nullptr && index_len != 0))
        return nullptr;
    // The lowest row above the index: find its index in one walk, then
    // walk again to the row itself, so only the chosen row's context is made.
    oid best[VARLUNE_MAX_OID_LEN];
    size_t best_len = 0;
    bool have = false;
    walk_rows(iinfo, [&](varlune_varbind *vb) {
        oid row[VARLUNE_MAX_OID_LEN];
        size_t len = 0;
        if (index_of(vb, row, &len) && snmp_oid_compare(row, len, index, index_len) > 0 &&
            (!have || snmp_oid_compare(row, len, best, best_len) < 0)) {
            std::memcpy(best, row, len * sizeof(oid));
            best_len = len;
            have = true;
        }
        return false;
    });
    return have ? varlune_table_iterator_row_by_index(iinfo, best, best_len) : nullptr;
}

void *varlune_table_iterator_next_row(varlune_iterator_info *iinfo,
                                      varlune_varbind *row_indexes) noexcept {
    oid index[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (row_indexes == nullptr || !index_of(row_indexes, index, &len))
        return nullptr;
    return varlune_table_iterator_next_row_by_index(iinfo, index, len);
}

void *varlune_table_iterator_row_of(varlune_iterator_info *iinfo,
                                    varlune_varbind *row_indexes) noexcept {
    oid index[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (row_indexes == nullptr || !index_of(row_indexes, index, &len))
        return nullptr;
    return varlune_table_iterator_row_by_index(iinfo, index, len);
}

int varlune_table_iterator_row_count(varlune_iterator_info *iinfo) noexcept {
    int count = 0;
    walk_rows(iinfo, [&](varlune_varbind *) {
        ++count;
        return false;
    });
    VARLUNE_DEBUGMSGTL("table:iterator:count", "%d rows\n", count);
    return count;
}

} // extern "C"
