// The sysORTable registry: one circular list in registration order. Every
// change is announced so that the table module and AgentX see it. An OID
// that a session (or the agent itself) registers again is held once: the
// modules that implement parts of one MIB each ask for its entry, and it
// goes when the last of them withdraws it.
#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

#include <cstring>
#include <vector>

namespace {

// A session flagged as a sub-session is the one that registered; any other
// session is the parent of the sub-sessions that did.
constexpr uint32_t kSubSessionFlag = 0x20u;

// An entry with the number of registrations it stands for; the entry comes
// first, so the list's pointers are the holder's.
struct held_entry {
    agent_sysORTable_entry entry;
    unsigned users;
};

held_entry *holder(agent_sysORTable_entry *entry) {
    return reinterpret_cast<held_entry *>(entry);
}

agent_sysORTable_entry *head = nullptr;

agent_sysORTable_entry *find(const oid *or_id, size_t or_id_len, const varlune_session *session) {
    if (head == nullptr)
        return nullptr;
    agent_sysORTable_entry *e = head;
    do {
        if (e->session == session &&
            snmp_oid_compare(e->or_id, e->or_id_len, or_id, or_id_len) == 0)
            return e;
        e = e->next;
    } while (e != head);
    return nullptr;
}

void announce(int minor, agent_sysORTable_entry *entry) {
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, minor, entry);
}

void remove_entry(agent_sysORTable_entry *entry) {
    entry->last_change = agent_uptime_ticks();
    announce(SNMPD_CALLBACK_UNREG_SYSOR, entry);
    varlune_free(entry->or_id);
    varlune_free(entry->description);
    if (entry->next == entry) {
        head = nullptr;
    } else {
        entry->prev->next = entry->next;
        entry->next->prev = entry->prev;
        if (head == entry)
            head = entry->next;
    }
    varlune_free(holder(entry));
}

// The entries present now, in list order: a walk over this snapshot visits
// each once even when the handler removes the entry it was given. An entry
// removed by someone else during the walk is skipped.
template <typename Fn> void walk(Fn &&fn) {
    if (head == nullptr)
        return;
    std::vector<agent_sysORTable_entry *> entries;
    agent_sysORTable_entry *e = head;
    do {
        entries.push_back(e);
        e = e->next;
    } while (e != head);
    for (size_t i = 0; i < entries.size(); ++i) {
        bool present = false;
        if (head != nullptr) {
            agent_sysORTable_entry *p = head;
            do {
                if (p == entries[i]) {
                    present = true;
                    break;
                }
                p = p->next;
            } while (p != head);
        }
        if (present)
            fn(entries[i]);
    }
}

int request_register(int, int, void *server_arg, void *) {
    auto *r = static_cast<register_sysor_parameters *>(server_arg);
    if (r != nullptr)
        agent_sysORTable_register(r->or_id, r->or_id_len, r->description, r->session);
    return 0;
}

int request_unregister(int, int, void *server_arg, void *) {
    auto *r = static_cast<register_sysor_parameters *>(server_arg);
    if (r != nullptr)
        agent_sysORTable_unregister(r->or_id, r->or_id_len, r->session);
    return 0;
}

int request_unregister_session(int, int, void *server_arg, void *) {
    agent_sysORTable_unregister_session(static_cast<varlune_session *>(server_arg));
    return 0;
}

} // namespace

extern "C" {

void init_agent_sysORTable(void) noexcept {
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_REG_SYSOR,
                           request_register, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_UNREG_SYSOR,
                           request_unregister, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_UNREG_SYSOR_SESS,
                           request_unregister_session, nullptr);
}

void shutdown_sysORTable(void) noexcept {
    try {
        walk([](agent_sysORTable_entry *e) { remove_entry(e); });
    } catch (...) {
        while (head != nullptr)
            remove_entry(head);
    }
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_REG_SYSOR,
                             request_register, nullptr, 0);
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_UNREG_SYSOR,
                             request_unregister, nullptr, 0);
    snmp_unregister_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REQ_UNREG_SYSOR_SESS,
                             request_unregister_session, nullptr, 0);
}

