// The table iterator helper: walks over rows handed out in any order, an
// empty table, loop contexts that requests still hold, and the stash mode.
#include "table_harness.h"

#include <set>

#include <varlune/agent/baby_steps.h>
#include <varlune/logging.h>
#include <varlune/oid_stash.h>

namespace {

using namespace tabletest;
using vlfixture::table_oid;

using Iterator = Agent;

// Cuts the table's root off the names, so that tables registered at different places can be
// compared with one list. No name may be shorter than root_len, which walk ensures by stopping at
// names shorter than its root.
std::vector<Oid> suffixes(const std::vector<Vb> &vbs, size_t root_len) {
    std::vector<Oid> s;
    for (const Vb &v : vbs)
        s.emplace_back(v.name.begin() + static_cast<ptrdiff_t>(root_len), v.name.end());
    return s;
}

// Tables 3 and 4 hold the same rows, indexes 2, 5 and 9 in columns 2 and 3, so both walks must
// give the same suffixes in the same order.
TEST_F(Iterator, UnorderedAndSortedRowsBothWalkCompleteAndIncreasing) {
    const std::vector<Vb> unordered = walk(table_oid({3}));
    const std::vector<Vb> sorted = walk(table_oid({4}));
    const std::vector<Oid> want = {{1, 2, 2}, {1, 2, 5}, {1, 2, 9},
                                   {1, 3, 2}, {1, 3, 5}, {1, 3, 9}};
    EXPECT_EQ(suffixes(unordered, table_oid({3}).size()), want);
    EXPECT_EQ(suffixes(sorted, table_oid({4}).size()), want);
    EXPECT_TRUE(strictly_increasing(unordered));
    // A cell holds index x 100 + column. Checking this on the unordered table shows that the value
    // came from the row named and not from another one the loop passed.
    for (const Vb &v : unordered)
        EXPECT_EQ(v.integer, int32_t(v.name.back() * 100 + v.name[v.name.size() - 2]));

    // Several requests of one PDU are served by the same walks.
    const Answer a = ask(SNMP_MSG_GETNEXT, {table_oid({3, 1, 2, 9}), table_oid({3, 1, 3, 2}),
                                            table_oid({3, 1, 3, 4}), table_oid({3})});
    // The names are out of order and cover several cases at once: the end of a column goes on to
    // the next column, an existing index goes to its successor, a missing index 4 goes to 5, and
    // the root goes to the first cell.
    ASSERT_EQ(a.vbs.size(), 4u);
    EXPECT_EQ(a.vbs[0].name, table_oid({3, 1, 3, 2}));
    EXPECT_EQ(a.vbs[1].name, table_oid({3, 1, 3, 5}));
    // Two requests may land on the same cell, and neither may take it from the other.
    EXPECT_EQ(a.vbs[2].name, table_oid({3, 1, 3, 5}));
    EXPECT_EQ(a.vbs[3].name, table_oid({3, 1, 2, 2}));
    const Answer get = ask(SNMP_MSG_GET, {table_oid({3, 1, 3, 5}), table_oid({3, 1, 3, 4})});
    ASSERT_EQ(get.vbs.size(), 2u);
    // Index 5 in column 3 gives 5 x 100 + 3.
    EXPECT_EQ(get.vbs[0].integer, 503);
    EXPECT_EQ(get.vbs[1].type, SNMP_NOSUCHINSTANCE);
}

// A table without rows is still registered, so GET must get noSuchInstance and GETNEXT must leave
// the table and not stay in it.
TEST_F(Iterator, AnEmptyTableAnswersNothing) {
    const Answer get = ask(SNMP_MSG_GET, {table_oid({6, 1, 2, 1})});
    ASSERT_EQ(get.vbs.size(), 1u);
    EXPECT_EQ(get.vbs[0].type, SNMP_NOSUCHINSTANCE);
    // Asked from the table's root and from inside one of its columns, as the helper has to give up
    // in both places.
    for (const Oid &asked : {table_oid({6}), table_oid({6, 1, 3, 7})}) {
        const Answer next = ask(SNMP_MSG_GETNEXT, {asked});
        ASSERT_EQ(next.vbs.size(), 1u);
        EXPECT_EQ(next.vbs[0].type, SNMP_ENDOFMIBVIEW);
    }
    EXPECT_TRUE(walk(table_oid({6})).empty());
}

// Rows whose loop context is a new block for every row and is also the
// row's data context: the walk may free only those no request holds.
int live_blocks = 0;
// Counts calls to free a block that is not live. It must stay at 0.
int double_frees = 0;
// The addresses of all live blocks. It lets free_block and the module tell a live block from a
// freed one without reading its memory.
std::set<void *> blocks;

struct Block {
    oid index;
};
// The smallest index is in the middle, so the first row handed out is neither the lowest nor a
// safe stopping point for a GETNEXT.
const oid kOrder[] = {8, 3, 6};

// Every block comes from here, so blocks and live_blocks stay in step.
void *new_block(oid index) {
    auto *b = new Block{index};
    blocks.insert(b);
    ++live_blocks;
    return b;
}

// The address is taken out of the set before the delete. One that is not there is counted and left
// alone, so a second free shows up as a failed check and not as a crash.
void free_block(void *p, varlune_iterator_info *) {
    if (blocks.erase(p) == 0) {
        ++double_frees;
        return;
    }
    --live_blocks;
    delete static_cast<Block *>(p);
}

// Hands out row number at, in the order of kOrder, with one new block as both loop and data
// context. Past the third row it clears the loop context and returns null, which ends the walk.
varlune_varbind *block_row(void **loop, void **data, varlune_varbind *put, size_t at) {
    if (at >= 3) {
        *loop = nullptr;
        return nullptr;
    }
    *loop = new_block(kOrder[at]);
    *data = *loop;
    // The index is written into the varbind the helper passed in, and that same varbind is
    // returned.
    snmp_set_var_typed_integer(put, ASN_INTEGER, static_cast<int32_t>(kOrder[at]));
    return put;
}

varlune_varbind *block_first(void **loop, void **data, varlune_varbind *put,
                             varlune_iterator_info *) {
    return block_row(loop, data, put, 0);
}

// The old block is not freed here; that is left to the free hooks. Its index is read before
// block_row overwrites the loop pointer. For example, 3 is found at position 1, so the row at
// position 2, index 6, comes next.
varlune_varbind *block_next(void **loop, void **data, varlune_varbind *put,
                            varlune_iterator_info *) {
    const oid now = static_cast<Block *>(*loop)->index;
    size_t at = 0;
    // The search has no end check: it relies on the block having come from kOrder.
    while (kOrder[at] != now)
        ++at;
    return block_row(loop, data, put, at + 1);
}

int block_module(varlune_mib_handler *, varlune_handler_registration *,
                 varlune_agent_request_info *, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        auto *b = static_cast<Block *>(varlune_table_iterator_extract_context(r));
        // A request for a missing row has no context, so it is left without a value.
        if (!r->processed && b != nullptr) {
            // Asks the set of live blocks, so a context that was freed while this request still
            // held it is noticed.
            EXPECT_EQ(blocks.count(b), 1u) << "the module got a freed context";
            snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, static_cast<int32_t>(b->index));
        }
    }
    return SNMP_ERR_NOERROR;
}

