// The tdata helper: rows keyed by their index OID in a container, looked up
// by the container-table helper, handed to the module with their table.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/table_tdata.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

// The index OID of a row or a look-up key: room for a whole OID.
constexpr size_t kIndexRoom = VARLUNE_MAX_OID_LEN;

void attach(varlune_request_info *r, const char *name, void *data) {
    varlune_request_remove_list_data(r, name);
    varlune_data_list *node = varlune_create_data_list(name, data, nullptr);
    if (node != nullptr)
        varlune_request_add_list_data(r, node);
}

// Copies the index OID and the index varbinds of `from` into `to`.
int copy_index(varlune_tdata_row *to, const varlune_tdata_row *from) {
    if (from->oid_index.oids != nullptr && from->oid_index.len != 0) {
        to->oid_index.oids = static_cast<oid *>(
            varlune_memdup(from->oid_index.oids, from->oid_index.len * sizeof(oid)));
        if (to->oid_index.oids == nullptr)
            return -1;
        to->oid_index.len = from->oid_index.len;
    }
    if (from->indexes != nullptr) {
        to->indexes = snmp_clone_varbind(from->indexes);
        if (to->indexes == nullptr)
            return -1;
    }
    return 0;
}

// The index OID the varbinds encode to, in `buf`; false when it does not fit.
bool key_of(varlune_varbind *indexes, oid *buf, size_t *len) {
    return indexes != nullptr && build_oid_noalloc(buf, kIndexRoom, len, nullptr, 0, indexes) == 0;
}

int tdata_handler(varlune_mib_handler *handler, varlune_handler_registration *,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    const int mode = reqinfo->mode;
    if (mode != MODE_SET_RESERVE1 && mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    auto *table = static_cast<varlune_tdata *>(handler->myvoid);
    int handed = 0;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        if (varlune_table_extract_reqinfo(r) == nullptr) {
            varlune_assert_failed("table_info", __FILE__, __LINE__);
            varlune_request_set_error(r, SNMP_ERR_GENERR);
            continue;
        }
        auto *row = static_cast<varlune_tdata_row *>(varlune_container_table_extract_row(r));
        if (row != nullptr || mode == MODE_SET_RESERVE1) {
            // In RESERVE1 a missing row is one the module may create.
            attach(r, TABLE_TDATA_TABLE, table);
            attach(r, TABLE_TDATA_ROW, row);
            ++handed;
        }
        if (row == nullptr && mode == MODE_GET) {
            varlune_assert_failed("row", __FILE__, __LINE__);
            varlune_request_set_error(r, SNMP_ERR_GENERR);
        }
    }
    if (mode == MODE_GET && handed == 0)
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
    return SNMP_ERR_NOERROR;
}

// The row whose index the index varbinds make, or with `next` the first
// row after it.
varlune_tdata_row *row_by_indexes(varlune_tdata *table, varlune_varbind *indexes, bool next) {
    oid buf[kIndexRoom];
    size_t len = 0;
    if (table == nullptr || table->container == nullptr || !key_of(indexes, buf, &len))
        return nullptr;
    varlune_index key{len, buf};
    varlune_container *c = table->container;
    return static_cast<varlune_tdata_row *>(next ? c->find_next(c, &key) : c->find(c, &key));
}

// The row's index against the one the index varbinds make, by `compare`;
// -1 when there is no row or no index.
int compare_row(varlune_tdata_row *row, varlune_varbind *indexes,
                int (*compare)(const oid *, size_t, const oid *, size_t) noexcept) {
    oid buf[kIndexRoom];
    size_t len = 0;
    if (row == nullptr || !key_of(indexes, buf, &len))
        return -1;
    return compare(row->oid_index.oids, row->oid_index.len, buf, len);
}

} // namespace

