// The table container helper: rows kept in a generic container sorted by
// index, found by key for each request; GETNEXT moves on to the next row and,
// at the end of a column, to the first row of the next column.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

#include "helper_chain.h"

namespace {

void *ref_info(void *data) {
    auto *info = static_cast<varlune_container_table_info *>(data);
    if (info != nullptr)
        ++info->refcount;
    return info;
}

// The record is shared by every clone of the handler; the container stays
// until the table is unregistered.
void unref_info(void *data) {
    auto *info = static_cast<varlune_container_table_info *>(data);
    if (info == nullptr)
        return;
    if (info->refcount <= 1)
        varlune_free(info);
    else
        --info->refcount;
}

void install_compares(varlune_container *c) {
    if (c == nullptr)
        return;
    if (c->compare == nullptr)
        c->compare = varlune_compare_varlune_index;
    if (c->ncompare == nullptr)
        c->ncompare = varlune_ncompare_varlune_index;
}

void attach(varlune_request_info *r, const char *name, void *data) {
    varlune_request_remove_list_data(r, name);
    varlune_data_list *node = varlune_create_data_list(name, data, nullptr);
    if (node != nullptr)
        varlune_request_add_list_data(r, node);
}

void *find_next_row(varlune_container *c, varlune_table_reqinfo *t, void *key) {
    if (c == nullptr || t == nullptr || t->reg_info == nullptr) {
        snmp_log(LOG_ERR, "_find_next_row param error\n");
        return nullptr;
    }
    if (t->colnum < t->reg_info->min_column)
        varlune_assert_failed("tblreq->colnum >= tblreq->reg_info->min_column", __FILE__, __LINE__);
    if (t->index_count == 0)
        return c->find_next(c, nullptr);
    varlune_index index{t->index_oid_len, t->index_oid};
    void *row = c->find_next(c, key != nullptr ? key : &index);
    if (row != nullptr)
        return row;
    const uint32_t next = varlune_table_next_column(t);
    if (next == 0)
        return nullptr;
    VARLUNE_DEBUGMSGTL("table_container", "the column ended, on to column %u\n", next);
    t->colnum = next;
    return c->find_next(c, nullptr);
}

// Same sub-identifiers as the request's index values encode to.
bool index_key(varlune_request_info *r, oid *buf, size_t *len) {
    varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
    static const oid prefix[] = {0, 0};
    return t != nullptr &&
           build_oid_noalloc(buf, VARLUNE_MAX_OID_LEN, len, prefix, 2, t->indexes) == 0;
}

template <typename Act> void for_each_same_row(varlune_request_info *request, Act act) {
    oid mine[VARLUNE_MAX_OID_LEN];
    size_t mine_len = 0;
    if (!index_key(request, mine, &mine_len))
        return;
    varlune_request_info *head = request;
    while (head->prev != nullptr)
        head = head->prev;
    for (varlune_request_info *r = head; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        oid other[VARLUNE_MAX_OID_LEN];
        size_t other_len = 0;
        if (index_key(r, other, &other_len) &&
            snmp_oid_compare(mine, mine_len, other, other_len) == 0)
            act(r);
    }
}

void look_up(varlune_container_table_info *info, varlune_handler_registration *reginfo,
             varlune_agent_request_info *reqinfo, varlune_request_info *r) {
    varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
    if (t == nullptr || info->tblreg_info == nullptr || t->colnum > info->tblreg_info->max_column) {
        varlune_assert_failed("(((void *)0) != tblreq_info) && (tblreq_info->colnum <= "
                              "tad->tblreg_info->max_column)",
                              __FILE__, __LINE__);
        return;
    }
    varlune_index index{t->index_oid_len, t->index_oid};
    void *key = info->key_type == TABLE_CONTAINER_KEY_VARLUNE_INDEX ? static_cast<void *>(&index)
                : info->key_type == TABLE_CONTAINER_KEY_VARBIND_INDEX
                    ? static_cast<void *>(t->indexes)
                    : nullptr;
    varlune_container *c = info->table;
    void *row = nullptr;
    const int mode = reqinfo->mode;
    if (mode == MODE_GETNEXT || mode == MODE_GETBULK) {
        row = find_next_row(c, t, key);
        if (row != nullptr) {
            if (info->key_type == TABLE_CONTAINER_KEY_VARLUNE_INDEX) {
                const auto *row_index = static_cast<const varlune_index *>(row);
                if (row_index->len <= VARLUNE_MAX_OID_LEN && row_index->oids != nullptr) {
                    std::memcpy(t->index_oid, row_index->oids, row_index->len * sizeof(oid));
                    t->index_oid_len = row_index->len;
                    varlune_table_index_to_values(t);
                }
            } else if (info->key_type == TABLE_CONTAINER_KEY_VARBIND_INDEX) {
                varlune_table_values_to_index(t);
            }
            if (info->key_type != TABLE_CONTAINER_KEY_USERDEFINED)
                varlune_table_build_oid_from_index(reginfo, r, t);
        } else {
            varlune_request_set_error(r, SNMP_ENDOFMIBVIEW);
        }
    } else {
        row = key != nullptr && c != nullptr ? c->find(c, key) : nullptr;
        if (row == nullptr && (mode != MODE_SET_RESERVE1 || (reginfo->modes & REG_NO_CREATE) != 0))
            varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
    }
    if (r->requestvb->type == SNMP_ENDOFMIBVIEW)
        return;
    if (row != nullptr)
        attach(r, TABLE_CONTAINER_ROW, row);
    attach(r, TABLE_CONTAINER_CONTAINER, c);
}

} // namespace

