// Event MIB payload objects: named sets of OIDs added to notifications.
// Each record is the data of a row of "mteObjectsTable".
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/table_tdata.h>
#include <varlune/session.h>
#include <varlune/pdu.h>

#include "mteTrigger.h"

#define MTE_OBJECT_FLAG_WILD 0x01
#define MTE_OBJECT_FLAG_ACTIVE 0x02
#define MTE_OBJECT_FLAG_FIXED 0x04
#define MTE_OBJECT_FLAG_VALID 0x08
#define MTE_OBJECT_FLAG_NEXT 0x10 // creation only: take the next free index

struct mteObject {
    char owner[MTE_STR1_LEN + 1];
    char name[MTE_STR1_LEN + 1];
    uint32_t index;
    oid object[MTE_MAX_OID_LEN];
    size_t object_len;
    uint32_t flags;
};

void mte_objects_container_init(void);
varlune_tdata_row *mte_object_new(const char *owner, const char *name, uint32_t index,
                                  uint32_t flags);
mteObject *mte_object_new_from_text(const char *owner, const char *name, uint32_t index,
                                    const char *oid_text, int wildcard);
// The row of that object set and index, or null.
varlune_tdata_row *mte_object_row(const char *owner, const char *name, uint32_t index);
void mte_object_delete_row(varlune_tdata_row *row);
void mte_objects_delete_set(const char *owner, const char *name);

int mte_objects_append_payload(varlune_varbind *list, const char *owner, const char *name,
                               oid *suffix, size_t suffix_len);
int mte_objects_append_internal(varlune_varbind *list, const char *name, mteTrigger *trigger,
                                varlune_session *session);

extern varlune_tdata *objects_table_data;
