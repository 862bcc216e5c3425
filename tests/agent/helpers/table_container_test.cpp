// The table container helper: a walk across columns to endOfMibView, rows
// missing in GET and RESERVE1, rows attached to every request of a row, and
// the shared handler record.
#include "table_harness.h"

namespace {

using namespace tabletest;
using vlfixture::table_oid;

using Container = Agent;

// The names are compared as a whole list, so a skipped cell, a repeated one or a wrong order fails
// here, before any value is looked at.
TEST_F(Container, AWalkCrossesColumnsAndEndsInEndOfMibView) {
    const std::vector<Vb> got = walk(table_oid({5}));
    std::vector<Oid> want;
    // The column loop is the outer one because the column sub-identifier stands before the index
    // in a cell's name. The walk therefore gives 2.1, 2.4, 2.6 and only then 3.1.
    for (oid column : {2u, 3u, 4u})
        for (oid index : {1u, 4u, 6u})
            want.push_back(table_oid({5, 1, column, index}));
    EXPECT_EQ(names_of(got), want);
    // A cell holds index x 100 + column, read back from the last two sub-identifiers of its own
    // name: 3.4 must hold 403. A right name with another row's value is caught this way.
    for (const Vb &v : got)
        EXPECT_EQ(v.integer, int32_t(v.name.back() * 100 + v.name[v.name.size() - 2]));
    // Nothing is registered after the tables: the last row of the last
    // column ends the view, under the name asked.
    const Answer end = ask(SNMP_MSG_GETNEXT, {table_oid({5, 1, 4, 6})});
    // This has to be an ASSERT, since the next lines index into the answer.
    ASSERT_EQ(end.vbs.size(), 1u);
    EXPECT_EQ(end.vbs[0].type, SNMP_ENDOFMIBVIEW);
    EXPECT_EQ(end.vbs[0].name, table_oid({5, 1, 4, 6}));
    // A GETBULK gives the same rows, in the same order.
    const Answer bulk = ask(SNMP_MSG_GETBULK, {table_oid({5})}, {}, 0, 9);
    // Nine repetitions are exactly the 3 columns x 3 rows, so the answer ends on the last cell and
    // holds no endOfMibView.
    ASSERT_EQ(bulk.vbs.size(), 9u);
    EXPECT_EQ(names_of(bulk.vbs), want);
}

// The table has rows 1, 4 and 6, so index 2 is missing and index 4 exists. Both go into one
// request to show that the missing row does not disturb its neighbour.
TEST_F(Container, MissingRowsInGetAndReserve1) {
    const Answer get = ask(SNMP_MSG_GET, {table_oid({5, 1, 2, 2}), table_oid({5, 1, 3, 4})});
    ASSERT_EQ(get.vbs.size(), 2u);
    EXPECT_EQ(get.vbs[0].type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(get.vbs[1].integer, 403);

    // Rows may be created here: RESERVE1 hands the module the container only.
    vlfixture::container_reserve1.clear();
    // The vector cleared above is a global that earlier SETs may have filled. Without the clear,
    // the count and the positions checked below would not belong to this request.
    const Answer set =
        ask(SNMP_MSG_SET, {table_oid({5, 1, 2, 2}), table_oid({5, 1, 3, 4})}, {1, 2});
    EXPECT_EQ(set.errstat, 0);
    // Entry 0 belongs to the missing row 2 and entry 1 to the existing row 4, in the order of the
    // request.
    ASSERT_EQ(vlfixture::container_reserve1.size(), 2u);
    EXPECT_FALSE(vlfixture::container_reserve1[0].row);
    EXPECT_TRUE(vlfixture::container_reserve1[0].container);
    EXPECT_TRUE(vlfixture::container_reserve1[1].row);
    EXPECT_TRUE(vlfixture::container_reserve1[1].container);
}

// The handler is a plain function, so the count is kept in a global that the test resets itself.
int seen_reserve1 = 0;
int count_reserve1(varlune_mib_handler *, varlune_handler_registration *,
                   varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    // Requests already marked processed are skipped, so only those still left for the module to
    // handle are counted.
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (reqinfo->mode == MODE_SET_RESERVE1 && !r->processed)
            ++seen_reserve1;
    return SNMP_ERR_NOERROR;
}

// REG_NO_CREATE makes the difference to the test above: the same kind of SET on a missing row now
// fails before the module sees it.
TEST_F(Container, NoCreateRefusesAMissingRowInReserve1) {
    static const Oid root = {1, 3, 6, 1, 4, 1, 99996, 5};
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    // The list of index types is variadic and ends at the 0.
    varlune_table_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 2;
    info->max_column = 2;
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "no_create", count_reserve1, root.data(), root.size(), REG_READ_WRITE | REG_NO_CREATE);
    ASSERT_EQ(varlune_container_table_register(reg, info, nullptr, 0), 0);
    // Reset after the registration and right before the SET, so the count covers this request
    // alone.
    seen_reserve1 = 0;
    // The cell is entry 1, column 2, index 8. The column lies within the registered range of 2 to
    // 2, so only the row is missing.
    Oid cell = root;
    cell.insert(cell.end(), {1, 2, 8});
    const Answer set = ask(SNMP_MSG_SET, {cell}, {1});
    EXPECT_EQ(set.errstat, SNMP_ERR_NOCREATION);
    EXPECT_EQ(seen_reserve1, 0) << "a request without a row reached the module";
    // The registration goes first, because it was made with info. The test allocated info and
    // frees it itself afterwards.
    EXPECT_EQ(varlune_container_table_unregister(reg), 0);
    varlune_table_reginfo_free(info);
}

// The request chain is built by hand, without an agent. Requests 0 and 1 share the index (7, "ab")
// and request 2 has (8, "ab"), so a row attached through request 1 must show up on request 0 and
// not on request 2.
TEST(ContainerHelper, TwoRequestsOfOneNewRowBothGetIt) {
    auto *tabreg =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(tabreg, ASN_INTEGER, ASN_OCTET_STR, 0);
    varlune_agent_request_info reqinfo{};
    reqinfo.mode = MODE_SET_RESERVE1;
    varlune_request_info r[3]{};
    varlune_table_reqinfo t[3]{};
    const int32_t n[3] = {7, 7, 8};
    for (int i = 0; i < 3; ++i) {
        r[i].agent_req_info = &reqinfo;
        // Both directions are linked, because the row is attached from the middle of the chain and
        // has to reach the request before it.
        r[i].next = i < 2 ? &r[i + 1] : nullptr;
        r[i].prev = i > 0 ? &r[i - 1] : nullptr;
        t[i].reg_info = tabreg;
        // Every request gets its own copy of the index chain, so setting the values of one leaves
        // the others alone.
        t[i].indexes = snmp_clone_varbind(tabreg->indexes);
        snmp_set_var_typed_value(t[i].indexes, ASN_INTEGER, &n[i], sizeof(int32_t));
        // The string is the same in all three, so the integer alone tells the rows apart.
        snmp_set_var_typed_value(t[i].indexes->next, ASN_OCTET_STR, "ab", 2);
        // The table info lives on the stack, hence no free function for the list entry.
        varlune_request_add_list_data(&r[i], varlune_create_data_list("table", &t[i], nullptr));
    }
    // Only the address of row matters; its value is never read.
    int row = 0;
    varlune_container_table_attach_row(&r[1], &row);
    EXPECT_EQ(varlune_container_table_extract_row(&r[0]), &row);
    EXPECT_EQ(varlune_container_table_extract_row(&r[1]), &row);
    EXPECT_EQ(varlune_container_table_extract_row(&r[2]), nullptr);
    // Detaching through request 0 must clear request 1 as well, the reverse of the attach above.
    varlune_container_table_detach_row(&r[0], &row);
    EXPECT_EQ(varlune_container_table_extract_row(&r[1]), nullptr);
    for (int i = 0; i < 3; ++i) {
        varlune_free_request_data_sets(&r[i]);
        snmp_free_varbind(t[i].indexes);
    }
    varlune_table_reginfo_free(tabreg);
}

TEST(ContainerHelper, ClonesShareOneRecordFreedOnce) {
    // This test does not use the Agent fixture, whose SetUp makes this call, so it registers the
    // container kinds itself.
    varlune_container_init_list();
    auto *tabreg =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    // With no container and key type 0 the helper picks both itself: the checks below find the
    // index key type and a container with the matching compare function.
    varlune_mib_handler *h = varlune_container_table_handler_create(tabreg, nullptr, 0);
    ASSERT_NE(h, nullptr);
    auto *info = static_cast<varlune_container_table_info *>(h->myvoid);
    EXPECT_EQ(info->key_type, TABLE_CONTAINER_KEY_VARLUNE_INDEX);
    EXPECT_NE(info->table, nullptr);
    EXPECT_EQ(info->table->compare, varlune_compare_varlune_index);
    varlune_mib_handler *clone = varlune_handler_clone(h);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->myvoid, h->myvoid);
    // The clone points at the same record and adds one reference instead of copying it.
    EXPECT_EQ(info->refcount, 2);
    // The pointer is taken now because info must not be read once the last handler is freed.
    varlune_container *c = info->table;
    varlune_handler_free(clone);
    EXPECT_EQ(info->refcount, 1);
    varlune_handler_free(h); // the record goes, the container stays
    CONTAINER_FREE(c);
    varlune_table_reginfo_free(tabreg);
}

} // namespace
