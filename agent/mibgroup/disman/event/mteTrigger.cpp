// Event MIB triggers: the rows of "mteTriggerTable", their sampling alarms
// and the run that samples a trigger, matches the instances against the
// previous sample and fires the events of its tests.
#include <cinttypes>
#include <cstring>
#include <map>
#include <set>

#include <varlune/agent/agent.h>
#include <varlune/agent/snmp_agent.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/int64.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/snmp_alarm.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteRows.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"

varlune_tdata *trigger_table_data = nullptr;

using namespace varlune::mte;

namespace {

constexpr u_char kRetryMarker = 0xC7;

// Armed bits kept in each sample's spare integer field.
constexpr int32_t kArmRise = 0x01;
constexpr int32_t kArmFall = 0x02;
constexpr int32_t kArmDeltaRise = 0x04;
constexpr int32_t kArmDeltaFall = 0x08;
constexpr int32_t kArmBool = 0x10;
constexpr int32_t kArmAll = 0x1F;

constexpr uint32_t kRunnable =
    MTE_TRIGGER_FLAG_ENABLED | MTE_TRIGGER_FLAG_ACTIVE | MTE_TRIGGER_FLAG_VALID;

// The first run's one-shot alarm of each scheduled trigger, so that
// removing the trigger cancels that run too.
std::map<mteTrigger *, uint32_t> &first_runs() {
    static std::map<mteTrigger *, uint32_t> runs;
    return runs;
}

// Triggers inside their run, and those of them deleted meanwhile (a set
// event may write the trigger table): their record goes when the run ends.
std::set<mteTrigger *> &running() {
    static std::set<mteTrigger *> s;
    return s;
}
std::set<mteTrigger *> &doomed() {
    static std::set<mteTrigger *> s;
    return s;
}

void free_record(mteTrigger *t) {
    snmp_free_varbind(t->old_results);
    snmp_free_varbind(t->old_deltaDs);
    close_row_session(t->session);
    varlune_free(t);
}

// ---- sample values ----

bool is_integer_type(u_char type) {
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_COUNTER64:
    case ASN_UINTEGER:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_I64:
    case ASN_OPAQUE_U64:
        return true;
    default:
        return false;
    }
}

bool is_64bit(u_char type) {
    return type == ASN_COUNTER64 || type == ASN_OPAQUE_COUNTER64 || type == ASN_OPAQUE_I64 ||
           type == ASN_OPAQUE_U64;
}

// A sample at its real value: a signed value, or for an unsigned 64-bit
// sample past the signed range the flag `huge` (greater than any 32-bit
// threshold).
struct Number {
    int64_t value = 0;
    bool huge = false;
};

// The sample's bits as a 64-bit word; false when it holds no number.
bool raw_bits(const varlune_varbind *v, uint64_t *bits) {
    if (!is_integer_type(v->type) || v->val.ptr == nullptr)
        return false;
    if (is_64bit(v->type)) {
        if (v->val_len < sizeof(counter64))
            return false;
        const counter64 *c = v->val.counter64;
        *bits = (static_cast<uint64_t>(c->high) << 32) | c->low;
        return true;
    }
    if (v->val_len < sizeof(uint32_t))
        return false;
    *bits = *v->val.uinteger;
    return true;
}

bool number_of(const varlune_varbind *v, Number *n) {
    uint64_t bits = 0;
    if (!raw_bits(v, &bits))
        return false;
    switch (v->type) {
    case ASN_INTEGER:
        n->value = static_cast<int32_t>(static_cast<uint32_t>(bits));
        break;
    case ASN_OPAQUE_I64:
        n->value = static_cast<int64_t>(bits);
        break;
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_U64:
        n->huge = bits > static_cast<uint64_t>(INT64_MAX);
        n->value = n->huge ? INT64_MAX : static_cast<int64_t>(bits);
        break;
    default: // the unsigned 32-bit types
        n->value = static_cast<int64_t>(bits);
        break;
    }
    return true;
}

