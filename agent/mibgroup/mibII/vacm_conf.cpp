// Access control of the agent: the directives that fill the library's view,
// group and access tables (the full forms and the one-line shortcuts that
// expand into them), and the check of each request against those tables.
//
// The shortcut directives build configuration lines and hand them to the
// parsers of the full forms. Those lines are read back word by word, so
// every word copied into them from the administrator's line is either quoted
// with its quotes escaped (for the readers that honour quotes) or refused
// when it holds a blank (for the readers that split at blanks): a word must
// never turn into two, which would shift the fields and could change a
// community, a source or a subtree into something wider.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <varlune/agent/agent.h>
#include <varlune/agent/vacm_conf.h>
#include <varlune/callback.h>
#include <varlune/community_map.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_enum.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>
#include <varlune/vacm.h>

#include "mibgroup/mib_module_inits.h"

namespace {

// A word of a configuration line, as the reader's token buffer holds it.
constexpr size_t kWordSize = VARLUNE_CONFIG_WORD_SIZE;
// A generated line holds at most 2559 characters.
constexpr size_t kLineSize = VARLUNE_CONFIG_BUFFER_SIZE;
// A community of a shortcut line: at most 255 characters.
constexpr size_t kCommunitySize = 256;
// The group names built from a security or user name keep 28 of its
// characters after "grp".
constexpr size_t kGroupNameChars = 28;

constexpr const char *kBadModel =
    "bad security model, should be: v1, v2c or usm or a registered security plugin name";
constexpr const char *kBadLevel = "bad security level (noauthnopriv, authnopriv, authpriv)";

// The shortcut lines are numbered by one counter for the whole run.
int shortcut_counter = 0;

// The community never reaches debug output: it is the message's only secret.
constexpr const char *kMaskedCommunity = "****";

// ASCII only, whatever the locale (the configuration words are ASCII).
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A carriage return counts as blank here although the tokenizer does not split at it, so has_blank
// refuses slightly more than the readers of the generated lines would break apart.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool has_blank(std::string_view word) {
    for (char c : word)
        if (is_blank(c))
            return true;
    return false;
}

// One word with the quoting rules of the reader; a missing word is empty and
// the position becomes null at the end of the line.
std::string next_word(char *&line, size_t size = kWordSize) {
    std::string word(size, '\0');
    if (line == nullptr)
        return {};
    // size counts the terminator, so 256 gives words of at most 255 characters. copy_nword writes
    // into the full-sized buffer, which is then cut back to the text. The caller's own pointer
    // moves on, and callers test it for null to learn whether more words follow.
    line = copy_nword(line, word.data(), static_cast<int>(size));
    word.resize(std::strlen(word.c_str()));
    return word;
}

// Splits at blank, tab and newline, without quoting rules.
class tokenizer {
  public:
    explicit tokenizer(const char *line) : text_(line != nullptr ? line : "") {}

    // Returns an empty word at the end of the text, which callers take as a missing field. Runs of
    // delimiters count as one, and one delimiter after the word is stepped over: from "a  b" the
    // first call returns a and leaves the position on the second blank.
    std::string next() {
        while (pos_ < text_.size() && is_delimiter(text_[pos_]))
            ++pos_;
        const size_t start = pos_;
        while (pos_ < text_.size() && !is_delimiter(text_[pos_]))
            ++pos_;
        std::string word = text_.substr(start, pos_ - start);
        if (pos_ < text_.size())
            ++pos_;
        return word;
    }
    // What follows the last word read, with its leading delimiters.
    std::string rest() const { return pos_ < text_.size() ? text_.substr(pos_) : std::string(); }

  private:
    static bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }
    std::string text_;
    size_t pos_ = 0;
};

// A registered security model's number, or -1.
int registered_model(const std::string &word) {
    const int value = se_find_value_in_slist(VARLUNE_SECMOD_ENUM_LIST, word.c_str());
    // Folds the list's own mark for an unknown word into -1, so that callers need only test for a
    // negative number.
    return value == SE_DNE ? -1 : value;
}

// "any", "v1", "v2c" or a registered model; -1 after the error.
int parse_model(const std::string &word) {
    if (iequals(word, "any"))
        return SNMP_SEC_MODEL_ANY;
    if (iequals(word, "v1"))
        return SNMP_SEC_MODEL_SNMPv1;
    if (iequals(word, "v2c"))
        return SNMP_SEC_MODEL_SNMPv2c;
    // Words other than the three above, such as usm, are known only through the list of registered
    // models, so a plugin's name works here without a change to this function.
    const int model = registered_model(word);
    if (model < 0)
        config_perror(kBadModel);
    return model;
}

// A level word; -1 after the error.
int parse_level(const std::string &word) {
    if (iequals(word, "noauth") || iequals(word, "noauthnopriv"))
        return SNMP_SEC_LEVEL_NOAUTH;
    if (iequals(word, "auth") || iequals(word, "authnopriv"))
        return SNMP_SEC_LEVEL_AUTHNOPRIV;
    if (iequals(word, "priv") || iequals(word, "authpriv"))
        return SNMP_SEC_LEVEL_AUTHPRIV;
    config_perror(kBadLevel);
    return -1;
}

// A view-type word of "vacmviews"; -1 when it names no slot.
int view_type(const std::string &word) {
    const int value = se_find_value_in_slist(VACM_VIEW_ENUM_NAME, word.c_str());
    // The result is used as an index into the views of an access entry and as a shift count, so a
    // listed value outside 0 to VACM_MAX_VIEWS - 1 is refused like an unknown word.
    return value >= 0 && value < VACM_MAX_VIEWS ? value : -1;
}

// Finishes group and access entries, which share these field names; a view entry names its fields
// differently and is finished in vacm_conf_view. The pointer is nulled after the free because
// setaccess and authaccess can come back to the same entry, and a second pass must not free it
// twice.
template <typename Entry> void make_permanent(Entry *entry) {
    entry->storageType = VACM_STORAGE_PERMANENT;
    entry->status = VACM_ROW_ACTIVE;
    varlune_free(entry->reserved);
    entry->reserved = nullptr;
}

