// Parse nodes and the lists they carry, the list readers the definition
// and macro readers share, and the textual-convention table.
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <varlune/logging.h>
#include <varlune/mib_parse.h>
#include <varlune/tools.h>

#include "mib/mib_parse_internal.h"

namespace varlune::mib {

namespace {

// Resets each slot after freeing its members, so a later pass over the same slot finds null
// pointers and cannot free them twice.
void free_tc_slots(std::vector<mib_textual_convention> &slots, int used) {
    for (int i = 0; i < used; ++i) {
        mib_textual_convention &slot = slots[size_t(i)];
        varlune_free(slot.descriptor);
        varlune_free(slot.hint);
        varlune_free(slot.description);
        free_enums(slot.enums);
        free_ranges(slot.ranges);
        slot = mib_textual_convention{};
    }
}

struct tc_table {
    // A program that ends without shutting the MIB layer down still frees
    // what the conventions own along with the table.
    ~tc_table() { free_tc_slots(slots, used); }
    // Sized to kMaxTc at the start and not resized in the code here, so the addresses returned by
    // tc_slot() stay put while conventions are added.
    std::vector<mib_textual_convention> slots = std::vector<mib_textual_convention>(kMaxTc);
    int used = 0; // slots are filled in order; the first free one ends every search
    // Descriptor to the slots that carry it, in slot order, so that a
    // look-up does not walk the whole table.
    std::unordered_map<std::string, std::vector<int>> by_descriptor;
};

// Created on first use, so there is no dependence on the order in which static objects of
// different source files are initialised.
tc_table &tcs() {
    static tc_table t;
    return t;
}

std::set<std::string> &file_names() {
    static std::set<std::string> names;
    return names;
}

// Top-level words that SMI modules may define as names.
} // namespace

char *dup_text(const char *text) {
    return text ? varlune_strdup(text) : nullptr;
}

// Nodes hold a bare pointer to the name instead of a copy each. A std::set does not move its
// elements on insertion, so the pointer stays good until clear_tc_table() empties the set. A name
// seen before returns the same pointer.
const char *intern_file_name(const std::string &name) {
    return file_names().insert(name).first->c_str();
}

// Stamps the node with the file and line being read at this moment, so it should be called when a
// definition starts and not after its clauses. Returns null when the node cannot be allocated. The
// node comes from new and must go back through free_node(), which uses delete for it and
// varlune_free() for its members.
parse_node *alloc_node(int modid) {
    auto *np = new (std::nothrow) parse_node;
    if (!np)
        return nullptr;
    np->modid = modid;
    np->filename = intern_file_name(state().file);
    np->lineno = state().line;
    return np;
}

void free_enums(mib_enum_list *list) {
    while (list) {
        mib_enum_list *next = list->next;
        varlune_free(list->label);
        varlune_free(list);
        list = next;
    }
}

void free_ranges(mib_range_list *list) {
    while (list) {
        mib_range_list *next = list->next;
        varlune_free(list);
        list = next;
    }
}

void free_indexes(mib_index_list *list) {
    while (list) {
        mib_index_list *next = list->next;
        varlune_free(list->label);
        varlune_free(list);
        list = next;
    }
}

void free_varbinds(mib_varbind_list *list) {
    while (list) {
        mib_varbind_list *next = list->next;
        varlune_free(list->label);
        varlune_free(list);
        list = next;
    }
}

// Makes a deep copy in the same order, so the result shares nothing with the source and is freed
// on its own. When memory runs out, the entries copied so far are returned without a message. An
// empty source gives null.
mib_enum_list *copy_enums(const mib_enum_list *list) {
    mib_enum_list *head = nullptr, **tail = &head;
    for (; list; list = list->next) {
        auto *e = static_cast<mib_enum_list *>(varlune_calloc(1, sizeof(mib_enum_list)));
        if (!e)
            break;
        e->value = list->value;
        e->label = dup_text(list->label);
        *tail = e;
        tail = &e->next;
    }
    return head;
}

// Keeps the order of the source and, like copy_enums(), returns a shorter list when an allocation
// fails.
mib_range_list *copy_ranges(const mib_range_list *list) {
    mib_range_list *head = nullptr, **tail = &head;
    for (; list; list = list->next) {
        auto *r = static_cast<mib_range_list *>(varlune_calloc(1, sizeof(mib_range_list)));
        if (!r)
            break;
        r->low = list->low;
        r->high = list->high;
        *tail = r;
        tail = &r->next;
    }
    return head;
}

// The node owns its lists and strings but not filename, which belongs to the interned set, nor
// next, which free_node_list() reads before each node is freed.
void free_node(parse_node *np) {
    if (!np)
        return;
    free_enums(np->enums);
    free_ranges(np->ranges);
    free_indexes(np->indexes);
    free_varbinds(np->varbinds);
    varlune_free(np->label);
    varlune_free(np->parent);
    varlune_free(np->augments);
    varlune_free(np->hint);
    varlune_free(np->units);
    varlune_free(np->description);
    varlune_free(np->reference);
    varlune_free(np->default_value);
    delete np;
}

void free_node_list(parse_node *np) {
    while (np) {
        parse_node *next = np->next;
        free_node(np);
        np = next;
    }
}

// The bound is used and not the table size, so slots that are still empty give null like any other
// bad index.
mib_textual_convention *tc_slot(int index) {
    tc_table &t = tcs();
    return index >= 0 && index < t.used ? &t.slots[size_t(index)] : nullptr;
}

// Returns the new slot's index, or -1 when nothing was stored. On success the table takes over
// hint and description, which must come from the varlune allocator because free_tc_slots()
// releases them; on -1 they still belong to the caller. The descriptor is copied.
int add_tc(int type, int modid, const char *descriptor, char *hint, char *description,
           const char *token) {
    tc_table &t = tcs();
    if (t.used >= kMaxTc) {
        print_error("Too many textual conventions", token, type);
        return -1;
    }
    if (!(type & SYNTAX_MASK)) {
        print_error("Textual convention doesn't map to real type", token, type);
        return -1;
    }
    // Copied before a slot is claimed, so a failed copy leaves used unchanged and no half-filled
    // slot in the table.
    char *desc = dup_text(descriptor);
    if (!desc)
        return -1;
    const int index = t.used++;
    mib_textual_convention &slot = t.slots[size_t(index)];
    slot = mib_textual_convention{};
    slot.type = type;
    slot.modid = modid;
    slot.descriptor = desc;
    slot.hint = hint;
    slot.description = description;
    t.by_descriptor[descriptor].push_back(index);
    return index;
}

// Empties the conventions, the index over them and the interned file names together. Pointers from
// tc_slot(), the C getters and the filename field of nodes lose their text here, so nothing may
// read them afterwards.
void clear_tc_table() {
    tc_table &t = tcs();
    free_tc_slots(t.slots, t.used);
    t.used = 0;
    t.by_descriptor.clear();
    file_names().clear();
}

int get_tc_index(const char *descriptor, int modid) {
    if (!descriptor)
        return -1;
    // An import decides where the name is looked up. If module 5 imports a descriptor from module
    // 2, modid becomes 2 and a slot of module 5 with the same descriptor no longer matches. The
    // redirection is done once and does not follow the imports of module 2.
    if (const mib_module *mp = find_module(modid))
        for (int i = 0; i < mp->import_count; ++i)
            if (mp->imports[i].label && std::strcmp(mp->imports[i].label, descriptor) == 0) {
                modid = mp->imports[i].modid;
                break;
            }
    const tc_table &t = tcs();
    const auto found = t.by_descriptor.find(descriptor);
    if (found == t.by_descriptor.end())
        return -1;
    // Several modules may define the same descriptor, so the candidates are narrowed by module.
    // With modid -1 the earliest one added is taken, and the same holds for duplicates within one
    // module.
    for (int index : found->second)
        if (modid == -1 || t.slots[size_t(index)].modid == modid)
            return index;
    return -1;
}

// Resolves a name to its base type and gives the caller its own copies of the lists and the hint.
// What the out pointers held before is freed, so they must be null or own a valid list. When the
// name is unknown the result is LABEL, *tc_index is -1, and the other outputs are left alone.
int get_tc(const char *descriptor, int modid, int *tc_index, mib_enum_list **enums,
           mib_range_list **ranges, char **hint) {
    const int index = get_tc_index(descriptor, modid);
    if (tc_index)
        *tc_index = index;
    if (index < 0)
        return LABEL;
    const mib_textual_convention &slot = tcs().slots[size_t(index)];
    if (enums) {
        free_enums(*enums);
        *enums = copy_enums(slot.enums);
    }
    if (ranges) {
        free_ranges(*ranges);
        *ranges = copy_ranges(slot.ranges);
    }
    if (hint) {
        varlune_free(*hint);
        *hint = dup_text(slot.hint);
    }
    return slot.type;
}

namespace {

bool is_word(const char *token) {
    const char c = token[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// Starts after the "{" and consumes through the "}". For "up(1), down(2)" it builds two entries in
// that order. Null means either an empty list or a failure; failures in the syntax are reported
// here, and a failed allocation is not.
mib_enum_list *parse_enumlist(FILE *fp) {
    char token[kMaxToken];
    mib_enum_list *head = nullptr, **tail = &head;
    int type;
    while ((type = get_token(fp, token, kMaxToken)) != ENDOFFILE) {
        if (type == RIGHTBRACKET)
            return head;
        // A label may be spelled like a keyword of the grammar (mandatory,
        // current, not-implemented); only the commas between items are
        // skipped.
        if (type != LABEL && !is_word(token))
            continue;
        auto *e = static_cast<mib_enum_list *>(varlune_calloc(1, sizeof(mib_enum_list)));
        if (!e)
            break;
        *tail = e;
        // The entry is linked before its label and value are read, so free_enums(head) in the
        // error paths below releases the unfinished entry as well.
        tail = &e->next;
        e->label = dup_text(token);
        type = get_token(fp, token, kMaxToken);
        if (type != LEFTPAREN) {
            print_error("Expected \"(\"", token, type);
            free_enums(head);
            return nullptr;
        }
        type = get_token(fp, token, kMaxToken);
        if (type != NUMBER) {
            print_error("Expected integer", token, type);
            free_enums(head);
            return nullptr;
        }
        // The value is kept as a signed 32-bit number, so an unsigned result of 4294967295 would
        // be stored as -1.
        e->value = int32_t(parse_unsigned32(token));
        type = get_token(fp, token, kMaxToken);
        if (type != RIGHTPAREN) {
            print_error("Expected \")\"", token, type);
            free_enums(head);
            return nullptr;
        }
    }
    if (type == ENDOFFILE)
        print_error("Expected \"}\"", token, type);
    free_enums(head);
    return nullptr;
}

// Starts after the opening parenthesis and consumes through its close. Both "1..10 | 20" and "SIZE
// (0..255)" are accepted, and with SIZE two closes are read. Errors in the parentheses are
// reported, but the ranges read so far are still returned.
mib_range_list *parse_ranges(FILE *fp) {
    char token[kMaxToken];
    mib_range_list *head = nullptr, **tail = &head;
    // True while token already holds the first lower bound. Without SIZE that bound was read while
    // looking for the keyword, and reading again would lose it; after SIZE and in later rounds it
    // has to be fetched.
    bool size = false, taken = true;
    int type = get_token(fp, token, kMaxToken);
    if (type == SIZE) {
        size = true;
        taken = false;
        type = get_token(fp, token, kMaxToken);
        if (type != LEFTPAREN)
            print_error("Expected \"(\" after SIZE", token, type);
    }
    do {
        if (!taken)
            type = get_token(fp, token, kMaxToken);
        taken = false;
        // A single number is a range with equal ends. In "1..10 | 20" the first round stores 1 and
        // 10 and stops on the bar, and the second stores 20 and 20.
        const auto low = int32_t(parse_unsigned32(token));
        int32_t high = low;
        type = get_token(fp, token, kMaxToken);
        if (type == RANGE) {
            type = get_token(fp, token, kMaxToken);
            bool overflow = false;
            high = int32_t(parse_unsigned32(token, &overflow));
            if (overflow && warning_level() != 0)
                snmp_log(LOG_WARNING,
                         "Warning: Upper bound not handled correctly (%s != %d): At line %d in "
                         "%s\n",
                         token, high, state().line, state().file.c_str());
            type = get_token(fp, token, kMaxToken);
        }
        auto *r = static_cast<mib_range_list *>(varlune_calloc(1, sizeof(mib_range_list)));
        if (!r)
            break;
        r->low = low;
        r->high = high;
        *tail = r;
        tail = &r->next;
    } while (type == BAR);
    if (size) {
        if (type != RIGHTPAREN)
            print_error("Expected \")\" after SIZE", token, type);
        type = get_token(fp, token, kMaxToken);
    }
    if (type != RIGHTPAREN)
        print_error("Expected \")\"", token, type);
    return head;
}

// Appends to the list already in *out. False means the "{" was missing or memory ran out, and
// entries added before that stay in *out for its owner to free. Commas and other unrecognised
// tokens are skipped.
bool get_indexes(FILE *fp, mib_index_list **out) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET)
        return false;
    mib_index_list **tail = out;
    while (*tail)
        tail = &(*tail)->next;
    // IMPLIED comes before the name it qualifies, so it is remembered for the next entry and then
    // cleared. In "{ a, IMPLIED b }" only b is marked.
    bool implied = false;
    while ((type = get_token(fp, token, kMaxToken)) != ENDOFFILE && type != RIGHTBRACKET) {
        if (type == LABEL || (type & SYNTAX_MASK)) {
            auto *item = static_cast<mib_index_list *>(varlune_calloc(1, sizeof(mib_index_list)));
            if (!item)
                return false;
            item->label = dup_text(token);
            item->implied = implied ? 1 : 0;
            implied = false;
            *tail = item;
            tail = &item->next;
        } else if (type == IMPLIED) {
            implied = true;
        }
    }
    return true;
}

// Follows the same rules as get_indexes(), without IMPLIED. Names that the tokenizer knows as
// syntax types are accepted next to ordinary labels.
bool get_varbinds(FILE *fp, mib_varbind_list **out) {
    char token[kMaxToken];
    int type = get_token(fp, token, kMaxToken);
    if (type != LEFTBRACKET)
        return false;
    mib_varbind_list **tail = out;
    while (*tail)
        tail = &(*tail)->next;
    while ((type = get_token(fp, token, kMaxToken)) != ENDOFFILE && type != RIGHTBRACKET) {
        if (type == LABEL || (type & SYNTAX_MASK)) {
            auto *item =
                static_cast<mib_varbind_list *>(varlune_calloc(1, sizeof(mib_varbind_list)));
            if (!item)
                return false;
            item->label = dup_text(token);
            *tail = item;
            tail = &item->next;
        }
    }
    return true;
}

// Reads the quoted text after a DESCRIPTION or REFERENCE keyword. The returned type is QUOTESTRING
// on success; otherwise the message has been printed and the caller only has to leave. With a null
// node the text is read and dropped, and in all cases it remains in buf.
int read_text_clause(FILE *fp, int clause, parse_node *np, char *buf, int size) {
    const int type = get_token(fp, buf, size);
    if (type != QUOTESTRING) {
        print_error(clause == DESCRIPTION ? "Bad DESCRIPTION" : "Bad REFERENCE", buf, type);
        return type;
    }
    if (!np)
        return type;
    if (clause == DESCRIPTION) {
        // Descriptions are kept only when the setting asks for them; otherwise the text is read
        // and the node stays as it was. References are stored regardless.
        if (save_descriptions()) {
            varlune_free(np->description);
            np->description = dup_text(buf);
        }
    } else {
        varlune_free(np->reference);
        np->reference = dup_text(buf);
    }
    return type;
}

} // namespace varlune::mib

extern "C" {

// The string still belongs to the table, so the caller must not free it, and it lasts until the
// table is cleared. A bad index gives null.
const char *get_tc_descriptor(int tc_index) noexcept {
    const mib_textual_convention *slot = varlune::mib::tc_slot(tc_index);
    return slot ? slot->descriptor : nullptr;
}

// Null has two meanings: an index outside the table, or a convention stored without a description.
const char *get_tc_description(int tc_index) noexcept {
    const mib_textual_convention *slot = varlune::mib::tc_slot(tc_index);
    return slot ? slot->description : nullptr;
}

} // extern "C"