int agent_sysORTable_register(const oid *or_id, size_t or_id_len, const char *description,
                              varlune_session *session) noexcept {
    if (agent_sysORTable_entry *held = find(or_id, or_id_len, session); held != nullptr) {
        ++holder(held)->users;
        return 0;
    }
    auto *h = static_cast<held_entry *>(varlune_calloc(1, sizeof(held_entry)));
    if (h == nullptr) {
        VARLUNE_DEBUGMSGTL("agent/sysORTable", "Failed to allocate new entry\n");
        return -1;
    }
    h->users = 1;
    agent_sysORTable_entry *entry = &h->entry;
    entry->description = varlune_strdup(description != nullptr ? description : "");
    if (entry->description == nullptr) {
        VARLUNE_DEBUGMSGTL("agent/sysORTable", "Failed to allocate new sysORDescr\n");
        varlune_free(h);
        return -1;
    }
    entry->or_id = snmp_duplicate_objid(or_id, or_id_len);
    if (entry->or_id == nullptr) {
        VARLUNE_DEBUGMSGTL("agent/sysORTable", "Failed to allocate new sysORID\n");
        varlune_free(entry->description);
        varlune_free(h);
        return -1;
    }
    entry->or_id_len = or_id_len;
    entry->session = session;
    entry->last_change = agent_uptime_ticks();
    if (head == nullptr) {
        head = entry->next = entry->prev = entry;
    } else {
        entry->next = head;
        entry->prev = head->prev;
        head->prev->next = entry;
        head->prev = entry;
    }
    announce(SNMPD_CALLBACK_REG_SYSOR, entry);
    return 0;
}

int agent_sysORTable_register_local(const oid *or_id, size_t or_id_len,
                                    const char *description) noexcept {
    return agent_sysORTable_register(or_id, or_id_len, description, nullptr);
}

int agent_sysORTable_unregister(const oid *or_id, size_t or_id_len,
                                varlune_session *session) noexcept {
    int removed = 0;
    try {
        // The OID may be that of an entry this removes (a walk's function
        // removing the entry it was given).
        const std::vector<oid> wanted(or_id, or_id + (or_id != nullptr ? or_id_len : 0));
        walk([&](agent_sysORTable_entry *e) {
            if (e->session == session &&
                snmp_oid_compare(e->or_id, e->or_id_len, wanted.data(), wanted.size()) == 0) {
                if (--holder(e)->users == 0)
                    remove_entry(e);
                ++removed;
            }
        });
    } catch (...) {
        return -1;
    }
    VARLUNE_DEBUGMSGTL("agent/sysORTable",
                       removed > 0 ? "unregistering successfull\n" : "unregistering failed\n");
    return removed > 0 ? 0 : -1;
}

int agent_sysORTable_unregister_local(const oid *or_id, size_t or_id_len) noexcept {
    return agent_sysORTable_unregister(or_id, or_id_len, nullptr);
}

void agent_sysORTable_unregister_session(varlune_session *session) noexcept {
    if (session == nullptr)
        return;
    const bool sub = (session->flags & kSubSessionFlag) != 0;
    try {
        walk([&](agent_sysORTable_entry *e) {
            const bool match = sub ? e->session == session
                                   : (e->session != nullptr && e->session->subsession == session);
            if (match)
                remove_entry(e);
        });
    } catch (...) {
    }
}

void agent_sysORTable_foreach(void (*fn)(const agent_sysORTable_entry *entry, void *arg),
                              void *arg) noexcept {
    if (fn == nullptr)
        return;
    try {
        walk([&](agent_sysORTable_entry *e) { fn(e, arg); });
    } catch (...) {
    }
}

} // extern "C"
