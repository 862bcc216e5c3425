// Owning pointers for the PDUs and varbind lists that tests make or receive.
#pragma once

#include <memory>

#include <varlune/varlune.h>

namespace pdutest {

struct PduDeleter {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<varlune_pdu, PduDeleter>;

struct VarbindDeleter {
    void operator()(varlune_varbind *v) const { snmp_free_varbind(v); }
};
using VarbindPtr = std::unique_ptr<varlune_varbind, VarbindDeleter>;

} // namespace pdutest
