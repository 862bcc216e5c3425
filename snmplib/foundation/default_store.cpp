// The default store: three stores of 48 booleans, integers, strings and
// pointers, and the directives bound to their entries.
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

namespace {

struct store {
    std::array<u_char, VARLUNE_DS_BOOLEAN_BYTES> booleans{};
    std::array<int32_t, VARLUNE_DS_MAX_SUBIDS> integers{};
    std::array<char *, VARLUNE_DS_MAX_SUBIDS> strings{};
    std::array<void *, VARLUNE_DS_MAX_SUBIDS> pointers{};
};

std::array<store, VARLUNE_DS_MAX_IDS> stores;
varlune_ds_binding *bindings = nullptr;

constexpr std::array<const char *, VARLUNE_DS_MAX_IDS> store_names = {"LIB", "APP", "TOK"};

bool valid_ids(int storeid, int which) {
    return storeid >= 0 && storeid < VARLUNE_DS_MAX_IDS && which >= 0 &&
           which < VARLUNE_DS_MAX_SUBIDS;
}

// Pass phrases, keys and the community stay out of debug output.
bool is_secret(int storeid, int which) {
    if (storeid != VARLUNE_DS_LIBRARY_ID)
        return false;
    switch (which) {
    case VARLUNE_DS_LIB_PASSPHRASE:
    case VARLUNE_DS_LIB_AUTHPASSPHRASE:
    case VARLUNE_DS_LIB_PRIVPASSPHRASE:
    case VARLUNE_DS_LIB_COMMUNITY:
    case VARLUNE_DS_LIB_AUTHMASTERKEY:
    case VARLUNE_DS_LIB_PRIVMASTERKEY:
    case VARLUNE_DS_LIB_AUTHLOCALIZEDKEY:
    case VARLUNE_DS_LIB_PRIVLOCALIZEDKEY:
        return true;
    default:
        return false;
    }
}

bool is_word_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The first word of a directive value, separated by blank, tab or newline.
std::string_view first_word(const char *line) {
    if (!line)
        return {};
    while (*line && is_word_separator(*line))
        ++line;
    const char *end = line;
    while (*end && !is_word_separator(*end))
        ++end;
    return {line, static_cast<size_t>(end - line)};
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A whole word read as a signed decimal number that fits 32 bits.
bool parse_decimal(std::string_view word, int32_t &out) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    if (i == word.size())
        return false;
    int64_t value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        value = value * 10 + (word[i] - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

int register_binding(u_char type, const char *ftype, const char *token, int storeid, int which,
                     bool premib) {
    if (!valid_ids(storeid, which) || !token)
        return -1;
    auto *binding =
        static_cast<varlune_ds_binding *>(varlune_calloc(1, sizeof(varlune_ds_binding)));
    if (!binding)
        return -1;
    binding->type = type;
    binding->ftype = ftype ? varlune_strdup(ftype) : nullptr;
    binding->token = varlune_strdup(token);
    if ((ftype && !binding->ftype) || !binding->token) {
        varlune_free(binding->ftype);
        varlune_free(binding->token);
        varlune_free(binding);
        return -1;
    }
    binding->storeid = storeid;
    binding->which = which;

    varlune_ds_binding **tail = &bindings;
    while (*tail)
        tail = &(*tail)->next;
    *tail = binding;

    const char *help = nullptr;
    switch (type) {
    case VARLUNE_DS_BOOLEAN:
        help = "(1|yes|true|0|no|false)";
        break;
    case VARLUNE_DS_INTEGER:
        help = "integerValue";
        break;
    case VARLUNE_DS_STRING:
        help = "string";
        break;
    default:
        return 0; // kept, but nothing to parse it with
    }
    if (premib)
        register_prevarlune_mib_handler(ftype, token, varlune_ds_handle_config, nullptr, help);
    else
        register_config_handler(ftype, token, varlune_ds_handle_config, nullptr, help);
    return 0;
}

} // namespace

extern "C" {

int varlune_ds_set_boolean(int storeid, int which, int value) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    VARLUNE_DEBUGMSGTL("varlune_ds_set_boolean", "Setting %s:%d = %d/%s\n", store_names[storeid],
                       which, value, value > 0 ? "True" : "False");
    u_char &byte = stores[storeid].booleans[which / 8];
    auto bit = static_cast<u_char>(1u << (which % 8));
    if (value > 0)
        byte = static_cast<u_char>(byte | bit);
    else
        byte = static_cast<u_char>(byte & ~bit);
    return 0;
}

int varlune_ds_get_boolean(int storeid, int which) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    return (stores[storeid].booleans[which / 8] >> (which % 8)) & 1;
}

int varlune_ds_toggle_boolean(int storeid, int which) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    u_char &byte = stores[storeid].booleans[which / 8];
    byte = static_cast<u_char>(byte ^ (1u << (which % 8)));
    int now = varlune_ds_get_boolean(storeid, which);
    VARLUNE_DEBUGMSGTL("varlune_ds_toggle_boolean", "Setting %s:%d = %d/%s\n", store_names[storeid],
                       which, now, now ? "True" : "False");
    return 0;
}

