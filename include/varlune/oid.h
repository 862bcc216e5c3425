#ifndef VARLUNE_OID_H
#define VARLUNE_OID_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
