// Transport records and the transport domain registry: turning an address
// text or a domain OID with address octets into a transport, the traced
// send and receive, copies and configuration pairs.
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "foundation/config_helpers.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"

#include "foundation/libc_names.h"

namespace {

varlune_tdomain *domain_list = nullptr;

// The longest host file type and the longest transport text taken from a
// host file, without their terminators.
constexpr size_t kHostFileTypeMax = 258;
constexpr size_t kHostTransportMax = 259;

const char *or_nil(const char *text) {
    return text != nullptr ? text : "[NIL]";
}

bool is_host_name(const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The "transport" directive must exist whenever host files are read. The
// directive registry is emptied at shut-down, so its presence is checked
// each time instead of being remembered for the process.
void ensure_transport_directive() {
    for (config_token_handler *h = config_find_handler_list("snmp"); h != nullptr; h = h->next)
        if (h->token != nullptr && std::strcmp(h->token, "transport") == 0)
            return;
    varlune_ds_register_config(ASN_OCTET_STR_DS, "snmp", "transport", VARLUNE_DS_LIBRARY_ID,
                               VARLUNE_DS_LIB_HOSTNAME);
}

// Reads the host files of a plain host name; a "transport" line in them
// replaces the address text.
void apply_host_config(std::string &text) {
    ensure_transport_directive();
    const char *current = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME);
    const bool had_value = current != nullptr;
    const std::string kept = had_value ? current : "";
    // Only a line of these host files may redirect the text, not a value
    // some earlier configuration left in the setting.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME, nullptr);

    std::string file_type = "hosts/" + text;
    if (file_type.size() > kHostFileTypeMax)
        file_type.resize(kHostFileTypeMax);
    VARLUNE_DEBUGMSGTL("tdomain", "checking for host specific config %s\n", file_type.c_str());
    vl_config::read_type_config_files_with(VARLUNE_CONFIG_PHASE_EITHER, file_type.c_str(), "snmp");

    const char *found = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME);
    if (found != nullptr) {
        text = found;
        if (text.size() > kHostTransportMax)
            text.resize(kHostTransportMax);
    }
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HOSTNAME,
                          had_value ? kept.c_str() : nullptr);
}

std::vector<std::string> split_commas(const char *text) {
    std::vector<std::string> names;
    std::string current;
    for (const char *p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!current.empty())
                names.push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current.push_back(*p);
        }
    }
    return names;
}

bool duplicate_block(void **to, const void *from, int32_t length) {
    *to = nullptr;
    if (from == nullptr || length <= 0)
        return true;
    *to = varlune_memdup(from, size_t(length));
    return *to != nullptr;
}

} // namespace

namespace varlune {

void register_domain(varlune_tdomain *record, const oid *domain, size_t domain_length,
                     const char *prefix, varlune_tdomain_octets_fn *from_octets,
                     varlune_tdomain_text_fn *from_text) noexcept {
    if (varlune_tdomain_support(domain, domain_length, nullptr, nullptr))
        return;
    auto **prefixes = static_cast<const char **>(varlune_calloc(2, sizeof(const char *)));
    if (prefixes == nullptr)
        return;
    prefixes[0] = prefix;
    *record = varlune_tdomain{};
    record->domain = domain;
    record->domain_length = domain_length;
    record->prefixes = prefixes;
    record->f_create_from_octets = from_octets;
    record->f_create_from_text = from_text;
    if (varlune_tdomain_add(record) == 0) {
        varlune_free(static_cast<void *>(prefixes));
        record->prefixes = nullptr;
    }
}

} // namespace varlune

