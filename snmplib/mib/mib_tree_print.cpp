// The tree written as text: the plain listing of children, the ASN.1-style
// dump, the drawn tree of the translation tool, the OID report, and the
// definition of one object for the description printers.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "mib/mib_internal.h"

namespace {

// The indent of the drawn tree holds at most this many characters; a
// deeper subtree is not drawn (MIBs stay far shallower).
constexpr size_t kMaxIndent = 255;
// The MIB child OID lines of the report hold at most this many numbers.
constexpr size_t kMaxReportPath = 100;
// Labels, enumerations and index entries of a definition are cut here.
constexpr size_t kMaxEntryText = 127;

std::string module_text(int modid) {
    char name[MIB_MAX_TOKEN + 16];
    const char *m = module_name(modid, name);
    return m ? m : "";
}

int first_module(const mib_tree_node *n) {
    return n->module_count > 0 && n->module_list ? n->module_list[0] : n->module_id;
}

// What a listing of nodes adds after a node's type.
void print_node_details(FILE *f, const mib_tree_node *tp) {
    if (tp->tc_index != -1)
        fprintf(f, " tc=%" PRId32, tp->tc_index);
    if (tp->hint)
        fprintf(f, " hint=%s", tp->hint);
    if (tp->units)
        fprintf(f, " units=%s", tp->units);
}

std::string cut(std::string s, size_t max) {
    if (s.size() > max)
        s.resize(max);
    return s;
}

std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char *format, ...) {
    char small[256];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0)
        return {};
    if (size_t(n) < sizeof small)
        return small;
    std::string out(size_t(n) + 1, '\0');
    va_start(ap, format);
    vsnprintf(out.data(), out.size(), format, ap);
    va_end(ap);
    out.resize(size_t(n));
    return out;
}

std::string range_text(int32_t type, const mib_range_list *r) {
    switch (type) {
    case MIB_TYPE_INTEGER:
    case MIB_TYPE_INTEGER32:
        return r->low == r->high ? formatted("%" PRId32, r->low)
                                 : formatted("%" PRId32 "..%" PRId32, r->low, r->high);
    case MIB_TYPE_OCTETSTR:
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UINTEGER:
    case MIB_TYPE_UNSIGNED32:
        return r->low == r->high
                   ? formatted("%" PRIu32, uint32_t(r->low))
                   : formatted("%" PRIu32 "..%" PRIu32, uint32_t(r->low), uint32_t(r->high));
    default:
        return {};
    }
}

const char *access_name(int32_t access) {
    switch (access) {
    case MIB_ACCESS_READONLY:
        return "read-only";
    case MIB_ACCESS_READWRITE:
        return "read-write";
    case MIB_ACCESS_WRITEONLY:
        return "write-only";
    case MIB_ACCESS_NOACCESS:
        return "not-accessible";
    case MIB_ACCESS_CREATE:
        return "read-create";
    case MIB_ACCESS_NOTIFY:
        return "accessible-for-notify";
    default:
        return nullptr;
    }
}

const char *status_name(int32_t status) {
    switch (status) {
    case MIB_STATUS_MANDATORY:
        return "mandatory";
    case MIB_STATUS_OPTIONAL:
        return "optional";
    case MIB_STATUS_OBSOLETE:
        return "obsolete";
    case MIB_STATUS_DEPRECATED:
        return "deprecated";
    case MIB_STATUS_CURRENT:
        return "current";
    default:
        return nullptr;
    }
}

const char *syntax_name(int32_t type) {
    static constexpr const char *kNames[] = {
        nullptr,      "OBJECT IDENTIFIER", "OCTET STRING", "INTEGER",     "NetworkAddress",
        "IpAddress",  "Counter32",         "Gauge32",      "TimeTicks",   "Opaque",
        "NULL",       "Counter64",         "BITS",         "NsapAddress", "UInteger32",
        "Unsigned32", "Integer32"};
    return type >= 1 && type <= MIB_TYPE_INTEGER32 ? kNames[type] : nullptr;
}

