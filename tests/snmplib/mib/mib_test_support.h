// What the MIB parser's tests share: captured log lines, a fresh parser
// state per test with its own persistent directory, and the fixture
// modules under tests/data/mibs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>

#include "test_support.h"

namespace mibtest {

inline std::string fixture_dir(const std::string &name) {
    return std::string(VARLUNE_SOURCE_DIR) + "/tests/data/mibs/" + name;
}

inline std::string erlang_modules_dir(const std::string &part) {
    return std::string(VARLUNE_BINARY_DIR) + "/mibs/" + part;
}

inline bool have_erlang_modules() {
    std::ifstream f(std::string(VARLUNE_BINARY_DIR) + "/mibs/.complete");
    return f.good();
}

struct log_line {
    int priority;
    std::string text;
};

// Every log line from construction on, whatever its priority.
class LogCapture {
  public:
    LogCapture() {
        handler_ = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~LogCapture() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler_);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<log_line> lines;

    // The lines of one priority, or every error and warning when none is given.
    std::vector<std::string> texts(int priority = -1) const {
        std::vector<std::string> out;
        for (const log_line &l : lines)
            if (priority == -1 ? l.priority <= LOG_WARNING : l.priority == priority)
                out.push_back(l.text);
        return out;
    }
    // Every error and warning, one after another.
    std::string all() const {
        std::string s;
        for (const std::string &t : texts())
            s += t;
        return s;
    }
    size_t count(const std::string &chunk) const {
        size_t n = 0;
        for (const log_line &l : lines)
            if (l.text.find(chunk) != std::string::npos)
                ++n;
        return n;
    }
    void clear() { lines.clear(); }

  private:
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        static_cast<LogCapture *>(client)->lines.push_back({m->priority, m->msg});
        return 0;
    }
    varlune_log_handler *handler_;
};

// A parser with no module known, its index files in a directory of the
// test's own, and the MIB switches back at their defaults afterwards.
class MibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shutdown_mib();
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR,
                              persist_.path().c_str());
    }
    void TearDown() override {
        shutdown_mib();
        for (int id : {VARLUNE_DS_LIB_MIB_COMMENT_TERM, VARLUNE_DS_LIB_MIB_PARSE_LABEL,
                       VARLUNE_DS_LIB_MIB_REPLACE, VARLUNE_DS_LIB_SAVE_MIB_DESCRS})
            varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_WARNINGS, 0);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, nullptr);
    }
    static void warnings(int level) {
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_MIB_WARNINGS, level);
    }
    // Writes a module file into the test's module directory.
    std::string module_file(const std::string &name, const std::string &text) {
        return mibs_.write(name, text);
    }
    const std::string &module_dir() const { return mibs_.path(); }
    const std::string &persist_dir() const { return persist_.path(); }

    vltest::TempDir persist_;
    vltest::TempDir mibs_;
};

// The node at a dotted numeric OID below tree_head, or null.
inline mib_tree_node *node_at(const std::string &dotted) {
    std::vector<oid> o;
    std::stringstream ss(dotted);
    std::string part;
    while (std::getline(ss, part, '.'))
        o.push_back(oid(std::stoul(part)));
    mib_tree_node *list = tree_head, *found = nullptr;
    for (oid sub : o) {
        found = nullptr;
        for (mib_tree_node *n = list; n; n = n->next_peer)
            if (n->subid == sub) {
                found = n;
                break;
            }
        if (!found)
            return nullptr;
        list = found->child_list;
    }
    return found;
}

// Sub-identifiers as dotted numbers, without a leading dot.
inline std::string dotted(const oid *o, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += '.';
        s += std::to_string(o[i]);
    }
    return s;
}

using Oid = std::vector<oid>;

// An OID with sub-identifiers appended.
inline Oid operator+(Oid a, const Oid &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The text of a growable buffer, which is freed.
inline std::string text_of(u_char *buf, size_t len) {
    std::string s = buf ? std::string(reinterpret_cast<char *>(buf), len) : std::string();
    std::free(buf);
    return s;
}

// An OID as the tree printer gives it in the current output format.
inline std::string printed(const std::vector<oid> &name) {
    u_char *buf = nullptr;
    size_t size = 0, len = 0;
    EXPECT_EQ(1, sprint_realloc_objid(&buf, &size, &len, 1, name.data(), name.size()));
    return text_of(buf, len);
}

// The dotted OID of a tree node.
inline std::string oid_of(const mib_tree_node *n) {
    std::string s;
    for (; n; n = n->parent)
        s = std::to_string(n->subid) + (s.empty() ? "" : "." + s);
    return s;
}

// The number of the first line of a file that holds the text.
inline int line_of(const std::string &path, const std::string &text) {
    std::ifstream f(path);
    std::string line;
    for (int n = 1; std::getline(f, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    ADD_FAILURE() << text << " not in " << path;
    return 0;
}

} // namespace mibtest