TEST_F(Iterator, LoopContextsHeldByRequestsAreNotFreedUnderThem) {
    static const Oid root = {1, 3, 6, 1, 4, 1, 99996, 3};
    // The same function serves as loop context hook, final loop hook and row context hook. Since
    // one block is both kinds of context, two hooks may be tempted to free the same block, and
    // free_block would count that.
    varlune_iterator_info *ii =
        varlune_iterator_create_info(block_first, block_next, free_block, nullptr);
    ii->loop_free_hook = free_block;
    ii->row_context_free_hook = free_block;
    ii->table_reginfo =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(ii->table_reginfo, ASN_INTEGER, 0);
    ii->table_reginfo->min_column = 1;
    ii->table_reginfo->max_column = 1;
    // The handler owns the iterator info, so the test does not free it.
    ii->flags = VARLUNE_HANDLER_OWNS_IINFO;
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "blocks", block_module, root.data(), root.size(), REG_READ_ONLY);
    ASSERT_EQ(varlune_table_iterator_register(reg, ii), 0);
    auto cell = [&](oid index) {
        Oid o = root;
        o.insert(o.end(), {1, 1, index});
        return o;
    };
    // The starting points make different rows the best match: the root gives 3, index 3 gives 6
    // and index 6 gives 8. Several blocks must therefore be held at once while the loop goes on.
    const Answer a = ask(SNMP_MSG_GETNEXT, {root, cell(3), cell(6), cell(8)});
    ASSERT_EQ(a.vbs.size(), 4u);
    EXPECT_EQ(a.vbs[0].integer, 3);
    EXPECT_EQ(a.vbs[1].integer, 6);
    EXPECT_EQ(a.vbs[2].integer, 8);
    // With GET the rows 8 and 6 are held and row 3 is not wanted by anyone, and index 4 matches no
    // row.
    const Answer g = ask(SNMP_MSG_GET, {cell(6), cell(8), cell(4)});
    ASSERT_EQ(g.vbs.size(), 3u);
    EXPECT_EQ(g.vbs[0].integer, 6);
    EXPECT_EQ(g.vbs[1].integer, 8);
    EXPECT_EQ(g.vbs[2].type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(double_frees, 0);
    // Together with the check above this means every block was freed exactly once, across both
    // requests.
    EXPECT_EQ(live_blocks, 0) << "every context was freed once the requests were done";
}

