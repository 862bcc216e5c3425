// Events from the configuration file ("notificationEvent", "setEvent",
// "strictDisman") and the persistent lines of stored events.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/asn1_types.h>
#include <varlune/callback.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteConf_internal.h"
#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/mib_module_inits.h"

using namespace varlune::mte;

namespace {

// Turns configuration directives and stored lines into rows of the event table, and writes rows
// back out as stored lines. A directive is read into locals first and its event is touched last,
// so a line with a syntax error leaves no half-filled event. Stored lines find or create their row
// first and fill it in place; several of them build up one event by or-ing in actions and flags.
// The stored-line parsers, the callback after reading and the one before a re-read share the
// sessions still awaited.
constexpr size_t kWordSize = VARLUNE_CONFIG_WORD_SIZE;

// Constructed at the first call, so nothing here depends on the order in which static objects of
// different files are initialised.
AwaitingSessions &awaiting_session() {
    static AwaitingSessions m;
    return m;
}

// Also handed to the shared stored_row as its callback, so directives and stored lines reach their
// rows by the same route.
mteEvent *find_or_create(const char *owner, const char *name) {
    return find_or_create_row<mteEvent>(event_table_data, mte_event_new, owner, name);
}

// The directives' find-or-create: a complete event that already has this
// action is a second definition of one name.
mteEvent *find_or_create_checked(const char *name, uint8_t action) {
    mteEvent *event = find_or_create(kConfOwner, name);
    if (event == nullptr)
        return nullptr;
    // One name may carry both actions, given by two directives. After a notificationEvent, actions
    // is 0x80: a setEvent tests 0x80 & 0x40, gets 0 and extends the same event, while a second
    // notificationEvent gets 0x80 and is refused.
    if ((event->flags & MTE_EVENT_FLAG_VALID) != 0 && (event->actions & action) != 0) {
        config_perror("error: duplicate event name");
        return nullptr;
    }
    return event;
}

// The name that begins an event directive; null, once reported, when it
// is missing or alone on the line.
char *read_event_name(char *line, char *name, size_t room) {
    // A null line leaves name untouched, so the callers must pass it in as an empty string for the
    // test below to read a defined byte.
    char *cp = line != nullptr ? copy_nword(line, name, static_cast<int>(room)) : nullptr;
    if (name[0] == '\0' || cp == nullptr) {
        config_perror("syntax error: no event name");
        return nullptr;
    }
    return cp;
}

// The OID word of an event directive: `missing` when there is none,
// `unknown` when it names nothing.
bool event_oid(const char *word, oid *out, size_t *len, const char *directive, const char *missing,
               const char *unknown) {
    if (word[0] == '\0') {
        config_perror(missing);
        return false;
    }
    if (!parse_directive_oid(word, out, len, directive)) {
        config_perror(unknown);
        return false;
    }
    return true;
}

// A directive's event has the action and is usable, and stays the file's.
void set_directive_action(mteEvent *event, uint8_t action) {
    // Or-ed in, not assigned, so that an event named by both directives keeps the action it got
    // first. The fixed flag is what makes store_events pass the row over.
    event->actions |= action;
    event->flags |= MTE_EVENT_FLAG_ENABLED | MTE_EVENT_FLAG_ACTIVE | MTE_EVENT_FLAG_FIXED |
                    MTE_EVENT_FLAG_VALID;
}

// The number of sub-identifiers from the tree's root to the node.
size_t depth_of(const mib_tree_node *node) {
    // The node itself counts: a root gives 1, a null node 0.
    size_t depth = 0;
    for (; node != nullptr; node = node->parent)
        ++depth;
    return depth;
}

// Looks each row up again by its key. An index whose row is already gone does no harm, since
// mte_object_delete_row ignores null.
void delete_objects(const char *objects, const std::vector<uint32_t> &indexes) {
    for (uint32_t index : indexes)
        mte_object_delete_row(mte_object_row(kConfOwner, objects, index));
}

// Reads the name, the OID and the payload objects, and only then looks for the event. A duplicate
// name therefore shows up after the object rows exist, and delete_objects has to remove them
// again.
void parse_notification_event(const char *, char *line) noexcept {
    char name[30] = ""; // 29 bytes: "_E" and the name fit an objects name
    char word[kWordSize] = "";
    char *cp = read_event_name(line, name, sizeof name);
    if (cp == nullptr)
        return;
    cp = copy_nword(cp, word, sizeof word);
    oid notification[MTE_MAX_OID_LEN];
    size_t notification_len = 0;
    if (!event_oid(word, notification, &notification_len, "notificationEvent",
                   "syntax error: no notification OID", "unknown notification OID"))
        return;
    // The event "myEvent" gets the object set "_EmyEvent". The copy starts at offset 2, over the
    // prefix's terminator, so the room shrinks by the same 2.
    char objects[MTE_STR1_LEN + 1] = "_E";
    copy_text(objects + 2, sizeof objects - 2, name);
    uint32_t index = 0;
    // The objects this line adds, so that a failing line takes back its
    // own and nothing of an earlier line's.
    std::vector<uint32_t> added;
    // Asks for the index after the last one used, but the row may land higher when that is taken,
    // so the real index is read back. With rows 1 and 2 left by an earlier line, the first call
    // asks for 1 and gets 3, and the next asks for 4.
    auto add = [&](const char *text, int wild) {
        mteObject *object = mte_object_new_from_text(kConfOwner, objects, index + 1, text, wild);
        if (object == nullptr)
            return false;
        index = object->index;
        added.push_back(index);
        return true;
    };

    // Only peeked at, so that any other word is left for the loop below. The third character must
    // end the word, or a longer word beginning with "-m" would pass for the option.
    if (cp != nullptr && cp[0] == '-' && cp[1] == 'm' &&
        (cp[2] == '\0' || cp[2] == ' ' || cp[2] == '\t')) {
        cp = copy_nword(cp, word, sizeof word);
        mib_tree_node *node = get_tree(notification, notification_len, get_tree_head());
        // A node at another depth is not the notification itself: if an OID of 10 sub-identifiers
        // led only to a node at depth 9, that node's varbinds would belong to something else.
        if (node == nullptr || depth_of(node) != notification_len) {
            config_perror("Can't locate notification payload info");
            return;
        }
        // The labels go through the same OID parsing as words typed on the line, and as wildcards,
        // so that the firing instance is appended to them later.
        for (mib_varbind_list *v = node->varbinds; v != nullptr; v = v->next)
            if (!add(v->label, 1))
                return;
    }
    while (cp != nullptr) {
        cp = copy_nword(cp, word, sizeof word);
        // Reset for each object, so an option holds just for the OID behind it: in "-i a b", a is
        // taken as a full instance and b as a wildcard. "-o" only spells out the default.
        int wild = 1;
        if (word[0] == '-') {
            switch (word[1]) {
            case 'm':
                config_perror("-m option must come first");
                return;
            case 'i':
            case 'w':
                wild = 0;
                break;
            case 'o':
                break;
            default:
                config_perror("unrecognised option");
                return;
            }
            // The option was the last word, so there is no OID for it to apply to.
            if (cp == nullptr) {
                config_perror("missing parameter");
                return;
            }
            cp = copy_nword(cp, word, sizeof word);
        }
        // An object that cannot be read ends the line (its error is
        // reported where the OID is parsed).
        if (!add(word, wild))
            return;
    }

    // The last step that can fail; the event's fields are written only after it.
    mteEvent *event = find_or_create_checked(name, MTE_EVENT_NOTIFICATION);
    if (event == nullptr) {
        delete_objects(objects, added);
        return;
    }
    std::memcpy(event->notification, notification, notification_len * sizeof(oid));
    event->notification_len = notification_len;
    // The event keeps the set's key, not a pointer to its rows, so owner and name must be the ones
    // the objects were added under.
    copy_text(event->notify_objects_owner, sizeof event->notify_objects_owner, kConfOwner);
    copy_text(event->notify_objects_name, sizeof event->notify_objects_name, objects);
    set_directive_action(event, MTE_EVENT_NOTIFICATION);
}

void parse_set_event(const char *, char *line) noexcept {
    char name[MTE_STR1_LEN] = ""; // 31 bytes
    char word[kWordSize] = "";
    char *cp = read_event_name(line, name, sizeof name);
    if (cp == nullptr)
        return;
    cp = copy_nword(cp, word, sizeof word);
    bool wild = true;
    if (std::strcmp(word, "-I") == 0) {
        wild = false;
        // Emptied so that a line ending at "-I" is reported as having no OID, instead of "-I"
        // being parsed as one.
        word[0] = '\0';
        if (cp != nullptr)
            cp = copy_nword(cp, word, sizeof word);
    }
    oid set_oid[MTE_MAX_OID_LEN];
    size_t set_oid_len = 0;
    if (!event_oid(word, set_oid, &set_oid_len, "setEvent", "syntax error: no set OID",
                   "unknown set OID"))
        return;
    // The sign is optional: "OID = 1" and "OID 1" give the same value.
    if (cp != nullptr && *cp == '=')
        cp = copy_nword(cp, word, sizeof word);
    // Reached both when the line ends at the OID and when it ends at the sign.
    if (cp == nullptr) {
        config_perror("syntax error: missing set value");
        return;
    }
    copy_nword(cp, word, sizeof word);
    const int32_t value = config_number(word);

    mteEvent *event = find_or_create_checked(name, MTE_EVENT_SET);
    if (event == nullptr)
        return;
    std::memcpy(event->set_oid, set_oid, set_oid_len * sizeof(oid));
    event->set_oid_len = set_oid_len;
    event->set_value = value;
    set_directive_action(event, MTE_EVENT_SET);
    // Without "-I" the OID is a wildcard; with it, the OID is a full instance and the flag stays
    // off.
    if (wild)
        event->flags |= MTE_SET_FLAG_OBJWILD;
}

// ---- persistent lines ----

mteEvent *stored_row(char **cp) {
    // The qualified name is needed: this one-argument function hides the shared one of the same
    // name. The cursor is passed by address so that the callers go on reading behind the owner and
    // name.
    return varlune::mte::stored_row(cp, find_or_create, "failed to create mteEvent entry");
}

void parse_mteETable(const char *, char *line) noexcept {
    char *cp = line;
    mteEvent *event = stored_row(&cp);
    if (event == nullptr)
        return;
    uint32_t flags = 0;
    cp = read_text(cp, event->comment, sizeof event->comment);
    read_uint(cp, &flags);
    // Only the enabled bit is taken directly. A stored 3 is enabled (0x01) plus active (0x02), and
    // the active part goes through restore_active below, because the session line comes after this
    // one.
    event->flags |= flags & MTE_EVENT_FLAG_ENABLED;
    event->flags |= MTE_EVENT_FLAG_VALID;
    restore_active(event, MTE_EVENT_FLAG_ACTIVE, (flags & MTE_EVENT_FLAG_ACTIVE) != 0,
                   awaiting_session());
}

// Gets the table but no function to create rows, so the event's "_mteETable" line must have been
// read before.
void parse_mteESession(const char *, char *line) noexcept {
    read_session_line<mteEvent>(line, event_table_data, MTE_EVENT_FLAG_ACTIVE, awaiting_session(),
                                "no mteEvent row for this session", "bad mteEvent session");
}

void parse_mteENotTable(const char *, char *line) noexcept {
    char *cp = line;
    mteEvent *event = stored_row(&cp);
    if (event == nullptr)
        return;
    cp = read_objid(cp, event->notification, &event->notification_len);
    cp = read_text(cp, event->notify_objects_owner, sizeof event->notify_objects_owner);
    read_text(cp, event->notify_objects_name, sizeof event->notify_objects_name);
    // The stored line does not hold the action; that the line exists is what says the event has
    // it.
    event->actions |= MTE_EVENT_NOTIFICATION;
    event->flags |= MTE_EVENT_FLAG_VALID;
}

void parse_mteESetTable(const char *, char *line) noexcept {
    char *cp = line;
    mteEvent *event = stored_row(&cp);
    if (event == nullptr)
        return;
    uint32_t value = 0;
    uint32_t flags = 0;
    cp = read_objid(cp, event->set_oid, &event->set_oid_len);
    // Written signed, read back as its 32-bit pattern.
    cp = read_uint(cp, &value);
    // A stored -1 sits in value as 0xFFFFFFFF, and the cast turns it back into -1.
    event->set_value = static_cast<int32_t>(value);
    cp = read_text(cp, event->set_target_tag, sizeof event->set_target_tag);
    cp = read_text(cp, event->set_context_name, sizeof event->set_context_name);
    read_uint(cp, &flags);
    event->actions |= MTE_EVENT_SET;
    // The mask keeps a stored number from switching on flags other than the two wildcard ones.
    event->flags |= (flags & (MTE_SET_FLAG_OBJWILD | MTE_SET_FLAG_CTXWILD)) | MTE_EVENT_FLAG_VALID;
}

// The order of the fields in each line is the format its parser expects, so a change here needs
// the same change there, and files already stored would no longer match.
int store_events(int, int, void *, void *) noexcept {
    for (varlune_tdata_row *row = varlune_tdata_row_first(event_table_data); row != nullptr;
         row = varlune_tdata_row_next(event_table_data, row)) {
        const auto *e = static_cast<mteEvent *>(row->data);
        // Fixed events come from directives and are made again when the configuration file is
        // read.
        if ((e->flags & MTE_EVENT_FLAG_FIXED) != 0)
            continue;
        // Goes out before the session line, which needs the row to exist when it is read back. The
        // valid flag is not written; the parser sets it.
        StoreLine("_mteETable")
            .text(e->owner)
            .text(e->name)
            .text(e->comment)
            .uint(e->flags & (MTE_EVENT_FLAG_ENABLED | MTE_EVENT_FLAG_ACTIVE))
            .emit();
        store_session("_mteESession", e->owner, e->name, e->session);
        // One line for each action: actions of 0xC0 writes both this line and the set line, 0x80
        // only this one.
        if ((e->actions & MTE_EVENT_NOTIFICATION) != 0)
            StoreLine("_mteENotTable")
                .text(e->owner)
                .text(e->name)
                .objid(e->notification, e->notification_len)
                .text(e->notify_objects_owner)
                .text(e->notify_objects_name)
                .emit();
        if ((e->actions & MTE_EVENT_SET) != 0)
            StoreLine("_mteESetTable")
                .text(e->owner)
                .text(e->name)
                .objid(e->set_oid, e->set_oid_len)
                .int32(e->set_value)
                .text(e->set_target_tag)
                .text(e->set_context_name)
                .uint(e->flags & (MTE_SET_FLAG_OBJWILD | MTE_SET_FLAG_CTXWILD))
                .emit();
    }
    return 0;
}

int finish_events(int, int, void *, void *) noexcept {
    // Has to wait for the end of reading: only then can no further line bring a session that is
    // still awaited.
    report_awaiting(awaiting_session(), "mteEventTable");
    for (varlune_tdata_row *row = varlune_tdata_row_first(event_table_data); row != nullptr;
         row = varlune_tdata_row_next(event_table_data, row))
        fix_session_engine_id(static_cast<mteEvent *>(row->data)->session);
    return 0;
}

// The configuration file's events go before it is read again; the others
// stay, and their stored lines write over them.
int drop_events(int, int, void *, void *) noexcept {
    // Must come before the rows are dropped.
    store_before_reread();
    awaiting_session().clear();
    // If these rows stayed, find_or_create_checked would find them valid with their action set,
    // and the re-read would report each unchanged directive as a duplicate.
    drop_conf_rows<mteEvent>(event_table_data, mte_event_delete);
    return 0;
}

} // namespace

extern "C" void init_mteEventConf(void) noexcept {
    // Comes first, because the handlers and callbacks registered below work on event_table_data.
    mte_event_container_init();
    orvand_register_config_handler("notificationEvent", parse_notification_event, nullptr,
                                   "eventname notifyOID [-m] [-i OID|-o OID]*");
    orvand_register_config_handler("setEvent", parse_set_event, nullptr,
                                   "eventname [-I] OID = value");
    varlune_ds_register_config(
        VARLUNE_DS_BOOLEAN, varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE),
        "strictDisman", VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_STRICT_DISMAN);
    // These four words must be spelled as store_events writes them, or stored events are not read
    // back.
    orvand_register_config_handler("_mteETable", parse_mteETable, nullptr, nullptr);
    orvand_register_config_handler("_mteESession", parse_mteESession, nullptr, nullptr);
    orvand_register_config_handler("_mteENotTable", parse_mteENotTable, nullptr, nullptr);
    orvand_register_config_handler("_mteESetTable", parse_mteESetTable, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_events, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, finish_events,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG, drop_events,
                           nullptr);
}
