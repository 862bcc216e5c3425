// The com2sec table: which security name (and context) a community-based
// message gets, judged by its community and the address it came from. The
// first matching line wins, so the lines are kept in configuration order.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <varlune/debug.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/snmp_community_map_internal.h"
#include "foundation/text_helpers.h"
#include "net.h"

namespace {

com2sec_entry *list_head = nullptr;
com2sec_entry *list_tail = nullptr;

// Word buffers: one octet more than the longest accepted text, so that a
// longer word is seen as too long rather than cut to fit.
constexpr int name_buffer = VARLUNE_COM2SEC_NAME_MAX + 2;
constexpr int community_buffer = VARLUNE_COM2SEC_COMMUNITY_MAX + 3;
// A host name of the resolver's longest form, a '/' and a dotted mask.
constexpr int source_buffer = 270;

// The placeholders of the sample configuration, which must never be taken
// for a real network or community.
constexpr std::string_view example_network = "NETWORK";
constexpr std::string_view example_community = "COMMUNITY";

// The community never reaches the trace: it is the message's only secret.
constexpr const char *masked_community = "****";

const char *dotted(uint32_t address, char *text, size_t size) {
    const char *r = varlune_inet_ntop(AF_INET, &address, text, size);
    return r ? r : "?";
}

// Reads the mask part of a source (the text after '/'); false after the
// directive's error.
bool parse_mask(const char *text, uint32_t *mask) {
    char *end = nullptr;
    errno = 0;
    const long bits = std::strtol(text, &end, 10);
    if (end != text && *end == '\0') {
        if (errno == 0 && bits > 0 && bits <= 32) {
            *mask = htonl(static_cast<uint32_t>(0xffffffffull << (32 - bits)));
            return true;
        }
        if (errno == 0 && bits == 0) {
            *mask = 0;
            return true;
        }
        config_perror("bad mask length");
        return false;
    }
    if (varlune_inet_pton(AF_INET, text, mask) == 1)
        return true;
    config_perror("bad mask");
    return false;
}

// The network and mask of a source word other than "default".
bool parse_source(char *source, uint32_t *network, uint32_t *mask) {
    char *slash = std::strchr(source, '/');
    if (slash)
        *slash++ = '\0';
    if (varlune_inet_pton(AF_INET, source, network) != 1 &&
        varlune_gethostbyname_v4(source, network) != 0) {
        config_perror("cannot resolve source hostname");
        return false;
    }
    if (!slash || !*slash) {
        *mask = 0xffffffffu;
        return true;
    }
    if (!parse_mask(slash, mask))
        return false;
    if ((*network & *mask) != *network) {
        config_perror("source/mask mismatch");
        return false;
    }
    return true;
}

} // namespace

void com2sec_list_free() {
    while (list_head) {
        com2sec_entry *next = list_head->next;
        varlune_free(list_head);
        list_head = next;
    }
    list_tail = nullptr;
}

const com2sec_entry *com2sec_list_head() {
    return list_head;
}

