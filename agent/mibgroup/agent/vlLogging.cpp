// tzLoggingTable (1.3.6.1.4.1.8072.1.7.2.1): the library's log handlers as
// rows, by priority and token, with their kind, their maximum priority and
// a row status. A manager may switch a handler on and off, change its
// maximum priority, remove it, or make a new one that writes to standard
// output or standard error, or nowhere.
//
// Kinds that need more than the table holds (a file name, an event-log
// source, a callback) cannot be created here: the token of a row is only a
// label, and naming a file to write through SNMP would let a manager write
// wherever the agent may.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/textual_conventions.h>
#include <varlune/tools.h>

#include "handler_requests.h"
#include "iterator_table.h"
#include "mib_modules_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using varlune::agent::each_request;
using varlune::agent::integer_error;
using varlune::agent::unprocessed;
using varlune::agent::until_failed;

constexpr oid kLoggingTableOid[] = {1, 3, 6, 1, 4, 1, 8072, 1, 7, 2, 1};
enum : uint32_t { COLUMN_TYPE = 3, COLUMN_MAXPRIORITY = 4, COLUMN_STATUS = 5 };
constexpr int kKindUnset = 0;

// The library's writer to the standard streams, taken from the first
// handler this table makes: its state 1 writes to standard output, 0 to
// standard error.
varlune_log_output_fn *std_output = nullptr;

// The handlers the SET in progress made, and those whose kind it set: a
// failed SET takes back these and nothing else. SETs run one at a time.
std::set<varlune_log_handler *> made_by_set;
std::set<varlune_log_handler *> kind_set_by_set;

int output_nowhere(varlune_log_handler *, int, const char *) {
    return 1;
}

bool creatable_kind(int32_t kind) {
    return kind == VARLUNE_LOGHANDLER_STDOUT || kind == VARLUNE_LOGHANDLER_STDERR ||
           kind == VARLUNE_LOGHANDLER_NONE;
}

// Makes a table-made handler write where its kind says.
void apply_kind(varlune_log_handler *h, int kind) {
    h->kind = kind;
    if ((kind == VARLUNE_LOGHANDLER_STDOUT || kind == VARLUNE_LOGHANDLER_STDERR) &&
        std_output != nullptr) {
        h->output = std_output;
        h->state = kind == VARLUNE_LOGHANDLER_STDOUT ? 1 : 0;
    } else {
        h->output = output_nowhere;
    }
}

varlune_varbind *give_handler(varlune_log_handler *h, void **loop_context, void **data_context,
                              varlune_varbind *index) {
    if (h == nullptr)
        return nullptr;
    *loop_context = h;
    *data_context = h;
    snmp_set_var_typed_integer(index, ASN_INTEGER, h->priority);
    const std::string token = h->token != nullptr ? h->token : "";
    snmp_set_var_value(index->next, token.data(), token.size());
    return index;
}

varlune_varbind *tzLoggingTable_first(void **loop_context, void **data_context,
                                      varlune_varbind *index, varlune_iterator_info *) {
    return give_handler(get_logh_head(), loop_context, data_context, index);
}

varlune_varbind *tzLoggingTable_next(void **loop_context, void **data_context,
                                     varlune_varbind *index, varlune_iterator_info *) {
    auto *h = static_cast<varlune_log_handler *>(*loop_context);
    return give_handler(h != nullptr ? h->next : nullptr, loop_context, data_context, index);
}

bool same_row(varlune_table_reqinfo *a, varlune_table_reqinfo *b) {
    return a != nullptr && b != nullptr &&
           snmp_oid_compare(a->index_oid, a->index_oid_len, b->index_oid, b->index_oid_len) == 0;
}