void set_view(vacm_access_entry *entry, int slot, const std::string &view) {
    // strlcpy would cut a name that does not fit, and a cut name could be that of another view.
    // The directives therefore compare the length with VACM_STRING_LEN before they get here.
    varlune_strlcpy(entry->views[slot], view.c_str(), sizeof entry->views[slot]);
}

// The five leading fields of access and setaccess.
struct common_fields {
    std::string name;
    std::string context;
    int model = 0;
    int level = 0;
    int match = 0;
};

// Reads the five words before it judges any of them, so a short line is reported by its first
// missing field rather than by a bad value. Each failure is reported here, and the callers only
// return.
bool read_common_fields(tokenizer &words, common_fields &f) {
    f.name = words.next();
    if (f.name.empty()) {
        config_perror("missing NAME parameter");
        return false;
    }
    f.context = words.next();
    if (f.context.empty()) {
        config_perror("missing CONTEXT parameter");
        return false;
    }
    const std::string model = words.next();
    if (model.empty()) {
        config_perror("missing MODEL parameter");
        return false;
    }
    const std::string level = words.next();
    if (level.empty()) {
        config_perror("missing LEVEL parameter");
        return false;
    }
    const std::string prefix = words.next();
    if (prefix.empty()) {
        config_perror("missing PREFIX parameter");
        return false;
    }
    // The tokenizer has no quoting rules, so a quoted empty word arrives as its two quote
    // characters. This is how a line names the empty context, and vacm_create_shortcut relies on
    // it for the lines it generates.
    if (f.context == "\"\"" || f.context == "''")
        f.context.clear();
    if ((f.model = parse_model(model)) < 0)
        return false;
    if ((f.level = parse_level(level)) < 0)
        return false;
    if (prefix == "exact") {
        f.match = VACM_CONTEXT_MATCH_EXACT;
    } else if (prefix == "prefix") {
        f.match = VACM_CONTEXT_MATCH_PREFIX;
    } else if (prefix == "0") {
        config_perror("bad prefix match parameter \"0\", should be: exact or prefix - installing "
                      "anyway");
        f.match = VACM_CONTEXT_MATCH_EXACT;
    } else {
        config_perror("bad prefix match parameter, should be: exact or prefix");
        return false;
    }
    return true;
}

// The entry these keys find, or a new one; the debug token names the
// directive that asked.
vacm_access_entry *find_or_create_access(const char *debug_token, const std::string &group,
                                         const std::string &context, int model, int level) {
    // Lines with the same four keys share one entry, so each can fill its own view slots without
    // losing those set before. setaccess depends on this, as it sets one slot per line. The result
    // is null when a new entry could not be made.
    vacm_access_entry *entry = vacm_getAccessEntry(group.c_str(), context.c_str(), model, level);
    if (entry == nullptr) {
        VARLUNE_DEBUGMSGTL(debug_token, "no existing access found; creating a new one\n");
        entry = vacm_createAccessEntry(group.c_str(), context.c_str(), model, level);
    } else {
        VARLUNE_DEBUGMSGTL(debug_token, "existing access found, using it\n");
    }
    return entry;
}

// ---- the generated lines of the shortcuts -------------------------------------

// A word for a reader that honours quotes: single-quoted, its quotes and
// backslashes escaped.
std::string quoted(std::string_view word) {
    // For example, the word it's becomes 'it\'s'. Without the backslash the reader would end the
    // word at the inner quote and take the rest as more text.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '\'';
    return out;
}

// Hands one generated line to a parser; a line that would not fit is not
// cut (a cut subtree is a wider one) but refused.
bool pass_line(const char *token, const char *directive, config_parse_fn *parser,
               const std::string &line, const char *shown = nullptr) {
    // The buffer size counts the terminator, so a line exactly as long as kLineSize is already too
    // long.
    if (line.size() >= kLineSize) {
        config_perror("generated line too long");
        return false;
    }
    VARLUNE_DEBUGMSGTL(token, "passing: %s %s\n", directive,
                       shown != nullptr ? shown : line.c_str());
    // The parsers take a pointer to writable text, so they get a copy and the caller's string
    // stays as it was. shown replaces the line in the debug output only; the parser still receives
    // the real one.
    std::string copy = line;
    parser(directive, copy.data());
    return true;
}

// "grp" and up to 28 characters of the name, anything but letters and
// digits made "_".
std::string group_name_of(std::string_view name) {
    std::string group = "grp";
    // Blanks, quotes and bytes outside ASCII become "_", so the result is a single word that needs
    // no quoting: my-user gives grpmy_user. With 28 characters kept, the name is at most 31 long,
    // which fits the 32 that vacm_conf_group reads.
    for (char c : name.substr(0, std::min(name.size(), kGroupNameChars))) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        group += alnum ? c : '_';
    }
    return group;
}

// The versions that a community shortcut opens, one bit each. com2sec_lines writes a group line
// for each bit set.
constexpr int kServeV1 = 0x1;
constexpr int kServeV2c = 0x2;

// The com2sec line and the group lines of a community shortcut.
void com2sec_lines(const char *token, int counter, const std::string &community,
                   const std::string &source, std::string &secname, std::string *viewname,
                   int versions, const std::string &context) {
    // The counter keeps the names of different lines apart, even when two lines hold the same
    // community. Shortcut number 3 gets the security name comm3, the group grpcomm3 and, if it
    // needs a view of its own, viewComm3.
    secname = "comm" + std::to_string(counter);
    if (viewname != nullptr)
        *viewname = "viewComm" + std::to_string(counter);
    std::string line;
    std::string shown;
    if (!context.empty()) {
        line = "-Cn " + quoted(context) + " " + secname + " " + quoted(source) + " ";
        shown = line + "'" + kMaskedCommunity + "'";
    } else {
        line = secname + " " + quoted(source) + " ";
        shown = line + "'" + kMaskedCommunity + "'";
    }
    // The community is added last, after shown was copied from the same beginning, so the logged
    // line differs from the real one in this word alone.
    line += quoted(community);
    pass_line(token, "com2sec", varlune_udp_parse_security, line, shown.c_str());
    const std::string group = group_name_of(secname);
    if ((versions & kServeV1) != 0)
        pass_line(token, "group", vacm_conf_group, group + " v1 " + secname);
    if ((versions & kServeV2c) != 0)
        pass_line(token, "group", vacm_conf_group, group + " v2c " + secname);
}

