/*
 * Transports (one open endpoint with its addresses and operations), the
 * transport domains that make them, the default domains and targets per
 * application, and the address record of the IPv4 domains.
 */
#ifndef VARLUNE_TRANSPORT_H
#define VARLUNE_TRANSPORT_H

#include <varlune/platform_types.h>

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_transport_s varlune_transport;
typedef struct varlune_tdomain_s varlune_tdomain;
typedef struct varlune_session_s varlune_session;

/* Transport flags. */
#define TRANSPORT_FLAG_STREAM 0x01u       /* byte stream: messages cut by their BER length */
#define TRANSPORT_FLAG_LISTEN 0x02u       /* listening stream: readiness means accept */
#define TRANSPORT_FLAG_TUNNELED 0x04u     /* PDUs received are marked tunneled */
#define TRANSPORT_FLAG_EMPTY_PACKET 0x10u /* one empty read is expected and ignored */
#define TRANSPORT_FLAG_OPENED 0x20u       /* configured and opened by the session open */
#define TRANSPORT_FLAG_HOSTNAME 0x80u     /* describe the peer by its host name */

/* Largest message of each transport kind. */
#define VARLUNE_UDP_MAX_MSG_SIZE 65507u
#define VARLUNE_TCP_MAX_MSG_SIZE 2147483647u

/* The IPv4 octet form of an address: 4 address octets, then the port, high
 * octet first (the SnmpUDPAddress form). */
#define VARLUNE_IPV4_ADDRESS_OCTETS 6
/* The port an IPv4 address text gets when it names none. */
#define VARLUNE_IPV4_DEFAULT_PORT 161
/* Longest peer description of the IPv4 domains, without the terminator. */
#define VARLUNE_IPV4_DESCRIPTION_MAX 63

/* Object identifiers of the domains, and their lengths in sub-identifiers. */
#define VARLUNE_UDP_DOMAIN_LEN 7
#define VARLUNE_TCP_DOMAIN_LEN 9
VARLUNE_EXPORT_DATA extern const oid varluneUDPDomain[VARLUNE_UDP_DOMAIN_LEN];
VARLUNE_EXPORT_DATA extern const size_t varluneUDPDomain_len;
VARLUNE_EXPORT_DATA extern const oid varlune_snmpTCPDomain[VARLUNE_TCP_DOMAIN_LEN];
/* RFC 3419's transportDomainLocal: stream sockets named by a path. */
#define VARLUNE_UNIX_DOMAIN_LEN 9
VARLUNE_EXPORT_DATA extern const oid varlune_UnixDomain[VARLUNE_UNIX_DOMAIN_LEN];

/*
 * The transport data of the IPv4 domains (a PDU's transport_data and a
 * client transport's data), 36 octets. Consumers tell it by its length; a
 * bare 16-octet socket address handed to a send is taken as remote alone.
 */
typedef struct ipv4_address_pair_s {
    struct sockaddr_in remote; /* the peer */
    struct sockaddr_in local;  /* the local end a datagram was sent to */
    int32_t if_index;          /* interface it arrived on; 0 when not reported */
} ipv4_address_pair;
#define VARLUNE_IPV4_PAIR_SIZE 36
#define VARLUNE_SOCKADDR_IN_SIZE 16

struct varlune_transport_s {
    const oid *domain; /* the domain's constant OID; null for the callback transport */
    int32_t domain_length;
    u_char *local; /* owned, the domain's octet form; null when absent */
    int32_t local_length;
    u_char *remote; /* owned, same form */
    int32_t remote_length;
    int sock; /* -1 once closed */
    uint32_t flags;
    void *data; /* owned, domain-private (IPv4 domains: an ipv4_address_pair) */
    int32_t data_length;
    size_t msg_max_size;
    varlune_transport *base_transport; /* owned; copied and freed recursively */

