#ifndef VARLUNE_PDU_H
#define VARLUNE_PDU_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