void install_standard_view(const char *line) {
    std::string copy = line;
    vacm_conf_view("view", copy.data());
}

} // namespace

extern "C" {

// ---- the full directives ------------------------------------------------------

void vacm_conf_group(const char *, char *param) noexcept {
    // The function is noexcept, so an exception that left it would end the process. A failed
    // allocation is reported as a configuration error instead, and the line is dropped. The other
    // directive parsers below follow the same pattern.
    try {
        // Each word is cut to the 32 characters a name may have.
        const std::string group = next_word(param, VACM_MAX_STRING + 1);
        const std::string model = next_word(param, VACM_MAX_STRING + 1);
        const std::string security = next_word(param, VACM_MAX_STRING + 1);
        if (group.empty()) {
            config_perror("missing GROUP parameter");
            return;
        }
        if (model.empty()) {
            config_perror("missing MODEL parameter");
            return;
        }
        if (security.empty()) {
            config_perror("missing SECURITY parameter");
            return;
        }
        int imodel = 0;
        if (iequals(model, "v1")) {
            imodel = SNMP_SEC_MODEL_SNMPv1;
        } else if (iequals(model, "v2c")) {
            imodel = SNMP_SEC_MODEL_SNMPv2c;
        } else if (iequals(model, "any")) {
            config_perror("bad security model \"any\" should be: v1, v2c, usm or a registered "
                          "security plugin name - installing anyway");
            imodel = SNMP_SEC_MODEL_ANY;
        } else if ((imodel = registered_model(model)) < 0) {
            config_perror("bad security model, should be: v1, v2c or usm or a registered security "
                          "plugin name");
            return;
        }
        // Model and security name are the key of the entry, and the group name is what it holds.
        // vacm_in_view later looks up the same pair to learn the group of a request.
        vacm_group_entry *entry = vacm_createGroupEntry(imodel, security.c_str());
        if (entry == nullptr) {
            config_perror("failed to create group entry");
            return;
        }
        varlune_strlcpy(entry->groupName, group.c_str(), sizeof entry->groupName);
        make_permanent(entry);
    } catch (...) {
        config_perror("memory error");
    }
}

void vacm_conf_access(const char *, char *param) noexcept {
    try {
        tokenizer words(param);
        common_fields f;
        if (!read_common_fields(words, f))
            return;
        const std::string read = words.next();
        if (read.empty()) {
            config_perror("missing readView parameter");
            return;
        }
        const std::string write = words.next();
        if (write.empty()) {
            config_perror("missing writeView parameter");
            return;
        }
        const std::string notify = words.next();
        if (notify.empty()) {
            config_perror("missing notifyView parameter");
            return;
        }
        if (read.size() >= VACM_STRING_LEN) {
            config_perror("readView too long");
            return;
        }
        if (write.size() >= VACM_STRING_LEN) {
            config_perror("writeView too long");
            return;
        }
        if (notify.size() >= VACM_STRING_LEN) {
            config_perror("notifyView too long");
            return;
        }
        // The words have been read and their lengths checked by now, so a refused line leaves the
        // access table as it was. Unlike setaccess and authaccess, this directive does not look
        // for an existing entry first, since it gives the read, write and notify views together.
        vacm_access_entry *entry =
            vacm_createAccessEntry(f.name.c_str(), f.context.c_str(), f.model, f.level);
        if (entry == nullptr) {
            config_perror("failed to create access entry");
            return;
        }
        set_view(entry, VACM_VIEW_READ, read);
        set_view(entry, VACM_VIEW_WRITE, write);
        set_view(entry, VACM_VIEW_NOTIFY, notify);
        entry->contextMatch = f.match;
        make_permanent(entry);
    } catch (...) {
        config_perror("memory error");
    }
}

void vacm_conf_setaccess(const char *, char *param) noexcept {
    try {
        tokenizer words(param);
        common_fields f;
        if (!read_common_fields(words, f))
            return;
        const std::string type = words.next();
        if (type.empty()) {
            config_perror("missing viewname parameter");
            return;
        }
        const std::string view = words.next();
        if (view.empty()) {
            config_perror("missing viewval parameter");
            return;
        }
        if (view.size() >= VACM_STRING_LEN) {
            config_perror("View value too long");
            return;
        }
        // The slot is found by its listed name, so this directive can also fill slots other than
        // the read, write and notify ones that access sets.
        const int slot = view_type(type);
        if (slot < 0) {
            config_perror("Illegal view name");
            return;
        }
        vacm_access_entry *entry =
            find_or_create_access("vacm:conf:setaccess", f.name, f.context, f.model, f.level);
        if (entry == nullptr) {
            config_perror("failed to create access entry");
            return;
        }
        set_view(entry, slot, view);
        entry->contextMatch = f.match;
        make_permanent(entry);
    } catch (...) {
        config_perror("memory error");
    }
}

void vacm_conf_view(const char *, char *param) noexcept {
    try {
        tokenizer words(param);
        const std::string name = words.next();
        if (name.empty()) {
            config_perror("missing NAME parameter");
            return;
        }
        const std::string type = words.next();
        if (type.empty()) {
            config_perror("missing TYPE parameter");
            return;
        }
        std::string subtree = words.next();
        if (subtree.empty()) {
            config_perror("missing SUBTREE parameter");
            return;
        }
        // Takes the rest of the line and not one word, because the bytes of the mask may be
        // separated by blanks as well as by dots or colons.
        const std::string mask_text = words.rest();

        int family = 0;
        if (type == "included") {
            family = VACM_VIEW_INCLUDED;
        } else if (type == "excluded") {
            family = VACM_VIEW_EXCLUDED;
        } else {
            config_perror("TYPE must be included/excluded?");
            return;
        }

        // One trailing dot is dropped, so ".1.3." is parsed as ".1.3". A lone dot becomes empty
        // and is refused below as a bad subtree.
        if (subtree.back() == '.')
            subtree.pop_back();
        oid name_oid[VARLUNE_MAX_OID_LEN];
        size_t name_len = VARLUNE_MAX_OID_LEN;
        if (subtree.empty() || snmp_parse_oid(subtree.c_str(), name_oid, &name_len) == nullptr) {
            config_perror("bad SUBTREE object id");
            return;
        }

        u_char mask[VACM_MASK_LEN];
        // Bytes that the line does not give stay all ones, and a one bit means that the
        // sub-identifier at its place must match. The mask "ff.a0" gives the two bytes 0xff and
        // 0xa0 and a mask_len of 2; without a mask the length is 0.
        std::memset(mask, 0xff, sizeof mask);
        size_t mask_len = 0;
        std::string text = mask_text;
        for (char &c : text)
            if (c == '.' || c == ':' || is_blank(c))
                c = ' ';
        tokenizer mask_words(text.c_str());
        for (std::string word = mask_words.next(); !word.empty(); word = mask_words.next()) {
            if (mask_len >= VACM_MASK_LEN) {
                config_perror("MASK too long");
                return;
            }
            char *end = nullptr;
            const unsigned long value = std::strtoul(word.c_str(), &end, 16);
            // strtoul leaves end at the start of the word when it finds no hex digit there, which
            // tells a bad word from a real zero.
            if (end == word.c_str()) {
                config_perror("invalid MASK");
                return;
            }
            mask[mask_len++] = static_cast<u_char>(value & 0xffu);
        }

        // Nothing is created until the type, the subtree and the mask have been accepted, so a bad
        // line adds no view.
        vacm_view_entry *entry = vacm_createViewEntry(name.c_str(), name_oid, name_len);
        if (entry == nullptr) {
            config_perror("failed to create view entry");
            return;
        }
        std::memcpy(entry->viewMask, mask, sizeof entry->viewMask);
        entry->viewMaskLen = mask_len;
        entry->viewType = family;
        entry->viewStorageType = VACM_STORAGE_PERMANENT;
        entry->viewStatus = VACM_ROW_ACTIVE;
        varlune_free(entry->reserved);
        entry->reserved = nullptr;
    } catch (...) {
        config_perror("memory error");
    }
}

// Returns one bit per view slot, or -1 when the line cannot be used. The caller's pointer is moved
// past the list, so the next parser goes on with the word after it. Slots 0 and 2, for example,
// give 0x1 | 0x4 = 0x5. An unknown type is reported and skipped, and the other types on the line
// still count.
int vacm_parse_authtokens(const char *, char **line) noexcept {
    try {
        if (line == nullptr)
            return -1;
        const std::string list = next_word(*line, kWordSize);
        // A null position means that the list was the last word, while the directives that start
        // with one need at least a name after it.
        if (*line == nullptr) {
            config_perror("Illegal configuration line: missing fields");
            return -1;
        }
        std::string text = list;
        // Comma, bar and colon separate the types. Turning them into blanks lets the tokenizer
        // split the list, and an empty place such as "a,,b" disappears.
        for (char &c : text)
            if (c == ',' || c == '|' || c == ':')
                c = ' ';
        tokenizer words(text.c_str());
        int result = 0;
        for (std::string word = words.next(); !word.empty(); word = words.next()) {
            const int type = view_type(word);
            if (type < 0) {
                config_perror("Illegal view name");
                continue;
            }
            result |= 1 << type;
        }
        VARLUNE_DEBUGMSGTL("vacm_parse_authtokens", "  .. result = 0x%x\n", unsigned(result));
        return result;
    } catch (...) {
        config_perror("memory error");
        return -1;
    }
}

void vacm_conf_authaccess(const char *token, char *param) noexcept {
    try {
        const int types = vacm_parse_authtokens(token, &param);
        if (types < 0)
            return;
        std::string group = next_word(param);
        if (group.empty()) {
            config_perror("missing GROUP parameter");
            return;
        }
        int model = SNMP_SEC_MODEL_ANY;
        // After -s comes the security model, and the group is the word after that. Without the
        // option the model stays at any.
        if (iequals(group, "-s")) {
            const std::string model_word = next_word(param);
            if (model_word.empty()) {
                config_perror("missing SECMODEL parameter");
                return;
            }
            if ((model = parse_model(model_word)) < 0)
                return;
            group = next_word(param);
            if (group.empty()) {
                config_perror("missing GROUP parameter");
                return;
            }
        }
        const std::string view = next_word(param);
        if (view.empty()) {
            config_perror("missing VIEW parameter");
            return;
        }
        if (view.size() >= VACM_STRING_LEN) {
            config_perror("View value too long");
            return;
        }
        // The community models have no authentication, so without a level word they get the lowest
        // level. Other models, any included, then ask for authentication.
        int level = model == SNMP_SEC_MODEL_SNMPv1 || model == SNMP_SEC_MODEL_SNMPv2c
                        ? SNMP_SEC_LEVEL_NOAUTH
                        : SNMP_SEC_LEVEL_AUTHNOPRIV;
        if (param != nullptr) {
            const std::string level_word = next_word(param);
            if ((level = parse_level(level_word)) < 0)
                return;
        }
        std::string context;
        int match = VACM_CONTEXT_MATCH_EXACT;
        if (param != nullptr) {
            context = next_word(param);
            // A star at the end turns the word into a prefix: "lab*" covers the contexts that
            // begin with lab, and a lone star leaves an empty prefix, which fits any context.
            if (!context.empty() && context.back() == '*') {
                context.pop_back();
                match = VACM_CONTEXT_MATCH_PREFIX;
            }
        }
        vacm_access_entry *entry =
            find_or_create_access("vacm:conf:authaccess", group, context, model, level);
        if (entry == nullptr) {
            config_perror("failed to create access entry");
            return;
        }
        // Only the slots in the bit set are written. In an entry that existed before, the others
        // keep their views, so separate lines can give different views for reading and writing.
        for (int slot = 0; slot < VACM_MAX_VIEWS; ++slot)
            if ((types & (1 << slot)) != 0)
                set_view(entry, slot, view);
        entry->contextMatch = match;
        make_permanent(entry);
    } catch (...) {
        config_perror("memory error");
    }
}

// ---- the shortcuts --------------------------------------------------------------

void vacm_create_shortcut(const char *token, char *param, int kind, int viewtypes) noexcept {
    try {
        std::string model = "usm";
        std::string name;
        std::string source;
        std::string level;
        int versions = kServeV1 | kServeV2c;
        const bool is_user = kind == VACM_CREATE_SIMPLE_USER;

        if (is_user) {
            std::string first = next_word(param);
            if (iequals(first, "-s")) {
                // After -s both a model and a user must follow, so the position may not have
                // reached the end here or after the model has been read.
                if (param == nullptr) {
                    config_perror("illegal line");
                    return;
                }
                model = next_word(param);
                if (param == nullptr) {
                    config_perror("illegal line");
                    return;
                }
                first = next_word(param);
            }
            name = first;
            if (param != nullptr) {
                level = next_word(param);
            } else {
                level = "auth";
                VARLUNE_DEBUGMSGTL(token, "setting auth level: \"%s\"\n", level.c_str());
            }
        } else {
            // The v1 and v2c group lines put the security name into one group, so a single access
            // entry with the model any serves both.
            model = "any";
            std::string first = next_word(param, kCommunitySize);
            if (first == "-v") {
                if (param == nullptr) {
                    config_perror("illegal line");
                    return;
                }
                // The words 1 and 2c are short for v1 and v2c. The version narrows both the group
                // lines and the model of the access line: after "-v 1" there is no v2c group line,
                // so a v2c request with this security name finds no group.
                std::string version = next_word(param);
                if (version == "1")
                    version = "v1";
                else if (version == "2c")
                    version = "v2c";
                if (iequals(version, "v1"))
                    versions = kServeV1;
                else if (iequals(version, "v2c"))
                    versions = kServeV2c;
                model = version;
                first = next_word(param, kCommunitySize);
            }
            name = first;
            source = param != nullptr ? next_word(param) : std::string("default");
            level = "noauth";
        }

        // The view: the standard one, a named one, or one made for a subtree.
        std::string view = "_all_";
        std::string subtree;
        bool generate_view = false;
        if (param != nullptr) {
            // The option counts only when a blank follows it. Reading param[2] stays inside the
            // string, because a match of two characters means that at least the terminator comes
            // next.
            if (std::strncmp(param, "-V", 2) == 0 && is_blank(param[2])) {
                param = skip_white(param + 2);
                view = next_word(param);
            } else {
                // Read with the size of a whole line instead of that of a word, since an
                // identifier cut at the shorter limit would name a wider subtree than the line
                // asked for.
                subtree = next_word(param, kLineSize);
                generate_view = true;
            }
        }

        // The context: without a word, every context (an empty prefix).
        std::string context;
        int match = VACM_CONTEXT_MATCH_PREFIX;
        if (param != nullptr) {
            context = next_word(param);
            // A context word means that context alone. A star at its end, as in "lab*", brings the
            // prefix match back, now for lab.
            match = VACM_CONTEXT_MATCH_EXACT;
            if (!context.empty() && context.back() == '*') {
                context.pop_back();
                match = VACM_CONTEXT_MATCH_PREFIX;
            }
        }

        // These words go into lines that are split at blanks.
        for (const std::string *word : {&model, &level, &view, &subtree, &context})
            if (has_blank(*word)) {
                config_perror("illegal line");
                return;
            }

        // Taken only after the checks above, so a line refused by them uses up no number. It goes
        // into the names generated for this line and keeps them apart from those of other lines.
        const int counter = ++shortcut_counter;
        std::string group;
        if (is_user) {
            if (generate_view)
                view = "viewUSM" + std::to_string(counter);
            // With authgroup the name is already that of a group, so no group line is written and
            // the name goes bare into the access line. That line is split at blanks, which is why
            // a blank is refused here, while a user name with one is quoted in the other branch.
            if (std::strcmp(token, "authgroup") == 0) {
                group = name;
                if (has_blank(group)) {
                    config_perror("illegal line");
                    return;
                }
            } else {
                group = group_name_of(name);
                // A user name may hold blanks, so it is put in double quotes with its own quotes
                // and backslashes escaped. vacm_conf_group reads it back as one word, because
                // next_word honours quotes.
                std::string user = "\"";
                for (char c : name) {
                    if (c == '"' || c == '\\')
                        user += '\\';
                    user += c;
                }
                user += '"';
                pass_line(token, "group", vacm_conf_group, group + " " + model + " " + user);
            }
        } else {
            std::string secname;
            // The address of view is passed only when a view has to be generated, so a view named
            // with -V, or the standard one, is not overwritten. The call also fills secname, and
            // the group name is derived from it below just as the group lines did.
            com2sec_lines(token, counter, name, source, secname, generate_view ? &view : nullptr,
                          versions, context);
            group = group_name_of(secname);
        }

        // The subtree becomes an included view of its own without a mask, for example "viewComm4
        // included .1.3.6.1.2.1". The access lines below then use that name like any other.
        if (generate_view)
            pass_line(token, "view", vacm_conf_view, view + " included " + subtree);

        // vacm_create_standard_views defines no view called none. Unless the configuration adds
        // one, the lookup of a name in it finds no entry and vacm_in_view answers VACM_NOVIEW.
        const std::string write_view = (viewtypes & VACM_VIEW_WRITE_BIT) != 0 ? view : "none";
        // The access parsers split at blanks, where an empty word would vanish and move the later
        // fields one place forward. Two quote characters hold the place, and read_common_fields
        // turns them back into an empty context.
        const std::string context_word = context.empty() ? "\"\"" : context;
        const std::string match_word = match == VACM_CONTEXT_MATCH_PREFIX ? "prefix" : "exact";
        const std::string common =
            group + " " + context_word + " " + model + " " + level + " " + match_word + " ";
        // Read alone and read with write fit on one access line, which sets three views at once;
        // the notify view is then the same as the write view. Another set of types is written as
        // one setaccess line per bit, and these lines meet in the same entry through their common
        // keys.
        if (viewtypes == VACM_VIEW_READ_BIT ||
            viewtypes == (VACM_VIEW_READ_BIT | VACM_VIEW_WRITE_BIT)) {
            pass_line(token, "access", vacm_conf_access,
                      common + view + " " + write_view + " " + write_view);
            return;
        }
        for (int type = 0; type < VACM_MAX_VIEWS; ++type) {
            if ((viewtypes & (1 << type)) == 0)
                continue;
            // The slot number is turned back into its listed word, because vacm_conf_setaccess
            // takes words. A slot without a label is passed over.
            const char *word = se_find_label_in_slist(VACM_VIEW_ENUM_NAME, type);
            if (word == nullptr)
                continue;
            pass_line(token, "setaccess", vacm_conf_setaccess, common + word + " " + view);
        }
    } catch (...) {
        config_perror("memory error");
    }
}

void vacm_conf_authcommunity(const char *token, char *param) noexcept {
    const int types = vacm_parse_authtokens(token, &param);
    // A negative result has already been reported by vacm_parse_authtokens, so the line is simply
    // dropped.
    if (types >= 0)
        vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_COM, types);
}

