// The table-data helper: rows kept in one list in index-OID order, and the
// row look-up that spares the module the GETNEXT search.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

int compare_rows(const varlune_table_row *a, const oid *b, size_t b_len) {
    return snmp_oid_compare(a->index_oid, a->index_oid_len, b, b_len);
}

varlune_table_row *find_exact(varlune_table_data *table, const oid *key, size_t key_len) {
    for (varlune_table_row *r = table->first_row; r != nullptr; r = r->next) {
        const int c = compare_rows(r, key, key_len);
        if (c == 0)
            return r;
        if (c > 0)
            break; // the list is ordered
    }
    return nullptr;
}

varlune_table_row *find_after(varlune_table_data *table, const oid *key, size_t key_len) {
    for (varlune_table_row *r = table->first_row; r != nullptr; r = r->next)
        if (compare_rows(r, key, key_len) > 0)
            return r;
    return nullptr;
}

using row_finder = varlune_table_row *(*)(varlune_table_data *, const oid *, size_t);

// The row `find` picks for the index OID the index values make.
varlune_table_row *find_by_indexes(varlune_table_data *table, varlune_varbind *indexes,
                                   row_finder find) {
    if (table == nullptr || indexes == nullptr)
        return nullptr;
    oid key[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (build_oid_noalloc(key, VARLUNE_MAX_OID_LEN, &len, nullptr, 0, indexes) != 0)
        return nullptr;
    return find(table, key, len);
}

void attach(varlune_request_info *request, const char *name, void *data) {
    varlune_request_remove_list_data(request, name);
    varlune_data_list *node = varlune_create_data_list(name, data, nullptr);
    if (node != nullptr)
        varlune_request_add_list_data(request, node);
}

// The row for a GETNEXT or GETBULK request, moving to later columns when
// its own has nothing after the request; null when the table has nothing.
varlune_table_row *next_row_for(varlune_handler_registration *reginfo, varlune_table_data *table,
                                varlune_table_reqinfo *t, const varlune_varbind *vb) {
    const size_t L = reginfo->root_oid_len;
    if (L + 2 > VARLUNE_MAX_OID_LEN)
        return nullptr;
    oid entry[VARLUNE_MAX_OID_LEN];
    std::memcpy(entry, reginfo->root_oid, L * sizeof(oid));
    entry[L] = 1;
    varlune_table_row *row = nullptr;
    if (snmp_oid_compare(vb->name, vb->name_length, reginfo->root_oid, L) < 0 ||
        snmp_oid_compare(vb->name, vb->name_length, entry, L + 1) <= 0) {
        t->colnum =
            t->reg_info->valid_columns != nullptr
                ? varlune_closest_column(t->reg_info->min_column, t->reg_info->valid_columns)
                : t->reg_info->min_column;
        row = table->first_row;
    } else if (vb->name_length == L + 2) {
        row = table->first_row;
    } else if (vb->name_length > L + 2) {
        row = find_after(table, vb->name + L + 2, vb->name_length - L - 2);
    } else {
        row = table->first_row;
    }
    while (row == nullptr && t->colnum != 0) {
        t->colnum = varlune_table_next_column(t);
        if (t->colnum == 0 || t->colnum > t->reg_info->max_column)
            return nullptr;
        row = table->first_row;
    }
    return t->colnum != 0 ? row : nullptr;
}

} // namespace

