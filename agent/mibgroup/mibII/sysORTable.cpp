// sysORLastChange and sysORTable, mirrored from the agent's sysORTable
// registry: a row per entry, followed through the registry's callbacks.
// Row ids count up and wrap, so a removed id is not handed out at once.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/container.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

// Keeps a container of rows that point at the agent's registry entries and serves it as a
// read-only table, beside a scalar with the time of the last change. init_sysORTable registers the
// scalar and the table, copies in the entries already present and then subscribes to the callbacks
// that add and drop rows. The handler reads its answers through the row's entry pointer, so a row
// must go before its registry entry does. The shared state is rows, last_change and next_id; while
// rows is null the callbacks change nothing.
constexpr oid kLastChange[] = {1, 3, 6, 1, 2, 1, 1, 8};
constexpr oid kTable[] = {1, 3, 6, 1, 2, 1, 1, 9};
constexpr oid kSnmpv2EntityOid[] = {1, 3, 6, 1, 6, 3, 1};
// The largest positive value of a signed 32-bit index, 2^31 - 1. Ids run from 1 to this.
constexpr uint32_t kMaxId = 2147483647u;

template <size_t N> constexpr size_t length(const oid (&)[N]) {
    return N;
}

struct or_row {
    varlune_index index; // the container's key comes first
    // The index's oids pointer is aimed at this field of the same row, so a row must stay where it
    // was allocated: a copy would still point into the original.
    oid sub[1];
    uint32_t id;
    const agent_sysORTable_entry *entry; // the registry's, not owned
};

varlune_container *rows = nullptr;
uint32_t last_change = 0;
uint32_t next_id = 1;

bool id_taken(uint32_t id) {
    oid key_oid[1] = {id};
    varlune_index key{1, key_oid};
    return rows->find(rows, &key) != nullptr;
}

// The first id from the counter on that no row holds; 0 when every id is.
uint32_t free_id() {
    const uint32_t start = next_id;
    // The counter moves on before the test, so the next call starts past the id given out now.
    // After 2147483647 it returns to 1, which leaves 0 free to mean that no id was found. With ids
    // 1 and 2 taken and the counter at 1, the loop tries 1 and 2, returns 3 and leaves the counter
    // at 4.
    do {
        const uint32_t candidate = next_id;
        next_id = next_id >= kMaxId ? 1 : next_id + 1;
        if (!id_taken(candidate))
            return candidate;
    } while (next_id != start);
    return 0;
}

void add_row(const agent_sysORTable_entry *entry) {
    // Set before the row is made, so the time of the change is recorded even when the row cannot
    // be added.
    last_change = entry->last_change;
    auto *row = static_cast<or_row *>(varlune_calloc(1, sizeof(or_row)));
    if (row == nullptr) {
        snmp_log(LOG_ERR, "could not allocate storage, sysORTable is inconsistent\n");
        return;
    }
    const uint32_t id = free_id();
    if (id == 0) {
        snmp_log(LOG_ERR, "Failed to locate a free index in sysORTable\n");
        varlune_free(row);
        return;
    }
    row->id = id;
    row->sub[0] = id;
    row->index.len = 1;
    row->index.oids = row->sub;
    row->entry = entry;
    // The container finds rows by their index, so the index is complete before the insertion. A
    // row that the container refuses still belongs to this function and is freed here.
    if (CONTAINER_INSERT(rows, row) != 0) {
        snmp_log(LOG_ERR, "could not allocate storage, sysORTable is inconsistent\n");
        varlune_free(row);
    }
}

void add_existing(const agent_sysORTable_entry *entry, void *) {
    add_row(entry);
}

struct search {
    const agent_sysORTable_entry *entry;
    or_row *found;
};

void match_row(void *item, void *context) {
    auto *s = static_cast<search *>(context);
    auto *row = static_cast<or_row *>(item);
    // The walk cannot be ended early from here, so found is tested to keep the first match. Rows
    // are matched by the address of the registry's entry, not by its contents.
    if (s->found == nullptr && row->entry == s->entry)
        s->found = row;
}

int register_cb(int, int, void *server_arg, void *) {
    if (server_arg != nullptr && rows != nullptr)
        add_row(static_cast<const agent_sysORTable_entry *>(server_arg));
    return 0;
}

int unregister_cb(int, int, void *server_arg, void *) {
    if (server_arg == nullptr || rows == nullptr)
        return 0;
    const auto *entry = static_cast<const agent_sysORTable_entry *>(server_arg);
    last_change = entry->last_change;
    search s{entry, nullptr};
    // The walk only notes the row. Removing it inside match_row would change the container while
    // it is being walked.
    rows->for_each(rows, match_row, &s);
    if (s.found != nullptr) {
        CONTAINER_REMOVE(rows, s.found);
        varlune_free(s.found);
    }
    return 0;
}

