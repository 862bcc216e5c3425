// Event MIB events: what a firing trigger does, a notification and/or a
// SET. Each record is the data of a row of "mteEventTable".
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/table_tdata.h>
#include <varlune/session.h>

#include "mteTrigger.h"

#define MTE_EVENT_NOTIFICATION 0x80
#define MTE_EVENT_SET 0x40

#define MTE_EVENT_FLAG_ENABLED 0x01
#define MTE_EVENT_FLAG_ACTIVE 0x02
#define MTE_EVENT_FLAG_FIXED 0x04
#define MTE_EVENT_FLAG_VALID 0x08
#define MTE_SET_FLAG_OBJWILD 0x10
#define MTE_SET_FLAG_CTXWILD 0x20

struct mteEvent {
    char owner[MTE_STR1_LEN + 1];
    char name[MTE_STR1_LEN + 1];
    char comment[MTE_STR2_LEN + 1];
    uint8_t actions;

    oid notification[MTE_MAX_OID_LEN];
    size_t notification_len;
    char notify_objects_owner[MTE_STR1_LEN + 1];
    char notify_objects_name[MTE_STR1_LEN + 1];

    oid set_oid[MTE_MAX_OID_LEN];
    size_t set_oid_len;
    int32_t set_value;
    char set_target_tag[MTE_STR2_LEN + 1];
    char set_context_name[MTE_STR2_LEN + 1];

    varlune_session *session; // the event's own; null: the trigger's
    uint32_t flags;
};

void mte_event_container_init(void);
varlune_tdata_row *mte_event_new(const char *owner, const char *name, int fixed);
void mte_event_delete(varlune_tdata_row *row);

// 1 when an action ran, 0 when the event has none, -1 when no enabled,
// active and valid event has that key.
int mte_event_fire(const char *owner, const char *name, mteTrigger *trigger, oid *suffix,
                   size_t suffix_len);
int mte_event_send_notification(mteEvent *event, mteTrigger *trigger, oid *suffix,
                                size_t suffix_len);
void mte_event_do_set(mteEvent *event, mteTrigger *trigger, oid *suffix, size_t suffix_len);

extern varlune_tdata *event_table_data;
