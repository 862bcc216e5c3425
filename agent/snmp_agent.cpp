// Agent sessions and the lists of the SET machine. Request dispatch builds
// on these.
#include <varlune/agent/agent.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

extern "C" {

varlune_agent_session *varlune_processing_set = nullptr;
varlune_agent_session *varlune_agent_queued_list = nullptr;
int varlune_agent_running = 1;
varlune_session *varlune_main_session = nullptr;

} // extern "C"

namespace {
varlune_agent_session *delegated_list = nullptr;
varlune_agent_session *current_session = nullptr;
uint32_t next_global_cache_id = 0;
} // namespace

extern "C" {

varlune_agent_session *agent_current_session(void) noexcept {
    return current_session;
}

uint32_t agent_allocate_global_cache_id(void) noexcept {
    return ++next_global_cache_id;
}

int agent_session_is_queued(varlune_agent_session *asp) noexcept {
    for (varlune_agent_session *a = varlune_agent_queued_list; a != nullptr; a = a->next)
        if (a == asp)
            return 1;
    return 0;
}

int agent_session_pending_in_transaction(int transaction_id) noexcept {
    for (varlune_agent_session *a = delegated_list; a != nullptr; a = a->next)
        if (a->pdu != nullptr && a->pdu->transid == transaction_id)
            return 0;
    return -1;
}

} // extern "C"
