#include "agent_harness.h"

#include <sys/socket.h>

#include <cstring>

#include <varlune/oid.h>
#include <varlune/snmp_api.h>

#include "../fixture_module.h"
#include "../loopback_support.h"
#include "engine/transport_test_support.h"

namespace vlagent {

Oid with(Oid o, std::initializer_list<oid> tail) {
    o.insert(o.end(), tail);
    return o;
}

Value integer(int32_t v) {
    Value x{ASN_INTEGER, std::vector<u_char>(sizeof v)};
    std::memcpy(x.bytes.data(), &v, sizeof v);
    return x;
}

Value text(const std::string &s) {
    return Value{ASN_OCTET_STR, std::vector<u_char>(s.begin(), s.end())};
}

Value objid(const Oid &o) {
    Value x{ASN_OBJECT_ID, std::vector<u_char>(o.size() * sizeof(oid))};
    if (!o.empty())
        std::memcpy(x.bytes.data(), o.data(), x.bytes.size());
    return x;
}

int32_t as_int(const Value &v) {
    int32_t x = 0;
    if (v.bytes.size() == sizeof x)
        std::memcpy(&x, v.bytes.data(), sizeof x);
    return x;
}

std::string as_text(const Value &v) {
    return std::string(v.bytes.begin(), v.bytes.end());
}

Oid as_oid(const Value &v) {
    Oid o(v.bytes.size() / sizeof(oid));
    if (!o.empty())
        std::memcpy(o.data(), v.bytes.data(), o.size() * sizeof(oid));
    return o;
}

void AgentTest::SetUp() {
    init_agent(kApp);
    ASSERT_TRUE(vlfixture::register_module());
    vlfixture::listen_access(true);
    // The free port may be taken by another test between its choosing and
    // the bind: choose again.
    for (int attempt = 0; attempt < 20 && server_ == nullptr; ++attempt) {
        peer_ = "udp:127.0.0.1:" + std::to_string(vltest_transport::free_port(SOCK_DGRAM));
        server_ = vlloop::listen_on(peer_);
    }
    ASSERT_NE(server_, nullptr);
}

void AgentTest::TearDown() {
    vlloop::close_agent();
}

Answer AgentTest::ask(int command, const std::vector<Varbind> &vbs) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    for (const Varbind &vb : vbs) {
        if (vb.value.type == ASN_NULL)
            snmp_add_null_var(pdu, vb.name.data(), vb.name.size());
        else
            snmp_pdu_add_variable(pdu, vb.name.data(), vb.name.size(), vb.value.type,
                                  vb.value.bytes.data(), vb.value.bytes.size());
    }
    vlloop::Client client;
    client.timeout = 1000000;
    client.rcv_max = 0;
    Answer a;
    a.answered = vlloop::exchange(peer_, client, pdu, [&a](const varlune_pdu &response) {
        a.errstat = response.errstat;
        a.errindex = response.errindex;
        for (varlune_varbind *vb = response.variables; vb != nullptr; vb = vb->next) {
            Varbind v{Oid(vb->name, vb->name + vb->name_length), Value{vb->type, {}}};
            if (vb->val.string != nullptr && vb->val_len != 0)
                v.value.bytes.assign(vb->val.string, vb->val.string + vb->val_len);
            a.vbs.push_back(v);
        }
    });
    return a;
}

Answer AgentTest::get(const std::vector<Oid> &names) {
    std::vector<Varbind> vbs;
    for (const Oid &n : names)
        vbs.push_back({n, {}});
    return ask(SNMP_MSG_GET, vbs);
}

Answer AgentTest::getnext(const std::vector<Oid> &names) {
    std::vector<Varbind> vbs;
    for (const Oid &n : names)
        vbs.push_back({n, {}});
    return ask(SNMP_MSG_GETNEXT, vbs);
}

Answer AgentTest::set(const std::vector<Varbind> &vbs) {
    return ask(SNMP_MSG_SET, vbs);
}

void AgentTest::check_typed_forms(const std::vector<TypedForm> &forms,
                                  const std::function<Oid(size_t)> &registered,
                                  const std::function<Oid(size_t)> &instance, uint32_t first,
                                  uint32_t guard, int32_t set_to) {
    std::vector<GuardedSlot> slots(forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        slots[i] = {uint32_t(first + i), guard};
        const Oid name = registered(i);
        ASSERT_EQ(forms[i].reg(forms[i].name, name.data(), name.size(), &slots[i]), 0)
            << forms[i].name;
    }
    for (size_t i = 0; i < forms.size(); ++i) {
        const TypedForm &c = forms[i];
        SCOPED_TRACE(c.name);
        const Oid name = instance(i);
        const Answer a = get({name});
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].value.type, c.type);
        EXPECT_EQ(uint32_t(as_int(a.vbs[0].value)), first + i);

        Value v = integer(set_to);
        v.type = c.type;
        const Answer s = set({{name, v}});
        ASSERT_TRUE(s.answered);
        EXPECT_EQ(s.errstat, c.writable ? 0 : SNMP_ERR_NOTWRITABLE);
        EXPECT_EQ(slots[i].value, c.writable ? uint32_t(set_to) : uint32_t(first + i));
        EXPECT_EQ(slots[i].guard, guard);
    }
}

std::vector<Oid> AgentTest::walk(const Oid &prefix) {
    std::vector<Oid> seen;
    Oid at = prefix;
    for (int guard = 0; guard < 1000; ++guard) {
        const Answer a = getnext({at});
        if (!a.answered || a.errstat != 0 || a.vbs.size() != 1)
            break;
        const Varbind &vb = a.vbs[0];
        if (vb.value.type == SNMP_ENDOFMIBVIEW || vb.name.size() < prefix.size() ||
            !std::equal(prefix.begin(), prefix.end(), vb.name.begin()))
            break;
        // A walk that does not move on would never end.
        if (snmp_oid_compare(vb.name.data(), vb.name.size(), at.data(), at.size()) <= 0) {
            ADD_FAILURE() << "GETNEXT did not move on";
            break;
        }
        seen.push_back(vb.name);
        at = vb.name;
    }
    return seen;
}

} // namespace vlagent
