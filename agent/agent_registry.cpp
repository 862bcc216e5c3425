// The subtree registry: ordered, non-overlapping ranges per context, each
// with its chain of alternative registrations, a small lookup cache per
// context, announcements to listeners and the access checks.
#include <algorithm>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "agent_internal.h"
#include "mib_modules_internal.h"

namespace {

struct lookup_slot {
    varlune_subtree *next;
    varlune_subtree *found;
};

struct lookup_cache {
    char *context;
    lookup_cache *next;
    int count;
    int position;
    lookup_slot slots[VARLUNE_REGISTRY_CACHE_MAX];
};

subtree_context_cache *context_list = nullptr;
lookup_cache *lookup_caches = nullptr;
int cache_size = 0;
bool in_null_setup = false;

const char *ctx_name(const char *context) {
    return context != nullptr ? context : "";
}

subtree_context_cache *find_context(const char *context) {
    for (subtree_context_cache *c = context_list; c != nullptr; c = c->next)
        if (std::strcmp(c->context_name, ctx_name(context)) == 0)
            return c;
    return nullptr;
}

subtree_context_cache *add_context(const char *context) {
    subtree_context_cache *c = find_context(context);
    if (c != nullptr)
        return c;
    c = static_cast<subtree_context_cache *>(varlune_calloc(1, sizeof(subtree_context_cache)));
    if (c == nullptr)
        return nullptr;
    c->context_name = varlune_strdup(ctx_name(context));
    if (c->context_name == nullptr) {
        varlune_free(c);
        return nullptr;
    }
    c->next = context_list;
    context_list = c;
    return c;
}

lookup_cache *find_cache(const char *context, bool create) {
    for (lookup_cache *c = lookup_caches; c != nullptr; c = c->next)
        if (std::strcmp(c->context, ctx_name(context)) == 0)
            return c;
    if (!create)
        return nullptr;
    auto *c = static_cast<lookup_cache *>(varlune_calloc(1, sizeof(lookup_cache)));
    if (c == nullptr)
        return nullptr;
    c->context = varlune_strdup(ctx_name(context));
    if (c->context == nullptr) {
        varlune_free(c);
        return nullptr;
    }
    c->next = lookup_caches;
    lookup_caches = c;
    return c;
}

void empty_cache(const char *context) {
    lookup_cache *c = find_cache(context, false);
    if (c != nullptr) {
        c->count = 0;
        c->position = 0;
        std::memset(c->slots, 0, sizeof c->slots);
    }
}

void free_subtree(varlune_subtree *s) {
    if (s == nullptr)
        return;
    varlune_free(s->name_oid);
    varlune_free(s->start_oid);
    varlune_free(s->end_oid);
    varlune_free(s->label);
    varlune_free(s->variables);
    varlune_registration_free(s->registration);
    varlune_free(s);
}

size_t common_prefix(const oid *a, size_t al, const oid *b, size_t bl) {
    size_t n = 0;
    while (n < al && n < bl && a[n] == b[n])
        ++n;
    return n;
}

void fix_prefix(varlune_subtree *s) {
    if (s == nullptr)
        return;
    if (s->prev != nullptr)
        s->prefix_len =
            common_prefix(s->start_oid, s->start_len, s->prev->start_oid, s->prev->start_len);
    else
        s->prefix_len = 0;
}

bool set_oid(oid **field, uint8_t *len, const oid *value, size_t value_len) {
    oid *copy = snmp_duplicate_objid(value, value_len);
    if (copy == nullptr)
        return false;
    varlune_free(*field);
    *field = copy;
    *len = uint8_t(value_len);
    return true;
}

varlune_subtree *clone_subtree(varlune_subtree *s) {
    auto *c = static_cast<varlune_subtree *>(varlune_calloc(1, sizeof(varlune_subtree)));
    if (c == nullptr)
        return nullptr;
    *c = *s;
    c->name_oid = c->start_oid = c->end_oid = nullptr;
    c->label = nullptr;
    c->variables = nullptr;
    c->registration = nullptr;
    c->next = c->prev = c->children = nullptr;
    bool ok = set_oid(&c->name_oid, &c->name_len, s->name_oid, s->name_len) &&
              set_oid(&c->start_oid, &c->start_len, s->start_oid, s->start_len) &&
              set_oid(&c->end_oid, &c->end_len, s->end_oid, s->end_len);
    if (ok && s->label != nullptr)
        ok = (c->label = varlune_strdup(s->label)) != nullptr;
    if (ok && s->variables != nullptr) {
        c->variables = static_cast<varlune_old_api_var *>(
            varlune_memdup(s->variables, size_t(s->variables_count) * size_t(s->variables_width)));
        ok = c->variables != nullptr;
    }
    if (ok && s->registration != nullptr)
        ok = (c->registration = varlune_registration_clone(s->registration)) != nullptr;
    if (!ok) {
        free_subtree(c);
        return nullptr;
    }
    return c;
}

// Cuts the entry (with its children) at the OID; the entry keeps the lower
// part and the upper part is returned, linked after it.
varlune_subtree *subtree_split(varlune_subtree *current, const oid *at, size_t at_len) {
    if (snmp_oid_compare(at, at_len, current->end_oid, current->end_len) > 0)
        return nullptr;
    varlune_subtree *upper = clone_subtree(current);
    if (upper == nullptr)
        return nullptr;
    if (!set_oid(&current->end_oid, &current->end_len, at, at_len) ||
        !set_oid(&upper->start_oid, &upper->start_len, at, at_len)) {
        free_subtree(upper);
        return nullptr;
    }
    if (current->children != nullptr) {
        upper->children = subtree_split(current->children, at, at_len);
        if (upper->children == nullptr) {
            free_subtree(upper);
            return nullptr;
        }
    }
    varlune_subtree *after = current->next;
    for (varlune_subtree *m = current; m != nullptr; m = m->children)
        m->next = upper;
    for (varlune_subtree *m = upper; m != nullptr; m = m->children) {
        m->prev = current;
        m->next = after;
        fix_prefix(m);
    }
    for (varlune_subtree *m = after; m != nullptr; m = m->children) {
        m->prev = upper;
        fix_prefix(m);
    }
    return upper;
}

void setup_null_registrations(const char *context) {
    const bool saved_role =
        varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE);
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, 0);
    in_null_setup = true;
    for (oid top = 0; top <= 2; ++top) {
        oid *loc = static_cast<oid *>(varlune_malloc(sizeof(oid)));
        if (loc == nullptr)
            continue;
        *loc = top;
        varlune_register_null_context(loc, 1, context);
    }
    in_null_setup = false;
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE, saved_role);
}

