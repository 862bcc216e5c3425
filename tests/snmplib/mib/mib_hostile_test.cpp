// Module files made to hurt: cut anywhere, binary garbage, deep nesting,
// huge words, long chains and wide or repetitive modules. None may crash,
// hang or take more than time linear in its size.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mib_test_support.h"

using namespace mibtest;

namespace {

// The chunks one after the other, each appended (g++ 12 at -O3 warns about
// a literal put before a temporary string).
std::string cat(std::initializer_list<std::string_view> chunks) {
    // The views may point into temporaries of the caller, such as num(i), which live until the end
    // of the full expression with the call. The bytes are copied into a string of their own before
    // that.
    std::string text;
    for (std::string_view chunk : chunks)
        text += chunk;
    return text;
}

std::string num(int i) {
    return std::to_string(i);
}

// Tests write their module files with module_file() and then call read_all(), often many times
// under the same file name. Most of the checking is that the reading returns at all; lookups
// afterwards show that good definitions still get into the tree.
class MibHostile : public MibTest {
  protected:
    // Scans the test's directory afresh and reads every module in it.
    void read_all() {
        // Drops the modules of the round before; otherwise they would still be loaded when the
        // rewritten file of the same name is scanned.
        shutdown_mib();
        add_mibdir(module_dir().c_str());
        read_all_mibs();
    }
    // Roots count as depth 1, so the result is the number of sub-identifiers in the longest OID of
    // the tree, or 0 for an empty tree.
    static int tree_depth() {
        int deepest = 0;
        std::vector<std::pair<mib_tree_node *, int>> stack;
        for (mib_tree_node *n = tree_head; n; n = n->next_peer)
            stack.push_back({n, 1});
        while (!stack.empty()) {
            // The binding holds a copy of the pair, which has to be taken before pop_back()
            // destroys the element.
            auto [n, d] = stack.back();
            stack.pop_back();
            deepest = std::max(deepest, d);
            for (mib_tree_node *c = n->child_list; c; c = c->next_peer)
                stack.push_back({c, d + 1});
        }
        return deepest;
    }
};

TEST_F(MibHostile, EveryCutOfAModuleIsSurvived) {
    const std::string text = vltest::read_file(fixture_dir("base") + "/VL-TEST-OBJECTS");
    ASSERT_GT(text.size(), 1000u);
    module_file("VL-TEST-SMI", vltest::read_file(fixture_dir("base") + "/VL-TEST-SMI"));
    LogCapture log; // keeps the reports off standard error
    // Starts with an empty file and moves the cut three bytes at a time, through words, strings
    // and numbers alike. The last cut is the full text only if the size divides by three, so the
    // whole module is written once more after the loop.
    for (size_t cut = 0; cut <= text.size(); cut += 3) {
        module_file("VL-TEST-OBJECTS", text.substr(0, cut));
        read_all();
    }
    module_file("VL-TEST-OBJECTS", text);
    read_all();
    // The complete module must still link after hundreds of broken readings, so none of them may
    // leave state behind that spoils a later load.
    EXPECT_NE(nullptr, find_tree_node("vlCompliance", -1));
}

TEST_F(MibHostile, BinaryGarbageIsSurvived) {
    LogCapture log;
    // A fixed seed makes a failure repeatable. It runs on from round to round, so each round gets
    // different bytes, and the middle bits are taken because the low bits of such a generator
    // repeat after a short period.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return char(seed >> 16);
    };
    for (int round = 0; round < 20; ++round) {
        // Odd rounds put a valid header first, so that the garbage is met inside a module body;
        // even rounds meet it where a module name is expected.
        std::string text = round % 2 ? "VL-GARBAGE DEFINITIONS ::= BEGIN\n" : "";
        for (int i = 0; i < 16384; ++i)
            text += next();
        module_file("garbage", text);
        read_all();
        // Names the file directly, so that the parser is also handed text in which the directory
        // scan may see no module.
        read_mib((module_dir() + "/garbage").c_str());
    }
}

