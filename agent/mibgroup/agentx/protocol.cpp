// The AgentX (RFC 2741) codec shared by the master and the subagent. Every
// field of a received packet is checked against the payload before it is
// read: the bytes come from another program on the same host, which may be
// broken or hostile.
#include "mibgroup/agentx/protocol.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The highest command number. It bounds the name lookup as well as the checks in agentx_build and
// agentx_parse_packet.
constexpr int kLastCommand = AGENTX_MSG_RESPONSE;
// OIDs of the 1.3.6.1.x prefix form: the five sub-identifiers left out.
constexpr oid kInternetPrefix[] = {1, 3, 6, 1};
// The four sub-identifiers above plus the fifth, which travels in the OID's prefix byte.
constexpr size_t kPrefixLength = 5;

// Indexed by command number, with entry 0 for anything out of range, so the order must follow the
// command values and the last entry must belong to kLastCommand.
const char *const kCommandNames[] = {
    "Unknown",          "Open",           "Close",
    "Register",         "Unregister",     "Get",
    "Get Next",         "Get Bulk",       "Test Set",
    "Commit Set",       "Undo Set",       "Cleanup Set",
    "Notify",           "Ping",           "Index Allocate",
    "Index Deallocate", "Add Agent Caps", "Remove Agent Caps",
    "Response",
};

// ---- dump lines ----

bool debugging() noexcept {
    return snmp_get_do_debugging() != 0;
}

// The library call returns 0 when the token is switched on, hence the comparison.
bool token_on(const char *token) noexcept {
    return debug_is_token_registered(token) == 0;
}

// The debug tokens of one direction. Labels go out under header, raw bytes under hex and readable
// values under value; the two prefix tokens add a marker with the direction in front of the bytes
// and the values.
struct dump_tokens {
    const char *dir;
    const char *header;
    const char *hex;
    const char *value;
    const char *hex_prefix;
    const char *value_prefix;
};

constexpr dump_tokens kSend{"send",       "dumph_send", "dumpx_send",
                            "dumpv_send", "dumpxsend",  "dumpvsend"};
constexpr dump_tokens kRecv{"recv",       "dumph_recv", "dumpx_recv",
                            "dumpv_recv", "dumpxrecv",  "dumpvrecv"};

// An element label under the header token, indenting what follows; the
// destructor takes the indentation back, also on a failed element.
class dump_label {
  public:
    // The debug state is read once and remembered, so that the destructor takes back exactly what
    // was added here even if debugging is switched while the element is handled.
    dump_label(const dump_tokens &t, const char *label) noexcept : active_(debugging()) {
        if (!active_)
            return;
        debugmsgtoken("trace", "%s", "");
        debugmsg("trace", " %s, %d:\n", __FILE__, __LINE__);
        debugmsgtoken(t.header, "%s", "");
        debugmsg(t.header, "%*s%s", debug_indent_get(), "", label);
        // The label gets a line of its own when a prefix token is on, or when neither bytes nor
        // values are shown. Otherwise two spaces follow it and the dump continues on the same
        // line.
        const bool own_line = token_on(t.hex_prefix) || token_on(t.value_prefix) ||
                              (!token_on(t.hex) && !token_on(t.value));
        debugmsg(t.header, "%s", own_line ? "\n" : "  ");
        debug_indent_add(2);
    }
    ~dump_label() {
        if (active_)
            debug_indent_add(-2);
    }
    // A copied label would take the indentation back twice.
    dump_label(const dump_label &) = delete;
    dump_label &operator=(const dump_label &) = delete;

  private:
    bool active_;
};

// Prints the raw bytes and then the start of the value part, so it has to be called before the
// dump_value that belongs to the same bytes.
void dump_hex(const dump_tokens &t, const u_char *bytes, size_t n) noexcept {
    if (!debugging())
        return;
    debugmsg(t.hex_prefix, "dumpx_%s:%*s", t.dir, debug_indent_get(), "");
    debugmsg_hex(t.hex, bytes, n);
    // The readable value follows on the same line only if it is switched on and has no prefix of
    // its own.
    debugmsg(t.hex, "%s", (token_on(t.value_prefix) || !token_on(t.value)) ? "\n" : "  ");
    debugmsg(t.value_prefix, "dumpv_%s:%*s", t.dir, debug_indent_get(), "");
}

void dump_value(const dump_tokens &t, const char *format, ...) noexcept VARLUNE_PRINTF(2, 3);
void dump_value(const dump_tokens &t, const char *format, ...) noexcept {
    if (!debugging() || !token_on(t.value))
        return;
    // Longer lines are cut to 255 characters; vsnprintf keeps the result terminated.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    debugmsg(t.value, "%s", line);
}

// ---- encoding ----

void put32(u_char *p, uint32_t v, bool net) noexcept {
    // Working with shifts keeps the result independent of the host's own byte order: 0x01020304
    // becomes 01 02 03 04 in network order and 04 03 02 01 otherwise.
    if (net) {
        p[0] = u_char(v >> 24);
        p[1] = u_char(v >> 16);
        p[2] = u_char(v >> 8);
        p[3] = u_char(v);
    } else {
        p[0] = u_char(v);
        p[1] = u_char(v >> 8);
        p[2] = u_char(v >> 16);
        p[3] = u_char(v >> 24);
    }
}

void put16(u_char *p, uint16_t v, bool net) noexcept {
    if (net) {
        p[0] = u_char(v >> 8);
        p[1] = u_char(v);
    } else {
        p[0] = u_char(v);
        p[1] = u_char(v >> 8);
    }
}

// Grows the buffer until n more bytes fit with one byte to spare.
bool make_room(u_char **buf, size_t *buf_len, const size_t *out_len, int allow_realloc,
               size_t n) noexcept {
    // With 20 bytes used and 4 wanted, a buffer of 24 still grows, since 24 >= 24, while 25 is
    // enough. Growing may move the buffer, so a pointer into *buf has to be computed after this
    // call, not before.
    while (*out_len + n >= *buf_len) {
        if (allow_realloc == 0 || snmp_realloc(buf, buf_len) == 0)
            return false;
    }
    return true;
}

// Bundles the output arguments that the build functions share. buf, len and used point at the
// caller's variables, so a buffer that grows or moves is seen there at once. Each method returns
// false on failure.
struct writer {
    u_char **buf;
    size_t *len;
    size_t *used;
    int grow;
    bool net;

    bool integer(uint32_t v) const noexcept {
        return agentx_build_int(buf, len, used, grow, v, net ? 1 : 0) != 0;
    }
    bool shortint(uint16_t v) const noexcept {
        return agentx_build_short(buf, len, used, grow, v, net ? 1 : 0) != 0;
    }
    // Copies bytes as they are, with no length field or padding; string() is the form that adds
    // both.
    bool bytes(const u_char *b, size_t n) const noexcept {
        if (!make_room(buf, len, used, grow, n))
            return false;
        if (n > 0)
            std::memcpy(*buf + *used, b, n);
        *used += n;
        return true;
    }
    bool objid(int include, const oid *name, size_t n) const noexcept {
        return agentx_build_oid(buf, len, used, grow, include, name, n, net ? 1 : 0) != 0;
    }
    bool string(const u_char *s, size_t n) const noexcept {
        return agentx_build_string(buf, len, used, grow, s, n, net ? 1 : 0) != 0;
    }
};