// current - previous, wrapping at the current sample's width and read as
// a signed number of that width.
bool delta_of(const varlune_varbind *cur, const varlune_varbind *prev, Number *n) {
    uint64_t c = 0;
    uint64_t p = 0;
    if (!raw_bits(cur, &c) || !raw_bits(prev, &p))
        return false;
    if (is_64bit(cur->type))
        n->value = static_cast<int64_t>(c - p);
    else
        n->value = static_cast<int32_t>(static_cast<uint32_t>(c) - static_cast<uint32_t>(p));
    n->huge = false;
    return true;
}

// -1, 0 or 1 as the number is below, at or above the threshold.
int compare_to(const Number &n, int32_t threshold) {
    if (n.huge || n.value > threshold)
        return 1;
    return n.value < threshold ? -1 : 0;
}

bool is_placeholder(const varlune_varbind *v) {
    return v->type == ASN_NULL;
}

varlune_varbind *placeholder(const oid *name, size_t name_len) {
    varlune_varbind *v = nullptr;
    snmp_varlist_add_variable(&v, name, name_len, ASN_NULL, nullptr, 0);
    return v;
}

bool same_value(const varlune_varbind *a, const varlune_varbind *b) {
    return a->val_len == b->val_len &&
           (a->val_len == 0 || std::memcmp(a->val.string, b->val.string, a->val_len) == 0);
}

const oid *suffix_of(const varlune_varbind *v, size_t prefix_len, size_t *len) {
    if (v->name_length <= prefix_len) {
        *len = 0;
        return nullptr;
    }
    *len = v->name_length - prefix_len;
    return v->name + prefix_len;
}

// ---- one run ----

class Run {
  public:
    explicit Run(mteTrigger *t) : t_(t) {}
    ~Run() {
        snmp_free_varbind(cur_);
        snmp_free_varbind(prev_);
        snmp_free_varbind(markers_);
    }
    void go();

  private:
    bool sample();
    bool fetch_markers();
    bool match();
    bool align_markers();
    void existence();
    bool value_of(varlune_varbind *c, varlune_varbind *p, Number *n);
    void boolean();
    void threshold();
    void delta_threshold();
    void keep(bool with_markers);
    bool fire(const char *owner, const char *name, varlune_varbind *instance);
    bool gone() const { return doomed().count(t_) != 0; }
    void trace_oid(const char *token, const char *lead, const varlune_varbind *v,
                   const char *tail) const;

    mteTrigger *t_;
    varlune_varbind *cur_ = nullptr;
    varlune_varbind *prev_ = nullptr;
    varlune_varbind *markers_ = nullptr;
    bool had_prev_ = false;
    bool numbers_ = false;
    int32_t uptime_ = 0;
};

void Run::trace_oid(const char *token, const char *lead, const varlune_varbind *v,
                    const char *tail) const {
    VARLUNE_DEBUGMSGTL(token, "%s", lead);
    VARLUNE_DEBUGMSGOID(token, v->name, v->name_length);
    VARLUNE_DEBUGMSG(token, "%s", tail);
}

bool Run::sample() {
    const bool wild = (t_->flags & MTE_TRIGGER_FLAG_VWILD) != 0;
    if (snmp_varlist_add_variable(&cur_, t_->value_id, t_->value_id_len, ASN_NULL, nullptr, 0) ==
        nullptr) {
        mte_trigger_report_failure("failed to create mteTrigger query varbind");
        return false;
    }
    const int rc =
        wild ? varlune_query_walk(cur_, t_->session) : varlune_query_get(cur_, t_->session);
    if (rc != 0) {
        VARLUNE_DEBUGMSGTL("disman:event:trigger:monitor", "Trigger query (%s) failed: %d\n",
                           wild ? "walk" : "get", rc);
        mte_trigger_report_failure("failed to run mteTrigger query");
        return false;
    }
    // A walk that found nothing hands back the query itself: no instance.
    if (wild && cur_->next == nullptr && cur_->name_length == t_->value_id_len &&
        cur_->type == ASN_NULL) {
        snmp_free_varbind(cur_);
        cur_ = nullptr;
    }
    for (varlune_varbind *v = cur_; v != nullptr; v = v->next)
        if (v->type == SNMP_NOSUCHOBJECT || v->type == SNMP_NOSUCHINSTANCE ||
            v->type == kRetryMarker)
            snmp_set_var_typed_value(v, ASN_NULL, nullptr, 0);

    // The uptime dates the sample for the discontinuity check; a run that
    // cannot read it has no trustworthy sample and stops before any test.
    VARLUNE_DEBUGMSGTL("disman:event:delta", "retrieve sysUpTime.0\n");
    varlune_varbind *up = nullptr;
    if (snmp_varlist_add_variable(&up, mte_sysuptime_oid, mte_sysuptime_len, ASN_NULL, nullptr,
                                  0) == nullptr) {
        mte_trigger_report_failure("failed to create mteTrigger query varbind");
        return false;
    }
    const int up_rc = varlune_query_get(up, t_->session);
    const bool up_ok = up_rc == 0 && up->type == ASN_TIMETICKS && up->val.integer != nullptr &&
                       up->val_len >= sizeof(int32_t);
    if (up_ok)
        uptime_ = *up->val.integer;
    snmp_free_varbind(up);
    if (!up_ok) {
        mte_trigger_report_failure("failed to run mteTrigger sysUpTime.0 query");
        return false;
    }
    return true;
}