// Registered for both authuser and authgroup. The token is passed on unchanged, because
// vacm_create_shortcut needs it to tell a user from a group.
void vacm_conf_authuser(const char *token, char *param) noexcept {
    const int types = vacm_parse_authtokens(token, &param);
    if (types >= 0)
        vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_USER, types);
}

void vacm_conf_rocommunity(const char *token, char *param) noexcept {
    vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_COM, VACM_VIEW_READ_BIT);
}

void vacm_conf_rwcommunity(const char *token, char *param) noexcept {
    vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_COM,
                         VACM_VIEW_READ_BIT | VACM_VIEW_WRITE_BIT);
}

void vacm_conf_rouser(const char *token, char *param) noexcept {
    vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_USER, VACM_VIEW_READ_BIT);
}

void vacm_conf_rwuser(const char *token, char *param) noexcept {
    vacm_create_shortcut(token, param, VACM_CREATE_SIMPLE_USER,
                         VACM_VIEW_READ_BIT | VACM_VIEW_WRITE_BIT);
}

// ---- around each reading ----------------------------------------------------------

int vacm_create_standard_views(int, int, void *, void *) noexcept {
    // The arcs 0, 1 and 2 are the three roots of the object identifier tree, so _all_ includes the
    // whole of it and _none_ excludes it. This runs before the configuration is read, which puts
    // _all_ in place for the shortcuts that fall back on it.
    for (const char *line : {"_all_ included .0", "_all_ included .1", "_all_ included .2",
                             "_none_ excluded .0", "_none_ excluded .1", "_none_ excluded .2"}) {
        // vacm_conf_view catches its own exceptions. This guard is for the copy of the line made
        // before it is called, and a failure there ends the installation of the views.
        try {
            install_standard_view(line);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

int vacm_warn_if_unconfigured(int, int, void *, void *) noexcept {
    const char *app = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    if (app == nullptr)
        app = "orvand";
    // The warning is meant for a configuration without any access control, so nothing is said once
    // the tables hold something.
    if (vacm_is_configured() != 0)
        return 0;
    const char *path = get_configuration_directory();
    if (path == nullptr)
        path = "";
    // The agent and the notification receiver get different texts. Each has a setting that
    // silences the warning: for the agent a role flag other than 0, for the receiver the option to
    // work without authorization.
    const bool receiver = std::strcmp(app, "brisold") == 0;
    if (!receiver &&
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) == 0) {
        snmp_log(LOG_WARNING,
                 "Warning: no access control information configured.\n  (Config search path: "
                 "%s)\n  It's unlikely this agent can serve any useful purpose in this state.\n  "
                 "Run \"morvesk -g basic_setup\" to help you configure the %s.conf file for this "
                 "agent.\n",
                 path, app);
    } else if (receiver && varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID,
                                                  VARLUNE_DS_APP_NO_AUTHORIZATION) == 0) {
        snmp_log(LOG_WARNING,
                 "Warning: no access control information configured.\n  (Config search path: "
                 "%s)\nThis receiver will *NOT* accept any incoming notifications.\n",
                 path);
    }
    return 0;
}

// ---- registration -------------------------------------------------------------------

void vacm_register_config_tokens(void) noexcept {
    // The third argument releases what the directive filled in. access, setaccess and authaccess
    // write to the same table and so name the same function. The shortcuts name none, since their
    // group, access and view entries go in through the full parsers.
    orvand_register_config_handler("group", vacm_conf_group, vacm_destroyAllGroupEntries,
                                   "name v1|v2c|usm|... security");
    orvand_register_config_handler("access", vacm_conf_access, vacm_destroyAllAccessEntries,
                                   "name context model level prefix read write notify");
    orvand_register_config_handler("setaccess", vacm_conf_setaccess, vacm_destroyAllAccessEntries,
                                   "name context model level prefix viewname viewval");
    orvand_register_config_handler("view", vacm_conf_view, vacm_destroyAllViewEntries,
                                   "name type subtree [mask]");
    orvand_register_config_handler("vacmView", vacm_parse_config_view, nullptr, nullptr);
    orvand_register_config_handler("vacmGroup", vacm_parse_config_group, nullptr, nullptr);
    orvand_register_config_handler("vacmAccess", vacm_parse_config_access, nullptr, nullptr);
    orvand_register_config_handler("vacmAuthAccess", vacm_parse_config_auth_access, nullptr,
                                   nullptr);
    orvand_register_config_handler("authcommunity", vacm_conf_authcommunity, nullptr,
                                   "authtype1,authtype2 community [default|hostname|network/bits "
                                   "[oid|-V view [context]]]");
    orvand_register_config_handler("authuser", vacm_conf_authuser, nullptr,
                                   "authtype1,authtype2 [-s secmodel] user [noauth|auth|priv "
                                   "[oid|-V view [context]]]");
    orvand_register_config_handler("authgroup", vacm_conf_authuser, nullptr,
                                   "authtype1,authtype2 [-s secmodel] group [noauth|auth|priv "
                                   "[oid|-V view [context]]]");
    orvand_register_config_handler("authaccess", vacm_conf_authaccess, vacm_destroyAllAccessEntries,
                                   "name authtype1,authtype2 [-s secmodel] group view "
                                   "[noauth|auth|priv [context|context*]]");
    // The standard views are made before the files are read, so that their lines can refer to
    // them. The warning waits until afterwards, when it is known whether any line has filled the
    // tables.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_PRE_READ_CONFIG,
                           vacm_create_standard_views, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                           vacm_warn_if_unconfigured, nullptr);
}

