/*
 * The default store: typed switches in three stores of 48 identifiers.
 */
#ifndef VARLUNE_DEFAULT_STORE_H
#define VARLUNE_DEFAULT_STORE_H

#include <varlune/types.h>

/* Keeps process-wide settings, each addressed by its kind, a store number from 0 to 2 and an
   identifier from 0 to 47. Each kind has its own numbering, so the kind of accessor called is part
   of the address: library identifier 0 is MIB_ERRORS as a boolean, MIB_WARNINGS as an integer and
   SECNAME as a string. Configuration directives reach the same entries through a list of bindings,
   which tie a file type and token to one entry. Code and configuration files thus change the same
   values. */
VARLUNE_BEGIN_DECLS

#define VARLUNE_DS_LIBRARY_ID 0
#define VARLUNE_DS_APPLICATION_ID 1
#define VARLUNE_DS_TOKEN_ID 2
#define VARLUNE_DS_MAX_IDS 3
#define VARLUNE_DS_MAX_SUBIDS 48
/* Booleans are kept one bit each: 48 ids in 6 bytes. */
#define VARLUNE_DS_BOOLEAN_BYTES (VARLUNE_DS_MAX_SUBIDS / 8)
/* Longest quoted string value a string directive keeps, plus the terminator. */
#define VARLUNE_DS_STRING_WORD_SIZE 4096

/* Binding kinds. */
#define ASN_BOOLEAN_DS 1
#define ASN_INTEGER_DS 2
#define ASN_OCTET_STR_DS 4
#define VARLUNE_DS_BOOLEAN 1
#define VARLUNE_DS_INTEGER 2
#define VARLUNE_DS_STRING 4

/* Library booleans. */
#define VARLUNE_DS_LIB_MIB_ERRORS 0
#define VARLUNE_DS_LIB_SAVE_MIB_DESCRS 1
#define VARLUNE_DS_LIB_MIB_COMMENT_TERM 2
#define VARLUNE_DS_LIB_MIB_PARSE_LABEL 3
#define VARLUNE_DS_LIB_DUMP_PACKET 4
#define VARLUNE_DS_LIB_LOG_TIMESTAMP 5
#define VARLUNE_DS_LIB_DONT_READ_CONFIGS 6
#define VARLUNE_DS_LIB_MIB_REPLACE 7
#define VARLUNE_DS_LIB_PRINT_NUMERIC_ENUM 8
#define VARLUNE_DS_LIB_DONT_BREAKDOWN_OIDS 10
#define VARLUNE_DS_LIB_ALARM_DONT_USE_SIG 11
#define VARLUNE_DS_LIB_QUICK_PRINT 13
#define VARLUNE_DS_LIB_RANDOM_ACCESS 14
#define VARLUNE_DS_LIB_REGEX_ACCESS 15
#define VARLUNE_DS_LIB_DONT_CHECK_RANGE 16
#define VARLUNE_DS_LIB_NO_TOKEN_WARNINGS 17
#define VARLUNE_DS_LIB_NUMERIC_TIMETICKS 18
#define VARLUNE_DS_LIB_ESCAPE_QUOTES 19
#define VARLUNE_DS_LIB_REVERSE_ENCODE 20
#define VARLUNE_DS_LIB_PRINT_BARE_VALUE 21
#define VARLUNE_DS_LIB_EXTENDED_INDEX 22
#define VARLUNE_DS_LIB_PRINT_HEX_TEXT 23
#define VARLUNE_DS_LIB_READ_UCD_STYLE_OID 25
#define VARLUNE_DS_LIB_HAVE_READ_PREMIB_CONFIG 26
#define VARLUNE_DS_LIB_HAVE_READ_CONFIG 27
#define VARLUNE_DS_LIB_QUICKE_PRINT 28
#define VARLUNE_DS_LIB_DONT_PRINT_UNITS 29
#define VARLUNE_DS_LIB_NO_DISPLAY_HINT 30
#define VARLUNE_DS_LIB_16BIT_IDS 31
#define VARLUNE_DS_LIB_DISABLE_CONFIG_LOAD 32
#define VARLUNE_DS_LIB_2DIGIT_HEX_OUTPUT 33
#define VARLUNE_DS_LIB_IGNORE_NO_COMMUNITY 34
#define VARLUNE_DS_LIB_DISABLE_PERSISTENT_LOAD 35
#define VARLUNE_DS_LIB_DISABLE_PERSISTENT_SAVE 36
#define VARLUNE_DS_LIB_APPEND_LOGFILES 37
#define VARLUNE_DS_LIB_NO_DISCOVERY 38
#define VARLUNE_DS_LIB_DONT_LOAD_HOST_FILES 40

/* Library integers. */
#define VARLUNE_DS_LIB_MIB_WARNINGS 0
#define VARLUNE_DS_LIB_SECLEVEL 1
#define VARLUNE_DS_LIB_SNMPVERSION 2
#define VARLUNE_DS_LIB_DEFAULT_PORT 3
#define VARLUNE_DS_LIB_OID_OUTPUT_FORMAT 4
#define VARLUNE_DS_LIB_STRING_OUTPUT_FORMAT 5
#define VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH 6
#define VARLUNE_DS_LIB_SERVERSENDBUF 7
#define VARLUNE_DS_LIB_SERVERRECVBUF 8
#define VARLUNE_DS_LIB_CLIENTSENDBUF 9
#define VARLUNE_DS_LIB_CLIENTRECVBUF 10
#define VARLUNE_DS_LIB_TIMEOUT 14
#define VARLUNE_DS_LIB_RETRIES 15
/* Stream sessions: the receive maximum (0: 65536 octets) and the accepted
 * connections a listening session keeps (0: 64). */