// Calls the handler chain directly with one request on the table's root. The iterator must then
// store all cells by name instead of answering a single one.
TEST_F(Iterator, StashModeStoresEveryValueOfEveryRow) {
    const Oid root = table_oid({3});
    varlune_subtree *tree = subtree_find(root.data(), root.size(), nullptr, "");
    ASSERT_NE(tree, nullptr);
    varlune_handler_registration *reg = tree->registration;
    ASSERT_NE(reg, nullptr);

    varlune_oid_stash_node *stash = nullptr;
    varlune_agent_request_info reqinfo{};
    reqinfo.mode = MODE_GET_STASH;
    // The handler finds the stash through this list entry, which holds the address of the local
    // pointer, so the tree it builds is visible here afterwards. The pointer is on the stack,
    // hence no free function.
    agent_reqinfo_add_data(&reqinfo, varlune_create_data_list("stash_cache", &stash, nullptr));
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, root.data(), root.size());
    // The call above gave the varbind an OID value along with its type. The request should look
    // like one that asks for a value, so the type is set back to null.
    vb.type = ASN_NULL;
    varlune_request_info request{};
    request.requestvb = &vb;
    request.agent_req_info = &reqinfo;
    // Chains meet the stash mode below the dispatcher, from a stash cache.
    EXPECT_EQ(varlune_call_handler(reg->handler, reg, &reqinfo, &request), 0);
    // The mode has to be the same after the call, whatever the chain did with it on the way.
    EXPECT_EQ(reqinfo.mode, MODE_GET_STASH);
    int stored = 0;
    for (oid column : {2u, 3u})
        for (oid index : {2u, 5u, 9u}) {
            Oid name = root;
            name.insert(name.end(), {1, column, index});
            auto *v = static_cast<varlune_varbind *>(
                varlune_oid_stash_get_data(stash, name.data(), name.size()));
            // Has to stop the test, as the value is read through v on the next line.
            ASSERT_NE(v, nullptr) << column << "." << index;
            EXPECT_EQ(*v->val.integer, int32_t(index * 100 + column));
            ++stored;
        }
    EXPECT_EQ(stored, 6);
    // The stash holds varbinds, so freeing the tree needs a function that frees each of them.
    varlune_oid_stash_free(&stash,
                           [](void *p) { snmp_free_varbind(static_cast<varlune_varbind *>(p)); });
    agent_reqinfo_free_all_data(&reqinfo);
    varlune_free_request_data_sets(&request);
    // The varbind itself is on the stack; only what hangs from it is freed.
    snmp_free_var_internals(&vb);
}

// Modes other than those it walks go on to the module; one it knows
// nothing of is logged.
TEST_F(Iterator, ModesPassedOnAndModesItDoesNotKnow) {
    const Oid root = table_oid({3});
    varlune_subtree *tree = subtree_find(root.data(), root.size(), nullptr, "");
    ASSERT_NE(tree, nullptr);
    // The iterator is called on its own and not through the head of the chain, so no handler in
    // front of it can answer or change the mode first.
    varlune_mib_handler *iterator =
        varlune_find_handler_by_name(tree->registration, "table_iterator");
    ASSERT_NE(iterator, nullptr);
    struct Case {
        int mode;
        bool logged;
    };
    // The first seven modes must pass without a log line. The last three must be logged, and 99
    // stands for a number the iterator cannot know.
    const Case cases[] = {
        {MODE_GETBULK, false},
        {MODE_SET_RESERVE2, false},
        {MODE_SET_ACTION, false},
        {MODE_SET_COMMIT, false},
        {MODE_SET_FREE, false},
        {MODE_SET_UNDO, false},
        {MODE_SET_BEGIN, false},
        {MODE_BSTEP_CHECK_VALUE, true},
        {MODE_SET_FINISHED_SUCCESS, true},
        {99, true},
    };
    // Log lines must go to standard error, because that is the descriptor captured below.
    snmp_enable_stderrlog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // All structures are new in each round, so data one mode attached cannot affect the next.
        varlune_agent_request_info reqinfo{};
        reqinfo.mode = c.mode;
        varlune_varbind vb{};
        snmp_set_var_objid(&vb, root.data(), root.size());
        vb.type = ASN_NULL;
        varlune_request_info request{};
        request.requestvb = &vb;
        request.agent_req_info = &reqinfo;
        std::string logged;
        {
            // The inner block limits the capture to this one call, and the text is taken before
            // the capture ends. Output of a failed check goes where it normally does.
            vltest::CaptureFd err(2);
            varlune_call_handler(iterator, tree->registration, &reqinfo, &request);
            logged = err.text();
        }
        const std::string line = "table_iterator called with unsupported mode\n";
        size_t count = 0;
        // Counts all occurrences, since a mode logged twice would be as wrong as one not logged.
        for (size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, c.logged ? 1u : 0u) << logged;
        EXPECT_EQ(reqinfo.mode, c.mode);
        agent_reqinfo_free_all_data(&reqinfo);
        varlune_free_request_data_sets(&request);
        snmp_free_var_internals(&vb);
    }
}

