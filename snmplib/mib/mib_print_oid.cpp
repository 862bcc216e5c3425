// OIDs printed by name: the labels of the tree, the instance part after a
// table column decoded by the entry's INDEX clause, and the text cut to the
// chosen output format.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/default_store.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "mib/mib_internal.h"

namespace {

constexpr std::string_view kAnonymous = "anonymous#";

// The symbolic prefixes that the prefix-suppressed form leaves out, after
// the standard prefix.
constexpr std::string_view kPrefixTexts[] = {
    ".iso.org.dod.internet.mgmt.mib-2", ".iso.org.dod.internet.experimental",
    ".iso.org.dod.internet.private", ".iso.org.dod.internet.snmpParties",
    ".iso.org.dod.internet.snmpSecrets"};

using varlune::mib::kInetIpv4;
using varlune::mib::kInetIpv4z;
using varlune::mib::kInetIpv6;
using varlune::mib::kInetIpv6z;

bool get_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

bool append(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
            const std::string &text) {
    return snmp_strcat(buf, buf_len, out_len, allow_realloc,
                       reinterpret_cast<const u_char *>(text.c_str())) == 1;
}

std::string number(oid v) {
    // Every sub-identifier of every OID printed passes here: no printf.
    char part[16];
    // to_chars writes no NUL, so the string is built from the two pointers. Ten digits are the
    // most a 32-bit value needs.
    const auto end = std::to_chars(part, part + sizeof part, v).ptr;
    return std::string(part, end);
}

// The last of the run of consecutive peers with the sub-identifier.
mib_tree_node *child_by_subid(mib_tree_node *list, oid subid) {
    for (mib_tree_node *n = list; n; n = n->next_peer) {
        if (n->subid != subid)
            continue;
        // With peers 1, 2, 2, 3 a search for 2 returns the second 2. Only the first run is
        // followed; a later peer with the same number behind another one is not reached.
        while (n->next_peer && n->next_peer->subid == subid)
            n = n->next_peer;
        return n;
    }
    return nullptr;
}

// State of one printing: walk() moves pos_ through the OID while it fills text_, then cut()
// shortens text_ to the format. The array is not copied, so it must outlive the object. An object
// renders once, because walk() does not set pos_ back to 0.
class oid_text {
  public:
    oid_text(int format, const oid *objid, size_t len)
        : format_(format), objid_(objid), len_(len) {}

    // Walks and cuts; false when the format prints nothing.
    bool render(std::string &out) {
        walk();
        return cut(out);
    }
    // The deepest tree node matched, which may stand for a shorter OID than the one given; null
    // before render() or when the first sub-identifier is unknown.
    mib_tree_node *node() const { return node_; }

  private:
    size_t remaining() const { return len_ - pos_; }

    // At the top of each round text_ ends in a dot and pos_ is the next sub-identifier to name.
    // The loop ends when the OID is used up or the tree has no child for it; what is left then
    // goes to the index decoder and last to the plain numbers.
    void walk() {
        text_.assign(1, '.');
        const bool numeric = format_ == VARLUNE_OID_OUTPUT_NUMERIC;
        mib_tree_node *list = tree_head;
        // The INDEX clause last seen on the way down. It is kept across levels because the clause
        // belongs to the table entry, while the instance part starts below the column.
        const mib_index_list *indexes = nullptr;
        while (pos_ < len_) {
            mib_tree_node *n = child_by_subid(list, objid_[pos_]);
            if (!n) {
                // Must be noted before decode_indexes() runs, since that may add to text_ and may
                // also remove the dot counted here.
                known_end_ = text_.size();
                have_known_end_ = true;
                if (!numeric && !get_bool(VARLUNE_DS_LIB_DONT_BREAKDOWN_OIDS))
                    decode_indexes(indexes);
                break;
            }
            node_ = n;
            if (numeric || !n->label ||
                std::string_view(n->label).substr(0, kAnonymous.size()) == kAnonymous)
                text_ += number(n->subid);
            else
                text_ += n->label;
            // A node's own INDEX goes before its AUGMENTS. An augmenting entry borrows the list of
            // the entry it names; if that name is not found, the list from higher up stays in
            // force.
            if (n->indexes) {
                indexes = n->indexes;
            } else if (n->augments) {
                if (const mib_tree_node *entry = find_tree_node(n->augments, -1))
                    indexes = entry->indexes;
            }
            ++pos_;
            if (pos_ < len_)
                text_ += '.';
            list = n->child_list;
        }
        // The rest, uninterpreted.
        if (text_.empty() || text_.back() != '.')
            text_ += '.';
        // Each number brings its own trailing dot and one dot is taken off at the end. An index in
        // brackets ends in ']', so the check above first adds a dot for the numbers to follow. An
        // empty OID ends as an empty text.
        for (; pos_ < len_; ++pos_)
            text_ += number(objid_[pos_]) + ".";
        text_.pop_back();
    }