bool Run::fetch_markers() {
    if ((t_->flags & MTE_TRIGGER_FLAG_SYSUPT) != 0)
        return true;
    const bool wild = (t_->flags & MTE_TRIGGER_FLAG_DWILD) != 0;
    VARLUNE_DEBUGMSGTL("disman:event:delta", "retrieve discontinuity marker(s): ");
    VARLUNE_DEBUGMSGOID("disman:event:delta", t_->discontinuity_id, t_->discontinuity_id_len);
    VARLUNE_DEBUGMSG("disman:event:delta", "%s\n", wild ? " (wild)" : "");
    if (snmp_varlist_add_variable(&markers_, t_->discontinuity_id, t_->discontinuity_id_len,
                                  ASN_NULL, nullptr, 0) == nullptr) {
        mte_trigger_report_failure("failed to create mteTrigger delta query varbind");
        return false;
    }
    const int rc =
        wild ? varlune_query_walk(markers_, t_->session) : varlune_query_get(markers_, t_->session);
    if (rc != 0) {
        mte_trigger_report_failure("failed to run mteTrigger delta query");
        return false;
    }
    if (wild && markers_->next == nullptr && markers_->name_length == t_->discontinuity_id_len &&
        markers_->type == ASN_NULL) {
        snmp_free_varbind(markers_);
        markers_ = nullptr;
    }
    return true;
}

// Walks both lists in OID order so that afterwards they name the same
// instances in the same order, placeholders standing for the missing ones.
bool Run::match() {
    varlune_varbind **cp = &cur_;
    varlune_varbind **pp = &prev_;
    while (*cp != nullptr) {
        varlune_varbind *c = *cp;
        varlune_varbind *p = *pp;
        if (p == nullptr) {
            c->index = kArmAll;
            if (had_prev_) {
                varlune_varbind *ph = placeholder(c->name, c->name_length);
                if (ph == nullptr)
                    return false;
                *pp = ph;
                pp = &ph->next;
            }
            cp = &c->next;
            continue;
        }
        const int cmp = snmp_oid_compare(c->name, c->name_length, p->name, p->name_length);
        if (cmp < 0) {
            varlune_varbind *ph = placeholder(c->name, c->name_length);
            if (ph == nullptr)
                return false;
            ph->next = p;
            *pp = ph;
            pp = &ph->next;
            c->index = kArmAll;
            cp = &c->next;
        } else if (cmp == 0) {
            c->index = p->index;
            cp = &c->next;
            pp = &p->next;
        } else if (is_placeholder(p)) {
            *pp = p->next;
            p->next = nullptr;
            snmp_free_var(p);
        } else {
            varlune_varbind *ph = placeholder(p->name, p->name_length);
            if (ph == nullptr)
                return false;
            ph->index = 0;
            ph->next = c;
            *cp = ph;
            cp = &ph->next;
            pp = &p->next;
        }
    }
    // Real instances past the end of this sample vanished; placeholders
    // there stood for instances already gone and are dropped.
    while (*pp != nullptr) {
        varlune_varbind *p = *pp;
        if (is_placeholder(p)) {
            *pp = p->next;
            p->next = nullptr;
            snmp_free_var(p);
            continue;
        }
        varlune_varbind *ph = placeholder(p->name, p->name_length);
        if (ph == nullptr)
            return false;
        *cp = ph;
        cp = &ph->next;
        pp = &p->next;
    }
    return true;
}