// --- the drawn tree ------------------------------------------------------

struct tree_drawing {
    FILE *f;
    int width;
    std::string indent = " ";
    bool was_simple = true;

    int room(int less) const { return width - int(indent.size()) - less; }

    void draw(const mib_tree_node *tp) {
        const size_t last = indent.size() - 1;
        const char last_ch = indent[last];
        indent[last] = '+';
        if (tp->type == MIB_TYPE_OTHER || tp->type > MIB_TYPE_INTEGER32) {
            fprintf(f, "%s--%s(%" PRIu32 ")\n", indent.c_str(), tp->label ? tp->label : "",
                    tp->subid);
            if (tp->indexes) {
                indent[last] = last_ch;
                const int cmax = room(12);
                int cpos = 0;
                fprintf(f, "%s  |  Index: ", indent.c_str());
                for (const mib_index_list *x = tp->indexes; x; x = x->next) {
                    if (x != tp->indexes)
                        fprintf(f, ", ");
                    const char *label = x->label ? x->label : "";
                    const int len = int(std::strlen(label)) + 2;
                    cpos += len;
                    if (cpos > cmax) {
                        fprintf(f, "\n%s  |         ", indent.c_str());
                        cpos = len;
                    }
                    fprintf(f, "%s", label);
                }
                fprintf(f, "\n");
            }
        } else {
            simple(tp, last, last_ch);
        }
        indent[last] = last_ch;
        if (indent.size() + 3 > kMaxIndent)
            return;
        indent += "  |";
        was_simple = tp->type != MIB_TYPE_OTHER;

        // Children by sub-identifier; equal ones come out in reverse list order.
        std::vector<const mib_tree_node *> leaves;
        for (const mib_tree_node *c = tp->child_list; c; c = c->next_peer) {
            auto at = leaves.begin();
            while (at != leaves.end() && (*at)->subid < c->subid)
                ++at;
            leaves.insert(at, c);
        }
        for (size_t i = 0; i < leaves.size(); ++i) {
            if (!was_simple || leaves[i]->type == MIB_TYPE_OTHER)
                fprintf(f, "%s\n", indent.c_str());
            if (i + 1 == leaves.size())
                indent[last + 3] = ' ';
            draw(leaves[i]);
        }
        if (!leaves.empty())
            was_simple = false;
        indent.resize(last + 1);
    }

    void simple(const mib_tree_node *tp, size_t last, char last_ch) {
        const char *acc;
        switch (tp->access) {
        case MIB_ACCESS_READONLY:
            acc = "-R--";
            break;
        case MIB_ACCESS_READWRITE:
            acc = "-RW-";
            break;
        case MIB_ACCESS_WRITEONLY:
            acc = "--W-";
            break;
        case MIB_ACCESS_NOACCESS:
            acc = "----";
            break;
        case MIB_ACCESS_CREATE:
            acc = "CR--";
            break;
        case MIB_ACCESS_NOTIFY:
            acc = "---N";
            break;
        default:
            acc = "    ";
            break;
        }
        static constexpr const char *kTypes[] = {
            "",          "ObjID    ", "String   ", "INTEGER  ", "NetAddr  ", "IpAddr   ",
            "Counter  ", "Gauge    ", "TimeTicks", "Opaque   ", "Null     ", "Counter64",
            "BitString", "NsapAddr ", "UInteger ", "Unsigned ", "Integer32"};
        const char *typ =
            tp->type == MIB_TYPE_INTEGER && tp->enums ? "EnumVal  " : kTypes[tp->type];
        const bool size = tp->type == MIB_TYPE_OCTETSTR || tp->type == MIB_TYPE_OPAQUE;
        fprintf(f, "%s-- %s %s %s(%" PRIu32 ")\n", indent.c_str(), acc, typ,
                tp->label ? tp->label : "", tp->subid);
        indent[last] = last_ch;
        if (tp->tc_index >= 0) {
            const char *tc = get_tc_descriptor(tp->tc_index);
            fprintf(f, "%s        Textual Convention: %s\n", indent.c_str(), tc ? tc : "");
        }
        if (tp->enums) {
            const int cmax = room(16);
            int cpos = 0;
            fprintf(f, "%s        Values: ", indent.c_str());
            for (const mib_enum_list *e = tp->enums; e; e = e->next) {
                if (e != tp->enums)
                    fprintf(f, ", ");
                const std::string entry =
                    cut(formatted("%s(%" PRId32 ")", e->label ? e->label : "", e->value), 79);
                const int w = int(entry.size()) + 2;
                cpos += w;
                if (cpos >= cmax) {
                    fprintf(f, "\n%s                ", indent.c_str());
                    cpos = w;
                }
                fprintf(f, "%s", entry.c_str());
            }
            fprintf(f, "\n");
        }
        if (tp->ranges) {
            fprintf(f, size ? "%s        Size: " : "%s        Range: ", indent.c_str());
            for (const mib_range_list *r = tp->ranges; r; r = r->next) {
                if (r != tp->ranges)
                    fprintf(f, " | ");
                fprintf(f, "%s", range_text(tp->type, r).c_str());
            }
            fprintf(f, "\n");
        }
    }
};