// Lets the library encode the 64-bit value and then strips the outer tag and length, since the
// AgentX string supplies its own length.
bool build_opaque_wrapped(const writer &w, const varlune_varbind *vp) noexcept {
    // The library's BER form of the value: the Opaque tag and length, then
    // the 0x9f-tagged inner element; the AgentX Opaque carries the inner
    // element as its octet string.
    u_char ber[32];
    size_t room = sizeof ber;
    u_char *end = nullptr;
    // The value must be exactly one U64 record, because the library encoder is given that size.
    if (vp->val_len != sizeof(U64) || vp->val.counter64 == nullptr)
        return false;
    switch (vp->type) {
    case ASN_OPAQUE_I64:
        end = asn_build_opaque_int64(ber, &room, ASN_OPAQUE_I64, vp->val.counter64, sizeof(U64));
        break;
    default:
        end = asn_build_unsigned_int64(ber, &room, vp->type, vp->val.counter64, sizeof(U64));
        break;
    }
    if (end == nullptr || end - ber < 2 || ber[0] != ASN_OPAQUE)
        return false;
    // A second byte below 0x80 is the length itself, so the header takes 2 bytes. With the top bit
    // set, the low 7 bits count the length bytes that follow: 0x82 gives a header of 4.
    const size_t header = (ber[1] & 0x80) ? 2 + (ber[1] & 0x7f) : 2;
    if (size_t(end - ber) <= header)
        return false;
    return w.string(ber + header, size_t(end - ber) - header);
}

// Writes a float or double as a three-byte inner header (tag, type, length) followed by its bits,
// and sends the result as an Opaque string. parse_opaque is the reverse.
bool build_real_opaque(const writer &w, const varlune_varbind *vp) noexcept {
    u_char wrapped[ASN_OPAQUE_DOUBLE_BER_LEN] = {ASN_OPAQUE_TAG1, 0, 0};
    size_t n = 0;
    if (vp->type == ASN_OPAQUE_FLOAT) {
        if (vp->val_len != sizeof(float) || vp->val.floatVal == nullptr)
            return false;
        uint32_t bits = 0;
        // memcpy moves the bits into an integer without breaking the aliasing rules.
        std::memcpy(&bits, vp->val.floatVal, sizeof bits);
        wrapped[1] = ASN_OPAQUE_FLOAT;
        wrapped[2] = 4;
        // The inner element is BER and so is big-endian whatever the packet's byte order: 1.0f is
        // 0x3f800000 and goes out as 3f 80 00 00.
        put32(wrapped + 3, bits, true);
        n = ASN_OPAQUE_FLOAT_BER_LEN;
    } else {
        if (vp->val_len != sizeof(double) || vp->val.doubleVal == nullptr)
            return false;
        uint64_t bits = 0;
        std::memcpy(&bits, vp->val.doubleVal, sizeof bits);
        wrapped[1] = ASN_OPAQUE_DOUBLE;
        wrapped[2] = 8;
        // The double is written as two 32-bit halves, high half first, to give 8 big-endian bytes.
        put32(wrapped + 3, uint32_t(bits >> 32), true);
        put32(wrapped + 7, uint32_t(bits), true);
        n = ASN_OPAQUE_DOUBLE_BER_LEN;
    }
    return w.string(wrapped, n);
}

// A search range: the start (include byte from the varbind's type) and the
// end OID from the value.
bool build_range(const writer &w, const varlune_varbind *vp) noexcept {
    const int include = vp->type == ASN_PRIV_INCL_RANGE ? 1 : 0;
    if (!w.objid(include, vp->name, vp->name_length))
        return false;
    // A missing end OID has length 0 and is written as the null OID, four zero bytes.
    const size_t end_len = vp->val.objid != nullptr ? vp->val_len / sizeof(oid) : 0;
    return w.objid(0, vp->val.objid, end_len);
}

// Register and Unregister share one layout: four header bytes, the subtree, and the upper bound if
// there is a range. For Unregister the timeout byte is written as 0.
bool build_register(const writer &w, const varlune_pdu *pdu, bool with_timeout) noexcept {
    const varlune_varbind *vp = pdu->variables;
    if (vp == nullptr)
        return false;
    const auto range_subid = u_char(pdu->range_subid);
    const u_char head[4] = {with_timeout ? u_char(pdu->time) : u_char(0), u_char(pdu->priority),
                            range_subid, 0};
    if (!w.bytes(head, sizeof head) || !w.objid(0, vp->name, vp->name_length))
        return false;
    if (range_subid == 0)
        return true;
    // The bound sits at position range_subid of the value OID; a value too
    // short to have it makes no registration.
    const size_t value_len = vp->val.objid != nullptr ? vp->val_len / sizeof(oid) : 0;
    if (range_subid > value_len || range_subid > vp->name_length)
        return false;
    // One sub-identifier is enough: parse_register rebuilds the end OID by putting it into a copy
    // of the subtree.
    return w.integer(vp->val.objid[range_subid - 1]);
}

// Writes what follows the header for one command. False means that a needed varbind is missing, a
// value cannot be encoded, the buffer cannot grow or the command has no case here.
bool build_payload(const writer &w, varlune_pdu *pdu) noexcept {
    const varlune_varbind *first = pdu->variables;
    switch (pdu->command) {
    case AGENTX_MSG_OPEN: {
        if (first == nullptr)
            return false;
        // The timeout and three reserved bytes come before the subagent's OID and description.
        const u_char head[4] = {u_char(pdu->time), 0, 0, 0};
        return w.bytes(head, sizeof head) && w.objid(0, first->name, first->name_length) &&
               w.string(first->val.string, first->val.string != nullptr ? first->val_len : 0);
    }
    case AGENTX_MSG_CLOSE: {
        // For a Close, errstat holds the reason code; parse_payload puts it back in the same
        // field.
        const u_char head[4] = {u_char(pdu->errstat), 0, 0, 0};
        return w.bytes(head, sizeof head);
    }
    case AGENTX_MSG_REGISTER:
        return build_register(w, pdu, true);
    case AGENTX_MSG_UNREGISTER:
        return build_register(w, pdu, false);
    case AGENTX_MSG_GETBULK:
        // GetBulk keeps its two counts in errstat (non-repeaters) and errindex (max-repetitions),
        // then continues with the same search ranges as Get and GetNext.
        if (!w.shortint(uint16_t(pdu->errstat)) || !w.shortint(uint16_t(pdu->errindex)))
            return false;
        [[fallthrough]];
    case AGENTX_MSG_GET:
    case AGENTX_MSG_GETNEXT:
        for (const varlune_varbind *vp = pdu->variables; vp != nullptr; vp = vp->next)
            if (!build_range(w, vp))
                return false;
        return true;
    case AGENTX_MSG_RESPONSE:
        // agentx_build sets this flag just before the payload is built, and it has to be cleared
        // again here because nothing answers a response. After the fixed fields the varbind list
        // follows as for the commands below.
        pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
        if (!w.integer(pdu->time) || !w.shortint(uint16_t(pdu->errstat)) ||
            !w.shortint(uint16_t(pdu->errindex)))
            return false;
        [[fallthrough]];
    case AGENTX_MSG_TESTSET:
    case AGENTX_MSG_NOTIFY:
    case AGENTX_MSG_INDEX_ALLOCATE:
    case AGENTX_MSG_INDEX_DEALLOCATE:
        for (varlune_varbind *vp = pdu->variables; vp != nullptr; vp = vp->next)
            if (agentx_build_varbind(w.buf, w.len, w.used, w.grow, vp, w.net ? 1 : 0) == 0)
                return false;
        return true;
    case AGENTX_MSG_CLEANUPSET:
        // A CleanupSet is not answered either, so the flag is taken back; the PDU has no payload.
        pdu->flags &= ~PDU_FLAG_EXPECT_RESPONSE;
        return true;
    case AGENTX_MSG_COMMITSET:
    case AGENTX_MSG_UNDOSET:
    case AGENTX_MSG_PING:
        return true;
    case AGENTX_MSG_ADD_AGENT_CAPS:
        if (first == nullptr)
            return false;
        return w.objid(0, first->name, first->name_length) &&
               w.string(first->val.string, first->val.string != nullptr ? first->val_len : 0);
    case AGENTX_MSG_REMOVE_AGENT_CAPS:
        if (first == nullptr)
            return false;
        return w.objid(0, first->name, first->name_length);
    default:
        return false;
    }
}

