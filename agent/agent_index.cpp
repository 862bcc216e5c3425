// Index allocation: per index object the values handed out, to whom, and
// those released but remembered.
#include <climits>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

agent_index_entry *index_head = nullptr;

bool supported(u_char type) {
    return type == ASN_INTEGER || type == ASN_OCTET_STR || type == ASN_OBJECT_ID;
}

int compare_values(const varlune_varbind *a, const varlune_varbind *b) {
    switch (a->type) {
    case ASN_INTEGER: {
        const int64_t d = int64_t(*a->val.integer) - int64_t(*b->val.integer);
        return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    case ASN_OCTET_STR: {
        const size_t n = a->val_len < b->val_len ? a->val_len : b->val_len;
        const int c = std::memcmp(a->val.string, b->val.string, n);
        if (c != 0)
            return c;
        return a->val_len < b->val_len ? -1 : a->val_len > b->val_len ? 1 : 0;
    }
    default:
        return snmp_oid_compare(a->val.objid, a->val_len / sizeof(oid), b->val.objid,
                                b->val_len / sizeof(oid));
    }
}

varlune_varbind *copy_of(varlune_varbind *vb) {
    varlune_varbind *c = snmp_clone_varbind(vb);
    if (c != nullptr && c->next != nullptr) {
        snmp_free_varbind(c->next);
        c->next = nullptr;
    }
    return c;
}

// The value after last, or false when none can follow it.
bool generate_next(varlune_varbind *nv, const varlune_varbind *last) {
    switch (nv->type) {
    case ASN_INTEGER: {
        int32_t v = 1;
        if (last != nullptr) {
            // The INTEGER after the largest one has no successor.
            if (*last->val.integer == INT32_MAX)
                return false;
            v = *last->val.integer + 1;
        }
        return snmp_set_var_typed_value(nv, ASN_INTEGER, &v, sizeof v) == 0;
    }
    case ASN_OCTET_STR: {
        char text[VARLUNE_VARBIND_BUF_LEN];
        size_t len = 4;
        if (last == nullptr) {
            std::memcpy(text, "aaaa", 4);
        } else {
            len = last->val_len;
            if (len + 1 >= sizeof text)
                return false;
            std::memcpy(text, last->val.string, len);
            size_t i = len;
            while (true) {
                if (i == 0) {
                    // The carry appends an 'a', which then takes the increment.
                    text[len++] = 'b';
                    break;
                }
                --i;
                if (text[i] == 'z') {
                    text[i] = 'a';
                    continue;
                }
                text[i]++;
                break;
            }
        }
        text[len] = '\0';
        if (snmp_set_var_typed_value(nv, ASN_OCTET_STR, text, len + 1) != 0)
            return false;
        nv->val_len = len;
        return true;
    }
    default: {
        oid value[VARLUNE_MAX_OID_LEN];
        size_t len = 0;
        if (last == nullptr) {
            if (nv->name_length <= 9) {
                std::memcpy(value, nv->name, nv->name_length * sizeof(oid));
                len = nv->name_length;
                value[len++] = 1;
            } else {
                const oid d[] = {1, 1, 1, 1};
                std::memcpy(value, d, sizeof d);
                len = 4;
            }
        } else {
            len = last->val_len / sizeof(oid);
            std::memcpy(value, last->val.objid, last->val_len);
            size_t i = len - 1;
            while (true) {
                if (value[i] != 255) {
                    value[i]++;
                    break;
                }
                value[i] = 1;
                if (i == 0) {
                    if (value[0] == 1 && len < VARLUNE_MAX_OID_LEN) {
                        value[len++] = 1;
                    }
                    break;
                }
                if (i == 1 && value[0] == 2) {
                    value[0] = 1;
                    if (len < VARLUNE_MAX_OID_LEN)
                        value[len++] = 1;
                    break;
                }
                --i;
            }
        }
        return snmp_set_var_typed_value(nv, ASN_OBJECT_ID, value, len * sizeof(oid)) == 0;
    }
    }
}

agent_index_entry *find_object(const varlune_varbind *vb, agent_index_entry **prev_object) {
    *prev_object = nullptr;
    for (agent_index_entry *o = index_head; o != nullptr; o = o->next_oid) {
        const int c =
            snmp_oid_compare(vb->name, vb->name_length, o->varbind->name, o->varbind->name_length);
        if (c == 0)
            return o;
        if (c < 0)
            return nullptr;
        *prev_object = o;
    }
    return nullptr;
}

} // namespace

