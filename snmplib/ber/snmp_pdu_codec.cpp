// The PDU codec: header fields, the varbind list around the varbinds, and
// the decoding of each varbind value into its record. The community and
// SNMPv3 framers put the PDU element into their messages.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/tools.h>

#include "ber/asn1_codec.h"
#include "ber/pdu_codec.h"

namespace {

using varlune::ber::dump_enabled;
using varlune::ber::read_subids;
using varlune::ber::subid_status;
using varlune::msg::dump_section;

// The reverse encoder walks the singly linked list through this many
// pointers instead of reversing a copy of it.
constexpr int kWindow = 50;
// The most varbinds a decoded PDU's block holds; any after them get one
// allocation each. Headers alone are counted before the block is made, and
// a peer can send many of them in a datagram that fails at its first
// varbind: the bound keeps what it makes us reserve small.
constexpr size_t kBlockSlots = 64;
// The forward encoder's constructed headers carry 16-bit lengths.
constexpr size_t kForwardMaxContent = 0xFFFF;

const oid *name_of(const varlune_varbind *var, size_t *length) {
    if (var->name == nullptr) {
        *length = 0;
        return var->name_loc;
    }
    *length = var->name_length;
    return var->name;
}

// The pointer decides whether there are value bytes: a NULL-class value
// decoded from the wire keeps its content length without any bytes.
size_t value_length_of(const varlune_varbind *var) {
    return var->val.ptr == nullptr ? 0 : var->val_len;
}

// Puts the final length into a 4-octet header written with a placeholder.
bool rewrite_header(u_char *header, u_char tag, size_t content) {
    size_t room = 4;
    return content <= kForwardMaxContent &&
           asn_build_sequence(header, &room, tag, content) != nullptr;
}

int rbuild_varbinds(u_char **pkt, size_t *pkt_len, size_t *offset, varlune_varbind *list) {
    varlune_varbind *window[kWindow];
    varlune_varbind *stop = nullptr;
    for (;;) {
        int next_slot = kWindow;
        bool wrapped = false;
        for (varlune_varbind *var = list; var != stop; var = var->next) {
            if (next_slot == 0) {
                next_slot = kWindow;
                wrapped = true;
                VARLUNE_DEBUGMSG("snmp_pdu_realloc_rbuild", "wrapped\n");
            }
            window[--next_slot] = var;
        }
        // Latest stored first: slots next_slot..49, then (after a wrap) 0..next_slot-1.
        const int count = wrapped ? kWindow : kWindow - next_slot;
        varlune_varbind *earliest = nullptr;
        for (int i = 0; i < count; ++i) {
            const int slot = next_slot + i;
            varlune_varbind *var = window[slot < kWindow ? slot : slot - kWindow];
            size_t name_length = 0;
            const oid *name = name_of(var, &name_length);
            dump_section section("send", "VarBind");
            if (snmp_realloc_rbuild_var_op(pkt, pkt_len, offset, 1, name, &name_length, var->type,
                                           var->val.string, value_length_of(var)) == 0)
                return 0;
            earliest = var;
        }
        if (!wrapped)
            return 1;
        stop = earliest;
    }
}

bool decode_trap_header(varlune_pdu *pdu, u_char **data, size_t *length) {
    u_char type = 0;
    auto field = [&](const char *label, auto parse) {
        dump_section s("recv", label);
        *data = parse();
        return *data != nullptr;
    };
    oid enterprise[VARLUNE_MAX_OID_LEN];
    size_t enterprise_length = VARLUNE_MAX_OID_LEN;
    if (!field("enterprise OBJID", [&] {
            return asn_parse_objid(*data, length, &type, enterprise, &enterprise_length);
        }))
        return false;
    varlune_free(pdu->enterprise);
    pdu->enterprise_length = 0;
    pdu->enterprise =
        static_cast<oid *>(varlune_memdup(enterprise, enterprise_length * sizeof(oid)));
    if (pdu->enterprise == nullptr)
        return false;
    pdu->enterprise_length = enterprise_length;

    // A shorter address fills only its own octets; the rest stay zero.
    std::memset(pdu->agent_addr, 0, sizeof pdu->agent_addr);
    size_t addr_length = sizeof pdu->agent_addr;
    auto integer = [&](int32_t *value) {
        return asn_parse_int(*data, length, &type, value, sizeof *value);
    };
    return field("agent Address",
                 [&] {
                     return asn_parse_string(*data, length, &type, pdu->agent_addr, &addr_length);
                 }) &&
           field("generic trap number", [&] { return integer(&pdu->trap_type); }) &&
           field("specific trap number", [&] { return integer(&pdu->specific_type); }) &&
           field("timestamp", [&] {
               return asn_parse_unsigned_int(*data, length, &type, &pdu->time, sizeof pdu->time);
           });
}

enum class decode_result { ok, failed, unknown_type };

// A value of fixed size, always held inline; decoded through a local so that
// the inline buffer's alignment does not matter.
template <typename T, typename Parser>
decode_result fixed(varlune_varbind *var, u_char *value, size_t avail, Parser parse) {
    T decoded{};
    u_char type = var->type;
    if (parse(value, &avail, &type, &decoded, sizeof decoded) == nullptr)
        return decode_result::failed;
    std::memcpy(var->buf, &decoded, sizeof decoded);
    var->val.ptr = var->buf;
    var->val_len = sizeof decoded;
    return decode_result::ok;
}

// Reads the value element at `value` (its tag octet) into the varbind whose
// type and content length snmp_parse_var_op filled in. `avail` counts the
// octets from there to the end of the PDU, a bound the element was already
// checked against.
decode_result decode_value(varlune_varbind *var, u_char *value, size_t avail) {
    u_char type = var->type;
    size_t len = avail;
    switch (var->type) {
    case ASN_INTEGER:
        return fixed<int32_t>(var, value, avail, asn_parse_int);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return fixed<uint32_t>(var, value, avail, asn_parse_unsigned_int);
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_U64:
        return fixed<U64>(var, value, avail, asn_parse_unsigned_int64);
    case ASN_OPAQUE_I64:
        return fixed<U64>(var, value, avail, asn_parse_opaque_int64);
    case ASN_OPAQUE_FLOAT:
        return fixed<float>(var, value, avail, asn_parse_opaque_float);
    case ASN_OPAQUE_DOUBLE:
        return fixed<double>(var, value, avail, asn_parse_opaque_double);
    case ASN_IPADDRESS:
        if (var->val_len != 4)
            return decode_result::failed;
        [[fallthrough]];
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_NSAP: {
        // The capacity is exactly the content, so no NUL is written after it.
        size_t size = var->val_len;
        u_char *dest = var->buf;
        if (size >= VARLUNE_VARBIND_BUF_LEN) {
            dest = static_cast<u_char *>(varlune_malloc(size));
            if (dest == nullptr)
                return decode_result::failed;
        }
        var->val.string = dest;
        if (asn_parse_string(value, &len, &type, dest, &size) == nullptr)
            return decode_result::failed;
        var->val_len = size;
        return decode_result::ok;
    }
    case ASN_OBJECT_ID: {
        oid scratch[VARLUNE_MAX_OID_LEN];
        size_t count = VARLUNE_MAX_OID_LEN;
        if (asn_parse_objid(value, &len, &type, scratch, &count) == nullptr)
            return decode_result::failed;
        // Held inline when it fits, as snmp_set_var_value keeps it.
        auto *dest = reinterpret_cast<oid *>(var->buf);
        if (count * sizeof(oid) > VARLUNE_VARBIND_BUF_LEN)
            dest = static_cast<oid *>(varlune_malloc(count * sizeof(oid)));
        if (dest == nullptr)
            return decode_result::failed;
        std::memcpy(dest, scratch, count * sizeof(oid));
        var->val.objid = dest;
        var->val_len = count * sizeof(oid);
        return decode_result::ok;
    }
    case ASN_BIT_STR: {
        size_t size = var->val_len;
        auto *dest = static_cast<u_char *>(varlune_malloc(size > 0 ? size : 1));
        if (dest == nullptr)
            return decode_result::failed;
        var->val.bitstring = dest;
        if (asn_parse_bitstring(value, &len, &type, dest, &size) == nullptr)
            return decode_result::failed;
        var->val_len = size;
        return decode_result::ok;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        // Nothing to read; the content length stays in val_len.
        return decode_result::ok;
    default:
        var->val_len = 0;
        return decode_result::unknown_type;
    }
}

// A definite length of the short form or of one to four octets, read once
// and checked against the octets left before `limit`; null for anything the
// general parser should look at (and word) itself.
const u_char *quick_length(const u_char *p, const u_char *limit, size_t *length) {
    if (p >= limit)
        return nullptr;
    const u_char first = *p++;
    if ((first & ASN_LONG_LEN) == 0) {
        *length = first;
    } else {
        const unsigned count = first & 0x7Fu;
        if (count == 0 || count > 3 || size_t(limit - p) < count)
            return nullptr;
        size_t value = 0;
        for (unsigned i = 0; i < count; ++i)
            value = (value << 8) | p[i];
        p += count;
        *length = value;
    }
    return *length <= size_t(limit - p) ? p : nullptr;
}

// How many varbinds the list holds, counted from their SEQUENCE headers
// alone: one more where the list stops being well formed, so that the
// varbind at fault still gets a slot and fails as it always did.
size_t count_varbinds_ahead(const u_char *p, size_t list_length) {
    const u_char *const limit = p + list_length;
    size_t count = 0;
    while (p < limit) {
        size_t length = 0;
        const u_char *content =
            p[0] == ASN_SEQUENCE ? quick_length(p + 1, limit, &length) : nullptr;
        if (content == nullptr)
            return count + 1;
        p = content + length;
        ++count;
    }
    return count;
}

enum class quick_result { done, general, no_memory };

// One varbind of the common shapes read in a single pass: a definite
// SEQUENCE holding an OID name and one value that ends with it, the value an
// INTEGER, an unsigned 32-bit type, an octet string, an IpAddress, an OID or
// a NULL-class marker. Anything else, or anything malformed, is left to the
// general parser (`general`), which then reads and words it as before; the
// varbind is only written once the whole element has passed.
quick_result quick_varbind(u_char *data, size_t list_length, varlune_varbind *var, u_char **next) {
    const u_char *const limit = data + list_length;
    size_t seq_len = 0;
    if (list_length < 2 || data[0] != ASN_SEQUENCE)
        return quick_result::general;
    const u_char *p = quick_length(data + 1, limit, &seq_len);
    if (p == nullptr)
        return quick_result::general;
    const u_char *const seq_end = p + seq_len;

    size_t name_len = 0;
    if (p >= seq_end || p[0] != ASN_OBJECT_ID)
        return quick_result::general;
    p = quick_length(p + 1, seq_end, &name_len);
    size_t name_count = 0;
    if (p == nullptr || name_len == 0 ||
        read_subids(p, name_len, var->name_loc, VARLUNE_MAX_OID_LEN, &name_count) !=
            subid_status::ok)
        return quick_result::general;
    p += name_len;

    if (p >= seq_end)
        return quick_result::general;
    const u_char tag = p[0];
    size_t len = 0;
    const u_char *content = quick_length(p + 1, seq_end, &len);
    if (content == nullptr || content + len != seq_end)
        return quick_result::general;

    switch (tag) {
    case ASN_INTEGER: {
        if (len < 1 || len > ASN_INTEGER32_MX_LEN)
            return quick_result::general;
        uint32_t v = (content[0] & 0x80) ? ~uint32_t(0) : 0;
        for (size_t i = 0; i < len; ++i)
            v = (v << 8) | content[i];
        const int32_t value = static_cast<int32_t>(v);
        std::memcpy(var->buf, &value, sizeof value);
        var->val.ptr = var->buf;
        var->val_len = sizeof value;
        break;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        if (len < 1 || len > ASN_UNSIGNED32_MX_LEN ||
            (len == ASN_UNSIGNED32_MX_LEN && content[0] != 0))
            return quick_result::general;
        // Two's complement kept in 32 bits, as the general parser reads it.
        uint32_t v = (content[0] & 0x80) ? ~uint32_t(0) : 0;
        for (size_t i = 0; i < len; ++i)
            v = (v << 8) | content[i];
        std::memcpy(var->buf, &v, sizeof v);
        var->val.ptr = var->buf;
        var->val_len = sizeof v;
        break;
    }
    case ASN_IPADDRESS:
    case ASN_OCTET_STR:
    case ASN_NSAP: {
        if (tag == ASN_IPADDRESS && len != 4)
            return quick_result::general;
        u_char *dest = var->buf;
        if (len >= VARLUNE_VARBIND_BUF_LEN) {
            dest = static_cast<u_char *>(varlune_malloc(len));
            if (dest == nullptr)
                return quick_result::no_memory;
        }
        if (len > 0)
            std::memcpy(dest, content, len);
        var->val.string = dest;
        var->val_len = len;
        break;
    }
    case ASN_OBJECT_ID: {
        oid scratch[VARLUNE_MAX_OID_LEN];
        size_t count = 0;
        if (len == 0 ||
            read_subids(content, len, scratch, VARLUNE_MAX_OID_LEN, &count) != subid_status::ok)
            return quick_result::general;
        const size_t size = count * sizeof(oid);
        auto *dest = reinterpret_cast<oid *>(var->buf);
        if (size > VARLUNE_VARBIND_BUF_LEN) {
            dest = static_cast<oid *>(varlune_malloc(size));
            if (dest == nullptr)
                return quick_result::no_memory;
        }
        std::memcpy(dest, scratch, size);
        var->val.objid = dest;
        var->val_len = size;
        break;
    }
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        // No value bytes; the content length stays, as the general parser
        // leaves it.
        var->val.ptr = nullptr;
        var->val_len = len;
        break;
    default:
        return quick_result::general;
    }
    var->type = tag;
    var->name = var->name_loc;
    var->name_length = name_count;
    *next = const_cast<u_char *>(seq_end);
    return quick_result::done;
}

// Ends the filling of the PDU's block of varbinds however the decoding ends.
class block_closer {
  public:
    explicit block_closer(varlune::pdu::varbind_block *block) noexcept : block_(block) {}
    ~block_closer() { varlune::pdu::close_varbind_block(block_); }
    block_closer(const block_closer &) = delete;
    block_closer &operator=(const block_closer &) = delete;

  private:
    varlune::pdu::varbind_block *block_;
};

} // namespace

extern "C" {

u_char *snmp_pdu_build_forward(varlune_pdu *pdu, u_char *cp, size_t *out_length) noexcept {
    if (pdu == nullptr || cp == nullptr || out_length == nullptr)
        return nullptr;
    const auto tag = static_cast<u_char>(pdu->command);
    u_char *pdu_header = cp;
    cp = asn_build_sequence(cp, out_length, tag, 0);
    if (cp == nullptr)
        return nullptr;
    u_char *pdu_content = cp;

    // Each header field is one element announced under its own label.
    auto field = [&](const char *label, auto build) {
        dump_section s("send", label);
        cp = build();
        return cp != nullptr;
    };
    auto integer = [&](const int32_t *value) {
        return asn_build_int(cp, out_length, ASN_INTEGER, value, sizeof *value);
    };
    bool ok;
    if (pdu->command == SNMP_MSG_TRAP) {
        ok = field("enterprise OBJID",
                   [&] {
                       return asn_build_objid(cp, out_length, ASN_OBJECT_ID, pdu->enterprise,
                                              pdu->enterprise_length);
                   }) &&
             field("agent Address",
                   [&] {
                       return asn_build_string(cp, out_length, ASN_IPADDRESS, pdu->agent_addr,
                                               sizeof pdu->agent_addr);
                   }) &&
             field("generic trap number", [&] { return integer(&pdu->trap_type); }) &&
             field("specific trap number", [&] { return integer(&pdu->specific_type); }) &&
             field("timestamp", [&] {
                 return asn_build_unsigned_int(cp, out_length, ASN_TIMETICKS, &pdu->time,
                                               sizeof pdu->time);
             });
    } else {
        ok = field("request_id", [&] { return integer(&pdu->reqid); }) &&
             field("error status", [&] { return integer(&pdu->errstat); }) &&
             field("error index", [&] { return integer(&pdu->errindex); });
    }
    if (!ok)
        return nullptr;

    u_char *list_header = cp;
    {
        dump_section s("send", "VarBindList");
        cp = asn_build_sequence(cp, out_length, ASN_SEQUENCE, 0);
        if (cp == nullptr)
            return nullptr;
        u_char *list_content = cp;
        for (varlune_varbind *var = pdu->variables; var != nullptr; var = var->next) {
            dump_section v("send", "VarBind");
            size_t name_length = 0;
            const oid *name = name_of(var, &name_length);
            cp = snmp_build_var_op(cp, name, &name_length, var->type, value_length_of(var),
                                   var->val.string, out_length);
            if (cp == nullptr)
                return nullptr;
        }
        if (!rewrite_header(list_header, ASN_SEQUENCE, size_t(cp - list_content)))
            return nullptr;
    }
    if (!rewrite_header(pdu_header, tag, size_t(cp - pdu_content)))
        return nullptr;
    return cp;
}

int snmp_pdu_realloc_rbuild(u_char **pkt, size_t *pkt_len, size_t *offset,
                            varlune_pdu *pdu) noexcept {
    if (pkt == nullptr || pkt_len == nullptr || offset == nullptr || pdu == nullptr)
        return 0;
    const size_t start = *offset;
    VARLUNE_DEBUGMSGTL("snmp_pdu_realloc_rbuild", "starting\n");

    auto field = [](const char *label, auto build) {
        dump_section s("send", label);
        return build() != 0;
    };
    auto rint = [&](const int32_t *value) {
        return asn_rbuild_int(pkt, pkt_len, offset, 1, ASN_INTEGER, value, sizeof *value);
    };
    bool ok = field("VarBindList", [&] {
        return rbuild_varbinds(pkt, pkt_len, offset, pdu->variables) != 0 &&
               asn_rbuild_sequence(pkt, pkt_len, offset, 1, ASN_SEQUENCE, *offset - start) != 0;
    });
    // Written back to front: the fields read forward in the element's order.
    if (ok && pdu->command == SNMP_MSG_TRAP) {
        ok = field("timestamp",
                   [&] {
                       return asn_rbuild_unsigned_int(pkt, pkt_len, offset, 1, ASN_TIMETICKS,
                                                      &pdu->time, sizeof pdu->time);
                   }) &&
             field("specific trap number", [&] { return rint(&pdu->specific_type); }) &&
             field("generic trap number", [&] { return rint(&pdu->trap_type); }) &&
             field("agent Address",
                   [&] {
                       return asn_rbuild_string(pkt, pkt_len, offset, 1, ASN_IPADDRESS,
                                                pdu->agent_addr, sizeof pdu->agent_addr);
                   }) &&
             field("enterprise OBJID", [&] {
                 return asn_rbuild_objid(pkt, pkt_len, offset, 1, ASN_OBJECT_ID, pdu->enterprise,
                                         pdu->enterprise_length);
             });
    } else if (ok) {
        ok = field("error index", [&] { return rint(&pdu->errindex); }) &&
             field("error status", [&] { return rint(&pdu->errstat); }) &&
             field("request_id", [&] { return rint(&pdu->reqid); });
    }
    if (!ok)
        return 0;
    return asn_rbuild_sequence(pkt, pkt_len, offset, 1, static_cast<u_char>(pdu->command),
                               *offset - start);
}

int snmp_pdu_decode(varlune_pdu *pdu, u_char *data, size_t *length) noexcept {
    if (pdu == nullptr || data == nullptr || length == nullptr)
        return -1;
    u_char type = 0;
    data = asn_parse_header(data, length, &type);
    if (data == nullptr)
        return -1;
    pdu->command = type;
    pdu->flags &= ~PDU_FLAG_RESPONSE;
    if (type < SNMP_MSG_GET || type > SNMP_MSG_REPORT) {
        snmp_log(LOG_ERR, "Bad PDU type received: 0x%.2x\n", unsigned(type));
        snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
        return -1;
    }
    if (type == SNMP_MSG_RESPONSE || type == SNMP_MSG_REPORT)
        pdu->flags |= PDU_FLAG_RESPONSE;
    VARLUNE_DEBUGMSGTL("dumpv_recv", "    Command %s\n", snmp_pdu_type_name(type));

    // Everything below lies inside the PDU element's content.
    u_char *const end = data + *length;
    if (type == SNMP_MSG_TRAP) {
        if (!decode_trap_header(pdu, &data, length))
            return -1;
    } else {
        auto field = [&](const char *label, int32_t *value) {
            dump_section s("recv", label);
            data = asn_parse_int(data, length, &type, value, sizeof *value);
            return data != nullptr;
        };
        if (!field("request_id", &pdu->reqid) || !field("error status", &pdu->errstat) ||
            !field("error index", &pdu->errindex))
            return -1;
    }

    size_t list_length = *length;
    {
        dump_section s("recv", "varbinds");
        data = asn_parse_expected_header(data, &list_length, &type, ASN_SEQUENCE, "varbinds");
    }
    if (data == nullptr)
        return -1;

    bool bad_type = false;
    varlune_varbind *tail = pdu->variables;
    while (tail != nullptr && tail->next != nullptr)
        tail = tail->next;
    if (static_cast<int32_t>(list_length) <= 0)
        return 0;
    varlune::pdu::varbind_block *block = varlune::pdu::new_varbind_block(
        std::min(count_varbinds_ahead(data, list_length), kBlockSlots));
    if (block == nullptr)
        return -1;
    const block_closer closer(block);
    // With the packet dump on, every element goes through the parsers that
    // write its lines.
    const bool quick = !dump_enabled();
    while (static_cast<int32_t>(list_length) > 0) {
        varlune_varbind *var = varlune::pdu::take_slot(block);
        if (var == nullptr)
            var = static_cast<varlune_varbind *>(varlune_calloc(1, sizeof(varlune_varbind)));
        if (var == nullptr)
            return -1;
        if (tail == nullptr)
            pdu->variables = var;
        else
            tail->next = var;
        tail = var;

        if (quick) {
            u_char *next = nullptr;
            switch (quick_varbind(data, list_length, var, &next)) {
            case quick_result::done:
                list_length -= size_t(next - data);
                data = next;
                continue;
            case quick_result::no_memory:
                return -1;
            case quick_result::general:
                break;
            }
        }

        dump_section s("recv", "VarBind");
        oid scratch[VARLUNE_MAX_OID_LEN];
        size_t name_length = VARLUNE_MAX_OID_LEN;
        u_char *value = nullptr;
        data = snmp_parse_var_op(data, scratch, &name_length, &var->type, &var->val_len, &value,
                                 &list_length);
        if (data == nullptr || snmp_set_var_objid(var, scratch, name_length) != 0)
            return -1;
        dump_section v("recv", "Value");
        switch (decode_value(var, value, size_t(end - value))) {
        case decode_result::ok:
            break;
        case decode_result::failed:
            return -1;
        case decode_result::unknown_type:
            snmp_log(LOG_ERR, "bad type returned (%x)\n", unsigned(var->type));
            bad_type = true;
            break;
        }
    }
    return bad_type ? -1 : 0;
}

} // extern "C"
