// Shared between the MIB reader and the printers.
#ifndef VARLUNE_MIB_INTERNAL_H
#define VARLUNE_MIB_INTERNAL_H

#include <cstddef>
#include <string>

#include <varlune/types.h>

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

// The definition of the object at an OID: its name and macro word, its
// clauses, and its OID value wrapped at the width. 0 when no node matches
// or the text could not grow.
int sprint_realloc_description(u_char **buf, size_t *buf_len, size_t *out_len, int allow_realloc,
                               const oid *objid, size_t objidlen, int width);

// Whether a node's syntax is the textual convention of that name.
bool has_tc(const struct mib_tree_node *node, const char *name);

// An InetAddress index is written as an address when the INDEX clause has
// the address type just before it; these are the types that form allows.
constexpr oid kInetIpv4 = 1;
constexpr oid kInetIpv6 = 2;
constexpr oid kInetIpv4z = 3;
constexpr oid kInetIpv6z = 4;

// Library integer 4 for the tree printer: unset (0) means the module form.
int tree_output_format();

} // namespace varlune::mib

#endif