extern "C" {

varlune_table_data *varlune_table_data_create(const char *name) noexcept {
    auto *t = static_cast<varlune_table_data *>(varlune_calloc(1, sizeof(varlune_table_data)));
    if (t == nullptr)
        return nullptr;
    if (name != nullptr) {
        t->name = varlune_strdup(name);
        if (t->name == nullptr) {
            varlune_free(t);
            return nullptr;
        }
    }
    return t;
}

varlune_table_data *varlune_table_data_create_flags(const char *name, int) noexcept {
    return varlune_table_data_create(name);
}

void varlune_table_data_free(varlune_table_data *table) noexcept {
    if (table == nullptr)
        return;
    snmp_free_varbind(table->indexes);
    for (varlune_table_row *r = table->first_row; r != nullptr;) {
        varlune_table_row *next = r->next;
        varlune_table_row_free(r);
        r = next;
    }
    varlune_free(table->name);
    varlune_free(table);
}

varlune_table_row *varlune_table_row_create(void) noexcept {
    return static_cast<varlune_table_row *>(varlune_calloc(1, sizeof(varlune_table_row)));
}

varlune_table_row *varlune_table_row_create_with_data(void *data) noexcept {
    varlune_table_row *r = varlune_table_row_create();
    if (r != nullptr)
        r->data = data;
    return r;
}

int varlune_table_row_copy(varlune_table_row *row, varlune_table_row *target) noexcept {
    if (row == nullptr || target == nullptr)
        return -1;
    *target = *row;
    target->indexes = nullptr;
    target->index_oid = nullptr;
    if (row->indexes != nullptr) {
        target->indexes = snmp_clone_varbind(row->indexes);
        if (target->indexes == nullptr)
            return -1;
    }
    if (row->index_oid != nullptr) {
        target->index_oid = snmp_duplicate_objid(row->index_oid, row->index_oid_len);
        if (target->index_oid == nullptr) {
            snmp_free_varbind(target->indexes);
            target->indexes = nullptr;
            return -1;
        }
    }
    return 0;
}

varlune_table_row *varlune_table_row_clone(varlune_table_row *row) noexcept {
    if (row == nullptr)
        return nullptr;
    varlune_table_row *copy = varlune_table_row_create();
    if (copy == nullptr)
        return nullptr;
    if (varlune_table_row_copy(row, copy) != 0) {
        varlune_free(copy);
        return nullptr;
    }
    return copy;
}

void *varlune_table_row_free(varlune_table_row *row) noexcept {
    if (row == nullptr)
        return nullptr;
    void *data = row->data;
    snmp_free_varbind(row->indexes);
    varlune_free(row->index_oid);
    varlune_free(row);
    return data;
}

int varlune_table_row_build_index(varlune_table_row *row) noexcept {
    if (row == nullptr || row->indexes == nullptr)
        return -1;
    oid *built = nullptr;
    size_t len = 0;
    if (build_oid(&built, &len, nullptr, 0, row->indexes) != 0)
        return -1;
    varlune_free(row->index_oid);
    row->index_oid = built;
    row->index_oid_len = len;
    return 0;
}

int table_data_add_data(varlune_table_data *table, varlune_table_row *row) noexcept {
    if (table == nullptr || row == nullptr)
        return -1;
    if (row->indexes != nullptr) {
        varlune_table_row_build_index(row);
        if (!table->store_indexes) {
            snmp_free_varbind(row->indexes);
            row->indexes = nullptr;
        }
    }
    if (row->index_oid == nullptr) {
        snmp_log(LOG_ERR, "illegal data attempted to be added to table %s (no index)\n",
                 table->name != nullptr ? table->name : "");
        return -1;
    }
    varlune_table_row *before = nullptr;
    bool duplicate = false;
    if (table->last_row != nullptr) {
        const int c = compare_rows(table->last_row, row->index_oid, row->index_oid_len);
        if (c == 0) {
            duplicate = true;
        } else if (c > 0) {
            for (before = table->first_row; before != nullptr; before = before->next) {
                const int d = compare_rows(before, row->index_oid, row->index_oid_len);
                if (d == 0)
                    duplicate = true;
                if (d >= 0)
                    break;
            }
        }
    }
    if (duplicate) {
        snmp_log(LOG_WARNING, "duplicate table data attempted to be entered. row exists\n");
        return -1;
    }
    if (before == nullptr) { // at the end
        row->prev = table->last_row;
        row->next = nullptr;
        if (table->last_row != nullptr)
            table->last_row->next = row;
        else
            table->first_row = row;
        table->last_row = row;
    } else {
        row->next = before;
        row->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = row;
        else
            table->first_row = row;
        before->prev = row;
    }
    VARLUNE_DEBUGMSGTL("table_data_add_data", "added a row to %s\n",
                       table->name != nullptr ? table->name : "");
    return 0;
}

varlune_table_row *varlune_table_data_unlink_row(varlune_table_data *table,
                                                 varlune_table_row *row) noexcept {
    if (table == nullptr || row == nullptr)
        return nullptr;
    if (row->prev != nullptr)
        row->prev->next = row->next;
    else if (table->first_row == row)
        table->first_row = row->next;
    if (row->next != nullptr)
        row->next->prev = row->prev;
    else if (table->last_row == row)
        table->last_row = row->prev;
    row->next = row->prev = nullptr;
    return row;
}

void varlune_table_data_replace_row(varlune_table_data *table, varlune_table_row *origrow,
                                    varlune_table_row *newrow) noexcept {
    varlune_table_data_unlink_row(table, origrow);
    table_data_add_data(table, newrow);
}

void *varlune_table_data_remove_row(varlune_table_data *table, varlune_table_row *row) noexcept {
    if (table == nullptr || row == nullptr)
        return nullptr;
    varlune_table_data_unlink_row(table, row);
    return varlune_table_row_free(row);
}

void *varlune_table_data_remove_and_delete_row(varlune_table_data *table,
                                               varlune_table_row *row) noexcept {
    return varlune_table_data_remove_row(table, row);
}

int varlune_table_data_row_count(varlune_table_data *table) noexcept {
    int n = 0;
    if (table != nullptr)
        for (varlune_table_row *r = table->first_row; r != nullptr; r = r->next)
            ++n;
    return n;
}

varlune_mib_handler *varlune_get_table_data_handler(varlune_table_data *table) noexcept {
    if (table == nullptr) {
        snmp_log(LOG_INFO, "varlune_get_table_data_handler(NULL) called\n");
        return nullptr;
    }
    varlune_mib_handler *h =
        varlune_handler_create(TABLE_DATA_NAME, varlune_table_data_helper_handler);
    if (h != nullptr) {
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
        h->myvoid = table;
    }
    return h;
}

int varlune_table_data_register(varlune_handler_registration *reginfo, varlune_table_data *table,
                                varlune_table_reginfo *table_info) noexcept {
    varlune_mib_handler *h = varlune_get_table_data_handler(table);
    if (varlune_inject_handler(reginfo, h, nullptr) != 0)
        varlune_handler_free(h);
    return varlune_table_register(reginfo, table_info);
}

int varlune_table_data_register_read_only(varlune_handler_registration *reginfo,
                                          varlune_table_data *table,
                                          varlune_table_reginfo *table_info) noexcept {
    varlune_mib_handler *h = varlune_get_table_data_handler(table);
    if (varlune_inject_handler(reginfo, h, nullptr) != 0)
        varlune_handler_free(h);
    varlune_mib_handler *front = varlune_get_read_only_handler();
    if (varlune_inject_handler(reginfo, front, nullptr) != 0)
        varlune_handler_free(front);
    return varlune_table_register(reginfo, table_info);
}

int varlune_table_data_unregister(varlune_handler_registration *reginfo) noexcept {
    return varlune_table_unregister(reginfo);
}

int varlune_table_data_helper_handler(varlune_mib_handler *handler,
                                      varlune_handler_registration *reginfo,
                                      varlune_agent_request_info *reqinfo,
                                      varlune_request_info *requests) noexcept {
    if (handler == nullptr || reginfo == nullptr || reqinfo == nullptr)
        return SNMP_ERR_GENERR;
    auto *table = static_cast<varlune_table_data *>(handler->myvoid);
    const int mode = reqinfo->mode;
    const bool forward = mode == MODE_GETNEXT || mode == MODE_GETBULK;
    const size_t L = reginfo->root_oid_len;
    int handled = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed || table == nullptr)
            continue;
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (t == nullptr)
            continue;
        varlune_varbind *vb = r->requestvb;
        if (mode == MODE_GET || forward || mode == MODE_SET_RESERVE1)
            attach(r, TABLE_DATA_TABLE, table);
        if (mode == MODE_SET_RESERVE1) {
            varlune_table_row *row = find_exact(table, t->index_oid, t->index_oid_len);
            if (row != nullptr)
                attach(r, TABLE_DATA_ROW, row);
            ++handled;
        } else if (mode == MODE_GET) {
            varlune_table_row *row = nullptr;
            if (vb->type == ASN_NULL && vb->name_length >= L + 3)
                row = find_exact(table, t->index_oid, t->index_oid_len);
            if (row == nullptr) {
                varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
                continue;
            }
            attach(r, TABLE_DATA_ROW, row);
            ++handled;
        } else if (forward) {
            if (vb->type != ASN_NULL)
                continue;
            varlune_table_row *row = next_row_for(reginfo, table, t, vb);
            oid name[VARLUNE_MAX_OID_LEN];
            if (row == nullptr || L + 2 + row->index_oid_len > VARLUNE_MAX_OID_LEN) {
                r->processed = 1; // nothing after the request in this table
                continue;
            }
            std::memcpy(name, reginfo->root_oid, L * sizeof(oid));
            name[L] = 1;
            name[L + 1] = t->colnum;
            std::memcpy(name + L + 2, row->index_oid, row->index_oid_len * sizeof(oid));
            snmp_set_var_objid(vb, name, L + 2 + row->index_oid_len);
            vb->type = ASN_NULL;
            std::memcpy(t->index_oid, row->index_oid, row->index_oid_len * sizeof(oid));
            t->index_oid_len = row->index_oid_len;
            if (varlune_table_index_to_values(t) == 0)
                t->index_count = static_cast<uint32_t>(count_varbinds(t->indexes));
            attach(r, TABLE_DATA_ROW, row);
            ++handled;
        } else {
            ++handled;
        }
    }
    if (!forward)
        return SNMP_ERR_NOERROR;
    // The module answers the rows found as GETs; the walk stops here.
    handler->flags |= HANDLER_FLAG_STOP_ONCE;
    if (handled == 0)
        return SNMP_ERR_NOERROR;
    reqinfo->mode = MODE_GET;
    const int rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    reqinfo->mode = mode;
    return rc;
}

