// The persistent lines of stored payload objects, in the current form and
// the older one.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_defs.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/callback.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteConf_internal.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/mib_module_inits.h"

using namespace varlune::mte;

namespace {

// The object row a stored line names, made with exactly its index. An
// index already there (the file read again while the row lives, or a
// line twice) keeps the row as it is.
mteObject *stored_row(char **cp) {
    char owner[MTE_STR1_LEN + 1] = "";
    char name[MTE_STR1_LEN + 1] = "";
    uint32_t index = 0;
    // The fields are read in the order store_objects writes them, so a change to one side needs
    // the same change on the other.
    if (!read_owner_name(cp, owner, name))
        return nullptr;
    *cp = read_uint(*cp, &index);
    // The index is checked before the row is made, so a line with a malformed index leaves nothing
    // in the table.
    if (*cp == nullptr) {
        config_perror("syntax error");
        return nullptr;
    }
    // The flags start at 0, so the row is neither valid nor active until the calling parser has
    // read the rest of the line.
    varlune_tdata_row *row = mte_object_new(owner, name, index, 0);
    if (row == nullptr) {
        config_warn_printf("mteObjectsTable row (%s, %s, %u) already exists: line skipped", owner,
                           name, static_cast<unsigned>(index));
        return nullptr;
    }
    return static_cast<mteObject *>(row->data);
}

// Reads the form store_objects writes, where both flags travel as bits of one number: 3 gives a
// wildcarded, active row and 2 an active row without wildcard.
void parse_mteOTable(const char *, char *line) noexcept {
    char *cp = line;
    mteObject *object = stored_row(&cp);
    if (object == nullptr)
        return;
    uint32_t flags = 0;
    cp = read_objid(cp, object->object, &object->object_len);
    read_uint(cp, &flags);
    // The mask keeps a line from setting other bits: a stored 7 adds only 3. With
    // MTE_OBJECT_FLAG_FIXED let through, store_objects would skip the row at the next save.
    object->flags |= flags & (MTE_OBJECT_FLAG_WILD | MTE_OBJECT_FLAG_ACTIVE);
    // The valid bit is never written out, so it has to be set here. Without it drop_uncommitted
    // would take the row for one an unfinished SET had left behind.
    object->flags |= MTE_OBJECT_FLAG_VALID;
}

// The older form has two separate numbers after the OID, wildcard and then status, where 1 means
// yes and any other value leaves the flag clear. A line ending in "1 2" gives a wildcarded row
// that is not active.
void parse_mteObjectsTable(const char *, char *line) noexcept {
    char *cp = line;
    mteObject *object = stored_row(&cp);
    if (object == nullptr)
        return;
    uint32_t wild = 0;
    uint32_t status = 0;
    cp = read_objid(cp, object->object, &object->object_len);
    cp = read_uint(cp, &wild);
    read_uint(cp, &status);
    if (wild == 1)
        object->flags |= MTE_OBJECT_FLAG_WILD;
    if (status == 1)
        object->flags |= MTE_OBJECT_FLAG_ACTIVE;
    object->flags |= MTE_OBJECT_FLAG_VALID;
}

int store_objects(int, int, void *, void *) noexcept {
    for (varlune_tdata_row *row = varlune_tdata_row_first(objects_table_data); row != nullptr;
         row = varlune_tdata_row_next(objects_table_data, row)) {
        const auto *o = static_cast<mteObject *>(row->data);
        if ((o->flags & MTE_OBJECT_FLAG_FIXED) != 0)
            continue;
        StoreLine("_mteOTable")
            .text(o->owner)
            .text(o->name)
            .uint(o->index)
            .objid(o->object, o->object_len)
            .uint(o->flags & (MTE_OBJECT_FLAG_WILD | MTE_OBJECT_FLAG_ACTIVE))
            .emit();
    }
    return 0;
}

// The order matters: store_objects can write only rows still in the container, so the save comes
// before the removal.
int drop_objects(int, int, void *, void *) noexcept {
    store_before_reread();
    drop_conf_rows<mteObject>(objects_table_data, mte_object_delete_row);
    return 0;
}

} // namespace

// The container is made first because the parsers and both callbacks work on it. Two line names
// are accepted for reading, but only "_mteOTable" is written, so older lines turn into the current
// form at the next save.
extern "C" void init_mteObjectsConf(void) noexcept {
    mte_objects_container_init();
    orvand_register_config_handler("_mteOTable", parse_mteOTable, nullptr, nullptr);
    orvand_register_config_handler("mteObjectsTable", parse_mteObjectsTable, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_objects, nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG,
                           drop_objects, nullptr);
}
