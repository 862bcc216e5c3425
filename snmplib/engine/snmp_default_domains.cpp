// Default transport domains and targets per application name: what fills
// an address text that names neither a domain nor a port. Programs register
// built-in values; the defDomain and defTarget directives override them
// until the configuration is released.
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/transport.h>

#include "engine/tdomain_internal.h"

namespace {

// A list of domain names as the look-up hands it out: the names and a
// null-terminated array of pointers into them.
class name_list {
  public:
    // The strings must be in their final place before their addresses are taken, so the vector is
    // moved into names_ first and not changed afterwards. Two names give three pointers. No names
    // give an array that holds just the terminator, which is not the same as a null array.
    explicit name_list(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string &n : names_)
            pointers_.push_back(n.c_str());
        pointers_.push_back(nullptr);
    }
    // A copy would carry pointers into the strings of the source object. Deleting the copy
    // operations also keeps the compiler from declaring moves, so a list has to be built in place,
    // as the emplace calls below do.
    name_list(const name_list &) = delete;
    name_list &operator=(const name_list &) = delete;
    const char *const *get() const { return pointers_.data(); }

  private:
    // Owns the text behind pointers_. Changing or destroying it ends the life of each pointer that
    // get() has handed out.
    std::vector<std::string> names_;
    std::vector<const char *> pointers_;
};

// The two values are kept apart so that a directive can hide a registered list without losing it.
// An entry with neither value reads as if it were absent.
struct domain_entry {
    std::optional<name_list> configured;
    std::optional<name_list> registered;
};

// Same two layers as domain_entry, with one string per application and domain pair.
struct target_entry {
    std::optional<std::string> configured;
    std::optional<std::string> registered;
};

// std::string orders by unsigned character values, as strcmp does, so the
// maps keep the entries in the documented order.
std::map<std::string, domain_entry> &domains() {
    // Built on the first call, so a program's static initializers may register defaults before
    // this unit's own statics would have been set up.
    static std::map<std::string, domain_entry> entries;
    return entries;
}
std::map<std::pair<std::string, std::string>, target_entry> &targets() {
    static std::map<std::pair<std::string, std::string>, target_entry> entries;
    return entries;
}

// Splits as configuration values are split: white space separates, quotes
// group, a backslash escapes.
std::vector<std::string> split_words(const char *text) {
    std::vector<std::string> words;
    std::vector<char> word(VARLUNE_CONFIG_WORD_SIZE);
    // A null pointer marks the end of the text, both from skip_white_const and from
    // copy_nword_const. If the first already returns null, the loop does not run and the list is
    // empty.
    for (const char *p = skip_white_const(text); p != nullptr;) {
        p = copy_nword_const(p, word.data(), int(word.size()));
        words.emplace_back(word.data());
    }
    return words;
}

// The directives' parsers and the C entries below work with strings and
// maps: running out of memory there is caught and reported, never thrown
// through the C interface.
void out_of_memory(const char *what) {
    // Called from catch blocks, so it only logs a fixed name and builds no string. The catch
    // blocks take every exception type, and the message is the same for each.
    snmp_log(LOG_ERR, "%s: out of memory\n", what);
}

// The first word is the application and all the remaining words form its domain list. "snmp udp
// tcp" stores udp and tcp, in that order, for snmp.
void parse_def_domain_line(char *line) {
    std::vector<char> application(VARLUNE_CONFIG_WORD_SIZE);
    char *rest = copy_nword(line, application.data(), int(application.size()));
    if (rest == nullptr) {
        varlune_config_error("No domain(s) in registration of defDomain \"%s\"",
                             application.data());
        return;
    }
    domain_entry &entry = domains()[application.data()];
    // The first directive for an application wins and a second one is reported and dropped. Only
    // the configured slot is tested, so a value registered by the program does not block the
    // directive.
    if (entry.configured) {
        config_perror("Default transport already registered for this application");
        return;
    }
    entry.configured.emplace(split_words(rest));
}

