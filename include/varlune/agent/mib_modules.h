/*
 * The agent's MIB module list: which modules the include and exclude lists
 * (option -I) allow, and their initialisation in the agent's fixed order.
 */
#ifndef VARLUNE_AGENT_MIB_MODULES_H
#define VARLUNE_AGENT_MIB_MODULES_H

#include <varlune/agent/agent_defs.h>

VARLUNE_BEGIN_DECLS

/* 1 when the module of this name may be initialised, else 0. */
VARLUNE_AGENT_EXPORT int mib_module_should_init(const char *module_name) VARLUNE_NOEXCEPT;
/* "a,b c:d" adds to the include list; a leading '-' or '!' to the exclude list. */
VARLUNE_AGENT_EXPORT void mib_init_list_add(const char *list) VARLUNE_NOEXCEPT;
/* Initialises every allowed module, in order, once per process. */
VARLUNE_AGENT_EXPORT void init_mib_modules(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
