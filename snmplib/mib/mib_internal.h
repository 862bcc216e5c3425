// Shared between the MIB reader and the printers.
#ifndef VARLUNE_MIB_INTERNAL_H
#define VARLUNE_MIB_INTERNAL_H

#include <string>

namespace varlune::mib {

// The standard prefix of relative OIDs: the value of PREFIX when set, else
// ".1.3.6.1.2.1", without a trailing dot.
std::string standard_prefix();

} // namespace varlune::mib

#endif