// --- the OID report ------------------------------------------------------

struct report_columns {
    bool labeled = false;
    bool numeric = false;
    bool symbolic = false;
    bool mibchild = false;
    bool suffix = false;
};

report_columns &columns() {
    static report_columns c;
    return c;
}

std::vector<const mib_tree_node *> path_of(const mib_tree_node *n) {
    std::vector<const mib_tree_node *> path;
    for (; n; n = n->parent)
        path.insert(path.begin(), n);
    return path;
}

void report_below(FILE *f, mib_tree_node *tree, int count) {
    ++count;
    const report_columns &c = columns();
    for (;;) {
        mib_tree_node *tp = nullptr;
        for (mib_tree_node *n = tree->child_list; n; n = n->next_peer)
            if (!n->visited && (!tp || n->subid < tp->subid))
                tp = n;
        if (!tp)
            return;
        tp->visited = 1;
        const auto path = path_of(tp);
        if (c.labeled) {
            for (const mib_tree_node *p : path)
                fprintf(f, ".%s(%" PRIu32 ")", p->label ? p->label : "", p->subid);
            fprintf(f, "\n");
        }
        if (c.numeric) {
            for (const mib_tree_node *p : path)
                fprintf(f, ".%" PRIu32, p->subid);
            fprintf(f, "\n");
        }
        if (c.symbolic) {
            for (const mib_tree_node *p : path)
                fprintf(f, ".%s", p->label ? p->label : "");
            fprintf(f, "\n");
        }
        if (c.mibchild) {
            fprintf(f, "\"%s\"\t", tp->label ? tp->label : "");
            fprintf(f, "\t\t\"");
            for (size_t i = 0; i < path.size() && i < kMaxReportPath; ++i)
                fprintf(f, i ? ".%" PRIu32 : "%" PRIu32, path[i]->subid);
            fprintf(f, "\"\n");
        }
        if (c.suffix) {
            for (int i = 0; i < count; ++i)
                fprintf(f, "  ");
            fprintf(f, "%s(%" PRIu32 ") type=%" PRId32, tp->label ? tp->label : "", tp->subid,
                    tp->type);
            print_node_details(f, tp);
            fprintf(f, "\n");
        }
        report_below(f, tp, count);
    }
}

// --- one object's definition ---------------------------------------------

struct text_out {
    u_char **buf;
    size_t *buf_len;
    size_t *out_len;
    int allow;
    bool put(const std::string &s) const {
        return snmp_strcat(buf, buf_len, out_len, allow,
                           reinterpret_cast<const u_char *>(s.c_str())) == 1;
    }
};

// A list of names in braces, wrapping at column 18.
bool put_names(const text_out &o, const std::vector<std::string> &names, int width) {
    int pos = 18;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i && !o.put(", "))
            return false;
        const int len = int(names[i].size());
        if (pos + len + 2 > width) {
            if (!o.put("\n\t\t  "))
                return false;
            pos = 18;
        }
        if (!o.put(names[i]))
            return false;
        pos += len + 2;
    }
    return true;
}

