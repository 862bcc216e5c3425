// The receiver's handler chains and the road of a received notification:
// authorization, the pre-global handlers, the handlers of its trap OID (or
// the default ones), the global handlers, then the INFORM's answer. And the
// built-in handlers: log and print lines, programs fed on their standard
// input, forwarding to another receiver or to the AgentX master, and the
// notification log.
#include "brisold_handlers.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/agent/agent_trap.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "brisold_auth.h"
#include "brisold_format.h"
#include "mibgroup/notification-log-mib/notification_log.h"
#include "process.h"

int brisold_dont_log = 0;
int brisold_ignore_auth_failure = 0;

namespace {

constexpr int v1_generic_authentication_failure = 4;
constexpr int v1_generic_enterprise_specific = 6;
constexpr unsigned auth_execute = 1u << 4;
constexpr unsigned auth_net = 1u << 5;
// The trap OID of a v1 trap: the enterprise (up to the OID limit), a 0 and
// the specific type.
constexpr size_t trap_oid_room = VARLUNE_MAX_OID_LEN + 2;
constexpr size_t directive_word_limit = 1024;
constexpr size_t forward_peer_limit = 512;
constexpr int program_input_limit_ms = 5000;
// Programs still running at once: a flood of notifications must not become
// a flood of processes.
constexpr size_t running_program_limit = 128;
// What a program sees in place of a community.
constexpr char masked_secret[] = "********";

constexpr oid snmptrap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr oid snmptraps_prefix[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};
constexpr oid snmptrapcommunity_oid[] = {1, 3, 6, 1, 6, 3, 18, 1, 4, 0};

trap_handler_entry *auth_list = nullptr;
trap_handler_entry *pre_global_list = nullptr;
trap_handler_entry *post_global_list = nullptr;
trap_handler_entry *default_list = nullptr;
trap_handler_entry *oid_list = nullptr;

// The six configured formats.
char *print_format1 = nullptr;
char *print_format2 = nullptr;
char *syslog_format1 = nullptr;
char *syslog_format2 = nullptr;
char *exec_format1 = nullptr;
char *exec_format2 = nullptr;

constexpr char syslog_default1[] = "%a: %W Trap (%q) Uptime: %#T%#v\n";
constexpr char syslog_default2[] = "%B [%b]: Trap %#v\n";
constexpr char print_default2[] = "%.4y-%.2m-%.2l %.2h:%.2j:%.2k %B [%b]:\n%v\n";
constexpr char exec_default[] = "%B\n%b\n%V\n%v\n";

struct pdu_deleter {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_deleter>;

void free_entry(trap_handler_entry *e) {
    varlune_free(e->trapoid);
    varlune_free(e->token);
    varlune_free(e->format);
    varlune_free(e);
}

trap_handler_entry *new_entry(trap_handler_fn *handler) {
    auto *e = static_cast<trap_handler_entry *>(varlune_calloc(1, sizeof(trap_handler_entry)));
    if (e == nullptr)
        return nullptr;
    e->handler = handler;
    e->authtypes = BRISOLD_AUTH_DEFAULT_TYPES;
    return e;
}

bool is_v1_trap(const varlune_pdu *pdu) {
    return pdu->command == SNMP_MSG_TRAP;
}

bool oid_equal(const oid *a, size_t a_len, const oid *b, size_t b_len) {
    return snmp_oid_compare(a, a_len, b, b_len) == 0;
}

// The trap OID of a received notification, into out (trap_oid_room
// sub-identifiers); 0 when it has none. An snmpTrapOID.0 counts only as an
// OBJECT IDENTIFIER that fits the protocol's limit: any other value (a long
// OCTET STRING, say) would otherwise be copied over the buffer.
size_t derive_trap_oid(const varlune_pdu *pdu, oid *out) {
    if (is_v1_trap(pdu)) {
        if (pdu->trap_type == v1_generic_enterprise_specific) {
            size_t len = pdu->enterprise_length;
            if (len > VARLUNE_MAX_OID_LEN || (len > 0 && pdu->enterprise == nullptr))
                return 0;
            if (len > 0)
                std::memcpy(out, pdu->enterprise, len * sizeof(oid));
            if (len == 0 || out[len - 1] != 0)
                out[len++] = 0;
            out[len++] = oid(pdu->specific_type);
            return len;
        }
        std::memcpy(out, snmptraps_prefix, sizeof snmptraps_prefix);
        size_t len = std::size(snmptraps_prefix);
        out[len++] = oid(pdu->trap_type + 1);
        return len;
    }
    auto usable = [](const varlune_varbind *vb) {
        return vb != nullptr &&
               oid_equal(vb->name, vb->name_length, snmptrap_oid, std::size(snmptrap_oid)) &&
               vb->type == ASN_OBJECT_ID && vb->val.objid != nullptr &&
               vb->val_len % sizeof(oid) == 0 && vb->val_len / sizeof(oid) <= VARLUNE_MAX_OID_LEN;
    };
    const varlune_varbind *found = nullptr;
    // Where the protocol puts it: second, after sysUpTime.0.
    if (pdu->variables != nullptr && usable(pdu->variables->next))
        found = pdu->variables->next;
    for (const varlune_varbind *vb = pdu->variables; found == nullptr && vb != nullptr;
         vb = vb->next)
        if (usable(vb))
            found = vb;
    if (found == nullptr)
        return 0;
    const size_t len = found->val_len / sizeof(oid);
    if (len > 0)
        std::memcpy(out, found->val.objid, len * sizeof(oid));
    return len;
}

void run_phase(const char *name, trap_handler_entry *chain, varlune_pdu *pdu,
               varlune_transport *transport, bool *finished) {
    VARLUNE_DEBUGMSGTL("brisold", "Running %s handlers\n", name);
    for (trap_handler_entry *e = chain; e != nullptr; e = e->nexth) {
        if (!check_auth_types(e->authtypes) || e->handler == nullptr)
            continue;
        const int rc = e->handler(pdu, transport, e);
        if (rc == BRISOLD_HANDLER_FINISH) {
            *finished = true;
            return;
        }
        if (rc == BRISOLD_HANDLER_BREAK)
            return;
    }
}

void answer_inform(varlune_session *session, varlune_pdu *pdu) {
    varlune_pdu *reply = snmp_clone_pdu(pdu);
    if (reply == nullptr) {
        snmp_log(LOG_ERR, "couldn't clone PDU for INFORM response\n");
        return;
    }
    reply->command = SNMP_MSG_RESPONSE;
    reply->errstat = 0;
    reply->errindex = 0;
    if (snmp_send(session, reply) == 0) {
        snmp_sess_perror("brisold: Couldn't respond to inform pdu", session);
        snmp_free_pdu(reply);
    }
}

// ---- rendering ----

struct text_buffer {
    u_char *buf = nullptr;
    size_t len = 0;
    size_t used = 0;
    ~text_buffer() { varlune_free(buf); }
    bool prepare() {
        len = 64;
        buf = static_cast<u_char *>(varlune_calloc(1, len));
        return buf != nullptr;
    }
    const char *text() const { return buf != nullptr ? reinterpret_cast<char *>(buf) : ""; }
};

int log_rendered(int priority, varlune_pdu *pdu, varlune_transport *transport, const char *format,
                 bool plain_v1) {
    text_buffer out;
    if (!out.prepare()) {
        snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
        return BRISOLD_HANDLER_FAIL;
    }
    const int ok =
        plain_v1 ? realloc_format_plain_trap(&out.buf, &out.len, &out.used, 1, pdu, transport)
                 : realloc_format_trap(&out.buf, &out.len, &out.used, 1, format, pdu, transport);
    snmp_log(priority, "%s%s", out.text(), ok ? "" : " [TRUNCATED]\n");
    return BRISOLD_HANDLER_OK;
}

// Replaces the received community, in the PDU and in an snmpTrapCommunity.0
// varbind, by a mask: what a program or the AgentX master is given.
void mask_communities(varlune_pdu *pdu) {
    if (pdu->community != nullptr && pdu->community_len > 0) {
        varlune_free(pdu->community);
        pdu->community = reinterpret_cast<u_char *>(varlune_strdup(masked_secret));
        pdu->community_len = pdu->community != nullptr ? std::strlen(masked_secret) : 0;
    }
    for (varlune_varbind *vb = pdu->variables; vb != nullptr; vb = vb->next)
        if (oid_equal(vb->name, vb->name_length, snmptrapcommunity_oid,
                      std::size(snmptrapcommunity_oid)))
            snmp_set_var_value(vb, masked_secret, std::strlen(masked_secret));
}

// ---- programs ----

struct pending_input {
    int fd;
    std::string data;
    size_t offset;
    std::chrono::steady_clock::time_point deadline;
};
std::vector<pending_input> program_inputs;
// Programs that have not ended yet: looked at from the main loop until they
// have, so that none is left a zombie.
std::vector<vl_child> running_programs;

void keep_until_ended(vl_child &child) {
    int status = 0;
    if (vl_child_wait(child, 0, &status) != 0) {
        vl_child_release(&child);
        return;
    }
    try {
        running_programs.push_back(child);
    } catch (...) {
        // Without room to remember it the child goes unreaped; the record
        // at least is released.
        vl_child_release(&child);
    }
    child = {};
}

void reap_programs() {
    for (size_t i = 0; i < running_programs.size();) {
        int status = 0;
        if (vl_child_wait(running_programs[i], 0, &status) != 0) {
            vl_child_release(&running_programs[i]);
            running_programs.erase(running_programs.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// The words of a command line by the configuration's word rule (quotes
// group, a backslash escapes): no shell sees it.
std::vector<std::string> command_words(const char *command) {
    std::vector<std::string> words;
    const size_t room = std::strlen(command) + 1;
    std::vector<char> word(room);
    const char *at = skip_white_const(command);
    while (at != nullptr && *at != '\0') {
        at = copy_nword_const(at, word.data(), static_cast<int>(room));
        words.emplace_back(word.data());
    }
    return words;
}

// Starts the program and hands its input to the main loop's writer; the
// child is reaped from the loop. Nothing here waits on the program.
void start_program(const char *command, const char *input) {
    const std::vector<std::string> words = command_words(command);
    if (words.empty())
        return;
    reap_programs();
    if (running_programs.size() >= running_program_limit) {
        snmp_log(LOG_WARNING, "%u programs still running: %s not started\n",
                 unsigned(running_programs.size()), words[0].c_str());
        return;
    }
    std::vector<const char *> argv;
    for (const auto &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    vl_child_start start{};
    start.argv = argv.data();
    start.input = vl_child_pipe;
    start.output = vl_child_inherit;
    vl_child child{};
    int to_child = -1;
    if (vl_child_spawn(start, &child, &to_child, nullptr) != 0) {
        snmp_log(LOG_ERR, "couldn't run %s\n", words[0].c_str());
        return;
    }
    VARLUNE_DEBUGMSGTL("brisold", "started %s (pid %ld)\n", words[0].c_str(), vl_child_id(child));
    const size_t size = std::strlen(input);
    const long put = size == 0 ? 0 : vl_pipe_write(to_child, input, size, 0);
    if (put < 0 || size_t(put) >= size) {
        vl_pipe_close(to_child);
    } else {
        try {
            program_inputs.push_back({to_child, std::string(input + put, size - size_t(put)), 0,
                                      std::chrono::steady_clock::now() +
                                          std::chrono::milliseconds(program_input_limit_ms)});
        } catch (...) {
            vl_pipe_close(to_child);
        }
    }
    keep_until_ended(child);
}

// ---- the built-in forwarders ----

int forward_to_peer_handler(varlune_pdu *pdu, varlune_transport *, trap_handler_entry *handler) {
    if (handler->token == nullptr || *handler->token == '\0')
        return BRISOLD_HANDLER_FAIL;
    char peer[forward_peer_limit];
    if (std::strchr(handler->token, ':') == nullptr)
        std::snprintf(peer, sizeof peer, "%s:%d", handler->token, 162);
    else
        std::snprintf(peer, sizeof peer, "%s", handler->token);
    VARLUNE_DEBUGMSGTL("brisold", "forward_handler (%s)\n", peer);
    varlune_session session;
    snmp_sess_init(&session);
    session.peername = peer;
    session.version = pdu->version;
    varlune_session *ss = snmp_open(&session);
    if (ss == nullptr)
        return BRISOLD_HANDLER_FAIL;
    varlune_pdu *copy = snmp_clone_pdu(pdu);
    if (copy != nullptr) {
        varlune_free(copy->transport_data);
        copy->transport_data = nullptr;
        copy->transport_data_length = 0;
        // The receiver's own community goes out, never the one it received.
        varlune_free(copy->community);
        copy->community = nullptr;
        copy->community_len = 0;
        if (snmp_send(ss, copy) == 0) {
            snmp_sess_perror("Forward failed", ss);
            snmp_free_pdu(copy);
        }
    }
    snmp_close(ss);
    return BRISOLD_HANDLER_OK;
}

// The agent engine sends SNMPv2 varbind lists only: a v1 trap goes in its
// SNMPv2 form.
int agentx_notify_forward_handler(varlune_pdu *pdu, varlune_transport *, trap_handler_entry *) {
    pdu_ptr v2;
    varlune_pdu *source = pdu;
    if (is_v1_trap(pdu)) {
        v2.reset(trap_pdu_v1_to_v2(pdu));
        if (!v2)
            return BRISOLD_HANDLER_FAIL;
        source = v2.get();
    } else {
        v2.reset(snmp_clone_pdu(pdu));
        if (!v2)
            return BRISOLD_HANDLER_FAIL;
        source = v2.get();
    }
    mask_communities(source);
    send_trap_varbinds(source->variables);
    return BRISOLD_HANDLER_OK;
}

// ---- directives ----

void set_format(char **slot, const char *text) {
    char *copy = varlune_strdup(text);
    if (copy == nullptr)
        return;
    varlune_free(*slot);
    *slot = copy;
}

// The OID word and what follows it, after an optional "-F FORMAT".
struct handler_line {
    char word[directive_word_limit];
    const char *rest;
    std::string format;
    bool has_format;
};

void read_handler_line(char *line, handler_line &out) {
    out.has_format = false;
    out.word[0] = '\0';
    const char *at = copy_nword_const(line, out.word, sizeof out.word);
    if (std::strcmp(out.word, "-F") == 0) {
        char fmt[directive_word_limit];
        fmt[0] = '\0';
        at = copy_nword_const(at, fmt, sizeof fmt);
        out.format = fmt;
        out.has_format = true;
        out.word[0] = '\0';
        at = copy_nword_const(at, out.word, sizeof out.word);
    }
    out.rest = at;
}

trap_handler_entry *register_for_word(char *word, trap_handler_fn *handler, const char *directive) {
    if (std::strcmp(word, "default") == 0)
        return add_default_trap_handler(handler);
    int flags = 0;
    size_t len = std::strlen(word);
    if (len > 0 && word[len - 1] == '*') {
        flags |= TRAPHANDLER_MATCH_SUBTREE;
        word[--len] = '\0';
        if (len > 0 && word[len - 1] == '.') {
            flags |= TRAPHANDLER_MATCH_STRICT;
            word[--len] = '\0';
        }
    }
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = VARLUNE_MAX_OID_LEN;
    if (read_objid(word, name, &name_len) == 0) {
        varlune_config_error("Bad trap OID in %s directive: %s", directive, word);
        return nullptr;
    }
    trap_handler_entry *e = add_trap_handler_for_oid(handler, name, int(name_len));
    if (e != nullptr)
        e->flags = flags;
    return e;
}

void finish_entry(trap_handler_entry *e, unsigned authtypes, const char *rest,
                  const handler_line &line) {
    if (e == nullptr)
        return;
    e->authtypes = authtypes;
    if (rest != nullptr)
        e->token = varlune_strdup(rest);
    if (line.has_format)
        e->format = varlune_strdup(line.format.c_str());
}

void parse_traphandle(const char *, char *line) {
    handler_line l;
    read_handler_line(line, l);
    if (l.rest == nullptr || *l.rest == '\0') {
        varlune_config_error("Missing traphandle command (%s)", l.word);
        return;
    }
    VARLUNE_DEBUGMSGTL("read_config:traphandle", "registering handler for: ");
    VARLUNE_DEBUGMSG("read_config:traphandle", "%s\n", l.word);
    finish_entry(register_for_word(l.word, command_handler, "traphandle"), auth_execute, l.rest, l);
}

void parse_forward(const char *, char *line) {
    handler_line l;
    read_handler_line(line, l);
    const bool agentx = l.rest != nullptr && std::strcmp(l.rest, "agentx") == 0;
    VARLUNE_DEBUGMSGTL("read_config:forward", "registering forward for: ");
    VARLUNE_DEBUGMSG("read_config:forward", "%s\n", l.word);
    trap_handler_fn *fn = agentx ? static_cast<trap_handler_fn *>(agentx_notify_forward_handler)
                                 : static_cast<trap_handler_fn *>(forward_to_peer_handler);
    finish_entry(register_for_word(l.word, fn, "forward"), auth_net, l.rest, l);
}

void parse_format1(const char *, char *line) {
    set_format(&print_format1, line);
}

void parse_format2(const char *, char *line) {
    set_format(&print_format2, line);
}

void free_format1() {
    varlune_free(print_format1);
    print_format1 = nullptr;
}

void free_format2() {
    varlune_free(print_format2);
    print_format2 = nullptr;
}

} // namespace

// ---- the chains ----

trap_handler_entry *add_global_trap_handler(int list, trap_handler_fn *handler) noexcept {
    if (handler == nullptr)
        return nullptr;
    trap_handler_entry *e = new_entry(handler);
    if (e == nullptr)
        return nullptr;
    trap_handler_entry **head = nullptr;
    switch (list) {
    case BRISOLD_AUTH_HANDLER:
        head = &auth_list;
        break;
    case BRISOLD_PRE_HANDLER:
        head = &pre_global_list;
        break;
    case BRISOLD_POST_HANDLER:
        head = &post_global_list;
        break;
    case BRISOLD_DEFAULT_HANDLER:
        head = &default_list;
        break;
    default:
        free_entry(e);
        return nullptr;
    }
    e->nexth = *head;
    *head = e;
    return e;
}

trap_handler_entry *add_default_trap_handler(trap_handler_fn *handler) noexcept {
    return add_global_trap_handler(BRISOLD_DEFAULT_HANDLER, handler);
}

trap_handler_entry *add_trap_handler_for_oid(trap_handler_fn *handler, const oid *trapoid,
                                             int trapoid_len) noexcept {
    if (handler == nullptr || trapoid == nullptr || trapoid_len < 0 ||
        trapoid_len > VARLUNE_MAX_OID_LEN)
        return nullptr;
    trap_handler_entry *e = new_entry(handler);
    if (e == nullptr)
        return nullptr;
    e->trapoid = static_cast<oid *>(varlune_memdup(trapoid, size_t(trapoid_len) * sizeof(oid)));
    if (e->trapoid == nullptr && trapoid_len > 0) {
        free_entry(e);
        return nullptr;
    }
    e->trapoid_len = trapoid_len;

    // Descending OID order: a longer OID in a subtree is met before the
    // shorter one that holds it.
    trap_handler_entry *prev = nullptr;
    trap_handler_entry *at = oid_list;
    for (; at != nullptr; prev = at, at = at->nextOID) {
        const int cmp =
            snmp_oid_compare(at->trapoid, size_t(at->trapoid_len), trapoid, size_t(trapoid_len));
        if (cmp > 0)
            continue;
        if (cmp == 0) {
            trap_handler_entry *last = at;
            while (last->nexth != nullptr)
                last = last->nexth;
            last->nexth = e;
            return e;
        }
        break;
    }
    // A new OID goes between prev and at, or at the end when at is null.
    e->nextOID = at;
    e->prevOID = prev;
    if (at != nullptr)
        at->prevOID = e;
    if (prev != nullptr)
        prev->nextOID = e;
    else
        oid_list = e;
    return e;
}

trap_handler_entry *get_traphandler(const oid *trapoid, int trapoid_len) noexcept {
    if (trapoid == nullptr || trapoid_len <= 0) {
        VARLUNE_DEBUGMSGTL("brisold:lookup", "get_traphandler no OID!\n");
        return nullptr;
    }
    for (trap_handler_entry *e = oid_list; e != nullptr; e = e->nextOID) {
        if ((e->flags & TRAPHANDLER_MATCH_SUBTREE) == 0) {
            if (snmp_oid_compare(e->trapoid, size_t(e->trapoid_len), trapoid,
                                 size_t(trapoid_len)) == 0) {
                VARLUNE_DEBUGMSGTL("brisold:lookup", "get_traphandler exact match (%p)\n",
                                   static_cast<void *>(e));
                return e;
            }
            continue;
        }
        if (snmp_oidsubtree_compare(e->trapoid, size_t(e->trapoid_len), trapoid,
                                    size_t(trapoid_len)) != 0)
            continue;
        if ((e->flags & TRAPHANDLER_MATCH_STRICT) == 0) {
            VARLUNE_DEBUGMSGTL("brisold:lookup", "get_traphandler subtree match (%p)\n",
                               static_cast<void *>(e));
            return e;
        }
        if (snmp_oid_compare(e->trapoid, size_t(e->trapoid_len), trapoid, size_t(trapoid_len)) !=
            0) {
            VARLUNE_DEBUGMSGTL("brisold:lookup", "get_traphandler strict subtree match (%p)\n",
                               static_cast<void *>(e));
            return e;
        }
    }
    VARLUNE_DEBUGMSGTL("brisold:lookup", "get_traphandler default (%p)\n",
                       static_cast<void *>(default_list));
    return default_list;
}

void free_trap_handlers() noexcept {
    while (default_list != nullptr) {
        trap_handler_entry *next = default_list->nexth;
        free_entry(default_list);
        default_list = next;
    }
    while (oid_list != nullptr) {
        trap_handler_entry *next_oid = oid_list->nextOID;
        for (trap_handler_entry *e = oid_list; e != nullptr;) {
            trap_handler_entry *next = e->nexth;
            free_entry(e);
            e = next;
        }
        oid_list = next_oid;
    }
}

// ---- the receive road ----

int receive_notification(int op, varlune_session *session, int, varlune_pdu *pdu,
                         void *magic) noexcept {
    try {
        switch (op) {
        case VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE:
            break;
        case VARLUNE_CALLBACK_OP_TIMED_OUT:
            snmp_log(LOG_ERR, "Timeout: This shouldn't happen!\n");
            return 1;
        case 3:
            snmp_log(LOG_ERR, "Send Failed: This shouldn't happen either!\n");
            return 1;
        case VARLUNE_CALLBACK_OP_CONNECT:
        case VARLUNE_CALLBACK_OP_DISCONNECT:
            return 1;
        default:
            snmp_log(LOG_ERR, "Unknown operation (%d): This shouldn't happen!\n", op);
            return 1;
        }
        if (session == nullptr || pdu == nullptr || session->s_snmp_errno != 0)
            return 1;
        auto *transport = static_cast<varlune_transport *>(magic);
        VARLUNE_DEBUGMSGTL("brisold", "input: %x\n", unsigned(pdu->command));

        oid trapoid[trap_oid_room];
        size_t trapoid_len = 0;
        switch (pdu->command) {
        case SNMP_MSG_TRAP:
        case SNMP_MSG_INFORM:
        case SNMP_MSG_TRAP2:
            trapoid_len = derive_trap_oid(pdu, trapoid);
            if (trapoid_len == 0) {
                snmp_log(LOG_ERR, "Cannot find TrapOID in TRAP2 PDU\n");
                return 1;
            }
            break;
        default:
            return 1;
        }
        VARLUNE_DEBUGMSGTL("brisold", "Trap OID: ");
        VARLUNE_DEBUGMSGOID("brisold", trapoid, trapoid_len);
        VARLUNE_DEBUGMSG("brisold", "\n");

        brisold_auth_reset();
        bool finished = false;
        run_phase("auth trap", auth_list, pdu, transport, &finished);
        if (!finished)
            run_phase("pre-global trap", pre_global_list, pdu, transport, &finished);
        if (!finished)
            run_phase("trap specific", get_traphandler(trapoid, int(trapoid_len)), pdu, transport,
                      &finished);
        if (!finished)
            run_phase("global", post_global_list, pdu, transport, &finished);
        if (!finished && pdu->command == SNMP_MSG_INFORM)
            answer_inform(session, pdu);
    } catch (...) {
        snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
    }
    return 1;
}

// ---- the built-in handlers ----

int syslog_handler(varlune_pdu *pdu, varlune_transport *transport,
                   trap_handler_entry *handler) noexcept {
    if (brisold_dont_log > 0)
        return BRISOLD_HANDLER_OK;
    const char *format;
    if (handler != nullptr && handler->format != nullptr) {
        if (*handler->format == '\0')
            return BRISOLD_HANDLER_OK;
        format = handler->format;
    } else if (is_v1_trap(pdu)) {
        format = syslog_format1 != nullptr ? syslog_format1 : syslog_default1;
    } else {
        format = syslog_format2 != nullptr ? syslog_format2 : syslog_default2;
    }
    return log_rendered(LOG_WARNING, pdu, transport, format, false);
}

int print_handler(varlune_pdu *pdu, varlune_transport *transport,
                  trap_handler_entry *handler) noexcept {
    if (brisold_ignore_auth_failure != 0 && is_v1_trap(pdu) &&
        pdu->trap_type == v1_generic_authentication_failure)
        return BRISOLD_HANDLER_OK;
    if (handler != nullptr && handler->format != nullptr) {
        if (*handler->format == '\0')
            return BRISOLD_HANDLER_OK;
        return log_rendered(LOG_INFO, pdu, transport, handler->format, false);
    }
    if (is_v1_trap(pdu)) {
        if (print_format1 == nullptr)
            return log_rendered(LOG_INFO, pdu, transport, nullptr, true);
        return log_rendered(LOG_INFO, pdu, transport, print_format1, false);
    }
    return log_rendered(LOG_INFO, pdu, transport,
                        print_format2 != nullptr ? print_format2 : print_default2, false);
}

int command_handler(varlune_pdu *pdu, varlune_transport *transport,
                    trap_handler_entry *handler) noexcept {
    if (handler == nullptr || handler->token == nullptr || *handler->token == '\0')
        return BRISOLD_HANDLER_OK;
    try {
        // Programs never see a community: they get copies with it masked.
        pdu_ptr masked(snmp_clone_pdu(pdu));
        if (!masked) {
            snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
            return BRISOLD_HANDLER_FAIL;
        }
        mask_communities(masked.get());
        pdu_ptr v2;
        varlune_pdu *v2_form = masked.get();
        if (is_v1_trap(pdu)) {
            v2.reset(trap_pdu_v1_to_v2(masked.get()));
            if (!v2) {
                snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
                return BRISOLD_HANDLER_FAIL;
            }
            v2_form = v2.get();
        }
        const char *format = exec_default;
        varlune_pdu *subject = v2_form;
        if (handler->format != nullptr && *handler->format != '\0') {
            format = handler->format;
        } else if (is_v1_trap(pdu) && exec_format1 != nullptr) {
            format = exec_format1;
            subject = masked.get();
        } else if (!is_v1_trap(pdu) && exec_format2 != nullptr) {
            format = exec_format2;
        }
        text_buffer out;
        if (!out.prepare()) {
            snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
            return BRISOLD_HANDLER_FAIL;
        }
        const int quick = varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 1);
        realloc_format_trap(&out.buf, &out.len, &out.used, 1, format, subject, transport);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, quick);
        start_program(handler->token, out.text());
    } catch (...) {
        snmp_log(LOG_ERR, "couldn't display trap -- malloc failed\n");
        return BRISOLD_HANDLER_FAIL;
    }
    return BRISOLD_HANDLER_OK;
}

int notification_handler(varlune_pdu *pdu, varlune_transport *transport,
                         trap_handler_entry *) noexcept {
    nlm_log_notification(pdu, transport);
    return BRISOLD_HANDLER_OK;
}

// ---- program input from the main loop ----

void brisold_program_input_info(int *numfds, varlune_large_fd_set *writefds,
                                struct timeval *timeout) noexcept {
    // A program that ends sends no wake-up: look again within a second.
    if (!running_programs.empty() && timeout->tv_sec >= 1) {
        timeout->tv_sec = 1;
        timeout->tv_usec = 0;
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto &p : program_inputs) {
        varlune_large_fd_setfd(p.fd, writefds);
        if (*numfds <= p.fd)
            *numfds = p.fd + 1;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(p.deadline - now);
        const long long us = left.count() < 0 ? 0 : left.count();
        const long long have = (long long)timeout->tv_sec * 1000000 + timeout->tv_usec;
        if (us < have) {
            timeout->tv_sec = static_cast<decltype(timeout->tv_sec)>(us / 1000000);
            timeout->tv_usec = static_cast<decltype(timeout->tv_usec)>(us % 1000000);
        }
    }
}

void brisold_program_input_write(varlune_large_fd_set *writefds) noexcept {
    reap_programs();
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < program_inputs.size();) {
        pending_input &p = program_inputs[i];
        bool done = false;
        if (writefds != nullptr && varlune_large_fd_is_set(p.fd, writefds)) {
            const long put =
                vl_pipe_write(p.fd, p.data.data() + p.offset, p.data.size() - p.offset, 0);
            if (put < 0)
                done = true; // the program closed its input
            else
                p.offset += size_t(put);
            done = done || p.offset >= p.data.size();
        }
        if (!done && now >= p.deadline) {
            VARLUNE_DEBUGMSGTL("brisold", "program input given up after %d ms\n",
                               program_input_limit_ms);
            done = true;
        }
        if (done) {
            vl_pipe_close(p.fd);
            program_inputs.erase(program_inputs.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void brisold_program_input_clear() noexcept {
    for (auto &p : program_inputs)
        vl_pipe_close(p.fd);
    program_inputs.clear();
}

// ---- directives ----

void parse_format(const char *, char *line) noexcept {
    if (line == nullptr)
        return;
    const char *at = line;
    while (*at != '\0' && *at != ' ' && *at != '\t')
        ++at;
    if (*at == '\0')
        return;
    const std::string keyword(line, size_t(at - line));
    while (*at == ' ' || *at == '\t')
        ++at;
    struct slot {
        const char *name;
        char **first;
        char **second;
    };
    const slot slots[] = {
        {"print1", &print_format1, nullptr},       {"print2", &print_format2, nullptr},
        {"print", &print_format1, &print_format2}, {"syslog1", &syslog_format1, nullptr},
        {"syslog2", &syslog_format2, nullptr},     {"syslog", &syslog_format1, &syslog_format2},
        {"execute1", &exec_format1, nullptr},      {"execute2", &exec_format2, nullptr},
        {"execute", &exec_format1, &exec_format2},
    };
    for (const auto &s : slots) {
        if (keyword != s.name)
            continue;
        set_format(s.first, at);
        if (s.second != nullptr)
            set_format(s.second, at);
        return;
    }
}

void brisold_register_handler_directives() noexcept {
    register_config_handler("brisold", "traphandle", parse_traphandle, free_trap_handlers,
                            "oid|\"default\" program [args ...] ");
    register_config_handler("brisold", "forward", parse_forward, nullptr,
                            "OID|\"default\" destination");
    register_config_handler("brisold", "format", parse_format, nullptr,
                            "[print{,1,2}|syslog{,1,2}|execute{,1,2}] format");
    register_config_handler("brisold", "format1", parse_format1, free_format1, "format");
    register_config_handler("brisold", "format2", parse_format2, free_format2, "format");
}
