/*
 * The baby-steps helper: each agent mode split into small steps (check a
 * value, create a row, prepare undo, set, check consistency, commit, undo),
 * and the multiplexer that hands each step to the module's function for it.
 */
#ifndef VARLUNE_AGENT_BABY_STEPS_H
#define VARLUNE_AGENT_BABY_STEPS_H

#include <varlune/agent/agent_handler.h>

VARLUNE_BEGIN_DECLS

/* The steps, as the mode a chain behind "baby_steps" sees. */
#define MODE_BSTEP_PRE_REQUEST 128
#define MODE_BSTEP_OBJECT_LOOKUP 129
#define MODE_BSTEP_CHECK_VALUE 17
#define MODE_BSTEP_ROW_CREATE 18
#define MODE_BSTEP_UNDO_SETUP 19
#define MODE_BSTEP_SET_VALUE 20
#define MODE_BSTEP_CHECK_CONSISTENCY 21
#define MODE_BSTEP_UNDO_SET 22
#define MODE_BSTEP_COMMIT 23
#define MODE_BSTEP_UNDO_COMMIT 24
#define MODE_BSTEP_IRREVERSIBLE_COMMIT 25
#define MODE_BSTEP_UNDO_CLEANUP 26
#define MODE_BSTEP_POST_REQUEST 130
/* Not a step: the rest of the chain runs in the agent mode itself. */
#define MODE_BSTEP_ORIGINAL 0xffff

/* Completion bits of the steps; a step mask is made of them. */
#define BABY_STEP_NONE 0u
#define BABY_STEP_PRE_REQUEST 0x0002u
#define BABY_STEP_OBJECT_LOOKUP 0x0004u
#define BABY_STEP_CHECK_VALUE 0x0008u
#define BABY_STEP_ROW_CREATE 0x0010u
#define BABY_STEP_UNDO_SETUP 0x0020u
#define BABY_STEP_SET_VALUE 0x0040u
#define BABY_STEP_CHECK_CONSISTENCY 0x0080u
#define BABY_STEP_UNDO_SET 0x0100u
#define BABY_STEP_COMMIT 0x0200u
#define BABY_STEP_UNDO_COMMIT 0x0400u
#define BABY_STEP_IRREVERSIBLE_COMMIT 0x0800u
#define BABY_STEP_UNDO_CLEANUP 0x1000u
#define BABY_STEP_POST_REQUEST 0x2000u
#define BABY_STEP_ALL 0xffffffffu

/* Private data of "baby_steps", shared by the clones of one handler. */
typedef struct varlune_baby_steps_modes_s {
    uint32_t refcnt;
    uint32_t completed;  /* steps done for the current request */
    uint32_t registered; /* steps to run; 0 at creation means all */
} varlune_baby_steps_modes;

/* Private data of "baby_steps_mux": one function per step (GET and GETNEXT
 * arrive as get_values), then the module's own data, which the function
 * finds in the handler's myvoid while it runs. */
typedef struct varlune_baby_steps_access_methods_s {
    Varlune_Node_Handler *pre_request;
    Varlune_Node_Handler *object_lookup;
    Varlune_Node_Handler *get_values;
    Varlune_Node_Handler *check_value;
    Varlune_Node_Handler *row_create;
    Varlune_Node_Handler *undo_setup;
    Varlune_Node_Handler *set_value;
    Varlune_Node_Handler *check_consistency;
    Varlune_Node_Handler *commit;
    Varlune_Node_Handler *undo_set;
    Varlune_Node_Handler *undo_cleanup;
    Varlune_Node_Handler *undo_commit;
    Varlune_Node_Handler *irreversible_commit;
    Varlune_Node_Handler *post_request;
    void *my_access_void;
} varlune_baby_steps_access_methods;

/* The "baby_steps" handler running the steps of step_mask (0: all). */
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_baby_steps_handler_get(uint32_t step_mask) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_baby_steps_helper(varlune_mib_handler *handler,
                                                   varlune_handler_registration *reginfo,
                                                   varlune_agent_request_info *reqinfo,
                                                   varlune_request_info *requests) VARLUNE_NOEXCEPT;

/* The "baby_steps_mux" handler; the table stays the caller's. */
VARLUNE_AGENT_EXPORT varlune_mib_handler *
varlune_baby_steps_mux_handler_get(varlune_baby_steps_access_methods *methods) VARLUNE_NOEXCEPT;
VARLUNE_AGENT_EXPORT int varlune_baby_steps_access_multiplexer(
    varlune_mib_handler *handler, varlune_handler_registration *reginfo,
    varlune_agent_request_info *reqinfo, varlune_request_info *requests) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
