// Event MIB payload objects: the rows of "mteObjectsTable", each one OID of
// a named object set, and the payload lists that notifications are built
// from.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/asn1_types.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteRows.h"
#include "mibgroup/mib_module_inits.h"

// Keeps named sets of OIDs as table rows and adds them to varbind lists. Rows are keyed by owner,
// set name and index; the same key without the index is the prefix by which a whole set is walked
// or deleted. A stored set goes to the end of a list as varbinds with NULL values, whereas the
// internal sets are built with values from the trigger and go in behind the list's first varbind.
varlune_tdata *objects_table_data = nullptr;

using namespace varlune::mte;

namespace {

// The index varbinds of an object row: owner, name (both with their
// length) and the index, so that a set's rows follow each other.
varlune_varbind *object_indexes(const char *owner, const char *name, const uint32_t *index) {
    varlune_varbind *list = nullptr;
    // A null owner or name gives the same key as an empty one.
    const char *o = owner != nullptr ? owner : "";
    const char *n = name != nullptr ? name : "";
    // With a null index the list stops at two varbinds, the prefix that rows of one set are
    // compared with. If an addition fails, what was built so far is freed.
    if (snmp_varlist_add_variable(&list, nullptr, 0, ASN_OCTET_STR, o, std::strlen(o)) == nullptr ||
        snmp_varlist_add_variable(&list, nullptr, 0, ASN_OCTET_STR, n, std::strlen(n)) == nullptr ||
        (index != nullptr && snmp_varlist_add_variable(&list, nullptr, 0, ASN_INTEGER, index,
                                                       sizeof *index) == nullptr)) {
        snmp_free_varbind(list);
        return nullptr;
    }
    return list;
}

bool index_taken(const char *owner, const char *name, uint32_t index) {
    return mte_object_row(owner, name, index) != nullptr;
}

// The two trigger sets share their first four OIDs and differ in the fifth, which ends in 5 for
// "_triggerFire" and in 6 for "_triggerFail".
const struct {
    const char *name;
    uint32_t index;
    const char *oid;
} builtin_objects[] = {
    {"_triggerFire", 1, ".1.3.6.1.2.1.88.2.1.1"}, {"_triggerFire", 2, ".1.3.6.1.2.1.88.2.1.2"},
    {"_triggerFire", 3, ".1.3.6.1.2.1.88.2.1.3"}, {"_triggerFire", 4, ".1.3.6.1.2.1.88.2.1.4"},
    {"_triggerFire", 5, ".1.3.6.1.2.1.88.2.1.5"}, {"_triggerFail", 1, ".1.3.6.1.2.1.88.2.1.1"},
    {"_triggerFail", 2, ".1.3.6.1.2.1.88.2.1.2"}, {"_triggerFail", 3, ".1.3.6.1.2.1.88.2.1.3"},
    {"_triggerFail", 4, ".1.3.6.1.2.1.88.2.1.4"}, {"_triggerFail", 5, ".1.3.6.1.2.1.88.2.1.6"},
    {"_linkUpDown", 1, ".1.3.6.1.2.1.2.2.1.1"},   {"_linkUpDown", 2, ".1.3.6.1.2.1.2.2.1.7"},
    {"_linkUpDown", 3, ".1.3.6.1.2.1.2.2.1.8"},
};

// The callback runs after later configuration reads too, and a taken index moves on to the next
// free one. A second pass would thus add "_linkUpDown" again as rows 4, 5 and 6.
bool builtins_made = false;

// After the first configuration read, once the MIBs are loaded: the object
// sets of the reserved owner.
int make_builtin_objects(int, int, void *, void *) noexcept {
    if (builtins_made)
        return 0;
    builtins_made = true;
    // Only the "_linkUpDown" objects are wildcards: they are table columns and need the
    // interface's index appended.
    for (const auto &b : builtin_objects)
        mte_object_new_from_text("_orvand", b.name, b.index, b.oid,
                                 std::strcmp(b.name, "_linkUpDown") == 0);
    return 0;
}

// The varbind to append after `last` (or as the list's first).
varlune_varbind *append_null(varlune_varbind **tail, const oid *name, size_t name_len) {
    // Made as a list of its own and then linked, so the caller need not walk to the end for each
    // object. The tail passed in must be a real varbind.
    varlune_varbind *var = nullptr;
    if (snmp_varlist_add_variable(&var, name, name_len, ASN_NULL, nullptr, 0) == nullptr)
        return nullptr;
    (*tail)->next = var;
    *tail = var;
    return var;
}

} // namespace

