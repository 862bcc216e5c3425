// Shared between the MIB reader and the printers.
#ifndef VARLUNE_MIB_INTERNAL_H
#define VARLUNE_MIB_INTERNAL_H

#include <cstddef>
#include <string>

struct mib_tree_node;

namespace varlune::mib {

// The standard prefix of relative OIDs: the value of PREFIX when set, else
// ".1.3.6.1.2.1", without a trailing dot.
std::string standard_prefix();

// The standard prefixes that OID printers shorten, ending with an entry
// without text; null before set-up.
struct prefix_entry {
    const char *text;
    size_t length;
};
const prefix_entry *standard_prefix_table();

// The node whose children are the roots, where name resolution starts;
// null before set-up.
struct mib_tree_node *top_node();

// Library integer 4 for the tree printer: unset (0) means the module form.
int tree_output_format();

} // namespace varlune::mib

#endif