// For these commands agentx_build clears the context flag, so the header is written without a
// context string.
bool takes_no_context(int command) noexcept {
    switch (command) {
    case AGENTX_MSG_OPEN:
    case AGENTX_MSG_CLOSE:
    case AGENTX_MSG_COMMITSET:
    case AGENTX_MSG_UNDOSET:
    case AGENTX_MSG_CLEANUPSET:
    case AGENTX_MSG_RESPONSE:
        return true;
    default:
        return false;
    }
}

// ---- decoding ----

struct reader {
    // A cursor over the received bytes: p is the next byte and left is how many remain, so the two
    // must move together. A method that fails moves neither and leaves its output unchanged.
    const u_char *p;
    size_t left;
    bool net;

    // Reads in the byte order the packet's own flags chose: 00 00 01 02 is 258 in network order
    // and 33619968 otherwise.
    bool take32(uint32_t *v) noexcept {
        if (left < 4)
            return false;
        *v = net ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                 : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        // Dumped before the cursor moves, while p still points at these bytes.
        dump_hex(kRecv, p, 4);
        dump_value(kRecv, "  Integer:\t%u (0x%.2X)\n", *v, *v);
        p += 4;
        left -= 4;
        return true;
    }
    bool take16(uint16_t *v) noexcept {
        if (left < 2)
            return false;
        *v = net ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
        dump_hex(kRecv, p, 2);
        dump_value(kRecv, "  Short:\t%hu (0x%.2X)\n", *v, unsigned(*v));
        p += 2;
        left -= 2;
        return true;
    }
    bool skip(size_t n) noexcept {
        if (left < n)
            return false;
        p += n;
        left -= n;
        return true;
    }
};

// One OID into out (capacity cap sub-identifiers); the null OID is 0.0.
bool parse_oid(reader &r, int *include, oid *out, size_t cap, size_t *out_len) noexcept {
    // Layout: sub-identifier count, prefix byte, include byte and a reserved byte, then 4 bytes
    // for each sub-identifier. On failure *out_len is not set.
    dump_label oid_header(kRecv, "OID Header");
    if (r.left < 4) {
        VARLUNE_DEBUGMSGTL("agentx", "Incomplete Object ID\n");
        return false;
    }
    // One byte, so at most 255; the sums and products below cannot overflow.
    const size_t n_subid = r.p[0];
    const u_char prefix = r.p[1];
    if (include != nullptr)
        *include = r.p[2];
    dump_hex(kRecv, r.p, 4);
    dump_value(kRecv, "  # subids:\t%d (0x%.2X)\n", int(n_subid), unsigned(n_subid));
    dump_value(kRecv, "  prefix: \t%d (0x%.2X)\n", prefix, prefix);
    dump_value(kRecv, "  inclusive:\t%d (0x%.2X)\n", r.p[2], r.p[2]);
    r.skip(4);
    // Four zero bytes stand for the null OID. A count of 0 with a prefix is different: prefix 2
    // alone means 1.3.6.1.2.
    if (n_subid == 0 && prefix == 0) {
        if (cap < 2)
            return false;
        out[0] = 0;
        out[1] = 0;
        *out_len = 2;
        dump_value(kRecv, "OID: NULL (0.0)\n");
        return true;
    }
    // A count of 4 with prefix 2 gives 9 sub-identifiers, as in 1.3.6.1.2.1.1.3.0. The check
    // against cap must come before anything is written to out.
    const size_t total = n_subid + (prefix != 0 ? kPrefixLength : 0);
    if (total > cap) {
        VARLUNE_DEBUGMSGTL("agentx", "Oversized Object ID (buf=%" PRId64 " pdu=%d)\n", int64_t(cap),
                           int(total));
        return false;
    }
    // Once this holds, the take32 calls in the loop below cannot fail, so their results are not
    // looked at.
    if (r.left < 4 * n_subid) {
        VARLUNE_DEBUGMSGTL("agentx", "Incomplete Object ID\n");
        return false;
    }
    size_t at = 0;
    if (prefix != 0) {
        for (const oid sub : kInternetPrefix)
            out[at++] = sub;
        // The fifth sub-identifier comes from the prefix byte itself, after the four fixed ones.
        out[at++] = prefix;
    }
    {
        dump_label segments(kRecv, "OID Segments");
        for (size_t i = 0; i < n_subid; ++i) {
            uint32_t sub = 0;
            r.take32(&sub);
            out[at++] = sub;
        }
    }
    *out_len = total;
    if (debugging() && token_on(kRecv.value)) {
        debugmsg(kRecv.value, "OID: ");
        debugmsg_oid(kRecv.value, out, total);
        debugmsg(kRecv.value, "\n");
    }
    return true;
}

// An octet string into out (capacity cap bytes, one kept for the zero).
bool parse_string(reader &r, u_char *out, size_t cap, size_t *out_len) noexcept {
    // Layout: a 32-bit length, the bytes, then padding up to a multiple of 4. The reader does not
    // move unless the whole element is present and fits.
    if (r.left < 4) {
        VARLUNE_DEBUGMSGTL("agentx", "Incomplete string (too short: %d)\n", int(r.left));
        return false;
    }
    const uint32_t len =
        r.net ? (uint32_t(r.p[0]) << 24 | uint32_t(r.p[1]) << 16 | uint32_t(r.p[2]) << 8 | r.p[3])
              : (uint32_t(r.p[3]) << 24 | uint32_t(r.p[2]) << 16 | uint32_t(r.p[1]) << 8 | r.p[0]);
    // left is at least 4 here, so the subtraction cannot wrap. Adding 4 to len instead could wrap
    // for a length near the 32-bit maximum where size_t has 32 bits.
    if (r.left - 4 < len) {
        VARLUNE_DEBUGMSGTL("agentx", "Incomplete string (still too short: %d)\n", int(r.left));
        return false;
    }
    // cap is tested for 0 first, since cap - 1 would otherwise wrap and let any length through.
    if (cap == 0 || len > cap - 1) {
        VARLUNE_DEBUGMSGTL("agentx", "String too long (too long)\n");
        return false;
    }
    // The padding must be there too: a string whose padding runs past the
    // payload is incomplete, and the remaining length never wraps.
    const size_t padded = (size_t(len) + 3) & ~size_t(3);
    if (r.left - 4 < padded) {
        VARLUNE_DEBUGMSGTL("agentx", "Incomplete string (still too short: %d)\n", int(r.left));
        return false;
    }
    dump_hex(kRecv, r.p, 4 + padded);
    if (len > 0)
        std::memcpy(out, r.p + 4, len);
    // Terminates the text for callers that use it as a C string; *out_len does not count this
    // byte.
    out[len] = 0;
    *out_len = len;
    if (debugging() && token_on(kRecv.value)) {
        u_char *text = nullptr;
        size_t text_len = 0, text_used = 0;
        const int done = sprint_realloc_asciistring(&text, &text_len, &text_used, 1, out, len);
        dump_value(kRecv, done ? "String: %s\n" : "String: %s [TRUNCATED]\n",
                   text != nullptr ? reinterpret_cast<char *>(text) : "");
        varlune_free(text);
    }
    r.skip(4 + padded);
    return true;
}