#define VARLUNE_DS_LIB_STREAM_MAX_MSG_SIZE 40
#define VARLUNE_DS_LIB_STREAM_MAX_CONNECTIONS 41

/* Library strings. */
#define VARLUNE_DS_LIB_SECNAME 0
#define VARLUNE_DS_LIB_CONTEXT 1
#define VARLUNE_DS_LIB_PASSPHRASE 2
#define VARLUNE_DS_LIB_AUTHPASSPHRASE 3
#define VARLUNE_DS_LIB_PRIVPASSPHRASE 4
#define VARLUNE_DS_LIB_OPTIONALCONFIG 5
#define VARLUNE_DS_LIB_APPTYPE 6
#define VARLUNE_DS_LIB_COMMUNITY 7
#define VARLUNE_DS_LIB_PERSISTENT_DIR 8
#define VARLUNE_DS_LIB_CONFIGURATION_DIR 9
#define VARLUNE_DS_LIB_SECMODEL 10
#define VARLUNE_DS_LIB_MIBDIRS 11
#define VARLUNE_DS_LIB_OIDSUFFIX 12
#define VARLUNE_DS_LIB_OIDPREFIX 13
#define VARLUNE_DS_LIB_CLIENT_ADDR 14
#define VARLUNE_DS_LIB_TEMP_FILE_PATTERN 15
#define VARLUNE_DS_LIB_AUTHMASTERKEY 16
#define VARLUNE_DS_LIB_PRIVMASTERKEY 17
#define VARLUNE_DS_LIB_AUTHLOCALIZEDKEY 18
#define VARLUNE_DS_LIB_PRIVLOCALIZEDKEY 19
#define VARLUNE_DS_LIB_HOSTNAME 27

/* One directive bound to an entry; the bindings form a list in registration
 * order. */
struct varlune_ds_binding {
    /* Decides how which is read. With the library store and which at 4, kind 1 means DUMP_PACKET,
       kind 2 OID_OUTPUT_FORMAT and kind 4 PRIVPASSPHRASE. The kinds are 1, 2 and 4, so 3 isn't
       one. */
    u_char type; /* VARLUNE_DS_BOOLEAN, VARLUNE_DS_INTEGER or VARLUNE_DS_STRING */
    /* The configuration file type the directive belongs to. Together with token it identifies the
       directive, so one token can be bound under several file types. */
    char *ftype;
    char *token;
    /* Below VARLUNE_DS_MAX_IDS, so 0 to 2. */
    int storeid;
    /* Below VARLUNE_DS_MAX_SUBIDS, so 0 to 47 in whichever store is chosen. */
    int which;
    /* A new binding has to go at the tail, since registration order is kept. */
    struct varlune_ds_binding *next;
};

VARLUNE_EXPORT int varlune_ds_set_boolean(int storeid, int which, int value) VARLUNE_NOEXCEPT;
/* The value itself is the result, with no separate status, so pass identifiers known to be in
   range. */
VARLUNE_EXPORT int varlune_ds_get_boolean(int storeid, int which) VARLUNE_NOEXCEPT;
/* Flips the current value, so the outcome depends on what was set before; a second call restores
   the first state. Use varlune_ds_set_boolean where a definite value is needed. */
VARLUNE_EXPORT int varlune_ds_toggle_boolean(int storeid, int which) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ds_set_int(int storeid, int which, int value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ds_get_int(int storeid, int which) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ds_set_string(int storeid, int which,
                                         const char *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *varlune_ds_get_string(int storeid, int which) VARLUNE_NOEXCEPT;
/* The store knows nothing of the type behind the pointer, so whoever reads the entry has to
   convert it back to the type that was stored. */
VARLUNE_EXPORT int varlune_ds_set_void(int storeid, int which, void *value) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void *varlune_ds_get_void(int storeid, int which) VARLUNE_NOEXCEPT;
/* The arguments correspond to the fields of a binding. Kind 1 with the library store and which 13
   ties the token to QUICK_PRINT; the same call with kind 2 would bind integer 13, an entirely
   different entry, so kind and identifier have to be chosen together. */
VARLUNE_EXPORT int varlune_ds_register_config(u_char kind, const char *ftype, const char *token,
                                              int storeid, int which) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_ds_register_premib(u_char kind, const char *ftype, const char *token,
                                              int storeid, int which) VARLUNE_NOEXCEPT;
/* The line is not const, so pass a writable buffer and never a string literal. */
VARLUNE_EXPORT int varlune_ds_parse_boolean(char *line) VARLUNE_NOEXCEPT;
/* One handler serves the bound directives of all three kinds. It receives just the token and the
   rest of the line, so the binding found for the token has to supply the kind, store and
   identifier. */
VARLUNE_EXPORT void varlune_ds_handle_config(const char *token, char *line) VARLUNE_NOEXCEPT;
/* The settings belong to the process and not to a session, so call this once the last code that
   reads them has finished. */
VARLUNE_EXPORT void varlune_ds_shutdown(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
