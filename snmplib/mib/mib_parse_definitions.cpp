// Reading one MIB module file definition by definition: the file loop,
// OBJECT-TYPE, textual conventions and other type assignments, OBJECT
// IDENTIFIER values, and the list readers the macros share.
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib_parse.h>
#include <varlune/tools.h>

#include "foundation/libc_names.h"
#include "mib/mib_parse_internal.h"

namespace varlune::mib {

namespace {

constexpr const char *kAnonymous = "anonymous#";
// Longest DEFVAL text kept, in characters without the terminator. Longer text is cut, not
// rejected.
constexpr size_t kMaxDefval = 511;

// Grows for the life of the library: labels made in different reads never meet.
unsigned anonymous_counter = 0;

// Tells whether a token may stand at the left of a definition. Besides plain labels these are type
// names that the tokenizer returns as keywords but that a base module defines itself, as in
// "Counter ::= ...". The file loop takes a token outside this list as a reserved word, which only
// MACRO may follow.
bool is_definable_name(int type) {
    switch (type) {
    case LABEL:
    case INTEGER:
    case NETADDR:
    case IPADDR:
    case COUNTER:
    case GAUGE:
    case TIMETICKS:
    case KW_OPAQUE:
    case NSAPADDRESS:
    case COUNTER64:
    case UINTEGER32:
    case APPSYNTAX:
    case OBJSYNTAX:
    case SIMPLESYNTAX:
    case OBJNAME:
    case NOTIFNAME:
    case UNSIGNED32:
    case INTEGER32:
        return true;
    default:
        return false;
    }
}

// One step of an OID value, in one of three forms: "org" has a label and subid kNoSubid, "3" has a
// subid and a null label, and "org(3)" has both.
struct oid_element {
    uint32_t subid = kNoSubid;
    int modid = 0;
    char *label = nullptr;
};

// Owns the labels of its elements, so each early return in the readers frees them. Code that moves
// a label out must set the element's pointer to null, or the label is freed twice.
struct oid_elements {
    oid_element items[kMaxOidElements];
    ~oid_elements() {
        for (oid_element &e : items)
            varlune_free(e.label);
    }
};

// A sub-identifier of an OID value; false after a report when it does not
// fit 32 bits, which would otherwise put the definition at a wrong OID.
bool subid_of(const char *token, const char *name, uint32_t &subid) {
    bool overflow = false;
    // The largest value that fits is 4294967295; "4294967296" sets overflow and is reported under
    // the name being defined.
    subid = parse_unsigned32(token, &overflow);
    if (!overflow)
        return true;
    const std::string message = std::string("Sub-identifier ") + token + " too large";
    print_error(message.c_str(), name, QUOTESTRING);
    return false;
}

// Reads "{ ... }" into elements: labels, labels with a number in
// parentheses, or bare numbers. Returns the count, 0 after a report.
int get_oid(FILE *fp, oid_elements &out, const char *name) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET) {
        print_error("Expected \"{\"", token, type);
        return 0;
    }
    type = get_token(fp, token, kMaxToken);
    // The closing brace has to be met at an index below the limit, so a value can hold at most
    // kMaxOidElements - 1 steps. At the top of each pass, type and token already hold the first
    // token of the next element.
    for (int count = 0; count < kMaxOidElements; ++count) {
        oid_element &e = out.items[count];
        e.modid = state().current_module;
        e.subid = kNoSubid;
        // An empty "{ }" gives 0 here without a report of its own; parse_objectid treats 0 as an
        // error and reports it.
        if (type == RIGHTBRACKET)
            return count;
        if (type == LABEL) {
            // The label is stored before the number is checked. If a later token is wrong, the
            // destructor of the caller's elements frees it.
            e.label = dup_text(token);
            type = get_token(fp, token, kMaxToken);
            if (type != LEFTPAREN)
                continue; // the token read starts the next element
            type = get_token(fp, token, kMaxToken);
            if (type != NUMBER) {
                print_error("Expected a number", token, type);
                return 0;
            }
            if (!subid_of(token, name, e.subid))
                return 0;
            type = get_token(fp, token, kMaxToken);
            if (type != RIGHTPAREN) {
                print_error("Expected a closing parenthesis", token, type);
                return 0;
            }
        } else if (type == NUMBER) {
            if (!subid_of(token, name, e.subid))
                return 0;
        } else {
            print_error("Expected label or number", token, type);
            return 0;
        }
        type = get_token(fp, token, kMaxToken);
    }
    print_error("Too long OID", token, type);
    return 0;
}

// Names for the three top arcs of the OID tree, needed when a value starts with a bare number. Any
// other number has no name here and gives null.
const char *root_label(uint32_t subid) {
    switch (subid) {
    case 0:
        return "ccitt";
    case 1:
        return "iso";
    case 2:
        return "joint-iso-ccitt";
    default:
        return nullptr;
    }
}

