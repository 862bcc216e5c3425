// Fixture tables under 1.3.6.1.4.1.99997, one per table helper, shared by the
// helper tests and the agent program the pysnmp checks drive. Every value is
// an INTEGER: 100 x the row's first index + the column.
//   .1  table helper, columns 2..4, index INTEGER, rows 1 3 7 (row 3 has no
//       column 3); writable: a SET stores into the row's column at COMMIT
//   .2  table data, columns 2..3, index INTEGER + OCTET STRING, rows added
//       (2,"b") (1,"zz") (2,"a")
//   .3  iterator, columns 2..3, rows handed out 9 2 5
//   .4  sorted iterator, columns 2..3, rows handed out 2 5 9
//   .5  container, columns 2..4, rows inserted 4 1 6; writable, rows may be
//       created
//   .6  iterator without rows, columns 2..3
#pragma once

#include <map>
#include <vector>

#include <varlune/agent/agent.h>

#include "fixture_module.h"

namespace vlfixture {

inline const Oid kTables = {1, 3, 6, 1, 4, 1, 99997};

Oid table_oid(std::initializer_list<oid> tail);

// Registers the six tables (and resets their rows); false when one fails.
bool register_tables();

// What the container table's module saw in RESERVE1: per request, whether
// a row and the container were attached.
struct Reserve1Seen {
    bool row;
    bool container;
};
extern std::vector<Reserve1Seen> container_reserve1;
// Modes in which the table helper's module was called.
extern std::vector<int> plain_modes;

} // namespace vlfixture