// Called by both init_mteObjects and mte_object_new; whichever comes second finds the table made
// and does nothing.
void mte_objects_container_init(void) {
    if (objects_table_data != nullptr)
        return;
    (void)make_container(objects_table_data, "mteObjectsTable");
}

varlune_tdata_row *mte_object_new(const char *owner, const char *name, uint32_t index,
                                  uint32_t flags) {
    mte_objects_container_init();
    if (objects_table_data == nullptr)
        return nullptr;
    // With the NEXT flag the index is only where the search starts: if 1 and 2 are taken, asking
    // for 1 gives 3. Without it a taken index is refused.
    if ((flags & MTE_OBJECT_FLAG_NEXT) != 0) {
        while (index_taken(owner, name, index)) {
            // Ends the search at the top of the range instead of wrapping round to 0.
            if (index == UINT32_MAX)
                return nullptr;
            ++index;
        }
    } else if (index_taken(owner, name, index)) {
        return nullptr;
    }
    auto *entry = static_cast<mteObject *>(varlune_calloc(1, sizeof(mteObject)));
    if (entry == nullptr)
        return nullptr;
    copy_text(entry->owner, sizeof entry->owner, owner);
    copy_text(entry->name, sizeof entry->name, name);
    entry->index = index;
    // The zeroed allocation supplies the two sub-identifiers. The row is neither valid nor active
    // until the caller sets those flags.
    entry->object_len = 2; // 0.0
    if ((flags & MTE_OBJECT_FLAG_FIXED) != 0)
        entry->flags |= MTE_OBJECT_FLAG_FIXED;
    // The key is built from the entry's own copies, so key and fields agree.
    return file_row(objects_table_data, entry,
                    object_indexes(entry->owner, entry->name, &entry->index));
}

mteObject *mte_object_new_from_text(const char *owner, const char *name, uint32_t index,
                                    const char *oid_text, int wildcard) {
    oid name_buf[MTE_MAX_OID_LEN];
    // Holds the room in name_buf going in and the parsed length coming out.
    size_t name_len = MTE_MAX_OID_LEN;
    if (oid_text == nullptr || snmp_parse_oid(oid_text, name_buf, &name_len) == nullptr) {
        snmp_log(LOG_ERR, "payload OID: %s\n", oid_text != nullptr ? oid_text : "");
        config_perror("unknown payload OID");
        return nullptr;
    }
    // The row is made only after the OID has parsed, so a bad OID leaves nothing behind in the
    // table.
    varlune_tdata_row *row =
        mte_object_new(owner, name, index, MTE_OBJECT_FLAG_FIXED | MTE_OBJECT_FLAG_NEXT);
    if (row == nullptr)
        return nullptr;
    auto *entry = static_cast<mteObject *>(row->data);
    std::memcpy(entry->object, name_buf, name_len * sizeof(oid));
    entry->object_len = name_len;
    if (wildcard != 0)
        entry->flags |= MTE_OBJECT_FLAG_WILD;
    // Set once the OID is in place, so a row never counts as valid while it still holds 0.0.
    entry->flags |= MTE_OBJECT_FLAG_ACTIVE | MTE_OBJECT_FLAG_VALID;
    return entry;
}

// The key exists just for the lookup and is freed here, while the row stays in the table. Null
// means no such row, or that the key could not be built.
varlune_tdata_row *mte_object_row(const char *owner, const char *name, uint32_t index) {
    varlune_varbind *key = object_indexes(owner, name, &index);
    if (key == nullptr)
        return nullptr;
    varlune_tdata_row *row = varlune_tdata_row_get_by_indexes(objects_table_data, key);
    snmp_free_varbind(key);
    return row;
}

