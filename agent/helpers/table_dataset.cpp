// The data-set helper: tables of plain column values that the agent answers
// and writes itself, row creation and deletion through a RowStatus column
// included, and the "table" and "add_row" directives that declare them.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/table_dataset.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/mib_parse.h>
#include <varlune/oid.h>
#include <varlune/oid_stash.h>
#include <varlune/read_config.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

// The copy of one row that a SET works on, kept in the row's stash.
struct row_copy {
    varlune_table_row *new_row;
    int state; // kState* below
    int created;
    int deleted;
};
constexpr int kStateNone = 0;
constexpr int kStateAction = 1;
constexpr int kStateCommit = 2;
constexpr int kStateUndo = 3;
constexpr int kStateFree = 4;

// The data sets that configuration lines name.
struct named_set {
    varlune_table_data_set *set;
};
varlune_data_list *named_sets = nullptr;

constexpr size_t kStashNameSize = 256;
// Rows a data set takes from SET requests and from add_row lines: a peer
// creating rows, or a configuration file, cannot grow the agent without end.
constexpr int kMaxRows = 10000;
constexpr size_t kWordSize = 1024;
constexpr u_char kImplied = 0xC0;

void free_named(void *n) {
    varlune_free(n);
}

varlune_table_data_set *find_named(const char *name) {
    auto *n = static_cast<named_set *>(varlune_get_list_data(named_sets, name));
    return n != nullptr ? n->set : nullptr;
}

varlune_dataset_column *new_column(uint32_t column) {
    auto *c =
        static_cast<varlune_dataset_column *>(varlune_calloc(1, sizeof(varlune_dataset_column)));
    if (c != nullptr)
        c->column = column;
    return c;
}

void free_column(varlune_dataset_column *c) {
    varlune_free(c->data);
    varlune_free(c);
}

int no_memory() {
    snmp_log(LOG_CRIT, "no memory in varlune_set_row_column");
    return SNMPERR_MALLOC;
}

// The column's entry in the row, made at the head of its list when absent.
varlune_dataset_column *entry_of(varlune_table_row *row, uint32_t column) {
    auto *first = static_cast<varlune_dataset_column *>(row->data);
    varlune_dataset_column *c = varlune_dataset_column_find(first, column);
    if (c != nullptr)
        return c;
    c = new_column(column);
    if (c != nullptr) {
        c->next = first;
        row->data = c;
    }
    return c;
}

// A 32-bit INTEGER from the varbind, 0 for anything else.
int32_t integer_of(const varlune_varbind *vb) {
    int32_t v = 0;
    if (vb->type == ASN_INTEGER && vb->val_len == sizeof v && vb->val.integer != nullptr)
        std::memcpy(&v, vb->val.integer, sizeof v);
    return v;
}

int32_t stored_integer(const varlune_dataset_column *c) {
    int32_t v = 0;
    if (c->data != nullptr && c->data_len == sizeof v)
        std::memcpy(&v, c->data, sizeof v);
    return v;
}

void store_integer(varlune_dataset_column *c, int32_t v) {
    if (c->data != nullptr && c->data_len == sizeof v)
        std::memcpy(c->data, &v, sizeof v);
}

row_copy *new_copy(varlune_table_row *row) {
    if (row == nullptr)
        return nullptr;
    auto *copy = static_cast<row_copy *>(varlune_calloc(1, sizeof(row_copy)));
    if (copy == nullptr) {
        varlune_dataset_row_free(row);
        return nullptr;
    }
    copy->new_row = row;
    return copy;
}

// A new row from the column defaults, with the request's index values.
varlune_table_row *row_for_creation(varlune_table_data_set *set, varlune_table_reqinfo *t) {
    varlune_table_row *row = varlune_dataset_row_from_defaults(set->default_row);
    if (row == nullptr)
        return nullptr;
    if (t->indexes != nullptr) {
        row->indexes = snmp_clone_varbind(t->indexes);
        if (row->indexes == nullptr) {
            varlune_dataset_row_free(row);
            return nullptr;
        }
    }
    return row;
}

// The index part of a request's OID, which keys the row copy.
bool copy_key(const varlune_varbind *vb, size_t root_len, const oid **key, size_t *key_len) {
    if (vb->name_length <= root_len + 2)
        return false;
    *key = vb->name + root_len + 2;
    *key_len = vb->name_length - root_len - 2;
    return true;
}

void set_error(varlune_agent_request_info *reqinfo, varlune_request_info *r, int err) {
    varlune_reqinfo_set_request_error(reqinfo, r, err);
}