extern "C" {

int varlune_tdomain_add(varlune_tdomain *domain) VARLUNE_NOEXCEPT {
    if (domain == nullptr)
        return 0;
    varlune_tdomain **tail = &domain_list;
    for (; *tail != nullptr; tail = &(*tail)->next)
        if (varlune_oid_equals((*tail)->domain, (*tail)->domain_length, domain->domain,
                               domain->domain_length) == 0)
            return 0;
    domain->next = nullptr;
    *tail = domain;
    return 1;
}

void varlune_tdomain_init(void) VARLUNE_NOEXCEPT {
    varlune::udp::base_probe();
    varlune::udp::domain_register();
    varlune::tcp::domain_register();
    varlune::unix_domain::domain_register();

    VARLUNE_DEBUGMSGTL("tdomain", "domain_list -> ");
    for (varlune_tdomain *d = domain_list; d != nullptr; d = d->next) {
        VARLUNE_DEBUGMSG("tdomain", "{ ");
        VARLUNE_DEBUGMSGOID("tdomain", d->domain, d->domain_length);
        VARLUNE_DEBUGMSG("tdomain", ", \"");
        for (const char **p = d->prefixes; p != nullptr && *p != nullptr; ++p)
            VARLUNE_DEBUGMSG("tdomain", "%s%s", p == d->prefixes ? "" : "/", *p);
        VARLUNE_DEBUGMSG("tdomain", "\" } -> ");
    }
    VARLUNE_DEBUGMSG("tdomain", "[NIL]\n");
}

void varlune_clear_tdomain_list(void) VARLUNE_NOEXCEPT {
    VARLUNE_DEBUGMSGTL("tdomain", "clear_tdomain_list() called\n");
    varlune_tdomain *d = domain_list;
    domain_list = nullptr;
    while (d != nullptr) {
        varlune_tdomain *next = d->next;
        varlune_free(static_cast<void *>(d->prefixes));
        d->prefixes = nullptr;
        d->next = nullptr;
        d = next;
    }
}

int varlune_tdomain_support(const oid *domain, size_t domain_length, const oid **found,
                            size_t *found_length) VARLUNE_NOEXCEPT {
    for (varlune_tdomain *d = domain_list; d != nullptr; d = d->next) {
        if (varlune_oid_equals(domain, domain_length, d->domain, d->domain_length) != 0)
            continue;
        if (found != nullptr && found_length != nullptr) {
            *found = d->domain;
            *found_length = d->domain_length;
        }
        return 1;
    }
    return 0;
}

void varlune_transport_register_directives(void) VARLUNE_NOEXCEPT {
    varlune_ds_register_config(ASN_BOOLEAN_DS, "snmp", "dontLoadHostConfig", VARLUNE_DS_LIBRARY_ID,
                               VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES);
}

varlune_tdomain *varlune_tdomain_find_by_prefix(const char *name) VARLUNE_NOEXCEPT {
    if (name != nullptr) {
        for (varlune_tdomain *d = domain_list; d != nullptr; d = d->next) {
            for (const char **p = d->prefixes; p != nullptr && *p != nullptr; ++p) {
                if (strcasecmp(*p, name) == 0) {
                    VARLUNE_DEBUGMSGTL("tdomain", "Found domain \"%s\" from specifier \"%s\"\n",
                                       d->prefixes[0], name);
                    return d;
                }
            }
        }
    }
    VARLUNE_DEBUGMSGTL("tdomain", "Found no domain from specifier \"%s\"\n", or_nil(name));
    return nullptr;
}

} // extern "C"

namespace {

// The resolution behind varlune_tdomain_transport_full; it works with
// strings, so the C entry catches what running out of memory throws.
varlune_transport *resolve_transport(const char *application, const char *text, int local,
                                     const char *default_domain, const char *default_target) {
    VARLUNE_DEBUGMSGTL("tdomain", "tdomain_transport_full(\"%s\", \"%s\", %d, \"%s\", \"%s\")\n",
                       or_nil(application), or_nil(text), local, or_nil(default_domain),
                       or_nil(default_target));

    const bool have_text = text != nullptr;
    std::string address = have_text ? text : "";
    if (have_text &&
        !varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES) &&
        is_host_name(text))
        apply_host_config(address);

    std::vector<std::string> candidates;
    varlune_tdomain *named = nullptr;
    if (have_text) {
        const size_t colon = address.find(':');
        if (colon != std::string::npos) {
            named = varlune_tdomain_find_by_prefix(address.substr(0, colon).c_str());
            if (named != nullptr)
                address.erase(0, colon + 1);
        }
    }

    if (named == nullptr) {
        if (have_text && !address.empty() && address[0] == '/') {
            VARLUNE_DEBUGMSGTL("tdomain", "Address starts with '/', so assume \"unix\" domain\n");
            candidates.emplace_back("unix");
        } else if (default_domain != nullptr) {
            VARLUNE_DEBUGMSGTL("tdomain", "Use user specified default domain \"%s\"\n",
                               default_domain);
            if (std::strchr(default_domain, ',') != nullptr)
                candidates = split_commas(default_domain);
            else
                candidates.emplace_back(default_domain);
        } else {
            const char *const *defaults = varlune_lookup_default_domain(application);
            if (defaults != nullptr) {
                VARLUNE_DEBUGMSGTL("tdomain", "Use application default domains");
                for (const char *const *p = defaults; *p != nullptr; ++p) {
                    VARLUNE_DEBUGMSG("tdomain", " \"%s\"", *p);
                    candidates.emplace_back(*p);
                }
                VARLUNE_DEBUGMSG("tdomain", "\n");
            } else {
                VARLUNE_DEBUGMSGTL("tdomain", "No default domain found, assume \"udp\"\n");
                candidates.emplace_back("udp");
            }
        }
    }