    /* Count received, or -1; may hand back a newly allocated sender address
     * in *opaque (with its length), which the caller then owns. */
    int (*f_receive)(varlune_transport *t, void *buf, size_t size, void **opaque,
                     int32_t *opaque_length);
    /* Count sent, or -1; *opaque (a PDU's transport_data) says where to. */
    int (*f_send)(varlune_transport *t, const void *buf, size_t size, void **opaque,
                  int32_t *opaque_length);
    int (*f_close)(varlune_transport *t);
    varlune_transport *(*f_open)(varlune_transport *t);
    /* The accepted socket, or -1 (listening stream transports). */
    int (*f_accept)(varlune_transport *t);
    /* A newly allocated description of the peer, or null. */
    char *(*f_format_address)(varlune_transport *t, const void *opaque, int32_t opaque_length);
    /* 0 when the key and value were accepted. */
    int (*f_configure)(varlune_transport *t, const char *key, const char *value);
    void (*f_copy)(const varlune_transport *source, varlune_transport *copy);
    /* 0 when accepted. */
    int (*f_setup_session)(varlune_transport *t, varlune_session *session);
};

/* The local flag of the constructors: 0 a client transport (talks to the
 * address), non-zero a server transport (binds to it). */
typedef varlune_transport *(varlune_tdomain_tstring_fn)(const char *text, int local);
typedef varlune_transport *(varlune_tdomain_octets_fn)(const u_char *octets, size_t length,
                                                       int local);
typedef varlune_transport *(varlune_tdomain_text_fn)(const char *text, int local,
                                                     const char *default_target);

struct varlune_tdomain_s {
    const oid *domain;
    size_t domain_length;
    const char **prefixes; /* null-terminated; the array belongs to the registry */
    varlune_tdomain_tstring_fn *f_create_from_tstring; /* old form; null in this build */
    varlune_tdomain_octets_fn *f_create_from_octets;
    varlune_tdomain *next;
    varlune_tdomain_text_fn *f_create_from_text;
};

/* One transport configuration pair; both texts are owned copies. */
typedef struct varlune_transport_config_s {
    char *key;
    char *value;
} varlune_transport_config;

/* The domain registry and the resolution of address texts. */
VARLUNE_EXPORT void varlune_tdomain_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_clear_tdomain_list(void) VARLUNE_NOEXCEPT;
/* 1 when a domain with this OID is registered (the out-parameters, when
 * both are given, then receive its OID and length), else 0. */
VARLUNE_EXPORT int varlune_tdomain_support(const oid *domain, size_t domain_length,
                                           const oid **found,
                                           size_t *found_length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *
varlune_tdomain_transport_full(const char *application, const char *text, int local,
                               const char *default_domain,
                               const char *default_target) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *
varlune_tdomain_transport(const char *text, int local, const char *default_domain) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *varlune_transport_open_client(const char *application,
                                                                const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *varlune_transport_open_server(const char *application,
                                                                const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_transport *
varlune_tdomain_transport_oid(const oid *domain, size_t domain_length, const u_char *octets,
                              size_t octets_length, int local) VARLUNE_NOEXCEPT;

/* Frees the addresses, the data, the base transport and the record; the
 * socket stays as it is (call f_close first). */
VARLUNE_EXPORT void varlune_transport_free(varlune_transport *t) VARLUNE_NOEXCEPT;

/* Configuration pairs: a new pair (null when memory runs out), and the
 * ordering of a container of pairs (strcmp of the keys). */
VARLUNE_EXPORT varlune_transport_config *
varlune_transport_create_config(const char *key, const char *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_transport_config_compare(const void *a, const void *b) VARLUNE_NOEXCEPT;

/*
 * Default domains and targets per application name. The register calls
 * return 1 when a registered value existed and was replaced or removed
 * (a null text removes it), else 0. A configured value (defDomain,
 * defTarget) wins over a registered one. The looked-up list and text stay
 * owned by the register and are valid until the entry changes.
 */
VARLUNE_EXPORT int varlune_register_default_domain(const char *application,
                                                   const char *domains) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *const *
varlune_lookup_default_domain(const char *application) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_register_default_target(const char *application, const char *domain,
                                                   const char *target) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *varlune_lookup_default_target(const char *application,
                                                         const char *domain) VARLUNE_NOEXCEPT;
/* Registers the directives defDomain and defTarget. */
VARLUNE_EXPORT void varlune_register_service_handlers(void) VARLUNE_NOEXCEPT;

/* No IPv6 community directive exists in this build: does nothing. */
VARLUNE_EXPORT void varlune_udp6_agent_config_tokens_register(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