// One decoded value on its way to add_varbind. type is the library's type, which for an Opaque may
// be more specific than the one on the wire, and len is the number of bytes in use.
struct decoded_value {
    u_char type;
    // Large enough for any value form: strings, OIDs (as sub-identifiers),
    // the 64-bit record and the reals.
    alignas(8) u_char bytes[kAgentxValueBuffer];
    size_t len;
};

// Looks inside an Opaque for a wrapped float, double or 64-bit integer. Nothing here is an error:
// if the content does not match a known form exactly, the value stays a plain Opaque with its
// bytes as received.
void parse_opaque(decoded_value &v) noexcept {
    v.type = ASN_OPAQUE;
    // Bytes 0 to 2 are the inner tag, type and length, so anything of 3 bytes or fewer holds no
    // value.
    if (v.len <= 3 || v.bytes[0] != ASN_OPAQUE_TAG1)
        return;
    const u_char inner = v.bytes[1];
    // Type, total length and inner length byte must all agree before the bits are read.
    if (inner == ASN_OPAQUE_FLOAT && v.len == ASN_OPAQUE_FLOAT_BER_LEN && v.bytes[2] == 4) {
        const uint32_t bits = uint32_t(v.bytes[3]) << 24 | uint32_t(v.bytes[4]) << 16 |
                              uint32_t(v.bytes[5]) << 8 | v.bytes[6];
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        // The number replaces the encoded bytes in the same buffer, which is possible because the
        // bits were gathered in a local first.
        std::memcpy(v.bytes, &f, sizeof f);
        v.len = sizeof f;
        v.type = ASN_OPAQUE_FLOAT;
        dump_value(kRecv, "Float: %f\n", double(f));
        return;
    }
    if (inner == ASN_OPAQUE_DOUBLE && v.len == ASN_OPAQUE_DOUBLE_BER_LEN && v.bytes[2] == 8) {
        uint64_t bits = 0;
        // Gathers bytes 3 to 10, most significant first.
        for (size_t i = 3; i < 11; ++i)
            bits = bits << 8 | v.bytes[i];
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        std::memcpy(v.bytes, &d, sizeof d);
        v.len = sizeof d;
        v.type = ASN_OPAQUE_DOUBLE;
        dump_value(kRecv, "Double: %f\n", d);
        return;
    }
    if (inner != ASN_OPAQUE_COUNTER64 && inner != ASN_OPAQUE_I64 && inner != ASN_OPAQUE_U64)
        return;
    // This limit is what keeps the copy below within ber.
    if (v.len > ASN_OPAQUE_COUNTER64_MX_BER_LEN)
        return;
    // The library's BER reader takes the Opaque element whole.
    u_char ber[2 + ASN_OPAQUE_COUNTER64_MX_BER_LEN];
    // Puts back the outer tag and length that build_opaque_wrapped strips off before sending.
    ber[0] = ASN_OPAQUE;
    ber[1] = u_char(v.len);
    std::memcpy(ber + 2, v.bytes, v.len);
    size_t ber_len = 2 + v.len;
    u_char type = ASN_OPAQUE;
    U64 value{};
    const u_char *end = inner == ASN_OPAQUE_I64
                            ? asn_parse_opaque_int64(ber, &ber_len, &type, &value, sizeof value)
                            : asn_parse_unsigned_int64(ber, &ber_len, &type, &value, sizeof value);
    // The type reported by the library must be the one seen in the bytes; otherwise the value is
    // left as plain Opaque, still unmodified.
    if (end == nullptr || type != inner)
        return;
    std::memcpy(v.bytes, &value, sizeof value);
    v.len = sizeof value;
    v.type = inner;
}

// Decodes one value of the announced type. An unknown type fails the packet, because without its
// layout there is no telling where the next varbind starts.
bool parse_value(reader &r, uint16_t wire_type, decoded_value &v) noexcept {
    v.len = 0;
    switch (wire_type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        uint32_t value = 0;
        if (!r.take32(&value))
            return false;
        std::memcpy(v.bytes, &value, sizeof value);
        v.len = sizeof value;
        // Narrowing loses nothing: the switch compared the full 16 bits, so a type such as 0x0102
        // has not reached this case.
        v.type = u_char(wire_type);
        return true;
    }
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
        v.type = u_char(wire_type);
        // v.len is the length without the terminating zero that parse_string adds.
        return parse_string(r, v.bytes, sizeof v.bytes, &v.len);
    case ASN_OPAQUE:
        if (!parse_string(r, v.bytes, sizeof v.bytes, &v.len))
            return false;
        parse_opaque(v);
        return true;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        // These types have no value bytes on the wire, so len stays 0 and the reader does not
        // move.
        v.type = u_char(wire_type);
        return true;
    case ASN_OBJECT_ID:
    case ASN_PRIV_INCL_RANGE:
    case ASN_PRIV_EXCL_RANGE: {
        oid value[VARLUNE_MAX_OID_LEN];
        size_t n = 0;
        // Value OIDs have the same bound as names: the library holds no
        // longer ones.
        if (!parse_oid(r, nullptr, value, VARLUNE_MAX_OID_LEN, &n))
            return false;
        // The OID is decoded into a properly typed array first and then copied as bytes, so v.len
        // is in bytes, not sub-identifiers.
        std::memcpy(v.bytes, value, n * sizeof(oid));
        v.len = n * sizeof(oid);
        v.type = u_char(wire_type);
        return true;
    }
    case ASN_COUNTER64: {
        uint32_t first = 0, second = 0;
        if (!r.take32(&first) || !r.take32(&second))
            return false;
        U64 value{};
        // The byte order covers the 8 bytes as a whole, so the word order changes with it: the
        // high half comes first in network order and second otherwise.
        value.high = r.net ? first : second;
        value.low = r.net ? second : first;
        std::memcpy(v.bytes, &value, sizeof value);
        v.len = sizeof value;
        v.type = ASN_COUNTER64;
        return true;
    }
    default:
        VARLUNE_DEBUGMSG("recv", "Can not parse type %x", unsigned(wire_type));
        return false;
    }
}

bool add_varbind(varlune_pdu *pdu, const oid *name, size_t name_len, const decoded_value &v) {
    // A value without bytes, such as NULL or an empty string, is passed as a null pointer with
    // length 0.
    return snmp_pdu_add_variable(pdu, name, name_len, v.type, v.len > 0 ? v.bytes : nullptr,
                                 v.len) != nullptr;
}

