/*
 * Library error codes and their texts, the pending error detail, the global
 * last error, the texts of SNMP error-status values, the statistics counters
 * and the identifier generators.
 */
#ifndef VARLUNE_SNMP_ERRORS_H
#define VARLUNE_SNMP_ERRORS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* Library error codes: SNMPERR_SUCCESS, and the failures SNMPERR_GENERR down
 * to SNMPERR_MAX. */
#define SNMPERR_SUCCESS 0
#define SNMPERR_GENERR (-1)
#define SNMPERR_BAD_LOCPORT (-2)
#define SNMPERR_BAD_ADDRESS (-3)
#define SNMPERR_BAD_SESSION (-4)
#define SNMPERR_TOO_LONG (-5)
#define SNMPERR_NO_SOCKET (-6)
#define SNMPERR_V2_IN_V1 (-7)
#define SNMPERR_V1_IN_V2 (-8)
#define SNMPERR_BAD_REPEATERS (-9)
#define SNMPERR_BAD_REPETITIONS (-10)
#define SNMPERR_BAD_ASN1_BUILD (-11)
#define SNMPERR_BAD_SENDTO (-12)
#define SNMPERR_BAD_PARSE (-13)
#define SNMPERR_BAD_VERSION (-14)
#define SNMPERR_BAD_SRC_PARTY (-15)
#define SNMPERR_BAD_DST_PARTY (-16)
#define SNMPERR_BAD_CONTEXT (-17)
#define SNMPERR_BAD_COMMUNITY (-18)
#define SNMPERR_NOAUTH_DESPRIV (-19)
#define SNMPERR_BAD_ACL (-20)
#define SNMPERR_BAD_PARTY (-21)
#define SNMPERR_ABORT (-22)
#define SNMPERR_UNKNOWN_PDU (-23)
#define SNMPERR_TIMEOUT (-24)
#define SNMPERR_BAD_RECVFROM (-25)
#define SNMPERR_BAD_ENG_ID (-26)
#define SNMPERR_BAD_SEC_NAME (-27)
#define SNMPERR_BAD_SEC_LEVEL (-28)
#define SNMPERR_ASN_PARSE_ERR (-29)
#define SNMPERR_UNKNOWN_SEC_MODEL (-30)
#define SNMPERR_INVALID_MSG (-31)
#define SNMPERR_UNKNOWN_ENG_ID (-32)
#define SNMPERR_UNKNOWN_USER_NAME (-33)
#define SNMPERR_UNSUPPORTED_SEC_LEVEL (-34)
#define SNMPERR_AUTHENTICATION_FAILURE (-35)
#define SNMPERR_NOT_IN_TIME_WINDOW (-36)
#define SNMPERR_DECRYPTION_ERR (-37)
#define SNMPERR_SC_GENERAL_FAILURE (-38)
#define SNMPERR_SC_NOT_CONFIGURED (-39)
#define SNMPERR_KT_NOT_AVAILABLE (-40)
#define SNMPERR_UNKNOWN_REPORT (-41)
#define SNMPERR_USM_GENERICERROR (-42)
#define SNMPERR_USM_UNKNOWNSECURITYNAME (-43)
#define SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL (-44)
#define SNMPERR_USM_ENCRYPTIONERROR (-45)
#define SNMPERR_USM_AUTHENTICATIONFAILURE (-46)
#define SNMPERR_USM_PARSEERROR (-47)
#define SNMPERR_USM_UNKNOWNENGINEID (-48)
#define SNMPERR_USM_NOTINTIMEWINDOW (-49)
#define SNMPERR_USM_DECRYPTIONERROR (-50)
#define SNMPERR_NOMIB (-51)
#define SNMPERR_RANGE (-52)
#define SNMPERR_MAX_SUBID (-53)
#define SNMPERR_BAD_SUBID (-54)
#define SNMPERR_LONG_OID (-55)
#define SNMPERR_BAD_NAME (-56)
#define SNMPERR_VALUE (-57)
#define SNMPERR_UNKNOWN_OBJID (-58)
#define SNMPERR_NULL_PDU (-59)
#define SNMPERR_NO_VARS (-60)
#define SNMPERR_VAR_TYPE (-61)
#define SNMPERR_MALLOC (-62)
#define SNMPERR_KRB5 (-63)
#define SNMPERR_PROTOCOL (-64)
#define SNMPERR_OID_NONINCREASING (-65)
#define SNMPERR_JUST_A_CONTEXT_PROBE (-66)
#define SNMPERR_TRANSPORT_NO_CONFIG (-67)
#define SNMPERR_TRANSPORT_CONFIG_ERROR (-68)
#define SNMPERR_MAX (-68) /* the last code with a message */

