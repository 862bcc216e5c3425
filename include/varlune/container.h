#ifndef VARLUNE_CONTAINER_H
#define VARLUNE_CONTAINER_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
