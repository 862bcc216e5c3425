// Internal seams of the agent engine shared between its sources and tests.
#pragma once

namespace varlune::agent {
bool injectHandler_config_done();
void reset_handler_config_for_tests();
} // namespace varlune::agent
