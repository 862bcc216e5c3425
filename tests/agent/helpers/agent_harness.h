// Drives the agent engine inside the test process: a UDP server session on
// loopback answers with handle_snmp_packet, a client session of the library
// asks with typed values, and every path points into a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>

#include "test_support.h"

namespace vlagent {

using Oid = std::vector<oid>;

struct Value {
    u_char type = ASN_NULL;
    std::vector<u_char> bytes;
};

Value integer(int32_t v);
Value text(const std::string &s);
Value objid(const Oid &o);
int32_t as_int(const Value &v);
std::string as_text(const Value &v);
Oid as_oid(const Value &v);

// `o` with `tail` after it.
Oid with(Oid o, std::initializer_list<oid> tail);

struct Varbind {
    Oid name;
    Value value;
};

struct Answer {
    bool answered = false;
    int errstat = -1;
    int errindex = -1;
    std::vector<Varbind> vbs;
};

// A 32-bit variable with a guard word behind it that shows a wider write.
struct GuardedSlot {
    uint32_t value;
    uint32_t guard;
};

// One typed registration form of a 32-bit variable.
struct TypedForm {
    const char *name;
    int (*reg)(const char *, const oid *, size_t, GuardedSlot *);
    u_char type;
    bool writable;
};

// A registration of a 32-bit variable as a TypedForm calls it: signed and
// unsigned, without and with a context name.
template <auto Register>
int signed_form(const char *name, const oid *at, size_t len, GuardedSlot *s) {
    return Register(name, at, len, reinterpret_cast<int32_t *>(&s->value), nullptr);
}
template <auto Register>
int unsigned_form(const char *name, const oid *at, size_t len, GuardedSlot *s) {
    return Register(name, at, len, &s->value, nullptr);
}
template <auto Register>
int signed_ctx_form(const char *name, const oid *at, size_t len, GuardedSlot *s) {
    return Register(name, at, len, reinterpret_cast<int32_t *>(&s->value), nullptr, nullptr);
}
template <auto Register>
int unsigned_ctx_form(const char *name, const oid *at, size_t len, GuardedSlot *s) {
    return Register(name, at, len, &s->value, nullptr, nullptr);
}

// One agent per test: init_agent at set-up, everything taken down again at
// tear-down. The fixture module of the dispatch tests is registered too
// (its writable .2.2.0 fails RESERVE2 for 14 and ACTION for 15).
class AgentTest : public ::testing::Test {
  protected:
    static constexpr const char *kApp = "helpers_test";

    vltest::TempDir dir_;
    const std::string conf_dir_ = dir_.path() + "/conf";
    const std::string persist_dir_ = dir_.path() + "/persist";
    const std::string search_ = conf_dir_ + ";" + persist_dir_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", search_.c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", persist_dir_.c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    varlune_session *server_ = nullptr;
    std::string peer_;

    void SetUp() override;
    void TearDown() override;

    Answer ask(int command, const std::vector<Varbind> &vbs);
    Answer get(const std::vector<Oid> &names);
    Answer getnext(const std::vector<Oid> &names);
    Answer set(const std::vector<Varbind> &vbs);
    // Registers form i at registered(i) over a slot holding first + i, then
    // asks instance(i): the value reads back with the form's type, a SET of
    // `set_to` lands only on the read-write forms, and the guard word stays.
    void check_typed_forms(const std::vector<TypedForm> &forms,
                           const std::function<Oid(size_t)> &registered,
                           const std::function<Oid(size_t)> &instance, uint32_t first,
                           uint32_t guard, int32_t set_to);
    // The names GETNEXT visits from `from` while they stay under `prefix`.
    std::vector<Oid> walk(const Oid &prefix);
};

} // namespace vlagent
