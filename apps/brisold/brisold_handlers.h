// The receiver's handler chains, the road every received notification
// takes through them, and the built-in handlers with their directives.
#pragma once

#include <cstddef>

#include <sys/time.h>

#include <varlune/fd_event.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/session.h>
#include <varlune/transport.h>
#include <varlune/types.h>

struct trap_handler_entry;

// Called as handler(PDU, transport, entry); returns one of the results below.
typedef int(trap_handler_fn)(varlune_pdu *pdu, varlune_transport *transport,
                             trap_handler_entry *handler);

// Handler results.
constexpr int BRISOLD_HANDLER_OK = 1;
constexpr int BRISOLD_HANDLER_FAIL = 2;
constexpr int BRISOLD_HANDLER_BREAK = 3;  // leave this phase, go on with the next
constexpr int BRISOLD_HANDLER_FINISH = 4; // stop, and answer no INFORM

// The global lists of add_global_trap_handler.
constexpr int BRISOLD_AUTH_HANDLER = 1;
constexpr int BRISOLD_PRE_HANDLER = 2;
constexpr int BRISOLD_POST_HANDLER = 3;
constexpr int BRISOLD_DEFAULT_HANDLER = 4;

// Match flags of a per-OID entry: the whole subtree below the OID, and
// (with it) only OIDs strictly below it.
constexpr int TRAPHANDLER_MATCH_SUBTREE = 0x1;
constexpr int TRAPHANDLER_MATCH_STRICT = 0x2;

// Required authorization types of an entry nobody set them for: log,
// execute and net.
constexpr unsigned BRISOLD_AUTH_DEFAULT_TYPES = 56;

struct trap_handler_entry {
    oid *trapoid;
    int trapoid_len;
    char *token;
    char *format;
    int version;
    unsigned int authtypes;
    int flags;
    trap_handler_fn *handler;
    void *handler_data;
    trap_handler_entry *nexth;
    trap_handler_entry *prevOID;
    trap_handler_entry *nextOID;
};

// The chains.
trap_handler_entry *add_global_trap_handler(int list, trap_handler_fn *handler) noexcept;
trap_handler_entry *add_default_trap_handler(trap_handler_fn *handler) noexcept;
trap_handler_entry *add_trap_handler_for_oid(trap_handler_fn *handler, const oid *trapoid,
                                             int trapoid_len) noexcept;
trap_handler_entry *get_traphandler(const oid *trapoid, int trapoid_len) noexcept;
void free_trap_handlers() noexcept;

// The callback of every listening session.
int receive_notification(int op, varlune_session *session, int reqid, varlune_pdu *pdu,
                         void *magic) noexcept;

// The built-in handlers.
int syslog_handler(varlune_pdu *pdu, varlune_transport *transport,
                   trap_handler_entry *handler) noexcept;
int print_handler(varlune_pdu *pdu, varlune_transport *transport,
                  trap_handler_entry *handler) noexcept;
int command_handler(varlune_pdu *pdu, varlune_transport *transport,
                    trap_handler_entry *handler) noexcept;
int notification_handler(varlune_pdu *pdu, varlune_transport *transport,
                         trap_handler_entry *handler) noexcept;

// The directives "traphandle", "forward", "format", "format1", "format2"
// of the receiver's own file type.
void brisold_register_handler_directives() noexcept;
// A "format" line (keyword, blank, format), as the directive and -F read it.
void parse_format(const char *token, char *line) noexcept;

// The daemon's switches that the handlers read.
extern int brisold_dont_log;            // above 0: the syslog handler logs nothing
extern int brisold_ignore_auth_failure; // the print handler skips authenticationFailure traps

// Programs started for notifications: their pending standard input, written
// from the main loop as the pipes take it and given up after 5 seconds.
// Adds the pipes to the write set (and *numfds past them), lowers *timeout
// to the nearest time limit, and writes to those that are ready.
void brisold_program_input_info(int *numfds, varlune_large_fd_set *writefds,
                                struct timeval *timeout) noexcept;
void brisold_program_input_write(varlune_large_fd_set *writefds) noexcept;
// Drops every pending input at shut-down.
void brisold_program_input_clear() noexcept;