// An OID value turned into parse nodes: one per step of the value, the
// defined name last.
parse_node *parse_objectid(FILE *fp, const char *name) {
    oid_elements loid;
    const int length = get_oid(fp, loid, name);
    if (length <= 0) {
        print_error("Bad object identifier", nullptr, CONTINUE);
        return nullptr;
    }
    oid_element *op = loid.items;
    // Each node refers to its parent by label, so the first step needs one. A leading 1 becomes
    // "iso", which makes "{ 1 3 6 }" read like "{ iso 3 6 }".
    if (!op->label) {
        // A single bare number would have no parent to hang the new name on.
        if (length == 1) {
            print_error("Attempt to define a root oid", name, OBJECT);
            return nullptr;
        }
        if (const char *root = root_label(op->subid))
            op->label = dup_text(root);
    }
    // With one labelled step there is no pair to walk: the label becomes the parent of the new
    // name, and the subid stays kNoSubid unless a number stood in parentheses.
    if (length == 1) {
        parse_node *np = alloc_node(op->modid);
        if (!np)
            return nullptr;
        np->subid = op->subid;
        np->label = dup_text(name);
        np->parent = op->label;
        // The node owns the string now; without this the destructor of loid would free it as well.
        op->label = nullptr;
        return np;
    }
    parse_node *root = nullptr, *last = nullptr;
    // Each pair of neighbours makes one node, the left being the parent and the right the child,
    // so n steps give n - 1 nodes. For x ::= { 1 3 6 } the first is anonymous#0 with parent iso
    // and subid 3, the second x with parent anonymous#0 and subid 6.
    for (int count = 0; count < length - 1; ++count) {
        oid_element &a = loid.items[count];
        oid_element &b = loid.items[count + 1];
        // A step without a label cannot be a parent. This happens when the value starts with a
        // number that root_label does not know; as no step gets a made-up label then, "{ 5 3 }"
        // ends with no nodes and a null result.
        if (!a.label || (!b.label && b.subid == kNoSubid))
            continue;
        parse_node *np = alloc_node(b.modid);
        if (!np)
            break;
        (root ? last->next : root) = np;
        last = np;
        np->parent = dup_text(a.label);
        // The last step takes the name being defined, whatever label the value wrote there.
        if (count == length - 2) {
            np->label = dup_text(name);
        } else {
            if (!b.label) {
                // The made-up label is stored in the element, not only in the node, because the
                // next pass reads it as the parent's label.
                const std::string anon = kAnonymous + std::to_string(anonymous_counter++);
                b.label = dup_text(anon.c_str());
            }
            np->label = dup_text(b.label);
        }
        // A step given by label alone has no number to place it under its parent, so the node is
        // kept but its subid is left as alloc_node set it.
        if (b.subid != kNoSubid)
            np->subid = b.subid;
        else
            print_error("Warning: This entry is pretty silly", np->label, CONTINUE);
    }
    return root;
}

// "{" is read already; a nested "{" counts, a quoted string is kept in
// backslash-quote pairs.
bool read_defval(FILE *fp, parse_node *np) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET) {
        print_error("Bad DEFAULTVALUE", token, type);
        return false;
    }
    std::string text;
    auto add = [&](std::string_view chunk) {
        // The text never grows past kMaxDefval, so this subtraction cannot wrap. Once the text is
        // full the tokens are still read but no longer kept, which leaves the file at the right
        // place after the closing brace.
        const size_t room = kMaxDefval - text.size();
        text.append(chunk.substr(0, room));
    };
    int level = 1;
    for (;;) {
        type = get_token(fp, token, kMaxToken);
        // The level drops only on a closing brace, and the outermost one ends the loop before it
        // is added. DEFVAL { { a } } therefore gives "{ a }".
        if ((type == RIGHTBRACKET && --level == 0) || type == ENDOFFILE)
            break;
        if (type == LEFTBRACKET)
            ++level;
        if (type == QUOTESTRING)
            add("\\\"");
        add(token);
        if (type == QUOTESTRING)
            add("\\\"");
        add(" ");
    }
    if (type != RIGHTBRACKET) {
        print_error("Bad DEFAULTVALUE", token, type);
        return false;
    }
    // Each token is followed by a space, so one is left over at the end.
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    // A repeated DEFVAL clause replaces the earlier text.
    varlune_free(np->default_value);
    np->default_value = dup_text(text.c_str());
    return true;
}

// A braced value that must at least balance (NUM-ENTRIES).
bool toss_object_identifier(FILE *fp) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET)
        return false;
    // The contents are not looked at; only the depth of the braces counts. The caller reports a
    // failure.
    int level = 1;
    while (level > 0) {
        type = get_token(fp, token, kMaxToken);
        if (type == ENDOFFILE)
            return false;
        if (type == LEFTBRACKET)
            ++level;
        else if (type == RIGHTBRACKET)
            --level;
    }
    return true;
}

