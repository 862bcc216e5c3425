/*
 * The type tags of the Basic Encoding Rules and the SMI, the Opaque wrapping
 * and the exception values: the constants by which every layer names a
 * value's type (configuration values, stored data, varbinds), apart from
 * the codec in asn1.h that reads and writes them.
 */
#ifndef VARLUNE_ASN1_TYPES_H
#define VARLUNE_ASN1_TYPES_H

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

#endif
