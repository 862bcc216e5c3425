#ifndef VARLUNE_SNMP_ALARM_H
#define VARLUNE_SNMP_ALARM_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