varlune_table_row *varlune_table_data_get_by_oid(varlune_table_data *table, const oid *searchfor,
                                                 size_t searchfor_len) noexcept {
    if (table == nullptr || searchfor == nullptr)
        return nullptr;
    return find_exact(table, searchfor, searchfor_len);
}

varlune_table_row *varlune_table_data_get(varlune_table_data *table,
                                          varlune_varbind *indexes) noexcept {
    return find_by_indexes(table, indexes, find_exact);
}

varlune_table_row *varlune_table_data_get_next_by_oid(varlune_table_data *table,
                                                      const oid *searchfor,
                                                      size_t searchfor_len) noexcept {
    if (table == nullptr || searchfor == nullptr)
        return nullptr;
    return find_after(table, searchfor, searchfor_len);
}

varlune_table_row *varlune_table_data_get_next(varlune_table_data *table,
                                               varlune_varbind *indexes) noexcept {
    return find_by_indexes(table, indexes, find_after);
}

varlune_table_row *varlune_table_data_get_row_like(varlune_table_data *table,
                                                   varlune_table_row *row) noexcept {
    if (table == nullptr || row == nullptr || row->index_oid == nullptr)
        return nullptr;
    return find_exact(table, row->index_oid, row->index_oid_len);
}

varlune_table_row *varlune_table_data_first_row(varlune_table_data *table) noexcept {
    return table != nullptr ? table->first_row : nullptr;
}