TEST_F(MibHostile, DeepBracesAndHugeWordsTakeLinearTime) {
    const std::string open(100000, '{'), close(100000, '}');
    const std::string huge(1 << 20, 'x');
    const std::string head = "VL-HOSTILE DEFINITIONS ::= BEGIN\n";
    // Each body puts the nesting or the long word at another place in the grammar: an OID value, a
    // DEFVAL, a SEQUENCE, a clause, a label, a parent name, a quoted text, a comment. One level of
    // recursion per brace would need 100,000 stack frames.
    const std::vector<std::string> bodies = {
        "vlBraces OBJECT IDENTIFIER ::= " + open + close + "\n",
        "vlDefval OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current\n"
        "  DEFVAL " +
            open + close + " ::= { iso 60 }\n",
        "VlSeq ::= SEQUENCE " + open + close + "\nvlAfter OBJECT IDENTIFIER ::= { iso 61 }\n",
        "vlEntries OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current\n"
        "  NUM-ENTRIES " +
            open + close + " ::= { iso 62 }\n",
        open + close,
        "vlCap AGENT-CAPABILITIES PRODUCT-RELEASE \"1\" STATUS current DESCRIPTION \"d\"\n"
        "  SUPPORTS VL-HOSTILE INCLUDES { vlCap } VARIATION vlCap DEFVAL " +
            open + close + " DESCRIPTION \"d\" ::= { iso 63 }\n",
        huge + " OBJECT IDENTIFIER ::= { iso 64 }\n",
        "vlHuge OBJECT IDENTIFIER ::= { " + huge + " 1 }\n",
        "vlText OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current\n"
        "  DESCRIPTION \"" +
            huge + "\" ::= { iso 65 }\n",
        "-- " + huge + "\nvlAfterComment OBJECT IDENTIFIER ::= { iso 66 }\n",
        "vlEnum OBJECT-TYPE SYNTAX INTEGER { " + std::string(200000, ',') +
            " a(1) }\n"
            "  MAX-ACCESS read-only STATUS current ::= { iso 67 }\n",
        "vlRange OBJECT-TYPE SYNTAX INTEGER (" +
            [] {
                // Builds 0|1|...|49999|0, where the closing 0 gives the last bar a right-hand
                // side: 50,001 single-value alternatives in one range.
                std::string r;
                for (int i = 0; i < 50000; ++i)
                    r += std::to_string(i) + "|";
                return r + "0)";
            }() +
            " MAX-ACCESS read-only STATUS current ::= { iso 68 }\n",
    };
    LogCapture log;
    for (const std::string &body : bodies) {
        const auto start = std::chrono::steady_clock::now();
        module_file("VL-HOSTILE", head + body + "END\n");
        read_all();
        const auto took = std::chrono::steady_clock::now() - start;
        // A coarse limit that catches costs exploding at these sizes and leaves room for slow
        // builds. The message shows 60 characters because a body can be over a megabyte long.
        EXPECT_LT(took, std::chrono::seconds(20)) << body.substr(0, 60);
    }
    // Here the module's own name is the huge word, and it no longer matches the file name.
    module_file("VL-HOSTILE", huge + " DEFINITIONS ::= BEGIN\nEND\n");
    read_all();
}

