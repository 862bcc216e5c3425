/*
 * A small state machine (a graph of steps, each step's result choosing the
 * next) and the creation of an SNMP table row on an agent through it, by
 * the RowStatus creation methods one after another until one works.
 */
#ifndef VARLUNE_ROW_CREATE_H
#define VARLUNE_ROW_CREATE_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_session_s varlune_session;
typedef struct varlune_varbind_s varlune_varbind;
typedef struct varlune_sm_step_s varlune_sm_step;
typedef struct varlune_sm_input_s varlune_sm_input;

/* A step's work: 0 takes the success branch, VARLUNE_SM_ABORT ends the run,
 * anything else takes the error branch. */
typedef int(varlune_sm_run_fn)(varlune_sm_input *input, varlune_sm_step *step);

/* The result of a step that ends the run at once (SNMPERR_ABORT). */
#define VARLUNE_SM_ABORT (-22)

struct varlune_sm_step_s {
    const char *name;       /* shown in the "state_machine:run" debug output */
    int32_t flags;          /* not read by the run */
    varlune_sm_run_fn *run; /* null ends the run */
    int32_t result;         /* what run returned */
    varlune_sm_step *on_success;
    varlune_sm_step *on_error;
    int32_t user_int; /* not read by the run */
    void *user_data;  /* not read by the run */
};

struct varlune_sm_input_s {
    const char *name;
    int32_t steps_run; /* counted up by the run */
    varlune_sm_step *first;
    varlune_sm_step *cleanup; /* its run function is called at the end */
    varlune_sm_step *last;    /* the last step run; null before */
    void *context;            /* for the steps */
};

/* Runs the machine: the result of the last step run, or -1 for a null
 * input, an input without first step or a first step without work. */
VARLUNE_EXPORT int varlune_state_machine_run(varlune_sm_input *input) VARLUNE_NOEXCEPT;

/*
 * Creates a table row on the agent behind the session: createAndGo with all
 * values, then createAndWait with all values and activation, then the row
 * status alone with createAndWait, the other columns together or one by
 * one, and activation. The row-status varbind (at the 0-based position)
 * must be an INTEGER. Returns the result of the last step run: 0 when the
 * row was created, an SNMP error status or a negative result otherwise
 * (VARLUNE_SM_ABORT after a time-out). The list is freed by the call,
 * except when the session or the list is null (-1).
 */
VARLUNE_EXPORT int varlune_row_create(varlune_session *session, varlune_varbind *vars,
                                      int row_status_index) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
