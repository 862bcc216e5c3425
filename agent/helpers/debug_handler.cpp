// The debug helper: a view of the registration, its chain and the requests
// before and after the rest of the chain, for finding out why a module
// answers as it does.
#include <cstdint>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/snmp_enum.h>

namespace {

constexpr const char *token = "helper:debug";

const char *or_null(const char *text) {
    return text != nullptr ? text : "(null)";
}

void print_requests(varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        VARLUNE_DEBUGMSG(token, "      #%2d: ", r->index);
        VARLUNE_DEBUGIF(token) {
            debugmsg_var(token, r->requestvb);
        }
        VARLUNE_DEBUGMSG(token, "\n");
        if (r->processed != 0)
            VARLUNE_DEBUGMSG(token, "        [processed]\n");
        if (r->delegated != 0)
            VARLUNE_DEBUGMSG(token, "        [delegated]\n");
        if (r->status != 0)
            VARLUNE_DEBUGMSG(token, "        [status = %d]\n", r->status);
        if (r->parent_data != nullptr) {
            VARLUNE_DEBUGMSG(token, "        [parent data =");
            for (varlune_data_list *d = r->parent_data; d != nullptr; d = d->next)
                VARLUNE_DEBUGMSG(token, " %s", or_null(d->name));
            VARLUNE_DEBUGMSG(token, "]\n");
        }
    }
}

void print_registration(varlune_handler_registration *reginfo) {
    VARLUNE_DEBUGMSG(token, "  Handler Registration Info:\n");
    VARLUNE_DEBUGMSG(token, "    Name:        %s\n", or_null(reginfo->handler_name));
    VARLUNE_DEBUGMSG(token, "    Context:     %s\n", or_null(reginfo->contextName));
    VARLUNE_DEBUGMSG(token, "    Base OID:    ");
    VARLUNE_DEBUGMSGOID(token, reginfo->root_oid, reginfo->root_oid_len);
    VARLUNE_DEBUGMSG(token, "\n");
    VARLUNE_DEBUGMSG(token, "    Modes:       0x%x = ", reginfo->modes);
    for (unsigned bit = 0; bit < 32; ++bit) {
        const uint32_t mask = uint32_t{1} << bit;
        if ((reginfo->modes & mask) != 0)
            VARLUNE_DEBUGMSG(
                token, "%s | ",
                or_null(se_find_label_in_slist("handler_can_mode", static_cast<int>(mask))));
    }
    VARLUNE_DEBUGMSG(token, "\n");
    VARLUNE_DEBUGMSG(token, "    Priority:    %d\n", reginfo->priority);
    VARLUNE_DEBUGMSG(token, "  Handler Calling Chain:\n");
    VARLUNE_DEBUGMSG(token, "   ");
    for (varlune_mib_handler *h = reginfo->handler; h != nullptr; h = h->next) {
        VARLUNE_DEBUGMSG(token, " -> %s", or_null(h->handler_name));
        if (h->myvoid != nullptr)
            VARLUNE_DEBUGMSG(token, " [myvoid = %p]", h->myvoid);
    }
    VARLUNE_DEBUGMSG(token, "\n");
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_get_debug_handler(void) noexcept {
    return varlune_handler_create("debug", varlune_debug_helper);
}

void varlune_init_debug_helper(void) noexcept {
    varlune_mib_handler *h = varlune_get_debug_handler();
    if (h != nullptr)
        varlune_register_handler_by_name("debug", h);
}

int varlune_debug_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                         varlune_agent_request_info *reqinfo,
                         varlune_request_info *requests) noexcept {
    VARLUNE_DEBUGMSGTL(token, "Entering Debugging Helper:\n");
    print_registration(reginfo);
    VARLUNE_DEBUGMSG(token, "  Request information:\n");
    VARLUNE_DEBUGMSG(token, "    Mode:        %s (%d = 0x%x)\n",
                     or_null(se_find_label_in_slist("agent_mode", reqinfo->mode)), reqinfo->mode,
                     static_cast<unsigned>(reqinfo->mode));
    VARLUNE_DEBUGMSG(token, "    Request Variables:\n");
    print_requests(requests);

    VARLUNE_DEBUGMSG(token, "  --- calling next handler --- \n");
    const int ret = varlune_call_next_handler(handler, reginfo, reqinfo, requests);

    VARLUNE_DEBUGMSG(token, "  Results:\n");
    VARLUNE_DEBUGMSG(token, "    Returned code: %d\n", ret);
    VARLUNE_DEBUGMSG(token, "    Returned Variables:\n");
    print_requests(requests);
    VARLUNE_DEBUGMSG(token, "Exiting Debugging Helper:\n");
    return ret;
}

} // extern "C"
