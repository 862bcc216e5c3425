/*
 * The local SNMP engine's identity (snmpEngineID), its boot counter
 * (snmpEngineBoots) and its engine time (snmpEngineTime), the SNMPv3
 * directives of the library and the tools' "-3" option letters.
 */
#ifndef VARLUNE_SNMP_V3_H
#define VARLUNE_SNMP_V3_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;

/* Engine ID types: the engineIDType directive selects 1 or 2; the engineID
 * directive gives text, exactEngineID the exact octets; random is the start
 * value. */
#define VARLUNE_ENGINEID_TYPE_IPV4 1
#define VARLUNE_ENGINEID_TYPE_IPV6 2
#define VARLUNE_ENGINEID_TYPE_TEXT 4
#define VARLUNE_ENGINEID_TYPE_EXACT 5
#define VARLUNE_ENGINEID_TYPE_RANDOM 128

/* RFC 3411 bounds of an snmpEngineID. */
#define VARLUNE_ENGINEID_MIN_LEN 5
#define VARLUNE_ENGINEID_MAX_LEN 32

/* Every engine ID built here begins with the enterprise number 8072 in
 * network order with the top bit set, then a format octet. */
#define VARLUNE_ENGINEID_ENTERPRISE 8072u
#define VARLUNE_ENGINEID_PREFIX_LEN 5

/* Lengths of the built layouts. */
#define VARLUNE_ENGINEID_IPV4_LEN 9
#define VARLUNE_ENGINEID_IPV6_LEN 21
#define VARLUNE_ENGINEID_RANDOM_LEN 17

/* Longest text that the engineID directive accepts: the prefix and the text
 * together stay within VARLUNE_ENGINEID_MAX_LEN. */
#define VARLUNE_ENGINEID_TEXT_MAX_LEN (VARLUNE_ENGINEID_MAX_LEN - VARLUNE_ENGINEID_PREFIX_LEN)

/* The boot counter stops here (RFC 3414 2.2.2): it never wraps. */
#define VARLUNE_ENGINEBOOTS_MAX 2147483647u

/* The application type used when none is given to init_snmpv3. */
#define VARLUNE_SNMPV3_DEFAULT_APPTYPE "__snmpapp__"

/* Start-up of the engine identity, the security-model layer and the SNMPv3
 * directives; called once by the library start-up. A null type becomes
 * VARLUNE_SNMPV3_DEFAULT_APPTYPE. */
VARLUNE_EXPORT void init_snmpv3(const char *type) VARLUNE_NOEXCEPT;

/*
 * Builds an engine ID of the configured type (type text when text is given).
 * With a non-null eidp the new engine ID is handed to the caller (freed with
 * varlune_free); with null it becomes the local engine ID. Returns its
 * length, or -1.
 */
VARLUNE_EXPORT int setup_engineID(u_char **eidp, const char *text) VARLUNE_NOEXCEPT;

/* Copies the local engine ID; its length, or 0 when there is none or it does
 * not fit buflen. */
VARLUNE_EXPORT size_t snmpv3_get_engineID(u_char *buf, size_t buflen) VARLUNE_NOEXCEPT;
/* A newly allocated copy of the local engine ID (the caller frees it with
 * varlune_free), or null with *length 0. */
VARLUNE_EXPORT u_char *snmpv3_generate_engineID(size_t *length) VARLUNE_NOEXCEPT;
/* Frees *buf, sets *len to 0, then copies src when src_len is not 0; returns
 * the new length (0 when empty or out of memory). */
VARLUNE_EXPORT size_t snmpv3_dup_engineID(u_char **buf, size_t *len, const u_char *src,
                                          size_t src_len) VARLUNE_NOEXCEPT;

/* The boot counter and the engine time in seconds (31 bits). */
VARLUNE_EXPORT uint32_t snmpv3_local_snmpEngineBoots(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t snmpv3_local_snmpEngineTime(void) VARLUNE_NOEXCEPT;

/* Security-level words: 1, 2 or 3; -1 when unknown. word is not used. */
VARLUNE_EXPORT int parse_secLevel_conf(const char *word, const char *text) VARLUNE_NOEXCEPT;

/*
 * One "-3" option of a tool: option_text starts with the letter. A value taken
 * from the next argument advances varlune_optind. A and X hand back the
 * pass phrases. Returns 0, or -1 after a message on standard error.
 */
VARLUNE_EXPORT int snmpv3_options(char *option_text, varlune_session *session, char **Apsz,
                                  char **Xpsz, int argc, char *const *argv) VARLUNE_NOEXCEPT;

/* Library callbacks (signature of SNMPCallback, callback.h). init_snmpv3
 * registers the first three; snmpv3_free_engine_ids is the SHUTDOWN callback
 * that the USM start-up registers. */
VARLUNE_EXPORT int snmpv3_post_premib_setup(int majorID, int minorID, void *serverarg,
                                            void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmpv3_post_config_check(int majorID, int minorID, void *serverarg,
                                            void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmpv3_store_state(int majorID, int minorID, void *serverarg,
                                      void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmpv3_free_engine_ids(int majorID, int minorID, void *serverarg,
                                          void *clientarg) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