void link_between(subtree_context_cache *ctx, varlune_subtree *s, varlune_subtree *prev,
                  varlune_subtree *next) {
    for (varlune_subtree *m = s; m != nullptr; m = m->children) {
        m->prev = prev;
        m->next = next;
        fix_prefix(m);
    }
    for (varlune_subtree *m = prev; m != nullptr; m = m->children)
        m->next = s;
    for (varlune_subtree *m = next; m != nullptr; m = m->children) {
        m->prev = s;
        fix_prefix(m);
    }
    if (prev == nullptr)
        ctx->first_subtree = s;
}

int subtree_load(varlune_subtree *new_sub, const char *context) {
    if (new_sub == nullptr)
        return MIB_REGISTRATION_FAILED;
    subtree_context_cache *ctx = find_context(context);
    if ((ctx == nullptr || ctx->first_subtree == nullptr) && !in_null_setup) {
        setup_null_registrations(context);
        ctx = find_context(context);
    }
    if (ctx == nullptr)
        ctx = add_context(context);
    if (ctx == nullptr)
        return MIB_REGISTRATION_FAILED;

    varlune_subtree *tree1 = subtree_find(new_sub->start_oid, new_sub->start_len, nullptr, context);
    if (tree1 == nullptr) {
        varlune_subtree *prev =
            subtree_find_prev(new_sub->start_oid, new_sub->start_len, nullptr, context);
        varlune_subtree *next = prev != nullptr ? prev->next : ctx->first_subtree;
        link_between(ctx, new_sub, prev, next);
        if (next != nullptr && snmp_oid_compare(next->start_oid, next->start_len, new_sub->end_oid,
                                                new_sub->end_len) < 0) {
            varlune_subtree *rest = subtree_split(new_sub, next->start_oid, next->start_len);
            if (rest == nullptr)
                return MIB_REGISTRATION_FAILED;
            // The split linked the rest in front of next; take it out again
            // and load it as a registration of its own.
            for (varlune_subtree *m = new_sub; m != nullptr; m = m->children)
                m->next = next;
            for (varlune_subtree *m = next; m != nullptr; m = m->children) {
                m->prev = new_sub;
                fix_prefix(m);
            }
            rest->next = rest->prev = nullptr;
            return subtree_load(rest, context);
        }
        return MIB_REGISTERED_OK;
    }

    if (snmp_oid_compare(tree1->start_oid, tree1->start_len, new_sub->start_oid,
                         new_sub->start_len) < 0) {
        varlune_subtree *upper = subtree_split(tree1, new_sub->start_oid, new_sub->start_len);
        if (upper == nullptr)
            return MIB_REGISTRATION_FAILED;
        tree1 = upper;
    }
    const int ends =
        snmp_oid_compare(new_sub->end_oid, new_sub->end_len, tree1->end_oid, tree1->end_len);
    if (ends < 0) {
        if (subtree_split(tree1, new_sub->end_oid, new_sub->end_len) == nullptr)
            return MIB_REGISTRATION_FAILED;
    } else if (ends > 0) {
        varlune_subtree *rest = subtree_split(new_sub, tree1->end_oid, tree1->end_len);
        if (rest == nullptr)
            return MIB_REGISTRATION_FAILED;
        rest->next = rest->prev = nullptr;
        new_sub->next = new_sub->prev = nullptr;
        const int res = subtree_load(new_sub, context);
        if (res != 0) {
            free_subtree(rest);
            return res;
        }
        return subtree_load(rest, context);
    }

    varlune_subtree *prev = nullptr;
    varlune_subtree *cur = tree1;
    while (cur != nullptr &&
           (cur->name_len > new_sub->name_len ||
            (cur->name_len == new_sub->name_len && cur->priority < new_sub->priority))) {
        prev = cur;
        cur = cur->children;
    }
    if (cur != nullptr && cur->name_len == new_sub->name_len &&
        cur->priority == new_sub->priority) {
        if (new_sub->name_len != 1) {
            char text[VARLUNE_MAX_OID_LEN * 11 + 1];
            const int n = snprint_objid(text, sizeof text, new_sub->start_oid, new_sub->start_len);
            snmp_log(LOG_ERR, "duplicate registration: MIB modules %s and %s (oid %s%s).\n",
                     cur->label != nullptr ? cur->label : "", new_sub->label, text,
                     n < 0 ? " [TRUNCATED]" : "");
        }
        return MIB_DUPLICATE_REGISTRATION;
    }
    if (prev != nullptr) {
        new_sub->children = cur;
        prev->children = new_sub;
        new_sub->next = prev->next;
        new_sub->prev = prev->prev;
        new_sub->prefix_len = prev->prefix_len;
        return MIB_REGISTERED_OK;
    }
    new_sub->children = tree1;
    link_between(ctx, new_sub, tree1->prev, tree1->next);
    // link_between walked new_sub's chain, tree1 included, already.
    return MIB_REGISTERED_OK;
}