// Calls the look-ups meant for modules without any agent. The rows have the indexes 7, 2 and 4, so
// a result that depends on index order differs from one that depends on position.
TEST(IteratorLookups, RowLookupsForModules) {
    std::vector<Block> rows = {{7}, {2}, {4}};
    // The functions are static members because the iterator takes plain function pointers. They
    // reach the rows through myvoid.
    struct Ctx {
        static varlune_varbind *give(void **loop, void **data, varlune_varbind *put,
                                     varlune_iterator_info *ii) {
            auto *v = static_cast<std::vector<Block> *>(ii->myvoid);
            auto *b = static_cast<Block *>(*loop);
            // The loop context is a pointer into the vector, and one past the end means there are
            // no more rows. The vector must not grow during the test, or these pointers would
            // dangle.
            if (b == v->data() + v->size())
                return nullptr;
            *data = b;
            snmp_set_var_typed_integer(put, ASN_INTEGER, static_cast<int32_t>(b->index));
            return put;
        }
        static varlune_varbind *first(void **loop, void **data, varlune_varbind *put,
                                      varlune_iterator_info *ii) {
            *loop = static_cast<std::vector<Block> *>(ii->myvoid)->data();
            return give(loop, data, put, ii);
        }
        static varlune_varbind *next(void **loop, void **data, varlune_varbind *put,
                                     varlune_iterator_info *ii) {
            *loop = static_cast<Block *>(*loop) + 1;
            return give(loop, data, put, ii);
        }
    };
    varlune_varbind *tmpl = nullptr;
    // A varbind with a type and no value describes the index. Further down it gets a value and
    // serves as a key.
    snmp_varlist_add_variable(&tmpl, nullptr, 0, ASN_INTEGER, nullptr, 0);
    // No free function is given, as the loop context points into the vector and owns nothing.
    varlune_iterator_info *ii = varlune_iterator_create_info(Ctx::first, Ctx::next, nullptr, tmpl);
    ii->myvoid = &rows;
    EXPECT_EQ(varlune_table_iterator_row_count(ii), 3);
    // The first row is the first one handed out, index 7, and not the one with the lowest index.
    EXPECT_EQ(varlune_table_iterator_first_row(ii), &rows[0]);
    const oid four[] = {4}, three[] = {3}, seven[] = {7};
    // The exact look-up finds 4 in the last position and gives nothing for 3, which no row has.
    EXPECT_EQ(varlune_table_iterator_row_by_index(ii, four, 1), &rows[2]);
    EXPECT_EQ(varlune_table_iterator_row_by_index(ii, three, 1), nullptr);
    // The next look-up goes by index: after 3 comes 4, although 7 is handed out first. After 7,
    // the highest, there is nothing.
    EXPECT_EQ(varlune_table_iterator_next_row_by_index(ii, three, 1), &rows[2]);
    EXPECT_EQ(varlune_table_iterator_next_row_by_index(ii, seven, 1), nullptr);
    int32_t two = 2;
    snmp_set_var_typed_value(tmpl, ASN_INTEGER, &two, sizeof two);
    // The same two look-ups with a varbind as key: index 2 is the second row, and the next higher
    // index, 4, is the third.
    EXPECT_EQ(varlune_table_iterator_row_of(ii, tmpl), &rows[1]);
    EXPECT_EQ(varlune_table_iterator_next_row(ii, tmpl), &rows[2]);
    snmp_free_varbind(tmpl);
    varlune_iterator_info_free(ii);
}

} // namespace