int varlune_ds_set_int(int storeid, int which, int value) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    VARLUNE_DEBUGMSGTL("varlune_ds_set_int", "Setting %s:%d = %d\n", store_names[storeid], which,
                       value);
    stores[storeid].integers[which] = value;
    return 0;
}

int varlune_ds_get_int(int storeid, int which) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    return stores[storeid].integers[which];
}

int varlune_ds_set_string(int storeid, int which, const char *value) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    const char *shown = !value ? "(null)" : is_secret(storeid, which) ? "********" : value;
    VARLUNE_DEBUGMSGTL("varlune_ds_set_string", "Setting %s:%d = \"%s\"\n", store_names[storeid],
                       which, shown);
    char *&slot = stores[storeid].strings[which];
    if (value == slot)
        return 0;
    char *copy = value ? varlune_strdup(value) : nullptr;
    varlune_free(slot);
    slot = copy;
    // A lost copy leaves the entry unset; say so rather than claim success.
    return value && !copy ? -1 : 0;
}

char *varlune_ds_get_string(int storeid, int which) noexcept {
    if (!valid_ids(storeid, which))
        return nullptr;
    return stores[storeid].strings[which];
}

int varlune_ds_set_void(int storeid, int which, void *value) noexcept {
    if (!valid_ids(storeid, which))
        return -1;
    VARLUNE_DEBUGMSGTL("varlune_ds_set_void", "Setting %s:%d = %p\n", store_names[storeid], which,
                       value);
    stores[storeid].pointers[which] = value;
    return 0;
}

void *varlune_ds_get_void(int storeid, int which) noexcept {
    if (!valid_ids(storeid, which))
        return nullptr;
    return stores[storeid].pointers[which];
}

int varlune_ds_register_config(u_char type, const char *ftype, const char *token, int storeid,
                               int which) noexcept {
    return register_binding(type, ftype, token, storeid, which, false);
}

int varlune_ds_register_premib(u_char type, const char *ftype, const char *token, int storeid,
                               int which) noexcept {
    return register_binding(type, ftype, token, storeid, which, true);
}

int varlune_ds_parse_boolean(char *line) noexcept {
    std::string_view word = first_word(line);
    if (ascii_iequals(word, "yes") || ascii_iequals(word, "true"))
        return 1;
    if (ascii_iequals(word, "no") || ascii_iequals(word, "false"))
        return 0;
    int32_t number = 0;
    if (parse_decimal(word, number) && (number == 0 || number == 1))
        return number;
    config_perror("Should be yes|no|true|false|0|1");
    return -1;
}

void varlune_ds_handle_config(const char *token, char *line) noexcept {
    varlune_ds_binding *binding = bindings;
    // The file type is not compared: the earliest binding of a token decides
    // for every file type that binds it.
    while (binding && !(token && ascii_iequals(binding->token, token)))
        binding = binding->next;
    if (!binding) {
        snmp_log(LOG_ERR, "varlune_ds_handle_config: no registration for %s\n",
                 token ? token : "(null)");
        return;
    }

    char empty[] = "";
    if (!line)
        line = empty;
    switch (binding->type) {
    case VARLUNE_DS_BOOLEAN: {
        int value = varlune_ds_parse_boolean(line);
        if (value != -1)
            varlune_ds_set_boolean(binding->storeid, binding->which, value);
        break;
    }
    case VARLUNE_DS_INTEGER: {
        int32_t value = 0;
        if (!parse_decimal(first_word(line), value)) {
            config_perror("Bad integer value");
            break;
        }
        varlune_ds_set_int(binding->storeid, binding->which, value);
        break;
    }
    case VARLUNE_DS_STRING:
        if (*line == '"') {
            char word[VARLUNE_DS_STRING_WORD_SIZE];
            copy_nword(line, word, static_cast<int>(sizeof word));
            varlune_ds_set_string(binding->storeid, binding->which, word);
        } else {
            varlune_ds_set_string(binding->storeid, binding->which, line);
        }
        break;
    default:
        snmp_log(LOG_ERR, "varlune_ds_handle_config: type %d (0x%02x)\n", binding->type,
                 binding->type);
        break;
    }
}

void varlune_ds_shutdown(void) noexcept {
    while (bindings) {
        varlune_ds_binding *binding = bindings;
        bindings = binding->next;
        if (binding->ftype && binding->token)
            unregister_config_handler(binding->ftype, binding->token);
        varlune_free(binding->ftype);
        varlune_free(binding->token);
        varlune_free(binding);
    }
    for (store &s : stores)
        for (char *&text : s.strings)
            VARLUNE_FREE(text);
}

} // extern "C"
