// The fixture tables of fixture_tables.h: one module per table helper.
#include "fixture_tables.h"

#include <cstring>
#include <string>

#include <varlune/container.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

namespace vlfixture {

std::vector<Reserve1Seen> container_reserve1;
std::vector<int> plain_modes;

Oid table_oid(std::initializer_list<oid> tail) {
    Oid o = kTables;
    o.insert(o.end(), tail);
    return o;
}

namespace {

int32_t value_of(oid index, uint32_t column) {
    return static_cast<int32_t>(index * 100 + column);
}

varlune_table_reginfo *make_reginfo(uint32_t min, uint32_t max, std::initializer_list<int> types) {
    auto *t =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    for (int type : types)
        snmp_varlist_add_variable(&t->indexes, nullptr, 0, static_cast<u_char>(type), nullptr, 0);
    t->min_column = min;
    t->max_column = max;
    return t;
}

// ---- .1: the table helper alone --------------------------------------------

std::map<oid, std::map<uint32_t, int32_t>> plain_rows;

int plain_handler(varlune_mib_handler *, varlune_handler_registration *reginfo,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    plain_modes.push_back(reqinfo->mode);
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (r->processed || t == nullptr)
            continue;
        const oid index = t->index_oid_len > 0 ? t->index_oid[0] : 0;
        switch (reqinfo->mode) {
        case MODE_GET: {
            auto row = plain_rows.find(index);
            if (row != plain_rows.end() && row->second.count(t->colnum) != 0)
                snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, row->second[t->colnum]);
            break;
        }
        case MODE_GETNEXT: {
            auto row = t->index_oid_len > 0 ? plain_rows.upper_bound(index) : plain_rows.begin();
            while (row != plain_rows.end() && row->second.count(t->colnum) == 0)
                ++row;
            if (row == plain_rows.end()) {
                // The column ends here: the table helper goes on with the next.
                varlune_request_set_error(r, SNMP_ENDOFMIBVIEW);
                break;
            }
            snmp_set_var_typed_integer(t->indexes, ASN_INTEGER, static_cast<int32_t>(row->first));
            varlune_table_build_result(reginfo, r, t, ASN_INTEGER, &row->second[t->colnum],
                                       sizeof(int32_t));
            break;
        }
        case MODE_SET_RESERVE1:
            if (r->requestvb->type != ASN_INTEGER)
                varlune_request_set_error(r, SNMP_ERR_WRONGTYPE);
            break;
        case MODE_SET_COMMIT:
            plain_rows[index][t->colnum] = *r->requestvb->val.integer;
            break;
        default:
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

// ---- .2: table data ----------------------------------------------------------

varlune_table_data *data_table = nullptr;
std::vector<int32_t> data_values;

int data_handler(varlune_mib_handler *, varlune_handler_registration *,
                 varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        auto *v = static_cast<int32_t *>(varlune_table_data_extract_row_data(r));
        if (r->processed || t == nullptr || v == nullptr || reqinfo->mode != MODE_GET)
            continue;
        snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, *v + static_cast<int32_t>(t->colnum));
    }
    return SNMP_ERR_NOERROR;
}

// ---- .3, .4, .6: iterators ---------------------------------------------------

struct IterRow {
    oid index;
};
std::vector<IterRow> unsorted_rows, sorted_rows, no_rows;

varlune_varbind *iter_give(void **loop, void **data, varlune_varbind *put,
                           varlune_iterator_info *ii) {
    auto *rows = static_cast<std::vector<IterRow> *>(ii->myvoid);
    auto *at = static_cast<IterRow *>(*loop);
    if (at == nullptr || at < rows->data() || at >= rows->data() + rows->size())
        return nullptr;
    *data = at;
    snmp_set_var_typed_integer(put, ASN_INTEGER, static_cast<int32_t>(at->index));
    return put;
}

varlune_varbind *iter_first(void **loop, void **data, varlune_varbind *put,
                            varlune_iterator_info *ii) {
    auto *rows = static_cast<std::vector<IterRow> *>(ii->myvoid);
    *loop = rows->empty() ? nullptr : rows->data();
    return iter_give(loop, data, put, ii);
}

varlune_varbind *iter_next(void **loop, void **data, varlune_varbind *put,
                           varlune_iterator_info *ii) {
    auto *at = static_cast<IterRow *>(*loop);
    *loop = at + 1;
    return iter_give(loop, data, put, ii);
}

int iter_handler(varlune_mib_handler *, varlune_handler_registration *,
                 varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        auto *row = static_cast<IterRow *>(varlune_table_iterator_extract_context(r));
        if (r->processed || t == nullptr || row == nullptr || reqinfo->mode != MODE_GET)
            continue;
        snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, value_of(row->index, t->colnum));
    }
    return SNMP_ERR_NOERROR;
}

// ---- .5: container -------------------------------------------------------------

struct ContainerRow {
    varlune_index index; // the container's key comes first
    oid sub[1];
    int32_t columns[5];
};
std::vector<ContainerRow *> container_rows;
varlune_container *rows_container = nullptr;