// Reads varbinds until the payload is used up; an empty payload is a valid empty list. Varbinds
// decoded before a failure stay on the PDU.
bool parse_varbinds(reader &r, varlune_pdu *pdu) noexcept {
    dump_label list(kRecv, "VarBindList");
    oid name[VARLUNE_MAX_OID_LEN];
    // One buffer serves the whole list. Errors end the loop through ok instead of returning, so
    // that it is freed at the single exit below.
    auto *v = static_cast<decoded_value *>(varlune_malloc(sizeof(decoded_value)));
    if (v == nullptr)
        return false;
    bool ok = true;
    while (ok && r.left > 0) {
        dump_label vb(kRecv, "VarBind:");
        uint16_t type = 0, reserved = 0;
        size_t name_len = 0;
        {
            dump_label t(kRecv, "Type");
            // A few stray bytes after the last varbind fail here or in the OID that follows, so
            // the list has to end exactly with the payload.
            ok = r.take16(&type) && r.take16(&reserved);
        }
        ok = ok && parse_oid(r, nullptr, name, VARLUNE_MAX_OID_LEN, &name_len) &&
             parse_value(r, type, *v) && add_varbind(pdu, name, name_len, *v);
    }
    varlune_free(v);
    return ok;
}

// Reads pairs of start and end OIDs, the reverse of build_range: the start becomes the varbind's
// name and the end its value.
bool parse_ranges(reader &r, varlune_pdu *pdu) noexcept {
    dump_label list(kRecv, "Search Range");
    oid start[VARLUNE_MAX_OID_LEN], end[VARLUNE_MAX_OID_LEN];
    while (r.left > 0) {
        size_t start_len = 0, end_len = 0;
        int include = 0;
        if (!parse_oid(r, &include, start, VARLUNE_MAX_OID_LEN, &start_len) ||
            !parse_oid(r, nullptr, end, VARLUNE_MAX_OID_LEN, &end_len))
            return false;
        // The include byte of the start OID survives only as the varbind's type, which build_range
        // turns back into the byte.
        const u_char type = include != 0 ? ASN_PRIV_INCL_RANGE : ASN_PRIV_EXCL_RANGE;
        if (snmp_pdu_add_variable(pdu, start, start_len, type, end, end_len * sizeof(oid)) ==
            nullptr)
            return false;
    }
    return true;
}

// Turns a Register or Unregister into one varbind: the subtree as its name and, for a range, the
// end OID as its value. Without a range the value is null.
bool parse_register(reader &r, varlune_pdu *pdu) noexcept {
    if (r.left < 4)
        return false;
    {
        dump_label head(kRecv, "Registration Header");
        dump_hex(kRecv, r.p, 4);
        // In an Unregister this byte is reserved, so it does not touch pdu->time.
        if (pdu->command == AGENTX_MSG_REGISTER) {
            pdu->time = r.p[0];
            dump_value(kRecv, "  Timeout:     \t%d\n", r.p[0]);
        }
        pdu->priority = r.p[1];
        pdu->range_subid = r.p[2];
        dump_value(kRecv, "  Priority:    \t%d\n", r.p[1]);
        dump_value(kRecv, "  Range Sub-Id:\t%d\n", r.p[2]);
        r.skip(4);
    }
    dump_label label(kRecv, "Registration OID");
    oid subtree[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (!parse_oid(r, nullptr, subtree, VARLUNE_MAX_OID_LEN, &len))
        return false;
    const auto range_subid = size_t(pdu->range_subid);
    if (range_subid == 0)
        return snmp_add_null_var(pdu, subtree, len) != nullptr;
    // The bound replaces a sub-identifier of the subtree: one beyond it
    // names nothing.
    if (range_subid > len)
        return false;
    uint32_t bound = 0;
    if (!r.take32(&bound))
        return false;
    oid end[VARLUNE_MAX_OID_LEN];
    std::memcpy(end, subtree, len * sizeof(oid));
    // Example: subtree 1.3.6.1.2.1.2.2.1.1 with range_subid 10 and bound 22 gives the end OID
    // 1.3.6.1.2.1.2.2.1.22. register_agentx_list takes the bound from that same position.
    end[range_subid - 1] = bound;
    return snmp_pdu_add_variable(pdu, subtree, len, ASN_PRIV_INCL_RANGE, end, len * sizeof(oid)) !=
           nullptr;
}

// An OID and, when wanted, a description string, as one varbind.
bool parse_oid_and_text(reader &r, varlune_pdu *pdu, bool with_text) noexcept {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (!parse_oid(r, nullptr, name, VARLUNE_MAX_OID_LEN, &len))
        return false;
    // RemoveAgentCaps carries just the OID, so it gets a null value.
    if (!with_text)
        return snmp_add_null_var(pdu, name, len) != nullptr;
    auto *text = static_cast<u_char *>(varlune_malloc(kAgentxValueBuffer));
    if (text == nullptr)
        return false;
    size_t text_len = 0;
    const bool ok = parse_string(r, text, kAgentxValueBuffer, &text_len) &&
                    snmp_pdu_add_variable(pdu, name, len, ASN_OCTET_STR, text, text_len) != nullptr;
    // The buffer is freed whether or not the string could be read and added.
    varlune_free(text);
    return ok;
}

// Fills in the command's own fields. r starts after the header and any context, and the length
// check in parse_header makes its end the end of the payload.
bool parse_payload(reader &r, varlune_pdu *pdu) noexcept {
    dump_label payload(kRecv, "PDU");
    switch (pdu->command) {
    case AGENTX_MSG_OPEN: {
        if (r.left < 4)
            return false;
        // The first byte is the timeout; the three after it are reserved and skipped unread.
        pdu->time = r.p[0];
        r.skip(4);
        dump_label id(kRecv, "Subagent OID");
        return parse_oid_and_text(r, pdu, true);
    }
    case AGENTX_MSG_CLOSE:
        if (r.left < 4)
            return false;
        // The reason code, kept in errstat as build_payload expects it.
        pdu->errstat = r.p[0];
        return true;
    case AGENTX_MSG_REGISTER:
    case AGENTX_MSG_UNREGISTER:
        return parse_register(r, pdu);
    case AGENTX_MSG_GETBULK: {
        uint16_t non_repeaters = 0, max_repetitions = 0;
        {
            dump_label nr(kRecv, "Non-repeaters");
            if (!r.take16(&non_repeaters))
                return false;
        }
        {
            dump_label mr(kRecv, "Max-repeaters");
            if (!r.take16(&max_repetitions))
                return false;
        }
        // The library's fields for the two GetBulk counts, the same ones build_payload reads.
        pdu->errstat = non_repeaters;
        pdu->errindex = max_repetitions;
        return parse_ranges(r, pdu);
    }
    case AGENTX_MSG_GET:
    case AGENTX_MSG_GETNEXT:
        return parse_ranges(r, pdu);
    case AGENTX_MSG_RESPONSE: {
        uint32_t uptime = 0;
        uint16_t error = 0, index = 0;
        if (!r.take32(&uptime) || !r.take16(&error) || !r.take16(&index))
            return false;
        pdu->time = uptime;
        pdu->errstat = error;
        pdu->errindex = index;
        // agentx_parse_packet clears this flag before the payload is read, so after a successful
        // parse it is set for a Response and clear for the other commands.
        pdu->flags |= PDU_FLAG_RESPONSE;
        return parse_varbinds(r, pdu);
    }
    case AGENTX_MSG_TESTSET:
    case AGENTX_MSG_NOTIFY:
    case AGENTX_MSG_INDEX_ALLOCATE:
    case AGENTX_MSG_INDEX_DEALLOCATE:
        return parse_varbinds(r, pdu);
    case AGENTX_MSG_ADD_AGENT_CAPS:
        return parse_oid_and_text(r, pdu, true);
    case AGENTX_MSG_REMOVE_AGENT_CAPS:
        return parse_oid_and_text(r, pdu, false);
    default:
        // CommitSet, UndoSet, CleanupSet, Ping: nothing follows the header.
        return true;
    }
}

// Reads the fixed header. Its first four fields are single bytes, so they can be read before the
// byte order is known.
bool parse_header(reader &r, varlune_pdu *pdu) noexcept {
    dump_label header(kRecv, "AgentX Header");
    if (r.left < kAgentxHeaderLength)
        return false;
    const u_char *h = r.p;
    {
        dump_label l(kRecv, "Version");
        dump_hex(kRecv, h, 1);
        dump_value(kRecv, "  Version:\t%d\n", h[0]);
    }
    {
        dump_label l(kRecv, "Command");
        dump_hex(kRecv, h + 1, 1);
        dump_value(kRecv, "  Command:\t%d (%s)\n", h[1], agentx_command_name(h[1]));
    }
    {
        dump_label l(kRecv, "Flags");
        dump_hex(kRecv, h + 2, 1);
        dump_value(kRecv, "  Flags:\t0x%x\n", h[2]);
    }
    {
        dump_label l(kRecv, "Reserved Byte");
        dump_hex(kRecv, h + 3, 1);
        dump_value(kRecv, "  Reserved:\t0x%x\n", h[3]);
    }
    // The marker is combined with the version byte so that AgentX versions stay apart from SNMP
    // ones; agentx_parse_packet tests the session's version for the same marker.
    pdu->version = kAgentxVersionMarker | h[0];
    pdu->command = h[1];
    // This packet's own flags pick the byte order of the fields after them.
    pdu->flags |= h[2];
    // Must be set before the first multi-byte field is read; the reader starts out with net false.
    r.net = (h[2] & kAgentxFlagNetworkByteOrder) != 0;
    r.skip(4);
    // The length test at the top guarantees the 16 bytes of these four fields, so the results of
    // take32 need no check.
    uint32_t session = 0, transaction = 0, packet = 0, length = 0;
    {
        dump_label l(kRecv, "Session ID");
        r.take32(&session);
    }
    {
        dump_label l(kRecv, "Transaction ID");
        r.take32(&transaction);
    }
    {
        dump_label l(kRecv, "Packet ID");
        r.take32(&packet);
    }
    {
        dump_label l(kRecv, "Payload Length");
        r.take32(&length);
    }
    pdu->sessid = int32_t(session);
    pdu->transid = int32_t(transaction);
    pdu->reqid = int32_t(packet);
    // The announced length must match what is left exactly, so both a truncated packet and one
    // with extra bytes are refused.
    return length == r.left;
}

} // namespace