// Lets parse_objecttype return from any error and still free the half-filled node with everything
// hung on it.
struct node_deleter {
    void operator()(parse_node *np) const { free_node(np); }
};
using node_ptr = std::unique_ptr<parse_node, node_deleter>;

// Reads the clauses in their fixed order, SYNTAX, UNITS, ACCESS and STATUS, then the optional ones
// in any order up to "::=", and last the OID value. Two tokens are kept: the type in token, and in
// nexttoken the one after it, which tells whether a constraint follows. Returns null on any error;
// the file loop then gives up the file.
parse_node *parse_objecttype(FILE *fp, const char *name) {
    char token[kMaxToken], nexttoken[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_ptr np(alloc_node(state().current_module));
    if (!np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    if (type != SYNTAX) {
        print_error("Bad format for OBJECT-TYPE", token, type);
        return nullptr;
    }
    type = get_token(fp, token, kMaxToken);
    if (type == OBJECT) {
        type = get_token(fp, token, kMaxToken);
        if (type != IDENTIFIER) {
            print_error("Expected IDENTIFIER", token, type);
            return nullptr;
        }
        // The two words OBJECT IDENTIFIER become the single type OBJID, so the switch below
        // handles one case.
        type = OBJID;
    }
    if (type == LABEL) {
        // A named type is replaced by the type behind it, and the enums, ranges and hint of the
        // convention are put in the node. A result of LABEL means the name was not resolved; that
        // gives at most a warning, and the switch below still accepts it.
        const int tctype = get_tc(token, state().current_module, &np->tc_index, &np->enums,
                                  &np->ranges, &np->hint);
        if (tctype == LABEL && warning_level() > 1)
            print_error("Warning: No known translation for type", token, type);
        type = tctype;
    }
    np->type = type;
    int nexttype = get_token(fp, nexttoken, kMaxToken);
    switch (type) {
    case SEQUENCE:
        if (nexttype == OF) {
            nexttype = get_token(fp, nexttoken, kMaxToken);
            // The first read after OF takes the name of the row type, which is not kept; this one
            // takes the token after it, where the clauses go on.
            nexttype = get_token(fp, nexttoken, kMaxToken);
        }
        break;
    case INTEGER:
    case INTEGER32:
    case UINTEGER32:
    case UNSIGNED32:
    case COUNTER:
    case GAUGE:
    case BITSTRING:
    case LABEL:
        if (nexttype == LEFTBRACKET) {
            // A list written in the object itself replaces the one that came from the textual
            // convention, so the old one is freed first.
            free_enums(np->enums);
            np->enums = parse_enumlist(fp);
            nexttype = get_token(fp, nexttoken, kMaxToken);
        } else if (nexttype == LEFTPAREN) {
            free_ranges(np->ranges);
            np->ranges = parse_ranges(fp);
            nexttype = get_token(fp, nexttoken, kMaxToken);
        }
        break;
    case OCTETSTR:
    case KW_OPAQUE:
        if (nexttype == LEFTPAREN) {
            // Set only when the whole form "( SIZE ( ... ) )" has been read; any other shape drops
            // out of the nested tests and ends in one report.
            bool good = false;
            nexttype = get_token(fp, nexttoken, kMaxToken);
            if (nexttype == SIZE) {
                nexttype = get_token(fp, nexttoken, kMaxToken);
                if (nexttype == LEFTPAREN) {
                    free_ranges(np->ranges);
                    np->ranges = parse_ranges(fp);
                    nexttype = get_token(fp, nexttoken, kMaxToken);
                    // parse_ranges has read up to the inner parenthesis; this one closes the part
                    // opened before SIZE.
                    if (nexttype == RIGHTPAREN) {
                        nexttype = get_token(fp, nexttoken, kMaxToken);
                        good = true;
                    }
                }
            }
            if (!good) {
                print_error("Bad SIZE syntax", token, type);
                return nullptr;
            }
        }
        break;
    // These types take no constraint here. If one follows, its "(" or "{" fails the ACCESS test
    // below.
    case OBJID:
    case NETADDR:
    case IPADDR:
    case TIMETICKS:
    case NUL:
    case NSAPADDRESS:
    case COUNTER64:
        break;
    default:
        print_error("Bad syntax", token, type);
        return nullptr;
    }
    if (nexttype == UNITS) {
        // The text goes into the large buffer, as a quoted string may be longer than a token.
        type = get_token(fp, quoted.data(), kMaxQuoteString);
        if (type != QUOTESTRING) {
            print_error("Bad UNITS", quoted.c_str(), type);
            return nullptr;
        }
        np->units = dup_text(quoted.c_str());
        nexttype = get_token(fp, nexttoken, kMaxToken);
    }
    if (nexttype != ACCESS) {
        print_error("Should be ACCESS", nexttoken, nexttype);
        return nullptr;
    }
    type = get_token(fp, token, kMaxToken);
    if (type != READONLY && type != READWRITE && type != WRITEONLY && type != NOACCESS &&
        type != READCREATE && type != ACCNOTIFY) {
        print_error("Bad ACCESS type", token, type);
        return nullptr;
    }
    np->access = type;
    type = get_token(fp, token, kMaxToken);
    if (type != STATUS) {
        print_error("Should be STATUS", token, type);
        return nullptr;
    }
    type = get_token(fp, token, kMaxToken);
    if (type != MANDATORY && type != CURRENT && type != KW_OPTIONAL && type != OBSOLETE &&
        type != DEPRECATED) {
        print_error("Bad STATUS", token, type);
        return nullptr;
    }
    np->status = type;

    type = get_token(fp, token, kMaxToken);
    // The clauses may come in any order and may be missing. Reaching the end of the file also
    // leaves the loop and is caught by the test after it.
    while (type != EQUALS && type != ENDOFFILE) {
        switch (type) {
        case DESCRIPTION:
        case REFERENCE:
            // The result is the type of the token read for the clause; anything but a quoted
            // string ends the definition.
            if (read_text_clause(fp, type, np.get(), quoted.data(), kMaxQuoteString) != QUOTESTRING)
                return nullptr;
            break;
        case INDEX:
            // INDEX and AUGMENTS exclude each other, and whichever comes second is rejected, so
            // both cases test for the other.
            if (np->augments) {
                print_error("Cannot have both INDEX and AUGMENTS", token, type);
                return nullptr;
            }
            free_indexes(np->indexes);
            // The pointer is cleared because the list behind it was just freed: should the read
            // fail, free_node must not meet the old list again.
            np->indexes = nullptr;
            if (!get_indexes(fp, &np->indexes)) {
                print_error("Bad INDEX list", token, type);
                return nullptr;
            }
            break;
        case AUGMENTS: {
            if (np->indexes) {
                print_error("Cannot have both INDEX and AUGMENTS", token, type);
                return nullptr;
            }
            mib_index_list *list = nullptr;
            if (!get_indexes(fp, &list) || !list) {
                free_indexes(list);
                print_error("Bad AUGMENTS list", token, type);
                return nullptr;
            }
            varlune_free(np->augments);
            // AUGMENTS is read with the INDEX reader, but only the first name counts. Its string
            // moves to the node, and the null below keeps free_indexes from freeing it with the
            // rest.
            np->augments = list->label;
            list->label = nullptr;
            free_indexes(list);
            break;
        }
        case DEFVAL:
            if (!read_defval(fp, np.get()))
                return nullptr;
            break;
        case NUM_ENTRIES:
            if (!toss_object_identifier(fp)) {
                print_error("Bad Object Identifier", token, type);
                return nullptr;
            }
            break;
        default:
            print_error("Bad format of optional clauses", token, type);
            return nullptr;
        }
        type = get_token(fp, token, kMaxToken);
    }
    if (type != EQUALS) {
        print_error("Bad format", token, type);
        return nullptr;
    }
    // The node is released because merge_parse_objectid takes it over in every case, and frees it
    // itself when the OID value is bad.
    return merge_parse_objectid(np.release(), fp, name);
}

// The constraint of a tagged type, skipped: SIZE for an OCTET STRING,
// numbers and ranges for an INTEGER. Leaves the token after it in ntoken.
bool skip_tagged_constraint(FILE *fp, int type, int *ntype, char *ntoken) {
    bool size = false;
    switch (type) {
    // The opening parenthesis was read by the caller. For "(SIZE (4))" this case takes SIZE and
    // the second "(", then falls into the number reading it shares with INTEGER.
    case OCTETSTR:
        *ntype = get_token(fp, ntoken, kMaxToken);
        if (*ntype != SIZE) {
            print_error("Expected SIZE", ntoken, *ntype);
            return false;
        }
        size = true;
        *ntype = get_token(fp, ntoken, kMaxToken);
        if (*ntype != LEFTPAREN) {
            print_error("Expected \"(\" after SIZE", ntoken, *ntype);
            return false;
        }
        [[fallthrough]];
    case INTEGER:
        *ntype = get_token(fp, ntoken, kMaxToken);
        do {
            if (*ntype != NUMBER)
                print_error("Expected NUMBER", ntoken, *ntype);
            *ntype = get_token(fp, ntoken, kMaxToken);
            if (*ntype == RANGE) {
                *ntype = get_token(fp, ntoken, kMaxToken);
                if (*ntype != NUMBER)
                    print_error("Expected NUMBER", ntoken, *ntype);
                *ntype = get_token(fp, ntoken, kMaxToken);
            }
        } while (*ntype == BAR);
        if (*ntype != RIGHTPAREN) {
            print_error("Expected \")\"", ntoken, *ntype);
            return false;
        }
        *ntype = get_token(fp, ntoken, kMaxToken);
        // The parenthesis just read closed the inner pair; the one opened before SIZE is still to
        // come.
        if (size) {
            if (*ntype != RIGHTPAREN) {
                print_error("Expected \")\" to terminate SIZE", ntoken, *ntype);
                return false;
            }
            *ntype = get_token(fp, ntoken, kMaxToken);
        }
        return true;
    default:
        return true;
    }
}

// A type assignment "name ::= type". Returns the nodes of an OID value,
// otherwise null; *ntype and ntoken get the token after the assignment,
// which the file loop takes next. *fatal is set when the report ends the
// file.
parse_node *parse_asntype(FILE *fp, const char *name, int *ntype, char *ntoken, bool *fatal) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    // The members of a SEQUENCE or CHOICE are not kept: the braces are counted until the outer one
    // closes, and no node results.
    if (type == SEQUENCE || type == CHOICE) {
        int level = 0;
        while ((type = get_token(fp, token, kMaxToken)) != ENDOFFILE) {
            if (type == LEFTBRACKET) {
                ++level;
            } else if (type == RIGHTBRACKET && --level == 0) {
                *ntype = get_token(fp, ntoken, kMaxToken);
                return nullptr;
            }
        }
        // Without the closing brace the rest of the file has been used up, so there is no token to
        // go on from.
        print_error("Expected \"}\"", token, type);
        *fatal = true;
        return nullptr;
    }
    if (type == LEFTBRACKET) {
        // get_oid expects to read the opening brace itself, so it is pushed back. One character of
        // push-back is what the C library guarantees.
        ungetc('{', fp);
        parse_node *np = parse_objectid(fp, name);
        if (!np) {
            *fatal = true;
            return nullptr;
        }
        *ntype = get_token(fp, ntoken, kMaxToken);
        return np;
    }
    // A tag such as "[APPLICATION 1]" is skipped, then an optional IMPLICIT, and the base type is
    // read. No convention is recorded for a tagged type.
    if (type == LEFTSQBRACK) {
        do
            type = get_token(fp, token, kMaxToken);
        while (type != ENDOFFILE && type != RIGHTSQBRACK);
        if (type != RIGHTSQBRACK) {
            print_error("Expected \"]\"", token, type);
            *fatal = true;
            return nullptr;
        }
        type = get_token(fp, token, kMaxToken);
        if (type == IMPLICIT)
            type = get_token(fp, token, kMaxToken);
        *ntype = get_token(fp, ntoken, kMaxToken);
        // After a bad constraint the file loop goes on from the token that
        // did not fit.
        if (*ntype == LEFTPAREN)
            (void)skip_tagged_constraint(fp, type, ntype, ntoken);
        return nullptr;
    }

    char *hint = nullptr;
    char *descr = nullptr;
    std::string quoted(kMaxQuoteString, '\0');
    // Clauses are read until SYNTAX. Only the display hint and, when descriptions are saved, the
    // description are kept; a later clause of the same kind replaces an earlier one.
    if (type == CONVENTION) {
        while (type != SYNTAX && type != ENDOFFILE) {
            if (type == DISPLAYHINT) {
                type = get_token(fp, token, kMaxToken);
                if (type != QUOTESTRING) {
                    // Reported but not fatal: the token that was read instead is looked at as the
                    // next clause on the next pass.
                    print_error("DISPLAY-HINT must be string", token, type);
                } else {
                    varlune_free(hint);
                    hint = dup_text(token);
                }
            } else if (type == DESCRIPTION && save_descriptions()) {
                type = get_token(fp, quoted.data(), kMaxQuoteString);
                if (type != QUOTESTRING) {
                    print_error("DESCRIPTION must be string", quoted.c_str(), type);
                } else {
                    varlune_free(descr);
                    descr = dup_text(quoted.c_str());
                }
            } else {
                // Skips whatever is not kept, such as STATUS and its value. The large buffer is
                // used because the skipped token may be a whole description.
                type = get_token(fp, quoted.data(), kMaxQuoteString);
            }
        }
        // The loop stopped at SYNTAX, so the base type comes next.
        type = get_token(fp, token, kMaxToken);
    }
    if (type == OBJECT) {
        type = get_token(fp, token, kMaxToken);
        if (type != IDENTIFIER) {
            print_error("Expected IDENTIFIER", token, type);
            varlune_free(hint);
            varlune_free(descr);
            *ntype = type;
            // Not fatal: the token that did not fit goes back to the file loop, which takes it as
            // the start of the next definition.
            std::snprintf(ntoken, kMaxToken, "%s", token);
            return nullptr;
        }
        type = OBJID;
    }
    // Only a base type given by name can set this to the index of another convention, from which
    // the missing parts are copied at the end.
    int base_tc = -1;
    if (type == LABEL)
        type = get_tc(token, state().current_module, &base_tc, nullptr, nullptr, nullptr);

    // A convention that cannot be kept still has its constraint read, so
    // that the file goes on after it.
    const int slot = add_tc(type, state().current_module, name, hint, descr, token);
    // A slot below 0 means that the convention was not recorded. Then hint and descr are still
    // owned here and are freed below; otherwise they belong to the convention.
    mib_textual_convention *tcp = slot >= 0 ? tc_slot(slot) : nullptr;
    if (!tcp) {
        varlune_free(hint);
        varlune_free(descr);
    }
    *ntype = get_token(fp, ntoken, kMaxToken);
    if (*ntype == LEFTPAREN) {
        mib_range_list *ranges = parse_ranges(fp);
        if (tcp)
            tcp->ranges = ranges;
        else
            free_ranges(ranges);
        *ntype = get_token(fp, ntoken, kMaxToken);
    } else if (*ntype == LEFTBRACKET) {
        mib_enum_list *enums = parse_enumlist(fp);
        if (tcp)
            tcp->enums = enums;
        else
            free_enums(enums);
        *ntype = get_token(fp, ntoken, kMaxToken);
    }
    // A convention refining another keeps what it does not restate.
    if (const mib_textual_convention *base = tcp ? tc_slot(base_tc) : nullptr) {
        // The parts are copied, not shared, so each convention can free its own. For B refining A
        // with new ranges only, B keeps its ranges and gets A's hint and enums.
        if (!tcp->hint)
            tcp->hint = dup_text(base->hint);
        if (!tcp->ranges)
            tcp->ranges = copy_ranges(base->ranges);
        if (!tcp->enums)
            tcp->enums = copy_enums(base->enums);
    }
    return nullptr;
}

// Reports each listed name that is not in known. The current line is moved to the place where the
// name was listed, so that the message points there and not at END, and is put back afterwards.
void check_pending(const std::vector<pending_name> &names,
                   const std::unordered_set<std::string_view> &known, const char *message) {
    parse_state &s = state();
    const int saved_line = s.line;
    for (const pending_name &p : names) {
        if (known.count(p.name))
            continue;
        s.line = p.line;
        print_error(message, p.name.c_str(), QUOTESTRING);
    }
    s.line = saved_line;
}

// The names that a module's groups and compliances may list: its own
// definitions and its imports.
void check_module_names(const parse_node *root) {
    const pending_lists &p = state().pending;
    // Most of the cost is in building the set, so a module that lists no names skips it.
    if (p.groups.empty() && p.objects.empty() && p.notifications.empty())
        return;
    // The labels stay alive while the check runs.
    std::unordered_set<std::string_view> known;
    // The nodes made for intermediate steps of OID values count too, not just the names on the
    // left of a definition.
    for (const parse_node *np = root; np; np = np->next)
        if (np->label)
            known.insert(np->label);
    if (const mib_module *mp = find_module(state().current_module))
        for (int i = 0; i < mp->import_count; ++i)
            if (mp->imports[i].label)
                known.insert(mp->imports[i].label);
    check_pending(p.groups, known, "Undefined OBJECT-GROUP");
    check_pending(p.objects, known, "Undefined OBJECT");
    check_pending(p.notifications, known, "Undefined NOTIFICATION");
}

// The pending names of an enclosing read are set aside from DEFINITIONS
// to END, and put back however the module ends.
class module_scope {
  public:
    module_scope() = default;
    module_scope(const module_scope &) = delete;
    module_scope &operator=(const module_scope &) = delete;
    ~module_scope() { leave(); }
    // A second call does nothing, so the names saved by the first are not overwritten.
    void enter() {
        if (active_)
            return;
        saved_ = std::move(state().pending);
        // A moved-from object has no defined contents, so a fresh one is assigned for the new
        // module to start empty.
        state().pending = pending_lists{};
        active_ = true;
    }
    // Called at END and again by the destructor; the flag makes the second call harmless, so the
    // outer names are put back once.
    void leave() {
        if (!active_)
            return;
        state().pending = std::move(saved_);
        active_ = false;
    }
    // Tells the file loop whether it is between DEFINITIONS and END, which is how it finds a stray
    // END and a nested module.
    bool active() const { return active_; }

  private:
    pending_lists saved_;
    bool active_ = false;
};

} // namespace

