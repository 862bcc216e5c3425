// Enum lists: value/label pairs found by list name or by (major, minor), the
// "enum" directive that fills them and the writer of their persistent lines.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/config_helpers.h"
#include "foundation/text_helpers.h"

namespace {

struct named_list {
    char *name;
    snmp_enum_list *list;
    named_list *next;
};

named_list *named_lists = nullptr;
// The numbered table: SE_MAX_IDS * SE_MAX_SUBIDS list heads, or null.
snmp_enum_list **numbered_lists = nullptr;

bool allocate_table() {
    if (!numbered_lists)
        numbered_lists = static_cast<snmp_enum_list **>(
            varlune_calloc(SE_MAX_IDS * SE_MAX_SUBIDS, sizeof(snmp_enum_list *)));
    return numbered_lists != nullptr;
}

snmp_enum_list **numbered_slot(int major, int minor) {
    if (!numbered_lists || major < 0 || major >= SE_MAX_IDS || minor < 0 || minor >= SE_MAX_SUBIDS)
        return nullptr;
    return &numbered_lists[major * SE_MAX_SUBIDS + minor];
}

named_list *find_named(const char *name) {
    if (!name)
        return nullptr;
    for (named_list *record = named_lists; record; record = record->next)
        if (std::strcmp(record->name, name) == 0)
            return record;
    return nullptr;
}

// Appends the pair at the tail unless the value is taken; the label is owned
// by the list afterwards or freed.
int add_pair(snmp_enum_list **head, char *label, int value) {
    snmp_enum_list **link = head;
    for (; *link; link = &(*link)->next) {
        if ((*link)->value == value) {
            varlune_free(label);
            return SE_ALREADY_THERE;
        }
    }
    auto *pair = static_cast<snmp_enum_list *>(varlune_calloc(1, sizeof(snmp_enum_list)));
    if (!pair) {
        varlune_free(label);
        return SE_NOMEM;
    }
    pair->value = value;
    pair->label = label;
    *link = pair;
    return SE_OK;
}

void free_pairs(snmp_enum_list *pair) {
    while (pair) {
        snmp_enum_list *next = pair->next;
        varlune_free(pair->label);
        varlune_free(pair);
        pair = next;
    }
}

char *find_label(const snmp_enum_list *pair, int value) {
    for (; pair; pair = pair->next)
        if (pair->value == value)
            return pair->label;
    return nullptr;
}

int find_value(const snmp_enum_list *pair, const char *label) {
    if (!label)
        return SE_DNE;
    for (; pair; pair = pair->next)
        if (pair->label && std::strcmp(pair->label, label) == 0)
            return pair->value;
    return SE_DNE;
}

int next_free_value(const snmp_enum_list *pair) {
    if (!pair)
        return SE_DNE;
    int32_t largest = 0;
    for (; pair; pair = pair->next)
        if (pair->value > largest)
            largest = pair->value;
    // The largest 32-bit value has no successor to offer.
    return largest == INT32_MAX ? SE_DNE : largest + 1;
}

// Reads an optionally signed decimal number fitting 32 bits from the start of
// text; returns the position after it, or null.
const char *read_number(const char *text, int32_t &out) {
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    if (!vl_ascii_isdigit(*text))
        return nullptr;
    int64_t value = 0;
    for (; vl_ascii_isdigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return nullptr;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        return nullptr;
    out = static_cast<int32_t>(value);
    return text;
}

// "major:minor" with nothing else in the word names a numbered list.
bool parse_list_numbers(const char *word, int &major, int &minor) {
    int32_t a = 0, b = 0;
    if (!vl_ascii_isdigit(*word))
        return false;
    const char *rest = read_number(word, a);
    if (!rest || *rest != ':' || !vl_ascii_isdigit(rest[1]))
        return false;
    rest = read_number(rest + 1, b);
    if (!rest || *rest)
        return false;
    major = a;
    minor = b;
    return true;
}

void parse_enum(const char *, char *line) {
    if (!line)
        return;
    char word[SE_MAX_WORD_SIZE];
    char *next = copy_nword(line, word, static_cast<int>(sizeof word));
    if (!next)
        return;
    std::string list_name = word;
    int major = 0, minor = 0;
    bool numbered = parse_list_numbers(word, major, minor);

    while (next) {
        next = copy_nword(next, word, static_cast<int>(sizeof word));
        int32_t value = 0;
        const char *rest = read_number(word, value);
        // A malformed pair ends the line; the pairs before it stay.
        if (!rest || *rest != ':')
            return;
        char *label = varlune_strdup(rest + 1);
        if (!label)
            return;
        if (numbered)
            se_add_pair_to_list(major, minor, label, value);
        else
            se_add_pair_to_slist(list_name.c_str(), label, value);
    }
}

// One "value:label" word as the directive reads it back. A label with white
// space or a backslash would otherwise come back cut or changed, and cut the
// rest of the line off with it; such a word is written quoted.
std::string pair_word(const snmp_enum_list *pair) {
    char number[16];
    std::snprintf(number, sizeof number, "%" PRId32 ":", pair->value);
    std::string word = number;
    std::string_view label = pair->label ? pair->label : "";
    bool plain = true;
    for (char c : label)
        if (c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\f' || c == '\v')
            plain = false;
    if (plain)
        return word + std::string(label);
    std::string quoted = "\"" + word;
    for (char c : label) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void store_named_list(const char *listname, const char *type) {
    if (!listname)
        return;
    named_list *record = find_named(listname);
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) inside
    // the string when a literal is prepended to a temporary.
    std::string start("enum ");
    start += listname;
    std::string line = start;
    bool has_pairs = false;
    for (const snmp_enum_list *pair = record ? record->list : nullptr; pair; pair = pair->next) {
        std::string item(" ");
        item += pair_word(pair);
        // Lines are split to stay within the line size; a pair too long for
        // any line goes on a line of its own, whole.
        if (has_pairs && line.size() + item.size() >= SE_STORE_LINE_SIZE) {
            read_config_store(type, line.c_str());
            line = start;
        }
        line += item;
        has_pairs = true;
    }
    read_config_store(type, line.c_str());
}

} // namespace

extern "C" {

int se_init_enum_table(const char *type) noexcept {
    // Once while the table exists: after clear_snmp_enum a new start-up sets
    // the lists and the directive up again.
    if (numbered_lists)
        return SE_OK;
    if (!allocate_table())
        return SE_NOMEM;
    register_config_handler(type, "enum", parse_enum, nullptr, nullptr);
    return SE_OK;
}

int se_add_pair_to_slist(const char *listname, char *label, int value) noexcept {
    if (!listname) {
        varlune_free(label);
        return SE_DNE;
    }
    if (named_list *record = find_named(listname))
        return add_pair(&record->list, label, value);

    // The record is created only once the pair exists.
    snmp_enum_list *list = nullptr;
    int result = add_pair(&list, label, value);
    if (result != SE_OK)
        return result;
    auto *record = static_cast<named_list *>(varlune_calloc(1, sizeof(named_list)));
    char *name = varlune_strdup(listname);
    if (!record || !name) {
        varlune_free(record);
        varlune_free(name);
        free_pairs(list);
        return SE_NOMEM;
    }
    record->name = name;
    record->list = list;
    record->next = named_lists;
    named_lists = record;
    return SE_OK;
}

int se_add_pair_to_list(int major, int minor, char *label, int value) noexcept {
    if (!allocate_table()) {
        varlune_free(label);
        return SE_NOMEM;
    }
    snmp_enum_list **head = numbered_slot(major, minor);
    if (!head) {
        // No slot in the table for these numbers.
        varlune_free(label);
        return SE_DNE;
    }
    return add_pair(head, label, value);
}

char *se_find_label_in_slist(const char *listname, int value) noexcept {
    named_list *record = find_named(listname);
    return record ? find_label(record->list, value) : nullptr;
}

int se_find_value_in_slist(const char *listname, const char *label) noexcept {
    named_list *record = find_named(listname);
    return record ? find_value(record->list, label) : SE_DNE;
}

int se_next_free_value_in_slist(const char *listname) noexcept {
    named_list *record = find_named(listname);
    return record ? next_free_value(record->list) : SE_DNE;
}

char *se_find_label_in_list(int major, int minor, int value) noexcept {
    snmp_enum_list **head = numbered_slot(major, minor);
    return head ? find_label(*head, value) : nullptr;
}

int se_find_value_in_list(int major, int minor, const char *label) noexcept {
    snmp_enum_list **head = numbered_slot(major, minor);
    return head ? find_value(*head, label) : SE_DNE;
}

int se_next_free_value_in_list(int major, int minor) noexcept {
    snmp_enum_list **head = numbered_slot(major, minor);
    return head ? next_free_value(*head) : SE_DNE;
}

// Out of memory part-way, the store misses lines: it counts as incomplete,
// so that cleaning keeps the back-ups that still hold them.
void se_store_named_list(const char *listname, const char *type) noexcept {
    const bool stored = vl_guarded(false, [&] {
        store_named_list(listname, type);
        return true;
    });
    if (!stored && type)
        vl_config::note_store_incomplete(type);
}

void clear_snmp_enum(void) noexcept {
    while (named_lists) {
        named_list *record = named_lists;
        named_lists = record->next;
        free_pairs(record->list);
        varlune_free(record->name);
        varlune_free(record);
    }
    if (numbered_lists) {
        for (int i = 0; i < SE_MAX_IDS * SE_MAX_SUBIDS; ++i)
            free_pairs(numbered_lists[i]);
        VARLUNE_FREE(numbered_lists);
    }
}

} // extern "C"