extern "C" {

varlune_tdata *varlune_tdata_create(const char *name, long flags) noexcept {
    auto *table = static_cast<varlune_tdata *>(varlune_calloc(1, sizeof(varlune_tdata)));
    if (table == nullptr)
        return nullptr;
    table->flags = static_cast<int>(flags);
    if (name != nullptr) {
        table->name = varlune_strdup(name);
        if (table->name == nullptr) {
            varlune_free(table);
            return nullptr;
        }
    }
    if ((flags & TDATA_FLAG_NO_CONTAINER) == 0) {
        varlune_container *c = name != nullptr ? varlune_container_find(name) : nullptr;
        if (c == nullptr)
            c = varlune_container_find("table_container");
        if (c == nullptr) {
            varlune_tdata_free(table);
            return nullptr;
        }
        if (c->compare == nullptr)
            c->compare = varlune_compare_varlune_index;
        if (c->ncompare == nullptr)
            c->ncompare = varlune_ncompare_varlune_index;
        table->container = c;
        if (name != nullptr && c->name == nullptr)
            c->name = varlune_strdup(name);
    }
    return table;
}

void varlune_tdata_free(varlune_tdata *table) noexcept {
    if (table == nullptr)
        return;
    varlune_free(table->name);
    CONTAINER_FREE(table->container);
    varlune_free(table);
}

varlune_tdata_row *varlune_tdata_row_create(void) noexcept {
    return static_cast<varlune_tdata_row *>(varlune_calloc(1, sizeof(varlune_tdata_row)));
}

void *varlune_tdata_row_free(varlune_tdata_row *row) noexcept {
    if (row == nullptr)
        return nullptr;
    void *data = row->data;
    snmp_free_varbind(row->indexes);
    varlune_free(row->oid_index.oids);
    varlune_free(row);
    return data;
}

varlune_tdata_row *varlune_tdata_row_clone(varlune_tdata_row *row) noexcept {
    if (row == nullptr)
        return nullptr;
    varlune_tdata_row *copy = varlune_tdata_row_create();
    if (copy == nullptr)
        return nullptr;
    copy->data = row->data;
    if (copy_index(copy, row) != 0) {
        varlune_tdata_row_free(copy);
        return nullptr;
    }
    return copy;
}

int varlune_tdata_row_copy(varlune_tdata_row *dst, varlune_tdata_row *src) noexcept {
    if (dst == nullptr || src == nullptr)
        return -1;
    varlune_tdata_row fresh{};
    if (copy_index(&fresh, src) != 0) {
        snmp_free_varbind(fresh.indexes);
        varlune_free(fresh.oid_index.oids);
        return -1;
    }
    snmp_free_varbind(dst->indexes);
    varlune_free(dst->oid_index.oids);
    dst->oid_index = fresh.oid_index;
    dst->indexes = fresh.indexes;
    dst->data = src->data;
    return 0;
}

int tdata_add_row(varlune_tdata *table, varlune_tdata_row *row) noexcept {
    if (table == nullptr || row == nullptr)
        return -1;
    if (row->indexes != nullptr) {
        oid *built = nullptr;
        size_t built_len = 0;
        if (build_oid(&built, &built_len, nullptr, 0, row->indexes) != 0)
            return -1;
        varlune_free(row->oid_index.oids);
        row->oid_index.oids = built;
        row->oid_index.len = built_len;
    }
    if (row->oid_index.oids == nullptr || row->oid_index.len == 0) {
        snmp_log(LOG_ERR, "illegal data attempted to be added to table %s (no index)\n",
                 table->name != nullptr ? table->name : "");
        return -1;
    }
    if ((table->flags & TDATA_FLAG_NO_STORE_INDEXES) != 0) {
        snmp_free_varbind(row->indexes);
        row->indexes = nullptr;
    }
    if (CONTAINER_INSERT(table->container, row) != 0)
        return -1;
    VARLUNE_DEBUGMSGTL("tdata_add_row", "added row (%p)\n", static_cast<void *>(row));
    return 0;
}

void varlune_tdata_replace_row(varlune_tdata *table, varlune_tdata_row *origrow,
                               varlune_tdata_row *newrow) noexcept {
    if (table == nullptr)
        return;
    varlune_tdata_remove_row(table, origrow);
    tdata_add_row(table, newrow);
}

varlune_tdata_row *varlune_tdata_remove_row(varlune_tdata *table, varlune_tdata_row *row) noexcept {
    if (table == nullptr || row == nullptr)
        return nullptr;
    CONTAINER_REMOVE(table->container, row);
    return row;
}

void *varlune_tdata_row_remove(varlune_tdata *table, varlune_tdata_row *row) noexcept {
    return varlune_tdata_row_free(varlune_tdata_remove_row(table, row));
}

varlune_mib_handler *varlune_get_tdata_handler(varlune_tdata *table) noexcept {
    if (table == nullptr) {
        snmp_log(LOG_INFO, "varlune_get_tdata_handler(NULL) called\n");
        return nullptr;
    }
    varlune_mib_handler *h = varlune_handler_create(TABLE_TDATA_NAME, tdata_handler);
    if (h != nullptr) {
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
        h->myvoid = table;
    }
    return h;
}

int varlune_tdata_register(varlune_handler_registration *reginfo, varlune_tdata *table,
                           varlune_table_reginfo *table_info) noexcept {
    if (reginfo == nullptr || table == nullptr)
        return MIB_REGISTRATION_FAILED;
    varlune_mib_handler *h = varlune_get_tdata_handler(table);
    if (h == nullptr || varlune_inject_handler(reginfo, h, nullptr) != 0) {
        varlune_handler_free(h);
        return MIB_REGISTRATION_FAILED;
    }
    return varlune_container_table_register(reginfo, table_info, table->container,
                                            TABLE_CONTAINER_KEY_VARLUNE_INDEX);
}

int varlune_tdata_unregister(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return MIB_NO_SUCH_REGISTRATION;
    // The container is the tdata's, freed with it: the container table must
    // not free it as well.
    auto *info = static_cast<varlune_container_table_info *>(
        varlune_find_handler_data_by_name(reginfo, TABLE_CONTAINER_NAME));
    if (info != nullptr)
        info->table = nullptr;
    return varlune_container_table_unregister(reginfo);
}

varlune_tdata *varlune_tdata_extract_table(varlune_request_info *request) noexcept {
    return static_cast<varlune_tdata *>(varlune_request_get_data(request, TABLE_TDATA_TABLE));
}

varlune_container *varlune_tdata_extract_container(varlune_request_info *request) noexcept {
    varlune_tdata *table = varlune_tdata_extract_table(request);
    return table != nullptr ? table->container : nullptr;
}

varlune_tdata_row *varlune_tdata_extract_row(varlune_request_info *request) noexcept {
    return static_cast<varlune_tdata_row *>(varlune_container_table_extract_row(request));
}

void *varlune_tdata_extract_row_data(varlune_request_info *request) noexcept {
    return varlune_tdata_row_data(varlune_tdata_extract_row(request));
}

void *varlune_tdata_row_data(varlune_tdata_row *row) noexcept {
    return row != nullptr ? row->data : nullptr;
}

varlune_tdata_row *varlune_tdata_row_first(varlune_tdata *table) noexcept {
    if (table == nullptr || table->container == nullptr)
        return nullptr;
    return static_cast<varlune_tdata_row *>(table->container->find_next(table->container, nullptr));
}

varlune_tdata_row *varlune_tdata_row_next(varlune_tdata *table, varlune_tdata_row *row) noexcept {
    if (table == nullptr || table->container == nullptr)
        return nullptr;
    return static_cast<varlune_tdata_row *>(table->container->find_next(table->container, row));
}

varlune_tdata_row *varlune_tdata_row_get(varlune_tdata *table, varlune_tdata_row *key) noexcept {
    if (table == nullptr || table->container == nullptr || key == nullptr)
        return nullptr;
    return static_cast<varlune_tdata_row *>(table->container->find(table->container, key));
}

varlune_tdata_row *varlune_tdata_row_get_by_oid(varlune_tdata *table, oid *searchfor,
                                                size_t searchfor_len) noexcept {
    if (table == nullptr || table->container == nullptr)
        return nullptr;
    varlune_index key{searchfor_len, searchfor};
    return static_cast<varlune_tdata_row *>(table->container->find(table->container, &key));
}

varlune_tdata_row *varlune_tdata_row_get_by_indexes(varlune_tdata *table,
                                                    varlune_varbind *indexes) noexcept {
    return row_by_indexes(table, indexes, false);
}

varlune_tdata_row *varlune_tdata_row_next_by_indexes(varlune_tdata *table,
                                                     varlune_varbind *indexes) noexcept {
    return row_by_indexes(table, indexes, true);
}

int varlune_tdata_row_count(varlune_tdata *table) noexcept {
    if (table == nullptr || table->container == nullptr)
        return 0;
    return static_cast<int>(table->container->get_size(table->container));
}

int varlune_tdata_compare_oid(varlune_tdata_row *row, varlune_varbind *indexes) noexcept {
    return compare_row(row, indexes, snmp_oid_compare);
}

int varlune_tdata_row_compare_subtree(varlune_tdata_row *row, varlune_varbind *indexes) noexcept {
    return compare_row(row, indexes, snmp_oidtree_compare);
}

void varlune_tdata_attach_row(varlune_request_info *request, varlune_tdata_row *row) noexcept {
    varlune_container_table_attach_row(request, row);
}

void varlune_tdata_detach_row(varlune_request_info *request, varlune_tdata_row *row) noexcept {
    varlune_container_table_detach_row(request, row);
}

} // extern "C"
