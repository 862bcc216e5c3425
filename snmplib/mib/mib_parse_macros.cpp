// The readers of the SMIv2 group, notification, module-identity,
// compliance and capability macros, of the SMIv1 TRAP-TYPE and of MACRO
// definitions. Each consumes its clauses up to "::=" and hands the OID
// value to the definition reader.
#include <cstdio>
#include <cstring>
#include <string>

#include <varlune/logging.h>
#include <varlune/mib_parse.h>
#include <varlune/tools.h>

#include "mib/mib_parse_internal.h"

namespace varlune::mib {

namespace {

// Sole owner of a parse node while its clauses are read. The early returns in the readers below
// free the half-built node through the destructor, so a path that hands the node on must go
// through release(). Copying is deleted because two holders of one node would free it twice.
struct node_holder {
    parse_node *np;
    explicit node_holder(parse_node *n) : np(n) {}
    node_holder(const node_holder &) = delete;
    node_holder &operator=(const node_holder &) = delete;
    // free_node() accepts null, which covers both a failed alloc_node() and a holder that has been
    // released. It frees one node and does not follow next.
    ~node_holder() { free_node(np); }
    parse_node *release() {
        parse_node *n = np;
        np = nullptr;
        return n;
    }
};

// Tokens up to "::=" (or the end of the file).
int skip_to_equals(FILE *fp, int type, char *buf, int size) {
    // The token already read is tested first. A caller that stopped on "::=" passes EQUALS and
    // nothing more is consumed, while a caller that gave up in the middle of a clause passes the
    // token at fault and the scan goes on from there.
    while (type != EQUALS && type != ENDOFFILE)
        type = get_token(fp, buf, size);
    return type;
}

// Accepts two lengths, the final Z included: 11 for a two-digit year and 13 for a four-digit one.
// "9505241811Z" reads as 95, 5, 24, 18, 11 and the year becomes 1995; "199505241811Z" gives the
// same moment. Problems are only reported, so the caller carries on with its clauses whatever is
// found here.
void check_utc(const char *utc) {
    const size_t len = std::strlen(utc);
    if (len == 0 || (utc[len - 1] != 'Z' && utc[len - 1] != 'z')) {
        print_error("Timestamp should end with Z", utc, QUOTESTRING);
        return;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, read = 0;
    if (len == 11) {
        read = std::sscanf(utc, "%2d%2d%2d%2d%2dZ", &year, &month, &day, &hour, &minute);
        year += 1900;
    } else if (len == 13) {
        read = std::sscanf(utc, "%4d%2d%2d%2d%2dZ", &year, &month, &day, &hour, &minute);
    } else {
        print_error("Bad timestamp format (11 or 13 characters)", utc, QUOTESTRING);
        return;
    }
    // sscanf counts converted fields, and the literal Z after the last one does not change the
    // count, so a lower-case z still gives 5. "95052418xxZ" has the right length but stops after
    // the hour with 4, and is refused here.
    if (read < 5) {
        print_error("Bad timestamp format", utc, QUOTESTRING);
        return;
    }
    // The field checks are independent and none of them returns, so one timestamp can produce
    // several messages.
    if (month < 1 || month > 12)
        print_error("Bad month in timestamp", utc, QUOTESTRING);
    if (day < 1 || day > 31)
        print_error("Bad day in timestamp", utc, QUOTESTRING);
    if (hour < 0 || hour > 23)
        print_error("Bad hour in timestamp", utc, QUOTESTRING);
    if (minute < 0 || minute > 59)
        print_error("Bad minute in timestamp", utc, QUOTESTRING);
}

// The SYNTAX or WRITE-SYNTAX of a compliance or capability entry, read
// and dropped; returns the token after it (in token).
int eat_syntax(FILE *fp, char *token, int size) {
    // Holds the token after the type name, so that token can keep the name itself for the error
    // messages until the switch is done.
    char nexttoken[kMaxToken];
    int type = get_token(fp, token, size);
    // OBJECT IDENTIFIER arrives as two tokens and is folded into OBJID. OBJECT followed by
    // something else keeps the type of that second token and is judged by the switch.
    if (type == OBJECT) {
        type = get_token(fp, token, size);
        if (type == IDENTIFIER)
            type = OBJID;
    }
    // A named-number list or a size is optional, and only the following token tells whether one is
    // there. Without one, this token is already the first of the next clause and has to be handed
    // back to the caller.
    int nexttype = get_token(fp, nexttoken, kMaxToken);
    switch (type) {
    case INTEGER:
    case INTEGER32:
    case UINTEGER32:
    case UNSIGNED32:
    case COUNTER:
    case GAUGE:
    case BITSTRING:
    case LABEL:
        // The opening brace or parenthesis has been consumed, which is where parse_enumlist() and
        // parse_ranges() expect to start. Both read through the matching close, so one more
        // get_token() restores the look-ahead. The lists are freed at once because only the
        // position in the file matters here.
        if (nexttype == LEFTBRACKET) {
            free_enums(parse_enumlist(fp));
            nexttype = get_token(fp, nexttoken, kMaxToken);
        } else if (nexttype == LEFTPAREN) {
            free_ranges(parse_ranges(fp));
            nexttype = get_token(fp, nexttoken, kMaxToken);
        }
        break;
    case OCTETSTR:
    case KW_OPAQUE:
        // For "(SIZE (0..255))" this branch consumes the outer parenthesis, SIZE and the inner
        // parenthesis itself. parse_ranges() therefore sees bare ranges and stops after the inner
        // close, and the outer close is checked here. The break in the innermost test leaves the
        // switch and so skips the error message; the other ways through the nesting fall into it.
        if (nexttype == LEFTPAREN) {
            nexttype = get_token(fp, nexttoken, kMaxToken);
            if (nexttype == SIZE) {
                nexttype = get_token(fp, nexttoken, kMaxToken);
                if (nexttype == LEFTPAREN) {
                    free_ranges(parse_ranges(fp));
                    nexttype = get_token(fp, nexttoken, kMaxToken);
                    if (nexttype == RIGHTPAREN) {
                        nexttype = get_token(fp, nexttoken, kMaxToken);
                        break;
                    }
                }
            }
            print_error("Bad SIZE syntax", token, type);
        }
        break;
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
        break;
    }
    // Puts the look-ahead text into the caller's buffer so that it matches the returned type. The
    // callers assign the result to type and go on testing for the next optional clause without
    // reading again.
    std::snprintf(token, size_t(size), "%s", nexttoken);
    return nexttype;
}

// A "{ name, ... }" list: the "{" comes next, each name goes to on_name,
// and the token after the "}" is read. False once a missing brace or a bad
// name has been reported; type and token then hold the token at fault.
template <typename OnName>
bool read_name_list(FILE *fp, char *token, int &type, const char *bad_name, const char *bad_close,
                    OnName on_name) {
    type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET) {
        print_error("Expected \"{\"", token, type);
        return false;
    }
    do {
        // At least one name is required: "{ }" brings RIGHTBRACKET here and is reported as a bad
        // name. A comma before the closing brace fails in the same way.
        type = get_token(fp, token, kMaxToken);
        if (type != LABEL) {
            print_error(bad_name, token, type);
            return false;
        }
        // The label points into token, which the next get_token() overwrites, so on_name must not
        // keep the pointer beyond the call.
        on_name(token, type);
        type = get_token(fp, token, kMaxToken);
    } while (type == COMMA);
    if (type != RIGHTBRACKET) {
        print_error(bad_close, token, type);
        return false;
    }
    type = get_token(fp, token, kMaxToken);
    return true;
}

// A name of a compliance clause: looked up in another module now, or
// left for the END of the module being read.
bool compliance_lookup(const char *name, int modid) {
    // With -1 the name may be defined further down in the same module, so it is queued with its
    // line number. The true returned here means "nothing to report yet", not that the name was
    // found.
    if (modid == -1) {
        state().pending.groups.push_back({name, state().line});
        return true;
    }
    return find_tree_node(name, modid) != nullptr;
}

} // namespace

// Reads a group whose member list is introduced by the token given in what, and adds the members
// to list for the caller. The do-while(false) gives clause errors one exit: a break leaves the
// remaining clauses, the text up to "::=" is skipped, and the OID value is still read, so the node
// survives a bad clause.
parse_node *parse_objectgroup(FILE *fp, const char *name, int what,
                              std::vector<pending_name> &list) {
    char token[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    do {
        // The member list is optional here: when the first token is not what, it goes straight to
        // the STATUS test. After a list has been read, type already holds the token behind the
        // "}", so both paths meet at that test.
        if (type == what &&
            !read_name_list(fp, token, type, "Bad identifier", "Expected \"}\" after list",
                            [&](const char *label, int code) {
                                // Running out of memory for one entry loses that name with a
                                // message, and the reading of the list continues.
                                try {
                                    list.push_back({label, state().line});
                                } catch (const std::bad_alloc &) {
                                    print_error("Resource failure", label, code);
                                }
                            }))
            break;
        if (type != STATUS) {
            print_error("Expected STATUS", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != CURRENT && type != DEPRECATED && type != OBSOLETE) {
            print_error("Bad STATUS value", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != DESCRIPTION) {
            print_error("Expected DESCRIPTION", token, type);
            break;
        }
        // Unlike the breaks around it, a description that is not a quoted string ends the whole
        // definition. The holder frees the node, and "::=" is neither looked for nor consumed.
        if (read_text_clause(fp, DESCRIPTION, np.np, quoted.data(), kMaxQuoteString) != QUOTESTRING)
            return nullptr;
        type = get_token(fp, token, kMaxToken);
        if (type == REFERENCE) {
            if (read_text_clause(fp, REFERENCE, np.np, quoted.data(), kMaxQuoteString) !=
                QUOTESTRING)
                return nullptr;
            type = get_token(fp, token, kMaxToken);
        }
        if (type != EQUALS)
            print_error("Expected \"::=\"", token, type);
    } while (false);
    // After a complete set of clauses type is EQUALS and this reads nothing. After a break it
    // moves the file on to "::=", because merge_parse_objectid() expects the value to come next.
    skip_to_equals(fp, type, token, kMaxToken);
    // release() empties the holder before the call, so the node is no longer freed on return and
    // belongs to the receiving function.
    return merge_parse_objectid(np.release(), fp, name);
}

// Works as a filter instead of a fixed sequence: clauses may come in any order, and tokens without
// a case, such as STATUS and its value, are passed over until "::=". A repeated description or
// reference goes through read_text_clause(), which frees the earlier text first, while a repeated
// OBJECTS list is appended to the one before.
parse_node *parse_notification_type(FILE *fp, const char *name) {
    char token[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    while (type != EQUALS && type != ENDOFFILE) {
        switch (type) {
        case DESCRIPTION:
        case REFERENCE:
            if (read_text_clause(fp, type, np.np, quoted.data(), kMaxQuoteString) != QUOTESTRING)
                return nullptr;
            break;
        case OBJECTS:
            if (!get_varbinds(fp, &np.np->varbinds)) {
                print_error("Bad OBJECTS list", token, type);
                return nullptr;
            }
            break;
        default:
            break;
        }
        // Each case leaves the file just behind its own clause, so this single read moves on to
        // the next keyword. A case that read one token too many would make the loop miss a clause.
        type = get_token(fp, token, kMaxToken);
    }
    return merge_parse_objectid(np.release(), fp, name);
}

// Unlike the other readers, the value after "::=" is a plain number and not an OID in braces, so
// merge_parse_objectid() is not used. Label, subid and parent are filled in here, and the result
// is a list of two linked nodes.
parse_node *parse_trap_type(FILE *fp, const char *name) {
    char token[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    while (type != EQUALS && type != ENDOFFILE) {
        switch (type) {
        case DESCRIPTION:
        case REFERENCE:
            if (read_text_clause(fp, type, np.np, quoted.data(), kMaxQuoteString) != QUOTESTRING)
                return nullptr;
            break;
        // Both "ENTERPRISE { name }" and "ENTERPRISE name" are accepted. The previous parent is
        // freed before each assignment, so a repeated clause replaces the name without leaking it.
        case ENTERPRISE:
            type = get_token(fp, token, kMaxToken);
            if (type == LEFTBRACKET) {
                type = get_token(fp, token, kMaxToken);
                if (type != LABEL) {
                    print_error("Bad Trap Format", token, type);
                    return nullptr;
                }
                varlune_free(np.np->parent);
                np.np->parent = dup_text(token);
                (void)get_token(fp, token, kMaxToken); // the closing brace, not checked
            } else if (type == LABEL) {
                varlune_free(np.np->parent);
                np.np->parent = dup_text(token);
            } else {
                return nullptr;
            }
            break;
        case VARIABLES:
            if (!get_varbinds(fp, &np.np->varbinds)) {
                print_error("Bad VARIABLES list", token, type);
                return nullptr;
            }
            break;
        default:
            break;
        }
        type = get_token(fp, token, kMaxToken);
    }
    type = get_token(fp, token, kMaxToken);
    // The other readers pass the name on with the node; this one has to store its own copy as the
    // label.
    varlune_free(np.np->label);
    np.np->label = dup_text(name);
    if (type != NUMBER) {
        print_error("Expected a Number", token, type);
        return nullptr;
    }
    np.np->subid = parse_unsigned32(token);
    // The enterprise is the only source of the parent name, so a trap without that clause cannot
    // be placed in the tree. The cause is left in the load_error field of the shared state, and no
    // message is printed here.
    if (!np.np->parent) {
        state().load_error = MIB_MODULE_SYNTAX_ERROR;
        return nullptr;
    }
    // Trap n of enterprise E is E.0.n: a node "E#" stands for E.0.
    parse_node *zero = alloc_node(state().current_module);
    if (!zero)
        return nullptr;
    const std::string hashed = std::string(np.np->parent) + "#";
    // The parent string moves to the new node without being copied. The old pointer in np is then
    // overwritten, not freed, since zero now owns that text.
    zero->parent = np.np->parent;
    zero->label = dup_text(hashed.c_str());
    zero->subid = 0;
    np.np->parent = dup_text(hashed.c_str());
    // For a trap "linkDown" with ENTERPRISE "acme" and value 2, the list is linkDown (subid 2,
    // parent "acme#") followed by "acme#" (subid 0, parent "acme"). Both nodes go to the caller,
    // who must take the whole list, because free_node() on the first would leave the second
    // behind.
    np.np->next = zero;
    return np.release();
}

// Clauses must come in one order: LAST-UPDATED, ORGANIZATION, CONTACT-INFO, DESCRIPTION, then any
// number of REVISION entries. The first one out of place ends the clause reading, but the OID
// after "::=" is still read, so the module's root node can be created in spite of a faulty header.
parse_node *parse_module_identity(FILE *fp, const char *name) {
    char token[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    do {
        if (type != LASTUPDATED) {
            print_error("Expected LAST-UPDATED", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != QUOTESTRING) {
            print_error("Need STRING for LAST-UPDATED", token, type);
            break;
        }
        check_utc(token);
        type = get_token(fp, token, kMaxToken);
        if (type != ORGANIZATION) {
            print_error("Expected ORGANIZATION", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != QUOTESTRING) {
            print_error("Bad ORGANIZATION", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != CONTACTINFO) {
            print_error("Expected CONTACT-INFO", token, type);
            break;
        }
        // The contact text is read into the larger buffer and then dropped; only the module
        // description is offered to the node.
        type = get_token(fp, quoted.data(), kMaxQuoteString);
        if (type != QUOTESTRING) {
            print_error("Bad CONTACT-INFO", quoted.c_str(), type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != DESCRIPTION) {
            print_error("Expected DESCRIPTION", token, type);
            break;
        }
        type = read_text_clause(fp, DESCRIPTION, np.np, quoted.data(), kMaxQuoteString);
        if (type != QUOTESTRING)
            break;
        type = get_token(fp, token, kMaxToken);
        // Records whether the revision loop ended by itself. Its breaks leave only that loop, and
        // without the flag the test below would add a second message about "::=" to the one
        // already printed.
        bool good = true;
        while (type == REVISION) {
            type = get_token(fp, token, kMaxToken);
            if (type != QUOTESTRING) {
                print_error("Bad REVISION", token, type);
                good = false;
                break;
            }
            check_utc(token);
            type = get_token(fp, token, kMaxToken);
            if (type != DESCRIPTION) {
                print_error("Expected DESCRIPTION", token, type);
                good = false;
                break;
            }
            // The null node makes read_text_clause() check the text and drop it, so a revision
            // note cannot replace the module's own description.
            type = read_text_clause(fp, DESCRIPTION, nullptr, quoted.data(), kMaxQuoteString);
            if (type != QUOTESTRING) {
                good = false;
                break;
            }
            type = get_token(fp, token, kMaxToken);
        }
        if (good && type != EQUALS)
            print_error("Expected \"::=\"", token, type);
    } while (false);
    skip_to_equals(fp, type, quoted.data(), kMaxQuoteString);
    return merge_parse_objectid(np.release(), fp, name);
}

// Reads STATUS, DESCRIPTION and an optional REFERENCE, then one or more MODULE parts. Groups and
// objects named there are checked for existence only; nothing about them is stored in the node. An
// unknown name gives a message and reading continues, while a grammar error ends the clauses.
parse_node *parse_compliance(FILE *fp, const char *name) {
    char token[kMaxToken];
    std::string quoted(kMaxQuoteString, '\0');
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    do {
        if (type != STATUS) {
            print_error("Expected STATUS", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != CURRENT && type != DEPRECATED && type != OBSOLETE) {
            print_error("Bad STATUS", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != DESCRIPTION) {
            print_error("Expected DESCRIPTION", token, type);
            break;
        }
        type = read_text_clause(fp, DESCRIPTION, np.np, quoted.data(), kMaxQuoteString);
        if (type != QUOTESTRING)
            break;
        type = get_token(fp, token, kMaxToken);
        if (type == REFERENCE) {
            type = read_text_clause(fp, REFERENCE, np.np, token, kMaxToken);
            if (type != QUOTESTRING)
                break;
            type = get_token(fp, token, kMaxToken);
        }
        if (type != MODULE) {
            print_error("Expected MODULE", token, type);
            break;
        }
        bool good = true;
        // Each pass handles one MODULE part and ends with the first token it does not know in
        // type. Another MODULE starts a new pass, and "::=" ends the loop.
        while (good && type == MODULE) {
            // The value -1 stands for the module being read. It stays when MODULE has no name
            // after it or repeats the current module's own name, and compliance_lookup() then puts
            // the names off.
            int modid = -1;
            type = get_token(fp, token, kMaxToken);
            if (type == LABEL) {
                char own[kMaxToken];
                // Another module has to be loaded before its names can be looked up, so it is read
                // here, in the middle of this macro. The current module is kept out of that path
                // because its own reading has not ended.
                if (std::strcmp(token, module_name(state().current_module, own)) != 0) {
                    const int result = read_module_internal(token);
                    if (result != MIB_MODULE_LOADED_OK && result != MIB_MODULE_ALREADY_LOADED) {
                        print_error("Unknown module", token, type);
                        good = false;
                        break;
                    }
                    modid = which_module(token);
                }
                type = get_token(fp, token, kMaxToken);
            }
            if (type == MANDATORYGROUPS &&
                !read_name_list(fp, token, type, "Bad group name", "Expected \"}\"",
                                [modid](const char *label, int code) {
                                    if (!compliance_lookup(label, modid))
                                        print_error("Unknown group", label, code);
                                })) {
                good = false;
                break;
            }
            // A GROUP entry is a name and a description; an OBJECT entry may have SYNTAX,
            // WRITE-SYNTAX and MIN-ACCESS between them, in that order. Both branches must leave
            // the next unread clause in type, since the DESCRIPTION test after them is shared. A
            // break here leaves only this inner loop, so good is cleared first to stop the outer
            // one too.
            while (type == GROUP || type == OBJECT) {
                if (type == GROUP) {
                    type = get_token(fp, token, kMaxToken);
                    if (type != LABEL) {
                        print_error("Bad group name", token, type);
                        good = false;
                        break;
                    }
                    if (!compliance_lookup(token, modid))
                        print_error("Unknown group", token, type);
                    type = get_token(fp, token, kMaxToken);
                } else {
                    type = get_token(fp, token, kMaxToken);
                    if (type != LABEL) {
                        print_error("Bad object name", token, type);
                        good = false;
                        break;
                    }
                    if (!compliance_lookup(token, modid))
                        print_error("Unknown group", token, type);
                    type = get_token(fp, token, kMaxToken);
                    // eat_syntax() returns the token behind the clause, so these tests chain: each
                    // optional clause either matches and advances type, or leaves it for the next
                    // test.
                    if (type == SYNTAX)
                        type = eat_syntax(fp, token, kMaxToken);
                    if (type == WRSYNTAX)
                        type = eat_syntax(fp, token, kMaxToken);
                    if (type == MINACCESS) {
                        type = get_token(fp, token, kMaxToken);
                        if (type != NOACCESS && type != ACCNOTIFY && type != READONLY &&
                            type != WRITEONLY && type != READCREATE && type != READWRITE) {
                            print_error("Bad MIN-ACCESS clause", token, type);
                            good = false;
                            break;
                        }
                        type = get_token(fp, token, kMaxToken);
                    }
                }
                if (type != DESCRIPTION) {
                    print_error("Expected DESCRIPTION", token, type);
                    good = false;
                    break;
                }
                type = read_text_clause(fp, DESCRIPTION, nullptr, quoted.data(), kMaxQuoteString);
                if (type != QUOTESTRING) {
                    good = false;
                    break;
                }
                type = get_token(fp, token, kMaxToken);
            }
        }
    } while (false);
    skip_to_equals(fp, type, quoted.data(), kMaxQuoteString);
    return merge_parse_objectid(np.release(), fp, name);
}

// Has the same shape as the compliance reader, with SUPPORTS parts in place of MODULE parts and
// VARIATION entries inside them. Texts and lists are checked, and only the description and
// reference reach the node.
parse_node *parse_capabilities(FILE *fp, const char *name) {
    char token[kMaxToken];
    node_holder np(alloc_node(state().current_module));
    if (!np.np)
        return nullptr;
    int type = get_token(fp, token, kMaxToken);
    do {
        if (type != PRODREL) {
            print_error("Expected PRODUCT-RELEASE", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != QUOTESTRING) {
            print_error("Expected STRING after PRODUCT-RELEASE", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != STATUS) {
            print_error("Expected STATUS", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        // DEPRECATED, which the group and compliance readers accept, is refused here.
        if (type != CURRENT && type != OBSOLETE) {
            print_error("STATUS should be current or obsolete", token, type);
            break;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != DESCRIPTION) {
            print_error("Expected DESCRIPTION", token, type);
            break;
        }
        type = read_text_clause(fp, DESCRIPTION, np.np, token, kMaxToken);
        if (type != QUOTESTRING)
            break;
        type = get_token(fp, token, kMaxToken);
        if (type == REFERENCE) {
            type = read_text_clause(fp, REFERENCE, np.np, token, kMaxToken);
            if (type != QUOTESTRING)
                break;
            type = get_token(fp, token, kMaxToken);
        }
        bool good = true;
        while (good && type == SUPPORTS) {
            type = get_token(fp, token, kMaxToken);
            if (type != LABEL) {
                print_error("Bad module name", token, type);
                good = false;
                break;
            }
            // SUPPORTS must name a module, and it is loaded before the lists that follow are read.
            // Group and object names can therefore be looked up at once, with no pending list as
            // in compliance_lookup().
            const int result = read_module_internal(token);
            if (result != MIB_MODULE_LOADED_OK && result != MIB_MODULE_ALREADY_LOADED) {
                print_error("Module not found", token, type);
                good = false;
                break;
            }
            const int modid = which_module(token);
            type = get_token(fp, token, kMaxToken);
            if (type != INCLUDES) {
                print_error("Expected INCLUDES", token, type);
                good = false;
                break;
            }
            if (!read_name_list(fp, token, type, "Expected group name",
                                "Expected \"}\" after group list",
                                [modid](const char *label, int code) {
                                    if (!find_tree_node(label, modid))
                                        print_error("Group not found in module", label, code);
                                })) {
                good = false;
                break;
            }
            while (good && type == VARIATION) {
                type = get_token(fp, token, kMaxToken);
                if (type != LABEL) {
                    print_error("Bad object name", token, type);
                    good = false;
                    break;
                }
                if (!find_tree_node(token, modid))
                    print_error("Object not found in module", token, type);
                type = get_token(fp, token, kMaxToken);
                if (type == SYNTAX)
                    type = eat_syntax(fp, token, kMaxToken);
                if (type == WRSYNTAX)
                    type = eat_syntax(fp, token, kMaxToken);
                if (type == ACCESS) {
                    type = get_token(fp, token, kMaxToken);
                    if (type != ACCNOTIFY && type != READONLY && type != READWRITE &&
                        type != READCREATE && type != WRITEONLY && type != NOTIMPL) {
                        print_error("Bad ACCESS", token, type);
                        good = false;
                        break;
                    }
                    type = get_token(fp, token, kMaxToken);
                }
                // The names in this list are checked for their form only; the empty callback does
                // not look them up.
                if (type == CREATEREQ &&
                    !read_name_list(fp, token, type, "Bad object name in list",
                                    "Expected \"}\" after list", [](const char *, int) {})) {
                    good = false;
                    break;
                }
                if (type == DEFVAL) {
                    type = get_token(fp, token, kMaxToken);
                    if (type != LEFTBRACKET) {
                        print_error("Expected \"{\" after DEFVAL", token, type);
                        good = false;
                        break;
                    }
                    // A default value may contain braces of its own, so the depth is counted from
                    // the one just read. For "{ { a, b } }" level goes 1, 2, 1, 0, and the loop
                    // ends at the second close, not the first. The end of the file also ends it,
                    // and the test below tells the two apart.
                    int level = 1;
                    do {
                        type = get_token(fp, token, kMaxToken);
                        if (type == LEFTBRACKET)
                            ++level;
                        else if (type == RIGHTBRACKET)
                            --level;
                    } while ((type != RIGHTBRACKET || level != 0) && type != ENDOFFILE);
                    if (type != RIGHTBRACKET) {
                        print_error("Missing \"}\" after DEFVAL", token, type);
                        good = false;
                        break;
                    }
                    type = get_token(fp, token, kMaxToken);
                }
                if (type != DESCRIPTION) {
                    print_error("Expected DESCRIPTION", token, type);
                    good = false;
                    break;
                }
                type = read_text_clause(fp, DESCRIPTION, nullptr, token, kMaxToken);
                if (type != QUOTESTRING) {
                    good = false;
                    break;
                }
                type = get_token(fp, token, kMaxToken);
            }
        }
        // An error inside the loops has already been reported and cleared good, so this message is
        // kept for an unexpected token after well-formed parts.
        if (good && type != EQUALS)
            print_error("Expected \"::=\"", token, type);
    } while (false);
    skip_to_equals(fp, type, token, kMaxToken);
    return merge_parse_objectid(np.release(), fp, name);
}

// Skips the definition in three steps: to "::=", then to BEGIN, then to END. The order keeps an
// END in front of the body from ending the skip early. At the end of the file the remaining loops
// fall through at once and the result is false. No node is made, and the optional warning gives
// the range of lines passed over.
bool parse_macro(FILE *fp, const char *name) {
    char token[kMaxToken];
    const int first_line = state().line;
    int type = get_token(fp, token, kMaxToken);
    while (type != EQUALS && type != ENDOFFILE)
        type = get_token(fp, token, kMaxToken);
    while (type != BEGIN && type != ENDOFFILE)
        type = get_token(fp, token, kMaxToken);
    while (type != END && type != ENDOFFILE)
        type = get_token(fp, token, kMaxToken);
    if (type != END)
        return false;
    if (warning_level() != 0)
        snmp_log(LOG_WARNING, "%s MACRO (lines %d..%d parsed and ignored).\n", name, first_line,
                 state().line);
    return true;
}

} // namespace varlune::mib