void subtree_unload(varlune_subtree *sub, varlune_subtree *prev, const char *context) {
    if (sub == nullptr)
        return;
    if (prev != nullptr) {
        prev->children = sub->children;
    } else {
        subtree_context_cache *ctx = find_context(context);
        if (sub->children != nullptr) {
            for (varlune_subtree *m = sub->prev; m != nullptr; m = m->children)
                m->next = sub->children;
            for (varlune_subtree *m = sub->next; m != nullptr; m = m->children)
                m->prev = sub->children;
            if (sub->prev == nullptr && ctx != nullptr)
                ctx->first_subtree = sub->children;
        } else {
            for (varlune_subtree *m = sub->prev; m != nullptr; m = m->children)
                m->next = sub->next;
            for (varlune_subtree *m = sub->next; m != nullptr; m = m->children) {
                m->prev = sub->prev;
                fix_prefix(m);
            }
            if (sub->prev == nullptr && ctx != nullptr)
                ctx->first_subtree = sub->next;
        }
    }
    empty_cache(context);
}

void announce(int minor, const oid *name, size_t len, int priority, int range_position,
              uint32_t range_upper_bound, int timeout, int flags, const char *context,
              varlune_session *session, varlune_handler_registration *reg) {
    registry_callback_params p{};
    p.name = const_cast<oid *>(name);
    p.name_len = len;
    p.priority = priority;
    p.range_position = range_position;
    p.range_upper_bound = int(range_upper_bound);
    p.timeout = timeout;
    p.flags = uint8_t(flags);
    p.contextName = context;
    p.session = session;
    p.registration = reg;
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, minor, &p);
}

