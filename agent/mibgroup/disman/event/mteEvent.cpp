// Event MIB events: the rows of "mteEventTable", the built-in events of the
// reserved owner, and what a firing trigger makes them do.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteRows.h"
#include "mibgroup/mib_module_inits.h"

varlune_tdata *event_table_data = nullptr;

using namespace varlune::mte;

namespace {

const oid trap_oid_name[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// The session an action of the event runs with: the event's own only for
// a trigger of the same owner, so that a row made by one principal never
// reads or writes with another's rights.
varlune_session *action_session(const mteEvent *event, const mteTrigger *trigger) {
    if (event->session != nullptr && std::strcmp(event->owner, trigger->owner) == 0)
        return event->session;
    return trigger->session;
}

constexpr uint32_t kUsable = MTE_EVENT_FLAG_ENABLED | MTE_EVENT_FLAG_ACTIVE | MTE_EVENT_FLAG_VALID;

const struct {
    const char *name;
    oid notification[11];
    size_t notification_len;
    const char *objects;
} builtin_events[] = {
    {"_mteTriggerFired", {1, 3, 6, 1, 2, 1, 88, 2, 0, 1}, 10, "_triggerFire"},
    {"_mteTriggerRising", {1, 3, 6, 1, 2, 1, 88, 2, 0, 2}, 10, "_triggerFire"},
    {"_mteTriggerFalling", {1, 3, 6, 1, 2, 1, 88, 2, 0, 3}, 10, "_triggerFire"},
    {"_mteTriggerFailure", {1, 3, 6, 1, 2, 1, 88, 2, 0, 4}, 10, "_triggerFail"},
    {"_linkDown", {1, 3, 6, 1, 6, 3, 1, 1, 5, 3}, 10, "_linkUpDown"},
    {"_linkUp", {1, 3, 6, 1, 6, 3, 1, 1, 5, 4}, 10, "_linkUpDown"},
};

bool builtins_made = false;

void make_builtin_events() {
    if (builtins_made)
        return;
    builtins_made = true;
    for (const auto &b : builtin_events) {
        varlune_tdata_row *row = mte_event_new("_orvand", b.name, 1);
        if (row == nullptr)
            continue;
        auto *event = static_cast<mteEvent *>(row->data);
        event->actions = MTE_EVENT_NOTIFICATION;
        std::memcpy(event->notification, b.notification, b.notification_len * sizeof(oid));
        event->notification_len = b.notification_len;
        copy_text(event->notify_objects_owner, sizeof event->notify_objects_owner, "_orvand");
        copy_text(event->notify_objects_name, sizeof event->notify_objects_name, b.objects);
        event->flags |= kUsable | MTE_EVENT_FLAG_FIXED;
    }
}

} // namespace

void mte_event_container_init(void) {
    if (event_table_data != nullptr)
        return;
    VARLUNE_DEBUGMSGTL("disman:event:init", "init event container\n");
    if (!make_container(event_table_data, "mteEventTable"))
        return;
    VARLUNE_DEBUGMSGTL("disman:event:init", "create event container (%p)\n",
                       static_cast<void *>(event_table_data));
}

varlune_tdata_row *mte_event_new(const char *owner, const char *name, int fixed) {
    mte_event_container_init();
    if (event_table_data == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSGTL("disman:event:table", "Create event entry (%s, %s)\n",
                       owner != nullptr ? owner : "", name != nullptr ? name : "");
    auto *entry = static_cast<mteEvent *>(varlune_calloc(1, sizeof(mteEvent)));
    if (entry == nullptr)
        return nullptr;
    copy_text(entry->owner, sizeof entry->owner, owner);
    copy_text(entry->name, sizeof entry->name, name);
    entry->notification_len = 2; // 0.0
    if (fixed != 0)
        entry->flags |= MTE_EVENT_FLAG_FIXED;
    varlune_tdata_row *row =
        file_row(event_table_data, entry, owner_name_key(entry->owner, entry->name));
    if (row == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSG("disman:event:table", "Event entry created\n");
    return row;
}

void mte_event_delete(varlune_tdata_row *row) {
    if (row == nullptr || event_table_data == nullptr)
        return;
    auto *entry = static_cast<mteEvent *>(varlune_tdata_row_remove(event_table_data, row));
    if (entry == nullptr)
        return;
    close_row_session(entry->session);
    varlune_free(entry);
}

int mte_event_fire(const char *owner, const char *name, mteTrigger *trigger, oid *suffix,
                   size_t suffix_len) {
    VARLUNE_DEBUGMSGTL("disman:event:fire", "Event fired (%s, %s)\n", owner != nullptr ? owner : "",
                       name != nullptr ? name : "");
    auto *event = static_cast<mteEvent *>(
        varlune_tdata_row_data(find_owner_name_row(event_table_data, owner, name)));
    // A row that is switched off, taken out of service or still being
    // built does nothing.
    if (event == nullptr || (event->flags & kUsable) != kUsable || trigger == nullptr) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "No matching event\n");
        return -1;
    }
    int ran = 0;
    if ((event->actions & MTE_EVENT_NOTIFICATION) != 0) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Firing notification event\n");
        mte_event_send_notification(event, trigger, suffix, suffix_len);
        ran = 1;
    }
    if ((event->actions & MTE_EVENT_SET) != 0) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Firing set event\n");
        mte_event_do_set(event, trigger, suffix, suffix_len);
        ran = 1;
    }
    if (ran == 0)
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Matched event is empty\n");
    return ran;
}