// Only strings may be empty: a number without its bytes has no encoding.
bool encodable(const varlune_dataset_column *c) {
    return c->data_len != 0 || c->type == ASN_OCTET_STR || c->type == ASN_OPAQUE ||
           c->type == ASN_BIT_STR;
}

bool full(varlune_table_data_set *set) {
    return varlune_dataset_row_count(set) >= kMaxRows;
}

bool is_set_mode(int mode) {
    return mode < 128 || mode == SNMP_MSG_SET;
}

// The per-mode work on one request; `copy` is the request's row copy.
void reserve1(varlune_table_data_set *set, varlune_agent_request_info *reqinfo,
              varlune_request_info *r, varlune_table_reqinfo *t, varlune_dataset_column *data,
              row_copy *copy, varlune_oid_stash_node **stash, const oid *key, size_t key_len) {
    varlune_varbind *vb = r->requestvb;
    if (data != nullptr) {
        if (!data->writable)
            set_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
        else if (data->type != vb->type)
            set_error(reqinfo, r, SNMP_ERR_WRONGTYPE);
        return;
    }
    const int32_t rs = integer_of(vb);
    if (copy == nullptr && set->rowstatus_column != 0 && t->colnum == set->rowstatus_column &&
        (rs == 4 || rs == 5)) {
        if (full(set)) {
            set_error(reqinfo, r, SNMP_ERR_RESOURCEUNAVAILABLE);
            return;
        }
        copy = new_copy(row_for_creation(set, t));
        if (copy == nullptr) {
            set_error(reqinfo, r, SNMP_ERR_GENERR);
            return;
        }
        copy->created = 1;
        if (varlune_oid_stash_add_data(stash, key, key_len, copy) != 0) {
            varlune_dataset_row_free(copy->new_row);
            varlune_free(copy);
            set_error(reqinfo, r, SNMP_ERR_GENERR);
        }
    }
}

void reserve2(varlune_table_data_set *set, varlune_agent_request_info *reqinfo,
              varlune_request_info *r, varlune_table_reqinfo *t, varlune_dataset_column *data,
              row_copy *copy) {
    varlune_varbind *vb = r->requestvb;
    if (data != nullptr && !data->writable) {
        set_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
        return;
    }
    const bool status_column = set->rowstatus_column != 0 && t->colnum == set->rowstatus_column;
    if (status_column) {
        const int32_t rs = integer_of(vb);
        if (rs < 1 || rs == 3 || rs > 6) {
            set_error(reqinfo, r, SNMP_ERR_WRONGVALUE);
            return;
        }
        if (((rs == 1 || rs == 2) && (copy == nullptr || copy->created)) ||
            ((rs == 4 || rs == 5) && (copy == nullptr || !copy->created))) {
            set_error(reqinfo, r, SNMP_ERR_INCONSISTENTVALUE);
            return;
        }
    }
    if (data == nullptr) {
        set_error(reqinfo, r, SNMP_ERR_NOCREATION);
        return;
    }
    varlune_free(data->data);
    data->data_len = 0;
    data->data = reinterpret_cast<u_char *>(varlune_strdup_and_null(vb->val.string, vb->val_len));
    if (data->data == nullptr) {
        set_error(reqinfo, r, SNMP_ERR_RESOURCEUNAVAILABLE);
        return;
    }
    data->data_len = vb->val_len;
    if (status_column) {
        const int32_t rs = stored_integer(data);
        if (rs == 4)
            store_integer(data, 1);
        else if (rs == 5)
            store_integer(data, 2);
        else if (rs == 6 && copy != nullptr)
            copy->deleted = 1;
    }
}

void action(varlune_table_data_set *set, varlune_request_info *r, varlune_table_row *row,
            row_copy *copy) {
    if (copy->state == kStateNone) {
        if (copy->created)
            table_data_add_data(set->table, copy->new_row);
        else
            varlune_table_data_replace_row(set->table, row, copy->new_row);
        copy->state = kStateAction;
    }
    if (copy->created)
        varlune_table_data_attach_row(r, copy->new_row);
}

void commit(varlune_table_data_set *set, varlune_request_info *r, varlune_table_row *row,
            row_copy *copy) {
    if (copy->state != kStateAction)
        return;
    if (!copy->created) {
        varlune_table_data_attach_row(r, copy->new_row);
        varlune_dataset_row_free(row);
    }
    if (copy->deleted) {
        varlune_dataset_row_remove_free(set, copy->new_row);
        varlune_table_data_attach_row(r, nullptr); // nothing points at the freed row
    }
    copy->new_row = nullptr;
    copy->state = kStateCommit;
}