bool Run::fire(const char *owner, const char *name, varlune_varbind *instance) {
    t_->fired_instance = instance;
    size_t len = 0;
    const oid *suffix = suffix_of(instance, t_->value_id_len, &len);
    mte_event_fire(owner, name, t_, const_cast<oid *>(suffix), len);
    t_->fired_instance = nullptr;
    return !gone();
}

void Run::existence() {
    if ((t_->test & MTE_TRIGGER_EXISTENCE) == 0 || t_->exist_event_name[0] == '\0')
        return;
    t_->firing_objects_owner = t_->exist_objects_owner;
    t_->firing_objects_name = t_->exist_objects_name;
    const char *owner = t_->exist_event_owner;
    const char *name = t_->exist_event_name;
    if (!had_prev_) {
        if ((t_->exist_test & MTE_EXIST_PRESENT) != 0 &&
            (t_->exist_startup & MTE_EXIST_PRESENT) != 0)
            for (varlune_varbind *c = cur_; c != nullptr; c = c->next) {
                if (c->type == ASN_NULL)
                    continue;
                trace_oid("disman:event:trigger:fire", "Firing initial existence test: ", c,
                          " (present)\n");
                if (!fire(owner, name, c))
                    return;
            }
        if ((t_->exist_test & MTE_EXIST_ABSENT) != 0 &&
            (t_->exist_startup & MTE_EXIST_ABSENT) != 0 &&
            (t_->flags & MTE_TRIGGER_FLAG_VWILD) == 0 && cur_ != nullptr &&
            cur_->type == ASN_NULL) {
            trace_oid("disman:event:trigger:fire", "Firing initial existence test: ", cur_,
                      " (absent)\n");
            fire(owner, name, cur_);
        }
        return;
    }
    for (varlune_varbind *c = cur_, *p = prev_; c != nullptr && p != nullptr;
         c = c->next, p = p->next) {
        varlune_varbind *which = nullptr;
        const char *how = nullptr;
        if ((t_->exist_test & MTE_EXIST_PRESENT) != 0 && c->type != ASN_NULL &&
            p->type == ASN_NULL) {
            which = c;
            how = " (present)\n";
        } else if ((t_->exist_test & MTE_EXIST_ABSENT) != 0 && c->type == ASN_NULL &&
                   p->type != ASN_NULL) {
            // The vanished instance's last value goes with the notification.
            which = p;
            how = " (absent)\n";
        } else if ((t_->exist_test & MTE_EXIST_CHANGED) != 0 && !same_value(c, p)) {
            which = c;
            how = " (changed)\n";
        }
        if (which == nullptr)
            continue;
        trace_oid("disman:event:trigger:fire", "Firing existence test: ", which, how);
        if (!fire(owner, name, which))
            return;
    }
}

// The instance's marker in a list aligned by instance: the one of the
// same instance suffix.
const varlune_varbind *marker_for(const varlune_varbind *list, const mteTrigger *t,
                                  const varlune_varbind *instance) {
    size_t len = 0;
    const oid *suffix = suffix_of(instance, t->value_id_len, &len);
    for (const varlune_varbind *m = list; m != nullptr; m = m->next) {
        size_t mlen = 0;
        const oid *msuffix = suffix_of(m, t->discontinuity_id_len, &mlen);
        if (mlen == len && (len == 0 || std::memcmp(msuffix, suffix, len * sizeof(oid)) == 0))
            return m;
    }
    return nullptr;
}