void parse_def_domain(const char *, char *line) {
    try {
        parse_def_domain_line(line);
    } catch (...) {
        out_of_memory("defDomain");
    }
}

// Takes exactly three words: application, domain and target. A null rest after the first or second
// word means the next one is missing, and the line is rejected before the map is touched.
void parse_def_target_line(char *line) {
    std::vector<char> application(VARLUNE_CONFIG_WORD_SIZE);
    std::vector<char> domain(VARLUNE_CONFIG_WORD_SIZE);
    std::vector<char> target(VARLUNE_CONFIG_WORD_SIZE);
    char *rest = copy_nword(line, application.data(), int(application.size()));
    if (rest == nullptr) {
        varlune_config_error("No domain and target in registration of defTarget \"%s\"",
                             application.data());
        return;
    }
    rest = copy_nword(rest, domain.data(), int(domain.size()));
    if (rest == nullptr) {
        varlune_config_error("No target in registration of defTarget \"%s\" \"%s\"",
                             application.data(), domain.data());
        return;
    }
    rest = copy_nword(rest, target.data(), int(target.size()));
    // Extra words only cause a warning, and the target read so far is still used. "snmp udp
    // localhost extra" stores localhost.
    if (rest != nullptr)
        config_pwarn("Trailing junk found");
    // The pair is the key, so one application can have a different target for each domain.
    // Indexing creates the entry when it is new; a duplicate line finds the existing one and
    // changes nothing.
    target_entry &entry = targets()[{application.data(), domain.data()}];
    if (entry.configured) {
        config_perror("Default target already registered for this application-domain combination");
        return;
    }
    entry.configured = target.data();
}

void parse_def_target(const char *, char *line) {
    try {
        parse_def_target_line(line);
    } catch (...) {
        out_of_memory("defTarget");
    }
}

// Dropping the configuration brings back the registered values; entries
// that had only a configured one go.
template <typename Map> void release_configured(Map &entries) {
    for (auto it = entries.begin(); it != entries.end();) {
        it->second.configured.reset();
        // erase returns the iterator after the removed entry, so the loop must take its next
        // position from there. Incrementing the erased iterator would be undefined behaviour.
        it = it->second.registered ? std::next(it) : entries.erase(it);
    }
}

void release_def_domain() {
    release_configured(domains());
}
void release_def_target() {
    release_configured(targets());
}

// Sets (assign) or removes (null assign) the registered value of an entry:
// 1 when one existed, else 0.
template <typename Map, typename Assign>
int set_registered(Map &entries, const typename Map::key_type &key, Assign *assign) {
    auto it = entries.find(key);
    if (assign == nullptr) {
        // A lookup with find, not indexing, keeps the removal of an unknown key from creating an
        // empty entry. An entry with only a configured value also counts as having nothing
        // registered.
        if (it == entries.end() || !it->second.registered)
            return 0;
        it->second.registered.reset();
        // The entry stays while a directive still supplies a value, and goes once both slots are
        // empty.
        if (!it->second.configured)
            entries.erase(it);
        return 1;
    }
    if (it == entries.end())
        it = entries.try_emplace(key).first;
    // Must be read before assign fills the slot. With only a configured value present, the first
    // registration returns 0 and the next returns 1.
    const bool replaced = it->second.registered.has_value();
    (*assign)(it->second.registered);
    return replaced ? 1 : 0;
}

// The configured value of an entry when set, else its registered one.
template <typename Map> auto *active_value(Map &entries, const typename Map::key_type &key) {
    auto it = entries.find(key);
    using value = typename decltype(it->second.registered)::value_type;
    if (it == entries.end())
        return static_cast<const value *>(nullptr);
    const auto &e = it->second;
    // The configured value wins even if its list holds no names. The pointer refers to the value
    // inside the map, so it lasts only until that slot is replaced, reset or erased.
    return e.configured ? &*e.configured : e.registered ? &*e.registered : nullptr;
}

} // namespace