void vacm_register_shortcut_tokens(void) noexcept {
    constexpr const char *community_help =
        "community [default|hostname|network/bits [oid|-V view [context]]]";
    constexpr const char *user_help = "user [noauth|auth|priv [oid|-V view [context]]]";
    orvand_register_config_handler("rwcommunity", vacm_conf_rwcommunity, nullptr, community_help);
    orvand_register_config_handler("rocommunity", vacm_conf_rocommunity, nullptr, community_help);
    orvand_register_config_handler("rwuser", vacm_conf_rwuser, nullptr, user_help);
    orvand_register_config_handler("rouser", vacm_conf_rouser, nullptr, user_help);
}

void init_vacm_conf(void) noexcept {
    vacm_register_config_tokens();
    vacm_register_shortcut_tokens();
    // One callback answers the three kinds of check, because the parameter block already carries
    // the difference: a null name asks only whether the sender has access at all, and
    // check_subtree asks about a whole subtree.
    for (int minor : {SNMPD_CALLBACK_ACM_CHECK, SNMPD_CALLBACK_ACM_CHECK_INITIAL,
                      SNMPD_CALLBACK_ACM_CHECK_SUBTREE})
        snmp_register_callback(SNMP_CALLBACK_APPLICATION, minor, vacm_access_callback, nullptr);
}