extern "C" {

varlune_varbind *register_index(varlune_varbind *varbind, int flags,
                                varlune_session *session) noexcept {
    if (varbind == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSGTL("register_index", "for session %8p\n", static_cast<void *>(session));
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE))
        return agentx_allocate_index(session, varbind, flags);
    if (!supported(varbind->type))
        return nullptr;
    agent_index_entry *prev_object = nullptr;
    agent_index_entry *object = find_object(varbind, &prev_object);
    if (object != nullptr && object->varbind->type != varbind->type)
        return nullptr;
    agent_index_entry *prev_value = nullptr;
    if (object != nullptr) {
        if (flags == ALLOCATE_ANY_INDEX) {
            for (agent_index_entry *e = object; e != nullptr; e = e->next_value)
                if (!e->allocated) {
                    e->allocated = 1;
                    e->session = session;
                    return copy_of(e->varbind);
                }
        }
        if (flags == ALLOCATE_ANY_INDEX || flags == ALLOCATE_NEW_INDEX) {
            for (agent_index_entry *e = object; e != nullptr; e = e->next_value)
                prev_value = e;
        } else {
            for (agent_index_entry *e = object; e != nullptr; e = e->next_value) {
                const int c = compare_values(varbind, e->varbind);
                if (c == 0) {
                    if (e->allocated)
                        return nullptr;
                    e->allocated = 1;
                    e->session = session;
                    return copy_of(e->varbind);
                }
                if (c < 0)
                    break;
                prev_value = e;
            }
        }
    }
    auto *entry = static_cast<agent_index_entry *>(varlune_calloc(1, sizeof(agent_index_entry)));
    if (entry == nullptr)
        return nullptr;
    entry->varbind = copy_of(varbind);
    if (entry->varbind == nullptr) {
        varlune_free(entry);
        return nullptr;
    }
    if (flags == ALLOCATE_ANY_INDEX || flags == ALLOCATE_NEW_INDEX) {
        if (!generate_next(entry->varbind, prev_value != nullptr ? prev_value->varbind : nullptr)) {
            snmp_free_varbind(entry->varbind);
            varlune_free(entry);
            return nullptr;
        }
    }
    entry->allocated = 1;
    entry->session = session;
    if (prev_value != nullptr) {
        entry->next_value = prev_value->next_value;
        entry->next_oid = prev_value->next_oid;
        prev_value->next_value = entry;
    } else if (object != nullptr) {
        // A new head of the object's values.
        entry->next_value = object;
        entry->next_oid = object->next_oid;
        if (prev_object != nullptr)
            for (agent_index_entry *e = prev_object; e != nullptr; e = e->next_value)
                e->next_oid = entry;
        else
            index_head = entry;
    } else {
        entry->next_oid = prev_object != nullptr ? prev_object->next_oid : index_head;
        if (prev_object != nullptr)
            for (agent_index_entry *e = prev_object; e != nullptr; e = e->next_value)
                e->next_oid = entry;
        else
            index_head = entry;
    }
    return copy_of(entry->varbind);
}

int unregister_index(varlune_varbind *varbind, int remember, varlune_session *session) noexcept {
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE))
        return agentx_release_index(session, varbind);
    if (varbind == nullptr)
        return INDEX_ERR_NOT_ALLOCATED;
    agent_index_entry *prev_object = nullptr;
    agent_index_entry *object = find_object(varbind, &prev_object);
    if (object == nullptr)
        return INDEX_ERR_NOT_ALLOCATED;
    if (object->varbind->type != varbind->type || !supported(varbind->type))
        return INDEX_ERR_WRONG_TYPE;
    agent_index_entry *prev = nullptr;
    agent_index_entry *e = object;
    while (e != nullptr && compare_values(varbind, e->varbind) != 0) {
        prev = e;
        e = e->next_value;
    }
    if (e == nullptr || !e->allocated)
        return INDEX_ERR_NOT_ALLOCATED;
    if (e->session != session)
        return INDEX_ERR_WRONG_SESSION;
    if (remember) {
        e->allocated = 0;
        e->session = nullptr;
        return 0;
    }
    if (prev != nullptr) {
        prev->next_value = e->next_value;
    } else {
        agent_index_entry *replacement = e->next_value != nullptr ? e->next_value : e->next_oid;
        if (prev_object != nullptr)
            for (agent_index_entry *p = prev_object; p != nullptr; p = p->next_value)
                p->next_oid = replacement;
        else
            index_head = replacement;
    }
    snmp_free_varbind(e->varbind);
    varlune_free(e);
    return 0;
}