void undo(varlune_table_data_set *set, varlune_request_info *r, varlune_table_row *row,
          row_copy *copy) {
    if (copy->state != kStateAction)
        return;
    if (copy->created) {
        varlune_dataset_row_remove_free(set, copy->new_row);
        varlune_table_data_attach_row(r, nullptr);
    } else {
        varlune_table_data_replace_row(set->table, copy->new_row, row);
        varlune_dataset_row_free(copy->new_row);
    }
    copy->new_row = nullptr;
    copy->state = kStateUndo;
}

void free_copy(row_copy *copy) {
    if (copy->state != kStateNone)
        return;
    varlune_dataset_row_free(copy->new_row);
    copy->new_row = nullptr;
    copy->state = kStateFree;
}

// Reads one value of the type from the line into buf (kWordSize bytes,
// aligned for OIDs); false at the end. An OID's room is counted in
// sub-identifiers, and a word that cannot be read leaves zeros, never what
// the stack held before.
bool read_word(char **line, u_char type, char *buf, size_t *len) {
    if (*line == nullptr || **line == '\0')
        return false;
    std::memset(buf, 0, kWordSize);
    const bool objid = (type & ~kImplied) == ASN_OBJECT_ID;
    *len = objid ? kWordSize / sizeof(oid) : kWordSize;
    *line = read_config_read_memory(type, *line, buf, len);
    if (*len > kWordSize)
        *len = 0;
    return true;
}

void add_mib_indexes(varlune_table_data_set *set, struct mib_tree_node *entry) {
    for (struct mib_index_list *idx = entry->indexes; idx != nullptr; idx = idx->next) {
        oid name[VARLUNE_MAX_OID_LEN];
        size_t len = VARLUNE_MAX_OID_LEN;
        struct mib_tree_node *itp = nullptr;
        if (idx->label != nullptr && snmp_parse_oid(idx->label, name, &len) != nullptr)
            itp = get_tree(name, len, Mib);
        if (itp == nullptr) {
            config_pwarn("can't instatiate table since I don't know anything about one index");
            snmp_log(LOG_WARNING, "  index %s not found in tree\n",
                     idx->label != nullptr ? idx->label : "");
            return;
        }
        u_char type = mib_to_asn_type(itp->type);
        if (type == 0xff) {
            config_pwarn("unknown index type");
            return;
        }
        size_t fixed = 0;
        if (type == ASN_OCTET_STR && itp->ranges != nullptr && itp->ranges->next == nullptr &&
            itp->ranges->low == itp->ranges->high && itp->ranges->low >= 0) {
            type = static_cast<u_char>(type | kImplied);
            fixed = static_cast<size_t>(itp->ranges->low);
        }
        if (idx->implied)
            type = static_cast<u_char>(type | kImplied);
        VARLUNE_DEBUGMSGTL("table_set_add_row", "adding default index of type %d\n", type);
        varlune_dataset_index_add(set, type);
        if (fixed != 0) {
            varlune_varbind *last = set->table->indexes;
            while (last != nullptr && last->next != nullptr)
                last = last->next;
            if (last != nullptr)
                last->val_len = fixed;
        }
    }
}

bool is_row_status(const struct mib_tree_node *tp) {
    const char *tc = tp->tc_index >= 0 ? get_tc_descriptor(tp->tc_index) : nullptr;
    return tc != nullptr && std::strcmp(tc, "RowStatus") == 0;
}

// The columns of the entry; false when one has a type we cannot hold.
bool add_mib_columns(varlune_table_data_set *set, struct mib_tree_node *entry) {
    for (struct mib_tree_node *tp = entry->child_list; tp != nullptr; tp = tp->next_peer) {
        const u_char type = mib_to_asn_type(tp->type);
        if (type == 0xff) {
            config_pwarn("unknown column type");
            return false;
        }
        int writable = 0;
        switch (tp->access) {
        case MIB_ACCESS_READONLY:
            break;
        case MIB_ACCESS_CREATE:
            set->allow_creation = 1;
            writable = 1;
            break;
        case MIB_ACCESS_READWRITE:
        case MIB_ACCESS_WRITEONLY:
            writable = 1;
            break;
        case MIB_ACCESS_NOACCESS:
        case MIB_ACCESS_NOTIFY:
            continue;
        default:
            config_pwarn("unknown column access type");
            continue;
        }
        if (writable && type == ASN_INTEGER && is_row_status(tp))
            set->rowstatus_column = tp->subid;
        VARLUNE_DEBUGMSGTL("table_set_add_row", "adding column %ld of type %d\n",
                           static_cast<long>(tp->subid), type);
        varlune_dataset_add_column(set, tp->subid, type, writable, nullptr, 0);
    }
    return true;
}

} // namespace