/* Text sizes: the error detail keeps 191 characters, error texts 2559. */
#define VARLUNE_ERROR_DETAIL_SIZE 192
#define VARLUNE_ERROR_TEXT_SIZE 2560

/* Statistics counter ids (snmp_increment_statistic and friends). */
#define STAT_SNMPUNKNOWNSECURITYMODELS 0
#define STAT_SNMPINVALIDMSGS 1
#define STAT_SNMPUNKNOWNPDUHANDLERS 2
#define STAT_USMSTATSUNSUPPORTEDSECLEVELS 3
#define STAT_USMSTATSNOTINTIMEWINDOWS 4
#define STAT_USMSTATSUNKNOWNUSERNAMES 5
#define STAT_USMSTATSUNKNOWNENGINEIDS 6
#define STAT_USMSTATSWRONGDIGESTS 7
#define STAT_USMSTATSDECRYPTIONERRORS 8
#define STAT_SNMPINPKTS 9
#define STAT_SNMPOUTPKTS 10
#define STAT_SNMPINBADVERSIONS 11
#define STAT_SNMPINBADCOMMUNITYNAMES 12
#define STAT_SNMPINBADCOMMUNITYUSES 13
#define STAT_SNMPINASNPARSEERRS 14
/* id 15 is unused: sub-identifier 7 of the SNMP group is not defined */
#define STAT_SNMPINTOOBIGS 16
#define STAT_SNMPINNOSUCHNAMES 17
#define STAT_SNMPINBADVALUES 18
#define STAT_SNMPINREADONLYS 19
#define STAT_SNMPINGENERRS 20
#define STAT_SNMPINTOTALREQVARS 21
#define STAT_SNMPINTOTALSETVARS 22
#define STAT_SNMPINGETREQUESTS 23
#define STAT_SNMPINGETNEXTS 24
#define STAT_SNMPINSETREQUESTS 25
#define STAT_SNMPINGETRESPONSES 26
#define STAT_SNMPINTRAPS 27
#define STAT_SNMPOUTTOOBIGS 28
#define STAT_SNMPOUTNOSUCHNAMES 29
#define STAT_SNMPOUTBADVALUES 30
/* id 31 is unused: sub-identifier 23 of the SNMP group is not defined */
#define STAT_SNMPOUTGENERRS 32
#define STAT_SNMPOUTGETREQUESTS 33
#define STAT_SNMPOUTGETNEXTS 34
#define STAT_SNMPOUTSETREQUESTS 35
#define STAT_SNMPOUTGETRESPONSES 36
#define STAT_SNMPOUTTRAPS 37
/* id 38 is unused: snmpEnableAuthenTraps is a setting, not a counter */
#define STAT_SNMPSILENTDROPS 39
#define STAT_SNMPPROXYDROPS 40
#define STAT_SNMPUNAVAILABLECONTEXTS 41
#define STAT_SNMPUNKNOWNCONTEXTS 42
#define VARLUNE_MAX_STATS 57 /* ids 0 to 56 */

/* Where the agent finds the counters: id = sub-identifier + offset. */
#define STAT_SNMP_GROUP_OFFSET 8   /* 1.3.6.1.2.1.11.n, n 1 to 32 */
#define STAT_MPD_STATS_OFFSET (-1) /* 1.3.6.1.6.3.11.2.1.n, n 1 to 3 */
#define STAT_USM_STATS_OFFSET 2    /* 1.3.6.1.6.3.15.1.1.n, n 1 to 6 */

/* The global last error of failures without a session to carry it. */
VARLUNE_EXPORT_DATA extern int32_t snmp_errno;

/* Identifiers: never 0; 15 bits wide with "16bitIDs", else 31 bits. */
VARLUNE_EXPORT int32_t snmp_next_reqid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t snmp_next_msgid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t snmp_get_next_sessid(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t snmp_get_next_transid(void) VARLUNE_NOEXCEPT;

/* Statistics; ids outside 0 to 56 are ignored (0 is returned). */
VARLUNE_EXPORT uint32_t snmp_increment_statistic(int32_t which) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t snmp_increment_statistic_by(int32_t which, int32_t count) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t snmp_get_statistic(int32_t which) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_clear_statistics(void) VARLUNE_NOEXCEPT;

/* Error texts. snmp_api_errstring returns a static buffer that the next call
 * overwrites; snmp_errstring returns constant text. */
VARLUNE_EXPORT void snmp_set_detail(const char *detail) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *snmp_api_errstring(int code) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *snmp_errstring(int errstat) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_perror(const char *prefix) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