// Removes from the entry containing name, and from the entries after it,
// the members registered at exactly name and priority; false when none.
bool remove_member_run(const oid *name, size_t len, int priority, const char *context) {
    varlune_subtree *list = subtree_find(name, len, nullptr, context);
    if (list == nullptr)
        return false;
    bool first = true;
    while (list != nullptr) {
        varlune_subtree *prev = nullptr;
        varlune_subtree *m = list;
        while (m != nullptr && !(snmp_oid_compare(m->name_oid, m->name_len, name, len) == 0 &&
                                 m->priority == priority)) {
            prev = m;
            m = m->children;
        }
        if (m == nullptr)
            return !first;
        varlune_subtree *following = list->next;
        subtree_unload(m, prev, context);
        free_subtree(m);
        first = false;
        list = following;
    }
    return true;
}

int call_check(int minor, varlune_pdu *pdu, oid *name, size_t len, int subtree) {
    if (pdu == nullptr)
        return VACM_NOSECNAME;
    if ((pdu->flags & UCD_MSG_FLAG_ALWAYS_IN_VIEW) != 0)
        return VACM_SUCCESS;
    if (pdu->version != SNMP_VERSION_1 && pdu->version != SNMP_VERSION_2c &&
        pdu->version != SNMP_VERSION_3)
        return VACM_NOSECNAME;
    // Fail closed: without an access-control listener nobody is let in.
    if (snmp_callback_available(SNMP_CALLBACK_APPLICATION, minor) != 0)
        return VACM_NOSECNAME;
    view_check_params p{};
    p.pdu = pdu;
    p.name = name;
    p.namelen = len;
    p.check_subtree = subtree;
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, minor, &p);
    return p.errorcode;
}

} // namespace