// A new row at RESERVE1: its priority must be one a handler can have, so
// that the row appears under the index it was created with. The answer is
// the request's error.
int create_row(varlune_request_info *requests, varlune_request_info *r, varlune_table_reqinfo *t) {
    varlune_varbind *pri = t->indexes;
    varlune_varbind *tok = pri != nullptr ? pri->next : nullptr;
    if (pri == nullptr || pri->val.integer == nullptr || tok == nullptr ||
        *pri->val.integer < LOG_EMERG || *pri->val.integer > LOG_DEBUG)
        return SNMP_ERR_INCONSISTENTNAME;
    varlune_log_handler *h =
        varlune_register_loghandler(VARLUNE_LOGHANDLER_STDOUT, *pri->val.integer);
    if (h == nullptr)
        return SNMP_ERR_GENERR;
    if (std_output == nullptr)
        std_output = h->output;
    apply_kind(h, kKindUnset);
    h->token = varlune_strdup_and_null(tok->val.string, tok->val_len);
    made_by_set.insert(h);
    for (varlune_request_info *o = requests; o != nullptr; o = o->next)
        if (o == r || same_row(varlune_table_extract_reqinfo(o), t))
            varlune_table_iterator_attach_context(o, h);
    return SNMP_ERR_NOERROR;
}

int32_t value_of(varlune_request_info *r) {
    return r->requestvb->val.integer != nullptr ? *r->requestvb->val.integer : -1;
}

// The SET is over: the rows it removed go, and what it made is no longer
// its to take back.
void end_set(const std::set<varlune_log_handler *> &removed) {
    for (varlune_log_handler *h : removed)
        varlune_remove_loghandler(h);
    made_by_set.clear();
    kind_set_by_set.clear();
}

} // namespace