extern "C" {

varlune_table_data_set *varlune_dataset_create(const char *name) noexcept {
    auto *set =
        static_cast<varlune_table_data_set *>(varlune_calloc(1, sizeof(varlune_table_data_set)));
    if (set == nullptr)
        return nullptr;
    set->table = varlune_table_data_create(name);
    if (set->table == nullptr) {
        varlune_free(set);
        return nullptr;
    }
    return set;
}

void varlune_dataset_free(varlune_table_data_set *set) noexcept {
    if (set == nullptr)
        return;
    varlune_dataset_columns_free(set->default_row);
    for (varlune_table_row *r = set->table->first_row; r != nullptr; r = r->next) {
        varlune_dataset_columns_free(static_cast<varlune_dataset_column *>(r->data));
        r->data = nullptr;
    }
    varlune_table_data_free(set->table);
    varlune_free(set);
}

int varlune_dataset_add_column(varlune_table_data_set *set, uint32_t column, int type, int writable,
                               const void *default_value, size_t default_value_len) noexcept {
    if (set == nullptr)
        return -1;
    varlune_dataset_column *existing = varlune_dataset_column_find(set->default_row, column);
    if (existing != nullptr)
        return existing->type == type && existing->writable == writable ? 0 : -1;
    varlune_dataset_column *c = new_column(column);
    if (c == nullptr)
        return -1;
    c->type = static_cast<u_char>(type);
    c->writable = static_cast<u_char>(writable);
    if (default_value != nullptr && default_value_len != 0) {
        c->data = static_cast<u_char *>(varlune_malloc(default_value_len));
        if (c->data == nullptr) {
            varlune_free(c);
            return -1;
        }
        std::memcpy(c->data, default_value, default_value_len);
        c->data_len = default_value_len;
    }
    varlune_dataset_column **at = &set->default_row;
    while (*at != nullptr && (*at)->column < column)
        at = &(*at)->next;
    c->next = *at;
    *at = c;
    return 0;
}

void varlune_dataset_add_columns(varlune_table_data_set *set, ...) noexcept {
    va_list ap;
    va_start(ap, set);
    for (;;) {
        const unsigned column = va_arg(ap, unsigned);
        if (column == 0)
            break;
        const int type = va_arg(ap, int);
        const int writable = va_arg(ap, int);
        const void *value = va_arg(ap, const void *);
        const size_t len = va_arg(ap, size_t);
        varlune_dataset_add_column(set, column, type, writable, value, len);
    }
    va_end(ap);
}

void varlune_dataset_index_add(varlune_table_data_set *set, u_char type) noexcept {
    if (set == nullptr)
        return;
    snmp_varlist_add_variable(&set->table->indexes, nullptr, 0, type, nullptr, 0);
}

void varlune_dataset_add_indexes(varlune_table_data_set *set, ...) noexcept {
    va_list ap;
    va_start(ap, set);
    for (int type = va_arg(ap, int); type != 0; type = va_arg(ap, int))
        varlune_dataset_index_add(set, static_cast<u_char>(type & 0xff));
    va_end(ap);
}

varlune_mib_handler *varlune_get_table_data_set_handler(varlune_table_data_set *set) noexcept {
    if (set == nullptr) {
        snmp_log(LOG_INFO, "varlune_get_table_data_set_handler(NULL) called\n");
        return nullptr;
    }
    varlune_mib_handler *h =
        varlune_handler_create(TABLE_DATA_SET_NAME, varlune_table_data_set_helper_handler);
    if (h != nullptr) {
        h->flags |= HANDLER_FLAG_AUTO_NEXT;
        h->myvoid = set;
    }
    return h;
}

int varlune_dataset_register(varlune_handler_registration *reginfo, varlune_table_data_set *set,
                             varlune_table_reginfo *table_info) noexcept {
    if (reginfo == nullptr || set == nullptr)
        return MIB_REGISTRATION_FAILED;
    if (table_info == nullptr) {
        table_info =
            static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
        if (table_info == nullptr)
            return MIB_REGISTRATION_FAILED;
    }
    if (table_info->indexes == nullptr && set->table->indexes != nullptr)
        table_info->indexes = snmp_clone_varbind(set->table->indexes);
    if (set->default_row != nullptr) {
        if (table_info->min_column == 0)
            table_info->min_column = set->default_row->column;
        if (table_info->max_column == 0) {
            varlune_dataset_column *last = set->default_row;
            while (last->next != nullptr)
                last = last->next;
            table_info->max_column = last->column;
        }
    }
    varlune_mib_handler *h = varlune_get_table_data_set_handler(set);
    if (h == nullptr || varlune_inject_handler(reginfo, h, nullptr) != 0) {
        varlune_handler_free(h);
        varlune_table_reginfo_free(table_info);
        return MIB_REGISTRATION_FAILED;
    }
    const int rc = varlune_table_data_register(reginfo, set->table, table_info);
    if (rc == 0 && reginfo->handler != nullptr && reginfo->handler->next != nullptr)
        varlune_table_own_reginfo(reginfo->handler->next);
    return rc;
}

void varlune_dataset_add_named(varlune_table_data_set *set, const char *name) noexcept {
    if (set == nullptr)
        return;
    auto *n = static_cast<named_set *>(varlune_calloc(1, sizeof(named_set)));
    if (n == nullptr)
        return;
    n->set = set;
    varlune_data_list *node =
        varlune_create_data_list(name != nullptr ? name : set->table->name, n, free_named);
    if (node == nullptr) {
        varlune_free(n);
        return;
    }
    varlune_add_list_data(&named_sets, node);
}

int varlune_dataset_remove_named(varlune_table_data_set *set, const char *name) noexcept {
    if (name == nullptr && set != nullptr)
        name = set->table->name;
    return name != nullptr ? varlune_remove_list_node(&named_sets, name) : 1;
}

int varlune_dataset_row_add(varlune_table_data_set *set, varlune_table_row *row) noexcept {
    return set != nullptr ? table_data_add_data(set->table, row) : -1;
}

varlune_table_row *varlune_dataset_first_row(varlune_table_data_set *set) noexcept {
    return set != nullptr ? varlune_table_data_first_row(set->table) : nullptr;
}

varlune_table_row *varlune_dataset_next_row(varlune_table_data_set *set,
                                            varlune_table_row *row) noexcept {
    return set != nullptr ? varlune_table_data_next_row(set->table, row) : nullptr;
}

int varlune_dataset_row_count(varlune_table_data_set *set) noexcept {
    return set != nullptr ? varlune_table_data_row_count(set->table) : 0;
}

void varlune_dataset_remove_row(varlune_table_data_set *set, varlune_table_row *row) noexcept {
    if (set != nullptr)
        varlune_table_data_remove_row(set->table, row);
}

void varlune_dataset_row_remove_free(varlune_table_data_set *set, varlune_table_row *row) noexcept {
    if (set == nullptr || row == nullptr)
        return;
    varlune_table_data_unlink_row(set->table, row);
    varlune_dataset_row_free(row);
}

void varlune_dataset_replace_row(varlune_table_data_set *set, varlune_table_row *origrow,
                                 varlune_table_row *newrow) noexcept {
    if (set != nullptr)
        varlune_table_data_replace_row(set->table, origrow, newrow);
}

void varlune_dataset_columns_free(varlune_dataset_column *first) noexcept {
    while (first != nullptr) {
        varlune_dataset_column *next = first->next;
        free_column(first);
        first = next;
    }
}

void varlune_dataset_row_free(varlune_table_row *row) noexcept {
    if (row != nullptr)
        varlune_dataset_columns_free(
            static_cast<varlune_dataset_column *>(varlune_table_row_free(row)));
}

varlune_table_row *varlune_dataset_row_clone(varlune_table_row *row) noexcept {
    varlune_table_row *copy = varlune_table_row_clone(row);
    if (copy == nullptr)
        return nullptr;
    copy->data = nullptr;
    varlune_dataset_column **tail = reinterpret_cast<varlune_dataset_column **>(&copy->data);
    for (auto *c = static_cast<varlune_dataset_column *>(row->data); c != nullptr; c = c->next) {
        auto *d =
            static_cast<varlune_dataset_column *>(varlune_malloc(sizeof(varlune_dataset_column)));
        if (d != nullptr) {
            *d = *c;
            d->next = nullptr;
            d->data = nullptr;
            if (c->data != nullptr && c->data_len != 0) {
                d->data = static_cast<u_char *>(varlune_malloc(c->data_len));
                if (d->data != nullptr)
                    std::memcpy(d->data, c->data, c->data_len);
            }
        }
        if (d == nullptr || (c->data != nullptr && c->data_len != 0 && d->data == nullptr)) {
            varlune_free(d);
            varlune_dataset_row_free(copy);
            return nullptr;
        }
        *tail = d;
        tail = &d->next;
    }
    return copy;
}

varlune_table_row *varlune_dataset_row_from_defaults(varlune_dataset_column *defaults) noexcept {
    varlune_table_row *row = varlune_table_row_create();
    if (row == nullptr)
        return nullptr;
    for (varlune_dataset_column *d = defaults; d != nullptr; d = d->next) {
        if (varlune_set_row_column(row, d->column, d->type, d->data, d->data_len) != 0 ||
            (d->writable && varlune_mark_row_column_writable(row, d->column, 1) != 0)) {
            varlune_dataset_row_free(row);
            return nullptr;
        }
    }
    return row;
}

varlune_dataset_column *varlune_dataset_column_find(varlune_dataset_column *first,
                                                    uint32_t column) noexcept {
    for (; first != nullptr; first = first->next)
        if (first->column == column)
            return first;
    return nullptr;
}

int varlune_set_row_column(varlune_table_row *row, uint32_t column, int type, const void *value,
                           size_t value_len) noexcept {
    if (row == nullptr)
        return -1;
    const bool fresh = varlune_dataset_column_find(static_cast<varlune_dataset_column *>(row->data),
                                                   column) == nullptr;
    varlune_dataset_column *c = entry_of(row, column);
    if (c == nullptr)
        return no_memory();
    if (fresh)
        c->type = static_cast<u_char>(type);
    else if (c->type != type && c->type != VARLUNE_DATASET_NO_VALUE &&
             type != VARLUNE_DATASET_NO_VALUE)
        return -1;
    if (c->type == type && c->data_len == value_len &&
        (value == nullptr || value_len == 0 ||
         (c->data != nullptr && std::memcmp(c->data, value, value_len) == 0)))
        return 0;
    if (value == nullptr || value_len == 0) {
        varlune_free(c->data);
        c->data = nullptr;
    } else {
        auto *bytes = static_cast<u_char *>(varlune_realloc(c->data, value_len));
        if (bytes == nullptr) {
            varlune_free(c->data);
            c->data = nullptr;
            c->data_len = 0;
            c->type = VARLUNE_DATASET_NO_VALUE;
            return no_memory();
        }
        std::memcpy(bytes, value, value_len);
        c->data = bytes;
    }
    c->type = static_cast<u_char>(type);
    c->data_len = value == nullptr ? 0 : value_len;
    return 0;
}

int varlune_mark_row_column_writable(varlune_table_row *row, uint32_t column,
                                     int writable) noexcept {
    if (row == nullptr)
        return -1;
    varlune_dataset_column *c = entry_of(row, column);
    if (c == nullptr)
        return no_memory();
    c->writable = static_cast<u_char>(writable);
    return 0;
}

varlune_dataset_column *varlune_dataset_extract_column(varlune_request_info *request,
                                                       uint32_t column) noexcept {
    varlune_table_row *row = varlune_table_data_extract_row(request);
    return row != nullptr ? varlune_dataset_column_find(
                                static_cast<varlune_dataset_column *>(row->data), column)
                          : nullptr;
}

varlune_table_data_set *varlune_dataset_extract_set(varlune_request_info *request) noexcept {
    return static_cast<varlune_table_data_set *>(
        varlune_request_get_data(request, TABLE_DATA_SET_NAME));
}

varlune_oid_stash_node **varlune_dataset_get_row_stash(varlune_agent_request_info *reqinfo,
                                                       varlune_table_data_set *set,
                                                       varlune_table_reqinfo *table_info) noexcept {
    if (reqinfo == nullptr || set == nullptr || table_info == nullptr)
        return nullptr;
    const char *tname = set->table->name != nullptr ? set->table->name : "";
    char name[kStashNameSize];
    const int n = std::snprintf(name, sizeof name, "dataset_row_stash:%s:", tname);
    if (n < 0 || size_t(n) >= sizeof name) {
        snmp_log(LOG_ERR, "%s handler name too long\n", tname);
        return nullptr;
    }
    if (snprint_objid(name + n, sizeof name - size_t(n), table_info->index_oid,
                      table_info->index_oid_len) < 0) {
        snmp_log(LOG_ERR, "%s oid or name too long\n", tname);
        return nullptr;
    }
    return varlune_table_get_or_create_row_stash(reqinfo, name);
}

varlune_table_row *varlune_dataset_get_new_row(varlune_varbind *requestvb,
                                               varlune_agent_request_info *reqinfo,
                                               size_t rootoid_len, varlune_table_data_set *set,
                                               varlune_table_reqinfo *table_info) noexcept {
    const oid *key = nullptr;
    size_t key_len = 0;
    if (requestvb == nullptr || !copy_key(requestvb, rootoid_len, &key, &key_len))
        return nullptr;
    varlune_oid_stash_node **stash = varlune_dataset_get_row_stash(reqinfo, set, table_info);
    if (stash == nullptr)
        return nullptr;
    auto *copy = static_cast<row_copy *>(varlune_oid_stash_get_data(*stash, key, key_len));
    return copy != nullptr ? copy->new_row : nullptr;
}

int varlune_table_data_set_helper_handler(varlune_mib_handler *handler,
                                          varlune_handler_registration *reginfo,
                                          varlune_agent_request_info *reqinfo,
                                          varlune_request_info *requests) noexcept {
    auto *set = static_cast<varlune_table_data_set *>(handler->myvoid);
    const int mode = reqinfo->mode;
    const bool set_mode = is_set_mode(mode);
    if (set == nullptr)
        return SNMP_ERR_NOERROR;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed)
            continue;
        varlune_table_row *row = varlune_table_data_extract_row(r);
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (t == nullptr) {
            set_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        row_copy *copy = nullptr;
        varlune_oid_stash_node **stash = nullptr;
        const oid *key = nullptr;
        size_t key_len = 0;
        if (set_mode) {
            stash = varlune_dataset_get_row_stash(reqinfo, set, t);
            // Each row's copy under its own index, so that a SET of two rows
            // keeps both.
            if (stash == nullptr ||
                !copy_key(r->requestvb, reginfo->root_oid_len, &key, &key_len)) {
                set_error(reqinfo, r, SNMP_ERR_GENERR);
                continue;
            }
            copy = static_cast<row_copy *>(varlune_oid_stash_get_data(*stash, key, key_len));
            if (copy == nullptr) {
                if (row != nullptr) {
                    copy = new_copy(varlune_dataset_row_clone(row));
                    if (copy == nullptr) {
                        set_error(reqinfo, r, SNMP_ERR_GENERR);
                        continue;
                    }
                } else if (set->allow_creation) {
                    if (full(set)) {
                        set_error(reqinfo, r, SNMP_ERR_RESOURCEUNAVAILABLE);
                        continue;
                    }
                    copy = new_copy(row_for_creation(set, t));
                    if (copy == nullptr) {
                        set_error(reqinfo, r, SNMP_ERR_GENERR);
                        continue;
                    }
                    copy->created = 1;
                } else if (set->rowstatus_column == 0) {
                    set_error(reqinfo, r, SNMP_ERR_NOCREATION);
                    continue;
                }
                if (copy != nullptr && varlune_oid_stash_add_data(stash, key, key_len, copy) != 0) {
                    varlune_dataset_row_free(copy->new_row);
                    varlune_free(copy);
                    set_error(reqinfo, r, SNMP_ERR_GENERR);
                    continue;
                }
            }
            if (mode == MODE_SET_RESERVE1 || mode == MODE_SET_RESERVE2)
                row = copy != nullptr ? copy->new_row : nullptr;
        }
        varlune_dataset_column *data = nullptr;
        if (row == nullptr || row->data == nullptr) {
            if (!set_mode) {
                set_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
                continue;
            }
        } else {
            data = varlune_dataset_column_find(static_cast<varlune_dataset_column *>(row->data),
                                               t->colnum);
        }
        switch (mode) {
        case MODE_SET_RESERVE1:
            reserve1(set, reqinfo, r, t, data, copy, stash, key, key_len);
            break;
        case MODE_SET_RESERVE2:
            reserve2(set, reqinfo, r, t, data, copy);
            break;
        case MODE_SET_ACTION:
            if (copy != nullptr)
                action(set, r, row, copy);
            break;
        case MODE_SET_COMMIT:
            if (copy != nullptr)
                commit(set, r, row, copy);
            break;
        case MODE_SET_FREE:
            if (copy != nullptr)
                free_copy(copy);
            break;
        case MODE_SET_UNDO:
            if (copy != nullptr)
                undo(set, r, row, copy);
            break;
        case MODE_GET:
        case MODE_GETNEXT:
        case MODE_GETBULK:
            if (data == nullptr || data->type == VARLUNE_DATASET_NO_VALUE || !encodable(data))
                set_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            else
                varlune_table_data_build_result(reginfo, reqinfo, r, row, t->colnum, data->type,
                                                data->data, data->data_len);
            break;
        default:
            snmp_log(LOG_ERR, "table_dataset: unknown mode passed into the handler\n");
            return SNMP_ERR_GENERR;
        }
    }
    return SNMP_ERR_NOERROR;
}