extern "C" {

subtree_context_cache *subtree_context_list_head(void) noexcept {
    return context_list;
}

varlune_subtree *subtree_context_find_root(const char *context) noexcept {
    subtree_context_cache *c = find_context(context);
    return c != nullptr ? c->first_subtree : nullptr;
}

void registry_set_lookup_cache_size(int n) noexcept {
    if (n < 0)
        n = VARLUNE_REGISTRY_CACHE_DEFAULT;
    else if (n >= VARLUNE_REGISTRY_CACHE_MAX)
        n = VARLUNE_REGISTRY_CACHE_MAX;
    cache_size = n;
}

int registry_get_lookup_cache_size(void) noexcept {
    return cache_size;
}

int registry_lookup_cache_count(const char *context) noexcept {
    lookup_cache *c = find_cache(context, false);
    return c != nullptr ? c->count : 0;
}

varlune_subtree *subtree_find_prev(const oid *name, size_t len, varlune_subtree *start,
                                   const char *context) noexcept {
    lookup_cache *cache = nullptr;
    int slot = -1;
    varlune_subtree *answer = nullptr;
    varlune_subtree *walk = start;
    bool exact = false;
    if (walk == nullptr) {
        subtree_context_cache *ctx = find_context(context);
        if (ctx == nullptr)
            return nullptr;
        walk = ctx->first_subtree;
        if (cache_size > 0) {
            cache = find_cache(context, true);
            if (cache != nullptr) {
                for (int i = 0; i < cache->count && i < cache_size; ++i) {
                    varlune_subtree *f = cache->slots[i].found;
                    if (f == nullptr)
                        continue;
                    const int cmp = snmp_oid_compare(f->start_oid, f->start_len, name, len);
                    if (cmp <= 0) {
                        slot = i;
                        exact = cmp == 0;
                    }
                }
                if (slot >= 0) {
                    answer = cache->slots[slot].found;
                    if (cache->slots[slot].next != nullptr)
                        walk = cache->slots[slot].next;
                    else
                        walk = ctx->first_subtree, answer = nullptr;
                }
            }
        }
    }
    size_t in_off = 0;
    varlune_subtree *stop = nullptr;
    for (; walk != nullptr; walk = walk->next) {
        if (in_off != 0 && walk->prefix_len != 0 && in_off < walk->prefix_len) {
            answer = walk;
            continue;
        }
        size_t pos = 0;
        const int cmp = varlune_oid_compare_ll(name, len, walk->start_oid, walk->start_len, &pos);
        in_off = pos > 0 ? pos - 1 : 0;
        if (cmp < 0) {
            stop = walk;
            break;
        }
        answer = walk;
    }
    if (cache != nullptr && answer != nullptr && !exact) {
        if (slot >= 0) {
            cache->slots[slot] = {stop, answer};
        } else {
            cache->slots[cache->position] = {stop, answer};
            if (cache->count < cache_size)
                cache->count++;
            cache->position = (cache->position + 1) % cache_size;
        }
    }
    return answer;
}

varlune_subtree *subtree_find(const oid *name, size_t len, varlune_subtree *start,
                              const char *context) noexcept {
    varlune_subtree *s = subtree_find_prev(name, len, start, context);
    if (s != nullptr && snmp_oid_compare(name, len, s->end_oid, s->end_len) < 0)
        return s;
    return nullptr;
}

varlune_subtree *subtree_find_next(const oid *name, size_t len, varlune_subtree *start,
                                   const char *context) noexcept {
    varlune_subtree *s = subtree_find_prev(name, len, start, context);
    if (s == nullptr) {
        if (start != nullptr && snmp_oid_compare(name, len, start->start_oid, start->start_len) < 0)
            return start;
        return nullptr;
    }
    for (s = s->next; s != nullptr; s = s->next)
        if (s->variables != nullptr)
            return s;
    return nullptr;
}

static int register_subtree(const char *label, varlune_old_api_var *variables, size_t width,
                            size_t count, const oid *name, size_t name_len, int priority,
                            int range_position, uint32_t range_upper_bound,
                            varlune_session *session, const char *context, int timeout, int flags,
                            varlune_handler_registration *reginfo, int announce_it) noexcept {
    if (label == nullptr || name == nullptr || name_len == 0 || name_len > VARLUNE_MAX_OID_LEN) {
        varlune_registration_free(reginfo);
        return MIB_REGISTRATION_FAILED;
    }
    const char *reg_ctx = reginfo != nullptr ? reginfo->contextName : nullptr;
    if ((context == nullptr) != (reg_ctx == nullptr) ||
        (context != nullptr && std::strcmp(context, reg_ctx) != 0)) {
        snmp_log(LOG_WARNING,
                 "context passed during registration does not equal the reginfo contextName! "
                 "('%s' != '%s')\n",
                 context != nullptr ? context : "(null)", reg_ctx != nullptr ? reg_ctx : "(null)");
        varlune_assert(false && "register context == reginfo->contextName");
    }
    auto *sub = static_cast<varlune_subtree *>(varlune_calloc(1, sizeof(varlune_subtree)));
    if (sub == nullptr) {
        varlune_registration_free(reginfo);
        return MIB_REGISTRATION_FAILED;
    }
    sub->registration = reginfo;
    bool ok = set_oid(&sub->name_oid, &sub->name_len, name, name_len) &&
              set_oid(&sub->start_oid, &sub->start_len, name, name_len) &&
              set_oid(&sub->end_oid, &sub->end_len, name, name_len) &&
              (sub->label = varlune_strdup(label)) != nullptr;
    if (ok && variables != nullptr && count != 0) {
        sub->variables =
            static_cast<varlune_old_api_var *>(varlune_memdup(variables, count * width));
        sub->variables_count = int(count);
        sub->variables_width = int(width);
        ok = sub->variables != nullptr;
    }
    if (!ok) {
        free_subtree(sub);
        return MIB_REGISTRATION_FAILED;
    }
    sub->end_oid[name_len - 1]++;
    sub->priority = uint8_t(priority);
    sub->timeout = timeout;
    sub->range_position = range_position;
    sub->range_upper_bound = int(range_upper_bound);
    sub->session = session;
    sub->flags = uint8_t(flags | SUBTREE_FLAG_ATTACHED);
    sub->global_cache_id = reginfo != nullptr ? reginfo->global_cache_id : 0;

    const int old_size = cache_size;
    cache_size = 0;
    auto finish = [&](int result) {
        cache_size = old_size;
        empty_cache(context);
        return result;
    };
    int res = subtree_load(sub, context);
    if (res != 0) {
        free_subtree(sub);
        return finish(res);
    }
    if (range_position > 0 && size_t(range_position) <= name_len) {
        const size_t at = size_t(range_position) - 1;
        for (int64_t v = int64_t(name[at]) + 1; v <= int64_t(int32_t(range_upper_bound)); ++v) {
            varlune_subtree *c = clone_subtree(sub);
            if (c == nullptr)
                res = MIB_REGISTRATION_FAILED;
            if (c != nullptr) {
                c->next = c->prev = c->children = nullptr;
                c->name_oid[at] = oid(v);
                c->start_oid[at] = oid(v);
                c->end_oid[at] = oid(v);
                if (at == name_len - 1)
                    c->end_oid[at] = oid(v) + 1;
                c->flags |= SUBTREE_FLAG_ATTACHED;
                c->global_cache_id = reginfo != nullptr ? reginfo->global_cache_id : 0;
                if (c->registration != nullptr && c->registration->root_oid != nullptr &&
                    c->registration->root_oid_len > at)
                    c->registration->root_oid[at] = oid(v);
                res = subtree_load(c, context);
            }
            if (res != 0) {
                unregister_mib_subtree_context(name, name_len, priority, range_position,
                                               range_upper_bound, context);
                free_subtree(c);
                return finish(res);
            }
        }
    }
    if (varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_ROLE) &&
        varlune_main_session == nullptr)
        sub->flags &= uint8_t(~SUBTREE_FLAG_ATTACHED);
    if (announce_it)
        announce(SNMPD_CALLBACK_REGISTER_OID, name, name_len, priority, range_position,
                 range_upper_bound, timeout, flags, context, session, reginfo);
    return finish(MIB_REGISTERED_OK);
}