bool definition_body(const text_out &o, const mib_tree_node *tp, int width) {
    if (!tp)
        return o.put("No description\n");
    const std::string first = module_text(first_module(tp));
    if (!o.put("  -- FROM\t" + first))
        return false;
    int pos = int(first.size()) + 16;
    for (int32_t i = 1; tp->module_list && i < tp->module_count; ++i) {
        if (tp->module_list[i] == tp->module_list[i - 1])
            continue;
        const std::string name = module_text(tp->module_list[i]);
        if (pos + int(name.size()) + 2 > width) {
            if (!o.put(",\n  --\t\t"))
                return false;
            pos = 16;
        } else {
            if (!o.put(", "))
                return false;
            pos += 2;
        }
        if (!o.put(name))
            return false;
        pos += int(name.size());
    }
    if (!o.put("\n"))
        return false;
    if (tp->tc_index != -1) {
        const char *tc = get_tc_descriptor(tp->tc_index);
        if (!o.put(std::string("  -- TEXTUAL CONVENTION ") + (tc ? tc : "") + "\n"))
            return false;
    }
    const char *syntax = syntax_name(tp->type);
    if (syntax && !o.put(std::string("  SYNTAX\t") + syntax))
        return false;
    if (tp->ranges) {
        std::string r = " (";
        for (const mib_range_list *rp = tp->ranges; rp; rp = rp->next) {
            if (rp != tp->ranges)
                r += " | ";
            r += range_text(tp->type, rp);
        }
        if (!o.put(r + ") "))
            return false;
    }
    if (tp->enums) {
        if (!o.put(" {"))
            return false;
        int epos = 16 + int(std::strlen(syntax ? syntax : "")) + 2;
        for (const mib_enum_list *e = tp->enums; e; e = e->next) {
            if (e != tp->enums && !o.put(", "))
                return false;
            const std::string entry = cut(
                formatted("%s(%" PRId32 ")", e->label ? e->label : "", e->value), kMaxEntryText);
            const int len = int(entry.size());
            if (epos + len + 2 > width) {
                if (!o.put("\n\t\t  "))
                    return false;
                epos = 18;
            }
            if (!o.put(entry))
                return false;
            epos += len + 2;
        }
        if (!o.put("} "))
            return false;
    }
    if (syntax && !o.put("\n"))
        return false;
    if (tp->hint && !o.put(std::string("  DISPLAY-HINT\t\"") + tp->hint + "\"\n"))
        return false;
    if (tp->units && !o.put(std::string("  UNITS\t\t\"") + tp->units + "\"\n"))
        return false;
    if (tp->access != MIB_ACCESS_NONE) {
        const char *a = access_name(tp->access);
        if (!o.put("  MAX-ACCESS\t" +
                   (a ? std::string(a) : formatted("access_%" PRId32, tp->access)) + "\n"))
            return false;
    }
    if (tp->status != MIB_STATUS_NONE) {
        const char *s = status_name(tp->status);
        if (!o.put("  STATUS\t" + (s ? std::string(s) : formatted("status_%" PRId32, tp->status)) +
                   "\n"))
            return false;
    }
    if (tp->augments && !o.put(std::string("  AUGMENTS\t{ ") + tp->augments + " }\n"))
        return false;
    if (tp->indexes) {
        std::vector<std::string> names;
        for (const mib_index_list *x = tp->indexes; x; x = x->next)
            names.push_back(
                cut(std::string(x->implied ? "IMPLIED " : "") + (x->label ? x->label : ""),
                    kMaxEntryText));
        if (!o.put("  INDEX\t\t{ ") || !put_names(o, names, width) || !o.put(" }\n"))
            return false;
    }
    if (tp->varbinds) {
        std::vector<std::string> names;
        for (const mib_varbind_list *v = tp->varbinds; v; v = v->next)
            names.push_back(cut(v->label ? v->label : "", kMaxEntryText));
        if (!o.put(tp->type == MIB_TYPE_TRAPTYPE ? "  VARIABLES\t{ " : "  OBJECTS\t{ ") ||
            !put_names(o, names, width) || !o.put(" }\n"))
            return false;
    }
    if (tp->description && !o.put(std::string("  DESCRIPTION\t\"") + tp->description + "\"\n"))
        return false;
    if (tp->default_value && !o.put(std::string("  DEFVAL\t{ ") + tp->default_value + " }\n"))
        return false;
    return true;
}