// Reads the OID value that ends a macro and puts np in the list as the node of the defined name.
// It owns np from the start: on failure np is freed, on success it is in the returned list. For "{
// ifEntry 1 }" the list has one node and np itself is returned; for "{ a 2 1 }" the node for step
// 2 comes first and np follows it.
parse_node *merge_parse_objectid(parse_node *np, FILE *fp, const char *name) {
    parse_node *list = parse_objectid(fp, name);
    if (!list) {
        free_node(np);
        return nullptr;
    }
    // The macro's node takes the place of the value's last node.
    parse_node *before = nullptr, *last = list;
    while (last->next) {
        before = last;
        last = last->next;
    }
    // Only the position in the tree, that is label, subid, modid and parent, comes from the value;
    // the type, access and other clauses read earlier stay in np.
    varlune_free(np->label);
    varlune_free(np->parent);
    np->label = last->label;
    np->subid = last->subid;
    np->modid = last->modid;
    np->parent = last->parent;
    // The strings moved to np, so the old node must not free them.
    last->label = last->parent = nullptr;
    free_node(last);
    // The value had a single node, so np is the whole list.
    if (!before)
        return np;
    before->next = np;
    return list;
}

// Reads a file of one or more modules. At each END the nodes gathered so far are handed to
// link_module, so the result holds only those read after the last END, and null is the normal
// result of a complete file. Null also comes back on a syntax error, so the caller has to tell the
// two apart by load_error.
parse_node *parse_file(FILE *fp) {
    char token[kMaxToken], name[kMaxToken];
    int type = LABEL, lasttype = LABEL;
    parse_state &s = state();
    // Its destructor puts back the enclosing read's pending names on every way out, including an
    // error or a file that ends without END.
    module_scope scope;
    parse_node *root = nullptr, *tail = nullptr;
    // Frees only the nodes gathered since the last END; modules linked before the error stay.
    auto fail = [&]() -> parse_node * {
        s.load_error = MIB_MODULE_SYNTAX_ERROR;
        free_node_list(root);
        return nullptr;
    };

    while (type != ENDOFFILE) {
        // parse_asntype has to read one token too far to see whether a constraint follows.
        // CONTINUE says that type and token already hold that token, so none is read here and none
        // is lost.
        if (lasttype == CONTINUE)
            lasttype = type;
        else
            type = lasttype = get_token(fp, token, kMaxToken);

        switch (type) {
        case END: {
            if (!scope.active()) {
                print_error("Error, END before start of MIB", nullptr, type);
                return fail();
            }
            // This has to come before leave(), which swaps the pending names out, and before the
            // nodes are handed over, as their labels are the known names.
            check_module_names(root);
            scope.leave();
            mib_module *mp = find_module(s.current_module);
            link_module(mp, root);
            // The nodes belong to the module now. Without this a later error would free them
            // through fail().
            root = tail = nullptr;
            continue;
        }
        case IMPORTS:
            parse_imports(fp);
            continue;
        case EXPORTS:
            // The exported names are not used; the clause is skipped up to its semicolon.
            while (type != SEMI && type != ENDOFFILE)
                type = get_token(fp, token, kMaxToken);
            continue;
        case ENDOFFILE:
            continue;
        default:
            // Leaves the switch for the definition code below it. The other cases end in continue
            // and never get there.
            if (is_definable_name(type))
                break;
            // Another keyword at the top level: only a MACRO may follow it.
            std::snprintf(name, sizeof name, "%s", token);
            type = get_token(fp, token, kMaxToken);
            if (type == MACRO) {
                if (!parse_macro(fp, name)) {
                    print_error("Bad parse of MACRO", nullptr, type);
                    s.load_error = MIB_MODULE_SYNTAX_ERROR;
                }
            } else {
                // Not fatal, and load_error is untouched: the keyword and the token after it are
                // dropped and reading goes on.
                print_error(name, "is a reserved word", lasttype);
            }
            continue;
        }

        // The next read overwrites token, so the name is copied first.
        std::snprintf(name, sizeof name, "%s", token);
        type = get_token(fp, token, kMaxToken);
        parse_node *nnp = nullptr;
        if (lasttype == LABEL && type == LEFTBRACKET) {
            // The module's own OID value before DEFINITIONS.
            while (type != RIGHTBRACKET && type != ENDOFFILE)
                type = get_token(fp, token, kMaxToken);
            if (type == ENDOFFILE) {
                print_error("Expected \"}\"", token, type);
                return fail();
            }
            type = get_token(fp, token, kMaxToken);
        }

        switch (type) {
        case DEFINITIONS:
            // A module has to reach END before the next one starts; otherwise the nodes of two
            // modules would mix in one list.
            if (scope.active()) {
                print_error("Error, nested MIBS", nullptr, type);
                return fail();
            }
            scope.enter();
            s.current_module = which_module(name);
            // The module is not registered yet. After new_module the lookup is done again to get
            // its number, which the nodes read from here on carry as modid.
            if (s.current_module == -1) {
                new_module(name, s.file.c_str());
                s.current_module = which_module(name);
            }
            VARLUNE_DEBUGMSGTL("parse-mibs", "Parsing MIB: %d %s\n", s.current_module, name);
            // Skips "::=" and anything else up to BEGIN. At the end of the file, type stays
            // ENDOFFILE and the outer loop ends.
            while ((type = get_token(fp, token, kMaxToken)) != ENDOFFILE)
                if (type == BEGIN)
                    break;
            break;
        case OBJTYPE:
            nnp = parse_objecttype(fp, name);
            if (!nnp) {
                print_error("Bad parse of OBJECT-TYPE", nullptr, type);
                return fail();
            }
            break;
        case OBJGROUP:
            // The listed names are gathered in the pending list and checked at END, because a
            // group may name objects that are defined further down in the module.
            nnp = parse_objectgroup(fp, name, OBJECTS, s.pending.objects);
            if (!nnp) {
                print_error("Bad parse of OBJECT-GROUP", nullptr, type);
                return fail();
            }
            break;
        case NOTIFGROUP:
            nnp = parse_objectgroup(fp, name, NOTIFICATIONS, s.pending.notifications);
            if (!nnp) {
                print_error("Bad parse of NOTIFICATION-GROUP", nullptr, type);
                return fail();
            }
            break;
        case OBJIDENTITY:
            // OBJECT-IDENTITY shares the group reader and the pending list of objects.
            nnp = parse_objectgroup(fp, name, OBJECTS, s.pending.objects);
            if (!nnp) {
                print_error("Bad parse of OBJECT-IDENTITY", nullptr, type);
                return fail();
            }
            break;
        case TRAPTYPE:
            nnp = parse_trap_type(fp, name);
            if (!nnp) {
                print_error("Bad parse of TRAP-TYPE", nullptr, type);
                return fail();
            }
            break;
        case NOTIFTYPE:
            nnp = parse_notification_type(fp, name);
            if (!nnp) {
                print_error("Bad parse of NOTIFICATION-TYPE", nullptr, type);
                return fail();
            }
            break;
        case COMPLIANCE:
            nnp = parse_compliance(fp, name);
            if (!nnp) {
                print_error("Bad parse of MODULE-COMPLIANCE", nullptr, type);
                return fail();
            }
            break;
        case AGENTCAP:
            nnp = parse_capabilities(fp, name);
            if (!nnp) {
                print_error("Bad parse of AGENT-CAPABILITIES", nullptr, type);
                return fail();
            }
            break;
        case MODULEIDENTITY:
            nnp = parse_module_identity(fp, name);
            if (!nnp) {
                print_error("Bad parse of MODULE-IDENTITY", nullptr, type);
                return fail();
            }
            break;
        case MACRO:
            if (!parse_macro(fp, name)) {
                print_error("Bad parse of MACRO", nullptr, type);
                // A bad macro marks the load as failed, but the file is read on, unlike the other
                // definitions, which give it up.
                s.load_error = MIB_MODULE_SYNTAX_ERROR;
            }
            break;
        case OBJECT:
            type = get_token(fp, token, kMaxToken);
            if (type != IDENTIFIER) {
                print_error("Expected IDENTIFIER", token, type);
                return fail();
            }
            // This form has no clauses between IDENTIFIER and "::=", so the OID value follows at
            // once.
            type = get_token(fp, token, kMaxToken);
            if (type != EQUALS) {
                print_error("Expected \"::=\"", token, type);
                return fail();
            }
            nnp = parse_objectid(fp, name);
            if (!nnp) {
                print_error("Bad parse of OBJECT IDENTIFIER", nullptr, type);
                return fail();
            }
            break;
        case EQUALS: {
            bool fatal = false;
            // A null result is normal here, since most assignments define a type and no node; only
            // fatal tells of an error. The token after the assignment goes straight into type and
            // token, where the next pass expects it.
            nnp = parse_asntype(fp, name, &type, token, &fatal);
            if (fatal)
                return fail();
            lasttype = CONTINUE;
            break;
        }
        // A name with nothing after it ends the file without a report.
        case ENDOFFILE:
            break;
        default:
            print_error("Bad operator", token, type);
            return fail();
        }
        if (nnp) {
            (tail ? tail->next : root) = nnp;
            tail = nnp;
            // One definition can bring several nodes, as each step of its OID value may have its
            // own. The tail has to reach the last one, or the next definition would overwrite the
            // link to the rest.
            while (tail->next)
                tail = tail->next;
            // A macro reader that leaves the type at 0 gets the keyword that selected it, such as
            // OBJGROUP. Only the last node, the defined name, is marked; the nodes for the steps
            // before it are left alone.
            if (tail->type == 0)
                tail->type = type;
        }
    }
    return root;
}

} // namespace varlune::mib
