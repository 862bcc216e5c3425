#ifndef VARLUNE_SYSTEM_H
#define VARLUNE_SYSTEM_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