const char *macro_word(int32_t type) {
    if (type <= MIB_TYPE_INTEGER32)
        return " OBJECT-TYPE";
    switch (type) {
    case MIB_TYPE_TRAPTYPE:
        return " TRAP-TYPE";
    case MIB_TYPE_NOTIFTYPE:
        return " NOTIFICATION-TYPE";
    case MIB_TYPE_OBJGROUP:
        return " OBJECT-GROUP";
    case MIB_TYPE_MODID:
        return " MODULE-IDENTITY";
    case MIB_TYPE_AGENTCAP:
        return " AGENT-CAPABILITIES";
    case MIB_TYPE_MODCOMP:
        return " MODULE-COMPLIANCE";
    case MIB_TYPE_OBJIDENTITY:
        return " OBJECT-IDENTITY";
    default:
        return nullptr;
    }
}

bool definition(const text_out &o, const oid *objid, size_t objidlen, int width) {
    const mib_tree_node *tp = objid ? get_tree(objid, objidlen, tree_head) : nullptr;
    if (!tp || objidlen == 0)
        return false;
    const char *word = macro_word(tp->type);
    if (!o.put(std::string(tp->label ? tp->label : "") +
               (word ? std::string(word) : formatted(" type_%" PRId32, tp->type)) + "\n"))
        return false;
    if (!definition_body(o, tp, width) || !o.put("::= {"))
        return false;
    int pos = 5;
    auto part = [&](const std::string &s) {
        if (pos + int(s.size()) + 2 > width) {
            if (!o.put("\n     "))
                return false;
            pos = 5;
        }
        pos += int(s.size());
        return o.put(s);
    };
    size_t i = 0;
    const mib_tree_node *list = tree_head;
    for (; i + 1 < objidlen; ++i) {
        const mib_tree_node *n = list;
        while (n && n->subid != objid[i])
            n = n->next_peer;
        if (!n)
            break;
        while (n->next_peer && n->next_peer->subid == objid[i])
            n = n->next_peer;
        const bool anonymous = !n->label || std::strncmp(n->label, "anonymous#", 10) == 0;
        if (!part(anonymous
                      ? formatted(" %" PRIu32, n->subid)
                      : cut(formatted(" %s(%" PRIu32 ")", n->label, n->subid), kMaxEntryText)))
            return false;
        list = n->child_list;
    }
    for (; i + 1 < objidlen; ++i)
        if (!part(formatted(" %" PRIu32, objid[i])))
            return false;
    return part(formatted(" %" PRIu32 " }", objid[objidlen - 1]));
}

} // namespace

namespace varlune::mib {

int sprint_realloc_description(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const oid *objid, size_t objidlen, int width) {
    return vl_guarded(0, [&] {
        return definition(text_out{buf, buf_len, out_len, allow_realloc}, objid, objidlen, width)
                   ? 1
                   : 0;
    });
}

} // namespace varlune::mib