extern "C" {

int handle_tzLoggingTable(varlune_mib_handler *, varlune_handler_registration *,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        made_by_set.clear();
        kind_set_by_set.clear();
        return each_request<varlune_log_handler>(
            requests, until_failed,
            [&](varlune_request_info *r, varlune_log_handler *h, varlune_table_reqinfo *t) -> int {
                if (t == nullptr)
                    return SNMP_NOSUCHOBJECT;
                if (t->colnum == COLUMN_TYPE || t->colnum == COLUMN_MAXPRIORITY ||
                    t->colnum == COLUMN_STATUS) {
                    if (const int err = integer_error(r->requestvb); err != SNMP_ERR_NOERROR)
                        return err;
                }
                const int32_t v = value_of(r);
                switch (t->colnum) {
                case COLUMN_TYPE:
                    if (!creatable_kind(v))
                        return SNMP_ERR_WRONGVALUE;
                    if (h != nullptr && h->kind != kKindUnset)
                        return SNMP_ERR_NOTWRITABLE;
                    return SNMP_ERR_NOERROR;
                case COLUMN_MAXPRIORITY:
                    return v < LOG_EMERG || v > LOG_DEBUG ? SNMP_ERR_WRONGVALUE : SNMP_ERR_NOERROR;
                case COLUMN_STATUS:
                    if (v <= 0 || v == SNMP_ROW_NOTREADY || v > SNMP_ROW_DESTROY)
                        return SNMP_ERR_WRONGVALUE;
                    if ((v == SNMP_ROW_ACTIVE || v == SNMP_ROW_NOTINSERVICE) && h == nullptr)
                        return SNMP_ERR_INCONSISTENTVALUE;
                    if (v == SNMP_ROW_CREATEANDGO || v == SNMP_ROW_CREATEANDWAIT)
                        return h != nullptr ? SNMP_ERR_INCONSISTENTVALUE
                                            : create_row(requests, r, t);
                    return SNMP_ERR_NOERROR;
                default:
                    return SNMP_NOSUCHOBJECT;
                }
            });
    case MODE_SET_RESERVE2:
        return each_request<varlune_log_handler>(
            requests, until_failed,
            [](varlune_request_info *r, varlune_log_handler *h, varlune_table_reqinfo *t) -> int {
                if (t == nullptr)
                    return SNMP_ERR_NOERROR;
                // Every row this request creates exists by now: a column of a
                // row that is not there is refused before anything changes.
                if (h == nullptr && t->colnum != COLUMN_STATUS)
                    return SNMP_ERR_NOCREATION;
                if (h != nullptr && t->colnum == COLUMN_TYPE) {
                    apply_kind(h, value_of(r));
                    kind_set_by_set.insert(h);
                }
                return SNMP_ERR_NOERROR;
            });
    case MODE_SET_ACTION:
        return each_request<varlune_log_handler>(
            requests, unprocessed | until_failed,
            [](varlune_request_info *r, varlune_log_handler *h, varlune_table_reqinfo *t) -> int {
                const int32_t v = value_of(r);
                if (t != nullptr && t->colnum == COLUMN_STATUS &&
                    (v == SNMP_ROW_ACTIVE || v == SNMP_ROW_CREATEANDGO) &&
                    (h == nullptr || h->kind == kKindUnset))
                    return SNMP_ERR_INCONSISTENTVALUE;
                return SNMP_ERR_NOERROR;
            });
    case MODE_SET_COMMIT: {
        // Removed after the walk, once each: another request of the PDU
        // may still name the same handler.
        std::set<varlune_log_handler *> removed;
        const int err = each_request<varlune_log_handler>(
            requests, unprocessed | until_failed,
            [&](varlune_request_info *r, varlune_log_handler *h, varlune_table_reqinfo *t) -> int {
                const int32_t v = value_of(r);
                if (h == nullptr || t == nullptr) {
                    // Destroying a row that is not there changes nothing.
                    if (t != nullptr && t->colnum == COLUMN_STATUS && v == SNMP_ROW_DESTROY)
                        return SNMP_ERR_NOERROR;
                    return SNMP_ERR_COMMITFAILED;
                }
                if (t->colnum == COLUMN_MAXPRIORITY) {
                    h->severest = v;
                } else if (t->colnum == COLUMN_STATUS) {
                    if (v == SNMP_ROW_ACTIVE || v == SNMP_ROW_CREATEANDGO)
                        varlune_enable_this_loghandler(h);
                    else if (v == SNMP_ROW_NOTINSERVICE || v == SNMP_ROW_CREATEANDWAIT)
                        varlune_disable_this_loghandler(h);
                    else if (v == SNMP_ROW_DESTROY)
                        removed.insert(h);
                }
                return SNMP_ERR_NOERROR;
            });
        if (err != SNMP_ERR_NOERROR)
            return err;
        end_set(removed);
        return SNMP_ERR_NOERROR;
    }
    case MODE_SET_FREE:
    case MODE_SET_UNDO: {
        std::set<varlune_log_handler *> removed;
        each_request<varlune_log_handler>(
            requests, unprocessed,
            [&](varlune_request_info *r, varlune_log_handler *h, varlune_table_reqinfo *t) -> int {
                if (h == nullptr || t == nullptr || r->requestvb->type != ASN_INTEGER)
                    return SNMP_ERR_NOERROR;
                const int32_t v = value_of(r);
                if (t->colnum == COLUMN_TYPE && h->kind == v && kind_set_by_set.count(h) != 0)
                    apply_kind(h, kKindUnset);
                else if (t->colnum == COLUMN_STATUS &&
                         (v == SNMP_ROW_CREATEANDGO || v == SNMP_ROW_CREATEANDWAIT) &&
                         made_by_set.count(h) != 0)
                    removed.insert(h);
                return SNMP_ERR_NOERROR;
            });
        end_set(removed);
        return SNMP_ERR_NOERROR;
    }
    case MODE_GET:
        return varlune::agent::answer_gets<varlune_log_handler>(
            requests, [](varlune_request_info *r, varlune_log_handler &h, uint32_t column) {
                switch (column) {
                case COLUMN_TYPE:
                    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, h.kind);
                    break;
                case COLUMN_MAXPRIORITY:
                    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, h.severest);
                    break;
                case COLUMN_STATUS:
                    snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER,
                                               h.kind == kKindUnset ? SNMP_ROW_NOTREADY
                                               : h.enabled          ? SNMP_ROW_ACTIVE
                                                                    : SNMP_ROW_NOTINSERVICE);
                    break;
                default:
                    varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
                    break;
                }
            });
    default:
        return SNMP_ERR_NOERROR;
    }
}

void init_vlLogging(void) noexcept {
    varlune::agent::register_iterator_table({"tzLoggingTable",
                                             handle_tzLoggingTable,
                                             kLoggingTableOid,
                                             sizeof kLoggingTableOid / sizeof(oid),
                                             REG_READ_WRITE,
                                             tzLoggingTable_first,
                                             tzLoggingTable_next,
                                             nullptr,
                                             {ASN_INTEGER, ASN_PRIV_IMPLIED_OCTET_STR},
                                             COLUMN_TYPE,
                                             COLUMN_STATUS,
                                             nullptr});
}

} // extern "C"