// Each sample gets the marker of its instance, an empty one (no value)
// where the marker is missing; markers without a sample go.
bool Run::align_markers() {
    varlune_varbind *aligned = nullptr;
    varlune_varbind **tail = &aligned;
    for (const varlune_varbind *c = cur_; c != nullptr; c = c->next) {
        const varlune_varbind *m = marker_for(markers_, t_, c);
        varlune_varbind *copy = nullptr;
        if (m != nullptr) {
            copy = snmp_clone_varbind(const_cast<varlune_varbind *>(m));
            if (copy != nullptr) {
                snmp_free_varbind(copy->next);
                copy->next = nullptr;
            }
        } else {
            size_t len = 0;
            const oid *suffix = suffix_of(c, t_->value_id_len, &len);
            oid name[MTE_MAX_OID_LEN];
            size_t name_len = t_->discontinuity_id_len;
            std::memcpy(name, t_->discontinuity_id, name_len * sizeof(oid));
            if (name_len + len <= MTE_MAX_OID_LEN && len > 0) {
                std::memcpy(name + name_len, suffix, len * sizeof(oid));
                name_len += len;
            }
            copy = placeholder(name, name_len);
        }
        if (copy == nullptr) {
            snmp_free_varbind(aligned);
            mte_trigger_report_failure("failed to create mteTrigger discontinuity varbind");
            return false;
        }
        *tail = copy;
        tail = &copy->next;
    }
    snmp_free_varbind(markers_);
    markers_ = aligned;
    return true;
}

// The value a boolean or threshold test judges for instance c (previous
// entry p): the sample itself, or under delta sampling its change.
bool Run::value_of(varlune_varbind *c, varlune_varbind *p, Number *n) {
    if (c->type == ASN_NULL)
        return false;
    if (!is_integer_type(c->type)) {
        trace_oid("disman:event:trigger", "Returned non-integer result(s): ", c, "");
        VARLUNE_DEBUGMSG("disman:event:trigger", " (boolean/threshold) %d\n", int(c->type));
        return false;
    }
    if ((t_->flags & MTE_TRIGGER_FLAG_DELTA) == 0)
        return number_of(c, n);
    if ((t_->flags & MTE_TRIGGER_FLAG_DWILD) != 0 && (t_->flags & MTE_TRIGGER_FLAG_SYSUPT) == 0) {
        const varlune_varbind *m = marker_for(markers_, t_, c);
        const varlune_varbind *old = marker_for(t_->old_deltaDs, t_, c);
        if (m == nullptr || m->type == ASN_NULL || m->val_len == 0 || old == nullptr ||
            old->type != m->type || !same_value(m, old)) {
            trace_oid("disman:event:delta", "discontinuity occurred: ", c, " \n");
            return false;
        }
    }
    if (p == nullptr || is_placeholder(p)) {
        trace_oid("disman:event:delta", "missing sample: ", c, " \n");
        return false;
    }
    if (!delta_of(c, p, n))
        return false;
    Number was;
    Number now;
    number_of(p, &was);
    number_of(c, &now);
    trace_oid("disman:event:delta", "delta sample: ", c, "");
    VARLUNE_DEBUGMSG("disman:event:delta", " (%" PRId64 " - %" PRId64 ") = %" PRId64 "\n",
                     now.value, was.value, n->value);
    return true;
}

void Run::boolean() {
    if ((t_->test & MTE_TRIGGER_BOOLEAN) == 0 || t_->bool_event_name[0] == '\0')
        return;
    t_->firing_objects_owner = t_->bool_objects_owner;
    t_->firing_objects_name = t_->bool_objects_name;
    static const char *const ops[] = {"??", "!=", "==", "<", "<=", ">", ">="};
    for (varlune_varbind *c = cur_, *p = prev_; c != nullptr;
         c = c->next, p = p != nullptr ? p->next : nullptr) {
        Number n;
        if (!value_of(c, p, &n))
            continue;
        const int cmp = compare_to(n, t_->bool_value);
        bool result = false;
        switch (t_->bool_comparison) {
        case MTE_BOOL_UNEQUAL:
            result = cmp != 0;
            break;
        case MTE_BOOL_EQUAL:
            result = cmp == 0;
            break;
        case MTE_BOOL_LESS:
            result = cmp < 0;
            break;
        case MTE_BOOL_LESSEQUAL:
            result = cmp <= 0;
            break;
        case MTE_BOOL_GREATER:
            result = cmp > 0;
            break;
        case MTE_BOOL_GREATEREQUAL:
            result = cmp >= 0;
            break;
        default:
            break;
        }
        const int op =
            t_->bool_comparison >= 1 && t_->bool_comparison <= 6 ? t_->bool_comparison : 0;
        VARLUNE_DEBUGMSGTL("disman:event:delta", "Bool comparison: (%" PRId64 " %s %ld) %d\n",
                           n.value, ops[op], long(t_->bool_value), result ? 1 : 0);
        if (!result) {
            c->index |= kArmBool;
            continue;
        }
        if ((c->index & kArmBool) == 0)
            continue;
        c->index &= ~kArmBool;
        const bool startup = (t_->flags & MTE_TRIGGER_FLAG_BSTART) != 0;
        if (!had_prev_ && !startup)
            continue;
        trace_oid("disman:event:trigger:fire", "Firing boolean test: ", c,
                  had_prev_ ? "\n" : " (startup)\n");
        if (!fire(t_->bool_event_owner, t_->bool_event_name, c))
            return;
    }
}