int register_mib_subtree(const char *label, varlune_old_api_var *variables, size_t width,
                         size_t count, const oid *name, size_t name_len, int priority,
                         int range_position, uint32_t range_upper_bound, varlune_session *session,
                         const char *context, int timeout, int flags,
                         varlune_handler_registration *reginfo, int announce_it) noexcept {
    // The label and OID are often the registration's own, freed with it when
    // registering fails: keep what the report of a failure names.
    char label_copy[256] = "";
    oid name_copy[VARLUNE_MAX_OID_LEN];
    const size_t copied = name != nullptr ? std::min<size_t>(name_len, VARLUNE_MAX_OID_LEN) : 0;
    const bool report = varlune::agent::running_module_name() != nullptr;
    if (report) {
        if (label != nullptr)
            varlune_strlcpy(label_copy, label, sizeof label_copy);
        if (copied != 0)
            std::memcpy(name_copy, name, copied * sizeof(oid));
    }
    const int result =
        register_subtree(label, variables, width, count, name, name_len, priority, range_position,
                         range_upper_bound, session, context, timeout, flags, reginfo, announce_it);
    // The one-sub-identifier null registrations are attempted again by design.
    if (report && result != MIB_REGISTERED_OK &&
        !(result == MIB_DUPLICATE_REGISTRATION && name_len == 1))
        varlune::agent::log_registration_failure(label_copy, copied != 0 ? name_copy : nullptr,
                                                 copied, result);
    return result;
}

int unregister_mib_subtree_context(const oid *name, size_t len, int priority, int range_position,
                                   uint32_t range_upper_bound, const char *context) noexcept {
    if (name == nullptr || len == 0 || len > VARLUNE_MAX_OID_LEN)
        return MIB_NO_SUCH_REGISTRATION;
    const int old_size = cache_size;
    cache_size = 0;
    const bool found = remove_member_run(name, len, priority, context);
    if (!found) {
        cache_size = old_size;
        empty_cache(context);
        return MIB_NO_SUCH_REGISTRATION;
    }
    if (range_position > 0 && size_t(range_position) <= len) {
        oid copy[VARLUNE_MAX_OID_LEN];
        std::memcpy(copy, name, len * sizeof(oid));
        const size_t at = size_t(range_position) - 1;
        for (int64_t v = int64_t(name[at]) + 1; v <= int64_t(int32_t(range_upper_bound)); ++v) {
            copy[at] = oid(v);
            remove_member_run(copy, len, priority, context);
        }
    }
    announce(SNMPD_CALLBACK_UNREGISTER_OID, name, len, priority, range_position, range_upper_bound,
             0, 0, context, nullptr, nullptr);
    cache_size = old_size;
    empty_cache(context);
    return MIB_UNREGISTERED_OK;
}