extern "C" {

void varlune_udp_agent_config_tokens_register(void) noexcept {
    register_app_config_handler("com2sec", varlune_udp_parse_security, com2sec_list_free,
                                "[-Cn CONTEXT] secName IPv4-network-address[/netmask] community");
}

void varlune_udp_parse_security(const char *, char *param) noexcept {
    char secName[name_buffer] = "";
    char contextName[name_buffer] = "";
    char community[community_buffer] = "";
    char source[source_buffer] = "";

    param = copy_nword(param, secName, name_buffer);
    if (std::strcmp(secName, "-Cn") == 0) {
        if (!param) {
            config_perror("missing CONTEXT_NAME parameter");
            return;
        }
        param = copy_nword(param, contextName, name_buffer);
        if (std::strlen(contextName) > VARLUNE_COM2SEC_NAME_MAX) {
            config_perror("context name too long");
            return;
        }
        if (!param) {
            config_perror("missing NAME parameter");
            return;
        }
        param = copy_nword(param, secName, name_buffer);
    }
    if (secName[0] == '\0') {
        config_perror("empty NAME parameter");
        return;
    }
    if (std::strlen(secName) > VARLUNE_COM2SEC_NAME_MAX) {
        config_perror("security name too long");
        return;
    }

    if (!param) {
        config_perror("missing SOURCE parameter");
        return;
    }
    param = copy_nword(param, source, source_buffer);
    if (source[0] == '\0') {
        config_perror("empty SOURCE parameter");
        return;
    }
    if (std::string_view(source).starts_with(example_network)) {
        config_perror("example config NETWORK not properly configured");
        return;
    }

    if (!param) {
        config_perror("missing COMMUNITY parameter");
        return;
    }
    copy_nword(param, community, community_buffer);
    if (community[0] == '\0') {
        config_perror("empty COMMUNITY parameter");
        return;
    }
    if (std::strlen(community) > VARLUNE_COM2SEC_COMMUNITY_MAX) {
        config_perror("community name too long");
        return;
    }
    if (example_community == community) {
        config_perror("example config COMMUNITY not properly configured");
        return;
    }

    uint32_t network = 0;
    uint32_t mask = 0;
    if (std::strcmp(source, "default") != 0 && !parse_source(source, &network, &mask))
        return;

    auto *e = static_cast<com2sec_entry *>(varlune_calloc(1, sizeof(com2sec_entry)));
    if (!e) {
        config_perror("memory error");
        return;
    }
    varlune_strlcpy(e->community, community, sizeof e->community);
    varlune_strlcpy(e->secName, secName, sizeof e->secName);
    varlune_strlcpy(e->contextName, contextName, sizeof e->contextName);
    e->network = network;
    e->mask = mask;
    if (snmp_get_do_debugging()) {
        char net_text[INET_ADDRSTRLEN];
        char mask_text[INET_ADDRSTRLEN];
        VARLUNE_DEBUGMSGTL("varlune_udp_parse_security", "<\"%s\", %s/%s> => \"%s\"\n",
                           masked_community, dotted(network, net_text, sizeof net_text),
                           dotted(mask, mask_text, sizeof mask_text), e->secName);
    }
    if (list_tail)
        list_tail->next = e;
    else
        list_head = e;
    list_tail = e;
}

int varlune_udp_getSecName(void *opaque, int olength, const char *community, size_t community_len,
                           const char **secName, const char **contextName) noexcept {
    if (secName)
        *secName = nullptr;
    if (!list_head) {
        VARLUNE_DEBUGMSGTL("varlune_udp_getSecName", "no com2sec entries\n");
        return 0;
    }
    const auto *pair = static_cast<const ipv4_address_pair *>(opaque);
    if (!pair || olength != VARLUNE_IPV4_PAIR_SIZE || pair->remote.sin_family != AF_INET) {
        VARLUNE_DEBUGMSGTL("varlune_udp_getSecName", "no IPv4 source address in PDU?\n");
        return 1;
    }
    const uint32_t from = pair->remote.sin_addr.s_addr;
    if (snmp_get_do_debugging()) {
        char from_text[INET_ADDRSTRLEN];
        VARLUNE_DEBUGMSGTL("varlune_udp_getSecName", "resolve <\"%s\", %s>\n", masked_community,
                           dotted(from, from_text, sizeof from_text));
    }
    for (const com2sec_entry *c = list_head; c; c = c->next) {
        if (snmp_get_do_debugging()) {
            char net_text[INET_ADDRSTRLEN];
            char mask_text[INET_ADDRSTRLEN];
            VARLUNE_DEBUGMSGTL("varlune_udp_getSecName", "compare <\"%s\", %s/%s>",
                               masked_community, dotted(c->network, net_text, sizeof net_text),
                               dotted(c->mask, mask_text, sizeof mask_text));
        }
        const bool same_community = community && community_len == std::strlen(c->community) &&
                                    std::memcmp(community, c->community, community_len) == 0;
        if (same_community && (from & c->mask) == c->network) {
            VARLUNE_DEBUGMSG("varlune_udp_getSecName", "... SUCCESS\n");
            if (secName)
                *secName = c->secName;
            if (contextName)
                *contextName = c->contextName;
            break;
        }
        VARLUNE_DEBUGMSG("varlune_udp_getSecName", "... nope\n");
    }
    return 1;
}

} // extern "C"