TEST_F(MibHostile, ChainsAreBoundedInDepth) {
    LogCapture log;
    // Every definition hangs under the one before: the tree stops where no
    // OID could reach.
    std::string chain = "VL-CHAIN DEFINITIONS ::= BEGIN\nc0 OBJECT IDENTIFIER ::= { iso 70 }\n";
    for (int i = 1; i < 100000; ++i)
        chain += cat({"c", num(i), " OBJECT IDENTIFIER ::= { c", num(i - 1), " 1 }\n"});
    chain += "END\n";
    module_file("VL-CHAIN", chain);
    // And names that each alias the one before.
    std::string aliases = "VL-ALIASES DEFINITIONS ::= BEGIN\na0 OBJECT IDENTIFIER ::= { iso 71 }\n";
    // With no number after the parent each name stands for the same OID as a0, so the tree does
    // not deepen, but resolving the last name leads back through 19,999 others.
    for (int i = 1; i < 20000; ++i)
        aliases += cat({"a", num(i), " OBJECT IDENTIFIER ::= { a", num(i - 1), " }\n"});
    aliases += "END\n";
    module_file("VL-ALIASES", aliases);
    read_all();
    // iso is depth 1 and c0 depth 2, so c126 lies at depth 128 and is the last to fit; c127 would
    // need a 129th sub-identifier.
    EXPECT_NE(nullptr, find_tree_node("c126", -1));
    EXPECT_EQ(nullptr, find_tree_node("c127", -1));
    EXPECT_LE(tree_depth(), VARLUNE_MAX_OID_LEN);
    EXPECT_NE(nullptr, find_tree_node("a100", -1));
}

TEST_F(MibHostile, ImportChainsOfFilesAreBounded) {
    LogCapture log;
    // File m5 holds VL-M5, so a module is found by its header and not by its file name. The last
    // one, VL-M199, imports a VL-M200 that no file defines.
    for (int i = 0; i < 200; ++i)
        module_file(cat({"m", num(i)}),
                    cat({"VL-M", num(i), " DEFINITIONS ::= BEGIN\nIMPORTS x FROM VL-M", num(i + 1),
                         ";\nEND\n"}));
    shutdown_mib();
    ASSERT_EQ(200, add_mibdir(module_dir().c_str()));
    read_module("VL-M0");
    // Loading VL-M0 pulls in each next module from within the load before it. VL-M0 to VL-M63 make
    // 64 nested loads and VL-M64 is refused, once, as nothing behind it is tried.
    EXPECT_EQ(1u, log.count("Module loads nested too deeply (VL-M64)"));
    read_all_mibs();
}

// Definitions laid out in the ways that once made linking quadratic all
// link, every one of them (bench/mib_parse_bench.cpp times the layouts).
TEST_F(MibHostile, EveryLayoutOfManyDefinitionsLinks) {
    struct layout {
        const char *name;
        // A plain function pointer, which the lambdas below convert to only as long as they
        // capture nothing.
        std::string (*line)(int i);
        const char *last; // a label the last definition leaves in the tree
    };
    const layout layouts[] = {
        {"wide",
         [](int i) {
             return cat({"w", num(i), " OBJECT IDENTIFIER ::= { iso 80 ", num(i), " }\n"});
         },
         "w79999"},
        {"one OID, many labels",
         [](int i) {
             return cat({"s", num(i), " OBJECT IDENTIFIER ::= { iso 81 }\n"});
         },
         "s79999"},
        {"one label, many OIDs",
         [](int i) {
             return cat({"same OBJECT IDENTIFIER ::= { iso 82 ", num(i), " }\n"});
         },
         "same"},
        {"stand-ins then names",
         [](int i) {
             // Lines come in pairs: i = 4 gives d4 at { iso 83 4 1 }, whose parent has no name
             // yet, and i = 5 gives n4, which names that parent. Finding d79998 at the end shows
             // that the child is still in the tree after its parent got its name.
             const std::string n = num(i % 2 ? i - 1 : i);
             return i % 2 ? cat({"n", n, " OBJECT IDENTIFIER ::= { iso 83 ", n, " }\n"})
                          : cat({"d", n, " OBJECT IDENTIFIER ::= { iso 83 ", n, " 1 }\n"});
         },
         "d79998"},
    };
    LogCapture log;
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        std::string text = "VL-LINEAR DEFINITIONS ::= BEGIN\n";
        for (int i = 0; i < 80000; ++i)
            text += l.line(i);
        text += "END\n";
        module_file("VL-LINEAR", text);
        read_all();
        EXPECT_NE(nullptr, find_tree_node(l.last, -1));
    }
    // Repeated labels and OIDs are no error for the linker: a single message from any of the
    // layouts fails the test.
    EXPECT_EQ("", log.all());
}

} // namespace
