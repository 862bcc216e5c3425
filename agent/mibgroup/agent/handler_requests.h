// The agent's own objects all pass over their requests the same way: in
// order, each with its row and its table information, ending the pass at
// the first request that fails. Their handlers differ only in what they
// check and change for one request.
#pragma once

#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/asn1_types.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>

namespace varlune::agent {

// Which requests a pass visits.
enum request_pass : unsigned {
    every_request = 0,
    // Requests an earlier handler has answered are passed over.
    unprocessed = 1u << 0,
    // A request that has failed already ends the pass without an error of
    // this handler's: the agent answers with the first failure.
    until_failed = 1u << 1,
};

// Each request of the pass, with its row (the iterator's data context) and
// its table information, either of them possibly null. fn answers
// SNMP_ERR_NOERROR to go on; any other value becomes the request's error
// and ends the pass, which answers it.
template <class Row, class Fn>
int each_request(varlune_request_info *requests, unsigned pass, Fn fn) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if ((pass & unprocessed) != 0 && r->processed)
            continue;
        if ((pass & until_failed) != 0 && r->status != SNMP_ERR_NOERROR)
            return SNMP_ERR_NOERROR;
        auto *row = static_cast<Row *>(varlune_table_iterator_extract_context(r));
        const int err = fn(r, row, varlune_table_extract_reqinfo(r));
        if (err != SNMP_ERR_NOERROR) {
            varlune_request_set_error(r, err);
            return err;
        }
    }
    return SNMP_ERR_NOERROR;
}

// A GET: fn answers each unanswered request that has a row and table
// information; one without answers noSuchInstance.
template <class Row, class Fn> int answer_gets(varlune_request_info *requests, Fn fn) {
    return each_request<Row>(
        requests, unprocessed,
        [&](varlune_request_info *r, Row *row, varlune_table_reqinfo *t) -> int {
            if (row == nullptr || t == nullptr)
                varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
            else
                fn(r, *row, t->colnum);
            return SNMP_ERR_NOERROR;
        });
}

// The handler of a read-only table: column answers the column of a row and
// says false for a column it does not know. A registration without
// REG_CAN_SET has its writes refused by the agent before they come here;
// should one come, it is refused here too.
template <class Row, class Column>
int read_only_table(const char *handler_name, varlune_agent_request_info *reqinfo,
                    varlune_request_info *requests, Column column) {
    return each_request<Row>(
        requests, unprocessed,
        [&](varlune_request_info *r, Row *row, varlune_table_reqinfo *t) -> int {
            if (reqinfo->mode == MODE_GET && row == nullptr) {
                varlune_request_set_error(r, SNMP_NOSUCHINSTANCE);
                return SNMP_ERR_NOERROR;
            }
            if (t == nullptr)
                return SNMP_ERR_NOERROR;
            if (reqinfo->mode != MODE_GET) {
                snmp_log(LOG_ERR, "problem encountered in %s: unsupported mode\n", handler_name);
                varlune_request_set_error(r, SNMP_ERR_NOTWRITABLE);
            } else if (!column(r, *row, t->colnum)) {
                snmp_log(LOG_ERR, "problem encountered in %s: unknown column\n", handler_name);
            }
            return SNMP_ERR_NOERROR;
        });
}

// wrongType unless the value is an integer.
inline int integer_error(const varlune_varbind *vb) {
    return vb->type != ASN_INTEGER || vb->val.integer == nullptr ? SNMP_ERR_WRONGTYPE
                                                                 : SNMP_ERR_NOERROR;
}

// A writable integer scalar: RESERVE1 checks every request of the pass
// (wrongType, then wrongValue unless valid), COMMIT writes the first
// request's value, GET answers what read gives.
template <class Valid, class Write, class Read>
int integer_scalar(varlune_agent_request_info *reqinfo, varlune_request_info *requests,
                   unsigned pass, Valid valid, Write write, Read read) {
    switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
        return each_request<void>(
            requests, pass, [&](varlune_request_info *r, void *, varlune_table_reqinfo *) -> int {
                const int err = integer_error(r->requestvb);
                if (err == SNMP_ERR_NOERROR && !valid(*r->requestvb->val.integer))
                    return SNMP_ERR_WRONGVALUE;
                return err;
            });
    case MODE_SET_COMMIT:
        write(*requests->requestvb->val.integer);
        break;
    case MODE_GET: {
        const int32_t v = read();
        for (varlune_request_info *r = requests; r != nullptr; r = r->next)
            if ((pass & unprocessed) == 0 || !r->processed)
                snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, v);
        break;
    }
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

} // namespace varlune::agent
