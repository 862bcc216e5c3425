/*
 * Helpers for the textual conventions that MIB modules share: DateAndTime
 * values made from a time stamp, and the rules by which RowStatus and
 * StorageType columns may change in a SET. The checks answer with SNMP
 * error-status values, ready for the response PDU.
 */
#ifndef VARLUNE_TEXTUAL_CONVENTIONS_H
#define VARLUNE_TEXTUAL_CONVENTIONS_H

#include <time.h>

#include <varlune/pdu.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* RowStatus values; 0 stands for a row that does not exist yet. */
#define SNMP_ROW_NONEXISTENT 0
#define SNMP_ROW_ACTIVE 1
#define SNMP_ROW_NOTINSERVICE 2
#define SNMP_ROW_NOTREADY 3
#define SNMP_ROW_CREATEANDGO 4
#define SNMP_ROW_CREATEANDWAIT 5
#define SNMP_ROW_DESTROY 6

/* StorageType values; 0 stands for none. */
#define SNMP_STORAGE_NONE 0
#define SNMP_STORAGE_OTHER 1
#define SNMP_STORAGE_VOLATILE 2
#define SNMP_STORAGE_NONVOLATILE 3
#define SNMP_STORAGE_PERMANENT 4
#define SNMP_STORAGE_READONLY 5

/* The DateAndTime form without offset from UTC: year (two octets, most
 * significant first), month, day, hour, minutes, seconds, deci-seconds. */
#define VARLUNE_DATEANDTIME_LEN 8

/*
 * The local time of *when as DateAndTime in one static buffer, which the
 * next call overwrites; *length becomes 8. A null pointer, the times 0 and
 * -1, and a time that cannot be converted (or whose year does not fit in
 * two octets) give the zero date 0 0 1 1 0 0 0 0 (January 1 of year 0).
 */
VARLUNE_EXPORT u_char *date_n_time(const time_t *when, size_t *length) VARLUNE_NOEXCEPT;

/* 0 when a row may go from old_value to new_value (RowStatus values),
 * SNMP_ERR_WRONGVALUE for a value a SET may not write, otherwise
 * SNMP_ERR_INCONSISTENTVALUE. */
VARLUNE_EXPORT int check_rowstatus_transition(int old_value, int new_value) VARLUNE_NOEXCEPT;
/* The same, and a permanent or read-only row cannot be destroyed
 * (SNMP_ERR_WRONGVALUE). */
VARLUNE_EXPORT int check_rowstatus_with_storagetype_transition(int old_value, int new_value,
                                                               int storage_type) VARLUNE_NOEXCEPT;
/* 0 when a storage type may go from old_value to new_value, else
 * SNMP_ERR_INCONSISTENTVALUE: permanent and read-only rows keep theirs, and
 * no row becomes permanent or read-only. */
VARLUNE_EXPORT int check_storage_transition(int old_value, int new_value) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