extern "C" {

int varlune_register_default_domain(const char *application,
                                    const char *domain_text) VARLUNE_NOEXCEPT {
    if (application == nullptr)
        return 0;
    // Only called when domain_text is not null, since the call below passes a null pointer in
    // place of the lambda otherwise. emplace destroys the previous list, and with it the arrays
    // that earlier look-ups returned for it.
    auto assign = [domain_text](std::optional<name_list> &slot) {
        slot.emplace(split_words(domain_text));
    };
    try {
        // Turning the application name into the map's key type can allocate, so the call as a
        // whole sits inside the try block.
        return set_registered(domains(), application, domain_text != nullptr ? &assign : nullptr);
    } catch (...) {
        out_of_memory("varlune_register_default_domain");
        return 0;
    }
}

// The array belongs to the table and the caller must not free it. Null stands for a null
// application, for no entry and for a failed allocation alike.
const char *const *varlune_lookup_default_domain(const char *application) VARLUNE_NOEXCEPT {
    const name_list *list = nullptr;
    try {
        if (application != nullptr)
            list = active_value(domains(), application);
    } catch (...) {
        out_of_memory("varlune_lookup_default_domain");
    }
    const char *const *result = list != nullptr ? list->get() : nullptr;
    VARLUNE_DEBUGMSGTL("defaults", "varlune_lookup_default_domain(\"%s\") ->",
                       application != nullptr ? application : "[NIL]");
    if (result != nullptr) {
        for (const char *const *p = result; *p != nullptr; ++p)
            VARLUNE_DEBUGMSG("defaults", " \"%s\"", *p);
        VARLUNE_DEBUGMSG("defaults", "\n");
    } else {
        VARLUNE_DEBUGMSG("defaults", " \"[NIL]\"\n");
    }
    return result;
}

int varlune_register_default_target(const char *application, const char *domain,
                                    const char *target) VARLUNE_NOEXCEPT {
    if (application == nullptr || domain == nullptr)
        return 0;
    auto assign = [target](std::optional<std::string> &slot) { slot = target; };
    // Building the pair key copies both names, which can throw, so it too happens inside the try
    // block.
    try {
        return set_registered(targets(), {application, domain},
                              target != nullptr ? &assign : nullptr);
    } catch (...) {
        out_of_memory("varlune_register_default_target");
        return 0;
    }
}

// The returned text is owned by the table and is valid until the value is changed or removed. Both
// names have to match exactly; there is no fall-back to another domain of the same application.
const char *varlune_lookup_default_target(const char *application,
                                          const char *domain) VARLUNE_NOEXCEPT {
    const std::string *value = nullptr;
    try {
        if (application != nullptr && domain != nullptr)
            value = active_value(targets(), {application, domain});
    } catch (...) {
        out_of_memory("varlune_lookup_default_target");
    }
    const char *result = value != nullptr ? value->c_str() : nullptr;
    VARLUNE_DEBUGMSGTL("defaults", "varlune_lookup_default_target(\"%s\", \"%s\") -> \"%s\"\n",
                       application != nullptr ? application : "[NIL]",
                       domain != nullptr ? domain : "[NIL]", result != nullptr ? result : "[NIL]");
    return result;
}

// Each directive is registered with its parser and its release function together. The release
// functions clear the configured slots, without which a line read again would be refused as a
// duplicate.
void varlune_register_service_handlers(void) VARLUNE_NOEXCEPT {
    register_config_handler("snmp:", "defDomain", parse_def_domain, release_def_domain,
                            "application domain");
    register_config_handler("snmp:", "defTarget", parse_def_target, release_def_target,
                            "application domain target");
}

// Drops registered and configured values alike, unlike release_def_target, which keeps the
// registered ones. Pointers from earlier target look-ups end here.
void varlune_clear_default_targets(void) VARLUNE_NOEXCEPT {
    targets().clear();
}

void varlune_clear_default_domains(void) VARLUNE_NOEXCEPT {
    domains().clear();
}

} // extern "C"
