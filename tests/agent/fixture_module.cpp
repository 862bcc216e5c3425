// A small MIB module for exercising the agent engine: scalars with a
// Counter64, a writable group with failing values, a handler that answers
// backwards, one that delegates, an old-style variable, one that answers
// 600 octets and one that returns -1.
#include "fixture_module.h"

#include <cstring>
#include <map>
#include <string>

#include <varlune/callback.h>
#include <varlune/int64.h>
#include <varlune/oid.h>

namespace vlfixture {

Oid under(std::initializer_list<oid> tail) {
    Oid o = kBase;
    o.insert(o.end(), tail);
    return o;
}

// ---- the fixture module ----------------------------------------------------

struct Value {
    u_char type;
    std::vector<u_char> bytes;
};

// Instances of the scalar group: an INTEGER, a Counter64 and another INTEGER.
std::map<Oid, Value> &scalars() {
    static std::map<Oid, Value> m;
    return m;
}

Value integer(int32_t v) {
    Value x{ASN_INTEGER, std::vector<u_char>(sizeof v)};
    std::memcpy(x.bytes.data(), &v, sizeof v);
    return x;
}

int scalar_handler(varlune_mib_handler *, varlune_handler_registration *,
                   varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        const Oid name(vb->name, vb->name + vb->name_length);
        if (reqinfo->mode == MODE_GET) {
            auto it = scalars().find(name);
            if (it != scalars().end())
                snmp_set_var_typed_value(vb, it->second.type, it->second.bytes.data(),
                                         it->second.bytes.size());
            continue;
        }
        auto it = r->inclusive ? scalars().lower_bound(name) : scalars().upper_bound(name);
        if (it != scalars().end()) {
            snmp_set_var_objid(vb, it->first.data(), it->first.size());
            snmp_set_var_typed_value(vb, it->second.type, it->second.bytes.data(),
                                     it->second.bytes.size());
        }
    }
    return SNMP_ERR_NOERROR;
}

// A multiplexer without methods answers -1.
int minus_one_handler(varlune_mib_handler *, varlune_handler_registration *,
                      varlune_agent_request_info *, varlune_request_info *) {
    return -1;
}

// One instance .0 whose value is 600 octets.
int big_handler(varlune_mib_handler *, varlune_handler_registration *reginfo,
                varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    static const std::string text(600, 'x');
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        Oid inst(reginfo->root_oid, reginfo->root_oid + reginfo->root_oid_len);
        inst.push_back(0);
        varlune_varbind *vb = r->requestvb;
        const int cmp = snmp_oid_compare(vb->name, vb->name_length, inst.data(), inst.size());
        if ((reqinfo->mode == MODE_GET && cmp == 0) || (reqinfo->mode != MODE_GET && cmp < 0)) {
            snmp_set_var_objid(vb, inst.data(), inst.size());
            snmp_set_var_typed_value(vb, ASN_OCTET_STR, text.data(), text.size());
        }
    }
    return SNMP_ERR_NOERROR;
}

