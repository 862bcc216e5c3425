#ifndef VARLUNE_SESSION_H
#define VARLUNE_SESSION_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