    bool cut(std::string &out) const {
        switch (format_) {
        case VARLUNE_OID_OUTPUT_SUFFIX:
        case VARLUNE_OID_OUTPUT_MODULE: {
            // From the last label of the known part (or the last letter)
            // back to the dot before it.
            std::ptrdiff_t at;
            // known_end_ lies just past the dot after the last known label, so minus 2 is that
            // label's last character. For ".iso.org.5.7" with 5 unknown, the cut gives "org.5.7".
            // Searching from the end instead could stop inside a decoded index, which may hold
            // letters and dots. If not even the first sub-identifier is known, the position is -1
            // and the whole text stays.
            if (have_known_end_) {
                at = std::ptrdiff_t(known_end_) - 2;
            } else {
                // The whole OID was known, so the search runs back to the last letter; OR with
                // 0x20 folds the case. Trailing numbers of unnamed nodes stay with the label
                // before them: ".iso.org.5" gives "org.5". Without a letter the text stays whole,
                // leading dot included.
                at = std::ptrdiff_t(text_.size()) - 1;
                while (at >= 0 &&
                       !((text_[size_t(at)] | 0x20) >= 'a' && (text_[size_t(at)] | 0x20) <= 'z'))
                    --at;
            }
            while (at >= 0 && text_[size_t(at)] != '.')
                --at;
            const size_t start = size_t(at + 1);
            out.clear();
            // The module goes in front only if something was cut off and a node was matched; a
            // module name that starts with '#' is left out.
            if (format_ == VARLUNE_OID_OUTPUT_MODULE && start > 0 && node_) {
                char name[MIB_MAX_TOKEN + 16];
                const char *mod = module_name(node_->module_id, name);
                if (mod && *mod != '#') {
                    out += mod;
                    out += "::";
                }
            }
            out.append(text_, start, std::string::npos);
            return true;
        }
        case VARLUNE_OID_OUTPUT_FULL:
        case VARLUNE_OID_OUTPUT_NUMERIC:
            out = text_;
            return true;
        case VARLUNE_OID_OUTPUT_UCD: {
            out = text_;
            const varlune::mib::prefix_entry *p = varlune::mib::standard_prefix_table();
            if (p) {
                for (; p->text; ++p) {
                    // Strictly shorter, so an OID equal to the prefix is still printed in full.
                    // The extra 1 in the erase takes the dot behind the prefix. The first matching
                    // entry wins, so the order of the table matters.
                    if (p->length < out.size() && out.compare(0, p->length, p->text) == 0) {
                        out.erase(0, p->length + 1);
                        break;
                    }
                }
                return true;
            }
            // Before set-up the table is not built yet; its texts are known.
            const std::string first = varlune::mib::standard_prefix();
            // The views point into their strings, so the standard prefix needs the named variable
            // above to stay alive during the loop. The order and the cut are as with the table:
            // first match, and the dot after it goes too.
            for (std::string_view t : {std::string_view(first), kPrefixTexts[0], kPrefixTexts[1],
                                       kPrefixTexts[2], kPrefixTexts[3], kPrefixTexts[4]}) {
                if (t.size() < out.size() && std::string_view(out).substr(0, t.size()) == t) {
                    out.erase(0, t.size() + 1);
                    break;
                }
            }
            return true;
        }
        default:
            return false;
        }
    }

