// Internal seams of the agent engine shared between its sources and tests.
#pragma once

#include <varlune/agent/agent_defs.h>

namespace varlune::agent {
// The agent sessions that wait on delegated requests, newest first.
varlune_agent_session *delegated_sessions();
bool injectHandler_config_done();
void reset_handler_config_for_tests();
} // namespace varlune::agent