int sysORTable_handler(varlune_mib_handler *, varlune_handler_registration *,
                       varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "Got unexpected operation for sysORTable\n");
        return SNMP_ERR_GENERR;
    }
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (t == nullptr) {
            snmp_log(LOG_ERR, "could not extract table info for sysORTable\n");
            snmp_set_var_typed_value(r->requestvb, ASN_NULL, nullptr, 0);
            continue;
        }
        const auto *row = static_cast<const or_row *>(varlune_container_table_extract_row(r));
        // No row means that the index is not in the table. Columns 2 to 4 exist and lack just this
        // instance; another column does not exist at all.
        if (row == nullptr) {
            varlune_request_set_error(r, t->colnum >= 2 && t->colnum <= 4 ? SNMP_NOSUCHINSTANCE
                                                                          : SNMP_NOSUCHOBJECT);
            continue;
        }
        const agent_sysORTable_entry *e = row->entry;
        switch (t->colnum) {
        case 2:
            // or_id_len counts sub-identifiers, while the length of a value is given in bytes.
            snmp_set_var_typed_value(r->requestvb, ASN_OBJECT_ID, e->or_id,
                                     e->or_id_len * sizeof(oid));
            break;
        case 3:
            snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, e->description,
                                     std::strlen(e->description));
            break;
        case 4:
            snmp_set_var_typed_value(r->requestvb, ASN_TIMETICKS, &e->last_change,
                                     sizeof e->last_change);
            break;
        default:
            varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
        }
    }
    return SNMP_ERR_NOERROR;
}

void free_rows() {
    if (rows == nullptr)
        return;
    CONTAINER_CLEAR(rows, varlune_container_simple_free, nullptr);
}

} // namespace

extern "C" {

void init_sysORTable(void) noexcept {
    varlune_table_reginfo *table =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_container *container = varlune_container_find("sysORTable:table_container");
    if (table == nullptr || container == nullptr) {
        varlune_free(table);
        if (container != nullptr)
            CONTAINER_FREE(container);
        varlune::agent::registration_not_made("mibII/sysORTable", kTable, length(kTable));
        return;
    }
    // The container owns its name, so the old string is freed before the copy takes its place.
    varlune_free(container->name);
    container->name = varlune_strdup("sysORTable");
    varlune_table_add_indexes(table, ASN_INTEGER, 0);
    // The range matches the cases of sysORTable_handler. Column 1 is the index, which is not
    // served as a value.
    table->min_column = 2;
    table->max_column = 4;

    varlune_handler_registration *last = varlune_registration_create(
        "mibII/sysORLastChange", nullptr, kLastChange, length(kLastChange), REG_CAN_GET);
    varlune_watcher_info *info = varlune_watcher_info_create(&last_change, sizeof last_change,
                                                             ASN_TIMETICKS, WATCHER_FLAG_FIXED);
    // A failure here costs only the scalar; the table is still registered below.
    if (last == nullptr || info == nullptr) {
        varlune_registration_free(last);
        varlune_free(info);
        varlune::agent::registration_not_made("mibII/sysORLastChange", kLastChange,
                                              length(kLastChange));
    } else {
        (void)varlune_watcher_register_scalar_owned(last, info);
    }

    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "mibII/sysORTable", sysORTable_handler, kTable, length(kTable), REG_CAN_GET);
    if (reg == nullptr) {
        varlune_free(table);
        CONTAINER_FREE(container);
        varlune::agent::registration_not_made("mibII/sysORTable", kTable, length(kTable));
        return;
    }
    rows = container;
    free_rows();
    next_id = 1;
    if (varlune_container_table_register(reg, table, container,
                                         TABLE_CONTAINER_KEY_VARLUNE_INDEX) != MIB_REGISTERED_OK) {
        rows = nullptr;
        return;
    }
    // The table description goes with the registration when the agent
    // shuts down.
    for (varlune_mib_handler *h = reg->handler; h != nullptr; h = h->next)
        if (h->myvoid == table) {
            varlune_table_own_reginfo(h);
            break;
        }
    // The starting value when the registry is empty. Each entry copied in by the next call
    // replaces it with its own last_change.
    last_change = agent_uptime_ticks();
    agent_sysORTable_foreach(add_existing, nullptr);
    // Subscribed after the existing entries are copied in, so that none gets two rows, and before
    // the module registers its own entry below, so that this one arrives through register_cb.
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REG_SYSOR, register_cb,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_UNREG_SYSOR, unregister_cb,
                           nullptr);
    // One of the three modules that serve the SNMPv2 entity MIB.
    agent_sysORTable_register_local(kSnmpv2EntityOid, length(kSnmpv2EntityOid),
                                    "The MIB module for SNMPv2 entities");
}

} // extern "C"
