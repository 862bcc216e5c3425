// Names to numbers: the tree look-ups by OID and by best match, and the
// translation of typed names (dotted paths, module-qualified names, names
// found anywhere) with their table index values into OIDs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "engine/error_detail.h"
#include "foundation/libc_names.h"
#include "foundation/c_edge.h"
#include "foundation/text_helpers.h"
#include "mib/mib_internal.h"
#include "mib/mib_parse_internal.h"

namespace {

// The worst score, from which a search starts. Lower scores are better, so a real match has to
// fall below it, and find_best_tree_node reports it when nothing matched.
constexpr int kNoMatch = 0xFFFFFF;
constexpr size_t kMaxDetail = 255;

bool lib_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id) == 1;
}

bool is_name_char(char c) {
    return vl_ascii_isdigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Whether the leading run of name characters is followed by ":".
bool has_module_colon(std::string_view text) {
    // For "IF-MIB::ifDescr.1" the run is six characters long and a colon follows. For "ifDescr.1"
    // the run ends at the dot, so the text has no module, even if a colon comes later.
    size_t n = 0;
    while (n < text.size() && is_name_char(text[n]))
        ++n;
    return n < text.size() && text[n] == ':';
}

void set_detail(const std::string &text) {
    snmp_set_detail(text.substr(0, kMaxDetail).c_str());
}

// One numeric part with C base rules ("0x" hexadecimal, leading "0" octal);
// the whole part must be consumed and the value must fit a sub-identifier.
bool parse_number(std::string_view part, oid &out) {
    if (part.empty() || !vl_ascii_isdigit(part[0]))
        return false;
    // "31" and "0x1F" both give 31, and "017" gives 15. A lone "0" stays decimal, "0x" without
    // digits is refused, and so is "08", since 8 is no octal digit.
    unsigned base = 10;
    size_t i = 0;
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        i = 2;
        if (i == part.size())
            return false;
    } else if (part[0] == '0' && part.size() > 1) {
        base = 8;
        i = 1;
    }
    uint64_t value = 0;
    for (; i < part.size(); ++i) {
        const int digit = vl_ascii_hex_value(part[i]);
        if (digit < 0 || unsigned(digit) >= base)
            return false;
        value = value * base + unsigned(digit);
        // The bound is tested after each digit, so a long part is refused as soon as it passes the
        // bound and not after the value has wrapped.
        if (value > VARLUNE_MAX_SUBID)
            return false;
    }
    out = oid(value);
    return true;
}

// The last of the run of consecutive peers that starts at n.
mib_tree_node *last_of_run(mib_tree_node *n) {
    // Several nodes may share a sub-identifier under one parent. Only neighbours in the peer list
    // count as a run, so a later node with the same number elsewhere in the list is not reached.
    while (n->next_peer && n->next_peer->subid == n->subid)
        n = n->next_peer;
    return n;
}

mib_tree_node *child_by_subid(mib_tree_node *list, oid subid) {
    for (mib_tree_node *n = list; n; n = n->next_peer)
        if (n->subid == subid)
            return last_of_run(n);
    return nullptr;
}

// The match is exact and case-sensitive, and the first peer in list order wins. Peers without a
// label are passed over.
mib_tree_node *child_by_label(mib_tree_node *list, std::string_view label) {
    for (mib_tree_node *n = list; n; n = n->next_peer)
        if (n->label && label == n->label)
            return n;
    return nullptr;
}

// Decimal or hexadecimal digits up to the end or a stop character, no
// larger than the bound.
bool bounded_number(std::string_view &t, unsigned base, uint64_t bound, char stop, uint64_t &v) {
    // Reads "1f:20" in base 16 with stop ":" as 31 and leaves ":20" in t. The stop character stays
    // for the caller to check, t is shortened only on success, and a number without digits fails.
    size_t n = 0;
    v = 0;
    for (; n < t.size() && t[n] != stop; ++n) {
        const char c = t[n];
        unsigned digit;
        if (vl_ascii_isdigit(c))
            digit = unsigned(c - '0');
        else if (base == 16 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))
            digit = unsigned((c | 0x20) - 'a' + 10);
        else
            return false;
        if (digit >= base)
            return false;
        v = v * base + digit;
        if (v > bound)
            return false;
    }
    t.remove_prefix(n);
    return n > 0;
}