extern "C" {

const char *agentx_command_name(int command) noexcept {
    // The dump in parse_header calls this before the command has been checked, so any byte value
    // must give a usable name.
    if (command < 1 || command > kLastCommand)
        return kCommandNames[0];
    return kCommandNames[command];
}

// Overwrites four bytes that already exist and checks no bounds. agentx_build uses it to fill in
// the payload length once that is known.
void agentx_store_int(u_char *place, uint32_t value, int network_order) noexcept {
    put32(place, value, network_order != 0);
}

// Like the other build functions, appends at *out_len, moves *out_len on and returns 1, or returns
// 0 if there is no room.
int agentx_build_int(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                     uint32_t value, int network_order) noexcept {
    if (!make_room(buf, buf_len, out_len, allow_realloc, 4))
        return 0;
    // Written before the dump, which reads the bytes back from the buffer.
    put32(*buf + *out_len, value, network_order != 0);
    dump_hex(kSend, *buf + *out_len, 4);
    dump_value(kSend, "  Integer:\t%u (0x%.2X)\n", value, value);
    *out_len += 4;
    return 1;
}

int agentx_build_short(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                       uint16_t value, int network_order) noexcept {
    if (!make_room(buf, buf_len, out_len, allow_realloc, 2))
        return 0;
    put16(*buf + *out_len, value, network_order != 0);
    dump_hex(kSend, *buf + *out_len, 2);
    dump_value(kSend, "  Short:\t%hu (0x%.2hX)\n", value, value);
    *out_len += 2;
    return 1;
}

// Writes four header bytes and then the sub-identifiers, using the short prefix form where
// possible. 1.3.6.1.2.1.1.3.0 becomes count 4 with prefix 2 and the values 1, 1, 3, 0: 20 bytes
// instead of 40.
int agentx_build_oid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                     int inclusive, const oid *name, size_t name_len, int network_order) noexcept {
    if (name_len > VARLUNE_MAX_OID_LEN || (name_len > 0 && name == nullptr))
        return 0;
    if (debugging() && token_on(kSend.value)) {
        debugmsg(kSend.value, "OID: ");
        debugmsg_oid(kSend.value, name, name_len);
        debugmsg(kSend.value, "\n");
    }
    // The null OID must be four zero bytes, so the include byte is dropped for it.
    if (name_len == 0)
        inclusive = 0;
    u_char prefix = 0;
    // The fifth sub-identifier has to fit the prefix byte, and 0 is excluded because a prefix of 0
    // means that the OID is written in full.
    if (name_len >= kPrefixLength && name[0] == 1 && name[1] == 3 && name[2] == 6 && name[3] == 1 &&
        name[4] > 0 && name[4] < 256) {
        prefix = u_char(name[4]);
        name += kPrefixLength;
        name_len -= kPrefixLength;
    }
    // Room for the whole OID is made at once, so p stays valid and the loop below can write
    // without further checks.
    if (!make_room(buf, buf_len, out_len, allow_realloc, 4 + 4 * name_len))
        return 0;
    u_char *p = *buf + *out_len;
    p[0] = u_char(name_len);
    p[1] = prefix;
    p[2] = u_char(inclusive);
    p[3] = 0;
    {
        dump_label head(kSend, "OID Header");
        dump_hex(kSend, p, 4);
        dump_value(kSend, "  # subids:\t%d (0x%.2X)\n", int(name_len), unsigned(name_len));
        dump_value(kSend, "  prefix:\t%d (0x%.2X)\n", prefix, prefix);
        dump_value(kSend, "  inclusive:\t%d (0x%.2X)\n", p[2], p[2]);
    }
    *out_len += 4;
    dump_label segments(kSend, "OID Segments");
    for (size_t i = 0; i < name_len; ++i) {
        put32(*buf + *out_len, name[i], network_order != 0);
        dump_hex(kSend, *buf + *out_len, 4);
        dump_value(kSend, "  Integer:\t%u (0x%.2X)\n", name[i], name[i]);
        *out_len += 4;
    }
    return 1;
}

