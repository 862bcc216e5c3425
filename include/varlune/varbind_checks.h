/*
 * The checks that SET handlers apply to an incoming varbind before they
 * accept it: its type, the length of its value, its integer range, and the
 * values and transitions of TruthValue and RowStatus objects. Each returns
 * 0 when the varbind passes, or the SNMP error status for the response:
 * SNMP_ERR_GENERR for a null varbind (or one whose value is missing),
 * SNMP_ERR_WRONGTYPE, SNMP_ERR_WRONGLENGTH, SNMP_ERR_WRONGVALUE, and
 * SNMP_ERR_INCONSISTENTVALUE from the RowStatus transition. The steps of a
 * check run in order and the first failure is the result.
 */
#ifndef VARLUNE_VARBIND_CHECKS_H
#define VARLUNE_VARBIND_CHECKS_H

#include <varlune/textual_conventions.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

typedef struct varlune_varbind_s varlune_varbind;

/* The longest OBJECT IDENTIFIER value in octets: 128 sub-identifiers. */
#define VARLUNE_CHECK_VB_MAX_OID_OCTETS (VARLUNE_MAX_OID_LEN * 4)

VARLUNE_EXPORT int varlune_check_vb_type(const varlune_varbind *var, int type) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_check_vb_size(const varlune_varbind *var, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_check_vb_max_size(const varlune_varbind *var,
                                             size_t maximum) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_check_vb_type_and_size(const varlune_varbind *var, int type,
                                                  size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_check_vb_type_and_max_size(const varlune_varbind *var, int type,
                                                      size_t maximum) VARLUNE_NOEXCEPT;
/* INTEGER (0x02) of 4 octets. */
VARLUNE_EXPORT int varlune_check_vb_int(const varlune_varbind *var) VARLUNE_NOEXCEPT;
/* Gauge32/Unsigned32 (0x42) of 4 octets. */
VARLUNE_EXPORT int varlune_check_vb_uint(const varlune_varbind *var) VARLUNE_NOEXCEPT;
/* INTEGER of 4 octets with low <= value <= high. */
VARLUNE_EXPORT int varlune_check_vb_int_range(const varlune_varbind *var, int32_t low,
                                              int32_t high) VARLUNE_NOEXCEPT;
/* INTEGER of 4 octets, 1 (true) or 2 (false). */
VARLUNE_EXPORT int varlune_check_vb_truthvalue(const varlune_varbind *var) VARLUNE_NOEXCEPT;
/* OBJECT IDENTIFIER of at most VARLUNE_CHECK_VB_MAX_OID_OCTETS octets. */
VARLUNE_EXPORT int varlune_check_vb_oid(const varlune_varbind *var) VARLUNE_NOEXCEPT;
/* INTEGER of 4 octets, 0 to 6 but not notReady (3). */
VARLUNE_EXPORT int varlune_check_vb_rowstatus_value(const varlune_varbind *var) VARLUNE_NOEXCEPT;
/* The value check, then check_rowstatus_transition(old_value, value). */
VARLUNE_EXPORT int varlune_check_vb_rowstatus(const varlune_varbind *var,
                                              int old_value) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