// The octets of an InetAddress index in the form the OID printer gives it:
// dotted decimal for IPv4, sixteen hexadecimal octets between colons for
// IPv6, each with "%" and a decimal zone for the zoned types.
bool inet_bytes(oid type, std::string_view text, std::string &bytes) {
    const bool v6 = type == varlune::mib::kInetIpv6 || type == varlune::mib::kInetIpv6z;
    const bool zoned = type == varlune::mib::kInetIpv4z || type == varlune::mib::kInetIpv6z;
    if (!v6 && !zoned && type != varlune::mib::kInetIpv4)
        return false;
    // The plain types give 4 or 16 octets, and the zoned ones add 4 more for the zone. The
    // caller's bytes are assigned only at the end, so text that is no address leaves them alone.
    const size_t octets = v6 ? 16 : 4;
    const char sep = v6 ? ':' : '.';
    std::string out;
    for (size_t i = 0; i < octets; ++i) {
        if (i > 0) {
            if (text.empty() || text[0] != sep)
                return false;
            text.remove_prefix(1);
        }
        uint64_t v;
        // The last octet stops at "%" for the types without a zone too. What follows is then left
        // over and refused by the test for remaining text.
        if (!bounded_number(text, v6 ? 16 : 10, 255, i + 1 < octets ? sep : '%', v))
            return false;
        out += char(v);
    }
    if (zoned) {
        uint64_t zone;
        if (text.empty() || text[0] != '%')
            return false;
        text.remove_prefix(1);
        if (!bounded_number(text, 10, 0xFFFFFFFFu, '\0', zone))
            return false;
        // The zone is written with its high byte first: 258 becomes 0, 0, 1, 2.
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((zone >> shift) & 0xff);
    }
    if (!text.empty())
        return false;
    bytes = out;
    return true;
}

// Walks a dotted text into sub-identifiers below a node. The text is
// consumed from the front; quoted parts may hold dots.
class walker {
  public:
    // Only a view of the text is kept, so the caller's string must outlive the walker. len is how
    // many sub-identifiers the output already holds; new ones go after them.
    walker(std::string_view text, oid *out, size_t capacity, size_t len)
        : text_(text), out_(out), capacity_(capacity), len_(len) {}

    size_t length() const { return len_; }

    // Works in three stages: names and numbers are followed down the tree while the current node
    // has children, a node without children has its table indexes read, and whatever is left is
    // taken by rest(). On failure the output array may hold a partial result, so length() counts
    // only after true.
    bool walk(mib_tree_node *from) {
        current_ = from;
        // Tree parts.
        while (!done() && current_ && current_->child_list) {
            const std::string part = peek_part();
            mib_tree_node *child;
            if (!part.empty() && vl_ascii_isdigit(part[0])) {
                oid v;
                if (!parse_number(part, v))
                    return fail(part);
                // The number is stored before the tree is searched, so a number that no child has
                // still becomes part of the OID. From there rest() reads the remaining parts
                // without the tree. An unknown label has no number to store and therefore fails.
                take_part();
                if (!push(v))
                    return fail(part);
                child = child_by_subid(current_->child_list, v);
                if (!child)
                    return rest();
            } else {
                child = child_by_label(current_->child_list, part);
                if (!child)
                    return fail(part);
                take_part();
                if (!push(child->subid))
                    return fail(part);
            }
            current_ = child;
        }
        if (!done() && current_ && !current_->child_list) {
            // A result of 1 does not mean that all the text was read: indexes() may stop early and
            // leave the remaining parts to rest().
            const int r = indexes();
            if (r == 0)
                return false;
        }
        return rest();
    }

  private:
    bool done() const { return pos_ >= text_.size(); }

