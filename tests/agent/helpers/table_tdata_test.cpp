// The tdata helper: rows keyed by the index OID their values encode to, the
// refusal of a row without index, and the table answering through the
// container-table helper.
#include "table_harness.h"

#include <cstring>

namespace {

using namespace tabletest;

varlune_tdata_row *row_of(int32_t n, const char *s, void *data = nullptr) {
    varlune_tdata_row *row = varlune_tdata_row_create();
    row->data = data;
    snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_INTEGER, &n, sizeof n);
    if (s != nullptr)
        snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_OCTET_STR, s, std::strlen(s));
    return row;
}

Oid index_of(const varlune_tdata_row *row) {
    return Oid(row->oid_index.oids, row->oid_index.oids + row->oid_index.len);
}

void free_rows(varlune_tdata *t) {
    while (varlune_tdata_row *r = varlune_tdata_row_first(t))
        varlune_tdata_row_remove(t, r);
}

TEST(Tdata, RowsAreKeyedByTheIndexOidOfTheirValues) {
    varlune_container_init_list();
    for (long flags : {0L, long(TDATA_FLAG_NO_STORE_INDEXES)}) {
        SCOPED_TRACE(flags);
        varlune_tdata *t = varlune_tdata_create("tdata_test", flags);
        ASSERT_NE(t, nullptr);
        int data = 0;
        varlune_tdata_row *row = row_of(5, "ab", &data);
        ASSERT_EQ(tdata_add_row(t, row), 0);
        EXPECT_EQ(index_of(row), (Oid{5, 2, 97, 98}));
        EXPECT_EQ(row->indexes == nullptr, flags != 0) << "flag 0x1 drops the index values";
        ASSERT_EQ(tdata_add_row(t, row_of(2, "zz")), 0);
        EXPECT_EQ(varlune_tdata_row_count(t), 2);

        varlune_tdata_row *key = row_of(5, "ab");
        EXPECT_EQ(varlune_tdata_row_get_by_indexes(t, key->indexes), row);
        EXPECT_EQ(varlune_tdata_compare_oid(row, key->indexes), 0);
        EXPECT_EQ(varlune_tdata_row_data(row), &data);
        EXPECT_EQ(index_of(varlune_tdata_row_first(t)), (Oid{2, 2, 122, 122}));
        EXPECT_EQ(varlune_tdata_row_next(t, varlune_tdata_row_first(t)), row);
        EXPECT_EQ(varlune_tdata_row_next(t, row), nullptr);
        varlune_tdata_row_free(key);
        key = row_of(5, nullptr);
        EXPECT_EQ(varlune_tdata_row_compare_subtree(row, key->indexes), 0);
        EXPECT_EQ(varlune_tdata_row_get_by_indexes(t, key->indexes), nullptr);
        EXPECT_EQ(varlune_tdata_row_next_by_indexes(t, key->indexes), row);
        varlune_tdata_row_free(key);

        // A clone has its own copies of the index and the same data.
        varlune_tdata_row *copy = varlune_tdata_row_clone(row);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->oid_index.oids, row->oid_index.oids);
        EXPECT_EQ(index_of(copy), index_of(row));
        EXPECT_EQ(varlune_tdata_row_free(copy), &data);

        EXPECT_EQ(varlune_tdata_row_remove(t, row), &data);
        EXPECT_EQ(varlune_tdata_row_count(t), 1);
        free_rows(t);
        varlune_tdata_free(t);
    }
}

TEST(Tdata, ARowWithoutIndexIsRefused) {
    varlune_container_init_list();
    varlune_tdata *t = varlune_tdata_create("no_index", 0);
    LogLines log;
    varlune_tdata_row *row = varlune_tdata_row_create();
    EXPECT_EQ(tdata_add_row(t, row), -1);
    EXPECT_EQ(log.count("illegal data attempted to be added to table no_index (no index)\n"), 1);
    EXPECT_EQ(varlune_tdata_row_count(t), 0);
    varlune_tdata_row_free(row);
    varlune_tdata_free(t);
    EXPECT_EQ(varlune_get_tdata_handler(nullptr), nullptr);
}

// The module behind the tdata: answers GET with the row's data, counting
// its calls and whether the table came with each request.
int module_calls = 0;
bool table_handed = true;
varlune_tdata *the_table = nullptr;

int module(varlune_mib_handler *, varlune_handler_registration *,
           varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    ++module_calls;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed || reqinfo->mode != MODE_GET)
            continue;
        table_handed = table_handed && varlune_tdata_extract_table(r) == the_table &&
                       varlune_tdata_extract_container(r) == the_table->container;
        auto *v = static_cast<int32_t *>(varlune_tdata_extract_row_data(r));
        if (v != nullptr) {
            const int32_t answer = *v + int32_t(varlune_table_extract_reqinfo(r)->colnum);
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &answer, sizeof answer);
        }
    }
    return SNMP_ERR_NOERROR;
}

using TdataAgent = Agent;

TEST_F(TdataAgent, AnswersFromItsRowsAndAMissingRowNeverReachesTheModule) {
    static const Oid root = {1, 3, 6, 1, 4, 1, 99996, 8};
    varlune_tdata *t = varlune_tdata_create("tdata_agent", 0);
    ASSERT_NE(t, nullptr);
    the_table = t;
    int32_t values[] = {400, 200};
    ASSERT_EQ(tdata_add_row(t, row_of(4, nullptr, &values[0])), 0);
    ASSERT_EQ(tdata_add_row(t, row_of(2, nullptr, &values[1])), 0);
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 2;
    info->max_column = 3;
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "tdata_agent", module, root.data(), root.size(), REG_READ_ONLY);
    ASSERT_EQ(varlune_tdata_register(reg, t, info), 0);

    auto at = [](oid column, oid row) {
        Oid o = root;
        o.insert(o.end(), {1, column, row});
        return o;
    };
    module_calls = 0;
    const Answer missing = ask(SNMP_MSG_GET, {at(2, 3)});
    ASSERT_EQ(missing.vbs.size(), 1u);
    EXPECT_EQ(missing.vbs[0].type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(module_calls, 0);

    const Answer get = ask(SNMP_MSG_GET, {at(3, 4), at(2, 2)});
    ASSERT_EQ(get.vbs.size(), 2u);
    EXPECT_EQ(get.vbs[0].integer, 403);
    EXPECT_EQ(get.vbs[1].integer, 202);
    EXPECT_EQ(module_calls, 1);

    const std::vector<Vb> walked = walk(root);
    EXPECT_EQ(names_of(walked), (std::vector<Oid>{at(2, 2), at(2, 4), at(3, 2), at(3, 4)}));
    EXPECT_TRUE(table_handed);

    // The container stays the tdata's: unregistering leaves it to the tdata,
    // which frees it once.
    EXPECT_EQ(varlune_tdata_unregister(reg), 0);
    EXPECT_EQ(varlune_tdata_row_count(t), 2);
    free_rows(t);
    varlune_tdata_free(t);
    varlune_table_reginfo_free(info);
    the_table = nullptr;
}

} // namespace