int unregister_mib_subtree(const oid *name, size_t len) noexcept {
    return unregister_mib_subtree_context(name, len, VARLUNE_DEFAULT_PRIORITY, 0, 0, "");
}

int unregister_mib_subtree_priority(const oid *name, size_t len, int priority) noexcept {
    return unregister_mib_subtree_context(name, len, priority, 0, 0, "");
}

int unregister_mib_subtree_range(const oid *name, size_t len, int priority, int range_position,
                                 uint32_t range_upper_bound) noexcept {
    return unregister_mib_subtree_context(name, len, priority, range_position, range_upper_bound,
                                          "");
}

int unregister_mib_at(const oid *name, size_t len) noexcept {
    varlune_subtree *s = subtree_find(name, len, nullptr, "");
    if (s == nullptr)
        return MIB_NO_SUCH_REGISTRATION;
    oid copy[VARLUNE_MAX_OID_LEN];
    const size_t n = s->name_len;
    std::memcpy(copy, s->name_oid, n * sizeof(oid));
    return unregister_mib_subtree_context(copy, n, s->priority, s->range_position,
                                          uint32_t(s->range_upper_bound), "");
}

int varlune_unregister_mib_table_row(const oid *name, size_t len, int priority, int range_position,
                                     uint32_t range_upper_bound, const char *context) noexcept {
    if (name == nullptr || len == 0 || len > VARLUNE_MAX_OID_LEN || range_position <= 0 ||
        size_t(range_position) > len)
        return MIB_UNREGISTERED_OK;
    oid copy[VARLUNE_MAX_OID_LEN];
    std::memcpy(copy, name, len * sizeof(oid));
    const size_t at = size_t(range_position) - 1;
    for (int64_t v = name[at]; v <= int64_t(range_upper_bound); ++v) {
        copy[at] = oid(v);
        remove_member_run(copy, len, priority, context);
    }
    announce(SNMPD_CALLBACK_UNREGISTER_OID, name, len, priority, range_position, range_upper_bound,
             0, 0, context, nullptr, nullptr);
    return MIB_UNREGISTERED_OK;
}

void unregister_mibs_by_session(varlune_session *session) noexcept {
    for (subtree_context_cache *ctx = context_list; ctx != nullptr; ctx = ctx->next) {
        varlune_subtree *list = ctx->first_subtree;
        while (list != nullptr) {
            varlune_subtree *next_list = list->next;
            varlune_subtree *prev = nullptr;
            varlune_subtree *m = list;
            while (m != nullptr) {
                varlune_subtree *next_m = m->children;
                bool mine = false;
                if (session == nullptr || (session->flags & 0x20u) != 0)
                    mine = m->session == session;
                else
                    mine = m->session != nullptr && m->session->subsession == session;
                if (mine) {
                    if (m->registration != nullptr && m->registration->handler != nullptr)
                        m->registration->handler->myvoid = nullptr;
                    const char *context_of =
                        m->registration != nullptr ? m->registration->contextName : nullptr;
                    announce(SNMPD_CALLBACK_UNREGISTER_OID, m->name_oid, m->name_len, m->priority,
                             m->range_position, uint32_t(m->range_upper_bound), m->timeout,
                             m->flags, context_of, m->session, nullptr);
                    subtree_unload(m, prev, ctx->context_name);
                    if (prev == nullptr && list == m)
                        list = next_m;
                    free_subtree(m);
                } else {
                    prev = m;
                }
                m = next_m;
            }
            list = next_list;
        }
    }
}

int register_mib_variables_context(const char *label, varlune_old_api_var *variables, size_t width,
                                   size_t count, const oid *name, size_t name_len, int priority,
                                   int range_position, uint32_t range_upper_bound,
                                   varlune_session *session, const char *context,
                                   int timeout) noexcept {
    return register_old_api_variables(label, variables, width, count, name, name_len, priority,
                                      range_position, range_upper_bound, session, context, timeout);
}