    const char *addr_text = have_text ? address.c_str() : nullptr;
    bool tried = false;
    auto try_domain = [&](varlune_tdomain *d) -> varlune_transport * {
        tried = true;
        const char *target = default_target != nullptr
                                 ? default_target
                                 : varlune_lookup_default_target(application, d->prefixes[0]);
        VARLUNE_DEBUGMSGTL("tdomain",
                           "trying domain \"%s\" address \"%s\" default address \"%s\"\n",
                           d->prefixes[0], or_nil(addr_text), or_nil(target));
        if (d->f_create_from_tstring != nullptr) {
            static bool warned = false;
            if (!warned) {
                warned = true;
                snmp_log(LOG_WARNING, "transport domain %s uses deprecated f_create_from_tstring\n",
                         d->prefixes[0]);
            }
            return d->f_create_from_tstring(addr_text, local);
        }
        if (d->f_create_from_text == nullptr)
            return nullptr;
        return d->f_create_from_text(addr_text, local, target);
    };

    if (named != nullptr) {
        if (varlune_transport *t = try_domain(named))
            return t;
    } else {
        for (const std::string &name : candidates) {
            varlune_tdomain *d = varlune_tdomain_find_by_prefix(name.c_str());
            if (d == nullptr)
                continue;
            if (varlune_transport *t = try_domain(d))
                return t;
        }
    }
    if (!tried)
        snmp_log(LOG_ERR, "No support for any checked transport domain\n");
    return nullptr;
}

} // namespace

extern "C" {

varlune_transport *varlune_tdomain_transport_full(const char *application, const char *text,
                                                  int local, const char *default_domain,
                                                  const char *default_target) VARLUNE_NOEXCEPT {
    bool failed = true;
    varlune_transport *t = vl_guarded(static_cast<varlune_transport *>(nullptr), [&] {
        varlune_transport *resolved =
            resolve_transport(application, text, local, default_domain, default_target);
        failed = false;
        return resolved;
    });
    if (failed)
        snmp_log(LOG_ERR, "tdomain: out of memory resolving \"%s\"\n", or_nil(text));
    return t;
}

varlune_transport *varlune_tdomain_transport(const char *text, int local,
                                             const char *default_domain) VARLUNE_NOEXCEPT {
    return varlune_tdomain_transport_full("snmp", text, local, default_domain, nullptr);
}

varlune_transport *varlune_transport_open_client(const char *application,
                                                 const char *text) VARLUNE_NOEXCEPT {
    return varlune_tdomain_transport_full(application, text, 0, nullptr, nullptr);
}

varlune_transport *varlune_transport_open_server(const char *application,
                                                 const char *text) VARLUNE_NOEXCEPT {
    return varlune_tdomain_transport_full(application, text, 1, nullptr, nullptr);
}

varlune_transport *varlune_tdomain_transport_oid(const oid *domain, size_t domain_length,
                                                 const u_char *octets, size_t octets_length,
                                                 int local) VARLUNE_NOEXCEPT {
    VARLUNE_DEBUGMSGTL("tdomain", "domain \"");
    VARLUNE_DEBUGMSGOID("tdomain", domain, domain_length);
    VARLUNE_DEBUGMSG("tdomain", "\"\n");
    for (varlune_tdomain *d = domain_list; d != nullptr; d = d->next) {
        if (d->prefixes == nullptr || d->prefixes[0] == nullptr)
            continue;
        if (varlune_oid_equals(domain, domain_length, d->domain, d->domain_length) != 0)
            continue;
        if (d->f_create_from_octets == nullptr)
            return nullptr;
        return d->f_create_from_octets(octets, octets_length, local);
    }
    snmp_log(LOG_ERR, "No support for requested transport domain\n");
    return nullptr;
}

char *varlune_transport_describe_peer(varlune_transport *t, const void *opaque,
                                      int32_t opaque_length) VARLUNE_NOEXCEPT {
    if (t == nullptr)
        return nullptr;
    if (t->f_format_address != nullptr)
        return t->f_format_address(t, opaque, opaque_length);
    return varlune_strdup("<UNKNOWN>");
}

int varlune_transport_send_packet(varlune_transport *t, const void *packet, size_t length,
                                  void **opaque, int32_t *opaque_length) VARLUNE_NOEXCEPT {
    if (t == nullptr || t->f_send == nullptr) {
        VARLUNE_DEBUGMSGTL("transport:pkt:send", "NULL transport or send function\n");
        return -1;
    }
    const bool dump = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DUMP_PACKET);
    const bool traced = snmp_get_do_debugging() && debug_is_token_registered("transport:send") == 0;
    if (dump || traced) {
        const bool have_address = opaque != nullptr && opaque_length != nullptr;
        char *peer = varlune_transport_describe_peer(t, have_address ? *opaque : nullptr,
                                                     have_address ? *opaque_length : 0);
        const char *shown = peer != nullptr ? peer : "[NIL]";
        if (traced)
            debugmsg_unchecked("transport:send", "%lu bytes to %s\n",
                               static_cast<unsigned long>(length), shown);
        if (dump)
            snmp_log(LOG_DEBUG, "\nSending %lu bytes to %s\n", static_cast<unsigned long>(length),
                     shown);
        varlune_free(peer);
    }
    if (dump)
        xdump(packet, length, "");
    return t->f_send(t, packet, length, opaque, opaque_length);
}