void varlune_config_parse_table_set(const char *, char *line) noexcept {
    if (line == nullptr)
        return;
    VARLUNE_DEBUGMSGTL("9:table_set_add_table", "processing '%s'\n", line);
    char *blank = std::strpbrk(line, " \t");
    if (blank != nullptr) {
        *blank++ = '\0';
        config_pwarn("ignoring extra tokens on line");
        snmp_log(LOG_WARNING, "  ignoring '%s'\n", blank);
    }
    if (find_named(line) != nullptr) {
        config_pwarn("duplicate table definition");
        return;
    }
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = VARLUNE_MAX_OID_LEN;
    if (snmp_parse_oid(line, name, &name_len) == nullptr) {
        config_pwarn("can't instatiate table since I can't parse the table name");
        return;
    }
    struct mib_tree_node *tp = get_tree(name, name_len, Mib);
    if (tp == nullptr) {
        config_pwarn("can't instatiate table since I can't find mib information about it");
        return;
    }
    struct mib_tree_node *entry = tp->child_list;
    if (entry == nullptr || entry->child_list == nullptr) {
        config_pwarn("can't instatiate table since it doesn't appear to be a proper table (no "
                     "children)");
        return;
    }
    varlune_table_data_set *set = varlune_dataset_create(line);
    if (set == nullptr)
        return;
    if (entry->augments != nullptr) {
        oid aug[VARLUNE_MAX_OID_LEN];
        size_t aug_len = VARLUNE_MAX_OID_LEN;
        if (snmp_parse_oid(entry->augments, aug, &aug_len) == nullptr) {
            config_pwarn("I can't parse the augment table name");
            snmp_log(LOG_WARNING, "  can't parse %s\n", entry->augments);
            varlune_dataset_free(set);
            return;
        }
        struct mib_tree_node *atp = get_tree(aug, aug_len, Mib);
        if (atp == nullptr) {
            config_pwarn("can't instatiate table since I can't find mib information about augment "
                         "table");
            snmp_log(LOG_WARNING, "  table %s not found in tree\n", entry->augments);
            varlune_dataset_free(set);
            return;
        }
        add_mib_indexes(set, atp);
    }
    add_mib_indexes(set, entry);
    if (!add_mib_columns(set, entry)) {
        varlune_dataset_free(set);
        return;
    }
    varlune_handler_registration *reg =
        varlune_registration_create_for_method(line, nullptr, name, name_len, REG_READ_WRITE);
    if (reg == nullptr || varlune_dataset_register(reg, set, nullptr) != 0) {
        varlune_dataset_free(set); // a failed registration frees the registration
        return;
    }
    varlune_dataset_add_named(set, line);
}

