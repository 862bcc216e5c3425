// The cache handler as objects (1.3.6.1.4.1.8072.1.5): the default cache
// timeout, whether caching is on, and tzCacheTable over every cache with a
// root OID, whose timeout and status a manager may change.
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/agent/cache_handler.h>
#include <varlune/agent/scalar.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/pdu.h>
#include <varlune/snmp_alarm.h>
#include <varlune/tools.h>

#include "handler_requests.h"
#include "iterator_table.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using varlune::agent::each_request;
using varlune::agent::integer_error;
using varlune::agent::integer_scalar;
using varlune::agent::unprocessed;
using varlune::agent::until_failed;

constexpr oid kCacheTimeoutOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 5, 1};
constexpr oid kCacheEnabledOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 5, 2};
constexpr oid kCacheTableOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 5, 3};
constexpr size_t kCacheOidLen = sizeof kCacheTimeoutOid / sizeof(oid);
enum : uint32_t { COLUMN_TIMEOUT = 2, COLUMN_STATUS = 3 };
enum { TV_TRUE = 1, TV_FALSE = 2 };
enum {
    CACHE_ENABLED = 1,
    CACHE_DISABLED = 2,
    CACHE_EMPTY = 3,
    CACHE_ACTIVE = 4,
    CACHE_EXPIRED = 5
};

varlune_cache *with_root(varlune_cache *c) {
    while (c != nullptr && c->rootoid == nullptr)
        c = c->next;
    return c;
}

varlune_varbind *give_cache(varlune_cache *c, void **loop_context, void **data_context,
                            varlune_varbind *index) {
    if (c == nullptr)
        return nullptr;
    *loop_context = c;
    *data_context = c;
    snmp_set_var_value(index, c->rootoid, c->rootoid_len * sizeof(oid));
    return index;
}

varlune_varbind *tzCacheTable_first(void **loop_context, void **data_context,
                                    varlune_varbind *index, varlune_iterator_info *) {
    return give_cache(with_root(varlune_cache_list_head()), loop_context, data_context, index);
}

varlune_varbind *tzCacheTable_next(void **loop_context, void **data_context, varlune_varbind *index,
                                   varlune_iterator_info *) {
    auto *c = static_cast<varlune_cache *>(*loop_context);
    return give_cache(c != nullptr ? with_root(c->next) : nullptr, loop_context, data_context,
                      index);
}

int cache_status(varlune_cache *c) {
    if (!c->enabled)
        return CACHE_DISABLED;
    if (c->timestampM == nullptr)
        return CACHE_EMPTY;
    if (c->timeout < 0 || varlune_ready_monotonic(c->timestampM, c->timeout * 1000))
        return CACHE_EXPIRED;
    return CACHE_ACTIVE;
}

bool valid_timeout(int32_t v) {
    return v >= 0;
}
void write_timeout(int32_t v) {
    varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_CACHE_TIMEOUT, v);
}
int32_t read_timeout() {
    return varlune_ds_get_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_CACHE_TIMEOUT);
}

bool valid_truth(int32_t v) {
    return v == TV_TRUE || v == TV_FALSE;
}
void write_enabled(int32_t v) {
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING,
                           v == TV_FALSE ? 1 : 0);
}
int32_t read_enabled() {
    return varlune_ds_get_boolean(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_NO_CACHING) ? TV_FALSE
                                                                                          : TV_TRUE;
}

} // namespace

extern "C" {

int handle_vlCacheTimeout(varlune_mib_handler *, varlune_handler_registration *,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    return integer_scalar(reqinfo, requests, until_failed, valid_timeout, write_timeout,
                          read_timeout);
}

// true(1) while the cache handler caches; false(2) turns it off. The
// default-store switch says the opposite: it is set while caching is off.
int handle_vlCacheEnabled(varlune_mib_handler *, varlune_handler_registration *,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    return integer_scalar(reqinfo, requests, until_failed, valid_truth, write_enabled,
                          read_enabled);
}

int handle_tzCacheTable(varlune_mib_handler *, varlune_handler_registration *,
                        varlune_agent_request_info *reqinfo,
                        varlune_request_info *requests) noexcept {
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        return each_request<varlune_cache>(
            requests, unprocessed | until_failed,
            [](varlune_request_info *r, varlune_cache *c, varlune_table_reqinfo *t) -> int {
                if (c == nullptr || t == nullptr ||
                    (t->colnum != COLUMN_TIMEOUT && t->colnum != COLUMN_STATUS))
                    return SNMP_ERR_NOCREATION;
                if (const int err = integer_error(r->requestvb); err != SNMP_ERR_NOERROR)
                    return err;
                const int32_t v = *r->requestvb->val.integer;
                if (t->colnum == COLUMN_TIMEOUT && v < 0)
                    return SNMP_ERR_WRONGVALUE;
                if (t->colnum == COLUMN_STATUS && (v < CACHE_ENABLED || v > CACHE_EMPTY))
                    return SNMP_ERR_WRONGVALUE;
                return SNMP_ERR_NOERROR;
            });
    case MODE_SET_COMMIT:
        return each_request<varlune_cache>(
            requests, unprocessed | until_failed,
            [](varlune_request_info *r, varlune_cache *c, varlune_table_reqinfo *t) -> int {
                if (c == nullptr || t == nullptr)
                    return SNMP_ERR_COMMITFAILED;
                const int32_t v = *r->requestvb->val.integer;
                if (t->colnum == COLUMN_TIMEOUT) {
                    c->timeout = v;
                    if (c->timer_id != 0)
                        if (struct snmp_alarm *a = sa_find_specific(c->timer_id))
                            a->interval.tv_sec = v;
                } else if (v == CACHE_ENABLED || v == CACHE_DISABLED) {
                    c->enabled = v == CACHE_ENABLED ? 1 : 0;
                } else {
                    // Emptied: its data goes and it counts as never loaded, so
                    // that the next load does not free the data a second time.
                    if (c->free_cache != nullptr && c->valid)
                        c->free_cache(c, c->magic);
                    c->valid = 0;
                    varlune_free(c->timestampM);
                    c->timestampM = nullptr;
                }
                return SNMP_ERR_NOERROR;
            });
    case MODE_GET:
        return varlune::agent::answer_gets<varlune_cache>(
            requests, [](varlune_request_info *r, varlune_cache &c, uint32_t column) {
                if (column == COLUMN_TIMEOUT)
                    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, c.timeout);
                else if (column == COLUMN_STATUS)
                    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, cache_status(&c));
                else
                    varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
            });
    default:
        return SNMP_ERR_NOERROR;
    }
}

void init_vlCache(void) noexcept {
    VARLUNE_DEBUGMSGTL("vlCacheScalars", "Initializing\n");
    varlune_scalar_register(varlune_registration_create_for_method(
        "vlCacheTimeout", handle_vlCacheTimeout, kCacheTimeoutOid, kCacheOidLen, REG_READ_WRITE));
    varlune_scalar_register(varlune_registration_create_for_method(
        "vlCacheEnabled", handle_vlCacheEnabled, kCacheEnabledOid, kCacheOidLen, REG_READ_WRITE));

    varlune::agent::register_iterator_table({"tzCacheTable",
                                             handle_tzCacheTable,
                                             kCacheTableOid,
                                             kCacheOidLen,
                                             REG_READ_WRITE,
                                             tzCacheTable_first,
                                             tzCacheTable_next,
                                             nullptr,
                                             {ASN_PRIV_IMPLIED_OBJECT_ID},
                                             COLUMN_TIMEOUT,
                                             COLUMN_STATUS,
                                             nullptr});
}

} // extern "C"