varlune_table_row *varlune_table_data_next_row(varlune_table_data *,
                                               varlune_table_row *row) noexcept {
    return row != nullptr ? row->next : nullptr;
}

varlune_table_row *varlune_table_data_get_first_row(varlune_table_data *table) noexcept {
    return varlune_table_data_first_row(table);
}

varlune_table_row *varlune_table_data_get_next_row(varlune_table_data *table,
                                                   varlune_table_row *row) noexcept {
    return varlune_table_data_next_row(table, row);
}

varlune_table_row *varlune_table_data_get_from_oid(varlune_table_data *table, const oid *searchfor,
                                                   size_t searchfor_len) noexcept {
    return varlune_table_data_get_by_oid(table, searchfor, searchfor_len);
}

varlune_table_row *varlune_table_data_get_from_indexes(varlune_table_data *table,
                                                       varlune_varbind *indexes) noexcept {
    return varlune_table_data_get(table, indexes);
}

void *varlune_table_row_data(void *, varlune_table_row *row) noexcept {
    return row != nullptr ? row->data : nullptr;
}

void *varlune_table_data_first_row_data(varlune_table_data *table) noexcept {
    return varlune_table_row_data(nullptr, varlune_table_data_first_row(table));
}

void *varlune_table_data_next_row_data(varlune_table_data *table, varlune_table_row *row) noexcept {
    return varlune_table_row_data(nullptr, varlune_table_data_next_row(table, row));
}

