// The baby-steps helper and its multiplexer: a SET machine of small steps
// for modules that would rather write one function per step.
#include <array>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

namespace {

constexpr int step_end = 0; // no step has the number 0: it ends a short row

using step_row = std::array<int, 4>;

// The steps of each agent mode, in the order they run.
step_row steps_of(int mode) {
    switch (mode) {
    case MODE_SET_RESERVE1:
        return {MODE_BSTEP_PRE_REQUEST, MODE_BSTEP_OBJECT_LOOKUP, MODE_BSTEP_ROW_CREATE,
                MODE_BSTEP_CHECK_VALUE};
    case MODE_SET_RESERVE2:
        return {MODE_BSTEP_UNDO_SETUP, step_end, step_end, step_end};
    case MODE_SET_ACTION:
        return {MODE_BSTEP_SET_VALUE, MODE_BSTEP_CHECK_CONSISTENCY, MODE_BSTEP_COMMIT, step_end};
    case MODE_SET_COMMIT:
        return {MODE_BSTEP_IRREVERSIBLE_COMMIT, MODE_BSTEP_UNDO_CLEANUP, MODE_BSTEP_POST_REQUEST,
                step_end};
    case MODE_SET_FREE:
        return {MODE_BSTEP_UNDO_CLEANUP, MODE_BSTEP_POST_REQUEST, step_end, step_end};
    case MODE_SET_UNDO:
        return {MODE_BSTEP_UNDO_COMMIT, MODE_BSTEP_UNDO_SET, MODE_BSTEP_UNDO_CLEANUP,
                MODE_BSTEP_POST_REQUEST};
    default:
        return {MODE_BSTEP_PRE_REQUEST, MODE_BSTEP_OBJECT_LOOKUP, MODE_BSTEP_ORIGINAL,
                MODE_BSTEP_POST_REQUEST};
    }
}

bool is_set_phase(int mode) {
    return mode >= MODE_SET_RESERVE1 && mode <= MODE_SET_UNDO;
}

uint32_t bit_of(int step) {
    switch (step) {
    case MODE_BSTEP_PRE_REQUEST:
        return BABY_STEP_PRE_REQUEST;
    case MODE_BSTEP_OBJECT_LOOKUP:
        return BABY_STEP_OBJECT_LOOKUP;
    case MODE_BSTEP_CHECK_VALUE:
        return BABY_STEP_CHECK_VALUE;
    case MODE_BSTEP_ROW_CREATE:
        return BABY_STEP_ROW_CREATE;
    case MODE_BSTEP_UNDO_SETUP:
        return BABY_STEP_UNDO_SETUP;
    case MODE_BSTEP_SET_VALUE:
        return BABY_STEP_SET_VALUE;
    case MODE_BSTEP_CHECK_CONSISTENCY:
        return BABY_STEP_CHECK_CONSISTENCY;
    case MODE_BSTEP_UNDO_SET:
        return BABY_STEP_UNDO_SET;
    case MODE_BSTEP_COMMIT:
        return BABY_STEP_COMMIT;
    case MODE_BSTEP_UNDO_COMMIT:
        return BABY_STEP_UNDO_COMMIT;
    case MODE_BSTEP_IRREVERSIBLE_COMMIT:
        return BABY_STEP_IRREVERSIBLE_COMMIT;
    case MODE_BSTEP_UNDO_CLEANUP:
        return BABY_STEP_UNDO_CLEANUP;
    case MODE_BSTEP_POST_REQUEST:
        return BABY_STEP_POST_REQUEST;
    default:
        return BABY_STEP_NONE;
    }
}

// Clones of one handler share the step record, so the steps one pass
// completed are seen by the next pass whichever clone serves it.
void *modes_share(void *data) {
    auto *m = static_cast<varlune_baby_steps_modes *>(data);
    if (m != nullptr)
        ++m->refcnt;
    return m;
}

void modes_release(void *data) {
    auto *m = static_cast<varlune_baby_steps_modes *>(data);
    if (m != nullptr && --m->refcnt == 0)
        varlune_free(m);
}

} // namespace