int agentx_build_string(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        const u_char *string, size_t string_len, int network_order) noexcept {
    // The size limit also keeps the sums below, and the cast of the length to 32 bits, in range.
    if (string_len > kAgentxMaxPacket || (string_len > 0 && string == nullptr))
        return 0;
    // Length 5 gives 3 bytes of padding and length 8 gives none; the outer modulo turns the 4 that
    // an exact multiple would yield into 0.
    const size_t padding = (4 - string_len % 4) % 4;
    dump_label label(kSend, "Build String");
    if (!make_room(buf, buf_len, out_len, allow_realloc, 4 + string_len + padding))
        return 0;
    {
        dump_label length(kSend, "length");
        // Cannot fail: the room for the length field was part of the request above.
        agentx_build_int(buf, buf_len, out_len, allow_realloc, uint32_t(string_len), network_order);
    }
    if (string_len == 0) {
        dump_value(kSend, "  String: <empty>\n");
        return 1;
    }
    u_char *p = *buf + *out_len;
    std::memcpy(p, string, string_len);
    // The padding is zeroed so that old buffer contents do not go out with the packet.
    std::memset(p + string_len, 0, padding);
    dump_hex(kSend, p, string_len + padding);
    if (debugging() && token_on(kSend.value)) {
        // The text may hold a zero or have none at all, so the dump stops at the first zero or at
        // string_len, whichever comes first.
        const void *zero = std::memchr(string, 0, string_len);
        const size_t shown =
            zero != nullptr ? size_t(static_cast<const u_char *>(zero) - string) : string_len;
        debugmsg(kSend.value, "  String:\t%.*s\n", int(shown),
                 reinterpret_cast<const char *>(string));
    }
    *out_len += string_len + padding;
    return 1;
}

// Writes the type, a reserved 16-bit zero, the name and the value. A failure part way leaves the
// bytes written so far counted in *out_len, so the caller has to give up the packet.
int agentx_build_varbind(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         varlune_varbind *vp, int network_order) noexcept {
    if (vp == nullptr)
        return 0;
    const writer w{buf, buf_len, out_len, allow_realloc, network_order != 0};
    dump_label label(kSend, "VarBind");
    uint16_t wire_type = 0;
    // The wire type is settled first, so an unknown type is refused before anything has been
    // written.
    switch (vp->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
    case ASN_OBJECT_ID:
    case ASN_COUNTER64:
        wire_type = vp->type;
        break;
    case ASN_PRIV_INCL_RANGE:
    case ASN_PRIV_EXCL_RANGE:
        // The two range types are the library's own markers; on the wire their value is an
        // ordinary OID.
        wire_type = ASN_OBJECT_ID;
        break;
    case ASN_OPAQUE_FLOAT:
    case ASN_OPAQUE_DOUBLE:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_I64:
    case ASN_OPAQUE_U64:
        // AgentX has no types for these, so they travel as an Opaque string, and parse_opaque
        // recovers the real type from the content.
        wire_type = ASN_OPAQUE;
        break;
    default:
        VARLUNE_DEBUGMSGTL("agentx_build_varbind", "unknown type %d (0x%02x)\n", vp->type,
                           vp->type);
        return 0;
    }
    {
        dump_label type(kSend, "type");
        if (!w.shortint(wire_type) || !w.shortint(0))
            return 0;
    }
    {
        dump_label name(kSend, "name");
        if (!w.objid(0, vp->name, vp->name_length))
            return 0;
    }
    dump_label value(kSend, "value");
    switch (vp->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        if (vp->val.integer == nullptr || vp->val_len < sizeof(uint32_t))
            return 0;
        uint32_t v = 0;
        std::memcpy(&v, vp->val.integer, sizeof v);
        return w.integer(v) ? 1 : 0;
    }
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        return w.string(vp->val.string, vp->val.string != nullptr ? vp->val_len : 0) ? 1 : 0;
    case ASN_OBJECT_ID:
    case ASN_PRIV_INCL_RANGE:
    case ASN_PRIV_EXCL_RANGE:
        return w.objid(1, vp->val.objid, vp->val.objid != nullptr ? vp->val_len / sizeof(oid) : 0)
                   ? 1
                   : 0;
    case ASN_COUNTER64: {
        if (vp->val.counter64 == nullptr || vp->val_len < sizeof(U64))
            return 0;
        U64 c{};
        std::memcpy(&c, vp->val.counter64, sizeof c);
        // The words are ordered to match the packet's byte order. The value 0x0000000100000002
        // goes out as 00000001 00000002 in network order, and as 02000000 01000000 otherwise.
        if (w.net) {
            dump_label l(kSend, "Build Counter64 (high, low)");
            return w.integer(c.high) && w.integer(c.low) ? 1 : 0;
        }
        dump_label l(kSend, "Build Counter64 (low, high)");
        return w.integer(c.low) && w.integer(c.high) ? 1 : 0;
    }
    case ASN_OPAQUE_FLOAT: {
        dump_label l(kSend, "Build Opaque Float");
        if (vp->val.floatVal != nullptr && vp->val_len == sizeof(float))
            dump_value(kSend, "  Float:\t%f\n", double(*vp->val.floatVal));
        return build_real_opaque(w, vp) ? 1 : 0;
    }
    case ASN_OPAQUE_DOUBLE: {
        dump_label l(kSend, "Build Opaque Double");
        if (vp->val.doubleVal != nullptr && vp->val_len == sizeof(double))
            dump_value(kSend, "  Double:\t%f\n", *vp->val.doubleVal);
        return build_real_opaque(w, vp) ? 1 : 0;
    }
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_I64:
    case ASN_OPAQUE_U64:
        return build_opaque_wrapped(w, vp) ? 1 : 0;
    default:
        // NULL and the exceptions carry no value.
        return 1;
    }
}

// Writes the fixed header and, if the flag is set, the context string. The payload length is left
// at 0 here and filled in by agentx_build.
int agentx_build_header(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                        varlune_pdu *pdu) noexcept {
    if (pdu == nullptr)
        return 0;
    const bool net = (pdu->flags & kAgentxFlagNetworkByteOrder) != 0;
    // Reserves the whole fixed header, so h stays valid for the dump and the four integers below
    // need no check.
    if (!make_room(buf, buf_len, out_len, allow_realloc, kAgentxHeaderLength))
        return 0;
    u_char *h = *buf + *out_len;
    h[0] = 1;
    h[1] = u_char(pdu->command);
    // Only the low byte of the flags is sent; the library's flags above it stay local.
    h[2] = u_char(pdu->flags & 0xff);
    h[3] = 0;
    {
        dump_label l(kSend, "AgentX Header");
        dump_hex(kSend, h, 4);
        dump_value(kSend, "  Version:\t%d\n", h[0]);
        dump_value(kSend, "  Command:\t%d (%s)\n", h[1], agentx_command_name(h[1]));
        dump_value(kSend, "  Flags:\t%02x\n", h[2]);
    }
    *out_len += 4;
    const struct {
        const char *label;
        uint32_t value;
    } ids[] = {{"Session ID", uint32_t(pdu->sessid)},
               {"Transaction ID", uint32_t(pdu->transid)},
               {"Request ID", uint32_t(pdu->reqid)},
               {"Dummy Length :-(", 0}};
    // The order is fixed by the wire format. The placeholder comes last, after 4 single bytes and
    // 3 integers, which puts it at offset 16.
    for (const auto &id : ids) {
        dump_label l(kSend, id.label);
        agentx_build_int(buf, buf_len, out_len, allow_realloc, id.value, net ? 1 : 0);
    }
    // The string is taken from community; agentx_build copies contextName there beforehand when
    // community is empty.
    if ((pdu->flags & kAgentxFlagNonDefaultContext) != 0) {
        dump_label l(kSend, "Community");
        if (agentx_build_string(buf, buf_len, out_len, allow_realloc, pdu->community,
                                pdu->community != nullptr ? pdu->community_len : 0,
                                net ? 1 : 0) == 0)
            return 0;
    }
    return 1;
}

