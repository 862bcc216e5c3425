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

#include <varlune/types.h>
#include <varlune/int64.h>

VARLUNE_BEGIN_DECLS

/* Tag classes and forms. */
#define ASN_UNIVERSAL 0x00u
#define ASN_APPLICATION 0x40u
#define ASN_CONTEXT 0x80u
#define ASN_PRIVATE 0xC0u
#define ASN_PRIMITIVE 0x00u
#define ASN_CONSTRUCTOR 0x20u

#define ASN_LONG_LEN 0x80u     /* long-form length; 0x80 alone is the indefinite form */
#define ASN_EXTENSION_ID 0x1Fu /* multi-octet tag numbers, which are refused */
#define ASN_BIT8 0x80u         /* "more octets follow" in a sub-identifier */
#define IS_EXTENSION_ID(byte) (((byte)&ASN_EXTENSION_ID) == ASN_EXTENSION_ID)

/* Universal types. */
#define ASN_BOOLEAN 0x01u
#define ASN_INTEGER 0x02u
#define ASN_BIT_STR 0x03u
#define ASN_OCTET_STR 0x04u
#define ASN_NULL 0x05u
#define ASN_OBJECT_ID 0x06u
/* SEQUENCE with the constructed bit already set: the tag octet 0x30. */
#define ASN_SEQUENCE 0x30u
#define ASN_SET 0x31u

/* Application types of the SMI. */
#define ASN_IPADDRESS 0x40u
#define ASN_COUNTER 0x41u
#define ASN_GAUGE 0x42u
#define ASN_UNSIGNED 0x42u /* Unsigned32 shares Gauge32's tag */
#define ASN_TIMETICKS 0x43u
#define ASN_OPAQUE 0x44u
#define ASN_NSAP 0x45u
#define ASN_COUNTER64 0x46u
#define ASN_UINTEGER 0x47u
/* Application numbers of the extension types; on the wire they only appear
 * inside an Opaque, with ASN_OPAQUE_TAG2 added. */
#define ASN_FLOAT 0x48u
#define ASN_DOUBLE 0x49u
#define ASN_INTEGER64 0x4Au
#define ASN_UNSIGNED64 0x4Bu

/* Opaque wrapping: 0x44 L 0x9F <inner type> n <n octets>. */
#define ASN_OPAQUE_TAG1 0x9Fu /* ASN_CONTEXT | ASN_EXTENSION_ID */
#define ASN_OPAQUE_TAG2 0x30u
#define ASN_OPAQUE_COUNTER64 0x76u /* ASN_OPAQUE_TAG2 + ASN_COUNTER64 */
#define ASN_OPAQUE_FLOAT 0x78u     /* ASN_OPAQUE_TAG2 + ASN_FLOAT */
#define ASN_OPAQUE_DOUBLE 0x79u    /* ASN_OPAQUE_TAG2 + ASN_DOUBLE */
#define ASN_OPAQUE_I64 0x7Au       /* ASN_OPAQUE_TAG2 + ASN_INTEGER64 */
#define ASN_OPAQUE_U64 0x7Bu       /* ASN_OPAQUE_TAG2 + ASN_UNSIGNED64 */
#define ASN_OPAQUE_FLOAT_BER_LEN 7u
#define ASN_OPAQUE_DOUBLE_BER_LEN 11u
#define ASN_OPAQUE_COUNTER64_MX_BER_LEN 12u /* largest Opaque content of a 64-bit form */
#define ASN_COUNTER64_MX_LEN 9u             /* largest content of a 64-bit integer */
#define ASN_INTEGER32_MX_LEN 4u             /* largest content of INTEGER */
#define ASN_UNSIGNED32_MX_LEN 5u            /* largest content of an unsigned 32-bit type */

/* Exception values of SNMPv2 responses (zero-length, context class). */
#define SNMP_NOSUCHOBJECT 0x80u
#define SNMP_NOSUCHINSTANCE 0x81u
#define SNMP_ENDOFMIBVIEW 0x82u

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
