/*
 * Typed value input: a value given as text with a one-letter type, as the
 * tools take it on their command lines, appended to a PDU as a varbind.
 * Where the MIB knows the object the text must also fit its syntax (type,
 * enumerations or named bits, ranges, DISPLAY-HINT).
 */
#ifndef VARLUNE_TYPED_INPUT_H
#define VARLUNE_TYPED_INPUT_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_pdu_s varlune_pdu;

/* The largest BITS value the letter 'b' builds, in octets (the largest
 * OCTET STRING length of the protocol); bit numbers at or beyond
 * VARLUNE_ADD_VAR_MAX_BITS are out of range. */
#define VARLUNE_ADD_VAR_MAX_BITS_OCTETS 65535
#define VARLUNE_ADD_VAR_MAX_BITS (VARLUNE_ADD_VAR_MAX_BITS_OCTETS * 8)

/*
 * Type letters: i INTEGER, u Unsigned32, c Counter32, t TimeTicks,
 * 3 UInteger32, a IpAddress, o OBJECT IDENTIFIER, s string (or octets by
 * the object's DISPLAY-HINT), x hexadecimal octets, d decimal octets,
 * b BITS, n NULL, C Counter64, I Opaque Integer64, U Opaque Unsigned64,
 * F Opaque float, D Opaque double, = the object's own type.
 *
 * Returns 0 after appending one varbind, or a library error code with a
 * detail text and nothing appended: -52 value out of range, -57 bad value
 * notation, -58 unknown OID (letter o), -61 bad variable type, -62 out of
 * memory (also when the varbind could not be appended).
 */
VARLUNE_EXPORT int snmp_add_var(varlune_pdu *pdu, const oid *name, size_t name_length, char type,
                                const char *value) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