extern "C" {

varlune_container_table_info *varlune_container_table_info_create(varlune_table_reginfo *,
                                                                  varlune_container *container,
                                                                  uint32_t key_type) noexcept {
    varlune_container *c =
        container != nullptr ? container : varlune_container_find("table_container");
    if (c == nullptr)
        return nullptr;
    auto *info = static_cast<varlune_container_table_info *>(
        varlune_calloc(1, sizeof(varlune_container_table_info)));
    if (info == nullptr) {
        if (container == nullptr)
            CONTAINER_FREE(c);
        return nullptr;
    }
    info->table = c;
    info->key_type = (key_type & 0x3u) != 0 ? static_cast<int>(key_type & 0x3u)
                                            : TABLE_CONTAINER_KEY_VARLUNE_INDEX;
    install_compares(c);
    return info;
}

void varlune_container_table_info_free(varlune_container_table_info *info) noexcept {
    if (info == nullptr)
        return;
    CONTAINER_FREE(info->table);
    varlune_free(info);
}

varlune_mib_handler *varlune_container_table_handler_create(varlune_table_reginfo *tabreq,
                                                            varlune_container *container,
                                                            uint32_t key_type) noexcept {
    if (tabreq == nullptr) {
        snmp_log(LOG_ERR, "bad param in varlune_container_table_register\n");
        return nullptr;
    }
    auto *info = static_cast<varlune_container_table_info *>(
        varlune_calloc(1, sizeof(varlune_container_table_info)));
    varlune_mib_handler *h =
        info != nullptr
            ? varlune_handler_create(TABLE_CONTAINER_NAME, varlune_container_table_helper_handler)
            : nullptr;
    if (h == nullptr) {
        varlune_free(info);
        snmp_log(LOG_ERR, "malloc failure in varlune_container_table_register\n");
        return nullptr;
    }
    info->refcount = 1;
    info->tblreg_info = tabreq;
    info->key_type =
        (key_type & 0xffu) != 0 ? static_cast<int>(key_type) : TABLE_CONTAINER_KEY_VARLUNE_INDEX;
    info->table = container != nullptr ? container : varlune_container_find("table_container");
    install_compares(info->table);
    h->flags |= HANDLER_FLAG_AUTO_NEXT;
    h->myvoid = info;
    h->data_clone = ref_info;
    h->data_free = unref_info;
    return h;
}

int varlune_container_table_register(varlune_handler_registration *reginfo,
                                     varlune_table_reginfo *tabreq, varlune_container *container,
                                     uint32_t key_type) noexcept {
    if (reginfo == nullptr || reginfo->handler == nullptr || tabreq == nullptr) {
        snmp_log(LOG_ERR, "bad param in varlune_container_table_register\n");
        return varlune::agent::helpers::kRefusedArguments;
    }
    if (container == nullptr)
        container = varlune_container_find(reginfo->handler_name);
    varlune_mib_handler *h = varlune_container_table_handler_create(tabreq, container, key_type);
    if (varlune_inject_handler(reginfo, h, nullptr) != 0)
        varlune_handler_free(h);
    return varlune_table_register(reginfo, tabreq);
}

int varlune_container_table_unregister(varlune_handler_registration *reginfo) noexcept {
    if (reginfo == nullptr)
        return MIB_REGISTRATION_FAILED;
    auto *info = static_cast<varlune_container_table_info *>(
        varlune_find_handler_data_by_name(reginfo, TABLE_CONTAINER_NAME));
    if (info != nullptr && info->table != nullptr) {
        CONTAINER_FREE(info->table);
        info->table = nullptr;
    }
    return varlune_table_unregister(reginfo);
}

int varlune_container_table_insert(varlune_container_table_info *info, void *row) noexcept {
    if (info == nullptr || info->table == nullptr || row == nullptr)
        return -1;
    CONTAINER_INSERT(info->table, row);
    return 0;
}

int varlune_container_table_remove(varlune_container_table_info *info, void *row) noexcept {
    if (info != nullptr && info->table != nullptr && row != nullptr)
        CONTAINER_REMOVE(info->table, row);
    return 0;
}

int varlune_container_table_replace(varlune_container_table_info *info, void *old_row,
                                    void *new_row) noexcept {
    if (info == nullptr || info->table == nullptr || old_row == nullptr || new_row == nullptr)
        return -1;
    CONTAINER_REMOVE(info->table, old_row);
    CONTAINER_INSERT(info->table, new_row);
    return 0;
}

varlune_container *
varlune_container_table_extract_container(varlune_request_info *request) noexcept {
    return static_cast<varlune_container *>(
        varlune_request_get_data(request, TABLE_CONTAINER_CONTAINER));
}

void *varlune_container_table_extract_row(varlune_request_info *request) noexcept {
    return varlune_request_get_data(request, TABLE_CONTAINER_ROW);
}

void varlune_container_table_attach_row(varlune_request_info *request, void *row) noexcept {
    if (request == nullptr)
        return;
    for_each_same_row(request,
                      [row](varlune_request_info *r) { attach(r, TABLE_CONTAINER_ROW, row); });
}

void varlune_container_table_detach_row(varlune_request_info *request, void *) noexcept {
    if (request == nullptr)
        return;
    for_each_same_row(request, [](varlune_request_info *r) {
        varlune_request_remove_list_data(r, TABLE_CONTAINER_ROW);
    });
}

void *varlune_table_index_find_next_row(varlune_container *c,
                                        varlune_table_reqinfo *tblreq) noexcept {
    return find_next_row(c, tblreq, nullptr);
}

int varlune_container_table_helper_handler(varlune_mib_handler *handler,
                                           varlune_handler_registration *reginfo,
                                           varlune_agent_request_info *reqinfo,
                                           varlune_request_info *requests) noexcept {
    if (handler == nullptr || handler->myvoid == nullptr) {
        varlune_assert_failed("(((void *)0) != handler) && (((void *)0) != handler->myvoid)",
                              __FILE__, __LINE__);
        return SNMP_ERR_GENERR;
    }
    if (reginfo == nullptr || reqinfo == nullptr) {
        varlune_assert_failed("(((void *)0) != reginfo) && (((void *)0) != agtreq_info)", __FILE__,
                              __LINE__);
        return SNMP_ERR_GENERR;
    }
    auto *info = static_cast<varlune_container_table_info *>(handler->myvoid);
    const int mode = reqinfo->mode;
    int open = 0;
    if (mode == MODE_SET_RESERVE1 || (mode >= 128 && mode != SNMP_MSG_SET)) {
        for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
            if (r->processed)
                continue;
            look_up(info, reginfo, reqinfo, r);
            if (!r->processed)
                ++open;
        }
    }
    if (mode == MODE_GETNEXT && handler->next != nullptr) {
        // The module answers the rows found as GETs; the walk stops here.
        handler->flags |= HANDLER_FLAG_STOP_ONCE;
        if (open == 0)
            return SNMP_ERR_NOERROR;
        reqinfo->mode = MODE_GET;
        const int rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
        reqinfo->mode = mode;
        return rc;
    }
    return SNMP_ERR_NOERROR;
}

} // extern "C"
