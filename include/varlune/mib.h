#ifndef VARLUNE_MIB_H
#define VARLUNE_MIB_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