extern "C" {

varlune_mib_handler *varlune_baby_steps_handler_get(uint32_t step_mask) noexcept {
    auto *modes = static_cast<varlune_baby_steps_modes *>(
        varlune_calloc(1, sizeof(varlune_baby_steps_modes)));
    varlune_mib_handler *h = nullptr;
    if (modes != nullptr)
        h = varlune_handler_create("baby_steps", varlune_baby_steps_helper);
    if (h == nullptr) {
        snmp_log(LOG_ERR, "malloc failed in varlune_baby_steps_handler_get\n");
        varlune_free(modes);
        return nullptr;
    }
    modes->refcnt = 1;
    modes->registered = step_mask != 0 ? step_mask : BABY_STEP_ALL;
    h->myvoid = modes;
    h->data_clone = modes_share;
    h->data_free = modes_release;
    return h;
}

int varlune_baby_steps_helper(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                              varlune_agent_request_info *reqinfo,
                              varlune_request_info *requests) noexcept {
    auto *modes = static_cast<varlune_baby_steps_modes *>(handler->myvoid);
    const int agent_mode = reqinfo->mode;
    VARLUNE_DEBUGMSGTL("baby_steps", "Got request, mode %d\n", agent_mode);
    if (modes == nullptr)
        return varlune_call_next_handler(handler, reginfo, reqinfo, requests);

    if (agent_mode == MODE_SET_RESERVE1 || !is_set_phase(agent_mode))
        modes->completed = 0;

    // In the finishing phases every step runs whatever the ones before it
    // left on the requests: the clean-up must happen.
    const bool run_all =
        agent_mode == MODE_SET_COMMIT || agent_mode == MODE_SET_FREE || agent_mode == MODE_SET_UNDO;
    int rc = SNMP_ERR_NOERROR;
    for (int step : steps_of(agent_mode)) {
        if (step == step_end)
            break;
        if (step == MODE_BSTEP_ORIGINAL) {
            reqinfo->mode = agent_mode;
        } else {
            if (step == MODE_BSTEP_UNDO_COMMIT && (modes->completed & BABY_STEP_COMMIT) == 0)
                continue;
            if (agent_mode == MODE_SET_FREE && step == MODE_BSTEP_UNDO_CLEANUP &&
                (modes->completed & BABY_STEP_UNDO_SETUP) == 0)
                continue;
            const uint32_t bit = bit_of(step);
            if ((modes->registered & bit) == 0)
                continue;
            reqinfo->mode = step;
            modes->completed |= bit;
        }
        VARLUNE_DEBUGMSGTL("baby_steps", "    baby step mode %d\n", reqinfo->mode);
        rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
        if (rc != SNMP_ERR_NOERROR)
            break;
        if (!run_all) {
            rc = varlune_request_list_first_error(requests);
            if (rc != SNMP_ERR_NOERROR)
                break;
        }
    }
    reqinfo->mode = agent_mode;
    return rc;
}

varlune_mib_handler *
varlune_baby_steps_mux_handler_get(varlune_baby_steps_access_methods *methods) noexcept {
    varlune_mib_handler *h =
        varlune_handler_create("baby_steps_mux", varlune_baby_steps_access_multiplexer);
    if (h == nullptr)
        return nullptr;
    h->flags |= HANDLER_FLAG_AUTO_NEXT;
    h->myvoid = methods;
    return h;
}

int varlune_baby_steps_access_multiplexer(varlune_mib_handler *handler,
                                          varlune_handler_registration *reginfo,
                                          varlune_agent_request_info *reqinfo,
                                          varlune_request_info *requests) noexcept {
    auto *m = static_cast<varlune_baby_steps_access_methods *>(handler->myvoid);
    if (m == nullptr) {
        snmp_log(LOG_ERR, "baby_steps_access_multiplexer has no methods\n");
        // A status the dispatcher and the manager understand: a negative
        // code would leave the PDU's error status without meaning.
        return SNMP_ERR_GENERR;
    }
    Varlune_Node_Handler *method = nullptr;
    switch (reqinfo->mode) {
    case MODE_GET:
    case MODE_GETNEXT:
        method = m->get_values;
        break;
    case MODE_BSTEP_PRE_REQUEST:
        method = m->pre_request;
        break;
    case MODE_BSTEP_OBJECT_LOOKUP:
        method = m->object_lookup;
        break;
    case MODE_BSTEP_CHECK_VALUE:
        method = m->check_value;
        break;
    case MODE_BSTEP_ROW_CREATE:
        method = m->row_create;
        break;
    case MODE_BSTEP_UNDO_SETUP:
        method = m->undo_setup;
        break;
    case MODE_BSTEP_SET_VALUE:
        method = m->set_value;
        break;
    case MODE_BSTEP_CHECK_CONSISTENCY:
        method = m->check_consistency;
        break;
    case MODE_BSTEP_UNDO_SET:
        method = m->undo_set;
        break;
    case MODE_BSTEP_COMMIT:
        method = m->commit;
        break;
    case MODE_BSTEP_UNDO_COMMIT:
        method = m->undo_commit;
        break;
    case MODE_BSTEP_IRREVERSIBLE_COMMIT:
        method = m->irreversible_commit;
        break;
    case MODE_BSTEP_UNDO_CLEANUP:
        method = m->undo_cleanup;
        break;
    case MODE_BSTEP_POST_REQUEST:
        method = m->post_request;
        break;
    default:
        snmp_log(LOG_ERR, "unknown mode %d\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    if (method == nullptr) {
        snmp_log(LOG_ERR, "baby steps multiplexer handler called for a mode with no handler\n");
        return SNMP_ERR_GENERR;
    }
    // The module's function finds its own data where a handler keeps it.
    void *saved = handler->myvoid;
    handler->myvoid = m->my_access_void;
    const int rc = method(handler, reginfo, reqinfo, requests);
    handler->myvoid = saved;
    return rc;
}

} // extern "C"