void mte_object_delete_row(varlune_tdata_row *row) {
    if (row == nullptr || objects_table_data == nullptr)
        return;
    // The pointer that the removal returns is freed here, so the caller must not use the row
    // afterwards.
    varlune_free(varlune_tdata_row_remove(objects_table_data, row));
}

void mte_objects_delete_set(const char *owner, const char *name) {
    if (objects_table_data == nullptr)
        return;
    varlune_varbind *prefix = object_indexes(owner, name, nullptr);
    if (prefix == nullptr)
        return;
    // Each round searches from the prefix again, because the row found before is gone. The prefix
    // sorts ahead of its set's rows, so the next row after it is the first one left; a row outside
    // the prefix ends the loop.
    for (;;) {
        varlune_tdata_row *row = varlune_tdata_row_next_by_indexes(objects_table_data, prefix);
        if (row == nullptr || varlune_tdata_row_compare_subtree(row, prefix) != 0)
            break;
        mte_object_delete_row(row);
    }
    snmp_free_varbind(prefix);
}

// Returns 1 only when no set is named. 0 covers everything else, including a set without rows and
// a list cut short by a failed allocation.
int mte_objects_append_payload(varlune_varbind *list, const char *owner, const char *name,
                               oid *suffix, size_t suffix_len) {
    if (name == nullptr || *name == '\0') {
        VARLUNE_DEBUGMSGTL("disman:event:objects", "No objects to add (%s)\n",
                           owner != nullptr ? owner : "");
        return 1;
    }
    VARLUNE_DEBUGMSGTL("disman:event:objects", "Objects add (%s, %s)\n",
                       owner != nullptr ? owner : "", name);
    if (list == nullptr || objects_table_data == nullptr)
        return 0;
    // New varbinds go behind the last one, so the list must already hold at least one.
    varlune_varbind *tail = list;
    while (tail->next != nullptr)
        tail = tail->next;
    varlune_varbind *prefix = object_indexes(owner, name, nullptr);
    if (prefix == nullptr)
        return 0;
    for (varlune_tdata_row *row = varlune_tdata_row_next_by_indexes(objects_table_data, prefix);
         row != nullptr && varlune_tdata_row_compare_subtree(row, prefix) == 0;
         row = varlune_tdata_row_next(objects_table_data, row)) {
        auto *entry = static_cast<mteObject *>(row->data);
        oid full[MTE_MAX_OID_LEN];
        size_t full_len = entry->object_len;
        // Worked on as a copy, so that the stored OID keeps its length for the next firing.
        std::memcpy(full, entry->object, full_len * sizeof(oid));
        if ((entry->flags & MTE_OBJECT_FLAG_WILD) != 0 && suffix != nullptr && suffix_len > 0) {
            // An object whose instance would pass the OID limit cannot be
            // asked for; it is left out rather than cut.
            if (full_len + suffix_len > MTE_MAX_OID_LEN)
                continue;
            // For 1.3.6.1.2.1.2.2.1.7, which has 10 sub-identifiers, the suffix {3} gives the 11
            // of 1.3.6.1.2.1.2.2.1.7.3.
            std::memcpy(full + full_len, suffix, suffix_len * sizeof(oid));
            full_len += suffix_len;
        }
        // On failure the varbinds already added stay in the list.
        if (append_null(&tail, full, full_len) == nullptr)
            break;
    }
    snmp_free_varbind(prefix);
    return 0;
}