int container_handler(varlune_mib_handler *, varlune_handler_registration *,
                      varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (reqinfo->mode == MODE_SET_RESERVE1) {
            container_reserve1.push_back({varlune_container_table_extract_row(r) != nullptr,
                                          varlune_container_table_extract_container(r) != nullptr});
            continue;
        }
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        auto *row = static_cast<ContainerRow *>(varlune_container_table_extract_row(r));
        if (r->processed || t == nullptr || row == nullptr || reqinfo->mode != MODE_GET ||
            t->colnum >= 5)
            continue;
        snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, row->columns[t->colnum]);
    }
    return SNMP_ERR_NOERROR;
}

varlune_handler_registration *registration(const char *name, Varlune_Node_Handler *fn,
                                           const Oid &root, uint32_t modes) {
    return varlune_registration_create(name, varlune_handler_create(name, fn), root.data(),
                                       root.size(), modes);
}

varlune_iterator_info *iterator(std::vector<IterRow> &rows, std::initializer_list<oid> order,
                                bool sorted) {
    rows.clear();
    for (oid i : order)
        rows.push_back({i});
    varlune_iterator_info *ii =
        varlune_iterator_create_info(iter_first, iter_next, nullptr, nullptr);
    ii->myvoid = &rows;
    ii->table_reginfo = make_reginfo(2, 3, {ASN_INTEGER});
    ii->flags = VARLUNE_HANDLER_OWNS_IINFO | (sorted ? VARLUNE_ITERATOR_FLAG_SORTED : 0u);
    return ii;
}

} // namespace

bool register_tables() {
    bool ok = true;
    plain_modes.clear();
    container_reserve1.clear();

    plain_rows.clear();
    for (oid i : {1u, 3u, 7u})
        for (uint32_t c = 2; c <= 4; ++c)
            if (!(i == 3 && c == 3))
                plain_rows[i][c] = value_of(i, c);
    static varlune_table_reginfo *plain_info = nullptr;
    varlune_table_reginfo_free(plain_info);
    plain_info = make_reginfo(2, 4, {ASN_INTEGER});
    ok = ok && varlune_table_register(
                   registration("fixture_plain", plain_handler, table_oid({1}), REG_READ_WRITE),
                   plain_info) == 0;

    varlune_table_data_free(data_table);
    data_table = varlune_table_data_create("fixture_data");
    data_values = {200, 100, 200};
    const struct {
        int32_t n;
        const char *s;
    } keys[] = {{2, "b"}, {1, "zz"}, {2, "a"}};
    for (size_t i = 0; i < 3; ++i) {
        varlune_table_row *row = varlune_table_row_create_with_data(&data_values[i]);
        snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_INTEGER, &keys[i].n,
                                  sizeof(int32_t));
        snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_OCTET_STR, keys[i].s,
                                  std::strlen(keys[i].s));
        ok = ok && table_data_add_data(data_table, row) == 0;
    }
    static varlune_table_reginfo *data_info = nullptr;
    varlune_table_reginfo_free(data_info);
    data_info = make_reginfo(2, 3, {ASN_INTEGER, ASN_OCTET_STR});
    ok = ok && varlune_table_data_register(
                   registration("fixture_data", data_handler, table_oid({2}), REG_READ_ONLY),
                   data_table, data_info) == 0;

    ok = ok && varlune_table_iterator_register(
                   registration("fixture_iter", iter_handler, table_oid({3}), REG_READ_ONLY),
                   iterator(unsorted_rows, {9, 2, 5}, false)) == 0;
    ok = ok && varlune_table_iterator_register(
                   registration("fixture_sorted", iter_handler, table_oid({4}), REG_READ_ONLY),
                   iterator(sorted_rows, {2, 5, 9}, true)) == 0;
    ok = ok && varlune_table_iterator_register(
                   registration("fixture_empty", iter_handler, table_oid({6}), REG_READ_ONLY),
                   iterator(no_rows, {}, false)) == 0;

    for (ContainerRow *row : container_rows)
        varlune_free(row);
    container_rows.clear();
    if (rows_container != nullptr)
        CONTAINER_FREE(rows_container);
    rows_container = varlune_container_find("table_container");
    for (oid i : {4u, 1u, 6u}) {
        auto *row = static_cast<ContainerRow *>(varlune_calloc(1, sizeof(ContainerRow)));
        row->sub[0] = i;
        row->index.len = 1;
        row->index.oids = row->sub;
        for (uint32_t c = 2; c <= 4; ++c)
            row->columns[c] = value_of(i, c);
        container_rows.push_back(row);
    }
    static varlune_table_reginfo *container_info = nullptr;
    varlune_table_reginfo_free(container_info);
    container_info = make_reginfo(2, 4, {ASN_INTEGER});
    // The container's compare is installed by the helper, before any insert.
    ok = ok &&
         varlune_container_table_register(
             registration("fixture_container", container_handler, table_oid({5}), REG_READ_WRITE),
             container_info, rows_container, TABLE_CONTAINER_KEY_VARLUNE_INDEX) == 0;
    for (ContainerRow *row : container_rows)
        ok = ok && CONTAINER_INSERT(rows_container, row) == 0;
    return ok;
}

} // namespace vlfixture