    std::string peek_part() const {
        size_t dot = text_.find('.', pos_);
        if (dot == std::string_view::npos)
            dot = text_.size();
        return std::string(text_.substr(pos_, dot - pos_));
    }
    // Takes one part and the dot after it; a dot that ends the text leaves
    // an empty part behind it.
    void take_part() {
        size_t dot = text_.find('.', pos_);
        if (dot == std::string_view::npos) {
            pos_ = text_.size();
        } else {
            pos_ = dot + 1;
            // The flag tells a text such as "1.3." from "1.3": both are used up after the same
            // parts, but only the first ends in a dot, which rest() refuses.
            trailing_empty_ = pos_ == text_.size();
        }
    }
    // A closing quote must be followed by a dot or by the end of the text. The dot is consumed
    // here, as take_part does for unquoted parts.
    bool after_quote() {
        if (done())
            return true;
        if (text_[pos_] != '.')
            return false;
        ++pos_;
        trailing_empty_ = pos_ == text_.size();
        return true;
    }
    // Every stored sub-identifier goes through this check, so the output never grows beyond the
    // caller's array.
    bool push(oid v) {
        if (len_ >= capacity_)
            return false;
        out_[len_++] = v;
        return true;
    }
    // Sets the error detail according to the stage that failed: the index being read, the tree
    // node whose child is missing, or just the text. It returns false so that callers can return
    // it directly; failed() does the same for indexes(), which reports failure as 0.
    bool fail(const std::string &part) {
        if (in_index_)
            set_detail("Index out of range: " + part + " (" + index_label_ + ")");
        else if (current_)
            set_detail(std::string("Sub-id not found: ") +
                       (current_->label ? current_->label : "") + " -> " + part);
        else
            set_detail(part);
        return false;
    }
    int failed(const std::string &part) {
        fail(part);
        return 0;
    }
    bool fail_text(const char *detail) {
        set_detail(detail);
        return false;
    }

    // The index list of a column: its entry's, or the augmented entry's.
    const mib_index_list *index_list() const {
        // A column's parent is the table entry, which carries the index list. An entry that
        // augments another one has its indexes looked up by that entry's name, where -1 means any
        // module.
        const mib_tree_node *entry = current_->parent;
        if (!entry)
            return nullptr;
        if (entry->augments) {
            const mib_tree_node *aug = find_tree_node(entry->augments, -1);
            return aug ? aug->indexes : nullptr;
        }
        return entry->indexes;
    }

    // The part is consumed only when it parses. On failure it is still handed back for the error
    // text, except at the end of the text, where it is left as it was.
    bool number_part(oid &v, std::string &part) {
        if (done())
            return false;
        part = peek_part();
        if (!parse_number(part, v))
            return false;
        take_part();
        return true;
    }

    static bool in_ranges(const mib_tree_node *tp, oid v) {
        // The sub-identifier is unsigned, so for signed types it is read back as an int32_t:
        // 4294967295 is -1 and lies in the range -5..5. For the other types the bounds are read as
        // unsigned instead, so an upper bound stored as -1 allows values up to 4294967295.
        const bool is_signed = tp->type == MIB_TYPE_INTEGER || tp->type == MIB_TYPE_INTEGER32;
        for (const mib_range_list *r = tp->ranges; r; r = r->next) {
            if (is_signed) {
                const auto s = int32_t(v);
                if (s >= r->low && s <= r->high)
                    return true;
            } else if (v >= uint32_t(r->low) && v <= uint32_t(r->high)) {
                return true;
            }
        }
        return false;
    }