void Run::threshold() {
    if ((t_->test & MTE_TRIGGER_THRESHOLD) == 0 ||
        (t_->thresh_rise_event_name[0] == '\0' && t_->thresh_fall_event_name[0] == '\0'))
        return;
    t_->firing_objects_owner = t_->thresh_objects_owner;
    t_->firing_objects_name = t_->thresh_objects_name;
    const bool rise_start = t_->thresh_startup == MTE_THRESH_START_RISE ||
                            t_->thresh_startup == MTE_THRESH_START_RISEFALL;
    const bool fall_start = t_->thresh_startup == MTE_THRESH_START_FALL ||
                            t_->thresh_startup == MTE_THRESH_START_RISEFALL;
    for (varlune_varbind *c = cur_, *p = prev_; c != nullptr;
         c = c->next, p = p != nullptr ? p->next : nullptr) {
        Number n;
        if (!value_of(c, p, &n))
            continue;
        if (compare_to(n, t_->thresh_rising) >= 0 && (c->index & kArmRise) != 0) {
            c->index &= ~kArmRise;
            c->index |= kArmFall;
            if (had_prev_ || rise_start) {
                trace_oid("disman:event:trigger:fire", "Firing rising threshold test: ", c, "\n");
                if (t_->thresh_rise_event_name[0] != '\0' &&
                    !fire(t_->thresh_rise_event_owner, t_->thresh_rise_event_name, c))
                    return;
            }
        }
        if (compare_to(n, t_->thresh_falling) <= 0 && (c->index & kArmFall) != 0) {
            c->index &= ~kArmFall;
            c->index |= kArmRise;
            if (had_prev_ || fall_start) {
                trace_oid("disman:event:trigger:fire", "Firing falling threshold test: ", c, "\n");
                if (t_->thresh_fall_event_name[0] != '\0' &&
                    !fire(t_->thresh_fall_event_owner, t_->thresh_fall_event_name, c))
                    return;
            }
        }
    }
}

void Run::delta_threshold() {
    if ((t_->test & MTE_TRIGGER_THRESHOLD) == 0 ||
        (t_->thresh_drise_event_name[0] == '\0' && t_->thresh_dfall_event_name[0] == '\0'))
        return;
    if ((t_->flags & MTE_TRIGGER_FLAG_DELTA) != 0) {
        VARLUNE_DEBUGMSGTL("disman:event:trigger", "Delta-threshold on delta-sample\n");
        return;
    }
    if (!had_prev_)
        return;
    t_->firing_objects_owner = t_->thresh_objects_owner;
    t_->firing_objects_name = t_->thresh_objects_name;
    for (varlune_varbind *c = cur_, *p = prev_; c != nullptr && p != nullptr;
         c = c->next, p = p->next) {
        if (c->type == ASN_NULL || is_placeholder(p))
            continue;
        Number diff;
        if (!delta_of(c, p, &diff))
            continue;
        const int32_t before = c->index;
        if (compare_to(diff, t_->thresh_delta_rising) >= 0 && (c->index & kArmDeltaRise) != 0) {
            c->index &= ~kArmDeltaRise;
            c->index |= kArmDeltaFall;
            trace_oid("disman:event:trigger:fire", "Firing rising delta threshold test: ", c, "\n");
            if (t_->thresh_drise_event_name[0] != '\0' &&
                !fire(t_->thresh_drise_event_owner, t_->thresh_drise_event_name, c))
                return;
        }
        if (compare_to(diff, t_->thresh_delta_falling) <= 0 && (before & kArmDeltaFall) != 0) {
            c->index &= ~kArmDeltaFall;
            c->index |= kArmDeltaRise;
            trace_oid("disman:event:trigger:fire", "Firing falling delta threshold test: ", c,
                      "\n");
            if (t_->thresh_dfall_event_name[0] != '\0' &&
                !fire(t_->thresh_dfall_event_owner, t_->thresh_dfall_event_name, c))
                return;
        }
    }
}