// Appends one complete packet to the buffer: context handling, header, payload, and finally the
// length. After a failure *out_len may already have moved past partly written bytes.
int agentx_build(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                 varlune_session *session, varlune_pdu *pdu) noexcept {
    if (session == nullptr || pdu == nullptr || buf == nullptr || buf_len == nullptr ||
        out_len == nullptr)
        return 0;
    session->s_snmp_errno = 0;
    session->s_errno = 0;
    // RFC 2741 gives these types no context field: they never carry one.
    const bool no_context = takes_no_context(pdu->command);
    // Has to be settled before the header is built, because the header holds both the flags byte
    // and the context string.
    if (no_context) {
        pdu->flags &= ~kAgentxFlagNonDefaultContext;
    } else if (pdu->contextName != nullptr && pdu->contextNameLen > 0 &&
               pdu->community == nullptr) {
        // A community that is already set is kept and not overwritten. The copy belongs to the
        // PDU.
        pdu->community =
            static_cast<u_char *>(varlune_memdup(pdu->contextName, pdu->contextNameLen));
        if (pdu->community == nullptr)
            return 0;
        pdu->community_len = pdu->contextNameLen;
        pdu->flags |= kAgentxFlagNonDefaultContext;
    }
    // The buffer may already hold data, so offsets within this packet are counted from here.
    const size_t start = *out_len;
    if (agentx_build_header(buf, buf_len, out_len, allow_realloc, pdu) == 0)
        return 0;
    // Set for all commands at first; build_payload clears it again for Response and CleanupSet.
    pdu->flags |= PDU_FLAG_EXPECT_RESPONSE;
    if (pdu->command < 1 || pdu->command > kLastCommand) {
        session->s_snmp_errno = SNMPERR_UNKNOWN_PDU;
        return 0;
    }
    const bool net = (pdu->flags & kAgentxFlagNetworkByteOrder) != 0;
    const writer w{buf, buf_len, out_len, allow_realloc, net};
    {
        dump_label payload(kSend, "AgentX Payload");
        if (!build_payload(w, pdu))
            return 0;
    }
    // Counts everything after the fixed header, so the context string is part of the payload
    // length.
    const size_t payload = *out_len - start - kAgentxHeaderLength;
    if (payload > kAgentxMaxPacket - kAgentxHeaderLength)
        return 0;
    // The address is worked out afresh from *buf, since the buffer may have moved while the
    // payload was built.
    agentx_store_int(*buf + start + 16, uint32_t(payload), net ? 1 : 0);
    VARLUNE_DEBUGMSGTL("agentx_build", "packet built okay\n");
    return 1;
}

// The library's packet builder callback: 0 for success and -1 for failure, unlike agentx_build,
// which returns 1 and 0. It lets the buffer grow.
int agentx_build_packet(varlune_session *session, varlune_pdu *pdu, u_char **buf, size_t *buf_len,
                        size_t *out_len) noexcept {
    if (session == nullptr || pdu == nullptr || buf == nullptr || buf_len == nullptr ||
        out_len == nullptr)
        return -1;
    if (agentx_build(buf, buf_len, out_len, 1, session, pdu) == 1)
        return 0;
    // A more specific error left by agentx_build, such as SNMPERR_UNKNOWN_PDU, is kept; the
    // general one fills in only when none was set.
    if (session->s_snmp_errno == 0)
        session->s_snmp_errno = SNMPERR_BAD_ASN1_BUILD;
    return -1;
}

// Tells the receiver how long the packet starting at data is. 0 means that the header is not
// complete yet, and SIZE_MAX that the packet is refused. A payload length of 28 gives 48 with the
// 20-byte header.
size_t agentx_packet_length(u_char *data, size_t length) noexcept {
    if (data == nullptr || length < kAgentxHeaderLength)
        return 0;
    // The flags are the third byte, readable before the byte order is known; the length occupies
    // bytes 16 to 19.
    const bool net = (data[2] & kAgentxFlagNetworkByteOrder) != 0;
    const uint32_t payload = net ? (uint32_t(data[16]) << 24 | uint32_t(data[17]) << 16 |
                                    uint32_t(data[18]) << 8 | data[19])
                                 : (uint32_t(data[19]) << 24 | uint32_t(data[18]) << 16 |
                                    uint32_t(data[17]) << 8 | data[16]);
    // Announcing more than any packet may hold closes the connection now,
    // before a byte of it is buffered.
    if (payload > kAgentxMaxPacket - kAgentxHeaderLength)
        return SIZE_MAX;
    return kAgentxHeaderLength + payload;
}

// Decodes one packet into pdu: the header first, as it sets the byte order and the flags, then the
// context if the flags announce one, then the command's payload. After an error the PDU may be
// partly filled.
int agentx_parse_packet(varlune_session *session, varlune_pdu *pdu, u_char *data,
                        size_t length) noexcept {
    if (pdu == nullptr)
        return 0;
    // The marker bits in the session's version show that it speaks AgentX; other sessions are
    // turned away before any byte is read.
    if (session == nullptr || (session->version & kAgentxVersionMarker) != kAgentxVersionMarker)
        return SNMPERR_BAD_VERSION;
    if (data == nullptr)
        return SNMPERR_ASN_PARSE_ERR;
    reader r{data, length, false};
    if (!parse_header(r, pdu))
        return SNMPERR_ASN_PARSE_ERR;
    // No access bypass here: a master must check what a subagent sends;
    // only the subagent's replay of its master's requests sets it.
    pdu->flags &= ~PDU_FLAG_RESPONSE;
    if ((pdu->flags & kAgentxFlagNonDefaultContext) != 0) {
        dump_label l(kRecv, "Context");
        u_char context[kAgentxValueBuffer];
        size_t context_len = 0;
        // Read with the same reader, so the context has to fit within the announced payload and
        // the payload proper starts right after it.
        if (!parse_string(r, context, sizeof context, &context_len))
            return SNMPERR_ASN_PARSE_ERR;
        varlune_free(pdu->community);
        // Copies the terminating zero as well, which parse_string always adds on success;
        // community_len leaves it out.
        pdu->community = static_cast<u_char *>(varlune_memdup(context, context_len + 1));
        if (pdu->community == nullptr)
            return SNMPERR_ASN_PARSE_ERR;
        pdu->community_len = context_len;
        // An empty context leaves contextName null, which the users of the PDU treat as the
        // default context.
        if (context_len > 0 && pdu->contextName == nullptr) {
            pdu->contextName = varlune_strdup_and_null(context, context_len);
            if (pdu->contextName == nullptr)
                return SNMPERR_ASN_PARSE_ERR;
            pdu->contextNameLen = context_len;
        }
    }
    // parse_payload accepts a command it has no case for as one without a payload, so unknown
    // commands must be refused before it is called.
    if (pdu->command < 1 || pdu->command > kLastCommand) {
        VARLUNE_DEBUGMSGTL("agentx", "Unrecognised PDU type: %d\n", pdu->command);
        return SNMPERR_UNKNOWN_PDU;
    }
    if (!parse_payload(r, pdu))
        return SNMPERR_ASN_PARSE_ERR;
    return 0;
}

} // extern "C"