int unregister_index_keep(varlune_varbind *varbind) noexcept {
    return unregister_index(varbind, 1, nullptr);
}

int remove_index(varlune_varbind *varbind, varlune_session *session) noexcept {
    return unregister_index(varbind, 0, session);
}

void unregister_index_by_session(varlune_session *session) noexcept {
    for (agent_index_entry *o = index_head; o != nullptr; o = o->next_oid)
        for (agent_index_entry *e = o; e != nullptr; e = e->next_value)
            if (e->session == session) {
                e->allocated = 0;
                e->session = nullptr;
            }
}

int index_count(const oid *name, size_t name_len, int include_released) noexcept {
    int n = 0;
    for (agent_index_entry *o = index_head; o != nullptr; o = o->next_oid)
        if (snmp_oid_compare(name, name_len, o->varbind->name, o->varbind->name_length) == 0)
            for (agent_index_entry *e = o; e != nullptr; e = e->next_value)
                if (include_released || e->allocated)
                    ++n;
    return n;
}

void clear_index_registry(void) noexcept {
    agent_index_entry *o = index_head;
    while (o != nullptr) {
        agent_index_entry *next_o = o->next_oid;
        agent_index_entry *e = o;
        while (e != nullptr) {
            agent_index_entry *next_e = e->next_value;
            snmp_free_varbind(e->varbind);
            varlune_free(e);
            e = next_e;
        }
        o = next_o;
    }
    index_head = nullptr;
}

char *register_index_string(const oid *name, size_t name_len, const char *value) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    if (value != nullptr)
        snmp_set_var_typed_value(&vb, ASN_OCTET_STR, value, std::strlen(value));
    else
        vb.type = ASN_OCTET_STR;
    varlune_varbind *r = register_index(
        &vb, value != nullptr ? ALLOCATE_THIS_INDEX : ALLOCATE_ANY_INDEX, varlune_main_session);
    snmp_free_var_internals(&vb);
    if (r == nullptr)
        return nullptr;
    char *text = varlune_strdup_and_null(r->val.string, r->val_len);
    snmp_free_varbind(r);
    return text;
}

int register_index_int(const oid *name, size_t name_len, int value) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    const int32_t v = value;
    snmp_set_var_typed_value(&vb, ASN_INTEGER, &v, sizeof v);
    varlune_varbind *r = register_index(&vb, value != -1 ? ALLOCATE_THIS_INDEX : ALLOCATE_ANY_INDEX,
                                        varlune_main_session);
    snmp_free_var_internals(&vb);
    if (r == nullptr)
        return -1;
    const int out = *r->val.integer;
    snmp_free_varbind(r);
    return out;
}

varlune_varbind *register_index_oid(const oid *name, size_t name_len, const oid *value,
                                    size_t value_len) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    if (value != nullptr)
        snmp_set_var_typed_value(&vb, ASN_OBJECT_ID, value, value_len * sizeof(oid));
    else
        vb.type = ASN_OBJECT_ID;
    varlune_varbind *r = register_index(
        &vb, value != nullptr ? ALLOCATE_THIS_INDEX : ALLOCATE_ANY_INDEX, varlune_main_session);
    snmp_free_var_internals(&vb);
    return r;
}

int unregister_index_string(const oid *name, size_t name_len, const char *value) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    snmp_set_var_typed_value(&vb, ASN_OCTET_STR, value, std::strlen(value));
    const int r = unregister_index(&vb, 0, varlune_main_session);
    snmp_free_var_internals(&vb);
    return r;
}

int unregister_index_int(const oid *name, size_t name_len, int value) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    const int32_t v = value;
    snmp_set_var_typed_value(&vb, ASN_INTEGER, &v, sizeof v);
    const int r = unregister_index(&vb, 0, varlune_main_session);
    snmp_free_var_internals(&vb);
    return r;
}

int unregister_index_oid(const oid *name, size_t name_len, const oid *value,
                         size_t value_len) noexcept {
    varlune_varbind vb{};
    snmp_set_var_objid(&vb, name, name_len);
    snmp_set_var_typed_value(&vb, ASN_OBJECT_ID, value, value_len * sizeof(oid));
    const int r = unregister_index(&vb, 0, varlune_main_session);
    snmp_free_var_internals(&vb);
    return r;
}

} // extern "C"
