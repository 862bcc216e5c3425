/*
 * The agent engine's interface for modules: one header includes them all.
 */
#ifndef VARLUNE_AGENT_AGENT_H
#define VARLUNE_AGENT_AGENT_H

#include <varlune/agent/agent_defs.h>
#include <varlune/agent/snmp_agent.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_registry.h>
#include <varlune/agent/old_api.h>
#include <varlune/agent/agent_sysORTable.h>
#include <varlune/agent/agent_index.h>
#include <varlune/agent/bulk_to_next.h>
#include <varlune/agent/baby_steps.h>
#include <varlune/agent/debug_handler.h>
#include <varlune/agent/read_only.h>
#include <varlune/agent/row_merge.h>
#include <varlune/agent/serialize.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/agent/vacm_conf.h>
#include <varlune/agent/instance.h>
#include <varlune/agent/scalar.h>
#include <varlune/agent/scalar_group.h>
#include <varlune/agent/watcher.h>
#include <varlune/agent/agent_transports.h>
#include <varlune/agent/agent_trap.h>
#include <varlune/agent/mib_modules.h>
#include <varlune/agent/table.h>
#include <varlune/agent/table_data.h>
#include <varlune/agent/table_iterator.h>
#include <varlune/agent/table_container.h>
#include <varlune/agent/cache_handler.h>
#include <varlune/agent/stash_cache.h>
#include <varlune/agent/table_dataset.h>
#include <varlune/agent/table_tdata.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/agent/header_complex.h>

/* Gives a module the whole engine interface through a single include and adds the two calls that
   bracket the engine core's life. agent_defs.h stands first in the list: it defines the export
   macro used on the declarations below and the typedefs of the agent's records. */
VARLUNE_BEGIN_DECLS

/* Agent start-up and shut-down of the engine core. */
VARLUNE_AGENT_EXPORT int init_agent(const char *app) VARLUNE_NOEXCEPT;
/* Counterpart of init_agent. It returns nothing, so unlike the start-up call it has no way to tell
   its caller of a failure. */
VARLUNE_AGENT_EXPORT void shutdown_agent_engine(void) VARLUNE_NOEXCEPT;

/* Closes the block opened above the two declarations; the includes stay outside it. */
VARLUNE_END_DECLS

#endif
