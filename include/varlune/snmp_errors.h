#ifndef VARLUNE_SNMP_ERRORS_H
#define VARLUNE_SNMP_ERRORS_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