// Answers every GETNEXT with a name before the one asked.
int backwards_handler(varlune_mib_handler *, varlune_handler_registration *,
                      varlune_agent_request_info *, varlune_request_info *requests) {
    const Oid back = kBase;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        int32_t v = 1;
        snmp_set_var_objid(r->requestvb, back.data(), back.size());
        snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

// Two writable INTEGER scalars .2.1.0 and .2.2.0: 13 is a wrong value
// (RESERVE1), 14 fails RESERVE2 and 15 fails ACTION.
int32_t writable[3] = {0, 100, 200};
int32_t pending[3] = {0, 0, 0};
std::vector<int> set_modes;

int writable_handler(varlune_mib_handler *, varlune_handler_registration *,
                     varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    set_modes.push_back(reqinfo->mode);
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_varbind *vb = r->requestvb;
        const oid which = vb->name_length == kBase.size() + 3 ? vb->name[kBase.size() + 1] : 0;
        const bool known = (which == 1 || which == 2) && vb->name[kBase.size() + 2] == 0;
        switch (reqinfo->mode) {
        case MODE_GET:
            if (known)
                snmp_set_var_typed_value(vb, ASN_INTEGER, &writable[which], sizeof(int32_t));
            break;
        case MODE_GETNEXT:
            for (oid w : {1u, 2u}) {
                const Oid inst = under({2, w, 0});
                const int cmp =
                    snmp_oid_compare(vb->name, vb->name_length, inst.data(), inst.size());
                if (cmp < 0 || (cmp == 0 && r->inclusive)) {
                    snmp_set_var_objid(vb, inst.data(), inst.size());
                    snmp_set_var_typed_value(vb, ASN_INTEGER, &writable[w], sizeof(int32_t));
                    break;
                }
            }
            break;
        case MODE_SET_RESERVE1:
            if (!known)
                varlune_request_set_error(r, SNMP_ERR_NOCREATION);
            else if (vb->type != ASN_INTEGER)
                varlune_request_set_error(r, SNMP_ERR_WRONGTYPE);
            else if (*vb->val.integer == 13)
                varlune_request_set_error(r, SNMP_ERR_WRONGVALUE);
            break;
        case MODE_SET_RESERVE2:
            if (*vb->val.integer == 14)
                varlune_request_set_error(r, SNMP_ERR_RESOURCEUNAVAILABLE);
            break;
        case MODE_SET_ACTION:
            pending[which] = writable[which];
            writable[which] = *vb->val.integer;
            if (*vb->val.integer == 15)
                varlune_request_set_error(r, SNMP_ERR_COMMITFAILED);
            break;
        case MODE_SET_UNDO:
            writable[which] = pending[which];
            break;
        default:
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

// A writable scalar .5.0 whose RESERVE1 is answered later, when the test
// lets it: the requests stay delegated until then.
std::vector<varlune_request_info *> held;

int delegating_handler(varlune_mib_handler *, varlune_handler_registration *,
                       varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (reqinfo->mode == MODE_SET_RESERVE1) {
            r->delegated = 1;
            held.push_back(r);
        } else if (reqinfo->mode == MODE_GET) {
            int32_t v = 5;
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &v, sizeof v);
        }
    }
    return SNMP_ERR_NOERROR;
}

void answer_held() {
    for (varlune_request_info *r : held)
        r->delegated = 0;
    held.clear();
    agent_run_delegated_and_queued();
}

// An old-style variable .6.1.0 whose write method looks at the request it
// serves through the current agent session.
int32_t old_style_value = 3;
std::vector<int> seen_commands;

int old_style_write(int action, u_char *var_val, u_char, size_t, u_char *, oid *, size_t) {
    varlune_agent_session *asp = agent_current_session();
    seen_commands.push_back(asp != nullptr && asp->pdu != nullptr ? asp->pdu->command : -1);
    if (action == MODE_SET_COMMIT)
        std::memcpy(&old_style_value, var_val, sizeof old_style_value);
    return SNMP_ERR_NOERROR;
}

u_char *old_style_find(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                       size_t *var_len, WriteMethod **write_method) {
    Oid inst(vp->name, vp->name + vp->namelen);
    inst.push_back(0);
    const int cmp = snmp_oid_compare(name, *length, inst.data(), inst.size());
    if (exact ? cmp != 0 : cmp >= 0)
        return nullptr;
    std::memcpy(name, inst.data(), inst.size() * sizeof(oid));
    *length = inst.size();
    *var_len = sizeof old_style_value;
    *write_method = old_style_write;
    return reinterpret_cast<u_char *>(&old_style_value);
}

bool register_one(const char *name, Varlune_Node_Handler *fn, const Oid &root,
                  uint32_t modes = REG_READ_ONLY) {
    varlune_handler_registration *reg = varlune_registration_create(
        name, varlune_handler_create(name, fn), root.data(), root.size(), modes);
    return varlune_register_handler(reg) == 0;
}

int allow_all(int, int, void *server_arg, void *) {
    static_cast<view_check_params *>(server_arg)->errorcode = 0;
    return 0;
}

void listen_access(bool on) {
    for (int minor : {SNMPD_CALLBACK_ACM_CHECK, SNMPD_CALLBACK_ACM_CHECK_INITIAL,
                      SNMPD_CALLBACK_ACM_CHECK_SUBTREE}) {
        if (on)
            snmp_register_callback(SNMP_CALLBACK_APPLICATION, minor, allow_all, nullptr);
        else
            snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, minor, allow_all, nullptr, 0);
    }
}

bool register_module() {
    bool ok = true;
    scalars().clear();
    scalars()[under({1, 1, 0})] = integer(42);
    U64 big{};
    big.high = 1;
    big.low = 2;
    Value c64{ASN_COUNTER64, std::vector<u_char>(sizeof big)};
    std::memcpy(c64.bytes.data(), &big, sizeof big);
    scalars()[under({1, 2, 0})] = c64;
    scalars()[under({1, 3, 0})] = integer(7);
    scalars()[under({4, 1, 0})] = integer(9);
    ok = ok && register_one("scalars", scalar_handler, under({1}));
    ok = ok && register_one("writable", writable_handler, under({2}), REG_READ_WRITE);
    ok = ok && register_one("backwards", backwards_handler, under({3}));
    ok = ok && register_one("tail", scalar_handler, under({4}));
    ok = ok && register_one("delegating", delegating_handler, under({5}), REG_READ_WRITE);
    ok = ok && register_one("big", big_handler, under({8}));
    static VARLUNE_OLD_API_VAR_DECL(1) old_vars[] = {
        {1, ASN_INTEGER, 0, old_style_find, 1, {1}},
    };
    const Oid old_root = under({6});
    ok = ok &&
         0 == register_mib_variables("old_style", reinterpret_cast<varlune_old_api_var *>(old_vars),
                                     sizeof old_vars[0], 1, old_root.data(), old_root.size());
    old_style_value = 3;
    seen_commands.clear();
    held.clear();
    ok = ok && register_one("minus_one", minus_one_handler, under({9}));
    writable[1] = 100;
    writable[2] = 200;
    set_modes.clear();
    return ok;
}

} // namespace vlfixture
