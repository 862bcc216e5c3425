// Owners for what the engine passes around: blocks from the library's
// allocator, PDUs and transports, each released by the library's own free
// function, so that every early return gives back what it held.
#pragma once

#include <memory>

#include <varlune/pdu.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

namespace varlune {

struct free_deleter {
    void operator()(void *p) const noexcept { varlune_free(p); }
};
// A block from varlune_malloc and its kin.
template <typename T> using owned = std::unique_ptr<T, free_deleter>;

struct pdu_deleter {
    void operator()(varlune_pdu *pdu) const noexcept { snmp_free_pdu(pdu); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_deleter>;

struct varbind_deleter {
    void operator()(varlune_varbind *list) const noexcept { snmp_free_varbind(list); }
};
using varbind_ptr = std::unique_ptr<varlune_varbind, varbind_deleter>;

// A transport that is closed (f_close) as well as freed.
struct transport_closer {
    void operator()(varlune_transport *t) const noexcept {
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
    }
};
using transport_ptr = std::unique_ptr<varlune_transport, transport_closer>;

// A transport record whose socket (if any) is already someone else's, or
// was never opened: only the record goes.
struct transport_freer {
    void operator()(varlune_transport *t) const noexcept { varlune_transport_free(t); }
};
using transport_record_ptr = std::unique_ptr<varlune_transport, transport_freer>;

} // namespace varlune
