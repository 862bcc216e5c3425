// The test MIB module under 1.3.6.1.4.1.99999 shared by the dispatch tests
// and the agent program the pysnmp checks drive:
//   .1   scalars .1.1.0 INTEGER 42, .1.2.0 Counter64, .1.3.0 INTEGER 7
//   .2   writable .2.1.0 and .2.2.0: 13 wrongValue in RESERVE1, 14 fails
//        RESERVE2, 15 fails ACTION
//   .3   answers every GETNEXT with a name before the one asked
//   .4   .4.1.0 INTEGER 9
//   .5   writable .5.0 whose RESERVE1 is delegated until answer_held()
//   .6   an old-style variable .6.1.0 with a write method
//   .8   .8.0, an OCTET STRING of 600 octets
//   .9   a handler that returns -1
#pragma once

#include <initializer_list>
#include <vector>

#include <varlune/agent/agent.h>

namespace vlfixture {

using Oid = std::vector<oid>;

inline const Oid kBase = {1, 3, 6, 1, 4, 1, 99999};

Oid under(std::initializer_list<oid> tail);

// Registers the module (and resets its values); false when a registration
// fails.
bool register_module();

// Access control that lets every request in, on or off.
void listen_access(bool on);

// Answers the delegated requests waiting now and resumes their sessions.
void answer_held();

extern int32_t writable[3];
extern std::vector<int> set_modes;
extern int32_t old_style_value;
extern std::vector<int> seen_commands;
extern std::vector<varlune_request_info *> held;

} // namespace vlfixture
