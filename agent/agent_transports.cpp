// Listening transports: one server session per address, registered as an
// agent network service access point, and the cache of peers seen lately
// that decides which packets are logged.
#include <climits>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_transports.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "agent_transports_internal.h"
#include "mibgroup/agentx/agentx_roles.h"

namespace varlune::agent {
int log_addresses = 0;
}

namespace {

struct nsap {
    int handle;
    varlune_transport *transport;
    snmp_sess_handle *sess;
};

// Ascending by handle.
std::vector<nsap> nsap_list;

constexpr int address_cache_slots = 10;
constexpr int64_t address_cache_expiry_ms = 300 * 1000;

// The transport data of the packet that last named a slot's address. A
// packet whose transport, formatter and data are the same octets formats to
// the same text, so a repeat sender is found without formatting it.
constexpr int32_t raw_key_room = 64;
using format_fn = char *(*)(varlune_transport *, const void *, int32_t);
struct raw_key {
    const varlune_transport *transport = nullptr;
    format_fn format = nullptr;
    int32_t length = 0; // 0: none
    unsigned char data[raw_key_room] = {};
};

struct address_slot {
    std::string address;
    bool in_use = false;
    int64_t last_ms = 0;
    raw_key key;
};
address_slot address_cache[address_cache_slots];

int64_t monotonic_ms() {
    struct timeval now {};
    varlune_get_monotonic_clock(&now);
    return int64_t(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

struct text_free {
    void operator()(char *p) const { varlune_free(p); }
};
using text = std::unique_ptr<char, text_free>;

bool verbose() {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_VERBOSE) == 1;
}

const char *pdu_type_text(int command) {
    switch (command) {
    case SNMP_MSG_GET:
        return "  GET message\n";
    case SNMP_MSG_GETNEXT:
        return "  GETNEXT message\n";
    case SNMP_MSG_RESPONSE:
        return "  RESPONSE message\n";
    case SNMP_MSG_SET:
        return "  SET message\n";
    case SNMP_MSG_TRAP:
        return "  TRAP message\n";
    case SNMP_MSG_INFORM:
        return "  INFORM message\n";
    case SNMP_MSG_TRAP2:
        return "  TRAP2 message\n";
    case SNMP_MSG_REPORT:
        return "  REPORT message\n";
    case MODE_SET_RESERVE1:
        return "  INTERNAL RESERVE1 message\n";
    case MODE_SET_RESERVE2:
        return "  INTERNAL RESERVE2 message\n";
    case MODE_SET_ACTION:
        return "  INTERNAL ACTION message\n";
    case MODE_SET_COMMIT:
        return "  INTERNAL COMMIT message\n";
    case MODE_SET_FREE:
        return "  INTERNAL FREE message\n";
    case MODE_SET_UNDO:
        return "  INTERNAL UNDO message\n";
    default:
        return nullptr;
    }
}

} // namespace

namespace varlune::agent {

namespace {

// Drops a slot whose sender has been silent past the expiry.
void age_slot(address_slot &slot, int64_t aged) {
    if (slot.in_use && slot.last_ms < aged) {
        slot.in_use = false;
        slot.address.clear();
        slot.key.length = 0;
    }
}

// The cache walk by text; the slot that now holds the address (or -1) in
// *chosen.
int update_by_text(const char *address, int64_t now_ms, int *chosen) {
    const int64_t aged = now_ms - address_cache_expiry_ms;
    int free_slot = -1;
    int oldest = -1;
    *chosen = -1;
    for (int i = 0; i < address_cache_slots; ++i) {
        address_slot &slot = address_cache[i];
        if (slot.in_use && slot.address == address) {
            const bool expired = slot.last_ms < aged;
            slot.last_ms = now_ms;
            *chosen = i;
            return expired ? 1 : 0;
        }
        age_slot(slot, aged);
        if (!slot.in_use) {
            if (free_slot < 0)
                free_slot = i;
        } else if (oldest < 0 || slot.last_ms < address_cache[oldest].last_ms) {
            oldest = i;
        }
    }
    const int target = free_slot >= 0 ? free_slot : oldest;
    if (target < 0)
        return 1;
    if (free_slot < 0 && verbose())
        snmp_log(LOG_INFO, "Purging address from address cache: %s",
                 address_cache[target].address.c_str());
    address_cache[target].address = address;
    address_cache[target].in_use = true;
    address_cache[target].last_ms = now_ms;
    address_cache[target].key.length = 0;
    *chosen = target;
    return 1;
}

bool same_key(const raw_key &key, const varlune_transport *t, const void *data, int32_t length) {
    return key.length == length && key.transport == t && key.format == t->f_format_address &&
           std::memcmp(key.data, data, size_t(length)) == 0;
}

// The walk by text, for a sender found by its transport data: the same
// slots age on the way and the same answer comes back. -1 when no slot
// holds that data.
int update_by_key(const varlune_transport *t, const void *data, int32_t length, int64_t now_ms) {
    int found = -1;
    for (int i = 0; i < address_cache_slots && found < 0; ++i)
        if (address_cache[i].in_use && same_key(address_cache[i].key, t, data, length))
            found = i;
    if (found < 0)
        return -1;
    const int64_t aged = now_ms - address_cache_expiry_ms;
    // The text walk stops at the first slot with the address: the slots
    // before it age as it passes. None of them holds the same text, since
    // a text is only ever stored where no slot has it.
    for (int i = 0; i < found; ++i)
        age_slot(address_cache[i], aged);
    address_slot &slot = address_cache[found];
    const bool expired = slot.last_ms < aged;
    slot.last_ms = now_ms;
    return expired ? 1 : 0;
}

} // namespace

int address_cache_update(const char *address, int64_t now_ms) {
    int chosen = -1;
    return update_by_text(address, now_ms, &chosen);
}

int address_cache_check(varlune_transport *t, const void *data, int32_t length, int64_t now_ms,
                        char **formatted) {
    *formatted = nullptr;
    // A host name look-up may answer differently from one packet to the
    // next: such transports are formatted every time.
    const bool keyed = data != nullptr && length > 0 && length <= raw_key_room &&
                       (t->flags & TRANSPORT_FLAG_HOSTNAME) == 0;
    if (keyed) {
        const int seen = update_by_key(t, data, length, now_ms);
        if (seen >= 0)
            return seen;
    }
    text address(t->f_format_address(t, data, length));
    if (address == nullptr)
        return -1;
    int chosen = -1;
    const int seen = update_by_text(address.get(), now_ms, &chosen);
    if (keyed && chosen >= 0) {
        raw_key &key = address_cache[chosen].key;
        key.transport = t;
        key.format = t->f_format_address;
        key.length = length;
        std::memcpy(key.data, data, size_t(length));
    }
    *formatted = address.release();
    return seen;
}

} // namespace varlune::agent

extern "C" {

int agent_check_packet(varlune_session *, varlune_transport *transport, void *transport_data,
                       int32_t transport_data_length) noexcept {
    snmp_increment_statistic(STAT_SNMPINPKTS);
    if (transport == nullptr || transport->f_format_address == nullptr)
        return 1;
    // The cache only decides which senders are logged, and what logs is
    // fixed by the command line: without -a or -V it would be kept for
    // nobody (a flood from more senders than it holds formats every one).
    const bool logs = varlune::agent::log_addresses != 0 || verbose();
    if (!logs)
        return 1;
    try {
        char *formatted = nullptr;
        const int seen = varlune::agent::address_cache_check(
            transport, transport_data, transport_data_length, monotonic_ms(), &formatted);
        text address(formatted);
        if (seen == 1) {
            // Only a line that names the sender needs its text.
            if (address == nullptr)
                address.reset(
                    transport->f_format_address(transport, transport_data, transport_data_length));
            if (address != nullptr)
                snmp_log(LOG_INFO, "Received SNMP packet(s) from %s\n", address.get());
        }
    } catch (...) {
    }
    return 1;
}

int agent_check_parse(varlune_session *, varlune_pdu *pdu, int result) noexcept {
    if (result != 0 || pdu == nullptr)
        return 0;
    if (snmp_get_do_logging() && verbose()) {
        if (pdu->command == SNMP_MSG_GETBULK) {
            snmp_log(LOG_DEBUG, "  GETBULK message, non-rep=%ld, max_rep=%ld\n", long(pdu->errstat),
                     long(pdu->errindex));
        } else if (const char *text = pdu_type_text(pdu->command)) {
            snmp_log(LOG_DEBUG, "%s", text);
        } else {
            snmp_log(LOG_DEBUG, "  UNKNOWN message, type=%02X\n", unsigned(pdu->command));
            snmp_increment_statistic(STAT_SNMPINASNPARSEERRS);
            return 0;
        }
        for (varlune_varbind *vb = pdu->variables; vb != nullptr; vb = vb->next) {
            char name[1024];
            snprint_objid(name, sizeof name, vb->name, vb->name_length);
            snmp_log(LOG_DEBUG, "    -- %s\n", name);
        }
    }
    return 1;
}

void agent_free_address_cache(void) noexcept {
    for (auto &slot : address_cache) {
        slot.in_use = false;
        slot.address.clear();
        slot.last_ms = 0;
        slot.key.length = 0;
    }
}

int varlune_register_agent_nsap(varlune_transport *t) noexcept {
    if (t == nullptr)
        return -1;
    try {
        // One more than the largest handle before the first gap.
        int handle = 1;
        size_t pos = 0;
        for (; pos < nsap_list.size(); ++pos) {
            if (nsap_list[pos].handle != handle)
                break;
            if (handle == INT_MAX)
                return -1;
            ++handle;
        }
        varlune_session params;
        snmp_sess_init(&params);
        params.version = SNMP_DEFAULT_VERSION;
        params.callback = handle_snmp_packet;
        params.authenticator = nullptr;
        params.flags =
            uint32_t(varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_FLAGS));
        params.isAuthoritative = 1;
        params.local_port = 1;
        if (t->f_setup_session != nullptr && t->f_setup_session(t, &params) != 0)
            return -1;
        t->flags |= TRANSPORT_FLAG_OPENED;
        varlune_session *s = snmp_add(&params, t, agent_check_packet, agent_check_parse);
        if (s == nullptr)
            return -1;
        snmp_sess_handle *sess = snmp_sess_pointer(s);
        nsap_list.insert(nsap_list.begin() + std::ptrdiff_t(pos), nsap{handle, t, sess});
        if (varlune_main_session == nullptr)
            varlune_main_session = s;
        return handle;
    } catch (...) {
        return -1;
    }
}

void varlune_deregister_agent_nsap(int handle) noexcept {
    for (size_t i = 0; i < nsap_list.size(); ++i) {
        if (nsap_list[i].handle != handle)
            continue;
        snmp_sess_handle *sess = nsap_list[i].sess;
        nsap_list.erase(nsap_list.begin() + std::ptrdiff_t(i));
        varlune_session *s = sess != nullptr && snmp_sess_session_lookup(sess) != nullptr
                                 ? snmp_sess_session(sess)
                                 : nullptr;
        if (s != nullptr && s == varlune_main_session) {
            varlune_session *next = nullptr;
            if (!nsap_list.empty() && snmp_sess_session_lookup(nsap_list.front().sess) != nullptr)
                next = snmp_sess_session(nsap_list.front().sess);
            VARLUNE_DEBUGMSGTL("snmp_agent", "WARNING: main_session ptr changed from %p to %p\n",
                               static_cast<void *>(varlune_main_session),
                               static_cast<void *>(next));
            varlune_main_session = next;
        }
        if (s != nullptr)
            snmp_close(s);
        return;
    }
}

void clear_nsap_list(void) noexcept {
    while (!nsap_list.empty())
        varlune_deregister_agent_nsap(nsap_list.back().handle);
}

int init_master_agent(void) noexcept {
    registry_set_lookup_cache_size(-1);
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) == 1) {
        VARLUNE_DEBUGMSGTL("snmp_agent", "init_master_agent; not master agent\n");
        return 0;
    }
    const char *ports = varlune_ds_get_string(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_PORTS);
    std::string list;
    try {
        list = ports != nullptr ? ports : "";
    } catch (...) {
        snmp_log(LOG_ERR, "Error processing transport \"%s\"\n", ports);
        return 1;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string address(rest.substr(0, comma));
        if (address.empty())
            break;
        if (address.size() >= 4 && varlune_strncasecmp(address.c_str(), "none", 4) == 0) {
            VARLUNE_DEBUGMSGTL("snmp_agent",
                               "init_master_agent; pseudo-transport \"none\" requested\n");
            break;
        }
        varlune_transport *t = varlune_transport_open_server("snmp", address.c_str());
        if (t == nullptr) {
            snmp_log(LOG_ERR, "Error opening specified endpoint \"%s\"\n", address.c_str());
            return 1;
        }
        if (varlune_register_agent_nsap(t) < 0) {
            if (t->f_close != nullptr)
                t->f_close(t);
            varlune_transport_free(t);
            snmp_log(LOG_ERR, "Error registering specified transport \"%s\" as an agent NSAP\n",
                     address.c_str());
            return 1;
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_MASTER) == 1)
        real_init_master();
    return 0;
}

} // extern "C"
