/*
 * Basic Encoding Rules: type tags, element headers and definite lengths,
 * parsers and builders for every value type that SNMP carries, the varbind
 * codec and the packet dump.
 *
 * Parsers take (data, data length in/out, type out, value out, value size)
 * and return the position after the element, or null. Forward builders take
 * (data, free length in/out, tag, value, value size) and return the position
 * after what they wrote, or null. Reverse builders take (buffer, buffer
 * length, offset, allow-growth flag, tag, value, value size): the last
 * `offset` octets of the buffer hold what is already built and the element
 * goes in front of them; they return 1 or 0. Every failure leaves a one-line
 * detail text through snmp_set_detail.
 */
#ifndef VARLUNE_ASN1_H
#define VARLUNE_ASN1_H

#include <varlune/asn1_types.h>
#include <varlune/int64.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Size of a detail text, NUL included. */
#define ASN_DETAIL_TEXT_SIZE 128

/* Lengths. */
VARLUNE_EXPORT u_char *asn_parse_length(u_char *data, uint32_t *length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_length(u_char *data, size_t *datalength,
                                        size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_length(u_char **pkt, size_t *pkt_len, size_t *offset,
                                     int allow_realloc, size_t length) VARLUNE_NOEXCEPT;

/* Headers. asn_parse_header sets *datalength to the content length and
 * returns the content; the Opaque-wrapped extension types are unwrapped. */
VARLUNE_EXPORT u_char *asn_parse_header(u_char *data, size_t *datalength,
                                        u_char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_parse_expected_header(u_char *data, size_t *datalength, u_char *type,
                                                 u_char expected_type,
                                                 const char *label) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_header(u_char *data, size_t *datalength, u_char type,
                                        size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_sequence(u_char *data, size_t *datalength, u_char type,
                                          size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_header(u_char **pkt, size_t *pkt_len, size_t *offset,
                                     int allow_realloc, u_char type,
                                     size_t length) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_sequence(u_char **pkt, size_t *pkt_len, size_t *offset,
                                       int allow_realloc, u_char type,
                                       size_t length) VARLUNE_NOEXCEPT;

/* The total length of the SEQUENCE at the start of stream data: 0 when more
 * octets are needed, -1 when the data is not a well-formed SEQUENCE. */
VARLUNE_EXPORT int asn_check_packet_length(const u_char *data, size_t length) VARLUNE_NOEXCEPT;

/* Grows a reverse buffer, keeping the built octets at its end. */
VARLUNE_EXPORT int asn_realloc(u_char **pkt, size_t *pkt_len) VARLUNE_NOEXCEPT;

/* INTEGER: a signed 32-bit value, size 4. */
VARLUNE_EXPORT u_char *asn_parse_int(u_char *data, size_t *datalength, u_char *type, int32_t *intp,
                                     size_t intsize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_int(u_char *data, size_t *datalength, u_char type,
                                     const int32_t *intp, size_t intsize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_int(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                                  u_char type, const int32_t *intp,
                                  size_t intsize) VARLUNE_NOEXCEPT;

/* Counter32, Gauge32, TimeTicks, UInteger32: an unsigned 32-bit value, size 4. */
VARLUNE_EXPORT u_char *asn_parse_unsigned_int(u_char *data, size_t *datalength, u_char *type,
                                              uint32_t *intp, size_t intsize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_unsigned_int(u_char *data, size_t *datalength, u_char type,
                                              const uint32_t *intp,
                                              size_t intsize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_unsigned_int(u_char **pkt, size_t *pkt_len, size_t *offset,
                                           int allow_realloc, u_char type, const uint32_t *intp,
                                           size_t intsize) VARLUNE_NOEXCEPT;

/* OCTET STRING, IpAddress, Opaque, NsapAddress. *strlength: capacity in,
 * length out. */
VARLUNE_EXPORT u_char *asn_parse_string(u_char *data, size_t *datalength, u_char *type,
                                        u_char *string, size_t *strlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_string(u_char *data, size_t *datalength, u_char type,
                                        const u_char *string, size_t strlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_string(u_char **pkt, size_t *pkt_len, size_t *offset,
                                     int allow_realloc, u_char type, const u_char *string,
                                     size_t strlength) VARLUNE_NOEXCEPT;

/* OBJECT IDENTIFIER. *objidlength: capacity in sub-identifiers in, length out. */
VARLUNE_EXPORT u_char *asn_parse_objid(u_char *data, size_t *datalength, u_char *type, oid *objid,
                                       size_t *objidlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_objid(u_char *data, size_t *datalength, u_char type,
                                       const oid *objid, size_t objidlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_objid(u_char **pkt, size_t *pkt_len, size_t *offset,
                                    int allow_realloc, u_char type, const oid *objid,
                                    size_t objidlength) VARLUNE_NOEXCEPT;

/* NULL and the exception values: any tag with length 0. */
VARLUNE_EXPORT u_char *asn_parse_null(u_char *data, size_t *datalength,
                                      u_char *type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_null(u_char *data, size_t *datalength,
                                      u_char type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_null(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                                   u_char type) VARLUNE_NOEXCEPT;

/* BIT STRING: the unused-bits octet, then the bits. */
VARLUNE_EXPORT u_char *asn_parse_bitstring(u_char *data, size_t *datalength, u_char *type,
                                           u_char *string, size_t *strlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_bitstring(u_char *data, size_t *datalength, u_char type,
                                           const u_char *string, size_t strlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_bitstring(u_char **pkt, size_t *pkt_len, size_t *offset,
                                        int allow_realloc, u_char type, const u_char *string,
                                        size_t strlength) VARLUNE_NOEXCEPT;

/* Counter64 and the Opaque-wrapped Counter64 and Unsigned64, size 8. */
VARLUNE_EXPORT u_char *asn_parse_unsigned_int64(u_char *data, size_t *datalength, u_char *type,
                                                U64 *value, size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_unsigned_int64(u_char *data, size_t *datalength, u_char type,
                                                const U64 *value,
                                                size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_unsigned_int64(u_char **pkt, size_t *pkt_len, size_t *offset,
                                             int allow_realloc, u_char type, const U64 *value,
                                             size_t valuesize) VARLUNE_NOEXCEPT;

/* Integer64 inside an Opaque (two's complement in the U64), size 8. */
VARLUNE_EXPORT u_char *asn_parse_opaque_int64(u_char *data, size_t *datalength, u_char *type,
                                              U64 *value, size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_opaque_int64(u_char *data, size_t *datalength, u_char type,
                                              const U64 *value, size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_opaque_int64(u_char **pkt, size_t *pkt_len, size_t *offset,
                                           int allow_realloc, u_char type, const U64 *value,
                                           size_t valuesize) VARLUNE_NOEXCEPT;

/* float (size 4) and double (size 8) inside an Opaque. */
VARLUNE_EXPORT u_char *asn_parse_opaque_float(u_char *data, size_t *datalength, u_char *type,
                                              float *value, size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_opaque_float(u_char *data, size_t *datalength, u_char type,
                                              const float *value,
                                              size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_opaque_float(u_char **pkt, size_t *pkt_len, size_t *offset,
                                           int allow_realloc, u_char type, const float *value,
                                           size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_parse_opaque_double(u_char *data, size_t *datalength, u_char *type,
                                               double *value, size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *asn_build_opaque_double(u_char *data, size_t *datalength, u_char type,
                                               const double *value,
                                               size_t valuesize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int asn_rbuild_opaque_double(u_char **pkt, size_t *pkt_len, size_t *offset,
                                            int allow_realloc, u_char type, const double *value,
                                            size_t valuesize) VARLUNE_NOEXCEPT;

/*
 * One varbind: SEQUENCE { name OBJECT IDENTIFIER, value }.
 * snmp_parse_var_op: *var_name_len holds the name buffer's capacity in
 * sub-identifiers on entry and the name's length on return; *var_val points
 * at the value element's tag octet, *var_val_len is the value's content
 * length and *var_val_type its tag (the inner type of the Opaque forms).
 */
VARLUNE_EXPORT u_char *snmp_parse_var_op(u_char *data, oid *var_name, size_t *var_name_len,
                                         u_char *var_val_type, size_t *var_val_len,
                                         u_char **var_val, size_t *listlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT u_char *snmp_build_var_op(u_char *data, const oid *var_name, size_t *var_name_len,
                                         u_char var_val_type, size_t var_val_len,
                                         const u_char *var_val,
                                         size_t *listlength) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_realloc_rbuild_var_op(u_char **pkt, size_t *pkt_len, size_t *offset,
                                              int allow_realloc, const oid *var_name,
                                              size_t *var_name_len, u_char var_val_type,
                                              const u_char *var_val,
                                              size_t var_val_len) VARLUNE_NOEXCEPT;

/* Hexadecimal dump of a packet to the log, 16 octets a line. */
VARLUNE_EXPORT void xdump(const void *data, size_t length, const char *prefix) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