    // Decodes index values while sub-identifiers remain; stops at the first
    // one it cannot decode, which is then left to the numeric rest.
    void decode_indexes(const mib_index_list *indexes) {
        const bool extended = get_bool(VARLUNE_DS_LIB_EXTENDED_INDEX);
        const mib_tree_node *before = nullptr;
        for (const mib_index_list *ix = indexes; ix && pos_ < len_; ix = ix->next) {
            const mib_tree_node *tp = ix->label ? find_tree_node(ix->label, -1) : nullptr;
            if (!tp)
                return;
            std::string value;
            // decode_one() moves pos_ only when it succeeds and text_ is extended only below, so
            // after a failure the numeric rest starts at the sub-identifier that could not be
            // decoded.
            if (!decode_one(tp, before, ix->implied != 0, extended, value))
                return;
            before = tp;
            // The extended form replaces the dot after the label, so a column "x" with index
            // values 7 and 9 becomes "x[7][9]". The plain form keeps text_ ending in a dot:
            // "x.7.9.".
            if (extended) {
                if (!text_.empty() && text_.back() == '.')
                    text_.pop_back();
                text_ += '[';
                text_ += value;
                text_ += ']';
            } else {
                text_ += value;
                text_ += '.';
            }
        }
    }

    // The sub-identifiers of a string index between quotes, each its own
    // character when printable.
    static std::string quoted(const oid *p, size_t n, char quote) {
        // No sub-identifiers give an empty text without quotes; the caller writes the empty pair
        // itself where it wants one.
        std::string s;
        if (n == 0)
            return s;
        const bool escape = get_bool(VARLUNE_DS_LIB_ESCAPE_QUOTES);
        if (escape)
            s += '\\';
        s += quote;
        // The quote and the backslash are escaped so that the name reads
        // back as the same OID.
        for (size_t i = 0; i < n; ++i) {
            // With a double quote as delimiter, 97, 34, 98 becomes "a\"b" between quotes. With the
            // escape setting the delimiters get a backslash too, so an inner quote needs three
            // backslashes to stay distinct from them.
            const char c = p[i] >= 0x20 && p[i] < 0x7f ? char(p[i]) : '.';
            if (c == quote || c == '\\')
                s += escape ? "\\\\\\" : "\\";
            s += c;
        }
        if (escape)
            s += '\\';
        s += quote;
        return s;
    }

    // An InetAddress index in its address form; false for the quoted form.
    static bool inet_address(oid type, const oid *p, size_t n, std::string &s) {
        // Each sub-identifier has to fit an octet; the two-digit hex form and the shifts for the
        // zone rely on it.
        for (size_t i = 0; i < n; ++i)
            if (p[i] > 255)
                return false;
        char part[64];
        std::string body;
        auto dotted4 = [&](const oid *q) {
            snprintf(part, sizeof part, "%" PRIu32 ".%" PRIu32 ".%" PRIu32 ".%" PRIu32, q[0], q[1],
                     q[2], q[3]);
            body += part;
        };
        auto hex16 = [&](const oid *q) {
            for (size_t i = 0; i < 16; ++i) {
                snprintf(part, sizeof part, i ? ":%02" PRIx32 : "%02" PRIx32, q[i]);
                body += part;
            }
        };
        auto zone = [&](const oid *q) {
            // Four octets, highest first: 0, 0, 0, 3 is printed as "%3" after the address.
            const uint32_t z = (q[0] << 24) | (q[1] << 16) | (q[2] << 8) | q[3];
            snprintf(part, sizeof part, "%%%" PRIu32, z);
            body += part;
        };
        if (type == kInetIpv4 && n == 4) {
            dotted4(p);
        } else if (type == kInetIpv4z && n == 8) {
            dotted4(p);
            zone(p + 4);
        } else if (type == kInetIpv6 && n == 16) {
            hex16(p);
        } else if (type == kInetIpv6z && n == 20) {
            hex16(p);
            zone(p + 16);
        } else {
            return false;
        }
        s = "\"" + body + "\"";
        return true;
    }

