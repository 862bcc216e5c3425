// Seams of the module list for its tests.
#pragma once

#include <cstddef>

namespace varlune::agent {
size_t module_table_size();
// The module name at a position of the list, or null past its end.
const char *module_table_name(size_t index);
void reset_module_lists_for_tests();
} // namespace varlune::agent