    // 1 when the index parts were read (or the step ended early), 0 on failure.
    int indexes() {
        const bool check = !lib_bool(VARLUNE_DS_LIB_DONT_CHECK_RANGE);
        const mib_tree_node *before = nullptr;
        // The loop also ends when the text does, so a name with only the first of several indexes
        // is accepted as a partial OID.
        for (const mib_index_list *ix = index_list(); ix && !done(); ix = ix->next) {
            const mib_tree_node *tp = find_tree_node(ix->label, -1);
            // An index whose definition is not found ends the typed reading, and rest() takes the
            // remaining parts as plain numbers or quoted strings.
            if (!tp)
                break;
            // From here until the flag is cleared, fail() words its message as an index error with
            // this label.
            in_index_ = true;
            index_label_ = ix->label ? ix->label : "";
            std::string part;
            oid v;
            switch (tp->type) {
            case MIB_TYPE_OBJID:
                // An OID index gets no typed reading; its parts are left to rest().
                in_index_ = false;
                return 1;
            case MIB_TYPE_OCTETSTR:
                if (!octet_index(tp, before, ix->implied != 0, check))
                    return 0;
                break;
            case MIB_TYPE_INTEGER:
            case MIB_TYPE_TIMETICKS:
            case MIB_TYPE_UINTEGER:
            case MIB_TYPE_UNSIGNED32:
            case MIB_TYPE_INTEGER32: {
                part = peek_part();
                // A number is tried first and an enumeration label second. The label's value goes
                // through uint32_t, so an enumeration value of -1 is stored as 4294967295. The
                // range test below applies to both forms.
                if (!parse_number(part, v)) {
                    const mib_enum_list *e = tp->enums;
                    while (e && (!e->label || part != e->label))
                        e = e->next;
                    if (!e)
                        return failed(part);
                    v = oid(uint32_t(e->value));
                }
                take_part();
                if (check && tp->ranges && !in_ranges(tp, v))
                    return failed(part);
                if (!push(v))
                    return failed(part);
                break;
            }
            case MIB_TYPE_NETADDR:
                if (!number_part(v, part))
                    return failed(peek_part());
                if (!push(v))
                    return failed(part);
                // The first number gives the kind of address. Only kind 1 is read here as four
                // byte values; the parts of any other kind are left to rest().
                if (v != 1) {
                    in_index_ = false;
                    return 1;
                }
                for (int i = 0; i < 4 && !done(); ++i) {
                    if (!number_part(v, part) || (check && v > 255) || !push(v))
                        return failed(part.empty() ? peek_part() : part);
                }
                break;
            case MIB_TYPE_IPADDR:
                // Room for all four numbers is required before the first is read, even if the text
                // then supplies fewer.
                if (len_ + 4 > capacity_)
                    return failed(peek_part());
                for (int i = 0; i < 4 && !done(); ++i) {
                    // The part is cleared so that, when number_part fails, the message is not
                    // built from the previous octet.
                    part.clear();
                    if (!number_part(v, part) || (check && v > 255) || !push(v))
                        return failed(part.empty() ? peek_part() : part);
                }
                break;
            default:
                snmp_log(LOG_ERR, "Unexpected index type: %d %s %s\n", tp->type,
                         ix->label ? ix->label : "", std::string(text_.substr(pos_)).c_str());
                in_index_ = false;
                return 1;
            }
            in_index_ = false;
            // octet_index needs the index just ahead to recognise an address whose type was given
            // before it.
            before = tp;
        }
        in_index_ = false;
        return 1;
    }