    // before: the index node ahead of this one in the INDEX clause, if any.
    bool decode_one(const mib_tree_node *tp, const mib_tree_node *before, bool implied,
                    bool extended, std::string &value) {
        // decode_indexes() calls this only while sub-identifiers remain, so left is at least 1 and
        // p[0] may be read. Each branch that fails returns before it moves pos_.
        const oid *p = objid_ + pos_;
        const size_t left = remaining();
        switch (tp->type) {
        case MIB_TYPE_INTEGER:
        case MIB_TYPE_INTEGER32:
        case MIB_TYPE_GAUGE:
        case MIB_TYPE_UINTEGER:
        case MIB_TYPE_UNSIGNED32: {
            // Compared as unsigned 32-bit numbers, because a negative enumeration value such as -1
            // appears in an OID as 4294967295.
            const mib_enum_list *e = tp->enums;
            while (e && uint32_t(e->value) != p[0])
                e = e->next;
            value = e && e->label ? std::string(e->label) : number(p[0]);
            pos_ += 1;
            return true;
        }
        case MIB_TYPE_OBJID: {
            // Unless implied, p[0] is the length, and n counts it as well. With 5 left, a length
            // of 4 just fits and 5 is refused. The plain form prints the length among the numbers;
            // the extended form skips it.
            const size_t n = implied ? left : size_t(p[0]) + 1;
            if (p[0] >= left && !implied)
                return false;
            if (extended) {
                const size_t skip = implied ? 0 : 1;
                // The inner OID is absolute, so a fresh object starts again at the root of the
                // tree and applies the same output format.
                oid_text inner(format_, p + skip, n - skip);
                if (!inner.render(value))
                    value.clear();
            } else {
                for (size_t i = 0; i < n; ++i) {
                    if (i)
                        value += '.';
                    value += number(p[i]);
                }
            }
            pos_ += n;
            return true;
        }
        case MIB_TYPE_OCTETSTR: {
            // A single range with equal bounds means a string of fixed size, and such an index
            // carries no length sub-identifier.
            const bool fixed = tp->ranges && !tp->ranges->next &&
                               tp->ranges->low == tp->ranges->high && tp->ranges->low >= 0;
            if (extended && tp->hint) {
                size_t skip = 0, n;
                if (implied) {
                    n = left;
                } else if (fixed) {
                    n = size_t(tp->ranges->low);
                } else {
                    n = size_t(p[0]);
                    skip = 1;
                    if (p[0] >= left)
                        return false;
                }
                // Also keeps an implied or fixed string inside the OID, as these have not been
                // compared with what is left.
                if (n > left - skip)
                    return false;
                std::vector<u_char> bytes(n + 1);
                for (size_t i = 0; i < n; ++i)
                    bytes[i] = u_char(p[skip + i] & 0xff);
                varlune_varbind var{};
                var.type = ASN_OCTET_STR;
                var.val.string = bytes.data();
                var.val_len = n;
                u_char *buf = nullptr;
                size_t buf_len = 0, out_len = 0;
                // The buffer starts as null and is allocated by the printer, so it belongs to this
                // function. It is freed before the result is tested, so a failed print releases it
                // too.
                const int ok = sprint_realloc_octet_string(&buf, &buf_len, &out_len, 1, &var,
                                                           nullptr, tp->hint, nullptr);
                if (buf)
                    value.assign(reinterpret_cast<char *>(buf), out_len);
                std::free(buf);
                if (!ok)
                    return false;
                pos_ += skip + n;
                return true;
            }
            // An implied string has no length in front and takes all that is left. Single quotes
            // mark strings written without a length, here and in the fixed case; double quotes
            // mark those with one.
            if (implied) {
                value = quoted(p, left, '\'');
                pos_ += left;
                return true;
            }
            if (fixed) {
                const size_t n = size_t(tp->ranges->low);
                if (n > left)
                    return false;
                value = quoted(p, n, '\'');
                pos_ += n;
                return true;
            }
            // The length itself uses one place, so 3, 97, 98, 99 needs four left and prints "abc".
            if (p[0] >= left)
                return false;
            const size_t n = size_t(p[0]);
            // quoted() would print nothing for an empty string, and the index would vanish from
            // the name. The InetAddress form needs the address type, which is read from the
            // sub-identifier directly before the length.
            if (n == 0) {
                value = get_bool(VARLUNE_DS_LIB_ESCAPE_QUOTES) ? "\\\"\\\"" : "\"\"";
            } else if (!(pos_ > 0 && varlune::mib::has_tc(tp, "InetAddress") &&
                         varlune::mib::has_tc(before, "InetAddressType") &&
                         inet_address(objid_[pos_ - 1], p + 1, n, value))) {
                value = quoted(p + 1, n, '"');
            }
            pos_ += n + 1;
            return true;
        }
        case MIB_TYPE_NETADDR:
            value = number(p[0]) + ".";
            // Five sub-identifiers are needed, the leading 1 and four more: 1, 192, 0, 2, 1 prints
            // "1.192.0.2.1". pos_ moves by 4 here and by 1 below.
            if (p[0] == 1 && left - 1 > 3) {
                value +=
                    number(p[1]) + "." + number(p[2]) + "." + number(p[3]) + "." + number(p[4]);
                pos_ += 4;
            }
            pos_ += 1;
            return true;
        case MIB_TYPE_IPADDR:
            if (left < 4)
                return false;
            value = number(p[0]) + "." + number(p[1]) + "." + number(p[2]) + "." + number(p[3]);
            pos_ += 4;
            return true;
        case MIB_TYPE_TIMETICKS:
            if (extended) {
                char up[VARLUNE_UPTIME_STRING_SIZE];
                value = uptime_string(p[0], up) ? up : number(p[0]);
            } else {
                value = number(p[0]);
            }
            pos_ += 1;
            return true;
        default:
            return false;
        }
    }

