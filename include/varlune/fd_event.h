#ifndef VARLUNE_FD_EVENT_H
#define VARLUNE_FD_EVENT_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