// Returns 1 for a null argument or a name it does not know, and 0 otherwise, even when nothing
// could be added.
int mte_objects_append_internal(varlune_varbind *list, const char *name, mteTrigger *trigger,
                                varlune_session *session) {
    if (list == nullptr || name == nullptr || trigger == nullptr)
        return 1;
    varlune_varbind *instance = trigger->fired_instance;
    // Collected apart from the caller's list, so a failure half way frees the new varbinds and
    // leaves that list as it was.
    varlune_varbind *added = nullptr;
    if (std::strcmp(name, "_triggerFire") == 0) {
        // Element 9 is the one that changes: setting it to 2 turns 1.3.6.1.2.1.88.2.1.1.0 into
        // 1.3.6.1.2.1.88.2.1.2.0.
        oid hot[] = {1, 3, 6, 1, 2, 1, 88, 2, 1, 1, 0};
        const size_t hot_len = sizeof hot / sizeof hot[0];
        varlune_varbind *ok = snmp_varlist_add_variable(&added, hot, hot_len, ASN_OCTET_STR,
                                                        trigger->name, std::strlen(trigger->name));
        hot[9] = 2;
        // Each step runs only if the one before worked, so a single test at the end catches a
        // failure anywhere.
        if (ok != nullptr)
            ok = snmp_varlist_add_variable(&added, hot, hot_len, ASN_OCTET_STR, trigger->target_tag,
                                           std::strlen(trigger->target_tag));
        hot[9] = 3;
        if (ok != nullptr)
            ok = snmp_varlist_add_variable(&added, hot, hot_len, ASN_OCTET_STR,
                                           trigger->context_name,
                                           std::strlen(trigger->context_name));
        hot[9] = 4;
        // Without a fired instance this OID value is empty and the next varbind is a NULL, so the
        // set still has five entries.
        if (ok != nullptr)
            ok = snmp_varlist_add_variable(
                &added, hot, hot_len, ASN_OBJECT_ID, instance != nullptr ? instance->name : nullptr,
                instance != nullptr ? instance->name_length * sizeof(oid) : 0);
        hot[9] = 5;
        if (ok != nullptr)
            ok = snmp_varlist_add_variable(&added, hot, hot_len,
                                           instance != nullptr ? instance->type : ASN_NULL,
                                           instance != nullptr ? instance->val.ptr : nullptr,
                                           instance != nullptr ? instance->val_len : 0);
        if (ok == nullptr) {
            snmp_free_varbind(added);
            return 0;
        }
    } else if (std::strcmp(name, "_linkUpDown") == 0) {
        // ifOperStatus.i: the interface index is the 11th sub-identifier.
        if (instance == nullptr || instance->name_length < 11)
            return 0;
        // In 1.3.6.1.2.1.2.2.1.8.3 this is the final 3.
        const int32_t if_index = static_cast<int32_t>(instance->name[10]);
        // Stays 0 when the instance has no value or one shorter than four bytes.
        int32_t value = 0;
        if (instance->val.integer != nullptr && instance->val_len >= sizeof(int32_t))
            value = *instance->val.integer;
        // Element 9 is the column, changed below to 7 and then 8, and the last element keeps the
        // interface index.
        oid col[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1, instance->name[10]};
        const size_t col_len = sizeof col / sizeof col[0];
        varlune_varbind *ok =
            snmp_varlist_add_variable(&added, col, col_len, ASN_INTEGER, &if_index, 4);
        col[9] = 7;
        varlune_varbind *admin = nullptr;
        if (ok != nullptr)
            ok = admin = snmp_varlist_add_variable(&added, col, col_len, ASN_INTEGER, &value, 4);
        col[9] = 8;
        if (ok != nullptr)
            ok = snmp_varlist_add_variable(&added, col, col_len, ASN_INTEGER, &value, 4);
        if (ok == nullptr) {
            snmp_free_varbind(added);
            return 0;
        }
        // ifAdminStatus is asked for on its own: the answer replaces the
        // stand-in value given above.
        varlune_varbind *rest = admin->next;
        // Cut off so that the query leaves out the ifOperStatus varbind behind it, which has to
        // keep the value the trigger fired on.
        admin->next = nullptr;
        varlune_query_get(admin, session);
        admin->next = rest;
    } else {
        VARLUNE_DEBUGMSGTL("disman:event:objects", "Unknown internal objects tag (%s)\n", name);
        return 1;
    }
    varlune_varbind *last = added;
    while (last->next != nullptr)
        last = last->next;
    // Spliced in behind the first varbind: a list A, B with X, Y added becomes A, X, Y, B.
    last->next = list->next;
    list->next = added;
    return 0;
}

extern "C" void init_mteObjects(void) noexcept {
    // Made now, so that directives can add rows before the callback below files the built-in ones.
    mte_objects_container_init();
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                           make_builtin_objects, nullptr);
}