    int format_;
    const oid *objid_;
    size_t len_;
    size_t pos_ = 0;
    std::string text_;
    // Offset in text_; has a meaning only while have_known_end_ is true.
    size_t known_end_ = 0;
    bool have_known_end_ = false;
    mib_tree_node *node_ = nullptr;
};

} // namespace

namespace varlune::mib {

// A negative tc_index is taken as no textual convention. Null nodes are accepted, which lets
// decode_one() pass the missing neighbour of a first index.
bool has_tc(const mib_tree_node *node, const char *name) {
    if (!node || node->tc_index < 0)
        return false;
    const char *d = get_tc_descriptor(node->tc_index);
    return d && std::strcmp(d, name) == 0;
}

// Unset (0) means the module form here, whereas the numeric-only printer reads the same setting as
// numeric.
int tree_output_format() {
    const int format = varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT);
    return format == 0 ? VARLUNE_OID_OUTPUT_MODULE : format;
}

} // namespace varlune::mib

extern "C" {

// Returns the matched node so that callers can reuse its enumerations, hint and units. Trouble is
// told by buf_overflow, not by the result: null is also returned when the first sub-identifier is
// unknown. A flag already set on entry stops the call before it writes.
struct mib_tree_node *varlune_sprint_realloc_objid_tree(u_char **buf, size_t *buf_len,
                                                        size_t *out_len, int allow_realloc,
                                                        int *buf_overflow, const oid *objid,
                                                        size_t objidlen) noexcept {
    try {
        if (buf_overflow && *buf_overflow)
            return nullptr;
        if (!objid)
            objidlen = 0;
        oid_text t(varlune::mib::tree_output_format(), objid, objidlen);
        std::string text;
        // A format outside the known ones prints nothing, yet the node is still returned and no
        // overflow is set.
        if (!t.render(text))
            return t.node();
        if (!append(buf, buf_len, out_len, allow_realloc, text) && buf_overflow)
            *buf_overflow = 1;
        return t.node();
    } catch (...) {
        if (buf_overflow)
            *buf_overflow = 1;
        return nullptr;
    }
}

int sprint_realloc_objid(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                         const oid *objid, size_t objidlen) noexcept {
    // Success is read from a local flag that starts at 0, since a null node does not mean that the
    // printing failed.
    int overflow = 0;
    varlune_sprint_realloc_objid_tree(buf, buf_len, out_len, allow_realloc, &overflow, objid,
                                      objidlen);
    return overflow ? 0 : 1;
}

} // extern "C"
