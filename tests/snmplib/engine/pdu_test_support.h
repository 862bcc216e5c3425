// Helpers shared by the PDU codec and message framing tests: hand-made BER
// elements, the two encoders with their buffer conventions, whole messages
// in either direction, and a field by field comparison of decoded PDUs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "ber/ber_test_support.h"
#include "engine/pdu_ptr.h"

namespace pdutest {

using bertest::Bytes;
using bertest::hex;

// One BER element with a minimal definite length.
inline Bytes tlv(u_char tag, const Bytes &content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(u_char(n));
    } else if (n <= 0xFF) {
        out.insert(out.end(), {0x81, u_char(n)});
    } else {
        out.insert(out.end(), {0x82, u_char(n >> 8), u_char(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes int_element(int32_t v) {
    Bytes b;
    size_t n = 4;
    while (n > 1) {
        const int32_t top9 = v >> (8 * n - 9);
        if (top9 != 0 && top9 != -1)
            break;
        --n;
    }
    for (size_t i = n; i-- > 0;)
        b.push_back(u_char(uint32_t(v) >> (8 * i)));
    return tlv(ASN_INTEGER, b);
}

// The OID element for names whose sub-identifiers after the first two are
// below 128 (all that the hand-made cases need).
inline Bytes oid_element(std::initializer_list<oid> name) {
    std::vector<oid> n(name);
    Bytes b{u_char(n[0] * 40 + n[1])};
    for (size_t i = 2; i < n.size(); ++i)
        b.push_back(u_char(n[i]));
    return tlv(ASN_OBJECT_ID, b);
}

inline Bytes varbind(const Bytes &name, const Bytes &value) {
    return tlv(ASN_SEQUENCE, cat({name, value}));
}

// A request-form PDU element around the given varbinds.
inline Bytes request_pdu(u_char tag, int32_t reqid, const std::vector<Bytes> &varbinds) {
    Bytes list;
    for (const Bytes &v : varbinds)
        list.insert(list.end(), v.begin(), v.end());
    return tlv(tag,
               cat({int_element(reqid), int_element(0), int_element(0), tlv(ASN_SEQUENCE, list)}));
}

inline Bytes encode_reverse(varlune_pdu *pdu) {
    bertest::RBuf buf;
    if (snmp_pdu_realloc_rbuild(&buf.pkt, &buf.len, &buf.offset, pdu) != 1)
        return {};
    return buf.built();
}

inline Bytes encode_forward(varlune_pdu *pdu, size_t room = 65536) {
    Bytes buf(room);
    size_t left = room;
    u_char *end = snmp_pdu_build_forward(pdu, buf.data(), &left);
    if (end == nullptr)
        return {};
    EXPECT_EQ(left, room - size_t(end - buf.data()));
    buf.resize(size_t(end - buf.data()));
    return buf;
}

// Sets the library's encoding direction for as long as the object lives.
class Encoding {
  public:
    explicit Encoding(bool reverse)
        : saved_(varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE)) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, reverse);
    }
    ~Encoding() {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, saved_);
    }
    Encoding(const Encoding &) = delete;
    Encoding &operator=(const Encoding &) = delete;

  private:
    int saved_;
};

// A whole message through snmp_build with the current encoding; *rc gets its
// result. The forward form passes no offset, which it must not need.
inline Bytes build(varlune_session *session, varlune_pdu *pdu, int *rc, size_t room = 4096) {
    if (varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE)) {
        bertest::RBuf buf;
        *rc = snmp_build(&buf.pkt, &buf.len, &buf.offset, session, pdu);
        return *rc == 0 ? buf.built() : Bytes{};
    }
    Bytes buf(room);
    u_char *p = buf.data();
    size_t length = room;
    *rc = snmp_build(&p, &length, nullptr, session, pdu);
    buf.resize(*rc == 0 ? length : 0);
    return buf;
}

// Decodes a PDU element into a fresh PDU; the result code goes to *rc.
inline PduPtr decode(Bytes bytes, int *rc) {
    PduPtr pdu(snmp_pdu_create(0));
    size_t length = bytes.size();
    *rc = snmp_pdu_decode(pdu.get(), bytes.data(), &length);
    return pdu;
}

inline std::string value_bytes(const varlune_varbind *v) {
    // An empty value reads the same whether it is held inline or not at all.
    if (v->val.ptr == nullptr)
        return v->val_len == 0 ? "" : "(none)/" + std::to_string(v->val_len);
    return hex(Bytes(v->val.string, v->val.string + v->val_len));
}

// Everything the codec carries, compared field by field.
inline void expect_same_pdu(const varlune_pdu *a, const varlune_pdu *b) {
    EXPECT_EQ(a->command, b->command);
    if (a->command == SNMP_MSG_TRAP) {
        ASSERT_EQ(a->enterprise_length, b->enterprise_length);
        EXPECT_EQ(std::memcmp(a->enterprise, b->enterprise, a->enterprise_length * sizeof(oid)), 0);
        EXPECT_EQ(std::memcmp(a->agent_addr, b->agent_addr, 4), 0);
        EXPECT_EQ(a->trap_type, b->trap_type);
        EXPECT_EQ(a->specific_type, b->specific_type);
        EXPECT_EQ(a->time, b->time);
    } else {
        EXPECT_EQ(a->reqid, b->reqid);
        EXPECT_EQ(a->errstat, b->errstat);
        EXPECT_EQ(a->errindex, b->errindex);
    }
    const varlune_varbind *x = a->variables;
    const varlune_varbind *y = b->variables;
    int position = 1;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next, ++position) {
        SCOPED_TRACE(testing::Message() << "varbind " << position);
        ASSERT_EQ(x->name_length, y->name_length);
        EXPECT_EQ(std::memcmp(x->name, y->name, x->name_length * sizeof(oid)), 0);
        EXPECT_EQ(x->type, y->type);
        EXPECT_EQ(value_bytes(x), value_bytes(y));
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
}

} // namespace pdutest
