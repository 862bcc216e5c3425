// The container, index and session handling the event MIB's trigger, event
// and object records share.
#include "mibgroup/disman/event/mteRows.h"

#include <varlune/asn1_types.h>
#include <varlune/logging.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

namespace varlune::mte {

// Makes record containers, builds the owner and name index, and files records as rows. A lookup
// builds a temporary key and frees it again, while a key given to file_row becomes part of the
// row. The container must exist before rows are filed or looked up, and make_container reports
// whether it does.
bool make_container(varlune_tdata *&table, const char *name) {
    table = varlune_tdata_create(name, 0);
    if (table == nullptr) {
        snmp_log(LOG_ERR, "failed to create %s\n", name);
        return false;
    }
    return true;
}

// The caller owns the returned list and must free it or hand it to file_row. Owner comes before
// name, matching the index order register_table declares.
varlune_varbind *owner_name_key(const char *owner, const char *name) {
    varlune_varbind *list = nullptr;
    const char *o = owner != nullptr ? owner : "";
    const char *n = name != nullptr ? name : "";
    if (snmp_varlist_add_variable(&list, nullptr, 0, ASN_OCTET_STR, o, std::strlen(o)) == nullptr ||
        snmp_varlist_add_variable(&list, nullptr, 0, ASN_PRIV_IMPLIED_OCTET_STR, n,
                                  std::strlen(n)) == nullptr) {
        // If only the name could not be added, the list already holds the owner, which is released
        // here.
        snmp_free_varbind(list);
        return nullptr;
    }
    return list;
}

varlune_tdata_row *find_owner_name_row(varlune_tdata *table, const char *owner, const char *name) {
    varlune_varbind *key = owner_name_key(owner, name);
    if (key == nullptr)
        return nullptr;
    varlune_tdata_row *row = varlune_tdata_row_get_by_indexes(table, key);
    snmp_free_varbind(key);
    return row;
}

// Takes over both the record and the indexes, so the caller must not free either after a null
// return.
varlune_tdata_row *file_row(varlune_tdata *table, void *record, varlune_varbind *indexes) {
    varlune_tdata_row *row = varlune_tdata_row_create();
    if (row == nullptr) {
        snmp_free_varbind(indexes);
        varlune_free(record);
        return nullptr;
    }
    row->data = record;
    row->indexes = indexes;
    // Null indexes count as a failure here, so the result of owner_name_key can be passed in
    // unchecked.
    if (indexes == nullptr || tdata_add_row(table, row) != 0) {
        varlune_tdata_row_free(row); // and the indexes with it
        varlune_free(record);
        return nullptr;
    }
    return row;
}

void close_row_session(varlune_session *session) {
    if (session != nullptr && session != varlune_query_get_default_session_unchecked())
        snmp_close(session);
}

} // namespace varlune::mte