void *varlune_table_data_get_data(varlune_table_data *table, varlune_varbind *indexes) noexcept {
    return varlune_table_row_data(nullptr, varlune_table_data_get(table, indexes));
}

void *varlune_table_data_get_next_data(varlune_table_data *table,
                                       varlune_varbind *indexes) noexcept {
    return varlune_table_row_data(nullptr, varlune_table_data_get_next(table, indexes));
}

void *varlune_table_data_get_data_by_oid(varlune_table_data *table, const oid *searchfor,
                                         size_t searchfor_len) noexcept {
    return varlune_table_row_data(nullptr,
                                  varlune_table_data_get_by_oid(table, searchfor, searchfor_len));
}

void *varlune_table_data_get_next_data_by_oid(varlune_table_data *table, const oid *searchfor,
                                              size_t searchfor_len) noexcept {
    return varlune_table_row_data(
        nullptr, varlune_table_data_get_next_by_oid(table, searchfor, searchfor_len));
}

varlune_table_data *varlune_table_data_extract_table(varlune_request_info *request) noexcept {
    return static_cast<varlune_table_data *>(varlune_request_get_data(request, TABLE_DATA_TABLE));
}

varlune_table_row *varlune_table_data_extract_row(varlune_request_info *request) noexcept {
    return static_cast<varlune_table_row *>(varlune_request_get_data(request, TABLE_DATA_ROW));
}

void *varlune_table_data_extract_row_data(varlune_request_info *request) noexcept {
    return varlune_table_row_data(nullptr, varlune_table_data_extract_row(request));
}

void varlune_table_data_attach_row(varlune_request_info *request, varlune_table_row *row) noexcept {
    if (request == nullptr)
        return;
    varlune_table_reqinfo *mine = varlune_table_extract_reqinfo(request);
    if (mine == nullptr)
        return;
    varlune_request_info *head = request;
    while (head->prev != nullptr)
        head = head->prev;
    for (varlune_request_info *r = head; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (t != nullptr && snmp_oid_compare(t->index_oid, t->index_oid_len, mine->index_oid,
                                             mine->index_oid_len) == 0)
            attach(r, TABLE_DATA_ROW, row);
    }
}

int varlune_table_data_build_result(varlune_handler_registration *reginfo,
                                    varlune_agent_request_info *reqinfo,
                                    varlune_request_info *request, varlune_table_row *row,
                                    uint32_t column, u_char type, const void *result_data,
                                    size_t result_data_len) noexcept {
    if (reginfo == nullptr || reqinfo == nullptr || request == nullptr ||
        request->requestvb == nullptr || row == nullptr)
        return -1;
    if (reqinfo->mode == MODE_GETNEXT || reqinfo->mode == MODE_GETBULK) {
        const size_t L = reginfo->root_oid_len;
        if (L + 2 + row->index_oid_len > VARLUNE_MAX_OID_LEN)
            return -1;
        oid name[VARLUNE_MAX_OID_LEN];
        std::memcpy(name, reginfo->root_oid, L * sizeof(oid));
        name[L] = 1;
        name[L + 1] = column;
        if (row->index_oid_len != 0)
            std::memcpy(name + L + 2, row->index_oid, row->index_oid_len * sizeof(oid));
        snmp_set_var_objid(request->requestvb, name, L + 2 + row->index_oid_len);
    }
    snmp_set_var_typed_value(request->requestvb, type, result_data, result_data_len);
    return 0;
}

} // extern "C"