    // before: the index ahead of this one in the INDEX clause, if any.
    bool octet_index(const mib_tree_node *tp, const mib_tree_node *before, bool implied,
                     bool check) {
        const mib_range_list *r = tp->ranges;
        // The address type that an InetAddress index follows.
        const bool inet = len_ > 0 && varlune::mib::has_tc(tp, "InetAddress") &&
                          varlune::mib::has_tc(before, "InetAddressType");
        // The index before this one was pushed last, so the final sub-identifier in the output is
        // the address type.
        const oid inet_type = inet ? out_[len_ - 1] : 0;
        // The string counts as fixed only when a single range has equal bounds. SIZE (6) is fixed
        // at 6, while SIZE (0..6) or several ranges make it variable.
        const bool fixed = r && !r->next && r->low == r->high;
        const size_t fixed_len = fixed ? size_t(uint32_t(r->low)) : 0;
        const char q = text_[pos_];
        if (q == '"' || q == '\'') {
            // The quote character states whether a length goes into the OID. For the string ab,
            // double quotes give 2.97.98, and single quotes give 97.98 for a fixed or implied
            // string. A quote that does not suit the index is refused, as it would build an OID of
            // the wrong shape.
            if (q == '\'' && !fixed && !implied)
                return fail_text("'-quote is for fixed length strings");
            if (q == '"' && (fixed || implied))
                return fail_text("\"-quote is for variable length strings");
            const size_t start = pos_;
            size_t slot = len_;
            // A zero holds the place of the length, which is not known until the text has been
            // converted. The slot is filled in at the end.
            if (q == '"' && !push(0))
                return fail(std::string(text_.substr(start)));
            std::string body;
            size_t i = pos_ + 1;
            for (; i < text_.size() && text_[i] != q; ++i) {
                // A backslash makes the next character literal, so a quote can stand inside the
                // string. A backslash at the very end of the text stays as it is, and the missing
                // closing quote is then refused.
                if (text_[i] == '\\' && i + 1 < text_.size())
                    ++i;
                body += text_[i];
            }
            if (i >= text_.size())
                return fail(std::string(text_.substr(start)));
            pos_ = i + 1;
            if (!after_quote())
                return fail(std::string(text_.substr(start)));
            // The raw characters are the default. An address form replaces them first, and a
            // display hint is tried only if that did not apply. When the text does not fit the
            // hint, the raw characters stay.
            std::string bytes = body;
            if (inet && inet_bytes(inet_type, body, bytes)) {
                // the address form
            } else if (tp->hint && !lib_bool(VARLUNE_DS_LIB_NO_DISPLAY_HINT)) {
                u_char *val = nullptr;
                int val_len = 0;
                // A null result is success; otherwise it points where the
                // text stopped fitting the hint.
                const char *stop = parse_octet_hint_value(tp->hint, body.c_str(), &val, &val_len);
                if (!stop && val)
                    bytes.assign(reinterpret_cast<const char *>(val), size_t(val_len));
                varlune_free(val);
            }
            for (unsigned char c : bytes)
                if (!push(c))
                    return fail(body);
            if (check) {
                const size_t n = bytes.size();
                bool ok = false;
                // A string without a SIZE clause (PhysAddress in
                // ifRcvAddressTable) takes any length the OID has room for.
                if (fixed)
                    ok = n == fixed_len;
                else if (!tp->ranges)
                    ok = true;
                else
                    for (const mib_range_list *rr = tp->ranges; rr && !ok; rr = rr->next)
                        ok = int64_t(n) >= rr->low && int64_t(n) <= rr->high;
                if (!ok)
                    return fail(body);
            }
            if (q == '"')
                out_[slot] = oid(bytes.size());
            return true;
        }
        std::string part;
        oid v;
        size_t count;
        bool all = false;
        // Unquoted strings are given as numbers, one per byte. A fixed length sets the count, an
        // implied string runs to the end of the text, and any other string starts with its own
        // count: 2.97.98 stands for ab.
        if (fixed) {
            count = fixed_len;
        } else if (implied) {
            count = 0;
            all = true;
        } else {
            if (!number_part(v, part))
                return fail(peek_part());
            // The announced count is tested against the free room at once, so a huge count fails
            // before its bytes are read.
            if (len_ + 1 + v > capacity_ || !push(v))
                return fail(part);
            count = v;
        }
        for (size_t i = 0; all ? !done() : i < count; ++i) {
            // At the end of the text the part is emptied, so a string with too few numbers fails
            // without naming the previous one.
            part = done() ? std::string() : peek_part();
            if (!number_part(v, part) || (check && v > 255) || !push(v))
                return fail(part);
        }
        return true;
    }

    // Parts after the tree and the indexes: numbers and quoted strings.
    bool rest() {
        in_index_ = false;
        while (!done()) {
            // A quoted string is stored without conversion, and a backslash has no special meaning
            // here. Double quotes put the length in front and single quotes do not.
            const char q = text_[pos_];
            if (q == '"' || q == '\'') {
                const size_t close = text_.find(q, pos_ + 1);
                if (close == std::string_view::npos)
                    return fail(std::string(text_.substr(pos_)));
                const std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
                if (q == '"' && !push(oid(body.size())))
                    return fail(std::string(body));
                for (unsigned char c : body)
                    if (!push(c))
                        return fail(std::string(body));
                const size_t start = pos_;
                pos_ = close + 1;
                if (!after_quote())
                    return fail(std::string(text_.substr(start)));
                continue;
            }
            const std::string part = peek_part();
            oid v;
            if (!parse_number(part, v))
                return fail(part);
            take_part();
            if (!push(v))
                return fail(part);
        }
        // Each route through walk() that succeeds ends here, so one test is enough to refuse a
        // text with a trailing dot.
        if (trailing_empty_)
            return fail("");
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    // Set when the last dot consumed was also the last character of the text.
    bool trailing_empty_ = false;
    oid *out_;
    size_t capacity_;
    // Starts at the number of sub-identifiers already present, so length() returns the whole OID
    // and not just the added part.
    size_t len_;
    mib_tree_node *current_ = nullptr;
    bool in_index_ = false;
    std::string index_label_;
};

// A node's own OID, root first; 0 with the needed length when it does not fit.
int node_oid(const mib_tree_node *tp, oid *out, size_t *len) {
    size_t depth = 0;
    for (const mib_tree_node *n = tp; n; n = n->parent)
        ++depth;
    if (depth > *len) {
        *len = depth;
        return 0;
    }
    // The parent links lead from the node up to the root, so the array is filled from its end. The
    // first pass has counted the depth and made sure it fits.
    size_t i = depth;
    for (const mib_tree_node *n = tp; n; n = n->parent)
        out[--i] = n->subid;
    *len = depth;
    return 1;
}

// Matches the pieces between asterisks in order and returns the offset of the first one in the
// label. For "ifInOctets" and "in*oct", "in" is found at 2 and "oct" after it, so the score is 2.
// A label that starts with the first piece scores 0, the best possible.
int score(const char *label, const char *pattern) {
    std::string_view p(pattern);
    const char *at = label;
    int first = -1;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t star = p.find('*', pos);
        if (star == std::string_view::npos)
            star = p.size();
        if (star > pos) {
            const std::string chunk(p.substr(pos, star - pos));
            const char *found = varlune_strcasestr(at, chunk.c_str());
            if (!found)
                return kNoMatch;
            if (first < 0)
                first = int(found - label);
            // The next piece is searched behind this one, so pieces cannot overlap or match out of
            // order.
            at = found + chunk.size();
        }
        pos = star + 1;
    }
    // A pattern of asterisks alone has no piece to place and counts as no match.
    return first < 0 ? kNoMatch : first;
}

