// Typed value input against a given MIB tree and DISPLAY-HINT converter.
//
// snmp_add_var looks its object up in the loaded MIB; the tests hand in a
// tree of their own (and a converter) to reach the checks that need one.
#pragma once

#include <cstddef>

#include <varlune/mib.h>
#include <varlune/pdu.h>

namespace varlune::typed_input {

// parse_octet_hint_value's contract: null on success with a heap block of
// octets, else the position in the text where the conversion stopped.
using hint_parser = char *(const char *hint, const char *text, u_char **octets, int *length);

struct mib_source {
    struct mib_tree_node *tree; // the root list get_tree searches; null: no MIB
    hint_parser *parse_hint;
};

// snmp_add_var over the given MIB.
int add_var(varlune_pdu *pdu, const oid *name, size_t name_length, char type, const char *value,
            const mib_source &mib);

// strtoul and strtol as on the platforms whose long is 32 bits wide, with
// ASCII white space: an optional sign, base 0 prefixes (0x hexadecimal, 0
// octal), saturation at the limits. *end is the first character not read
// (the text itself when no digit was read).
uint32_t strtoul32(const char *text, const char **end, int base);
int32_t strtol32(const char *text, const char **end, int base);

} // namespace varlune::typed_input