// This sample becomes the reference of the next run. An empty sample is
// kept as one placeholder at the value ID itself, so that the next run
// still knows a sample was taken.
void Run::keep(bool with_markers) {
    snmp_free_varbind(t_->old_results);
    t_->old_results = cur_ != nullptr ? cur_ : placeholder(t_->value_id, t_->value_id_len);
    cur_ = nullptr;
    if (with_markers) {
        snmp_free_varbind(t_->old_deltaDs);
        t_->old_deltaDs = markers_;
        markers_ = nullptr;
        t_->last_sysuptime = uptime_;
    }
}

void Run::go() {
    if (!sample())
        return;
    const bool value_tests = (t_->test & (MTE_TRIGGER_BOOLEAN | MTE_TRIGGER_THRESHOLD)) != 0;
    for (const varlune_varbind *c = cur_; c != nullptr && !numbers_; c = c->next)
        numbers_ = is_integer_type(c->type);
    const bool delta = (t_->flags & MTE_TRIGGER_FLAG_DELTA) != 0;
    // Every query is made before anything is matched or fired, so that a
    // failed one leaves the trigger as it was and fires nothing.
    if (value_tests && numbers_ && delta && !fetch_markers())
        return;

    // The previous sample is the run's while it works, so that a set event
    // writing this trigger's row cannot free it underneath.
    prev_ = t_->old_results;
    t_->old_results = nullptr;
    had_prev_ = prev_ != nullptr;
    if (!match()) {
        mte_trigger_report_failure("failed to create mteTrigger temp varbind");
        t_->old_results = prev_;
        prev_ = nullptr;
        return;
    }
    existence();
    if (gone())
        return;
    if (!value_tests) {
        keep(false);
        return;
    }
    if (!numbers_) {
        if (cur_ != nullptr) {
            trace_oid("disman:event:trigger", "Returned non-integer result(s): ", cur_, "");
            VARLUNE_DEBUGMSG("disman:event:trigger", " (boolean/threshold) %d\n", int(cur_->type));
        }
        keep(false);
        return;
    }
    if (delta) {
        if (!had_prev_) {
            keep(true);
            return;
        }
        if (uptime_ < t_->last_sysuptime) {
            VARLUNE_DEBUGMSGTL("disman:event:delta", "single discontinuity: (sysUT)\n");
            keep(true);
            return;
        }
        if ((t_->flags & MTE_TRIGGER_FLAG_SYSUPT) == 0) {
            if ((t_->flags & MTE_TRIGGER_FLAG_DWILD) != 0) {
                if (!align_markers()) {
                    t_->old_results = prev_;
                    prev_ = nullptr;
                    return;
                }
            } else if (t_->old_deltaDs == nullptr || markers_ == nullptr ||
                       t_->old_deltaDs->type != markers_->type ||
                       !same_value(t_->old_deltaDs, markers_)) {
                VARLUNE_DEBUGMSGTL("disman:event:delta", "single discontinuity: (");
                VARLUNE_DEBUGMSGOID("disman:event:delta", t_->discontinuity_id,
                                    t_->discontinuity_id_len);
                VARLUNE_DEBUGMSG("disman:event:delta", ")\n");
                keep(true);
                return;
            }
        }
    }
    boolean();
    if (gone())
        return;
    threshold();
    if (gone())
        return;
    delta_threshold();
    if (gone())
        return;
    keep(delta);
}

} // namespace

bool mte_is_sysuptime(const oid *name, size_t len) {
    return snmp_oid_compare(name, len, mte_sysuptime_oid, mte_sysuptime_len) == 0;
}

void mte_trigger_container_init(void) {
    if (trigger_table_data != nullptr)
        return;
    (void)make_container(trigger_table_data, "mteTriggerTable");
}