// Peers are searched in OID order, so that of equal matches the first in
// OID order wins, whatever order the modules defined them in.
mib_tree_node *best_in(mib_tree_node *list, const char *pattern, int &best) {
    mib_tree_node *found = nullptr;
    std::vector<mib_tree_node *> peers;
    for (mib_tree_node *n = list; n; n = n->next_peer)
        peers.push_back(n);
    std::stable_sort(
        peers.begin(), peers.end(),
        [](const mib_tree_node *a, const mib_tree_node *b) { return a->subid < b->subid; });
    for (mib_tree_node *n : peers) {
        // A visited node is not scored again, but its children are still searched. The marks
        // outlast the call, so a fresh search needs them cleared first, as snmp_parse_oid does
        // with clear_tree_flags.
        if (!n->visited && n->label) {
            const int s = score(n->label, pattern);
            n->visited = 1;
            // Only a strictly lower score replaces the earlier find, which keeps the first of
            // equal matches. A node is scored before its children, so it also wins a tie with
            // them.
            if (s < best) {
                best = s;
                found = n;
            }
            if (s == 0)
                return found;
        }
        // The deeper search starts from the best score so far and must beat it to return a node. A
        // score of 0 cannot be improved and ends the search at each level.
        int sub = best;
        if (mib_tree_node *deeper = best_in(n->child_list, pattern, sub); deeper && sub < best) {
            best = sub;
            found = deeper;
            if (sub == 0)
                return found;
        }
    }
    return found;
}

int walk_from(mib_tree_node *from, std::string_view text, oid *out, size_t capacity,
              size_t len_before, size_t *len) {
    walker w(text, out, capacity, len_before);
    if (!w.walk(from))
        return 0;
    *len = w.length();
    return 1;
}

int get_module_node_impl(const char *object, const char *module, oid *out, size_t *len) {
    int modid = -1;
    // "ANY" leaves the module id at -1, which lets the node come from any module. A named module
    // is read first, because its id is looked up right after and -1 then means failure.
    if (std::strcmp(module, "ANY") != 0) {
        (void)varlune::mib::read_module_internal(module);
        modid = varlune::mib::which_module(module);
        if (modid == -1)
            return 0;
    }
    std::string_view text(object);
    // Only the part before the first dot is looked up by name; the rest is walked from the node
    // found. Without a dot, substr takes the whole text.
    const size_t dot = text.find('.');
    const std::string label(text.substr(0, dot));
    mib_tree_node *tp = find_tree_node(label.c_str(), modid);
    if (!tp) {
        set_detail(label);
        return 0;
    }
    const size_t capacity = *len;
    // node_oid overwrites its length argument, so the capacity is kept apart for the walk. If the
    // node's OID does not fit, the caller gets the needed length in *len together with the result
    // 0.
    size_t used = capacity;
    if (!node_oid(tp, out, &used)) {
        *len = used;
        return 0;
    }
    if (dot == std::string_view::npos) {
        *len = used;
        return 1;
    }
    // The output already holds the node's own OID, and the walker appends behind it.
    return walk_from(tp, text.substr(dot + 1), out, capacity, used, len);
}