int varlune_transport_recv_packet(varlune_transport *t, void *buf, size_t size, void **opaque,
                                  int32_t *opaque_length) VARLUNE_NOEXCEPT {
    if (t == nullptr || t->f_receive == nullptr) {
        VARLUNE_DEBUGMSGTL("transport:recv", "NULL transport or recv function\n");
        return -1;
    }
    const int count = t->f_receive(t, buf, size, opaque, opaque_length);
    if (count > 0 && snmp_get_do_debugging() && debug_is_token_registered("transport:recv") == 0) {
        const bool have_address = opaque != nullptr && opaque_length != nullptr;
        char *peer = varlune_transport_describe_peer(t, have_address ? *opaque : nullptr,
                                                     have_address ? *opaque_length : 0);
        VARLUNE_DEBUGMSGTL("transport:recv", "%d bytes from %s\n", count,
                           peer != nullptr ? peer : "[NIL]");
        varlune_free(peer);
    }
    return count;
}

varlune_transport *varlune_transport_duplicate(varlune_transport *t) VARLUNE_NOEXCEPT {
    if (t == nullptr)
        return nullptr;
    auto *copy = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
    if (copy == nullptr)
        return nullptr;
    copy->domain = t->domain;
    copy->domain_length = t->domain_length;
    void *local = nullptr;
    void *remote = nullptr;
    void *data = nullptr;
    bool ok = duplicate_block(&local, t->local, t->local_length) &&
              duplicate_block(&remote, t->remote, t->remote_length) &&
              duplicate_block(&data, t->data, t->data_length);
    copy->local = static_cast<u_char *>(local);
    copy->local_length = local != nullptr ? t->local_length : 0;
    copy->remote = static_cast<u_char *>(remote);
    copy->remote_length = remote != nullptr ? t->remote_length : 0;
    copy->data = data;
    copy->data_length = data != nullptr ? t->data_length : 0;
    copy->msg_max_size = t->msg_max_size;
    copy->f_accept = t->f_accept;
    copy->f_receive = t->f_receive;
    copy->f_send = t->f_send;
    copy->f_close = t->f_close;
    copy->f_copy = t->f_copy;
    copy->f_configure = t->f_configure;
    copy->f_format_address = t->f_format_address;
    copy->sock = t->sock;
    copy->flags = t->flags;
    if (ok && t->base_transport != nullptr) {
        copy->base_transport = varlune_transport_duplicate(t->base_transport);
        ok = copy->base_transport != nullptr;
    }
    if (!ok) {
        varlune_transport_free(copy);
        return nullptr;
    }
    if (t->f_copy != nullptr)
        t->f_copy(t, copy);
    return copy;
}

void varlune_transport_free(varlune_transport *t) VARLUNE_NOEXCEPT {
    if (t == nullptr)
        return;
    varlune_free(t->local);
    varlune_free(t->remote);
    varlune_free(t->data);
    varlune_transport_free(t->base_transport);
    varlune_free(t);
}

varlune_transport_config *varlune_transport_create_config(const char *key,
                                                          const char *value) VARLUNE_NOEXCEPT {
    auto *pair = static_cast<varlune_transport_config *>(
        varlune_calloc(1, sizeof(varlune_transport_config)));
    if (pair == nullptr)
        return nullptr;
    pair->key = varlune_strdup(key != nullptr ? key : "");
    pair->value = varlune_strdup(value != nullptr ? value : "");
    if (pair->key == nullptr || pair->value == nullptr) {
        varlune_free(pair->key);
        varlune_free(pair->value);
        varlune_free(pair);
        return nullptr;
    }
    return pair;
}

int varlune_transport_config_compare(const void *a, const void *b) VARLUNE_NOEXCEPT {
    const auto *left = static_cast<const varlune_transport_config *>(a);
    const auto *right = static_cast<const varlune_transport_config *>(b);
    return std::strcmp(left->key, right->key);
}

} // extern "C"