int register_mib_variables_range(const char *label, varlune_old_api_var *variables, size_t width,
                                 size_t count, const oid *name, size_t name_len, int priority,
                                 int range_position, uint32_t range_upper_bound,
                                 varlune_session *session) noexcept {
    return register_mib_variables_context(label, variables, width, count, name, name_len, priority,
                                          range_position, range_upper_bound, session, "", -1);
}

int register_mib_variables_priority(const char *label, varlune_old_api_var *variables, size_t width,
                                    size_t count, const oid *name, size_t name_len,
                                    int priority) noexcept {
    return register_mib_variables_range(label, variables, width, count, name, name_len, priority, 0,
                                        0, nullptr);
}

int register_mib_variables(const char *label, varlune_old_api_var *variables, size_t width,
                           size_t count, const oid *name, size_t name_len) noexcept {
    return register_mib_variables_priority(label, variables, width, count, name, name_len,
                                           VARLUNE_DEFAULT_PRIORITY);
}

void registry_setup_tree(void) noexcept {
    if (find_context("") == nullptr || find_context("")->first_subtree == nullptr)
        setup_null_registrations("");
}

void registry_shutdown_tree(void) noexcept {
    for (oid top = 3; top-- > 0;)
        unregister_mib_at(&top, 1);
}

void registry_clear_contexts(void) noexcept {
    while (context_list != nullptr) {
        subtree_context_cache *c = context_list;
        context_list = c->next;
        varlune_subtree *list = c->first_subtree;
        while (list != nullptr) {
            varlune_subtree *next_list = list->next;
            varlune_subtree *m = list;
            while (m != nullptr) {
                varlune_subtree *next_m = m->children;
                free_subtree(m);
                m = next_m;
            }
            list = next_list;
        }
        varlune_free(c->context_name);
        varlune_free(c);
    }
    while (lookup_caches != nullptr) {
        lookup_cache *c = lookup_caches;
        lookup_caches = c->next;
        varlune_free(c->context);
        varlune_free(c);
    }
}

void registry_detach_all(void) noexcept {
    for (subtree_context_cache *ctx = context_list; ctx != nullptr; ctx = ctx->next)
        for (varlune_subtree *s = ctx->first_subtree; s != nullptr; s = s->next)
            for (varlune_subtree *m = s; m != nullptr; m = m->children)
                m->flags &= uint8_t(~SUBTREE_FLAG_ATTACHED);
}

void registry_reattach_all(void) noexcept {
    for (subtree_context_cache *ctx = context_list; ctx != nullptr; ctx = ctx->next)
        for (varlune_subtree *s = ctx->first_subtree; s != nullptr; s = s->next)
            for (varlune_subtree *m = s; m != nullptr; m = m->children) {
                if ((m->flags & SUBTREE_FLAG_ATTACHED) != 0 || m->name_len < 2)
                    continue;
                announce(SNMPD_CALLBACK_REGISTER_OID, m->name_oid, m->name_len, m->priority,
                         m->range_position, uint32_t(m->range_upper_bound), m->timeout, m->flags,
                         m->registration != nullptr ? m->registration->contextName : nullptr,
                         m->session, m->registration);
                m->flags |= SUBTREE_FLAG_ATTACHED;
            }
}

int agent_check_view(oid *name, size_t *namelen, varlune_pdu *pdu, u_char type) noexcept {
    if (pdu != nullptr && (pdu->flags & UCD_MSG_FLAG_ALWAYS_IN_VIEW) != 0)
        return VACM_SUCCESS;
    if (pdu != nullptr && pdu->version == SNMP_VERSION_1 && type == ASN_COUNTER64)
        return VACM_NOTINVIEW;
    return call_check(SNMPD_CALLBACK_ACM_CHECK, pdu, name, namelen != nullptr ? *namelen : 0, 0);
}

int agent_check_access(varlune_pdu *pdu) noexcept {
    return call_check(SNMPD_CALLBACK_ACM_CHECK_INITIAL, pdu, nullptr, 0, 0);
}

int agent_check_subtree_view(varlune_pdu *pdu, oid *name, size_t namelen) noexcept {
    return call_check(SNMPD_CALLBACK_ACM_CHECK_SUBTREE, pdu, name, namelen, 1);
}

} // extern "C"