// ---- the access check -----------------------------------------------------------------

int vacm_access_callback(int, int, void *serverarg, void *) noexcept {
    auto *params = static_cast<view_check_params *>(serverarg);
    if (params == nullptr)
        return VACM_NOSECNAME;
    const int result =
        vacm_pdu_in_view(params->pdu, params->name, params->namelen, params->check_subtree);
    // errorcode is written only on a failure, so a caller that reads it must set it before the
    // call. The return value carries the result in both cases.
    if (result != VACM_SUCCESS)
        params->errorcode = result;
    return result;
}

int vacm_pdu_in_view(varlune_pdu *pdu, oid *name, size_t namelen, int check_subtree) noexcept {
    if (pdu == nullptr)
        return VACM_NOSECNAME;
    int type = VACM_VIEW_READ;
    // The command picks the view: reading requests use the read view, SET the write view, and
    // traps and informs the notify view. Another command is logged and then checked against the
    // read view.
    switch (pdu->command) {
    case SNMP_MSG_GET:
    case SNMP_MSG_GETNEXT:
    case SNMP_MSG_GETBULK:
        type = VACM_VIEW_READ;
        break;
    case SNMP_MSG_SET:
        type = VACM_VIEW_WRITE;
        break;
    case SNMP_MSG_TRAP:
    case SNMP_MSG_INFORM:
    case SNMP_MSG_TRAP2:
        type = VACM_VIEW_NOTIFY;
        break;
    default:
        snmp_log(LOG_ERR, "bad msg type in vacm_in_view: %d\n", int(pdu->command));
        type = VACM_VIEW_READ;
        break;
    }
    return vacm_in_view(pdu, name, namelen, check_subtree, type, VACM_CHECK_VIEW_CONTENTS_NO_FLAGS);
}