varlune_tdata_row *mte_trigger_new(const char *owner, const char *name, int fixed) {
    mte_trigger_container_init();
    if (trigger_table_data == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSGTL("disman:event:table", "Create trigger entry (%s, %s)\n",
                       owner != nullptr ? owner : "", name != nullptr ? name : "");
    auto *t = static_cast<mteTrigger *>(varlune_calloc(1, sizeof(mteTrigger)));
    if (t == nullptr)
        return nullptr;
    copy_text(t->owner, sizeof t->owner, owner);
    copy_text(t->name, sizeof t->name, name);
    t->value_id_len = 2; // 0.0
    t->frequency = 600;
    t->flags = MTE_TRIGGER_FLAG_SYSUPT | MTE_TRIGGER_FLAG_BSTART;
    if (fixed != 0)
        t->flags |= MTE_TRIGGER_FLAG_FIXED;
    std::memcpy(t->discontinuity_id, mte_sysuptime_oid, sizeof mte_sysuptime_oid);
    t->discontinuity_id_len = mte_sysuptime_len;
    t->discontinuity_id_type = MTE_DELTAD_TTICKS;
    t->exist_test = MTE_EXIST_PRESENT | MTE_EXIST_ABSENT;
    t->exist_startup = MTE_EXIST_PRESENT | MTE_EXIST_ABSENT;
    t->bool_comparison = MTE_BOOL_UNEQUAL;
    t->thresh_startup = MTE_THRESH_START_RISEFALL;
    varlune_tdata_row *row = file_row(trigger_table_data, t, owner_name_key(t->owner, t->name));
    if (row == nullptr)
        return nullptr;
    VARLUNE_DEBUGMSG("disman:event:table", "Trigger entry created\n");
    return row;
}

void mte_trigger_delete(varlune_tdata_row *row) {
    if (row == nullptr || trigger_table_data == nullptr)
        return;
    auto *t = static_cast<mteTrigger *>(varlune_tdata_row_remove(trigger_table_data, row));
    if (t == nullptr)
        return;
    mte_trigger_unschedule(t);
    if (running().count(t) != 0) {
        doomed().insert(t);
        return;
    }
    free_record(t);
}

void mte_trigger_schedule(mteTrigger *trigger) {
    if (trigger == nullptr)
        return;
    mte_trigger_unschedule(trigger);
    if (trigger->frequency == 0)
        return;
    const uint32_t first = snmp_alarm_register(0, 0, mte_trigger_run, trigger);
    if (first != 0)
        first_runs()[trigger] = first;
    trigger->alarm =
        snmp_alarm_register(trigger->frequency, SA_FLAG_REPEAT, mte_trigger_run, trigger);
}

void mte_trigger_unschedule(mteTrigger *trigger) {
    if (trigger == nullptr)
        return;
    if (auto it = first_runs().find(trigger); it != first_runs().end()) {
        snmp_alarm_unregister(it->second);
        first_runs().erase(it);
    }
    if (trigger->alarm != 0) {
        snmp_alarm_unregister(trigger->alarm);
        trigger->alarm = 0;
    }
}

void mte_trigger_report_failure(const char *text) {
    snmp_log(LOG_ERR, "%s\n", text != nullptr ? text : "");
}

void mte_trigger_run(uint32_t reg, void *clientarg) {
    auto *t = static_cast<mteTrigger *>(clientarg);
    if (t == nullptr) {
        snmp_alarm_unregister(reg);
        return;
    }
    if (auto it = first_runs().find(t); it != first_runs().end() && it->second == reg)
        first_runs().erase(it);
    if ((t->flags & kRunnable) != kRunnable || running().count(t) != 0)
        return;
    if (varlune_processing_set != nullptr) {
        VARLUNE_DEBUGMSGTL("disman:event:trigger:monitor",
                           "Skipping trigger (%s) while varlune_processing_set\n", t->name);
        return;
    }
    VARLUNE_DEBUGMSGTL("disman:event:trigger:monitor", "Running trigger (%s)\n", t->name);
    running().insert(t);
    {
        Run run(t);
        run.go();
    }
    t->firing_objects_owner = nullptr;
    t->firing_objects_name = nullptr;
    t->fired_instance = nullptr;
    running().erase(t);
    if (doomed().erase(t) != 0)
        free_record(t);
}

extern "C" void init_mteTrigger(void) noexcept {
    mte_trigger_container_init();
}