extern "C" {

void print_subtree(FILE *f, struct mib_tree_node *tree, int count) noexcept {
    if (!f || !tree)
        return;
    try {
        const std::string pad(size_t(count > 0 ? count : 0) * 2, ' ');
        fprintf(f, "%sChildren of %s(%" PRIu32 "):\n", pad.c_str(), tree->label ? tree->label : "",
                tree->subid);
        for (const mib_tree_node *tp = tree->child_list; tp; tp = tp->next_peer) {
            fprintf(f, "%s  %s:%s(%" PRIu32 ") type=%" PRId32, pad.c_str(),
                    module_text(first_module(tp)).c_str(), tp->label ? tp->label : "", tp->subid,
                    tp->type);
            print_node_details(f, tp);
            if (tp->module_count > 1 && tp->module_list) {
                fprintf(f, " modules:");
                for (int32_t i = 1; i < tp->module_count; ++i)
                    fprintf(f, " %s", module_text(tp->module_list[i]).c_str());
            }
            fprintf(f, "\n");
        }
        for (mib_tree_node *tp = tree->child_list; tp; tp = tp->next_peer)
            if (tp->child_list)
                print_subtree(f, tp, count + 1);
    } catch (...) {
    }
}

void print_ascii_dump_tree(FILE *f, struct mib_tree_node *tree, int count) noexcept {
    if (!f || !tree)
        return;
    for (const mib_tree_node *tp = tree->child_list; tp; tp = tp->next_peer)
        fprintf(f, "%s OBJECT IDENTIFIER ::= { %s %" PRIu32 " }\n", tp->label ? tp->label : "",
                tree->label ? tree->label : "", tp->subid);
    for (mib_tree_node *tp = tree->child_list; tp; tp = tp->next_peer)
        if (tp->child_list)
            print_ascii_dump_tree(f, tp, count + 1);
}

void print_mib_tree(FILE *f, struct mib_tree_node *tree, int width) noexcept {
    if (!f || !tree)
        return;
    try {
        tree_drawing d{f, width};
        d.draw(tree);
    } catch (...) {
    }
}

void print_mib(FILE *f) noexcept {
    print_subtree(f, tree_head, 0);
}

void print_ascii_dump(FILE *f) noexcept {
    if (!f)
        return;
    fprintf(f, "dump DEFINITIONS ::= BEGIN\n");
    print_ascii_dump_tree(f, tree_head, 0);
    fprintf(f, "END\n");
}

void print_oid_report_enable_labeledoid(void) noexcept {
    columns().labeled = true;
}
void print_oid_report_enable_oid(void) noexcept {
    columns().numeric = true;
}
void print_oid_report_enable_symbolic(void) noexcept {
    columns().symbolic = true;
}
void print_oid_report_enable_mibchildoid(void) noexcept {
    columns().mibchild = true;
}
void print_oid_report_enable_suffix(void) noexcept {
    columns().suffix = true;
}

void print_oid_report(FILE *f) noexcept {
    if (!f)
        return;
    clear_tree_flags(tree_head);
    // Out of memory for a node's path, the report stops where it got to.
    vl_guarded([&] {
        for (mib_tree_node *tp = tree_head; tp; tp = tp->next_peer)
            report_below(f, tp, 0);
    });
}

u_char mib_to_asn_type(int mib_type) noexcept {
    switch (mib_type) {
    case MIB_TYPE_OBJID:
        return ASN_OBJECT_ID;
    case MIB_TYPE_OCTETSTR:
        return ASN_OCTET_STR;
    case MIB_TYPE_INTEGER:
    case MIB_TYPE_INTEGER32:
        return ASN_INTEGER;
    case MIB_TYPE_NETADDR:
    case MIB_TYPE_IPADDR:
        return ASN_IPADDRESS;
    case MIB_TYPE_COUNTER:
        return ASN_COUNTER;
    case MIB_TYPE_GAUGE:
    case MIB_TYPE_UINTEGER:
    case MIB_TYPE_UNSIGNED32:
        return ASN_GAUGE;
    case MIB_TYPE_TIMETICKS:
        return ASN_TIMETICKS;
    case MIB_TYPE_OPAQUE:
        return ASN_OPAQUE;
    case MIB_TYPE_NULL:
        return ASN_NULL;
    case MIB_TYPE_COUNTER64:
        return ASN_COUNTER64;
    case MIB_TYPE_BITSTRING:
        return ASN_BIT_STR;
    case MIB_TYPE_NSAPADDRESS:
        return ASN_NSAP;
    default:
        return 0xff;
    }
}

} // extern "C"