// Goes through the tables in a fixed order: security name, context, group, access entry, view.
// Each step has its own result code, so the first one that fails gives the reason. A null name
// ends the check with success after the access entry, which lets a caller test the sender before
// looking at an object. For v1 and v2c requests that reach the community lookup, the context name
// in the PDU is replaced on the way.
int vacm_in_view(varlune_pdu *pdu, oid *name, size_t namelen, int check_subtree, int viewtype,
                 int flags) noexcept {
    if (pdu == nullptr)
        return VACM_NOSECNAME;
    try {
        std::string secname;
        // Kept apart from secname, so that an empty security name that was found is not mistaken
        // for none.
        bool have_secname = false;
        std::string context;
        const bool community_based =
            pdu->version == SNMP_VERSION_1 || pdu->version == SNMP_VERSION_2c;
        if (community_based) {
            if (pdu->community == nullptr)
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars",
                                   "NULL community\nvacm_in_view: ver=%ld, community=%s\n",
                                   static_cast<long>(pdu->version), "NULL");
            else
                VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: ver=%ld, community=%s\n",
                                   static_cast<long>(pdu->version), kMaskedCommunity);
            const std::string community =
                pdu->community != nullptr
                    ? std::string(reinterpret_cast<const char *>(pdu->community),
                                  pdu->community_len)
                    : std::string();
            // UDP and TCP requests carry a peer address that the community lookup can compare with
            // its sources. A community request over another domain skips the lookup, gets no
            // security name and is refused below.
            const bool by_address =
                pdu->transport_domain != nullptr &&
                (snmp_oid_compare(pdu->transport_domain, pdu->transport_domain_length,
                                  varluneUDPDomain, varluneUDPDomain_len) == 0 ||
                 snmp_oid_compare(pdu->transport_domain, pdu->transport_domain_length,
                                  varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN) == 0);
            // A request of the agent's own (an internal query session over
            // the callback transport) comes from no address: its community
            // counts only where it counts from any address, so it is given
            // nothing that a source-bound community holds.
            const bool internal = pdu->transport_domain == nullptr;
            if (by_address || internal) {
                const char *sn = nullptr;
                const char *cn = nullptr;
                ipv4_address_pair nowhere{};
                nowhere.remote.sin_family = AF_INET;
                varlune_udp_getSecName(internal ? &nowhere : pdu->transport_data,
                                       internal ? VARLUNE_IPV4_PAIR_SIZE
                                                : pdu->transport_data_length,
                                       community.data(), community.size(), &sn, &cn);
                if (sn != nullptr) {
                    secname = sn;
                    have_secname = true;
                }
                context = cn != nullptr && sn != nullptr ? cn : "";
                // Later checks of this request, and the dispatch, see the
                // context that the community stands for.
                char *copy = varlune_strdup(context.c_str());
                // The old context name is still in place at this point, so when memory runs out
                // the request is refused and the PDU keeps a valid name.
                if (copy == nullptr)
                    return VACM_NOSECNAME;
                varlune_free(pdu->contextName);
                pdu->contextName = copy;
                pdu->contextNameLen = context.size();
            }
        } else if (find_sec_mod(pdu->securityModel) != nullptr) {
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: ver=%ld, model=%d, secName=%s\n",
                               static_cast<long>(pdu->version), int(pdu->securityModel),
                               pdu->securityName != nullptr ? pdu->securityName : "");
            if (pdu->securityName != nullptr) {
                // strnlen bounds the read by the length field, so the name needs no terminator; a
                // zero byte inside it ends the name early.
                secname.assign(pdu->securityName, strnlen(pdu->securityName, pdu->securityNameLen));
                have_secname = true;
            }
            if (pdu->contextName != nullptr)
                context.assign(pdu->contextName, pdu->contextNameLen);
        }
        if (!have_secname) {
            snmp_increment_statistic(STAT_SNMPINBADCOMMUNITYNAMES);
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: No security name found\n");
            return VACM_NOSECNAME;
        }

        // ctx holds VACM_MAX_STRING characters and a terminator, so this test has to stand before
        // the copy.
        if (context.size() > VACM_MAX_STRING) {
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: bad ctxt length %d\n",
                               int(context.size()));
            return VACM_NOSUCHCONTEXT;
        }
        char ctx[VACM_MAX_STRING + 1] = {};
        std::memcpy(ctx, context.data(), context.size());
        ctx[context.size()] = '\0';
        // The context must be one that the agent has registered objects for. The flag lets a
        // caller ask about one that does not exist yet.
        if ((flags & VACM_CHECK_VIEW_CONTENTS_DNE_CONTEXT_OK) == 0 &&
            subtree_context_find_root(ctx) == nullptr) {
            VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: no such ctxt \"%s\"\n", ctx);
            return VACM_NOSUCHCONTEXT;
        }

        VARLUNE_DEBUGMSGTL("mibII/vacm_vars", "vacm_in_view: sn=%s", secname.c_str());
        // The group depends on the model as well as the name, so the same security name can belong
        // to different groups under v1 and v2c.
        const vacm_group_entry *group = vacm_getGroupEntry(pdu->securityModel, secname.c_str());
        if (group == nullptr) {
            VARLUNE_DEBUGMSG("mibII/vacm_vars", "\n");
            return VACM_NOGROUP;
        }
        VARLUNE_DEBUGMSG("mibII/vacm_vars", ", gn=%s", group->groupName);
        // The entry has to suit the context, model and level of the request as well as its group,
        // so a known user can still be refused here, for example when the level is too low.
        const vacm_access_entry *access =
            vacm_getAccessEntry(group->groupName, ctx, pdu->securityModel, pdu->securityLevel);
        if (access == nullptr) {
            VARLUNE_DEBUGMSG("mibII/vacm_vars", "\n");
            return VACM_NOACCESS;
        }
        if (name == nullptr) {
            VARLUNE_DEBUGMSG("mibII/vacm_vars", ", Done checking setup\n");
            return VACM_SUCCESS;
        }
        // The slot comes from the caller and indexes the views array just below, so it is tested
        // first.
        if (viewtype < 0 || viewtype >= VACM_MAX_VIEWS) {
            VARLUNE_DEBUGMSG("mibII/vacm_vars", " illegal view type\n");
            return VACM_NOACCESS;
        }
        const char *view = access->views[viewtype];
        VARLUNE_DEBUGMSG("mibII/vacm_vars", ", vn=%s", view);
        // A subtree can lie partly inside a view, which a single lookup cannot express. The result
        // of vacm_checkSubtree is therefore returned as it is, while a single name goes on to the
        // lookup below.
        if (check_subtree != 0) {
            const int result = vacm_checkSubtree(view, name, namelen);
            VARLUNE_DEBUGMSG("mibII/vacm_vars", "\n");
            return result;
        }
        const vacm_view_entry *family = vacm_getViewEntry(view, name, namelen, VACM_MODE_FIND);
        // No entry for the name under this view is a result of its own, apart from an entry that
        // excludes the name, which gives VACM_NOTINVIEW below.
        if (family == nullptr) {
            VARLUNE_DEBUGMSG("mibII/vacm_vars", "\n");
            return VACM_NOVIEW;
        }
        VARLUNE_DEBUGMSG("mibII/vacm_vars", ", vt=%d\n", int(family->viewType));
        if (family->viewType == VACM_VIEW_EXCLUDED) {
            // Counted for v1 and v2c only: the community was known, but it was used for something
            // that its view excludes.
            if (community_based)
                snmp_increment_statistic(STAT_SNMPINBADCOMMUNITYUSES);
            return VACM_NOTINVIEW;
        }
        return VACM_SUCCESS;
    } catch (...) {
        // An exception, such as a failed allocation, ends in a refusal and never in access.
        return VACM_NOSECNAME;
    }
}

} // extern "C"