int get_node_impl(const char *name, oid *out, size_t *len) {
    std::string_view text(name);
    // Without a module prefix one leading dot is dropped and any module may match. With a prefix,
    // one or two colons are accepted: in "IF-MIB::ifDescr.1" the colon is at 6 and the object
    // starts at 8.
    if (!has_module_colon(text)) {
        if (!text.empty() && text[0] == '.')
            text.remove_prefix(1);
        return get_module_node_impl(std::string(text).c_str(), "ANY", out, len);
    }
    const size_t colon = text.find(':');
    const std::string module(text.substr(0, colon));
    size_t obj = colon + 1;
    if (obj < text.size() && text[obj] == ':')
        ++obj;
    return get_module_node_impl(std::string(text.substr(obj)).c_str(), module.c_str(), out, len);
}

} // namespace

extern "C" {

struct mib_tree_node *get_tree_head(void) noexcept {
    return tree_head;
}

struct mib_tree_node *get_tree(const oid *objid, size_t objidlen,
                               struct mib_tree_node *subtree) noexcept {
    // Follows the OID down from a list of peers and returns the deepest node reached, even if
    // later sub-identifiers have no node. Null means that not even the first one matched, so a
    // non-null result does not prove that the whole OID is known.
    if (!objid)
        return nullptr;
    // Iterative: the deepest match wins, each level taking the last of the
    // first run of peers with the sub-identifier.
    mib_tree_node *found = nullptr;
    for (size_t i = 0; i < objidlen; ++i) {
        mib_tree_node *n = child_by_subid(subtree, objid[i]);
        if (!n)
            break;
        found = n;
        subtree = n->child_list;
    }
    return found;
}

struct mib_tree_node *find_best_tree_node(const char *pattern, struct mib_tree_node *subtree,
                                          unsigned int *match) noexcept {
    // An empty pattern returns at once and leaves *match unwritten. In a completed search it
    // receives the score, with kNoMatch if nothing was found.
    if (!pattern || !*pattern)
        return nullptr;
    return vl_guarded(nullptr, [&] {
        int best = kNoMatch;
        mib_tree_node *found = best_in(subtree ? subtree : tree_head, pattern, best);
        if (match)
            *match = unsigned(best);
        return found;
    });
}

int get_wild_node(const char *name, oid *objid, size_t *objidlen) noexcept {
    mib_tree_node *tp = find_best_tree_node(name, tree_head, nullptr);
    if (!tp || !tp->label)
        return 0;
    // The search yields a node, but the OID is built from its label through get_node, so the
    // result and the use of *objidlen follow the rules of that call.
    return get_node(tp->label, objid, objidlen);
}

int get_module_node(const char *fname, const char *module, oid *objid, size_t *objidlen) noexcept {
    if (!fname || !module || !objid || !objidlen)
        return 0;
    try {
        return get_module_node_impl(fname, module, objid, objidlen);
    } catch (const std::bad_alloc &) {
        return 0;
    } catch (...) {
        return 0;
    }
}

int get_node(const char *name, oid *objid, size_t *objidlen) noexcept {
    if (!name || !objid || !objidlen)
        return 0;
    try {
        return get_node_impl(name, objid, objidlen);
    } catch (const std::bad_alloc &) {
        // Running out of memory returns -1 here, while get_module_node returns 0 for it. Since -1
        // also counts as true, callers compare the result with 1.
        return -1;
    } catch (...) {
        return 0;
    }
}

// Reads a numeric or dotted OID from the roots of the tree, and hands text with a module prefix to
// get_node. *out_len is the capacity on entry and the length on success. A failed walk sets it to
// 0, so a caller that tries again must restore the capacity.
int read_objid(const char *input, oid *output, size_t *out_len) noexcept {
    if (!input || !output || !out_len)
        return 0;
    return vl_guarded(0, [&] {
        std::string_view text(input);
        if (has_module_colon(text))
            return get_node(input, output, out_len) == 1 ? 1 : 0;
        mib_tree_node *top = varlune::mib::top_node();
        // Numeric OIDs are read before any set-up too: the roots come with
        // the parser tables.
        if (!top && !tree_head)
            varlune::mib::ensure_parser_tables();
        if (!top && !tree_head) {
            *out_len = 0;
            return 0;
        }
        std::string walked;
        // A leading dot marks the text as starting at the root, and the walker wants it without
        // the dot. Otherwise the option may put the standard prefix in front: with ".1.3.6.1.2.1",
        // the text "1.3" becomes "1.3.6.1.2.1.1.3".
        if (!text.empty() && text[0] == '.') {
            walked = std::string(text.substr(1));
        } else if (lib_bool(VARLUNE_DS_LIB_READ_UCD_STYLE_OID)) {
            std::string prefix = varlune::mib::standard_prefix();
            if (!prefix.empty() && prefix[0] == '.')
                prefix.erase(0, 1);
            walked = prefix + "." + std::string(text);
        } else {
            walked = std::string(text);
        }
        if (walked.empty()) {
            set_detail("");
            *out_len = 0;
            return 0;
        }
        // The walker views walked, which therefore has to stay unchanged until the walk is over.
        walker w(walked, output, *out_len, 0);
        bool ok;
        if (top) {
            // The roots are linked again on each call, so the walk starts from the current
            // tree_head.
            top->child_list = tree_head;
            ok = w.walk(top);
        } else {
            // Before set-up the roots stand in for the top node's children.
            mib_tree_node stand_in{};
            // The node is value-initialized, so its label is null and fail() prints an empty name
            // for it.
            stand_in.child_list = tree_head;
            ok = w.walk(&stand_in);
        }
        if (!ok) {
            *out_len = 0;
            return 0;
        }
        *out_len = w.length();
        return 1;
    });
}

// Turns text into an OID by trying the readers in turn and returns root, or null with snmp_errno
// set. *rootlen is the array's capacity on entry and the OID's length on success. Text with a
// colon, or the random access option, allows only get_node. Otherwise read_objid, get_node and a
// wildcard search follow, and the regex option goes straight to the last.
oid *snmp_parse_oid(const char *argv, oid *root, size_t *rootlen) noexcept {
    // Every refusal names its reason, so that snmp_perror after it never
    // prints an empty one.
    const auto refused = [](int code) -> oid * {
        snmp_errno = code;
        return nullptr;
    };
    if (!argv || !root || !rootlen)
        return refused(SNMPERR_UNKNOWN_OBJID);
    try {
        const char *suffix = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDSUFFIX);
        const char *prefix = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OIDPREFIX);
        std::string text = argv;
        if ((suffix && *suffix) || (prefix && *prefix)) {
            // The configured prefix is joined as it stands, while the suffix gets a dot if it
            // lacks one: "sysUpTime" with suffix "0" becomes "sysUpTime.0".
            std::string built = prefix ? prefix : "";
            built += text;
            if (suffix && *suffix) {
                if (suffix[0] != '.')
                    built += ".";
                built += suffix;
            }
            text = std::move(built);
            VARLUNE_DEBUGMSGTL("snmp_parse_oid", "Parsing: %s\n", text.c_str());
        }
        // The readers overwrite *rootlen even when they fail, with 0 or with a needed length. The
        // capacity is put back before each further attempt and before a refusal.
        const size_t capacity = *rootlen;
        // A form that failed before another one found the name leaves its
        // detail behind; the name was found, so no later error is about it.
        const std::optional<std::string> detail_before = varlune::pending_error_detail();
        const auto found = [&] {
            varlune::restore_error_detail(detail_before);
            return root;
        };
        if (lib_bool(VARLUNE_DS_LIB_RANDOM_ACCESS) || text.find(':') != std::string::npos) {
            if (get_node(text.c_str(), root, rootlen) == 1)
                return found();
            *rootlen = capacity;
            return refused(SNMPERR_UNKNOWN_OBJID);
        }
        if (!lib_bool(VARLUNE_DS_LIB_REGEX_ACCESS)) {
            *rootlen = capacity;
            if (read_objid(text.c_str(), root, rootlen))
                return found();
            *rootlen = capacity;
            if (get_node(text.c_str(), root, rootlen) == 1)
                return found();
            VARLUNE_DEBUGMSGTL("parse_oid", "wildly parsing\n");
        }
        // Nodes visited by an earlier wildcard search would be skipped in this one, so the marks
        // are cleared first.
        clear_tree_flags(tree_head);
        *rootlen = capacity;
        if (get_wild_node(text.c_str(), root, rootlen) == 1)
            return found();
        *rootlen = capacity;
        return refused(SNMPERR_UNKNOWN_OBJID);
    } catch (...) {
        return refused(SNMPERR_MALLOC);
    }
}

} // extern "C"
