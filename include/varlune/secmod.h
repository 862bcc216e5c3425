#ifndef VARLUNE_SECMOD_H
#define VARLUNE_SECMOD_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_END_DECLS

#endif
