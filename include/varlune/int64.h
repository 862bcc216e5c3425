#ifndef VARLUNE_INT64_H
#define VARLUNE_INT64_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