void varlune_config_parse_add_row(const char *, char *line) noexcept {
    if (line == nullptr)
        return;
    char tname[kWordSize];
    line = copy_nword(line, tname, sizeof tname);
    varlune_table_data_set *set = find_named(tname);
    if (set == nullptr) {
        config_pwarn("Unknown table trying to add a row");
        return;
    }
    if (full(set)) {
        config_pwarn("too many rows in the table, row not added");
        return;
    }
    varlune_table_row *row = varlune_table_row_create();
    if (row == nullptr)
        return;
    alignas(oid) char value[kWordSize];
    size_t len = 0;
    for (varlune_varbind *idx = set->table->indexes; idx != nullptr; idx = idx->next) {
        if (!read_word(&line, idx->type, value, &len)) {
            config_pwarn("missing an index value");
            varlune_dataset_row_free(row);
            return;
        }
        snmp_varlist_add_variable(&row->indexes, nullptr, 0, idx->type, value, len);
    }
    for (varlune_dataset_column *d = set->default_row; d != nullptr; d = d->next) {
        if (!read_word(&line, d->type, value, &len)) {
            config_pwarn("missing a data value. All columns must be specified.");
            snmp_log(LOG_WARNING, "  can't find value for column %d\n",
                     static_cast<int>(d->column) - 1);
            varlune_dataset_row_free(row);
            return;
        }
        varlune_set_row_column(row, d->column, d->type, value, len);
        if (d->writable)
            varlune_mark_row_column_writable(row, d->column, 1);
    }
    if (table_data_add_data(set->table, row) != 0) {
        config_pwarn("error adding table row");
        varlune_dataset_row_free(row);
        return;
    }
    if (line != nullptr && *line != '\0') {
        config_pwarn("extra data value. Too many columns specified.");
        snmp_log(LOG_WARNING, "  extra data '%s'\n", line);
    }
}

void varlune_dataset_register_directives(void) noexcept {
    orvand_register_config_handler("table", varlune_config_parse_table_set, nullptr, "tableoid");
    orvand_register_config_handler("add_row", varlune_config_parse_add_row, nullptr,
                                   "table_name indexes... values...");
}

} // extern "C"