int mte_event_send_notification(mteEvent *event, mteTrigger *trigger, oid *suffix,
                                size_t suffix_len) {
    varlune_varbind *list = nullptr;
    if (snmp_varlist_add_variable(&list, trap_oid_name, sizeof trap_oid_name / sizeof(oid),
                                  ASN_OBJECT_ID, event->notification,
                                  event->notification_len * sizeof(oid)) == nullptr)
        return -1;
    const bool strict =
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_STRICT_DISMAN) != 0;
    const bool internal = std::strcmp(event->notify_objects_owner, "_orvand") == 0;
    if (!strict) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Adding event objects (first)\n");
        if (!internal)
            mte_objects_append_payload(list, event->notify_objects_owner,
                                       event->notify_objects_name, suffix, suffix_len);
    }
    VARLUNE_DEBUGMSGTL("disman:event:fire", "Adding trigger objects (general)\n");
    mte_objects_append_payload(list, trigger->objects_owner, trigger->objects_name, suffix,
                               suffix_len);
    VARLUNE_DEBUGMSGTL("disman:event:fire", "Adding trigger objects (specific)\n");
    mte_objects_append_payload(list, trigger->firing_objects_owner, trigger->firing_objects_name,
                               suffix, suffix_len);
    if (strict) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Adding event objects (last)\n");
        if (!internal)
            mte_objects_append_payload(list, event->notify_objects_owner,
                                       event->notify_objects_name, suffix, suffix_len);
    }
    varlune_session *session = action_session(event, trigger);
    // Whatever the query could not answer stays in the list as it came
    // back; the notification goes out with what there is.
    if (list->next != nullptr)
        varlune_query_get(list->next, session);
    if (internal) {
        VARLUNE_DEBUGMSGTL("disman:event:fire", "Adding event objects (internal)\n");
        varlune_varbind *at = list;
        if (strict)
            while (at->next != nullptr)
                at = at->next;
        mte_objects_append_internal(at, event->notify_objects_name, trigger, session);
    }
    send_trap_varbinds(list);
    snmp_free_varbind(list);
    return 0;
}

void mte_event_do_set(mteEvent *event, mteTrigger *trigger, oid *suffix, size_t suffix_len) {
    oid name[MTE_MAX_OID_LEN];
    size_t name_len = event->set_oid_len;
    std::memcpy(name, event->set_oid, name_len * sizeof(oid));
    if ((event->flags & MTE_SET_FLAG_OBJWILD) != 0 && suffix != nullptr && suffix_len > 0) {
        // An instance past the OID limit names no object: no SET is made.
        if (name_len + suffix_len > MTE_MAX_OID_LEN)
            return;
        std::memcpy(name + name_len, suffix, suffix_len * sizeof(oid));
        name_len += suffix_len;
    }
    varlune_varbind *var = nullptr;
    const int32_t value = event->set_value;
    if (snmp_varlist_add_variable(&var, name, name_len, ASN_INTEGER, &value, sizeof value) ==
        nullptr)
        return;
    varlune_query_set(var, action_session(event, trigger));
    snmp_free_varbind(var);
}

extern "C" void init_mteEvent(void) noexcept {
    mte_event_container_init();
    make_builtin_events();
}
