// The state machine and the row creation that runs on it. Agents differ in
// the RowStatus creation methods they accept, so the machine tries them in
// turn: all values with createAndGo, all values with createAndWait and then
// activation, and last the row status alone with createAndWait, the other
// columns (together, else one by one) and activation.
#include <array>
#include <cstdint>
#include <memory>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>
#include <varlune/row_create.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>

#include "engine/snmp_engine_internal.h"

namespace {

// RowStatus values (RFC 2579).
constexpr int32_t kRowStatusActive = 1;
constexpr int32_t kRowStatusCreateAndGo = 4;
constexpr int32_t kRowStatusCreateAndWait = 5;

// What varlune_query_set reports for a request that timed out.
constexpr int kQueryTimedOut = -2;

struct row_create_context {
    varlune_session *session;
    varlune_varbind *vars;   // the caller's list, freed by the cleanup step
    size_t row_status_index; // 0-based position of the row-status varbind
};

row_create_context *context_of(varlune_sm_input *input) {
    return static_cast<row_create_context *>(input->context);
}

struct varbind_list_deleter {
    void operator()(varlune_varbind *list) const { snmp_free_varbind(list); }
};
using varbind_list = std::unique_ptr<varlune_varbind, varbind_list_deleter>;

// One SET of the list; a time-out ends the machine.
int set_list(row_create_context *context, varlune_varbind *list) {
    const int rc = varlune_query_set(list, context->session);
    return rc == kQueryTimedOut ? VARLUNE_SM_ABORT : rc;
}

// Gives a row-status varbind a RowStatus value. It must be an INTEGER; its
// value may be shorter than one (a column listed without a value) and is
// therefore replaced through the setter, never written over in place.
bool set_row_status(varlune_varbind *row_status, int32_t value) {
    if (row_status->type != ASN_INTEGER)
        return false;
    return snmp_set_var_typed_integer(row_status, ASN_INTEGER, value) == 0 &&
           row_status->val_len == sizeof(int32_t);
}

// A copy of the whole list whose row status gets the value, in one SET.
int set_all_values(varlune_sm_input *input, int32_t row_status_value) {
    row_create_context *context = context_of(input);
    varbind_list copy(snmp_clone_varbind(context->vars));
    if (!copy)
        return -1;
    varlune_varbind *row_status = varbind_at(copy.get(), context->row_status_index);
    if (row_status == nullptr || !set_row_status(row_status, row_status_value))
        return -1;
    return set_list(context, copy.get());
}

// The row status alone, with the value.
int set_row_status_only(varlune_sm_input *input, int32_t row_status_value) {
    row_create_context *context = context_of(input);
    varlune_varbind *rs_var = varbind_at(context->vars, context->row_status_index);
    if (rs_var == nullptr) {
        varlune_assert_failed("(rs_var) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    if (rs_var->type != ASN_INTEGER)
        return -1;
    varlune_varbind *single = nullptr;
    if (snmp_varlist_add_variable(&single, rs_var->name, rs_var->name_length, rs_var->type,
                                  &row_status_value, sizeof row_status_value) == nullptr)
        return -1;
    varbind_list owned(single);
    return set_list(context, owned.get());
}

int all_values_create_and_go(varlune_sm_input *input, varlune_sm_step *) {
    return set_all_values(input, kRowStatusCreateAndGo);
}

int all_values_create_and_wait(varlune_sm_input *input, varlune_sm_step *) {
    return set_all_values(input, kRowStatusCreateAndWait);
}

int single_value_create_and_wait(varlune_sm_input *input, varlune_sm_step *) {
    return set_row_status_only(input, kRowStatusCreateAndWait);
}

int activate(varlune_sm_input *input, varlune_sm_step *) {
    return set_row_status_only(input, kRowStatusActive);
}

// Every column but the row status, in one SET.
int multiple_values_cols(varlune_sm_input *input, varlune_sm_step *) {
    row_create_context *context = context_of(input);
    varlune_varbind *head = snmp_clone_varbind(context->vars);
    if (head == nullptr)
        return -1;
    varlune_varbind **link = &head;
    for (size_t i = 0; i < context->row_status_index && *link != nullptr; ++i)
        link = &(*link)->next;
    varlune_varbind *row_status = *link;
    if (row_status != nullptr) {
        *link = row_status->next;
        row_status->next = nullptr;
        snmp_free_varbind(row_status);
    }
    varbind_list copy(head);
    if (row_status == nullptr)
        return -1;
    return set_list(context, copy.get());
}

// Every column but the row status, one SET each, until one fails.
int single_value_cols(varlune_sm_input *input, varlune_sm_step *) {
    row_create_context *context = context_of(input);
    varlune_varbind *row_status = varbind_at(context->vars, context->row_status_index);
    if (row_status == nullptr) {
        varlune_assert_failed("(row_status) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    int rc = -1;
    for (varlune_varbind *var = context->vars; var != nullptr; var = var->next) {
        if (var == row_status)
            continue;
        varlune_varbind *next = var->next;
        var->next = nullptr;
        varbind_list single(snmp_clone_varbind(var));
        var->next = next;
        if (!single)
            return -1;
        rc = set_list(context, single.get());
        if (rc != 0)
            break;
    }
    return rc;
}

int cleanup(varlune_sm_input *input, varlune_sm_step *) {
    row_create_context *context = context_of(input);
    snmp_free_varbind(context->vars);
    context->vars = nullptr;
    return 0;
}

} // namespace

extern "C" {

int varlune_state_machine_run(varlune_sm_input *input) noexcept {
    if (input == nullptr) {
        varlune_assert_failed("(input) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    if (input->first == nullptr) {
        varlune_assert_failed("(input->first) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    for (varlune_sm_step *step = input->first; step != nullptr && step->run != nullptr;) {
        VARLUNE_DEBUGMSGTL("state_machine:run", "Running step: %s\n",
                           step->name != nullptr ? step->name : "(unnamed)");
        step->result = step->run(input, step);
        ++input->steps_run;
        input->last = step;
        VARLUNE_DEBUGMSGTL("state_machine:run", "Step %s returned %d\n",
                           step->name != nullptr ? step->name : "(unnamed)", int(step->result));
        if (step->result == VARLUNE_SM_ABORT)
            break;
        step = step->result == 0 ? step->on_success : step->on_error;
    }
    if (input->cleanup != nullptr && input->cleanup->run != nullptr) {
        VARLUNE_DEBUGMSGTL("state_machine:run", "Running cleanup: %s\n",
                           input->cleanup->name != nullptr ? input->cleanup->name : "(unnamed)");
        input->cleanup->run(input, input->last);
    }
    return input->last != nullptr ? input->last->result : -1;
}

int varlune_row_create(varlune_session *session, varlune_varbind *vars,
                       int row_status_index) noexcept {
    if (session == nullptr) {
        varlune_assert_failed("(session) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    if (vars == nullptr) {
        varlune_assert_failed("(vars) != ((void *)0)", __FILE__, __LINE__);
        return -1;
    }
    // A negative position names no varbind: every step that needs the row
    // status then takes its error path.
    row_create_context context{session, vars,
                               row_status_index >= 0 ? size_t(row_status_index) : SIZE_MAX};

    enum { create_and_go, create_and_wait, single_wait, multiple_cols, single_cols, activation };
    std::array<varlune_sm_step, 6> steps{};
    steps[create_and_go] = {"row_create_all_values_createAndGo",
                            0,
                            &all_values_create_and_go,
                            0,
                            nullptr,
                            &steps[create_and_wait],
                            0,
                            nullptr};
    steps[create_and_wait] = {"row_create_all_values_createAndWait",
                              0,
                              &all_values_create_and_wait,
                              0,
                              &steps[activation],
                              &steps[single_wait],
                              0,
                              nullptr};
    steps[single_wait] = {"row_create_single_value_createAndWait",
                          0,
                          &single_value_create_and_wait,
                          0,
                          &steps[multiple_cols],
                          nullptr,
                          0,
                          nullptr};
    steps[multiple_cols] = {"row_create_multiple_values_cols",
                            0,
                            &multiple_values_cols,
                            0,
                            &steps[activation],
                            &steps[single_cols],
                            0,
                            nullptr};
    steps[single_cols] = {"row_create_single_value_cols",
                          0,
                          &single_value_cols,
                          0,
                          &steps[activation],
                          nullptr,
                          0,
                          nullptr};
    steps[activation] = {"row_create_activate", 0, &activate, 0, nullptr, nullptr, 0, nullptr};
    varlune_sm_step cleanup_step{
        "row_create_cleanup", 0, &cleanup, 0, nullptr, nullptr, 0, nullptr};

    varlune_sm_input input{"row_create_machine", 0,       &steps[create_and_go],
                           &cleanup_step,        nullptr, &context};
    // The caller learns what the last step met: success only when a
    // creation method (and its activation) went through.
    return varlune_state_machine_run(&input);
}

} // extern "C"
